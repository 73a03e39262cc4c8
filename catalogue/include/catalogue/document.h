// A parsed YAML 1.1 document: a tree of values held in one arena. Nodes
// refer to each other by index, so an alias is a second reference to the
// anchored node, never a copy of it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "catalogue/node.h"
#include "platform/large_memory.h"

namespace shelvix {

/// The deepest nesting of collections that a catalogue may have; a
/// catalogue needs three levels.
inline constexpr std::size_t MAX_NESTING = 1000;

class Document {
 public:
  /// Parses one YAML 1.1 document from UTF-8 text. Throws DocumentError for
  /// text that is not YAML, holds no document or more than one, carries a
  /// tag outside the YAML 1.1 standard types, or nests deeper than
  /// MAX_NESTING.
  static Document parse(std::string_view text);

  const Node& root() const { return nodes_[root_]; }
  const Node& at(std::uint32_t id) const { return nodes_[id]; }
  std::uint32_t id_of(const Node& node) const { return static_cast<std::uint32_t>(&node - nodes_.data()); }

  /// A sequence's items.
  std::span<const std::uint32_t> items(const Node& seq) const { return {links_.data() + seq.first, seq.count}; }
  /// A mapping's pairs as key, value, key, value, ...
  std::span<const std::uint32_t> pairs(const Node& map) const {
    return {links_.data() + map.first, 2 * std::size_t{map.count}};
  }

  /// The value under a text key of a mapping (the last one where a key
  /// repeats), or null when the key is missing.
  const Node* find(const Node& map, std::string_view key) const;

  std::size_t node_count() const { return nodes_.size(); }

 private:
  friend class DocumentBuilder;
  friend class DocumentWriter;
  friend class DocumentImage;
  friend class TextArena;
  std::vector<Node, platform::LargeAllocator<Node>> nodes_;
  std::vector<std::uint32_t, platform::LargeAllocator<std::uint32_t>> links_;
  /// A fresh block of `size` bytes for text, owned by the document.
  char* new_text_block(std::size_t size);
  std::vector<std::unique_ptr<char[], platform::LargeRelease>> text_blocks_;
  std::uint32_t root_ = 0;
};

/// Two keys name the same entry of a mapping: equal scalars of one kind,
/// or the very same collection.
bool same_key(const Document& doc, std::uint32_t a, std::uint32_t b);

/// A mapping's pairs with repeated keys folded as a dictionary folds them:
/// each key at the place of its first occurrence, with its last value.
std::vector<std::uint32_t> fold_repeated_keys(const Document& doc, std::span<const std::uint32_t> pairs);

}  // namespace shelvix
