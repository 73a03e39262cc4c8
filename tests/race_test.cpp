// Races and limits replayed at the moment they can happen, through the
// platform layer's hooks: a name swapped between its kind check and its
// open, a directory swapped between its listing and its files, a file that
// grows or changes while it is read or copied, a memory limit, and file
// systems without a no-replace rename or without hard links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "catalogue/catalogue.h"
#include "catalogue_text.h"
#include "engine/log_text.h"
#include "engine/rename_engine.h"
#include "engine_run.h"
#include "platform/directory.h"
#include "platform/hooks.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace shelvix {
namespace {

using test::sha1_of;
using test::TempDir;
using test::tree;

const std::string FOLDER(test::FOLDER_HEADER);

using test::HookGuard;

std::vector<std::string> run_engine(const std::string& dir, const Args& options, const Catalogue& cat) {
  return test::run_engine({dir}, options, cat);
}

Catalogue sha1_catalogue(std::string_view content, std::string_view name = "GAME.ROM") {
  return load_catalogue(FOLDER + "  - {Name: " + std::string(name) + ", sha1: " + sha1_of(content) + "}\n");
}

// A file of `size` bytes of `byte`.
void write_filled(const std::string& path, std::size_t size, char byte) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(1 << 20, byte);
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    ASSERT_EQ(::write(fd, block.data(), n), static_cast<ssize_t>(n));
    left -= n;
  }
  ::close(fd);
}

std::uint32_t crc32_filled(std::size_t size, char byte) {
  const std::string block(1 << 20, byte);
  uLong crc = crc32(0, nullptr, 0);
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n));
    left -= n;
  }
  return static_cast<std::uint32_t>(crc);
}

// Every open of `path`, by anyone, from now on: inotify reports opens of
// named pipes and device nodes as of any file, and never opens them itself.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0);
  }
  ~OpenWatch() { ::close(fd_); }
  bool opened() const {
    alignas(inotify_event) char events[4096];
    return ::read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

// Between the check that a name is a regular file and its open, the name
// is swapped for a named pipe or a device, or a link to one. The file that
// was checked is read; the thing swapped in is never opened.
TEST(Race, NameSwappedForASpecialFileBeforeItsOpen) {
  HookGuard guard;
  struct Case {
    const char* what;
    bool device;  // a character device (like /dev/null) rather than a pipe
    bool link;    // the name becomes a link to it, not the thing itself
  } cases[] = {
      {.what = "link to a pipe", .device = false, .link = true},
      {.what = "pipe", .device = false, .link = false},
      {.what = "link to a device", .device = true, .link = true},
      {.what = "device", .device = true, .link = false},
  };
  const Catalogue cat = sha1_catalogue("AAA");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir.write("roms/g.bin", "AAA");
    const std::string special = dir / "special";
    const int made =
        c.device ? ::mknod(special.c_str(), S_IFCHR | 0666, makedev(1, 3)) : ::mkfifo(special.c_str(), 0666);
    if (made != 0) GTEST_SKIP() << "can't make a device node here (not root?)";
    OpenWatch watch(special);
    platform::hooks::before_file_open = [&](std::string_view) {
      fs::remove(file);
      if (c.link)
        fs::create_symlink(special, file);
      else
        fs::rename(special, file);
    };
    Args options;
    options.testrun = true;
    EXPECT_EQ(run_engine(dir / "roms", options, cat), std::vector<std::string>{"found: g.bin => GAME.ROM"});
    platform::hooks::before_file_open = nullptr;
    EXPECT_FALSE(watch.opened());
  }
}

// A subdirectory is swapped for a link to a directory outside the tree,
// after its parent was listed or after its own listing. Nothing outside is
// read, renamed or replaced; the files of the directory that was listed are
// handled wherever it went.
TEST(Race, DirectorySwappedForALinkOutOfTheTree) {
  HookGuard guard;
  struct Case {
    const char* what;
    int swap_at_listing;  // 1: the top directory's, 2: the subdirectory's
    std::vector<std::string> lines;
    std::vector<std::string> roms;  // the tree afterwards
  } cases[] = {
      {.what = "after the parent's listing",
       .swap_at_listing = 1,
       .lines = {},
       .roms = {"moved/", "moved/g.bin=AAA", "sub@"}},
      {.what = "after its own listing",
       .swap_at_listing = 2,
       .lines = {"sub/g.bin => sub/GAME.ROM"},
       .roms = {"moved/", "moved/GAME.ROM=AAA", "sub@"}},
  };
  const Catalogue cat = sha1_catalogue("AAA");
  for (const bool overwrite : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (overwrite ? ", overwrite" : ""));
      TempDir dir;
      dir.write("roms/sub/g.bin", "AAA");
      dir.write("outside/g.bin", "AAA");
      if (overwrite) dir.write("outside/GAME.ROM", "precious");
      const auto outside = tree(dir.path() / "outside");
      int listings = 0;
      platform::hooks::after_listing = [&] {
        if (++listings != c.swap_at_listing) return;
        fs::rename(dir.path() / "roms/sub", dir.path() / "roms/moved");
        fs::create_directory_symlink(dir.path() / "outside", dir.path() / "roms/sub");
      };
      Args options;
      options.overwrite = overwrite;
      EXPECT_EQ(run_engine(dir / "roms", options, cat), c.lines);
      platform::hooks::after_listing = nullptr;
      EXPECT_EQ(tree(dir.path() / "outside"), outside);
      EXPECT_EQ(tree(dir.path() / "roms"), c.roms);
    }
  }
}

// A file that grows while it is read (`yes > f`) is read up to the size it
// had when it was opened, whether it is read whole or streamed; a file far
// larger than the memory a read may have is streamed and identified.
TEST(Race, FileGrowingOrLargerThanMemoryIsReadToItsOpenedSize) {
  HookGuard guard;
  const std::size_t big = std::size_t{24} << 20;
  struct Case {
    const char* what;
    std::size_t size;
    bool grows;
  } cases[] = {
      {.what = "small, grows", .size = 3, .grows = true},
      {.what = "large, grows", .size = big, .grows = true},
      {.what = "large, memory for an eighth of it", .size = big, .grows = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir / "roms/g.bin";
    dir.mkdir("roms");
    write_filled(file, c.size, 'A');
    const Catalogue cat =
        load_catalogue(FOLDER + "  - {Name: GAME.ROM, crc32: " + std::to_string(crc32_filled(c.size, 'A')) + "}\n");
    platform::hooks::max_buffer = big / 8;
    platform::hooks::before_file_open = [&](std::string_view) {
      if (!c.grows) return;
      const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
      ASSERT_EQ(::write(fd, "more", 4), 4);
      ::close(fd);
    };
    Args options;
    options.testrun = true;
    EXPECT_EQ(run_engine(dir / "roms", options, cat), std::vector<std::string>{"found: g.bin => GAME.ROM"});
    platform::hooks::before_file_open = nullptr;
    platform::hooks::max_buffer = SIZE_MAX;
  }
}

// Watches named pipes while a test runs. An open for writing that doesn't
// wait succeeds only while someone has the pipe open for reading, which
// no catalogue load may ever do: each such open is counted, and it frees
// a reader that waits on the pipe, so that a load that would hang for good
// ends and the test reports it rather than hang.
class PipeWatch {
 public:
  explicit PipeWatch(std::vector<std::string> pipes)
      : thread_([this, pipes = std::move(pipes)] {
          while (!stop_) {
            for (const std::string& pipe : pipes) {
              const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd < 0) continue;
              // The name may hold the file just now.
              struct stat st {};
              if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) ++readers_;
              ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~PipeWatch() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  /// How often a reader had one of the pipes open.
  int readers() const { return readers_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> readers_{0};
  std::thread thread_;
};

// A catalogue named on its own, and one in a directory of catalogues,
// swapped back and forth with a named pipe for half a second while it is
// loaded again and again: no load ever opens the pipe, and each either
// loads the file or fails. A pipe named as the catalogue is refused.
TEST(Race, CatalogueSwappedForAPipeIsNeverOpened) {
  for (const bool in_directory : {false, true}) {
    SCOPED_TRACE(in_directory ? "in a directory" : "named");
    TempDir dir;
    const std::string file =
        dir.write("cats/cat.yaml", FOLDER + "  - {Name: GAME.ROM, sha1: " + sha1_of("AAA") + "}\n");
    const std::string pipe = dir / "cats/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    PipeWatch watch({file, pipe});
    if (!in_directory) {
      try {
        open_database(pipe);
        ADD_FAILURE() << "a pipe loaded";
      } catch (const DatabaseError& e) {
        EXPECT_EQ(e.what(), "can't read " + pipe + ": not a regular file");
      }
    }
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
      while (!stop && ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    });
    int loaded = 0, failed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
      try {
        open_database(in_directory ? dir / "cats" : file, {}, [](std::string_view) {});
        ++loaded;
      } catch (const DatabaseError&) {
        ++failed;
      }
    }
    stop = true;
    swapper.join();
    watch.stop();
    if (swaps == 0) GTEST_SKIP() << "no RENAME_EXCHANGE on this file system";
    EXPECT_EQ(watch.readers(), 0);
    EXPECT_GT(loaded, 0);
    if (!in_directory) EXPECT_GT(failed, 0);
  }
}

// Where the file system refuses the no-replace rename, a hard link and the
// removal of the old name take its place, and where it has no hard links
// either, a query and a plain rename: a taken name is never replaced, and
// a link is renamed as itself.
TEST(Race, NoReplaceRenameFallbacks) {
  HookGuard guard;
  for (const int fallback : {0, 1, 2}) {
    SCOPED_TRACE(fallback);
    platform::hooks::rename_fallback = fallback;
    TempDir dir;
    dir.write("d/a", "a");
    dir.write("d/taken", "t");
    fs::create_symlink("a", dir.path() / "d/link");
    platform::Directory d;
    ASSERT_TRUE(platform::Directory::open(dir / "d", d));
    EXPECT_EQ(d.rename_no_replace("a", "taken").outcome, platform::RenameResult::TargetExists);
    EXPECT_EQ(d.rename_no_replace("a", "b").outcome, platform::RenameResult::Done);
    EXPECT_EQ(d.rename_no_replace("link", "link2").outcome, platform::RenameResult::Done);
    EXPECT_EQ(d.rename_no_replace("missing", "c").outcome, platform::RenameResult::Failed);
    EXPECT_EQ(tree(dir.path() / "d"), (std::vector<std::string>{"b=a", "link2@", "taken=t"}));
  }
}

}  // namespace
}  // namespace shelvix
