// The run options: filled by a front end, read by the catalogue loader and
// the rename engine.
#pragma once

#include <string>
#include <vector>

namespace shelvix {

struct Args {
  bool testrun = false;     ///< only report what would be done
  bool long_names = false;  ///< use `Longname` instead of `Name`
  bool overwrite = false;   ///< rename without asking whether the target is taken
  bool copy = false;        ///< copy into `dest_dir` instead of renaming
  std::string dest_dir;     ///< destination of copy mode, exactly as given
  std::string database;     ///< path of a user catalogue, exactly as given; empty for the built-in one
  /// Whether `database` is used at all. The window sets it from its check
  /// box; the command line always uses a non-empty `database`.
  bool usealtdb = true;
  std::vector<std::string> dirs;  ///< source directories (command line only)
};

/// The process-wide run options. Written by a front end before a run,
/// only read during it.
extern Args args;

}  // namespace shelvix
