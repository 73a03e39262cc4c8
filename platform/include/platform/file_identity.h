// What a file was when it was read, to tell later whether its name still
// leads to that file unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace shelvix::platform {

/// Which file a path named, and the state of its content, at one moment.
/// Two identities compare equal when the path named the same file with
/// the same size and modification time: a file put in the path's place
/// (by a rename or a copy's final rename) differs.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;  ///< inode, or the file index on Windows
  std::uint64_t size = 0;
  std::int64_t modified = 0;  ///< modification time, in the platform's unit
  std::int64_t changed = 0;   ///< status change time where there is one (POSIX), else 0

  bool operator==(const FileIdentity&) const = default;
};

/// The identity of what `path` names now, following links; nothing when
/// the path names nothing or can't be examined.
std::optional<FileIdentity> file_identity(const std::string& path);

}  // namespace shelvix::platform
