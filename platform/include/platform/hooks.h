// Seams for tests that replay races and faults at the moments they can
// happen. Empty, zero or unlimited outside tests.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace shelvix::platform::hooks {

/// Called when a file's kind has been checked and before it is opened for
/// reading, with its name.
inline std::function<void(std::string_view name)> before_file_open;
/// Called when a directory's listing has been read, before the caller
/// handles any of it.
inline std::function<void()> after_listing;
/// Called when a directory is asked what a name leads to now
/// (Directory::identity), with the name.
inline std::function<void(std::string_view name)> on_identity_lookup;
/// 1: act as if the file system had no no-replace rename; 2: as if it had
/// no hard links either.
inline std::atomic<int> rename_fallback{0};
/// The largest buffer a read may have; a larger one fails like memory that
/// can't be had.
inline std::atomic<std::size_t> max_buffer{SIZE_MAX};
/// The largest an AppendFile's mapped file may be extended to; a step past
/// it fails as one the file system refuses, and 0 maps no file at all.
inline std::atomic<std::size_t> max_mapped_size{SIZE_MAX};

}  // namespace shelvix::platform::hooks
