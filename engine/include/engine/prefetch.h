// Reading a run's first files while its catalogue loads: the catalogue says
// which digests a file needs, but reading a file needs no catalogue.
#pragma once

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

namespace shelvix {

struct Args;

/// What a Prefetch may hold while it waits for the catalogue.
struct PrefetchLimits {
  /// Contents kept whole, for the digests other than SHA-1 and for the
  /// look into an unknown file as an archive: the pool's memory, one
  /// block. As large as the largest file read whole, so that the run stays
  /// within the memory it took before: a file not kept is read again at
  /// its turn only when the catalogue wants more than its SHA-1, which the
  /// page cache then serves.
  std::size_t content_bytes = std::size_t{4} << 20;
  /// Files read (each keeps its SHA-1 and its name beyond the pool).
  std::size_t files = 4096;
  /// Directories these files hold open beyond the walk's own levels.
  std::size_t directories = 128;
};

/// The walk of a run's first source directory and the reading of its
/// files, begun at once on a thread of its own while the caller loads the
/// catalogue, and handed to main_rename, which starts with them. Each file
/// up to the whole-read size is read, its SHA-1 computed (almost every
/// catalogue needs it; the others are computed once the catalogue says),
/// and its content kept while the pool has room; the thread waits when a
/// limit is reached. Nothing is written and nothing reported: a catalogue
/// that fails to load leaves only the files read.
///
/// The walk lists directories before the files in front of them are
/// handled, so a front end makes one only for a run whose writes can't
/// change a listing yet to be read: a test run, or a run that renames in
/// place and creates no journal file (a copy may go into the tree, and a
/// journal file is created after the catalogue has loaded). With one
/// thread a run has no core to spare for it.
class Prefetch {
 public:
  /// Starts on `dir`, used as given (the same text as main_rename's first
  /// directory). Once `stop` is requested no further file is read.
  Prefetch(std::string dir, std::stop_token stop, const PrefetchLimits& limits = {});
  /// Ends the reading, waiting only for the file in hand.
  ~Prefetch();
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  /// The engine's side of it.
  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

/// Whether a run of `args` may have a Prefetch: it has a thread to spare,
/// and none of its writes can change a listing yet to be read. A copy may
/// go into the tree, and a journal file (`journal_file`: the run creates
/// one) is created once the catalogue has loaded; a test run writes
/// nothing.
bool may_read_before_catalogue(const Args& args, bool journal_file);

}  // namespace shelvix
