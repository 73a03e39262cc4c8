#include "catalogue/digests.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace shelvix {
namespace {

void to_hex(const unsigned char* bytes, std::size_t n, char* out) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = DIGITS[bytes[i] >> 4];
    out[2 * i + 1] = DIGITS[bytes[i] & 0xF];
  }
}

// The algorithm is fetched once: a fetch per file would look it up in
// OpenSSL's provider tables every time.
void digest(const EVP_MD* md, std::string_view content, unsigned char* out) {
  if (!md || !EVP_Digest(content.data(), content.size(), out, nullptr, md, nullptr))
    throw std::runtime_error("digest failed");
}

}  // namespace

std::uint32_t crc32_of(std::string_view content) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  const auto* p = reinterpret_cast<const Bytef*>(content.data());
  std::size_t left = content.size();
  // zlib takes at most a uInt per call.
  while (left > 0) {
    const uInt chunk =
        left > std::numeric_limits<uInt>::max() ? std::numeric_limits<uInt>::max() : static_cast<uInt>(left);
    crc = ::crc32(crc, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<std::uint32_t>(crc & 0xFFFFFFFFu);
}

void md5_hex(std::string_view content, std::array<char, 32>& out) {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  unsigned char raw[16];
  digest(md, content, raw);
  to_hex(raw, sizeof raw, out.data());
}

void sha1_hex(std::string_view content, std::array<char, 40>& out) {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  unsigned char raw[20];
  digest(md, content, raw);
  to_hex(raw, sizeof raw, out.data());
}

}  // namespace shelvix
