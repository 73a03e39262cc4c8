// shelvix_gui: the windowed renamer. Ends with status 0 once its window is
// closed; takes a catalogue to start with (see start_arguments.h).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/display.h"
#include "command_line.h"
#include "engine/args.h"
#include "main_window.h"
#include "platform/platform.h"
#include "shelvix/version.h"
#include "start_arguments.h"

int main(int argc, char* argv[]) {
  using shelvix::gui::StartArguments;
  // Help and version need no display, which the application does.
  std::vector<std::string> given = shelvix::platform::utf8_arguments(argc, argv);
  const StartArguments early = shelvix::gui::early_arguments(given);
  if (early.kind == StartArguments::Help) {
    std::fputs(shelvix::gui::gui_help_text().c_str(), stdout);
    return 0;
  }
  if (early.kind == StartArguments::Version) {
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
  // What Qt left once it took its own options.
  const StartArguments start = shelvix::gui::parse_start_arguments(QApplication::arguments().mid(1));
  if (start.kind == StartArguments::Error) {
    // The message quotes arguments, which may hold anything.
    shelvix::platform::write_standard_error(
        shelvix::gui::gui_usage_text() + "shelvix_gui: error: " + shelvix::escaped(start.error.toStdString()) + "\n");
    return 2;
  }
  shelvix::gui::MainWindow window;
  window.set_threads(shelvix::thread_count(std::getenv("SHELVIX_THREADS")));
  if (!start.catalogue.isEmpty()) shelvix::gui::start_with_catalogue(window, start.catalogue);
  window.show_centred();
  app.exec();
  return 0;
}
