// The journal in memory, as a window keeps it: the engine's run written
// into it and taken back from it, a journal that fails stopping the run
// before its change, and the escaping of names of any bytes. The journal's
// file: what it holds while written and once finished, mapped or not.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/change_journal.h"
#include "engine/rename_engine.h"
#include "engine/undo.h"
#include "engine_run.h"
#include "journal_text.h"
#include "platform/append_file.h"
#include "platform/hooks.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace shelvix {
namespace {

using test::TempDir;
using test::tree;

TEST(Journal, RunInMemoryIsUndone) {
  TempDir dir;
  dir.write("roms/a.bin", "AAA");
  dir.write("roms/b.bin", "not known");
  const std::vector<std::string> before = tree(dir.path());
  MemoryJournalOutput memory;
  std::vector<std::string> lines;
  {
    JournalWriter writer(memory, {platform::absolute_path(dir / "roms")});
    Args args;
    args.journal = &writer;
    main_rename({dir / "roms"}, test::lines_into(lines), args, test::game_catalogue());
    writer.close();
  }
  EXPECT_NE(tree(dir.path()), before);
  const Journal journal = read_journal(memory.text);
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_EQ(journal.entries[0].state, JournalEntry::State::Done);
  EXPECT_EQ(std::string(journal.entries[0].written.sha1.data(), 40), test::sha1_of("AAA"));
  std::vector<std::string> undone;
  const UndoSummary summary = undo_run(
      journal, [&](const UndoEvent& event) { undone.push_back(undo_line(event)); }, false);
  EXPECT_EQ(summary.taken_back, 1u);
  EXPECT_EQ(undone,
            std::vector<std::string>{test::native(dir / "roms/GAME.ROM") + " => " + test::native(dir / "roms/a.bin")});
  EXPECT_EQ(tree(dir.path()), before);
}

// An output that takes the head, then fails: the change whose entry it
// refuses is not made, and the run ends with the journal's error.
TEST(Journal, FailingJournalStopsTheRunBeforeTheChange) {
  struct Full final : JournalOutput {
    int writes = 0;
    platform::Result write(std::string_view) override {
      return ++writes > 1 ? platform::Result::failed(std::errc::no_space_on_device) : platform::Result{};
    }
    platform::Result sync() override { return {}; }
  } full;
  TempDir dir;
  dir.write("roms/a.bin", "AAA");
  const std::vector<std::string> before = tree(dir.path());
  JournalWriter writer(full, {platform::absolute_path(dir / "roms")});
  Args args;
  args.journal = &writer;
  std::vector<std::string> lines;
  EXPECT_THROW(main_rename({dir / "roms"}, test::lines_into(lines), args, test::game_catalogue()), JournalError);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(tree(dir.path()), before);
}

// A run that fails (here its log, whose exception leaves the engine)
// drops its journal unclosed: the file still ends at its last line and
// takes the run back.
TEST(Journal, FileOfAFailedRunEndsAtItsLastLine) {
  TempDir dir;
  dir.write("roms/a.bin", "AAA");
  const std::vector<std::string> before = tree(dir.path() / "roms");
  const std::string path = dir / "j";
  {
    FileJournalOutput output;
    ASSERT_TRUE(output.create(path));
    JournalWriter writer(output, {platform::absolute_path(dir / "roms")});
    Args args;
    args.journal = &writer;
    const EventSink failing = [](const FileEvent&) { throw std::runtime_error("log full"); };
    EXPECT_THROW(main_rename({dir / "roms"}, failing, args, test::game_catalogue()), std::runtime_error);
  }
  const std::string text = test::read_file(path);
  EXPECT_TRUE(text.ends_with('\n'));
  EXPECT_EQ(text.find('\0'), std::string::npos);
  const Journal journal = read_journal(text);
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_EQ(journal.entries[0].state, JournalEntry::State::Done);
  EXPECT_EQ(undo_run(
                journal, [](const UndoEvent&) {}, false)
                .taken_back,
            1u);
  EXPECT_EQ(tree(dir.path() / "roms"), before);
}

// While written, the file holds what was written, then NUL bytes where it
// is mapped and extended ahead; once finished, exactly what was written.
// Where it can't be mapped, or a step can't be had, the system calls
// take over, after what the mapping held.
TEST(JournalFile, HoldsWhatWasWrittenAndEndsThere) {
#ifdef _WIN32
  constexpr bool MAPS = false;  // writes go through WriteFile there
#else
  constexpr bool MAPS = true;
#endif
  struct Case {
    const char* label;
    std::size_t max_mapped;
    bool mapped_first, mapped_last;
  } cases[] = {
      {"mapped", SIZE_MAX, MAPS, MAPS},
      {"no mapping", 0, false, false},
      {"a step refused", std::size_t{1} << 20, MAPS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::hooks::max_mapped_size = c.max_mapped;
    TempDir dir;
    const std::string path = dir / "j";
    platform::AppendFile file;
    ASSERT_TRUE(file.create_new(path));
    EXPECT_EQ(file.mapped(), c.mapped_first);
    // Past the first step of a mapping; two lines a write, the second
    // completed by the next write.
    std::string written;
    for (int i = 0; written.size() < (std::size_t{3} << 19); ++i) {
      const std::string text = "line " + std::to_string(i) + "\tsome text\nand its next" + (i % 7 ? "" : "\n");
      ASSERT_TRUE(file.write(text));
      written += text;
    }
    ASSERT_TRUE(file.sync());
    EXPECT_EQ(file.mapped(), c.mapped_last);
    const std::string now = test::read_file(path);
    ASSERT_GE(now.size(), written.size());
    EXPECT_EQ(now.substr(0, written.size()), written);
    EXPECT_EQ(now.find_first_not_of('\0', written.size()), std::string::npos);
    EXPECT_EQ(now.size() > written.size(), c.mapped_last);
    ASSERT_TRUE(file.finish());
    EXPECT_EQ(test::read_file(path), written);
  }
  platform::hooks::max_mapped_size = SIZE_MAX;
}

TEST(Journal, FieldsKeepEveryByte) {
  const std::string cases[] = {
      "plain.rom",
      "tab\there",
      "line\nend\r",
      "back\\slash",
      std::string("nul\0byte", 8),
      "\xff\xfe not UTF-8",
      "caf\xc3\xa9 \xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0",
      "\x1b[31mred",
      "cut \xe3\x82",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const std::string field = journal_field(text);
    EXPECT_TRUE(valid_utf8(field));
    EXPECT_EQ(field.find_first_of("\t\n\r"), std::string::npos);
    EXPECT_EQ(journal_unfield(field), text);
  }
}

}  // namespace
}  // namespace shelvix
