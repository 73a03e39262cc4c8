#include "report_file.h"

#include <QFileDialog>
#include <QFileInfo>

namespace shelvix::gui {

std::optional<ReportChoice> choose_report_with_dialog(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Save the report"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({REPORT_CSV_FILTER, FIXDAT_FILTER});
  // Set on the dialog, so that its question about replacing a file asks
  // about the name that will be written; it follows the chosen type.
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    dialog.setDefaultSuffix(filter == FIXDAT_FILTER ? QStringLiteral("dat") : QStringLiteral("csv"));
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog.selectedFiles().constFirst();
  if (path.isEmpty()) return std::nullopt;
  return ReportChoice{path, dialog.selectedNameFilter()};
}

ReportTarget report_target(const ReportChoice& choice) {
  const QString suffix = QFileInfo(choice.path).suffix().toLower();
  if (suffix == QStringLiteral("csv")) return {choice.path, ReportKind::Csv};
  if (suffix == QStringLiteral("dat") || suffix == QStringLiteral("xml")) return {choice.path, ReportKind::FixDat};
  const ReportKind kind = choice.filter == FIXDAT_FILTER ? ReportKind::FixDat : ReportKind::Csv;
  const QString name = QFileInfo(choice.path).fileName();
  if (name.isEmpty() || !suffix.isEmpty()) return {choice.path, kind};
  const QString extension = kind == ReportKind::FixDat ? QStringLiteral("dat") : QStringLiteral("csv");
  // A name that ends in a dot has an empty extension already.
  return {choice.path + (name.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + extension, kind};
}

}  // namespace shelvix::gui
