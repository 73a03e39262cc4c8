// The engine and the program under file-system faults: entries that change
// under the walk, loops, trees too deep or too wide, odd names, huge files
// and interruption in the middle of a copy. Each run must end, lose nothing
// and give every file its line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "catalogue/catalogue.h"
#include "catalogue_text.h"
#include "engine/log_text.h"
#include "engine/rename_engine.h"
#include "engine_run.h"
#include "platform/directory.h"
#include "platform/platform.h"
#include "platform/worker_thread.h"
#include "run_program.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED 1
#endif
#endif

namespace shelvix {
namespace {

using test::sha1_of;
using test::TempDir;
using test::tree;

const std::string FOLDER(test::FOLDER_HEADER);

// "AAA" is GAME.ROM.
using test::game_catalogue;

std::vector<std::string> run_engine(const std::vector<std::string>& dirs, const Args& options,
                                    std::function<void(std::string_view)> also = {},
                                    const Catalogue& cat = game_catalogue()) {
  std::vector<std::string> lines;
  main_rename(dirs, test::lines_into(lines, std::move(also)), options, cat);
  return lines;
}

// Names of a directory's entries in the order the file system lists them.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// CRC-32 of `size` zero bytes followed by `tail`, without the bytes in
// memory: zlib combines the checksums of pieces whose lengths are powers
// of two, which for zeros are one doubled checksum after another.
std::uint32_t crc32_of_zeros(std::uint64_t size, std::string_view tail) {
  const std::string block(1 << 20, '\0');
  const auto* zeros = reinterpret_cast<const Bytef*>(block.data());
  uLong crc = crc32(0, zeros, static_cast<uInt>(size % block.size()));
  uLong piece = crc32(0, zeros, static_cast<uInt>(block.size()));
  for (std::uint64_t piece_size = block.size(); piece_size <= size; piece_size *= 2) {
    if (size & piece_size) crc = crc32_combine64(crc, piece, static_cast<z_off64_t>(piece_size));
    piece = crc32_combine64(piece, piece, static_cast<z_off64_t>(piece_size));
  }
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size())));
}

// A file of `size` bytes that holds no blocks but for `tail` at its end.
void write_sparse(const std::string& path, std::uint64_t size, std::string_view tail) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size)), static_cast<ssize_t>(tail.size()));
  ::close(fd);
}

// A name listed with the others is changed before the walk reads it: the
// engine handles exactly the names it listed, with whatever they hold by
// then, and never blocks on what took a name's place.
TEST(FileFault, EntryChangesBetweenListingAndRead) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path);
    std::string line;  // for the changed file, which follows this text
  } cases[] = {
      {"removed", [](const std::string& p) { fs::remove(p); }, "ERROR: can't open file "},
      {"replaced by a named pipe",
       [](const std::string& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
       },
       "ERROR: can't open file "},
      {"replaced by a directory",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "ERROR: can't open file "},
      {"given other content", [](const std::string& p) { std::ofstream(p, std::ios::trunc) << "AAA"; }, "renamed "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("roms/p", "");
    dir.write("roms/q", "");
    // Handling the first file in listing order changes the second.
    const std::vector<std::string> order = listing(dir.path() / "roms");
    dir.write("roms/" + order[0], "zzz");
    const std::string second = dir.write("roms/" + order[1], "yyy");
    bool changed = false;
    const std::vector<std::string> lines = run_engine({dir / "roms"}, Args{}, [&](std::string_view) {
      if (!changed) c.change(second);
      changed = true;
    });
    const std::string expected = c.line == "renamed " ? order[1] + " => GAME.ROM" : c.line + order[1];
    EXPECT_EQ(lines, (std::vector<std::string>{"not in database: " + order[0], expected}));
  }
}

TEST(FileFault, LinkLoopBetweenDirectoriesIsNotFollowed) {
  TempDir dir;
  dir.write("roms/a/g.bin", "AAA");
  dir.write("roms/b/u.bin", "zzz");
  fs::create_directory_symlink("../b", dir.path() / "roms/a/to_b");
  fs::create_directory_symlink("../a", dir.path() / "roms/b/to_a");
  fs::create_directory_symlink(".", dir.path() / "roms/self");
  fs::create_symlink("loop2", dir.path() / "roms/loop1");  // a link loop that names no directory
  fs::create_symlink("loop1", dir.path() / "roms/loop2");
  Args options;
  options.testrun = true;
  std::vector<std::string> lines = run_engine({dir / "roms"}, options);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"ERROR: can't open file loop1", "ERROR: can't open file loop2",
                                             "found: a/g.bin => GAME.ROM", "not in database: b/u.bin"}));
}

// 5,000 levels make a path far longer than the system accepts: the walk,
// which opens each level from the one above, must neither overflow its
// stack nor stop, handle what it can reach, and pass over, like any
// directory it can't list, what lies deeper than it can hold directories
// open.
TEST(FileFault, TreeFiveThousandLevelsDeep) {
  TempDir dir;
  dir.mkdir("roms");
  int fd = ::open((dir / "roms").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 1; level <= 5000; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    if (level == 1000 || level == 5000) {
      const int file = ::openat(fd, "g.bin", O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(::write(file, "AAA", 3), 3);
      ::close(file);
    }
  }
  ::close(fd);
  dir.write("roms/top.bin", "AAA");

  Args options;
  options.testrun = true;
  const std::vector<std::string> lines = run_engine({dir / "roms"}, options);
  std::vector<std::string> expected;
  for (const int level : {5000, 1000}) {
    if (static_cast<std::size_t>(level) >= platform::directory_handle_budget()) continue;
    std::string deep;
    for (int i = 0; i < level; ++i) deep += "d/";
    expected.push_back("found: " + deep + "g.bin => GAME.ROM");
  }
  expected.push_back("found: top.bin => GAME.ROM");
  EXPECT_EQ(lines, expected);
  // rm walks any depth; the temporary directory's own clean-up can't.
  EXPECT_EQ(std::system(("rm -rf '" + (dir / "roms") + "'").c_str()), 0);
}

TEST(FileFault, HundredThousandFilesInOneDirectory) {
  TempDir dir;
  dir.mkdir("roms");
  const int fd = ::open((dir / "roms").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  char name[16];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(name, sizeof name, "f%06d", i);
    const int file = ::openat(fd, name, O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    if (i == 77777) {
      ASSERT_EQ(::write(file, "AAA", 3), 3);
    }
    ::close(file);
  }
  ::close(fd);

  const std::vector<std::string> lines = run_engine({dir / "roms"}, Args{});
  ASSERT_EQ(lines.size(), 100000u);
  std::size_t renamed = 0, unknown = 0;
  for (const std::string& line : lines) {
    if (line == "f077777 => GAME.ROM")
      ++renamed;
    else if (line.rfind("not in database: f", 0) == 0)
      ++unknown;
  }
  EXPECT_EQ(renamed, 1u);
  EXPECT_EQ(unknown, 99999u);
  EXPECT_EQ(test::read_file(dir.path() / "roms/GAME.ROM"), "AAA");
}

// Copies made into a destination inside the tree are found when the walk
// gets there; each is then its own destination and stays as it is.
TEST(FileFault, DestinationInsideTheSourceTree) {
  TempDir dir;
  dir.write("roms/g.bin", "AAA");
  dir.mkdir("roms/out");
  Args options;
  options.copy = true;
  options.dest_dir = dir / "roms/out";
  EXPECT_EQ(run_engine({dir / "roms", dir / "roms"}, options),
            (std::vector<std::string>{"g.bin -> GAME.ROM", "ERROR: can't copy file out/GAME.ROM => GAME.ROM",
                                      "g.bin -> GAME.ROM"}));
  EXPECT_EQ(tree(dir.path() / "roms"), (std::vector<std::string>{"g.bin=AAA", "out/", "out/GAME.ROM=AAA"}));
}

// The destination is opened once for the run: when its path is given to
// a link after the first copy, the later copies, a file's and an archive
// member's, still go into the directory the run began with, and nothing
// lands where the link leads.
TEST(FileFault, DestinationSwappedForALinkKeepsItsCopies) {
  TempDir dir;
  dir.write("roms/a.bin", "AAA");
  dir.write("roms/b.bin", "BBB");
  dir.mkdir("out");
  dir.mkdir("elsewhere");
  gzFile gz = gzopen((dir / "roms/c.gz").c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzwrite(gz, "CCC", 3);
  gzclose(gz);
  const Catalogue cat = load_catalogue(test::folder_of(
      {test::sha1_entry("AAA", "A.ROM"), test::sha1_entry("BBB", "B.ROM"), test::sha1_entry("CCC", "C.ROM")}));
  Args options;
  options.copy = true;
  options.threads = 1;
  options.dest_dir = dir / "out";
  bool swapped = false;
  const std::vector<std::string> lines = run_engine(
      {dir / "roms"}, options,
      [&](std::string_view) {
        if (std::exchange(swapped, true)) return;
        fs::rename(dir.path() / "out", dir.path() / "out.moved");
        fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "out");
      },
      cat);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{"a.bin -> A.ROM", "b.bin -> B.ROM", "c.gz -> C.ROM"}));
  EXPECT_EQ(tree(dir.path() / "out.moved"), (std::vector<std::string>{"A.ROM=AAA", "B.ROM=BBB", "C.ROM=CCC"}));
  EXPECT_EQ(tree(dir.path() / "elsewhere"), std::vector<std::string>{});
}

// A dangling link is invisible to the existence query, which follows
// links, yet holds the name: to the rename it looks exactly like a file
// that appeared after the query. It must not be replaced.
TEST(FileFault, TargetTakenAfterTheExistenceQueryIsNotReplaced) {
  TempDir dir;
  dir.write("roms/g.bin", "AAA");
  fs::create_symlink("nowhere", dir.path() / "roms/GAME.ROM");
  std::vector<std::string> lines = run_engine({dir / "roms"}, Args{});
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"ERROR: can't open file GAME.ROM", "already exists: GAME.ROM"}));
  EXPECT_EQ(tree(dir.path() / "roms"), (std::vector<std::string>{"GAME.ROM@", "g.bin=AAA"}));
  EXPECT_EQ(fs::read_symlink(dir.path() / "roms/GAME.ROM"), "nowhere");
}

// Names are bytes: not UTF-8, with a line break, or looking like an
// option. The program renames them and logs each on one line.
TEST(FileFault, OddFileNamesThroughTheProgram) {
  TempDir dir;
  dir.write("cat.yaml", FOLDER + "  - {Name: ONE.ROM, sha1: " + sha1_of("1") + "}\n  - {Name: TWO.ROM, sha1: " +
                            sha1_of("2") + "}\n  - {Name: THREE.ROM, sha1: " + sha1_of("3") + "}\n");
  dir.write("roms/\xff\xfe.bin", "1");
  dir.write("roms/new\nline.bin", "2");
  dir.write("roms/-t", "3");
  dir.write("roms/\xc3(\n-x", "zzz");
  const test::ProgramResult r = test::run_program(SHELVIX_BIN, {"-d", "cat.yaml", "roms"}, dir.path().string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> logged;
  for (const std::string_view line : {"\xff\xfe.bin => ONE.ROM\n", "new\\nline.bin => TWO.ROM\n", "-t => THREE.ROM\n",
                                      "not in database: \xc3(\\n-x\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(r.out.size(), 18u + 25u + 16u + 24u);  // those four lines and nothing else
  EXPECT_EQ(tree(dir.path() / "roms"),
            (std::vector<std::string>{"ONE.ROM=1", "THREE.ROM=3", "TWO.ROM=2", "\xc3(\n-x=zzz"}));
}

// A catalogue directory some of whose files can't be read (a pipe, a
// broken link, one without read permission): each is skipped with its
// name and reason, the rest loads, and names reach standard error escaped
// as the log escapes them; the program and shelvix_convert alike.
TEST(FileFault, CatalogueDirectorySkipsWhatItCantRead) {
  TempDir dir;
  dir.write("cats/good.yaml", FOLDER + "  - {Name: GAME.ROM, sha1: " + sha1_of("AAA") + "}\n");
  dir.write("cats/note\n\x1b[31m\xc2\x9b.txt", "just notes");
  ASSERT_EQ(::mkfifo((dir / "cats/pipe.dat").c_str(), 0644), 0);
  fs::create_symlink("missing.dat", dir.path() / "cats/gone.dat");
  const std::string locked = dir.write("cats/locked.dat", "<datafile/>");
  ::chmod(locked.c_str(), 0);
  dir.write("roms/g.bin", "AAA");
  std::string expected = "can't read, skipped: gone.dat: No such file or directory\n";
  // The superuser reads it all the same, and finds a DAT with no entry.
  const bool locked_out = ::access(locked.c_str(), R_OK) != 0;
  if (locked_out) expected += "can't read, skipped: locked.dat: Permission denied\n";
  expected += "can't read, skipped: pipe.dat: not a regular file\n";
  expected += locked_out ? "not a catalogue, skipped: " : "not a catalogue, skipped: locked.dat, ";
  expected += "note\\n\\x1b[31m\\u009b.txt\n";

  const test::ProgramResult run = test::run_program(SHELVIX_BIN, {"-t", "-d", "cats", "roms"}, dir.path().string());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "found: g.bin => GAME.ROM\n");
  EXPECT_EQ(run.err, expected);
  const test::ProgramResult converted = test::run_program(SHELVIX_CONVERT_BIN, {"cats"}, dir.path().string());
  EXPECT_EQ(converted.status, 0);
  EXPECT_NE(converted.out.find("GAME.ROM"), std::string::npos);
  EXPECT_EQ(converted.err, expected);
}

// A copy is as private as its source: it gets the source's permission
// bits, which the umask may narrow further but never widen.
TEST(FileFault, CopyKeepsTheSourcePermissions) {
  struct Case {
    mode_t source, umask, copy;
  } cases[] = {
      {.source = 0600, .umask = 022, .copy = 0600},
      {.source = 0644, .umask = 077, .copy = 0600},
      {.source = 0755, .umask = 022, .copy = 0755},
      {.source = 0444, .umask = 002, .copy = 0444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir dir;
    const std::string source = dir.write("roms/g.bin", "AAA");
    ASSERT_EQ(::chmod(source.c_str(), c.source), 0);
    dir.mkdir("out");
    Args options;
    options.copy = true;
    options.dest_dir = dir / "out";
    const mode_t old_umask = ::umask(c.umask);
    const std::vector<std::string> lines = run_engine({dir / "roms"}, options);
    ::umask(old_umask);
    EXPECT_EQ(lines, std::vector<std::string>{"g.bin -> GAME.ROM"});
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out/GAME.ROM").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.copy);
  }
}

// A file past 4 GiB, mostly a hole: streamed and identified by all of its
// content, so no size or offset is cut to 32 bits on the way, in the
// memory of a small file.
TEST(FileFault, SparseFileLargerThanFourGibibytes) {
#if SANITIZED
  // Reading 4 GiB is all system calls and digests, which the sanitizers
  // don't look into; the build without them runs this.
  GTEST_SKIP() << "left to the build without sanitizers";
#endif
  const std::uint64_t size = (std::uint64_t{4} << 30) + 5;
  TempDir dir;
  dir.mkdir("roms");
  write_sparse(dir / "roms/big.bin", size, "END");
  const Catalogue cat =
      load_catalogue(FOLDER + "  - {Name: BIG.ROM, crc32: " + std::to_string(crc32_of_zeros(size, "END")) + "}\n");
  Args options;
  options.testrun = true;
  EXPECT_EQ(run_engine({dir / "roms"}, options, {}, cat), std::vector<std::string>{"found: big.bin => BIG.ROM"});
}

// Starts the built program with `arguments`, its standard output going to
// `out` (a path; empty: closed), after `in_child` has run in the new process.
pid_t start_shelvix(const std::vector<std::string>& arguments, const std::string& out,
                    const std::function<void()>& in_child = {}) {
  std::vector<const char*> argv{SHELVIX_BIN};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (out.empty()) {
      ::close(1);
    } else {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::close(fd);
    }
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would dump one
    if (in_child) in_child();
    ::execv(SHELVIX_BIN, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

// A signal in the middle of a copy leaves the destination as it was: the
// older copy under the catalogue name intact and no temporary file beside
// it. A signal the parent set to be ignored stays ignored, and the copy
// completes.
TEST(FileFault, SignalDuringACopyLeavesNoTrace) {
  const std::uint64_t size = std::uint64_t{256} << 20;
  TempDir dir;
  dir.mkdir("roms");
  write_sparse(dir / "roms/big.bin", size, "");
  dir.write("cat.yaml", FOLDER + "  - {Name: GAME.ROM, crc32: " + std::to_string(crc32_of_zeros(size, "")) + "}\n");
  struct Case {
    int sig;
    bool ignored_by_parent = false;
  } cases[] = {
      {.sig = SIGINT},       {.sig = SIGTERM},
      {.sig = SIGHUP},       {.sig = SIGQUIT},
      {.sig = SIGUSR1},      {.sig = SIGALRM},
      {.sig = SIGRTMIN + 1}, {.sig = SIGINT, .ignored_by_parent = true},  // trap '' INT, or a background job
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ignored_by_parent ? ", ignored by the parent" : ""));
    // On a busy machine the copy can finish between seeing its temporary
    // file and the signal; such a try proves nothing, so take another.
    bool interrupted = false;
    for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
      dir.write("out/GAME.ROM", "an older copy");
      const pid_t pid =
          start_shelvix({"-c", "-e", dir / "out", "-d", dir / "cat.yaml", dir / "roms"}, "/dev/null", [&c] {
            if (c.ignored_by_parent) std::signal(c.sig, SIG_IGN);
          });
      ASSERT_GE(pid, 0);
      // Wait until the copy is under way, then send the signal.
      bool copying = false;
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!copying && std::chrono::steady_clock::now() < give_up) {
        for (const auto& e : fs::directory_iterator(dir.path() / "out"))
          copying = copying || e.path().filename().string().rfind(".shelvix-", 0) == 0;
        if (!copying) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (copying) ::kill(pid, c.sig);
      const int status = wait_for(pid);
      if (c.ignored_by_parent || !WIFSIGNALED(status)) {
        // Finished: a complete copy, never a partial one.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(fs::file_size(dir.path() / "out/GAME.ROM"), size);
        EXPECT_EQ(listing(dir.path() / "out"), std::vector<std::string>{"GAME.ROM"});
        interrupted = c.ignored_by_parent && copying;
        continue;
      }
      interrupted = true;
      EXPECT_EQ(WTERMSIG(status), c.sig);
      EXPECT_EQ(tree(dir.path() / "out"), std::vector<std::string>{"GAME.ROM=an older copy"});
    }
    EXPECT_TRUE(interrupted) << "the copy always ended before the signal came";
  }
}

// A file-size limit (`ulimit -f`) below the copy's size fails that copy
// with its error line; the run goes on with the next file.
TEST(FileFault, FileSizeLimitFailsTheCopyAndTheRunGoesOn) {
  const std::uint64_t size = std::uint64_t{8} << 20;
  TempDir dir;
  dir.mkdir("roms");
  write_sparse(dir / "roms/big.bin", size, "");
  dir.write("roms/g.bin", "AAA");
  dir.write("cat.yaml", FOLDER + "  - {Name: GAME.ROM, crc32: " + std::to_string(crc32_of_zeros(size, "")) +
                            ", sha1: unlisted}\n  - {Name: SMALL.ROM, sha1: " + sha1_of("AAA") + "}\n");
  dir.write("out/GAME.ROM", "an older copy");
  const pid_t pid = start_shelvix({"-c", "-e", dir / "out", "-d", dir / "cat.yaml", dir / "roms"}, dir / "log", [] {
    const rlimit one_mib{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &one_mib);
  });
  ASSERT_GE(pid, 0);
  const int status = wait_for(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::vector<std::string> lines = test::lines_of(test::read_file(dir.path() / "log"));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"ERROR: can't copy file big.bin => GAME.ROM", "g.bin -> SMALL.ROM"}));
  EXPECT_EQ(tree(dir.path() / "out"), (std::vector<std::string>{"GAME.ROM=an older copy", "SMALL.ROM=AAA"}));
}

// When a log line can't be written, the run makes no further change and
// ends with status 1: standard output full, closed, or a pipe whose reader
// has gone (`| head -1`).
TEST(FileFault, FailingStandardOutputStopsTheRun) {
  const int files = 600;
  TempDir dir;
  std::string yaml = FOLDER;
  char name[32];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "%03d", i);
    yaml += "  - {Name: R" + std::string(name) + ".ROM, sha1: " + sha1_of(name) + "}\n";
  }
  dir.write("cat.yaml", yaml);
  const auto lay_out = [&] {
    fs::remove_all(dir.path() / "roms");
    for (int i = 0; i < files; ++i) {
      std::snprintf(name, sizeof name, "%03d", i);
      dir.write(std::string("roms/f") + name, name);
    }
  };
  const auto renamed = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir.path() / "roms")) n += e.path().extension() == ".ROM";
    return n;
  };
  const std::vector<std::string> arguments{"-d", dir / "cat.yaml", dir / "roms"};

  struct Case {
    const char* what;
    std::string out;
  } cases[] = {{"full", "/dev/full"}, {"closed", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out();
    const int status = wait_for(start_shelvix(arguments, c.out));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    // The first file was renamed before its line failed; nothing after it.
    EXPECT_EQ(renamed(), 1);
  }

  // The reader takes one line and leaves; the pipe holds far less than the
  // whole log, so a write fails while most files are still to do.
  SCOPED_TRACE("reader gone");
  lay_out();
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);
  const pid_t pid = start_shelvix(arguments, "/dev/null", [&] {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
  });
  ::close(pipe_fds[1]);
  char ch = 0;
  while (ch != '\n' && ::read(pipe_fds[0], &ch, 1) == 1) {
  }
  ::close(pipe_fds[0]);
  const int status = wait_for(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_GE(renamed(), 1);
  EXPECT_LT(renamed(), files / 2);
}

// The read-ahead's workers never take a signal: were one delivered there
// while the engine's thread holds signals back to register a copy's
// temporary file, the handler would not know the file and leave it.
TEST(FileFault, WorkersTakeNoSignals) {
  bool blocked = false;
  bool faults_open = false;
  platform::start_worker([&] {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    blocked = sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM) && sigismember(&mask, SIGHUP) &&
              sigismember(&mask, SIGUSR1);
    faults_open = !sigismember(&mask, SIGSEGV) && !sigismember(&mask, SIGABRT);
  }).join();
  EXPECT_TRUE(blocked);
  EXPECT_TRUE(faults_open);
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGINT));  // the caller's mask is as it was
}

}  // namespace
}  // namespace shelvix
