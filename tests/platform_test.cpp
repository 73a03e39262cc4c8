// The platform layer on its own: separators, renames, whole-file reads,
// checked copies and large memory.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/directory.h"
#include "platform/large_memory.h"
#include "platform/shared_library.h"
#include "platform/worker_thread.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace shelvix {
namespace {

using test::TempDir;
using test::tree;

TEST(Platform, OneTrailingSeparatorGoesExceptFromARoot) {
  struct Case {
    const char* typed;
    const char* used;
  } cases[] = {{"roms/", "roms"}, {"roms//", "roms/"}, {"roms", "roms"}, {"", ""}, {"/", "/"}, {"a/b/", "a/b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(platform::without_trailing_separator(c.typed), c.used);
  }
}

TEST(Platform, RenameWithoutReplaceLeavesAnExistingTarget) {
  TempDir dir;
  const std::string from = dir.write("from", "new");
  const std::string to = dir.write("to", "old");
  EXPECT_EQ(platform::rename_no_replace(from, to).outcome, platform::RenameResult::TargetExists);
  EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"from=new", "to=old"}));
  EXPECT_EQ(platform::rename_no_replace(from, dir / "free").outcome, platform::RenameResult::Done);
  EXPECT_EQ(platform::rename_plain(dir / "free", to).outcome, platform::RenameResult::Done);
  EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"to=new"}));
}

TEST(Platform, ReadFileReusesItsBufferAndRefusesSpecialFiles) {
  TempDir dir;
  platform::Buffer buf;
  ASSERT_TRUE(platform::read_file(dir.write("big", std::string(100000, 'b')), buf));
  EXPECT_EQ(buf.size(), 100000u);
  const unsigned char* first = buf.data();
  ASSERT_TRUE(platform::read_file(dir.write("small", "s"), buf));
  EXPECT_EQ(buf.view(), "s");
  EXPECT_EQ(buf.data(), first);
  ASSERT_TRUE(platform::read_file(dir.write("empty", ""), buf));
  EXPECT_EQ(buf.size(), 0u);
  EXPECT_FALSE(platform::read_file(dir / "missing", buf));
  EXPECT_FALSE(platform::read_file(dir.path().string(), buf));
  EXPECT_FALSE(platform::read_file("/dev/null", buf));

  // A file larger than its size says (files under /proc report 0 bytes)
  // is read to its end all the same.
  if (fs::exists("/proc/kallsyms")) {
    ASSERT_TRUE(platform::read_file("/proc/kallsyms", buf));
    EXPECT_GT(buf.size(), std::size_t{1} << 20);
    EXPECT_EQ(buf.view().substr(0, 64), test::read_file("/proc/kallsyms").substr(0, 64));
  }
}

// The kind of a path as a front end's notes need it, and whether a file
// opens for reading, with nothing read.
TEST(Platform, FileKindAndReadableFollowWhatIsThere) {
  TempDir dir;
  const std::string file = dir.write("sub/file", "x");
  const std::string sub = (dir / "sub");
  struct Case {
    std::string path;
    platform::FileKind kind;
  } cases[] = {
      {sub, platform::FileKind::Directory},
      {file, platform::FileKind::Other},
      {dir / "missing", platform::FileKind::Missing},
      {dir / "missing/deeper", platform::FileKind::Missing},
#ifndef _WIN32
      // Windows has codes of its own for a file used as a folder.
      {file + "/below_a_file", platform::FileKind::Missing},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(platform::file_kind(c.path), c.kind) << c.path;
  EXPECT_TRUE(platform::check_readable(file));
  EXPECT_FALSE(platform::check_readable(dir / "missing"));
  EXPECT_EQ(platform::check_readable(sub).error, std::errc::invalid_argument);
}

// A copy takes its name only with the content it was asked for and only
// once its check accepts what was written; otherwise the name keeps what
// it held and no temporary file stays beside it.
TEST(Platform, CopyPublishesOnlyWhatItsCheckAccepts) {
  const std::string source(3 << 20, 'S');  // more than one piece of the copy
  struct Case {
    const char* what;
    const char* name;
    std::optional<std::string_view> content;
    bool accept;
    bool copied;
    std::string written;  // what the check saw
  } cases[] = {
      {.what = "the file", .name = "src", .content = {}, .accept = true, .copied = true, .written = source},
      {.what = "content read earlier",
       .name = "src",
       .content = "memory",
       .accept = true,
       .copied = true,
       .written = "memory"},
      {.what = "refused", .name = "src", .content = {}, .accept = false, .copied = false, .written = source},
      {.what = "no source", .name = "missing", .content = {}, .accept = true, .copied = false, .written = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in/src", source);
    dir.write("out/GAME.ROM", "older");
    platform::Directory in, out;
    ASSERT_TRUE(platform::Directory::open(dir / "in", in));
    ASSERT_TRUE(platform::Directory::open(dir / "out", out));
    std::string written;
    platform::CopyCheck check;
    check.written = [&](std::string_view piece) { written += piece; };
    check.accept = [&] { return c.accept; };
    const platform::Result r = platform::copy_file_atomic(in, c.name, out, "GAME.ROM", c.content, check);
    EXPECT_EQ(r.ok(), c.copied);
    EXPECT_TRUE(written == c.written) << written.size() << " bytes seen";
    const std::string expected = !c.copied ? "older" : c.content ? std::string(*c.content) : source;
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path() / "out"))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"GAME.ROM"});
    const std::string now = test::read_file(dir.path() / "out/GAME.ROM");
    EXPECT_TRUE(now == expected) << now.size() << " bytes: " << now.substr(0, 16);
  }
  // A copy onto its own source is refused before anything is written.
  TempDir dir;
  dir.write("d/src", "same");
  platform::Directory d;
  ASSERT_TRUE(platform::Directory::open(dir / "d", d));
  EXPECT_EQ(platform::copy_file_atomic(d, "src", d, "src").error, std::make_error_code(std::errc::file_exists));
  EXPECT_EQ(tree(dir.path() / "d"), std::vector<std::string>{"src=same"});
}

// What an open file says it is must be what its name leads to, as long as
// nothing happened to it, and must differ once another file took the name
// or the content grew: read-ahead trusts the first and re-reads on the
// second.
// A copy goes into the directory that was opened, whatever its path names
// by then: POSIX works relative to the open directory, which may move;
// Windows works by path and so keeps the open directory from moving.
TEST(Platform, CopyGoesIntoTheDirectoryOpenedWhateverItsPathNamesLater) {
  TempDir dir;
  dir.write("in/src", "content");
  dir.mkdir("out");
  platform::Directory in, out;
  ASSERT_TRUE(platform::Directory::open(dir / "in", in));
  ASSERT_TRUE(platform::Directory::open(dir / "out", out));
  std::error_code moved;
  fs::rename(dir.path() / "out", dir.path() / "moved", moved);
#ifdef _WIN32
  EXPECT_TRUE(moved) << "an open directory was renamed";
#endif
  if (!moved) dir.mkdir("out");  // a new directory under the old path
  ASSERT_TRUE(platform::copy_file_atomic(in, "src", out, "GAME.ROM"));
  EXPECT_EQ(tree(dir.path() / (moved ? "out" : "moved")), std::vector<std::string>{"GAME.ROM=content"});
  if (!moved) EXPECT_EQ(tree(dir.path() / "out"), std::vector<std::string>{});
}

TEST(Platform, OpenFileIdentityIsItsNamesUntilReplaced) {
  TempDir dir;
  dir.write("rom", "first");
  dir.write("other", "other");
  platform::Directory d;
  ASSERT_TRUE(platform::Directory::open(dir.path().string(), d));
  // Each file is closed before anything happens to it (Windows keeps an
  // open file's name in place).
  const auto opened_identity = [&d](std::string_view name) {
    platform::InputFile in;
    EXPECT_FALSE(in.identity());
    EXPECT_TRUE(in.open(d, name));
    return in.identity();
  };
  const std::optional<platform::FileIdentity> first = opened_identity("rom");
  ASSERT_TRUE(first);
  EXPECT_EQ(d.identity("rom"), first);
  EXPECT_NE(d.identity("other"), first);

  ASSERT_EQ(platform::rename_plain(dir / "other", dir / "rom").outcome, platform::RenameResult::Done);
  EXPECT_NE(d.identity("rom"), first);

  const std::optional<platform::FileIdentity> second = opened_identity("rom");
  ASSERT_TRUE(second);
  EXPECT_EQ(d.identity("rom"), second);
  dir.write("rom", "other, longer now");
  EXPECT_NE(d.identity("rom"), second);

  // A file of a subdirectory, and a file opened by its path alone: the
  // identity the read takes is the one its name gives.
  dir.write("sub/deep", "deep");
  platform::Directory sub;
  ASSERT_TRUE(d.open_subdirectory("sub", sub));
  platform::InputFile deep, by_path;
  ASSERT_TRUE(deep.open(sub, "deep"));
  ASSERT_TRUE(by_path.open(dir / "sub/deep"));
  ASSERT_TRUE(deep.identity());
  EXPECT_EQ(deep.identity(), sub.identity("deep"));
  EXPECT_EQ(deep.identity(), platform::file_identity(dir / "sub/deep"));
  EXPECT_EQ(by_path.identity(), deep.identity());
}

// Sizes on both sides of the point where large memory stops coming from
// the heap: each block must hold its every byte, apart from the others.
TEST(Platform, LargeMemoryHoldsWhatIsWritten) {
  const std::size_t MIB = std::size_t{1} << 20;
  const std::size_t sizes[] = {1, 4096, MIB - 1, MIB, MIB + 1, 2 * MIB, 5 * MIB + 3};
  std::vector<std::pair<unsigned char*, std::size_t>> blocks;
  for (const std::size_t n : sizes) {
    auto* p = static_cast<unsigned char*>(platform::allocate_large(n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << n;
    std::memset(p, static_cast<int>(n & 0xFF), n);
    blocks.emplace_back(p, n);
  }
  for (const auto& [p, n] : blocks) {
    EXPECT_EQ(p[0], n & 0xFF) << n;
    EXPECT_EQ(p[n - 1], n & 0xFF) << n;
    platform::release_large(p, n);
  }

  // A vector that grows across that point keeps its contents.
  std::vector<std::uint32_t, platform::LargeAllocator<std::uint32_t>> v;
  for (std::uint32_t i = 0; i < 3 * MIB / 4; ++i) v.push_back(i);
  for (std::uint32_t i = 0; i < v.size(); i += 4099) ASSERT_EQ(v[i], i);
  EXPECT_EQ(v.back(), 3 * MIB / 4 - 1);
}

// A library loaded at run time: its functions are found and called; a
// library or a function that isn't there gives the system's reason, which
// names it.
TEST(Platform, LibraryLoadedAtRunTime) {
#ifdef _WIN32
  const char *library_name = "kernel32.dll", *function = "GetCurrentProcessId";
  using ProcessId = unsigned long (*)();  // DWORD WINAPI (void)
#else
  const char *library_name = "libc.so.6", *function = "getpid";
  using ProcessId = int (*)();
#endif
  std::string error;
  void* library = platform::load_library(library_name, error);
  ASSERT_NE(library, nullptr) << error;
  void* symbol = platform::library_symbol(library, function, error);
  ASSERT_NE(symbol, nullptr) << error;
  EXPECT_TRUE(reinterpret_cast<ProcessId>(symbol)() != 0);

  EXPECT_EQ(platform::library_symbol(library, "shelvix_no_such_function", error), nullptr);
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_EQ(platform::load_library("shelvix-no-such-library.so.1", error), nullptr);
#ifndef _WIN32
  EXPECT_NE(error.find("shelvix-no-such-library.so.1"), std::string::npos) << error;
#endif
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace shelvix

namespace shelvix {
namespace {

// Wide names (archive members on Windows) as UTF-8, surrogate pairs
// included; an unpaired surrogate is no text.
TEST(Platform, WideTextAsUtf8) {
  EXPECT_EQ(platform::wide_to_utf8(L"plain.bin"), std::optional<std::string>("plain.bin"));
  EXPECT_EQ(platform::wide_to_utf8(L"Caf\u00e9 \u30b2\u30fc\u30e0 \U0001F600"),
            std::optional<std::string>("Caf\xc3\xa9 \xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0 \xf0\x9f\x98\x80"));
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  EXPECT_EQ(platform::wide_to_utf8(lone), std::nullopt);
}

TEST(Platform, UsableCoresAreTheAffinitys) {
  const unsigned all = platform::usable_cores();
  ASSERT_GE(all, 1u);
#ifdef __linux__
  // A thread confined to one processor may use one, whatever the machine has.
  unsigned confined = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) confined = platform::usable_cores();
  }).join();
  EXPECT_EQ(confined, 1u);
#endif
}

}  // namespace
}  // namespace shelvix
