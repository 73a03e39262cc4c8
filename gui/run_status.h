// The status line under the log: live counts while a run proceeds, and how
// it ended once it is done.
#pragma once

#include <QString>
#include <chrono>
#include <string>

#include "engine/rename_engine.h"
#include "engine/undo.h"

namespace shelvix::gui {

/// The counts of a run so far and the time since its start.
struct RunProgress {
  RunSummary counts;
  std::chrono::milliseconds elapsed{0};
  /// Why the newest failure that said why failed, as the command line
  /// writes it on standard error; empty when none did.
  std::string last_failure;
};

/// How a run ended, with its counts.
struct RunReport {
  enum class End {
    Completed,        ///< the engine went through the whole tree
    Stopped,          ///< Stop ended it before the tree was done
    CatalogueFailed,  ///< the catalogue could not be loaded; no file was touched
    EngineFailed,     ///< an error escaped the engine
  };
  End end = End::Completed;
  RunProgress progress;
  std::string error;  ///< what went wrong, for CatalogueFailed and EngineFailed
  /// What the collection has of the catalogue, such as "3 of 4 entries
  /// present (75 %)"; empty where no file was handled.
  std::string presence;
};

/// How an undo went, or goes: its counts so far and how it ended.
struct UndoReport {
  UndoSummary counts;
  bool testrun = false;
  std::chrono::milliseconds elapsed{0};
  std::string error;  ///< what escaped the undo, which ended it
  /// Why the newest failure failed, as on standard error; empty when none did.
  std::string last_failure;
};

/// Elapsed time as "m:ss", or "h:mm:ss" from an hour on.
QString elapsed_text(std::chrono::milliseconds elapsed);

/// The status line while a run proceeds.
QString progress_text(const RunProgress& progress, const Args& options);

/// The status line once a run has ended: how it ended and its counts with
/// what the collection has of the catalogue (RunReport::presence), or,
/// where nothing was handled, the plain reason. `source_text` is the source
/// field's text and `catalogue_path` the catalogue asked for (empty for
/// the built-in one).
QString report_text(const RunReport& report, const Args& options, const QString& source_text,
                    const std::string& catalogue_path);

/// The status line of an undo: while it proceeds (`running`), and once
/// it has ended, with its counts.
QString undo_text(const UndoReport& report, bool running);

}  // namespace shelvix::gui
