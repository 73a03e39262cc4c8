// The state of one run of the engine, owned by the engine's thread, and
// one file as the walk met it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "digest_pipe.h"
#include "digesting_reader.h"
#include "engine/args.h"
#include "engine/file_event.h"
#include "engine/rename_engine.h"
#include "platform/directory.h"
#include "platform/platform.h"
#include "read_ahead.h"

namespace shelvix {

struct Catalogue;

/// An exception of the front end's sink, carried through the engine's
/// handling of the file so that it can't be taken for the file's failure.
struct SinkFailure {
  std::exception_ptr error;
};

struct Run {
  const Args& options;
  const Catalogue& catalogue;
  const EventSink& sink;
  RunSummary summary;
  platform::Buffer content;  // the file whose turn it is, when read at its turn
  /// Renames and copies made or tried so far, for the read-ahead to tell
  /// whether a result may be stale.
  std::atomic<std::uint64_t> writes{0};
  /// Digest archives' members: on this thread, and for a large archive,
  /// when the run has threads, on one of their own beside the
  /// decompression. Each made at the first archive that needs it.
  std::unique_ptr<DigestPipe> member_digests, member_digests_beside;
  /// Reads a large archive for its plan, when the run has threads, and
  /// digests it whole on a thread of its own from the same reads. Made at
  /// the first file that needs it.
  std::unique_ptr<DigestingReader> whole_digests_beside;
  /// What the journal threw when told of a change made: the run ends once
  /// the change has had its event.
  std::exception_ptr journal_failure;
  /// For the journal: the absolute path of the source directory last
  /// met (`absolute_of`, as given) and of the destination, made once.
  std::string absolute_of, absolute_base, absolute_dest;
  /// A copy run's destination, opened once when the run starts: every copy
  /// goes into the directory that was there then, even when its path is
  /// given to another directory or a link meanwhile. `destination_opened`
  /// is why it couldn't be opened, which then fails each copy.
  platform::Directory destination;
  platform::Result destination_opened;
  /// Last, so that its workers end before what their jobs use.
  std::unique_ptr<ReadAhead> ahead;

  /// Counts `event` and hands it to the sink; what the sink throws leaves
  /// as a SinkFailure.
  void report(const FileEvent& event) {
    summary.count(event.outcome());
    try {
      sink(event);
    } catch (...) {
      throw SinkFailure{std::current_exception()};
    }
    if (journal_failure) throw SinkFailure{std::exchange(journal_failure, nullptr)};
  }
};

/// One file as the walk met it: where it is on disk, and where it is below
/// its source directory.
struct FilePath {
  const platform::Directory* dir;  ///< the directory, held open by the walk
  const std::string* base;         ///< the source directory, as given
  std::string reldir;              ///< the directory below it, names joined by SEP; empty at the top
  std::string name;                ///< the entry's name from the listing

  /// An event of `kind` about this file, with its paths.
  FileEvent event(FileEvent::Kind kind) const {
    FileEvent e;
    e.kind = kind;
    e.base = *base;
    e.dir = reldir;
    e.name = name;
    return e;
  }
};

}  // namespace shelvix
