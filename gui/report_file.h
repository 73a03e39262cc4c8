// Saving what the last run found of the catalogue: the report of what the
// collection has and lacks (CSV), or a DAT of the missing entries.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace shelvix::gui {

/// The two forms of a saved report.
enum class ReportKind {
  Csv,     ///< every catalogue entry, have or missing, then the unknown files
  FixDat,  ///< the missing entries only, as a DAT
};

/// What the save dialog gave: the path as typed or chosen, and the type of
/// file chosen in its list.
struct ReportChoice {
  QString path;
  QString filter;
};

/// Asks the user where to save the report; nullopt when the user cancels.
/// Abstract so that tests answer without opening a dialog.
using ReportChooser = std::function<std::optional<ReportChoice>(QWidget* parent)>;

/// The names of the two choices in the dialog's type list.
inline const QString REPORT_CSV_FILTER = QStringLiteral("Report of what the collection has and lacks (*.csv)");
inline const QString FIXDAT_FILTER = QStringLiteral("Fix DAT of the missing entries (*.dat *.xml)");

/// The save dialog the user sees.
std::optional<ReportChoice> choose_report_with_dialog(QWidget* parent);

/// Where a report goes and in which form.
struct ReportTarget {
  QString path;
  ReportKind kind = ReportKind::Csv;
};

/// The form a choice asks for: a name ending in ".csv" gives the CSV, one
/// ending in ".dat" or ".xml" the fix DAT (in any case), whichever type is
/// chosen; any other name takes the chosen type's form, and a name without
/// an extension gets that form's (".csv" or ".dat").
ReportTarget report_target(const ReportChoice& choice);

}  // namespace shelvix::gui
