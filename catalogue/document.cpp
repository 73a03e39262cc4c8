// Builds the document tree straight from LibYAML's event stream. Every
// node lands in one vector and every child reference in one link table;
// scalar text is copied into large blocks, so a catalogue of thousands of
// entries costs a handful of allocations.
#include "catalogue/document.h"

#include <yaml.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "block_yaml.h"
#include "scalar.h"
#include "text_arena.h"

namespace shelvix {
namespace {

constexpr std::string_view TAG_PREFIX = "tag:yaml.org,2002:";

std::string_view to_view(const yaml_char_t* p, std::size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}
std::string_view to_view(const yaml_char_t* p) {
  return p ? std::string_view(reinterpret_cast<const char*>(p)) : std::string_view();
}

// The standard tag's short name ("str" for tag:yaml.org,2002:str), "!" for
// the non-specific tag, empty for no tag. Anything else fails the load.
std::string_view standard_tag(const yaml_char_t* tag) {
  const std::string_view t = to_view(tag);
  if (t.empty() || t == "!") return t;
  if (t.substr(0, TAG_PREFIX.size()) != TAG_PREFIX) throw DocumentError("unknown tag " + std::string(t));
  return t.substr(TAG_PREFIX.size());
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

class Parser {
 public:
  explicit Parser(std::string_view text) {
    if (!yaml_parser_initialize(&parser_)) throw DocumentError("out of memory");
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  // The event held last is released here too, since a builder that throws
  // while reading it never asks for the next one.
  ~Parser() {
    if (has_event_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  /// The next event; the previous one is released.
  const yaml_event_t& next() {
    if (has_event_) yaml_event_delete(&event_);
    has_event_ = false;
    if (!yaml_parser_parse(&parser_, &event_)) {
      std::string what = parser_.problem ? parser_.problem : "YAML error";
      throw DocumentError(what + " at line " + std::to_string(parser_.problem_mark.line + 1));
    }
    has_event_ = true;
    return event_;
  }

 private:
  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool has_event_ = false;
};

// Scalars up to this length are shared; longer ones (titles, digests) are
// mostly unique. The table stops taking new ones when half full, so its
// cost stays bounded whatever the document.
constexpr std::size_t SHARED_MAX_LENGTH = 32;
constexpr std::size_t MAX_SHARED_SLOTS = 4096;
// Each distinct scalar but the two empty ones (plain and quoted) takes at
// least one byte of the text, so a table of twice as many slots as the
// text has bytes never reaches its half-full mark: it shares exactly what
// the largest table would, and a small catalogue doesn't pay for clearing
// 128 KiB.
std::size_t shared_slots_for(std::size_t text_size) {
  if (text_size >= MAX_SHARED_SLOTS) return MAX_SHARED_SLOTS;
  return std::min(MAX_SHARED_SLOTS, std::bit_ceil(2 * text_size + 4));
}

// A hash for short text that reads at most sixteen bytes: the first and
// the last eight, which tell apart the keys and values of a catalogue.
std::uint32_t short_hash(std::string_view s) {
  std::uint64_t a = 0, b = 0;
  const std::size_t n = s.size();
  if (n >= 8) {
    std::memcpy(&a, s.data(), 8);
    std::memcpy(&b, s.data() + n - 8, 8);
  } else if (n > 0) {
    std::memcpy(&a, s.data(), n);
  }
  std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull) ^ n) * 0xFF51AFD7ED558CCDull;
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

class DocumentBuilder {
 public:
  explicit DocumentBuilder(Document& doc) : doc_(doc) {}

  /// Builds the document from LibYAML's events.
  void build(std::string_view text);
  /// Builds it from the block style's reader (block_yaml.h): false where
  /// the text is not of that style or the document fails, and LibYAML must
  /// read it (for its own error, if any) into a fresh document.
  bool build_block(std::string_view text);

 private:
  struct Open {
    std::uint32_t node;
    std::size_t scratch_begin;
    std::string_view tag;
  };

  std::uint32_t add_node(const Node& node);
  const std::uint32_t* find_shared(std::string_view raw, bool plain, std::uint32_t hash) const;
  void share(std::string_view raw, bool plain, std::uint32_t hash, std::uint32_t id);
  void add_child(std::uint32_t id);
  void anchor(const yaml_char_t* name, std::uint32_t id);
  void prepare(std::string_view text);
  // `tag` is the standard tag's short name (standard_tag()); `plain_style`
  // tells a plain scalar from a quoted or block one.
  std::uint32_t scalar(std::string_view value, std::string_view tag, bool plain_style, bool anchored);
  std::uint32_t open_collection(bool is_map, const yaml_char_t* tag);
  void close_collection();
  void merge_keys(std::size_t begin);

  Document& doc_;
  // Merge keys are the one thing that copies: each merge copies the pairs
  // of the mappings it names, which may hold merged pairs themselves, so a
  // chain of merges grows with the square of its length. Copies beyond a
  // budget proportional to the text fail the load.
  std::size_t merge_budget_ = 0;
  std::vector<Open> open_;
  std::vector<std::uint32_t> scratch_;
  std::vector<bool> complete_;
  std::unordered_map<std::string, std::uint32_t> anchors_;
  // Short scalars that repeat (every key, and values such as "Japan",
  // "No" or nothing at all) share one node, as an alias shares its
  // anchor's: nothing reads a scalar's identity. A catalogue then costs a
  // node for each distinct short value instead of one for each value. Open
  // addressing over the raw text; `plain` tells a plain scalar, which is
  // typed, from a quoted one, which is text.
  struct Shared {
    std::string_view raw;
    std::uint32_t id = 0;
    std::uint32_t hash = 0;
    bool plain = false;
    bool used = false;
  };
  std::vector<Shared> shared_;
  std::size_t shared_mask_ = 0;  // slots - 1; the slot count is a power of two
  std::size_t shared_count_ = 0;
  TextArena text_{doc_};
  bool have_root_ = false;
};

std::uint32_t DocumentBuilder::add_node(const Node& node) {
  if (doc_.nodes_.size() >= 0xFFFFFFF0u) throw DocumentError("too many nodes");
  doc_.nodes_.push_back(node);
  complete_.push_back(true);
  return static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
}

void DocumentBuilder::add_child(std::uint32_t id) {
  if (open_.empty()) {
    doc_.root_ = id;
    have_root_ = true;
  } else {
    scratch_.push_back(id);
  }
}

const std::uint32_t* DocumentBuilder::find_shared(std::string_view raw, bool plain, std::uint32_t hash) const {
  for (std::size_t i = hash & shared_mask_;; i = (i + 1) & shared_mask_) {
    const Shared& slot = shared_[i];
    if (!slot.used) return nullptr;
    if (slot.hash == hash && slot.plain == plain && slot.raw == raw) return &slot.id;
  }
}

void DocumentBuilder::share(std::string_view raw, bool plain, std::uint32_t hash, std::uint32_t id) {
  if (shared_count_ >= shared_.size() / 2) return;
  std::size_t i = hash & shared_mask_;
  while (shared_[i].used) i = (i + 1) & shared_mask_;
  shared_[i] = {raw, id, hash, plain, true};
  ++shared_count_;
}

void DocumentBuilder::anchor(const yaml_char_t* name, std::uint32_t id) {
  if (name) anchors_[std::string(to_view(name))] = id;
}

std::uint32_t DocumentBuilder::scalar(std::string_view value, std::string_view tag, bool plain_style, bool anchored) {
  const bool plain = tag.empty() && plain_style;
  const bool shareable =
      !anchored && value.size() <= SHARED_MAX_LENGTH && (plain || tag.empty() || tag == "!" || tag == "str");
  std::uint32_t hash = 0;
  if (shareable) {
    hash = short_hash(value);
    if (const std::uint32_t* id = find_shared(value, plain, hash)) return *id;
  }
  Node node;
  ScalarValue typed;
  bool ok = true;
  if (plain) {
    typed = type_plain_scalar(value);
    if (value == "<<") node.flags |= FLAG_MERGE_KEY;
  } else if (tag.empty() || tag == "!" || tag == "str") {
    typed.kind = Kind::Text;
  } else if (tag == "int") {
    ok = parse_int_tagged(value, typed);
  } else if (tag == "float") {
    ok = parse_float_tagged(value, typed);
  } else if (tag == "bool") {
    ok = parse_bool_tagged(value, typed);
  } else if (tag == "null") {
    typed.kind = Kind::Null;
  } else if (tag == "timestamp") {
    ok = is_timestamp(value);
    typed.kind = Kind::Timestamp;
  } else if (tag == "binary") {
    typed.kind = Kind::Binary;
  } else {
    throw DocumentError("tag !!" + std::string(tag) + " on a scalar");
  }
  if (!ok) throw DocumentError("scalar does not fit tag !!" + std::string(tag));
  node.kind = typed.kind;
  switch (typed.kind) {
    case Kind::Bool:
      node.boolean = typed.boolean;
      break;
    case Kind::Int:
      if (typed.big) {
        node.flags |= FLAG_BIG_INT;
        node.text = text_.store(value);
      } else {
        node.integer = typed.integer;
      }
      break;
    case Kind::Float:
      node.real = typed.real;
      break;
    case Kind::Text:
    case Kind::Timestamp:
      node.text = text_.store(value);
      break;
    case Kind::Binary: {
      // Base64 with line breaks and blanks between the characters.
      std::string bytes;
      unsigned bits = 0;
      int nbits = 0;
      bool padded = false;
      for (const char c : value) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
          padded = true;
          continue;
        }
        const int v = base64_value(c);
        if (v < 0 || padded) throw DocumentError("invalid !!binary");
        bits = (bits << 6) | static_cast<unsigned>(v);
        nbits += 6;
        if (nbits >= 8) {
          nbits -= 8;
          bytes += static_cast<char>((bits >> nbits) & 0xFF);
        }
      }
      node.text = text_.store(bytes);
      break;
    }
    default:
      break;
  }
  const std::uint32_t id = add_node(node);
  if (shareable) share(node.kind == Kind::Text ? node.text : text_.store(value), plain, hash, id);
  return id;
}

void DocumentBuilder::merge_keys(std::size_t begin) {
  // Merged pairs come first, own pairs after them; a key keeps the place
  // of its first occurrence and the value of its last, so that own keys
  // win over merged ones, and of several merged mappings the first wins.
  std::vector<std::uint32_t> merged;
  std::vector<std::uint32_t> own;
  for (std::size_t i = begin; i < scratch_.size(); i += 2) {
    const std::uint32_t key = scratch_[i], value = scratch_[i + 1];
    if (!(doc_.nodes_[key].flags & FLAG_MERGE_KEY)) {
      own.push_back(key);
      own.push_back(value);
      continue;
    }
    const Node& v = doc_.nodes_[value];
    std::vector<std::uint32_t> sources;
    if (v.kind == Kind::Map) {
      sources.push_back(value);
    } else if (v.kind == Kind::Seq) {
      for (const std::uint32_t item : doc_.items(v)) {
        if (doc_.nodes_[item].kind != Kind::Map) throw DocumentError("merge of a non-mapping");
        sources.push_back(item);
      }
      std::reverse(sources.begin(), sources.end());
    } else {
      throw DocumentError("merge of a non-mapping");
    }
    for (const std::uint32_t src : sources) {
      const auto pairs = doc_.pairs(doc_.nodes_[src]);
      if (pairs.size() > merge_budget_) throw DocumentError("merge keys copy too much");
      merge_budget_ -= pairs.size();
      merged.insert(merged.end(), pairs.begin(), pairs.end());
    }
  }
  merged.insert(merged.end(), own.begin(), own.end());

  const std::vector<std::uint32_t> result = fold_repeated_keys(doc_, merged);
  scratch_.resize(begin);
  scratch_.insert(scratch_.end(), result.begin(), result.end());
}

void DocumentBuilder::close_collection() {
  const Open top = open_.back();
  open_.pop_back();
  if (doc_.nodes_[top.node].kind == Kind::Map) {
    bool has_merge = false;
    for (std::size_t i = top.scratch_begin; i < scratch_.size() && !has_merge; i += 2)
      has_merge = (doc_.nodes_[scratch_[i]].flags & FLAG_MERGE_KEY) != 0;
    if (has_merge) merge_keys(top.scratch_begin);
  }
  const std::size_t links = scratch_.size() - top.scratch_begin;
  if (doc_.links_.size() + links > 0xFFFFFFF0u) throw DocumentError("document too large");
  Node& fresh = doc_.nodes_[top.node];
  fresh.first = static_cast<std::uint32_t>(doc_.links_.size());
  fresh.count = static_cast<std::uint32_t>(fresh.kind == Kind::Map ? links / 2 : links);
  doc_.links_.insert(doc_.links_.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(top.scratch_begin),
                     scratch_.end());
  scratch_.resize(top.scratch_begin);

  if (top.tag == "omap" || top.tag == "pairs") {
    for (const std::uint32_t item : doc_.items(fresh)) {
      const Node& pair = doc_.nodes_[item];
      if (pair.kind != Kind::Map || pair.count != 1)
        throw DocumentError("!!" + std::string(top.tag) + " needs one-pair mappings");
    }
    fresh.flags |= FLAG_PAIRS;
  } else if (top.tag == "set") {
    fresh.flags |= FLAG_SET;
  }
  complete_[top.node] = true;
  add_child(top.node);
}

void DocumentBuilder::prepare(std::string_view text) {
  // Four links per byte of text, and some megabytes besides, leave room
  // for any sensible use of merges, such as one shared base mapping in
  // every file entry.
  merge_budget_ = 4 * text.size() + (std::size_t{1} << 22);
  shared_.assign(shared_slots_for(text.size()), Shared{});
  shared_mask_ = shared_.size() - 1;
  // The text of scalars is at most about as long as the document's text
  // (escapes such as \L aside), so a small document gets a small block.
  text_.set_block_size(std::clamp<std::size_t>(text.size(), 64, TextArena::MAX_BLOCK));
}

std::uint32_t DocumentBuilder::open_collection(bool is_map, const yaml_char_t* raw_tag) {
  if (open_.size() >= MAX_NESTING) throw DocumentError("nested too deeply");
  const std::string_view tag = standard_tag(raw_tag);
  const bool fits = tag.empty() || tag == "!" ||
                    (is_map ? (tag == "map" || tag == "set") : (tag == "seq" || tag == "omap" || tag == "pairs"));
  if (!fits) throw DocumentError("tag !!" + std::string(tag) + " on a collection");
  Node node;
  node.kind = is_map ? Kind::Map : Kind::Seq;
  const std::uint32_t id = add_node(node);
  complete_[id] = false;
  // The tag is kept as a view into static text, since the event dies.
  std::string_view kept;
  if (tag == "omap")
    kept = "omap";
  else if (tag == "pairs")
    kept = "pairs";
  else if (tag == "set")
    kept = "set";
  open_.push_back({id, scratch_.size(), kept});
  return id;
}

void DocumentBuilder::build(std::string_view text) {
  prepare(text);
  Parser parser(text);
  int documents = 0;
  for (;;) {
    const yaml_event_t& ev = parser.next();
    switch (ev.type) {
      case YAML_STREAM_END_EVENT:
        break;
      case YAML_DOCUMENT_START_EVENT:
        if (++documents > 1) throw DocumentError("more than one document");
        continue;
      case YAML_SCALAR_EVENT: {
        const auto& sc = ev.data.scalar;
        const std::uint32_t id = scalar(to_view(sc.value, sc.length), standard_tag(sc.tag),
                                        sc.style == YAML_PLAIN_SCALAR_STYLE, sc.anchor != nullptr);
        anchor(sc.anchor, id);
        add_child(id);
        continue;
      }
      case YAML_ALIAS_EVENT: {
        const auto it = anchors_.find(std::string(to_view(ev.data.alias.anchor)));
        if (it == anchors_.end()) throw DocumentError("unknown alias");
        if (!complete_[it->second]) throw DocumentError("alias inside its own anchor");
        add_child(it->second);
        continue;
      }
      case YAML_SEQUENCE_START_EVENT:
        anchor(ev.data.sequence_start.anchor, open_collection(false, ev.data.sequence_start.tag));
        continue;
      case YAML_MAPPING_START_EVENT:
        anchor(ev.data.mapping_start.anchor, open_collection(true, ev.data.mapping_start.tag));
        continue;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        close_collection();
        continue;
      default:
        continue;
    }
    break;
  }
  if (!have_root_) throw DocumentError("no document");
}

bool DocumentBuilder::build_block(std::string_view text) {
  struct Sink final : BlockYamlSink {
    DocumentBuilder& b;
    explicit Sink(DocumentBuilder& builder) : b(builder) {}
    void scalar(std::string_view value, bool plain) override { b.add_child(b.scalar(value, {}, plain, false)); }
    void start(bool mapping) override { b.open_collection(mapping, nullptr); }
    void end() override { b.close_collection(); }
  } sink(*this);
  prepare(text);
  try {
    return read_block_yaml(text, sink) && have_root_;
  } catch (const DocumentError&) {
    return false;  // LibYAML's reading gives the error, as it would have
  }
}

Document Document::parse(std::string_view text) {
  const auto fresh = [&] {
    Document doc;
    // Room that is reserved but never written costs address space only, so
    // the link table, about one entry per eight bytes of a catalogue, is
    // sized generously rather than grown by copying.
    doc.nodes_.reserve(text.size() / 32 + 16);
    doc.links_.reserve(text.size() / 8 + 16);
    return doc;
  };
  // Catalogues are mostly of the block style, which its own reader takes
  // at a tenth of LibYAML's time. Anything else, and any document that
  // fails, is read again by LibYAML from the start, so that every document
  // and every error is what LibYAML makes of the text.
  {
    Document doc = fresh();
    if (DocumentBuilder(doc).build_block(text)) return doc;
  }
  Document doc = fresh();
  DocumentBuilder(doc).build(text);
  return doc;
}

char* Document::new_text_block(std::size_t size) {
  char* block = static_cast<char*>(platform::allocate_large(size));
  if (!block) throw std::bad_alloc();
  text_blocks_.emplace_back(block, platform::LargeRelease{size});
  return block;
}

const Node* Document::find(const Node& map, std::string_view key) const {
  const Node* found = nullptr;
  const auto p = pairs(map);
  for (std::size_t i = 0; i < p.size(); i += 2) {
    const Node& k = nodes_[p[i]];
    if (k.kind == Kind::Text && k.text == key) found = &nodes_[p[i + 1]];
  }
  return found;
}

bool counts_as_empty(const Node* node) {
  if (!node) return true;
  switch (node->kind) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return !node->boolean;
    case Kind::Int:
      return !(node->flags & FLAG_BIG_INT) && node->integer == 0;
    case Kind::Float:
      return node->real == 0.0;
    case Kind::Text:
    case Kind::Binary:
      return node->text.empty();
    case Kind::Seq:
    case Kind::Map:
      return node->count == 0;
    case Kind::Timestamp:
      return false;
  }
  return false;
}

std::vector<std::uint32_t> fold_repeated_keys(const Document& doc, std::span<const std::uint32_t> pairs) {
  struct KeyHash {
    const Document* doc;
    std::size_t operator()(std::uint32_t id) const {
      const Node& n = doc->at(id);
      const std::size_t h = static_cast<std::size_t>(n.kind) * 0x9E3779B97F4A7C15ull;
      switch (n.kind) {
        case Kind::Text:
        case Kind::Timestamp:
        case Kind::Binary:
          return h ^ std::hash<std::string_view>()(n.text);
        case Kind::Int:
          return h ^ (n.flags & FLAG_BIG_INT ? std::hash<std::string_view>()(n.text)
                                             : std::hash<std::int64_t>()(n.integer));
        case Kind::Float:
          return h ^ std::hash<double>()(n.real);
        case Kind::Bool:
          return h ^ static_cast<std::size_t>(n.boolean);
        case Kind::Null:
          return h;
        default:
          return h ^ id;
      }
    }
  };
  struct KeyEq {
    const Document* doc;
    bool operator()(std::uint32_t a, std::uint32_t b) const { return same_key(*doc, a, b); }
  };
  std::unordered_map<std::uint32_t, std::size_t, KeyHash, KeyEq> where(pairs.size(), KeyHash{&doc}, KeyEq{&doc});
  std::vector<std::uint32_t> result;
  result.reserve(pairs.size());
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const auto [it, fresh] = where.try_emplace(pairs[i], result.size());
    if (fresh) {
      result.push_back(pairs[i]);
      result.push_back(pairs[i + 1]);
    } else {
      result[it->second + 1] = pairs[i + 1];
    }
  }
  return result;
}

bool same_key(const Document& doc, std::uint32_t a, std::uint32_t b) {
  if (a == b) return true;
  const Node& x = doc.at(a);
  const Node& y = doc.at(b);
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return x.boolean == y.boolean;
    case Kind::Int:
      if ((x.flags ^ y.flags) & FLAG_BIG_INT) return false;
      return x.flags & FLAG_BIG_INT ? x.text == y.text : x.integer == y.integer;
    case Kind::Float:
      return x.real == y.real;
    case Kind::Text:
    case Kind::Timestamp:
    case Kind::Binary:
      return x.text == y.text;
    default:
      return false;
  }
}

}  // namespace shelvix
