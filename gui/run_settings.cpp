/*
 * Turns the widget states into run options, and those options into the sentence and warnings that
 * tell the user what Rename will do. preview_run gets its options from read_options, so the plan
 * describes them after the copy rule has been applied. Nothing is stored between calls and no
 * widget is touched.
 */
#include "run_settings.h"

namespace shelvix::gui {

WindowSettings read_options(const WidgetStates& states) {
  WindowSettings settings;
  settings.args.testrun = states.testrun;
  settings.args.long_names = states.longnames;
  settings.args.overwrite = states.overwrite;
  settings.usealtdb = states.usealtdb;
  settings.database = states.database.toStdString();
  settings.args.copy = states.copy;
  settings.args.dest_dir = states.dest_dir.toStdString();
  // Copy stays set here: with Copy ticked and no destination, both testrun and copy come out true.
  // Code that picks the mode therefore has to look at testrun before copy, as preview_run does.
  if (settings.args.copy && settings.args.dest_dir.empty()) settings.args.testrun = true;
  return settings;
}

RunPreview preview_run(const WidgetStates& states) {
  const WindowSettings settings = read_options(states);
  const Args& args = settings.args;
  RunPreview preview;

  // The engine's order of precedence: a test run only reports, whatever
  // else is set; copy mode never renames.
  QString mode;
  if (args.testrun)
    mode = QStringLiteral("test run, only find and log (nothing changes)");
  else if (args.copy)
    mode = QStringLiteral("copy recognised files into \"%1\"").arg(states.dest_dir);
  else if (args.overwrite)
    mode = QStringLiteral("rename recognised files in place, replacing files that have the new name");
  else
    mode = QStringLiteral("rename recognised files in place");
  // An unticked box and a ticked box with an empty field both give an empty path, so both are
  // named as the built-in catalogue.
  const QString catalogue = settings.catalogue_path().empty()
                                ? QStringLiteral("the built-in catalogue")
                                : QStringLiteral("the catalogue \"%1\"").arg(states.database);
  const QString names = args.long_names ? QStringLiteral("long names") : QStringLiteral("short names");
  // One arg() call with all three texts fills the markers in a single pass, so a folder named
  // "a%2b" inside the mode is not mistaken for a marker.
  preview.plan = QStringLiteral("Rename will: %1; with %2; %3.").arg(mode, catalogue, names);

  if (states.copy && states.dest_dir.isEmpty())
    preview.warnings << QStringLiteral("Copy has no destination folder, so this is a test run.");
  if (!states.copy && !states.dest_dir.isEmpty())
    preview.warnings << QStringLiteral("The destination folder is ignored: Copy is not ticked.");
  if (!states.usealtdb && !states.database.isEmpty())
    preview.warnings << QStringLiteral("The catalogue file is ignored: its box is not ticked.");
  if (states.usealtdb && states.database.isEmpty())
    preview.warnings << QStringLiteral("No catalogue file is named, so the built-in one is used.");
  // Tests the options, not the box: a copy turned into a test run replaces nothing, so this never
  // appears beside the missing-destination warning.
  if (args.copy && !args.testrun)
    preview.warnings << QStringLiteral("Files of the same name in the destination folder are replaced.");
  return preview;
}

QString RunPreview::text() const {
  QString line = plan;
  for (const QString& warning : warnings) line += QStringLiteral("  Note: ") + warning;
  return line;
}

}  // namespace shelvix::gui
