// A large archive met before the catalogue is there: read, decompressed
// and digested beside the catalogue's load, and looked up at its turn.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "catalogue/digests.h"
#include "in_archive.h"
#include "platform/directory.h"

namespace shelvix {

struct HashIndex;

/// The reading that plan_and_digest() does at a large archive's turn, done
/// before the catalogue says which digests it wants: on a thread of its
/// own (with the reader's and the members' threads beside it), for the
/// SHA-1 alone, of the file as a whole and of each member, keeping the
/// members' names and digests as a plan does (bounded by MAX_MEMBERS and
/// MAX_NAME_BYTES). Memory: a DigestingReader's and a DigestPipe's rings
/// and the archive library's state while it reads, then the members.
///
/// The SHA-1 is what nearly every catalogue lists; a CRC-32 as well would
/// cost about half as much again as the SHA-1 over every byte twice (the
/// file and its members), which a catalogue of SHA-1 would pay for
/// nothing, while one that lists CRC-32 mostly lists MD5 too.
class EarlyArchive {
 public:
  /// The digests computed.
  static constexpr DigestSet DIGESTS{.crc32 = false, .md5 = false, .sha1 = true};
  /// Whether the digests computed are all that a catalogue needing
  /// `needed` looks up.
  static bool serves(DigestSet needed) { return !needed.crc32 && !needed.md5; }

  /// Starts on `name` in `dir`. Once `stop` is requested before take(),
  /// the reading ends at its next piece and counts for nothing. Throws
  /// std::system_error when no thread can be started.
  EarlyArchive(platform::Directory dir, std::string name, std::stop_token stop);
  /// Ends the reading at its next piece unless it is done, and waits for
  /// its thread.
  ~EarlyArchive();
  EarlyArchive(const EarlyArchive&) = delete;
  EarlyArchive& operator=(const EarlyArchive&) = delete;

  /// At the file's turn: waits for the reading, and gives what
  /// plan_and_digest() gives there for `index` with its needed digests,
  /// or nothing where the turn must make that itself: the catalogue looks
  /// up a digest not computed, the reading failed, threw or was stopped,
  /// or the name leads to another file than the one read. Once only.
  std::optional<archive::PlannedWhole> take(const HashIndex& index);

 private:
  struct Abandon {
    std::stop_source source;
    void operator()() const { source.request_stop(); }
  };

  const platform::Directory dir_;  // shares the walk's handle
  const std::string name_;
  std::stop_source abandon_;
  std::optional<std::stop_callback<Abandon>> on_stop_;  // until take()
  archive::ReadWhole read_;                             // the thread's until it is joined
  std::thread thread_;                                  // last: it starts once everything above is set
};

}  // namespace shelvix
