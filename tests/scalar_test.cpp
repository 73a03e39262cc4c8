// Typing of scalars: the implicit rules for plain scalars, explicit tags,
// and the scalar styles that are always text.
#include "scalar.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

#include "catalogue/document.h"

namespace shelvix {
namespace {

// Names NaN and the infinities itself, so NaN can be compared as text although it never equals
// itself. Other values go through to_chars without a precision, which gives the shortest digits
// that read back as the same double: 2014.08 stays "2014.08" and 1.0 becomes "1".
std::string describe_real(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The shortest form of a double takes at most 24 characters, so the buffer can't run out and
  // res.ec needs no look.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// One word for the type, then the value where it has one, so that a whole
// typing compares in one assertion.
std::string describe(const ScalarValue& v) {
  switch (v.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return v.boolean ? "bool true" : "bool false";
    case Kind::Int:
      // The number itself is left out once `big` is set, so such a case proves only that the value
      // was seen as too large: 9223372036854775807 prints in full, one more gives "int big".
      return v.big ? "int big" : "int " + std::to_string(v.integer);
    case Kind::Float:
      return "float " + describe_real(v.real);
    case Kind::Timestamp:
      return "timestamp";
    case Kind::Text:
      return "text";
    default:
      return "other";
  }
}

// The counterpart for parsed nodes also shows the text of timestamps, strings and binaries, so
// those cases check content as well as type. Sequences and mappings show only their kind and flag;
// a wrong child would go unnoticed here.
std::string describe(const Node& n) {
  switch (n.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return n.boolean ? "bool true" : "bool false";
    case Kind::Int:
      return n.flags & FLAG_BIG_INT ? "int big" : "int " + std::to_string(n.integer);
    case Kind::Float:
      return "float " + describe_real(n.real);
    case Kind::Timestamp:
      return "timestamp " + std::string(n.text);
    case Kind::Text:
      return "text " + std::string(n.text);
    case Kind::Binary:
      return "binary " + std::string(n.text);
    case Kind::Seq:
      return n.flags & FLAG_PAIRS ? "pairs" : "seq";
    case Kind::Map:
      return n.flags & FLAG_SET ? "set" : "map";
  }
  // Reached only by a kind that has no case above; the switch has no default of its own.
  return "other";
}

// Feeds each text straight to type_plain_scalar, with no document around it. A leading 0 means
// octal, so "012" is 1*8 + 2 = 10, while "08" has a digit octal lacks and stays text. Colons mean
// base 60: "190:20:30" is 190*3600 + 20*60 + 30 = 685230, and "1:60" is text because a part after
// the first must stay below 60. Underscores between digits are dropped, and an integer beyond 64
// signed bits is still an integer, only big.
TEST(ScalarTest, PlainScalars) {
  struct {
    const char* text;
    const char* typed;
  } cases[] = {
      // null
      {"", "null"},
      {"~", "null"},
      {"null", "null"},
      {"Null", "null"},
      {"NULL", "null"},
      {"nULL", "text"},
      {"~~", "text"},
      {"None", "text"},
      // booleans in their three spellings, and near misses
      {"yes", "bool true"},
      {"Yes", "bool true"},
      {"YES", "bool true"},
      {"no", "bool false"},
      {"No", "bool false"},
      {"NO", "bool false"},
      {"true", "bool true"},
      {"True", "bool true"},
      {"TRUE", "bool true"},
      {"false", "bool false"},
      {"False", "bool false"},
      {"FALSE", "bool false"},
      {"on", "bool true"},
      {"On", "bool true"},
      {"ON", "bool true"},
      {"off", "bool false"},
      {"Off", "bool false"},
      {"OFF", "bool false"},
      {"yEs", "text"},
      {"YeS", "text"},
      {"oN", "text"},
      {"y", "text"},
      {"n", "text"},
      {"yess", "text"},
      // integers
      {"0", "int 0"},
      {"1990", "int 1990"},
      {"+12", "int 12"},
      {"-12", "int -12"},
      {"-0", "int 0"},
      {"012", "int 10"},
      {"-012", "int -10"},
      {"0_7", "int 7"},
      {"08", "text"},
      {"0129", "text"},
      {"0x1F", "int 31"},
      {"0x_ff", "int 255"},
      {"-0x10", "int -16"},
      {"0X10", "text"},
      {"0x", "text"},
      {"0xg", "text"},
      {"0b1010", "int 10"},
      {"0b102", "text"},
      {"1:30", "int 90"},
      {"-1:30", "int -90"},
      {"190:20:30", "int 685230"},
      {"1:5", "int 65"},
      {"1:60", "text"},
      {"1:305", "text"},
      {"01:30", "text"},
      {"1_000", "int 1000"},
      {"9223372036854775807", "int 9223372036854775807"},
      {"-9223372036854775808", "int -9223372036854775808"},
      {"9223372036854775808", "int big"},
      {"123456789012345678901234567890", "int big"},
      {"0xFFFFFFFFFFFFFFFFFF", "int big"},
      // floating point
      {"2014.08", "float 2014.08"},
      {"1.", "float 1"},
      {".5", "float 0.5"},
      {"-.5", "float -0.5"},
      {"+1.5", "float 1.5"},
      {"0.25", "float 0.25"},
      {"09.5", "float 9.5"},
      {"1_000.5", "float 1000.5"},
      {"1.0e+3", "float 1000"},
      {"1.0E-3", "float 0.001"},
      {"1.e+3", "float 1000"},
      {"1.0e3", "text"},
      {"1e+3", "text"},
      {"1.0e+", "text"},
      {".", "text"},
      {"1.2.3", "text"},
      {".inf", "float inf"},
      {".Inf", "float inf"},
      {".INF", "float inf"},
      {"+.inf", "float inf"},
      {"-.INF", "float -inf"},
      {".iNf", "text"},
      {"inf", "text"},
      {".nan", "float nan"},
      {".NaN", "float nan"},
      {".NAN", "float nan"},
      {"-.nan", "text"},
      {"1:30.5", "float 90.5"},
      {"-1:30.", "float -90"},
      // timestamps
      {"2024-01-04", "timestamp"},
      {"2001-12-14t21:59:43.10-05:00", "timestamp"},
      {"2001-12-14 21:59:43.10 -5", "timestamp"},
      {"2001-12-14T21:59:43Z", "timestamp"},
      {"2001-1-4 1:59:43", "timestamp"},
      {"2024-1-4", "text"},
      {"2024-01-04T", "text"},
      {"-2024-01-04", "text"},
      {"1985-1986", "text"},
      // text
      {"1985 (UK), 1986 (Japan)", "text"},
      {"-", "text"},
      {"+", "text"},
      {"16kB", "text"},
      {"1 or 2 (alternately)", "text"},
      {"d5ab2df76c5282245ee1c1f9add623e58bdd3b9d", "text"},
      {"3610a686", "text"},
      {"<<", "text"},
  };
  // The floating-point rows need a dot, and an exponent needs its sign: "1.0e+3" is 1000, but
  // "1.0e3" and "1e+3" are text. A date alone needs two-digit month and day, so "2024-1-4" is
  // text, while "2001-1-4 1:59:43" passes because a time follows.
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which input a
    // failure belongs to.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.typed, describe(type_plain_scalar(c.text)));
  }
}

// The one value under the key `v` of a parsed document.
std::string typed_value(const std::string& yaml) {
  // The description is built as a string of its own while `doc` is still alive, so the caller
  // holds nothing that points into the document.
  const Document doc = Document::parse(yaml);
  const Node* v = doc.find(doc.root(), "v");
  // "missing" matches no expected typing, so an absent key fails the comparison instead of
  // dereferencing null.
  return v ? describe(*v) : "missing";
}

// A tag decides the type whatever the quoting: !!int turns the quoted "0x10" into 16, and !!str
// keeps 123 as text. !!float also takes forms the plain rules leave as text or integer, such as
// '15e2' and 1. Binary nodes hold the decoded bytes, with blanks and line breaks in the base64
// skipped, and !!omap and !!pairs share one flag, so both read "pairs".
TEST(ScalarTest, ExplicitTags) {
  struct {
    const char* yaml;
    const char* typed;
  } cases[] = {
      {"v: !!str 123", "text 123"},
      {"v: !!str", "text "},
      {"v: ! 123", "text 123"},
      {"v: !!int \"0x10\"", "int 16"},
      {"v: !!int -012", "int -10"},
      {"v: !!float 1", "float 1"},
      {"v: !!float '15e2'", "float 1500"},
      {"v: !!float -.inf", "float -inf"},
      {"v: !!bool 'yes'", "bool true"},
      {"v: !!bool Off", "bool false"},
      {"v: !!null ''", "null"},
      {"v: !!timestamp 2024-01-04", "timestamp 2024-01-04"},
      {"v: !!timestamp '2001-12-14 21:59:43.10 -5'", "timestamp 2001-12-14 21:59:43.10 -5"},
      {"v: !!binary SGVs bG8=", "binary Hello"},
      {"v: !!binary |\n  SGVs\n  bG8=\n", "binary Hello"},
      {"v: !!seq [1]", "seq"},
      {"v: !!map {a: 1}", "map"},
      {"v: !!omap [a: 1, b: 2]", "pairs"},
      {"v: !!pairs [a: 1, a: 2]", "pairs"},
      {"v: !!set {a, b}", "set"},
      {"v: !<tag:yaml.org,2002:int> 7", "int 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(c.typed, typed_value(c.yaml));
  }
}

// A tag is a demand, not a hint: content that doesn't fit it is an error and never falls back to
// text. The cases cover bad scalars, base64 that goes on after its padding, tags on the wrong kind
// of node, pair lists whose items aren't single pairs, and unknown tags, also on the root or
// through a %TAG handle.
TEST(ScalarTest, TagThatDoesNotFitOrIsUnknownFails) {
  const char* cases[] = {
      "v: !!int 1.5",
      "v: !!int abc",
      "v: !!int ''",
      "v: !!float abc",
      "v: !!float ''",
      "v: !!bool maybe",
      "v: !!bool 1",
      "v: !!timestamp yesterday",
      "v: !!binary '@@@'",
      "v: !!binary 'SGk=SGk='",
      "v: !!seq {a: 1}",
      "v: !!map [1]",
      "v: !!str [1]",
      "v: !!int [1]",
      "v: !!set [a]",
      "v: !!omap [a, b]",
      "v: !!pairs [{a: 1, b: 2}]",
      "v: !!merge x",
      "v: !!python/object x",
      "v: !!python/object:os.system {a: 1}",
      "v: !foo x",
      "v: !foo [x]",
      "!foo {v: 1}",
      "%TAG !e! tag:example.com,2000:\n---\nv: !e!thing x",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    // The error must come from parse itself, before any node is looked up, and an exception of
    // another type fails the case too.
    EXPECT_THROW(Document::parse(c), DocumentError);
  }
}

// Each content here would be an integer, boolean, null, date or float if plain, apart from the
// empty one, which would be null. The block cases also pin the line ending: "|" and ">" keep one
// final newline, while "|-" drops it.
TEST(ScalarTest, QuotedAndBlockScalarsAreText) {
  struct {
    const char* yaml;
    const char* typed;
  } cases[] = {
      {"v: '123'", "text 123"},
      {"v: \"yes\"", "text yes"},
      {"v: 'null'", "text null"},
      {"v: ''", "text "},
      {"v: \"2024-01-04\"", "text 2024-01-04"},
      {"v: |\n  123\n", "text 123\n"},
      {"v: >\n  no\n", "text no\n"},
      {"v: |-\n  1.5\n", "text 1.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(c.typed, typed_value(c.yaml));
  }
}

// A hash opens a comment only after a blank. So "#25" cuts the unquoted name short, and the blank
// before it goes too, while "C#.rom" stays whole and quotes protect the hash. A value that is
// nothing but a comment is null.
TEST(ScalarTest, BlankAndHashStartAComment) {
  struct {
    const char* yaml;
    const char* typed;
  } cases[] = {
      {"v: Spirit Power (Disc Station #25).rom", "text Spirit Power (Disc Station"},
      {"v: 1990 # the year", "int 1990"},
      {"v: # nothing", "null"},
      {"v: C#.rom", "text C#.rom"},
      {"v: \"Disc Station #25\"", "text Disc Station #25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(c.typed, typed_value(c.yaml));
  }
}

}  // namespace
}  // namespace shelvix
