#include "main_window.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "path_notes.h"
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

// `text` with each line end but every LOG_LINES_PER_BLOCK-th turned into a
// line separator, counting on from the lines that `last_block`, the block
// it goes to the end of, holds already.
QString in_blocks(QString text, QStringView last_block) {
  int lines = static_cast<int>(last_block.count(QChar::LineSeparator));
  for (QChar& c : text) {
    if (c != u'\n') continue;
    if (++lines < LOG_LINES_PER_BLOCK) {
      c = QChar::LineSeparator;
    } else {
      lines = 0;
    }
  }
  return text;
}

}  // namespace

QSize minimum_window_size(const QRect& available, const QMargins& frame) {
  return WINDOW_SIZE.boundedTo(available.size().shrunkBy(frame)).expandedTo(QSize(1, 1));
}

QMargins window_frame(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

QRect primary_screen_area() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // No screen at all: nothing to fit into, so the usual size.
  return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), WINDOW_SIZE);
}

QPoint centred_position(QSize size, const QRect& available) {
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(available.center());
  return {std::max(frame.left(), available.left()), std::max(frame.top(), available.top())};
}

void show_done_box(QWidget* window, const QString& outcome) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Done"), QStringLiteral("Finished the rename task!"),
                  QMessageBox::Ok, window);
  // Under the fixed text, so that the box itself tells a finished copy
  // from a run where every copy failed.
  box.setInformativeText(outcome);
  // Qt guesses the format of the informative text; a path holding "<"
  // must show as typed.
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    label->setTextFormat(Qt::PlainText);
  box.exec();
}

MainWindow::MainWindow(WindowHooks hooks) : hooks_(std::move(hooks)), grid_(new QGridLayout(this)), run_(hooks_.run) {
  setWindowTitle(QStringLiteral("Shelvix for MSX"));
  setAcceptDrops(true);
  available_ = hooks_.available_area();
  const QSize smallest = minimum_window_size(available_, frame_);
  resize(smallest);
  setMinimumSize(smallest);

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
  // Each control has a mnemonic of its own (Alt and the underlined
  // letter): T L O C U, D and F for the two browse buttons, S for the
  // source field, I for its browse button, R, N, P, A and E for the
  // buttons, X and V in the find bar.
  ui_.testrun = check_box("testrun", "&Test (dry) run - only find and log");
  ui_.longnames = check_box("longnames", "&Long names");
  ui_.overwrite = check_box("overwrite", "&Overwrite even if destination file exists");
  ui_.copy = check_box("copy", "&Copy files instead of renaming: to the following folder");
  ui_.dest_dir = path_field(QStringLiteral("dest_dir"), PathKind::Directory);
  ui_.dest_dir->button()->setText(QStringLiteral("&Directory"));
  ui_.usealtdb = check_box("usealtdb", "&Use your own database: load db from following file");
  ui_.database = path_field(QStringLiteral("database"), PathKind::File);
  ui_.database->button()->setText(QStringLiteral("&File"));
  ui_.source = path_field(SRC_DIR_LBL, PathKind::Directory);
  ui_.source->button()->setText(QStringLiteral("D&irectory"));
  ui_.rename = new QPushButton(QStringLiteral("&Rename"));
  // Enter on the focused button starts a run, as the space bar does.
  ui_.rename->setAutoDefault(true);
  ui_.stop = new QPushButton(QStringLiteral("Sto&p"));
  ui_.stop->setObjectName(QStringLiteral("stop"));
  ui_.stop->setEnabled(false);
  ui_.save = new QPushButton(QStringLiteral("S&ave log..."));
  ui_.save->setObjectName(QStringLiteral("save"));
  ui_.save->setEnabled(false);
  ui_.save_report = new QPushButton(QStringLiteral("Save r&eport..."));
  ui_.save_report->setObjectName(QStringLiteral("save_report"));
  ui_.save_report->setEnabled(false);
  ui_.undo = new QPushButton(QStringLiteral("U&ndo last run"));
  ui_.undo->setObjectName(QStringLiteral("undo"));
  ui_.undo->setEnabled(false);
  auto line = [](const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    // Wrapped, so that a long path can't make the window wider.
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
  };
  ui_.preview = line("preview");
  ui_.status = line("status");
  auto* label = new QLabel(QStringLiteral("&Source directory with ROMs"));
  label->setAlignment(Qt::AlignCenter);
  label->setBuddy(ui_.source->line_edit());
  ui_.source_label = label;

  ui_.find_bar = new QWidget;
  ui_.find_bar->setObjectName(QStringLiteral("find_bar"));
  ui_.find_text = new QLineEdit;
  ui_.find_text->setObjectName(QStringLiteral("find_text"));
  ui_.find_text->setPlaceholderText(QStringLiteral("Find in the log"));
  ui_.find_next = new QPushButton(QStringLiteral("Ne&xt"));
  ui_.find_previous = new QPushButton(QStringLiteral("Pre&vious"));
  ui_.find_result = new QLabel;
  ui_.find_result->setTextFormat(Qt::PlainText);
  auto* find_row = new QHBoxLayout(ui_.find_bar);
  find_row->setContentsMargins(0, 0, 0, 0);
  find_row->addWidget(ui_.find_text, 1);
  find_row->addWidget(ui_.find_next);
  find_row->addWidget(ui_.find_previous);
  find_row->addWidget(ui_.find_result);
  ui_.find_bar->hide();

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
  // Stop and the two saves sit right of the centred Rename button, Undo
  // left of it: layouts, not widgets, in the halves of its row, so that
  // nothing covers Rename.
  const int clear_of_rename =
      std::max(0, ui_.rename->sizeHint().width() / 2 - std::max(0, grid_->horizontalSpacing()) / 2) + 12;
  auto* before = new QHBoxLayout;
  before->addStretch(1);
  before->addWidget(ui_.undo);
  before->addSpacing(clear_of_rename);
  grid_->addLayout(before, 7, 0);
  auto* beside = new QHBoxLayout;
  beside->addSpacing(clear_of_rename);
  beside->addWidget(ui_.stop);
  beside->addWidget(ui_.save);
  beside->addWidget(ui_.save_report);
  beside->addStretch(1);
  grid_->addLayout(beside, 7, 1);
  log_row_ = 8;
  grid_->addWidget(ui_.preview, 9, 0, 1, 2);
  grid_->addWidget(ui_.status, 10, 0, 1, 2);
  grid_->addWidget(ui_.find_bar, 11, 0, 1, 2);

  grid_->setColumnStretch(0, 1);
  grid_->setColumnStretch(1, 1);
  grid_->setColumnStretch(2, 0);
  // The log is there from the start and takes the room that is left, so
  // that a small screen shows no empty area in its place.
  add_log_area();

  // Tab walks the left column, the right column, then the source directory,
  // Rename and the buttons beside it.
  QWidget* const order[] = {ui_.testrun,  ui_.longnames,   ui_.overwrite, ui_.copy,   ui_.dest_dir,
                            ui_.usealtdb, ui_.database,    ui_.source,    ui_.rename, ui_.stop,
                            ui_.save,     ui_.save_report, ui_.undo};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  ui_.testrun->setFocus();

  connect(ui_.rename, &QPushButton::clicked, this, &MainWindow::button_press_rename);
  connect(ui_.source->line_edit(), &QLineEdit::returnPressed, this, &MainWindow::button_press_rename);
  connect(ui_.stop, &QPushButton::clicked, &run_, &RunControl::stop);
  connect(ui_.save, &QPushButton::clicked, this, &MainWindow::save_log);
  connect(ui_.save_report, &QPushButton::clicked, this, &MainWindow::save_report);
  connect(ui_.undo, &QPushButton::clicked, this, &MainWindow::undo_last_run);
  connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, &MainWindow::show_find);
  connect(new QShortcut(Qt::Key_Escape, this), &QShortcut::activated, this, &MainWindow::escape);
  // The usual keys of a find: F3 and Shift+F3 anywhere, Enter and
  // Shift+Enter in the text.
  connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, [this] { find_in_log(false); });
  connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this, [this] { find_in_log(true); });
  connect(ui_.find_text, &QLineEdit::returnPressed, this,
          [this] { find_in_log(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
  connect(ui_.find_next, &QPushButton::clicked, this, [this] { find_in_log(false); });
  connect(ui_.find_previous, &QPushButton::clicked, this, [this] { find_in_log(true); });
  connect(&run_, &RunControl::lines_ready, this, &MainWindow::append_log);
  connect(&run_, &RunControl::progress, this, &MainWindow::show_progress);
  connect(&run_, &RunControl::finished, this, &MainWindow::finished_running);
  connect(&run_, &RunControl::undo_progress, this,
          [this](const UndoReport& progress) { ui_.status->setText(undo_text(progress, true)); });
  connect(&run_, &RunControl::undo_finished, this, &MainWindow::finished_undo);
  // Before the preview's own connection, so that the preview sees it.
  connect(ui_.testrun, &QCheckBox::toggled, this, [this](bool ticked) {
    if (!ticked) ticked_by_copy_rule_ = false;
  });
  for (QCheckBox* box : {ui_.testrun, ui_.longnames, ui_.overwrite, ui_.copy, ui_.usealtdb})
    connect(box, &QCheckBox::toggled, this, &MainWindow::update_preview);
  for (PathField* field : {ui_.dest_dir, ui_.database, ui_.source})
    connect(field->line_edit(), &QLineEdit::textChanged, this, &MainWindow::update_preview);
  update_preview();
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Styles draw the focus only once the keyboard has moved it, and showing
  // a window resets that; set here, the focus shows from the start.
  setAttribute(Qt::WA_KeyboardFocusChange);
  fit_to_frame();
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) update_preview();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (dropped_path(event->mimeData(), PathKind::Directory)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::optional<QString> folder = dropped_path(event->mimeData(), PathKind::Directory);
  if (!folder) {
    event->ignore();
    return;
  }
  ui_.source->line_edit()->setText(*folder);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The log would take the addresses as text; a folder is the window's.
  if (ui_.log && watched == ui_.log->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasUrls()) break;
        if (event->type() == QEvent::DragEnter)
          dragEnterEvent(static_cast<QDragEnterEvent*>(event));
        else if (event->type() == QEvent::DragMove)
          dragMoveEvent(static_cast<QDragMoveEvent*>(event));
        else
          dropEvent(drop);
        return true;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  fit_to_frame();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit_to_frame();
}

void MainWindow::fit_to_frame() {
  const QMargins frame = hooks_.frame(*this);
  // No frame yet (or none at all): the assumed one stays.
  if (frame.isNull() || frame == frame_) return;
  frame_ = frame;
  const QSize smallest = minimum_window_size(available_, frame_);
  setMinimumSize(smallest);
  const QSize room = available_.size().shrunkBy(frame_);
  if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room).expandedTo(smallest));
  // Back inside the screen, title bar first.
  QRect outer(pos(), size().grownBy(frame_));
  if (outer.right() > available_.right()) outer.moveRight(available_.right());
  if (outer.bottom() > available_.bottom()) outer.moveBottom(available_.bottom());
  if (outer.left() < available_.left()) outer.moveLeft(available_.left());
  if (outer.top() < available_.top()) outer.moveTop(available_.top());
  if (outer.topLeft() != pos()) move(outer.topLeft());
}

void MainWindow::show_centred() {
  if (const QScreen* where = screen()) move(centred_position(size().grownBy(frame_), where->availableGeometry()));
  show();
}

WidgetStates MainWindow::widget_states() const {
  return {.testrun = ui_.testrun->isChecked(),
          .longnames = ui_.longnames->isChecked(),
          .overwrite = ui_.overwrite->isChecked(),
          .copy = ui_.copy->isChecked(),
          .usealtdb = ui_.usealtdb->isChecked(),
          .dest_dir = ui_.dest_dir->text(),
          .database = ui_.database->text(),
          .source = ui_.source->text()};
}

WindowSettings MainWindow::set_options() {
  WindowSettings settings = read_options(widget_states());
  settings.args.threads = threads_;
  // The copy rule shows on screen, and the box stays ticked for later runs;
  // the preview says why, so that the next press is no surprise.
  if (settings.args.testrun && !ui_.testrun->isChecked()) {
    ticked_by_copy_rule_ = true;
    ui_.testrun->setChecked(true);
  }
  return settings;
}

void MainWindow::button_press_rename() {
  if (run_.is_rename_running()) return;
  const WindowSettings settings = set_options();
  source_text_ = ui_.source->text();
  std::string dir = platform::without_trailing_separator(source_text_.toStdString());
  if (!has_text_area_) add_log_area();
  ui_.log->clear();
  disable_during_run();
  run_.start({settings.args, std::move(dir), settings.catalogue_path()});
  // A catalogue that failed has completed the run already.
  ui_.stop->setEnabled(run_.is_rename_running());
}

void MainWindow::disable_during_run() {
  for (QPushButton* button : {ui_.save, ui_.save_report, ui_.undo}) button->setEnabled(false);
}

void MainWindow::enable_after_run() {
  const LastRun& last = run_.last_run();
  ui_.stop->setEnabled(false);
  ui_.save->setEnabled(true);
  ui_.save_report->setEnabled(last.report != nullptr);
  ui_.undo->setEnabled(last.journal.has_value());
}

void MainWindow::update_preview() {
  const WidgetStates states = widget_states();
  RunPreview preview = preview_run(states);
  if (ticked_by_copy_rule_) preview.warnings.prepend(TICKED_BY_COPY_RULE);
  preview.warnings += path_notes(states);
  ui_.preview->setText(preview.text());
}

void MainWindow::show_progress(const RunProgress& progress) {
  ui_.status->setText(progress_text(progress, run_.request().args));
}

void MainWindow::finished_running(const RunReport& report) {
  const RunRequest& request = run_.request();
  report_ = report_text(report, request.args, source_text_, request.catalogue_path);
  ui_.status->setText(report_);
  // The run may have changed what the paths name.
  update_preview();
  enable_after_run();
  // Draw the last lines before the box takes over.
  repaint();
  hooks_.show_done(this, report_);
  raise();
  activateWindow();
}

void MainWindow::finished_undo(const UndoReport& report) {
  report_ = undo_text(report, false);
  ui_.status->setText(report_);
  update_preview();
  enable_after_run();
}

void MainWindow::undo_last_run() {
  if (run_.is_rename_running()) return;
  if (!run_.last_run().journal) return;
  if (!has_text_area_) add_log_area();
  ui_.log->clear();
  disable_during_run();
  run_.start_undo(ui_.testrun->isChecked());
  ui_.stop->setEnabled(run_.is_rename_running());
}

void MainWindow::show_find() {
  ui_.find_bar->show();
  ui_.find_text->setFocus(Qt::ShortcutFocusReason);
  ui_.find_text->selectAll();
}

bool MainWindow::find_in_log(bool backwards) {
  const QString wanted = ui_.find_text->text();
  if (!ui_.find_bar->isVisible()) show_find();
  if (wanted.isEmpty()) return false;
  const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  bool found = ui_.log && ui_.log->find(wanted, flags);
  if (ui_.log && !found) {
    // Round from the end to the start, or back from the start to the end.
    const QTextCursor kept = ui_.log->textCursor();
    QTextCursor from = kept;
    from.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    ui_.log->setTextCursor(from);
    found = ui_.log->find(wanted, flags);
    if (!found) ui_.log->setTextCursor(kept);
  }
  ui_.find_result->setText(found ? QString() : QStringLiteral("Not found"));
  return found;
}

void MainWindow::save_report() {
  if (run_.is_rename_running()) return;
  const CollectionReport* collection = run_.last_run().report.get();
  if (!collection) return;
  const std::optional<ReportChoice> choice = hooks_.choose_report(this);
  if (!choice) return;
  const ReportTarget target = report_target(*choice);
  const bool csv = target.kind == ReportKind::Csv;
  // Made from the run's own record, as the command line's --report and
  // --fixdat make theirs.
  const std::string text = csv ? collection->csv() : collection->fixdat(run_.last_run().description);
  const QString what = csv ? QStringLiteral("the report") : QStringLiteral("the fix DAT");
  const QString error = write_log_file(target.path, text);
  const QString said = error.isEmpty()
                           ? QStringLiteral("Saved %1 to \"%2\".").arg(what, target.path)
                           : QStringLiteral("Could not save %1 to \"%2\": %3.").arg(what, target.path, error);
  ui_.status->setText(report_ + QStringLiteral("  ") + said);
}

void MainWindow::escape() {
  if (run_.is_rename_running())
    run_.stop();
  else
    ui_.find_bar->hide();
}

void MainWindow::add_log_area() {
  if (has_text_area_) return;
  ui_.log = new QPlainTextEdit;
  ui_.log->setObjectName(QStringLiteral("log"));
  ui_.log->setPlaceholderText(LOG_PLACEHOLDER);
  ui_.log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  ui_.log->setWordWrapMode(QTextOption::WordWrap);
  ui_.log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ui_.log->viewport()->installEventFilter(this);
  grid_->addWidget(ui_.log, log_row_, 0, 1, 2);
  grid_->setRowStretch(log_row_, 1);
  has_text_area_ = true;
}

void MainWindow::append_log(const QString& text) {
  if (!ui_.log) return;
  // A cursor of our own, so that a selection the user is making survives.
  QTextCursor end(ui_.log->document());
  end.movePosition(QTextCursor::End);
  end.insertText(in_blocks(text, end.block().text()));
  QScrollBar* bar = ui_.log->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void MainWindow::save_log() {
  if (run_.is_rename_running()) return;
  const std::optional<SaveChoice> choice = hooks_.choose_save(this);
  if (!choice) return;
  const RunRecord& record = run_.record();
  const QString path = with_log_extension(choice->path);
  const QString error = write_log_file(path, choice->problems_only ? record.problems : record.all);
  QString said;
  if (!error.isEmpty())
    said = QStringLiteral("Could not save the log to \"%1\": %2.").arg(path, error);
  else if (choice->problems_only)
    said = QStringLiteral("Saved the files not in the catalogue and the errors to \"%1\".").arg(path);
  else
    said = QStringLiteral("Saved the log to \"%1\".").arg(path);
  ui_.status->setText(report_ + QStringLiteral("  ") + said);
}

}  // namespace shelvix::gui
