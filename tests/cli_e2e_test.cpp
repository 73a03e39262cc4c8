// shelvix as a user runs it: arguments in, standard output, standard
// error, exit status and the resulting files out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "run_program.h"
#include "temp_dir.h"
#ifdef SHELVIX_HAVE_ARCHIVES
#include "archive_maker.h"
#include "catalogue_text.h"
#endif

namespace fs = std::filesystem;

namespace shelvix {
namespace {

using test::lines_of;
using test::ProgramResult;
using test::sha1_of;
using test::TempDir;
using test::tree;

// Expected on standard output with status 255 whenever --copy and a non-empty --dest-dir don't
// come together.
const std::string MISSING = "argument missing: should use --dest-dir with --copy";

// Each test starts from the same small tree and runs the real program in it. One file matches the
// catalogue, the one in the subdirectory doesn't, and the catalogue's second entry has no sha1
// value, so each load of it prints one "No SHA1 in:" line.
class Cli : public ::testing::Test {
 protected:
  Cli() {
    dir.write("roms/g.bin", "AAA");
    dir.write("roms/sub/u.bin", "zzz");
    dir.write("cat.yaml",
              "- Folder name: t\n  Folder longname: t\n  Files:\n  - Name: GAME.ROM\n    Longname: Game.rom\n"
              "    sha1: " +
                  sha1_of("AAA") + "\n  - Name: Mosk2024.ROM\n    sha1:\n    Release: 2024\n");
  }
  // The temporary directory is passed as the place to run in, so the tests can name roms and
  // cat.yaml by relative paths and expect them back as given.
  ProgramResult shelvix(const std::vector<std::string>& arguments) {
    return test::run_program(SHELVIX_BIN, arguments, dir.path().string());
  }
  TempDir dir;
};

TEST_F(Cli, ExitStatuses) {
  const std::string usage = "usage: shelvix";
  // Status 2 stands for arguments that can't be understood, 255 for a missing --dest-dir or --copy
  // and for a catalogue that won't load, and 1 for a source directory that can't be read. The
  // option --d is refused because it could be --dest-dir or --database, and directories must stand
  // together, not on both sides of an option.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // the first line of standard output
    std::string err;  // how standard error begins; empty for nothing there
  } cases[] = {
      {{"-h"}, 0, "usage: shelvix [-h] [-l] [-o] [-c] [-t] [-e DEST_DIR] [-d DATABASE] dirs [dirs ...]", ""},
      {{"--help", "roms"},
       0,
       "usage: shelvix [-h] [-l] [-o] [-c] [-t] [-e DEST_DIR] [-d DATABASE] dirs [dirs ...]",
       ""},
      {{"-c", "roms"}, 255, MISSING, ""},
      {{"-e", "out", "roms"}, 255, MISSING, ""},
      {{"-t", "-c", "roms"}, 255, MISSING, ""},
      {{"-c", "-e", "", "roms"}, 255, MISSING, ""},
      {{"-c", "-d", "broken.yaml", "roms"}, 255, MISSING, ""},  // the check comes before the load
      // The reason of a failed load goes beside the fixed line.
      {{"-d", "missing.yaml", "roms"}, 255, "Database open error!", "shelvix: can't load catalogue \"missing.yaml\": "},
      {{"-d", "broken.yaml", "-t", "roms"},
       255,
       "Database open error!",
       "shelvix: can't load catalogue \"broken.yaml\": did not find expected ',' or ']' at line 2"},
      {{"-c"}, 2, "", usage},
      {{}, 2, "", usage},
      {{"--d", "cat.yaml", "roms"}, 2, "", usage},
      {{"roms", "-t", "more"}, 2, "", usage},
      {{"-x", "roms"}, 2, "", usage},
      {{"-t", "missing"}, 1, "", "shelvix: can't read directory \"missing\": "},
      {{"-t", ""}, 1, "", "shelvix: can't read directory \"\": "},
  };
  dir.write("broken.yaml", "- [unclosed\n");
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.arguments) label += "'" + a + "' ";
    SCOPED_TRACE(label);
    const ProgramResult r = shelvix(c.arguments);
    EXPECT_EQ(r.status, c.status);
    const auto out = lines_of(r.out);
    EXPECT_EQ(out.empty() ? "" : out[0], c.out);
    // Any text starts with an empty one, so the prefix check alone would let unexpected errors
    // through. The second half demands that standard error is empty exactly when the row expects
    // nothing there.
    EXPECT_TRUE(r.err.starts_with(c.err) && r.err.empty() == c.err.empty()) << r.err;
  }
  // None of the runs above may have renamed anything, whether it stopped early or only printed
  // help.
  EXPECT_EQ(tree(dir.path() / "roms"), (std::vector<std::string>{"g.bin=AAA", "sub/", "sub/u.bin=zzz"}));
}

TEST_F(Cli, HelpListsEveryOption) {
  const ProgramResult r = shelvix({"--help"});
  // The texts are searched for one by one, so the layout around them is free, but a phrase that
  // the help breaks across two lines would not be found.
  for (const char* text :
       {"Rename files based on hash.", "directories to look for files", "--long-names", "use long name for renaming",
        "--overwrite", "overwrite file on rename if exists", "--copy",
        "copy files instead of renaming (needs --dest-dir to be set)", "--testrun",
        "do not perform renaming, only scan and print what would be done", "--dest-dir",
        "set destination folder (for copy mode)", "--database", "database file name (by default use internal db)"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST_F(Cli, TestRunReportsEveryFileAfterTheMissingSha1Lines) {
  for (const char* roms : {"roms", "roms/"}) {
    SCOPED_TRACE(roms);
    // --data is short for --database, and unlike --d it fits no other option.
    const ProgramResult r = shelvix({"-t", "--data", "cat.yaml", roms});
    EXPECT_EQ(r.status, 0);
    // The whole output is compared, so the order counts: the catalogue's lines come first, then
    // the file in the subdirectory, then the one in roms itself. A slash after roms must not
    // change the names printed.
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{"No SHA1 in: {'Name': 'Mosk2024.ROM', 'sha1': None, 'Release': 2024}",
                                        test::native("not in database: sub/u.bin"), "found: g.bin => GAME.ROM"}));
    EXPECT_EQ(r.err, "");
  }
  // Only the last separator goes: roms// is walked as roms/.
  const ProgramResult r = shelvix({"-t", "-d", "cat.yaml", "roms//"});
  EXPECT_EQ(lines_of(r.out).back(), "found: g.bin => GAME.ROM");
}

// SHELVIX_THREADS for the programs a test starts, as long as it lives.
class ThreadsSetting {
 public:
  explicit ThreadsSetting(const char* threads) { set(threads); }
  ~ThreadsSetting() { set(""); }
  ThreadsSetting(const ThreadsSetting&) = delete;
  ThreadsSetting& operator=(const ThreadsSetting&) = delete;

 private:
  static void set(const char* threads) {
#ifdef _WIN32
    _putenv_s("SHELVIX_THREADS", threads);
#else
    if (*threads)
      setenv("SHELVIX_THREADS", threads, 1);
    else
      unsetenv("SHELVIX_THREADS");
#endif
  }
};

// With two threads the files are read while the catalogue loads. A
// catalogue that fails late, after thousands of entries (and one without
// SHA-1, whose line a loaded catalogue would give), gives what it gives
// with one thread: its error and no file line, and every file stays as it
// was, in a rename run as in a test run.
TEST_F(Cli, CatalogueFailingAfterFilesWereReadChangesNothing) {
  for (int i = 0; i < 200; ++i) dir.write("roms/d" + std::to_string(i % 7) + "/f" + std::to_string(i), "AAA");
  std::string yaml = "- Folder name: t\n  Folder longname: t\n  Files:\n  - Name: Mosk2024.ROM\n    sha1:\n";
  for (int i = 0; i < 20000; ++i)
    yaml += "  - Name: G" + std::to_string(i) + ".ROM\n    sha1: " + sha1_of("AAA") + "\n";
  dir.write("late.yaml", yaml + "- [unclosed\n");
  const std::vector<std::string> before = tree(dir.path() / "roms");
  for (const char* testrun : {"-o", "-t"}) {
    SCOPED_TRACE(testrun);
    ProgramResult alone;
    {
      const ThreadsSetting one("1");
      alone = shelvix({testrun, "-d", "late.yaml", "roms"});
    }
    EXPECT_EQ(alone.status, 255);
    EXPECT_EQ(lines_of(alone.out), std::vector<std::string>{"Database open error!"});
    const ThreadsSetting two("2");
    const ProgramResult r = shelvix({testrun, "-d", "late.yaml", "roms"});
    EXPECT_EQ(r.status, alone.status);
    EXPECT_EQ(r.out, alone.out);
    EXPECT_EQ(r.err, alone.err);
    EXPECT_EQ(tree(dir.path() / "roms"), before);
  }
}

// The second run builds on the first. It finds the file under the long name that -l gave it and
// copies it under the short one. The line of a rename has "=>" and that of a copy "->".
TEST_F(Cli, RenamesAndCopies) {
  ProgramResult r = shelvix({"-d", "cat.yaml", "-l", "roms"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(r.out).back(), "g.bin => Game.rom");
  EXPECT_TRUE(fs::exists(dir.path() / "roms/Game.rom"));

  // The program doesn't create a missing destination, as the next test shows, so it has to be
  // there before the copy.
  dir.mkdir("out");
  // Here -ceout is -c followed by -e with its value attached, and the options come after the
  // directory.
  r = shelvix({"roms", "-ceout", "--database=cat.yaml"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(r.out).back(), "Game.rom -> GAME.ROM");
  EXPECT_EQ(tree(dir.path() / "out"), std::vector<std::string>{"GAME.ROM=AAA"});
}

// A failure keeps its fixed line on standard output; why it failed goes
// beside it to standard error, one line each.
TEST_F(Cli, ReasonsOfFailuresGoToStandardError) {
  const std::string sep(1, platform::SEP);
  ProgramResult r = shelvix({"-d", "cat.yaml", "-c", "-e", "missing", "roms"});
  // A copy that fails doesn't change the exit status. The failure shows in the ERROR line and in
  // the reason on standard error.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                 "No SHA1 in: {'Name': 'Mosk2024.ROM', 'sha1': None, 'Release': 2024}",
                                 "not in database: sub" + sep + "u.bin", "ERROR: can't copy file g.bin => GAME.ROM"}));
  // The reason is the system's own words (Windows: "Path not found").
  const std::vector<std::string> err = lines_of(r.err);
  ASSERT_EQ(err.size(), 1u) << r.err;
  const std::string start = "shelvix: can't copy g.bin to missing" + sep + "GAME.ROM: ";
  // The system's words differ between platforms, so the check asks only that something follows the
  // colon.
  EXPECT_TRUE(err[0].starts_with(start) && err[0].size() > start.size()) << err[0];
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST_F(Cli, OptionsAfterDoubleDashAreDirectories) {
  dir.write("-odd/g.bin", "AAA");
  // In -td the second letter takes the next argument as its value. After the double dash, -odd is
  // a directory, where it would otherwise be read as options.
  const ProgramResult r = shelvix({"-td", "cat.yaml", "--", "-odd"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(r.out).back(), "found: g.bin => GAME.ROM");
}

TEST_F(Cli, EveryFileFailingStillEndsWithStatusZero) {
  SKIP_WITHOUT_POSIX_LINKS();
  dir.write("bad/x", "x");
  // The link points to a name that doesn't exist, so opening it fails. An unreadable file still
  // ends with status 0, where an unreadable source directory gives 1.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "bad/broken");
  const ProgramResult r = shelvix({"-d", "cat.yaml", "bad"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("ERROR: can't open file broken\n"), std::string::npos);
}

TEST_F(Cli, BuiltInCatalogueLoadsWithoutMissingSha1Lines) {
  const ProgramResult r = shelvix({"-t", "roms"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("No SHA1 in:"), std::string::npos);
  // One line for each of the two files and nothing more. The check doesn't ask whether the
  // built-in catalogue knows them.
  EXPECT_EQ(lines_of(r.out).size(), 2u);
}

// A source directory that can't be read is named on standard error with
// its reason, once each, and the run ends with status 1; the others are
// handled as ever and standard output is what it would be without it.
// Paths and arguments reach standard error with their control characters
// written out, as in the log.
TEST_F(Cli, SourceDirectoriesThatCantBeRead) {
  const std::string odd = "gone\x1b[31m\n";
  const ProgramResult alone = shelvix({"-t", "-d", "cat.yaml", "roms"});
  // The sound directory stands between the bad ones, so the run has to go on after a failure. The
  // others are a missing name, a file where a directory is wanted, and a name with control
  // characters.
  const ProgramResult r = shelvix({"-t", "-d", "cat.yaml", "missing", "roms", "roms/g.bin", odd});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, alone.out);
  const std::vector<std::string> err = lines_of(r.err);
  // The last name contains a line feed. Written out raw, it would split its message and there
  // would be more than three lines.
  ASSERT_EQ(err.size(), 3u) << r.err;
  EXPECT_TRUE(err[0].starts_with("shelvix: can't read directory \"missing\": ")) << err[0];
  EXPECT_TRUE(err[1].starts_with("shelvix: can't read directory \"roms/g.bin\": ")) << err[1];
  EXPECT_TRUE(err[2].starts_with("shelvix: can't read directory \"gone\\x1b[31m\\n\": ")) << err[2];
#ifndef _WIN32
  EXPECT_EQ(err[0], "shelvix: can't read directory \"missing\": No such file or directory");
  EXPECT_EQ(err[1], "shelvix: can't read directory \"roms/g.bin\": Not a directory");
#endif

  const ProgramResult bad = shelvix({"-x\x1b]0;title\x07", "roms"});
  EXPECT_EQ(bad.status, 2);
  // The usage comes first on standard error, so the error itself is the last line.
  EXPECT_EQ(lines_of(bad.err).back(), "shelvix: error: unrecognized option: -x\\x1b]0;title\\x07");
  EXPECT_EQ(tree(dir.path() / "roms"), (std::vector<std::string>{"g.bin=AAA", "sub/", "sub/u.bin=zzz"}));
}

// --version: the name and version, then one line for each library built
// in, "Name version"; the compression libraries are there on every
// platform that reads archives.
TEST_F(Cli, VersionNamesTheLibrariesBuiltIn) {
  const ProgramResult r = shelvix({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "shelvix " SHELVIX_VERSION);
  std::vector<std::string> libraries{"zlib", "LibYAML", "Expat"};
#ifdef SHELVIX_HAVE_ARCHIVES
  libraries.insert(libraries.end(), {"libarchive", "liblzma", "bzip2", "zstd"});
#endif
#ifndef _WIN32
  libraries.push_back("OpenSSL");
#endif
  // The count is exact, so a library that is printed but not listed here fails the test, just as a
  // missing one does.
  EXPECT_EQ(lines.size(), libraries.size() + 1) << r.out;
  for (const std::string& library : libraries) {
    // The name must be followed by a space and a digit, so a line with an empty or wordy version
    // doesn't count. The length is checked first, before the character after the space is read.
    const auto named = [&](const std::string& line) {
      return line.starts_with(library + " ") && line.size() > library.size() + 1 && line[library.size() + 1] >= '0' &&
             line[library.size() + 1] <= '9';
    };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), named), 1) << library << " in\n" << r.out;
  }
}

#ifdef SHELVIX_HAVE_ARCHIVES
// Every compression that the programs read, on every platform: 7z with
// LZMA and LZMA2, xz, bzip2 and zstd give the same lines, and a copy the
// bytes that went in.
TEST(CliArchives, EveryCompressionReadsAlike) {
  using test::ArchiveKind;
  struct Case {
    ArchiveKind kind;
    const char* file;
    const char* name;
  } cases[] = {
      {ArchiveKind::SevenZipLzma, "lzma.7z", "LZMA.ROM"},
      {ArchiveKind::SevenZipLzma2, "lzma2.7z", "LZMA2.ROM"},
      {ArchiveKind::Xz, "x.xz", "XZ.ROM"},
      {ArchiveKind::Bz2, "b.bz2", "BZIP2.ROM"},
      {ArchiveKind::Zst, "z.zst", "ZSTD.ROM"},
  };
  TempDir dir;
  std::vector<std::string> entries, found, copied, digests;
  for (const Case& c : cases) {
    // A libarchive built without one of these compressions is a failure here, not a reason to
    // skip, because the program is expected to read them all.
    ASSERT_TRUE(test::can_make(c.kind)) << c.file << ": the libarchive linked in lacks its compression library";
    std::string content;
    // Every line begins with the row's own name, so the five contents differ and each has its own
    // sha1. The squares keep the lines from being mere repeats, and the text goes on until it
    // reaches 300000 bytes.
    for (std::uint64_t i = 0; content.size() < 300000; ++i)
      content += std::string(c.name) + " " + std::to_string(i * i) + "\n";
    dir.write(std::string("roms/") + c.file, test::make_archive(c.kind, {{"game.rom", content}}));
    entries.push_back(test::sha1_entry(content, c.name));
    found.push_back(std::string("found: ") + c.file + " => " + c.name);
    copied.push_back(std::string(c.file) + " -> " + c.name);
    digests.push_back(sha1_of(content));
  }
  dir.write("cat.yaml", test::folder_of(entries));
  dir.mkdir("out");
  const auto run = [&](const std::vector<std::string>& arguments) {
    const ProgramResult r = test::run_program(SHELVIX_BIN, arguments, dir.path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = lines_of(r.out);
    // The lines are sorted, as are the expected ones below, so the order in which the directory is
    // walked plays no part.
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  std::sort(found.begin(), found.end());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(run({"-t", "-d", "cat.yaml", "roms"}), found);
  EXPECT_EQ(run({"-c", "-e", "out", "-d", "cat.yaml", "roms"}), copied);
  // The lines alone would not show that a copy is whole. Each copied file is hashed and compared
  // with the content that went into its archive.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(sha1_of(test::read_file(dir.path() / "out" / cases[i].name)), digests[i]) << cases[i].name;
}
#endif

}  // namespace
}  // namespace shelvix
