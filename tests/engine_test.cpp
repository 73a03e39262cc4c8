// The rename engine against real file trees: each case lays out files,
// runs one mode and compares the log lines and the resulting tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "catalogue_text.h"
#include "engine/log_text.h"
#include "engine/rename_engine.h"
#include "engine/summary_text.h"
#include "engine_run.h"
#include "platform/hooks.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace shelvix {
namespace {

using test::sha1_of;
using test::TempDir;
using test::tree;

struct Entry {
  std::string content;
  std::string name_yaml;  // the value of Name as the catalogue writes it
  std::string longname_yaml = "\"Game Long.rom\"";
};

Catalogue catalogue_of(const std::vector<Entry>& entries) {
  std::vector<std::string> files;
  for (const Entry& e : entries) files.push_back(test::sha1_entry(e.content, e.name_yaml, e.longname_yaml));
  return load_catalogue(test::folder_of(files));
}

using test::game_catalogue;

class EngineTest : public ::testing::Test {
 protected:
  std::vector<std::string> run(const std::vector<std::string>& dirs, const Catalogue& cat = game_catalogue()) {
    return test::run_engine(dirs, options, cat);
  }
  std::vector<std::string> run_roms(const Catalogue& cat = game_catalogue()) { return run({dir / "roms"}, cat); }

  TempDir dir;
  Args options;
};

// Log paths are relative to the source directory however it was typed:
// with a trailing separator left over, doubled ones inside, or as a root.
TEST_F(EngineTest, LogPathsAreRelativeToTheSourceDirectory) {
  dir.write("roms/sub/a.bin", "zzz");
  dir.write("roms/b.bin", "yyy");
  const std::string base = dir / "roms";
  struct Case {
    std::string source;
  } cases[] = {{base}, {base + "/"}, {base + "//"}, {dir.path().string() + "//roms"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(run({c.source}), test::native_lines({"not in database: sub/a.bin", "not in database: b.bin"}));
  }
}

TEST_F(EngineTest, WalksBottomUpInListingOrder) {
  dir.write("top/x", "x");
  dir.write("top/a/y", "y");
  dir.write("top/a/c/w", "w");
  dir.write("top/b/z", "z");
  // The file system decides whether a or b comes first; the walk must
  // follow it and finish each subdirectory before the next.
  std::vector<std::string> subdirs;
  for (const auto& e : fs::directory_iterator(dir.path() / "top"))
    if (e.is_directory()) subdirs.push_back(e.path().filename().string());
  std::vector<std::string> expected;
  for (const std::string& s : subdirs) {
    if (s == "a")
      expected.insert(expected.end(), {"not in database: a/c/w", "not in database: a/y"});
    else
      expected.push_back("not in database: b/z");
  }
  expected.push_back("not in database: x");
  EXPECT_EQ(run({dir / "top"}), test::native_lines(expected));
}

// Every log line the engine writes, each from the smallest tree that
// produces it.
TEST_F(EngineTest, EachLogLine) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // under roms/
    bool testrun = false, copy = false, overwrite = false, long_names = false;
    bool make_out = false;  // create the destination directory out/
    std::vector<std::string> lines;
    std::vector<std::string> after;  // the tree below the scratch directory
  } cases[] = {
      {.what = "no match",
       .files = {{"u.bin", "zzz"}},
       .lines = {"not in database: u.bin"},
       .after = {"roms/", "roms/u.bin=zzz"}},
      {.what = "test run",
       .files = {{"a/g.bin", "AAA"}},
       .testrun = true,
       .lines = {"found: a/g.bin => GAME.ROM"},
       .after = {"roms/", "roms/a/", "roms/a/g.bin=AAA"}},
      {.what = "test run wins over copy",
       .files = {{"g.bin", "AAA"}},
       .testrun = true,
       .copy = true,
       .make_out = true,
       .lines = {"found: g.bin => GAME.ROM"},
       .after = {"out/", "roms/", "roms/g.bin=AAA"}},
      {.what = "copy",
       .files = {{"a/g.bin", "AAA"}},
       .copy = true,
       .overwrite = true,
       .make_out = true,
       .lines = {"a/g.bin -> GAME.ROM"},
       .after = {"out/", "out/GAME.ROM=AAA", "roms/", "roms/a/", "roms/a/g.bin=AAA"}},
      {.what = "copy without destination directory",
       .files = {{"g.bin", "AAA"}, {"u.bin", "zzz"}},
       .copy = true,
       .lines = {"ERROR: can't copy file g.bin => GAME.ROM", "not in database: u.bin"},
       .after = {"roms/", "roms/g.bin=AAA", "roms/u.bin=zzz"}},
      {.what = "rename",
       .files = {{"a/g.bin", "AAA"}},
       .lines = {"a/g.bin => a/GAME.ROM"},
       .after = {"roms/", "roms/a/", "roms/a/GAME.ROM=AAA"}},
      {.what = "rename to the long name",
       .files = {{"g.bin", "AAA"}},
       .long_names = true,
       .lines = {"g.bin => Game Long.rom"},
       .after = {"roms/", "roms/Game Long.rom=AAA"}},
      {.what = "name already taken",
       .files = {{"g.bin", "AAA"}, {"GAME.ROM", "old"}},
       .lines = {"already exists: GAME.ROM", "not in database: GAME.ROM"},
       .after = {"roms/", "roms/GAME.ROM=old", "roms/g.bin=AAA"}},
      {.what = "name already right",
       .files = {{"GAME.ROM", "AAA"}},
       .lines = {"already have correct name: GAME.ROM"},
       .after = {"roms/", "roms/GAME.ROM=AAA"}},
      {.what = "overwrite, name already right",
       .files = {{"GAME.ROM", "AAA"}},
       .overwrite = true,
       .lines = {"name is ok: GAME.ROM"},
       .after = {"roms/", "roms/GAME.ROM=AAA"}},
      {.what = "overwrite onto a directory fails",
       .files = {{"g.bin", "AAA"}, {"GAME.ROM/keep", "k"}},
       .overwrite = true,
       .lines = {"ERROR: can't move file g.bin => GAME.ROM", "not in database: GAME.ROM/keep"},
       .after = {"roms/", "roms/GAME.ROM/", "roms/GAME.ROM/keep=k", "roms/g.bin=AAA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir scratch;
    for (const auto& [path, content] : c.files) scratch.write("roms/" + path, content);
    if (c.make_out) scratch.mkdir("out");
    options = Args{};
    options.testrun = c.testrun;
    options.copy = c.copy;
    options.overwrite = c.overwrite;
    options.long_names = c.long_names;
    options.dest_dir = scratch / "out";
    std::vector<std::string> lines = run({scratch / "roms"});
    std::sort(lines.begin(), lines.end());  // two files in one directory come in listing order
    EXPECT_EQ(lines, test::native_lines(c.lines));
    EXPECT_EQ(tree(scratch.path()), c.after);
  }
}

TEST_F(EngineTest, OverwriteReplacesAnExistingFile) {
  dir.write("roms/g.bin", "AAA");
  dir.write("roms/GAME.ROM", "old");
  options.overwrite = true;
  // Whichever name the listing gives first decides the second line: the
  // listing is read before the rename, so GAME.ROM is handled either way.
  const bool target_first = fs::directory_iterator(dir.path() / "roms")->path().filename() == "GAME.ROM";
  const std::vector<std::string> expected =
      target_first ? std::vector<std::string>{"not in database: GAME.ROM", "g.bin => GAME.ROM"}
                   : std::vector<std::string>{"g.bin => GAME.ROM", "name is ok: GAME.ROM"};
  EXPECT_EQ(run_roms(), expected);
  EXPECT_EQ(tree(dir.path() / "roms"), std::vector<std::string>{"GAME.ROM=AAA"});
}

// In overwrite mode the catalogue name may already lead to the file
// itself: a rename would do nothing (a hard link) or put a link to the
// file in the file's place. Either way the name is right as it is.
TEST_F(EngineTest, OverwriteOntoTheSameFileDoesNothing) {
  SKIP_WITHOUT_POSIX_LINKS();
  struct Case {
    const char* what;
    void (*make)(const fs::path& target, const fs::path& other);
    const char* other_kind;  // in the tree afterwards
  } cases[] = {
      {"hard link", [](const fs::path& t, const fs::path& o) { fs::create_hard_link(t, o); }, "=AAA"},
      {"link to the target", [](const fs::path& t, const fs::path& o) { fs::create_symlink(t, o); }, "@"},
  };
  options.overwrite = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir scratch;
    scratch.write("roms/a/GAME.ROM", "AAA");
    c.make(scratch.path() / "roms/a/GAME.ROM", scratch.path() / "roms/a/g.bin");
    std::vector<std::string> lines = run({scratch / "roms"});
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"name is ok: a/GAME.ROM", "name is ok: a/GAME.ROM"}));
    EXPECT_EQ(tree(scratch.path() / "roms"),
              (std::vector<std::string>{"a/", "a/GAME.ROM=AAA", std::string("a/g.bin") + c.other_kind}));
  }
}

// A symbolic link in the directory that carries the catalogue name and
// leads to the file: the file takes the name, in the link's place, as
// asked; nothing is lost.
TEST_F(EngineTest, OverwriteReplacesALinkToTheFileByTheFile) {
  SKIP_WITHOUT_POSIX_LINKS();
  dir.write("roms/a/g.bin", "AAA");
  fs::create_symlink("g.bin", dir.path() / "roms/a/GAME.ROM");
  options.overwrite = true;
  std::vector<std::string> lines = run_roms();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"a/g.bin => a/GAME.ROM", "name is ok: a/GAME.ROM"}));
  EXPECT_EQ(tree(dir.path() / "roms"), (std::vector<std::string>{"a/", "a/GAME.ROM=AAA"}));
}

// What the sink throws is the front end's: the file it was told of keeps
// its one event, with no error event after it, and the run ends there.
TEST_F(EngineTest, AnExceptionOfTheSinkEndsTheRunAfterTheFilesOneEvent) {
  dir.write("roms/g.bin", "AAA");
  std::vector<std::string> lines;
  const auto throwing = [&](const FileEvent& event) {
    lines.push_back(log_line(event));
    throw std::runtime_error("the front end failed");
  };
  EXPECT_THROW(main_rename({dir / "roms"}, throwing, options, game_catalogue()), std::runtime_error);
  EXPECT_EQ(lines, std::vector<std::string>{"g.bin => GAME.ROM"});
  EXPECT_EQ(tree(dir.path() / "roms"), std::vector<std::string>{"GAME.ROM=AAA"});
}

// Read ahead, a file is looked up again at its turn only where the run has
// renamed or copied something since it was read: a run that changes
// nothing costs no second look-up per file.
TEST_F(EngineTest, ReadAheadLooksFilesUpAgainOnlyAfterAChange) {
  for (int i = 0; i < 40; ++i) dir.write("roms/u" + std::to_string(i) + ".bin", "unknown " + std::to_string(i));
  options.threads = 2;
  test::HookGuard guard;
  std::atomic<int> lookups{0};
  platform::hooks::on_identity_lookup = [&](std::string_view) { ++lookups; };
  EXPECT_EQ(run_roms().size(), 40u);
  EXPECT_EQ(lookups.load(), 0);
}

// Each form of the log from its event: names escaped one by one, so that
// the platform's separator between them stays; the reason of a failure
// goes into a line of its own.
TEST(LogText, LinesAndReasonsFromEvents) {
  using K = FileEvent::Kind;
  const std::string sep(1, platform::SEP);
  // A directory with a control character in its name and one below it,
  // a file name with an escape character, a catalogue name with a line end.
  const std::string dir = "d\n" + sep + "s";
  const std::string file = std::string("x") + '\x1b' + ".bin";
  const std::string at = "d\\n" + sep + "s" + sep;  // the directory as shown
  const std::string shown = at + "x\\x1b.bin";
  struct Case {
    K kind;
    std::string member;
    bool whole;
    std::string line;
  } cases[] = {
      {K::Unreadable, "", false, "ERROR: can't open file " + shown},
      {K::NotInCatalogue, "in/m.bin", false, "not in database: " + shown + "//in/m.bin"},
      {K::Found, "m.bin", true, "found: " + shown + " => N\\n.ROM"},
      {K::InArchive, "m\\x.bin", false, "in archive, not renamed: " + shown + "//m\\\\x.bin => N\\n.ROM"},
      {K::Copied, "", false, shown + " -> N\\n.ROM"},
      {K::CopyFailed, "", false, "ERROR: can't copy file " + shown + " => N\\n.ROM"},
      {K::Renamed, "", false, shown + " => " + at + "N\\n.ROM"},
      {K::MoveFailed, "", false, "ERROR: can't move file " + shown + " => " + at + "N\\n.ROM"},
      {K::AlreadyExists, "", false, "already exists: " + at + "N\\n.ROM"},
      {K::AlreadyNamed, "", false, "already have correct name: " + at + "N\\n.ROM"},
      {K::NameIsOk, "", false, "name is ok: " + at + "N\\n.ROM"},
      {K::NoName, "", false, "ERROR: no Longname in database entry for file " + shown},
  };
  for (const Case& c : cases) {
    FileEvent event;
    event.kind = c.kind;
    event.dir = dir;
    event.name = file;
    event.member = c.member;
    event.whole = c.whole;
    event.new_name = "N\n.ROM";
    event.key = "Longname";
    EXPECT_EQ(log_line(event), c.line);
    EXPECT_EQ(reason_line(event), "") << "no reason given";
  }

  FileEvent copy;
  copy.kind = K::CopyFailed;
  copy.dir = "a";
  copy.name = "x.bin";
  copy.new_name = "GAME.ROM";
  copy.dest_dir = "out";
  copy.reason = std::make_error_code(std::errc::no_space_on_device);
  EXPECT_EQ(reason_line(copy), "can't copy a" + sep + "x.bin to out" + sep + "GAME.ROM: " + copy.reason.message());
  copy.kind = K::MoveFailed;
  copy.reason_text = "the catalogue name can't be a file name";
  EXPECT_EQ(reason_line(copy), "can't rename a" + sep + "x.bin to a" + sep + "GAME.ROM: " + copy.reason_text);
  copy.kind = K::Unreadable;
  copy.member = "m.bin";
  copy.reason_text = "Truncated input file";
  EXPECT_EQ(reason_line(copy), "can't read a" + sep + "x.bin//m.bin: Truncated input file");
  copy.kind = K::Renamed;
  EXPECT_EQ(reason_line(copy), "") << "a success has no reason";
}

// Names may hold any byte but the separator and NUL. Each file still gives
// exactly one line, and nothing in it reaches the terminal as a control.
TEST_F(EngineTest, ControlCharactersInNamesAreWrittenOut) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses control characters in file names";
#endif
  struct Case {
    std::string name;   // under roms/
    std::string shown;  // in the log
  } cases[] = {
      {"new\nline.bin", "new\\nline.bin"},
      {"ret\rurn.bin", "ret\\rurn.bin"},
      {"tab\tbed.bin", "tab\\tbed.bin"},
      {"\x1b[2Jclear.bin", "\\x1b[2Jclear.bin"},
      {"bell\x07.bin", "bell\\x07.bin"},
      {"del\x7f.bin", "del\\x7f.bin"},
      {"csi\xc2\x9b"
       "2J.bin",
       "csi\\u009b2J.bin"},
      {"back\\nslash.bin", "back\\\\nslash.bin"},        // no forged escape
      {"caf\xc3\xa9 \xff.bin", "caf\xc3\xa9 \xff.bin"},  // other bytes pass as they are
      {"sub\ndir/in.bin", "sub\\ndir/in.bin"},
  };
  options.testrun = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir scratch;
    scratch.write("roms/" + c.name, "zzz");
    EXPECT_EQ(run({scratch / "roms"}), std::vector<std::string>{"not in database: " + c.shown});
  }
}

TEST_F(EngineTest, UnreadableEntriesGiveTheOpenErrorAndTheRunGoesOn) {
  SKIP_WITHOUT_POSIX_LINKS();
  dir.write("roms/g.bin", "AAA");
  fs::create_symlink(dir / "nowhere", dir / "roms/broken");
  ASSERT_EQ(std::system(("mkfifo '" + (dir / "roms/pipe") + "'").c_str()), 0);
  std::vector<std::string> lines = run_roms();
  std::sort(lines.begin(), lines.end());
  // A named pipe is never opened: opening it would wait for a writer.
  EXPECT_EQ(lines, (std::vector<std::string>{"ERROR: can't open file broken", "ERROR: can't open file pipe",
                                             "g.bin => GAME.ROM"}));
}

TEST_F(EngineTest, LinksToDirectoriesAreNeitherWalkedNorHandled) {
  SKIP_WITHOUT_POSIX_LINKS();
  dir.write("elsewhere/g.bin", "AAA");
  dir.mkdir("roms");
  fs::create_directory_symlink(dir / "elsewhere", dir / "roms/link");
  EXPECT_TRUE(run_roms().empty());
}

TEST_F(EngineTest, LinkToFileIsReadThroughAndRenamedItself) {
  SKIP_WITHOUT_POSIX_LINKS();
  dir.write("elsewhere/g.bin", "AAA");
  dir.mkdir("roms");
  fs::create_symlink(dir / "elsewhere/g.bin", dir / "roms/link");
  EXPECT_EQ(run_roms(), std::vector<std::string>{"link => GAME.ROM"});
  EXPECT_TRUE(fs::is_symlink(dir.path() / "roms/GAME.ROM"));
  EXPECT_TRUE(fs::exists(dir.path() / "elsewhere/g.bin"));
}

TEST_F(EngineTest, MissingOrEmptySourceDirectoriesYieldNothingAndTheNextIsWalked) {
  dir.write("roms/g.bin", "AAA");
  options.testrun = true;
  EXPECT_EQ(run({dir / "missing", "", dir / "roms/g.bin", dir / "roms"}),
            std::vector<std::string>{"found: g.bin => GAME.ROM"});
}

// Each line comes with its outcome, and the summary counts them; a stop
// before the first file and a source that can't be listed show there too.
TEST_F(EngineTest, OutcomesAndTheSummaryFollowTheLines) {
  SKIP_WITHOUT_POSIX_LINKS();
  dir.write("roms/a/g.bin", "AAA");
  dir.write("roms/b/GAME.ROM", "AAA");
  dir.write("roms/c/u.bin", "zzz");
  dir.write("roms/d/n.bin", "NNN");
  fs::create_symlink(dir.path() / "gone", dir.path() / "roms/e");
  dir.write("roms/f/GAME.ROM", "AAA");
  dir.write("roms/f/h.bin", "AAA");
  const Catalogue cat = catalogue_of({{"AAA", "\"GAME.ROM\""}, {"NNN", "", ""}});
  std::vector<std::pair<std::string, Outcome>> seen;
  const RunSummary summary = main_rename(
      {dir / "roms"}, [&](const FileEvent& event) { seen.emplace_back(log_line(event), event.outcome()); }, options,
      cat);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, Outcome>>{
                      {"ERROR: can't open file e", Outcome::ReadError},
                      {"ERROR: no Name in database entry for file d/n.bin", Outcome::Error},
                      {"a/g.bin => a/GAME.ROM", Outcome::Renamed},
                      {"already exists: f/GAME.ROM", Outcome::AlreadyExists},
                      {"already have correct name: b/GAME.ROM", Outcome::AlreadyNamed},
                      {"already have correct name: f/GAME.ROM", Outcome::AlreadyNamed},
                      {"not in database: c/u.bin", Outcome::NotInCatalogue}}));
  // Every file handled is in exactly one count besides "found".
  EXPECT_EQ(summary.handled, 7u);
  EXPECT_EQ(summary.found, 5u);
  EXPECT_EQ(summary.changed, 1u);
  EXPECT_EQ(summary.not_in_catalogue, 1u);
  EXPECT_EQ(summary.already_named, 2u);
  EXPECT_EQ(summary.name_taken, 1u);
  EXPECT_EQ(summary.errors, 2u);
  EXPECT_FALSE(summary.stopped);
  EXPECT_TRUE(summary.source_errors.empty());

  std::stop_source stop;
  stop.request_stop();
  const RunSummary stopped = main_rename(
      {dir / "roms"}, [](const FileEvent&) {}, options, cat, stop.get_token());
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.handled, 0u);

  // Each source directory that can't be listed is named with its reason,
  // in order, and the run goes on with the others.
  using Failed = std::pair<std::string, std::errc>;
  const std::string missing = dir / "missing", file = dir / "roms/c/u.bin", good = dir / "roms/c";
  struct Case {
    std::vector<std::string> dirs;
    std::vector<Failed> failed;
    std::size_t handled;
  } cases[] = {
      {{missing}, {{missing, std::errc::no_such_file_or_directory}}, 0},
      {{""}, {{"", std::errc::no_such_file_or_directory}}, 0},
      {{file}, {{file, std::errc::not_a_directory}}, 0},
      {{missing, good, file}, {{missing, std::errc::no_such_file_or_directory}, {file, std::errc::not_a_directory}}, 1},
      {{good}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dirs.front());
    const RunSummary s = main_rename(
        c.dirs, [](const FileEvent&) {}, options, cat);
    EXPECT_EQ(s.handled, c.handled);
    std::vector<std::string> named, expected;
    for (const SourceError& e : s.source_errors) named.push_back(e.dir);
    for (const Failed& f : c.failed) expected.push_back(f.first);
    ASSERT_EQ(named, expected);
    for (std::size_t i = 0; i < named.size(); ++i) {
      EXPECT_TRUE(s.source_errors[i].error) << named[i];
#ifndef _WIN32
      // Windows reports a missing path in its own codes.
      EXPECT_EQ(s.source_errors[i].error, c.failed[i].second) << named[i];
#endif
    }
  }
}

TEST(SummaryText, CountsInPlainWords) {
  RunSummary some;
  some.handled = 12;
  some.found = 8;
  some.changed = 5;
  some.not_in_catalogue = 3;
  some.already_named = 1;
  some.name_taken = 1;
  some.errors = 1;
  RunSummary one;
  one.handled = one.not_in_catalogue = 1;
  struct Case {
    RunSummary summary;
    bool testrun, copy;
    std::string text;
  } cases[] = {
      {some, false, false,
       "12 files handled: 8 found, 5 renamed, 3 not in the catalogue, 1 already named, 1 name taken, 1 error"},
      {some, false, true, "12 files handled: 8 found, 5 copied, 3 not in the catalogue, 1 already named, 1 error"},
      {some, true, false, "12 files handled: 8 found, 3 not in the catalogue, 1 already named, 1 error"},
      {one, false, false,
       "1 file handled: 0 found, 0 renamed, 1 not in the catalogue, 0 already named, 0 name taken, 0 errors"},
      {{},
       false,
       false,
       "0 files handled: 0 found, 0 renamed, 0 not in the catalogue, 0 already named, 0 name taken, 0 errors"},
  };
  for (const Case& c : cases) {
    Args options;
    options.testrun = c.testrun;
    options.copy = c.copy;
    EXPECT_EQ(summary_text(c.summary, options), c.text);
  }
}

TEST_F(EngineTest, SameDirectoryTwiceFindsItsOwnRenames) {
  dir.write("roms/g.bin", "AAA");
  EXPECT_EQ(run({dir / "roms", dir / "roms"}),
            (std::vector<std::string>{"g.bin => GAME.ROM", "already have correct name: GAME.ROM"}));
}

TEST_F(EngineTest, TwoFilesWithOneContentRenameOnce) {
  dir.write("roms/one.bin", "AAA");
  dir.write("roms/two.bin", "AAA");
  const std::vector<std::string> lines = run_roms();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "already exists: GAME.ROM");
  EXPECT_EQ(test::read_file(dir.path() / "roms/GAME.ROM"), "AAA");
  EXPECT_EQ(tree(dir.path() / "roms").size(), 2u);
}

// Catalogue names come from outside: none may lead a rename or a copy out
// of its directory, be cut short by the system, or hold a control
// character that would drive a terminal listing the directory.
TEST_F(EngineTest, CatalogueNamesThatAreNotPlainNamesTouchNothing) {
  struct Case {
    const char* yaml;  // the name as the catalogue writes it
    const char* name;  // as the log shows it
  } cases[] = {
      {"\"../evil.ROM\"", "../evil.ROM"},
      {"\"sub/x.ROM\"", "sub/x.ROM"},
      {"\"\"", ""},
      {"\".\"", "."},
      {"\"..\"", ".."},
      {"\"nul\\0.ROM\"", "nul\\x00.ROM"},
      {"\"two\\nlines.ROM\"", "two\\nlines.ROM"},
      {"\"\\e[2J.ROM\"", "\\x1b[2J.ROM"},
      {"\"csi\\u009b2J.ROM\"", "csi\\u009b2J.ROM"},
      {"\"del\\x7f.ROM\"", "del\\x7f.ROM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    TempDir scratch;
    scratch.write("roms/g.bin", "AAA");
    scratch.mkdir("roms/sub");
    scratch.mkdir("out/sub");
    const Catalogue cat = catalogue_of({{"AAA", c.yaml}});
    const std::string name = c.name;
    const auto before = tree(scratch.path());

    options = Args{};
    EXPECT_EQ(run({scratch / "roms"}, cat), std::vector<std::string>{"ERROR: can't move file g.bin => " + name});
    options.overwrite = true;
    EXPECT_EQ(run({scratch / "roms"}, cat), std::vector<std::string>{"ERROR: can't move file g.bin => " + name});
    options.copy = true;
    options.dest_dir = scratch / "out";
    EXPECT_EQ(run({scratch / "roms"}, cat), std::vector<std::string>{"ERROR: can't copy file g.bin => " + name});
    EXPECT_EQ(tree(scratch.path()), before);
    // A test run gives the line of the run it stands for.
    options.testrun = true;
    EXPECT_EQ(run({scratch / "roms"}, cat), std::vector<std::string>{"ERROR: can't copy file g.bin => " + name});
    options.copy = false;
    EXPECT_EQ(run({scratch / "roms"}, cat), std::vector<std::string>{"ERROR: can't move file g.bin => " + name});
  }
}

TEST_F(EngineTest, EntryWithoutTextNameGivesOneLine) {
  dir.write("roms/g.bin", "AAA");
  const Catalogue missing = catalogue_of({{"AAA", "", ""}});
  const Catalogue number = catalogue_of({{"AAA", "1942", "[a, b]"}});
  for (const bool test_run : {false, true}) {
    options.testrun = test_run;
    EXPECT_EQ(run_roms(missing), std::vector<std::string>{"ERROR: no Name in database entry for file g.bin"});
    EXPECT_EQ(run_roms(number), std::vector<std::string>{"ERROR: no Name in database entry for file g.bin"});
  }
  options.long_names = true;
  EXPECT_EQ(run_roms(number), std::vector<std::string>{"ERROR: no Longname in database entry for file g.bin"});
  EXPECT_EQ(tree(dir.path() / "roms"), std::vector<std::string>{"g.bin=AAA"});
}

TEST_F(EngineTest, CopyNeverDamagesItsSource) {
  SKIP_WITHOUT_POSIX_LINKS();
  // The destination is the file itself, by three spellings of the path.
  dir.write("roms/GAME.ROM", "AAA");
  fs::create_directory_symlink(dir / "roms", dir / "alias");
  options.copy = true;
  for (const std::string& dest : {dir / "roms", dir / "roms/.", dir / "alias"}) {
    SCOPED_TRACE(dest);
    options.dest_dir = dest;
    EXPECT_EQ(run_roms(), std::vector<std::string>{"ERROR: can't copy file GAME.ROM => GAME.ROM"});
    EXPECT_EQ(test::read_file(dir.path() / "roms/GAME.ROM"), "AAA");
  }
  EXPECT_EQ(tree(dir.path() / "roms"), std::vector<std::string>{"GAME.ROM=AAA"});
}

TEST_F(EngineTest, CopyIsAllOrNothing) {
  dir.write("roms/g.bin", "AAA");
  dir.write("out/GAME.ROM", "an older and longer copy");
  options.copy = true;
  options.dest_dir = dir / "out";
  EXPECT_EQ(run_roms(), std::vector<std::string>{"g.bin -> GAME.ROM"});
  EXPECT_EQ(tree(dir.path() / "out"), std::vector<std::string>{"GAME.ROM=AAA"});

  // When the copy can't be put in place, its temporary file goes too.
  fs::remove(dir.path() / "out/GAME.ROM");
  dir.write("out/GAME.ROM/inside", "i");
  EXPECT_EQ(run_roms(), std::vector<std::string>{"ERROR: can't copy file g.bin => GAME.ROM"});
  EXPECT_EQ(tree(dir.path() / "out"), (std::vector<std::string>{"GAME.ROM/", "GAME.ROM/inside=i"}));
}

// Another program writes into the source between its identification and
// its copy. The copy publishes the content that was identified, or nothing:
// a small file is written from the content read, a large one is checked
// against the digests it was identified by before it takes its name.
TEST(Race, SourceChangedBeforeItsCopy) {
  test::HookGuard guard;
  struct Case {
    const char* what;
    std::size_t size;
    std::vector<std::string> lines;
    bool copied;
  } cases[] = {
      {.what = "small", .size = 4096, .lines = {"g.bin -> GAME.ROM"}, .copied = true},
      {.what = "large",
       .size = std::size_t{6} << 20,
       .lines = {"ERROR: can't copy file g.bin => GAME.ROM"},
       .copied = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string content(c.size, 'A');
    const std::string file = dir.write("roms/g.bin", content);
    dir.write("out/GAME.ROM", "an older copy");
    const Catalogue cat = catalogue_of({{content, "\"GAME.ROM\""}});
    int opens = 0;
    platform::hooks::before_file_open = [&](std::string_view) {
      if (++opens != 2) return;  // the copy's open
      std::fstream f(fs::path(file), std::ios::in | std::ios::out | std::ios::binary);
      ASSERT_TRUE(f.put('B').flush());
    };
    Args options;
    options.copy = true;
    options.dest_dir = dir / "out";
    std::vector<std::string> lines;
    main_rename({dir / "roms"}, test::lines_into(lines), options, cat);
    EXPECT_EQ(lines, c.lines);
    platform::hooks::before_file_open = nullptr;
    EXPECT_EQ(tree(dir.path() / "out"), std::vector<std::string>{"GAME.ROM=" + (c.copied ? content : "an older copy")});
  }
}

}  // namespace
}  // namespace shelvix
