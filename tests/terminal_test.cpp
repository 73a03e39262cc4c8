// shelvix with standard error on a terminal: the run ends with one line of
// counts there, and standard output holds the log exactly as without one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace shelvix {
namespace {

using test::sha1_of;
using test::TempDir;

// Everything readable from `fd` until it has stayed silent for a while.
std::string drain(int fd) {
  std::string text;
  pollfd wait{fd, POLLIN, 0};
  char buf[4096];
  while (::poll(&wait, 1, 500) > 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// A pseudo-terminal pair, or false where the system has none to give (a
// container without /dev/pts). The far end is held open here too, so that
// the terminal keeps what the program wrote after the program has gone.
bool open_terminal(int& master, int& slave) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return false;
  const char* name = nullptr;
  if (::grantpt(master) == 0 && ::unlockpt(master) == 0) name = ::ptsname(master);
  if (name) slave = ::open(name, O_RDWR | O_NOCTTY);
  if (slave >= 0) return true;
  ::close(master);
  return false;
}

TEST(Terminal, SummaryLineOnStandardErrorWhenItIsATerminal) {
  TempDir dir;
  dir.write("roms/g.bin", "AAA");
  dir.write("roms/u.bin", "zzz");
  dir.write("cat.yaml",
            "- Folder name: t\n  Folder longname: t\n  Files:\n  - Name: GAME.ROM\n    sha1: " + sha1_of("AAA") + "\n");

  int master = -1, slave = -1;
  if (!open_terminal(master, slave)) GTEST_SKIP() << "no pseudo-terminal can be opened here (is /dev/pts mounted?)";
  int out[2];
  ASSERT_EQ(::pipe(out), 0);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(slave, 2);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execl(SHELVIX_BIN, "shelvix", "-d", "cat.yaml", "roms", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  const std::string log = drain(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string terminal = drain(master);
  ::close(out[0]);
  ::close(slave);
  ::close(master);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The two files share a directory, which lists them in an order of its
  // own: the lines are compared as a set.
  std::vector<std::string> lines = test::lines_of(log);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"g.bin => GAME.ROM", "not in database: u.bin"}));
  // The terminal turns the line end into CR LF.
  EXPECT_EQ(terminal,
            "shelvix: 2 files handled: 1 found, 1 renamed, 1 not in the catalogue, 0 already named, 0 name taken, 0 "
            "errors\r\n");

  // Redirected, standard error stays empty.
  const test::ProgramResult piped = test::run_program(SHELVIX_BIN, {"-t", "roms"}, dir.path().string());
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace shelvix
