// The image of a loaded catalogue, in which the built-in catalogue is
// embedded: read back, it is the catalogue that parsing the text gives,
// and bytes that are no image fail rather than reach outside themselves.
#include "catalogue/catalogue_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/yaml_writer.h"
#include "catalogue_compare.h"
#include "catalogue_text.h"
#include "temp_dir.h"

namespace shelvix {
namespace {

using test::FOLDER_HEADER;
using test::md5_of;
using test::sha1_of;

constexpr std::size_t WRITE_LIMIT = std::size_t{1} << 26;

// A catalogue whose "No SHA1 in:" report outgrows its budget: one long
// entry without SHA-1, listed again and again by alias.
std::string report_past_its_budget() {
  std::string yaml =
      "- Folder name: f\n  Folder longname: f\n  Files:\n  - &long {Name: \"" + std::string(2000, 'x') + "\"}\n";
  for (int i = 0; i < 200; ++i) yaml += "  - *long\n";
  return yaml;
}

TEST(CatalogueImage, LoadsAsTheTextDoes) {
  const std::string aaa = sha1_of("AAA"), bbb = sha1_of("BBB");
  const struct {
    const char* what;
    std::string yaml;
    std::size_t lines;           // "No SHA1 in:" lines
    std::string_view last_line;  // what the last of them holds
  } cases[] = {
      {"every type of value",
       "- comment: every type\n" + std::string(FOLDER_HEADER) + "  - sha1: " + aaa + "\n    md5: " + md5_of("BBB") +
           "\n    crc32: 0x66a031a7\n    Name: A.ROM\n"
           "    Ints: [0, -7, 0x1F, 017, 123456789012345678901234567890]\n"
           "    Floats: [1.5, 2.5e+3, .inf, -.inf, .nan, -0.0]\n"
           "    Flags: [yes, No, true, off]\n"
           "    Nothing: ~\n"
           "    Release: 2024-01-04\n"
           "    Bin: !!binary aGk=\n"
           "    Text: \"tab\\there, \\u00fcn\\u00efcode, \\u65e5\\u672c\"\n"
           "    Empty: \"\"\n"
           "    Set: !!set {x, y}\n"
           "    Omap: !!omap [{a: 1}, {b: 2}]\n"
           "    Nested: [[a, [b]], {c: {d: e}}]\n",
       0, ""},
      {"anchors, aliases and merges",
       "- &base {Publisher: Konami, Machine: MSX1}\n" + std::string(FOLDER_HEADER) + "  - &game {<<: *base, sha1: " +
           aaa + ", Name: A.ROM}\n  - *game\n  - {<<: [*base, {Genre: Puzzle}], sha1: " + bbb + ", Name: B.ROM}\n",
       0, ""},
      {"entries without SHA-1, and a digest listed twice",
       std::string(FOLDER_HEADER) + "  - {Name: NOSHA.ROM}\n  - {sha1: '', Name: EMPTY.ROM}\n  - {sha1: " + aaa +
           ", Name: FIRST.ROM}\n  - {sha1: " + aaa + ", Name: LATER.ROM}\n",
       2, "EMPTY.ROM"},
      {"a report past its budget", report_past_its_budget(), 0, "more entries not shown"},
      {"no entries", "[]\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> parsed_lines, image_lines;
    const Catalogue parsed = load_catalogue(c.yaml, [&](std::string_view l) { parsed_lines.emplace_back(l); });
    const std::string image = make_catalogue_image(c.yaml);
    const Catalogue loaded = load_catalogue_image(image, [&](std::string_view l) { image_lines.emplace_back(l); });
    EXPECT_TRUE(test::same_catalogue(parsed, loaded));
    EXPECT_EQ(write_yaml(loaded.document, WRITE_LIMIT), write_yaml(parsed.document, WRITE_LIMIT));
    EXPECT_EQ(image_lines, parsed_lines);
    if (c.lines > 0) EXPECT_EQ(image_lines.size(), c.lines);
    if (!c.last_line.empty()) {
      ASSERT_FALSE(image_lines.empty());
      EXPECT_NE(image_lines.back().find(c.last_line), std::string::npos) << image_lines.back();
    }
  }
}

// Where the fields of the image of `[a]` lie: the sequence is node 0, the
// text node 1, and the one link follows the two nodes.
constexpr std::size_t ROOT_FIELD = 8 + 3 * 4;
constexpr std::size_t NODE = 8 + 9 * 4;
constexpr std::size_t NODE_BYTES = 24;
constexpr std::size_t LINK = NODE + 2 * NODE_BYTES;

void put_u32(std::string& image, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(CatalogueImage, RefusesBytesThatAreNoImage) {
  const std::string image = make_catalogue_image("[a]\n");
  ASSERT_EQ(load_catalogue_image(image).document.node_count(), 2u);
  const struct {
    const char* what;
    void (*change)(std::string&);
  } cases[] = {
      {"nothing", [](std::string& i) { i.clear(); }},
      {"one byte short", [](std::string& i) { i.pop_back(); }},
      {"another version", [](std::string& i) { i[7] = 2; }},
      {"a root past the nodes", [](std::string& i) { put_u32(i, ROOT_FIELD, 2); }},
      {"an unknown kind", [](std::string& i) { i[NODE + NODE_BYTES] = 9; }},
      {"a text past the end", [](std::string& i) { put_u32(i, NODE + NODE_BYTES + 8, 1); }},
      {"a scalar with children", [](std::string& i) { put_u32(i, NODE + NODE_BYTES + 4, 1); }},
      {"children past the link table", [](std::string& i) { put_u32(i, NODE + 4, 2); }},
      {"a link past the nodes", [](std::string& i) { put_u32(i, LINK, 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string changed = image;
    c.change(changed);
    EXPECT_THROW(load_catalogue_image(changed), DatabaseError);
  }
}

}  // namespace
}  // namespace shelvix
