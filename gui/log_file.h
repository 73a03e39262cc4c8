// Saving a run's log to a file of the user's choice: the whole log, or
// only the lines of files not in the catalogue and of errors.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string_view>

class QWidget;

namespace shelvix::gui {

/// Where to save, and which lines.
struct SaveChoice {
  QString path;
  bool problems_only = false;  ///< only files not in the catalogue, and errors
};

/// Asks the user where to save; nullopt when the user cancels. Abstract so
/// that tests answer without opening a dialog.
using SaveChooser = std::function<std::optional<SaveChoice>(QWidget* parent)>;

/// The names of the two choices in the save dialog's type list.
inline const QString WHOLE_LOG_FILTER = QStringLiteral("Whole log (*.txt *.log)");
inline const QString PROBLEMS_FILTER = QStringLiteral("Only files not in the catalogue, and errors (*.txt *.log)");

/// The save dialog the user sees; the chosen type of file says which lines.
std::optional<SaveChoice> choose_save_with_dialog(QWidget* parent);

/// Writes `text` to `path`, all or nothing: an existing file there is
/// replaced only once the whole text is written. Returns empty text, or
/// what went wrong.
QString write_log_file(const QString& path, std::string_view text);

}  // namespace shelvix::gui
