// Shows a loaded value in a notation where every type looks different:
// 'text', 2024, 1.5, True, None, datetime.date(2024, 1, 4), b'bytes',
// [items], {key: value} and (key, value) for ordered pairs. The walk keeps
// its own stack, since aliases can make a value far deeper than its text,
// and stops at a limit, since they can also make it far larger.
#include "catalogue/display.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace shelvix {
namespace {

void append_quoted(std::string& out, std::string_view s, bool bytes) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  // Double quotes are used only for text that holds a single quote and no double one: it's becomes
  // "it's", while text with both takes single quotes and a backslash before each single one
  // inside.
  const char quote = has_single && !has_double ? '"' : '\'';
  if (bytes) out += 'b';
  out += quote;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    const auto c = static_cast<unsigned char>(ch);
    // This test comes before control_at, which would take the bytes C2 85 for one two-byte control
    // character; in binary each is a byte of its own, shown as \xc2\x85.
    if (bytes && c >= 0x80) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else if (const std::size_t n = control_at(s.substr(i)); n > 0) {
      append_control(out, s.substr(i, n));
      i += n - 1;
    } else if (c == '\\' || c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  out += quote;
}

void append_real(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  // to_chars gives the shortest text that reads back as the same double, whatever the locale: 2.0
  // comes out as 2 and gains .0 below to look unlike an integer, while 1e+30 has an e and stays.
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_timestamp(std::string& out, std::string_view s) {
  // Year, month, day, and where there is a time: hours, minutes, seconds
  // and microseconds.
  long parts[7] = {0, 0, 0, 0, 0, 0, 0};
  int n = 0;
  std::size_t i = 0;
  // Each round skips to the next digit and takes one number, so the kind of separator doesn't
  // matter: 2024-01-04 gives 2024, 1 and 4 with n = 3, which is shown as a date.
  while (i < s.size() && n < 6) {
    while (i < s.size() && (s[i] < '0' || s[i] > '9')) ++i;
    long v = 0;
    bool any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0'), any = true;
    if (any) parts[n++] = v;
    // The fraction is scaled to six digits: .5 becomes 500000, and digits past the sixth are
    // dropped.
    if (n == 6 && i < s.size() && s[i] == '.') {
      ++i;
      long micro = 0;
      int digits = 0;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (digits < 6) micro = micro * 10 + (s[i] - '0'), ++digits;
      for (; digits < 6; ++digits) micro *= 10;
      parts[6] = micro;
    }
  }
  char buf[128];
  if (n <= 3) {
    std::snprintf(buf, sizeof buf, "datetime.date(%ld, %ld, %ld)", parts[0], parts[1], parts[2]);
  } else if (parts[6]) {
    std::snprintf(buf, sizeof buf, "datetime.datetime(%ld, %ld, %ld, %ld, %ld, %ld, %ld)", parts[0], parts[1], parts[2],
                  parts[3], parts[4], parts[5], parts[6]);
  } else {
    std::snprintf(buf, sizeof buf, "datetime.datetime(%ld, %ld, %ld, %ld, %ld, %ld)", parts[0], parts[1], parts[2],
                  parts[3], parts[4], parts[5]);
  }
  out += buf;
}

void append_scalar(std::string& out, const Node& n) {
  switch (n.kind) {
    case Kind::Null:
      out += "None";
      break;
    case Kind::Bool:
      out += n.boolean ? "True" : "False";
      break;
    case Kind::Int:
      // A big integer has no value in n.integer; its written text is shown instead, without
      // underscores and plus sign.
      if (n.flags & FLAG_BIG_INT) {
        for (const char c : n.text)
          if (c != '_' && c != '+') out += c;
      } else {
        out += std::to_string(n.integer);
      }
      break;
    case Kind::Float:
      append_real(out, n.real);
      break;
    case Kind::Timestamp:
      append_timestamp(out, n.text);
      break;
    case Kind::Text:
      append_quoted(out, n.text, false);
      break;
    case Kind::Binary:
      append_quoted(out, n.text, true);
      break;
    default:
      break;
  }
}

// One collection being written: the nodes to show in order, the text
// around them, and how far the writing has come.
struct Frame {
  std::vector<std::uint32_t> children;
  std::string_view close;
  bool key_value = false;  // children alternate key, value
  bool tuples = false;     // children are one-pair mappings shown as (key, value)
  std::size_t next = 0;
};

}  // namespace

// The length in bytes of the control character that text starts with, or 0: one for 00 to 1F and
// 7F, two for U+0080 to U+009F, which UTF-8 writes as C2 and a second byte from 80 to 9F.
std::size_t control_at(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && text.size() > 1 && static_cast<unsigned char>(text[1]) >= 0x80 &&
      static_cast<unsigned char>(text[1]) <= 0x9F)
    return 2;
  return 0;
}

void append_control(std::string& out, std::string_view control) {
  const auto c = static_cast<unsigned char>(control.back());
  char hex[8];
  if (control.size() == 2) {
    std::snprintf(hex, sizeof hex, "\\u%04x", c);
    out += hex;
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else if (c == '\t') {
    out += "\\t";
  } else {
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = control_at(text.substr(i));
    if (n > 0) {
      append_control(out, text.substr(i, n));
      i += n;
      continue;
    }
    // Doubling the backslash keeps a real backslash followed by n apart from an escaped line
    // break.
    if (text[i] == '\\') out += '\\';
    out += text[i++];
  }
  return out;
}

std::string escaped_path(std::string_view path) {
  std::string out;
  // Escapes the parts between separators and puts the separators back as they are, so a backslash
  // that separates isn't doubled.
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find(platform::SEP, start);
    out += escaped(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    out += platform::SEP;
    start = end + 1;
  }
}

std::string catalogue_error_line(std::string_view path, std::string_view reason) {
  const std::string which = path.empty() ? "the built-in catalogue" : "catalogue \"" + escaped_path(path) + "\"";
  return "can't load " + which + ": " + escaped(reason.empty() ? "unknown error" : reason);
}

std::string display_value(const Document& doc, const Node& root, std::size_t limit) {
  std::string out;
  std::vector<Frame> stack;
  // A mapping reached many times through aliases is folded only once.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> folded;

  // Writes a scalar at once; for a collection it writes the opening bracket and pushes a frame,
  // whose children the loop below writes.
  auto open = [&](const Node& n) {
    if (n.kind != Kind::Seq && n.kind != Kind::Map) {
      append_scalar(out, n);
      return;
    }
    Frame f;
    if (n.kind == Kind::Map) {
      const std::uint32_t id = doc.id_of(n);
      auto it = folded.find(id);
      if (it == folded.end()) it = folded.emplace(id, fold_repeated_keys(doc, doc.pairs(n))).first;
      const std::vector<std::uint32_t>& pairs = it->second;
      if (n.flags & FLAG_SET) {
        // Pairs alternate key and value, so every second id is a member of the set. An empty set
        // is written set(), since {} is an empty mapping.
        for (std::size_t i = 0; i < pairs.size(); i += 2) f.children.push_back(pairs[i]);
        out += pairs.empty() ? "set(" : "{";
        f.close = pairs.empty() ? ")" : "}";
      } else {
        f.children = pairs;
        f.key_value = true;
        out += '{';
        f.close = "}";
      }
    } else if (n.flags & FLAG_PAIRS) {
      const auto items = doc.items(n);
      f.children.assign(items.begin(), items.end());
      f.tuples = true;
      out += '[';
      f.close = "]";
    } else {
      const auto items = doc.items(n);
      f.children.assign(items.begin(), items.end());
      out += '[';
      f.close = "]";
    }
    stack.push_back(std::move(f));
  };

  open(root);
  while (!stack.empty()) {
    // Tested before each step, so the text may pass the limit by what one step adds, and brackets
    // still open stay unclosed. A scalar root has no frame and is never cut.
    if (out.size() > limit) {
      out += "...";
      break;
    }
    // A push onto the stack can move the frames, so f must not be used after one; each push below
    // ends the round.
    Frame& f = stack.back();
    if (f.next >= f.children.size()) {
      out += f.close;
      stack.pop_back();
      continue;
    }
    const std::size_t at = f.next++;
    // With key_value, odd positions hold values: the children k1, v1, k2, v2 give k1: v1, k2: v2.
    if (at > 0) out += f.key_value && at % 2 == 1 ? ": " : ", ";
    const Node& child = doc.at(f.children[at]);
    if (f.tuples) {
      // Loading checked that each item of such a sequence is a mapping of exactly one pair, so
      // kv[0] and kv[1] exist.
      const auto kv = doc.pairs(child);
      out += '(';
      stack.push_back(Frame{{kv[0], kv[1]}, ")", false, false, 0});
      continue;
    }
    open(child);
  }
  return out;
}

}  // namespace shelvix
