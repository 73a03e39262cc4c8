/*
 * Computes CRC-32, MD5 and SHA-1, over a whole content in one call or piece by piece through
 * Digester. The constructor fixes which digests are wanted and whether SHA-1 runs in a stream of
 * its own or through a shared Sha1Pairs. Each update then feeds the wanted digests, and finish
 * waits for paired SHA-1 work before it writes the hexadecimal text.
 */
#include "catalogue/digests.h"

#include "catalogue/sha1_pairs.h"
#include "crc32.h"
#include "hash_stream.h"

namespace shelvix {
namespace {

using detail::HashAlgorithm;
using detail::HashStream;

// Writes 2 * n characters, high half of each byte first, and no terminating zero: 0xAF becomes
// "af".
void to_hex(const unsigned char* bytes, std::size_t n, char* out) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = DIGITS[bytes[i] >> 4];
    out[2 * i + 1] = DIGITS[bytes[i] & 0xF];
  }
}

std::uint32_t crc32_update(std::uint32_t crc, std::string_view content) {
  return detail::crc32_extend(crc, reinterpret_cast<const unsigned char*>(content.data()), content.size());
}

// The buffer fits SHA-1's 20 bytes, the longer digest; for MD5 only the first 16 are turned into
// 32 characters.
void finish_hex(HashStream& stream, HashAlgorithm algorithm, char* hex) {
  unsigned char raw[20];
  stream.finish(raw);
  to_hex(raw, detail::digest_size(algorithm), hex);
}

}  // namespace

std::uint32_t crc32_of(std::string_view content) {
  return crc32_update(0, content);
}

void md5_hex(std::string_view content, std::array<char, 32>& out) {
  unsigned char raw[16];
  HashStream::digest(HashAlgorithm::MD5, content, raw);
  to_hex(raw, sizeof raw, out.data());
}

void sha1_hex(std::string_view content, std::array<char, 40>& out) {
  unsigned char raw[20];
  HashStream::digest(HashAlgorithm::SHA1, content, raw);
  to_hex(raw, sizeof raw, out.data());
}

void sha1_hex_two(std::string_view a, std::string_view b, std::array<char, 40>& out_a, std::array<char, 40>& out_b) {
  Sha1Lanes lanes;
  lanes.start(0, a);
  lanes.start(1, b);
  for (int done = 0; done < Sha1Lanes::LANES; ++done) {
    // The lane number next_done returns picks the output, not the loop's count, so the lanes may
    // finish in either order.
    std::array<char, 40> out;
    (lanes.next_done(out) == 0 ? out_a : out_b) = out;
  }
}

struct Digester::State {
  Digests result;
  HashStream md5;
  HashStream sha1;
  Sha1Pairs* pairs = nullptr;  // the SHA-1 is paired_sha1's, not sha1's
  Sha1Stream paired_sha1;
};

Digester::Digester(DigestSet wanted, Sha1Pairs* pairs) : state_(std::make_unique<State>()) {
  state_->result.computed = wanted;
  if (wanted.crc32) state_->result.crc32 = 0;  // of nothing
  if (wanted.md5) state_->md5.start(HashAlgorithm::MD5);
  // Without a usable Sha1Pairs, SHA-1 falls back to its own stream. The pointer is borrowed, so
  // `pairs` must outlive the updates, settle and finish.
  if (wanted.sha1 && pairs && Sha1Pairs::available())
    state_->pairs = pairs;
  else if (wanted.sha1)
    state_->sha1.start(HashAlgorithm::SHA1);
}

Digester::~Digester() = default;

bool Digester::pairs_sha1() const {
  return state_->pairs != nullptr;
}

void Digester::update(std::string_view piece, Sha1Ticket* later) {
  Digests& r = state_->result;
  r.size += piece.size();
  // Each result seeds the next call, so "ab" then "c" gives the CRC-32 of "abc".
  if (r.computed.crc32) r.crc32 = crc32_update(r.crc32, piece);
  if (r.computed.md5) state_->md5.update(piece);
  if (!r.computed.sha1) return;
  if (!state_->pairs)
    state_->sha1.update(piece);
  else if (later)
    state_->pairs->post(state_->paired_sha1, piece, *later);
  else
    state_->pairs->add(state_->paired_sha1, piece);
}

void Digester::update(std::string_view piece) {
  update(piece, nullptr);
}

void Digester::update(std::string_view piece, Sha1Ticket& later) {
  update(piece, &later);
}

void Digester::settle() {
  if (state_->pairs) state_->pairs->wait_all(state_->paired_sha1);
}

// Call it once, after the last update: it ends the hash streams, which only the constructor
// starts.
Digests Digester::finish() {
  settle();
  Digests& r = state_->result;
  if (r.computed.md5) finish_hex(state_->md5, HashAlgorithm::MD5, r.md5.data());
  if (r.computed.sha1 && state_->pairs)
    state_->paired_sha1.finish(r.sha1);
  else if (r.computed.sha1)
    finish_hex(state_->sha1, HashAlgorithm::SHA1, r.sha1.data());
  return r;
}

// The set comes from `a` alone, so `b` must have computed at least those digests. With an empty
// set, equal sizes suffice.
bool same_content(const Digests& a, const Digests& b) {
  const DigestSet& set = a.computed;
  return a.size == b.size && (!set.crc32 || a.crc32 == b.crc32) && (!set.md5 || a.md5 == b.md5) &&
         (!set.sha1 || a.sha1 == b.sha1);
}

}  // namespace shelvix
