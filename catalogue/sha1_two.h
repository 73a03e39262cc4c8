// SHA-1 of two contents side by side, with the processor's SHA extensions:
// one content's rounds wait on the instruction before, so two in step
// keep the unit busy (on the machines measured, two take 1.7 times the
// throughput of one).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace shelvix::detail {

/// Whether sha1_hex_two computes side by side here.
bool sha1_side_by_side();

/// The SHA-1 of `a` and of `b` as lower-case hexadecimal digits, side by
/// side where sha1_side_by_side(); false where it is not, having computed
/// nothing.
bool sha1_hex_two(std::string_view a, std::string_view b, std::array<char, 40>& out_a, std::array<char, 40>& out_b);

/// The most contents sha1_hex_many takes at once.
inline constexpr std::size_t MAX_SIDE_BY_SIDE = 8;

/// The SHA-1 of each of `contents` (at most MAX_SIDE_BY_SIDE) into `out`
/// at the same place, two at a time side by side, a lane taking the next
/// content as soon as it is done with one, where sha1_side_by_side();
/// false where it is not, having computed nothing.
bool sha1_hex_many(std::span<const std::string_view> contents, std::span<std::array<char, 40>> out);

}  // namespace shelvix::detail
