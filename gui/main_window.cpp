#include "main_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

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

bool ticked(const std::map<QString, QWidget*>& widgets, const char* key) {
  return static_cast<QCheckBox*>(widgets.at(QString::fromLatin1(key)))->isChecked();
}

QString field_text(const std::map<QString, QWidget*>& widgets, const QString& key) {
  return static_cast<PathField*>(widgets.at(key))->text();
}

}  // namespace

QPoint centred_position(QSize size, const QRect& available) {
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(available.center());
  return {std::max(frame.left(), available.left()), std::max(frame.top(), available.top())};
}

MainWindow::MainWindow(PathChooser choose_path, RunHooks run)
    : grid_(new QGridLayout(this)), rename_(new QPushButton(QStringLiteral("Rename"))), run_(*this, std::move(run)) {
  setWindowTitle(QStringLiteral("Shelvix for MSX"));
  resize(WINDOW_SIZE);
  setMinimumSize(WINDOW_SIZE);

  // Rows count from 1 in each column, so row 0 stays empty.
  int row = 0;
  int row2 = 0;
  auto _row = [&row] { return ++row; };
  auto _row2 = [&row2] { return ++row2; };

  auto keep = [this](const QString& key, QWidget* widget) {
    widget->setObjectName(key);
    widgets_[key] = widget;
    return widget;
  };
  auto check_box = [&](const char* key, const char* text) {
    return keep(QString::fromLatin1(key), new QCheckBox(QString::fromLatin1(text)));
  };
  auto path_field = [&](const QString& key, PathKind kind) { return keep(key, new PathField(kind, choose_path)); };

  grid_->addWidget(check_box("testrun", "Test (dry) run - only find and log"), _row(), 0);
  grid_->addWidget(check_box("longnames", "Long names"), _row(), 0);
  grid_->addWidget(check_box("overwrite", "Overwrite even if destination file exists"), _row(), 0);

  grid_->addWidget(check_box("copy", "Copy files instead of renaming: to the following folder"), _row2(), 1);
  grid_->addWidget(path_field(QStringLiteral("dest_dir"), PathKind::Directory), _row2(), 1);
  grid_->addWidget(check_box("usealtdb", "Use your own database: load db from following file"), _row2(), 1);
  grid_->addWidget(path_field(QStringLiteral("database"), PathKind::File), _row2(), 1);

  auto _rowx = row > row2 ? std::function<int()>(_row) : std::function<int()>(_row2);
  grid_->addWidget(make_separator(), _rowx(), 0, 1, 3);
  auto* label = new QLabel(QStringLiteral("Source directory with ROMs"));
  label->setAlignment(Qt::AlignCenter);
  grid_->addWidget(label, _rowx(), 0);
  grid_->addWidget(path_field(SRC_DIR_LBL, PathKind::Directory), std::max(row, row2), 1);
  grid_->addWidget(rename_, _rowx(), 0, 1, 2, Qt::AlignHCenter);
  log_row_ = std::max(row, row2) + 1;

  grid_->setColumnStretch(0, 1);
  grid_->setColumnStretch(1, 1);
  grid_->setColumnStretch(2, 0);
  // Until the log area exists, the space below the button takes the extra
  // height, so that the rows above keep theirs and sit at the top.
  grid_->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), log_row_, 0, 1, 2);
  grid_->setRowStretch(log_row_, 1);

  // Tab walks the left column, the right column, then the source directory
  // and Rename.
  QWidget* previous = nullptr;
  for (const char* key : {"testrun", "longnames", "overwrite", "copy", "dest_dir", "usealtdb", "database"}) {
    QWidget* next = widgets_.at(QString::fromLatin1(key));
    if (previous) setTabOrder(previous, next);
    previous = next;
  }
  setTabOrder(previous, widgets_.at(SRC_DIR_LBL));
  setTabOrder(widgets_.at(SRC_DIR_LBL), rename_);

  connect(rename_, &QPushButton::clicked, this, [this] { run_.button_press_rename(); });
}

void MainWindow::show_centred() {
  if (const QScreen* where = screen()) move(centred_position(size(), where->availableGeometry()));
  show();
}

QWidget* MainWindow::widget(const QString& key) const {
  const auto found = widgets_.find(key);
  return found == widgets_.end() ? nullptr : found->second;
}

void MainWindow::set_options(WindowSettings& options) {
  options.args.testrun = ticked(widgets_, "testrun");
  options.args.long_names = ticked(widgets_, "longnames");
  options.args.overwrite = ticked(widgets_, "overwrite");
  options.usealtdb = ticked(widgets_, "usealtdb");
  options.database = field_text(widgets_, QStringLiteral("database")).toStdString();
  options.args.copy = ticked(widgets_, "copy");
  options.args.dest_dir = field_text(widgets_, QStringLiteral("dest_dir")).toStdString();
  if (options.args.copy && options.args.dest_dir.empty()) {
    options.args.testrun = true;
    static_cast<QCheckBox*>(widgets_.at(QStringLiteral("testrun")))->setChecked(true);
  }
}

QString MainWindow::source_text() const {
  return field_text(widgets_, SRC_DIR_LBL);
}

void MainWindow::add_log_area() {
  if (log_) return;
  if (QLayoutItem* spacer = grid_->itemAtPosition(log_row_, 0)) {
    grid_->removeItem(spacer);
    delete spacer;
  }
  log_ = new QPlainTextEdit;
  log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_->setWordWrapMode(QTextOption::WordWrap);
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_->setObjectName(QStringLiteral("log"));
  widgets_[log_->objectName()] = log_;
  grid_->addWidget(log_, log_row_, 0, 1, 2);
  grid_->setRowStretch(log_row_, 1);
}

void MainWindow::clear_log() {
  if (log_) log_->clear();
}

void MainWindow::append_log(const QString& text) {
  if (!log_) return;
  // A cursor of our own, so that a selection the user is making survives.
  QTextCursor end(log_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  QScrollBar* bar = log_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace shelvix::gui
