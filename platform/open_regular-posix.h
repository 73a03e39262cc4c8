// The one way the POSIX platform layer opens a file for reading.
#pragma once

#include <sys/stat.h>

namespace shelvix::platform {

/// Opens `name` relative to the directory `dirfd` (AT_FDCWD for a path)
/// for reading, through links, only if it leads to a regular file, and
/// never runs the open routine of anything else. `st` receives the file's
/// status as checked. With `hook`, the test hook before_file_open runs
/// between the check and the open. Returns the descriptor, or -1 with
/// errno set (EINVAL for what is no regular file).
int open_regular_at(int dirfd, const char* name, struct stat& st, bool hook = true);

}  // namespace shelvix::platform
