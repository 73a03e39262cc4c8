// shelvix_gui's own command line: help, version, and the catalogue a file
// manager hands it when a user opens one with the window.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace shelvix::gui {

class MainWindow;

struct StartArguments {
  enum Kind { Window, Help, Version, Error } kind = Window;
  QString catalogue;  ///< for Window: the catalogue to start with, or empty
  QString error;      ///< for Error: what was wrong
};

/// Looks for -h, --help and --version in the arguments as given (without
/// the program name), before `--`. They are read before the application
/// is made, which needs a display; Help or Version when one is there, the
/// first one given winning, else Window.
StartArguments early_arguments(const std::vector<std::string>& arguments);

/// Reads what Qt left of the arguments (without the program name): at most
/// one CATALOGUE; `--` ends the options. Any other option is an Error.
StartArguments parse_start_arguments(const QStringList& arguments);

/// The one-line usage and the full help, each ending in a line end.
std::string gui_usage_text();
std::string gui_help_text();

/// Ticks "Use your own database" and puts `catalogue` in its field.
void start_with_catalogue(MainWindow& window, const QString& catalogue);

}  // namespace shelvix::gui
