// Catalogues written to hurt: each is fed to the built shelvix as a user
// catalogue, and must end in "Database open error!" and status 255, or load,
// in bounded time and memory. Large inputs are made here at run time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/display.h"
#include "run_program.h"
#include "temp_dir.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED 1
#endif
#endif

namespace shelvix {
namespace {

using test::ProgramResult;
using test::sha1_of;
using test::TempDir;
using test::tree;

// The largest resident size of any program these tests have run, in MiB.
long peak_child_mib() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss / 1024;
}

// Far beyond what any of these loads takes; only a runaway one reaches it.
constexpr double HANG_GUARD_SECONDS = 120.0;

struct Timed {
  ProgramResult result;
  double seconds;
};

Timed run_shelvix(const TempDir& dir, const std::vector<std::string>& arguments) {
  const auto start = std::chrono::steady_clock::now();
  ProgramResult result = test::run_program(SHELVIX_BIN, arguments, dir.path().string());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {std::move(result), took.count()};
}

std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inner.size() + 1);
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text + "\n";
}

std::string garbage(std::size_t size, bool ascii) {
  std::string text(size, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (char& c : text) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const auto byte = static_cast<unsigned char>(state >> 56);
    c = static_cast<char>(ascii ? byte % 0x7F : byte);  // ASCII still holds control characters
  }
  return text;
}

// Each mapping merges the one before it and adds a key: copied out, the
// last of n mappings holds n pairs, all of them together n * n / 2.
std::string merge_chain(int n) {
  std::string text = "- Files:\n  - &m0 {k0: 0}\n";
  for (int i = 1; i < n; ++i) {
    const std::string at = std::to_string(i);
    text += "  - &m" + at + " {<<: *m" + std::to_string(i - 1) + ", k" + at + ": " + at + "}\n";
  }
  return text;
}

const std::string GOOD_ENTRY =
    "- Folder name: t\n  Folder longname: t\n  Files:\n  - Name: GAME.ROM\n    sha1: " + sha1_of("AAA") + "\n";

TEST(HostileCatalogue, RefusedQuicklyWithTheOneMessage) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"flow sequences 100,000 deep", nested(100000, "[", "", "]")},
      {"flow mappings 100,000 deep", nested(100000, "{a: ", "1", "}")},
      {"block sequences 100,000 deep", nested(100000, "- ", "x", "")},
      {"unclosed nesting 100,000 deep", nested(100000, "[", "", "")},
      {"binary garbage", garbage(1 << 16, false)},
      {"control characters", garbage(1 << 16, true)},
      {"a python object tag", "- !!python/object:os.system\n  Files: []\n" + GOOD_ENTRY},
      {"a python tag on a scalar", GOOD_ENTRY + "    Remark: !!python/str x\n"},
      {"a local tag", GOOD_ENTRY + "    Remark: !custom x\n"},
      {"invalid UTF-8 in a name", GOOD_ENTRY + "    Longname: \xff\xfe.rom\n"},
      {"an overlong UTF-8 form", GOOD_ENTRY + "    Longname: \xc0\xaf.rom\n"},
      {"an encoded surrogate", GOOD_ENTRY + "    Longname: \xed\xa0\x80.rom\n"},
      {"UTF-8 cut short at the end", GOOD_ENTRY + "    Longname: \xe3\x81"},
      {"two documents", "---\n" + GOOD_ENTRY + "---\n" + GOOD_ENTRY},
      {"an empty document", "---\n...\n"},
      {"only a comment", "# nothing here\n"},
      {"a NUL byte", GOOD_ENTRY + std::string("    Remark: a\0b\n", 15)},
      {"an alias to nothing", GOOD_ENTRY + "    Remark: *nowhere\n"},
      {"a tag that does not fit its value", GOOD_ENTRY + "    Release: !!int nineteen\n"},
      {"merge keys 20,000 deep, each adding a key to the last", merge_chain(20000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("roms/g.bin", "AAA");
    dir.write("cat.yaml", c.text);
    const Timed r = run_shelvix(dir, {"-d", "cat.yaml", "roms"});
    EXPECT_EQ(r.result.out, "Database open error!\n");
    EXPECT_EQ(r.result.status, 255);
    // A guard against a load that runs away (a quadratic merge, an endless
    // loop), not a speed measure: the benchmarks time loads. It must hold
    // under the sanitizers on a busy machine.
    EXPECT_LT(r.seconds, HANG_GUARD_SECONDS);
    EXPECT_EQ(tree(dir.path() / "roms"), std::vector<std::string>{"g.bin=AAA"});
  }
  EXPECT_LT(peak_child_mib(), 1024);
}

// Each level refers ten times to the level before it: copied out, level
// ten would hold ten billion items. Aliases share the anchored node, so
// the document stays small, and the display of the entry stops at its cap.
std::string alias_bomb(std::string_view key) {
  std::string text = "- Folder name: b\n  Folder longname: b\n  Files:\n  - Name: BOMB.ROM\n    sha1:\n";
  text += "    l0: &l0 [" + std::string(key) + "]\n";
  for (int level = 1; level <= 10; ++level) {
    text += "    l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) text += (i ? ", *l" : "*l") + std::to_string(level - 1);
    text += "]\n";
  }
  return text + GOOD_ENTRY.substr(GOOD_ENTRY.find("  - Name"));
}

TEST(HostileCatalogue, AliasBombIsNeverExpanded) {
  const Catalogue cat = load_catalogue(alias_bomb("'lol'"));
  const Document& doc = cat.document;
  EXPECT_LT(doc.node_count(), 200u);
  const Node& folder = doc.at(doc.items(doc.root())[0]);
  const Node& entry = doc.at(doc.items(*doc.find(folder, "Files"))[0]);
  const std::string shown = display_value(doc, entry);
  EXPECT_EQ(shown.rfind("{'Name': 'BOMB.ROM', 'sha1': None, 'l0': ['lol'], 'l1': [['lol'], ", 0), 0u)
      << shown.substr(0, 80);
  EXPECT_LT(shown.size(), std::size_t{2} << 20);

  // The same through the program: the "No SHA1 in:" line is bounded, and
  // the run goes on with the catalogue loaded.
  TempDir dir;
  dir.write("roms/g.bin", "AAA");
  dir.write("cat.yaml", alias_bomb("'lol'"));
  const Timed r = run_shelvix(dir, {"-t", "-d", "cat.yaml", "roms"});
  EXPECT_EQ(r.result.status, 0);
  const auto lines = test::lines_of(r.result.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("No SHA1 in: {'Name': 'BOMB.ROM'", 0), 0u);
  EXPECT_LT(lines[0].size(), std::size_t{2} << 20);
  EXPECT_EQ(lines[1], "found: g.bin => GAME.ROM");
  EXPECT_LT(r.seconds, HANG_GUARD_SECONDS);
  EXPECT_LT(peak_child_mib(), 1024);
}

// A catalogue in the built-in catalogue's own layout, some 50 MB of it.
TEST(HostileCatalogue, FiftyMegabyteCatalogueLoads) {
  std::string text = "\n\n\n---\n- comment: >\n    A large catalogue.\n";
  std::size_t entries = 0;
  while (text.size() < 50u << 20) {
    text += "- Folder longname: ~/Folder " + std::to_string(entries) + "\n  Folder name: ~/F" +
            std::to_string(entries) + "\n\n  Files:\n";
    for (int i = 0; i < 100; ++i, ++entries) {
      const std::string n = std::to_string(entries);
      text += "  - English title: \"Game number " + n +
              "\"\n    Original title: \"\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0 " + n + "\"\n    Longname: Game " + n +
              " [a] (J).rom\n    sha1: " + sha1_of(n) + "\n    Name: G" + n +
              ".ROM\n    Genre: Puzzle\n    Type: 32kB Rom (4000h-BFFFh)\n    Machine: MSX1\n    RAM: 16kB\n"
              "    Signature: No\n    Release: 1985\n    Original Dump: Yes\n    Remark: \n\n";
    }
  }
  text += "...\n";
  const std::string last = std::to_string(entries - 1);

  TempDir dir;
  dir.write("roms/g.bin", last);
  dir.write("big.yaml", text);
  const Timed r = run_shelvix(dir, {"-t", "-d", "big.yaml", "roms"});
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, "found: g.bin => G" + last + ".ROM\n");
  RecordProperty("seconds", std::to_string(r.seconds));
  RecordProperty("peak_mib", std::to_string(peak_child_mib()));
  EXPECT_LT(r.seconds, HANG_GUARD_SECONDS);
  // Text, nodes and index together stay within a small multiple of the
  // text's size (the sanitizers' own bookkeeping included).
  EXPECT_LT(peak_child_mib(), 20 * 50);
}

// A line of /proc/self/status, such as VmHWM (the peak resident size) or
// VmRSS, in KiB; -1 where there is none.
long status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::stol(line.substr(key.size() + 1));
  return -1;
}

// A DAT costs at most a KiB per file entry, names, digests and index
// included, however large its file: 100,000 entries with 64 MB of blanks
// among them load within 100,000 KiB, XML or clrmamepro, and nothing is
// sized from the file's size or held whole. The load runs in this process,
// whose peak resident size is reset before it (Linux's clear_refs).
TEST(HostileCatalogue, DatMemoryStaysWithinAKibPerEntry) {
#if SANITIZED
  GTEST_SKIP() << "the sanitizers' own memory would count";
#endif
  constexpr int ENTRIES = 100000;
  const std::string blanks(1 << 20, ' ');
  for (const bool xml : {true, false}) {
    TempDir dir;
    const std::string path = dir / "big.dat";
    {
      std::ofstream out(path, std::ios::binary);
      out << (xml ? "<?xml version=\"1.0\"?>\n<datafile>\n" : "clrmamepro ( name big )\n");
      for (int i = 0; i < ENTRIES; ++i) {
        const std::string n = std::to_string(i);
        const std::string md5 = test::md5_of(n), sha1 = sha1_of(n);
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", 0x10000000 + i);
        if (xml)
          out << "\t<game name=\"Game " << n << "\">\n\t\t<description>Game number " << n
              << " (Europe)</description>\n\t\t<rom name=\"Game number " << n << " (Europe).rom\" size=\"" << 32768 + i
              << "\" crc=\"" << crc << "\" md5=\"" << md5 << "\" sha1=\"" << sha1 << "\"/>\n\t</game>\n";
        else
          out << "game (\n\tname \"Game " << n << "\"\n\tdescription \"Game number " << n
              << " (Europe)\"\n\trom ( name \"Game number " << n << " (Europe).rom\" size " << 32768 + i << " crc "
              << crc << " md5 " << md5 << " sha1 " << sha1 << " )\n)\n";
        if (i % (ENTRIES / 64) == 0) out << blanks;
      }
      if (xml) out << "</datafile>\n";
    }
    for (const unsigned threads : {1u, 2u}) {
      const std::string what = std::string(xml ? "xml" : "clrmamepro") + "_threads_" + std::to_string(threads);
      SCOPED_TRACE(what);
      const long before = status_kib("VmRSS");
      if (before < 0 || !(std::ofstream("/proc/self/clear_refs") << "5").flush())
        GTEST_SKIP() << "no peak resident size to reset here";
      {
        const Catalogue cat = open_database(path, {}, {}, threads);
        EXPECT_NE(find_by_hash(cat.index, std::to_string(ENTRIES - 1)), nullptr);
      }
      const long used = status_kib("VmHWM") - before;
      RecordProperty("used_kib_" + what, std::to_string(used));
      EXPECT_LT(used, ENTRIES);
    }
  }
}

}  // namespace
}  // namespace shelvix
