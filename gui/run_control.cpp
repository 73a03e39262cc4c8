#include "run_control.h"

#include <QMetaObject>
#include <QThread>
#include <exception>
#include <utility>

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

}  // namespace

RunHooks::RunHooks()
    : open_database([](const std::string& path) { return shelvix::open_database(path); }),
      main_rename([](const std::vector<std::string>& dirs, const LogSink& sink, const Args& args,
                     const Catalogue& catalogue, std::stop_token stop, const OutcomeSink& on_outcome) {
        return shelvix::main_rename(dirs, sink, args, catalogue, std::move(stop), on_outcome);
      }),
      write_stdout(stdout_sink),
      clock(std::chrono::steady_clock::now) {}

RunControl::RunControl(RunHooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), batch_(hooks_.clock) {}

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

  try {
    database_initial = hooks_.open_database(request_.catalogue_path);
  } catch (...) {
    add_msg("Database open error!");
    finished_running({});
    return true;
  }
  try {
    start_worker();
  } catch (...) {
    finished_running("can't start the rename task: " + describe(std::current_exception()));
  }
  return true;
}

void RunControl::start_worker() {
  // The previous worker queued its completion as its last act, and that
  // completion has run, so this join returns at once.
  if (worker_.joinable()) worker_.join();
  worker_ = std::jthread([this](std::stop_token stop) {
    std::string error;
    try {
      hooks_.main_rename({request_.source_dir}, [this](std::string_view line) { add_msg(line); }, request_.args,
                         database_initial, stop, {});
    } catch (...) {
      error = describe(std::current_exception());
    }
    // The controller is going away: nobody is left to complete the run.
    if (stop.stop_requested()) return;
    // Queued behind every hand-over of this run, so the final flush comes
    // after all of them.
    QMetaObject::invokeMethod(
        this, [this, error = std::move(error)] { finished_running(error); }, Qt::QueuedConnection);
  });
}

void RunControl::add_msg(std::string_view line) {
  // A standard output that fails (a reader that went away) is no reason
  // to stop: the window's log stays the record of the run.
  (void)hooks_.write_stdout(line);
  update_log(line);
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

void RunControl::finished_running(const std::string& error) {
  is_rename_running_ = false;
  if (!error.empty()) add_msg("ERROR: the rename task stopped: " + error);
  update_log();
  emit finished();
}

}  // namespace shelvix::gui
