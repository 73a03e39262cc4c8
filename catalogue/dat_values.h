// The values of DAT attributes and items: sizes, CRC-32s and hexadecimal
// digests, checked as they are read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace shelvix {

/// A size in decimal or, after "0x", in hexadecimal; false for anything
/// else or a value beyond 64 bits.
inline bool parse_size(std::string_view s, std::uint64_t& out) {
  unsigned base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty() || s.size() > 20) return false;
  std::uint64_t v = 0;
  for (const char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  out = v;
  return true;
}

/// A CRC-32 as one to eight hexadecimal digits (an optional "0x" before).
inline bool parse_crc32(std::string_view s, std::uint32_t& out) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty() || s.size() > 8) return false;
  std::uint32_t v = 0;
  for (const char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    v = (v << 4) | d;
  }
  out = v;
  return true;
}

/// Sets `out` to `s` in lower case when it is exactly `digits` hexadecimal
/// digits, else to empty: a malformed digest can match no file. `out`
/// keeps its memory, so a reader that reuses one string allocates once.
inline void assign_hex_digest(std::string& out, std::string_view s, std::size_t digits) {
  // Each byte's lower-case digit, or 0 for a byte that is none: one look-up
  // a digit, for the hundreds of thousands of digests of a large DAT.
  static constexpr auto LOWER_DIGIT = [] {
    std::array<char, 256> table{};
    for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = c;
    for (char c = 'a'; c <= 'f'; ++c) table[static_cast<unsigned char>(c)] = c;
    for (char c = 'A'; c <= 'F'; ++c) table[static_cast<unsigned char>(c)] = static_cast<char>(c - 'A' + 'a');
    return table;
  }();
  out.clear();
  if (s.size() != digits) return;
  out.resize(digits);
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = LOWER_DIGIT[static_cast<unsigned char>(s[i])];
    if (c == 0) {
      out.clear();
      return;
    }
    out[i] = c;
  }
}

/// `s` in lower case when it is exactly `digits` hexadecimal digits, else
/// empty.
inline std::string hex_digest(std::string_view s, std::size_t digits) {
  std::string out;
  assign_hex_digest(out, s, digits);
  return out;
}

}  // namespace shelvix
