// SHA-1 of two contents side by side (Sha1Lanes), with the processor's SHA
// extensions: one content's rounds wait on the instruction before, so two
// in step keep the unit busy (on the machines measured, two take 1.7 times
// the throughput of one).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace shelvix::detail {

/// Whether Sha1Lanes run side by side here (the processor has the SHA
/// extensions).
bool sha1_side_by_side();

// The steps of a SHA-1 over a content that arrives in pieces (Sha1Pairs),
// called only where sha1_side_by_side(): the state of one content, set to
// the start; `count` 64-byte blocks of one content, or of two in step;
// and the digest of a content of `length` bytes, whose last `rest_size`
// (under 64) are at `rest`, from the state after every block before them.
void sha1_start(std::uint32_t (&state)[5]);
void sha1_blocks(std::uint32_t (&state)[5], const unsigned char* data, std::size_t count);
void sha1_blocks_two(std::uint32_t (&a)[5], const unsigned char* data_a, std::uint32_t (&b)[5],
                     const unsigned char* data_b, std::size_t count);
void sha1_finish(std::uint32_t (&state)[5], const unsigned char* rest, std::size_t rest_size, std::uint64_t length,
                 std::array<char, 40>& out);

}  // namespace shelvix::detail
