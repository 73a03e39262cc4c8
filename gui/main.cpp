// shelvix_gui: the windowed renamer. Takes no arguments of its own; ends
// with status 0 once its window is closed.
#include <QApplication>

#include "main_window.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
  // Every log line also goes to standard output; a reader there that goes
  // away must not end the run, whose record is the window's log.
  shelvix::platform::ignore_broken_pipe();
  QApplication app(argc, argv);
  shelvix::gui::MainWindow window;
  window.show_centred();
  app.exec();
  return 0;
}
