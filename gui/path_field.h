// A path field: a single-line text field with a browse button at its right
// end, and the grey hint that an empty, unfocused field shows.
#pragma once

#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QMimeData;
class QPushButton;

namespace shelvix::gui {

enum class PathKind { Directory, File };

/// Asks the user for a path of `kind`; nullopt when the user cancels.
/// Abstract so that tests answer without opening a dialog.
using PathChooser = std::function<std::optional<QString>(PathKind kind, QWidget* parent)>;

/// The dialogs the user sees: a directory chooser that also takes the name
/// of a directory that does not exist yet, or the file-open dialog for one
/// existing file (a catalogue). No title or start directory of our own.
/// Paths come back with the platform's separators. Blocks until closed.
std::optional<QString> choose_with_dialog(PathKind kind, QWidget* parent);

/// The file types the catalogue dialog offers: the catalogue formats
/// first, then any file, so that a catalogue of another name can be had.
inline const QStringList CATALOGUE_FILTERS = {QStringLiteral("Catalogues (*.yaml *.yml *.dat *.xml)"),
                                              QStringLiteral("All files (*)")};

/// The file chooser behind choose_with_dialog: one existing file, listed
/// under CATALOGUE_FILTERS.
class CatalogueDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit CatalogueDialog(QWidget* parent = nullptr);
};

/// The directory chooser behind choose_with_dialog. Qt's own dialog, as
/// the platform dialogs refuse a directory that does not exist.
class DirectoryDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit DirectoryDialog(QWidget* parent = nullptr);

  /// Takes a typed name of a directory that does not exist as it is.
  void accept() override;
};

/// The local path that a drop of `data` gives a field of `kind`: one local
/// folder for a directory field, one local file or folder (a directory of
/// catalogues) for a file field, with the platform's separators; nullopt
/// for anything else (several paths, a remote address, no addresses at
/// all, a file dropped on a directory field). One kind query, no read.
std::optional<QString> dropped_path(const QMimeData* data, PathKind kind);

/// A line edit that paints `hint` grey and centred while it is empty and
/// has no keyboard focus. The hint is paint only: text() never returns it.
/// A click into the empty field emits empty_clicked().
class HintLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  /// A drop of addresses (text/uri-list) puts the local path that fits
  /// `kind` (see dropped_path) in place of the text, and is refused when
  /// none fits; a drop of plain text is a line edit's usual one.
  HintLineEdit(QString hint, PathKind kind, QWidget* parent = nullptr);

  const QString& hint() const { return hint_; }
  /// Whether the hint is painted now.
  bool hint_shown() const;

 signals:
  void empty_clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QString hint_;
  PathKind kind_;
};

/// A directory field ("Directory" button) or a file field ("File" button).
/// A choice replaces the whole text; a cancel keeps it.
class PathField : public QWidget {
  Q_OBJECT
 public:
  PathField(PathKind kind, PathChooser chooser, QWidget* parent = nullptr);

  /// The text exactly as typed or chosen; empty while the hint shows.
  QString text() const;
  HintLineEdit* line_edit() const { return edit_; }
  QPushButton* button() const { return button_; }

  /// Opens the chooser and puts a choice into the field.
  void browse();

 private:
  PathKind kind_;
  PathChooser chooser_;
  HintLineEdit* edit_;
  QPushButton* button_;
};

}  // namespace shelvix::gui
