// POSIX file operations: reads that never open special files, the
// no-replace rename and the all-or-nothing copy.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "open_regular-posix.h"
#include "platform/directory.h"
#include "platform/hooks.h"
#include "platform/platform.h"

namespace shelvix::platform {

// Some devices act on an open, and a pipe's open waits for a writer. The lookup
// opens the object with O_PATH, which runs no open routine; its kind is
// checked on that descriptor, and the same object, not the name again, is
// then opened for reading through /proc/self/fd. A name swapped in between
// changes nothing. Without /proc the name is opened again, with O_NONBLOCK
// so that a pipe put in its place can't hold the open, and the fstat after
// it refuses whatever is not the object checked.
// Fails with errno set; EINVAL for what is no regular file.
int open_regular_at(int dirfd, const char* name, struct stat& st, bool hook) {
  int path_fd = -1;
#ifdef O_PATH
  path_fd = ::openat(dirfd, name, O_PATH | O_CLOEXEC);
  if (path_fd < 0) return -1;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } held{path_fd};
  if (::fstat(path_fd, &st) != 0) return -1;
#else
  if (::fstatat(dirfd, name, &st, 0) != 0) return -1;
#endif
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  if (hook && hooks::before_file_open) hooks::before_file_open(name);
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = -1;
  if (path_fd >= 0) {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", path_fd);
    fd = ::open(proc, flags);
    if (fd < 0 && errno != ENOENT) return -1;
  }
  if (fd < 0) fd = ::openat(dirfd, name, flags);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  /// Closes now and reports whether the close succeeded (a write error
  /// can surface only here on some file systems).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

ssize_t read_some(int fd, unsigned char* to, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, to, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool write_all(int fd, const unsigned char* from, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, from, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    from += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// The temporary file of the copy under way, for the signal handler: its
// name in the directory `g_temp_dir`. Written before `g_temp_active` is
// raised and read only while it is.
char g_temp_name[256];
volatile int g_temp_dir = -1;
volatile std::sig_atomic_t g_temp_active = 0;

// Every signal that ends the process by default and can be caught, but for
// those that report a fault of the program itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS, SIGABRT): after such a fault nothing the process
// holds can be trusted, and debuggers and sanitizers want those signals to
// themselves. The real-time signals are added where they are handled.
constexpr int CLEANUP_SIGNALS[] = {
    SIGHUP,    SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals whose handler removes the temporary file: held back while a
// temporary file is created and registered.
sigset_t cleanup_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : CLEANUP_SIGNALS) sigaddset(&set, sig);
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
#endif
  return set;
}

extern "C" void remove_temp_and_die(int sig) {
  if (g_temp_active) ::unlinkat(g_temp_dir, g_temp_name, 0);
  // The signal stays blocked while the handler runs: raised again with the
  // default action, it ends the process as soon as the handler returns, with
  // the status a parent expects from that signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

// The no-replace rename between two directories, with its fallbacks.
RenameResult rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) {
  const int fallback = hooks::rename_fallback.load();
  int reason = EINVAL;
#ifdef RENAME_NOREPLACE
  if (fallback == 0) {
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return {RenameResult::Done, {}};
    reason = errno;
  }
#endif
  const auto failed = [](RenameResult::Outcome outcome, int e) {
    return RenameResult{outcome, std::error_code(e, std::generic_category())};
  };
  if (reason == EEXIST) return failed(RenameResult::TargetExists, reason);
  // Only a file system (or kernel) without the call goes on below.
  if (reason != EINVAL && reason != ENOSYS && reason != EOPNOTSUPP && reason != ENOTSUP)
    return failed(RenameResult::Failed, reason);

  // A hard link under the new name fails when the name is taken, as the
  // rename would; the old name goes once the new one holds the file. A link
  // is linked as itself, not what it leads to.
  if (fallback < 2) {
    if (::linkat(from_dir, from, to_dir, to, 0) == 0) {
      if (::unlinkat(from_dir, from, 0) == 0) return {RenameResult::Done, {}};
      const int e = errno;
      ::unlinkat(to_dir, to, 0);
      return failed(RenameResult::Failed, e);
    }
    if (errno == EEXIST) return failed(RenameResult::TargetExists, errno);
    // Only a file system without hard links goes on below.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP && errno != EXDEV && errno != EMLINK &&
        errno != ENOSYS)
      return failed(RenameResult::Failed, errno);
  }
  // The last resort: a name taken between the query and the rename is
  // replaced, but nothing better is left on such a file system.
  struct stat st {};
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return failed(RenameResult::TargetExists, EEXIST);
  if (errno != ENOENT) return failed(RenameResult::Failed, errno);
  if (::renameat(from_dir, from, to_dir, to) == 0) return {RenameResult::Done, {}};
  return failed(RenameResult::Failed, errno);
}

// The directory of `path` and its last name, apart.
std::pair<std::string, std::string> split_leaf(const std::string& path) {
  std::size_t cut = path.size();
  while (cut > 0 && path[cut - 1] != '/') --cut;
  if (cut == 0) return {".", path};
  return {cut == 1 ? "/" : path.substr(0, cut - 1), path.substr(cut)};
}

// The copy itself: `in` (whose status is `in_st`) into `dest_name` in the
// directory `dest_dir`.
// With `fill`, the content is what it produces instead.
Result copy_into(int in, const struct stat& in_st, int dest_dir, const std::string& dest_name,
                 std::optional<std::string_view> content, const CopyCheck& check, const FillFunction* fill = nullptr) {
  struct stat dest_st {};
  if (::fstatat(dest_dir, dest_name.c_str(), &dest_st, 0) == 0 && dest_st.st_dev == in_st.st_dev &&
      dest_st.st_ino == in_st.st_ino)
    return Result::failed(std::errc::file_exists);

  std::string temp;
  int out_fd = -1;
  // A signal between creating the temporary file and registering it for
  // the handler would leave the file behind: hold the handled signals back
  // until the handler knows it; they arrive when unblocked.
  const sigset_t interrupts = cleanup_set();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  for (int attempt = 0; attempt < 16 && out_fd < 0; ++attempt) {
    temp = temp_name_beside(dest_name);
    // The source's permission bits, which the umask limits further, as
    // cp gives them: a private file stays private in its copy.
    out_fd = ::openat(dest_dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, in_st.st_mode & 0777);
    if (out_fd < 0 && errno != EEXIST) break;
  }
  if (out_fd >= 0) {
    std::memcpy(g_temp_name, temp.c_str(), temp.size() + 1);
    g_temp_dir = dest_dir;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_temp_active = 1;
  }
  const Result created = out_fd < 0 ? Result::from_errno() : Result{};
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!created) return created;
  Fd out(out_fd);

  Result result;
  const auto put = [&](const unsigned char* from, std::size_t n) {
    if (!write_all(out.get(), from, n)) return false;
    if (check.written) check.written(std::string_view(reinterpret_cast<const char*>(from), n));
    return true;
  };
  if (fill) {
    Result written;
    const PieceWriter write = [&](std::string_view piece) {
      if (written && !put(reinterpret_cast<const unsigned char*>(piece.data()), piece.size()))
        written = Result::from_errno();
      return written.ok();
    };
    try {
      result = (*fill)(write);
    } catch (...) {
      ::unlinkat(dest_dir, temp.c_str(), 0);
      g_temp_active = 0;
      throw;
    }
    if (result && !written) result = written;
  } else if (content) {
    if (!put(reinterpret_cast<const unsigned char*>(content->data()), content->size())) result = Result::from_errno();
  } else {
    static thread_local std::unique_ptr<unsigned char[]> block(new unsigned char[1 << 20]);
    // Up to the size the source had when opened: a source that grows
    // can't make the copy endless.
    std::uint64_t left = static_cast<std::uint64_t>(in_st.st_size);
    while (left > 0) {
      const ssize_t got = read_some(in, block.get(), left < (1u << 20) ? static_cast<std::size_t>(left) : 1u << 20);
      if (got < 0) result = Result::from_errno();
      if (got <= 0) break;
      left -= static_cast<std::uint64_t>(got);
      if (!put(block.get(), static_cast<std::size_t>(got))) {
        result = Result::from_errno();
        break;
      }
    }
  }
  if (!out.close() && result) result = Result::from_errno();
  if (result && check.accept && !check.accept()) result = Result::failed(std::errc::operation_canceled);
  if (result && ::renameat(dest_dir, temp.c_str(), dest_dir, dest_name.c_str()) != 0) result = Result::from_errno();
  if (!result) ::unlinkat(dest_dir, temp.c_str(), 0);
  g_temp_active = 0;
  return result;
}

int open_directory(const char* path) {
  // O_DIRECTORY refuses anything else before its open routine runs;
  // O_NONBLOCK, which means nothing to a directory, keeps a system that
  // checked later from waiting on a pipe.
  return ::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

struct Directory::Native {
  int fd;
  explicit Native(int f) : fd(f) {}
  ~Native() { ::close(fd); }
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
};

struct InputFile::Native {
  Fd fd{-1};
  struct stat st {};  // as checked when opened
};

FileKind file_kind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
  // ENOTDIR: a name on the way is a file, so nothing of that name exists.
  return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Unknown;
}

Result check_readable(const std::string& path) {
  struct stat st {};
  // No test hook: this is no read of a file the run handles.
  Fd fd(open_regular_at(AT_FDCWD, path.c_str(), st, false));
  if (fd.get() < 0) return Result::from_errno();
  return {};
}

Result read_file(const std::string& path, Buffer& buf) {
  struct stat st {};
  Fd fd(open_regular_at(AT_FDCWD, path.c_str(), st));
  if (fd.get() < 0) return Result::from_errno();
  // One spare byte lets the read that returns end of file land inside the
  // buffer, so a file of the size fstat gave costs two reads in all.
  std::size_t want = static_cast<std::size_t>(st.st_size) + 1;
  if (!buf.reserve(want)) return Result::failed(std::errc::not_enough_memory);
  std::size_t have = 0;
  for (;;) {
    // The file grew since its size was taken: keep what we have, read on.
    if (have == buf.capacity() && !buf.grow_keeping(have)) return Result::failed(std::errc::not_enough_memory);
    const ssize_t got = read_some(fd.get(), buf.raw() + have, buf.capacity() - have);
    if (got < 0) return Result::from_errno();
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  buf.set_size(have);
  return {};
}

RenameResult rename_plain(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {RenameResult::Done, {}};
  return {RenameResult::Failed, Result::from_errno().error};
}

RenameResult rename_no_replace(const std::string& from, const std::string& to) {
  return rename_no_replace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

Result copy_file_atomic(const std::string& from, const std::string& dest) {
  struct stat st {};
  Fd in(open_regular_at(AT_FDCWD, from.c_str(), st));
  if (in.get() < 0) return Result::from_errno();
  const auto [dir, leaf] = split_leaf(dest);
  Fd dest_dir(open_directory(dir.c_str()));
  if (dest_dir.get() < 0) return Result::from_errno();
  return copy_into(in.get(), st, dest_dir.get(), leaf, std::nullopt, {});
}

Result copy_file_atomic(const Directory& dir, std::string_view name, const Directory& dest, std::string_view dest_name,
                        std::optional<std::string_view> content, const CopyCheck& check) {
  struct stat st {};
  Fd in(open_regular_at(dir.native()->fd, std::string(name).c_str(), st));
  if (in.get() < 0) return Result::from_errno();
  return copy_into(in.get(), st, dest.native()->fd, std::string(dest_name), content, check);
}

Result write_file_atomic(const Directory& dir, std::string_view name, const Directory& dest, std::string_view dest_name,
                         const FillFunction& fill) {
  struct stat st {};
  Fd in(open_regular_at(dir.native()->fd, std::string(name).c_str(), st));
  if (in.get() < 0) return Result::from_errno();
  return copy_into(in.get(), st, dest.native()->fd, std::string(dest_name), std::nullopt, {}, &fill);
}

Result Directory::open(const std::string& path, Directory& out) {
  const int fd = open_directory(path.c_str());
  if (fd < 0) return Result::from_errno();
  out.native_ = std::make_shared<const Native>(fd);
  return {};
}

Result Directory::open_subdirectory(std::string_view name, Directory& out) const {
  // O_NOFOLLOW: a link put in the name's place fails here rather than lead
  // the walk elsewhere; O_DIRECTORY fails for anything else before it is
  // opened.
  const int fd = ::openat(native_->fd, std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Result::from_errno();
  out.native_ = std::make_shared<const Native>(fd);
  return {};
}

Result Directory::list(std::vector<DirEntry>& out) const {
  out.clear();
  // The stream takes a descriptor of its own and closes it; the directory
  // stays open. A fresh open of "." rather than a dup: a dup would share
  // its read position with every other listing of this directory.
  const int fd = ::openat(native_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result::from_errno();
  DIR* stream = ::fdopendir(fd);
  if (!stream) {
    const Result failed = Result::from_errno();
    ::close(fd);
    return failed;
  }
  Result result;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (!entry) {
      if (errno != 0) result = Result::from_errno();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The kinds come from the listing itself where the file system gives
    // them; only links, and entries of unknown kind, need a second look.
    EntryKind kind = EntryKind::File;
    struct stat st {};
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN && ::fstatat(native_->fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    if (type == DT_DIR)
      kind = EntryKind::Directory;
    else if (type == DT_LNK && ::fstatat(native_->fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
      kind = EntryKind::DirectoryLink;
    out.push_back({std::string(name), kind});
  }
  ::closedir(stream);
  if (hooks::after_listing) hooks::after_listing();
  return result;
}

Existence Directory::query_exists(std::string_view name) const {
  struct stat st {};
  if (::fstatat(native_->fd, std::string(name).c_str(), &st, 0) == 0) return Existence::Present;
  return errno == ENOENT || errno == ENOTDIR ? Existence::Missing : Existence::Unknown;
}

bool Directory::same_file(std::string_view a, std::string_view b) const {
  struct stat sa {
  }, sb{};
  return ::fstatat(native_->fd, std::string(a).c_str(), &sa, 0) == 0 &&
         ::fstatat(native_->fd, std::string(b).c_str(), &sb, 0) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool Directory::is_symbolic_link(std::string_view name) const {
  struct stat st {};
  return ::fstatat(native_->fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

RenameResult Directory::rename_plain(std::string_view from, std::string_view to) const {
  if (::renameat(native_->fd, std::string(from).c_str(), native_->fd, std::string(to).c_str()) == 0)
    return {RenameResult::Done, {}};
  return {RenameResult::Failed, Result::from_errno().error};
}

RenameResult Directory::rename_no_replace(std::string_view from, std::string_view to) const {
  return rename_no_replace_at(native_->fd, std::string(from).c_str(), native_->fd, std::string(to).c_str());
}

Result Directory::remove_file(std::string_view name) const {
  if (::unlinkat(native_->fd, std::string(name).c_str(), 0) == 0) return {};
  return Result::from_errno();
}

std::size_t directory_handle_budget() {
  // Files read, copies and their temporary files, the threads that read
  // ahead, and whatever the front end holds, within the reserve.
  constexpr std::size_t RESERVE = 64;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::size_t{1} << 20;
  return limit.rlim_cur > 2 * RESERVE ? static_cast<std::size_t>(limit.rlim_cur) - RESERVE : RESERVE;
}

InputFile::InputFile() : native_(std::make_unique<Native>()) {}
InputFile::~InputFile() = default;

Result InputFile::open_in(const Directory* dir, std::string_view name) {
  struct stat& st = native_->st;
  native_->fd.reset(open_regular_at(dir ? dir->native()->fd : AT_FDCWD, std::string(name).c_str(), st));
  if (native_->fd.get() < 0) return Result::from_errno();
  size_ = static_cast<std::uint64_t>(st.st_size);
  done_ = 0;
  return {};
}

Result InputFile::read(unsigned char* to, std::size_t n, std::size_t& got) {
  got = 0;
  const std::uint64_t left = size_ - done_;
  if (left == 0) return {};
  const ssize_t r = read_some(native_->fd.get(), to, n < left ? n : static_cast<std::size_t>(left));
  if (r < 0) return Result::from_errno();
  got = static_cast<std::size_t>(r);
  done_ = got == 0 ? size_ : done_ + got;  // shorter than it was: its end came early
  return {};
}

Result InputFile::seek(std::uint64_t offset) {
  if (offset > size_) return Result::failed(std::errc::invalid_argument);
  if (::lseek(native_->fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return Result::from_errno();
  done_ = offset;
  return {};
}

Result InputFile::read_all(Buffer& buf) {
  const std::uint64_t left = size_ - done_;
  if (left > SIZE_MAX - 1 || !buf.reserve(static_cast<std::size_t>(left)))
    return Result::failed(std::errc::not_enough_memory);
  std::size_t have = 0;
  waited_ = true;
#ifdef RWF_NOWAIT
  // First what the cache holds, without waiting: when that is all of it,
  // the read is done and the device was never waited for. Otherwise (or
  // where the file system can't read this way) the plain reads go on.
  if (left > 0) {
    iovec into{buf.raw(), static_cast<std::size_t>(left)};
    const ssize_t got = ::preadv2(native_->fd.get(), &into, 1, -1, RWF_NOWAIT);
    if (got > 0) {
      have = static_cast<std::size_t>(got);
      done_ += have;
      waited_ = have < left;
    }
  }
#endif
  for (;;) {
    std::size_t got = 0;
    if (const Result r = read(buf.raw() + have, buf.capacity() - have, got); !r) return r;
    if (got == 0) break;
    have += got;
  }
  buf.set_size(have);
  return {};
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void ignore_broken_pipe() {
  std::signal(SIGPIPE, SIG_IGN);
}

void guard_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened for the other direction, so that every use of the stream fails.
    // open gives the lowest free descriptor, which is `fd` itself.
    const int stand_in = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (stand_in >= 0 && stand_in != fd) ::close(stand_in);
  }
}

bool write_standard_output(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written;
}

bool write_standard_error(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stderr) == text.size() && std::fflush(stderr) == 0;
}

bool stderr_is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool in_console_of_its_own() {
  return false;
}

void wait_for_key() {}

void install_interrupt_cleanup() {
  struct sigaction handler {};
  handler.sa_handler = remove_temp_and_die;
  sigemptyset(&handler.sa_mask);
  const sigset_t handled = cleanup_set();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&handled, sig) != 1) continue;
    // A signal that the parent set to be ignored (`trap '' INT`, a
    // background job) stays ignored: it was meant not to end this program.
    struct sigaction inherited {};
    if (::sigaction(sig, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &handler, nullptr);
  }
  // Past a file-size limit (`ulimit -f`) the write fails with EFBIG instead:
  // the copy ends with its error line and the run goes on.
  std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::optional<FileIdentity> Directory::identity(std::string_view name) const {
  if (hooks::on_identity_lookup) hooks::on_identity_lookup(name);
  struct stat st {};
  if (::fstatat(native_->fd, std::string(name).c_str(), &st, 0) != 0) return std::nullopt;
  return identity_of(st);
}

std::optional<FileIdentity> InputFile::identity() const {
  if (native_->fd.get() < 0) return std::nullopt;
  return identity_of(native_->st);
}

void Directory::advise_will_read(std::string_view name) const {
  // Opened as a read opens it, so that no device is ever opened for a hint.
  struct stat st {};
  const Fd fd(open_regular_at(native_->fd, std::string(name).c_str(), st, false));
  if (fd.get() < 0 || st.st_size == 0) return;
  // Starts the reads and returns; the pages stay cached after the close. A
  // failed hint costs only the speed it would have bought.
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_WILLNEED);
}

bool differ_only_in_case(std::string_view, std::string_view) {
  return false;
}

std::optional<std::string> legacy_text_to_utf8(std::string_view) {
  return std::nullopt;
}

}  // namespace shelvix::platform
