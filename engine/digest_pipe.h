// Digesting beside decompressing: the contents that one thread produces
// piece by piece (an archive's members as they decompress) are digested
// on a second thread, so that the two kinds of work overlap.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "catalogue/digests.h"

namespace shelvix {

/// Digests a series of contents, each given as a run of pieces between
/// begin() and end(), and hands back their digests in the order the
/// contents began. The producer writes each piece straight into memory
/// that the pipe lends it (piece()), from a ring of `slots` buffers of
/// `piece_size` bytes: the memory of a pipe is slots × piece_size, whatever
/// the contents' sizes, and the producer waits while every buffer is still
/// being digested. Without a thread of its own the pipe digests each piece
/// as it is added, with one buffer, on the producer's thread.
///
/// One producer thread calls every member function.
class DigestPipe {
 public:
  /// Pieces of this size by default, as an archive's members are read.
  static constexpr std::size_t PIECE_SIZE = std::size_t{256} << 10;
  /// Buffers in the ring by default: 4 MiB, so that the producer goes on
  /// while the digesting thread waits for a core (on two cores, beside a
  /// DigestingReader, three threads take turns).
  static constexpr std::size_t SLOTS = 16;

  /// `threaded`: digest on a thread of its own, started here.
  explicit DigestPipe(bool threaded, std::size_t piece_size = PIECE_SIZE, std::size_t slots = SLOTS);
  /// Ends the thread once it has digested what it was given.
  ~DigestPipe();
  DigestPipe(const DigestPipe&) = delete;
  DigestPipe& operator=(const DigestPipe&) = delete;

  bool threaded() const { return worker_.joinable(); }
  std::size_t piece_size() const { return piece_size_; }

  /// Starts the next content, for the digests `wanted`. The last one must
  /// have ended. With `pairs`, which must outlive the next results() or
  /// reset(), its SHA-1 runs side by side with another thread's there.
  void begin(DigestSet wanted, Sha1Pairs* pairs = nullptr);
  /// Memory for the next piece of the content: piece_size() bytes, the
  /// producer's to write until it calls add(). Waits while all buffers
  /// are in flight. Asking again without add() gives the same memory.
  char* piece();
  /// Hands the first `n` bytes (at most piece_size()) of the memory that
  /// piece() gave to the content's digests.
  void add(std::size_t n);
  /// Ends the content; its digests take the next place in results().
  void end();
  /// Waits until every content ended so far is digested and gives their
  /// digests in the order they began; the pipe then starts afresh. Throws
  /// what a Digester threw (the crypto library failing), once.
  std::vector<Digests> results();
  /// As results(), for a producer that gave up part of the way (it threw):
  /// waits for the thread, forgets everything, throws nothing. An unended
  /// content is dropped.
  void reset() noexcept;

 private:
  // What the producer hands over, in order.
  struct Message {
    enum Kind { Begin, Piece, End } kind;
    DigestSet wanted;  // Begin
    Sha1Pairs* pairs;  // Begin
    std::size_t slot;  // Piece: which buffer
    std::size_t size;  // Piece: bytes in it
  };

  void send(const Message& message);
  // Acts on one message; on the digesting thread, or on the producer's
  // without one.
  void digest(const Message& message);
  void work();
  void wait_idle(std::unique_lock<std::mutex>& lock);

  const std::size_t piece_size_;
  const std::size_t slots_;
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::size_t next_slot_ = 0;  // producer's: the buffer piece() lends

  // The digesting thread's own, and the results it gives back.
  std::optional<Digester> digester_;
  std::vector<Digests> results_;  // guarded by mutex_ when threaded
  std::exception_ptr error_;      // guarded by mutex_ when threaded

  std::mutex mutex_;
  std::condition_variable work_ready_;  // a message, or the end
  std::condition_variable done_;        // a message digested
  std::deque<Message> queue_;
  std::size_t pieces_in_flight_ = 0;  // pieces sent and not yet digested
  std::size_t sent_ = 0, digested_ = 0;
  bool closing_ = false;
  std::thread worker_;  // last: it starts once everything above is set
};

}  // namespace shelvix
