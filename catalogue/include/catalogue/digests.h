// The three digests by which catalogue entries identify a file's content:
// over a whole content at once, or over a content that streams past.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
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
/// The SHA-1 of each of `contents` into `out` at the same place: two at a
/// time side by side where the processor allows.
void sha1_hex_each(std::span<const std::string_view> contents, std::span<std::array<char, 40>> out);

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

/// Computes the digests of a `DigestSet` in one pass over a content that
/// arrives in pieces, so that a content of any size costs only the memory
/// of the piece in hand.
class Digester {
 public:
  explicit Digester(DigestSet wanted);
  ~Digester();
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;

  /// Adds the next piece of the content. Throws std::runtime_error when
  /// the crypto library fails.
  void update(std::string_view piece);
  /// The digests of everything added; the Digester is spent afterwards.
  Digests finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace shelvix
