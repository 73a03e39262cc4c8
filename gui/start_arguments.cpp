/*
 * Reads the command line in two passes over different lists: early_arguments scans the raw strings
 * for help and version, and parse_start_arguments sorts what Qt left into a catalogue or an error.
 * start_with_catalogue then carries the catalogue into the window's widgets.
 */
#include "start_arguments.h"

#include <QCheckBox>

#include "main_window.h"
#include "path_field.h"

namespace shelvix::gui {

StartArguments early_arguments(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments) {
    // After "--" even "--help" is a plain name, which the second pass takes as the catalogue.
    if (a == "--") break;
    if (a == "-h" || a == "--help") return {StartArguments::Help, {}, {}};
    if (a == "--version") return {StartArguments::Version, {}, {}};
  }
  return {};
}

StartArguments parse_start_arguments(const QStringList& arguments) {
  StartArguments result;
  bool options_ended = false;
  QStringList given;
  for (const QString& a : arguments) {
    // Only the first "--" is dropped; a second one is kept as a name.
    if (!options_ended && a == QLatin1String("--")) {
      options_ended = true;
      continue;
    }
    // The size test lets a lone "-" through as a name.
    if (!options_ended && a.size() > 1 && a.startsWith(QLatin1Char('-')))
      return {StartArguments::Error, {}, QStringLiteral("unrecognized option: ") + a};
    given << a;
  }
  // Only the surplus is reported: "a b c" gives "b c".
  if (given.size() > 1)
    return {
        StartArguments::Error, {}, QStringLiteral("unrecognized arguments: ") + given.mid(1).join(QLatin1Char(' '))};
  if (!given.isEmpty()) result.catalogue = given.front();
  return result;
}

std::string gui_usage_text() {
  return "usage: shelvix_gui [-h] [--version] [CATALOGUE]\n";
}

std::string gui_help_text() {
  return gui_usage_text() +
         "\nOpens the window \"Shelvix for MSX\". Every log line of a run also goes to\n"
         "standard output.\n\n"
         "positional arguments:\n"
         "  CATALOGUE             start with \"Use your own database\" ticked and this\n"
         "                        catalogue in its field\n\n"
         "options:\n"
         "  -h, --help            show this help and exit\n"
         "  --version             show the version and exit\n\n"
         "Qt's own options, such as -platform and -style, are taken too.\n";
}

void start_with_catalogue(MainWindow& window, const QString& catalogue) {
  // The box matters as much as the text: WindowSettings::catalogue_path passes the field over
  // while usealtdb is unset.
  window.controls().usealtdb->setChecked(true);
  window.controls().database->line_edit()->setText(catalogue);
}

}  // namespace shelvix::gui
