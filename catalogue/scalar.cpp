// A hand-written classifier: one pass over the characters, dispatched on
// the first one, so that the common case (text such as titles) costs a
// character test or two and nothing is allocated.
#include "scalar.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace shelvix {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// yes, Yes, YES: the lower-case word, capitalised, or all upper case.
bool is_word(std::string_view s, std::string_view lower) {
  // Equal length also guarantees that s[0] exists, as no caller passes an empty word.
  if (s.size() != lower.size()) return false;
  if (s == lower) return true;
  // An exact lower-case match has returned already, so the first letter must now be upper case.
  // "Yes" and "YES" then pass on the rest of the letters, while "yES" stops here and "YeS" fails
  // both tests below.
  if (s[0] != lower[0] - 'a' + 'A') return false;
  const std::string_view rest = s.substr(1);
  bool all_lower = true, all_upper = true;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char l = lower[i + 1];
    all_lower = all_lower && rest[i] == l;
    all_upper = all_upper && rest[i] == l - 'a' + 'A';
  }
  return all_lower || all_upper;
}

// Any character that is no digit gives 99, above every base used here, so the one test `d >= base`
// in parse_digits refuses both stray characters and digits too high for the base.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Digits of one base with underscores between them; at least one digit.
// Sets `big` when the magnitude passes 64 bits.
bool parse_digits(std::string_view s, int base, std::uint64_t& value, bool& big) {
  value = 0;
  bool any = false;
  for (const char c : s) {
    if (c == '_') continue;
    const int d = digit_value(c);
    if (d >= base) return false;
    any = true;
    // Asks before multiplying whether value * base + d would pass the 64-bit maximum. Once `big`
    // is set it stays set, and `value` wraps round and means nothing from then on.
    if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / static_cast<unsigned>(base))
      big = true;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  return any;
}

// A negative number may be one larger in magnitude than a positive one: 9223372036854775808 fits
// with a minus and is big without. A big number is still Kind::Int and still a success, but
// `integer` keeps its 0, so callers must look at `big` first.
bool set_integer(bool negative, std::uint64_t magnitude, bool big, ScalarValue& out) {
  out.kind = Kind::Int;
  constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (big || magnitude > limit + (negative ? 1 : 0)) {
    out.big = true;
    return true;
  }
  // Negated while unsigned, since the magnitude 2^63 has no positive int64_t to negate.
  out.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// Base-60 groups after the first: ":" then [0-5]?[0-9].
bool parse_sexagesimal_tail(std::string_view s, std::uint64_t& value, bool& big, std::size_t& used) {
  // `value` comes in holding the first group, and each further one multiplies it by 60: 190:20:30
  // goes 190, 11420, 685230. `used` tells the caller how much was read, so that it can decide what
  // may follow.
  used = 0;
  bool any = false;
  while (used < s.size() && s[used] == ':') {
    std::size_t i = used + 1;
    std::size_t n = 0;
    while (i + n < s.size() && is_digit(s[i + n]) && n < 2) ++n;
    // At most two digits are taken, and two must not pass 59, so 1:60 fails. A third digit is left
    // unread, for the caller to refuse.
    if (n == 0 || (n == 2 && s[i] > '5')) return false;
    const unsigned group =
        n == 1 ? static_cast<unsigned>(s[i] - '0') : static_cast<unsigned>((s[i] - '0') * 10 + (s[i + 1] - '0'));
    if (value > (std::numeric_limits<std::uint64_t>::max() - group) / 60) big = true;
    value = value * 60 + group;
    used = i + n;
    any = true;
  }
  return any;
}

// Integers after an optional sign.
bool parse_integer_body(std::string_view s, bool negative, ScalarValue& out) {
  std::uint64_t value = 0;
  bool big = false;
  // The text must not be empty: s[0] is read below without a test. A bare "0x" or "0b" fails, as
  // parse_digits wants at least one digit.
  if (s.size() >= 2 && s[0] == '0' && s[1] == 'b')
    return parse_digits(s.substr(2), 2, value, big) && set_integer(negative, value, big, out);
  if (s.size() >= 2 && s[0] == '0' && s[1] == 'x')
    return parse_digits(s.substr(2), 16, value, big) && set_integer(negative, value, big, out);
  if (s == "0") return set_integer(negative, 0, false, out);
  // 010 is 8, while 08 is refused here and ends up as text unless a point makes it a float.
  if (s[0] == '0') {
    // Leading zero: octal digits only (an underscore alone still means 0).
    if (s.find_first_not_of("01234567_", 1) != std::string_view::npos) return false;
    parse_digits(s, 8, value, big);
    return set_integer(negative, value, big, out);
  }
  if (s[0] < '1' || s[0] > '9') return false;
  const std::size_t colon = s.find(':');
  const std::string_view head = s.substr(0, colon);
  if (head.find_first_not_of("0123456789_") != std::string_view::npos) return false;
  parse_digits(head, 10, value, big);
  if (colon == std::string_view::npos) return set_integer(negative, value, big, out);
  std::size_t used = 0;
  // The groups must reach the end of the text. In 20:30.15 they stop at the point, so this fails
  // and parse_float_body gets its turn.
  if (!parse_sexagesimal_tail(s.substr(colon), value, big, used) || colon + used != s.size()) return false;
  return set_integer(negative, value, big, out);
}

// Decimal text without underscores into a double.
bool to_double(std::string_view s, double& out) {
  char buf[128];
  std::size_t n = 0;
  std::string long_form;
  for (const char c : s) {
    if (c == '_') continue;
    // The count goes on when the buffer is full, so `n` is the whole length without underscores
    // and shows whether the text needs the longer copy.
    if (n < sizeof buf) buf[n] = c;
    ++n;
  }
  const char* begin = buf;
  if (n > sizeof buf) {
    for (const char c : s)
      if (c != '_') long_form += c;
    begin = long_form.data();
  }
  const auto res = std::from_chars(begin, begin + n, out);
  // All the text must be used up, and a number out of a double's range fails too, so a plain
  // 1.0e+999 is typed as text.
  return res.ec == std::errc() && res.ptr == begin + n;
}

// ([0-9][0-9_]*)?\.[0-9_]*([eE][-+][0-9]+)? with at least one digit, or the
// base-60 form [0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]*, after an optional sign.
bool parse_float_body(std::string_view s, bool negative, ScalarValue& out) {
  std::size_t i = 0;
  if (is_digit(s[0]))
    while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) ++i;
  double value = 0;
  // Base 60: 20:30.15 gives a whole part of 20 * 60 + 30 = 1230, to which the fraction is added
  // for 1230.15.
  if (i > 0 && i < s.size() && s[i] == ':') {
    std::uint64_t whole = 0;
    bool big = false;
    parse_digits(s.substr(0, i), 10, whole, big);
    std::size_t used = 0;
    if (!parse_sexagesimal_tail(s.substr(i), whole, big, used)) return false;
    i += used;
    if (i >= s.size() || s[i] != '.') return false;
    const std::string_view frac = s.substr(i + 1);
    if (frac.find_first_not_of("0123456789_") != std::string_view::npos) return false;
    // The fraction is parsed as a number of its own, "0." and its digits. Digits past the 78 that
    // fit are dropped; a double holds about 17 significant ones.
    char buf[80] = "0.";
    std::size_t n = 2;
    for (const char c : frac)
      if (c != '_' && n < sizeof buf) buf[n++] = c;
    double part = 0;
    if (n > 2) std::from_chars(buf, buf + n, part);
    value = static_cast<double>(whole) + part;
  } else {
    // A point is required, so a plain 1e5 is text; parse_float_tagged takes it when it is tagged.
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
    while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) ++i;
    // Refuses "." and "._", which have the point but no digit.
    if (s.substr(0, i).find_first_of("0123456789") == std::string_view::npos) return false;
    if (i < s.size()) {
      // The exponent needs its sign.
      if ((s[i] != 'e' && s[i] != 'E') || i + 2 >= s.size() || (s[i + 1] != '+' && s[i + 1] != '-')) return false;
      if (s.find_first_not_of("0123456789", i + 2) != std::string_view::npos) return false;
    }
    if (!to_double(s, value)) return false;
  }
  out.kind = Kind::Float;
  out.real = negative ? -value : value;
  return true;
}

bool two_digits(std::string_view s, std::size_t at) {
  return at + 2 <= s.size() && is_digit(s[at]) && is_digit(s[at + 1]);
}

// One or two digits at `at`; advances it.
bool one_or_two_digits(std::string_view s, std::size_t& at) {
  if (at >= s.size() || !is_digit(s[at])) return false;
  ++at;
  if (at < s.size() && is_digit(s[at])) ++at;
  return true;
}

}  // namespace

// Checks the shape only, not the ranges: 2001-99-99 passes. The shortest date, 2001-1-1, has 8
// characters, so s[4] can be read once the size is tested.
bool is_timestamp(std::string_view s) {
  // yyyy-mm-dd, or yyyy-m-d followed by a time of day.
  if (s.size() < 8 || !two_digits(s, 0) || !two_digits(s, 2) || s[4] != '-') return false;
  if (s.size() == 10 && two_digits(s, 5) && s[7] == '-' && two_digits(s, 8)) return true;
  std::size_t i = 5;
  if (!one_or_two_digits(s, i) || i >= s.size() || s[i++] != '-' || !one_or_two_digits(s, i)) return false;
  // A date with a one-digit month or day counts only with a time after it, so 2001-1-1 alone is no
  // timestamp.
  if (i >= s.size()) return false;
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else {
    if (s[i] != ' ' && s[i] != '\t') return false;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  if (!one_or_two_digits(s, i) || i >= s.size() || s[i++] != ':' || !two_digits(s, i)) return false;
  i += 2;
  if (i >= s.size() || s[i++] != ':' || !two_digits(s, i)) return false;
  i += 2;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i == s.size()) return true;
  if (s[i] == 'Z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  ++i;
  // The zone is hours with optional minutes: +5, +05 and +05:30 pass, +0530 doesn't, for want of
  // the colon.
  if (!one_or_two_digits(s, i)) return false;
  if (i == s.size()) return true;
  if (s[i++] != ':' || !two_digits(s, i)) return false;
  return i + 2 == s.size();
}

ScalarValue type_plain_scalar(std::string_view s) {
  // Starts as Kind::Text, so each return below that sets no kind means text.
  ScalarValue out;
  if (s.empty()) {
    out.kind = Kind::Null;
    return out;
  }
  switch (s[0]) {
    case '~':
      if (s.size() == 1) out.kind = Kind::Null;
      return out;
    case 'n':
    case 'N':
      if (is_word(s, "null"))
        out.kind = Kind::Null;
      else if (is_word(s, "no"))
        out.kind = Kind::Bool, out.boolean = false;
      return out;
    case 'y':
    case 'Y':
      // Whole words only: a lone y or n stays text.
      if (is_word(s, "yes")) out.kind = Kind::Bool, out.boolean = true;
      return out;
    case 't':
    case 'T':
      if (is_word(s, "true")) out.kind = Kind::Bool, out.boolean = true;
      return out;
    case 'f':
    case 'F':
      if (is_word(s, "false")) out.kind = Kind::Bool, out.boolean = false;
      return out;
    case 'o':
    case 'O':
      if (is_word(s, "on"))
        out.kind = Kind::Bool, out.boolean = true;
      else if (is_word(s, "off"))
        out.kind = Kind::Bool, out.boolean = false;
      return out;
    case '.':
    case '+':
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      break;
    default:
      return out;
  }
  // Numbers, infinities, not-a-number and timestamps.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    out.kind = Kind::Float;
    out.real = std::numeric_limits<double>::quiet_NaN();
    return out;
  }
  const bool negative = s[0] == '-';
  const std::string_view body = (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
  if (body.empty()) return out;
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    out.kind = Kind::Float;
    out.real = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return out;
  }
  // An integer must use up the whole text, so what fails here may still be a float or a date:
  // 2001-12-14 fails both number forms at its first '-' and reaches is_timestamp.
  if (is_digit(body[0]) && parse_integer_body(body, negative, out)) return out;
  out = ScalarValue{};
  if (parse_float_body(body, negative, out)) return out;
  out = ScalarValue{};
  // The two views start at the same character only when no sign was cut off.
  if (body.data() == s.data() && is_timestamp(s)) out.kind = Kind::Timestamp;
  return out;
}

// True also for an integer too large for 64 bits, with `big` set. Only integer forms pass: 1.0 is
// refused.
bool parse_int_tagged(std::string_view s, ScalarValue& out) {
  out = ScalarValue{};
  const bool negative = !s.empty() && s[0] == '-';
  const std::string_view body = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? s.substr(1) : s;
  return !body.empty() && is_digit(body[0]) && parse_integer_body(body, negative, out);
}

bool parse_float_tagged(std::string_view s, ScalarValue& out) {
  out = type_plain_scalar(s);
  if (out.kind == Kind::Float) return true;
  // An integer form counts by its value, so 0x10 becomes 16.0. A big one has no usable `integer`
  // and is read again below as decimal text.
  if (out.kind == Kind::Int && !out.big) {
    out.kind = Kind::Float;
    out.real = static_cast<double>(out.integer);
    return true;
  }
  // A tagged float also takes exponents without a point, such as 1e5.
  out = ScalarValue{};
  double value = 0;
  // The character test also keeps out "inf" and "nan", which from_chars would accept.
  if (s.empty() || s.find_first_not_of("0123456789_+-.eE") != std::string_view::npos) return false;
  // from_chars takes a leading '-' but no '+', so only the plus is cut.
  const std::string_view body = s[0] == '+' ? s.substr(1) : s;
  if (!to_double(body, value)) return false;
  out.kind = Kind::Float;
  out.real = value;
  return true;
}

bool parse_bool_tagged(std::string_view s, ScalarValue& out) {
  // On false, `out` keeps whatever other type the text had.
  out = type_plain_scalar(s);
  return out.kind == Kind::Bool;
}

}  // namespace shelvix
