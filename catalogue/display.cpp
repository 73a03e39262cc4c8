// Shows a loaded value in a notation where every type looks different:
// 'text', 2024, 1.5, True, None, datetime.date(2024, 1, 4), b'bytes',
// [items] and {key: value}. The walk keeps its own stack, since aliases
// can make a value far deeper than its text, and stops after a megabyte,
// since they can also make it far larger.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue.h"

namespace shelvix {
namespace {

constexpr std::size_t MAX_DISPLAY = 1 << 20;

void append_quoted(std::string& out, std::string_view s, bool bytes) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  if (bytes) out += 'b';
  out += quote;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (bytes && c >= 0x80)) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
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
  while (i < s.size() && n < 6) {
    while (i < s.size() && (s[i] < '0' || s[i] > '9')) ++i;
    long v = 0;
    bool any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0'), any = true;
    if (any) parts[n++] = v;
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
  char buf[96];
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
    case Kind::Null: out += "None"; break;
    case Kind::Bool: out += n.boolean ? "True" : "False"; break;
    case Kind::Int:
      if (n.flags & FLAG_BIG_INT) {
        for (const char c : n.text)
          if (c != '_' && c != '+') out += c;
      } else {
        out += std::to_string(n.integer);
      }
      break;
    case Kind::Float: append_real(out, n.real); break;
    case Kind::Timestamp: append_timestamp(out, n.text); break;
    case Kind::Text: append_quoted(out, n.text, false); break;
    case Kind::Binary: append_quoted(out, n.text, true); break;
    default: break;
  }
}

}  // namespace

std::string display_value(const Document& doc, const Node& root) {
  // Each frame is a collection being written: its children (for mappings
  // with repeated keys folded) and how far the writing has come.
  struct Frame {
    const Node* node;
    std::vector<std::uint32_t> children;
    std::size_t next = 0;
  };
  std::string out;
  std::vector<Frame> stack;

  auto open = [&](const Node& n) {
    if (n.kind != Kind::Seq && n.kind != Kind::Map) {
      append_scalar(out, n);
      return;
    }
    Frame f{&n, {}, 0};
    if (n.kind == Kind::Map) {
      f.children = fold_repeated_keys(doc, doc.pairs(n));
      if (n.flags & FLAG_SET) out += f.children.empty() ? "set(" : "{";
      else out += '{';
    } else {
      const auto items = doc.items(n);
      f.children.assign(items.begin(), items.end());
      out += '[';
    }
    stack.push_back(std::move(f));
  };

  open(root);
  while (!stack.empty()) {
    if (out.size() > MAX_DISPLAY) {
      out += "...";
      break;
    }
    Frame& f = stack.back();
    const bool is_map = f.node->kind == Kind::Map;
    const bool is_set = is_map && (f.node->flags & FLAG_SET);
    const bool is_pairs = !is_map && (f.node->flags & FLAG_PAIRS);
    const std::size_t step = is_map ? 2 : 1;
    if (f.next >= f.children.size()) {
      out += is_map ? (is_set && f.children.empty() ? ")" : "}") : "]";
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out += ", ";
    const std::size_t at = f.next;
    f.next += step;
    if (is_map) {
      // Keys are written whole here; a collection as a key is rare enough
      // to be shown through the same walk without its value interleaved.
      const Node& key = doc.at(f.children[at]);
      const Node& value = doc.at(f.children[at + 1]);
      if (key.kind == Kind::Seq || key.kind == Kind::Map) {
        out += display_value(doc, key);
      } else {
        append_scalar(out, key);
      }
      if (is_set) continue;
      out += ": ";
      open(value);
    } else if (is_pairs) {
      // One-pair mappings of !!omap and !!pairs show as (key, value).
      const Node& pair = doc.at(f.children[at]);
      const auto kv = doc.pairs(pair);
      out += '(';
      out += display_value(doc, doc.at(kv[0]));
      out += ", ";
      out += display_value(doc, doc.at(kv[1]));
      out += ')';
    } else {
      open(doc.at(f.children[at]));
    }
  }
  return out;
}

}  // namespace shelvix
