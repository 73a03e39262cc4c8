#include "run_control.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <exception>
#include <utility>

#include "catalogue.h"
#include "main_window.h"
#include "source_dir.h"

namespace shelvix::gui {
namespace {

// Thrown out of the log sink to end a run whose window is going away. Not
// a std::exception, so that nothing on the way mistakes it for a failure.
struct RunStopped {};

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
    : open_database([] { shelvix::open_database(args); }),
      main_rename([](const std::vector<std::string>& dirs, const LogSink& sink) { shelvix::main_rename(dirs, sink); }),
      write_stdout(stdout_sink),
      clock(std::chrono::steady_clock::now),
      show_done(show_done_box) {}

void show_done_box(QWidget* window) {
  QMessageBox::information(window, QStringLiteral("Done"), QStringLiteral("Finished the rename task!"));
}

RunControl::RunControl(MainWindow& window, RunHooks hooks)
    : window_(window), hooks_(std::move(hooks)), batch_(hooks_.clock) {}

RunControl::~RunControl() {
  stopping_ = true;
  if (worker_.joinable()) worker_.join();
}

void RunControl::button_press_rename() {
  if (is_rename_running_) return;
  is_rename_running_ = true;

  window_.set_options(args);
  std::string dir = source_directory(window_.source_text().toStdString());
  if (!has_text_area_) {
    window_.add_log_area();
    has_text_area_ = true;
  }
  window_.clear_log();

  try {
    hooks_.open_database();
  } catch (...) {
    add_msg("Database open error!");
    finished_running({});
    return;
  }
  try {
    start_worker(std::move(dir));
  } catch (...) {
    finished_running("can't start the rename task: " + describe(std::current_exception()));
  }
}

void RunControl::start_worker(std::string dir) {
  // The previous worker queued its completion as its last act, and that
  // completion has run, so this join returns at once.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this, dir = std::move(dir)] {
    std::string error;
    try {
      hooks_.main_rename({dir}, [this](std::string_view line) {
        add_msg(line);
        if (stopping_) throw RunStopped{};
      });
    } catch (const RunStopped&) {
      return;
    } catch (...) {
      error = describe(std::current_exception());
    }
    if (stopping_) return;
    // Queued behind every hand-over of this run, so the final flush comes
    // after all of them.
    QMetaObject::invokeMethod(
        this, [this, error = std::move(error)] { finished_running(error); }, Qt::QueuedConnection);
  });
}

void RunControl::add_msg(std::string_view line) {
  hooks_.write_stdout(line);
  update_log(line);
}

void RunControl::update_log(std::string_view line) {
  batch_.add(line, [this](std::string text) {
    // Where no worker exists (the catalogue error, the completion step)
    // the caller is the GUI thread and the completion follows at once:
    // appending directly keeps the line ahead of a next press.
    if (QThread::currentThread() == thread()) {
      window_.append_log(QString::fromStdString(text));
      return true;
    }
    return QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(text)] { window_.append_log(text); }, Qt::QueuedConnection);
  });
}

void RunControl::update_log() {
  window_.append_log(QString::fromStdString(batch_.take_all()));
}

void RunControl::finished_running(const std::string& error) {
  is_rename_running_ = false;
  if (!error.empty()) add_msg("ERROR: the rename task stopped: " + error);
  update_log();
  // Draw the last lines before the box takes over.
  window_.repaint();
  hooks_.show_done(&window_);
  window_.raise();
  window_.activateWindow();
}

}  // namespace shelvix::gui
