// The command line of `shelvix`: parsing into the run options, the help
// and usage texts, and the whole program run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/args.h"

namespace shelvix {

/// What the command line says: the run options, the user catalogue (empty
/// for the built-in one) and the source directories as typed.
struct CommandLine {
  Args args;
  std::string database;
  std::string report;  ///< --report: where to write the have/miss list, or empty
  std::string fixdat;  ///< --fixdat: where to write the DAT of what is missing, or empty
  std::vector<std::string> dirs;
  /// --journal: the new file to journal the run's changes in; empty for none.
  std::string journal;
  /// --undo: the journal of the run to take back; empty for a run.
  std::string undo;
};

struct ParseResult {
  enum Kind { Run, Help, Version, Error } kind = Run;
  std::string error;  ///< what was wrong, for Error
};

/// Parses the arguments (without the program name) into `out`. Short flags
/// join (-lot), values attach (-eout, --dest-dir=out) or follow, long
/// options may be shortened to any unambiguous prefix, a later value wins,
/// `--` ends the options, and the directories form one unbroken run.
/// `--undo FILE` takes no directories and no options but -t and
/// `--journal`.
ParseResult parse_command_line(const std::vector<std::string>& arguments, CommandLine& out);

/// The rule for directories written like Windows switches, which the
/// program applies on Windows only, after a parse that gave Run: `/?` as
/// the only argument asks for the help; a directory written like a switch
/// (`/?`, or `/` and one or two letters, `/t`, `/LO`) that `is_directory`
/// says is no existing directory is an Error that names the options meant
/// (`did you mean -t?`) where its letters are options. Otherwise Run.
/// Typed out of habit, `shelvix /t D:\roms` would else rename for real.
ParseResult check_slash_switches(const std::vector<std::string>& arguments, const std::vector<std::string>& dirs,
                                 const std::function<bool(const std::string&)>& is_directory);

/// The one-line usage and the full help, each ending in a line end.
std::string usage_text();
std::string help_text();
/// What --version prints, one line each: `program` and Shelvix's version
/// ("shelvix 0.1.0"), then `libraries` (the window puts Qt there), then
/// the libraries that read catalogues and archives.
std::string version_text(const std::string& program, const std::vector<std::string>& libraries = {});

/// Runs the program: parse, check, load, rename, reading and digesting
/// with `threads` threads (see Args::threads). Returns the exit status:
/// 0 after a run, help or version, 2 for a rejected command line, -1 for a failed
/// option check or catalogue load, 1 when standard output failed to take a
/// log line (the run stops there, before the next file) or a source
/// directory could not be read (each is named on standard error; the run
/// goes on with the others). When standard error is a terminal, a run ends
/// with one line of counts there.
int run_command_line(const std::vector<std::string>& arguments, unsigned threads = 1);

}  // namespace shelvix
