// One run of the windowed program: load the catalogue, run the engine on
// one worker thread, feed its lines to standard output and, in half-second
// batches, to whoever listens, and say when it is done. Knows no window.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/rename_engine.h"
#include "log_batch.h"
#include "run_status.h"

namespace shelvix::gui {

/// The outside world of a run. Each member has the real behaviour by
/// default; tests replace the ones they need to control.
struct RunHooks {
  /// Loads the catalogue at `path` (empty: the built-in one); throws on
  /// failure. Runs on the GUI thread.
  std::function<Catalogue(const std::string& path)> open_database;
  /// Runs the engine over `dirs`; runs on the worker thread.
  std::function<RunSummary(const std::vector<std::string>& dirs, const EventSink& on_file, const Args& args,
                           const Catalogue& catalogue, std::stop_token stop)>
      main_rename;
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

/// The log line that ends a run that Stop ended.
inline constexpr std::string_view STOPPED_LINE = "Stopped: the files not yet handled are left as they are.";

/// Owns the state of the window's runs and their one worker thread.
/// Everything except add_msg runs on the GUI thread.
class RunControl : public QObject {
  Q_OBJECT
 public:
  explicit RunControl(RunHooks hooks = {}, QObject* parent = nullptr);
  /// Stops a run that is under way before its next file and waits for
  /// that. Its queued lines and its completion are dropped.
  ~RunControl() override;

  /// Whether a run is active: set by an accepted start, cleared first
  /// thing in the completion step.
  bool is_rename_running() const { return is_rename_running_; }

  /// Starts a run, or returns false when one is active. Loads the
  /// catalogue here, on the calling thread; on failure reports "Database
  /// open error!" and completes at once, else starts the worker.
  bool start(RunRequest request);

  /// Asks the run to end after the file in hand; the completion step then
  /// runs as usual, with one more log line, STOPPED_LINE. Nothing happens
  /// when no run is active.
  void stop();

  /// The request of the last accepted start.
  const RunRequest& request() const { return request_; }

  /// The lines of the last run; read it only while no run is active.
  const RunRecord& record() const { return record_; }

  /// The log sink of a run: writes the line to standard output and queues
  /// it for lines_ready. Called on the worker thread, and on the GUI
  /// thread where no worker exists.
  void add_msg(std::string_view line);

 signals:
  /// Pending log lines, joined, each ending in "\n": at most one batch
  /// every half second during a run, and the rest (maybe none) in the
  /// completion step, right before finished().
  void lines_ready(const QString& text);
  /// The counts so far, at the start and then every half second while a
  /// run proceeds.
  void progress(const shelvix::gui::RunProgress& progress);
  /// The completion step is done: the guard is clear and every line of
  /// the run has gone out through lines_ready.
  void finished(const shelvix::gui::RunReport& report);

 private:
  void update_log(std::string_view line);
  void update_log();
  void start_worker();
  /// One file's event: its line in the log, its outcome in the counts and,
  /// for a file not in the catalogue or an error, in the problems; its
  /// reason, if any, on standard error. On the worker thread.
  void add_event(const FileEvent& event);
  RunProgress live_progress();
  /// The completion step: clears the guard, adds the line on how the run
  /// ended when it did not end normally, makes the final flush and emits
  /// finished().
  void finished_running(RunReport report);

  RunHooks hooks_;
  LogBatch batch_;
  bool is_rename_running_ = false;  // GUI thread only
  RunRequest request_;              // written at an accepted start, read by its worker
  Catalogue database_initial;       // the catalogue of the current run
  TimePoint started_;               // when the current run was accepted
  QTimer progress_timer_;
  // Stop's: the engine's token. The worker's own token, set when the
  // controller goes, is passed on to it.
  std::stop_source run_stop_;
  // Written by whichever thread calls add_msg; read by the GUI thread
  // only where no worker exists.
  RunRecord record_;
  std::mutex counts_mutex_;
  RunSummary live_counts_;  // guarded by counts_mutex_
  std::jthread worker_;
};

}  // namespace shelvix::gui
