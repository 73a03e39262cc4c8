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
  if (settings.args.copy && settings.args.dest_dir.empty()) settings.args.testrun = true;
  return settings;
}

}  // namespace shelvix::gui
