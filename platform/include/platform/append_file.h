// A new file written only at its end, as a journal is: what a write hands
// over is the system's when the write returns, so that it outlives the
// process, and a sync puts it on the disk.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace shelvix::platform {

/// A new file that text is appended to. Where the file can be mapped (a
/// regular file on a POSIX system), a write is a copy into a shared
/// mapping of the file, which is the system's page cache itself: no
/// system call per write. The file is extended ahead of the writes in
/// large steps, so until finish() it ends in NUL bytes after what was
/// written; a process killed leaves it so. Elsewhere (Windows, a file that
/// can't be mapped, a step that can't be had) each write is one system
/// call, and the file never holds more than was written.
class AppendFile {
 public:
  AppendFile();
  /// Finishes the file, as finish() does, when that was not done.
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  /// Creates the file at `path`, which must not exist yet (file_exists):
  /// an earlier file there is never overwritten.
  Result create_new(const std::string& path);
  /// Appends all of `text`. A line of it (up to its line end) is whole in
  /// the file before its line end is: a process killed during the write
  /// leaves every line before the one it was copying complete, and that
  /// one without its line end.
  Result write(std::string_view text);
  /// Waits until what was written is on the disk. May run on another
  /// thread than `write`, at the same time.
  Result sync();
  /// Cuts the file to what was written and syncs it. Nothing is written
  /// after.
  Result finish();
  /// Whether writes go into a mapping (rather than a system call each).
  bool mapped() const;

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace shelvix::platform
