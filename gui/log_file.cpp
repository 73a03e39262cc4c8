#include "log_file.h"

#include <QFileDialog>
#include <QSaveFile>

namespace shelvix::gui {

std::optional<SaveChoice> choose_save_with_dialog(QWidget* parent) {
  QString filter = WHOLE_LOG_FILTER;
  const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save the log"), QString(),
                                                    WHOLE_LOG_FILTER + QStringLiteral(";;") + PROBLEMS_FILTER, &filter);
  if (path.isEmpty()) return std::nullopt;
  return SaveChoice{path, filter == PROBLEMS_FILTER};
}

QString write_log_file(const QString& path, std::string_view text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
    return file.errorString();
  return {};
}

}  // namespace shelvix::gui
