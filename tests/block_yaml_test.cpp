// The block style's reader against LibYAML: what it reads, LibYAML reads
// to the same events; what it leaves, LibYAML reads (or rejects) as ever.
#include "block_yaml.h"

#include <gtest/gtest.h>

#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/document.h"
#include "catalogue/yaml_writer.h"
#include "yaml_events.h"

namespace shelvix {
namespace {

using testing::block_yaml_events;
using testing::libyaml_events;

// The text is a std::string rather than a literal so that a case can be built at run time, as the
// key of 1100 letters is. The name serves only to label a failure.
struct Case {
  const char* name;
  std::string text;
};

// Each text must be accepted by the block reader and then give the same events as LibYAML.
// Agreement alone would not do: a reader that turned every text away would never disagree.
TEST(BlockYaml, ReadsItsStyleToLibYamlsEvents) {
  const Case cases[] = {
      {"catalogue entries",
       "---\n"
       "# A section\n"
       "- Folder longname: ~/Games 0\n"
       "  Folder name: ~/G0\n"
       "\n"
       "  Files:\n"
       "  - English title: \"Knight Quest\"\n"
       "    sha1: d1f0866b7a74ec1185d5ddb7f80a5a94d5ec153d\n"
       "    Name: KNIGHT.ROM\n"
       "    Release: 1986\n"
       "    Original Dump: \n"
       "    Remark:\n"
       "\n"
       "  - English title: \n"
       "\n"
       "- Folder name: ~/G1\n"
       "...\n"
       "# after the end\n"},
      {"folded text",
       "- comment: >\n"
       "    Two lines\n"
       "    that fold.\n"
       "\n"
       "    # a line of text, not a comment\n"
       "\n"
       "\n"
       "    two blank lines above, spaces after   \n"
       "\n"
       "  stripped: >- # a comment\n"
       "      no break at the end\n"
       "  last: >\n"
       "   at the end of the text"},
      {"quoted and escaped",
       "a: \"# not a comment\"   # a comment\n"
       "b: \"\\\"\\\\\\/\\0\\a\\b\\t\\n\\v\\f\\r\\e\\ \\N\\_\\L\\P\"\n"
       "c: \"\\x41\\xe9\\u00e9\\u30ca\\U0001F600\"\n"
       "d: \"\"\n"
       "e: \"  inner  spaces  \"\n"},
      {"plain scalars",
       "a: two  spaces   and trailing   \n"
       "b: a#b c:d http://x/y?z=1 # a comment\n"
       "c: ~\n"
       "key with spaces  : value\n"
       "\xe6\x97\xa5\xe6\x9c\xac: \xe3\x83\x8a\xe3\x82\xa4\xe3\x83\x88 \xf0\x9f\x98\x80\n"
       "1: 2.5\n"
       "<<: not merged, plain text\n"},
      {"nesting",
       "a:\n"
       "- b: 1\n"
       "  c:\n"
       "  - - x\n"
       "    - y\n"
       "  -\n"
       "  - []\n"
       "  - {}\n"
       "d:\n"
       "    e: f\n"
       "    g:\n"
       "      - h\n"
       "i: []\n"
       "j: {}   # empty\n"},
      {"sequences of sequences", "- - - a\n    - b\n  - c\n- d\n-\n- # nothing\n"},
      {"a mapping at the root, indented", "  a: 1\n  b:\n  c: 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional means that the reader left the text alone. Both results are asserted
    // before they are dereferenced below, and a failed assertion ends the whole test, so later
    // cases do not run.
    const auto block = block_yaml_events(c.text);
    ASSERT_TRUE(block.has_value()) << "the block reader left it to LibYAML";
    const auto libyaml = libyaml_events(c.text);
    ASSERT_TRUE(libyaml.has_value());
    EXPECT_EQ(*block, *libyaml);
  }
}

// Only the refusal is checked here, not what LibYAML makes of the text, since some of these are
// valid YAML and others are not. A change that widens the style has to move its case to the test
// above, where the events are compared.
TEST(BlockYaml, LeavesEverythingElseToLibYaml) {
  // Texts the reader would read wrongly if it read them line by line: each
  // continues a scalar, holds what the style has not, or is no YAML.
  const Case cases[] = {
      {"a plain scalar over two lines", "a: b\n  c\n"},
      {"a plain scalar over a blank line", "- a\n\n  b\n"},
      {"a value on the line below its key", "a:\n  b\n"},
      {"a quoted scalar over two lines", "a: \"b\n  c\"\n"},
      {"an escaped line break", "a: \"b\\\n  c\"\n"},
      {"an unknown escape", "a: \"\\q\"\n"},
      {"an escape of a surrogate", "a: \"\\ud800\"\n"},
      {"single quotes", "a: 'b'\n"},
      {"a quoted key", "\"a\": b\n"},
      {"a flow sequence", "a: [1, 2]\n"},
      {"a flow mapping", "a: {b: c}\n"},
      {"an anchor and an alias", "a: &x 1\nb: *x\n"},
      {"a tag", "a: !!str 1\n"},
      {"literal text", "a: |\n  x\n"},
      {"folded text kept", "a: >+\n  x\n\n"},
      {"folded text with an indentation indicator", "a: >2\n   x\n"},
      {"folded text with a deeper line", "a: >\n  x\n    y\n  z\n"},
      {"folded text after a blank line", "a: >\n\n  x\n"},
      {"folded text no deeper than its key", "a:\n  b: >\n  c: d\n"},
      {"a second document", "a: 1\n---\nb: 2\n"},
      {"a directive", "%YAML 1.1\n---\na: 1\n"},
      {"a tab", "a:\tb\n"},
      {"a carriage return", "a: b\r\nc: d\r\n"},
      {"a byte order mark",
       "\xef\xbb\xbf"
       "a: b\n"},
      {"a next line character",
       "a: b\xc2\x85"
       "c\n"},
      {"broken UTF-8", "a: \xc3(\n"},
      {"a colon in a value", "a: b: c\n"},
      {"a deeper key", "a: 1\n  b: 2\n"},
      {"a shallower key", "a:\n    b: 1\n  c: 2\n"},
      {"a sequence after a mapping", "a: b\n- c\n"},
      {"a scalar at the root", "just text\n"},
      {"nothing but comments", "---\n# nothing\n"},
      {"a key too long for LibYAML", std::string(1100, 'k') + ": v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An expectation rather than an assertion, so one text wrongly accepted does not hide the
    // cases after it.
    EXPECT_FALSE(block_yaml_events(c.text).has_value());
  }
}

// The fast path is worth having only if the catalogues users have take it.
TEST(BlockYaml, ReadsTheBuiltInCatalogueAndWhatTheConverterWrites) {
  const std::string builtin(DATABASE);
  const auto block = block_yaml_events(builtin);
  ASSERT_TRUE(block.has_value());
  // The optionals are compared whole. The block result is known to hold a value, so equality also
  // requires LibYAML to have read the text.
  EXPECT_EQ(block, libyaml_events(builtin));

  const Catalogue loaded = load_catalogue(builtin, {});
  // npos is the largest std::size_t, so the size limit does not cut the written text short.
  const std::string written = write_yaml(loaded.document, std::string::npos, {});
  const auto converted = block_yaml_events(written);
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(converted, libyaml_events(written));
}

// Where the block style's document fails, or the text leaves the style
// part of the way, the document and its error are LibYAML's reading's.
TEST(BlockYaml, DocumentsThatFailOnTheFastPathFailAsBefore) {
  const struct {
    const char* name;
    std::string text;
    // Null where only the type of the exception matters and its wording is left open.
    const char* error;
  } cases[] = {
      {"merge of a scalar", "- a: 1\n  <<: 2\n", "merge of a non-mapping"},
      {"nested too deeply",
       [] {
         std::string deep;
         // The bound is inclusive, so this writes MAX_NESTING + 1 dashes. Each opens a sequence
         // inside the one before, as "- - x" is two deep, which puts the text one level past the
         // limit.
         for (std::size_t i = 0; i <= MAX_NESTING; ++i) deep += "- ";
         return deep + "x\n";
       }(),
       "nested too deeply"},
      {"a syntax error after block lines", "- a: 1\n- b: [\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Document::parse(c.text);
      // Reached only if parsing returns. The failure is recorded without throwing, so the
      // remaining cases still run; an exception of another type passes the handler and fails the
      // test.
      ADD_FAILURE() << "parsed";
    } catch (const DocumentError& e) {
      if (c.error) {
        // Compares the characters of the messages, not the pointers.
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
  // Block lines, then a flow sequence: read whole by LibYAML.
  const Document doc = Document::parse("- a: 1\n- b: [x, y]\n");
  // The count must be settled before item 1 is indexed below. Two also shows that the entry ahead
  // of the flow sequence is in the document once, not once for each reader.
  ASSERT_EQ(doc.root().count, 2u);
  // Goes from the root's second item to its node, then looks up the key in that mapping.
  const Node* b = doc.find(doc.at(doc.items(doc.root())[1]), "b");
  ASSERT_NE(b, nullptr);
  // The two children are x and y, so the flow sequence arrived as a sequence and not as plain
  // text.
  EXPECT_EQ(b->count, 2u);
}

}  // namespace
}  // namespace shelvix
