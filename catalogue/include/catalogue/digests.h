// The three digests by which catalogue entries identify a file's content:
// over a whole content at once, or over a content that streams past.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace shelvix {

/// CRC-32 as zlib computes it.
std::uint32_t crc32_of(std::string_view content);

/// MD5 and SHA-1 as lower-case hexadecimal digits, written into `out`.
void md5_hex(std::string_view content, std::array<char, 32>& out);
void sha1_hex(std::string_view content, std::array<char, 40>& out);
/// The SHA-1 of two contents: sha1_hex of each, computed side by side
/// where the processor allows, which takes little more time than one.
void sha1_hex_two(std::string_view a, std::string_view b, std::array<char, 40>& out_a, std::array<char, 40>& out_b);

/// Two lanes of SHA-1 side by side over a stream of contents of any
/// sizes: each lane takes a new content as soon as it is done with one,
/// so that the two stay busy together. Where the processor can't run them
/// side by side, each content is hashed alone when it comes to be done.
class Sha1Lanes {
 public:
  static constexpr int LANES = 2;
  bool busy(int lane) const { return busy_[lane]; }
  /// Starts `content`, which must stay where it is until done, in the
  /// free `lane`.
  void start(int lane, std::string_view content);
  /// Runs the busy lanes until one is done; returns that lane, with the
  /// content's SHA-1 in `out`. A lane must be busy.
  int next_done(std::array<char, 40>& out);

  /// A content on its way through a lane: its blocks, then its last ones.
  struct Stream {
    std::uint32_t state[5];
    const unsigned char* next = nullptr;
    std::size_t blocks = 0;  // left in the current part
    bool in_last = false;
    unsigned char last[128];
    std::size_t last_blocks = 0;
    std::string_view content;
  };

 private:
  Stream lanes_[LANES];
  bool busy_[LANES] = {false, false};
};

/// Which digests to compute.
struct DigestSet {
  bool crc32 = false;
  bool md5 = false;
  bool sha1 = false;
};

/// The digests of one content, each present only where it was asked for.
struct Digests {
  DigestSet computed;
  std::uint64_t size = 0;  ///< bytes digested
  std::uint32_t crc32 = 0;
  std::array<char, 32> md5{};
  std::array<char, 40> sha1{};
};

/// Whether `b` is the content that `a` describes: the same size, and the
/// same value for every digest that `a` computed. The one rule by which a
/// content read again (for a copy, from an archive) is checked against
/// the one identified.
bool same_content(const Digests& a, const Digests& b);

class Sha1Pairs;
class Sha1Ticket;

/// Computes the digests of a `DigestSet` in one pass over a content that
/// arrives in pieces, so that a content of any size costs only the memory
/// of the piece in hand.
class Digester {
 public:
  /// With `pairs` (where Sha1Pairs::available()), the SHA-1 goes through
  /// it, side by side with another thread's: `pairs` must outlive every
  /// update().
  explicit Digester(DigestSet wanted, Sha1Pairs* pairs = nullptr);
  ~Digester();
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;

  /// Whether the SHA-1 goes through the pairs given: it is wanted, and
  /// the processor runs two side by side.
  bool pairs_sha1() const;

  /// Adds the next piece of the content. Throws std::runtime_error when
  /// the crypto library fails.
  void update(std::string_view piece);
  /// As update(), with the piece's SHA-1, where it goes through pairs,
  /// handed over to be hashed later: the piece's memory must stay until
  /// `later` is done (Sha1Pairs::wait), which it is at once otherwise.
  void update(std::string_view piece, Sha1Ticket& later);
  /// Returns once the SHA-1 of every piece added is hashed, where it goes
  /// through pairs; finish() does this first.
  void settle();
  /// The digests of everything added; the Digester is spent afterwards.
  Digests finish();

 private:
  struct State;
  void update(std::string_view piece, Sha1Ticket* later);
  std::unique_ptr<State> state_;
};

}  // namespace shelvix
