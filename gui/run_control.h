// One run of the windowed program: load the catalogue and run the engine
// on one worker thread, feed its lines to standard output and, every half
// second, to whoever listens, and say when it is done. Knows no window.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/collection_report.h"
#include "engine/prefetch.h"
#include "engine/rename_engine.h"
#include "engine/undo.h"
#include "log_batch.h"
#include "run_status.h"

namespace shelvix::gui {

/// The outside world of a run. Each member has the real behaviour by
/// default; tests replace the ones they need to control.
struct RunHooks {
  /// Loads the catalogue at `path` (empty: the built-in one) with
  /// `threads` threads; throws on failure. Runs on the worker thread.
  std::function<Catalogue(const std::string& path, unsigned threads)> open_database;
  /// Runs the engine over `dirs`, starting with what `prefetched` (if
  /// any) read of the first while the catalogue loaded; runs on the worker
  /// thread.
  std::function<RunSummary(const std::vector<std::string>& dirs, const EventSink& on_file, const Args& args,
                           const Catalogue& catalogue, std::stop_token stop, Prefetch* prefetched)>
      main_rename;
  /// Takes a journalled run back (see shelvix::undo_run); runs on the
  /// worker thread.
  std::function<UndoSummary(const Journal& journal, const UndoSink& sink, bool testrun, std::stop_token stop)> undo_run;
  /// Writes one line and a line end to standard output at once; false
  /// when standard output did not take it.
  std::function<bool(std::string_view line)> write_stdout;
  /// The clock of the half-second batching and of the elapsed time.
  Clock clock;

  RunHooks();
};

/// What one run is given, by value: the run options, the one source
/// directory in the form the engine expects, and the catalogue to load
/// (empty for the built-in one).
struct RunRequest {
  Args args;
  std::string source_dir;
  std::string catalogue_path;
};

/// The lines of one run, kept for saving: every line, and apart from them
/// the lines of files not in the catalogue and of errors, which are what a
/// collector goes hunting for. Each line ends in "\n".
struct RunRecord {
  std::string all;
  std::string problems;
};

/// What the last run leaves for the actions after it, kept until the next
/// run (or an undo) starts.
struct LastRun {
  /// The catalogue the run used, which the report refers to.
  std::unique_ptr<Catalogue> catalogue;
  /// What the collection has and lacks, from the run's file events; null
  /// where no catalogue was loaded.
  std::unique_ptr<CollectionReport> report;
  /// The run in words, for the fix DAT's header: when, and over which
  /// source folder.
  std::string description;
  /// The journal of the changes the run made, read back from memory;
  /// nothing for a test run and a run that made none.
  std::optional<Journal> journal;
};

/// The log line that ends a run that Stop ended.
inline constexpr std::string_view STOPPED_LINE = "Stopped: the files not yet handled are left as they are.";
/// The log line that ends an undo that Stop ended.
inline constexpr std::string_view UNDO_STOPPED_LINE = "Stopped: the changes not yet taken back are left as they are.";

/// Owns the state of the window's runs and their one worker thread.
/// Everything except add_msg runs on the GUI thread.
class RunControl : public QObject {
  Q_OBJECT
 public:
  explicit RunControl(RunHooks hooks = {}, QObject* parent = nullptr);
  /// Stops a run that is under way before its next file and waits for
  /// that. Its queued lines and its completion are dropped.
  ~RunControl() override;

  /// Whether a run or an undo is active: set by an accepted start,
  /// cleared first thing in the completion step.
  bool is_rename_running() const { return is_rename_running_; }

  /// Starts a run, or returns false when one is active. The worker loads
  /// the catalogue, then runs the engine; when the catalogue fails, the
  /// run reports "Database open error!" and completes.
  bool start(RunRequest request);

  /// Takes the changes of the last run back, as `--undo` does with a
  /// journal file, on the worker thread: each change's line goes to the log
  /// and standard output, and undo_finished() ends it. `testrun` changes
  /// nothing and tells what would be done. Returns false, doing nothing,
  /// while a run is active or where no journal is kept. A real undo drops the run's
  /// report, which no longer describes the collection; its journal is kept
  /// only where a change was left or failed, so that a later undo can take
  /// back the rest.
  bool start_undo(bool testrun);

  /// Asks the run to end after the file in hand; the completion step then
  /// runs as usual, with one more log line, STOPPED_LINE. Nothing happens
  /// when no run is active.
  void stop();

  /// The request of the last accepted start.
  const RunRequest& request() const { return request_; }

  /// The lines of the last run; read it only while no run is active.
  const RunRecord& record() const { return record_; }

  /// What the last run left; read it only while no run is active.
  const LastRun& last_run() const { return last_; }

  /// Writes a line of the run to standard output, keeps it in the record
  /// and queues it for lines_ready. Called on the worker thread, and on
  /// the GUI thread in the completion step.
  void add_msg(std::string_view line);

 signals:
  /// Pending log lines, joined, each ending in "\n": the lines that came
  /// in the last half second, at each tick of the timer during a run, and
  /// the rest (maybe none) in the completion step, right before
  /// finished().
  void lines_ready(const QString& text);
  /// The counts so far, at the start and then every half second while a
  /// run proceeds.
  void progress(const shelvix::gui::RunProgress& progress);
  /// The completion step is done: the guard is clear and every line of
  /// the run has gone out through lines_ready.
  void finished(const shelvix::gui::RunReport& report);
  /// The counts of an undo so far, every half second while it proceeds.
  void undo_progress(const shelvix::gui::UndoReport& progress);
  /// An undo's completion step is done, as finished() is for a run.
  void undo_finished(const shelvix::gui::UndoReport& report);

 private:
  /// Hands the pending lines, if any, to lines_ready.
  void update_log();
  void start_worker();
  void start_undo_worker(bool testrun);
  /// One file's event: its line in the log, its outcome in the counts and,
  /// for a file not in the catalogue or an error, in the problems; its
  /// reason, if any, on standard error and in the status line. On the
  /// worker thread.
  void add_event(const FileEvent& event);
  /// A line that is a problem of its own, such as "Database open error!".
  void add_problem(std::string_view line);
  RunProgress live_progress();
  /// The completion step: clears the guard, adds the line on how the run
  /// ended when it did not end normally, makes the final flush and emits
  /// finished().
  void finished_running(RunReport report);
  /// Starts the guard, the clock and the record of a run or an undo.
  void begin(bool undo);
  /// One change taken back (or not): its line, its count and, for a
  /// failure, its reason. On the worker thread.
  void add_undo_event(const UndoEvent& event);
  UndoReport live_undo();
  void finished_undo(UndoReport report);

  RunHooks hooks_;
  LogBatch batch_;
  bool is_rename_running_ = false;  // GUI thread only
  bool undoing_ = false;            // GUI thread only: the active run is an undo
  RunRequest request_;              // written at an accepted start, read by its worker
  TimePoint started_;               // when the current run was accepted
  // Ticks every half second during a run: the pending lines, then the
  // counts, go to the window.
  QTimer progress_timer_;
  // Stop's: the engine's token. The worker's own token, set when the
  // controller goes, is passed on to it.
  std::stop_source run_stop_;
  // Written by whichever thread calls add_msg; read by the GUI thread
  // only where no worker exists.
  RunRecord record_;
  std::mutex counts_mutex_;
  RunSummary live_counts_;    // guarded by counts_mutex_
  std::string last_failure_;  // guarded by counts_mutex_: the newest reason of a failure
  UndoSummary live_undo_;     // guarded by counts_mutex_
  // Written by the worker of a run and handed to the GUI thread with its
  // completion; read by the worker of an undo, which no GUI code touches
  // while it runs.
  LastRun last_;
  std::jthread worker_;
};

}  // namespace shelvix::gui
