#include "main_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/platform.h"

namespace shelvix::gui {
namespace {

// A ridged line 2 pixels high in red, with 5 pixels of space on every side.
QWidget* make_separator() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Raised);
  line->setLineWidth(1);
  line->setMidLineWidth(0);
  line->setFixedHeight(2);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Light, QColor(Qt::red));
  palette.setColor(QPalette::Dark, QColor(Qt::darkRed));
  line->setPalette(palette);

  auto* holder = new QWidget;
  auto* box = new QVBoxLayout(holder);
  box->setContentsMargins(5, 5, 5, 5);
  box->addWidget(line);
  return holder;
}

}  // namespace

QPoint centred_position(QSize size, const QRect& available) {
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(available.center());
  return {std::max(frame.left(), available.left()), std::max(frame.top(), available.top())};
}

void show_done_box(QWidget* window) {
  QMessageBox::information(window, QStringLiteral("Done"), QStringLiteral("Finished the rename task!"));
}

MainWindow::MainWindow(WindowHooks hooks) : hooks_(std::move(hooks)), grid_(new QGridLayout(this)), run_(hooks_.run) {
  setWindowTitle(QStringLiteral("Shelvix for MSX"));
  resize(WINDOW_SIZE);
  setMinimumSize(WINDOW_SIZE);

  auto check_box = [](const char* name, const char* text) {
    auto* box = new QCheckBox(QString::fromLatin1(text));
    box->setObjectName(QString::fromLatin1(name));
    return box;
  };
  auto path_field = [this](const QString& name, PathKind kind) {
    auto* field = new PathField(kind, hooks_.choose_path);
    field->setObjectName(name);
    return field;
  };
  ui_.testrun = check_box("testrun", "Test (dry) run - only find and log");
  ui_.longnames = check_box("longnames", "Long names");
  ui_.overwrite = check_box("overwrite", "Overwrite even if destination file exists");
  ui_.copy = check_box("copy", "Copy files instead of renaming: to the following folder");
  ui_.dest_dir = path_field(QStringLiteral("dest_dir"), PathKind::Directory);
  ui_.usealtdb = check_box("usealtdb", "Use your own database: load db from following file");
  ui_.database = path_field(QStringLiteral("database"), PathKind::File);
  ui_.source = path_field(SRC_DIR_LBL, PathKind::Directory);
  ui_.rename = new QPushButton(QStringLiteral("Rename"));
  auto* label = new QLabel(QStringLiteral("Source directory with ROMs"));
  label->setAlignment(Qt::AlignCenter);

  // Row 0 stays empty; the left column holds the three run flags, the
  // right one copy mode and the own catalogue with their paths.
  grid_->addWidget(ui_.testrun, 1, 0);
  grid_->addWidget(ui_.longnames, 2, 0);
  grid_->addWidget(ui_.overwrite, 3, 0);
  grid_->addWidget(ui_.copy, 1, 1);
  grid_->addWidget(ui_.dest_dir, 2, 1);
  grid_->addWidget(ui_.usealtdb, 3, 1);
  grid_->addWidget(ui_.database, 4, 1);
  grid_->addWidget(make_separator(), 5, 0, 1, 3);
  grid_->addWidget(label, 6, 0);
  grid_->addWidget(ui_.source, 6, 1);
  grid_->addWidget(ui_.rename, 7, 0, 1, 2, Qt::AlignHCenter);
  log_row_ = 8;

  grid_->setColumnStretch(0, 1);
  grid_->setColumnStretch(1, 1);
  grid_->setColumnStretch(2, 0);
  // Until the log area exists, the space below the button takes the extra
  // height, so that the rows above keep theirs and sit at the top.
  grid_->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), log_row_, 0, 1, 2);
  grid_->setRowStretch(log_row_, 1);

  // Tab walks the left column, the right column, then the source directory
  // and Rename.
  QWidget* const order[] = {ui_.testrun,  ui_.longnames, ui_.overwrite, ui_.copy,  ui_.dest_dir,
                            ui_.usealtdb, ui_.database,  ui_.source,    ui_.rename};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  connect(ui_.rename, &QPushButton::clicked, this, &MainWindow::button_press_rename);
  connect(&run_, &RunControl::lines_ready, this, &MainWindow::append_log);
  connect(&run_, &RunControl::finished, this, &MainWindow::finished_running);
}

void MainWindow::show_centred() {
  if (const QScreen* where = screen()) move(centred_position(size(), where->availableGeometry()));
  show();
}

WidgetStates MainWindow::widget_states() const {
  return {.testrun = ui_.testrun->isChecked(),
          .longnames = ui_.longnames->isChecked(),
          .overwrite = ui_.overwrite->isChecked(),
          .copy = ui_.copy->isChecked(),
          .usealtdb = ui_.usealtdb->isChecked(),
          .dest_dir = ui_.dest_dir->text(),
          .database = ui_.database->text()};
}

WindowSettings MainWindow::set_options() {
  const WindowSettings settings = read_options(widget_states());
  // The copy rule shows on screen, and the box stays ticked for later runs.
  if (settings.args.testrun) ui_.testrun->setChecked(true);
  return settings;
}

void MainWindow::button_press_rename() {
  if (run_.is_rename_running()) return;
  const WindowSettings settings = set_options();
  std::string dir = platform::without_trailing_separator(ui_.source->text().toStdString());
  if (!has_text_area_) add_log_area();
  ui_.log->clear();
  run_.start({settings.args, std::move(dir), settings.catalogue_path()});
}

void MainWindow::finished_running() {
  // Draw the last lines before the box takes over.
  repaint();
  hooks_.show_done(this);
  raise();
  activateWindow();
}

void MainWindow::add_log_area() {
  if (has_text_area_) return;
  if (QLayoutItem* spacer = grid_->itemAtPosition(log_row_, 0)) {
    grid_->removeItem(spacer);
    delete spacer;
  }
  ui_.log = new QPlainTextEdit;
  ui_.log->setObjectName(QStringLiteral("log"));
  ui_.log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  ui_.log->setWordWrapMode(QTextOption::WordWrap);
  ui_.log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_->addWidget(ui_.log, log_row_, 0, 1, 2);
  grid_->setRowStretch(log_row_, 1);
  has_text_area_ = true;
}

void MainWindow::append_log(const QString& text) {
  if (!ui_.log) return;
  // A cursor of our own, so that a selection the user is making survives.
  QTextCursor end(ui_.log->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  QScrollBar* bar = ui_.log->verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace shelvix::gui
