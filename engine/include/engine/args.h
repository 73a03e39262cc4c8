// The run options: what a front end tells the engine about one run.
#pragma once

#include <string>

namespace shelvix {

class ChangeJournal;

/// The run options of one run, filled by a front end and only read by the
/// engine. Which catalogue to load and which directories to walk are the
/// front end's own business and travel separately.
struct Args {
  bool testrun = false;     ///< only report what would be done
  bool long_names = false;  ///< use `Longname` instead of `Name`
  bool overwrite = false;   ///< rename without asking whether the target is taken
  bool copy = false;        ///< copy into `dest_dir` instead of renaming
  std::string dest_dir;     ///< destination of copy mode, exactly as given
  /// Threads that read and digest files, the engine's own included: more
  /// than one read the next files ahead of the one in hand (the front ends
  /// take it from SHELVIX_THREADS); the run's result is the same.
  unsigned threads = 1;
  /// Told of each rename and copy before it is made and after; none when
  /// null. Not for a test run, which changes nothing.
  ChangeJournal* journal = nullptr;
};

/// More threads than this gain nothing: the engine's own thread, which
/// logs and renames one file at a time, becomes the limit.
inline constexpr unsigned MAX_THREADS = 8;

/// The thread count for a setting such as the SHELVIX_THREADS environment
/// variable, which the front ends read: a positive number is taken (at most
/// MAX_THREADS); nothing, empty text or anything else gives as many threads
/// as the program may use cores (its affinity), at most MAX_THREADS.
unsigned thread_count(const char* setting);

}  // namespace shelvix
