// Reading a file once for two readers: an archive library, which seeks
// (7z and zip keep their index at the end), and the file's own digests,
// which need every byte in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "catalogue/digests.h"
#include "platform/directory.h"

namespace shelvix {

/// Reads a file ahead of its consumer on a thread of its own, in pieces
/// of `piece_size` bytes into a ring of `slots` buffers (as many pieces
/// ahead as the consumer took in order since it last sought, up to the
/// ring), and digests each byte there, right after reading it (while it
/// is in that core's cache), the first time a read in order reaches it.
/// The consumer takes the pieces in order from wherever it seeks to; what
/// no read in order reached (a seek passed over it, or the consumer
/// stopped early) is read for the digests alone by finish(), so that the
/// digests are always the whole file's, and a file that the consumer
/// reads in order is read once. With a Sha1Pairs, a piece's SHA-1 is
/// handed over to it instead, for whichever thread hashes there to run
/// beside another stream's, and the thread reads on; a slot is read into
/// again once its SHA-1 is done. Memory: slots × piece_size, whatever the
/// file's size.
///
/// One consumer thread calls every member function.
class DigestingReader {
 public:
  static constexpr std::size_t PIECE_SIZE = std::size_t{256} << 10;
  /// 4 MiB: room to read ahead while the consumer waits for a core.
  static constexpr std::size_t SLOTS = 16;

  /// Starts the reading thread; `slots` at least 2.
  explicit DigestingReader(std::size_t piece_size = PIECE_SIZE, std::size_t slots = SLOTS);
  /// Ends the thread, once it has finished the piece it reads.
  ~DigestingReader();
  DigestingReader(const DigestingReader&) = delete;
  DigestingReader& operator=(const DigestingReader&) = delete;

  /// Starts on `file`, open and at its start, for the digests `wanted`:
  /// the reader's alone to read and seek until finish() returns. The last
  /// file must be finished. With `pairs`, which must outlive finish() or
  /// abandon(), the SHA-1 runs side by side with another thread's there.
  void start(platform::InputFile& file, DigestSet wanted, Sha1Pairs* pairs = nullptr);
  /// The next piece, from position(); `got` is 0 at the end (the size the
  /// file had when opened). The memory is the consumer's to read until it
  /// calls next(), seek() or finish() again.
  platform::Result next(const unsigned char*& data, std::size_t& got);
  /// Where the next piece begins.
  std::uint64_t position() const { return position_; }
  /// The size the file had when opened.
  std::uint64_t size() const { return size_; }
  /// Goes to `offset` (at most the file's size); the pieces read ahead
  /// from elsewhere are dropped.
  void seek(std::uint64_t offset);
  /// Reads what no read in order reached, and gives the digests of the
  /// whole file, or why a read of it failed. Throws what the Digester
  /// threw (the crypto library failing), once.
  platform::Result finish(Digests& digests);
  /// Ends the reading as finish() does, for a consumer that wants no
  /// digests: nothing more is read, and the file is no longer touched
  /// once this returns.
  void abandon();

 private:
  struct Slot {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
    platform::Result read;
  };
  enum class Mode { Idle, Lending, Filling };

  void work();
  // On the thread: digests `bytes` read at `at`, where they reach past
  // what was digested; with `later`, the SHA-1 is handed over to the
  // pairs and done once `later` is.
  void digest(const unsigned char* bytes, std::uint64_t at, std::size_t size, Sha1Ticket* later = nullptr);
  // On the thread, for finish(): reads and digests the rest.
  platform::Result fill();
  // Hands back the piece the consumer holds and those read ahead.
  void drop_pieces(bool ready_too);
  // finish() and abandon(): the pieces dropped, the thread through its
  // fill (with nothing to fill when `abandoning`) and waited for. Under
  // the lock.
  void end_reading(std::unique_lock<std::mutex>& lock, bool abandoning);

  const std::size_t piece_size_;
  std::vector<Slot> slots_;

  std::uint64_t position_ = 0;  // the consumer's

  // The thread's own while it reads: the file, its position, the digests.
  platform::InputFile* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::unique_ptr<Digester> digester_;
  // With pairs, each slot's SHA-1 is hashed after it was read, on
  // whichever thread of the pairs hashes: the slot is read into again only
  // once its ticket is done.
  Sha1Pairs* pairs_ = nullptr;
  std::unique_ptr<Sha1Ticket[]> sha1_tickets_;  // one per slot
  std::uint64_t digested_ = 0;
  std::exception_ptr error_;  // what the Digester threw; guarded by mutex_ for finish()

  std::mutex mutex_;
  std::condition_variable work_ready_;  // a free slot, a seek, a mode, the end
  std::condition_variable done_;        // a piece ready, the fill done
  Mode mode_ = Mode::Idle;
  std::uint64_t read_at_ = 0;     // where the thread reads next
  std::uint64_t generation_ = 0;  // counts seeks: a piece read before one is dropped
  // Pieces taken in order since the last seek: the thread reads that many
  // ahead (and one), so that a consumer that seeks soon after it starts (a
  // 7z's reader, to its index) leaves little read for nothing.
  std::size_t streak_ = 0;
  bool stalled_ = false;             // read ahead reached the end, or a read failed: until a seek
  platform::Result stall_read_;      // the failed read, when it failed
  std::vector<std::size_t> free_;    // slots to read into
  std::deque<std::size_t> ready_;    // slots read, in order from position_
  std::optional<std::size_t> held_;  // the slot the consumer reads
  bool filled_ = false;
  bool abandoning_ = false;  // the fill reads nothing
  platform::Result fill_result_;
  bool closing_ = false;
  std::thread worker_;  // last: it starts once everything above is set
};

}  // namespace shelvix
