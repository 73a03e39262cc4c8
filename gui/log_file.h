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

/// `path` with ".txt" added when its file name has no extension; a name
/// ending in a dot gets "txt". Other paths are returned as they are.
QString with_log_extension(const QString& path);

/// Writes `text` to `path`, all or nothing: an existing file there is
/// replaced only once the whole text is written. Returns empty text, or
/// why it failed in plain words (see save_failure_text).
QString write_log_file(const QString& path, std::string_view text);

/// Why writing `size` bytes to `path` failed, in words a user understands:
/// the folder does not exist or is no folder, the path is a folder, no
/// permission, or the disk is full (`available` bytes free there, -1 when
/// unknown); else `system_reason`, or that the system gave none. Looks at
/// the file system; reads no file.
QString save_failure_text(const QString& path, qint64 size, qint64 available, const QString& system_reason);

}  // namespace shelvix::gui
