// The block style, read line by line. Every rule here is LibYAML's (0.2.5,
// scanner.c) for the part of YAML it reads; wherever LibYAML would do
// something this reader does not, it gives up rather than guess, so that
// what it does read is always read as LibYAML reads it.
#include "block_yaml.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace shelvix {
namespace {

// Thrown inside the reader where the text leaves the style it reads.
struct NotBlockStyle {};

// A simple key must end within 1024 characters of its start (LibYAML's
// "could not find expected ':'"); keys are left to it well before that.
constexpr std::size_t MAX_KEY = 1000;

// What LibYAML reads as printable, with LF the only line break: no tab, no
// CR or other control character, no NEL, LS or PS (line breaks too), no
// byte order mark (skipped at a line's start), and strict UTF-8.
bool plain_characters(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Most text is printable ASCII: 32 bytes at a time, in a loop the
    // compiler turns into vector instructions.
    if (i + 32 <= n) {
      unsigned odd = 0;
      for (std::size_t k = 0; k < 32; ++k) {
        const unsigned char c = p[i + k];
        odd |= static_cast<unsigned char>(c - 0x20) >= 0x5F && c != '\n';
      }
      if (!odd) {
        i += 32;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
      ++i;
      continue;
    }
    if (c < 0xC2 || c > 0xF4) return false;
    const std::size_t length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + length > n) return false;
    char32_t code = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    const bool fits = length == 2   ? code >= 0xA0
                      : length == 3 ? code >= 0x800 && !(code >= 0xD800 && code <= 0xDFFF) && code != 0x2028 &&
                                          code != 0x2029 && code != 0xFEFF && code <= 0xFFFD
                                    : code >= 0x10000 && code <= 0x10FFFF;
    if (!fits) return false;
    i += length;
  }
  return true;
}

// Characters that start something other than a plain scalar, or start one
// only in some places; a key or a value that begins with one is LibYAML's.
bool starts_other(char c) {
  switch (c) {
    case '-':
    case '?':
    case ':':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '\'':
    case '"':
    case '%':
    case '@':
    case '`':
      return true;
    default:
      return false;
  }
}

class Reader {
 public:
  Reader(std::string_view text, BlockYamlSink& sink) : t_(text), n_(text.size()), sink_(sink) {}

  void read();

 private:
  struct Block {
    std::size_t column;
    bool mapping;
    // A sequence that is a mapping's value at the mapping's own column,
    // which ends at the first line there that is no entry.
    bool indentless;
  };
  // A key or a sequence entry with nothing after it on its line: its value
  // is a collection on the lines below, or empty.
  enum class Awaiting { Nothing, KeyValue, EntryValue };

  bool blank_or_end(std::size_t i) const { return i >= n_ || t_[i] == ' ' || t_[i] == '\n'; }
  bool at_entry(std::size_t i) const { return t_[i] == '-' && blank_or_end(i + 1); }
  std::size_t line_end(std::size_t i) const {
    const void* found = std::memchr(t_.data() + i, '\n', n_ - i);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - t_.data()) : n_;
  }

  bool next_content(std::size_t& column);
  bool awaits_value(std::size_t i, Awaiting what, std::size_t column);
  std::size_t key_end(std::size_t from) const;
  void push(std::size_t column, bool mapping, bool indentless);
  void pop();
  void node_at(std::size_t column, bool indentless);
  void sequence_entry(std::size_t column);
  void mapping_entry(std::size_t column, std::size_t colon);
  void value(std::size_t parent, bool folded_allowed);
  void quoted_value();
  std::size_t escape(std::size_t i);
  void folded_value(std::size_t parent);
  void end_of_line(std::size_t i);

  const std::string_view t_;
  const std::size_t n_;
  BlockYamlSink& sink_;
  std::size_t pos_ = 0;  // at the start of a line between the steps of read()
  std::vector<Block> open_;
  Awaiting awaiting_ = Awaiting::Nothing;
  std::size_t awaiting_column_ = 0;
  std::string scratch_;
};

void Reader::read() {
  if (!plain_characters(t_)) throw NotBlockStyle{};
  bool started = false;
  bool marker_allowed = true;
  std::size_t column = 0;
  while (next_content(column)) {
    if (column == 0 && n_ - pos_ >= 3 && (t_.compare(pos_, 3, "---") == 0 || t_.compare(pos_, 3, "...") == 0)) {
      // The document's start before anything else, and its end with
      // nothing after it but comments; a second document, and plain text
      // that begins with three dashes or dots, are LibYAML's.
      if (!blank_or_end(pos_ + 3)) throw NotBlockStyle{};
      const bool start = t_[pos_] == '-';
      if (start ? !marker_allowed : !started) throw NotBlockStyle{};
      marker_allowed = false;
      end_of_line(pos_ + 3);
      if (start) continue;
      if (next_content(column)) throw NotBlockStyle{};
      break;
    }
    marker_allowed = false;
    if (!started) {
      started = true;
      node_at(column, false);
      continue;
    }
    if (awaiting_ != Awaiting::Nothing) {
      const std::size_t parent = awaiting_column_;
      const bool indentless = column == parent && awaiting_ == Awaiting::KeyValue && at_entry(pos_);
      awaiting_ = Awaiting::Nothing;
      if (column > parent || indentless) {
        node_at(column, indentless);
        continue;
      }
      sink_.scalar({}, true);
    }
    while (!open_.empty()) {
      const Block& top = open_.back();
      if (top.column > column || (top.column == column && top.indentless && !at_entry(pos_)))
        pop();
      else
        break;
    }
    // A line that is no entry of a collection open at its column: the
    // continuation of a scalar, a second root, or no YAML.
    if (open_.empty() || open_.back().column != column) throw NotBlockStyle{};
    if (open_.back().mapping)
      mapping_entry(column, key_end(pos_));
    else if (at_entry(pos_))
      sequence_entry(column);
    else
      throw NotBlockStyle{};
  }
  if (!started) throw NotBlockStyle{};
  if (awaiting_ != Awaiting::Nothing) sink_.scalar({}, true);
  while (!open_.empty()) pop();
}

// Past blank lines and comment lines, to the first character of a line
// with content; its column is the spaces before it.
bool Reader::next_content(std::size_t& column) {
  while (pos_ < n_) {
    std::size_t at = pos_;
    while (at < n_ && t_[at] == ' ') ++at;
    if (at >= n_) break;
    if (t_[at] == '\n') {
      pos_ = at + 1;
      continue;
    }
    if (t_[at] == '#') {
      pos_ = std::min(line_end(at) + 1, n_);
      continue;
    }
    column = at - pos_;
    pos_ = at;
    return true;
  }
  pos_ = n_;
  return false;
}

// The colon that ends a plain key on this line, or npos: it is followed
// by a space or the line's end, and no comment comes before it.
std::size_t Reader::key_end(std::size_t from) const {
  if (starts_other(t_[from])) return std::string_view::npos;
  for (std::size_t i = from; i < n_ && i - from <= MAX_KEY; ++i) {
    const char c = t_[i];
    if (c == '\n') break;
    if (c == ':' && blank_or_end(i + 1)) return i;
    if (c == '#' && t_[i - 1] == ' ') break;
  }
  return std::string_view::npos;
}

void Reader::push(std::size_t column, bool mapping, bool indentless) {
  open_.push_back({column, mapping, indentless});
  sink_.start(mapping);
}

void Reader::pop() {
  open_.pop_back();
  sink_.end();
}

// A collection that begins at pos_, in `column`.
void Reader::node_at(std::size_t column, bool indentless) {
  if (at_entry(pos_)) {
    push(column, false, indentless);
    sequence_entry(column);
  } else if (const std::size_t colon = indentless ? std::string_view::npos : key_end(pos_);
             colon != std::string_view::npos) {
    push(column, true, false);
    mapping_entry(column, colon);
  } else {
    throw NotBlockStyle{};
  }
}

// Where a key or an entry has nothing after it on its line but a comment
// (`i` is past its blanks), its value is awaited from the lines below.
bool Reader::awaits_value(std::size_t i, Awaiting what, std::size_t column) {
  if (i < n_ && t_[i] != '\n' && t_[i] != '#') return false;
  awaiting_ = what;
  awaiting_column_ = column;
  end_of_line(i);
  return true;
}

// An entry of the sequence in `column`, at its dash; an entry may begin
// another sequence or a mapping on the same line ("- - a", "- key: a").
void Reader::sequence_entry(std::size_t column) {
  for (;;) {
    std::size_t i = pos_ + 1;
    while (i < n_ && t_[i] == ' ') ++i;
    if (awaits_value(i, Awaiting::EntryValue, column)) return;
    const std::size_t inner = column + (i - pos_);
    pos_ = i;
    if (at_entry(pos_)) {
      push(inner, false, false);
      column = inner;
      continue;
    }
    if (const std::size_t colon = key_end(pos_); colon != std::string_view::npos) {
      push(inner, true, false);
      mapping_entry(inner, colon);
      return;
    }
    value(column, false);
    return;
  }
}

// A pair of the mapping in `column`, at its key, which ends at `colon`
// (key_end(), npos where the line holds no key).
void Reader::mapping_entry(std::size_t column, std::size_t colon) {
  if (colon == std::string_view::npos) throw NotBlockStyle{};
  std::size_t end = colon;
  while (t_[end - 1] == ' ') --end;
  sink_.scalar(t_.substr(pos_, end - pos_), true);
  std::size_t i = colon + 1;
  while (i < n_ && t_[i] == ' ') ++i;
  if (awaits_value(i, Awaiting::KeyValue, column)) return;
  pos_ = i;
  value(column, true);
}

// A scalar at pos_, the value of a key or an entry of the collection in
// column `parent`; a plain one ends with its line, since a line below
// deeper than `parent` would continue it, and such a line is LibYAML's.
void Reader::value(std::size_t parent, bool folded_allowed) {
  const char first = t_[pos_];
  if (first == '"') return quoted_value();
  if (first == '>' && folded_allowed) return folded_value(parent);
  // An empty collection, which is how the converter writes one.
  if ((first == '[' || first == '{') && pos_ + 1 < n_ && t_[pos_ + 1] == (first == '[' ? ']' : '}')) {
    push(parent, first == '{', false);
    pop();
    return end_of_line(pos_ + 2);
  }
  if (starts_other(first)) throw NotBlockStyle{};
  std::size_t last = pos_;  // one past the last character that is no space
  for (std::size_t i = pos_; i < n_ && t_[i] != '\n'; ++i) {
    const char c = t_[i];
    if (c == ':' && blank_or_end(i + 1)) throw NotBlockStyle{};
    if (c == '#' && t_[i - 1] == ' ') break;
    if (c != ' ') last = i + 1;
  }
  sink_.scalar(t_.substr(pos_, last - pos_), true);
  end_of_line(last);
}

void Reader::quoted_value() {
  std::size_t i = pos_ + 1;
  std::size_t run = i;  // the text not yet copied, where escapes were
  bool escaped = false;
  for (;;) {
    if (i >= n_ || t_[i] == '\n') throw NotBlockStyle{};
    const char c = t_[i];
    if (c == '"') break;
    if (c != '\\') {
      ++i;
      continue;
    }
    if (!escaped) scratch_.clear();
    escaped = true;
    scratch_.append(t_.substr(run, i - run));
    i = escape(i + 1);
    run = i;
  }
  std::string_view text = t_.substr(pos_ + 1, i - pos_ - 1);
  if (escaped) {
    scratch_.append(t_.substr(run, i - run));
    text = scratch_;
  }
  if (!blank_or_end(i + 1)) throw NotBlockStyle{};
  sink_.scalar(text, false);
  end_of_line(i + 1);
}

// LibYAML's escapes of one letter, and what each stands for.
constexpr std::pair<char, std::string_view> LETTER_ESCAPES[] = {
    {'0', {"\0", 1}},      {'a', "\x07"},     {'b', "\x08"},     {'t', "\x09"},
    {'n', "\x0A"},         {'v', "\x0B"},     {'f', "\x0C"},     {'r', "\x0D"},
    {'e', "\x1B"},         {' ', " "},        {'"', "\""},       {'/', "/"},
    {'\\', "\\"},          {'N', "\xC2\x85"}, {'_', "\xC2\xA0"}, {'L', "\xE2\x80\xA8"},
    {'P', "\xE2\x80\xA9"},
};

// The escape whose letter is at `i`, appended to scratch_; where it ends.
std::size_t Reader::escape(std::size_t i) {
  if (i >= n_) throw NotBlockStyle{};
  const char letter = t_[i];
  for (const auto& [c, meaning] : LETTER_ESCAPES) {
    if (c == letter) {
      scratch_.append(meaning);
      return i + 1;
    }
  }
  // A code point in hexadecimal digits; anything else is an escaped line
  // break or no escape at all.
  const std::size_t digits = letter == 'x' ? 2 : letter == 'u' ? 4 : letter == 'U' ? 8 : 0;
  if (digits == 0) throw NotBlockStyle{};
  ++i;
  if (n_ - i < digits) throw NotBlockStyle{};
  char32_t code = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    const char c = t_[i + k];
    const int v = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (v < 0) throw NotBlockStyle{};
    code = (code << 4) | static_cast<char32_t>(v);
  }
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) throw NotBlockStyle{};
  platform::append_utf8(scratch_, code);
  return i + digits;
}

// Folded text ('>' or '>-'), the value of a key of the mapping in column
// `parent`. Its lines are all at the indentation of the first, which must
// come right below the header: lines deeper than that keep their breaks,
// and blank lines first change the indentation's choice, so those are
// LibYAML's. Lines join with a space, a blank line between two is a line
// break, and '>' keeps one break at the end where '>-' keeps none.
void Reader::folded_value(std::size_t parent) {
  std::size_t i = pos_ + 1;
  const bool strip = i < n_ && t_[i] == '-';
  if (strip) ++i;
  if (!blank_or_end(i)) throw NotBlockStyle{};
  end_of_line(i);
  std::size_t indent = 0;
  while (pos_ + indent < n_ && t_[pos_ + indent] == ' ') ++indent;
  if (pos_ + indent >= n_ || t_[pos_ + indent] == '\n' || indent <= parent) throw NotBlockStyle{};
  scratch_.clear();
  std::size_t breaks = 0;  // blank lines since the last line of text
  bool first = true;
  bool ends_in_break = false;
  while (pos_ < n_) {
    std::size_t at = pos_;
    while (at < n_ && t_[at] == ' ') ++at;
    const std::size_t spaces = at - pos_;
    if (at >= n_ || t_[at] == '\n') {
      if (spaces > indent) throw NotBlockStyle{};
      if (at >= n_) {
        pos_ = n_;
        break;
      }
      ++breaks;
      pos_ = at + 1;
      continue;
    }
    if (spaces < indent) break;  // the next line of the document
    if (spaces > indent) throw NotBlockStyle{};
    if (!first) {
      if (breaks == 0)
        scratch_ += ' ';
      else
        scratch_.append(breaks, '\n');
    }
    first = false;
    breaks = 0;
    const std::size_t end = line_end(at);
    scratch_.append(t_.substr(at, end - at));
    ends_in_break = end < n_;
    pos_ = std::min(end + 1, n_);
  }
  if (!strip && ends_in_break) scratch_ += '\n';
  sink_.scalar(scratch_, false);
}

// The rest of a line from `i`: spaces, then its end or a comment. pos_
// goes to the next line.
void Reader::end_of_line(std::size_t i) {
  while (i < n_ && t_[i] == ' ') ++i;
  if (i < n_ && t_[i] == '#') {
    if (t_[i - 1] != ' ') throw NotBlockStyle{};
    i = line_end(i);
  } else if (i < n_ && t_[i] != '\n') {
    throw NotBlockStyle{};
  }
  pos_ = std::min(i + 1, n_);
}

}  // namespace

bool read_block_yaml(std::string_view text, BlockYamlSink& sink) {
  try {
    Reader(text, sink).read();
    return true;
  } catch (const NotBlockStyle&) {
    return false;
  }
}

}  // namespace shelvix
