// The rename engine: walks source directories, identifies every file by
// its content and reports, copies or renames it, one event per file.
//
// Who owns what during a run. The engine's thread (the caller of
// main_rename) owns the walk, the run's state (`Run`: its counts, the
// buffer of the file in hand, `Run::content`, and every action on the file
// system) and calls the sink. With more than one thread, the read-ahead's
// workers each own the job in hand, its buffer and its result, until the
// engine's thread takes the job back in walk order; the pool's queue is
// shared under its lock, and the jobs share only the catalogue, read-only,
// and the count of writes, an atomic. A large file that begins like an
// archive is read for libarchive by a DigestingReader's thread, which owns
// the open file and digests it whole from the same reads while it lends
// each piece to the engine's thread, where the members decompress; they
// are digested on the archive digests' thread, which owns its ring of
// buffers between `begin` and `results`. A Prefetch's thread owns its
// walk, its pool and the files it read until main_rename joins it and
// takes them over.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/args.h"
#include "engine/file_event.h"

namespace shelvix {

struct Catalogue;
class Prefetch;

/// A source directory that contributed nothing because it could not be
/// listed at all.
struct SourceError {
  std::string dir;        ///< as given to main_rename
  std::error_code error;  ///< why: missing, not a directory, no permission, ...
};

/// The counts of a run so far, by outcome.
struct RunSummary {
  std::size_t handled = 0;           ///< files handled: one event each
  std::size_t found = 0;             ///< files whose content the catalogue knows
  std::size_t changed = 0;           ///< renamed or copied
  std::size_t not_in_catalogue = 0;  ///< content unknown to the catalogue
  std::size_t already_named = 0;     ///< already carrying their catalogue name
  std::size_t name_taken = 0;        ///< not renamed: another file has the catalogue name
  std::size_t errors = 0;            ///< files that gave an "ERROR: " line
  bool stopped = false;              ///< the stop token ended the run early
  /// Each source directory that could not be listed (missing, not a
  /// directory, no permission), in the order walked; empty when each was.
  /// Subdirectories met by the walk are not counted here.
  std::vector<SourceError> source_errors;

  void count(Outcome outcome);
};

/// Walks each directory in order, depth-first and bottom-up, and handles
/// every file with `options` and `catalogue`, handing `on_file` one event
/// per file. A directory that can't be listed contributes nothing (a
/// source directory gives a SourceError in the counts). A file that fails
/// gives its error event; nothing stops the run but `stop`, which is
/// checked before each file, so that the file in hand is always finished,
/// and an exception of `on_file`, which leaves here. Returns the counts.
/// `prefetched`, made for `dirs`' first directory before the catalogue was
/// loaded, gives the start of that walk and its files read so far; the
/// events and the changes are those of a run without it.
RunSummary main_rename(const std::vector<std::string>& dirs, const EventSink& on_file, const Args& options,
                       const Catalogue& catalogue, std::stop_token stop = {}, Prefetch* prefetched = nullptr);

}  // namespace shelvix
