// A DAT read on a thread of its own while its entries are built on the
// caller's: the same catalogue, report lines and failures as one thread,
// and no thread left behind when either side fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/dat.h"
#include "catalogue/digests.h"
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

// Everything a load gives: the document written out, the report and warn lines,
// what the index finds for each entry's own digests, or the failure's
// type and text.
struct Outcome {
  std::string yaml;
  std::vector<std::string> lines;
  std::string found;
  std::string failure;
  bool operator==(const Outcome&) const = default;
};

// For each file entry in document order, the entries that each map finds
// under the entry's own CRC-32 (alone and with the size), MD5 and SHA-1.
std::string found_by_index(const Catalogue& cat) {
  const Document& doc = cat.document;
  std::string out;
  // Appends the place of the entry found, or "-".
  const auto put = [&](const Node* n) {
    out += ' ';
    out += n ? std::to_string(doc.id_of(*n)) : std::string("-");
  };
  for (const std::uint32_t item : doc.items(doc.root())) {
    const Node* files = doc.find(doc.at(item), "Files");
    if (!files || files->kind != Kind::Seq) continue;
    for (const std::uint32_t e : doc.items(*files)) {
      const Node& entry = doc.at(e);
      out += std::to_string(e);
      if (const Node* crc = doc.find(entry, "crc32"); crc && crc->kind == Kind::Int) {
        const auto value = static_cast<std::uint32_t>(crc->integer);
        const Node* size = doc.find(entry, "size");
        put(cat.index.crc32.find(value));
        put(size ? cat.index.crc32_sized.find({value, static_cast<std::uint64_t>(size->integer)}) : nullptr);
      }
      if (const Node* md5 = doc.find(entry, "md5")) put(cat.index.md5.find(md5->text));
      if (const Node* sha1 = doc.find(entry, "sha1")) put(cat.index.sha1.find(sha1->text));
      out += '\n';
    }
  }
  for (const std::size_t size :
       {cat.index.crc32.size(), cat.index.crc32_sized.size(), cat.index.md5.size(), cat.index.sha1.size()}) {
    out += ' ';
    out += std::to_string(size);
  }
  return out;
}

Outcome load(const std::string& path, unsigned threads) {
  Outcome out;
  try {
    const Catalogue cat = open_database(
        path, [&](std::string_view line) { out.lines.emplace_back(line); },
        [&](std::string_view line) { out.lines.emplace_back("warn: " + std::string(line)); }, threads);
    out.yaml = write_yaml(cat.document, std::size_t{1} << 30);
    out.found = found_by_index(cat);
  } catch (const std::exception& e) {
    out.failure = std::string(typeid(e).name()) + ": " + e.what();
  }
  return out;
}

std::string crc_hex(std::string_view content) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(crc32_of(content)));
  return hex;
}

// A Logiqx DAT of `games` games, long enough to pass through the queue
// many times over; every fifth rom lacks a SHA-1, every seventh game
// shares its title with the one before.
std::string logiqx(int games) {
  std::string s = "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>Many</name></header>\n";
  for (int g = 0; g < games; ++g) {
    const std::string title = "Game " + std::to_string(g % 7 == 6 ? g - 1 : g) + " (Japan)";
    s += "<game name=\"" + title + "\"><description>" + title + "</description><year>1986</year>\n";
    for (int r = 0; r < 2; ++r) {
      const std::string content = "many " + std::to_string(g) + "/" + std::to_string(r);
      s += "\t<rom name=\"" + title + " (Part " + std::to_string(r) + ").rom\" size=\"" +
           std::to_string(content.size()) + "\" crc=\"" + crc_hex(content) + "\"" +
           (g % 5 ? " sha1=\"" + test::sha1_of(content) + "\"" : "") + "/>\n";
    }
    s += "</game>\n";
  }
  return s + "</datafile>\n";
}

std::string clrmamepro(int games) {
  std::string s = "clrmamepro ( name \"Many\" )\n";
  for (int g = 0; g < games; ++g) {
    const std::string content = "text " + std::to_string(g);
    s += "game ( name \"Game " + std::to_string(g) + "\" rom ( name \"g" + std::to_string(g) + ".rom\" size " +
         std::to_string(content.size()) + " crc " + crc_hex(content) + " ) )\n";
  }
  return s;
}

TEST(DatThreads, TwoThreadsLoadWhatOneLoads) {
  TempDir dir;
  // Large enough to be read on a thread of their own, halves included.
  const std::string big = logiqx(7000), big_text = clrmamepro(18000);
  ASSERT_GE(big.size() / 2, THREADED_DAT_BYTES);
  ASSERT_GE(big_text.size() * 9 / 10, THREADED_DAT_BYTES);
  std::string deep = big.substr(0, big.size() / 2);
  deep = deep.substr(0, deep.rfind("</game>") + 7);
  for (int i = 0; i < 1000; ++i) deep += "<a>";
  std::vector<std::string> paths;
  for (const test::DatFixture& f : test::DAT_FIXTURES) paths.push_back(DATA + "/dat/" + f.file);
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"big.dat", big},
           {"cut.dat", big.substr(0, big.size() / 2)},  // fails halfway, after many games
           {"deep.dat", deep},                          // nests too deeply halfway
           {"entity.dat", "<!DOCTYPE d [<!ENTITY a \"b\">]><datafile/>"},
           {"root.xml", "<html>" + big.substr(big.find("<game")) + "</html>"},  // no catalogue
           {"big.txt", big_text},
           {"cut.txt", big_text.substr(0, big_text.size() * 9 / 10)},
           // Empty values, which the hand-over between threads must keep
           // apart from the end of an element's attributes.
           {"empty.dat", "<datafile><game name=\"E\" cloneof=\"\"><rom name=\"e.rom\" size=\"\" crc=\"" + crc_hex("e") +
                             "\" status=\"\" sha1=\"" + test::sha1_of("e") + "\"/><rom name=\"\" size=\"1\" sha1=\"" +
                             test::sha1_of("f") + "\"/></game></datafile>"},
       })
    paths.push_back(dir.write(name, content));
#ifdef SHELVIX_HAVE_ARCHIVES
  // Unpacked on the reader's thread as it is parsed.
  paths.push_back(dir.write("big.zip", test::make_archive(test::ArchiveKind::Zip, {{"big.dat", big}})));
  paths.push_back(dir.write("big.txt.gz", test::make_archive(test::ArchiveKind::Gz, {{"big.txt", big_text}})));
  for (const char* packed : {"big.zip", "big.txt.gz"})
    EXPECT_GE(std::filesystem::file_size(dir / packed), THREADED_DAT_BYTES / 8) << packed;
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Outcome one = load(path, 1);
    EXPECT_EQ(load(path, 2), one);
    if (one.failure.empty()) {
      // A directory of that file alone indexes the finished document.
      TempDir alone;
      const std::filesystem::path file = path;
      alone.mkdir("d");
      std::filesystem::copy_file(file, alone / ("d/" + file.filename().string()));
      EXPECT_EQ(load(alone / "d", 1), one);
    }
    if (path.find("big") != std::string::npos) {
      EXPECT_EQ(one.failure, "");
      EXPECT_FALSE(one.lines.empty()) << "some roms have no SHA-1";
    }
    if (path.find("cut") != std::string::npos || path.find("deep") != std::string::npos) {
      EXPECT_NE(one.failure, "");
    }
  }
}

// A sink that fails on its `fail_at`th game.
class FailingSink : public DatSink {
 public:
  explicit FailingSink(int fail_at) : fail_at_(fail_at) {}
  void begin(DatKind, const DatHeader&) override {}
  void game(const DatGame&) override {
    if (++games == fail_at_) throw std::length_error("no room for game " + std::to_string(games));
  }
  int games = 0;

 private:
  int fail_at_;
};

TEST(DatThreads, AFailingSinkEndsTheReadOnEitherSide) {
  const std::string text = logiqx(3000);
  for (const int fail_at : {1, 700, 3000}) {
    for (const unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(fail_at) + " on " + std::to_string(threads));
      FailingSink sink(fail_at);
      try {
        read_xml_dat(bytes_of(text), sink, threads);
        ADD_FAILURE() << "no failure";
      } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), ("no room for game " + std::to_string(fail_at)).c_str());
      }
      EXPECT_EQ(sink.games, fail_at);
    }
  }
}

}  // namespace
}  // namespace shelvix
