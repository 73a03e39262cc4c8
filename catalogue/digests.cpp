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

// The algorithms are fetched once: a fetch per file would look them up in
// OpenSSL's provider tables every time.
const EVP_MD* md5_algorithm() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md;
}
const EVP_MD* sha1_algorithm() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md;
}

void digest(const EVP_MD* md, std::string_view content, unsigned char* out) {
  if (!md || !EVP_Digest(content.data(), content.size(), out, nullptr, md, nullptr))
    throw std::runtime_error("digest failed");
}

std::uint32_t crc32_update(std::uint32_t crc, std::string_view content) {
  uLong value = crc;
  const auto* p = reinterpret_cast<const Bytef*>(content.data());
  std::size_t left = content.size();
  // zlib takes at most a uInt per call.
  while (left > 0) {
    const uInt chunk =
        left > std::numeric_limits<uInt>::max() ? std::numeric_limits<uInt>::max() : static_cast<uInt>(left);
    value = ::crc32(value, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<std::uint32_t>(value & 0xFFFFFFFFu);
}

struct MdContext {
  EVP_MD_CTX* ctx = nullptr;
  ~MdContext() { EVP_MD_CTX_free(ctx); }
  void start(const EVP_MD* md) {
    ctx = EVP_MD_CTX_new();
    if (!md || !ctx || !EVP_DigestInit_ex(ctx, md, nullptr)) throw std::runtime_error("digest failed");
  }
  void update(std::string_view piece) {
    if (!EVP_DigestUpdate(ctx, piece.data(), piece.size())) throw std::runtime_error("digest failed");
  }
  void finish(char* hex, std::size_t bytes) {
    unsigned char raw[EVP_MAX_MD_SIZE];
    if (!EVP_DigestFinal_ex(ctx, raw, nullptr)) throw std::runtime_error("digest failed");
    to_hex(raw, bytes, hex);
  }
};

}  // namespace

std::uint32_t crc32_of(std::string_view content) {
  return crc32_update(static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0)), content);
}

void md5_hex(std::string_view content, std::array<char, 32>& out) {
  unsigned char raw[16];
  digest(md5_algorithm(), content, raw);
  to_hex(raw, sizeof raw, out.data());
}

void sha1_hex(std::string_view content, std::array<char, 40>& out) {
  unsigned char raw[20];
  digest(sha1_algorithm(), content, raw);
  to_hex(raw, sizeof raw, out.data());
}

struct Digester::State {
  Digests result;
  MdContext md5;
  MdContext sha1;
};

Digester::Digester(DigestSet wanted) : state_(std::make_unique<State>()) {
  state_->result.computed = wanted;
  if (wanted.crc32) state_->result.crc32 = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
  if (wanted.md5) state_->md5.start(md5_algorithm());
  if (wanted.sha1) state_->sha1.start(sha1_algorithm());
}

Digester::~Digester() = default;

void Digester::update(std::string_view piece) {
  Digests& r = state_->result;
  r.size += piece.size();
  if (r.computed.crc32) r.crc32 = crc32_update(r.crc32, piece);
  if (r.computed.md5) state_->md5.update(piece);
  if (r.computed.sha1) state_->sha1.update(piece);
}

Digests Digester::finish() {
  Digests& r = state_->result;
  if (r.computed.md5) state_->md5.finish(r.md5.data(), 16);
  if (r.computed.sha1) state_->sha1.finish(r.sha1.data(), 20);
  return r;
}

}  // namespace shelvix
