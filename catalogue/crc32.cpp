#include "crc32.h"

#include <zlib.h>

#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SHELVIX_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace shelvix::detail {

std::uint32_t crc32_extend_portable(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  uLong value = crc;
  // zlib takes at most a uInt per call.
  while (n > 0) {
    const uInt chunk = n > std::numeric_limits<uInt>::max() ? std::numeric_limits<uInt>::max() : static_cast<uInt>(n);
    value = ::crc32(value, p, chunk);
    p += chunk;
    n -= chunk;
  }
  return static_cast<std::uint32_t>(value & 0xFFFFFFFFu);
}

#ifdef SHELVIX_CRC32_CLMUL
namespace {

// The message is folded 128 bits at a time: a block's two 64-bit halves,
// multiplied without carries by x^(d+32) and x^(d-32) modulo the
// polynomial (bit-reflected, as the CRC itself), land d bits further on,
// where they are added to the block there; the sum keeps the message's
// remainder. Four blocks are folded side by side over 512 bits, then into
// one, so that the multiplier's latency is hidden. The last 128 bits are
// a message of their own with the same CRC, and the bytes after them
// are taken on from there by zlib.
__attribute__((target("pclmul"))) inline __m128i fold(__m128i block, __m128i constants, __m128i onto) {
  const __m128i low = _mm_clmulepi64_si128(block, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(block, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), onto);
}

__attribute__((target("pclmul"))) inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// n >= 64.
__attribute__((target("pclmul"))) std::uint32_t crc32_folding(std::uint32_t crc, const unsigned char* p,
                                                              std::size_t n) {
  // x^(512+32), x^(512-32); x^(128+32), x^(128-32), each mod P, reflected.
  const __m128i over_four = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i over_one = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);

  // zlib's CRC value is the register inverted; the register enters as the
  // first 32 bits of the message.
  __m128i a = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i b = load(p + 16);
  __m128i c = load(p + 32);
  __m128i d = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    a = fold(a, over_four, load(p));
    b = fold(b, over_four, load(p + 16));
    c = fold(c, over_four, load(p + 32));
    d = fold(d, over_four, load(p + 48));
  }
  a = fold(a, over_one, b);
  a = fold(a, over_one, c);
  a = fold(a, over_one, d);
  for (; n >= 16; p += 16, n -= 16) a = fold(a, over_one, load(p));

  alignas(16) unsigned char rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), a);
  // A register of zero is zlib's value 0xFFFFFFFF.
  const std::uint32_t folded = crc32_extend_portable(0xFFFFFFFFu, rest, sizeof rest);
  return crc32_extend_portable(folded, p, n);
}

bool processor_folds() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul");
}

}  // namespace

bool crc32_folds() {
  static const bool folds = processor_folds();
  return folds;
}

std::uint32_t crc32_extend(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  // Below four blocks the folding's fixed cost is more than zlib's table.
  if (n >= 64 && crc32_folds()) return crc32_folding(crc, p, n);
  return crc32_extend_portable(crc, p, n);
}

#else

bool crc32_folds() {
  return false;
}

std::uint32_t crc32_extend(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  return crc32_extend_portable(crc, p, n);
}

#endif

}  // namespace shelvix::detail
