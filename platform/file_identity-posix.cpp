// File identities from stat, and read hints through posix_fadvise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // The same care as a read: stat first so that no device is ever opened,
  // O_NONBLOCK so that a name swapped for a pipe can't hold the open.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Starts the reads and returns; the pages stay cached after the close.
    // A failed hint costs nothing but the speed it would have bought.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  }
  ::close(fd);
}

}  // namespace shelvix::platform
