// The clrmamepro text DAT: blocks `keyword ( items )` whose items are
// `key value` or `key ( items )`. It is tokenised, never read line by
// line: one rom may span lines and one line may hold several roms.
#include <cstring>
#include <memory>
#include <string>

#include "catalogue/dat.h"
#include "dat_values.h"

namespace shelvix {
namespace {

struct Token {
  enum Kind { End, Open, Close, Word } kind = End;
  std::string text;  ///< Word: the bare token or the string's content
  bool quoted = false;
};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    int n = *p >= 0xC2 && *p <= 0xDF ? 1 : *p >= 0xE0 && *p <= 0xEF ? 2 : *p >= 0xF0 && *p <= 0xF4 ? 3 : -1;
    if (n < 0 || end - p <= n) return false;
    for (int i = 1; i <= n; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += n + 1;
  }
  return true;
}

// Old DATs are written in a Windows code page; text that is not UTF-8 is
// taken as Latin-1, which maps every byte to a character.
std::string as_utf8(std::string text) {
  if (valid_utf8(text)) return text;
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Reads tokens from a stream in pieces, so that memory stays that of one
// piece and one token whatever the file's size.
class Tokenizer {
 public:
  explicit Tokenizer(const ByteSource& source) : source_(source), buffer_(new char[PIECE]) {
    if (available(3) >= 3 && std::string_view(buffer_.get() + pos_, 3) == "\xEF\xBB\xBF") pos_ += 3;
  }

  Token next() {
    if (have_peeked_) {
      have_peeked_ = false;
      return std::move(peeked_);
    }
    return read();
  }
  const Token& peek() {
    if (!have_peeked_) {
      peeked_ = read();
      have_peeked_ = true;
    }
    return peeked_;
  }

 private:
  static constexpr std::size_t PIECE = 64 * 1024;
  // A token is held whole while it is read: as XML markup, it is bounded,
  // so that memory stays that of the entries whatever the file holds.
  static constexpr std::size_t MAX_TOKEN = MAX_XML_MARKUP;

  // How many bytes are there to read without another piece, having read
  // one if there were fewer than `wanted` (at most 3); 0 at the end.
  std::size_t available(std::size_t wanted = 1) {
    while (end_ - pos_ < wanted && !at_end_) {
      // What is left moves to the front: a few bytes at most.
      std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
      const std::size_t got = source_(buffer_.get() + end_, PIECE - end_);
      if (got == 0) at_end_ = true;
      end_ += got;
    }
    return end_ - pos_;
  }
  // The next byte, which must be available.
  char take() { return buffer_[pos_++]; }
  char look() const { return buffer_[pos_]; }

  Token read() {
    while (available() && is_blank(look()))
      while (pos_ < end_ && is_blank(buffer_[pos_])) ++pos_;
    Token t;
    if (!available()) return t;
    if (look() == '"') {
      ++pos_;
      t.kind = Token::Word;
      t.quoted = true;
      for (;;) {
        if (!available()) throw DatabaseError("a clrmamepro string is not closed");
        // A run of plain bytes at a time, up to the piece's end.
        const std::size_t start = pos_;
        while (pos_ < end_ && buffer_[pos_] != '"' && buffer_[pos_] != '\\') ++pos_;
        t.text.append(buffer_.get() + start, pos_ - start);
        if (t.text.size() > MAX_TOKEN) throw DatabaseError("a clrmamepro string longer than 1 MiB");
        if (!available()) continue;
        const char c = take();
        if (c == '"') break;
        if (c == '\\' && available()) {
          const char e = take();
          t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          t.text += c;
        }
      }
      t.text = as_utf8(std::move(t.text));
      return t;
    }
    std::string word;
    while (available() && !is_blank(look()) && look() != '"') {
      // A run of the word's bytes at a time, up to the piece's end.
      const std::size_t start = pos_;
      while (pos_ < end_ && !is_blank(buffer_[pos_]) && buffer_[pos_] != '"') ++pos_;
      word.append(buffer_.get() + start, pos_ - start);
      if (word.size() > MAX_TOKEN) throw DatabaseError("a clrmamepro word longer than 1 MiB");
    }
    if (word == "(") {
      t.kind = Token::Open;
    } else if (word == ")") {
      t.kind = Token::Close;
    } else {
      t.kind = Token::Word;
      t.text = as_utf8(std::move(word));
    }
    return t;
  }

  const ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  bool at_end_ = false;
  Token peeked_;
  bool have_peeked_ = false;
};

class ClrmameproReader {
 public:
  ClrmameproReader(const ByteSource& source, DatSink& sink) : tokens_(source), sink_(sink) {}

  void read() {
    for (;;) {
      Token keyword = tokens_.next();
      if (keyword.kind == Token::End) break;
      if (keyword.kind != Token::Word || keyword.quoted || tokens_.next().kind != Token::Open)
        throw DatabaseError("a clrmamepro block must start with a word and (");
      const std::string& k = keyword.text;
      if (k == "clrmamepro" || k == "emulator") {
        header_block();
      } else if (k == "game" || k == "machine" || k == "resource" || k == "set") {
        game_block();
      } else {
        skip_block(1);
      }
    }
    begin();
  }

 private:
  void begin() {
    if (begun_) return;
    sink_.begin(DatKind::Clrmamepro, header_);
    begun_ = true;
  }

  // The value of an item: a word, or a block that is skipped (nullopt).
  bool value(std::string& out, int depth) {
    Token t = tokens_.next();
    if (t.kind == Token::Word) {
      out = std::move(t.text);
      return true;
    }
    if (t.kind == Token::Open) {
      skip_block(depth + 1);
      return false;
    }
    throw DatabaseError(t.kind == Token::End ? "a clrmamepro file ends inside a block" : "a key without a value");
  }

  void skip_block(int depth) {
    if (depth > MAX_DAT_NESTING) throw DatabaseError("clrmamepro blocks nested too deeply");
    for (;;) {
      const Token t = tokens_.next();
      if (t.kind == Token::End) throw DatabaseError("a clrmamepro file ends inside a block");
      if (t.kind == Token::Close) return;
      if (t.kind == Token::Open) skip_block(depth + 1);
    }
  }

  // Items until the block's ")": `handle(key)` reads what follows a key
  // and returns false for keys it doesn't know, whose value is skipped.
  template <typename Handle>
  void items(int depth, Handle handle) {
    for (;;) {
      Token key = tokens_.next();
      if (key.kind == Token::End) throw DatabaseError("a clrmamepro file ends inside a block");
      if (key.kind == Token::Close) return;
      if (key.kind == Token::Open) {
        skip_block(depth + 1);
        continue;
      }
      if (handle(key.text)) continue;
      // An unknown key alone before the block's end is a flag.
      if (tokens_.peek().kind == Token::Close) continue;
      std::string ignored;
      value(ignored, depth);
    }
  }

  void header_block() {
    items(1, [&](const std::string& key) {
      if (key == "name") return value(header_.name, 1) || true;
      if (key == "description") return value(header_.description, 1) || true;
      return false;
    });
  }

  void game_block() {
    begin();
    DatGame game;
    items(1, [&](const std::string& key) {
      std::string* field = key == "name"           ? &game.name
                           : key == "description"  ? &game.description
                           : key == "year"         ? &game.year
                           : key == "manufacturer" ? &game.publisher
                           : key == "cloneof"      ? &game.cloneof
                                                   : nullptr;
      if (field) return value(*field, 1) || true;
      if (key == "rom" && tokens_.peek().kind == Token::Open) {
        tokens_.next();
        game.roms.push_back(rom_block());
        return true;
      }
      return false;
    });
    sink_.game(game);
  }

  DatRom rom_block() {
    DatRom rom;
    items(2, [&](const std::string& key) {
      if (key == "baddump" || key == "nodump" || key == "verified" || key == "good") {
        rom.status = key;
        return true;
      }
      std::string v;
      if (key == "name") {
        if (value(v, 2)) rom.name = std::move(v);
      } else if (key == "size") {
        if (value(v, 2)) rom.size_unreadable = !(rom.has_size = parse_size(v, rom.size));
      } else if (key == "crc") {
        if (value(v, 2)) rom.has_crc32 = parse_crc32(v, rom.crc32);
      } else if (key == "md5") {
        if (value(v, 2)) rom.md5 = hex_digest(v, 32);
      } else if (key == "sha1") {
        if (value(v, 2)) rom.sha1 = hex_digest(v, 40);
      } else if (key == "flags" || key == "status") {
        if (value(v, 2)) rom.status = std::move(v);
      } else {
        return false;
      }
      return true;
    });
    return rom;
  }

  Tokenizer tokens_;
  DatSink& sink_;
  DatHeader header_;
  bool begun_ = false;
};

}  // namespace

void read_clrmamepro(const ByteSource& source, DatSink& sink) {
  ClrmameproReader(source, sink).read();
}

}  // namespace shelvix
