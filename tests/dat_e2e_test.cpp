// shelvix with a DAT, a software list or the software database as its
// catalogue, in every mode, and with a directory of catalogues.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalogue/catalogue.h"
#include "catalogue/display.h"
#include "catalogue/yaml_writer.h"
#include "dat_fixtures.h"
#include "platform/platform.h"
#include "run_program.h"
#include "temp_dir.h"
#ifdef SHELVIX_HAVE_ARCHIVES
#include "archive_maker.h"
#endif

namespace shelvix {
namespace {

using test::DAT_FIXTURES;
using test::DatFixture;
using test::FixtureFile;
using test::lines_of;
using test::printed;
using test::ProgramResult;
using test::TempDir;
using test::tree;

const std::string DATA = SHELVIX_TEST_DATA;

// The name of the fixture's i-th file under roms/.
std::string unchanged_name(std::size_t i) {
  std::string name = "f";
  name += std::to_string(i);
  name += ".bin";
  return name;
}

class DatCli : public ::testing::Test {
 protected:
  ProgramResult shelvix(const std::vector<std::string>& arguments) {
    return test::run_program(SHELVIX_BIN, arguments, dir.path().string());
  }
  // The fixture's contents as roms/f0.bin, roms/f1.bin, ...
  void write_roms(const DatFixture& f) {
    std::filesystem::remove_all(dir.path() / "roms");
    std::filesystem::remove_all(dir.path() / "out");
    for (std::size_t i = 0; i < f.files.size(); ++i) dir.write(rom_name(i), f.files[i].content);
  }
  static std::string rom_name(std::size_t i) { return "roms/" + unchanged_name(i); }
  // The run's log lines, sorted (files come in the file system's order),
  // without the "No SHA1 in:" lines of the load.
  static std::vector<std::string> log_of(const ProgramResult& r) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(r.out))
      if (!line.starts_with("No SHA1 in: ")) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  template <typename F>
  static std::vector<std::string> sorted(const DatFixture& f, F line_of) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < f.files.size(); ++i) {
      const std::string line = line_of(i, f.files[i]);
      if (!line.empty()) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  TempDir dir;
};

TEST_F(DatCli, EveryFormatIdentifiesFilesInEveryMode) {
  for (const DatFixture& f : DAT_FIXTURES) {
    SCOPED_TRACE(f.file);
    const std::string cat = DATA + "/dat/" + f.file;
    const auto unchanged = [](std::size_t i, const FixtureFile&) { return unchanged_name(i); };

    write_roms(f);
    ProgramResult r = shelvix({"-t", "-d", cat, "roms"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(log_of(r), sorted(f, [&](std::size_t i, const FixtureFile& file) {
                return file.name == "nothing" ? "not in database: " + unchanged(i, file)
                                              : "found: " + unchanged(i, file) + " => " + file.name;
              }));

    r = shelvix({"-d", cat, "roms"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(dir.path() / "roms"), sorted(f, [&](std::size_t i, const FixtureFile& file) {
                return (file.name == "nothing" ? unchanged(i, file) : file.name) + "=" + file.content;
              }));

    // Long names, replacing a file that holds the first one's name.
    write_roms(f);
    dir.write("roms/" + f.files[0].longname, "old");
    r = shelvix({"-l", "-o", "-d", cat, "roms"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(dir.path() / "roms"), sorted(f, [&](std::size_t i, const FixtureFile& file) {
                return (file.name == "nothing" ? unchanged(i, file) : file.longname) + "=" + file.content;
              }));

    write_roms(f);
    dir.mkdir("out");
    r = shelvix({"-c", "-e", "out", "-d", cat, "roms"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(dir.path() / "out"), sorted(f, [&](std::size_t, const FixtureFile& file) {
                return file.name == "nothing" ? std::string() : file.name + "=" + file.content;
              }));
  }
}

TEST_F(DatCli, ADirectoryOfCataloguesNamesWhatItSkips) {
  for (const DatFixture& f : DAT_FIXTURES)
    std::filesystem::copy_file(
        DATA + "/dat/" + f.file, dir.path() / "cats" / f.file,
        (std::filesystem::create_directories(dir.path() / "cats"), std::filesystem::copy_options::none));
  dir.write("cats/readme.txt", "Catalogues for shelvix");
  // The database's DTD, which lies beside it where it is published.
  dir.write("cats/softwaredb1.dtd", "<!ELEMENT softwaredb (software*)>\n");
  dir.write("roms/a.bin", "softlist: Nemesis");
  dir.write("roms/b.bin", "clrmamepro: Knightmare");
  ProgramResult r = shelvix({"-t", "-d", "cats", "roms"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(log_of(r), (std::vector<std::string>{"found: a.bin => Nemesis.ROM", "found: b.bin => Knightma.ROM"}));
  EXPECT_EQ(r.err,
            printed("not a catalogue, skipped: readme.txt, softwaredb1.dtd\n"
                    "shelvix: 2 entries of \"clrmamepro.dat\" have no SHA-1; they match by CRC-32 and size or MD5\n"
                    "shelvix: 2 entries of \"logiqx.dat\" have no SHA-1; they match by CRC-32 and size or MD5\n"));

  dir.write("nothing/readme.txt", "no catalogue here");
  r = shelvix({"-t", "-d", "nothing", "roms"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"Database open error!"});
  EXPECT_EQ(r.err, printed("not a catalogue, skipped: readme.txt\n"
                           "shelvix: can't load catalogue \"nothing\": nothing holds no catalogue\n"));
}

// An arcade DAT of roms with CRC-32 and MD5 only: one line on standard
// error before the run, no line per entry; a DAT with no entry at all
// fails the load.
TEST_F(DatCli, DatsWithoutSha1SayHowManyAndEmptyOnesFail) {
  std::string dat = "<?xml version=\"1.0\"?>\n<datafile>\n";
  for (int i = 0; i < 3000; ++i)
    dat += "<machine name=\"m" + std::to_string(i) + "\"><rom name=\"m.bin\" size=\"2\" crc=\"" +
           std::to_string(20000000 + i) + "\" md5=\"" + std::string(32, "0123456789"[i % 10]) + "\"/></machine>\n";
  dir.write("MAME 2000 XML.dat", dat + "</datafile>\n");
  dir.write("roms/a.bin", "no such rom");
  ProgramResult r = shelvix({"-t", "-d", "MAME 2000 XML.dat", "roms"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"not in database: a.bin"});
  EXPECT_EQ(r.err, printed("shelvix: 3000 entries of \"MAME 2000 XML.dat\" have no SHA-1; they match by CRC-32 "
                           "and size or MD5\n"));

  dir.write("empty.dat", "<datafile><game name=\"g\"><rom name=\"g.rom\" status=\"nodump\"/></game></datafile>");
  r = shelvix({"-t", "-d", "empty.dat", "roms"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"Database open error!"});
}

#ifdef SHELVIX_HAVE_ARCHIVES
// A DAT as it is downloaded, zipped: -d takes it as the DAT, and names it
// in the line of entries without SHA-1.
TEST_F(DatCli, AZippedDatIsTheDat) {
  const DatFixture& f = DAT_FIXTURES[0];
  std::ifstream in(DATA + "/dat/" + f.file, std::ios::binary);
  const std::string dat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  dir.write("MSX.zip", test::make_archive(test::ArchiveKind::Zip, {{"MSX.dat", dat}}));
  write_roms(f);
  const ProgramResult r = shelvix({"-t", "-d", "MSX.zip", "roms"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(log_of(r), sorted(f, [&](std::size_t i, const FixtureFile& file) {
              return file.name == "nothing" ? "not in database: " + unchanged_name(i)
                                            : "found: " + unchanged_name(i) + " => " + file.name;
            }));
  EXPECT_EQ(r.err, printed("shelvix: 2 entries of \"MSX.zip\" have no SHA-1; they match by CRC-32 and size or MD5\n"));
}
#endif

// Every file entry of a catalogue, displayed with its values.
std::vector<std::string> entries_of(const Catalogue& cat) {
  std::vector<std::string> out;
  const Document& doc = cat.document;
  for (const std::uint32_t item : doc.items(doc.root())) {
    const Node& folder = doc.at(item);
    if (folder.kind != Kind::Map) continue;
    const Node* files = doc.find(folder, "Files");
    if (!files || files->kind != Kind::Seq) continue;
    for (const std::uint32_t e : doc.items(*files)) out.push_back(display_value(doc, doc.at(e)));
  }
  return out;
}

TEST_F(DatCli, ConvertedCataloguesLoadBackToTheSameEntries) {
  std::vector<std::string> sources{""};  // the built-in catalogue
  for (const DatFixture& f : DAT_FIXTURES) sources.push_back(DATA + "/dat/" + f.file);
  dir.write("mixed/a.yaml",
            "- comment: >\n    folded\n- Files:\n  - {Name: A.ROM, Release: 2024-01-04, Size: 1.5e3, Flag: on, "
            "Tags: [a, {b: ~}], Set: !!set {x, y}, Big: 123456789012345678901234567890, Bin: !!binary aGk=, "
            "\"Quoted key\": \"tab\\there\"}\n");
  std::filesystem::copy_file(DATA + "/dat/clrmamepro.dat", dir.path() / "mixed" / "b.dat");
  sources.push_back((dir.path() / "mixed").string());
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const ProgramResult r = test::run_program(SHELVIX_CONVERT_BIN, {source}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    const Catalogue original = open_database(source);
    const Catalogue converted = load_catalogue(r.out);
    EXPECT_EQ(entries_of(converted), entries_of(original));
    EXPECT_EQ(converted.index.sha1.size(), original.index.sha1.size());
    EXPECT_EQ(converted.index.md5.size(), original.index.md5.size());
    EXPECT_EQ(converted.index.crc32.size(), original.index.crc32.size() + original.index.crc32_sized.size());
  }
  // Each folder entry says which file it came from; the built-in
  // catalogue is written as it always was.
  ProgramResult r = test::run_program(SHELVIX_CONVERT_BIN, {"mixed"}, dir.path().string());
  std::vector<std::string> heads;
  for (const std::string& line : lines_of(r.out))
    if (line.starts_with("#"))
      heads.push_back(line);
    else if (line.starts_with("- "))
      heads.push_back(line.substr(0, line.find(':') + 1));
  EXPECT_EQ(heads, (std::vector<std::string>{"- comment:", "# From \"a.yaml\"", "- Files:", "# From \"b.dat\"",
                                             "- Folder longname:"}));
  r = test::run_program(SHELVIX_CONVERT_BIN, {""}, dir.path().string());
  EXPECT_EQ(r.out, printed(write_yaml(open_database("").document, std::size_t{1} << 30)));

  const ProgramResult missing = test::run_program(SHELVIX_CONVERT_BIN, {"missing.dat"}, dir.path().string());
  EXPECT_EQ(missing.status, 255);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, printed("Database open error!\n"));
}

}  // namespace
}  // namespace shelvix

namespace shelvix {
namespace {

// What a collection has and lacks: every entry in catalogue order, have or
// missing with every place found (in an archive too, whatever became of
// the file's name), then the files no entry matched; the fix DAT holds the
// missing entries only, loads back, and finds the missing file once it
// turns up; a complete collection gives a fix DAT without games.
TEST_F(DatCli, ReportAndFixDatOfACollection) {
  const std::string sep(1, platform::SEP);
  dir.write("cat.dat",
            "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>Test</name></header>\n"
            "<game name=\"Alpha, &quot;the&quot; first\"><description>Alpha, \"the\" first</description>\n"
            "  <rom name=\"alpha.rom\" size=\"3\" crc=\"" +
                test::crc32_hex("AAA") + "\" sha1=\"" + test::sha1_of("AAA") +
                "\"/>\n"
                "  <rom name=\"beta.rom\" size=\"3\" crc=\"" +
                test::crc32_hex("BBB") + "\" sha1=\"" + test::sha1_of("BBB") +
                "\"/>\n</game>\n"
                "<game name=\"Gamma\"><description>Gamma</description>\n"
                "  <rom name=\"gamma.rom\" size=\"3\" crc=\"" +
                test::crc32_hex("CCC") + "\" sha1=\"" + test::sha1_of("CCC") + "\"/>\n</game>\n</datafile>\n");
  dir.write("roms/a.bin", "AAA");
  dir.write("roms/sub/again.bin", "AAA");
  dir.write("roms/u.bin", "zzz");
#ifdef SHELVIX_HAVE_ARCHIVES
  dir.write("roms/set.zip", test::make_archive(test::ArchiveKind::Zip, {{"in/c.bin", "CCC"}, {"x.txt", "xxx"}}));
#endif
  ProgramResult r = shelvix({"-t", "-d", "cat.dat", "--rep", "report.csv", "--fix", "fix.dat", "roms"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The summary on standard error: entries, unknown files, and sets
  // complete, partial (alpha's, without beta) and missing.
#ifdef SHELVIX_HAVE_ARCHIVES
  EXPECT_EQ(r.err, printed("shelvix: report: 2 of 3 entries present (66 %), 1 missing; 2 files unknown; sets: 1 "
                           "complete, 1 partial, 0 missing\n"));
#else
  EXPECT_EQ(r.err, printed("shelvix: report: 1 of 3 entries present (33 %), 2 missing; 1 files unknown; sets: 0 "
                           "complete, 1 partial, 1 missing\n"));
#endif
  std::vector<std::string> rows = lines_of(test::read_file(dir.path() / "report.csv"));
  ASSERT_GE(rows.size(), 4u);
  EXPECT_TRUE(rows[0].starts_with("catalogue,set,long name,short name,size,crc32,md5,sha1,status,found at")) << rows[0];
  // The two places of alpha share one field, in the order the walk met
  // them; the field is quoted, with its line feed inside.
  const std::string alpha = test::read_file(dir.path() / "report.csv");
  EXPECT_NE(alpha.find("cat.dat,\"Alpha, \"\"the\"\" first\",alpha.rom,"), std::string::npos) << alpha;
  EXPECT_NE(alpha.find(",have,\"sub" + sep + "again.bin\na.bin\"\r\n"), std::string::npos) << alpha;
  EXPECT_NE(alpha.find(",missing,\r\n"), std::string::npos) << alpha;  // beta
#ifdef SHELVIX_HAVE_ARCHIVES
  EXPECT_NE(alpha.find(",have,set.zip//in/c.bin\r\n"), std::string::npos) << alpha;
  EXPECT_NE(alpha.find(",,,,,,,,unknown,set.zip//x.txt\r\n"), std::string::npos) << alpha;
#endif
  EXPECT_NE(alpha.find(",,,,,,,,unknown,u.bin\r\n"), std::string::npos) << alpha;

  // The fix DAT names beta alone and loads back as a catalogue.
  const std::string fix = test::read_file(dir.path() / "fix.dat");
  EXPECT_NE(fix.find("beta.rom"), std::string::npos) << fix;
  EXPECT_EQ(fix.find("alpha.rom"), std::string::npos) << fix;
  dir.write("roms/b.bin", "BBB");
  r = shelvix({"-t", "-d", "fix.dat", "roms"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> log = lines_of(r.out);
  EXPECT_NE(
      std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("found: b.bin => "); }),
      log.end())
      << r.out;
  EXPECT_EQ(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("found: a.bin"); }),
            log.end())
      << "alpha was found: the fix DAT leaves it out";

  // Complete now, but for gamma where there is no archive.
  r = shelvix({"-d", "cat.dat", "--fixdat=fix.dat", "-t", "roms"});
  EXPECT_EQ(r.status, 0) << r.err;
#ifdef SHELVIX_HAVE_ARCHIVES
  EXPECT_EQ(test::read_file(dir.path() / "fix.dat").find("<game"), std::string::npos);
#endif

  // A report that can't be written fails the run, with its reason.
  r = shelvix({"-t", "-d", "cat.dat", "--report", "no/such/dir/r.csv", "roms"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("shelvix: can't write the report \"no/such/dir/r.csv\": ")) << r.err;
}

// A strict reader of RFC 4180: records end in CRLF (the last one may
// not), fields are split by commas, a field holding a comma, a quote, CR
// or LF is quoted and its quotes doubled, and nothing else is taken: a
// stray quote, a bare CR or LF outside quotes, or text after a closing
// quote fails the read. Every record has as many fields as the first.
std::vector<std::vector<std::string>> read_csv(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  std::size_t i = 0;
  const auto fail = [&](const char* why) {
    ADD_FAILURE() << "not RFC 4180 at byte " << i << ": " << why;
    return std::vector<std::vector<std::string>>{};
  };
  while (i < text.size()) {
    field.clear();
    if (text[i] == '"') {
      for (++i;; ++i) {
        if (i == text.size()) return fail("a quoted field without its closing quote");
        if (text[i] != '"') {
          field += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      for (; i < text.size() && text[i] != ',' && text[i] != '\r'; ++i) {
        if (text[i] == '"' || text[i] == '\n') return fail("a quote or a line feed in an unquoted field");
        field += text[i];
      }
    }
    record.push_back(field);
    if (i == text.size()) break;
    if (text[i] == ',') {
      ++i;
      if (i == text.size()) return fail("a comma at the end");
      continue;
    }
    if (text.substr(i, 2) != "\r\n") return fail("no CRLF after a field");
    i += 2;
    records.push_back(std::move(record));
    record.clear();
  }
  if (!record.empty()) records.push_back(std::move(record));
  for (const auto& r : records)
    if (r.size() != records.front().size()) return fail("records of different lengths");
  return records;
}

// The report read back field by field: titles and places that hold commas,
// quotes and line breaks come back as they were.
TEST_F(DatCli, ReportReadsBackAsCsv) {
  const std::string sep(1, platform::SEP);
  const auto rom = [](const char* name, const std::string& content) {
    return std::string("  <rom name=\"") + name + "\" size=\"" + std::to_string(content.size()) + "\" sha1=\"" +
           test::sha1_of(content) + "\"/>\n";
  };
  dir.write("cat.dat",
            "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>Test</name></header>\n"
            "<game name=\"a\"><description>Alpha, &quot;the&quot; first</description>\n" +
                rom("alpha.rom", "AAA") + rom("beta, &quot;b&quot;.rom", "BBB") +
                "</game>\n<game name=\"g\"><description>Two&#13;&#10;lines,\nthree</description>\n" +
                rom("gamma.rom", "CCC") + "</game>\n</datafile>\n");
  dir.write("roms/a,1.bin", "AAA");
  dir.write("roms/x/a.bin", "AAA");
  dir.write("roms/g.bin", "CCC");
  dir.write("roms/unknown, u.bin", "zzz");
#ifndef _WIN32
  // Names that Windows refuses: a quote, a line feed and a carriage return.
  dir.write("roms/q\"uote.bin", "xxx");
  dir.write("roms/line\nfeed\r.bin", "yyy");
#endif
  const ProgramResult r = shelvix({"-t", "-d", "cat.dat", "--report", "report.csv", "roms"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = test::read_file(dir.path() / "report.csv");
  std::vector<std::vector<std::string>> rows = read_csv(text);
  ASSERT_FALSE(rows.empty()) << text;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"catalogue", "set", "long name", "short name", "size", "crc32", "md5",
                                               "sha1", "status", "found at"}));
  // Columns: catalogue, set, long name, size, sha1, status, found at (the
  // short names are the naming rules' business).
  std::vector<std::vector<std::string>> got;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& f = rows[i];
    got.push_back({f[0], f[1], f[2], f[4], f[7], f[8], f[9]});
  }
  // The walk meets the files in the file system's order: a field of
  // several places is compared as a set of lines, unknown rows as a set.
  for (auto& row : got) {
    if (row[5] != "have") continue;
    std::vector<std::string> places = lines_of(row[6]);
    std::sort(places.begin(), places.end());
    row[6].clear();
    for (const std::string& place : places) row[6] += (row[6].empty() ? "" : "|") + place;
  }
  std::sort(got.begin() + 3, got.end());
  std::vector<std::vector<std::string>> expected = {
      {"cat.dat", "Alpha, \"the\" first", "alpha.rom", "3", test::sha1_of("AAA"), "have", "a,1.bin|x" + sep + "a.bin"},
      {"cat.dat", "Alpha, \"the\" first", "beta, 'b'.rom", "3", test::sha1_of("BBB"), "missing", ""},
      {"cat.dat", "Two\r\nlines,\nthree", "gamma.rom", "3", test::sha1_of("CCC"), "have", "g.bin"},
#ifndef _WIN32
      {"", "", "", "", "", "unknown", "q\"uote.bin"},
      {"", "", "", "", "", "unknown", "line\nfeed\r.bin"},
#endif
      {"", "", "", "", "", "unknown", "unknown, u.bin"},
  };
  std::sort(expected.begin() + 3, expected.end());
  EXPECT_EQ(got, expected) << text;
}

}  // namespace
}  // namespace shelvix
