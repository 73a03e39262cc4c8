// The catalogue loader: document shapes, anchors and merges, the hash
// index and its lookup, the "No SHA1 in:" report and the loading of a
// user catalogue file into the process-wide catalogue.
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/digests.h"
#include "catalogue/display.h"
#include "catalogue_text.h"
#include "crc32.h"
#include "platform/platform.h"
#include "sha1_two.h"
#include "temp_dir.h"

namespace shelvix {
namespace {

using test::FOLDER_HEADER;
using test::folder_of;
using test::md5_of;
using test::sha1_of;
using test::TempDir;

// The `Name` of a found entry, or "nothing".
std::string name_of(const Catalogue& cat, const Node* entry) {
  if (!entry) return "nothing";
  const Node* name = cat.document.find(*entry, "Name");
  // A result of "no name" means the entry was found but its Name is missing or isn't text, so a
  // failed comparison tells this apart from a lookup that found no entry.
  return name && name->kind == Kind::Text ? std::string(name->text) : "no name";
}

// A missing or non-integer value is recorded as a failure without ending the test. The -1 returned
// then equals none of the values the callers expect, which run from 0 to 9.
std::int64_t int_under(const Document& doc, const Node& map, std::string_view key) {
  const Node* v = doc.find(map, key);
  EXPECT_TRUE(v && v->kind == Kind::Int) << key;
  return v && v->kind == Kind::Int ? v->integer : -1;
}

TEST(CatalogueTest, AliasRefersToTheAnchoredNode) {
  const Document doc = Document::parse(
      "a: &entry {Name: A.ROM}\n"
      "b: *entry\n"
      "c: &text Puznic\n"
      "d: *text\n"
      "e: {Name: A.ROM}\n");
  const Node& root = doc.root();
  // The addresses are compared, not the contents: an alias gives the very node that its anchor
  // named, for a mapping and for a scalar alike.
  EXPECT_EQ(doc.find(root, "a"), doc.find(root, "b"));
  EXPECT_EQ(doc.find(root, "c"), doc.find(root, "d"));
  // The mapping under e has the same content as the one under a but was written out again, so it
  // is a node of its own.
  EXPECT_NE(doc.find(root, "a"), doc.find(root, "e"));
}

// The one entry is listed in two folders, first in full and then through *game. Both listings
// carry the same sha1, so whichever one the index keeps must lead to the same node.
TEST(CatalogueTest, AliasOfAFileEntryIsIndexedAsThatEntry) {
  const std::string sha1 = sha1_of("AAA");
  const Catalogue cat = load_catalogue(
      "- Folder name: f\n  Folder longname: f\n  Files:\n"
      "  - &game {sha1: " +
      sha1 +
      ", Name: GAME.ROM}\n"
      "- Files: [*game]\n");
  const Node* found = find_by_hash(cat.index, "AAA");
  ASSERT_NE(nullptr, found);
  // Sequence items are handed out as references into the document, and at() turns each into its
  // node. The expected address is thus reached by way of the tree, without the index.
  const Node& first_folder = cat.document.at(cat.document.items(cat.document.root())[0]);
  const Node* files = cat.document.find(first_folder, "Files");
  EXPECT_EQ(&cat.document.at(cat.document.items(*files)[0]), found);
}

TEST(CatalogueTest, AliasesThatCannotResolveFail) {
  // In turn: a name that is not anchored, an alias ahead of its anchor, and aliases inside the
  // node they name, directly in a sequence, as a mapping's value, and two sequences further down.
  // Accepting the last three would make the tree endless.
  const char* cases[] = {
      "a: *nowhere", "- *later\n- &later x", "&self [*self]", "&self {a: *self}", "a: &outer [1, [2, *outer]]",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(Document::parse(c), DocumentError);
  }
}

TEST(CatalogueTest, MergeKey) {
  const Document doc = Document::parse(
      "base: &base {x: 1, y: 2}\n"
      "other: &other {y: 3, z: 4}\n"
      "single: {<<: *base, y: 9}\n"
      "list: {<<: [*base, *other], w: 0}\n"
      "before: {y: 8, <<: *base}\n"
      "nested: {<<: {<<: *other, v: 5}}\n");
  const Node& root = doc.root();

  const Node& single = *doc.find(root, "single");
  // x comes from base and y is the mapping's own. A count of 2 shows that the overridden y is not
  // stored twice and that the merge key itself takes no place.
  EXPECT_EQ(2u, single.count);
  EXPECT_EQ(1, int_under(doc, single, "x"));
  EXPECT_EQ(9, int_under(doc, single, "y"));
  EXPECT_EQ(nullptr, doc.find(single, "<<"));

  // Of several merged mappings the first wins; own keys win over all.
  const Node& list = *doc.find(root, "list");
  // The four keys are w, x, y and z. Both merged mappings have a y, 2 in base and 3 in other, and
  // the 2 is kept because base stands first in the list.
  EXPECT_EQ(4u, list.count);
  EXPECT_EQ(1, int_under(doc, list, "x"));
  EXPECT_EQ(2, int_under(doc, list, "y"));
  EXPECT_EQ(4, int_under(doc, list, "z"));
  EXPECT_EQ(0, int_under(doc, list, "w"));

  // An own key wins even when it is written ahead of the merge: y stays 8 although base, with y:
  // 2, is merged after it.
  EXPECT_EQ(8, int_under(doc, *doc.find(root, "before"), "y"));

  // The merged mapping has a merge of its own, which must be resolved first for y: 3 to pass from
  // other through two levels.
  const Node& nested = *doc.find(root, "nested");
  EXPECT_EQ(3, int_under(doc, nested, "y"));
  EXPECT_EQ(5, int_under(doc, nested, "v"));

  // The merged mapping itself is left as it was.
  EXPECT_EQ(2, int_under(doc, *doc.find(root, "base"), "y"));
}

// Repeated short scalars share one node when loaded; each must still keep
// the type that its own style and tag give it, whichever came first.
TEST(CatalogueTest, RepeatedScalarsKeepTheirOwnTypes) {
  struct Case {
    const char* yaml;
    const char* shown;
  };
  // The same characters appear plain, quoted and tagged, in both orders. Sharing a node by text
  // alone would turn 'No' into False or No into 'No', depending on which came first. Keys count
  // too: a quoted '<<' is an ordinary key, and False and 'No' are two different keys of one
  // mapping.
  const Case cases[] = {
      {"{a: No, b: 'No', c: \"No\", d: !!str No, e: No}", "{'a': False, 'b': 'No', 'c': 'No', 'd': 'No', 'e': False}"},
      {"{a: 'No', b: No}", "{'a': 'No', 'b': False}"},
      {"{a: '1', b: 1, c: !!str 1, d: 0x1}", "{'a': '1', 'b': 1, 'c': '1', 'd': 1}"},
      {"{a: '', b: , c: ~, d: '~', e: null}", "{'a': '', 'b': None, 'c': None, 'd': '~', 'e': None}"},
      {"{a: x, b: &t x, c: *t, d: 'x'}", "{'a': 'x', 'b': 'x', 'c': 'x', 'd': 'x'}"},
      {"{'<<': {a: 1}, b: {<<: {a: 2}}}", "{'<<': {'a': 1}, 'b': {'a': 2}}"},
      {"{b: {<<: {a: 2}}, '<<': {a: 1}}", "{'b': {'a': 2}, '<<': {'a': 1}}"},
      {"{a: [No, 'No'], No: 'No', 'No': No}", "{'a': [False, 'No'], False: 'No', 'No': False}"},
  };
  for (const Case& c : cases) {
    const Document doc = Document::parse(c.yaml);
    // The displayed form shows the type as well as the text: quotes mark text, while False, None
    // and bare digits mark the other kinds.
    EXPECT_EQ(c.shown, display_value(doc, doc.root())) << c.yaml;
  }
}

TEST(CatalogueTest, ManyDistinctShortValuesAllLoad) {
  // More distinct short names than are ever shared: every entry must
  // still be found under its own name.
  std::vector<std::string> entries;
  // The content of entry i is the number i in decimal, so its sha1 and its Name are both distinct.
  // Genre is the same in all of them, which mixes one repeated value with thousands that occur
  // once.
  for (int i = 0; i < 6000; ++i)
    entries.push_back("{sha1: " + sha1_of(std::to_string(i)) + ", Name: N" + std::to_string(i) +
                      ".ROM, Genre: Puzzle}");
  const Catalogue cat = load_catalogue(folder_of(entries));
  // Samples both ends of the list and the entries just before and at 2048 and 4096, for instance
  // content "2047", which must give N2047.ROM.
  for (const int i : {0, 1, 2047, 2048, 4095, 4096, 5999})
    EXPECT_EQ("N" + std::to_string(i) + ".ROM", name_of(cat, find_by_hash(cat.index, std::to_string(i)))) << i;
}

TEST(CatalogueTest, ValuesLongerThanTheirSourceAreKeptWhole) {
  // \L (U+2028) is two bytes of source and three of UTF-8, so these values
  // are about half as long again as the text they come from.
  std::string yaml = "[";
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    yaml += std::string(i ? ", \"" : "\"") + "x";
    std::string value = "x";
    // The number of escapes grows from 4 to 37. The first value takes 9 bytes of source between
    // its quotes and 13 once decoded; the last takes 75 and 112. Space set aside by source length
    // alone would be too small for either.
    for (int k = 0; k < 4 + 3 * i; ++k) {
      yaml += "\\L";
      value += "\xE2\x80\xA8";
    }
    yaml += "\"";
    expected.push_back(value);
  }
  yaml += "]";
  const Document doc = Document::parse(yaml);
  const auto items = doc.items(doc.root());
  // The sizes must agree before the loop below, which uses the positions of items to index
  // expected.
  ASSERT_EQ(expected.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(expected[i], doc.at(items[i]).text) << i;
}

TEST(CatalogueTest, MergeOfANonMappingFails) {
  // A merge takes a mapping or a sequence of mappings. A number fails both on its own and inside a
  // sequence, and so does a sequence within the sequence, even an empty one.
  const char* cases[] = {"a: {<<: 1}", "a: {<<: [1]}", "a: {<<: [[]]}"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(Document::parse(c), DocumentError);
  }
}

// These texts go through load_catalogue, so failures of YAML syntax and of catalogue shape must
// both come out as DatabaseError, whereas the tests that call Document::parse directly expect
// DocumentError.
TEST(CatalogueTest, DocumentsThatFailToLoad) {
  struct {
    const char* what;
    std::string yaml;
  } cases[] = {
      {"two documents", "--- [a]\n--- [b]\n"},
      {"two documents after one end marker", "- a\n...\n---\n- b\n"},
      {"empty text", ""},
      {"comments and blank lines only", "# a catalogue\n\n   \n# nothing else\n"},
      {"document markers only", "---\n...\n"},
      {"unclosed flow sequence", "- [a, b\n"},
      {"bad indentation", "- Folder name: f\n Files: x\n  y: z\n"},
      {"tab as indentation", "- a:\n\t- b\n"},
      {"top level a mapping", "Files: [{sha1: abc}]\n"},
      {"top level text", "hello\n"},
      {"Files a non-empty scalar", "- Files: abc\n"},
      {"Files true", "- Files: yes\n"},
      {"Files a mapping", "- Files: {sha1: abc}\n"},
      {"file entry that is text", "- Files: [abc]\n"},
      {"file entry that is a sequence", "- Files: [[sha1, abc]]\n"},
      {"file entry that is null", "- Files:\n  -\n"},
      {"sha1 a sequence", folder_of({"{sha1: [abc]}"})},
      {"md5 a mapping", folder_of({"{md5: {a: b}}"})},
      {"crc32 a sequence", folder_of({"{crc32: [1]}"})},
      {"unknown tag in an entry", folder_of({"{Name: !rom A.ROM}"})},
      {"nesting of 100000 flow sequences", std::string(100000, '[')},
      {"nesting of 100000 flow mappings",
       [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "{a: ";
         return s;
       }()},
      {"nesting of 100000 block sequences",
       [] {
         // Unlike the two flow cases, whose brackets are left open, this text is well formed: each
         // "- " opens a sequence inside the one before. Depth is the only reason to refuse it, and
         // it has to end in an exception rather than in an exhausted stack.
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "- ";
         return s + "x\n";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(load_catalogue(c.yaml), DatabaseError);
  }
}

TEST(CatalogueTest, NestingUpToTheLimitParses) {
  // The limit is inclusive: MAX_NESTING levels parse and one more fails. The brackets are balanced
  // in both texts, so the second can fail only for its depth.
  const std::size_t depth = MAX_NESTING;
  EXPECT_NO_THROW(Document::parse(std::string(depth, '[') + std::string(depth, ']')));
  EXPECT_THROW(Document::parse(std::string(depth + 1, '[') + std::string(depth + 1, ']')), DocumentError);
}

TEST(CatalogueTest, ShapesThatLoad) {
  struct {
    const char* what;
    std::string yaml;
    // Counts the keys of the sha1 index, which need not look like digests. "abc" and "(Not
    // dumped)" are text and count as one key each, while an empty value or the integer 1985 adds
    // none.
    std::size_t sha1_keys;
  } cases[] = {
      {"empty top-level sequence", "--- []\n", 0},
      {"without document markers", "- Files: [{sha1: abc}]\n", 1},
      {"with document markers", "---\n- Files: [{sha1: abc}]\n...\n", 1},
      {"comment entries only", "- comment: >\n    A title line\n    and more.\n", 0},
      {"Files with no value", "- Folder name: a\n  Folder longname: a\n  Files:\n", 0},
      {"folder without Files", "- Folder name: a\n  Folder longname: a\n", 0},
      {"Files empty in other ways", "- Files: []\n- Files: ''\n- Files: no\n- Files: 0\n- Files: {}\n", 0},
      {"top-level items that are not mappings", "- just text\n- [1, 2]\n- Files: [{sha1: abc}]\n", 1},
      {"entries without sha1 or names", folder_of({"{Name: A.ROM}", "{Longname: B.rom}", "{}", "{sha1: abc}"}), 1},
      {"empty digest values", folder_of({"{sha1: '', md5: ~, crc32: 0}", "{sha1: [], md5: {}}"}), 0},
      {"unmatchable digest values", folder_of({"{sha1: (Not dumped)}", "{sha1: 1985}", "{md5: 12}", "{crc32: abc}"}),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An exception is turned into a recorded failure that gives its message, so that one shape
    // that fails to load doesn't keep the remaining ones from being tried.
    try {
      const Catalogue cat = load_catalogue(c.yaml);
      EXPECT_EQ(c.sha1_keys, cat.index.sha1.size());
    } catch (const DatabaseError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(CatalogueTest, FindByHash) {
  const std::string hello_sha1 = sha1_of("hello");
  const std::string hello_md5 = md5_of("hello");
  const std::uint32_t hello_crc = crc32_of("hello");
  // Sixteen characters hold each form of a 32-bit value with its terminator: at most 11 for 0x and
  // hexadecimal, 11 for decimal and 13 for octal with its leading zero.
  char crc_hex[16], crc_dec[16], crc_oct[16];
  // The CRC-32 of "hello" is written in the three forms a catalogue may use: 0x3610a686, 907060870
  // and 06604123206. The digits without 0x contain a letter, which makes that value text and not a
  // number.
  std::snprintf(crc_hex, sizeof crc_hex, "0x%x", hello_crc);
  std::snprintf(crc_dec, sizeof crc_dec, "%u", hello_crc);
  std::snprintf(crc_oct, sizeof crc_oct, "0%o", hello_crc);
  std::string upper_sha1 = hello_sha1;
  // toupper is defined only for values of unsigned char and EOF, so the character is converted
  // first, because plain char can be signed.
  for (char& c : upper_sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string upper_md5 = hello_md5;
  for (char& c : upper_md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // The cases fix the precedence of the lookup: a crc32 or md5 hit wins over a sha1 hit wherever
  // the entries stand, and among equal sha1 values the later entry wins. Empty content has the
  // CRC-32 0, so if crc32: 0 were indexed, an entry with that placeholder would be found for every
  // empty file.
  struct {
    const char* what;
    std::vector<std::string> entries;
    std::string content;
    const char* found;
  } cases[] = {
      {"sha1", {"{sha1: " + hello_sha1 + ", Name: A.ROM}"}, "hello", "A.ROM"},
      {"no match", {"{sha1: " + hello_sha1 + ", Name: A.ROM}"}, "hello!", "nothing"},
      {"later entry with equal sha1 wins",
       {"{sha1: " + hello_sha1 + ", Name: A.ROM}", "{sha1: " + hello_sha1 + ", Name: B.ROM}"},
       "hello",
       "B.ROM"},
      {"upper-case sha1 never matches", {"{sha1: " + upper_sha1 + ", Name: A.ROM}"}, "hello", "nothing"},
      {"md5", {"{md5: " + hello_md5 + ", Name: A.ROM}"}, "hello", "A.ROM"},
      {"upper-case md5 never matches", {"{md5: " + upper_md5 + ", Name: A.ROM}"}, "hello", "nothing"},
      {"crc32 as 0x hexadecimal", {std::string("{crc32: ") + crc_hex + ", Name: A.ROM}"}, "hello", "A.ROM"},
      {"crc32 as decimal", {std::string("{crc32: ") + crc_dec + ", Name: A.ROM}"}, "hello", "A.ROM"},
      {"crc32 with a leading zero is octal", {std::string("{crc32: ") + crc_oct + ", Name: A.ROM}"}, "hello", "A.ROM"},
      {"crc32 hex digits without 0x are text",
       {std::string("{crc32: ") + (crc_hex + 2) + ", Name: A.ROM}"},
       "hello",
       "nothing"},
      {"crc32 decimal in quotes is text", {std::string("{crc32: '") + crc_dec + "', Name: A.ROM}"}, "hello", "nothing"},
      {"crc32 0 is not indexed", {"{crc32: 0, Name: A.ROM}"}, "", "nothing"},
      {"empty content by sha1", {"{crc32: 0, sha1: " + sha1_of("") + ", Name: A.ROM}"}, "", "A.ROM"},
      {"crc32 hit beats an earlier sha1 hit",
       {"{sha1: " + hello_sha1 + ", Name: A.ROM}", std::string("{crc32: ") + crc_dec + ", Name: B.ROM}"},
       "hello",
       "B.ROM"},
      {"crc32 hit beats a later sha1 hit",
       {std::string("{crc32: ") + crc_dec + ", Name: A.ROM}", "{sha1: " + hello_sha1 + ", Name: B.ROM}"},
       "hello",
       "A.ROM"},
      {"md5 hit beats a later sha1 hit",
       {"{md5: " + hello_md5 + ", Name: A.ROM}", "{sha1: " + hello_sha1 + ", Name: B.ROM}"},
       "hello",
       "A.ROM"},
      {"a crc32 miss falls through to sha1",
       {"{crc32: 1, Name: A.ROM}", "{sha1: " + hello_sha1 + ", Name: B.ROM}"},
       "hello",
       "B.ROM"},
      {"content with a NUL byte",
       {"{sha1: " + sha1_of(std::string("a\0b", 3)) + ", Name: A.ROM}"},
       std::string("a\0b", 3),
       "A.ROM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Catalogue cat = load_catalogue(folder_of(c.entries));
    EXPECT_EQ(c.found, name_of(cat, find_by_hash(cat.index, c.content)));
    // The same lookup over digests of the content streamed in pieces.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4}}) {
      // The digester is told which digests this index needs, so the set changes from case to case,
      // and the lookup must manage with just those.
      Digester digester(needed_digests(cat.index));
      // In pieces of 4, "hello" arrives as "hell" and "o", since substr shortens the last piece.
      // Empty content makes no update at all, and finish must still give the digests of nothing.
      for (std::size_t at = 0; at < c.content.size(); at += piece) digester.update(c.content.substr(at, piece));
      const Digests digests = digester.finish();
      EXPECT_EQ(digests.size, c.content.size());
      EXPECT_EQ(c.found, name_of(cat, find_by_digests(cat.index, digests))) << "in pieces of " << piece;
    }
  }
}

// The folding CRC-32 against zlib's: every length around its block sizes
// (four blocks of 16 bytes at least, then single blocks, then a tail),
// at every alignment, from any CRC before, and a large content in pieces
// of uneven sizes, as a Digester takes a file.
TEST(CatalogueTest, Crc32IsZlibsAtEveryLengthAndAlignment) {
  // The 64 bytes past 4096 leave the total off a round size. The comparisons below reach at most
  // offset 15 plus 300 bytes, well inside the buffer.
  std::string bytes(4096 + 64, '\0');
  std::uint32_t seed = 12345;
  // A fixed seed and unsigned arithmetic that wraps give the same bytes on every run, so a failure
  // can be repeated. The top byte is taken because the low bits of such a generator repeat after
  // short periods.
  for (char& b : bytes) b = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  // Offsets 0 to 15 put the start at each position relative to a 16-byte boundary. The starting
  // CRCs include 0, which is a fresh start, and two others that stand for a CRC carried over from
  // earlier data.
  for (std::size_t offset = 0; offset < 16; ++offset)
    for (std::size_t n = 0; n <= 300; ++n)
      for (const std::uint32_t before : {0u, 0xFFFFFFFFu, 0x1234ABCDu})
        ASSERT_EQ(detail::crc32_extend_portable(before, raw + offset, n), detail::crc32_extend(before, raw + offset, n))
            << "offset " << offset << ", " << n << " bytes, after " << before;
  // This is the published check value of CRC-32 for these nine digits. It would expose an error
  // that both implementations had in common, which comparing them with each other cannot.
  EXPECT_EQ(0xCBF43926u, crc32_of("123456789"));
  const std::uint32_t whole = detail::crc32_extend_portable(0, raw, bytes.size());
  EXPECT_EQ(whole, crc32_of(bytes));
  Digester digester(DigestSet{.crc32 = true});
  // The piece sizes run 1, 4, 13, 40, 121, 364, 72 and so on. The +1 keeps them between 1 and
  // 1021, so no piece is empty and the loop comes to its end.
  for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 % 1021 + 1)
    digester.update(std::string_view(bytes).substr(at, piece));
  EXPECT_EQ(whole, digester.finish().crc32);
  // A pass looks the same with or without folding, so the test report records which of the two
  // this run had.
  RecordProperty("folds", detail::crc32_folds() ? "yes" : "no");
}

// Two SHA-1s side by side are each one's SHA-1: contents of lengths
// around a block and its padding (55, 56, 64 bytes: one last block or
// two), of equal and different lengths in either place, short and long.
TEST(CatalogueTest, Sha1OfTwoIsEachOnesSha1) {
  std::string bytes(70'000, '\0');
  std::uint32_t seed = 99;
  for (char& b : bytes) b = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  // The padding adds at least 9 bytes, one marker and an 8-byte length. So 55 bytes fill one block
  // of 64 exactly and 56 need a second; likewise 119 fill two and 120 need a third.
  const std::size_t lengths[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 4096, 69'999};
  for (const std::size_t m : lengths)
    for (const std::size_t n : lengths) {
      // The second content starts 7 bytes further on, so that equal lengths still take different
      // stretches of the buffer and swapped results would show. At the longest length substr stops
      // at the buffer's end and b has 69,993 bytes.
      const std::string_view a = std::string_view(bytes).substr(0, m), b = std::string_view(bytes).substr(7, n);
      std::array<char, 40> one_a{}, one_b{}, two_a{}, two_b{};
      sha1_hex(a, one_a);
      sha1_hex(b, one_b);
      sha1_hex_two(a, b, two_a, two_b);
      // The arrays hold 40 hexadecimal digits with no terminator, so the length has to be given
      // when they are viewed as text.
      ASSERT_EQ(std::string_view(two_a.data(), 40), std::string_view(one_a.data(), 40)) << m << " and " << n;
      ASSERT_EQ(std::string_view(two_b.data(), 40), std::string_view(one_b.data(), 40)) << m << " and " << n;
    }
  // Two lanes over a stream, each taking the next content when it is done
  // with one, as the read-ahead feeds them: every length in the table, in
  // this order and reversed.
  std::vector<std::string_view> many;
  for (std::size_t i = 0; i < std::size(lengths); ++i) many.push_back(std::string_view(bytes).substr(i, lengths[i]));
  // Reversed, the longest content starts first, and shorter ones may finish in the other lane
  // while it is still under way. Results may then come back in another order than the contents
  // went in.
  for (const bool reversed : {false, true}) {
    if (reversed) std::reverse(many.begin(), many.end());
    std::vector<std::array<char, 40>> streamed(many.size()), expected(many.size());
    for (std::size_t i = 0; i < many.size(); ++i) sha1_hex(many[i], expected[i]);
    Sha1Lanes lanes;
    // in_lane remembers which content each lane is working on, next is the first content not yet
    // started, and done counts the digests received. A lane number alone would not say where its
    // digest belongs.
    std::size_t in_lane[Sha1Lanes::LANES] = {}, next = 0, done = 0;
    // Fills every lane before the first wait. There is no check on next here, so the table must
    // have at least as many lengths as there are lanes; it has 13.
    for (int lane = 0; lane < Sha1Lanes::LANES; ++lane) {
      in_lane[lane] = next;
      lanes.start(lane, many[next++]);
    }
    while (done < many.size()) {
      std::array<char, 40> out;
      const int lane = lanes.next_done(out);
      // The digest has to be stored before the lane is given its next content, because that
      // overwrites the position kept in in_lane.
      streamed[in_lane[lane]] = out;
      ++done;
      // When no content is left the lane stays idle, and the loop goes on until the other lanes
      // have delivered theirs.
      if (next < many.size()) {
        in_lane[lane] = next;
        lanes.start(lane, many[next++]);
      }
    }
    EXPECT_EQ(streamed, expected) << (reversed ? "reversed" : "in order");
  }
  RecordProperty("side by side", detail::sha1_side_by_side() ? "yes" : "no");
}

TEST(CatalogueTest, CrcThatTypesAsTextIsNotIndexed) {
  // Eight digits with a leading zero and an 8 or 9 are not octal: text.
  const Catalogue cat = load_catalogue(folder_of({"{crc32: 3610a686}", "{crc32: 08123456}", "{crc32: 0x100000000}"}));
  // 0x100000000 is a number but one more than 32 bits can hold. Cut to 32 bits it would become 0,
  // so it must be left out rather than shortened.
  EXPECT_TRUE(cat.index.crc32.empty());
}

// The lines show values in the notation of Python: None, False, datetime.date(2024, 1, 4), b'Hi',
// and sets and lists of pairs for the standard tags. An entry is reported when its sha1 is absent
// or counts as empty, which includes '', 0 and false, and only in a folder that has both folder
// keys.
TEST(CatalogueTest, NoSha1Lines) {
  struct {
    const char* what;
    std::string yaml;
    std::vector<std::string> lines;
  } cases[] = {
      {"an entry mixing value types",
       "- Folder name: f\n  Folder longname: f\n  Files:\n"
       "  - Name: Mosk2024.ROM\n    Release: 2024\n    Remark: \n    Signature: No\n",
       {"No SHA1 in: {'Name': 'Mosk2024.ROM', 'Release': 2024, 'Remark': None, 'Signature': False}"}},
      {"more value types",
       folder_of({"{Name: \"It's\", Size: 1.5, Count: 3., Date: 2024-01-04, Big: 99999999999999999999, "
                  "Low: -.inf, Tags: [a, 1, ~], Bin: !!binary SGk=, Quote: 'say \"x\"', sha1: ''}"}),
       {"No SHA1 in: {'Name': \"It's\", 'Size': 1.5, 'Count': 3.0, 'Date': datetime.date(2024, 1, 4), "
        "'Big': 99999999999999999999, 'Low': -inf, 'Tags': ['a', 1, None], 'Bin': b'Hi', "
        "'Quote': 'say \"x\"', 'sha1': ''}"}},
      {"collections of the standard tags",
       folder_of({"{Name: A, O: !!omap [a: 1, b: [2]], S: !!set {x, y}, E: !!set {}, M: {k: {}}, L: []}"}),
       {"No SHA1 in: {'Name': 'A', 'O': [('a', 1), ('b', [2])], 'S': {'x', 'y'}, 'E': set(), 'M': {'k': {}}, "
        "'L': []}"}},
      {"control characters are written out",
       folder_of({"{Name: \"a\\nb\\e[2J\\u009bc\\u00e9\"}"}),
       {"No SHA1 in: {'Name': 'a\\nb\\x1b[2J\\u009bc\xc3\xa9'}"}},
      {"a repeated key shows its last value in its first place",
       folder_of({"{Name: A, Type: t, Name: B}"}),
       {"No SHA1 in: {'Name': 'B', 'Type': 't'}"}},
      {"only entries whose sha1 counts as empty",
       folder_of({"{Name: A, sha1: abc}", "{Name: B, sha1: false}", "{Name: C, sha1: 0}", "{Name: D}"}),
       {"No SHA1 in: {'Name': 'B', 'sha1': False}", "No SHA1 in: {'Name': 'C', 'sha1': 0}",
        "No SHA1 in: {'Name': 'D'}"}},
      {"only folders with both folder keys and Files",
       "- Files: [{Name: A}]\n"
       "- Folder name: f\n  Files: [{Name: B}]\n"
       "- Folder longname: f\n  Files: [{Name: C}]\n"
       "- Folder name: f\n  Folder longname: f\n  Files:\n"
       "- Folder name: f\n  Folder longname: f\n"
       "- Folder name: f\n  Folder longname: f\n  Files: [{Name: D}]\n",
       {"No SHA1 in: {'Name': 'D'}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines;
    // Each line is copied into a string of its own, since the callback gets only a view and the
    // lines are compared after the load has returned.
    load_catalogue(c.yaml, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(c.lines, lines);
  }
}

TEST(CatalogueTest, EntriesOfAMappingWithoutFolderKeysAreIndexed) {
  std::vector<std::string> lines;
  const Catalogue cat = load_catalogue("- Files: [{Name: A.ROM, sha1: " + sha1_of("AAA") + "}, {Name: B.ROM}]\n",
                                       [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ("A.ROM", name_of(cat, find_by_hash(cat.index, "AAA")));
  // B.ROM has no sha1 and still gives no line. The two folder keys decide about the report, not
  // about the index, where A.ROM was found just above.
  EXPECT_TRUE(lines.empty());
}

TEST(CatalogueTest, DisplayOfValuesDeeperThanTheirText) {
  // Each mapping has the previous one as its key, so the last is as deep
  // as the chain is long, though no line nests more than two levels.
  const int depth = 100000;
  std::string yaml = "- &k0 {a: 1}\n";
  // The second item is {*k0 : 1}, the third {*k1 : 2}, and so on, each line reaching back to the
  // one before. The space ahead of the colon keeps it apart from the alias name.
  for (int i = 1; i <= depth; ++i)
    yaml += "- &k" + std::to_string(i) + " {*k" + std::to_string(i - 1) + " : " + std::to_string(i) + "}\n";
  yaml += std::string(FOLDER_HEADER) + "  - {Name: A, Remark: *k" + std::to_string(depth) + "}\n";
  std::vector<std::string> lines;
  load_catalogue(yaml, [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_EQ(1u, lines.size());
  // rfind with position 0 tests whether the line begins with this text. Each brace opens a mapping
  // that is the key of the one around it, so code that called itself once per level would go
  // 100000 deep.
  EXPECT_EQ(0u, lines[0].rfind("No SHA1 in: {'Name': 'A', 'Remark': {{{{", 0));
}

TEST(CatalogueTest, DisplayOfValuesFarLargerThanTheirText) {
  // Ten aliases of the level below on each of twelve levels: 10^12 leaves.
  std::string yaml = "- &l0 [lol]\n";
  for (int i = 1; i <= 12; ++i) {
    const std::string below = "*l" + std::to_string(i - 1);
    yaml += "- &l" + std::to_string(i) + " [" + below;
    // Starts at 1 because the first alias is already in place, which makes ten in each level.
    for (int j = 1; j < 10; ++j) yaml += ", " + below;
    yaml += "]\n";
  }
  yaml += std::string(FOLDER_HEADER) + "  - {Name: A, Remark: *l12}\n";
  std::vector<std::string> lines;
  load_catalogue(yaml, [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_EQ(1u, lines.size());
  // The bound 2u << 20 is 2 MiB, a tiny part of the 10^12 leaves. Writing them all out would
  // exhaust memory long before the line was complete.
  EXPECT_LT(lines[0].size(), 2u << 20);
  EXPECT_EQ("...", lines[0].substr(lines[0].size() - 3));
}

// A catalogue of a kilobyte or two whose entries all show one value of a
// thousand million leaves: the whole report stays within a few times the
// catalogue's size and says where it was cut.
TEST(CatalogueTest, NoSha1ReportIsBoundedByTheCatalogueSize) {
  std::string yaml = "- &l0 [lol]\n";
  for (int i = 1; i <= 9; ++i) {
    const std::string below = "*l" + std::to_string(i - 1);
    yaml += "- &l" + std::to_string(i) + " [" + below;
    for (int j = 1; j < 10; ++j) yaml += ", " + below;
    yaml += "]\n";
  }
  yaml += "- Folder name: f\n  Folder longname: f\n  Files:\n";
  for (int i = 0; i < 40; ++i) yaml += "  - {Name: A, Remark: *l9}\n";
  std::vector<std::string> lines;
  load_catalogue(yaml, [&](std::string_view line) { lines.emplace_back(line); });
  std::size_t total = 0;
  for (const std::string& line : lines) total += line.size();
  EXPECT_LT(yaml.size(), 2000u);
  // With a catalogue of fewer than 2000 bytes the bound comes to less than 97,536 bytes for all
  // lines together. A limit on each line alone would not ensure this, as forty entries show the
  // same huge value.
  EXPECT_LT(total, 64u * 1024 + 16 * yaml.size());
  // The checks below look at the last line and the one before it, so with fewer than two lines the
  // index would wrap around.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("...", lines[lines.size() - 2].substr(lines[lines.size() - 2].size() - 3));
  // The last line is the summary, so lines.size() - 1 of the 40 entries were shown and 41 -
  // lines.size() were not. With three lines, for example, two entries were shown and 38 remain.
  EXPECT_EQ("No SHA1 in: ... (" + std::to_string(41 - lines.size()) + " more entries not shown)", lines.back());
}

// Loads of user catalogue files into the process-wide catalogue.
class OpenDatabaseTest : public ::testing::Test {
 protected:
  // A user catalogue in which "AAA" is USER.ROM.
  std::string user_catalogue() const {
    // Remark is a literal block of two lines, so that the test of line ends can see how breaks
    // inside a value are read.
    return std::string(FOLDER_HEADER) + "  - sha1: " + sha1_of("AAA") +
           "\n    Name: USER.ROM\n    Remark: |\n      two\n      lines\n";
  }

  static std::string found_name(const Catalogue& cat, std::string_view content) {
    const Node* entry = find_by_hash(cat.index, content);
    if (!entry) return "nothing";
    // Name is used without a check, so each entry that these tests look up must have one.
    return std::string(cat.document.find(*entry, "Name")->text);
  }

  TempDir dir;
};

TEST_F(OpenDatabaseTest, UserCatalogue) {
  const Catalogue cat = open_database(dir.write("cat.yaml", user_catalogue()));
  EXPECT_EQ("USER.ROM", found_name(cat, "AAA"));
}

TEST_F(OpenDatabaseTest, LineEndsLoadLikeLineFeeds) {
  struct {
    const char* what;
    const char* line_end;
  } cases[] = {{"CRLF", "\r\n"}, {"CR", "\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    // Only the line ends are replaced, and all of them, including those inside the Remark block.
    for (const char ch : user_catalogue()) text += ch == '\n' ? std::string(c.line_end) : std::string(1, ch);
    const Catalogue cat = open_database(dir.write("cat.yaml", text));
    EXPECT_EQ("USER.ROM", found_name(cat, "AAA"));
    const Node* remark = cat.document.find(*find_by_hash(cat.index, "AAA"), "Remark");
    ASSERT_NE(nullptr, remark);
    // YAML reads any line break in a literal block as one line feed. If CR and LF counted as two
    // breaks, an empty line would appear between "two" and "lines".
    EXPECT_EQ("two\nlines\n", remark->text);
  }
}

TEST_F(OpenDatabaseTest, EmptyPathOrZeroLengthFileMeansTheBuiltInCatalogue) {
  const std::size_t builtin = load_catalogue(DATABASE).index.sha1.size();
  // Without this check, two catalogues that were both empty would pass the comparisons below.
  ASSERT_GT(builtin, 0u);
  // Only the file route treats zero length this way: the same empty text given to load_catalogue
  // directly is an error.
  EXPECT_EQ(builtin, open_database(dir.write("empty.yaml", "")).index.sha1.size());
  EXPECT_EQ(builtin, open_database("").index.sha1.size());
}

TEST_F(OpenDatabaseTest, UnreadableOrBrokenCataloguesFail) {
  struct {
    const char* what;
    std::string path;
    bool encoding = false;  // Windows reads it in its legacy code page instead
  } cases[] = {
      {"missing file", dir / "missing.yaml"},
      // Its files are the broken ones below, none of them a catalogue
      // (on Windows some are read in the legacy code page, and load).
      {"a directory", dir.path().string(), true},
      {"not YAML", dir.write("bad.yaml", "- [unclosed\n")},
      {"invalid byte", dir.write("ff.yaml", "- Files: [{Name: \"A\xff.ROM\"}]\n"), true},
      {"overlong encoding", dir.write("overlong.yaml", "- Files: [{Name: \"A\xc0\xaf.ROM\"}]\n"), true},
      {"encoded surrogate", dir.write("surrogate.yaml", "- Files: [{Name: \"A\xed\xa0\x80.ROM\"}]\n"), true},
      {"beyond U+10FFFF", dir.write("big.yaml", "- Files: [{Name: \"A\xf4\x90\x80\x80.ROM\"}]\n"), true},
      {"truncated sequence at the end", dir.write("cut.yaml", "- Files: [{Name: A.ROM}]\n# \xe3\x81"), true},
      {"Latin-1 text", dir.write("latin1.yaml", "- Files: [{Name: Caf\xe9.ROM}]\n"), true},
  };
  // The bytes are checked over the whole text, not just in the values. The cut-off sequence stands
  // in a comment after a complete entry, and the load must fail all the same.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    if (c.encoding) continue;
#endif
    EXPECT_THROW(open_database(c.path), DatabaseError);
  }
}

TEST_F(OpenDatabaseTest, NonAsciiTextLoads) {
  const std::string entry = "- Files: [{sha1: " + sha1_of("AAA") + ", Name: \"Caf\xc3\xa9 \xe3\x83\x91.ROM\"}]\n";
  for (const std::string& text : {entry, "\xef\xbb\xbf" + entry}) {  // with and without a byte-order mark
    SCOPED_TRACE(text.size());
    const Catalogue cat = open_database(dir.write("utf8.yaml", text));
    // The accented letter and the Japanese one must come through byte for byte, and a byte-order
    // mark must not disturb the first item of the sequence.
    EXPECT_EQ("Caf\xc3\xa9 \xe3\x83\x91.ROM", found_name(cat, "AAA"));
  }
}

// A catalogue that is not UTF-8 loads on Windows as text of the legacy code
// page, so that older files keep working, and fails elsewhere; in a
// directory of catalogues alike, where elsewhere it is skipped.
TEST_F(OpenDatabaseTest, TextInTheLegacyCodePage) {
  const std::string text = "- Files: [{sha1: " + sha1_of("AAA") + ", Name: Caf\xe9.ROM}]\n";
  const std::string path = dir.write("latin1.yaml", text);
  dir.write("cats/latin1.yaml", text);
  // A neighbour in plain ASCII, readable on every platform, so that the directory still holds a
  // catalogue where latin1.yaml is skipped.
  dir.write("cats/other.yaml", "- Files: [{sha1: " + sha1_of("BBB") + ", Name: OTHER.ROM}]\n");
  std::vector<std::string> warnings;
  const auto warn = [&](std::string_view line) { warnings.emplace_back(line); };
  // The conversion is also called directly. Its result serves as the expected name on Windows, and
  // its absence elsewhere explains why the same bytes must fail there.
  const std::optional<std::string> converted = platform::legacy_text_to_utf8("Caf\xe9.ROM");
#ifdef _WIN32
  ASSERT_TRUE(converted.has_value());
  // Wine and western Windows use code page 1252, where 0xE9 is U+00E9.
  EXPECT_EQ(*converted, "Caf\xc3\xa9.ROM");
  EXPECT_EQ(found_name(open_database(path), "AAA"), *converted);
  EXPECT_EQ(found_name(open_database(dir / "cats", {}, warn), "AAA"), *converted);
  EXPECT_EQ(warnings, std::vector<std::string>{});
#else
  EXPECT_FALSE(converted.has_value());
  EXPECT_THROW(open_database(path), DatabaseError);
  // The same file that is an error when named directly costs only a warning inside a directory,
  // which names the file without its path. Its entry is missing from the result, so "AAA" is not
  // found.
  EXPECT_EQ(found_name(open_database(dir / "cats", {}, warn), "AAA"), "nothing");
  EXPECT_EQ(warnings, std::vector<std::string>{"not a catalogue, skipped: latin1.yaml"});
#endif
}

}  // namespace
}  // namespace shelvix
