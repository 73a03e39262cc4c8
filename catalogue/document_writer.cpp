#include "document_writer.h"

#include <cstring>

namespace shelvix {

DocumentWriter::DocumentWriter(Document& doc, std::size_t expected_bytes) : doc_(doc) {
  // A large document gets its text in blocks of one huge page each, so
  // that filling them costs a page fault per 2 MiB rather than per 4 KiB:
  // known large beforehand (the text of a DAT entry is about a quarter of
  // its bytes in the file), or once a quarter megabyte is stored. One of
  // unknown size (a DAT as it streams) starts with a small block: a DAT of
  // a few games, thousands of which may share a directory, stays in it,
  // and the directory's documents share the heap's pages rather than each
  // touching fresh ones of a block of its own.
  constexpr std::size_t block = TextArena::MAX_BLOCK;
  constexpr std::size_t small_block = block / 16;
  text_.set_block_size(expected_bytes >= 32 * block ? 8 * block : expected_bytes >= block ? block : small_block);
  text_.grow_block_size(8 * block, block);
  doc_.nodes_.reserve(expected_bytes / 32 + 16);
  doc_.links_.reserve(expected_bytes / 16 + 16);
}

std::uint32_t DocumentWriter::add(const Node& node) {
  if (doc_.nodes_.size() >= 0xFFFFFFF0u) throw DocumentError("too many nodes");
  doc_.nodes_.push_back(node);
  return static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
}

std::uint32_t DocumentWriter::text(std::string_view s) {
  Node node;
  node.kind = Kind::Text;
  node.text = text_.store(s);
  return add(node);
}

std::uint32_t DocumentWriter::key(std::string_view s) {
  const auto it = keys_.find(std::string(s));
  if (it != keys_.end()) return it->second;
  const std::uint32_t id = text(s);
  keys_.emplace(std::string(s), id);
  return id;
}

std::uint32_t DocumentWriter::integer(std::int64_t value, bool shared) {
  // Sizes come in a handful of values; nothing reads a node's identity.
  // The table stops growing at a few thousand values.
  constexpr std::size_t MAX_SHARED = 4096;
  const bool shareable = shared;
  if (shareable) {
    if (const auto it = small_integers_.find(value); it != small_integers_.end()) return it->second;
  }
  Node node;
  node.kind = Kind::Int;
  node.integer = value;
  const std::uint32_t id = add(node);
  if (shareable && small_integers_.size() < MAX_SHARED) small_integers_.emplace(value, id);
  return id;
}

std::uint32_t DocumentWriter::map(std::span<const std::uint32_t> pairs) {
  Node node;
  node.kind = Kind::Map;
  node.first = static_cast<std::uint32_t>(doc_.links_.size());
  node.count = static_cast<std::uint32_t>(pairs.size() / 2);
  if (doc_.links_.size() + pairs.size() > 0xFFFFFFF0u) throw DocumentError("document too large");
  doc_.links_.insert(doc_.links_.end(), pairs.begin(), pairs.end());
  return add(node);
}

std::uint32_t DocumentWriter::seq(std::span<const std::uint32_t> items) {
  Node node;
  node.kind = Kind::Seq;
  node.first = static_cast<std::uint32_t>(doc_.links_.size());
  node.count = static_cast<std::uint32_t>(items.size());
  if (doc_.links_.size() + items.size() > 0xFFFFFFF0u) throw DocumentError("document too large");
  doc_.links_.insert(doc_.links_.end(), items.begin(), items.end());
  return add(node);
}

std::uint32_t DocumentWriter::adopt(Document&& other) {
  const std::size_t node_base = doc_.nodes_.size(), link_base = doc_.links_.size();
  if (node_base + other.nodes_.size() > 0xFFFFFFF0u || link_base + other.links_.size() > 0xFFFFFFF0u)
    throw DocumentError("document too large");
  for (Node node : other.nodes_) {
    if (node.kind == Kind::Seq || node.kind == Kind::Map) node.first += static_cast<std::uint32_t>(link_base);
    doc_.nodes_.push_back(node);
  }
  for (const std::uint32_t link : other.links_) doc_.links_.push_back(link + static_cast<std::uint32_t>(node_base));
  // Text stays where it is: the blocks that hold it move over whole.
  for (auto& block : other.text_blocks_) doc_.text_blocks_.push_back(std::move(block));
  other.text_blocks_.clear();
  return other.root_ + static_cast<std::uint32_t>(node_base);
}

}  // namespace shelvix
