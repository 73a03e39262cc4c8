// File identities from stat, and read hints through posix_fadvise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "open_regular-posix.h"
#include "platform/file_identity.h"

namespace shelvix::platform {

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

void advise_will_read(const std::string& path) {
  // The same open as a read's, which never opens a device or a pipe.
  struct stat st {};
  const int fd = open_regular_at(AT_FDCWD, path.c_str(), st, false);
  if (fd < 0) return;
  // Starts the reads and returns; the pages stay cached after the close.
  // A failed hint costs nothing but the speed it would have bought.
  if (st.st_size > 0) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  ::close(fd);
}

}  // namespace shelvix::platform
