// A journalled run killed part of the way, then undone: the journal
// covers every change made up to the kill, whatever the signal. A run
// that stops on its own finishes its journal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace shelvix {
namespace {

using test::TempDir;
using test::tree;

constexpr int FILES = 3000;

// Starts shelvix with its log going to `log`.
pid_t start(const std::vector<std::string>& arguments, const char* log = "/dev/null") {
  std::vector<const char*> argv{SHELVIX_BIN};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log, O_WRONLY);
    ::dup2(fd, 1);
    ::close(fd);
    ::execv(SHELVIX_BIN, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  return pid;
}

TEST(UndoSignal, RunKilledMidwayIsUndone) {
  TempDir dir;
  std::string catalogue = "- Folder name: t\n  Files:\n";
  char name[32];
  for (int i = 0; i < FILES; ++i) {
    std::snprintf(name, sizeof name, "f%04d.bin", i);
    const std::string content = "content " + std::to_string(i);
    dir.write(std::string("roms/") + (i % 2 ? "sub/" : "") + name, content);
    std::snprintf(name, sizeof name, "N%04d.ROM", i);
    catalogue += std::string("  - Name: ") + name + "\n    sha1: " + test::sha1_of(content) + "\n";
  }
  dir.write("cat.yaml", catalogue);
  const std::vector<std::string> before = tree(dir.path() / "roms");
  for (const int sig : {SIGKILL, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string journal = dir / ("j" + std::to_string(sig));
    const pid_t pid = start({"-d", dir / "cat.yaml", "--journal", journal, dir / "roms"});
    ASSERT_GT(pid, 0);
    // Once a few hundred changes are journalled, the run is ended. The
    // file is extended ahead of its entries, in NUL bytes: its size tells
    // nothing, its text does.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto journalled = [&] {
      const int fd = ::open(journal.c_str(), O_RDONLY);
      char c = 0;
      const bool past = fd >= 0 && ::pread(fd, &c, 1, 200 * 150) == 1 && c != '\0';
      if (fd >= 0) ::close(fd);
      return past;
    };
    while (std::chrono::steady_clock::now() < give_up && !journalled())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::vector<std::string> left = tree(dir.path() / "roms");
    // Ended part of the way: some files renamed, not all.
    const auto renamed = std::count_if(left.begin(), left.end(),
                                       [](const std::string& e) { return e.find(".ROM=") != std::string::npos; });
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_GT(renamed, 0);
    EXPECT_LT(renamed, FILES);
    // Ended by a signal, the run leaves the NUL bytes its journal was
    // extended with, and maybe the line it was copying, without its line
    // end.
    const std::string text = test::read_file(journal);
    const std::size_t end = text.find_last_not_of('\0') + 1;
    EXPECT_LT(end, text.size()) << "no NUL bytes after the entries";
    const bool cut = text[end - 1] != '\n';
    const test::ProgramResult undo = test::run_program(SHELVIX_BIN, {"--undo", journal}, dir.path().string());
    // A kill can cut only the line being copied, whose change was not
    // made: the undo takes back every change all the same.
    EXPECT_EQ(undo.status, cut ? 1 : 0) << undo.err;
    EXPECT_EQ(undo.err, cut ? "shelvix: journal \"" + journal +
                                  "\": its last line is cut short; the change it began is left alone\n"
                            : "")
        << text.substr(end - 200, 200);
    EXPECT_EQ(tree(dir.path() / "roms"), before);
  }
}

// A log that can't be written stops the run after its first change: the
// run ends as it does when done, and so does its journal, which ends at its
// last line and takes the change back.
TEST(UndoSignal, StoppedRunFinishesItsJournal) {
  TempDir dir;
  dir.write("roms/a.bin", "AAA");
  dir.write("roms/b.bin", "BBB");
  dir.write("cat.yaml", "- Folder name: t\n  Files:\n  - Name: A.ROM\n    sha1: " + test::sha1_of("AAA") +
                            "\n  - Name: B.ROM\n    sha1: " + test::sha1_of("BBB") + "\n");
  const std::vector<std::string> before = tree(dir.path() / "roms");
  const std::string journal = dir / "j";
  const pid_t pid = start({"-d", dir / "cat.yaml", "--journal", journal, dir / "roms"}, "/dev/full");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(tree(dir.path() / "roms"), before);
  const std::string text = test::read_file(journal);
  EXPECT_TRUE(text.ends_with('\n'));
  EXPECT_EQ(text.find('\0'), std::string::npos);
  const test::ProgramResult undo = test::run_program(SHELVIX_BIN, {"--undo", journal}, dir.path().string());
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(tree(dir.path() / "roms"), before);
}

}  // namespace
}  // namespace shelvix
