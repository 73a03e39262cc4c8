// Catalogues in the formats collectors keep: detection from the first
// bytes, the four readers on real-shaped fixtures, lookups that check a
// DAT's size, directories of catalogues, and hostile files.
#include "catalogue/dat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/digests.h"
#include "dat_fixtures.h"
#include "temp_dir.h"

namespace shelvix {
namespace {

using test::TempDir;

const std::string DATA = SHELVIX_TEST_DATA;

// Every file entry as "Name | Longname", in document order.
std::vector<std::string> names_of(const Catalogue& cat) {
  std::vector<std::string> out;
  const Document& doc = cat.document;
  for (const std::uint32_t item : doc.items(doc.root())) {
    const Node* files = doc.find(doc.at(item), "Files");
    if (!files || files->kind != Kind::Seq) continue;
    for (const std::uint32_t e : doc.items(*files)) {
      const Node* name = doc.find(doc.at(e), "Name");
      const Node* longname = doc.find(doc.at(e), "Longname");
      out.push_back(std::string(name ? name->text : "?") + " | " + std::string(longname ? longname->text : "?"));
    }
  }
  return out;
}

std::string found_name(const Catalogue& cat, std::string_view content) {
  const Node* entry = find_by_hash(cat.index, content);
  if (!entry) return "nothing";
  const Node* name = cat.document.find(*entry, "Name");
  return name && name->kind == Kind::Text ? std::string(name->text) : "no name";
}

// The same lookup over digests that streamed past.
std::string found_by_digests(const Catalogue& cat, std::string_view content) {
  Digester digester(needed_digests(cat.index));
  digester.update(content);
  const Node* entry = find_by_digests(cat.index, digester.finish());
  return entry ? std::string(cat.document.find(*entry, "Name")->text) : "nothing";
}

TEST(DatFormat, SniffedFromTheFirstBytes) {
  struct Case {
    std::string_view head;
    TextFormat format;
  } cases[] = {
      {"<?xml version=\"1.0\"?>", TextFormat::Xml},
      {"\xEF\xBB\xBF\r\n  \t<datafile>", TextFormat::Xml},
      {"clrmamepro (\n", TextFormat::Clrmamepro},
      {"\xEF\xBB\xBF\nemulator\t(", TextFormat::Clrmamepro},
      {"clrmamepro(", TextFormat::Yaml},  // no blank: a YAML scalar, as it always was
      {"clrmamepro: x", TextFormat::Yaml},
      {"game (", TextFormat::Yaml},
      {"- Files:", TextFormat::Yaml},
      {"---\n<", TextFormat::Yaml},
      {"", TextFormat::Yaml},
      {"  \n", TextFormat::Yaml},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff_format(c.head), c.format) << c.head;
}

TEST(DatReaders, FixturesLoadAsFileEntriesAndFindTheirFiles) {
  for (const test::DatFixture& f : test::DAT_FIXTURES) {
    SCOPED_TRACE(f.file);
    const Catalogue cat = open_database(DATA + "/dat/" + f.file);
    EXPECT_EQ(names_of(cat), f.entries);
    for (const test::FixtureFile& file : f.files) {
      EXPECT_EQ(found_name(cat, file.content), file.name) << file.content;
      EXPECT_EQ(found_by_digests(cat, file.content), file.name) << file.content;
    }
  }
}

TEST(DatReaders, EntriesCarryTypedDigestsAndTheFolderKeys) {
  const Catalogue cat = open_database(DATA + "/dat/logiqx.dat");
  const Document& doc = cat.document;
  ASSERT_EQ(doc.root().kind, Kind::Seq);
  const Node& folder = doc.at(doc.items(doc.root())[0]);
  EXPECT_EQ(doc.find(folder, "Folder name")->text, "Shelvix - MSX Cartridges");
  EXPECT_EQ(doc.find(folder, "Folder longname")->text, "Shelvix - MSX Cartridges (20261215)");
  // The second game writes its digests in upper case.
  const Node& twin = doc.at(doc.items(*doc.find(folder, "Files"))[1]);
  EXPECT_EQ(doc.find(twin, "crc32")->kind, Kind::Int);
  EXPECT_EQ(doc.find(twin, "crc32")->integer, crc32_of("logiqx: Twin disk 1"));
  EXPECT_EQ(doc.find(twin, "sha1")->text, test::sha1_of("logiqx: Twin disk 1"));
  EXPECT_EQ(doc.find(twin, "size")->integer, 19);
  EXPECT_EQ(doc.find(twin, "Title")->text, "Twin Disk (Europe) & Friends");
}

TEST(DatReaders, NoSha1ReportNamesEntriesWithoutOne) {
  std::vector<std::string> lines;
  open_database(DATA + "/dat/softwaredb.xml", [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_TRUE(lines.empty());
  open_database(DATA + "/dat/clrmamepro.dat", [&](std::string_view l) { lines.emplace_back(l); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("No SHA1 in: {'Name': 'PengAdve.ROM', ", 0), 0u) << lines[0];
}

// A DAT's CRC-32 matches only a file of the size it gives; a YAML
// catalogue's matches alone, as it always did.
TEST(DatLookup, Crc32OfADatAlsoNeedsTheSize) {
  TempDir dir;
  const std::string content = "sixteen bytes!!!";
  const std::uint32_t crc = crc32_of(content);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", crc);
  const auto logiqx = [&](int size) {
    return "<datafile><game name=\"g\"><rom name=\"g.rom\" size=\"" + std::to_string(size) + "\" crc=\"" + hex +
           "\"/></game></datafile>";
  };
  const Catalogue right = open_database(dir.write("right.dat", logiqx(16)));
  const Catalogue wrong = open_database(dir.write("wrong.dat", logiqx(17)));
  const Catalogue yaml = open_database(
      dir.write("cat.yaml", "- Files:\n  - {Name: Y.ROM, size: 17, crc32: " + std::to_string(crc) + "}\n"));
  EXPECT_EQ(found_name(right, content), "G.ROM");
  EXPECT_EQ(found_by_digests(right, content), "G.ROM");
  EXPECT_EQ(found_name(wrong, content), "nothing");
  EXPECT_EQ(found_by_digests(wrong, content), "nothing");
  EXPECT_EQ(found_name(yaml, content), "Y.ROM");
  EXPECT_EQ(found_by_digests(yaml, content), "Y.ROM");
  // Two roms that share a CRC-32 but not a size are both found.
  const Catalogue both = open_database(
      dir.write("both.dat", std::string("<datafile><game name=\"a\"><rom name=\"a.rom\" size=\"16\" crc=\"") + hex +
                                "\"/></game><game name=\"b\"><rom name=\"b.rom\" size=\"5\" crc=\"" + hex +
                                "\"/></game></datafile>"));
  EXPECT_EQ(found_name(both, content), "A.ROM");
}

// A rom whose size was given but can't be read (no number, past 64 bits)
// or can't be kept (past 2^63) is never found by its CRC-32, which counts
// only with the size; it is found by its SHA-1 where it has one. Logiqx
// and clrmamepro alike.
TEST(DatLookup, Crc32WithAnUnreadableSizeIsNotMatched) {
  TempDir dir;
  const std::string content = "sixteen bytes!!!";
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", crc32_of(content));
  const std::string sha1 = test::sha1_of(content);
  for (const char* size : {"abc", "", "18446744073709551616", "9223372036854775808", "-16"}) {
    for (const bool with_sha1 : {false, true}) {
      SCOPED_TRACE(std::string("size \"") + size + "\"" + (with_sha1 ? ", with a SHA-1" : ""));
      const std::string logiqx = std::string("<datafile><game name=\"g\"><rom name=\"g.rom\" size=\"") + size +
                                 "\" crc=\"" + crc + "\"" + (with_sha1 ? " sha1=\"" + sha1 + "\"" : "") +
                                 "/></game></datafile>";
      const std::string clrmamepro = std::string("clrmamepro ( name x )\ngame ( name g rom ( name g.rom size \"") +
                                     size + "\" crc " + crc + (with_sha1 ? " sha1 " + sha1 : "") + " ) )\n";
      for (const std::string& text : {logiqx, clrmamepro}) {
        const Catalogue cat = open_database(dir.write("unsized.dat", text));
        const std::string expected = with_sha1 ? "G.ROM" : "nothing";
        EXPECT_EQ(found_name(cat, content), expected);
        EXPECT_EQ(found_by_digests(cat, content), expected);
      }
    }
  }
}

// Every game and rom a reader hands on, one line each.
class RecordingSink : public DatSink {
 public:
  void begin(DatKind, const DatHeader& header) override { text += "header " + header.name + "\n"; }
  void game(const DatGame& game) override {
    text += "game " + game.name + " | " + game.description + "\n";
    for (const DatRom& rom : game.roms)
      text += "  rom " + rom.name + " " + std::to_string(rom.size) + " " + std::to_string(rom.crc32) + " " + rom.sha1 +
              " " + rom.status + "\n";
  }
  std::string text;
};

// A clrmamepro DAT streams: read a byte at a time, a token split between
// any two pieces, it gives what it gives read whole.
TEST(DatReaders, ClrmameproStreamsInPieces) {
  const std::string text = test::read_file(DATA + "/dat/clrmamepro.dat") +
                           "game ( name \"split \\\"quoted\\\" name\" rom ( name s.rom size 1 crc 0abc ) )\n";
  RecordingSink whole, bytewise;
  read_clrmamepro(bytes_of(text), whole);
  std::size_t at = 0;
  read_clrmamepro(
      [&](char* buffer, std::size_t) -> std::size_t {
        if (at == text.size()) return 0;
        *buffer = text[at++];
        return 1;
      },
      bytewise);
  EXPECT_NE(whole.text.find("game split \"quoted\" name"), std::string::npos) << whole.text;
  EXPECT_EQ(bytewise.text, whole.text);
}

TEST(DatReaders, ShortNamesStayUniqueIgnoringCase) {
  TempDir dir;
  std::string xml = "<datafile>";
  for (const char* title : {"Color Ball", "COLOR BALL", "color ball", "Con", "Color Ball"})
    xml += std::string("<game name=\"x\"><description>") + title + "</description><rom name=\"" + title +
           ".rom\" size=\"1\" crc=\"" + std::to_string(xml.size()) + "\"/></game>";
  xml += "</datafile>";
  const Catalogue cat = open_database(dir.write("names.dat", xml));
  EXPECT_EQ(names_of(cat), (std::vector<std::string>{"ColoBall.ROM | Color Ball.rom", "COLOBALA.ROM | COLOR BALL.rom",
                                                     "ColoBalB.ROM | color ball.rom", "ConA.ROM | Con.rom",
                                                     "ColoBalC.ROM | Color Ball.rom"}));
}

TEST(DatReaders, ClrmameproTokensNotLines) {
  TempDir dir;
  const std::string crc = [] {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", crc32_of("one"));
    return std::string(hex);
  }();
  // Two games on one line, a rom over three lines, unknown keys and
  // blocks, a string with an escaped quote and backslash.
  const Catalogue cat = open_database(dir.write(
      "text.dat", "emulator ( name \"x\" ) game ( name \"A\\\\B\" rom ( name \"a \\\"1\\\".rom\" size 3 crc " + crc +
                      " ) ) game ( name two unknown ( deep ( deeper ) ) rom (\n name\n two.rom\n size 3 crc 00000001"
                      " flags nodump ) )\n"));
  EXPECT_EQ(names_of(cat), (std::vector<std::string>{"AB.ROM | a '1'.rom"}));
  EXPECT_EQ(found_name(cat, "one"), "AB.ROM");
}

TEST(DatReaders, HostileFilesFailInBoundedTime) {
  TempDir dir;
  std::string deep_xml = "<datafile>";
  for (int i = 0; i < 100000; ++i) deep_xml += "<a>";
  std::string deep_text = "clrmamepro ( name x )\ngame ( ";
  for (int i = 0; i < 100000; ++i) deep_text += "k ( ";
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"entity bomb",
       "<?xml version=\"1.0\"?><!DOCTYPE datafile [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><datafile><game name=\"&c;\"/></datafile>"},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE datafile [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<datafile><game name=\"&x;\"/></datafile>"},
      {"parameter entity", "<!DOCTYPE d [<!ENTITY % p SYSTEM \"http://example.invalid/p\"> %p;]><datafile/>"},
      {"deep XML", deep_xml},
      {"truncated XML", "<datafile><game name=\"a\"><rom name=\"a.rom\" size=\"1\" crc=\"12345678\"/></game><ga"},
      {"garbage after <", std::string("<\x01\x02\xff\xfe\x00garbage", 13)},
      {"another XML root", "<html><body/></html>"},
      {"unterminated string", "clrmamepro ( name \"x\" )\ngame ( name \"never closed )\n"},
      {"deep blocks", deep_text},
      {"truncated text", "clrmamepro ( name x )\ngame ( name a rom ( name a.rom size 1 crc 12345678 )"},
      {"text garbage", "clrmamepro ( name x )\n\x01\x02 ( )\nstray"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(open_database(dir.write("hostile", c.content)), DatabaseError);
  }
}

// Markup that expat would take time out of all proportion for (it scans
// a token again with every piece of it) is refused before expat sees it,
// with its kind and line, one byte past the bound; just under it, and text
// of any length, loads. A clrmamepro token is held to the same bound. One
// thread or two alike.
TEST(DatReaders, MarkupAndTokensAreBoundedBeforeTheParser) {
  TempDir dir;
  const std::size_t over = MAX_XML_MARKUP + 1;
  const std::string sha1 = test::sha1_of("AAA");
  // A Logiqx DAT of one rom whose `name` attribute is `name`, after
  // `before` on a line of its own.
  const auto dat = [&](std::string_view before, std::string_view name) {
    return "<datafile>\n" + std::string(before) + "\n<game name=\"g\"><rom name=\"" + std::string(name) +
           "\" size=\"3\" sha1=\"" + sha1 + "\"/></game></datafile>";
  };
  // The tag around a name of `n` bytes, less the rest of it.
  const std::size_t tag = dat("", "").size() - dat("", "").find("<rom") - std::string("</game></datafile>").size();
  struct Case {
    const char* what;
    std::string content;
    std::string failure;  // empty: it loads
  } cases[] = {
      {"attribute value", dat("", std::string(over, 'x') + ".rom"),
       "XML error: an attribute value longer than 1 MiB at line 3"},
      {"tag name", dat("<" + std::string(over, 'a') + "/>", "g.rom"), "XML error: a tag longer than 1 MiB at line 2"},
      {"blanks in a tag", dat("<a" + std::string(over, ' ') + "/>", "g.rom"),
       "XML error: a tag longer than 1 MiB at line 2"},
      {"comment", dat("<!--" + std::string(over, 'x') + "-->", "g.rom"),
       "XML error: a comment longer than 1 MiB at line 2"},
      {"comment that seems to close at once", dat("<!-->" + std::string(over, 'x') + "-->", "g.rom"),
       "XML error: a comment longer than 1 MiB at line 2"},
      {"processing instruction", dat("<?x " + std::string(over, 'x') + "?>", "g.rom"),
       "XML error: a processing instruction longer than 1 MiB at line 2"},
      {"reference", dat("<a>&" + std::string(over, 'a') + ";</a>", "g.rom"),
       "XML error: a reference longer than 1 MiB at line 2"},
      {"declaration", "<!DOCTYPE datafile SYSTEM \"" + std::string(over, 'x') + "\">" + dat("", "g.rom"),
       "XML error: a declaration longer than 1 MiB at line 1"},
      {"clrmamepro string", "clrmamepro ( name x )\ngame ( name \"" + std::string(over, 'x') + "\" )\n",
       "a clrmamepro string longer than 1 MiB"},
      {"clrmamepro word", "clrmamepro ( name x )\ngame ( name " + std::string(over, 'x') + " )\n",
       "a clrmamepro word longer than 1 MiB"},
      {"tag just under the bound", dat("", std::string(MAX_XML_MARKUP - tag - 4, 'x') + ".rom"), ""},
      {"long text, a long CDATA section",
       dat("<a>" + std::string(2 * over, 't') + "<![CDATA[" + std::string(2 * over, '>') + "]]></a>", "g.rom"), ""},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      const std::string path = dir.write("big.dat", c.content);
      try {
        const Catalogue cat = open_database(path, {}, {}, threads);
        EXPECT_EQ(c.failure, "");
        EXPECT_EQ(found_name(cat, "AAA"), "G.ROM");
      } catch (const DatabaseError& e) {
        EXPECT_EQ(e.what(), c.failure);
      }
    }
  }
}

TEST(DatDirectory, LoadsEveryCatalogueInNameOrderLaterWins) {
  TempDir dir;
  const std::string sha1 = test::sha1_of("shared");
  dir.write("cats/a.yaml", "- Files:\n  - {Name: FIRST.ROM, sha1: " + sha1 +
                               "}\n  - {Name: ONLYA.ROM, sha1: " + test::sha1_of("only a") + "}\n");
  dir.write("cats/b.xml", "<softwaredb><software><title>Later</title><dump><rom><hash algo=\"sha1\">" + sha1 +
                              "</hash></rom></dump></software></softwaredb>");
  dir.write("cats/c.txt", "just some notes");
  dir.write("cats/d.html", "<html/>");
  dir.write("cats/e.empty", "");
  dir.write("cats/sub/z.yaml", "- Files:\n  - {Name: DEEP.ROM, sha1: " + test::sha1_of("deep") + "}\n");
  std::vector<std::string> warnings;
  const Catalogue cat = open_database(dir / "cats", {}, [&](std::string_view line) { warnings.emplace_back(line); });
  EXPECT_EQ(found_name(cat, "shared"), "Later.ROM");
  EXPECT_EQ(found_name(cat, "only a"), "ONLYA.ROM");
  EXPECT_EQ(found_name(cat, "deep"), "nothing") << "subdirectories are not read";
  EXPECT_EQ(warnings, std::vector<std::string>{"not a catalogue, skipped: c.txt, d.html, e.empty"});

  dir.write("none/readme.txt", "hello");
  warnings.clear();
  EXPECT_THROW(open_database(dir / "none", {}, [&](std::string_view line) { warnings.emplace_back(line); }),
               DatabaseError);
  EXPECT_EQ(warnings, std::vector<std::string>{"not a catalogue, skipped: readme.txt"});
  dir.mkdir("empty");
  EXPECT_THROW(open_database(dir / "empty"), DatabaseError);
}

TEST(DatDirectory, ShortNamesStayUniqueAcrossFiles) {
  TempDir dir;
  dir.write("cats/1.yaml", "- Files:\n  - {Name: PUZNIC.ROM, sha1: " + test::sha1_of("yaml") + "}\n");
  for (const char* file : {"cats/2.dat", "cats/3.dat"})
    dir.write(file, std::string("<datafile><game name=\"Puznic\"><rom name=\"Puznic.rom\" size=\"3\" sha1=\"") +
                        test::sha1_of(file) + "\"/></game></datafile>");
  const Catalogue cat = open_database(dir / "cats");
  EXPECT_EQ(names_of(cat),
            (std::vector<std::string>{"PUZNIC.ROM | ?", "PuznicA.ROM | Puznic.rom", "PuznicB.ROM | Puznic.rom"}));
}

// The software lists that the built-in catalogue comes from load as they
// stand, where they lie beside the repository.
TEST(DatReaders, SharedSoftwareListsLoad) {
  const std::filesystem::path lists =
      std::filesystem::path(SHELVIX_SOURCE_DIR) / ".." / "shared" / "data" / "rom-lists";
  if (!std::filesystem::is_directory(lists)) GTEST_SKIP() << "no " << lists;
  std::size_t total = 0;
  for (const char* list : {"msx1_cart.xml", "msx2_cart.xml", "sg1000.xml", "sms.xml"}) {
    SCOPED_TRACE(list);
    const Catalogue cat = open_database((lists / list).string());
    EXPECT_GT(cat.index.sha1.size(), 100u);
    EXPECT_EQ(cat.index.sha1.size(), cat.index.crc32_sized.size());
    total += names_of(cat).size();
  }
  const Catalogue all = open_database(lists.string());
  EXPECT_EQ(names_of(all).size(), total);
}

}  // namespace
}  // namespace shelvix
