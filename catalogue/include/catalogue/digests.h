// The three digests by which catalogue entries identify a file's content.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace shelvix {

/// CRC-32 as zlib computes it.
std::uint32_t crc32_of(std::string_view content);

/// MD5 and SHA-1 as lower-case hexadecimal digits, written into `out`.
void md5_hex(std::string_view content, std::array<char, 32>& out);
void sha1_hex(std::string_view content, std::array<char, 40>& out);

}  // namespace shelvix
