#include "run_status.h"

#include "engine/summary_text.h"

namespace shelvix::gui {
namespace {

QString counts_text(const RunProgress& progress, const Args& options) {
  return QString::fromStdString(summary_text(progress.counts, options));
}

// Why a run that handled nothing found no files, or empty when the source
// folder was there and simply held none.
QString source_problem(const RunSummary& counts, const QString& source_text) {
  if (source_text.isEmpty()) return QStringLiteral("no source folder is given");
  const std::error_code error = counts.source_errors.empty() ? std::error_code{} : counts.source_errors.front().error;
  if (!error) return {};
  if (error == std::errc::no_such_file_or_directory)
    return QStringLiteral("the source folder \"%1\" does not exist").arg(source_text);
  if (error == std::errc::not_a_directory)
    return QStringLiteral("the source folder \"%1\" is not a folder").arg(source_text);
  return QStringLiteral("the source folder \"%1\" can't be read (%2)")
      .arg(source_text, QString::fromStdString(error.message()));
}

}  // namespace

QString elapsed_text(std::chrono::milliseconds elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  const auto two = [](long long n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  if (seconds < 3600) return QStringLiteral("%1:%2").arg(seconds / 60).arg(two(seconds % 60));
  return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(two(seconds / 60 % 60), two(seconds % 60));
}

QString progress_text(const RunProgress& progress, const Args& options) {
  return QStringLiteral("Running, %1: %2").arg(elapsed_text(progress.elapsed), counts_text(progress, options));
}

QString report_text(const RunReport& report, const Args& options, const QString& source_text,
                    const std::string& catalogue_path) {
  const QString elapsed = elapsed_text(report.progress.elapsed);
  const QString counts = counts_text(report.progress, options);
  switch (report.end) {
    case RunReport::End::CatalogueFailed: {
      const QString which = catalogue_path.empty()
                                ? QStringLiteral("the built-in catalogue")
                                : QStringLiteral("the catalogue \"%1\"").arg(QString::fromStdString(catalogue_path));
      return QStringLiteral("Nothing handled: %1 can't be loaded (%2).")
          .arg(which, QString::fromStdString(report.error));
    }
    case RunReport::End::EngineFailed:
      return QStringLiteral("Stopped on an error after %1: %2.").arg(elapsed, counts);
    case RunReport::End::Stopped:
      return QStringLiteral("Stopped after %1: %2.").arg(elapsed, counts);
    case RunReport::End::Completed:
      break;
  }
  if (report.progress.counts.handled == 0) {
    const QString problem = source_problem(report.progress.counts, source_text);
    if (!problem.isEmpty()) return QStringLiteral("Nothing handled: %1.").arg(problem);
    return QStringLiteral("Finished in %1: the source folder holds no files.").arg(elapsed);
  }
  return QStringLiteral("Finished in %1: %2.").arg(elapsed, counts);
}

}  // namespace shelvix::gui
