/*
 * Turns a parsed document into YAML text, between a `---` and a `...` line, within a caller-given
 * size limit. The writer walks the node tree recursively: a sequence item or mapping value goes
 * through one routine that either finishes a scalar on the current line or hands a non-empty
 * collection back to the block-style routines with a deeper indent. The pieces gather in one
 * output string, whose size is tested before each piece is added, so passing the limit throws
 * instead of returning partial text. Text is double-quoted, and whatever is not printable is
 * escaped.
 */
#include "catalogue/yaml_writer.h"

#include <cmath>
#include <cstdio>

#include "scalar.h"

namespace shelvix {
namespace {

// The byte order mark U+FEFF lies inside the third range, so it is excluded separately and comes
// out as an escape. Tab and line breaks are below 0x20 and are escaped too.
bool printable(char32_t c) {
  return ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000) &&
         c != 0xFEFF;
}

// The next code point of UTF-8 text; a byte that starts no valid sequence
// stands for itself.
char32_t next_code_point(std::string_view s, std::size_t& i, std::size_t& length) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The number of continuation bytes the lead byte asks for, or -1 for a byte in 0x80 to 0xBF,
  // which cannot lead.
  const int n = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (n < 0 || i + static_cast<std::size_t>(n) >= s.size()) {
    length = 1;
    return c;
  }
  // The mask keeps the payload bits of the lead byte. For C3 A9, n is 1, C3 & 1F gives 3, and (3
  // << 6) | 29 gives U+00E9 with length 2.
  char32_t cp = n == 0 ? c : c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      length = 1;
      return c;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  length = static_cast<std::size_t>(n) + 1;
  return cp;
}

// Holds only a reference and a span, so the document and the comments must outlive it. It serves
// for one write() call, which moves the output away.
class Writer {
 public:
  Writer(const Document& doc, std::size_t limit, std::span<const std::string> comments)
      : doc_(doc), limit_(limit), comments_(comments) {}

  std::string write() {
    out_ = "---\n";
    const Node& root = doc_.root();
    // Comments pair with the items of a root sequence by index; an empty or absent one writes
    // nothing. For another kind of root they are ignored. The loop otherwise matches
    // collection_below at indent 0.
    if (root.kind == Kind::Seq && root.count > 0 && !comments_.empty()) {
      const auto items = doc_.items(root);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i < comments_.size() && !comments_[i].empty()) comment(comments_[i]);
        append("-");
        value(doc_.at(items[i]), 2, true);
      }
    } else if (is_collection(root) && root.count > 0) {
      collection_below(root, 0);
    } else {
      append(scalar_or_empty(root));
      append("\n");
    }
    append("...\n");
    return std::move(out_);
  }

 private:
  static bool is_collection(const Node& n) { return n.kind == Kind::Seq || n.kind == Kind::Map; }

  void comment(std::string_view text) {
    append("# ");
    std::string line(text);
    // A line break would end the YAML comment and let the rest of the text be read as content.
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    append(line);
    append("\n");
  }

  void append(std::string_view s) {
    if (out_.size() + s.size() > limit_) throw DocumentError("the catalogue is too large to write out");
    out_ += s;
  }
  void pad(std::size_t indent) {
    if (out_.size() + indent > limit_) throw DocumentError("the catalogue is too large to write out");
    out_.append(indent, ' ');
  }

  static std::string tag_of(const Node& n) {
    if (n.kind == Kind::Map && (n.flags & FLAG_SET)) return "!!set";
    if (n.kind == Kind::Seq && (n.flags & FLAG_PAIRS)) return "!!pairs";
    return {};
  }

  // A scalar, or an empty collection, as it is written.
  std::string scalar_or_empty(const Node& n) {
    std::string tag = tag_of(n);
    if (!tag.empty()) tag += ' ';
    switch (n.kind) {
      case Kind::Null:
        return "~";
      case Kind::Bool:
        return n.boolean ? "true" : "false";
      case Kind::Int:
        if (n.flags & FLAG_BIG_INT) return std::string(n.text);
        return std::to_string(n.integer);
      case Kind::Float:
        return float_text(n.real);
      case Kind::Timestamp:
        return std::string(n.text);
      case Kind::Text:
        return yaml_quoted(n.text);
      case Kind::Binary:
        return "!!binary " + yaml_quoted(base64(n.text));
      case Kind::Seq:
        return tag + "[]";
      case Kind::Map:
        return tag + "{}";
    }
    return "~";
  }

  static std::string float_text(double v) {
    if (std::isnan(v)) return ".nan";
    if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
    char buf[40];
    // Seventeen significant digits are enough to read the same double back.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    std::string s = buf;
    // YAML 1.1 takes a number as floating point only with a dot in it.
    if (s.find('.') == std::string::npos) {
      // The dot must go before the exponent: 3 becomes 3.0, and 1e+20 becomes 1.0e+20.
      const std::size_t e = s.find('e');
      s.insert(e == std::string::npos ? s.size() : e, ".0");
    }
    return s;
  }

  static std::string base64(std::string_view bytes) {
    static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      // Three bytes form a 24-bit group, cut into four 6-bit digits. Missing bytes count as zero
      // and their digits become `=`: the single byte 4D gives TQ==.
      unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
      out += DIGITS[(v >> 18) & 63];
      out += DIGITS[(v >> 12) & 63];
      out += i + 1 < bytes.size() ? DIGITS[(v >> 6) & 63] : '=';
      out += i + 2 < bytes.size() ? DIGITS[v & 63] : '=';
    }
    return out;
  }

  // A text key such as `Name` or `Folder longname` stays plain where the
  // plain form loads as the same text.
  static bool plain_key(std::string_view s) {
    // A plain scalar loses its outer spaces on loading, so such a key has to be quoted.
    if (s.empty() || s.back() == ' ' || s.front() == ' ') return false;
    for (const char c : s)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_'))
        return false;
    // The characters alone do not settle it: a word or number that would be typed as something
    // other than text needs quotes.
    return type_plain_scalar(s).kind == Kind::Text;
  }

  // The value after "key:" or "-": a scalar on the same line, a
  // collection on the lines below, at `indent`.
  void value(const Node& n, std::size_t indent, bool in_sequence) {
    if (!is_collection(n) || n.count == 0) {
      // A null mapping value is left out after the colon, giving `key:`, whereas in a sequence it
      // is written as `- ~`.
      if (n.kind == Kind::Null && !in_sequence) {
        append("\n");
        return;
      }
      append(" ");
      append(scalar_or_empty(n));
      append("\n");
      return;
    }
    const std::string tag = tag_of(n);
    if (!tag.empty()) {
      append(" ");
      append(tag);
    }
    // A mapping in a sequence starts on the item's own line.
    if (n.kind == Kind::Map && in_sequence && tag.empty()) {
      append(" ");
      pairs(n, indent, true);
      return;
    }
    append("\n");
    // A sequence under a key puts its dashes in the key's own column. The subtraction cannot wrap,
    // because pairs() passes at least 2.
    collection_below(n, n.kind == Kind::Seq && !in_sequence ? indent - 2 : indent);
  }

  void collection_below(const Node& n, std::size_t indent) {
    if (n.kind == Kind::Seq) {
      for (const std::uint32_t item : doc_.items(n)) {
        pad(indent);
        append("-");
        value(doc_.at(item), indent + 2, true);
      }
    } else {
      pairs(n, indent, false);
    }
  }

  void pairs(const Node& map, std::size_t indent, bool first_inline) {
    const auto p = doc_.pairs(map);
    for (std::size_t i = 0; i < p.size(); i += 2) {
      // The first key of an inline mapping follows `- ` and so already stands at column `indent`;
      // later keys are padded to line up with it, as in `- a: 1` followed by `  b: 2`.
      if (!(first_inline && i == 0)) pad(indent);
      const Node& key = doc_.at(p[i]);
      if (key.kind == Kind::Text && plain_key(key.text)) {
        append(key.text);
      } else if (!is_collection(key) || key.count == 0) {
        append(scalar_or_empty(key));
      } else {
        // A collection as a key: the explicit form.
        append("?");
        // Passing true treats the key like a sequence item, so an untagged mapping starts right
        // after `? `. The value has ended its line, hence the new padding before the colon.
        value(key, indent + 2, true);
        pad(indent);
      }
      append(":");
      value(doc_.at(p[i + 1]), indent + 2, false);
    }
  }

  const Document& doc_;
  std::size_t limit_;
  std::span<const std::string> comments_;
  std::string out_;
};

}  // namespace

std::string yaml_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const char32_t c = next_code_point(text, i, length);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (printable(c) && !(length == 1 && c >= 0x80)) {
      out.append(text.substr(i, length));
    } else {
      char buf[16];
      // Each escape has a fixed number of hex digits, so a digit that follows in the text is not
      // absorbed: a line feed and then `1` gives `\x0a1`.
      if (c <= 0xFF)
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      else if (c <= 0xFFFF)
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      else
        std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
      out += buf;
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string write_yaml(const Document& doc, std::size_t limit, std::span<const std::string> comments) {
  return Writer(doc, limit, comments).write();
}

}  // namespace shelvix
