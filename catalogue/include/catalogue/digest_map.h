// The maps of the digest index: open addressing in one array, so that a
// catalogue of tens of thousands of entries costs one allocation per map
// instead of one per entry, and a lookup touches one or two slots.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "catalogue/node.h"
#include "platform/large_memory.h"

namespace shelvix {

/// A CRC-32 with the size of the file it was taken of.
struct SizedCrc {
  std::uint32_t crc32 = 0;
  std::uint64_t size = 0;
  bool operator==(const SizedCrc&) const = default;
};

/// The hashes of the keys. Digests are random already; text that is no
/// digest (a catalogue may hold anything under `sha1`) is spread by the
/// final mix.
struct DigestHash {
  static std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
  }
  std::uint64_t operator()(std::uint32_t crc) const { return mix(crc * 0x9E3779B97F4A7C15ull); }
  std::uint64_t operator()(const SizedCrc& k) const { return mix((k.size * 0x9E3779B97F4A7C15ull) ^ k.crc32); }
  std::uint64_t operator()(std::string_view s) const {
    std::uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      h = (h ^ word) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    if (i < s.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, s.size() - i);
      h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    }
    return mix(h);
  }
};

/// How a key sits in a slot beside the entry's place in the node array:
/// sixteen bytes or less, so that a map of 60,000 digests fits in 2 MiB.
template <typename Key>
struct DigestSlot;

template <>
struct DigestSlot<std::uint32_t> {
  std::uint32_t crc32 = 0;
  std::uint32_t entry = 0;  ///< 1 + the entry's place; 0 for a free slot
  bool holds(std::uint32_t key) const { return crc32 == key; }
  std::uint32_t key() const { return crc32; }
  static DigestSlot make(std::uint32_t key, std::uint32_t entry) { return {key, entry}; }
};

template <>
struct DigestSlot<SizedCrc> {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t entry = 0;
  bool holds(const SizedCrc& key) const { return crc32 == key.crc32 && size == key.size; }
  SizedCrc key() const { return {crc32, size}; }
  static DigestSlot make(const SizedCrc& key, std::uint32_t entry) { return {key.size, key.crc32, entry}; }
};

template <>
struct DigestSlot<std::string_view> {
  const char* data = nullptr;
  std::uint32_t length = 0;
  std::uint32_t entry = 0;
  bool holds(std::string_view key) const {
    return length == key.size() && std::memcmp(data, key.data(), key.size()) == 0;
  }
  std::string_view key() const { return {data, length}; }
  static DigestSlot make(std::string_view key, std::uint32_t entry) {
    // Text of 4 GiB under a digest key is no catalogue anybody keeps.
    if (key.size() > UINT32_MAX) throw std::length_error("digest text too long");
    return {key.data(), static_cast<std::uint32_t>(key.size()), entry};
  }
};

/// A map from a digest to the file entry that lists it, for the entries of
/// one node array (a document's). Keys that are text are views: they live
/// as long as the document they point into. Linear probing, at most half
/// full; entries are never removed.
template <typename Key>
class DigestMap {
 public:
  DigestMap() = default;
  /// A map of entries in the node array that starts at `nodes`.
  explicit DigestMap(const Node* nodes) : nodes_(nodes) {}

  /// The entry under `key`, or null.
  const Node* find(const Key& key) const {
    if (count_ == 0) return nullptr;
    for (std::size_t i = DigestHash()(key) & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.entry) return nullptr;
      if (slot.holds(key)) return nodes_ + (slot.entry - 1);
    }
  }

  /// Puts `entry`, a node of the map's array, under `key`, replacing what
  /// was there.
  void insert_or_assign(const Key& key, const Node* entry) {
    if (2 * (count_ + 1) > slots_.size()) grow(2 * (count_ + 1));
    place(Slot::make(key, static_cast<std::uint32_t>(entry - nodes_) + 1));
  }

  /// Puts the entry whose place in the node array is `entry` under `key`,
  /// replacing what was there: for a map filled while its document is
  /// still being built, whose array may yet move (see set_nodes).
  void insert_or_assign_at(const Key& key, std::uint32_t entry) {
    if (2 * (count_ + 1) > slots_.size()) grow(2 * (count_ + 1));
    place(Slot::make(key, entry + 1));
  }

  /// The start of the node array the entries are in, once it has stopped
  /// moving.
  void set_nodes(const Node* nodes) { nodes_ = nodes; }

  /// Room for `n` keys in all without a further allocation.
  void reserve(std::size_t n) {
    if (2 * n > slots_.size()) grow(2 * n);
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  /// Calls `visit(key, entry)` for each key, in no particular order, with
  /// the place of its entry in the node array.
  template <typename Visit>
  void for_each(Visit visit) const {
    for (const Slot& slot : slots_)
      if (slot.entry) visit(slot.key(), slot.entry - 1);
  }

 private:
  using Slot = DigestSlot<Key>;

  void place(const Slot& fresh) {
    const Key key = fresh.key();
    for (std::size_t i = DigestHash()(key) & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (!slot.entry) {
        slot = fresh;
        ++count_;
        return;
      }
      if (slot.holds(key)) {
        slot.entry = fresh.entry;
        return;
      }
    }
  }

  void grow(std::size_t wanted) {
    std::vector<Slot, platform::LargeAllocator<Slot>> old(std::bit_ceil(std::max<std::size_t>(wanted, 16)));
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const Slot& slot : old)
      if (slot.entry) place(slot);
  }

  const Node* nodes_ = nullptr;
  std::vector<Slot, platform::LargeAllocator<Slot>> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

}  // namespace shelvix
