// The naming rules work on characters, not bytes: a long name's length
// limit counts characters, and cuts must not split one. Text is decoded
// to UTF-32 where that matters; titles that are plain ASCII, nearly all of
// them, take short cuts.
#include "catalogue/naming.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <type_traits>

#include "platform/platform.h"

namespace shelvix::naming {
namespace {

// Turns descriptions and database fields into marks and file names, and keeps a name from being
// given out twice. A description is split into title, regions and variant words; regions and words
// become short marks, and long_name cleans title, marks, publisher and extension and joins them,
// while short_base boils a title down to at most eight characters. Those steps are functions
// without state. NameRegistry holds the state: a hash table of the names taken, and maps that
// remember where the search for alternatives stopped. Its naming calls take the name they return,
// so results depend on the order of requests.
struct AsciiFold {
  char32_t code;
  const char* ascii;
};
// Both ends belong to the range. is_other_character searches by `first`, so a table of these must
// be sorted and its ranges must not overlap.
struct CodeRange {
  char32_t first, last;
};
// `folded` ends with U+0000 and can hold several characters, since one character may map to more
// than one. map_case finds `code` by binary search, so the tables must be sorted by it.
struct CaseFold {
  char32_t code;
  const char32_t* folded;
};

#include "unicode_tables.inc"

// Keys must be in lower case, because find_region lowers the word and then compares for equality.
// Descriptions hold pointers to these entries, which stay valid for the whole run.
constexpr std::array<std::pair<std::string_view, Region>, 14> REGIONS{{
    {"jpn", {"Japan", "JP", "Japanese"}},
    {"japan", {"Japan", "JP", "Japanese"}},
    {"kor", {"Korea", "KR", "Korean"}},
    {"euro", {"Europe", "EU", "English"}},
    {"arab", {"Arab countries", "AR", "Arabic"}},
    {"spa", {"Spain", "ES", "Spanish"}},
    {"ned", {"Netherlands", "NL", "Dutch"}},
    {"bra", {"Brazil", "BR", "Portuguese"}},
    {"usa", {"USA", "US", "English"}},
    {"aus", {"Australia", "AU", "English"}},
    {"world", {"World", "WW", "English"}},
    {"tw", {"Taiwan", "TW", "Chinese"}},
    {"taiwan", {"Taiwan", "TW", "Chinese"}},
    {"hk", {"Hong Kong", "HK", "Chinese"}},
}};

// ROMAN_FROM and ROMAN_TO are matched by index, so an entry added to one needs its partner at the
// same place in the other.
constexpr std::array<std::string_view, 7> ROMAN_FROM{"II", "III", "IV", "VI", "VII", "VIII", "IX"};
constexpr std::array<std::string_view, 7> ROMAN_TO{"2", "3", "4", "6", "7", "8", "9"};
constexpr std::array<std::string_view, 12> MINOR_WORDS{"the", "a",  "an", "of", "no", "to",
                                                       "and", "de", "el", "la", "in", "on"};

// ---------------------------------------------------------------------------
// Characters

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned c = *p;
    // `n` is the number of continuation bytes that the lead byte announces, or -1 for a byte that
    // can't start a character. Too few bytes left for `n` is handled like a stray byte, which also
    // keeps the loop below from reading past `end`.
    int n = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (n < 0 || end - p <= n) {  // a stray byte stands for itself as Latin-1
      out.push_back(c);
      ++p;
      continue;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F for n = 1, 0x0F for 2, 0x07 for 3.
    // The bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = n == 0 ? c : c & (0x3F >> n);
    bool ok = true;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Only the lead byte is used up when a continuation byte is wrong; decoding resumes at the
    // very next byte, so a valid character right after a broken one is still found.
    if (!ok) {
      out.push_back(c);
      ++p;
      continue;
    }
    out.push_back(cp);
    p += n + 1;
  }
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char32_t c : s) platform::append_utf8(out, c);
  return out;
}

bool is_ascii(std::string_view s) {
  // Eight bytes at a time: every name is tested several times over.
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    if (word & 0x8080808080808080ull) return false;
  }
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Besides the blank, ASCII white space here is tab to carriage return and the four separators 0x1C
// to 0x1F; the table is consulted just for characters beyond ASCII.
bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return std::find(std::begin(SPACES), std::end(SPACES), c) != std::end(SPACES);
}

bool is_other_character(char32_t c) {
  // The table's ASCII: the control characters.
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  // upper_bound finds the first range that starts after `c`, so the range before it is the only
  // one that can hold `c`. When there is none before it, `c` lies below the whole table.
  const auto it = std::upper_bound(std::begin(OTHER_CHARACTERS), std::end(OTHER_CHARACTERS), c,
                                   [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != std::begin(OTHER_CHARACTERS) && c <= std::prev(it)->last;
}

bool is_ascii_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

template <std::size_t N>
std::string map_case(std::string_view text, const CaseFold (&table)[N]) {
  std::string out;
  out.reserve(text.size());
  // ASCII text never reaches the table, and neither does an ASCII character in mixed text, so both
  // tables treat A to Z alike: they become a to z.
  if (is_ascii(text)) return ascii_lower(text);
  for (const char32_t c : decode(text)) {
    if (c < 0x80) {
      out += ascii_lower(static_cast<char>(c));
      continue;
    }
    // A character without an entry is kept as it is. One with an entry is replaced by the whole
    // sequence up to its terminator, so the result can have more characters than the text.
    const auto it = std::lower_bound(std::begin(table), std::end(table), c,
                                     [](const CaseFold& f, char32_t v) { return f.code < v; });
    if (it != std::end(table) && it->code == c)
      for (const char32_t* f = it->folded; *f; ++f) platform::append_utf8(out, *f);
    else
      platform::append_utf8(out, c);
  }
  return out;
}

// The rules below are written once for text of either character type:
// UTF-32, or bytes where the text is ASCII and a byte is a character. An
// ASCII title (nearly every one) is then named without being decoded and
// encoded again, and gets the same name.
template <typename Char>
using Text = std::basic_string<Char>;
template <typename Char>
using TextView = std::basic_string_view<Char>;

// The code point of a character of either type.
constexpr char32_t code_of(char c) {
  return static_cast<unsigned char>(c);
}
constexpr char32_t code_of(char32_t c) {
  return c;
}

// An ASCII literal as text of either character type.
template <typename Char, std::size_t N>
struct Literal {
  Char chars[N]{};
  constexpr explicit Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = static_cast<Char>(s[i]);
  }
  // N counts the terminating null, which is not part of the text: " ~ " has N = 4 and a view of 3
  // characters.
  constexpr TextView<Char> view() const { return {chars, N - 1}; }
};

// UTF-8 of text of either character type.
std::string to_utf8(std::string_view s) {
  return std::string(s);
}
std::string to_utf8(std::u32string_view s) {
  return encode(s);
}

template <typename Char>
TextView<Char> strip(TextView<Char> s) {
  while (!s.empty() && is_space(code_of(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_space(code_of(s.back()))) s.remove_suffix(1);
  return s;
}
// This overload lets a std::u32string be passed directly: the template can't deduce its character
// type through that conversion. The result is a view, so the string must outlive it.
std::u32string_view strip(std::u32string_view s) {
  return strip<char32_t>(s);
}

// `text` without the white space around it, as UTF-8.
std::string stripped(std::string_view text) {
  if (is_ascii(text)) return std::string(strip<char>(text));
  // The decoded string is a temporary that lives to the end of the full expression, so the view
  // from strip is still valid while encode reads it.
  return encode(strip(decode(text)));
}

// Every non-overlapping `from`, left to right, becomes `to`.
template <typename Char>
Text<Char> replace_all(TextView<Char> s, TextView<Char> from, TextView<Char> to) {
  Text<Char> out;
  out.reserve(s.size());
  std::size_t i = 0;
  for (std::size_t at; (at = s.find(from, i)) != TextView<Char>::npos; i = at + from.size()) {
    out.append(s.substr(i, at - i));
    out += to;
  }
  out.append(s.substr(i));
  return out;
}

// What stands in a name for a character that Windows refuses in file
// names: nothing (U+0000) for `?`, the character itself for one it takes.
// The one list of those characters.
char32_t stand_in_for(char32_t c) {
  switch (c) {
    case '\\':
    case '/':
    case '|':
    case '*':
    case ':':
      return U'-';
    case '"':
      return U'\'';
    case '<':
      return U'(';
    case '>':
      return U')';
    case '?':
      return 0;
    default:
      return c;
  }
}

// Every stand-in and every other character is ASCII: ASCII text stays
// ASCII.
template <typename Char>
Text<Char> replace_forbidden_in(TextView<Char> s) {
  Text<Char> out;
  out.reserve(s.size());
  for (const Char c : s) {
    const char32_t stand_in = stand_in_for(code_of(c));
    if (stand_in != code_of(c)) {
      if (stand_in != 0) out += static_cast<Char>(stand_in);
      continue;
    }
    out += is_other_character(code_of(c)) ? Char(' ') : c;
  }
  return out;
}
std::u32string replace_forbidden32(std::u32string_view s) {
  return replace_forbidden_in<char32_t>(s);
}

// ---------------------------------------------------------------------------
// Words of a description

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "alt", "alt 2", "bad", "bad 3": `word` is `stem` with an optional blank
// and number.
bool stem_with_number(std::string_view word, std::string_view stem) {
  if (word.substr(0, stem.size()) != stem) return false;
  const std::string_view rest = word.substr(stem.size());
  return rest.empty() || (rest[0] == ' ' && all_digits(rest.substr(1)));
}

// "v1.1", "v 2", "v.1", "v. 1.0 alt".
bool is_version_word(std::string_view w) {
  if (w.empty() || w[0] != 'v') return false;
  // Each optional part is skipped at most once and in this order: blank, dot, blank. In "v. 1.0
  // alt" the index goes from 1 over the dot and the blank to the digit at 3, the loop below takes
  // "1.0", and " alt" is left.
  std::size_t i = 1;
  if (i < w.size() && w[i] == ' ') ++i;
  if (i < w.size() && w[i] == '.') ++i;
  if (i < w.size() && w[i] == ' ') ++i;
  if (i >= w.size() || !is_ascii_digit(static_cast<unsigned char>(w[i]))) return false;
  ++i;
  while (i < w.size() && (is_ascii_digit(static_cast<unsigned char>(w[i])) || w[i] == '.')) ++i;
  const std::string_view rest = w.substr(i);
  return rest.empty() || rest == " alt";
}

bool variant_word_exact(std::string_view lower) {
  static constexpr std::array<std::string_view, 9> WORDS{"demo",   "hacked", "hack",   "older", "cracked",
                                                         "pirate", "sample", "mycard", "omv"};
  if (std::find(WORDS.begin(), WORDS.end(), lower) != WORDS.end()) return true;
  // "prototype" counts anywhere in the word, so "early prototype 2" is a variant word too. A word
  // with a line break in it is left out of this rule.
  if (lower.find('\n') == std::string_view::npos && lower.find("prototype") != std::string_view::npos) return true;
  return stem_with_number(lower, "alt") || stem_with_number(lower, "bad") || is_version_word(lower);
}

std::string_view rstrip_questions(std::string_view s) {
  while (!s.empty() && s.back() == '?') s.remove_suffix(1);
  return s;
}

// ---------------------------------------------------------------------------
// Short names

// Whether `word` is `lower` in any letter case.
bool equals_ignoring_case(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (ascii_lower(word[i]) != lower[i]) return false;
  return true;
}

bool is_minor(std::string_view word) {
  return std::any_of(MINOR_WORDS.begin(), MINOR_WORDS.end(),
                     [&](std::string_view minor) { return equals_ignoring_case(word, minor); });
}

bool all_digits_or_empty(std::string_view s) {
  return s.empty() || all_digits(s);
}

// The fewest characters a word may shrink to in a short name: a number stays whole, since part of
// it would be another number, and any other word keeps its initial.
std::size_t minimum(std::string_view word) {
  return all_digits(word) ? word.size() : 1;
}

std::size_t total(const std::vector<std::size_t>& v) {
  return std::accumulate(v.begin(), v.end(), std::size_t{0});
}

// Windows reserves these names in either case, so the comparison is made in capitals. The name
// must come without its extension; short_name passes just the base.
bool is_windows_device(std::string_view name) {
  const std::string upper = [&] {
    std::string u(name);
    for (char& c : u) c = ascii_upper(c);
    return u;
  }();
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// A Python-style prefix: a negative length counts from the end.
std::string_view prefix(std::string_view s, std::ptrdiff_t n) {
  // With `s` of five characters, n = -2 becomes 3 and keeps the first three; a count still
  // negative after that keeps nothing.
  if (n < 0) n += static_cast<std::ptrdiff_t>(s.size());
  return s.substr(0, static_cast<std::size_t>(std::max<std::ptrdiff_t>(n, 0)));
}

}  // namespace

// Returns null for an unknown word. The match is on the whole word in any case, so callers first
// strip the question marks that express doubt.
const Region* find_region(std::string_view word) {
  const std::string lower = lower_case(word);
  for (const auto& [key, region] : REGIONS)
    if (key == lower) return &region;
  return nullptr;
}

bool is_variant_word(std::string_view word) {
  const std::string lower = lower_case(word);
  if (variant_word_exact(lower)) return true;
  return lower.ends_with('?') && variant_word_exact(std::string_view(lower).substr(0, lower.size() - 1));
}

namespace {

// Cuts the description at " ~ " and takes the title from the first segment only, but regions and
// variants from each one. "Game (Jpn) (Alt 1) ~ Other (Euro)" gives the title "Game", the regions
// JP and EU and the variant "Alt 1".
template <typename Char>
Description split_description_in(TextView<Char> all) {
  static constexpr Literal<Char, 4> TILDE(" ~ ");
  static constexpr Literal<Char, 3> PARENTHESES("()");
  constexpr auto npos = TextView<Char>::npos;
  Description out;
  bool have_title = false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t sep = all.find(TILDE.view(), from);
    const TextView<Char> segment = all.substr(from, sep == npos ? sep : sep - from);
    TextView<Char> text = strip(segment);
    std::vector<std::vector<std::string>> groups;
    // Parenthesised groups at the end, last first, for as long as they
    // hold regions or variant words.
    while (!text.empty() && text.back() == Char(')')) {
      // Finds the nearest parenthesis before the closing one. If that is another `)`, as in a
      // nested group, the search for tags ends. For the lone text ")" the position wraps round to
      // npos, the search finds the character itself, and the test below ends the loop too.
      const std::size_t open = text.find_last_of(PARENTHESES.view(), text.size() - 2);
      if (open == npos || text[open] != Char('(')) break;
      // The white space before the group goes with it, so that the remaining text ends in `)`
      // again when another group comes before.
      std::size_t start = open;
      while (start > 0 && is_space(code_of(text[start - 1]))) --start;
      std::vector<std::string> words;
      const TextView<Char> inner = text.substr(open + 1, text.size() - open - 2);
      std::size_t w = 0;
      for (;;) {
        const std::size_t comma = inner.find(Char(','), w);
        const TextView<Char> word = strip(inner.substr(w, comma == npos ? comma : comma - w));
        if (!word.empty()) words.push_back(to_utf8(word));
        if (comma == npos) break;
        w = comma + 1;
      }
      // One region makes the whole group a tag, whatever its other words: in "(Jpn, Rev B)" the
      // word "Rev B" becomes a variant. Without a region every word must be a variant word, so
      // "(Demo, Part 2)" stays in the title, as do an empty group and all that stands before it.
      bool is_tag = std::any_of(words.begin(), words.end(),
                                [](const std::string& word) { return find_region(rstrip_questions(word)); });
      if (!is_tag && !words.empty())
        is_tag = std::all_of(words.begin(), words.end(), [](const std::string& word) { return is_variant_word(word); });
      if (!is_tag) break;
      // Groups are met from the right, so each goes to the front; regions and variants then come
      // out in reading order.
      groups.insert(groups.begin(), std::move(words));
      text = text.substr(0, start);
    }
    if (!have_title) {
      out.title = to_utf8(strip(text));
      have_title = true;
    }
    for (const auto& words : groups) {
      for (const std::string& word : words) {
        // A region is recorded once, and its question marks are lost. A variant word keeps its
        // spelling and question mark, because variant_mark turns the mark into " unverified"; only
        // an identical spelling counts as a duplicate.
        if (const Region* region = find_region(rstrip_questions(word))) {
          if (std::find(out.regions.begin(), out.regions.end(), region) == out.regions.end())
            out.regions.push_back(region);
        } else if (std::find(out.variants.begin(), out.variants.end(), word) == out.variants.end()) {
          out.variants.push_back(word);
        }
      }
    }
    if (sep == npos) break;
    // Skips the three characters of the separator " ~ ".
    from = sep + 3;
  }
  return out;
}

}  // namespace

Description split_description(std::string_view description) {
  if (is_ascii(description)) return split_description_in<char>(description);
  // The decoded text needs a name of its own, as the split works on views into it until it
  // returns.
  const std::u32string whole = decode(description);
  return split_description_in<char32_t>(whole);
}

// Shortens the usual words and leaves others in their own spelling. "Alt 2?" is unsure, its plain
// form lowers to "alt 2", and substr(4) skips the stem and the blank, which gives "a2 unverified";
// a bare "bad" gives "b".
std::string variant_mark(std::string_view word) {
  const bool unsure = word.ends_with('?');
  const std::string plain = stripped(rstrip_questions(word));
  const std::string lower = lower_case(plain);
  std::string mark;
  if (stem_with_number(lower, "alt"))
    mark = "a" + (lower.size() > 3 ? lower.substr(4) : "");
  else if (stem_with_number(lower, "bad"))
    mark = "b" + (lower.size() > 3 ? lower.substr(4) : "");
  else if (lower == "hacked" || lower == "hack")
    mark = "hack";
  else
    mark = plain;
  return unsure ? mark + " unverified" : mark;
}

// The order is fixed: first one mark with the region codes, such as "JP-EU", then the variants as
// the description has them, and last the bad dump mark.
std::vector<std::string> list_marks(const Description& description, std::string_view publisher, bool bad_dump) {
  std::vector<std::string> marks;
  std::string codes;
  for (const Region* region : description.regions) {
    if (!codes.empty()) codes += '-';
    codes += region->code;
  }
  if (!codes.empty()) marks.push_back(codes);
  // A variant that only repeats the publisher is left out, because the name shows the publisher
  // anyway: "pirate" can be both. Case and question marks at the end don't count in the
  // comparison.
  const std::string publisher_word = lower_case(rstrip_questions(stripped(publisher)));
  for (const std::string& word : description.variants)
    if (lower_case(rstrip_questions(word)) != publisher_word) marks.push_back(variant_mark(word));
  // Recognises "b" and "b" with a number, so a description that already says "bad 2" doesn't get a
  // second mark. A mark such as "beta" doesn't count, as letters follow its first.
  const auto says_bad = [](const std::string& m) { return m.starts_with('b') && all_digits_or_empty(m.substr(1)); };
  if (bad_dump && std::none_of(marks.begin(), marks.end(), says_bad)) marks.emplace_back("b");
  return marks;
}

namespace {

// A remark can be a sentence: the mark keeps its start, cut at a blank in
// its second half where there is one.
template <typename Char>
std::string note_mark(TextView<Char> text) {
  Text<Char> mark(strip(text));
  if (mark.size() > MAX_NOTE_MARK) {
    // One character past the limit is searched too: a blank exactly there means that the first
    // MAX_NOTE_MARK characters end with a whole word. A blank in the first half would lose too
    // much, so the text is then cut at the limit.
    const std::size_t blank = TextView<Char>(mark).substr(0, MAX_NOTE_MARK + 1).rfind(Char(' '));
    mark.resize(blank != Text<Char>::npos && blank > MAX_NOTE_MARK / 2 ? blank : MAX_NOTE_MARK);
  }
  return variant_mark(to_utf8(mark));
}

}  // namespace

std::vector<std::string> database_marks(const Description& description, std::string_view country,
                                        std::string_view status, std::string_view not_original,
                                        std::string_view remark) {
  std::vector<std::string> marks;
  // The database's country wins over the regions in the description, which serve only when it is
  // blank. A country that find_region doesn't know becomes a mark in its own words.
  const std::string place = stripped(country);
  if (!place.empty()) {
    const Region* region = find_region(place);
    marks.emplace_back(region ? std::string(region->code) : place);
  } else {
    std::string codes;
    for (const Region* region : description.regions) {
      if (!codes.empty()) codes += '-';
      codes += region->code;
    }
    if (!codes.empty()) marks.push_back(codes);
  }
  for (const std::string& word : description.variants) marks.push_back(variant_mark(word));
  // Adds a mark unless it is empty or already there in any case. The marks from status and remarks
  // pass through here, so a status "bad" adds nothing after a variant that has already given "b".
  const auto add = [&](std::string mark) {
    if (mark.empty()) return;
    const std::string folded = lower_case(mark);
    if (std::none_of(marks.begin(), marks.end(), [&](const std::string& m) { return lower_case(m) == folded; }))
      marks.push_back(std::move(mark));
  };
  const auto note = [](std::string_view text) -> std::string {
    if (text.empty()) return {};
    if (is_ascii(text)) return note_mark<char>(text);
    return note_mark<char32_t>(decode(text));
  };
  // "good" and "verified" call for no mark, and the three spellings of a bad dump give "b". Any
  // other status is kept as a note of its own, made from the original text and not from its lower
  // case.
  const std::string state = status.empty() ? std::string() : lower_case(stripped(status));
  if (state == "baddump" || state == "bad dump" || state == "bad")
    add("b");
  else if (!state.empty() && state != "good" && state != "verified")
    add(note(status));
  add(note(not_original));
  add(note(remark));
  return marks;
}

// Returns an empty view for a list it doesn't know. The name is compared as it is, so it must be
// in lower case.
std::string_view list_extension(std::string_view list_name) {
  if (list_name.starts_with("msx")) return ".ROM";
  if (list_name == "sg1000") return ".SG";
  if (list_name == "sms") return ".SMS";
  return {};
}

std::string list_publisher(std::string_view publisher) {
  std::string p = stripped(publisher);
  // This comes before the angle brackets are trimmed: afterwards the placeholder would be the word
  // "unknown" and pass for a publisher.
  if (p == "<unknown>") p.clear();
  const std::size_t first = p.find_first_not_of("<>");
  // In "<doujin>" the first kept character is at 1 and the last at 6, so six are taken. Text of
  // nothing but angle brackets has no such character and gives an empty publisher.
  p = first == std::string::npos ? std::string() : p.substr(first, p.find_last_not_of("<>") - first + 1);
  if (p == "pirate") p = "Pirate";
  return p;
}

std::string replace_forbidden(std::string_view text) {
  if (is_ascii(text)) return replace_forbidden_in<char>(text);
  return encode(replace_forbidden32(decode(text)));
}

namespace {

template <typename Char>
Text<Char> clean_for_file_name_in(TextView<Char> text) {
  static constexpr Literal<Char, 4> DASH(" - ");
  static constexpr Literal<Char, 3> COLON(": ");
  static constexpr Literal<Char, 2> BLANK(" ");
  // The separators must go before the forbidden characters are replaced, since that step turns a
  // colon into a hyphen: "Foo: Bar" becomes "Foo Bar", while "Foo:Bar" becomes "Foo-Bar".
  const Text<Char> once = replace_all<Char>(text, DASH.view(), BLANK.view());
  const Text<Char> s = replace_forbidden_in<Char>(replace_all<Char>(once, COLON.view(), BLANK.view()));
  // Runs of white space shrink to one blank only now, as the steps above can make new ones: a
  // control character becomes a blank, and "a ? b" loses its question mark and keeps two blanks
  // side by side.
  Text<Char> squeezed;
  squeezed.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (is_space(code_of(s[i]))) {
      squeezed += Char(' ');
      while (i < s.size() && is_space(code_of(s[i]))) ++i;
    } else {
      squeezed += s[i++];
    }
  }
  // Taking dots off the end can bare a blank that stood before them, as in "Game .", hence the
  // second strip below. The view points into `squeezed`, so the result is copied out.
  TextView<Char> v = strip(TextView<Char>(squeezed));
  while (!v.empty() && v.back() == Char('.')) v.remove_suffix(1);
  return Text<Char>(strip(v));
}

// The title `title` shortened at a blank, where it must be, to leave room
// for the `tail` of `tail_size` characters: the cut of long_name.
template <typename Char>
void fit_title(Text<Char>& title, std::size_t tail_size) {
  // Signed, because the tail alone can be longer than the limit. When no room is left the title is
  // not cut at all, and the name exceeds the limit.
  const std::ptrdiff_t room = static_cast<std::ptrdiff_t>(MAX_LONGNAME) - static_cast<std::ptrdiff_t>(tail_size);
  if (static_cast<std::ptrdiff_t>(title.size()) > room && room > 0) {
    // Takes one character more than fits, so that a blank right after the last fitting one counts.
    // With room for 12, "Space Manbow Deluxe" has a blank at 12 and becomes "Space Manbow". With
    // room for 10 the only blank is at 5, not beyond half, so the cut is hard: "Space Manb".
    const TextView<Char> head = TextView<Char>(title).substr(0, static_cast<std::size_t>(room) + 1);
    const std::size_t space = head.rfind(Char(' '));
    const std::ptrdiff_t cut = space == TextView<Char>::npos ? -1 : static_cast<std::ptrdiff_t>(space);
    title.resize(static_cast<std::size_t>(cut > room / 2 ? cut : room));
    while (!title.empty() && (title.back() == Char(' ') || title.back() == Char('.'))) title.pop_back();
  }
}

}  // namespace

namespace {

// Whether clean_for_file_name leaves `text` as it is: ASCII with no
// character it replaces, no " - ", no white space but single blanks
// inside, and no blank or final dot at the ends. Titles, publishers and
// marks nearly always are, and are then named without a copy per rule.
bool already_clean(std::string_view text) {
  if (text.empty()) return true;
  if (text.front() == ' ' || text.back() == ' ' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F || stand_in_for(c) != c) return false;
    // Blanks at the ends were ruled out above, so text[i + 1] exists.
    if (c == ' ' && (text[i + 1] == ' ' || (text[i + 1] == '-' && i + 2 < text.size() && text[i + 2] == ' ')))
      return false;
  }
  return true;
}

}  // namespace

std::string clean_for_file_name(std::string_view text) {
  if (already_clean(text)) return std::string(text);
  if (is_ascii(text)) return clean_for_file_name_in<char>(text);
  return encode(clean_for_file_name_in<char32_t>(decode(text)));
}

// Changes less than clean_for_file_name: blanks inside the name and " - " stay as they are.
// Forbidden characters are replaced, and white space at the start and blanks and dots at the end
// go, so "a/b. " becomes "a-b". The result can be empty.
std::string safe_file_name(std::string_view name) {
  // Names are nearly always plain ASCII without a forbidden character,
  // where the only white space can be blanks.
  const bool plain = std::none_of(name.begin(), name.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c >= 0x7F || stand_in_for(c) != c;
  });
  if (plain) {
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return std::string(name);
  }
  const std::u32string s = replace_forbidden32(decode(name));
  std::u32string_view v = strip(s);
  while (!v.empty() && (v.back() == U'.' || is_space(v.back()))) v.remove_suffix(1);
  return encode(v);
}

namespace {

// long_name of parts that clean_for_file_name leaves as they are and
// whose title needs no cut, with the mark of alternative `alt` (which is
// clean too), put together in one string; false, with `out` untouched,
// for any other parts.
bool long_name_as_given(const LongNameParts& parts, int alt, std::string& out) {
  const std::string_view title = parts.title.empty() ? parts.fallback : parts.title;
  if (!already_clean(parts.publisher) || !is_ascii(parts.extension) || !is_ascii(title)) return false;
  if (!parts.title.empty() && !already_clean(parts.title)) return false;
  std::size_t size = parts.extension.size() + (parts.publisher.empty() ? 0 : parts.publisher.size() + 3);
  for (const std::string& mark : parts.marks) {
    if (!already_clean(mark)) return false;
    size += mark.size() + 3;
  }
  const std::string alt_mark = alt == 1 ? "a" : alt > 1 ? "a" + std::to_string(alt) : std::string();
  if (alt > 0) size += alt_mark.size() + 3;
  // fit_title cuts a title longer than the room the rest leaves it.
  const std::ptrdiff_t room = static_cast<std::ptrdiff_t>(MAX_LONGNAME) - static_cast<std::ptrdiff_t>(size);
  if (static_cast<std::ptrdiff_t>(title.size()) > room && room > 0) return false;
  out.reserve(title.size() + size);
  out += title;
  for (const std::string& mark : parts.marks) {
    out += " [";
    out += mark;
    out += ']';
  }
  if (alt > 0) {
    out += " [";
    out += alt_mark;
    out += ']';
  }
  if (!parts.publisher.empty()) {
    out += " (";
    out += parts.publisher;
    out += ')';
  }
  out += parts.extension;
  return true;
}

}  // namespace

std::string long_name(const LongNameParts& parts, int alt) {
  if (std::string name; long_name_as_given(parts, alt, name)) return name;
  // The marks and the publisher as they appear, each cleaned once.
  std::vector<std::string> marks;
  marks.reserve(parts.marks.size() + 1);
  for (const std::string& mark : parts.marks) marks.push_back(clean_for_file_name(mark));
  if (alt == 1) marks.push_back(clean_for_file_name("a"));
  if (alt > 1) marks.push_back(clean_for_file_name("a" + std::to_string(alt)));
  const std::string publisher = clean_for_file_name(parts.publisher);
  const std::string cleaned = clean_for_file_name(parts.title);
  const std::string_view title_text = cleaned.empty() ? parts.fallback : std::string_view(cleaned);
  bool ascii = is_ascii(publisher) && is_ascii(parts.extension) && is_ascii(title_text);
  for (const std::string& mark : marks) ascii = ascii && is_ascii(mark);
  if (ascii) {
    // A byte is a character: the name is put together as it is.
    std::string tail;
    for (const std::string& mark : marks) {
      tail += " [";
      tail += mark;
      tail += "]";
    }
    if (!publisher.empty()) tail += " (" + publisher + ")";
    tail += parts.extension;
    std::string title(title_text);
    fit_title(title, tail.size());
    return title + tail;
  }
  std::u32string tail;
  for (const std::string& mark : marks) {
    tail += U" [";
    tail += decode(mark);
    tail += U"]";
  }
  if (!publisher.empty()) tail += U" (" + decode(publisher) + U")";
  tail += decode(parts.extension);
  std::u32string title = decode(title_text);
  fit_title(title, tail.size());
  return encode(title + tail);
}

namespace {

// main_title on text of any character type: UTF-32, or bytes where the
// text is ASCII and a byte is a character.
template <typename Char>
std::basic_string<Char> without_remarks(std::basic_string_view<Char> head) {
  // Without every parenthesised remark and the white space before it.
  std::basic_string<Char> out;
  out.reserve(head.size());
  for (std::size_t i = 0; i < head.size();) {
    std::size_t j = i;
    while (j < head.size() && is_space(static_cast<std::make_unsigned_t<Char>>(head[j]))) ++j;
    if (j < head.size() && head[j] == Char('(')) {
      std::size_t k = j + 1;
      while (k < head.size() && head[k] != Char('(') && head[k] != Char(')')) ++k;
      if (k < head.size() && head[k] == Char(')')) {
        i = k + 1;
        continue;
      }
    }
    out += head[i++];
  }
  return out.empty() ? std::basic_string<Char>(head) : out;
}
std::string without_remarks(std::string_view head) {
  // Nothing to take out without an opening parenthesis.
  if (head.find('(') == std::string_view::npos) return std::string(head);
  return without_remarks<char>(head);
}

}  // namespace

std::string main_title(std::string_view title) {
  // The text before the first " - ", ": ", " / " or " ~ ".
  std::size_t cut = title.size();
  // The earliest separator wins. One that isn't found gives npos, which is never the minimum, so a
  // title without separators is kept in full.
  for (const std::string_view sep : {" - ", ": ", " / ", " ~ "}) cut = std::min(cut, title.find(sep));
  if (is_ascii(title)) return without_remarks(title.substr(0, cut));
  const std::u32string head = decode(title.substr(0, cut));
  return encode(without_remarks(std::u32string_view(head)));
}

std::string short_base(std::string_view title, std::string_view fallback) {
  std::string undotted = main_title(title);
  if (!is_ascii(undotted)) undotted = fold_to_ascii(undotted);
  std::erase(undotted, '\'');
  // Dots between initials go: "H.E.R.O" gives "HER.O", then "HERO". The
  // text is compacted in place: the bytes a test reads at and behind `i`
  // are still those of the text before, since `kept` never passes `i`.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < undotted.size(); ++i) {
    if (undotted[i] == '.' && i > 0 && is_ascii_letter(static_cast<unsigned char>(undotted[i - 1])) &&
        i + 2 < undotted.size() && is_ascii_letter(static_cast<unsigned char>(undotted[i + 1])) &&
        undotted[i + 2] == '.')
      continue;
    undotted[kept++] = undotted[i];
  }
  undotted.resize(kept);
  // Words are views into `undotted` or into the Roman numerals' digits;
  // the capital that starts each word is written when the base is.
  std::vector<std::string_view> words;
  words.reserve(8);  // a title's words, nearly always
  for (std::size_t i = 0; i < undotted.size();) {
    const auto alnum = [&](std::size_t k) {
      const auto c = static_cast<unsigned char>(undotted[k]);
      return is_ascii_letter(c) || is_ascii_digit(c);
    };
    if (!alnum(i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < undotted.size() && alnum(j)) ++j;
    std::string_view word = std::string_view(undotted).substr(i, j - i);
    for (std::size_t r = 0; r < ROMAN_FROM.size(); ++r)
      if (word == ROMAN_FROM[r]) word = ROMAN_TO[r];
    words.push_back(word);
    i = j;
  }
  if (words.size() > 1 && equals_ignoring_case(words[0], "the")) words.erase(words.begin());
  if (words.empty()) {
    std::string base;
    for (const char c : fallback)
      if (is_ascii_letter(static_cast<unsigned char>(c)) || is_ascii_digit(static_cast<unsigned char>(c))) base += c;
    base.resize(std::min<std::size_t>(base.size(), 8));
    return base.empty() ? "Rom" : base;
  }
  // The first `n` characters of a word, its first a capital.
  const auto append_capitalised = [](std::string& out, std::string_view word, std::size_t n) {
    const std::size_t at = out.size();
    out += word.substr(0, n);
    if (out.size() > at) out[at] = ascii_upper(out[at]);
  };
  std::size_t joined_size = 0;
  for (const std::string_view w : words) joined_size += w.size();
  if (joined_size <= 8) {
    std::string joined;
    for (const std::string_view w : words) append_capitalised(joined, w, w.size());
    return joined;
  }
  if (words.size() > 1) {
    std::size_t kept = 1;
    for (std::size_t i = 1; i < words.size(); ++i)
      if (!is_minor(words[i])) words[kept++] = words[i];
    words.resize(kept);
  }
  // Keep the numbers, which tell sequels apart, and drop the last words
  // until each remaining word has room for at least its initial.
  const auto needed = [&] {
    std::size_t sum = 0;
    for (const std::string_view w : words) sum += minimum(w);
    return sum;
  };
  while (words.size() > 1 && needed() > 8) {
    std::size_t drop = 0;
    for (std::size_t i = 1; i < words.size(); ++i)
      if (!all_digits(words[i]) || i == words.size() - 1) drop = i;
    bool letters_before = false;
    for (std::size_t i = 1; i < drop; ++i) letters_before = letters_before || !all_digits(words[i]);
    if (all_digits(words[drop]) && letters_before) {
      std::size_t d = 0;
      for (std::size_t i = 1; i < drop; ++i)
        if (!all_digits(words[i])) d = i;
      drop = d;
    }
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  std::vector<std::size_t> taken;
  taken.reserve(words.size());
  for (const std::string_view w : words) taken.push_back(minimum(w));
  std::string base;
  if (total(taken) > 8) {
    append_capitalised(base, words[0], 8);
    return base;
  }
  // Share the remaining room out one letter at a time, first word first.
  while (total(taken) < 8) {
    bool grown = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (total(taken) < 8 && taken[i] < words[i].size()) {
        ++taken[i];
        grown = true;
      }
    }
    if (!grown) break;
  }
  for (std::size_t i = 0; i < words.size(); ++i) append_capitalised(base, words[i], taken[i]);
  return base;
}

namespace {

// A 64-bit hash of a name's lower case (FNV-1a, then a final mix), taken
// over pieces so that a candidate and its extension need not be joined.
struct NameHash {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(std::string_view piece) {
    for (const char c : piece) {
      h ^= static_cast<unsigned char>(ascii_lower(c));
      h *= 0x100000001b3ull;
    }
  }
  std::uint64_t done() const {
    std::uint64_t v = h ^ (h >> 33);
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    return v == 0 ? 1 : v;  // 0 marks a free slot
  }
};

std::uint64_t name_hash(std::string_view name) {
  NameHash hash;
  if (is_ascii(name)) {
    hash.add(name);
  } else {
    // Other text: the bytes of its lower case, which ascii_lower leaves be.
    hash.add(lower_case(name));
  }
  return hash.done();
}

// The hash of `candidate` followed by `extension`.
std::uint64_t name_hash(std::string_view candidate, std::string_view extension) {
  // With other text the lower case comes from the table, so the two are joined and go through the
  // function for whole names, and both ways agree on the hash of the same name.
  if (!is_ascii(candidate) || !is_ascii(extension)) return name_hash(std::string(candidate) + std::string(extension));
  NameHash hash;
  hash.add(candidate);
  hash.add(extension);
  return hash.done();
}

// The fields of a naming request, each after its length, as one key.
std::string request_key(std::span<const std::string_view> fields) {
  std::string key;
  for (const std::string_view field : fields) {
    key += std::to_string(field.size());
    key += ':';
    key += field;
  }
  return key;
}

}  // namespace

void NameRegistry::grow(std::size_t wanted) {
  // Despite its name `old` is the new table until the swap. Its size is a power of two, as the
  // masks in insert and taken require, and at least 64.
  std::vector<std::uint64_t, platform::LargeAllocator<std::uint64_t>> old(
      std::bit_ceil(std::max<std::size_t>(wanted, 64)));
  old.swap(used_);
  // The hashes are counted afresh as they go back in. `wanted` is at least twice their number, so
  // insert doesn't grow the table again meanwhile.
  count_ = 0;
  for (const std::uint64_t h : old)
    if (h) insert(h);
}

void NameRegistry::reserve(std::size_t n) {
  if (2 * (count_ + n) > used_.size()) grow(2 * (count_ + n));
}

// Returns false if the hash is already there, which callers read as a name that is taken. Only
// hashes are stored, so two names with the same hash count as one; the later request just moves on
// to another candidate.
bool NameRegistry::insert(std::uint64_t hash) {
  // Keeps the table at most half full, so that a probe is sure to meet a free slot and end. With
  // 64 slots, the 33rd name asks for 66 and gets 128.
  if (2 * (count_ + 1) > used_.size()) grow(2 * (count_ + 1));
  const std::size_t mask = used_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (used_[i] == hash) return false;
    if (used_[i] == 0) {
      used_[i] = hash;
      ++count_;
      return true;
    }
  }
}

void NameRegistry::take(std::string_view name) {
  insert(name_hash(name));
}

bool NameRegistry::taken(std::string_view name) const {
  // A table that has had no insert may have no slots, and the mask below would then be
  // meaningless.
  if (count_ == 0) return false;
  const std::uint64_t hash = name_hash(name);
  const std::size_t mask = used_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (used_[i] == hash) return true;
    if (used_[i] == 0) return false;
  }
}

std::string NameRegistry::short_name(std::string_view base, std::string_view extension) {
  const auto try_take = [&](std::string_view candidate) {
    return !is_windows_device(candidate) && insert(name_hash(candidate, extension));
  };
  const auto with_extension = [&](std::string_view candidate) {
    std::string name;
    name.reserve(candidate.size() + extension.size());
    name += candidate;
    name += extension;
    return name;
  };
  if (try_take(base)) return with_extension(base);
  const std::string_view request[] = {base, extension};
  // The key is made only when there is a point to look up or to keep: a
  // request whose lettered forms are free (nearly every one) needs none.
  std::string key;
  unsigned long number = 1;
  bool resumed = false;
  if (!next_number_.empty()) {
    key = request_key(request);
    if (const auto at = next_number_.find(key); at != next_number_.end()) {
      // Its lettered forms were all taken the first time round.
      number = at->second;
      resumed = true;
    }
  }
  if (!resumed) {
    // A trailing number stays whole, so that the second dump of "Nemesis2"
    // becomes "Nemesi2A", not a name that reads like another sequel.
    std::size_t digits_at = base.size();
    while (digits_at > 0 && is_ascii_digit(static_cast<unsigned char>(base[digits_at - 1]))) --digits_at;
    const std::string_view stem = base.substr(0, digits_at), digits = base.substr(digits_at);
    std::string candidate;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      candidate = prefix(stem, 8 - static_cast<std::ptrdiff_t>(digits.size()) - 1);
      candidate += digits;
      candidate += letter;
      if (try_take(candidate)) return with_extension(candidate);
    }
  }
  for (;; ++number) {
    const std::string suffix = std::to_string(number);
    std::string candidate(prefix(base, 8 - static_cast<std::ptrdiff_t>(suffix.size())));
    candidate += suffix;
    if (try_take(candidate)) {
      if (key.empty()) key = request_key(request);
      next_number_.insert_or_assign(std::move(key), number + 1);
      return with_extension(candidate);
    }
  }
}

std::string NameRegistry::long_name(const LongNameParts& parts) {
  std::string first = naming::long_name(parts, 0);
  if (insert(name_hash(first))) return first;
  // The name alone doesn't tell the request: other parts can give the same
  // name and other alternatives.
  std::vector<std::string_view> fields{parts.title, parts.publisher, parts.extension, parts.fallback};
  fields.insert(fields.end(), parts.marks.begin(), parts.marks.end());
  std::string key = request_key(fields);
  // `alt` refers to the value in the map, so the steps of the loop are remembered. The first
  // repeat of a request tries "[a]", the next starts at "[a2]".
  int& alt = next_alt_.try_emplace(std::move(key), 1).first->second;
  for (;; ++alt) {
    std::string name = naming::long_name(parts, alt);
    if (insert(name_hash(name))) {
      // Moves past the alternative just taken, which the loop's own increment doesn't do on
      // return.
      ++alt;
      return name;
    }
  }
}

std::string fold_to_ascii(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  std::string out;
  for (const char32_t c : decode(text)) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const auto it = std::lower_bound(std::begin(ASCII_FOLDS), std::end(ASCII_FOLDS), c,
                                     [](const AsciiFold& f, char32_t v) { return f.code < v; });
    // One character can give several letters. A character without an entry is dropped, so the
    // result can be shorter than the text or empty.
    if (it != std::end(ASCII_FOLDS) && it->code == c) out += it->ascii;
  }
  return out;
}

std::string lower_case(std::string_view text) {
  return map_case(text, LOWER_CASE);
}
// For comparing text, where lower_case is for showing or looking up words; the two differ only in
// the table, and so only beyond ASCII.
std::string case_fold(std::string_view text) {
  return map_case(text, CASE_FOLDS);
}

}  // namespace shelvix::naming
