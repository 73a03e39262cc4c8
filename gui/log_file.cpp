#include "log_file.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

namespace shelvix::gui {

std::optional<SaveChoice> choose_save_with_dialog(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Save the log"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({WHOLE_LOG_FILTER, PROBLEMS_FILTER});
  // Set on the dialog, so that its question about replacing a file asks
  // about the name that will be written.
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog.selectedFiles().constFirst();
  if (path.isEmpty()) return std::nullopt;
  return SaveChoice{path, dialog.selectedNameFilter() == PROBLEMS_FILTER};
}

QString with_log_extension(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (name.isEmpty()) return path;
  if (name.endsWith(QLatin1Char('.'))) return path + QStringLiteral("txt");
  if (!QFileInfo(path).suffix().isEmpty()) return path;
  return path + QStringLiteral(".txt");
}

QString write_log_file(const QString& path, std::string_view text) {
  QSaveFile file(path);
  const auto size = static_cast<qint64>(text.size());
  if (file.open(QIODevice::WriteOnly) && file.write(text.data(), size) == size && file.commit()) return {};
  const QStorageInfo storage(QFileInfo(path).absolutePath());
  return save_failure_text(path, size, storage.isValid() ? storage.bytesAvailable() : -1, file.errorString());
}

QString save_failure_text(const QString& path, qint64 size, qint64 available, const QString& system_reason) {
  const QFileInfo target(path);
  const QFileInfo folder(target.absolutePath());
  if (target.isDir()) return QStringLiteral("\"%1\" is a folder").arg(path);
  if (!folder.exists()) return QStringLiteral("the folder \"%1\" does not exist").arg(target.path());
  if (!folder.isDir()) return QStringLiteral("\"%1\" is not a folder").arg(target.path());
  // The written file and its temporary copy live side by side until the
  // replace, and file systems hand out whole blocks: a little room to
  // spare is not room enough. Before the permissions, which Windows
  // reports loosely for folders.
  if (available >= 0 && available < size + 64 * 1024) return QStringLiteral("the disk is full");
  if (!folder.isWritable()) return QStringLiteral("no permission to write in the folder \"%1\"").arg(target.path());
  if (target.exists() && !target.isWritable()) return QStringLiteral("the file is read-only");
  if (system_reason.isEmpty() || system_reason == QStringLiteral("Unknown error"))
    return QStringLiteral("the system gave no reason");
  return system_reason;
}

}  // namespace shelvix::gui
