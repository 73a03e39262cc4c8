// Journalled runs and their undo, through the program as a user runs it:
// the tree after an undo is the tree before the run, and an undo leaves
// alone whatever is no longer what the run left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/platform.h"
#include "run_program.h"
#include "temp_dir.h"
#ifdef SHELVIX_HAVE_ARCHIVES
#include "archive_maker.h"
#endif

namespace fs = std::filesystem;

namespace shelvix {
namespace {

using test::lines_of;
using test::ProgramResult;
using test::read_file;
using test::sha1_of;
using test::TempDir;
using test::tree;

// Lines in a stable order: the walk's order is the file system's.
std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// `text` as the journal writes it in a field: a backslash, which Windows
// paths are full of, is escaped by another.
std::string in_journal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

class Undo : public ::testing::Test {
 protected:
  Undo() {
    dir.write("roms/g.bin", "AAA");
    dir.write("roms/sub/h.bin", "BBB");
    dir.write("roms/other.bin", "not known");
    dir.write("cat.yaml", "- Folder name: t\n  Files:\n  - Name: GAME.ROM\n    sha1: " + sha1_of("AAA") +
                              "\n  - Name: HIT.ROM\n    sha1: " + sha1_of("BBB") +
                              "\n  - Name: ZIP.ROM\n    sha1: " + sha1_of("ZZZ") + "\n");
  }
  ProgramResult shelvix(const std::vector<std::string>& arguments) {
    return test::run_program(SHELVIX_BIN, arguments, dir.path().string());
  }
  std::vector<std::string> everything() { return tree(dir.path()); }
  std::string path(std::string_view relative) { return test::native(dir / relative); }
  // A journalled rename run of roms, which must change both known files.
  void rename_run(const std::string& journal = "j") {
    const ProgramResult r = shelvix({"-d", "cat.yaml", "--journal", journal, "roms"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir.path() / "roms/GAME.ROM"));
  }
  TempDir dir;
};

// Each kind of run, undone: the tree is as before, the journal aside.
TEST_F(Undo, RunsAreUndoneExactly) {
  const std::string h_back = path("roms/sub/HIT.ROM") + " => " + path("roms/sub/h.bin");
  const std::string g_back = path("roms/GAME.ROM") + " => " + path("roms/g.bin");
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::vector<std::string> lines;  // of the undo, in order
  } cases[] = {
      {"rename", {}, {h_back, g_back}},
      {"overwrite", {"-o"}, {h_back, g_back}},
      {"long names", {"-l"}, {}},  // the entries have no long names: nothing changes
      {"copy", {"-c", "-e", "out"}, {"removed: " + path("out/HIT.ROM"), "removed: " + path("out/GAME.ROM")}},
  };
  fs::create_directories(dir.path() / "out");
  const std::vector<std::string> before = everything();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> arguments = c.options;
    for (const char* a : {"-d", "cat.yaml", "--journal", "j", "roms"}) arguments.push_back(a);
    const ProgramResult run = shelvix(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string journal = read_file(dir.path() / "j");
    // Finished: the file ends at its last line, none of the room it was
    // extended with left.
    EXPECT_TRUE(journal.ends_with('\n'));
    EXPECT_EQ(journal.find('\0'), std::string::npos);
    const ProgramResult undo = shelvix({"--undo", "j"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(sorted(lines_of(undo.out)), sorted(c.lines));
    // Last change first: the first line is about the journal's last entry.
    if (!c.lines.empty()) {
      const std::string last = journal.substr(journal.rfind("\nbefore"));
      const std::string first = lines_of(undo.out)[0];
      const std::string named = first.substr(first.find_first_of(test::native("/")));
      EXPECT_NE(last.find(in_journal(named.substr(0, named.find(' ')))), std::string::npos) << journal;
    }
    fs::remove(dir.path() / "j");
    EXPECT_EQ(everything(), before);
  }
}

#ifdef SHELVIX_HAVE_ARCHIVES
// Members extracted from an archive in copy mode are removed again; the
// archive itself was never changed.
TEST_F(Undo, ExtractionIsUndone) {
  using test::ArchiveKind;
  std::ofstream(dir.path() / "roms/pack.zip", std::ios::binary)
      << test::make_archive(ArchiveKind::Zip, {{"z.bin", "ZZZ"}, {"g2.bin", "AAA"}, {"x.bin", "unknown"}});
  fs::create_directories(dir.path() / "out");
  const std::vector<std::string> before = everything();
  ASSERT_EQ(shelvix({"-c", "-e", "out", "-d", "cat.yaml", "--journal", "j", "roms"}).status, 0);
  const std::string journal = read_file(dir.path() / "j");
  EXPECT_NE(journal.find("\textract\t"), std::string::npos) << journal;
  EXPECT_NE(journal.find("\tz.bin\t"), std::string::npos) << journal;
  EXPECT_TRUE(fs::exists(dir.path() / "out/ZIP.ROM"));
  const ProgramResult undo = shelvix({"--undo", "j"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  fs::remove(dir.path() / "j");
  EXPECT_EQ(everything(), before);
}
#endif

// A test run of an undo says what it would do and changes nothing; the
// undo itself then does it.
TEST_F(Undo, TestRunChangesNothing) {
  rename_run();
  const std::vector<std::string> after_run = everything();
  const ProgramResult dry = shelvix({"-t", "--undo", "j", "--journal", "j2"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(
      sorted(lines_of(dry.out)),
      sorted(std::vector<std::string>{"would rename: " + path("roms/sub/HIT.ROM") + " => " + path("roms/sub/h.bin"),
                                      "would rename: " + path("roms/GAME.ROM") + " => " + path("roms/g.bin")}));
  EXPECT_EQ(everything(), after_run);  // no journal j2 either
}

// The undo of an undo makes the run again; the second journal takes the
// first back, and so on.
TEST_F(Undo, UndoOfAnUndo) {
  const std::vector<std::string> before = everything();
  rename_run();
  std::vector<std::string> after_run = everything();
  ASSERT_EQ(shelvix({"--undo", "j", "--journal", "j2"}).status, 0);
  std::vector<std::string> undone = everything();
  std::erase_if(undone, [](const std::string& e) { return e.starts_with("j"); });
  std::vector<std::string> expected = before;
  std::erase_if(expected, [](const std::string& e) { return e.starts_with("j"); });
  EXPECT_EQ(undone, expected);
  const ProgramResult redo = shelvix({"--undo", "j2", "--journal", "j3"});
  EXPECT_EQ(redo.status, 0) << redo.err;
  std::vector<std::string> redone = everything();
  std::erase_if(redone, [](const std::string& e) { return e.starts_with("j"); });
  std::erase_if(after_run, [](const std::string& e) { return e.starts_with("j"); });
  EXPECT_EQ(redone, after_run);
  // Undone twice, a journal finds its files gone.
  const ProgramResult again = shelvix({"--undo", "j2"});
  EXPECT_EQ(sorted(lines_of(again.out)),
            sorted({"gone, nothing to do: " + path("roms/sub/h.bin"), "gone, nothing to do: " + path("roms/g.bin")}));
}

// Whatever is no longer what the run left is left, with the reason; the
// rest is undone all the same.
TEST_F(Undo, WhatChangedSinceIsLeft) {
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> meddle;
    std::string line;  // for the undo of roms/GAME.ROM
    std::vector<std::string> game_files;
  } cases[] = {
      {"content changed",
       [](const TempDir& d) { d.write("roms/GAME.ROM", "AAB"); },
       "changed since, left: ",
       {"roms/GAME.ROM=AAB"}},
      {"old name taken",
       [](const TempDir& d) { d.write("roms/g.bin", "new"); },
       "name taken, left: ",
       {"roms/GAME.ROM=AAA", "roms/g.bin=new"}},
      {"gone", [](const TempDir& d) { fs::remove(d.path() / "roms/GAME.ROM"); }, "gone, nothing to do: ", {}},
      {"gone elsewhere",
       [](const TempDir& d) { fs::rename(d.path() / "roms/GAME.ROM", d.path() / "roms/moved.bin"); },
       "gone, nothing to do: ",
       {"roms/moved.bin=AAA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir.path() / "roms");
    fs::remove(dir.path() / "j");
    dir.write("roms/g.bin", "AAA");
    dir.write("roms/sub/h.bin", "BBB");
    rename_run();
    c.meddle(dir);
    const ProgramResult undo = shelvix({"--undo", "j"});
    EXPECT_EQ(undo.status, c.line.starts_with("gone") ? 0 : 1);
    EXPECT_EQ(sorted(lines_of(undo.out)),
              sorted({path("roms/sub/HIT.ROM") + " => " + path("roms/sub/h.bin"), c.line + path("roms/GAME.ROM")}));
    std::vector<std::string> files = tree(dir.path() / "roms");
    std::vector<std::string> expected = {"sub/", "sub/h.bin=BBB"};
    for (const std::string& f : c.game_files) expected.push_back(f.substr(5));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
  }
}

// A copy that differs from what was written stays; so does a file or a
// directory replaced by a link, whatever it leads to.
TEST_F(Undo, CopiesAndLinksThatChangedAreLeft) {
  fs::create_directories(dir.path() / "out");
  ASSERT_EQ(shelvix({"-c", "-e", "out", "-d", "cat.yaml", "--journal", "j", "roms"}).status, 0);
  dir.write("out/GAME.ROM", "mine now");
  const ProgramResult undo = shelvix({"--undo", "j"});
  EXPECT_EQ(undo.status, 1);
  EXPECT_EQ(sorted(lines_of(undo.out)),
            sorted({"removed: " + path("out/HIT.ROM"), "changed since, left: " + path("out/GAME.ROM")}));
  EXPECT_EQ(tree(dir.path() / "out"), std::vector<std::string>{"GAME.ROM=mine now"});

  SKIP_WITHOUT_POSIX_LINKS();
  // The run's subdirectory swapped for a link to another directory that
  // holds the same file: the undo does not follow it.
  fs::remove(dir.path() / "j");
  fs::remove_all(dir.path() / "out");
  rename_run();
  dir.write("elsewhere/HIT.ROM", "BBB");
  fs::rename(dir.path() / "roms/sub", dir.path() / "sub-kept");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "roms/sub");
  // And GAME.ROM a link to a file of the same content.
  dir.write("elsewhere/game", "AAA");
  fs::remove(dir.path() / "roms/GAME.ROM");
  fs::create_symlink(dir.path() / "elsewhere/game", dir.path() / "roms/GAME.ROM");
  const ProgramResult linked = shelvix({"--undo", "j"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(sorted(lines_of(linked.out)), sorted({"changed since, left: " + path("roms/sub/HIT.ROM"),
                                                  "changed since, left: " + path("roms/GAME.ROM")}));
  EXPECT_EQ(tree(dir.path() / "elsewhere"), (std::vector<std::string>{"HIT.ROM=BBB", "game=AAA"}));
}

// A journal that can't be created stops the run before its first change;
// one that exists is never overwritten.
TEST_F(Undo, UnwritableJournalStopsTheRunBeforeAnyChange) {
  dir.write("taken", "an earlier journal");
  const std::vector<std::string> before = everything();
  for (const char* journal : {"taken", "no/such/dir/j"}) {
    SCOPED_TRACE(journal);
    const ProgramResult r = shelvix({"-d", "cat.yaml", "--journal", journal, "roms"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("shelvix: can't create journal \"" + std::string(journal) + "\": ")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(everything(), before);
  }
}

// A damaged or hostile journal is refused whole: nothing is touched.
TEST_F(Undo, HostileJournalTouchesNothing) {
  rename_run();
  const std::string good = read_file(dir.path() / "j");
  const std::string root = in_journal(test::native(dir / "roms"));
  const auto replaced = [&](std::string text, const std::string& from, const std::string& to, bool skip_root) {
    std::size_t at = skip_root ? text.find("\nbefore") : 0;
    for (at = text.find(from, at); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  const std::string sep = in_journal(std::string(1, platform::SEP));
  struct Case {
    const char* label;
    std::string text;
    std::string why;
  };
  std::vector<Case> cases = {
      {"not a journal", "hello\n" + good, "line 1: not a journal"},
      {"outside the run's directories",
       replaced(good, root + sep, in_journal(test::native(dir / "elsewhere")) + sep, true),
       "a path outside the run's directories"},
      {"climbing out", replaced(good, root + sep + "sub", root + sep + "sub" + sep + ".." + sep + "sub", true),
       "a path outside the run's directories"},
      {"not UTF-8", replaced(good, "HIT.ROM", "HIT\xff.ROM", false), "text that is no UTF-8"},
      {"unknown change", replaced(good, "\trename\t", "\tdelete\t", false), "unknown change"},
      {"confirmed twice", good + good.substr(good.rfind("after")), "an entry confirmed out of order"},
      {"between directories", replaced(good, root + sep + "sub" + sep + "HIT.ROM", root + sep + "HIT.ROM", false),
       "a rename that is not between two names of one directory"},
      {"badly escaped", replaced(good, "HIT.ROM", "HIT\\q.ROM", false), "a field that is badly escaped"},
      {"NUL in a name", replaced(good, "HIT.ROM", std::string("HIT\0.ROM", 8), false),
       "a NUL byte before the journal's end"},
      // NULs where a kill leaves them, but with lines after them.
      {"NULs before lines", good + std::string(4096, '\0') + good.substr(good.rfind("after")), "a NUL byte"},
  };
#ifdef _WIN32
  // The other ways Windows has of writing a path, each of which could
  // name a place the run never worked in or name it twice.
  std::string slashes = test::native(dir / "roms");
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  const std::string drive = root.substr(0, 2);
  for (Case c : {Case{"forward slashes", replaced(good, root + sep, slashes + "/", true), ""},
                 Case{"another drive", replaced(good, drive, drive == "D:" ? "E:" : "D:", true), ""},
                 Case{"long-path form", replaced(good, root, in_journal("\\\\?\\") + root, true), ""},
                 Case{"drive-relative", replaced(good, drive + in_journal("\\"), drive, true), ""}}) {
    c.why = "a path outside the run's directories";
    cases.push_back(std::move(c));
  }
#endif
  const std::vector<std::string> after_run = everything();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(dir.path() / "bad", std::ios::binary) << c.text;
    const ProgramResult r = shelvix({"--undo", "bad"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("shelvix: journal \"bad\" is damaged, nothing undone: ")) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    fs::remove(dir.path() / "bad");
    EXPECT_EQ(everything(), after_run);
  }
  // Too large to be a journal: refused before it is read.
  {
    std::ofstream(dir.path() / "huge") << good;
    fs::resize_file(dir.path() / "huge", std::uintmax_t{600} << 20);
    const ProgramResult r = shelvix({"--undo", "huge"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, test::printed("shelvix: can't read journal \"huge\": too large to be a journal\n"));
    fs::remove(dir.path() / "huge");
    EXPECT_EQ(everything(), after_run);
  }
  // A last line cut short (the run ended while writing it): the changes
  // before it are undone, the one it began is left.
  {
    const std::size_t cut = good.rfind("\nbefore") + 12;
    std::ofstream(dir.path() / "cut", std::ios::binary) << good.substr(0, cut);
    const ProgramResult r = shelvix({"--undo", "cut"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("its last line is cut short"), std::string::npos) << r.err;
    const bool game_last = good.rfind("GAME.ROM") > good.rfind("HIT.ROM");
    const std::string h_back = path("roms/sub/HIT.ROM") + " => " + path("roms/sub/h.bin");
    const std::string g_back = path("roms/GAME.ROM") + " => " + path("roms/g.bin");
    EXPECT_EQ(lines_of(r.out), std::vector<std::string>{game_last ? h_back : g_back});
    EXPECT_TRUE(fs::exists(dir.path() / (game_last ? "roms/GAME.ROM" : "roms/sub/HIT.ROM")));
  }
}

// A journal left by a kill ends in the NUL bytes it was extended with,
// after its last whole line or after part of the line being copied (in
// any order of its bytes): the NULs end the journal, and only a line
// begun cuts it short.
TEST_F(Undo, JournalEndingInNulsIsUndone) {
  const std::vector<std::string> before = everything();
  const std::string nuls(std::size_t{1} << 20, '\0');
  struct Case {
    const char* label;
    std::function<std::string(const std::string& good, std::size_t cut)> text;
    bool cut_short;
  } cases[] = {
      {"whole lines", [&](const std::string& good, std::size_t) { return good + nuls; }, false},
      {"a line begun", [&](const std::string& good, std::size_t cut) { return good.substr(0, cut) + nuls; }, true},
      {"a line copied out of order",
       [&](const std::string& good, std::size_t cut) {
         return good.substr(0, cut) + std::string(3, '\0') + good.substr(cut + 3, 5) + nuls;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    rename_run();
    const std::string good = read_file(dir.path() / "j");
    const std::size_t cut = good.rfind("\nbefore") + 12;
    std::ofstream(dir.path() / "killed", std::ios::binary) << c.text(good, cut);
    const ProgramResult r = shelvix({"--undo", "killed"});
    EXPECT_EQ(r.status, c.cut_short ? 1 : 0) << r.err;
    EXPECT_EQ(r.err, c.cut_short ? test::printed("shelvix: journal \"killed\": its last line is cut short; the change "
                                                 "it began is left alone\n")
                                 : "");
    EXPECT_EQ(lines_of(r.out).size(), c.cut_short ? 1u : 2u) << r.out;
    // What the cut entry would have changed is still as the run left it;
    // the whole journal takes it back.
    const ProgramResult rest = shelvix({"--undo", "j"});
    EXPECT_EQ(rest.status, 0) << rest.err;
    fs::remove(dir.path() / "j");
    fs::remove(dir.path() / "killed");
    EXPECT_EQ(everything(), before);
  }
}

// --undo reads everything from its journal.
TEST_F(Undo, UndoTakesNoRunOptions) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--undo", "j", "roms"}, {"--undo", "j", "-c", "-e", "out"}, {"--un", "j", "-o"}}) {
    const ProgramResult r = shelvix(arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("argument --undo: "), std::string::npos) << r.err;
  }
  const ProgramResult missing = shelvix({"--undo", "nothing-here"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.starts_with("shelvix: can't read journal \"nothing-here\": ")) << missing.err;
}

}  // namespace
}  // namespace shelvix
