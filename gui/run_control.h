// What a press of Rename does: read the window, load the catalogue, run the
// engine on one worker thread, feed its lines to standard output and, in
// half-second batches, to the log area, and end with the "Done" box.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/rename_engine.h"
#include "log_batch.h"

class QWidget;

namespace shelvix::gui {

class MainWindow;

/// What the window's settings say about one run: the run options and the
/// user catalogue, which counts only while `usealtdb` is set.
struct WindowSettings {
  Args args;
  bool usealtdb = false;
  std::string database;

  /// The catalogue path to load: empty for the built-in one.
  std::string catalogue_path() const { return usealtdb ? database : std::string(); }
};

/// The outside world of a run. Each member has the real behaviour by
/// default; tests replace the ones they need to control.
struct RunHooks {
  /// Loads the catalogue at `path` (empty: the built-in one); throws on
  /// failure. Runs on the GUI thread.
  std::function<Catalogue(const std::string& path)> open_database;
  /// Runs the engine over `dirs`; runs on the worker thread.
  std::function<void(const std::vector<std::string>& dirs, const LogSink& sink, const Args& args,
                     const Catalogue& catalogue, std::stop_token stop)>
      main_rename;
  /// Writes one line and a line end to standard output at once.
  LogSink write_stdout;
  /// The clock of the half-second batching.
  Clock clock;
  /// Shows the modal "Done" box over `window` and returns once it is
  /// dismissed.
  std::function<void(QWidget* window)> show_done;

  RunHooks();
};

/// The real "Done" box.
void show_done_box(QWidget* window);

/// Owns the run state of one window and its one worker thread. Everything
/// except add_msg runs on the GUI thread.
class RunControl : public QObject {
 public:
  RunControl(MainWindow& window, RunHooks hooks);
  /// Stops a run that is under way at its next log line, after the file
  /// operation in hand has finished, and waits for that. Queued appends
  /// and the completion of that run are dropped.
  ~RunControl() override;

  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  /// The Rename button's handler. Ignored while a run is active; else
  /// reads the options, prepares the log area, loads the catalogue and
  /// starts the worker, or on a failed load reports "Database open error!"
  /// and completes at once.
  void button_press_rename();

  /// The log sink of a run: writes the line to standard output and queues
  /// it for the log area. Called on the worker thread, and on the GUI
  /// thread where no worker exists.
  void add_msg(std::string_view line);

  /// The completion step: clears the guard, reports `error` (what stopped
  /// the engine, empty when it returned normally) as one log line, makes
  /// the final flush and shows the "Done" box.
  void finished_running(const std::string& error);

  /// Whether a run is active (GUI thread only).
  bool is_rename_running() const { return is_rename_running_; }
  /// The settings of the last accepted press.
  const WindowSettings& settings() const { return settings_; }

 private:
  void update_log(std::string_view line);
  void update_log();
  void start_worker(std::string dir);

  MainWindow& window_;
  RunHooks hooks_;
  LogBatch batch_;
  bool is_rename_running_ = false;  // GUI thread only
  bool has_text_area_ = false;      // GUI thread only
  WindowSettings settings_;         // written at an accepted press, read by its worker
  Catalogue database_initial;       // the catalogue of the current run
  std::jthread worker_;
};

}  // namespace shelvix::gui
