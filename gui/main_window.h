// The main window: the run's settings as check boxes and path fields, the
// source directory, the Rename button and the log.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

#include "log_file.h"
#include "path_field.h"
#include "report_file.h"
#include "run_control.h"
#include "run_settings.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace shelvix::gui {

/// What the empty log says, before the first run and after a run that
/// logged nothing.
inline const QString LOG_PLACEHOLDER = QStringLiteral("The lines of each run show here.");

/// The log's lines go into its text document this many to a block: in a
/// block each line but the last ends in a line separator (U+2028), the last
/// in the block's end. A block costs the document a few microseconds to
/// insert whatever its length, which at a line a block was most of the GUI
/// thread's time in a large run; a block is laid out whole whenever any of
/// it shows, so it stays short. The document's plain text, and what is
/// copied from it, has "\n" for either separator.
inline constexpr int LOG_LINES_PER_BLOCK = 16;

/// The status line's answer to Undo where undoing is not available.

/// Object name of the source directory field; never shown.
inline const QString SRC_DIR_LBL = QStringLiteral("Directory with ROMs");

/// The note that says why the test-run box is ticked, from the press at
/// which the copy rule ticked it until the user unticks it.
inline const QString TICKED_BY_COPY_RULE = QStringLiteral(
    "The test-run box was ticked at the last press because Copy had no destination folder; untick it to copy.");

/// The window's size at start, which is also its minimum.
inline constexpr QSize WINDOW_SIZE{1024, 816};

/// The frame and title bar a window manager is assumed to add around the
/// window until the real one is known: a little more than most add.
inline constexpr QMargins ASSUMED_FRAME{8, 32, 8, 8};

/// The window's minimum size on a screen whose available area is
/// `available`, with `frame` around the window: WINDOW_SIZE where the
/// framed window fits, else as much of it as fits, so that the whole
/// window, title bar and status line included, can be seen and used.
QSize minimum_window_size(const QRect& available, const QMargins& frame);

/// The frame the window manager has put around `window`: null before it
/// is shown and where there is none.
QMargins window_frame(const QWidget& window);

/// Where a window of `size` goes to sit centred in `available`; its top
/// left corner stays on the screen when the window is the larger.
QPoint centred_position(QSize size, const QRect& available);

/// Shows the modal "Done" box over `window`, with `outcome` (how the run
/// ended and its final counts, as the status line says it) under its
/// text; returns once it is dismissed.
using DoneBox = std::function<void(QWidget* window, const QString& outcome)>;

/// The real "Done" box.
void show_done_box(QWidget* window, const QString& outcome);

/// The available area of the primary screen.
QRect primary_screen_area();

/// The window's outside world: dialogs, the screen and the run's hooks.
/// Each member has the real behaviour by default.
struct WindowHooks {
  PathChooser choose_path = choose_with_dialog;
  RunHooks run;
  DoneBox show_done = show_done_box;
  SaveChooser choose_save = choose_save_with_dialog;
  ReportChooser choose_report = choose_report_with_dialog;
  /// The screen area the window must fit in, read once when it is built.
  std::function<QRect()> available_area = primary_screen_area;
  /// The frame around the window, read whenever it moves or changes size.
  std::function<QMargins(const QWidget& window)> frame = window_frame;
};

/// The window's widgets, typed, each under the name the settings give it.
struct Controls {
  QCheckBox* testrun = nullptr;
  QCheckBox* longnames = nullptr;
  QCheckBox* overwrite = nullptr;
  QCheckBox* copy = nullptr;
  QCheckBox* usealtdb = nullptr;
  PathField* dest_dir = nullptr;
  PathField* database = nullptr;
  PathField* source = nullptr;  ///< the field "Directory with ROMs"
  QPushButton* rename = nullptr;
  QPushButton* stop = nullptr;  ///< beside Rename; enabled only during a run
  QPushButton* save = nullptr;  ///< saves the last run's lines; enabled between runs
  /// Saves what the last run found of the catalogue; enabled between runs
  /// once a run has loaded its catalogue.
  QPushButton* save_report = nullptr;
  /// Left of Rename: takes the last run's changes back; enabled between
  /// runs after a run that changed files.
  QPushButton* undo = nullptr;
  QPlainTextEdit* log = nullptr;
  QLabel* preview = nullptr;       ///< what Rename will do, kept up to date
  QLabel* status = nullptr;        ///< the run's counts and how it ended
  QLabel* source_label = nullptr;  ///< "Source directory with ROMs", whose mnemonic goes to the source field
  /// The find bar under the status line, hidden until Ctrl+F: the text to
  /// find in the log, the next and previous buttons and whether it was found.
  QWidget* find_bar = nullptr;
  QLineEdit* find_text = nullptr;
  QPushButton* find_next = nullptr;
  QPushButton* find_previous = nullptr;
  QLabel* find_result = nullptr;
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  /// Builds every widget in its grid cell. Not yet shown.
  explicit MainWindow(WindowHooks hooks = {});

  /// Shows the window centred on its screen.
  void show_centred();

  const Controls& controls() const { return ui_; }

  /// The threads each run reads and digests files with (see Args).
  void set_threads(unsigned threads) { threads_ = threads; }
  QGridLayout* grid() const { return grid_; }
  RunControl& run_control() { return run_; }

  /// The Rename button's handler: ignored while a run is active; else
  /// reads the settings, prepares the log area and starts the run.
  void button_press_rename();

  /// Reads the run options from the widgets (see read_options) and, when
  /// the copy rule made the run a test run, ticks the test-run box and
  /// says why in the preview line until the box is unticked
  /// (TICKED_BY_COPY_RULE).
  WindowSettings set_options();

  /// The setting widgets as they stand.
  WidgetStates widget_states() const;

  /// Creates the log area in the row below the Rename button and gives
  /// that row all extra height. Once per window, as it is built.
  void add_log_area();
  /// Appends `text`, whole lines each ending in "\n", at the end of the log
  /// area, LOG_LINES_PER_BLOCK lines to a block, and scrolls to the end.
  void append_log(const QString& text);

  /// Ctrl+F: shows the find bar and puts the keyboard in its text.
  void show_find();
  /// Finds the find bar's text in the log after (or before) the cursor or
  /// selection, wrapping round at the end; selects it and says so in the
  /// bar. Returns whether it was found.
  bool find_in_log(bool backwards);
  /// Escape: stops a run under way, as Stop does; else hides the find bar.
  void escape();

  /// The Save button's handler: asks where and which lines, then writes
  /// them from the run's record to that path (with ".txt" added where no
  /// extension was typed) and says so, or why not, in the status line.
  void save_log();

  /// The Save report button's handler: asks where, and in which form (see
  /// report_target), then writes the last run's report there and says so,
  /// or why not, in the status line.
  void save_report();

  /// The Undo button's handler: takes the last run's changes back (a test
  /// undo while the test-run box is ticked) with the log cleared for its
  /// lines; ignored during a run. Where undoing is not available it only
  /// says so in the status line (UNDO_UNAVAILABLE).
  void undo_last_run();

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  /// Brings the notes on paths up to date when the window becomes active:
  /// a folder may have been made or removed meanwhile.
  void changeEvent(QEvent* event) override;
  /// A local folder dropped anywhere on the window (the log included)
  /// fills the source field; the path fields take their own drops.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// Once the window manager's frame is known, takes it into the minimum
  /// size and shrinks and moves the window to fit the screen with it.
  void fit_to_frame();
  void update_preview();
  void show_progress(const RunProgress& progress);
  void finished_running(const RunReport& report);
  void finished_undo(const UndoReport& report);
  /// Enables the buttons that act on the last run, as it allows.
  void enable_after_run();
  /// Disables them for a run or an undo.
  void disable_during_run();

  WindowHooks hooks_;
  Controls ui_;
  unsigned threads_ = 1;
  QGridLayout* grid_;
  int log_row_ = 0;
  bool has_text_area_ = false;        // the log area exists
  QString source_text_;               // the source field's text at the last accepted press
  QString report_;                    // the status line that the last run ended with
  bool ticked_by_copy_rule_ = false;  // the copy rule ticked the test-run box, which has stayed ticked since
  QRect available_;                   // the screen area the window fits in
  QMargins frame_ = ASSUMED_FRAME;    // the frame taken into the minimum size
  RunControl run_;                    // last, so destroyed first: its worker stops before the widgets go
};

}  // namespace shelvix::gui
