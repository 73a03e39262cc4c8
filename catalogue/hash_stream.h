// The MD5 and SHA-1 of the platform's crypto library behind one small
// interface, so that the digest module is written once: OpenSSL's EVP on
// POSIX (digests-openssl.cpp), CNG on Windows (digests-win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shelvix::detail {

enum class HashAlgorithm { MD5, SHA1 };

/// The digest's length in bytes: 16 for MD5, 20 for SHA-1.
constexpr std::size_t digest_size(HashAlgorithm a) {
  return a == HashAlgorithm::MD5 ? 16 : 20;
}

/// One running digest over a content that arrives in pieces. Every
/// member throws std::runtime_error when the crypto library fails.
class HashStream {
 public:
  HashStream() = default;
  ~HashStream();
  HashStream(const HashStream&) = delete;
  HashStream& operator=(const HashStream&) = delete;

  void start(HashAlgorithm algorithm);
  void update(std::string_view piece);
  /// Writes digest_size() bytes to `out`; start() must come before the
  /// next update.
  void finish(unsigned char* out);

  /// The digest of a whole content at once.
  static void digest(HashAlgorithm algorithm, std::string_view content, unsigned char* out);

 private:
  HashAlgorithm algorithm_ = HashAlgorithm::MD5;
  void* state_ = nullptr;  // the library's context (EVP_MD_CTX*, BCRYPT_HASH_HANDLE)
};

/// The crypto library linked in for the digests, "Name version", or empty
/// where they come from the system itself.
std::string digest_library();

}  // namespace shelvix::detail
