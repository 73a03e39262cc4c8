// The run options: what a front end tells the engine about one run.
#pragma once

#include <string>

namespace shelvix {

/// The run options of one run, filled by a front end and only read by the
/// engine. Which catalogue to load and which directories to walk are the
/// front end's own business and travel separately.
struct Args {
  bool testrun = false;     ///< only report what would be done
  bool long_names = false;  ///< use `Longname` instead of `Name`
  bool overwrite = false;   ///< rename without asking whether the target is taken
  bool copy = false;        ///< copy into `dest_dir` instead of renaming
  std::string dest_dir;     ///< destination of copy mode, exactly as given
};

}  // namespace shelvix
