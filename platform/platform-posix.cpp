// POSIX file operations: reads that never open special files, the
// no-replace rename and the all-or-nothing copy.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/platform.h"

namespace shelvix::platform {
namespace {

// Opens a file for reading only if it is a regular file. The stat before
// the open keeps device nodes from being opened at all (opening some has
// side effects); O_NONBLOCK keeps a file swapped for a pipe in between from
// blocking the open, and the fstat after it catches that swap.
// Fails with errno set; EINVAL for what is no regular file.
int open_regular(const char* path, struct stat& st) {
  if (::stat(path, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int reason = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    errno = reason;
    return -1;
  }
  return fd;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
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

// The temporary file of the copy under way, for the signal handler.
// Written before `g_temp_active` is raised and read only while it is.
char g_temp_path[8192];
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
  if (g_temp_active) ::unlink(g_temp_path);
  // The signal stays blocked while the handler runs: raised again with the
  // default action, it ends the process as soon as the handler returns, with
  // the status a parent expects from that signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}
}  // namespace

Result read_file(const std::string& path, Buffer& buf) {
  struct stat st {};
  Fd fd(open_regular(path.c_str(), st));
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
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {RenameResult::Done, {}};
  const std::error_code error = Result::from_errno().error;
  if (errno == EEXIST) return {RenameResult::TargetExists, error};
  // Only a file system (or kernel) without the call falls back below.
  if (errno != EINVAL && errno != ENOSYS) return {RenameResult::Failed, error};
#endif
  return rename_plain(from, to);
}

Result copy_file_atomic(const std::string& from, const std::string& dest) {
  if (same_file(from, dest)) return Result::failed(std::errc::file_exists);
  struct stat st {};
  Fd in(open_regular(from.c_str(), st));
  if (in.get() < 0) return Result::from_errno();

  std::string temp;
  int out_fd = -1;
  // A signal between creating the temporary file and registering it for
  // the handler would leave the file behind: hold the handled signals back
  // until the handler knows it; they arrive when unblocked.
  const sigset_t interrupts = cleanup_set();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  for (int attempt = 0; attempt < 16 && out_fd < 0; ++attempt) {
    temp = temp_name_beside(dest);
    if (temp.size() >= sizeof g_temp_path) break;
    // The source's permission bits, which the umask limits further, as
    // cp gives them: a private file stays private in its copy.
    out_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out_fd < 0 && errno != EEXIST) break;
  }
  if (out_fd >= 0) {
    std::memcpy(g_temp_path, temp.c_str(), temp.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_temp_active = 1;
  }
  const Result created = out_fd < 0 ? Result::from_errno() : Result{};
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!created) return created;
  Fd out(out_fd);

  Result result;
  static thread_local std::unique_ptr<unsigned char[]> block(new unsigned char[1 << 20]);
  for (;;) {
    const ssize_t got = read_some(in.get(), block.get(), 1 << 20);
    if (got < 0) result = Result::from_errno();
    if (got <= 0) break;
    if (!write_all(out.get(), block.get(), static_cast<std::size_t>(got))) {
      result = Result::from_errno();
      break;
    }
  }
  if (!out.close() && result) result = Result::from_errno();
  if (result && ::rename(temp.c_str(), dest.c_str()) != 0) result = Result::from_errno();
  if (!result) ::unlink(temp.c_str());
  g_temp_active = 0;
  return result;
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

bool stderr_is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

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

}  // namespace shelvix::platform
