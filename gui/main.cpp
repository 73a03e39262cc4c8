// shelvix_gui: the windowed renamer. Takes no arguments of its own but
// --version; ends with status 0 once its window is closed.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line.h"
#include "engine/args.h"
#include "main_window.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
  // Before Qt: the answer needs no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(shelvix::version_text("shelvix_gui", {std::string("Qt ") + qVersion()}).c_str(), stdout);
    return 0;
  }
  // Every log line also goes to standard output. A closed one must not
  // hand its number to a file the run opens, and a reader there that goes
  // away must not end the run, whose record is the window's log.
  shelvix::platform::guard_standard_streams();
  shelvix::platform::ignore_broken_pipe();
  // An interrupt in the middle of a copy leaves no temporary file behind.
  shelvix::platform::install_interrupt_cleanup();
  QApplication app(argc, argv);
  shelvix::gui::MainWindow window;
  window.set_threads(shelvix::thread_count(std::getenv("SHELVIX_THREADS")));
  window.show_centred();
  app.exec();
  return 0;
}
