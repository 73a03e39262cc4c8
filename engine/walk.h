// The walk of one source directory: every file below it, in the order the
// engine handles them, read ahead where the run has threads.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "read_ahead.h"
#include "run.h"

namespace shelvix {

struct Preread;

/// A file as the walk's order gives it: its directory (a handle shared
/// with the walk, open as long as this lives), the directory below the
/// source directory, names joined by SEP, and its name.
struct WalkedFile {
  platform::Directory dir;
  std::string reldir;
  std::string name;
};

/// The order of one walk: depth-first and bottom-up, a directory's
/// subdirectories before its files, each in listing order. Directories are
/// listed only when the order reaches them.
class WalkOrder {
 public:
  /// Opens `base`, used as given, and lists it; listed() says whether
  /// that worked.
  explicit WalkOrder(const std::string& base);

  const platform::Result& listed() const { return listed_; }
  /// The next file into `file`. False at the end of the walk, and, when
  /// `may_list` is false, where the next file lies in a directory not yet
  /// listed.
  bool next(WalkedFile& file, bool may_list);
  /// Whether the walk has given its last file.
  bool done() const { return stack_.empty(); }
  /// The directories held open by the walk itself, one per level.
  std::size_t depth() const { return stack_.size(); }

 private:
  struct Frame {
    platform::Directory dir;
    std::string relpath;
    std::vector<platform::DirEntry> entries;
    std::size_t next = 0;  // next entry to look at for a subdirectory
    std::size_t file = 0;  // next entry to look at for a file
  };
  platform::Result enter(platform::Directory dir, std::string relpath);

  std::size_t max_depth_;
  std::vector<Frame> stack_;
  platform::Result listed_;
};

/// A file met before the catalogue was there, with what was read of it
/// then (null where nothing was).
struct EarlyFile {
  WalkedFile file;
  std::unique_ptr<Preread> read;
};

/// Handles one file at its turn, with its identification job taken back
/// from the read-ahead.
using FileHandler = std::function<void(const FilePath& file, TakenJob& taken)>;

/// Walks `order`, the walk of `base`, and calls `handle` for each file,
/// having given the files ahead of it to the run's read-ahead: first the
/// files of `early`, which come first in the order and were read before
/// the walk's handling began. `list_ahead`: the read-ahead may list
/// directories before the files in front of them are handled, which the
/// caller allows only where the run's writes can't change a listing yet
/// to be read. Sets `run.summary.stopped` when `stop` ends the walk before
/// the file it would take next, and adds to `run.summary.source_errors`
/// when `base` can't be listed.
void walk(Run& run, const std::string& base, WalkOrder& order, std::deque<EarlyFile>& early, bool list_ahead,
          const std::stop_token& stop, const FileHandler& handle);

}  // namespace shelvix
