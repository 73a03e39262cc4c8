#include "sha1_two.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include "catalogue/digests.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SHELVIX_SHA1_EXTENSIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace shelvix::detail {

#ifdef SHELVIX_SHA1_EXTENSIONS
namespace {

#define SHELVIX_SHA __attribute__((target("sha,sse4.1"), always_inline)) inline

// One content's state between blocks: A to D in one register, E in the
// top lane of another, and the message words of the four steps ahead.
struct Lane {
  __m128i abcd, e0, e1, w[4];
};

SHELVIX_SHA void load_block(Lane& lane, const unsigned char* p) {
  const __m128i big_endian = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  for (int i = 0; i < 4; ++i)
    lane.w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), big_endian);
}

// Rounds 4K to 4K+3 (the round function K / 5), and the message words
// sixteen rounds on, which take the place of those just used. E comes
// from A four rounds back (sha1nexte), so the two E registers alternate.
template <int K>
SHELVIX_SHA void four_rounds(Lane& lane) {
  constexpr int F = K / 5;
  __m128i& w = lane.w[K % 4];
  if constexpr (K == 0) {
    lane.e0 = _mm_add_epi32(lane.e0, w);
    lane.e1 = lane.abcd;
    lane.abcd = _mm_sha1rnds4_epu32(lane.abcd, lane.e0, F);
  } else if constexpr (K % 2 == 1) {
    lane.e1 = _mm_sha1nexte_epu32(lane.e1, w);
    lane.e0 = lane.abcd;
    lane.abcd = _mm_sha1rnds4_epu32(lane.abcd, lane.e1, F);
  } else {
    lane.e0 = _mm_sha1nexte_epu32(lane.e0, w);
    lane.e1 = lane.abcd;
    lane.abcd = _mm_sha1rnds4_epu32(lane.abcd, lane.e0, F);
  }
  if constexpr (K < 16)
    w = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w, lane.w[(K + 1) % 4]), lane.w[(K + 2) % 4]),
                           lane.w[(K + 3) % 4]);
}

template <int K, int N>
SHELVIX_SHA void rounds(Lane* lanes) {
  if constexpr (K < 20) {
    for (int i = 0; i < N; ++i) four_rounds<K>(lanes[i]);
    rounds<K + 1, N>(lanes);
  }
}

// `count` 64-byte blocks of each of N contents, in step.
template <int N>
__attribute__((target("sha,sse4.1"))) void blocks(std::uint32_t* const (&state)[N],
                                                  const unsigned char* const (&data)[N], std::size_t count) {
  Lane lanes[N];
  for (int i = 0; i < N; ++i) {
    lanes[i].abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state[i])), 0x1B);
    lanes[i].e0 = _mm_set_epi32(static_cast<int>(state[i][4]), 0, 0, 0);
  }
  for (std::size_t b = 0; b < count; ++b) {
    __m128i abcd_before[N], e_before[N];
    for (int i = 0; i < N; ++i) {
      abcd_before[i] = lanes[i].abcd;
      e_before[i] = lanes[i].e0;
      load_block(lanes[i], data[i] + 64 * b);
    }
    rounds<0, N>(lanes);
    for (int i = 0; i < N; ++i) {
      lanes[i].e0 = _mm_sha1nexte_epu32(lanes[i].e0, e_before[i]);
      lanes[i].abcd = _mm_add_epi32(lanes[i].abcd, abcd_before[i]);
    }
  }
  for (int i = 0; i < N; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state[i]), _mm_shuffle_epi32(lanes[i].abcd, 0x1B));
    state[i][4] = static_cast<std::uint32_t>(_mm_extract_epi32(lanes[i].e0, 3));
  }
}

#undef SHELVIX_SHA

constexpr std::uint32_t START[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// The last one or two blocks of a content of `length` bytes: its last
// `rest` bytes (under 64), the 0x80 byte, zeros and its length in bits.
std::size_t final_blocks(const void* last, std::size_t rest, std::uint64_t length, unsigned char (&out)[128]) {
  std::memset(out, 0, sizeof out);
  if (rest > 0) std::memcpy(out, last, rest);
  out[rest] = 0x80;
  const std::size_t count = rest + 9 <= 64 ? 1 : 2;
  const std::uint64_t bits = length * 8;
  for (int i = 0; i < 8; ++i) out[count * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  return count;
}

std::size_t final_blocks(std::string_view content, unsigned char (&out)[128]) {
  const std::size_t rest = content.size() % 64;
  return final_blocks(content.data() + content.size() - rest, rest, content.size(), out);
}

void to_hex(const std::uint32_t (&state)[5], std::array<char, 40>& out) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  for (int i = 0; i < 40; ++i) out[i] = DIGITS[(state[i / 8] >> (28 - 4 * (i % 8))) & 0xF];
}

// Asked of the processor itself: not every compiler's feature test knows
// the SHA extensions by name.
bool processor_has_sha() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 29)) != 0;  // SHA
}

}  // namespace

bool sha1_side_by_side() {
  static const bool has = processor_has_sha();
  return has;
}

void sha1_start(std::uint32_t (&state)[5]) {
  std::memcpy(state, START, sizeof START);
}

void sha1_blocks(std::uint32_t (&state)[5], const unsigned char* data, std::size_t count) {
  blocks<1>({state}, {data}, count);
}

void sha1_blocks_two(std::uint32_t (&a)[5], const unsigned char* data_a, std::uint32_t (&b)[5],
                     const unsigned char* data_b, std::size_t count) {
  blocks<2>({a, b}, {data_a, data_b}, count);
}

void sha1_finish(std::uint32_t (&state)[5], const unsigned char* rest, std::size_t rest_size, std::uint64_t length,
                 std::array<char, 40>& out) {
  unsigned char last[128];
  blocks<1>({state}, {last}, final_blocks(rest, rest_size, length, last));
  to_hex(state, out);
}

namespace {

using Stream = Sha1Lanes::Stream;

void begin_stream(Stream& stream, std::string_view content) {
  stream.content = content;
  std::memcpy(stream.state, START, sizeof START);
  stream.next = reinterpret_cast<const unsigned char*>(content.data());
  stream.blocks = content.size() / 64;
  stream.in_last = false;
  stream.last_blocks = final_blocks(content, stream.last);
}

// Moves a stream whose part is done on to its last blocks; true when it
// has no blocks left at all.
bool part_done(Stream& stream) {
  if (stream.blocks > 0) return false;
  if (stream.in_last) return true;
  stream.in_last = true;
  stream.next = stream.last;
  stream.blocks = stream.last_blocks;
  return false;
}

}  // namespace

#else

bool sha1_side_by_side() {
  return false;
}

// Never called: nothing runs side by side here.
void sha1_start(std::uint32_t (&)[5]) {
  std::terminate();
}
void sha1_blocks(std::uint32_t (&)[5], const unsigned char*, std::size_t) {
  std::terminate();
}
void sha1_blocks_two(std::uint32_t (&)[5], const unsigned char*, std::uint32_t (&)[5], const unsigned char*,
                     std::size_t) {
  std::terminate();
}
void sha1_finish(std::uint32_t (&)[5], const unsigned char*, std::size_t, std::uint64_t, std::array<char, 40>&) {
  std::terminate();
}

#endif

}  // namespace shelvix::detail

namespace shelvix {

#ifdef SHELVIX_SHA1_EXTENSIONS

void Sha1Lanes::start(int lane, std::string_view content) {
  detail::begin_stream(lanes_[lane], content);
  detail::part_done(lanes_[lane]);  // a content of no whole block goes on to its last ones
  busy_[lane] = true;
}

int Sha1Lanes::next_done(std::array<char, 40>& out) {
  for (;;) {
    if (!detail::sha1_side_by_side()) {
      const int lane = busy_[0] ? 0 : 1;
      sha1_hex(lanes_[lane].content, out);
      busy_[lane] = false;
      return lane;
    }
    if (busy_[0] && busy_[1]) {
      const std::size_t common = std::min(lanes_[0].blocks, lanes_[1].blocks);
      detail::blocks<2>({lanes_[0].state, lanes_[1].state}, {lanes_[0].next, lanes_[1].next}, common);
      for (detail::Stream& lane : lanes_) {
        lane.next += 64 * common;
        lane.blocks -= common;
      }
    } else {
      detail::Stream& lane = lanes_[busy_[0] ? 0 : 1];
      detail::blocks<1>({lane.state}, {lane.next}, lane.blocks);
      lane.next += 64 * lane.blocks;
      lane.blocks = 0;
    }
    for (int lane = 0; lane < LANES; ++lane)
      if (busy_[lane] && detail::part_done(lanes_[lane])) {
        detail::to_hex(lanes_[lane].state, out);
        busy_[lane] = false;
        return lane;
      }
  }
}

#else

void Sha1Lanes::start(int lane, std::string_view content) {
  lanes_[lane].content = content;
  busy_[lane] = true;
}

int Sha1Lanes::next_done(std::array<char, 40>& out) {
  const int lane = busy_[0] ? 0 : 1;
  sha1_hex(lanes_[lane].content, out);
  busy_[lane] = false;
  return lane;
}

#endif

}  // namespace shelvix
