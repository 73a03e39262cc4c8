#include "run_control.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <exception>
#include <utility>

#include "main_window.h"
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

}  // namespace

RunHooks::RunHooks()
    : open_database([](const std::string& path) { return shelvix::open_database(path); }),
      main_rename([](const std::vector<std::string>& dirs, const LogSink& sink, const Args& args,
                     const Catalogue& catalogue,
                     std::stop_token stop) { shelvix::main_rename(dirs, sink, args, catalogue, std::move(stop)); }),
      write_stdout([](std::string_view line) { stdout_sink(line); }),
      clock(std::chrono::steady_clock::now),
      show_done(show_done_box) {}

void show_done_box(QWidget* window) {
  QMessageBox::information(window, QStringLiteral("Done"), QStringLiteral("Finished the rename task!"));
}

RunControl::RunControl(MainWindow& window, RunHooks hooks)
    : window_(window), hooks_(std::move(hooks)), batch_(hooks_.clock) {}

RunControl::~RunControl() {
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

void RunControl::button_press_rename() {
  if (is_rename_running_) return;
  is_rename_running_ = true;

  window_.set_options(settings_);
  std::string dir = platform::without_trailing_separator(window_.source_text().toStdString());
  if (!has_text_area_) {
    window_.add_log_area();
    has_text_area_ = true;
  }
  window_.clear_log();

  try {
    database_initial = hooks_.open_database(settings_.catalogue_path());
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
  worker_ = std::jthread([this, dir = std::move(dir)](std::stop_token stop) {
    std::string error;
    try {
      hooks_.main_rename(
          {dir}, [this](std::string_view line) { add_msg(line); }, settings_.args, database_initial, stop);
    } catch (...) {
      error = describe(std::current_exception());
    }
    // The window is going away: its completion would find no window.
    if (stop.stop_requested()) return;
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
