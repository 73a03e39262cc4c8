/*
 * Turns snapshots of a run's or an undo's counts into the one status line. progress_text serves a
 * run under way and report_text a finished one, while undo_text covers both stages of an undo; all
 * three take their time format from elapsed_text. A run's counts are worded by the engine's
 * summary_text. The functions only read what they are given and keep nothing between calls.
 */
#include "run_status.h"

#include "engine/summary_text.h"

namespace shelvix::gui {
namespace {

QString counts_text(const RunProgress& progress, const Args& options) {
  return QString::fromStdString(summary_text(progress.counts, options));
}

// The newest failure's reason, after the counts, where there is one.
QString failure_text(const RunProgress& progress) {
  // The empty result lets callers append this text without testing for a failure first.
  if (progress.last_failure.empty()) return {};
  return QStringLiteral("  Last error: %1.").arg(QString::fromStdString(progress.last_failure));
}

// Why a run that handled nothing found no files, or empty when the source
// folder was there and simply held none.
QString source_problem(const RunSummary& counts, const QString& source_text) {
  // Comes before the error codes, since the messages below would otherwise quote an empty name.
  if (source_text.isEmpty()) return QStringLiteral("no source folder is given");
  // Only the first source error is told. A default error_code tests as false, so an empty list
  // leads to the empty result below.
  const std::error_code error = counts.source_errors.empty() ? std::error_code{} : counts.source_errors.front().error;
  if (!error) return {};
  // Comparing with std::errc matches by meaning, so a system's own code that maps to this
  // condition is recognised too.
  if (error == std::errc::no_such_file_or_directory)
    return QStringLiteral("the source folder \"%1\" does not exist").arg(source_text);
  if (error == std::errc::not_a_directory)
    return QStringLiteral("the source folder \"%1\" is not a folder").arg(source_text);
  return QStringLiteral("the source folder \"%1\" can't be read (%2)")
      .arg(source_text, QString::fromStdString(error.message()));
}

}  // namespace

QString elapsed_text(std::chrono::milliseconds elapsed) {
  // The cast cuts off the fraction: 59,999 ms shows as "0:59".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  const auto two = [](long long n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  if (seconds < 3600) return QStringLiteral("%1:%2").arg(seconds / 60).arg(two(seconds % 60));
  // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds, so "1:02:05". The shorter form
  // above ends at 3599 seconds, "59:59".
  return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(two(seconds / 60 % 60), two(seconds % 60));
}

QString progress_text(const RunProgress& progress, const Args& options) {
  return QStringLiteral("Running, %1: %2").arg(elapsed_text(progress.elapsed), counts_text(progress, options)) +
         failure_text(progress);
}

QString report_text(const RunReport& report, const Args& options, const QString& source_text,
                    const std::string& catalogue_path) {
  const QString elapsed = elapsed_text(report.progress.elapsed);
  QString counts = counts_text(report.progress, options);
  // Joined to the counts before the switch, so stopped and failed runs show it as well as
  // completed ones.
  if (!report.presence.empty())
    counts += QStringLiteral(".  Catalogue: %1").arg(QString::fromStdString(report.presence));
  switch (report.end) {
    // Leaves out the counts and the time, as no file was touched.
    case RunReport::End::CatalogueFailed: {
      const QString which = catalogue_path.empty()
                                ? QStringLiteral("the built-in catalogue")
                                : QStringLiteral("the catalogue \"%1\"").arg(QString::fromStdString(catalogue_path));
      return QStringLiteral("Nothing handled: %1 can't be loaded (%2).")
          .arg(which, QString::fromStdString(report.error));
    }
    case RunReport::End::EngineFailed:
      return QStringLiteral("Stopped on an error after %1: %2.").arg(elapsed, counts) + failure_text(report.progress);
    case RunReport::End::Stopped:
      return QStringLiteral("Stopped after %1: %2.").arg(elapsed, counts) + failure_text(report.progress);
    // The only end that goes on past the switch. A run stopped before its first file thus shows
    // its counts and is not explained as an empty or missing folder.
    case RunReport::End::Completed:
      break;
  }
  if (report.progress.counts.handled == 0) {
    const QString problem = source_problem(report.progress.counts, source_text);
    if (!problem.isEmpty()) return QStringLiteral("Nothing handled: %1.").arg(problem);
    return QStringLiteral("Finished in %1: the source folder holds no files.").arg(elapsed);
  }
  // The failure text is added after arg() has filled the markers, so a "%1" within a reason stays
  // as it is.
  return QStringLiteral("Finished in %1: %2.").arg(elapsed, counts) + failure_text(report.progress);
}

QString undo_text(const UndoReport& report, bool running) {
  // The counts in the command line's words.
  const QString counts = QStringLiteral("%1 %2, %3 left, %4 failed")
                             .arg(report.counts.taken_back)
                             .arg(report.testrun ? QStringLiteral("would be taken back") : QStringLiteral("taken back"))
                             .arg(report.counts.left)
                             .arg(report.counts.failed);
  const QString what = report.testrun ? QStringLiteral("Undo (test run)") : QStringLiteral("Undo");
  const QString elapsed = elapsed_text(report.elapsed);
  QString text;
  // The order decides which ending is told: while running, neither an error nor a stop is looked
  // at, and an error wins over a stop when both are set. A finished test run with counts 3, 1 and
  // 0 after two seconds reads "Undo (test run) finished in 0:02: 3 would be taken back, 1 left, 0
  // failed."
  if (running)
    text = QStringLiteral("%1 running, %2: %3").arg(what, elapsed, counts);
  else if (!report.error.empty())
    text = QStringLiteral("%1 stopped on an error after %2: %3.").arg(what, elapsed, counts);
  else if (report.counts.stopped)
    text = QStringLiteral("%1 stopped after %2: %3.").arg(what, elapsed, counts);
  else
    text = QStringLiteral("%1 finished in %2: %3.").arg(what, elapsed, counts);
  if (!report.last_failure.empty())
    text += QStringLiteral("  Last error: %1.").arg(QString::fromStdString(report.last_failure));
  return text;
}

}  // namespace shelvix::gui
