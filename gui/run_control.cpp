#include "run_control.h"

#include <QMetaObject>
#include <QThread>
#include <exception>
#include <utility>

#include "engine/log_text.h"
#include "platform/platform.h"
#include "stdout_sink.h"

namespace shelvix::gui {
namespace {

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') return e.what();
  } catch (...) {
  }
  return "unknown error";
}

RunReport ended(RunReport::End end, std::string error) {
  RunReport report;
  report.end = end;
  report.error = std::move(error);
  return report;
}

}  // namespace

RunHooks::RunHooks()
    : open_database([](const std::string& path) { return shelvix::open_database(path); }),
      main_rename([](const std::vector<std::string>& dirs, const EventSink& on_file, const Args& args,
                     const Catalogue& catalogue, std::stop_token stop) {
        return shelvix::main_rename(dirs, on_file, args, catalogue, std::move(stop));
      }),
      write_stdout(stdout_sink),
      clock(std::chrono::steady_clock::now) {}

RunControl::RunControl(RunHooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), batch_(hooks_.clock), started_(hooks_.clock()) {
  progress_timer_.setInterval(std::chrono::milliseconds(500));
  connect(&progress_timer_, &QTimer::timeout, this, [this] { emit progress(live_progress()); });
}

RunControl::~RunControl() {
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

bool RunControl::start(RunRequest request) {
  if (is_rename_running_) return false;
  is_rename_running_ = true;
  request_ = std::move(request);
  started_ = hooks_.clock();
  record_ = {};
  {
    std::lock_guard lock(counts_mutex_);
    live_counts_ = {};
  }
  run_stop_ = {};
  emit progress(live_progress());

  try {
    database_initial = hooks_.open_database(request_.catalogue_path);
  } catch (...) {
    add_msg("Database open error!");
    record_.problems += "Database open error!\n";
    finished_running(ended(RunReport::End::CatalogueFailed, describe(std::current_exception())));
    return true;
  }
  try {
    start_worker();
  } catch (...) {
    finished_running(
        ended(RunReport::End::EngineFailed, "can't start the rename task: " + describe(std::current_exception())));
    return true;
  }
  progress_timer_.start();
  return true;
}

void RunControl::stop() {
  if (is_rename_running_) run_stop_.request_stop();
}

void RunControl::start_worker() {
  // The previous worker queued its completion as its last act, and that
  // completion has run, so this join returns at once.
  if (worker_.joinable()) worker_.join();
  worker_ = std::jthread([this](std::stop_token closing) {
    // Closing the window stops the engine as Stop does.
    std::stop_callback pass_on(closing, [this] { run_stop_.request_stop(); });
    RunReport report;
    try {
      report.progress.counts = hooks_.main_rename(
          {request_.source_dir}, [this](const FileEvent& event) { add_event(event); }, request_.args, database_initial,
          run_stop_.get_token());
      if (report.progress.counts.stopped) report.end = RunReport::End::Stopped;
    } catch (...) {
      report.end = RunReport::End::EngineFailed;
      report.error = describe(std::current_exception());
      std::lock_guard lock(counts_mutex_);
      report.progress.counts = live_counts_;
    }
    // The controller is going away: nobody is left to complete the run.
    if (closing.stop_requested()) return;
    // Queued behind every hand-over of this run, so the final flush comes
    // after all of them.
    QMetaObject::invokeMethod(
        this, [this, report = std::move(report)]() mutable { finished_running(std::move(report)); },
        Qt::QueuedConnection);
  });
}

void RunControl::add_msg(std::string_view line) {
  // A standard output that fails (a reader that went away) is no reason
  // to stop: the window's log stays the record of the run.
  (void)hooks_.write_stdout(line);
  record_.all.append(line);
  record_.all += '\n';
  update_log(line);
}

void RunControl::add_event(const FileEvent& event) {
  const std::string line = log_line(event);
  add_msg(line);
  const Outcome outcome = event.outcome();
  if (outcome == Outcome::NotInCatalogue || outcome == Outcome::ReadError || outcome == Outcome::Error) {
    record_.problems += line;
    record_.problems += '\n';
  }
  // As the command line does: the reason beside the line, for whoever
  // reads standard error.
  if (const std::string why = reason_line(event); !why.empty())
    (void)platform::write_standard_error("shelvix_gui: " + why + "\n");
  std::lock_guard lock(counts_mutex_);
  live_counts_.count(outcome);
}

RunProgress RunControl::live_progress() {
  RunProgress now;
  {
    std::lock_guard lock(counts_mutex_);
    now.counts = live_counts_;
  }
  now.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(hooks_.clock() - started_);
  return now;
}

void RunControl::update_log(std::string_view line) {
  batch_.add(line, [this](std::string text) {
    // Where no worker exists (the catalogue error, the completion step)
    // the caller is the GUI thread and the completion follows at once:
    // handing over directly keeps the line ahead of a next start.
    if (QThread::currentThread() == thread()) {
      emit lines_ready(QString::fromStdString(text));
      return true;
    }
    return QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(text)] { emit lines_ready(text); }, Qt::QueuedConnection);
  });
}

void RunControl::update_log() {
  emit lines_ready(QString::fromStdString(batch_.take_all()));
}

void RunControl::finished_running(RunReport report) {
  is_rename_running_ = false;
  progress_timer_.stop();
  report.progress.elapsed = live_progress().elapsed;
  if (report.end == RunReport::End::Stopped) add_msg(STOPPED_LINE);
  if (report.end == RunReport::End::EngineFailed) {
    const std::string line = "ERROR: the rename task stopped: " + report.error;
    add_msg(line);
    record_.problems += line + "\n";
  }
  update_log();
  emit finished(report);
}

}  // namespace shelvix::gui
