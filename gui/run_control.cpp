#include "run_control.h"

#include <QDateTime>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "catalogue/display.h"
#include "engine/change_journal.h"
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

// Lines on standard error, as the command line writes them: they are no
// log lines.
void to_standard_error(std::string_view line) {
  (void)platform::write_standard_error("shelvix_gui: " + std::string(line) + "\n");
}

}  // namespace

RunHooks::RunHooks()
    : open_database([](const std::string& path, unsigned threads) {
        // The catalogue's own lines on standard error (the files of a
        // catalogue directory it skips, the entries without SHA-1), as the
        // command line writes them.
        return shelvix::open_database(
            path, {}, [](std::string_view line) { (void)platform::write_standard_error(std::string(line) + "\n"); },
            threads);
      }),
      main_rename([](const std::vector<std::string>& dirs, const EventSink& on_file, const Args& args,
                     const Catalogue& catalogue, std::stop_token stop, Prefetch* prefetched) {
        return shelvix::main_rename(dirs, on_file, args, catalogue, std::move(stop), prefetched);
      }),
      undo_run([](const Journal& journal, const UndoSink& sink, bool testrun, std::stop_token stop) {
        return shelvix::undo_run(journal, sink, testrun, nullptr, std::move(stop));
      }),
      write_stdout(stdout_sink),
      clock(std::chrono::steady_clock::now) {}

RunControl::RunControl(RunHooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), started_(hooks_.clock()) {
  progress_timer_.setInterval(LogBatch::FLUSH_INTERVAL);
  connect(&progress_timer_, &QTimer::timeout, this, [this] {
    update_log();
    if (undoing_)
      emit undo_progress(live_undo());
    else
      emit progress(live_progress());
  });
}

RunControl::~RunControl() {
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

void RunControl::begin(bool undo) {
  is_rename_running_ = true;
  undoing_ = undo;
  started_ = hooks_.clock();
  record_ = {};
  {
    std::lock_guard lock(counts_mutex_);
    live_counts_ = {};
    live_undo_ = {};
    last_failure_.clear();
  }
  run_stop_ = {};
}

bool RunControl::start(RunRequest request) {
  if (is_rename_running_) return false;
  begin(false);
  request_ = std::move(request);
  last_ = {};
  last_.description = "the shelvix_gui run of " +
                      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")).toStdString() +
                      " over " + request_.source_dir;
  emit progress(live_progress());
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
    // The source folder is walked and read on a thread of its own while
    // the catalogue loads. The window's journal is kept in memory: it
    // creates no file.
    std::optional<Prefetch> prefetch;
    if (may_read_before_catalogue(request_.args, false)) prefetch.emplace(request_.source_dir, run_stop_.get_token());
    // The catalogue loads here, so that a large one keeps the window
    // responsive; it lives as long as the run, and on for its report.
    std::unique_ptr<Catalogue> catalogue;
    try {
      catalogue = std::make_unique<Catalogue>(hooks_.open_database(request_.catalogue_path, request_.args.threads));
    } catch (...) {
      prefetch.reset();  // what it read goes unused
      report = ended(RunReport::End::CatalogueFailed, describe(std::current_exception()));
      add_problem("Database open error!");
      to_standard_error(catalogue_error_line(request_.catalogue_path, report.error));
    }
    if (catalogue) {
      last_.report = std::make_unique<CollectionReport>(*catalogue);
      // The journal in memory, for the window's undo; a test run changes
      // nothing and keeps none.
      Args args = request_.args;
      MemoryJournalOutput journal_text;
      std::optional<JournalWriter> journal;
      try {
        // Nothing to journal without a source folder, and no absolute
        // directory to name.
        if (!args.testrun && !request_.source_dir.empty()) {
          std::vector<std::string> roots{journal_root(request_.source_dir)};
          if (args.copy) roots.push_back(journal_root(args.dest_dir));
          journal.emplace(journal_text, roots);
          args.journal = &*journal;
        }
        report.progress.counts = hooks_.main_rename(
            {request_.source_dir},
            [this](const FileEvent& event) {
              last_.report->add(event);
              add_event(event);
            },
            args, *catalogue, run_stop_.get_token(), prefetch ? &*prefetch : nullptr);
        if (report.progress.counts.stopped) report.end = RunReport::End::Stopped;
      } catch (...) {
        report.end = RunReport::End::EngineFailed;
        report.error = describe(std::current_exception());
        std::lock_guard lock(counts_mutex_);
        report.progress.counts = live_counts_;
      }
      // Even after a failure: the changes made so far can be taken back.
      if (journal) {
        try {
          journal->close();
          last_.journal = read_journal(journal_text.text);
        } catch (const JournalError& e) {
          to_standard_error(std::string("the run's journal can't be read back, so the run can't be undone: ") +
                            e.what());
        }
        const auto made = [](const JournalEntry& entry) { return entry.state != JournalEntry::State::Failed; };
        if (last_.journal && std::none_of(last_.journal->entries.begin(), last_.journal->entries.end(), made))
          last_.journal.reset();
      }
      // The have/total figure for the status line, here rather than on
      // the GUI thread: it walks the whole catalogue.
      if (report.progress.counts.handled > 0) {
        const CollectionReport::Tally tally = last_.report->tally();
        if (tally.entries > 0) report.presence = CollectionReport::presence_text(tally);
      }
      last_.catalogue = std::move(catalogue);
    }
    // The controller is going away: nobody is left to complete the run.
    if (closing.stop_requested()) return;
    QMetaObject::invokeMethod(
        this, [this, report = std::move(report)]() mutable { finished_running(std::move(report)); },
        Qt::QueuedConnection);
  });
}

bool RunControl::start_undo(bool testrun) {
  if (is_rename_running_ || !last_.journal) return false;
  begin(true);
  // The report tells what the run found, which a real undo changes.
  if (!testrun) {
    last_.report.reset();
    last_.catalogue.reset();
  }
  emit undo_progress(live_undo());
  if (worker_.joinable()) worker_.join();
  try {
    start_undo_worker(testrun);
  } catch (...) {
    UndoReport report;
    report.testrun = testrun;
    report.error = "can't start the undo: " + describe(std::current_exception());
    finished_undo(std::move(report));
    return true;
  }
  progress_timer_.start();
  return true;
}

void RunControl::start_undo_worker(bool testrun) {
  worker_ = std::jthread([this, testrun](std::stop_token closing) {
    std::stop_callback pass_on(closing, [this] { run_stop_.request_stop(); });
    UndoReport report;
    report.testrun = testrun;
    try {
      report.counts = hooks_.undo_run(
          *last_.journal, [this](const UndoEvent& event) { add_undo_event(event); }, testrun, run_stop_.get_token());
    } catch (...) {
      report.error = describe(std::current_exception());
      std::lock_guard lock(counts_mutex_);
      report.counts = live_undo_;
    }
    if (closing.stop_requested()) return;
    QMetaObject::invokeMethod(
        this, [this, report = std::move(report)]() mutable { finished_undo(std::move(report)); }, Qt::QueuedConnection);
  });
}

void RunControl::add_undo_event(const UndoEvent& event) {
  const std::string line = undo_line(event);
  // As the command line does: the reason beside the line, for whoever
  // reads standard error, and in the status line.
  std::string why = undo_failure_line(event);
  if (event.kind == UndoEvent::Kind::Failed) {
    add_problem(line);
    to_standard_error(why);
  } else {
    add_msg(line);
  }
  std::lock_guard lock(counts_mutex_);
  live_undo_.count(event.kind);
  if (!why.empty()) last_failure_ = std::move(why);
}

UndoReport RunControl::live_undo() {
  UndoReport now;
  {
    std::lock_guard lock(counts_mutex_);
    now.counts = live_undo_;
    now.last_failure = last_failure_;
  }
  now.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(hooks_.clock() - started_);
  return now;
}

void RunControl::finished_undo(UndoReport report) {
  is_rename_running_ = false;
  undoing_ = false;
  progress_timer_.stop();
  const UndoReport now = live_undo();
  report.elapsed = now.elapsed;
  report.last_failure = now.last_failure;
  if (report.counts.stopped) add_msg(UNDO_STOPPED_LINE);
  if (!report.error.empty()) add_problem("ERROR: the undo stopped: " + report.error);
  // Kept while some change is still to be taken back: a test, or what was
  // left, failed or not reached, which a later undo may take back.
  const bool all_back = !report.testrun && !report.counts.stopped && report.error.empty() && report.counts.left == 0 &&
                        report.counts.failed == 0;
  if (all_back) last_.journal.reset();
  update_log();
  emit undo_finished(report);
}

void RunControl::add_msg(std::string_view line) {
  // A standard output that fails (a reader that went away) is no reason
  // to stop: the window's log stays the record of the run.
  (void)hooks_.write_stdout(line);
  record_.all.append(line);
  record_.all += '\n';
  batch_.add(line);
}

void RunControl::add_problem(std::string_view line) {
  add_msg(line);
  record_.problems.append(line);
  record_.problems += '\n';
}

void RunControl::add_event(const FileEvent& event) {
  const std::string line = log_line(event);
  const Outcome outcome = event.outcome();
  if (outcome == Outcome::NotInCatalogue || outcome == Outcome::ReadError || outcome == Outcome::Error)
    add_problem(line);
  else
    add_msg(line);
  // As the command line does: the reason beside the line, for whoever
  // reads standard error, and in the status line.
  std::string why = reason_line(event);
  if (!why.empty()) to_standard_error(why);
  std::lock_guard lock(counts_mutex_);
  live_counts_.count(outcome);
  if (!why.empty()) last_failure_ = std::move(why);
}

RunProgress RunControl::live_progress() {
  RunProgress now;
  {
    std::lock_guard lock(counts_mutex_);
    now.counts = live_counts_;
    now.last_failure = last_failure_;
  }
  now.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(hooks_.clock() - started_);
  return now;
}

void RunControl::update_log() {
  const std::string text = batch_.take_all();
  if (!text.empty()) emit lines_ready(QString::fromStdString(text));
}

void RunControl::finished_running(RunReport report) {
  is_rename_running_ = false;
  progress_timer_.stop();
  const RunProgress now = live_progress();
  report.progress.elapsed = now.elapsed;
  report.progress.last_failure = now.last_failure;
  if (report.end == RunReport::End::Stopped) add_msg(STOPPED_LINE);
  if (report.end == RunReport::End::EngineFailed) add_problem("ERROR: the rename task stopped: " + report.error);
  update_log();
  emit finished(report);
}

}  // namespace shelvix::gui
