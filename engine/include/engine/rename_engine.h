// The rename engine: walks source directories, identifies every file by
// its content and reports, copies or renames it, one log line per file.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/args.h"

namespace shelvix {

struct Catalogue;

/// Receives one log line, without a line end. Called on the engine's
/// thread, once per file, in the order of handling.
using LogSink = std::function<void(std::string_view line)>;

/// What became of one file; each log line stands for exactly one.
enum class Outcome {
  ReadError,       ///< "ERROR: can't open file "
  NotInCatalogue,  ///< "not in database: "
  Found,           ///< a test run's "found: "
  Renamed,
  Copied,
  AlreadyNamed,   ///< "already have correct name: ", "name is ok: "
  AlreadyExists,  ///< "already exists: ": another file has the name
  Error,          ///< a found file whose rename or copy failed, or whose entry has no name
};

/// Receives each file's outcome right after its log line.
using OutcomeSink = std::function<void(Outcome outcome)>;

/// A source directory that contributed nothing because it could not be
/// listed at all.
struct SourceError {
  std::string dir;        ///< as given to main_rename
  std::error_code error;  ///< why: missing, not a directory, no permission, ...
};

/// The counts of a run so far, by outcome.
struct RunSummary {
  std::size_t handled = 0;           ///< files handled: one log line each
  std::size_t found = 0;             ///< files whose content the catalogue knows
  std::size_t changed = 0;           ///< renamed or copied
  std::size_t not_in_catalogue = 0;  ///< content unknown to the catalogue
  std::size_t already_named = 0;     ///< already carrying their catalogue name
  std::size_t errors = 0;            ///< files that gave an "ERROR: " line
  bool stopped = false;              ///< the stop token ended the run early
  /// Each source directory that could not be listed (missing, not a
  /// directory, no permission), in the order walked; empty when each was.
  /// Subdirectories met by the walk are not counted here.
  std::vector<SourceError> source_errors;

  void count(Outcome outcome);
};

/// Walks each directory in order, depth-first and bottom-up, and handles
/// every file with `options` and `catalogue`. A directory that can't be
/// listed contributes nothing (a source directory gives a SourceError in
/// the counts). A file that fails gives its error line;
/// nothing stops the run but `stop`, which is checked before each file, so
/// that the file in hand is always finished. Returns the counts.
RunSummary main_rename(const std::vector<std::string>& dirs, const LogSink& logging_func, const Args& options,
                       const Catalogue& catalogue, std::stop_token stop = {}, const OutcomeSink& on_outcome = {});

}  // namespace shelvix
