// shelvix_gui: the windowed renamer. Takes no arguments of its own; ends
// with status 0 once its window is closed.
#include <QApplication>

#include "main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  shelvix::gui::MainWindow window;
  window.show_centred();
  app.exec();
  return 0;
}
