// The image of a loaded catalogue. It is the document's own arrays written
// out, so that reading it back is a copy with the text pointers fixed up:
// no YAML event, no scalar typing, no key lookup, no hashing of text but
// the digests'. The layout, every number little-endian:
//
//   magic          8 bytes: "SHVXCAT" and the layout's version
//   counts         nine u32: nodes, links, text bytes, the root's node,
//                  report lines, crc32, crc32_sized, md5 and sha1 keys
//   nodes          24 bytes each: kind u8, flags u8, two zero bytes,
//                  count u32, text offset u32, text length u32, value u64
//                  (the integer, the double's bits, the boolean, or where
//                  a collection's children start in the link table)
//   links          u32 each
//   crc32          key u32, entry u32
//   crc32_sized    size u64, CRC u32, entry u32
//   md5, sha1      text offset u32, text length u32, entry u32
//   report lines   text offset u32, text length u32
//   text           every distinct text of the above once
#include "catalogue/catalogue_image.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace shelvix {

// The document's arrays, which only the document's own builders touch.
class DocumentImage {
 public:
  static std::span<const std::uint32_t> links(const Document& doc) { return doc.links_; }
  // The arrays are filled at once, which costs a page fault for every
  // 4 KiB of fresh memory, some 200 for the built-in catalogue: more than
  // the rest of its load on a virtual machine. Room for at least
  // LARGE_BYTES puts each in huge pages where the system has them.
  static Node* nodes_for(Document& doc, std::size_t count) {
    doc.nodes_.reserve(std::max(count, platform::LARGE_BYTES / sizeof(Node)));
    doc.nodes_.resize(count);
    return doc.nodes_.data();
  }
  static std::uint32_t* links_for(Document& doc, std::size_t count) {
    doc.links_.reserve(std::max(count, platform::LARGE_BYTES / sizeof(std::uint32_t)));
    doc.links_.resize(count);
    return doc.links_.data();
  }
  static void set_root(Document& doc, std::uint32_t root) { doc.root_ = root; }
};

namespace {

constexpr std::string_view MAGIC{"SHVXCAT\x01", 8};
constexpr std::size_t COUNTS = 9;
constexpr std::size_t HEADER_BYTES = MAGIC.size() + 4 * COUNTS;
constexpr std::size_t NODE_BYTES = 24;
constexpr std::size_t LINK_BYTES = 4;
constexpr std::size_t CRC_BYTES = 8;
constexpr std::size_t SIZED_CRC_BYTES = 16;
constexpr std::size_t TEXT_KEY_BYTES = 12;
constexpr std::size_t LINE_BYTES = 8;

// The union's word as the image holds it: only the member that the kind
// uses is read.
std::uint64_t value_of(const Node& node) {
  switch (node.kind) {
    case Kind::Bool:
      return node.boolean ? 1 : 0;
    case Kind::Int:
      return static_cast<std::uint64_t>(node.integer);
    case Kind::Float:
      return std::bit_cast<std::uint64_t>(node.real);
    case Kind::Seq:
    case Kind::Map:
      return node.first;
    default:
      return 0;
  }
}

class ImageWriter {
 public:
  void u8(std::uint8_t v) { out_ += static_cast<char>(v); }
  void u32(std::uint64_t v) {
    if (v > UINT32_MAX) throw DatabaseError("catalogue too large for an image");
    for (int i = 0; i < 4; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void bytes(std::string_view s) { out_ += s; }
  /// Offset and length of `s` in the text section, which holds each
  /// distinct text once: the keys of thousands of entries are a few dozen.
  void text(std::string_view s) {
    if (s.empty()) {
      u32(0);
      u32(0);
      return;
    }
    const auto [at, fresh] = offsets_.try_emplace(std::string(s), text_.size());
    if (fresh) text_ += s;
    u32(at->second);
    u32(s.size());
  }
  /// The image: what was written, then the text section, whose size
  /// goes to the u32 at `text_size_at`.
  std::string finish(std::size_t text_size_at) {
    if (text_.size() > UINT32_MAX) throw DatabaseError("catalogue too large for an image");
    for (int i = 0; i < 4; ++i) out_[text_size_at + i] = static_cast<char>((text_.size() >> (8 * i)) & 0xFF);
    out_ += text_;
    return std::move(out_);
  }
  std::size_t size() const { return out_.size(); }

 private:
  std::string out_;
  std::string text_;
  std::unordered_map<std::string, std::size_t> offsets_;
};

// A map's keys with their entries, in the order of the entries: one
// entry has one key in a map, and the order is the document's whatever
// the hash.
template <typename Key>
std::vector<std::pair<Key, std::uint32_t>> keys_of(const DigestMap<Key>& map) {
  std::vector<std::pair<Key, std::uint32_t>> keys;
  keys.reserve(map.size());
  map.for_each([&](const Key& key, std::uint32_t entry) { keys.emplace_back(key, entry); });
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return keys;
}

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint64_t le64(const unsigned char* p) {
  return std::uint64_t{le32(p)} | std::uint64_t{le32(p + 4)} << 32;
}

[[noreturn]] void not_an_image(const char* why) {
  throw DatabaseError(std::string("bad catalogue image: ") + why);
}

}  // namespace

std::string make_catalogue_image(std::string_view text) {
  std::vector<std::string> lines;
  const Catalogue cat = load_catalogue(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  const Document& doc = cat.document;
  const std::span<const std::uint32_t> links = DocumentImage::links(doc);
  const auto crc32 = keys_of(cat.index.crc32);
  const auto crc32_sized = keys_of(cat.index.crc32_sized);
  const auto md5 = keys_of(cat.index.md5);
  const auto sha1 = keys_of(cat.index.sha1);

  ImageWriter out;
  out.bytes(MAGIC);
  out.u32(doc.node_count());
  out.u32(links.size());
  const std::size_t text_size_at = out.size();
  out.u32(0);  // the text's size, known at the end
  out.u32(doc.id_of(doc.root()));
  out.u32(lines.size());
  out.u32(crc32.size());
  out.u32(crc32_sized.size());
  out.u32(md5.size());
  out.u32(sha1.size());
  for (std::size_t id = 0; id < doc.node_count(); ++id) {
    const Node& node = doc.at(static_cast<std::uint32_t>(id));
    out.u8(static_cast<std::uint8_t>(node.kind));
    out.u8(node.flags);
    out.u8(0);
    out.u8(0);
    out.u32(node.count);
    out.text(node.text);
    out.u64(value_of(node));
  }
  for (const std::uint32_t link : links) out.u32(link);
  for (const auto& [key, entry] : crc32) {
    out.u32(key);
    out.u32(entry);
  }
  for (const auto& [key, entry] : crc32_sized) {
    out.u64(key.size);
    out.u32(key.crc32);
    out.u32(entry);
  }
  for (const auto* keys : {&md5, &sha1})
    for (const auto& [key, entry] : *keys) {
      out.text(key);
      out.u32(entry);
    }
  for (const std::string& line : lines) out.text(line);
  return out.finish(text_size_at);
}

Catalogue load_catalogue_image(std::string_view image, const MessageSink& report) {
  if (image.size() < HEADER_BYTES || image.substr(0, MAGIC.size()) != MAGIC) not_an_image("no header");
  const auto* p = reinterpret_cast<const unsigned char*>(image.data()) + MAGIC.size();
  std::uint64_t counts[COUNTS];
  for (std::size_t i = 0; i < COUNTS; ++i, p += 4) counts[i] = le32(p);
  const std::uint64_t nodes = counts[0], links = counts[1], text_size = counts[2], root = counts[3], lines = counts[4],
                      crc32 = counts[5], crc32_sized = counts[6], md5 = counts[7], sha1 = counts[8];
  const std::uint64_t size = HEADER_BYTES + nodes * NODE_BYTES + links * LINK_BYTES + crc32 * CRC_BYTES +
                             crc32_sized * SIZED_CRC_BYTES + (md5 + sha1) * TEXT_KEY_BYTES + lines * LINE_BYTES +
                             text_size;
  if (size != image.size()) not_an_image("its size");
  if (root >= nodes) not_an_image("its root");
  const char* text = image.data() + (image.size() - text_size);
  // Every offset is checked, so that no node, key or line reaches outside
  // the image, and a collection's children lie in the link table.
  const auto text_at = [text, text_size](const unsigned char* ref) -> std::string_view {
    const std::uint64_t offset = le32(ref), length = le32(ref + 4);
    if (offset + length > text_size) not_an_image("a text's place");
    return length == 0 ? std::string_view() : std::string_view(text + offset, length);
  };
  const auto node_at = [nodes](const unsigned char* ref) -> std::uint32_t {
    const std::uint32_t id = le32(ref);
    if (id >= nodes) not_an_image("a node's place");
    return id;
  };

  Catalogue cat;
  Document& doc = cat.document;
  Node* node = DocumentImage::nodes_for(doc, nodes);
  for (std::uint64_t i = 0; i < nodes; ++i, ++node, p += NODE_BYTES) {
    if (p[0] > static_cast<std::uint8_t>(Kind::Map)) not_an_image("a node's kind");
    node->kind = static_cast<Kind>(p[0]);
    node->flags = p[1];
    node->count = le32(p + 4);
    node->text = text_at(p + 8);
    const std::uint64_t value = le64(p + 16);
    switch (node->kind) {
      case Kind::Bool:
        node->boolean = value != 0;
        break;
      case Kind::Int:
        node->integer = static_cast<std::int64_t>(value);
        break;
      case Kind::Float:
        node->real = std::bit_cast<double>(value);
        break;
      case Kind::Seq:
      case Kind::Map: {
        const std::uint64_t children = node->kind == Kind::Map ? 2 * std::uint64_t{node->count} : node->count;
        if (value > links || children > links - value) not_an_image("a collection's children");
        node->first = static_cast<std::uint32_t>(value);
        break;
      }
      default:
        if (node->count != 0) not_an_image("a scalar's count");
        break;
    }
  }
  std::uint32_t* link = DocumentImage::links_for(doc, links);
  for (std::uint64_t i = 0; i < links; ++i, p += LINK_BYTES) link[i] = node_at(p);
  DocumentImage::set_root(doc, static_cast<std::uint32_t>(root));

  const Node* first = &doc.at(0);
  cat.index = HashIndex{DigestMap<std::uint32_t>(first), DigestMap<SizedCrc>(first), DigestMap<std::string_view>(first),
                        DigestMap<std::string_view>(first)};
  cat.index.crc32.reserve(crc32);
  for (std::uint64_t i = 0; i < crc32; ++i, p += CRC_BYTES)
    cat.index.crc32.insert_or_assign_at(le32(p), node_at(p + 4));
  cat.index.crc32_sized.reserve(crc32_sized);
  for (std::uint64_t i = 0; i < crc32_sized; ++i, p += SIZED_CRC_BYTES)
    cat.index.crc32_sized.insert_or_assign_at(SizedCrc{le32(p + 8), le64(p)}, node_at(p + 12));
  for (auto [map, count] : {std::pair{&cat.index.md5, md5}, std::pair{&cat.index.sha1, sha1}}) {
    map->reserve(count);
    for (std::uint64_t i = 0; i < count; ++i, p += TEXT_KEY_BYTES) map->insert_or_assign_at(text_at(p), node_at(p + 8));
  }
  for (std::uint64_t i = 0; i < lines; ++i, p += LINE_BYTES)
    if (report) report(text_at(p));
  return cat;
}

}  // namespace shelvix
