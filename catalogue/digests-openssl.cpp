// MD5 and SHA-1 from OpenSSL's EVP interface.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "hash_stream.h"

namespace shelvix::detail {
namespace {

// The algorithms are fetched once: a fetch per file would look them up in
// OpenSSL's provider tables every time.
const EVP_MD* algorithm_of(HashAlgorithm a) {
  // A failed fetch leaves null here for the rest of the process, so both callers test the result
  // before they use it.
  static const EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static const EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return a == HashAlgorithm::MD5 ? md5 : sha1;
}

EVP_MD_CTX* context(void* state) {
  return static_cast<EVP_MD_CTX*>(state);
}

}  // namespace

// Asks the library loaded at run time for its version, which can differ from that of the headers
// the program was built with.
std::string digest_library() {
  return std::string("OpenSSL ") + OpenSSL_version(OPENSSL_VERSION_STRING);
}

HashStream::~HashStream() {
  // Freeing null does nothing, so a stream that was never started needs no test.
  EVP_MD_CTX_free(context(state_));
}

void HashStream::start(HashAlgorithm algorithm) {
  algorithm_ = algorithm;
  // A later start reuses the context; EVP_DigestInit_ex clears what the previous digest left in
  // it.
  if (!state_) state_ = EVP_MD_CTX_new();
  const EVP_MD* md = algorithm_of(algorithm);
  if (!md || !state_ || !EVP_DigestInit_ex(context(state_), md, nullptr)) throw std::runtime_error("digest failed");
}

void HashStream::update(std::string_view piece) {
  if (!EVP_DigestUpdate(context(state_), piece.data(), piece.size())) throw std::runtime_error("digest failed");
}

void HashStream::finish(unsigned char* out) {
  // The digest goes through a buffer of OpenSSL's largest size, and out gets just the 16 or 20
  // bytes of its algorithm.
  unsigned char raw[EVP_MAX_MD_SIZE];
  if (!EVP_DigestFinal_ex(context(state_), raw, nullptr)) throw std::runtime_error("digest failed");
  for (std::size_t i = 0; i < digest_size(algorithm_); ++i) out[i] = raw[i];
}

void HashStream::digest(HashAlgorithm algorithm, std::string_view content, unsigned char* out) {
  const EVP_MD* md = algorithm_of(algorithm);
  if (!md || !EVP_Digest(content.data(), content.size(), out, nullptr, md, nullptr))
    throw std::runtime_error("digest failed");
}

}  // namespace shelvix::detail
