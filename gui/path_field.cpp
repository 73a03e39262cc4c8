/*
 * Lets a user name a path by typing, browsing or dropping. Button clicks and left clicks into the
 * empty field both lead to browse(), which asks the injected chooser and overwrites the text only
 * when a path comes back. Drops bypass the chooser: dropped_path() decides on drag enter whether
 * the field takes them, and again on the drop itself, where its result becomes the text. Both
 * routes yield native separators, but typed text is kept as it is.
 */
#include "path_field.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QUrl>

#include "platform/platform.h"

namespace shelvix::gui {

std::optional<QString> choose_with_dialog(PathKind kind, QWidget* parent) {
  QString chosen;
  if (kind == PathKind::File) {
    CatalogueDialog dialog(parent);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().constFirst();
  } else {
    DirectoryDialog dialog(parent);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().constFirst();
  }
  // A cancel leaves `chosen` empty, so it ends here together with an accepted dialog that names
  // nothing.
  if (chosen.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(chosen);
}

CatalogueDialog::CatalogueDialog(QWidget* parent) : QFileDialog(parent) {
  setFileMode(QFileDialog::ExistingFile);
  setNameFilters(CATALOGUE_FILTERS);
}

DirectoryDialog::DirectoryDialog(QWidget* parent) : QFileDialog(parent) {
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly);
  // A native dialog would bypass accept() below.
  setOption(QFileDialog::DontUseNativeDialog);
}

void DirectoryDialog::accept() {
  // QFileDialog answers a name that does not exist with "Directory not
  // found"; a destination directory may well be one still to be made.
  const QStringList files = selectedFiles();
  // Only a missing name takes the short way. An existing one, even a plain file, goes on to
  // QFileDialog::accept(), which still applies its own directory check. QDialog::accept() closes
  // with the Accepted result that choose_with_dialog tests for.
  if (files.size() == 1 && !files.constFirst().isEmpty() && !QFileInfo::exists(files.constFirst())) {
    QDialog::accept();
    return;
  }
  QFileDialog::accept();
}

std::optional<QString> dropped_path(const QMimeData* data, PathKind kind) {
  if (!data || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  // Two dropped folders give a size of 2 and are refused as a whole, rather than the first being
  // picked.
  if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return std::nullopt;
  const QString path = QDir::toNativeSeparators(urls.constFirst().toLocalFile());
  if (path.isEmpty()) return std::nullopt;
  switch (platform::file_kind(path.toStdString())) {
    // A folder suits both kinds, so `kind` matters only for what is there but is no folder.
    case platform::FileKind::Directory:
      return path;
    case platform::FileKind::Other:
      if (kind == PathKind::File) return path;
      return std::nullopt;
    case platform::FileKind::Missing:
    case platform::FileKind::Unknown:
      break;
  }
  return std::nullopt;
}

HintLineEdit::HintLineEdit(QString hint, PathKind kind, QWidget* parent)
    : QLineEdit(parent), hint_(std::move(hint)), kind_(kind) {}

void HintLineEdit::dragEnterEvent(QDragEnterEvent* event) {
  // Addresses are ours to take or refuse: as text they would put
  // "file:///..." into the field.
  if (!event->mimeData()->hasUrls()) return QLineEdit::dragEnterEvent(event);
  if (dropped_path(event->mimeData(), kind_)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void HintLineEdit::dragMoveEvent(QDragMoveEvent* event) {
  // The path needs no second look here, since Qt sends moves only to a widget that accepted the
  // drag's enter event.
  if (!event->mimeData()->hasUrls()) return QLineEdit::dragMoveEvent(event);
  // The whole field takes the path, wherever in it the drop lands.
  event->acceptProposedAction();
}

void HintLineEdit::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls()) return QLineEdit::dropEvent(event);
  // Asked again, as the path may have vanished or changed since the drag entered.
  const std::optional<QString> path = dropped_path(event->mimeData(), kind_);
  if (!path) {
    event->ignore();
    return;
  }
  setText(*path);
  // Reported as a copy whatever the source proposed: a source told of a move may delete its
  // original, while the field takes only the path's text.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

bool HintLineEdit::hint_shown() const {
  return text().isEmpty() && !hasFocus();
}

void HintLineEdit::paintEvent(QPaintEvent* event) {
  // The base class paints first, as its background would otherwise cover the hint.
  QLineEdit::paintEvent(event);
  if (!hint_shown()) return;
  // Inside the frame, like the text itself.
  QStyleOptionFrame option;
  // Gives the style this widget's rectangle and frame width, from which the contents rectangle is
  // computed.
  initStyleOption(&option);
  const QRect inside = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  QPainter painter(this);
  painter.setPen(QColor(Qt::gray));
  painter.drawText(inside, Qt::AlignCenter, hint_);
}

void HintLineEdit::mousePressEvent(QMouseEvent* event) {
  // Read before the base class handles the press, so that it tells what the user clicked on.
  const bool was_empty = text().isEmpty();
  QLineEdit::mousePressEvent(event);
  if (was_empty && event->button() == Qt::LeftButton) emit empty_clicked();
}

PathField::PathField(PathKind kind, PathChooser chooser, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      chooser_(std::move(chooser)),
      edit_(new HintLineEdit(kind == PathKind::Directory ? QStringLiteral("-- enter a directory --")
                                                         : QStringLiteral("-- enter a filename --"),
                             kind)),
      button_(new QPushButton(kind == PathKind::Directory ? QStringLiteral("Directory") : QStringLiteral("File"))) {
  // The edit and the button are created without a parent; adding them to this layout makes the
  // field their owner. Stretch 1 against 0 gives all spare width to the edit.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(edit_, 1);
  row->addWidget(button_, 0);
  connect(button_, &QPushButton::clicked, this, &PathField::browse);
  // Queued, so that the dialog does not open inside the mouse handler and
  // the field has finished taking the focus first.
  connect(edit_, &HintLineEdit::empty_clicked, this, &PathField::browse, Qt::QueuedConnection);
}

QString PathField::text() const {
  return edit_->text();
}

void PathField::browse() {
  // The top-level window is passed as parent, so that a dialog belongs to the whole window and not
  // to this small field.
  if (const std::optional<QString> chosen = chooser_(kind_, window())) edit_->setText(*chosen);
}

}  // namespace shelvix::gui
