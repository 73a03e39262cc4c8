// The command-line parser's conventions, and the generated help.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shelvix {
namespace {

// The parse as one line: "help", "error", or the flags set, the two
// values and the directories.
std::string parse(const std::vector<std::string>& arguments) {
  // A fresh CommandLine for each call, so no flag, value or directory of one row can reach the
  // next.
  CommandLine a;
  const ParseResult r = parse_command_line(arguments, a);
  // Help, version and error return before the options are looked at, so a row expecting one of
  // them says nothing about what the parser had stored in `a` by then.
  if (r.kind == ParseResult::Help) return "help";
  if (r.kind == ParseResult::Version) return "version";
  // No row of the table expects the longer text, so an error that comes without a message fails
  // its row instead of passing as a plain "error".
  if (r.kind == ParseResult::Error) return r.error.empty() ? "error without a message" : "error";
  // Flags are written in the fixed order l, o, c, t, whatever their order on the command line, and
  // a repeated flag shows once: "-t a b -l" gives "[lt]". Expected strings must keep this order.
  std::string flags;
  if (a.args.long_names) flags += 'l';
  if (a.args.overwrite) flags += 'o';
  if (a.args.copy) flags += 'c';
  if (a.args.testrun) flags += 't';
  std::string dirs;
  // The bar goes before a directory only once `dirs` holds text, so "a" and "-b" become "a|-b" and
  // a single directory stands alone.
  for (const std::string& d : a.dirs) dirs += (dirs.empty() ? "" : "|") + d;
  std::string parsed = "[" + flags + "] e=" + a.args.dest_dir + " d=" + a.database + " dirs=" + dirs;
  // The journal and undo parts appear only when their values are not empty, which lets the rows
  // without these options end at the directories. An option given an empty value would look the
  // same here as one left out.
  if (!a.journal.empty()) parsed += " journal=" + a.journal;
  if (!a.undo.empty()) parsed += " undo=" + a.undo;
  return parsed;
}

// Each row is one command line and the text that parse() must make of it. In "-tcdcat.yaml", for
// instance, t and c are flags and d takes the rest of the word as its value, so the row expects
// "[ct] e= d=cat.yaml". In "--database=a=b.yaml" only the first equals sign separates, and the
// value keeps the second.
TEST(CommandLineTest, Parse) {
  struct {
    std::vector<std::string> arguments;
    const char* parsed;
  } cases[] = {
      {{"roms"}, "[] e= d= dirs=roms"},
      {{"a", "b", "c"}, "[] e= d= dirs=a|b|c"},
      {{"-l", "-o", "-c", "-t", "roms"}, "[loct] e= d= dirs=roms"},
      {{"--long-names", "--overwrite", "--copy", "--testrun", "roms"}, "[loct] e= d= dirs=roms"},
      // joined flags and attached values
      {{"-lot", "roms"}, "[lot] e= d= dirs=roms"},
      {{"-eout", "roms"}, "[] e=out d= dirs=roms"},
      {{"-e", "out", "roms"}, "[] e=out d= dirs=roms"},
      {{"-e=out", "roms"}, "[] e=out d= dirs=roms"},
      {{"--dest-dir=out", "roms"}, "[] e=out d= dirs=roms"},
      {{"--dest-dir", "out", "roms"}, "[] e=out d= dirs=roms"},
      {{"--database=a=b.yaml", "roms"}, "[] e= d=a=b.yaml dirs=roms"},
      {{"-ce", "out", "roms"}, "[c] e=out d= dirs=roms"},
      {{"-tcdcat.yaml", "roms"}, "[ct] e= d=cat.yaml dirs=roms"},
      {{"-e", "", "roms"}, "[] e= d= dirs=roms"},
      {{"--dest-dir=", "-c", "roms"}, "[c] e= d= dirs=roms"},
      // unambiguous prefixes of long options
      {{"--long", "--over", "--dest", "out", "--data", "cat.yaml", "roms"}, "[lo] e=out d=cat.yaml dirs=roms"},
      {{"--te", "--c", "--de=out", "--da=x", "roms"}, "[ct] e=out d=x dirs=roms"},
      {{"--d", "x", "roms"}, "error"},
      {{"--d=x", "roms"}, "error"},
      {{"--dest-dirs=out", "roms"}, "error"},
      // the later value wins
      {{"-e", "a", "--dest-dir=b", "roms"}, "[] e=b d= dirs=roms"},
      {{"-dx", "-d", "y", "-t", "-t", "roms"}, "[t] e= d=y dirs=roms"},
      // -- ends the options
      {{"--", "-dir"}, "[] e= d= dirs=-dir"},
      {{"-t", "--", "-l", "--help"}, "[t] e= d= dirs=-l|--help"},
      {{"a", "--", "-b"}, "[] e= d= dirs=a|-b"},
      {{"-"}, "[] e= d= dirs=-"},
      // options before and after the one run of directories
      {{"-t", "a", "b", "-l"}, "[lt] e= d= dirs=a|b"},
      {{"roms", "-t"}, "[t] e= d= dirs=roms"},
      {{"a", "-e", "out", "-c"}, "[c] e=out d= dirs=a"},
      {{"roms", "-t", "more"}, "error"},
      {{"a", "-t", "b", "-l"}, "error"},
      {{"roms", "-e", "out", "more"}, "error"},
      {{"roms", "-t", "--", "more"}, "error"},
      // no directory
      {{}, "error"},
      {{"-c", "-e", "out"}, "error"},
      {{"-t", "--"}, "error"},
      // unknown options
      {{"-x", "roms"}, "error"},
      {{"-lx", "roms"}, "error"},
      {{"--bogus", "roms"}, "error"},
      {{"---", "roms"}, "error"},
      // help
      {{"-h"}, "help"},
      {{"--help"}, "help"},
      {{"--he"}, "help"},
      {{"-th"}, "help"},
      {{"roms", "-c", "-h"}, "help"},
      // the version: long name only, and no -v or -V to take a letter from
      {{"--version"}, "version"},
      {{"--v"}, "version"},
      {{"-t", "--vers", "roms"}, "version"},
      {{"-t", "roms", "--version"}, "version"},
      {{"-v", "roms"}, "error"},
      {{"-V"}, "error"},
      {{"--", "--version"}, "[] e= d= dirs=--version"},
      // a flag given a value
      {{"--copy=yes", "roms"}, "error"},
      {{"--testrun=", "roms"}, "error"},
      {{"--long=1", "roms"}, "error"},
      {{"-c=1", "roms"}, "error"},
      // a missing value
      {{"roms", "-e"}, "error"},
      {{"roms", "--database"}, "error"},
      {{"-e", "-t", "roms"}, "error"},
      {{"-d", "--", "roms"}, "error"},
      {{"-te"}, "error"},
      // the journal and the undo, which have long names only; the old
      // abbreviations keep their meaning beside them
      {{"--journal", "j", "roms"}, "[] e= d= dirs=roms journal=j"},
      {{"--j=j", "-c", "-e", "out", "roms"}, "[c] e=out d= dirs=roms journal=j"},
      {{"--undo", "j"}, "[] e= d= dirs= undo=j"},
      {{"-t", "--u", "j", "--jo", "k"}, "[t] e= d= dirs= journal=k undo=j"},
      {{"--undo", "j", "roms"}, "error"},
      {{"--undo", "j", "--da", "x"}, "error"},
      {{"--undo"}, "error"},
      {{"--journal", "roms"}, "error"},
      {{"-j", "j", "roms"}, "error"},
      {{"-u", "j"}, "error"},
      {{"--da=x", "--de=o", "--co", "--lo", "--te", "--ov", "roms"}, "[loct] e=o d=x dirs=roms"},
  };
  for (const auto& c : cases) {
    std::string trace;
    // Quotes around each argument keep an empty one visible in a failure's trace: the row with an
    // empty destination reads '-e' '' 'roms'.
    for (const std::string& a : c.arguments) trace += "'" + a + "' ";
    SCOPED_TRACE(trace);
    // `c.parsed` is a C string, but the other side is a std::string, so the texts are compared and
    // not the pointers.
    EXPECT_EQ(c.parsed, parse(c.arguments));
  }
}

// The table above only asks that "--d" be an error; here the message must also name both options
// that the prefix fits, so that the user can tell which to spell out.
TEST(CommandLineTest, AmbiguousPrefixNamesTheCandidates) {
  CommandLine a;
  const ParseResult r = parse_command_line({"--d", "x", "roms"}, a);
  // Stops the test when the kind is wrong, since the message checks below only make sense for an
  // error.
  ASSERT_EQ(ParseResult::Error, r.kind);
  EXPECT_NE(std::string::npos, r.error.find("--dest-dir")) << r.error;
  EXPECT_NE(std::string::npos, r.error.find("--database")) << r.error;
}

TEST(CommandLineTest, HelpText) {
  const std::string help = help_text();
  // A backwards search limited to position 0 can match only at the very start, so 0 means that the
  // help begins with the usage text; anything else gives npos.
  EXPECT_EQ(0u, help.rfind(usage_text(), 0));
  // Line feeds and blanks in these pieces are part of the check. A description ending in a line
  // feed must end its line, and "\n  --journal FILE " must open one, which leaves no room for a
  // short name before it.
  const char* expected[] = {
      "\nRename files based on hash.\n",
      " directories to look for files\n",
      " use long name for renaming\n",
      " overwrite file on rename if exists\n",
      " copy files instead of renaming (needs --dest-dir to be set)\n",
      " do not perform renaming, only scan and print what would be done\n",
      " set destination folder (for copy mode)\n",
      " database file name (by default use internal db)\n",
      "-h, --help",
      "-l, --long-names",
      "-o, --overwrite",
      "-c, --copy",
      "-t, --testrun",
      "-e DEST_DIR, --dest-dir DEST_DIR",
      "-d DATABASE, --database DATABASE",
      "\n  --journal FILE ",
      "\n  --undo FILE ",
      "\n  --version ",
  };
  for (const char* e : expected) {
    SCOPED_TRACE(e);
    // Each piece is searched from the start of the help, so their order is not checked.
    EXPECT_NE(std::string::npos, help.find(e)) << help;
  }
}

// On Windows, a directory written like a switch that names no directory
// is a mistyped option, never a source; the existing directories here are
// "/T" and "/dir".
TEST(CommandLineTest, SlashSwitches) {
  // Answers by exact spelling and without the file system, so the verdicts don't depend on which
  // directories the machine has. Case counts: "/T" exists here, "/t" does not.
  const auto is_directory = [](const std::string& path) { return path == "/T" || path == "/dir"; };
  struct {
    std::vector<std::string> arguments;
    const char* verdict;  // "run", "help", or the error
  } cases[] = {
      {{"/?"}, "help"},
      {{"/c", "roms"}, "/c names no directory (options start with \"-\"): did you mean -c?"},
      {{"/T", "D:\\roms"}, "run"},  // an existing directory
      {{"roms", "/L"}, "/L names no directory (options start with \"-\"): did you mean -l?"},
      {{"/lo", "roms"}, "/lo names no directory (options start with \"-\"): did you mean -lo?"},
      {{"-t", "/?", "roms"}, "/? names no directory (options start with \"-\"): did you mean -h?"},
      {{"/x", "roms"}, "/x names no directory (options start with \"-\")"},
      // Not written like a switch: sources, missing or not.
      {{"/dir", "/abc", "/1", "/", "roms/t"}, "run"},
      {{"--", "/d"}, "/d names no directory (options start with \"-\"): did you mean -d?"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& a : c.arguments) trace += "'" + a + "' ";
    SCOPED_TRACE(trace);
    CommandLine parsed;
    // The parser itself must take every row as a normal run, with the slash words as directories;
    // only the check after it judges them. A failure here ends the whole test, not just this row.
    ASSERT_EQ(parse_command_line(c.arguments, parsed).kind, ParseResult::Run);
    // The check gets the raw arguments as well as the directories. The table expects help for "/?"
    // as the sole argument, but an error suggesting -h when it stands among others.
    const ParseResult r = check_slash_switches(c.arguments, parsed.dirs, is_directory);
    // An error is represented by its full message, so the table pins the wording and the
    // suggestion: "/L" leads to -l in lower case, "/lo" to the joined -lo, and "/x" to no
    // suggestion at all.
    const std::string verdict = r.kind == ParseResult::Run ? "run" : r.kind == ParseResult::Help ? "help" : r.error;
    EXPECT_EQ(verdict, c.verdict);
  }
}

}  // namespace
}  // namespace shelvix
