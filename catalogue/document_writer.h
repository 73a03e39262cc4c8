// Builds a Document from code rather than from YAML text: the DAT readers
// make the same tree that a YAML catalogue gives, and a directory of
// catalogues becomes one document.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "catalogue/document.h"
#include "text_arena.h"

namespace shelvix {

class DocumentWriter {
 public:
  /// Writes into `doc`, which should be empty; `expected_bytes` sizes the
  /// arrays once (room reserved but not used costs address space only).
  DocumentWriter(Document& doc, std::size_t expected_bytes);

  /// A text node holding a copy of `s`.
  std::uint32_t text(std::string_view s);
  /// A text node for a key: one node per distinct key, its text kept in
  /// the document.
  std::uint32_t key(std::string_view s);
  /// An integer node. With `shared`, equal values (sizes, which come in a
  /// handful of values) share one node.
  std::uint32_t integer(std::int64_t value, bool shared = false);
  /// A mapping of key, value, key, value, ... node ids.
  std::uint32_t map(std::span<const std::uint32_t> pairs);
  std::uint32_t seq(std::span<const std::uint32_t> items);
  void set_root(std::uint32_t id) { doc_.root_ = id; }

  /// Moves the whole of `other` into the document and returns the id its
  /// root has there. Node ids of `other` grow by the node count before.
  std::uint32_t adopt(Document&& other);

 private:
  std::uint32_t add(const Node& node);

  Document& doc_;
  std::unordered_map<std::string, std::uint32_t> keys_;
  std::unordered_map<std::int64_t, std::uint32_t> small_integers_;
  TextArena text_{doc_};
};

}  // namespace shelvix
