// A journalled run killed part of the way, then undone: the journal
// covers every change made up to the kill, whatever the signal.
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

// Starts shelvix with its log going nowhere.
pid_t start(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{SHELVIX_BIN};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open("/dev/null", O_WRONLY);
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
    // Once a few hundred changes are journalled, the run is ended.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto journalled = [&] {
      std::error_code error;
      const auto size = fs::file_size(journal, error);
      return !error && size > 200 * 150;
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
    const test::ProgramResult undo = test::run_program(SHELVIX_BIN, {"--undo", journal}, dir.path().string());
    // A kill can cut only what was not yet handed to the system: no line.
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err, "");
    EXPECT_EQ(tree(dir.path() / "roms"), before);
  }
}

}  // namespace
}  // namespace shelvix
