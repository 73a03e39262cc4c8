// CRC-32 as zlib and every archive format compute it (the reflected
// polynomial 0xEDB88320), by carry-less multiplication where the processor
// has it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace shelvix::detail {

/// The CRC-32 of the bytes before `p` (`crc`, 0 for none) extended by
/// `n` bytes at `p`: zlib's crc32(crc, p, n), for any `n`.
std::uint32_t crc32_extend(std::uint32_t crc, const unsigned char* p, std::size_t n);

/// crc32_extend() as zlib alone computes it, whatever the processor has.
std::uint32_t crc32_extend_portable(std::uint32_t crc, const unsigned char* p, std::size_t n);

/// Whether crc32_extend() folds with carry-less multiplication here.
bool crc32_folds();

}  // namespace shelvix::detail
