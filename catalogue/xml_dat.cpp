// The XML DAT readers over expat. Expat reads a stream in pieces, never
// opens a file or a URL of its own, and is given no handler for external
// entities, so a DOCTYPE that names a DTD (as every software list does) is
// skipped, not fetched. Entity declarations are refused outright, at the
// declaration: no DAT format defines entities (they use the five
// predefined ones and character references), and refusing them stops an
// entity bomb before a single expansion, whatever expat's own limits.
#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/dat.h"
#include "dat_values.h"
#include "handover.h"

namespace shelvix {
namespace {

// Longer text in a title or year is cut: nothing sensible is that long,
// and the cap keeps memory bounded whatever the input.
constexpr std::size_t MAX_TEXT = 64 * 1024;
constexpr std::size_t CHUNK = 256 * 1024;

enum class Tag : std::uint8_t {
  Other,
  Root,
  Header,
  Game,
  Part,
  DataArea,
  Rom,
  Dump,
  DumpRom,
  Hash,
  Text,
};

bool is(const XML_Char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

const XML_Char* attribute(const XML_Char** attrs, const char* name) {
  for (; *attrs; attrs += 2)
    if (is(attrs[0], name)) return attrs[1];
  return nullptr;
}

std::string attribute_text(const XML_Char** attrs, const char* name) {
  const XML_Char* v = attribute(attrs, name);
  return v ? std::string(v) : std::string();
}

// `s` without the white space around it.
std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

class XmlDatReader {
 public:
  XmlDatReader(DatSink& sink) : sink_(sink) {}

  void start(const XML_Char* name, const XML_Char** attrs);
  void end();
  void text(const XML_Char* s, int len) {
    if (capture_ && capture_->size() < MAX_TEXT)
      capture_->append(s, std::min<std::size_t>(static_cast<std::size_t>(len), MAX_TEXT - capture_->size()));
  }
  /// Why the reader stopped the parser, if it did.
  std::unique_ptr<DatabaseError> failure;
  XML_Parser parser = nullptr;
  /// Whether an element has started: an XML error before that means a
  /// file of no known format (a DTD), not a broken catalogue.
  bool root_seen = false;

 private:
  void fail(std::unique_ptr<DatabaseError> why) {
    if (!failure) failure = std::move(why);
    // Replayed events have no parser to stop: the replay stops instead.
    if (parser) XML_StopParser(parser, XML_FALSE);
  }
  void push(Tag tag, std::string* capture = nullptr) {
    stack_.push_back(tag);
    capture_ = capture;
  }
  Tag parent() const { return stack_.empty() ? Tag::Other : stack_.back(); }
  void begin_root(const XML_Char* name, const XML_Char** attrs);
  void begin_game(const XML_Char** attrs);
  DatRom& add_rom();
  void rom(const XML_Char** attrs);
  void begin_title(const XML_Char** attrs);
  void end_dump();

  DatSink& sink_;
  DatKind kind_ = DatKind::Logiqx;
  std::vector<Tag> stack_;
  std::string* capture_ = nullptr;
  DatHeader header_;
  bool begun_ = false;
  // Every game is read into the same DatGame, and its roms come back to
  // `spare_` for the next game: their strings keep their memory, so that a
  // DAT of tens of thousands of games costs a few allocations in all.
  DatGame game_;
  std::vector<DatRom> spare_;
  std::string scratch_;  // text nobody keeps
  // The software database: whether the title kept is an English one, and
  // what the dump being read says of itself, for its roms.
  bool title_english_ = false;
  std::size_t dump_first_rom_ = 0;
  bool dump_not_original_ = false;
  std::string dump_note_;
};

}  // namespace

std::optional<DatKind> xml_dat_kind(std::string_view name) {
  if (name == "datafile" || name == "mame") return DatKind::Logiqx;
  if (name == "softwarelist") return DatKind::SoftwareList;
  if (name == "softwaredb") return DatKind::SoftwareDb;
  return std::nullopt;
}

namespace {

void XmlDatReader::begin_root(const XML_Char* name, const XML_Char** attrs) {
  const std::optional<DatKind> kind = xml_dat_kind(name);
  if (!kind) return fail(std::make_unique<UnknownFormatError>("an XML file with the root <" + std::string(name) + ">"));
  kind_ = *kind;
  if (kind_ == DatKind::SoftwareList) {
    header_.name = attribute_text(attrs, "name");
    header_.description = attribute_text(attrs, "description");
  }
  push(Tag::Root);
}

void XmlDatReader::begin_game(const XML_Char** attrs) {
  for (DatRom& r : game_.roms) spare_.push_back(std::move(r));
  game_.roms.clear();
  game_.name.clear();
  game_.cloneof.clear();
  game_.description.clear();
  game_.year.clear();
  game_.publisher.clear();
  game_.country.clear();
  game_.info.clear();
  game_.features.clear();
  // One pass over the attributes (expat refuses one given twice). The
  // database since 2026 gives its title, company, year and country as
  // attributes, not elements.
  // Told apart by the first letter, then compared whole, as a rom's are.
  const bool database = kind_ == DatKind::SoftwareDb;
  for (; *attrs; attrs += 2) {
    const XML_Char *key = attrs[0], *value = attrs[1];
    std::string* to = nullptr;
    switch (key[0]) {
      case 'n':
        if (is(key, "name")) to = &game_.name;
        break;
      case 'c':
        if (is(key, "cloneof"))
          to = &game_.cloneof;
        else if (database && is(key, "company"))
          to = &game_.publisher;
        else if (database && is(key, "country"))
          to = &game_.country;
        break;
      case 't':
        if (database && is(key, "title")) to = &game_.description;
        break;
      case 'y':
        if (database && is(key, "year")) to = &game_.year;
        break;
      default:
        break;
    }
    if (to) to->assign(value);
  }
  title_english_ = database && !game_.description.empty();
}

// The database may give a title in several languages: an English one (or
// one with no language) wins over others, else the first stays.
void XmlDatReader::begin_title(const XML_Char** attrs) {
  const XML_Char* lang = attribute(attrs, "xml:lang");
  const bool english = !lang || is(lang, "en");
  if (!game_.description.empty() && (title_english_ || !english)) return push(Tag::Other);
  game_.description.clear();
  title_english_ = english;
  push(Tag::Text, &game_.description);
}

// A dump that says it is no original says so of each of its roms.
void XmlDatReader::end_dump() {
  if (!dump_not_original_) return;
  const std::string_view text = trimmed(dump_note_);
  const std::string_view note = text.empty() ? "not original" : text;
  for (std::size_t i = dump_first_rom_; i < game_.roms.size(); ++i) game_.roms[i].not_original = note;
}

DatRom& XmlDatReader::add_rom() {
  if (spare_.empty()) return game_.roms.emplace_back();
  DatRom& r = game_.roms.emplace_back(std::move(spare_.back()));
  spare_.pop_back();
  r.name.clear();
  r.size = 0;
  r.has_size = false;
  r.size_unreadable = false;
  r.crc32 = 0;
  r.has_crc32 = false;
  r.md5.clear();
  r.sha1.clear();
  r.status.clear();
  r.loadflag.clear();
  r.mapper.clear();
  r.remark.clear();
  r.not_original.clear();
  return r;
}

void XmlDatReader::rom(const XML_Char** attrs) {
  DatRom& r = add_rom();
  // Told apart by the first letter, then compared whole: a large DAT has
  // hundreds of thousands of these attributes.
  for (; *attrs; attrs += 2) {
    const XML_Char *key = attrs[0], *value = attrs[1];
    switch (key[0]) {
      case 'n':
        if (is(key, "name")) r.name.assign(value);
        break;
      case 's':
        if (is(key, "size"))
          r.size_unreadable = !(r.has_size = parse_size(value, r.size));
        else if (is(key, "sha1"))
          assign_hex_digest(r.sha1, value, 40);
        else if (is(key, "status"))
          r.status.assign(value);
        break;
      case 'c':
        if (is(key, "crc")) r.has_crc32 = parse_crc32(value, r.crc32);
        break;
      case 'm':
        if (is(key, "md5")) assign_hex_digest(r.md5, value, 32);
        break;
      case 'l':
        if (is(key, "loadflag")) r.loadflag.assign(value);
        break;
      case 't':
        if (is(key, "type")) r.mapper.assign(value);
        break;
      case 'r':
        if (is(key, "remark")) r.remark.assign(value);
        break;
      default:
        break;
    }
  }
}

void XmlDatReader::start(const XML_Char* name, const XML_Char** attrs) {
  if (failure) return;
  root_seen = true;
  if (stack_.size() >= static_cast<std::size_t>(MAX_DAT_NESTING))
    return fail(std::make_unique<DatabaseError>("XML nested too deeply"));
  if (stack_.empty()) return begin_root(name, attrs);
  const Tag at = parent();
  switch (at) {
    case Tag::Root:
      if (is(name, "header") && kind_ == DatKind::Logiqx) return push(Tag::Header);
      if ((kind_ == DatKind::Logiqx && (is(name, "game") || is(name, "machine"))) ||
          (kind_ != DatKind::Logiqx && is(name, "software"))) {
        if (!begun_) {
          sink_.begin(kind_, header_);
          begun_ = true;
        }
        begin_game(attrs);
        return push(Tag::Game);
      }
      break;
    case Tag::Header:
      if (is(name, "name")) return push(Tag::Text, &header_.name);
      if (is(name, "description")) return push(Tag::Text, &header_.description);
      break;
    case Tag::Game:
      if (kind_ == DatKind::SoftwareDb) {
        // Since 2026 a software holds its roms directly, their hash and
        // type as attributes; none of these names means anything else
        // below.
        if (is(name, "rom") || is(name, "megarom") || is(name, "sccpluscart")) {
          rom(attrs);
          return push(Tag::DumpRom);
        }
        if (is(name, "dump")) {
          dump_first_rom_ = game_.roms.size();
          dump_not_original_ = false;
          dump_note_.clear();
          return push(Tag::Dump);
        }
        if (is(name, "title")) return begin_title(attrs);
      }
      if (is(name, "description") || is(name, "title")) return push(Tag::Text, &game_.description);
      if (is(name, "year")) return push(Tag::Text, &game_.year);
      if (is(name, "manufacturer") || is(name, "publisher") || is(name, "company"))
        return push(Tag::Text, &game_.publisher);
      if (is(name, "country") && kind_ == DatKind::SoftwareDb) return push(Tag::Text, &game_.country);
      if (is(name, "rom") && kind_ == DatKind::Logiqx) {
        rom(attrs);
        return push(Tag::Other);
      }
      if (is(name, "info") && kind_ == DatKind::SoftwareList) {
        game_.info.emplace_back(attribute_text(attrs, "name"), attribute_text(attrs, "value"));
        return push(Tag::Other);
      }
      if (is(name, "part") && kind_ == DatKind::SoftwareList) return push(Tag::Part);
      break;
    case Tag::Part:
      if (is(name, "feature")) {
        game_.features.emplace_back(attribute_text(attrs, "name"), attribute_text(attrs, "value"));
        return push(Tag::Other);
      }
      if (is(name, "dataarea")) return push(Tag::DataArea);
      break;
    case Tag::DataArea:
      if (is(name, "rom")) {
        rom(attrs);
        return push(Tag::Other);
      }
      break;
    case Tag::Dump:
      if (is(name, "rom") || is(name, "megarom") || is(name, "sccpluscart")) {
        add_rom();
        return push(Tag::DumpRom);
      }
      if (is(name, "original")) {
        const XML_Char* value = attribute(attrs, "value");
        if (value && is(value, "false")) {
          dump_not_original_ = true;
          dump_note_.clear();
          return push(Tag::Text, &dump_note_);
        }
      }
      break;
    case Tag::DumpRom:
      if (is(name, "hash")) {
        // Before 2014 the hash named its algorithm; since then it is the
        // SHA-1 with no name.
        const XML_Char* algo = attribute(attrs, "algo");
        scratch_.clear();
        return push(Tag::Hash, !algo || is(algo, "sha1") ? &scratch_ : nullptr);
      }
      if (is(name, "type")) return push(Tag::Text, &game_.roms.back().mapper);
      if (is(name, "remark")) {
        std::string& remark = game_.roms.back().remark;
        if (!remark.empty()) remark += "; ";
        return push(Tag::Text, &remark);
      }
      break;
    default:
      break;
  }
  push(Tag::Other);
}

void XmlDatReader::end() {
  // Expat may still report the end of an element after the parser was
  // stopped in its start (an empty element).
  if (failure || stack_.empty()) return;
  const Tag closed = stack_.back();
  stack_.pop_back();
  capture_ = nullptr;
  switch (closed) {
    case Tag::Game:
      sink_.game(game_);
      break;
    case Tag::Hash:
      // The digest may stand on a line of its own inside the element.
      assign_hex_digest(game_.roms.back().sha1, trimmed(scratch_), 40);
      break;
    case Tag::Dump:
      end_dump();
      break;
    case Tag::Root:
      if (!begun_) {
        sink_.begin(kind_, header_);
        begun_ = true;
      }
      break;
    default:
      break;
  }
}

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto* reader = static_cast<XmlDatReader*>(user);
  // A sink may throw; an exception must not cross expat's C frames.
  try {
    reader->start(name, attrs);
  } catch (const DatabaseError& e) {
    reader->failure = std::make_unique<DatabaseError>(e.what());
    XML_StopParser(reader->parser, XML_FALSE);
  } catch (const std::exception& e) {
    reader->failure = std::make_unique<DatabaseError>(e.what());
    XML_StopParser(reader->parser, XML_FALSE);
  }
}

void XMLCALL on_end(void* user, const XML_Char*) {
  auto* reader = static_cast<XmlDatReader*>(user);
  try {
    reader->end();
  } catch (const std::exception& e) {
    reader->failure = std::make_unique<DatabaseError>(e.what());
    XML_StopParser(reader->parser, XML_FALSE);
  }
}

void XMLCALL on_text(void* user, const XML_Char* s, int len) {
  static_cast<XmlDatReader*>(user)->text(s, len);
}

// Expat takes time that grows with the square of a token's length when
// the token comes in many pieces: it scans the token again from its start
// with every piece (a 200 MB attribute takes minutes). Text is exempt:
// expat hands it on piece by piece. So every other token is bounded
// before expat sees it: each piece of the document is scanned for the
// markup it holds, and a piece in which one grows past MAX_XML_MARKUP
// fails the load. The scan knows only what it needs to tell where markup
// ends: quotes in tags and declarations, the ends of comments, processing
// instructions and CDATA sections (whose content is text to expat), and
// references.
// The bytes that end a run of the scan below, one table for each kind of
// run: a test per byte rather than four or five.
using ByteSet = std::array<bool, 256>;
constexpr ByteSet byte_set(std::string_view bytes) {
  ByteSet set{};
  for (const char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}
constexpr ByteSet TEXT_STOPS = byte_set("<&");
constexpr ByteSet DTD_TEXT_STOPS = byte_set("<&%]");
constexpr ByteSet TAG_STOPS = byte_set(">\"'");
constexpr ByteSet DECLARATION_STOPS = byte_set(">\"'[");

// The line feeds in [from, to), a line at a time.
std::uint64_t line_feeds(const unsigned char* from, const unsigned char* to) {
  std::uint64_t n = 0;
  while (from < to) {
    const void* feed = std::memchr(from, '\n', static_cast<std::size_t>(to - from));
    if (!feed) break;
    ++n;
    from = static_cast<const unsigned char*>(feed) + 1;
  }
  return n;
}

class MarkupBound {
 public:
  /// Scans the next `size` bytes of the document; throws DatabaseError
  /// naming the first piece of markup that grows past the bound, and the
  /// line it starts on.
  void check(const char* data, std::size_t size);

 private:
  enum class At : std::uint8_t {
    Text,         // content, or between the declarations of a DTD
    Open,         // just after '<': what follows says what the markup is
    Tag,          // a start or end tag
    Value,        // a quoted attribute value in a tag
    Declaration,  // <!DOCTYPE ...>, or a declaration in a DTD
    Literal,      // a quoted literal in a declaration
    Comment,      // <!-- ... -->
    Instruction,  // <? ... ?>
    CData,        // <![CDATA[ ... ]]>, text to expat: not bounded
    Reference,    // &name; in content, %name; in a DTD
  };

  // The byte `back` places before `at` in the document.
  unsigned char before(const unsigned char* p, std::size_t at, std::size_t back) const {
    return at >= back ? p[at - back] : tail_[2 - (back - at)];
  }
  [[noreturn]] void fail() const;

  At at_ = At::Text;
  bool in_dtd_ = false;       // between a DOCTYPE's '[' and its ']'
  char quote_ = 0;            // the quote that ends a Value or a Literal
  std::string opening_;       // the bytes after '<' so far, while At::Open
  std::uint64_t offset_ = 0;  // of the first byte of the next piece
  std::uint64_t start_ = 0;   // of the markup under way
  // Lines are counted once a piece, and where a markup starts only when
  // its line is asked for: at a failure, or when the markup goes on into
  // the next piece.
  std::uint64_t line_ = 1;  // of the first byte of the piece being scanned, then of the next
  std::uint64_t start_line_ = 1;
  static constexpr std::size_t NOT_IN_PIECE = SIZE_MAX;
  const unsigned char* piece_ = nullptr;  // the piece being scanned
  std::size_t start_at_ = NOT_IN_PIECE;   // where in it the markup under way starts, if it does
  unsigned char tail_[2] = {0, 0};        // the last two bytes scanned
};

void MarkupBound::fail() const {
  const char* what = "a tag";
  switch (at_) {
    case At::Value:
      what = "an attribute value";
      break;
    case At::Declaration:
    case At::Literal:
      what = "a declaration";
      break;
    case At::Comment:
      what = "a comment";
      break;
    case At::Instruction:
      what = "a processing instruction";
      break;
    case At::Reference:
      what = "a reference";
      break;
    default:
      break;
  }
  throw DatabaseError(
      std::string("XML error: ") + what + " longer than " + std::to_string(MAX_XML_MARKUP >> 20) + " MiB at line " +
      std::to_string(start_at_ == NOT_IN_PIECE ? start_line_ : line_ + line_feeds(piece_, piece_ + start_at_)));
}

void MarkupBound::check(const char* data, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  piece_ = p;
  // The markup under way ends with the byte at `end`.
  const auto ends = [&](std::size_t end) {
    if (offset_ + end + 1 - start_ > MAX_XML_MARKUP) fail();
    at_ = At::Text;
  };
  while (i < size) {
    switch (at_) {
      case At::Text: {
        const ByteSet& stops = in_dtd_ ? DTD_TEXT_STOPS : TEXT_STOPS;
        while (i < size && !stops[p[i]]) ++i;
        if (i == size) break;
        if (p[i] == ']') {
          in_dtd_ = false;  // the DOCTYPE goes on to its '>'
          at_ = At::Declaration;
          ++i;
          break;
        }
        start_ = offset_ + i;
        start_at_ = i;
        at_ = p[i] == '<' ? At::Open : At::Reference;
        opening_.clear();
        ++i;
        break;
      }
      case At::Open: {
        // Nearly every markup is a tag, which a name or '/' starts.
        if (opening_.empty() && p[i] != '?' && p[i] != '!') {
          at_ = At::Tag;
          continue;
        }
        opening_ += static_cast<char>(p[i]);
        const std::string_view seen = opening_;
        if (seen == "?") {
          at_ = At::Instruction;
        } else if (seen == "!--") {
          at_ = At::Comment;
        } else if (seen == "![CDATA[") {
          at_ = At::CData;
        } else if (seen[0] != '!') {
          at_ = At::Tag;
          continue;  // the byte is the tag's own
        } else if (!std::string_view("!--").starts_with(seen) && !std::string_view("![CDATA[").starts_with(seen)) {
          at_ = At::Declaration;
          continue;
        }
        ++i;
        break;
      }
      case At::Tag:
        // A tag's names and values in one loop, value after value, to its
        // '>' or the end of the piece: nearly all markup is tags.
        for (;;) {
          while (i < size && !TAG_STOPS[p[i]]) ++i;
          if (i == size) break;
          if (p[i] == '>') {
            ends(i);
            ++i;
            break;
          }
          quote_ = static_cast<char>(p[i]);
          ++i;
          const void* quote = std::memchr(p + i, quote_, size - i);
          if (!quote) {
            at_ = At::Value;
            i = size;
            break;
          }
          i = static_cast<std::size_t>(static_cast<const unsigned char*>(quote) - p);
          // A value too long is named as such, though its tag is too.
          if (offset_ + i + 1 - start_ > MAX_XML_MARKUP) {
            at_ = At::Value;
            fail();
          }
          ++i;
        }
        break;
      case At::Declaration: {
        while (i < size && !DECLARATION_STOPS[p[i]]) ++i;
        if (i == size) break;
        if (p[i] == '>') {
          ends(i);
        } else if (p[i] == '[') {
          // A DTD: its declarations are markup of their own.
          in_dtd_ = true;
          at_ = At::Text;
        } else {
          quote_ = static_cast<char>(p[i]);
          at_ = At::Literal;
        }
        ++i;
        break;
      }
      case At::Value:
      case At::Literal: {
        const void* quote = std::memchr(p + i, quote_, size - i);
        if (!quote) {
          i = size;
          break;
        }
        i = static_cast<std::size_t>(static_cast<const unsigned char*>(quote) - p);
        // A value too long is named as such, though its tag is too.
        if (at_ == At::Value && offset_ + i + 1 - start_ > MAX_XML_MARKUP) fail();
        at_ = at_ == At::Value ? At::Tag : At::Declaration;
        ++i;
        break;
      }
      case At::Comment:
      case At::Instruction:
      case At::CData: {
        // Each ends in '>' after its own mark, which may not overlap its
        // opening: "<!-->" opens a comment and ends none.
        const void* close = std::memchr(p + i, '>', size - i);
        if (!close) {
          i = size;
          break;
        }
        i = static_cast<std::size_t>(static_cast<const unsigned char*>(close) - p);
        const std::uint64_t length = offset_ + i + 1 - start_;
        bool closed;
        if (at_ == At::Comment)
          closed = length >= 7 && before(p, i, 1) == '-' && before(p, i, 2) == '-';
        else if (at_ == At::Instruction)
          closed = length >= 4 && before(p, i, 1) == '?';
        else
          closed = length >= 12 && before(p, i, 1) == ']' && before(p, i, 2) == ']';
        if (closed) {
          if (at_ == At::CData)
            at_ = At::Text;
          else
            ends(i);
        }
        ++i;
        break;
      }
      case At::Reference: {
        // A name, then ';'. Anything else ends it too: expat then fails
        // on it at once.
        while (i < size && p[i] != ';' && p[i] != '<' && p[i] != '&' && p[i] != ' ' && p[i] != '\n' && p[i] != '\t' &&
               p[i] != '\r')
          ++i;
        if (i == size) break;
        if (p[i] == ';') {
          ends(i);
          ++i;
        } else {
          at_ = At::Text;  // the byte is looked at again there
        }
        break;
      }
    }
  }
  if (start_at_ != NOT_IN_PIECE) {
    // The DOCTYPE's line is wanted again after its internal subset, even
    // though the scan is in text there.
    start_line_ = line_ + line_feeds(p, p + start_at_);
    start_at_ = NOT_IN_PIECE;
  }
  line_ += line_feeds(p, p + size);
  piece_ = nullptr;
  if (size >= 2) {
    tail_[0] = p[size - 2];
    tail_[1] = p[size - 1];
  } else if (size == 1) {
    tail_[0] = tail_[1];
    tail_[1] = p[0];
  }
  offset_ += size;
  if (at_ != At::Text && at_ != At::CData && offset_ - start_ > MAX_XML_MARKUP) fail();
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

[[noreturn]] void throw_failure(const DatabaseError& failure) {
  if (dynamic_cast<const UnknownFormatError*>(&failure)) throw UnknownFormatError(failure.what());
  throw DatabaseError(failure.what());
}

// Runs expat over `source` with the handlers set on `parser`; `failure`
// is what a handler stopped the parser for, if one did, and `root_seen`
// whether an element has started.
void parse(XML_Parser parser, const ByteSource& source, const std::unique_ptr<DatabaseError>& failure,
           const bool& root_seen) {
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  MarkupBound bound;
  for (;;) {
    void* buffer = XML_GetBuffer(parser, static_cast<int>(CHUNK));
    if (!buffer) throw DatabaseError("out of memory");
    const std::size_t got = source(static_cast<char*>(buffer), CHUNK);
    bound.check(static_cast<const char*>(buffer), got);
    if (XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
      if (failure) throw_failure(*failure);
      std::string why = std::string("XML error: ") + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                        std::to_string(XML_GetCurrentLineNumber(parser));
      // Text that starts with '<' but holds no element, such as the DTD
      // that lies beside the software database, is no catalogue at all.
      if (!root_seen) throw UnknownFormatError(why + ", before any element");
      throw DatabaseError(why);
    }
    if (got == 0) break;
  }
}

void XMLCALL on_entity_declaration(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
  auto* reader = static_cast<XmlDatReader*>(user);
  if (!reader->failure) reader->failure = std::make_unique<DatabaseError>("the XML declares an entity");
  XML_StopParser(reader->parser, XML_FALSE);
}

void read_on_one_thread(const ByteSource& source, DatSink& sink) {
  const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) throw DatabaseError("out of memory");
  XmlDatReader reader(sink);
  reader.parser = parser.get();
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetEntityDeclHandler(parser.get(), on_entity_declaration);
  parse(parser.get(), source, reader.failure, reader.root_seen);
}

// With two threads, expat's thread only records what it reports, as
// bytes, and the reader's handlers run on the building thread over the
// record: the handlers' work (names, sizes, digests checked) then counts
// against the building rather than the parse, the longer of the two.
//
// The record: 'S' count, then the name and each key and value as length,
// bytes, NUL, for a start (the count is of those strings; lengths and
// counts are 32-bit, in the machine's order); 'E' for an end; 'T' length
// text for character data. The lengths, known here from expat's strings
// anyway, spare the building thread a scan of each string. Text is
// recorded only where the reader can keep it, between a start and the
// next start or end, and only the first MAX_TEXT bytes there.
struct EventBatch {
  std::string bytes;
};
// A batch is handed over once it holds this much: a few hundred games.
constexpr std::size_t BATCH_BYTES = 64 * 1024;

class Recorder {
 public:
  explicit Recorder(Handover<EventBatch>& handover) : handover_(handover) {}

  void start(const XML_Char* name, const XML_Char** attrs) {
    root_seen = true;
    std::string& out = handover_.filling().bytes;
    // Measured first, so that the record grows once.
    lengths_.clear();
    lengths_.push_back(static_cast<std::uint32_t>(std::strlen(name)));
    for (const XML_Char** a = attrs; *a; ++a) lengths_.push_back(static_cast<std::uint32_t>(std::strlen(*a)));
    const auto count = static_cast<std::uint32_t>(lengths_.size());
    std::size_t size = 1 + sizeof count;
    for (const std::uint32_t length : lengths_) size += sizeof length + length + 1;
    const std::size_t at = out.size();
    out.resize(at + size);
    char* to = out.data() + at;
    *to++ = 'S';
    std::memcpy(to, &count, sizeof count);
    to += sizeof count;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t length = lengths_[i];
      std::memcpy(to, &length, sizeof length);
      std::memcpy(to + sizeof length, i == 0 ? name : attrs[i - 1], length + 1);
      to += sizeof length + length + 1;
    }
    text_left_ = MAX_TEXT;
    // Deeper than the reader goes, nothing more is worth recording; the
    // reader fails at the first element too deep.
    if (++depth_ > MAX_DAT_NESTING) stop();
    hand_when_full(out);
  }
  void end() {
    std::string& out = handover_.filling().bytes;
    out += 'E';
    text_left_ = 0;
    --depth_;
    hand_when_full(out);
  }
  void text(const XML_Char* s, int len) {
    const std::size_t n = std::min(static_cast<std::size_t>(len), text_left_);
    if (n == 0) return;
    text_left_ -= n;
    std::string& out = handover_.filling().bytes;
    out += 'T';
    const auto length = static_cast<std::uint32_t>(n);
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(s, n);
    hand_when_full(out);
  }
  void stop() { XML_StopParser(parser, XML_FALSE); }

  XML_Parser parser = nullptr;
  std::unique_ptr<DatabaseError> failure;
  bool root_seen = false;

 private:
  void hand_when_full(const std::string& out) {
    if (out.size() >= BATCH_BYTES) handover_.hand();
  }

  Handover<EventBatch>& handover_;
  std::vector<std::uint32_t> lengths_;  // of the strings of the start being recorded
  std::size_t text_left_ = 0;
  int depth_ = 0;
};

// The handlers' exceptions (a handover abandoned) must not cross expat's
// C frames either: they stop the parser, and the read ends with them.
template <typename F>
void guarded(Recorder& r, F f) {
  try {
    f();
  } catch (const std::exception& e) {
    if (!r.failure) r.failure = std::make_unique<DatabaseError>(e.what());
    r.stop();
  }
}

void XMLCALL record_start(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto* r = static_cast<Recorder*>(user);
  guarded(*r, [&] { r->start(name, attrs); });
}
void XMLCALL record_end(void* user, const XML_Char*) {
  auto* r = static_cast<Recorder*>(user);
  guarded(*r, [&] { r->end(); });
}
void XMLCALL record_text(void* user, const XML_Char* s, int len) {
  auto* r = static_cast<Recorder*>(user);
  guarded(*r, [&] { r->text(s, len); });
}
void XMLCALL record_entity_declaration(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                       const XML_Char*, const XML_Char*, const XML_Char*) {
  auto* r = static_cast<Recorder*>(user);
  if (!r->failure) r->failure = std::make_unique<DatabaseError>("the XML declares an entity");
  r->stop();
}

void record(const ByteSource& source, Handover<EventBatch>& handover) {
  const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) throw DatabaseError("out of memory");
  Recorder recorder(handover);
  recorder.parser = parser.get();
  XML_SetUserData(parser.get(), &recorder);
  XML_SetElementHandler(parser.get(), record_start, record_end);
  XML_SetCharacterDataHandler(parser.get(), record_text);
  XML_SetEntityDeclHandler(parser.get(), record_entity_declaration);
  parse(parser.get(), source, recorder.failure, recorder.root_seen);
}

// Runs the reader's handlers over one batch of the record; throws what
// the reader failed for, as the one-thread read would have.
void replay(const std::string& bytes, XmlDatReader& reader, std::vector<const XML_Char*>& attrs) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end) {
    switch (*at++) {
      case 'S': {
        std::uint32_t count;
        std::memcpy(&count, at, sizeof count);
        at += sizeof count;
        // The name, then the keys and values in pairs.
        attrs.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
          std::uint32_t length;
          std::memcpy(&length, at, sizeof length);
          attrs.push_back(at + sizeof length);
          at += sizeof length + length + 1;
        }
        attrs.push_back(nullptr);
        reader.start(attrs[0], attrs.data() + 1);
        break;
      }
      case 'E':
        reader.end();
        break;
      default: {
        std::uint32_t length;
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        reader.text(at, static_cast<int>(length));
        at += length;
        break;
      }
    }
    if (reader.failure) throw_failure(*reader.failure);
  }
}

}  // namespace

ByteSource bytes_of(std::string_view text) {
  return [text, at = std::size_t{0}](char* buffer, std::size_t size) mutable {
    const std::size_t n = std::min(size, text.size() - at);
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  };
}

void read_xml_dat(const ByteSource& source, DatSink& sink, unsigned threads) {
  if (threads >= 2) {
    Handover<EventBatch> handover;
    XmlDatReader reader(sink);
    std::vector<const XML_Char*> attrs;
    const bool ran = handover.run([&] { record(source, handover); },
                                  [&] {
                                    while (EventBatch* b = handover.next()) {
                                      replay(b->bytes, reader, attrs);
                                      b->bytes.clear();
                                      handover.done();
                                    }
                                  });
    if (ran) return;
    // No thread to be had: the load goes on without one.
  }
  read_on_one_thread(source, sink);
}

}  // namespace shelvix
