// ROMs inside archives, through the whole engine: archives made at run
// time with libarchive's writer are laid out in a tree, one mode runs, and
// the log lines and the resulting tree are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "archive_maker.h"
#include "catalogue/catalogue.h"
#include "catalogue/sha1_pairs.h"
#include "digest_pipe.h"
#include "digesting_reader.h"
#include "engine/log_text.h"
#include "engine/rename_engine.h"
#include "engine_run.h"
#include "in_archive.h"
#include "platform/directory.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace shelvix {
namespace {

using test::ArchiveKind;
using test::ArchiveMember;
using test::make_archive;
using test::sha1_of;
using test::TempDir;

// "AAA" is GAME.ROM, "BBB" is OTHER.ROM, and 16 MiB of zeros BIG.ROM.
const std::string ZEROS(std::size_t{16} << 20, '\0');
const Catalogue& catalogue() {
  static const Catalogue cat = load_catalogue("- Files:\n  - sha1: " + sha1_of("AAA") +
                                              "\n    Name: GAME.ROM\n    Longname: Game Long.rom\n"
                                              "  - sha1: " +
                                              sha1_of("BBB") + "\n    Name: OTHER.ROM\n    Longname: Other.rom\n" +
                                              "  - sha1: " + sha1_of(ZEROS) + "\n    Name: BIG.ROM\n");
  return cat;
}

// The tree below `root`, with each archive's (or other binary file's)
// content shown as "<bytes>": what matters is where files are.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> entries = test::tree(root);
  for (std::string& e : entries) {
    const std::size_t eq = e.find('=');
    if (eq == std::string::npos) continue;
    const bool text = std::all_of(e.begin() + eq + 1, e.end(), [](char c) { return c >= ' ' && c <= '~'; });
    if (!text || e.size() - eq > 64) e = e.substr(0, eq + 1) + "<bytes>";
  }
  return entries;
}

std::string random_bytes(std::size_t n) {
  std::mt19937 rng(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

enum class Mode { Test, Rename, Overwrite, Copy, LongRename };

class ArchiveTest : public ::testing::Test {
 protected:
  std::vector<std::string> run(Mode mode, bool sort = true) { return run_in(dir, mode, sort); }
  static std::vector<std::string> run_in(const TempDir& dir, Mode mode, bool sort = true) {
    Args options;
    options.testrun = mode == Mode::Test;
    options.copy = mode == Mode::Copy;
    options.overwrite = mode == Mode::Overwrite;
    options.long_names = mode == Mode::LongRename;
    options.dest_dir = dir / "out";
    std::vector<std::string> lines;
    main_rename({dir / "roms"}, test::lines_into(lines), options, catalogue());
    // Files of one directory come in listing order.
    if (sort) std::sort(lines.begin(), lines.end());
    return lines;
  }

  TempDir dir;
};

const std::vector<ArchiveMember> ONE_GAME = {{"sub/zanac.rom", "AAA"}};
const std::vector<ArchiveMember> PACK = {
    {"a/x.bin", "AAA"}, {"a", "", true}, {"u.bin", "zzz"}, {"b.bin", "BBB"}, {"l.bin", "a/x.bin", false, true}};

TEST(ArchiveName, CatalogueNameTakesTheArchivesExtension) {
  struct Case {
    const char* catalogue;
    const char* archive;
    const char* usual;
    const char* expected;
  } cases[] = {
      {"ZANAC.ROM", "x.zip", ".zip", "ZANAC.zip"},
      {"Game Long.rom", "pack.ZIP", ".zip", "Game Long.ZIP"},
      {"ZANAC.ROM", "x.tar.gz", ".tar.gz", "ZANAC.tar.gz"},
      {"ZANAC.ROM", "x.TAR.xz", ".tar.xz", "ZANAC.TAR.xz"},
      {"A.B.ROM", "x.7z", ".7z", "A.B.7z"},
      {"ZANAC", "x.zip", ".zip", "ZANAC.zip"},
      // No extension of its own: the format's usual one.
      {"ZANAC.ROM", "x", ".7z", "ZANAC.7z"},
      {"ZANAC.ROM", ".hidden", ".gz", "ZANAC.gz"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(archive::archive_name(c.catalogue, c.archive, c.usual), c.expected) << c.catalogue << " in " << c.archive;
}

// An archive of one known file stands for it, in every format and mode.
TEST_F(ArchiveTest, OneKnownFileStandsForTheArchive) {
  struct Case {
    const char* what;
    ArchiveKind kind;
    std::string file;  // the archive, under roms/
    Mode mode;
    std::vector<std::string> lines;
    std::vector<std::string> after;  // roms/ and out/
    std::vector<ArchiveMember> members = ONE_GAME;
  } cases[] = {
      {"zip, test run", ArchiveKind::Zip, "x.zip", Mode::Test, {"found: x.zip => GAME.ROM"}, {"roms/x.zip=<bytes>"}},
      {"zip, rename", ArchiveKind::Zip, "x.zip", Mode::Rename, {"x.zip => GAME.zip"}, {"roms/GAME.zip=<bytes>"}},
      {"7z, rename", ArchiveKind::SevenZip, "x.7z", Mode::Rename, {"x.7z => GAME.7z"}, {"roms/GAME.7z=<bytes>"}},
      {"tar.gz, long name",
       ArchiveKind::TarGz,
       "x.tar.gz",
       Mode::LongRename,
       {"x.tar.gz => Game Long.tar.gz"},
       {"roms/Game Long.tar.gz=<bytes>"}},
      {"gz, overwrite", ArchiveKind::Gz, "z.gz", Mode::Overwrite, {"z.gz => GAME.gz"}, {"roms/GAME.gz=<bytes>"}},
      {"no extension: the format's",
       ArchiveKind::SevenZip,
       "x",
       Mode::Rename,
       {"x => GAME.7z"},
       {"roms/GAME.7z=<bytes>"}},
      {"already named",
       ArchiveKind::Zip,
       "GAME.zip",
       Mode::Rename,
       {"already have correct name: GAME.zip"},
       {"roms/GAME.zip=<bytes>"}},
      {"zip, copy",
       ArchiveKind::Zip,
       "x.zip",
       Mode::Copy,
       {"x.zip -> GAME.ROM"},
       {"out/GAME.ROM=AAA", "roms/x.zip=<bytes>"}},
      {"7z, copy",
       ArchiveKind::SevenZip,
       "x.7z",
       Mode::Copy,
       {"x.7z -> GAME.ROM"},
       {"out/GAME.ROM=AAA", "roms/x.7z=<bytes>"}},
      {"gz, copy",
       ArchiveKind::Gz,
       "x.gz",
       Mode::Copy,
       {"x.gz -> GAME.ROM"},
       {"out/GAME.ROM=AAA", "roms/x.gz=<bytes>"}},
      // Directories and links are no files: one file is still the only one.
      {"one file beside a directory and a link",
       ArchiveKind::TarGz,
       "t.tgz",
       Mode::Rename,
       {"t.tgz => GAME.tgz"},
       {"roms/GAME.tgz=<bytes>"},
       {{"d", "", true}, {"d/zanac.rom", "AAA"}, {"d/link", "zanac.rom", false, true}}},
      // A compression bomb costs time, not memory: 16 MiB streams through
      // the digests in pieces, and again into the copy.
      {"bomb, copied",
       ArchiveKind::Zip,
       "bomb.zip",
       Mode::Copy,
       {"bomb.zip -> BIG.ROM"},
       {"out/BIG.ROM=<bytes>", "roms/bomb.zip=<bytes>"},
       {{"zeros", ZEROS}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir scratch;
    scratch.write("roms/" + c.file, make_archive(c.kind, c.members));
    scratch.mkdir("out");
    EXPECT_EQ(run_in(scratch, c.mode), c.lines);
    std::vector<std::string> after = tree(scratch.path());
    after.erase(std::remove(after.begin(), after.end(), "roms/"), after.end());
    after.erase(std::remove(after.begin(), after.end(), "out/"), after.end());
    EXPECT_EQ(after, c.after);
    if (c.members.front().content == ZEROS) {
      EXPECT_EQ(fs::file_size(scratch.path() / "out/BIG.ROM"), ZEROS.size());
    }
  }
}

// Every member gets a line of its own, in member order; rename mode leaves
// the archive alone.
TEST_F(ArchiveTest, SeveralFilesOneLineEach) {
  dir.write("roms/p.zip", make_archive(ArchiveKind::Zip, PACK));
  dir.mkdir("out");
  EXPECT_EQ(run(Mode::Test, false),
            (std::vector<std::string>{"found: p.zip//a/x.bin => GAME.ROM", "not in database: p.zip//u.bin",
                                      "found: p.zip//b.bin => OTHER.ROM"}));
  EXPECT_EQ(run(Mode::Rename, false), (std::vector<std::string>{"in archive, not renamed: p.zip//a/x.bin => GAME.ROM",
                                                                "not in database: p.zip//u.bin",
                                                                "in archive, not renamed: p.zip//b.bin => OTHER.ROM"}));
  EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"out/", "roms/", "roms/p.zip=<bytes>"}));
  EXPECT_EQ(run(Mode::Copy, false),
            (std::vector<std::string>{"p.zip//a/x.bin -> GAME.ROM", "not in database: p.zip//u.bin",
                                      "p.zip//b.bin -> OTHER.ROM"}));
  EXPECT_EQ(tree(dir.path()),
            (std::vector<std::string>{"out/", "out/GAME.ROM=AAA", "out/OTHER.ROM=BBB", "roms/", "roms/p.zip=<bytes>"}));
}

// An archive too large to be read whole is read through the open file,
// with the seeks that 7z and zip make to their index at the end.
TEST_F(ArchiveTest, LargeArchivesAreReadFromTheFile) {
  const std::string noise = random_bytes(std::size_t{9} << 19);
  dir.write("roms/big.zip", make_archive(ArchiveKind::Zip, {{"noise", noise}, {"x.bin", "AAA"}}));
  dir.write("roms/big.7z", make_archive(ArchiveKind::SevenZip, {{"noise", noise}, {"x.bin", "BBB"}}));
  dir.mkdir("out");
  EXPECT_EQ(run(Mode::Copy),
            (std::vector<std::string>{"big.7z//x.bin -> OTHER.ROM", "big.zip//x.bin -> GAME.ROM",
                                      "not in database: big.7z//noise", "not in database: big.zip//noise"}));
  EXPECT_EQ(test::tree(dir.path() / "out"), (std::vector<std::string>{"GAME.ROM=AAA", "OTHER.ROM=BBB"}));
}

// A large file that begins like an archive is known as a whole by the
// digests of the reads that plan it, when the run has threads, as it is
// with one thread, which reads it whole first: also where libarchive
// stops before the file's end, fails at its start or part of the way.
// Where the file is unknown as a whole, its members are.
TEST_F(ArchiveTest, LargeArchivesKnownAsAWhole) {
  const std::string noise = random_bytes(std::size_t{9} << 19);
  const std::string seven = make_archive(ArchiveKind::SevenZip, {{"noise", noise}, {"x.bin", "BBB"}});
  std::string damaged = make_archive(ArchiveKind::Zip, {{"noise", noise}, {"x.bin", "AAA"}});
  damaged[damaged.size() / 2] ^= 0x55;  // inside noise's data
  const std::map<std::string, std::string> files = {
      {"whole.7z", seven},
      {"trailing.7z", make_archive(ArchiveKind::SevenZip, {{"x.bin", "AAA"}}) + noise},
      {"truncated.7z", seven.substr(0, seven.size() - 100)},
      {"damaged.zip", damaged},
  };
  std::string yaml = "- Files:\n";
  for (const auto& [name, bytes] : files) {
    dir.write("roms/" + name, bytes);
    yaml += "  - sha1: " + sha1_of(bytes) + "\n    Name: WHOLE-" + name + "\n";
  }
  dir.write("roms/members.7z", seven + "x");
  yaml += "  - sha1: " + sha1_of("BBB") + "\n    Name: OTHER.ROM\n";
  const Catalogue known = load_catalogue(yaml);
  const std::vector<std::string> expected = {
      "found: damaged.zip => WHOLE-damaged.zip", "found: members.7z//x.bin => OTHER.ROM",
      "found: trailing.7z => WHOLE-trailing.7z", "found: truncated.7z => WHOLE-truncated.7z",
      "found: whole.7z => WHOLE-whole.7z",       "not in database: members.7z//noise",
  };
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    Args options;
    options.testrun = true;
    options.threads = threads;
    std::vector<std::string> lines;
    main_rename({dir / "roms"}, test::lines_into(lines), options, known);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(ArchiveTest, WhatIsNoKnownArchive) {
  dir.write("roms/unknown.7z", make_archive(ArchiveKind::SevenZip, {{"a", "zzz"}, {"b", "yyy"}}));
  dir.write("roms/empty.zip", make_archive(ArchiveKind::Zip, {}));
  dir.write("roms/fake.zip", "PK but no zip");
  dir.write("roms/empty", "");
  // An archive that holds another: the inner one is not opened.
  dir.write("roms/nested.zip", make_archive(ArchiveKind::Zip, {{"in.zip", make_archive(ArchiveKind::Zip, ONE_GAME)}}));
  EXPECT_EQ(run(Mode::Rename), (std::vector<std::string>{"not in database: empty", "not in database: empty.zip",
                                                         "not in database: fake.zip", "not in database: nested.zip",
                                                         "not in database: unknown.7z"}));
}

// A compressed single file is identified by what it decompresses to, even
// when that begins with a block of zeros, which tar alone would take for
// an empty archive: small and large (read from the file), found and
// copied.
TEST(CompressedFile, ContentLedByZerosIsTheFile) {
  const std::string small = std::string(512, '\0') + "AAA";
  const std::string large = std::string(1024, '\0') + random_bytes(std::size_t{9} << 19);
  const Catalogue known =
      load_catalogue("- Files:\n  - sha1: " + sha1_of(small) + "\n    Name: SMALL.ROM\n  - sha1: " + sha1_of(large) +
                     "\n    Name: LARGE.ROM\n");
  struct Case {
    ArchiveKind kind;
    const char* file;
    const std::string& content;
    const char* name;
  } cases[] = {
      {ArchiveKind::Gz, "s.gz", small, "SMALL.ROM"},
      {ArchiveKind::Xz, "s.xz", small, "SMALL.ROM"},
      {ArchiveKind::Gz, "l.gz", large, "LARGE.ROM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!test::can_make(c.kind)) continue;
    TempDir dir;
    dir.write(std::string("roms/") + c.file, make_archive(c.kind, {{"", c.content}}));
    dir.mkdir("out");
    for (const bool copy : {false, true}) {
      Args options;
      options.testrun = !copy;
      options.copy = copy;
      options.dest_dir = dir / "out";
      std::vector<std::string> lines;
      main_rename({dir / "roms"}, test::lines_into(lines), options, known);
      const std::string expected =
          copy ? std::string(c.file) + " -> " + c.name : std::string("found: ") + c.file + " => " + c.name;
      EXPECT_EQ(lines, std::vector<std::string>{expected});
    }
    EXPECT_EQ(test::read_file(dir.path() / "out" / c.name), c.content);
  }
}

// Members named in UTF-8 keep their names in the log, as the engine runs
// in the programs: in the C locale, which knows no characters beyond
// ASCII. A zip flags such names as UTF-8, a 7z holds them as UTF-16. A
// name that can't be read (flagged as UTF-8, and not) still shows that the
// line is about a member.
TEST_F(ArchiveTest, MemberNamesInUtf8) {
#ifdef _WIN32
  // The test archives' writer takes names in the legacy code page there,
  // which can't hold these names.
  GTEST_SKIP() << "the archives of this test can't be written with these names on Windows";
#endif
  const char* locale = std::setlocale(LC_ALL, nullptr);
  const std::string previous = locale ? locale : "C";
  std::setlocale(LC_ALL, "C");
  const std::vector<ArchiveMember> members = {{"\u30b2\u30fc\u30e0.bin", "AAA"}, {"Caf\u00e9.bin", "BBB"}};
  dir.write("roms/py-two.zip", make_archive(ArchiveKind::Zip, members));
  dir.write("roms/two.7z", make_archive(ArchiveKind::SevenZip, members));
  std::string bad = make_archive(ArchiveKind::Zip, members);
  // The name's first character, in the local and the central header, turned into bytes that are no UTF-8.
  for (std::size_t at; (at = bad.find("\u30b2")) != std::string::npos;) bad.replace(at, 3, "\xff\xfe\xfd");
  dir.write("roms/bad.zip", bad);
  EXPECT_EQ(run(Mode::Test), (std::vector<std::string>{
                                 "found: bad.zip//(file 1: name unreadable) => GAME.ROM",
                                 "found: bad.zip//Caf\u00e9.bin => OTHER.ROM",
                                 "found: py-two.zip//Caf\u00e9.bin => OTHER.ROM",
                                 "found: py-two.zip//\u30b2\u30fc\u30e0.bin => GAME.ROM",
                                 "found: two.7z//Caf\u00e9.bin => OTHER.ROM",
                                 "found: two.7z//\u30b2\u30fc\u30e0.bin => GAME.ROM",
                             }));
  EXPECT_EQ(MB_CUR_MAX, 1u) << "the thread's locale is the process's again";
  std::setlocale(LC_ALL, previous.c_str());
}

// A file the catalogue knows whole is that file, even when it is an
// archive of known files.
TEST_F(ArchiveTest, AnArchiveTheCatalogueKnowsWholeIsNotOpened) {
  const std::string zip = make_archive(ArchiveKind::Zip, ONE_GAME);
  const Catalogue whole = load_catalogue("- Files:\n  - sha1: " + sha1_of(zip) +
                                         "\n    Name: SET.ZIP\n  - sha1: " + sha1_of("AAA") + "\n    Name: GAME.ROM\n");
  dir.write("roms/x.zip", zip);
  std::vector<std::string> lines;
  main_rename({dir / "roms"}, test::lines_into(lines), Args{}, whole);
  EXPECT_EQ(lines, std::vector<std::string>{"x.zip => SET.ZIP"});
}

// Hostile archives: nothing is written where a member name points, damaged
// and encrypted content, and a header claiming more than memory holds, give
// the open error and the run goes on.
TEST_F(ArchiveTest, HostileArchives) {
  const std::string seven = make_archive(ArchiveKind::SevenZip, {{"a", "AAA"}, {"b", random_bytes(4096)}});
  std::string bad_member = make_archive(ArchiveKind::Zip, {{"a.bin", "AAA"}, {"b.bin", random_bytes(65536)}});
  bad_member[bad_member.size() / 2] ^= 0x55;  // inside b.bin's data
  const std::string gz = make_archive(ArchiveKind::Gz, {{"", random_bytes(65536)}});
  dir.write("roms/traversal.zip", make_archive(ArchiveKind::Zip, {{"../../evil.rom", "AAA"},
                                                                  {"/tmp/abs.rom", "BBB"},
                                                                  {"C:\\win.rom", "AAA"},
                                                                  {"a/../../../up.rom", "zzz"},
                                                                  {"forged\nfound: x", "zzz"}}));
  dir.write("roms/truncated.7z", seven.substr(0, seven.size() / 2));
  dir.write("roms/encrypted.zip", make_archive(ArchiveKind::Zip, ONE_GAME, "secret"));
  dir.write("roms/bad_member.zip", bad_member);
  dir.write("roms/truncated.gz", gz.substr(0, gz.size() / 2));
  dir.write("roms/bomb.zip", make_archive(ArchiveKind::Zip, {{"zeros", ZEROS + "x"}}));
  // A 7z whose header claims a size no memory holds: libarchive's
  // allocation fails, and so does the archive, not the run.
  dir.write("roms/huge_header.7z", test::read_file(fs::path(SHELVIX_TEST_DATA) / "archives" / "huge-header.7z"));
  dir.mkdir("out");
  EXPECT_EQ(run(Mode::Copy), (std::vector<std::string>{
                                 "ERROR: can't open file bad_member.zip//b.bin",
                                 "ERROR: can't open file encrypted.zip",
                                 "ERROR: can't open file huge_header.7z",
                                 "ERROR: can't open file truncated.7z",
                                 "ERROR: can't open file truncated.gz",
                                 "bad_member.zip//a.bin -> GAME.ROM",
                                 "not in database: bomb.zip",
                                 "not in database: traversal.zip//a/../../../up.rom",
                                 "not in database: traversal.zip//forged\\nfound: x",
                                 "traversal.zip//../../evil.rom -> GAME.ROM",
                                 "traversal.zip///tmp/abs.rom -> OTHER.ROM",
                                 "traversal.zip//C:/win.rom -> GAME.ROM",
                             }));
  const std::vector<std::string> expected = {
      "out/",
      "out/GAME.ROM=AAA",
      "out/OTHER.ROM=BBB",
      "roms/",
      "roms/bad_member.zip=<bytes>",
      "roms/bomb.zip=<bytes>",
      "roms/encrypted.zip=<bytes>",
      "roms/huge_header.7z=<bytes>",
      "roms/traversal.zip=<bytes>",
      "roms/truncated.7z=<bytes>",
      "roms/truncated.gz=<bytes>",
  };
  EXPECT_EQ(tree(dir.path()), expected);
  EXPECT_FALSE(fs::exists("/tmp/abs.rom"));
}

// A copy never lands on the archive it comes from, which would lose the
// archive for its member.
TEST_F(ArchiveTest, CopyOntoTheArchiveItselfIsRefused) {
  dir.write("roms/GAME.ROM", make_archive(ArchiveKind::Gz, {{"", "AAA"}}));
  Args options;
  options.copy = true;
  options.dest_dir = dir / "roms";
  std::vector<std::string> lines;
  main_rename({dir / "roms"}, test::lines_into(lines), options, catalogue());
  EXPECT_EQ(lines, std::vector<std::string>{"ERROR: can't copy file GAME.ROM => GAME.ROM"});
  EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"roms/", "roms/GAME.ROM=<bytes>"}));
}

// Members digested on the pipe's thread, while the next ones decompress,
// give what one thread gives: members larger than the whole ring, empty
// ones, pieces far smaller than a member (the ring wraps many times), a
// damaged member among good ones, and one pipe reused from archive to
// archive, a damaged one among them. The catalogue asks for all three
// digests, each entry known by a different one.
TEST(ArchiveDigests, OnTheirOwnThreadAsOnOne) {
  const std::string big =
      random_bytes(DigestPipe::PIECE_SIZE * DigestPipe::SLOTS + (std::size_t{1} << 18));  // more than the ring
  const std::string mid = big.substr(1000, 300'000);
  std::array<char, 32> md5{};
  md5_hex(mid, md5);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%u", static_cast<unsigned>(crc32_of("AAA")));
  const Catalogue cat = load_catalogue("- Files:\n  - sha1: " + sha1_of(big) +
                                       "\n    Name: BIG.ROM\n  - md5: " + std::string(md5.data(), md5.size()) +
                                       "\n    Name: MID.ROM\n  - crc32: " + crc + "\n    Name: GAME.ROM\n");
  const std::vector<ArchiveMember> members = {{"big", big}, {"empty", ""}, {"a", "AAA"}, {"mid", mid}, {"z", "zzz"}};
  std::string damaged = make_archive(ArchiveKind::Zip, {{"a", "AAA"}, {"noise", random_bytes(65536)}, {"mid", mid}});
  damaged[damaged.size() / 2] ^= 0x55;  // inside mid's data
  const std::string seven = make_archive(ArchiveKind::SevenZip, members);
  const std::vector<std::string> archives = {make_archive(ArchiveKind::Zip, members), seven, damaged,
                                             seven.substr(0, seven.size() / 2),
                                             make_archive(ArchiveKind::TarGz, members)};

  TempDir dir;
  platform::Directory root;
  ASSERT_TRUE(platform::Directory::open(platform::from_path(dir.path()), root));
  // Each archive is planned alone on one thread, then through each pipe in turn.
  std::vector<archive::Plan> alone;
  for (const std::string& bytes : archives) alone.push_back(archive::plan(archive::Source{root, "", bytes}, cat.index));
  ASSERT_EQ(alone[0].items.size(), members.size());
  EXPECT_EQ(alone[0].items[0].kind, archive::Item::Known);
  EXPECT_EQ(alone[0].items[3].kind, archive::Item::Known);
  EXPECT_EQ(alone[2].items[2].kind, archive::Item::Unreadable);

  struct PipeCase {
    const char* what;
    bool threaded;
    std::size_t piece_size, slots;
  } pipes[] = {
      {.what = "one thread", .threaded = false, .piece_size = DigestPipe::PIECE_SIZE, .slots = 1},
      {.what = "own thread", .threaded = true, .piece_size = DigestPipe::PIECE_SIZE, .slots = DigestPipe::SLOTS},
      {.what = "small pieces, two slots", .threaded = true, .piece_size = 4093, .slots = 2},
  };
  for (const PipeCase& p : pipes) {
    SCOPED_TRACE(p.what);
    DigestPipe pipe(p.threaded, p.piece_size, p.slots);
    for (std::size_t i = 0; i < archives.size(); ++i) {
      SCOPED_TRACE(i);
      const archive::Plan piped = archive::plan(archive::Source{root, "", archives[i]}, cat.index, &pipe);
      ASSERT_EQ(piped.items.size(), alone[i].items.size());
      for (std::size_t k = 0; k < piped.items.size(); ++k) {
        const archive::Item &a = piped.items[k], &b = alone[i].items[k];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.member, b.member);
        EXPECT_EQ(a.entry, b.entry);
        EXPECT_EQ(a.digests.size, b.digests.size);
        EXPECT_EQ(a.digests.crc32, b.digests.crc32);
        EXPECT_EQ(a.digests.md5, b.digests.md5);
        EXPECT_EQ(a.digests.sha1, b.digests.sha1);
      }
    }
  }
}

// The digesting reader lends the file's own bytes from wherever its
// consumer seeks, and gives the whole file's digests whatever it read: in
// order, the end first and then back (as for a 7z), forward over a gap,
// back and forth, stopping after a piece or before any, at the end. One
// reader serves file after file, with pieces that split reads anywhere,
// its SHA-1 alone or through pairs (whose pieces handed over it waits
// for, a reading abandoned part of the way among them).
TEST(DigestingReader, LendsWhatIsAskedAndDigestsTheWholeFile) {
  const std::string content = random_bytes(100'000);
  const DigestSet all{.crc32 = true, .md5 = true, .sha1 = true};
  Digester digester(all);
  digester.update(content);
  const Digests expected = digester.finish();
  struct Step {
    std::int64_t seek;  // where to go first; -1: stay
    int reads;          // pieces to take then; -1: to the end
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool abandoned = false;
  } cases[] = {
      {"in order", {{-1, -1}}},
      {"abandoned", {{-1, 3}}, true},
      {"the end first, then back", {{-1, 1}, {99'000, -1}, {32, -1}}},
      {"over a gap", {{-1, 2}, {60'000, -1}}},
      {"back and forth", {{50'000, 3}, {10, 2}, {50'001, 1}, {0, 1}}},
      {"stops after a piece", {{-1, 1}}},
      {"reads nothing", {}},
      {"at the end", {{100'000, 1}}},
  };
  TempDir dir;
  dir.write("file", content);
  platform::Directory root;
  ASSERT_TRUE(platform::Directory::open(platform::from_path(dir.path()), root));
  for (const auto& [piece_size, slots] : {std::pair<std::size_t, std::size_t>{4093, 2}, {65536, 4}})
    for (const bool paired : {false, true}) {
      SCOPED_TRACE(piece_size);
      SCOPED_TRACE(paired ? "through pairs" : "alone");
      DigestingReader reader(piece_size, slots);
      Sha1Pairs pairs;
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::InputFile file;
        ASSERT_TRUE(file.open(root, "file"));
        reader.start(file, all, paired ? &pairs : nullptr);
        for (const Step& step : c.steps) {
          if (step.seek >= 0) reader.seek(static_cast<std::uint64_t>(step.seek));
          for (int i = 0; step.reads < 0 || i < step.reads; ++i) {
            const std::uint64_t at = reader.position();
            const unsigned char* data = nullptr;
            std::size_t got = 0;
            ASSERT_TRUE(reader.next(data, got));
            if (got == 0) {
              EXPECT_EQ(at, content.size());
              break;
            }
            ASSERT_LE(got, piece_size);
            EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(data), got), content.substr(at, got));
          }
        }
        if (c.abandoned) {
          reader.abandon();
          continue;
        }
        Digests digests;
        ASSERT_TRUE(reader.finish(digests));
        EXPECT_TRUE(same_content(digests, expected));
      }
    }
}

// The whole-file digests that come from the plan's own reads are those of
// every byte of the file, whatever libarchive read: 7z and zip seek to
// their index at the end and back, libarchive stops before bytes after an
// archive's end, fails at a truncated or damaged one, passes over an
// encrypted member, reads a compressed file led by zeros twice from its
// start (tar first), or reads a file that only begins like an archive as
// no archive. The plan is plan()'s, on a pipe of either kind, with pieces
// that split reads anywhere.
TEST(ArchiveDigests, WholeFileFromThePlansReads) {
  const std::string noise = random_bytes(300'000);
  const std::vector<ArchiveMember> members = {{"noise", noise}, {"a", "AAA"}, {"d", "", true}, {"b", "BBB"}};
  const std::string seven = make_archive(ArchiveKind::SevenZip, members);
  std::string damaged = make_archive(ArchiveKind::Zip, members);
  damaged[damaged.size() / 2] ^= 0x55;  // inside noise's data
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"7z", seven},
      {"zip", make_archive(ArchiveKind::Zip, members)},
      {"7z, bytes after its end", seven + random_bytes(70'000)},
      {"7z, truncated", seven.substr(0, seven.size() - 100)},
      {"7z, cut in its data", seven.substr(0, seven.size() / 2)},
      {"zip, a member damaged", damaged},
      {"zip, encrypted", make_archive(ArchiveKind::Zip, members, "secret")},
      {"gzip led by zeros", make_archive(ArchiveKind::Gz, {{"", std::string(1024, '\0') + noise}})},
      {"only begins like a zip", "PK\x03\x04" + noise},
      {"empty", ""},
  };
  const DigestSet all{.crc32 = true, .md5 = true, .sha1 = true};
  struct ReaderCase {
    const char* what;
    bool members_threaded;
    std::size_t piece_size, slots;
  } readers[] = {
      {.what = "members on one thread",
       .members_threaded = false,
       .piece_size = DigestingReader::PIECE_SIZE,
       .slots = DigestingReader::SLOTS},
      {.what = "members on their own",
       .members_threaded = true,
       .piece_size = DigestingReader::PIECE_SIZE,
       .slots = DigestingReader::SLOTS},
      {.what = "small pieces, two slots", .members_threaded = true, .piece_size = 4093, .slots = 2},
  };
  TempDir dir;
  platform::Directory root;
  ASSERT_TRUE(platform::Directory::open(platform::from_path(dir.path()), root));
  const Catalogue& cat = catalogue();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write(c.what, c.bytes);
    Digester digester(all);
    digester.update(c.bytes);
    const Digests expected = digester.finish();
    const archive::Plan alone = archive::plan(archive::Source{root, "", c.bytes}, cat.index);
    for (const ReaderCase& r : readers) {
      SCOPED_TRACE(r.what);
      DigestPipe members(r.members_threaded);
      DigestingReader whole(r.piece_size, r.slots);
      const archive::PlannedWhole planned =
          archive::plan_and_digest(archive::Source{root, c.what, std::nullopt}, cat.index, members, whole, all);
      ASSERT_TRUE(planned.whole.read.ok());
      EXPECT_TRUE(same_content(planned.whole.digests, expected));
      EXPECT_EQ(planned.whole.digests.size, c.bytes.size());
      EXPECT_EQ(planned.whole.identity, root.identity(c.what));
      ASSERT_TRUE(planned.plan);
      EXPECT_EQ(planned.plan->is_archive, alone.is_archive);
      ASSERT_EQ(planned.plan->items.size(), alone.items.size());
      for (std::size_t k = 0; k < alone.items.size(); ++k) {
        EXPECT_EQ(planned.plan->items[k].kind, alone.items[k].kind);
        EXPECT_EQ(planned.plan->items[k].member, alone.items[k].member);
        EXPECT_EQ(planned.plan->items[k].entry, alone.items[k].entry);
      }
    }
  }
  // A file that can't be opened has no digests, and says why.
  DigestPipe member_pipe(true);
  DigestingReader whole;
  const archive::PlannedWhole gone =
      archive::plan_and_digest(archive::Source{root, "gone.7z", std::nullopt}, cat.index, member_pipe, whole, all);
  EXPECT_FALSE(gone.whole.read.ok());
  EXPECT_EQ(gone.whole.read.error, std::errc::no_such_file_or_directory);
}

// A tar header without the ustar magic, as old tars write it: a checksum
// is all that marks it.
std::string old_tar(const std::string& name, const std::string& content) {
  std::string header(512, '\0');
  auto put = [&header](std::size_t at, const std::string& field) { header.replace(at, field.size(), field); };
  put(0, name);
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  char size[12];
  std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(content.size()));
  put(124, size);
  put(136, "00000000000");
  put(148, "        ");
  header[156] = '0';
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<unsigned char>(c);
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%06o", sum);
  put(148, std::string(checksum, 7) + " ");
  std::string data = content;
  data.resize((content.size() + 511) / 512 * 512, '\0');
  return header + data + std::string(1024, '\0');
}

// Content that can't be an archive is planned as none without libarchive:
// the plan from memory, which looks first, is the plan libarchive makes
// of the same bytes from the file, for archives whose signature is not at
// the start (a zip behind other bytes, an old tar) as for near misses.
TEST(ArchivePlan, WhatCantBeAnArchiveIsPlannedAsLibarchivePlansIt) {
  std::string rom = "AB" + random_bytes(32 << 10);
  rom[148] = 'x';  // random bytes could pass for a tar checksum
  std::string padded(16 << 10, '\xFF');
  padded.replace(0, 2, "AB");
  struct Case {
    const char* what;
    std::string bytes;
    bool may_be;
  } cases[] = {
      {"zip", make_archive(ArchiveKind::Zip, ONE_GAME), true},
      {"7z", make_archive(ArchiveKind::SevenZip, PACK), true},
      {"gzip", make_archive(ArchiveKind::Gz, {{"", "AAA"}}), true},
      {"tar.gz", make_archive(ArchiveKind::TarGz, ONE_GAME), true},
      {"zip behind a ROM's bytes", rom + make_archive(ArchiveKind::Zip, ONE_GAME), true},
      {"zip behind a program's", "MZ" + random_bytes(5000) + make_archive(ArchiveKind::Zip, ONE_GAME), true},
      {"an old tar", old_tar("GAME.ROM", "AAA"), true},
      {"a tar's end marker", std::string(1024, '\0'), true},
      {"only begins like a zip", "PK\x03\x04" + random_bytes(2000), true},
      {"a zip's end record far from the end", "PK\x05\x06" + random_bytes(20 << 10), true},
      {"a zip's end record alone at the end", rom + "PK\x05\x06" + std::string(18, '\0'), true},
      {"a ROM", rom, false},
      {"a ROM padded with 0xFF", padded, false},
      {"a zip's end record beyond the last 16 KiB", "AB" + std::string("PK\x05\x06", 4) + padded, false},
      {"text", "GAME.ROM is not an archive\n", false},
      {"three bytes", "AAA", false},
  };
  TempDir dir;
  platform::Directory root;
  ASSERT_TRUE(platform::Directory::open(platform::from_path(dir.path()), root));
  const Catalogue& cat = catalogue();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(archive::may_be_archive(c.bytes), c.may_be);
    dir.write(c.what, c.bytes);
    const archive::Plan from_file = archive::plan(archive::Source{root, c.what, std::nullopt}, cat.index);
    const archive::Plan from_memory = archive::plan(archive::Source{root, c.what, c.bytes}, cat.index);
    EXPECT_EQ(from_memory.is_archive, from_file.is_archive);
    EXPECT_EQ(from_memory.usual_extension, from_file.usual_extension);
    ASSERT_EQ(from_memory.items.size(), from_file.items.size());
    for (std::size_t k = 0; k < from_file.items.size(); ++k) {
      EXPECT_EQ(from_memory.items[k].kind, from_file.items[k].kind);
      EXPECT_EQ(from_memory.items[k].member, from_file.items[k].member);
      EXPECT_EQ(from_memory.items[k].entry, from_file.items[k].entry);
    }
  }
  // An old tar of a known file is an archive, found inside.
  const archive::Plan tar = archive::plan(archive::Source{root, "", old_tar("G", "AAA")}, cat.index);
  ASSERT_EQ(tar.items.size(), 1u);
  EXPECT_EQ(tar.items[0].kind, archive::Item::Known);
}

// A copy made from a stream is all or nothing: a source failing part of the
// way, or throwing, leaves the old destination and no temporary file.
TEST(WriteFileAtomic, AllOrNothing) {
  struct Case {
    const char* what;
    bool fail, raise;
    std::string expected;
  } cases[] = {
      {"complete", false, false, "new content"},
      {"source fails after a piece", true, false, "old"},
      {"source throws after a piece", false, true, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("src/archive", "zip");
    dir.write("dest/GAME.ROM", "old");
    platform::Directory src, dest;
    ASSERT_TRUE(platform::Directory::open(dir / "src", src));
    ASSERT_TRUE(platform::Directory::open(dir / "dest", dest));
    auto fill = [&](const platform::PieceWriter& write) {
      write("new ");
      if (c.raise) throw std::runtime_error("source gone");
      if (c.fail) return platform::Result::failed(std::errc::io_error);
      write("content");
      return platform::Result{};
    };
    const auto publish = [&] { return platform::write_file_atomic(src, "archive", dest, "GAME.ROM", fill); };
    if (c.raise)
      EXPECT_THROW((void)publish(), std::runtime_error);
    else
      EXPECT_EQ(publish().ok(), !c.fail);
    EXPECT_EQ(test::tree(dir.path() / "dest"), std::vector<std::string>{"GAME.ROM=" + c.expected});
  }
}

}  // namespace
}  // namespace shelvix
