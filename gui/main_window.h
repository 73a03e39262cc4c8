// The main window: the run's settings as check boxes and path fields, the
// source directory, the Rename button and, from the first run on, the log.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <map>

#include "path_field.h"
#include "run_control.h"

class QGridLayout;
class QPlainTextEdit;
class QPushButton;

namespace shelvix::gui {

/// Key of the source directory field; never shown.
inline const QString SRC_DIR_LBL = QStringLiteral("Directory with ROMs");

/// The window's size at start, which is also its minimum.
inline constexpr QSize WINDOW_SIZE{1024, 816};

/// Where a window of `size` goes to sit centred in `available`; its top
/// left corner stays on the screen when the window is the larger.
QPoint centred_position(QSize size, const QRect& available);

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  /// Builds every widget in its grid cell. `choose_path` serves the path
  /// fields' browse dialogs, `run` the Rename button. Not yet shown.
  explicit MainWindow(PathChooser choose_path = choose_with_dialog, RunHooks run = {});

  /// Shows the window centred on its screen.
  void show_centred();

  /// The widget with `key` (`testrun`, `longnames`, `overwrite`, `copy`,
  /// `usealtdb`, `dest_dir`, `database`, SRC_DIR_LBL, and `log` once the
  /// log area exists), or null. Path fields are PathField widgets.
  QWidget* widget(const QString& key) const;

  QGridLayout* grid() const { return grid_; }
  QPushButton* rename_button() const { return rename_; }
  /// The log area, or null before the first accepted press.
  QPlainTextEdit* log_area() const { return log_; }
  RunControl& run_control() { return run_; }

  /// Fills `options` from the widgets, then applies the copy rule: copy
  /// with an empty destination becomes a test run, and the test-run box
  /// is ticked on screen to say so.
  void set_options(WindowSettings& options);

  /// The source directory field's text as typed or chosen.
  QString source_text() const;

  /// Creates the log area in the row below the Rename button and gives
  /// that row all extra height. Once per window.
  void add_log_area();
  void clear_log();
  /// Appends `text` at the end of the log area and scrolls to the end.
  void append_log(const QString& text);

 private:
  std::map<QString, QWidget*> widgets_;
  QGridLayout* grid_;
  QPushButton* rename_;
  QPlainTextEdit* log_ = nullptr;
  int log_row_ = 0;
  RunControl run_;  // last, so destroyed first: its worker stops before the widgets go
};

}  // namespace shelvix::gui
