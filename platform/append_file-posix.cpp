// AppendFile on POSIX: writes copied into a shared mapping of the file,
// the system call path where the file can't be mapped.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/append_file.h"
#include "platform/hooks.h"

namespace shelvix::platform {
namespace {

// The address space a file is mapped into, taken once: the mapping never
// moves, so a write needs no lock against anything. A journal the undo
// would read (512 MiB at most) fits in it; a file that outgrows it goes
// on through the system calls. Address space, not memory: the pages are
// the file's, in the page cache.
constexpr std::size_t RESERVE = std::size_t{1} << 30;
// How far the file is extended ahead of the writes, each step a
// truncate and a pre-fault: a few steps for a run of 10,000 files, and a
// journal left by a kill ends in at most this many NUL bytes.
constexpr std::size_t STEP = std::size_t{1} << 20;

Result write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Result::from_errno();
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Copies `text` to `to` a line at a time, each line end stored (a release
// store) only after the line before it: the compiler and memcpy may store
// the bytes of a line in any order, and a kill between two of them must
// not leave a line end after a hole.
void copy_lines(char* to, std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t body = end == std::string_view::npos ? text.size() : end;
    std::memcpy(to, text.data(), body);
    if (end == std::string_view::npos) return;
    std::atomic_ref<char>(to[body]).store('\n', std::memory_order_release);
    to += body + 1;
    text.remove_prefix(body + 1);
  }
}

}  // namespace

struct AppendFile::Native {
  int fd = -1;
  // RESERVE bytes from the file's start; null on the system call path.
  // Only the writing thread changes it, and then under `leaving`.
  char* map = nullptr;
  std::mutex leaving;                  // a sync of the mapping, against its unmapping
  std::atomic<std::size_t> length{0};  // bytes written
  std::size_t extended = 0;            // the file's size while mapped: writable up to here
  bool finished = false;

  // Extends the file to hold `need` bytes and pre-faults the new part for
  // writing, so that a copy into it takes no page fault and can't meet a
  // full disk (the blocks are reserved by the fault). False when the file
  // system refuses either.
  bool extend(std::size_t need) {
#ifdef MADV_POPULATE_WRITE
    const std::size_t size = (need + STEP - 1) / STEP * STEP;
    if (size > RESERVE || size > hooks::max_mapped_size.load()) return false;
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
    if (::madvise(map + extended, size - extended, MADV_POPULATE_WRITE) != 0) return false;
    extended = size;
    return true;
#else
    (void)need;
    return false;
#endif
  }

  // Leaves the mapping: the file cut to what was written, so that the
  // system call path appends (O_APPEND) right after it.
  Result unmap() {
    if (!map) return {};
    {
      std::lock_guard lock(leaving);
      ::munmap(map, RESERVE);
      map = nullptr;
    }
    if (::ftruncate(fd, static_cast<off_t>(length.load())) != 0) return Result::from_errno();
    return {};
  }
};

AppendFile::AppendFile() : native_(std::make_unique<Native>()) {}

AppendFile::~AppendFile() {
  // A file dropped on an error's way: whoever wanted its outcome called
  // finish.
  if (!native_->finished) (void)finish();
  if (native_->fd >= 0) ::close(native_->fd);
}

Result AppendFile::create_new(const std::string& path) {
  Native& n = *native_;
  // Read and write: a shared writable mapping needs both. O_APPEND for
  // the system call path, which starts after what the mapping held.
  n.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0666);
  if (n.fd < 0) return Result::from_errno();
  struct stat st {};
  if (hooks::max_mapped_size.load() == 0 || ::fstat(n.fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  void* map = ::mmap(nullptr, RESERVE, PROT_READ | PROT_WRITE, MAP_SHARED, n.fd, 0);
  // Not every file system maps (some network and FUSE ones refuse): the
  // system calls serve there.
  if (map == MAP_FAILED) return {};
  n.map = static_cast<char*>(map);
  if (!n.extend(STEP)) return n.unmap();
  return {};
}

Result AppendFile::write(std::string_view text) {
  Native& n = *native_;
  const std::size_t at = n.length.load(std::memory_order_relaxed);
  if (n.map && at + text.size() > n.extended && !n.extend(at + text.size())) {
    // The step was refused (a full disk, a file system that can't
    // pre-fault): the system calls go on from here, and say why should
    // the file system refuse them too.
    if (const Result cut = n.unmap(); !cut) return cut;
  }
  if (!n.map) return write_all(n.fd, text);
  copy_lines(n.map + at, text);
  n.length.store(at + text.size(), std::memory_order_release);
  return {};
}

Result AppendFile::sync() {
  Native& n = *native_;
  {
    std::lock_guard lock(n.leaving);
    if (n.map) {
      // Only what was written: the file's whole sync would also write the
      // pre-faulted pages ahead, a step of zeros, and leave them clean,
      // to be faulted again by the copies into them. On Linux an msync
      // of a shared mapping is the file's data sync over that range.
      const std::size_t length = std::max<std::size_t>(n.length.load(std::memory_order_acquire), 1);
      return ::msync(n.map, length, MS_SYNC) == 0 ? Result{} : Result::from_errno();
    }
  }
  return ::fdatasync(n.fd) == 0 ? Result{} : Result::from_errno();
}

Result AppendFile::finish() {
  Native& n = *native_;
  if (n.finished) return {};
  n.finished = true;
  if (n.fd < 0) return {};
  Result result = n.unmap();
  if (const Result synced = sync(); result && !synced) result = synced;
  return result;
}

bool AppendFile::mapped() const {
  return native_->map != nullptr;
}

}  // namespace shelvix::platform
