// Catalogues in the formats collectors keep: detection from the first
// bytes, the four readers on real-shaped fixtures, lookups that check a
// DAT's size, directories of catalogues, and hostile files.
#include "catalogue/dat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/digests.h"
#include "catalogue/naming.h"
#include "catalogue/yaml_writer.h"
#include "dat_catalogue.h"
#include "dat_fixtures.h"
#include "temp_dir.h"
#ifdef SHELVIX_HAVE_ARCHIVES
#include "archive_maker.h"
#endif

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

// The head check tells a file of no known format from a catalogue without
// loading it; every file it calls no catalogue fails the loader itself,
// and every real catalogue among the cases loads.
TEST(DatFormat, NoKnownCatalogueToldFromTheHead) {
  const std::string sha1 = "sha1: " + std::string(40, 'a');
  struct Case {
    std::string_view name;
    std::string content;
    bool may_be;
    bool loads;  // a catalogue that loads
  } cases[] = {
      {"yaml", "- Folder name: ~/T\n  Files:\n  - Name: A.ROM\n    " + sha1 + "\n", true, true},
      {"yaml after comments and a directive",
       "\xEF\xBB\xBF# mine\n%YAML 1.1\n---\n- Folder name: ~/T\n  Files:\n  - Name: A.ROM\n    " + sha1 + "\n", true,
       true},
      {"flow sequence", "[{Folder name: ~/T, Files: [{Name: A.ROM, " + sha1 + "}]}]\n", true, true},
      {"empty file", "", true, true},
      {"logiqx",
       "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE datafile [<!ELEMENT x (y)>]>\n"
       "<datafile><game name=\"g\"><rom name=\"g.rom\" size=\"1\" crc=\"12345678\"/></game></datafile>\n",
       true, true},
      {"clrmamepro", "clrmamepro ( name \"x\" )\ngame ( name a rom ( name a.rom size 1 crc 12345678 ) )\n", true, true},
      {"a map", "Folder name: ~/T\nFiles: []\n", false, false},
      {"plain text", "My collection, to be sorted\n", false, false},
      {"a ROM image", std::string("AB\x10\x40\0\0\0\0", 8) + std::string(100, '\xC9'), false, false},
      {"a negative number", "-1\n", false, false},
      {"blanks and comments only", "\n  # nothing yet\n", false, false},
      {"another XML", "<?xml version=\"1.0\"?>\n<html><body/></html>\n", false, false},
      {"UTF-16 text", std::string("\xFF\xFE-\0 \0a\0", 8), false, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write(std::string(c.name) + ".cat", c.content);
    const CatalogueHead head = check_catalogue_head(path);
    ASSERT_TRUE(head.read) << c.name;
    EXPECT_EQ(head.may_be_catalogue, c.may_be) << c.name;
    EXPECT_EQ(may_be_catalogue(c.content, true), c.may_be) << c.name;
    bool loaded = true;
    try {
      (void)open_database(path);
    } catch (const DatabaseError&) {
      loaded = false;
    }
    EXPECT_EQ(loaded, c.loads) << c.name;
  }
  // What a head cut short can't show counts as a catalogue: the rest of
  // the file may hold it.
  for (const std::string_view cut : {"<?xml version=\"1.0\"?>\n<!-- a long comment", "# comments so far\n", "-"})
    EXPECT_TRUE(may_be_catalogue(cut, false)) << cut;
  EXPECT_TRUE(may_be_catalogue("PK\x03\x04 whatever the archive holds", true));
  EXPECT_EQ(check_catalogue_head(dir / "missing.cat").read.error, std::errc::no_such_file_or_directory);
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

// A DAT's entries without SHA-1 are counted in one line to `warn`, not
// listed one by one; a YAML catalogue's are listed, as they always were,
// also beside DATs in a directory.
TEST(DatReaders, EntriesWithoutSha1AreCountedNotListed) {
  TempDir dir;
  std::string crc_only = "<datafile>";
  for (int i = 0; i < 2500; ++i)
    crc_only += "<game name=\"g" + std::to_string(i) + "\"><rom name=\"g.rom\" size=\"4\" crc=\"" +
                std::to_string(10000000 + i) + "\"/></game>";
  crc_only += "</datafile>";
  struct Lines {
    std::vector<std::string> report, warn;
  };
  const auto load = [](const std::string& path) {
    Lines lines;
    open_database(
        path, [&](std::string_view l) { lines.report.emplace_back(l); },
        [&](std::string_view l) { lines.warn.emplace_back(l); });
    return lines;
  };
  Lines lines = load(dir.write("MAME 2000 XML.dat", crc_only));
  EXPECT_EQ(lines.report, std::vector<std::string>{});
  EXPECT_EQ(lines.warn, std::vector<std::string>{"shelvix: 2500 entries of \"MAME 2000 XML.dat\" have no SHA-1; "
                                                 "they match by CRC-32 and size or MD5"});
  lines = load(DATA + "/dat/softwaredb.xml");
  EXPECT_EQ(lines.report, std::vector<std::string>{});
  EXPECT_EQ(lines.warn, std::vector<std::string>{});

  dir.write("cats/a.yaml", "- Folder name: F\n  Folder longname: F\n  Files:\n  - {Name: A.ROM, crc32: 0x1234}\n");
  dir.write("cats/b.dat", "<datafile><game name=\"b\"><rom name=\"b.rom\" size=\"1\" crc=\"1\"/></game></datafile>");
  // The file's name escaped, as every name on standard error (Windows
  // refuses control characters in names: a plain one there).
#ifdef _WIN32
  const std::string c_name = "c.dat", c_shown = "c.dat";
#else
  const std::string c_name = "c\n\x1b[2J.dat", c_shown = "c\\n\\x1b[2J.dat";
#endif
  dir.write("cats/" + c_name, crc_only);
  lines = load(dir / "cats");
  EXPECT_EQ(lines.report, std::vector<std::string>{"No SHA1 in: {'Name': 'A.ROM', 'crc32': 4660}"});
  EXPECT_EQ(lines.warn,
            (std::vector<std::string>{
                "shelvix: 1 entry of \"b.dat\" has no SHA-1; it matches by CRC-32 and size or MD5",
                "shelvix: 2500 entries of \"" + c_shown + "\" have no SHA-1; they match by CRC-32 and size or MD5"}));
}

// A DAT that yields no entry fails rather than load as a catalogue that
// knows nothing; a file that only looks like XML is no catalogue at all.
TEST(DatReaders, NothingToLoadIsAnError) {
  TempDir dir;
  struct Case {
    const char* file;
    std::string content;
    bool empty;  // EmptyCatalogueError, else UnknownFormatError
  } cases[] = {
      {"empty.dat", "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>x</name></header>\n</datafile>\n", true},
      {"nodump.dat",
       "<datafile><game name=\"g\"><rom name=\"g.rom\" size=\"1\" crc=\"12345678\" status=\"nodump\"/>"
       "<rom name=\"h.rom\" size=\"1\"/></game></datafile>",
       true},
      {"empty.txt", "clrmamepro ( name \"x\" )\ngame ( name a rom ( name a.rom size 1 ) )\n", true},
      {"softlist.xml", "<softwarelist name=\"msx1_cart\"><software name=\"a\"/></softwarelist>", true},
      {"undumped.xml",
       "<!DOCTYPE softwaredb SYSTEM \"softwaredb1.dtd\"><softwaredb><software><title>T</title><dump><rom>"
       "<remark>Not dumped yet</remark></rom></dump></software><software title=\"U\"><rom type=\"Mirrored\"/>"
       "</software></softwaredb>",
       true},
      {"softwaredb1.dtd",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!ELEMENT softwaredb (software*)>\n"
       "<!ATTLIST softwaredb timestamp CDATA #IMPLIED>\n",
       false},
      {"comment.xml", "<!-- nothing but a comment -->\n", false},
      {"settings.xml", "<?xml version=\"1.0\"?><settings><catalogue>a.dat</catalogue></settings>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.write(std::string("one/") + c.file, c.content);
    for (const unsigned threads : {1u, 2u}) {
      try {
        open_database(path, {}, {}, threads);
        ADD_FAILURE() << "loaded";
      } catch (const EmptyCatalogueError& e) {
        EXPECT_TRUE(c.empty) << e.what();
        EXPECT_STREQ(e.what(), "no entry in it: it lists no file with a digest");
      } catch (const UnknownFormatError& e) {
        EXPECT_FALSE(c.empty) << e.what();
      }
    }
  }
  // In a directory, each is skipped as a file of no known format is,
  // beside a catalogue that loads.
  dir.write("one/z.dat", "<datafile><game name=\"z\"><rom name=\"z.rom\" size=\"1\" sha1=\"" + test::sha1_of("z") +
                             "\"/></game></datafile>");
  std::vector<std::string> warnings;
  const Catalogue cat = open_database(dir / "one", {}, [&](std::string_view line) { warnings.emplace_back(line); });
  EXPECT_EQ(found_name(cat, "z"), "Z.ROM");
  EXPECT_EQ(warnings,
            std::vector<std::string>{"not a catalogue, skipped: comment.xml, empty.dat, empty.txt, "
                                     "nodump.dat, settings.xml, softlist.xml, softwaredb1.dtd, undumped.xml"});
}

// What a long name of the software database shows of a dump, besides the
// title and publisher.
TEST(DatNaming, DatabaseMarks) {
  struct Case {
    std::string_view title, country, status, not_original, remark;
    std::vector<std::string> marks;
  } cases[] = {
      {"Aleste", "JP", "", "", "", {"JP"}},
      {"Aleste", "Japan", "", "", "", {"JP"}},  // a country word gives its code
      {"Aleste", " NL ", "", "", "", {"NL"}},
      {"Nemesis (Euro) (Jpn) (Alt)", "", "", "", "", {"EU-JP", "a"}},  // no country: the title's regions
      {"Nemesis (Alt 2)", "KR", "", "", "", {"KR", "a2"}},
      {"Aleste", "JP", "baddump", "", "", {"JP", "b"}},
      {"Aleste", "JP", "good", "", "", {"JP"}},
      {"Aleste", "JP", "Bootleg", "", "", {"JP", "Bootleg"}},
      {"Aleste", "JP", "", "Hack or Bootleg", "", {"JP", "Hack or Bootleg"}},
      {"Aleste", "JP", "", "Hack", "hacked", {"JP", "hack"}},  // said once
      {"Aleste", "", "", "", "Zemina Hack", {"Zemina Hack"}},
      {"Aleste",
       "JP",
       "",
       "",
       "This dump has a bug on the third stage that makes it hang",
       {"JP", "This dump has a bug on the third stage"}},
      {"Aleste",
       "JP",
       "",
       "",
       std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghij"),
       {"JP", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " / " + std::string(c.remark));
    EXPECT_EQ(naming::database_marks(naming::split_description(c.title), c.country, c.status, c.not_original, c.remark),
              c.marks);
  }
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
      // Another game with a SHA-1 keeps the DAT from being empty, which
      // would fail its load.
      const std::string other = test::sha1_of("another game");
      const std::string logiqx = std::string("<datafile><game name=\"g\"><rom name=\"g.rom\" size=\"") + size +
                                 "\" crc=\"" + crc + "\"" + (with_sha1 ? " sha1=\"" + sha1 + "\"" : "") +
                                 "/></game><game name=\"o\"><rom name=\"o.rom\" sha1=\"" + other +
                                 "\"/></game></datafile>";
      const std::string clrmamepro = std::string("clrmamepro ( name x )\ngame ( name g rom ( name g.rom size \"") +
                                     size + "\" crc " + crc + (with_sha1 ? " sha1 " + sha1 : "") +
                                     " ) )\ngame ( name o rom ( name o.rom sha1 " + other + " ) )\n";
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
  const auto repeated = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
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
      // Pieces later than the first: the line is counted across them.
      {"comment after many lines", dat(repeated("<a/>\n", 300000) + "<!--" + std::string(over, 'x') + "-->", "g.rom"),
       "XML error: a comment longer than 1 MiB at line 300002"},
      // After an internal subset the bound runs from the subset's last
      // markup, here on line 100002.
      {"declaration after a long internal subset",
       "<?xml version=\"1.0\"?>\n" + repeated("<!-- p -->\n", 30000) + "<!DOCTYPE datafile [\n" +
           repeated("<!-- c -->\n", 70000) + "]" + std::string(over, ' ') + ">" + dat("", "g.rom"),
       "XML error: a declaration longer than 1 MiB at line 100002"},
      {"clrmamepro string", "clrmamepro ( name x )\ngame ( name \"" + std::string(over, 'x') + "\" )\n",
       "a clrmamepro string longer than 1 MiB"},
      {"clrmamepro word", "clrmamepro ( name x )\ngame ( name " + std::string(over, 'x') + " )\n",
       "a clrmamepro word longer than 1 MiB"},
      {"tag just under the bound", dat("", std::string(MAX_XML_MARKUP - tag - 4, 'x') + ".rom"), ""},
      {"long text, a long CDATA section",
       dat("<a>" + std::string(2 * over, 't') + "<![CDATA[" + std::string(2 * over, '>') + "]]></a>", "g.rom"), ""},
  };
  for (const Case& c : cases) {
    // As it lies on disk, and zipped: an archive unpacks into the same
    // readers, held to the same bounds.
    std::vector<std::string> paths{dir.write("big.dat", c.content)};
#ifdef SHELVIX_HAVE_ARCHIVES
    paths.push_back(dir.write("big.dat.gz", test::make_archive(test::ArchiveKind::Gz, {{"big.dat", c.content}})));
#endif
    for (const std::string& path : paths) {
      for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(std::string(c.what) + ", " + path + ", threads " + std::to_string(threads));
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
  // Which file named each entry.
  EXPECT_EQ(origin_of(cat, *find_by_hash(cat.index, "shared")), "b.xml");
  EXPECT_EQ(origin_of(cat, *find_by_hash(cat.index, "only a")), "a.yaml");
  const Catalogue alone = open_database(dir / "cats/a.yaml");
  EXPECT_EQ(origin_of(alone, *find_by_hash(alone.index, "only a")), "a.yaml");
  const Catalogue builtin = open_database("");
  EXPECT_EQ(origin_of(builtin, builtin.document.root()), "");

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

// A small DAT read ahead on another thread and built at its turn gives
// what reading the file there gives: the same document, named with the
// names taken by then, and the same failure, for every kind and for DATs
// that fail part of the way; YAML and packed files are not read ahead.
TEST(DatReadAhead, BuildsWhatTheFileBuilds) {
  auto fixture = [](const std::string& file) {
    std::ifstream in(DATA + "/dat/" + file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string game =
      "<game name=\"Puznic\"><rom name=\"Puznic.rom\" size=\"3\" sha1=\"" + test::sha1_of("p") + "\"/></game>";
  struct Case {
    const char* what;
    std::string text;
    bool ahead;
  } cases[] = {
      {"logiqx", fixture("logiqx.dat"), true},
      {"clrmamepro", fixture("clrmamepro.dat"), true},
      {"software list", fixture("softlist.xml"), true},
      {"software database", fixture("softwaredb_2026.xml"), true},
      {"cut after two games", "<datafile>" + game + game + "<game name=\"x\"><rom", true},
      {"clrmamepro cut in a block", "clrmamepro ( name \"x\" )\ngame ( name \"Puznic\" rom ( name a.rom size 3 ", true},
      {"no entry", "<datafile><game name=\"x\"/></datafile>", true},
      {"XML of another kind", "<?xml version=\"1.0\"?><settings/>", true},
      {"YAML", "- Files:\n  - {Name: A.ROM, sha1: " + test::sha1_of("a") + "}\n", false},
      {"gzip", "\x1F\x8B\x08 not really", false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write(std::string("cats/") + c.what, c.text);
    // The outcome as text: the document, or the failure's type and words.
    auto outcome = [](auto&& read) -> std::string {
      try {
        const std::optional<DatDocument> dat = read();
        if (!dat) return "not a DAT";
        return write_yaml(dat->document, std::size_t{1} << 20) + std::to_string(dat->without_sha1);
      } catch (const std::exception& e) {
        return std::string(typeid(e).name()) + ": " + e.what();
      }
    };
    NameRegistries direct_names, ahead_names;
    direct_names.short_names.take("PUZNIC.ROM");
    ahead_names.short_names.take("PUZNIC.ROM");
    CatalogueFile direct, ahead;
    ASSERT_TRUE(open_catalogue_file(path, direct));
    ASSERT_TRUE(open_catalogue_file(path, ahead));
    const std::string expected = outcome([&] { return read_dat_file(direct, direct_names); });
    ASSERT_EQ(may_read_ahead(ahead), c.ahead);
    if (!c.ahead) continue;
    ReadAheadDat read;
    read_dat_ahead(ahead, read);
    EXPECT_EQ(outcome([&] { return std::optional<DatDocument>(read_read_ahead_dat(read, ahead_names)); }), expected);
  }
}

// With two threads the directory's files are opened ahead of the one
// being read, a few at a time: more files than are held ahead, of every
// kind (DATs whose short names collide, YAML, files of no known format,
// empty ones, a broken link), load with the same names, origins and
// messages as on one thread, and a directory that holds nothing fails the
// same way.
TEST(DatDirectory, FilesOpenedAheadLoadAsOnOneThread) {
  TempDir dir;
  for (int i = 0; i < 45; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "cats/%02d.", i);
    const std::string base = file;
    switch (i % 5) {
      case 0:
        dir.write(base + "yaml", "- Files:\n  - {Name: PUZNIC.ROM, sha1: " + test::sha1_of(base) + "}\n");
        break;
      case 1:
      case 2:
        dir.write(base + "dat", "<datafile><game name=\"Puznic\"><rom name=\"Puznic.rom\" size=\"3\" sha1=\"" +
                                    test::sha1_of(base) + "\"/></game></datafile>");
        break;
      case 3:
        dir.write(base + "txt", i % 2 ? "just notes" : "");
        break;
      default:
#ifdef _WIN32
        // No symbolic links there (see SKIP_WITHOUT_POSIX_LINKS): a file
        // that is read, and of no known format, instead.
        dir.write(base + "gone", "");
#else
        std::filesystem::create_symlink("missing", dir.path() / (base + "gone"));
#endif
        break;
    }
  }
  struct Load {
    std::vector<std::string> names, origins, warnings;
  };
  auto load = [&](const std::string& path, unsigned threads) {
    Load got;
    const Catalogue cat = open_database(
        path, {}, [&](std::string_view line) { got.warnings.emplace_back(line); }, threads);
    got.names = names_of(cat);
    for (const Node* entry : {find_by_hash(cat.index, "cats/00."), find_by_hash(cat.index, "cats/41."),
                              find_by_hash(cat.index, "cats/42.")})
      got.origins.emplace_back(entry ? origin_of(cat, *entry) : "nothing");
    return got;
  };
  const Load one = load(dir / "cats", 1), two = load(dir / "cats", 2);
  EXPECT_EQ(one.names.size(), 27u);
  EXPECT_EQ(two.names, one.names);
  EXPECT_EQ(one.origins, (std::vector<std::string>{"00.yaml", "41.dat", "42.dat"}));
  EXPECT_EQ(two.origins, one.origins);
#ifdef _WIN32
  EXPECT_EQ(one.warnings.size(), 1u);
#else
  EXPECT_EQ(one.warnings.size(), 10u);
#endif
  EXPECT_EQ(two.warnings, one.warnings);

  for (int i = 0; i < 20; ++i) dir.write("none/" + std::to_string(i) + ".txt", "notes");
  for (const unsigned threads : {1u, 2u}) {
    std::vector<std::string> warnings;
    EXPECT_THROW(open_database(
                     dir / "none", {}, [&](std::string_view line) { warnings.emplace_back(line); }, threads),
                 DatabaseError);
    EXPECT_EQ(warnings.size(), 1u);
  }
}

#ifdef SHELVIX_HAVE_ARCHIVES
std::string fixture_text(const std::string& file) {
  std::ifstream in(DATA + "/dat/" + file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A DAT as collections hand it out, packed alone in a zip, 7z or gzip
// file, loads as the DAT itself, on one thread or two.
TEST(DatPacked, OneDatInAnArchiveLoadsAsThatDat) {
  using test::ArchiveKind;
  TempDir dir;
  struct Case {
    const char* file;
    ArchiveKind kind;
    const test::DatFixture& fixture;
  } cases[] = {
      {"logiqx.zip", ArchiveKind::Zip, test::DAT_FIXTURES[0]},
      {"clrmamepro.7z", ArchiveKind::SevenZip, test::DAT_FIXTURES[1]},
      {"softlist.xml.gz", ArchiveKind::Gz, test::DAT_FIXTURES[2]},
      {"softwaredb.tar.gz", ArchiveKind::TarGz, test::DAT_FIXTURES[4]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path =
        dir.write(c.file, test::make_archive(c.kind, {{c.fixture.file, fixture_text(c.fixture.file)}}));
    for (const unsigned threads : {1u, 2u}) {
      std::vector<std::string> warnings;
      const Catalogue cat = open_database(
          path, {}, [&](std::string_view l) { warnings.emplace_back(l); }, threads);
      EXPECT_EQ(names_of(cat), c.fixture.entries);
      for (const test::FixtureFile& file : c.fixture.files) EXPECT_EQ(found_name(cat, file.content), file.name);
      EXPECT_EQ(origin_of(cat, cat.document.root()), c.file);
      // The count names the file the user has.
      for (const std::string& line : warnings)
        EXPECT_NE(line.find(std::string("\"") + c.file + "\""), std::string::npos);
    }
  }
}

TEST(DatPacked, ArchivesOfAnythingElseAreNoCatalogue) {
  using test::ArchiveKind;
  TempDir dir;
  const std::string dat = fixture_text("logiqx.dat");
  const std::string zipped = test::make_archive(ArchiveKind::Zip, {{"a.dat", dat}});
  struct Case {
    const char* file;
    std::string content;
    bool known;  // a file of no known format (skipped in a directory), else a damaged one
  } cases[] = {
      {"two.zip", test::make_archive(ArchiveKind::Zip, {{"a.dat", dat}, {"b.dat", dat}}), false},
      {"roms.zip", test::make_archive(ArchiveKind::Zip, {{"game.rom", std::string(4096, '\xF3')}}), false},
      {"yaml.zip", test::make_archive(ArchiveKind::Zip, {{"cat.yaml", "- Files: []\n"}}), false},
      {"nested.zip", test::make_archive(ArchiveKind::Zip, {{"inner.zip", zipped}}), false},
      {"nothing.zip", test::make_archive(ArchiveKind::Zip, {{"dir", "", true}}), false},
      {"empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), false},
      {"locked.zip", test::make_archive(ArchiveKind::Zip, {{"a.dat", dat}}, "secret"), true},
      {"cut.zip", zipped.substr(0, zipped.size() / 2), true},
      {"not.7z", std::string("7z\xBC\xAF\x27\x1C", 6) + "garbage that is no 7z at all", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.write(c.file, c.content);
    try {
      open_database(path);
      ADD_FAILURE() << "loaded";
    } catch (const UnknownFormatError& e) {
      EXPECT_FALSE(c.known) << e.what();
    } catch (const DatabaseError& e) {
      EXPECT_TRUE(c.known) << e.what();
    }
  }
  // In a directory, the archives of no DAT are skipped and the zipped DAT
  // loads.
  TempDir cats;
  for (const Case& c : cases)
    if (!c.known) cats.write(c.file, c.content);
  cats.write("z.zip", zipped);
  std::vector<std::string> warnings;
  const Catalogue cat = open_database(cats.path().string(), {}, [&](std::string_view l) { warnings.emplace_back(l); });
  EXPECT_EQ(found_name(cat, "logiqx: Puznic"), "Puznic.ROM");
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0], "not a catalogue, skipped: empty.zip, nested.zip, nothing.zip, roms.zip, two.zip, yaml.zip");
  EXPECT_EQ(origin_of(cat, *find_by_hash(cat.index, "logiqx: Puznic")), "z.zip");
}
#endif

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
