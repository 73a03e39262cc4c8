// SHA-1 side by side for threads that each digest a content arriving in
// pieces at the same time (an archive's file as a whole on one, its
// members as they decompress on another): one thread runs a piece of each
// in step, which takes little more time than one, while the other goes on
// with its own work or waits, leaving its core to the rest of the run.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>

namespace shelvix {

/// The SHA-1 of a content that arrives in pieces, each added through a
/// Sha1Pairs; one thread adds its pieces.
class Sha1Stream {
 public:
  Sha1Stream();
  /// The SHA-1 of every piece added, once every one is hashed
  /// (Sha1Pairs::wait_all); the stream is spent afterwards.
  void finish(std::array<char, 40>& out);

 private:
  friend class Sha1Pairs;
  std::uint32_t state_[5];     // the hashing thread's
  std::uint64_t length_ = 0;   // the adding thread's, as the next two
  unsigned char pending_[64];  // the start of a block that the next piece completes
  std::size_t pending_size_ = 0;
  std::size_t queued_ = 0;  // pieces handed over and not yet hashed; under the pairs' lock
};

/// A piece handed over to a Sha1Pairs: its place in the queue, whose
/// memory, like the piece's, must stay until it is done. Done while never
/// handed over.
class Sha1Ticket {
 public:
  Sha1Ticket() = default;
  Sha1Ticket(const Sha1Ticket&) = delete;
  Sha1Ticket& operator=(const Sha1Ticket&) = delete;

 private:
  friend class Sha1Pairs;
  Sha1Stream* stream_ = nullptr;
  // The blocks still to hash: a block that the piece completes, then
  // the piece's own.
  const unsigned char* next_ = nullptr;
  std::size_t blocks_ = 0;
  const unsigned char* then_ = nullptr;
  std::size_t then_blocks_ = 0;
  unsigned char lead_[64];
  bool done_ = true;
};

/// Hashes the pieces that threads hand over for their streams, a piece of
/// two streams side by side wherever two are waiting: a piece is either
/// added and waited for at once (add()), or handed over (post()) and
/// waited for later (wait()), so that its thread goes on meanwhile. The
/// hashing is done by a thread that waits, one at a time: it hashes the
/// first waiting piece of each of two streams in step (one alone, a step
/// at a time, looking for a partner between steps), until what it waits
/// for is done; a piece it leaves part-done is taken up where it stopped.
/// A piece handed over is hashed once some thread waits, at the latest
/// when its own thread waits for it.
///
/// Only where available(). Any threads call it; the object must outlive
/// their calls, and a stream's pieces must all be hashed before it goes.
class Sha1Pairs {
 public:
  /// Blocks hashed alone between two looks for a partner: 16 KiB, about
  /// ten microseconds.
  static constexpr std::size_t STEP_BLOCKS = 256;

  explicit Sha1Pairs(std::size_t step_blocks = STEP_BLOCKS) : step_blocks_(step_blocks < 1 ? 1 : step_blocks) {}
  Sha1Pairs(const Sha1Pairs&) = delete;
  Sha1Pairs& operator=(const Sha1Pairs&) = delete;

  /// Whether the processor runs two SHA-1s side by side (it has the SHA
  /// extensions): elsewhere a digest keeps to the crypto library's SHA-1.
  static bool available();

  /// Adds `piece` to `stream` and returns once it is hashed.
  void add(Sha1Stream& stream, std::string_view piece);
  /// Hands `piece` of `stream` over, to be hashed after the stream's
  /// pieces before it; `ticket` must be done.
  void post(Sha1Stream& stream, std::string_view piece, Sha1Ticket& ticket);
  /// Returns once `ticket`'s piece is hashed.
  void wait(const Sha1Ticket& ticket);
  /// Returns once every piece of `stream` is hashed.
  void wait_all(const Sha1Stream& stream);

 private:
  template <class Done>
  void wait_until(std::unique_lock<std::mutex>& lock, Done done);
  // Hashes the queue as the one thread that does, until `done`.
  template <class Done>
  void run(std::unique_lock<std::mutex>& lock, Done done);
  // Under the lock: moves `ticket` on past `count` blocks; true when it
  // is done.
  bool advance(Sha1Ticket& ticket, std::size_t count);

  const std::size_t step_blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a piece done, or the hashing thread gone
  std::deque<Sha1Ticket*> queue_;    // in the order handed over
  bool running_ = false;             // a thread hashes the queue
};

}  // namespace shelvix
