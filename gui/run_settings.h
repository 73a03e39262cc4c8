// What the window's settings mean for a run: the run options read from the
// widget states, and the plain-words line that says what Rename will do.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "engine/args.h"

namespace shelvix::gui {

/// The setting widgets as they stand: each box ticked or not, each path
/// field's text exactly as typed or chosen (empty while its hint shows).
struct WidgetStates {
  bool testrun = false;
  bool longnames = false;
  bool overwrite = false;
  bool copy = false;
  bool usealtdb = false;
  QString dest_dir;
  QString database;
  QString source;  ///< the field "Directory with ROMs"
};

/// What the settings give one run: the run options and the user
/// catalogue, which counts only while `usealtdb` is set.
struct WindowSettings {
  Args args;
  bool usealtdb = false;
  std::string database;  ///< the file field's text, used or not

  /// The catalogue path to load: empty for the built-in one.
  std::string catalogue_path() const { return usealtdb ? database : std::string(); }
};

/// Reads the run options from the widget states, then applies the copy
/// rule: copy with an empty destination becomes a test run. The caller
/// ticks the test-run box when `testrun` comes back set but was not ticked.
WindowSettings read_options(const WidgetStates& states);

/// What a press of Rename would do with some widget states, in plain
/// words: `plan` names the mode, the catalogue and the kind of names;
/// `warnings` has one sentence for each setting that will be ignored or
/// will surprise.
struct RunPreview {
  QString plan;
  QStringList warnings;

  /// The one line the window shows: the plan, then the warnings.
  QString text() const;
};

RunPreview preview_run(const WidgetStates& states);

}  // namespace shelvix::gui
