// The main window: grid, widget texts, path fields and their hint, and the
// run options that the widgets give.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QtTest>
#include <deque>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/args.h"
#include "main_window.h"
#include "path_notes.h"

using namespace shelvix;
using namespace shelvix::gui;

namespace {

// Writes `content` as the whole of the file, replacing what was there, and the QFile destructor
// closes it at the end. It returns void because QVERIFY and QCOMPARE leave by a plain return: a
// failure here marks the running test as failed, but control goes back to the caller, which
// carries on.
void write_file(const QString& path, const QByteArray& content) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(content), content.size());
}

// Drags `urls` onto `target` and drops them there as a file manager does
// (text/uri-list); returns whether the drop was taken.
bool drop_urls(QWidget* target, const QList<QUrl>& urls) {
  // Both events below point to this object without owning it, so it has to live until the second
  // one has been handled.
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = target->rect().center();
  // All three actions are offered, so that a refusal comes from what the target thinks of the URLs
  // and not from a missing action.
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // sendEvent returns after the handlers have run, so the answer can be read at once. A real drag
  // delivers no drop where the enter was refused, hence the early return: a refused enter counts
  // as a drop not taken.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// A label's text as it shows: without the "&" that marks a mnemonic.
QString shown(QString text) {
  // The text comes in by value, so the caller's string keeps its marks. Each "&" goes, a doubled
  // one included, so this suits texts in which "&" is a mnemonic and nothing else.
  return text.remove(QLatin1Char('&'));
}

// Answers browse requests from a script instead of opening dialogs.
struct ScriptedChooser {
  // One entry per browse request, in the order they came. A request that was answered with a
  // cancel is entered too.
  struct Call {
    PathKind kind;
  };
  // Used from the front, one per request. An entry without a value stands for a cancelled dialog.
  // Assigning a new list replaces what is left of the old script.
  std::deque<std::optional<QString>> answers;
  std::vector<Call> calls;

  // The returned function holds `this`, so the ScriptedChooser must outlive the window that uses
  // it. Tests declare it before the MainWindow, which is then destroyed first.
  PathChooser chooser() {
    return [this](PathKind kind, QWidget*) {
      calls.push_back({kind});
      std::optional<QString> answer;
      // With the script used up, the answer is the same as a cancel. An unexpected request
      // therefore doesn't crash the test but shows as one entry too many in `calls`.
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
      return answer;
    };
  }
};

// A window whose runs never touch the catalogue or the disk, and whose
// "Done" box closes at once.
WindowHooks idle_window(PathChooser choose_path = {}) {
  // Tests that need to watch a run take this set and replace `run.main_rename` by a lambda of
  // their own, keeping the rest.
  WindowHooks hooks;
  hooks.choose_path = std::move(choose_path);
  // Any name and any flags give an empty Catalogue, so the paths that tests type into the database
  // field need not exist for a run to start and end.
  hooks.run.open_database = [](const std::string&, unsigned) { return Catalogue{}; };
  hooks.run.main_rename = [](const std::vector<std::string>&, const EventSink&, const Args&, const Catalogue&,
                             std::stop_token, Prefetch*) { return RunSummary{}; };
  // Swallows the text and reports success, so a run sees its output as written.
  hooks.run.write_stdout = [](std::string_view) { return true; };
  hooks.show_done = [](QWidget*, const QString&) {};
  // The offscreen platform's screen is 800 x 800; a desktop's is larger.
  hooks.available_area = [] { return QRect(0, 0, 1920, 1080); };
  return hooks;
}

// The widget that a setting's name stands for.
QWidget* widget(const MainWindow& w, const QString& key) {
  // Looks `key` up among the controls by exact name and gives null for an unknown one. The keys
  // are the widgets' own names, such as "longnames", which differ in places from the fields of the
  // run options, such as `long_names`.
  const Controls& ui = w.controls();
  const std::pair<QString, QWidget*> named[] = {
      {"testrun", ui.testrun},   {"longnames", ui.longnames}, {"overwrite", ui.overwrite},
      {"copy", ui.copy},         {"usealtdb", ui.usealtdb},   {"dest_dir", ui.dest_dir},
      {"database", ui.database}, {SRC_DIR_LBL, ui.source},    {"log", ui.log}};
  for (const auto& [name, pointer] : named)
    if (name == key) return pointer;
  return nullptr;
}

// A widget's place in the grid. The defaults match no real place, since rows and columns count
// from 0 and spans from 1, so a widget that isn't in the grid fails a comparison instead of
// passing as cell 0,0.
struct Cell {
  int row = -1, column = -1, row_span = 0, column_span = 0;
  bool operator==(const Cell&) const = default;
};

Cell cell_of(const QGridLayout& grid, QWidget* widget) {
  Cell c;
  const int index = grid.indexOf(widget);
  // indexOf gives -1 for a widget that the grid doesn't hold directly, such as one nested in a
  // path field. The position is then not asked for and `c` keeps its defaults.
  if (index >= 0) grid.getItemPosition(index, &c.row, &c.column, &c.row_span, &c.column_span);
  return c;
}

// Null both for an unknown key and for a key that names another kind of widget, because
// qobject_cast passes null through. Callers use the result unchecked, so the key must be that of a
// check box.
QCheckBox* check_box(const MainWindow& w, const char* key) {
  return qobject_cast<QCheckBox*>(widget(w, key));
}
// As check_box, but for the keys of the three path fields: "dest_dir", "database" and SRC_DIR_LBL.
PathField* path_field(const MainWindow& w, const QString& key) {
  return qobject_cast<PathField*>(widget(w, key));
}

// Builds the states that a window with these boxes ticked would have, without a window. A misspelt
// name in `ticked` ticks nothing and raises no error. `source` is left at its default; a test that
// needs it sets it afterwards.
WidgetStates states_of(const QStringList& ticked, const QString& dest_dir, const QString& database) {
  WidgetStates states;
  states.testrun = ticked.contains("testrun");
  states.longnames = ticked.contains("longnames");
  states.overwrite = ticked.contains("overwrite");
  states.copy = ticked.contains("copy");
  states.usealtdb = ticked.contains("usealtdb");
  states.dest_dir = dest_dir;
  states.database = database;
  return states;
}

// Number of grey pixels (as the hint is drawn) in the middle third of
// `edit`, inside its frame.
int grey_pixels_in_middle(QLineEdit* edit) {
  // grab() paints the widget into an image of its own, so the count doesn't depend on what else is
  // on the screen.
  const QImage image = edit->grab().toImage();
  int count = 0;
  // Three rows at the top and the bottom are left out to keep the frame from being counted.
  // Across, an image 300 pixels wide is read from x = 100 to 199, where centred text has to leave
  // a mark.
  for (int y = 3; y < image.height() - 3; ++y)
    for (int x = image.width() / 3; x < 2 * image.width() / 3; ++x) {
      const QColor c = image.pixelColor(x, y);
      // Grey means that red and green, and green and blue, differ by less than 8, with red from 61
      // to 199. So (128,128,128) counts, while black text, a white background and a coloured
      // selection such as (0,120,215) don't.
      if (qAbs(c.red() - c.green()) < 8 && qAbs(c.green() - c.blue()) < 8 && c.red() > 60 && c.red() < 200) ++count;
    }
  return count;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot of the same name without the ending then runs once per row, with QFETCH reading the
// columns by name and type. Tests that need a window make their own, so no widget state passes
// from one to the next.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Checks the size rule from both sides: 600 x 400 is below the minimum and is raised to 1024 x
  // 816, while 1200 x 900 is above it and is taken as asked.
  void title_and_size() {
    MainWindow w(idle_window());
    QCOMPARE(w.windowTitle(), QStringLiteral("Shelvix for MSX"));
    QCOMPARE(w.size(), QSize(1024, 816));
    QCOMPARE(w.minimumSize(), QSize(1024, 816));
    w.show();
    w.resize(600, 400);
    QCOMPARE(w.size(), QSize(1024, 816));
    w.resize(1200, 900);
    QCOMPARE(w.size(), QSize(1200, 900));
  }

  void centred_position_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("expected");
    // Half of the free room on each axis: (1920 - 1024) / 2 = 448 and (1080 - 816) / 2 = 132.
    QTest::newRow("roomy screen") << QSize(1024, 816) << QRect(0, 0, 1920, 1080) << QPoint(448, 132);
    // The screen's own corner is added to half of the free room: 1920 + (1280 - 1024) / 2 = 2048
    // and 40 + (1024 - 816) / 2 = 144. Without it the window would open on another screen.
    QTest::newRow("screen with offset") << QSize(1024, 816) << QRect(1920, 40, 1280, 1024) << QPoint(2048, 144);
    // Halving would give (800 - 1024) / 2 = -112 and (600 - 816) / 2 = -108, which puts the title
    // bar out of reach. The position stops at the screen's corner instead.
    QTest::newRow("small screen keeps the corner on it") << QSize(1024, 816) << QRect(0, 0, 800, 600) << QPoint(0, 0);
  }
  void centred_position() {
    QFETCH(QSize, size);
    QFETCH(QRect, screen);
    QFETCH(QPoint, expected);
    // The full name is needed because inside the class the test slot of the same name hides the
    // function under test.
    QCOMPARE(shelvix::gui::centred_position(size, screen), expected);
  }

  // Texts are given without their "&", as the test compares what `shown` returns. Adding or moving
  // a mnemonic therefore needs no change here.
  void widgets_in_their_cells_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("testrun") << "testrun"
                             << "Test (dry) run - only find and log" << 1 << 0;
    QTest::newRow("longnames") << "longnames"
                               << "Long names" << 2 << 0;
    QTest::newRow("overwrite") << "overwrite"
                               << "Overwrite even if destination file exists" << 3 << 0;
    QTest::newRow("copy") << "copy"
                          << "Copy files instead of renaming: to the following folder" << 1 << 1;
    QTest::newRow("dest_dir") << "dest_dir"
                              << "Directory" << 2 << 1;
    QTest::newRow("usealtdb") << "usealtdb"
                              << "Use your own database: load db from following file" << 3 << 1;
    QTest::newRow("database") << "database"
                              << "File" << 4 << 1;
    QTest::newRow("source") << SRC_DIR_LBL << "Directory" << 6 << 1;
  }
  void widgets_in_their_cells() {
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(int, column);
    MainWindow w(idle_window());
    QWidget* named = widget(w, key);
    QVERIFY(named);
    // The parentheses round Cell{...} are needed: the preprocessor doesn't treat braces as
    // grouping and would split the macro's arguments at the commas inside them.
    QCOMPARE(cell_of(*w.grid(), named), (Cell{row, column, 1, 1}));
    // Check boxes show their text, path fields their button's; the "&"
    // of a mnemonic only underlines the letter after it.
    if (auto* box = qobject_cast<QCheckBox*>(named))
      QCOMPARE(shown(box->text()), text);
    else
      QCOMPARE(shown(qobject_cast<PathField*>(named)->button()->text()), text);
  }

  void separator_label_button_and_empty_cells() {
    MainWindow w(idle_window());
    QGridLayout& grid = *w.grid();

    QLayoutItem* separator = grid.itemAtPosition(5, 0);
    QVERIFY(separator && separator->widget());
    // The separator spans all three columns, while the rename button and the log span the first
    // two.
    QCOMPARE(cell_of(grid, separator->widget()), (Cell{5, 0, 1, 3}));
    // The cell holds a wrapper widget with the line inside it. The wrapper's layout supplies the 5
    // pixels on each side, so the line itself can be exactly 2 pixels high.
    auto* line = separator->widget()->findChild<QFrame*>();
    QVERIFY(line);
    QCOMPARE(line->frameShape(), QFrame::HLine);
    QCOMPARE(line->height(), 2);
    QCOMPARE(line->palette().color(QPalette::Light), QColor(Qt::red));
    int left, top, right, bottom;
    separator->widget()->layout()->getContentsMargins(&left, &top, &right, &bottom);
    QCOMPARE(QList<int>({left, top, right, bottom}), QList<int>({5, 5, 5, 5}));

    auto* label = qobject_cast<QLabel*>(grid.itemAtPosition(6, 0)->widget());
    QVERIFY(label);
    QCOMPARE(shown(label->text()), QStringLiteral("Source directory with ROMs"));
    QCOMPARE(label->alignment(), Qt::AlignCenter);

    QCOMPARE(shown(w.controls().rename->text()), QStringLiteral("Rename"));
    QCOMPARE(cell_of(grid, w.controls().rename), (Cell{7, 0, 1, 2}));
    // The alignment belongs to the layout item, not to the button, so it has to be read back
    // through the grid.
    QCOMPARE(grid.itemAt(grid.indexOf(w.controls().rename))->alignment(), Qt::AlignHCenter);

    for (const auto& [row, column] : {std::pair{0, 0}, {0, 1}, {4, 0}, {1, 2}, {6, 2}, {7, 2}}) {
      QLayoutItem* item = grid.itemAtPosition(row, column);
      // A free cell may have no item at all or an item without a widget, such as a spacer; both
      // pass. The message names the cell, as the loop would otherwise hide which one failed.
      QVERIFY2(!item || !item->widget(), qPrintable(QStringLiteral("cell %1,%2 holds a widget").arg(row).arg(column)));
    }
    // The log is there from the start, empty, in the row below the button.
    QVERIFY(widget(w, "log"));
    QCOMPARE(cell_of(grid, widget(w, "log")), (Cell{8, 0, 1, 2}));
    QCOMPARE(w.controls().log->toPlainText(), QString());
    QCOMPARE(w.controls().log->placeholderText(), LOG_PLACEHOLDER);

    // Equal stretch gives the two halves equal shares of spare width, and the third column gets
    // none of it. Rows 0 to 7 have no stretch either, which leaves the spare height to the log in
    // row 8.
    QCOMPARE(grid.columnStretch(0), 1);
    QCOMPARE(grid.columnStretch(1), 1);
    QCOMPARE(grid.columnStretch(2), 0);
    for (int row = 0; row <= 7; ++row) QCOMPARE(grid.rowStretch(row), 0);
  }

  // Natural heights at the top; the log area below the button takes the
  // rest from the start, so that no empty area is left in its place, and
  // keeps it through the runs.
  void rows_sit_at_the_top_and_the_log_fills_the_rest() {
    MainWindow w(idle_window());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Taken before the run and used as the fixed mark for the rest of the test: the log is
    // measured from it, and at the end the button must still have its bottom edge here.
    const int button_bottom = w.controls().rename->geometry().bottom();
    QVERIFY2(button_bottom < 320, qPrintable(QString::number(button_bottom)));
    // The button spans two columns, yet keeps its natural size instead of being stretched over
    // them.
    QCOMPARE(w.controls().rename->size(), w.controls().rename->sizeHint());
    // The centre has to be that of columns 0 and 1 together, as the button spans both. One pixel
    // of difference is allowed for rounding when the widths are odd.
    const QRect cell = w.grid()->cellRect(7, 0).united(w.grid()->cellRect(7, 1));
    QVERIFY(qAbs(w.controls().rename->geometry().center().x() - cell.center().x()) <= 1);
    QVERIFY(widget(w, "copy")->width() > 400);  // fills its half
    QPlainTextEdit* log = w.controls().log;
    QVERIFY(log);
    const auto log_fills_the_rest = [&] {
      // Right below the button, down to the two lines under it.
      QVERIFY2(log->geometry().top() - button_bottom < 20, qPrintable(QString::number(log->geometry().top())));
      // Retried while events are processed, because the layout may still be settling when the
      // lambda is called. The checks after it then look at the settled geometry.
      QTRY_VERIFY(w.controls().status->geometry().bottom() > w.height() - 40);
      QVERIFY(w.controls().preview->geometry().top() - log->geometry().bottom() < 20);
      QVERIFY(w.controls().status->geometry().top() > w.controls().preview->geometry().top());
    };
    log_fills_the_rest();
    const QRect at_start = log->geometry();

    QTest::mouseClick(w.controls().rename, Qt::LeftButton);
    // The press returns before the run is over. QTRY_VERIFY keeps the event loop going until the
    // window has seen the end, and what follows may not be checked earlier.
    QTRY_VERIFY(!w.run_control().is_rename_running());
    // The same object as before the run: a run has to reuse the log widget, not put a new one in
    // its place. `log` and `at_start` stay meaningful for the checks below because of that.
    QCOMPARE(w.controls().log, log);
    QCOMPARE(cell_of(*w.grid(), log), (Cell{8, 0, 1, 2}));
    log_fills_the_rest();
    QCOMPARE(log->geometry(), at_start);
    QCOMPARE(w.controls().rename->geometry().bottom(), button_bottom);
    QCOMPARE(log->wordWrapMode(), QTextOption::WordWrap);
    QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }

  void path_fields_hint_and_buttons_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("hint");
    QTest::newRow("dest_dir") << "dest_dir"
                              << "-- enter a directory --";
    QTest::newRow("database") << "database"
                              << "-- enter a filename --";
    QTest::newRow("source") << SRC_DIR_LBL << "-- enter a directory --";
  }
  // The hint shows only while the field is empty and unfocused, is drawn
  // grey in the middle, and is never the field's value.
  void path_fields_hint_and_buttons() {
    QFETCH(QString, key);
    QFETCH(QString, hint);
    MainWindow w(idle_window());
    w.show();
    // Active, not just exposed, since a widget gets the keyboard focus only in an active window,
    // and the test depends on moving the focus about.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    PathField* field = path_field(w, key);
    HintLineEdit* edit = field->line_edit();
    QCOMPARE(edit->hint(), hint);
    // The hint is a property of HintLineEdit itself. Qt's own placeholder stays empty, or a second
    // text would be drawn along with the hint.
    QCOMPARE(edit->placeholderText(), QString());

    QVERIFY(edit->hint_shown());
    QCOMPARE(field->text(), QString());
    // A lower bound only, since how many pixels of the text come out grey depends on the font and
    // its smoothing. Where the hint must be gone, the count has to be exactly 0.
    QVERIFY(grey_pixels_in_middle(edit) > 20);

    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(!edit->hint_shown());
    QCOMPARE(grey_pixels_in_middle(edit), 0);

    // Some other widget has to take the focus for the field to lose it. The field is still empty,
    // so its hint has to come back.
    w.controls().rename->setFocus();
    QTRY_VERIFY(!edit->hasFocus());
    QVERIFY(edit->hint_shown());

    // The focus is elsewhere here, so it is the text alone that must hide the hint.
    edit->setText(QStringLiteral("x"));
    QVERIFY(!edit->hint_shown());
    QCOMPARE(grey_pixels_in_middle(edit), 0);
  }

  // What the user sees in an untouched field is text, but the run must not get "-- enter a
  // directory --" as a path. Both ways of reading are checked: through set_options and from the
  // field itself.
  void fields_showing_their_hint_read_as_empty() {
    MainWindow w(idle_window());
    const WindowSettings options = w.set_options();
    QCOMPARE(options.args.dest_dir, std::string());
    QCOMPARE(options.database, std::string());
    QCOMPARE(w.controls().source->text(), QString());
  }

  // A choice replaces the whole text, a cancel keeps it; the button and a
  // click into the empty field open the dialog of the field's kind.
  void browse_dialogs() {
    ScriptedChooser chooser;
    MainWindow w(idle_window(chooser.chooser()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PathField* dest = path_field(w, "dest_dir");
    PathField* database = path_field(w, "database");

    // Two answers for two presses: the first is a choice, the second a cancel, after which the
    // field must still show the first.
    chooser.answers = {QStringLiteral("/roms/first"), std::nullopt};
    QTest::mouseClick(dest->button(), Qt::LeftButton);
    QCOMPARE(dest->text(), QStringLiteral("/roms/first"));
    QTest::mouseClick(dest->button(), Qt::LeftButton);
    QCOMPARE(dest->text(), QStringLiteral("/roms/first"));

    dest->line_edit()->setText(QStringLiteral("typed text"));
    chooser.answers = {QStringLiteral("/other")};
    QTest::mouseClick(dest->button(), Qt::LeftButton);
    QCOMPARE(dest->text(), QStringLiteral("/other"));

    // The click goes into the edit line, not to the button; it opens the dialog because the field
    // is still empty. The result is waited for, as the dialog need not open within the click
    // itself.
    chooser.answers = {QStringLiteral("/db/user.yaml")};
    QTest::mouseClick(database->line_edit(), Qt::LeftButton);
    QTRY_COMPARE(database->text(), QStringLiteral("/db/user.yaml"));
    // Not empty any more: a click only places the cursor.
    QTest::mouseClick(database->line_edit(), Qt::LeftButton);
    // Gives a dialog that was wrongly queued the time to open. Without the wait the count below
    // could be taken before the extra call arrives.
    QTest::qWait(50);

    // Three presses of the destination's button and one click into the empty database field. The
    // cancelled press counts, as entry 1; the click into the filled field must add nothing.
    QCOMPARE(chooser.calls.size(), std::size_t{4});
    QCOMPARE(chooser.calls[0].kind, PathKind::Directory);
    QCOMPARE(chooser.calls[2].kind, PathKind::Directory);
    QCOMPARE(chooser.calls[3].kind, PathKind::File);
  }

  void directory_dialog_takes_a_directory_that_does_not_exist_yet_data() {
    QTest::addColumn<QString>("name");
    // No such folder is created; the test makes only "there". Both rows have to end in the same
    // way, with the dialog accepted and the full path selected.
    QTest::newRow("new directory") << "not yet made";
    QTest::newRow("existing directory") << "there";
  }
  void directory_dialog_takes_a_directory_that_does_not_exist_yet() {
    QFETCH(QString, name);
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("there")));
    DirectoryDialog dialog;
    dialog.setDirectory(tmp.path());
    // open() returns at once, unlike exec(), so the test can go on to select a name and accept the
    // dialog itself.
    dialog.open();
    dialog.selectFile(name);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedFiles(), QStringList{QDir(tmp.path()).filePath(name)});
  }

  // `ticked` holds widget keys and `expected_flags` holds names of run options, hence "longnames"
  // in the one and "long_names" in the other.
  void set_options_data() {
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QString>("dest_dir");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("expected_flags");
    QTest::newRow("nothing set") << QStringList{} << ""
                                 << "" << QStringList{};
    QTest::newRow("every box but copy") << QStringList{"testrun", "longnames", "overwrite", "usealtdb"} << ""
                                        << "db.yaml" << QStringList{"testrun", "long_names", "overwrite", "usealtdb"};
    QTest::newRow("copy with a destination") << QStringList{"copy"} << "out"
                                             << "" << QStringList{"copy"};
    // Only "copy" is ticked, yet "testrun" is expected as well: with nowhere to copy to, the run
    // must change nothing.
    QTest::newRow("copy without a destination becomes a test run") << QStringList{"copy"} << ""
                                                                   << "" << QStringList{"copy", "testrun"};
    QTest::newRow("destination without copy is kept but unused") << QStringList{} << "out"
                                                                 << "" << QStringList{};
    // Blanks are legal in file names, so " out " and "  db.yaml" must come back with each blank in
    // place.
    QTest::newRow("spaces stay part of a path") << QStringList{"copy", "usealtdb"} << " out "
                                                << "  db.yaml" << QStringList{"copy", "usealtdb"};
  }
  void set_options() {
    QFETCH(QStringList, ticked);
    QFETCH(QString, dest_dir);
    QFETCH(QString, database);
    QFETCH(QStringList, expected_flags);
    MainWindow w(idle_window());
    for (const QString& key : ticked) qobject_cast<QCheckBox*>(widget(w, key))->setChecked(true);
    path_field(w, "dest_dir")->line_edit()->setText(dest_dir);
    path_field(w, "database")->line_edit()->setText(database);

    // This call does more than read the widgets: under the copy rule it ticks the test-run box
    // itself. That is why the last check compares the box with the returned value, which in the
    // row with copy and no destination was not ticked by the test.
    const WindowSettings options = w.set_options();
    QCOMPARE(options.args.testrun, expected_flags.contains("testrun"));
    QCOMPARE(options.args.long_names, expected_flags.contains("long_names"));
    QCOMPARE(options.args.overwrite, expected_flags.contains("overwrite"));
    QCOMPARE(options.args.copy, expected_flags.contains("copy"));
    QCOMPARE(options.usealtdb, expected_flags.contains("usealtdb"));
    QCOMPARE(QString::fromStdString(options.args.dest_dir), dest_dir);
    QCOMPARE(QString::fromStdString(options.database), database);
    // The copy rule shows on screen too.
    QCOMPARE(check_box(w, "testrun")->isChecked(), options.args.testrun);
  }

  // The copy rule ticks the test-run box at the press, and the box stays
  // ticked for later runs.
  void copy_rule_ticks_the_box_for_good() {
    WindowHooks hooks = idle_window();
    std::vector<bool> testrun_seen;
    // The lambda keeps references to locals, so `testrun_seen` has to be declared before the
    // window and outlive it. It notes the option that each run really gets, which may differ from
    // what the boxes showed before the press.
    hooks.run.main_rename = [&](const std::vector<std::string>&, const EventSink&, const Args& args, const Catalogue&,
                                std::stop_token, Prefetch*) {
      testrun_seen.push_back(args.testrun);
      return RunSummary{};
    };
    MainWindow w(hooks);
    QLabel* preview = w.controls().preview;
    const QString why = QStringLiteral("  Note: ") + TICKED_BY_COPY_RULE;
    check_box(w, "copy")->setChecked(true);
    // Ticking Copy alone doesn't tick the other box yet, so there is nothing to explain. The note
    // belongs to the press.
    QVERIFY(!preview->text().contains(why));
    // The next two checks run without a wait: the box and the note have to change inside the press
    // itself, not when the run ends.
    w.button_press_rename();
    // Said at the moment the box is ticked.
    QVERIFY(check_box(w, "testrun")->isChecked());
    QVERIFY(preview->text().contains(why));
    QTRY_VERIFY(!w.run_control().is_rename_running());

    // A destination given afterwards: the line still says why the next
    // run is a test run.
    QTemporaryDir out;
    w.controls().dest_dir->line_edit()->setText(out.path());
    QVERIFY2(preview->text().startsWith(QStringLiteral("Rename will: test run")) && preview->text().contains(why),
             qPrintable(preview->text()));

    // With Copy off the rule no longer applies, but the box that it ticked stays ticked. The
    // second run is therefore a test run too, and the list reads true, true.
    check_box(w, "copy")->setChecked(false);
    w.button_press_rename();
    QTRY_VERIFY(!w.run_control().is_rename_running());
    QVERIFY(check_box(w, "testrun")->isChecked());
    QCOMPARE(testrun_seen, (std::vector<bool>{true, true}));

    // Unticked by the user, the note goes; ticked by the user, it stays away.
    check_box(w, "testrun")->setChecked(false);
    QVERIFY(!preview->text().contains(why));
    check_box(w, "testrun")->setChecked(true);
    QVERIFY(!preview->text().contains(why));
  }

  void preview_says_what_rename_will_do_data() {
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QString>("dest_dir");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QStringList>("warnings");
    // The sentence shared by the rows that rename in place with the built-in catalogue; %1 takes
    // the naming style.
    const QString built_in = "Rename will: rename recognised files in place; with the built-in catalogue; %1.";
    QTest::newRow("nothing set") << QStringList{} << ""
                                 << "" << built_in.arg("short names") << QStringList{};
    QTest::newRow("long names") << QStringList{"longnames"} << ""
                                << "" << built_in.arg("long names") << QStringList{};
    QTest::newRow("overwrite") << QStringList{"overwrite"} << ""
                               << ""
                               << "Rename will: rename recognised files in place, replacing files that have the new "
                                  "name; with the built-in catalogue; short names."
                               << QStringList{};
    // Overwrite is ticked but not mentioned: nothing is written in a test run, so the plan drops
    // both the place and the replacing.
    QTest::newRow("test run") << QStringList{"testrun", "overwrite"} << ""
                              << ""
                              << "Rename will: test run, only find and log (nothing changes); with the built-in "
                                 "catalogue; short names."
                              << QStringList{};
    QTest::newRow("copy replaces in the destination")
        << QStringList{"copy"} << "/out"
        << ""
        << "Rename will: copy recognised files into \"/out\"; with the built-in catalogue; short names."
        << QStringList{"Files of the same name in the destination folder are replaced."};
    QTest::newRow("copy in a test run replaces nothing")
        << QStringList{"copy", "testrun"} << "/out"
        << ""
        << "Rename will: test run, only find and log (nothing changes); with the built-in catalogue; short names."
        << QStringList{};
    // The plan is the same as with the test-run box ticked, although only Copy is. The preview
    // applies the copy rule ahead of the press, and the warning gives the reason.
    QTest::newRow("copy without a destination")
        << QStringList{"copy"} << ""
        << ""
        << "Rename will: test run, only find and log (nothing changes); with the built-in catalogue; short names."
        << QStringList{"Copy has no destination folder, so this is a test run."};
    QTest::newRow("destination without copy")
        << QStringList{} << "/out"
        << "" << built_in.arg("short names") << QStringList{"The destination folder is ignored: Copy is not ticked."};
    QTest::newRow("own catalogue") << QStringList{"usealtdb", "longnames"} << ""
                                   << "/db/my.yaml"
                                   << "Rename will: rename recognised files in place; with the catalogue "
                                      "\"/db/my.yaml\"; long names."
                                   << QStringList{};
    QTest::newRow("catalogue file without its box")
        << QStringList{} << ""
        << "/db/my.yaml" << built_in.arg("short names")
        << QStringList{"The catalogue file is ignored: its box is not ticked."};
    // A ticked box without a file falls back to the built-in catalogue. The plan names the one
    // that will be used, and the warning says why.
    QTest::newRow("catalogue box without a file")
        << QStringList{"usealtdb"} << ""
        << "" << built_in.arg("short names") << QStringList{"No catalogue file is named, so the built-in one is used."};
    // The lists are compared in order, so the destination's warning has to come before the
    // catalogue's.
    QTest::newRow("everything ignored at once") << QStringList{} << "/out"
                                                << "/db/my.yaml" << built_in.arg("short names")
                                                << QStringList{"The destination folder is ignored: Copy is not ticked.",
                                                               "The catalogue file is ignored: its box is not ticked."};
  }
  void preview_says_what_rename_will_do() {
    QFETCH(QStringList, ticked);
    QFETCH(QString, dest_dir);
    QFETCH(QString, database);
    QFETCH(QString, plan);
    QFETCH(QStringList, warnings);
    // preview_run works on plain states, so these rows need no window. That the window passes its
    // own states on correctly is checked in the next test.
    const RunPreview preview = preview_run(states_of(ticked, dest_dir, database));
    QCOMPARE(preview.plan, plan);
    QCOMPARE(preview.warnings, warnings);
  }

  // The line follows the widgets as they change, before any press.
  void preview_line_follows_the_settings() {
    MainWindow w(idle_window());
    QLabel* preview = w.controls().preview;
    QCOMPARE(preview->text(), preview_run(WidgetStates{}).text());
    w.controls().copy->setChecked(true);
    QVERIFY(preview->text().contains("Copy has no destination folder"));
    QTemporaryDir tmp;
    // A folder that exists, so that no note about a missing path is added and the line equals the
    // text of preview_run alone.
    w.controls().dest_dir->line_edit()->setText(tmp.path());
    QCOMPARE(preview->text(), preview_run(states_of({"copy"}, tmp.path(), "")).text());
    QVERIFY(preview->text().contains("Note: Files of the same name"));
    // The file doesn't exist, but its box isn't ticked. The line has to say that it is ignored and
    // must not complain that it is missing.
    w.controls().database->line_edit()->setText("x.yaml");
    w.controls().longnames->setChecked(true);
    QCOMPARE(preview->text(), preview_run(states_of({"copy", "longnames"}, tmp.path(), "x.yaml")).text());

    // The paths too, at each key: a destination that does not exist yet,
    // then the source.
    const QString gone = tmp.filePath("new");
    w.controls().dest_dir->line_edit()->setText(gone);
    QVERIFY2(
        preview->text().endsWith(
            QStringLiteral("  Note: The destination folder \"%1\" does not exist: every copy will fail.").arg(gone)),
        qPrintable(preview->text()));
    // Making the folder changes no widget. The line catches up when the source field changes next,
    // so this has to come first: the text expected below has no note on the destination any more.
    QVERIFY(QDir(tmp.path()).mkdir("new"));
    w.controls().source->line_edit()->setText(tmp.filePath("roms"));
    QCOMPARE(preview->text(),
             preview_run(states_of({"copy", "longnames"}, gone, "x.yaml")).text() +
                 QStringLiteral("  Note: The source folder \"%1\" does not exist.").arg(tmp.filePath("roms")));
  }

  // Each path the run will use gets a note when it will fail; the ones it
  // won't use, and those that are right, get none.
  void path_notes_warn_of_paths_that_will_fail() {
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir("dir"));
    // A minimal catalogue that the check recognises by its content, as the file's name has no
    // extension to go by.
    write_file(tmp.filePath("file"), "- Folder name: ~/T\n  Files: []\n");
    // Text of no format the loader reads, whatever its name says.
    write_file(tmp.filePath("notes.yaml"), "My collection, to be sorted\n");
    // Both levels of `gone` are absent, so it serves as a missing destination, catalogue and
    // source alike.
    const QString dir = tmp.filePath("dir"), file = tmp.filePath("file"), gone = tmp.filePath("gone/deeper");
    const QString notes = tmp.filePath("notes.yaml");
    const QString copy_fails = "The destination folder \"%1\" does not exist: every copy will fail.";
    const QString not_loaded = "The catalogue \"%1\" %2: it can't be loaded, so nothing will be handled.";
    // One row per situation, with the notes in the order destination, catalogue, source, as the
    // last row shows. The catalogue may be a folder, and a source with a "/" at its end is still a
    // folder. Paths that the boxes leave unused give no note, however wrong they are.
    struct Case {
      const char* name;
      QStringList ticked;
      QString dest_dir, database, source;
      QStringList notes;
    } cases[] = {
        {"all fine", {"copy", "usealtdb"}, dir, file, dir, {}},
        {"a directory of catalogues", {"usealtdb"}, "", dir, dir + "/", {}},
        {"destination missing", {"copy"}, gone, "", "", {copy_fails.arg(gone)}},
        {"destination a file",
         {"copy"},
         file,
         "",
         "",
         {QStringLiteral("The destination \"%1\" is not a folder: every copy will fail.").arg(file)}},
        {"no copy in a test run", {"copy", "testrun"}, gone, "", "", {}},
        {"destination unused", {}, gone, "", "", {}},
        {"catalogue missing", {"usealtdb"}, "", gone, "", {not_loaded.arg(gone, "does not exist")}},
        {"catalogue unused", {}, "", gone, "", {}},
        {"catalogue no known one", {"usealtdb"}, "", notes, "", {not_loaded.arg(notes, "is no known catalogue")}},
        {"no known one, unused", {}, "", notes, "", {}},
        {"source missing", {}, "", "", gone, {QStringLiteral("The source folder \"%1\" does not exist.").arg(gone)}},
        {"source a file", {}, "", "", file, {QStringLiteral("The source folder \"%1\" is not a folder.").arg(file)}},
        {"all at once",
         {"copy", "usealtdb"},
         gone,
         gone,
         gone,
         {copy_fails.arg(gone), not_loaded.arg(gone, "does not exist"),
          QStringLiteral("The source folder \"%1\" does not exist.").arg(gone)}},
    };
    for (const Case& c : cases) {
      WidgetStates states = states_of(c.ticked, c.dest_dir, c.database);
      // Set here because states_of knows nothing of the source; left out, the rows on the source
      // would all see an empty path.
      states.source = c.source;
      // QVERIFY2 and not QCOMPARE, so that a failure prints the name of the case.
      QVERIFY2(path_notes(states) == c.notes, c.name);
    }
#ifndef _WIN32
    // A named pipe is refused by the loader before it is read; finding
    // that out reads nothing from it and does not wait for a writer.
    const QString pipe = tmp.filePath("pipe");
    // Nobody opens the other end of the pipe. Opening it for reading in the ordinary way would
    // block for ever, so the check has to judge it by its type alone.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    WidgetStates states = states_of({"usealtdb"}, "", pipe);
    QCOMPARE(path_notes(states), QStringList{not_loaded.arg(pipe, "is not a file")});
#endif
  }

  void minimum_size_fits_the_screen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("minimum");
    // QMargins takes left, top, right, bottom: this frame adds 8 pixels to the width and 32 to the
    // height.
    const QMargins none, frame(4, 28, 4, 4);
    QTest::newRow("roomy screen") << QRect(0, 0, 1920, 1040) << frame << QSize(1024, 816);
    // The limit itself: 1024 + 4 + 4 = 1032 and 816 + 28 + 4 = 848, so the usual minimum still
    // fits. One pixel less on either axis would shrink it.
    QTest::newRow("exactly large enough") << QRect(0, 0, 1032, 848) << frame << QSize(1024, 816);
    // Only the height is short: 741 - 28 - 4 = 709. The width stays at 1024, since the two axes
    // are limited separately.
    QTest::newRow("1366 x 768 with a panel") << QRect(0, 27, 1366, 741) << frame << QSize(1024, 709);
    QTest::newRow("1366 x 768, no frame") << QRect(0, 27, 1366, 741) << none << QSize(1024, 741);
    // Both axes are short by the frame alone: 1024 - 8 = 1016 and 740 - 32 = 708.
    QTest::newRow("1024 x 768 with a panel") << QRect(0, 0, 1024, 740) << frame << QSize(1016, 708);
    QTest::newRow("800 x 600") << QRect(0, 0, 800, 600) << frame << QSize(792, 568);
    QTest::newRow("800 x 600 with a panel") << QRect(0, 0, 800, 572) << frame << QSize(792, 540);
  }
  // Where the screen holds the usual minimum with the window manager's
  // frame it stays; else the window shrinks so that, framed, it fits the
  // available area, and every control and both lines are inside it, with
  // the log taking the room that is left.
  void minimum_size_fits_the_screen() {
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, minimum);
    // The calculation is checked by itself first. The window below can differ from it for a while,
    // because it starts out without knowing its frame.
    QCOMPARE(minimum_window_size(available, frame), minimum);
    WindowHooks hooks = idle_window();
    hooks.available_area = [available] { return available; };
    // No frame until shown, as with a real window manager.
    hooks.frame = [frame](const QWidget& w) { return w.isVisible() ? frame : QMargins(); };
    MainWindow w(hooks);
    // Before the window is shown the hook gives empty margins, and the window plans with
    // ASSUMED_FRAME in place of the real ones.
    QCOMPARE(w.minimumSize(), minimum_window_size(available, ASSUMED_FRAME));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.move(available.topLeft());  // the frame is known from here on
    // Empty margins look the same as a frame that is not known yet, so in the row without a frame
    // the window keeps the size worked out from ASSUMED_FRAME instead of the larger `minimum` of
    // that row.
    const QSize fitted = frame.isNull() ? minimum_window_size(available, ASSUMED_FRAME) : minimum;
    QCOMPARE(w.minimumSize(), fitted);
    QVERIFY(w.width() + frame.left() + frame.right() <= available.width());
    QVERIFY(w.height() + frame.top() + frame.bottom() <= available.height());
    // The tightest case: if the controls fit at the minimum size, larger windows have room to
    // spare. The run after it puts text into the status line, so that the line is measured filled.
    w.resize(w.minimumSize());
    w.button_press_rename();
    QTRY_VERIFY(!w.run_control().is_rename_running());
    const Controls& ui = w.controls();
    for (QWidget* control : std::initializer_list<QWidget*>{
             ui.testrun, ui.longnames, ui.overwrite, ui.copy, ui.usealtdb, ui.dest_dir, ui.database, ui.source,
             ui.rename, ui.stop, ui.save, ui.save_report, ui.undo, ui.preview, ui.status}) {
      // geometry() would be relative to the control's parent, so the corner is mapped into the
      // window's coordinates before it is compared with the window's rectangle.
      const QRect at(control->mapTo(&w, QPoint(0, 0)), control->size());
      QVERIFY2(w.rect().contains(at), qPrintable(control->objectName()));
      // Being inside the window isn't enough: a layout that is short of room can also squash a
      // control, which this catches.
      QVERIFY2(control->height() >= control->minimumSizeHint().height(), qPrintable(control->objectName()));
    }
    // Both lines hold text, the preview wrapped over lines of its own.
    QTRY_VERIFY(ui.status->geometry().bottom() < w.height());
    QVERIFY(ui.log->height() > 40);
  }

  // The window manager's frame, once known, is taken into the minimum size
  // and the window moves back inside the screen, title bar first.
  void frame_keeps_the_window_on_the_screen() {
    // Small enough that the frame decides the size: 800 - 10 - 10 = 780 wide and 600 - 40 - 10 =
    // 550 high.
    const QRect available(0, 0, 800, 600);
    WindowHooks hooks = idle_window();
    hooks.available_area = [available] { return available; };
    const QMargins frame(10, 40, 10, 10);
    hooks.frame = [frame](const QWidget& w) { return w.isVisible() ? frame : QMargins(); };
    MainWindow w(hooks);
    // Starts away from the corner so that the correction can be seen. With its frame the window
    // fills the 800 x 600 exactly, so the one position that fits is 0,0; pos() counts from the
    // frame's corner, not from the contents.
    w.move(50, 50);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.minimumSize(), QSize(780, 550));
    QCOMPARE(w.size(), QSize(780, 550));
    QCOMPARE(w.pos(), QPoint(0, 0));
  }

  // The focus shows from the start, on the first box; Enter in the source
  // field or on the focused Rename button starts a run.
  void keyboard() {
    int runs = 0;
    WindowHooks hooks = idle_window();
    // Counts the runs that really start, which tells a key that worked from one that merely left
    // the window idle.
    hooks.run.main_rename = [&](const std::vector<std::string>&, const EventSink&, const Args&, const Catalogue&,
                                std::stop_token, Prefetch*) {
      ++runs;
      return RunSummary{};
    };
    MainWindow w(hooks);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(QApplication::focusWidget(), w.controls().testrun);
    // Qt sets this attribute on a window once the keyboard moves the focus, and styles may draw
    // the focus mark only then. It has to be set from the start for the first box to show its
    // focus.
    QVERIFY(w.testAttribute(Qt::WA_KeyboardFocusChange));

    QLineEdit* source = w.controls().source->line_edit();
    source->setText("roms");
    source->setFocus();
    QTest::keyClick(source, Qt::Key_Return);
    QTRY_COMPARE(runs, 1);
    // The run must be over before the next key is sent, so that the next press meets an idle
    // window and counts as a start of its own.
    QTRY_VERIFY(!w.run_control().is_rename_running());

    // Key_Return is the main key and Key_Enter the one on the keypad; Qt reports them apart, so
    // each is tried. With the run from the source field that makes three.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      w.controls().rename->setFocus();
      QTest::keyClick(w.controls().rename, key);
      QTRY_VERIFY(!w.run_control().is_rename_running());
    }
    QCOMPARE(runs, 3);
    // Enter elsewhere starts nothing.
    w.controls().dest_dir->line_edit()->setFocus();
    QTest::keyClick(w.controls().dest_dir->line_edit(), Qt::Key_Return);
    // Nothing signals that a run did not start, so the test gives a wrongly started one some time
    // to show up in the count.
    QTest::qWait(50);
    QCOMPARE(runs, 3);
  }

  void catalogue_dialog_lists_catalogues_and_takes_any_file_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    // The rows pick their filter by index, so the order of CATALOGUE_FILTERS matters. "list.dat"
    // matches the first; "list.bin" can be seen only under the second.
    QTest::newRow("a catalogue") << "list.dat" << CATALOGUE_FILTERS.at(0);
    QTest::newRow("any other file") << "list.bin" << CATALOGUE_FILTERS.at(1);
  }
  void catalogue_dialog_lists_catalogues_and_takes_any_file() {
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QCOMPARE(CATALOGUE_FILTERS, (QStringList{"Catalogues (*.yaml *.yml *.dat *.xml)", "All files (*)"}));
    QTemporaryDir tmp;
    QFile file(QDir(tmp.path()).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    CatalogueDialog dialog;
    QCOMPARE(dialog.nameFilters(), CATALOGUE_FILTERS);
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
    // Has to come before open(): with a native dialog the calls below would act on the platform's
    // window rather than on Qt's own, which the test can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(tmp.path());
    dialog.open();
    // The filter comes before the name, as a file that the current filter hides could not be
    // chosen as a user would choose it.
    dialog.selectNameFilter(filter);
    dialog.selectFile(name);
    // The cast is needed because accept() is public in QDialog but protected in QFileDialog. The
    // call is virtual, so it still runs the file dialog's version with its checks.
    static_cast<QDialog&>(dialog).accept();  // the file dialog's own, as its Open button calls it
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedFiles(), QStringList{file.fileName()});
  }

  void tab_walks_the_columns_in_order() {
    MainWindow w(idle_window());
    auto edit = [&](const QString& key) -> QWidget* { return path_field(w, key)->line_edit(); };
    auto button = [&](const QString& key) -> QWidget* { return path_field(w, key)->button(); };
    // The order goes down the left column, then down the right one with each box before the field
    // that belongs to it, then to the source field and the button.
    const std::vector<QWidget*> expected = {widget(w, "testrun"),  widget(w, "longnames"), widget(w, "overwrite"),
                                            widget(w, "copy"),     edit("dest_dir"),       button("dest_dir"),
                                            widget(w, "usealtdb"), edit("database"),       button("database"),
                                            edit(SRC_DIR_LBL),     button(SRC_DIR_LBL),    w.controls().rename};
    std::vector<QWidget*> chain;
    // The focus chain is a ring through all the widgets of the window, including those that Tab
    // passes over. These are left out by their focus policy, and the walk stops once as many are
    // found as are expected.
    for (QWidget* at = widget(w, "testrun"); chain.size() < expected.size(); at = at->nextInFocusChain())
      if (at->focusPolicy() & Qt::TabFocus) chain.push_back(at);
    QCOMPARE(chain, expected);
  }

  // The real box, closed by a timer so that the test does not block.
  void done_box_texts() {
    MainWindow w(idle_window());
    w.show();
    QString title, text, outcome;
    Qt::TextFormat format = Qt::AutoText;
    // Has to be set before the box is shown, since show_done_box doesn't return until the box
    // closes. The timer fires in the box's own event loop, reads the texts while the box exists
    // and then accepts it.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      title = box->windowTitle();
      text = box->text();
      outcome = box->informativeText();
      // The box gives no access to the format of its informative text, so the label is found by
      // what it shows.
      for (auto* label : box->findChildren<QLabel*>())
        if (label->text() == outcome) format = label->textFormat();
      box->accept();
    });
    // A path that looks like markup shows as typed.
    const QString said = QStringLiteral("Nothing handled: the source folder \"<b>roms</b>\" does not exist.");
    // The locals are filled in during this call. Plain text is expected, because under automatic
    // detection "<b>roms</b>" would lose its tags and show as a bold word.
    show_done_box(&w, said);
    QCOMPARE(title, QStringLiteral("Done"));
    QCOMPARE(text, QStringLiteral("Finished the rename task!"));
    QCOMPARE(outcome, said);
    QCOMPARE(format, Qt::PlainText);
  }

  void log_extension_is_added_where_none_is_typed_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no extension") << "/tmp/run"
                                  << "/tmp/run.txt";
    // The dot in "my.logs" belongs to the folder. Looking for a dot in the whole path would take
    // this name as having an extension.
    QTest::newRow("a dot in the folder only") << "/tmp/my.logs/run"
                                              << "/tmp/my.logs/run.txt";
    // A dot at the end counts as no extension and isn't doubled: the result is "run.txt", not
    // "run..txt".
    QTest::newRow("ends in a dot") << "/tmp/run."
                                   << "/tmp/run.txt";
    QTest::newRow("txt") << "/tmp/run.txt"
                         << "/tmp/run.txt";
    QTest::newRow("another extension") << "/tmp/run.log"
                                       << "/tmp/run.log";
  }
  void log_extension_is_added_where_none_is_typed() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QCOMPARE(with_log_extension(typed), saved);
  }

  // A failed save says why in plain words, found from the file system
  // rather than from the system's message where that can be done.
  // The name's extension says which form, in any case; a name without one
  // takes the chosen type's form and extension; any other name keeps its
  // own and takes the chosen type's form.
  void report_form_from_the_name_or_the_type_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("fixdat");
    QTest::newRow("csv") << "/r/have.csv" << REPORT_CSV_FILTER << "/r/have.csv" << false;
    // The name wins over the chosen type, whatever its case, and is kept as typed. The same holds
    // the other way round for "have.Csv" with the fix DAT type chosen.
    QTest::newRow("dat named, csv chosen") << "/r/miss.DAT" << REPORT_CSV_FILTER << "/r/miss.DAT" << true;
    QTest::newRow("xml named") << "/r/miss.xml" << REPORT_CSV_FILTER << "/r/miss.xml" << true;
    QTest::newRow("csv named, fix DAT chosen") << "/r/have.Csv" << FIXDAT_FILTER << "/r/have.Csv" << false;
    QTest::newRow("no extension, csv") << "/r/have" << REPORT_CSV_FILTER << "/r/have.csv" << false;
    QTest::newRow("no extension, fix DAT") << "/r/miss" << FIXDAT_FILTER << "/r/miss.dat" << true;
    QTest::newRow("ends in a dot") << "/r/miss." << FIXDAT_FILTER << "/r/miss.dat" << true;
    QTest::newRow("dotted folder") << "/r.v2/have" << REPORT_CSV_FILTER << "/r.v2/have.csv" << false;
    // ".txt" stands for neither form, so the chosen type decides. The name is left alone and does
    // not become "have.txt.dat".
    QTest::newRow("other extension kept") << "/r/have.txt" << FIXDAT_FILTER << "/r/have.txt" << true;
  }
  void report_form_from_the_name_or_the_type() {
    QFETCH(QString, path);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(bool, fixdat);
    // The argument is the pair that a save dialog yields: the path as typed and the filter chosen
    // with it.
    const ReportTarget target = report_target({path, filter});
    QCOMPARE(target.path, written);
    QCOMPARE(target.kind == ReportKind::FixDat, fixdat);
  }

  void failed_save_says_why() {
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir("folder"));
    QFile file(tmp.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // 2 to the power of 40 bytes, far above the 2000 that the cases want to write, so that a lack
    // of room can't be the reason.
    const qint64 plenty = qint64{1} << 40;
    // The first three cases also carry a system message, but the reason found from the path comes
    // first. The message is used when path and room give no reason, and "Unknown error" or an
    // empty one is replaced by a plain sentence.
    struct Case {
      QString path;
      qint64 available;
      QString system_reason;
      QString said;
    } cases[] = {
        {tmp.filePath("gone/x.txt"), plenty, "No such file or directory",
         QStringLiteral("the folder \"%1\" does not exist").arg(tmp.filePath("gone"))},
        {tmp.filePath("file/x.txt"), plenty, "Not a directory",
         QStringLiteral("\"%1\" is not a folder").arg(tmp.filePath("file"))},
        {tmp.filePath("folder"), plenty, "Is a directory",
         QStringLiteral("\"%1\" is a folder").arg(tmp.filePath("folder"))},
        {tmp.filePath("x.txt"), 1000, "Unknown error", "the disk is full"},
        {tmp.filePath("x.txt"), plenty, "Unknown error", "the system gave no reason"},
        {tmp.filePath("x.txt"), -1, "", "the system gave no reason"},
        {tmp.filePath("x.txt"), plenty, "Input/output error", "Input/output error"},
    };
    // Each case tries to save 2000 bytes. With 1000 available the disk counts as full. An amount
    // of -1 is also below 2000 but must not be taken for a full disk.
    for (const Case& c : cases) QCOMPARE(save_failure_text(c.path, 2000, c.available, c.system_reason), c.said);

    // A real failure through write_log_file.
    QCOMPARE(write_log_file(tmp.filePath("gone/x.txt"), "text"),
             QStringLiteral("the folder \"%1\" does not exist").arg(tmp.filePath("gone")));
  }

  // Each control answers to Alt and a letter of its own, and the letters
  // reach their controls.
  void mnemonics_without_clashes() {
    MainWindow w(idle_window());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const Controls& ui = w.controls();
    // The label isn't a button, so the search for buttons below doesn't find it and it has to be
    // put in by hand.
    QStringList texts{ui.source_label->text()};
    for (const QAbstractButton* button : w.findChildren<QAbstractButton*>()) texts << button->text();
    QString letters;
    for (const QString& text : texts) {
      const qsizetype at = text.indexOf(QLatin1Char('&'));
      // Exactly one "&" per text, with a character after it. A button added without a mnemonic
      // fails here and its text is printed.
      QVERIFY2(at >= 0 && at + 1 < text.size() && text.indexOf(QLatin1Char('&'), at + 1) < 0, qPrintable(text));
      // Compared in lower case, as Alt with a letter doesn't tell "S" from "s". Two controls with
      // the same letter would only pass the focus between them instead of acting.
      QVERIFY2(!letters.contains(text[at + 1].toLower()), qPrintable(text));
      letters += text[at + 1].toLower();
    }
    // 5 + 3 + 1 + 5 + 2 = 16. A new button changes the sum, so this number has to go up with it.
    QCOMPARE(letters.size(), 16);  // five boxes, three browse buttons, the label, five buttons, two in the find bar

    QTest::keyClick(&w, Qt::Key_T, Qt::AltModifier);
    QTRY_VERIFY(ui.testrun->isChecked());
    QTest::keyClick(&w, Qt::Key_L, Qt::AltModifier);
    QTRY_VERIFY(ui.longnames->isChecked());
    // A label can't take the focus itself: its mnemonic hands it to the field that it is the buddy
    // of.
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(ui.source->line_edit()->hasFocus());
  }

  // A drop of a local path puts it into the field it fits, with the
  // platform's separators; a folder dropped elsewhere on the window fills
  // the source field; the rest is refused and changes nothing.
  void drops_of_paths() {
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir("roms"));
    // The content is no catalogue, which doesn't matter here: a drop is judged by whether the path
    // is a file or a folder that exists.
    write_file(tmp.filePath("user.yaml"), "x");
    const QUrl folder = QUrl::fromLocalFile(tmp.filePath("roms"));
    const QUrl file = QUrl::fromLocalFile(tmp.filePath("user.yaml"));
    const QString folder_path = QDir::toNativeSeparators(tmp.filePath("roms"));
    const QString file_path = QDir::toNativeSeparators(tmp.filePath("user.yaml"));
    MainWindow w(idle_window());
    w.show();
    w.add_log_area();
    const Controls& ui = w.controls();
    // One drop per row. The log is addressed through its viewport, the child widget that gets the
    // mouse and drag events of a scrolling area.
    struct Case {
      const char* name;
      QWidget* target;
      QList<QUrl> urls;
      PathField* filled;  // null: refused
      QString text;
    } cases[] = {
        {"folder on the destination", ui.dest_dir->line_edit(), {folder}, ui.dest_dir, folder_path},
        {"file on the destination", ui.dest_dir->line_edit(), {file}, nullptr, {}},
        {"file on the catalogue", ui.database->line_edit(), {file}, ui.database, file_path},
        {"folder of catalogues", ui.database->line_edit(), {folder}, ui.database, folder_path},
        {"folder on the source", ui.source->line_edit(), {folder}, ui.source, folder_path},
        {"two folders", ui.source->line_edit(), {folder, folder}, nullptr, {}},
        {"remote", ui.source->line_edit(), {QUrl("https://example.org/roms")}, nullptr, {}},
        {"missing", ui.source->line_edit(), {QUrl::fromLocalFile(tmp.filePath("gone"))}, nullptr, {}},
        {"folder on a box", ui.testrun, {folder}, ui.source, folder_path},
        {"folder on the log", ui.log->viewport(), {folder}, ui.source, folder_path},
        {"file on the window", ui.testrun, {file}, nullptr, {}},
        {"file on the log", ui.log->viewport(), {file}, nullptr, {}},
    };
    for (const Case& c : cases) {
      // Every field starts from a known text in each case, so a drop that also writes to a second
      // field, or a refused one that writes at all, is noticed below.
      for (PathField* field : {ui.dest_dir, ui.database, ui.source}) field->line_edit()->setText("before");
      ui.log->setPlainText("log");
      QCOMPARE(drop_urls(c.target, c.urls), c.filled != nullptr);
      for (PathField* field : {ui.dest_dir, ui.database, ui.source})
        QVERIFY2(field->text() == (field == c.filled ? c.text : QStringLiteral("before")), c.name);
      QVERIFY2(ui.log->toPlainText() == "log", c.name);
    }
  }

  // Ctrl+F opens the find bar; Enter and F3 find the next match, wrapping
  // round at the end, Shift+Enter and Shift+F3 the one before; Escape
  // closes the bar between runs.
  void find_in_the_log() {
    MainWindow w(idle_window());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.add_log_area();
    // "ALPHA" occurs twice, in the first line and as the start of "ALPHA2" in the third. The line
    // between them has no match, so a step has to skip it.
    w.append_log(QStringLiteral("found: a.rom => ALPHA\nnot in database: b.bin\nfound: c.rom => ALPHA2\n"));
    const Controls& ui = w.controls();
    QVERIFY(!ui.find_bar->isVisible());
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(ui.find_bar->isVisible());
    QVERIFY(ui.find_text->hasFocus());
    QTest::keyClicks(ui.find_text, QStringLiteral("ALPHA"));
    const auto at = [&] { return ui.log->textCursor().selectionStart(); };
    // Positions in the plain text equal positions in the document, since each line end counts as
    // one character in both. The results can therefore be compared with the start of the
    // selection.
    const int first = ui.log->toPlainText().indexOf(QStringLiteral("ALPHA"));
    const int second = ui.log->toPlainText().indexOf(QStringLiteral("ALPHA2"));
    QTest::keyClick(ui.find_text, Qt::Key_Return);
    QCOMPARE(at(), first);
    QCOMPARE(ui.log->textCursor().selectedText(), QStringLiteral("ALPHA"));
    // Sent to the window and not to the find field, since F3 has to work wherever the focus is.
    QTest::keyClick(&w, Qt::Key_F3);
    QCOMPARE(at(), second);
    QTest::keyClick(ui.find_text, Qt::Key_Return);  // round to the start
    QCOMPARE(at(), first);
    QTest::keyClick(ui.find_text, Qt::Key_Return, Qt::ShiftModifier);  // back round to the end
    QCOMPARE(at(), second);
    QTest::keyClick(&w, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(at(), first);
    QCOMPARE(ui.find_result->text(), QString());

    ui.find_text->setText(QStringLiteral("missing"));
    // The result says whether there was a match. A failure shows "Not found" in the bar and leaves
    // the selection alone, so the user doesn't lose the place.
    QVERIFY(!w.find_in_log(false));
    QCOMPARE(ui.find_result->text(), QStringLiteral("Not found"));
    QCOMPARE(at(), first);  // the last match stays selected

    QTest::keyClick(ui.find_text, Qt::Key_Escape);
    QVERIFY(!ui.find_bar->isVisible());
  }

  void appending_scrolls_to_the_end() {
    MainWindow w(idle_window());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.add_log_area();
    QString many;
    // Enough lines to overflow the log at the default window size. If they all fitted, the maximum
    // would be 0 and the checks on the position would prove nothing.
    for (int i = 0; i < 300; ++i) many += QStringLiteral("line %1\n").arg(i);
    w.append_log(many);
    QScrollBar* bar = w.controls().log->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // Scrolled back to the top, as a user might; the next append has to bring the end into view
    // all the same.
    bar->setValue(0);
    w.append_log(QStringLiteral("one more\n"));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(w.controls().log->toPlainText().endsWith(QStringLiteral("line 299\none more\n")));
  }

  // The log's lines go into its document several to a block: appends of
  // any size, one line, a block's worth, one more and several blocks at a
  // time, read back as the lines in their order, and no block holds more
  // lines than LOG_LINES_PER_BLOCK (one block of a run's whole batch would
  // have to be laid out whole to show its last lines).
  void appends_read_back_as_their_lines_data() {
    QTest::addColumn<QList<int>>("appends");  // lines in each append
    constexpr int k = LOG_LINES_PER_BLOCK;
    // One line more than three full blocks, so single lines have to fill a block and open the next
    // one three times over.
    QTest::newRow("one line at a time") << QList<int>(3 * k + 1, 1);
    QTest::newRow("a block's worth") << QList<int>{k, k};
    // The second append starts with room for one line: its first line completes the block and its
    // second opens another.
    QTest::newRow("one short of a block, then two") << QList<int>{k - 1, 2, k - 1};
    QTest::newRow("one more than a block") << QList<int>{k + 1, k + 1, k + 1};
    // The large append starts in a block that already has a line and ends in one that is partly
    // full, which the last three lines then carry on.
    QTest::newRow("many blocks at once") << QList<int>{1, 40 * k + 7, 3};
  }
  void appends_read_back_as_their_lines() {
    QFETCH(QList<int>, appends);
    MainWindow w(idle_window());
    w.add_log_area();
    QString all;
    int n = 0;
    for (int lines : appends) {
      QString text;
      // The number runs on through all the appends, so each line is unique, and a line that is
      // lost, doubled or out of place changes the text.
      for (int i = 0; i < lines; ++i) text += QStringLiteral("not in database: f%1.bin\n").arg(n++);
      w.append_log(text);
      all += text;
    }
    const QTextDocument* document = w.controls().log->document();
    // toPlainText gives "\n" both for a line separator inside a block and for the end of a block,
    // so how the lines are spread over blocks doesn't show here. The loop below checks that.
    QCOMPARE(document->toPlainText(), all);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      // Counts line ends: the separators in the block, plus one for the block's own end when
      // another follows. A block with two separators and a successor holds 3 lines. The last block
      // ends without a line end of its own, so it gets no extra one.
      const auto lines = block.text().count(QChar::LineSeparator) + (block.next().isValid() ? 1 : 0);
      QVERIFY2(lines <= LOG_LINES_PER_BLOCK,
               qPrintable(QStringLiteral("block %1 holds %2 lines").arg(block.blockNumber()).arg(lines)));
    }
    // A cleared log starts its blocks afresh.
    w.controls().log->clear();
    // The lines counted for the last block before the clearing must not carry over; the new line
    // has to stand alone, with no empty line before it.
    w.append_log(QStringLiteral("again\n"));
    QCOMPARE(document->toPlainText(), QStringLiteral("again\n"));
  }
};

// Supplies main(), which creates the QApplication that widgets need and then runs the slots. The
// include after it is needed because the class with Q_OBJECT is declared in this source file and
// not in a header, so its generated code has to be compiled in here.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
