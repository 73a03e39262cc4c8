// The command-line parser is our own, some hundred lines, rather than
// CLI11: the version that Debian 12 ships can't match long options by an
// unambiguous prefix (--dest, --data) and can't insist that the
// directories form one unbroken run, and both are part of this program's
// command line.
#include "command_line.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "catalogue/catalogue.h"
#include "catalogue/display.h"
#include "catalogue/libraries.h"
#include "engine/change_journal.h"
#include "engine/collection_report.h"
#include "engine/log_text.h"
#include "engine/prefetch.h"
#include "engine/rename_engine.h"
#include "engine/summary_text.h"
#include "engine/undo.h"
#include "platform/directory.h"
#include "platform/platform.h"
#include "shelvix/version.h"
#include "stdout_sink.h"

namespace shelvix {
namespace {

// The exit status of a run whose log could not be written, or that had a
// source directory it could not read.
constexpr int LOG_FAILED = 1;
constexpr int SOURCE_FAILED = 1;

// Windows programs take switches written with "/": there, a directory
// written like one is checked (see check_slash_switches).
constexpr bool SLASH_SWITCHES = platform::SEP == '\\';

// What a fix DAT's header says of the run it came from: when, and over
// which directories.
std::string run_description(const CommandLine& command_line) {
  const std::time_t now = std::time(nullptr);
  char when[32] = "";
  if (const std::tm* utc = std::gmtime(&now)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", utc);
  std::string dirs;
  for (const std::string& dir : command_line.dirs) dirs += (dirs.empty() ? "" : ", ") + dir;
  return "the shelvix run of " + std::string(when) + " over " + dirs;
}

// A system's reason as the end of a line.
std::string reason_text(const std::error_code& error) {
  std::string text = error.message();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// Options that have only a long name carry a stand-in for the short one,
// which no argument can give (see find_short).
constexpr char JOURNAL = '\1';
constexpr char UNDO = '\2';
constexpr char SHOW_VERSION = '\3';

struct Option {
  char short_name;
  std::string_view long_name;
  std::string_view metavar;  // empty for flags
  std::string_view help;
  bool long_only = false;  // no short form: `short_name` only tells it apart
};

constexpr std::array<Option, 12> OPTIONS{{
    {'h', "help", "", "show this help and exit"},
    {SHOW_VERSION, "version", "", "show the version and the libraries built in, and exit", true},
    {'l', "long-names", "", "use long name for renaming"},
    {'o', "overwrite", "", "overwrite file on rename if exists"},
    {'c', "copy", "", "copy files instead of renaming (needs --dest-dir to be set)"},
    {'t', "testrun", "", "do not perform renaming, only scan and print what would be done"},
    {'e', "dest-dir", "DEST_DIR", "set destination folder (for copy mode)"},
    {'d', "database", "DATABASE", "database file name (by default use internal db)"},
    {JOURNAL, "journal", "FILE", "write each change made to the new file FILE, so that the run can be undone", true},
    {UNDO, "undo", "FILE", "take back the run journalled in FILE (no directories)", true},
    {'R', "report", "FILE", "write what the collection has and lacks to FILE (CSV)", true},
    {'F', "fixdat", "FILE", "write the catalogue entries not found to FILE (a DAT)", true},
}};

const Option* find_short(char c) {
  for (const Option& o : OPTIONS)
    if (o.short_name == c && !o.long_only) return &o;
  return nullptr;
}

std::string option_names(const Option& o) {
  if (o.long_only) return "--" + std::string(o.long_name);
  return std::string("-") + o.short_name + "/--" + std::string(o.long_name);
}

// -5 and -.5 are values, not options: no option here looks like a number.
bool looks_negative_number(std::string_view a) {
  if (a.size() < 2 || a[0] != '-') return false;
  const std::string_view rest = a.substr(1);
  const std::size_t dot = rest.find('.');
  const std::string_view whole = rest.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  const auto digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
  if (dot == std::string_view::npos) return digits(whole);
  return digits(whole) && !frac.empty() && digits(frac);
}

bool is_option_like(std::string_view a) {
  return a.size() > 1 && a[0] == '-' && !looks_negative_number(a);
}

void apply(const Option& o, const std::string& value, CommandLine& out) {
  switch (o.short_name) {
    case 'l':
      out.args.long_names = true;
      break;
    case 'o':
      out.args.overwrite = true;
      break;
    case 'c':
      out.args.copy = true;
      break;
    case 't':
      out.args.testrun = true;
      break;
    case 'e':
      out.args.dest_dir = value;
      break;
    case 'd':
      out.database = value;
      break;
    case JOURNAL:
      out.journal = value;
      break;
    case UNDO:
      out.undo = value;
      break;
    case 'R':
      out.report = value;
      break;
    case 'F':
      out.fixdat = value;
      break;
    default:
      break;
  }
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// An argument written like a Windows switch: "/?", or "/" and one or two
// letters.
bool like_slash_switch(std::string_view a) {
  if (a == "/?") return true;
  if (a.size() < 2 || a.size() > 3 || a[0] != '/') return false;
  for (const char c : a.substr(1))
    if (lower(c) < 'a' || lower(c) > 'z') return false;
  return true;
}

// The options such a switch stands for ("/t" and "/T" for -t, "/lo" for
// -lo, "/?" for -h), or empty when one of its letters is no option.
std::string option_for_switch(std::string_view a) {
  if (a == "/?") return "-h";
  std::string option = "-";
  for (const char c : a.substr(1)) {
    if (!find_short(lower(c))) return {};
    option += lower(c);
  }
  return option;
}

// The exit status of a run or undo whose journal could not be written or
// read, or an undo that left a change in place.
constexpr int JOURNAL_FAILED = 1;
constexpr int UNDO_INCOMPLETE = 1;

// Creates the journal file at `path` and writes its head; the reason on
// standard error and nothing when it can't.
std::unique_ptr<JournalWriter> open_journal(const std::string& path, FileJournalOutput& output,
                                            const std::vector<std::string>& roots) {
  platform::Result created = output.create(path);
  if (created) {
    try {
      return std::make_unique<JournalWriter>(output, roots);
    } catch (const JournalError& e) {
      platform::write_standard_error("shelvix: can't write journal \"" + escaped_path(path) + "\": " + e.what() + "\n");
      return nullptr;
    }
  }
  platform::write_standard_error("shelvix: can't create journal \"" + escaped_path(path) +
                                 "\": " + reason_text(created.error) + "\n");
  return nullptr;
}

// Closes the journal; false, with the reason on standard error, when any
// of it could not be written.
bool close_journal(const std::string& path, JournalWriter* writer) {
  if (!writer) return true;
  try {
    writer->close();
    return true;
  } catch (const JournalError& e) {
    platform::write_standard_error("shelvix: can't write journal \"" + escaped_path(path) + "\": " + e.what() + "\n");
    return false;
  }
}

// --undo FILE: reads the journal whole and checks it before anything is
// touched, then takes its changes back.
int run_undo(const CommandLine& command_line) {
  const std::string& path = command_line.undo;
  const std::string shown = "\"" + escaped_path(path) + "\"";
  platform::Buffer text;
  if (const auto identity = platform::file_identity(path); identity && identity->size > MAX_JOURNAL_SIZE) {
    platform::write_standard_error("shelvix: can't read journal " + shown + ": too large to be a journal\n");
    return JOURNAL_FAILED;
  }
  if (const platform::Result read = platform::read_file(path, text); !read) {
    platform::write_standard_error("shelvix: can't read journal " + shown + ": " + reason_text(read.error) + "\n");
    return JOURNAL_FAILED;
  }
  Journal journal;
  try {
    journal = read_journal(text.view());
  } catch (const JournalError& e) {
    platform::write_standard_error("shelvix: journal " + shown + " is damaged, nothing undone: " + e.what() + "\n");
    return JOURNAL_FAILED;
  }
  if (journal.cut_short)
    platform::write_standard_error("shelvix: journal " + shown +
                                   ": its last line is cut short; the change it began is left alone\n");
  const bool testrun = command_line.args.testrun;
  FileJournalOutput output;
  std::unique_ptr<JournalWriter> writer;
  if (!command_line.journal.empty() && !testrun) {
    writer = open_journal(command_line.journal, output, journal.roots);
    if (!writer) return JOURNAL_FAILED;
  }
  bool log_failed = false;
  const auto on_step = [&](const UndoEvent& event) {
    if (!stdout_sink(undo_line(event))) log_failed = true;
    if (event.kind == UndoEvent::Kind::Failed)
      platform::write_standard_error("shelvix: " + undo_failure_line(event) + "\n");
  };
  UndoSummary summary;
  try {
    summary = undo_run(journal, on_step, testrun, writer.get());
  } catch (const JournalError& e) {
    // The undo's own journal failed: the undo stopped before its next change.
    platform::write_standard_error("shelvix: can't write journal \"" + escaped_path(command_line.journal) +
                                   "\": " + e.what() + "\n");
    return JOURNAL_FAILED;
  }
  if (!close_journal(command_line.journal, writer.get())) return JOURNAL_FAILED;
  if (platform::stderr_is_terminal())
    platform::write_standard_error(
        "shelvix: " + std::to_string(summary.taken_back) + (testrun ? " would be taken back, " : " taken back, ") +
        std::to_string(summary.left) + " left, " + std::to_string(summary.failed) + " failed\n");
  if (log_failed) return LOG_FAILED;
  return summary.left || summary.failed || journal.cut_short ? UNDO_INCOMPLETE : 0;
}

}  // namespace

std::string usage_text() {
  return "usage: shelvix [-h] [-l] [-o] [-c] [-t] [-e DEST_DIR] [-d DATABASE] dirs [dirs ...]\n";
}

// What follows the help in a console that Explorer opened.
constexpr std::string_view EXPLORER_NOTE =
    "shelvix runs in a Command Prompt or PowerShell, with the folders to put in order,\n"
    "for example: shelvix -t C:\\ROMs\\MSX\n"
    "The window is shelvix_gui.exe.\n"
    "\n"
    "Press any key to close this window.\n";

std::string help_text() {
  std::string text = usage_text();
  text += "\nRename files based on hash.\n\npositional arguments:\n";
  text += "  dirs                  directories to look for files\n\noptions:\n";
  for (const Option& o : OPTIONS) {
    std::string names = "  ";
    if (!o.long_only) {
      names.append("-").append(1, o.short_name);
      if (!o.metavar.empty()) names.append(" ").append(o.metavar);
      names.append(", ");
    }
    names.append("--").append(o.long_name);
    if (!o.metavar.empty()) names.append(" ").append(o.metavar);
    // Help texts start in column 24, on a line of their own after long names.
    if (names.size() <= 22)
      names.resize(24, ' ');
    else
      names.append("\n").append(24, ' ');
    text.append(names).append(o.help).append("\n");
  }
  return text;
}

std::string version_text(const std::string& program, const std::vector<std::string>& libraries) {
  std::string text = program + " " + VERSION + "\n";
  for (const std::string& library : libraries) text += library + "\n";
  for (const std::string& library : built_in_libraries()) text += library + "\n";
  return text;
}

ParseResult parse_command_line(const std::vector<std::string>& arguments, CommandLine& out) {
  enum { NoDirs, InRun, RunEnded } dirs_state = NoDirs;
  bool options_ended = false;
  std::vector<std::string> leftover;
  const auto error = [](std::string message) { return ParseResult{ParseResult::Error, std::move(message)}; };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (!options_ended && a == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended || !is_option_like(a)) {
      if (dirs_state == RunEnded) {
        leftover.push_back(a);
      } else {
        dirs_state = InRun;
        out.dirs.push_back(a);
      }
      continue;
    }
    if (dirs_state == InRun) dirs_state = RunEnded;

    // The value of an option that takes one: attached, or the next
    // argument when that is not an option itself.
    const auto take_value = [&](std::optional<std::string> attached) -> std::optional<std::string> {
      if (attached) return attached;
      if (i + 1 < arguments.size() && !is_option_like(arguments[i + 1]) && arguments[i + 1] != "--")
        return arguments[++i];
      return std::nullopt;
    };

    if (a.size() > 2 && a[1] == '-') {
      const std::size_t eq = a.find('=');
      const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      std::optional<std::string> attached;
      if (eq != std::string::npos) attached = a.substr(eq + 1);
      const Option* match = nullptr;
      std::string candidates;
      int count = 0;
      for (const Option& o : OPTIONS) {
        if (o.long_name == name) {
          match = &o;
          count = 1;
          break;
        }
        if (o.long_name.substr(0, name.size()) == name) {
          match = &o;
          ++count;
          candidates += (candidates.empty() ? "--" : ", --") + std::string(o.long_name);
        }
      }
      if (count == 0) return error("unrecognized option: " + a);
      if (count > 1) return error("ambiguous option: --" + name + " could match " + candidates);
      if (match->short_name == 'h') return {ParseResult::Help, {}};
      if (match->short_name == SHOW_VERSION) return {ParseResult::Version, {}};
      if (match->metavar.empty()) {
        if (attached) return error("argument " + option_names(*match) + ": takes no value");
        apply(*match, {}, out);
        continue;
      }
      const auto value = take_value(attached);
      if (!value) return error("argument " + option_names(*match) + ": expected one value");
      apply(*match, *value, out);
      continue;
    }

    // Short options, possibly joined: -lot, -eout, -e=out, -te out.
    for (std::size_t j = 1; j < a.size(); ++j) {
      const Option* o = find_short(a[j]);
      if (!o)
        return error(j == 1 ? "unrecognized option: " + a
                            : "unrecognized option -" + std::string(1, a[j]) + " in " + a);
      if (o->short_name == 'h') return {ParseResult::Help, {}};
      if (o->metavar.empty()) {
        apply(*o, {}, out);
        continue;
      }
      std::optional<std::string> attached;
      if (j + 1 < a.size()) attached = a.substr(a[j + 1] == '=' && j == 1 ? j + 2 : j + 1);
      const auto value = take_value(attached);
      if (!value) return error("argument " + option_names(*o) + ": expected one value");
      apply(*o, *value, out);
      break;
    }
  }
  if (!leftover.empty()) {
    std::string list;
    for (const std::string& l : leftover) list += (list.empty() ? "" : " ") + l;
    return error("unrecognized arguments: " + list);
  }
  if (!out.undo.empty()) {
    // An undo reads everything it needs from its journal.
    if (!out.dirs.empty()) return error("argument --undo: takes no directories");
    if (out.args.copy || out.args.overwrite || out.args.long_names || !out.args.dest_dir.empty() ||
        !out.database.empty())
      return error("argument --undo: only -t and --journal go with it");
    return {};
  }
  if (out.dirs.empty()) return error("the following arguments are required: dirs");
  return {};
}

ParseResult check_slash_switches(const std::vector<std::string>& arguments, const std::vector<std::string>& dirs,
                                 const std::function<bool(const std::string&)>& is_directory) {
  if (arguments == std::vector<std::string>{"/?"}) return {ParseResult::Help, {}};
  for (const std::string& dir : dirs) {
    if (!like_slash_switch(dir) || is_directory(dir)) continue;
    std::string message = dir + " names no directory (options start with \"-\")";
    const std::string option = option_for_switch(dir);
    if (!option.empty()) message += ": did you mean " + option + "?";
    return {ParseResult::Error, message};
  }
  return {};
}

int run_command_line(const std::vector<std::string>& arguments, unsigned threads) {
  // Before any file is opened: a closed standard output would otherwise be
  // taken by the first file opened, and the log written into it.
  platform::guard_standard_streams();
  // A reader that went away (`| head -1`) makes the next log line fail
  // rather than end the program in the middle of a file.
  platform::ignore_broken_pipe();
  if (arguments.empty() && platform::in_console_of_its_own()) {
    // Started by a double-click in Explorer: the console closes with the
    // program, so the help stays until the user has read it.
    platform::write_standard_output(help_text() + "\n" + std::string(EXPLORER_NOTE));
    platform::wait_for_key();
    return 0;
  }
  CommandLine command_line;
  ParseResult parsed = parse_command_line(arguments, command_line);
  if (SLASH_SWITCHES && parsed.kind == ParseResult::Run) {
    parsed = check_slash_switches(arguments, command_line.dirs, [](const std::string& path) {
      platform::Directory dir;
      return bool(platform::Directory::open(path, dir));
    });
  }
  if (parsed.kind == ParseResult::Help) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  if (parsed.kind == ParseResult::Version) {
    std::fputs(version_text("shelvix").c_str(), stdout);
    return 0;
  }
  if (parsed.kind == ParseResult::Error) {
    // The message quotes arguments, which may hold anything.
    platform::write_standard_error(usage_text() + "shelvix: error: " + escaped(parsed.error) + "\n");
    return 2;
  }
  command_line.args.threads = threads;
  if (!command_line.undo.empty()) return run_undo(command_line);
  Args& args = command_line.args;

  // Copy mode and a destination come together or not at all.
  if (args.copy == args.dest_dir.empty()) {
    stdout_sink("argument missing: should use --dest-dir with --copy");
    return -1;
  }
  std::vector<std::string> dirs;
  for (const std::string& dir : command_line.dirs) dirs.push_back(platform::without_trailing_separator(dir));

  // A line that can't be written stops the run before the next file: a
  // run must not go on changing files with nobody told.
  std::stop_source stop;
  bool log_failed = false;
  const auto log = [&](std::string_view line) {
    if (!stdout_sink(line) && !log_failed) {
      log_failed = true;
      stop.request_stop();
    }
  };
  // The first directory's files are read while the catalogue loads, on
  // the second thread, where listing ahead changes nothing the run sees.
  std::optional<Prefetch> prefetch;
  if (may_read_before_catalogue(args, !command_line.journal.empty())) prefetch.emplace(dirs.front(), stop.get_token());
  std::optional<Catalogue> catalogue;
  try {
    // Files of a catalogue directory that are no catalogue are named on
    // standard error: they are no log line.
    catalogue = open_database(
        command_line.database, log,
        [](std::string_view line) { platform::write_standard_error(std::string(line) + "\n"); }, args.threads);
  } catch (const std::exception& e) {
    stdout_sink("Database open error!");
    platform::write_standard_error("shelvix: " + catalogue_error_line(command_line.database, e.what()) + "\n");
    return -1;
  }
  if (log_failed) return LOG_FAILED;
  // The journal is opened before the first change, and a run whose
  // journal can't be written changes nothing. A test run changes nothing
  // and writes none.
  FileJournalOutput journal_output;
  std::unique_ptr<JournalWriter> journal;
  if (!command_line.journal.empty() && !args.testrun) {
    std::vector<std::string> roots;
    for (const std::string& dir : dirs) roots.push_back(journal_root(dir));
    if (args.copy) roots.push_back(journal_root(args.dest_dir));
    journal = open_journal(command_line.journal, journal_output, roots);
    if (!journal) return JOURNAL_FAILED;
    args.journal = journal.get();
  }
  platform::install_interrupt_cleanup();
  // The log line on standard output, as scripts read it; why a failure
  // failed beside it on standard error.
  CollectionReport report(*catalogue);
  const bool reporting = !command_line.report.empty() || !command_line.fixdat.empty();
  const auto on_file = [&](const FileEvent& event) {
    if (reporting) report.add(event);
    log(log_line(event));
    if (const std::string why = reason_line(event); !why.empty())
      platform::write_standard_error("shelvix: " + why + "\n");
  };
  RunSummary summary;
  try {
    summary = main_rename(dirs, on_file, args, *catalogue, stop.get_token(), prefetch ? &*prefetch : nullptr);
  } catch (const JournalError& e) {
    // The entry for the next change could not be written: that change
    // and all after it were not made.
    platform::write_standard_error("shelvix: can't write journal \"" + escaped_path(command_line.journal) +
                                   "\", run stopped: " + e.what() + "\n");
    return JOURNAL_FAILED;
  }
  const bool journal_closed = close_journal(command_line.journal, journal.get());
  // The report and the fix DAT, once the run has ended: a file that can't
  // be written fails the run as a lost log line does.
  bool report_failed = false;
  const auto write_report = [&](const std::string& path, const char* what, const std::string& text) {
    if (path.empty()) return;
    if (const platform::Result written = platform::write_text_file(path, text); !written) {
      platform::write_standard_error("shelvix: can't write " + std::string(what) + " \"" + escaped_path(path) +
                                     "\": " + reason_text(written.error) + "\n");
      report_failed = true;
    }
  };
  write_report(command_line.report, "the report", reporting ? report.csv() : std::string());
  // What the report says in one line, on standard error only: the log on
  // standard output stays as it is.
  if (!command_line.report.empty() && !report_failed)
    platform::write_standard_error("shelvix: " + report.summary() + "\n");
  write_report(command_line.fixdat, "the fix DAT",
               command_line.fixdat.empty() ? std::string() : report.fixdat(run_description(command_line)));
  // A source directory that can't be read is no empty one: a script must
  // be able to tell a mistyped path or an unmounted drive.
  for (const SourceError& failed : summary.source_errors)
    platform::write_standard_error("shelvix: can't read directory \"" + escaped_path(failed.dir) +
                                   "\": " + reason_text(failed.error) + "\n");
  // A person at a terminal gets the counts at the end; a program that
  // reads standard error sees it unchanged.
  if (platform::stderr_is_terminal()) platform::write_standard_error("shelvix: " + summary_text(summary, args) + "\n");
  if (log_failed || report_failed) return LOG_FAILED;
  if (!journal_closed) return JOURNAL_FAILED;
  return summary.source_errors.empty() ? 0 : SOURCE_FAILED;
}

}  // namespace shelvix
