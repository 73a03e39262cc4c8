// Reading ahead changes nothing a run does: every case runs with one
// thread and with several on the same tree, and with its first files read
// before the catalogue is there, and the log lines and the resulting tree
// must be the same, line for line and file for file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef SHELVIX_HAVE_ARCHIVES
#include "archive_maker.h"
#endif
#include "catalogue/catalogue.h"
#include "catalogue/digests.h"
#include "engine/log_text.h"
#include "engine/prefetch.h"
#include "engine/rename_engine.h"
#include "engine_run.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace shelvix {
namespace {

using test::sha1_of;
using test::TempDir;
using test::tree;

// The digests by which a catalogue lists its entries: the SHA-1 only; all
// three; the CRC-32 alone, so that no SHA-1 is looked up; or the CRC-32
// for every second entry and the SHA-1 for the others.
enum class Listing { Sha1, All, Crc32, Mixed };

// A catalogue that names each content: content -> Name (and Longname
// "<Name> long").
Catalogue catalogue_naming(const std::map<std::string, std::string>& names, Listing listing = Listing::Sha1) {
  std::string yaml = "- Folder name: t\n  Folder longname: t\n  Files:\n";
  bool second = false;
  for (const auto& [content, name] : names) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08x", static_cast<unsigned>(crc32_of(content)));
    std::array<char, 32> md5;
    md5_hex(content, md5);
    second = !second;
    const bool with_crc = listing == Listing::All || listing == Listing::Crc32 || (listing == Listing::Mixed && second);
    const bool with_sha1 = listing != Listing::Crc32 && !(listing == Listing::Mixed && second);
    yaml += "  - Name: \"" + name + "\"\n    Longname: \"" + name + " long\"\n";
    if (with_sha1) yaml += "    sha1: " + sha1_of(content) + "\n";
    if (with_crc) yaml += "    crc32: " + std::string(crc) + "\n";
    if (listing == Listing::All) yaml += "    md5: " + std::string(md5.data(), md5.size()) + "\n";
  }
  return load_catalogue(yaml);
}

struct Tree {
  std::map<std::string, std::string> files;  // path below the scratch directory -> content
  std::map<std::string, std::string> links;  // path -> what the link points to
};

struct RunResult {
  std::vector<std::string> lines;
  std::vector<std::string> after;
  RunSummary summary;

  bool operator==(const RunResult& other) const { return lines == other.lines && after == other.after; }
};

// Lays out `layout` in `root` (emptied first), runs over `sources` (below
// root) and returns what the run said and left. The same names in the same
// directory list in the same order, so two runs meet the files alike.
// With `early`, the first source is walked and read by a Prefetch before
// `catalogue` is called for the catalogue (after `pause`, so that the
// files can all be read first), as the command line does.
struct Early {
  PrefetchLimits limits{};
  std::chrono::milliseconds pause{0};
  bool stop = false;  // Stop is asked for while the catalogue loads
  // After the pause, before the catalogue: what changes the tree meanwhile.
  std::function<void(const fs::path& root)> meanwhile{};
};

RunResult run_on(const fs::path& root, const Tree& layout, const std::vector<std::string>& sources, Args options,
                 const std::function<const Catalogue&()>& catalogue, unsigned threads, std::size_t stop_after,
                 const Early* early) {
  fs::remove_all(root);
  fs::create_directories(root);
  for (const auto& [path, content] : layout.files) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path, std::ios::binary) << content;
  }
  for (const auto& [path, target] : layout.links) fs::create_symlink(target, root / path);
  if (!options.dest_dir.empty()) options.dest_dir = (root / options.dest_dir).string();
  options.threads = threads;
  std::vector<std::string> dirs;
  for (const std::string& s : sources) dirs.push_back((root / s).string());

  RunResult result;
  std::stop_source stop;
  std::optional<Prefetch> prefetch;
  if (early) {
    prefetch.emplace(dirs.front(), stop.get_token(), early->limits);
    std::this_thread::sleep_for(early->pause);
    if (early->meanwhile) early->meanwhile(root);
    if (early->stop) stop.request_stop();
  }
  const Catalogue& loaded = catalogue();
  result.summary = main_rename(
      dirs,
      [&](const FileEvent& event) {
        result.lines.push_back(log_line(event));
        if (result.lines.size() == stop_after) stop.request_stop();
      },
      options, loaded, stop.get_token(), prefetch ? &*prefetch : nullptr);
  result.after = tree(root);
  return result;
}

RunResult run_on(const fs::path& root, const Tree& layout, const std::vector<std::string>& sources, const Args& options,
                 const Catalogue& catalogue, unsigned threads, std::size_t stop_after = 0) {
  return run_on(
      root, layout, sources, options, [&catalogue]() -> const Catalogue& { return catalogue; }, threads, stop_after,
      nullptr);
}

// `count` files named f0, f1, ... in `dir`, file i holding "c<i>" (and
// `extra` after it), so that a catalogue can send each to another's name.
void add_files(Tree& layout, const std::string& dir, int count, const std::string& extra = {}) {
  for (int i = 0; i < count; ++i) layout.files[dir + "/f" + std::to_string(i)] = "c" + std::to_string(i) + extra;
}

struct Case {
  Case(const char* what, std::vector<std::string> sources, Args options)
      : what(what), sources(std::move(sources)), options(std::move(options)) {}

  const char* what;
  std::vector<std::string> sources;
  Args options;
  Tree layout;
  std::map<std::string, std::string> names;  // content -> catalogue name
};

Args mode(bool overwrite, bool copy = false, std::string dest_dir = {}, bool long_names = false, bool testrun = false) {
  Args options;
  options.overwrite = overwrite;
  options.copy = copy;
  options.dest_dir = std::move(dest_dir);
  options.long_names = long_names;
  options.testrun = testrun;
  return options;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  // Each file's content names the next file: in overwrite mode a rename
  // replaces a file of the same listing that may already have been read
  // ahead.
  {
    Case c{"overwrite onto later files of the same listing", {"roms"}, mode(true)};
    add_files(c.layout, "roms", 40);
    for (int i = 0; i < 40; ++i) c.names["c" + std::to_string(i)] = "f" + std::to_string((i + 1) % 40);
    all.push_back(c);
  }
  {
    Case c{"rename without overwrite: names taken by later files", {"roms"}, mode(false)};
    add_files(c.layout, "roms", 40);
    for (int i = 0; i < 40; i += 2) c.names["c" + std::to_string(i)] = "f" + std::to_string(i + 1);
    for (int i = 1; i < 40; i += 4) c.names["c" + std::to_string(i)] = "G" + std::to_string(i);
    all.push_back(c);
  }
  // Copies into the source directory itself replace files of the listing
  // in hand, and links to them then lead to the new files; copies from a subdirectory into its parent replace files of
  // a listing read before them and read ahead while the subdirectory's files are handled.
  {
    Case c{"copy into the directory walked", {"roms"}, mode(false, true, "roms")};
    add_files(c.layout, "roms", 40);
    for (int i = 0; i < 40; ++i) c.names["c" + std::to_string(i)] = "f" + std::to_string((i + 7) % 40);
    for (int i = 0; i < 40; i += 5) c.layout.links["roms/l" + std::to_string(i)] = "f" + std::to_string(i);
    all.push_back(c);
  }
  {
    Case c{"copy from subdirectories into their parent", {"roms"}, mode(false, true, "roms", true)};
    add_files(c.layout, "roms", 30);
    add_files(c.layout, "roms/sub", 30, "s");
    add_files(c.layout, "roms/sub/deeper", 10, "d");
    for (int i = 0; i < 30; ++i) {
      c.names["c" + std::to_string(i) + "s"] = "f" + std::to_string(i);
      c.names["c" + std::to_string(i) + "d"] = "f" + std::to_string(29 - i);
      c.names["c" + std::to_string(i)] = "f" + std::to_string((i + 3) % 30);
    }
    all.push_back(c);
  }
  // Identical contents in one directory all want one name.
  for (const bool overwrite : {false, true}) {
    Case c{overwrite ? "identical contents, overwrite" : "identical contents", {"roms"}, mode(overwrite)};
    for (int i = 0; i < 30; ++i) c.layout.files["roms/same" + std::to_string(i)] = i % 3 ? "dup" : "other";
    c.layout.files["roms/GAME.ROM"] = "dup";
    c.names["dup"] = "GAME.ROM";
    c.names["other"] = "same3";
    all.push_back(c);
  }
  // Nested directories, several sources, unknown and unreadable files,
  // and every mode that reads only.
  {
    Case c{"test run over nested sources with errors", {"a", "b"}, mode(false, false, {}, false, true)};
    add_files(c.layout, "a", 12);
    add_files(c.layout, "a/x", 12, "x");
    add_files(c.layout, "a/x/y", 12, "y");
    add_files(c.layout, "a/z", 12, "z");
    add_files(c.layout, "b", 12, "b");
    c.layout.links["a/x/broken"] = "nowhere";
    for (int i = 0; i < 12; i += 2) c.names["c" + std::to_string(i) + "x"] = "X" + std::to_string(i) + ".ROM";
    all.push_back(c);
  }
  {
    Case c{"copy into a destination outside", {"a"}, mode(false, true, "out")};
    add_files(c.layout, "a", 20);
    add_files(c.layout, "a/s", 20, "s");
    c.layout.files["out/keep"] = "k";
    for (int i = 0; i < 20; ++i) c.names["c" + std::to_string(i) + "s"] = "F" + std::to_string(i % 7);
    all.push_back(c);
  }
#ifdef SHELVIX_HAVE_ARCHIVES
  // An unknown file is looked into where it was read, from memory; read
  // ahead, only a small plan is kept for its turn, a large one is made
  // again then, from the file. Zips holding one known file (which a rename
  // names after it), two files (one known) and a hundred (one known) among
  // plain files; in overwrite mode a plain file takes a later zip's name,
  // and a copy into the walked directory writes a member over a later zip.
  for (const bool copy : {false, true}) {
    Case c{copy ? "archives, copied into the directory walked" : "archives, renamed with overwrite",
           {"roms"},
           copy ? mode(false, true, "roms") : mode(true)};
    add_files(c.layout, "roms", 20);
    for (int i = 0; i < 6; ++i) {
      const std::string n = std::to_string(i);
      c.layout.files["roms/one" + n + ".zip"] = test::make_archive(test::ArchiveKind::Zip, {{"a.rom", "m" + n}});
      c.layout.files["roms/two" + n + ".zip"] =
          test::make_archive(test::ArchiveKind::Zip, {{"b.rom", "n" + n}, {"readme.txt", "r" + n}});
      c.names["m" + n] = "M" + n + ".ROM";
      c.names["n" + n] = "N" + n + ".ROM";
    }
    // Too large to be read whole: its members are digested on a thread
    // of their own when the run has threads.
    std::mt19937 rng(5);
    std::string noise(std::size_t{9} << 19, '\0');
    for (char& b : noise) b = static_cast<char>(rng());
    c.layout.files["roms/large.zip"] =
        test::make_archive(test::ArchiveKind::Zip, {{"noise", noise}, {"a.rom", "m6"}, {"b.rom", "n6"}});
    c.names["m6"] = "M6.ROM";
    c.names["n6"] = "N6.ROM";
    // Large files that begin like archives are digested whole beside
    // their plan when the run has threads: a zip that the catalogue knows
    // as it is (its members count for nothing), a file that only begins
    // like a zip, and a known one that only begins like a gzip.
    const std::string known_zip = test::make_archive(test::ArchiveKind::Zip, {{"a.rom", "m6"}, {"noise", noise}});
    c.layout.files["roms/known.zip"] = known_zip;
    c.names[known_zip] = "WHOLE.ZIP";
    c.layout.files["roms/fake.zip"] = "PK\x03\x04" + noise;
    c.layout.files["roms/fake.gz"] = "\x1F\x8B" + noise;
    c.names["\x1F\x8B" + noise] = "FAKE.GZ";
    std::vector<test::ArchiveMember> many;
    for (int i = 0; i < 100; ++i) many.push_back({"p" + std::to_string(i) + ".rom", "p" + std::to_string(i)});
    c.layout.files["roms/many.zip"] = test::make_archive(test::ArchiveKind::Zip, many);
    c.names["p42"] = "P42.ROM";
    c.names["c0"] = "one4.zip";
    c.names["n1"] = "two5.zip";
    for (int i = 2; i < 20; i += 3) c.names["c" + std::to_string(i)] = "f" + std::to_string(i + 1);
    all.push_back(c);
  }
#endif
  return all;
}

TEST(SameRun, OneThreadOrSeveral) {
  TempDir dir;
  for (const Case& c : cases()) {
#ifdef _WIN32
    if (!c.layout.links.empty()) continue;  // no symbolic links there (see SKIP_WITHOUT_POSIX_LINKS)
#endif
    SCOPED_TRACE(c.what);
    const Catalogue catalogue = catalogue_naming(c.names);
    const RunResult alone = run_on(dir.path() / "t", c.layout, c.sources, c.options, catalogue, 1);
    ASSERT_FALSE(alone.lines.empty());
    for (const unsigned threads : {2u, 4u}) {
      SCOPED_TRACE(threads);
      // Each timing of the workers against the engine is one more chance
      // for a stale result to show.
      for (int round = 0; round < 3; ++round) {
        const RunResult ahead = run_on(dir.path() / "t", c.layout, c.sources, c.options, catalogue, threads);
        ASSERT_EQ(ahead.lines, alone.lines);
        ASSERT_EQ(ahead.after, alone.after);
      }
    }
  }
}

// The first files read and their SHA-1 computed before the catalogue is
// there, which then says what to compute: whatever it lists, whatever the
// pool kept (nothing, some files, all) and however far the reading got,
// the run is the one-thread run; a copy checks what it writes against the
// digests identified. Copies into a source are left out: the front ends
// read early only where no write can change a listing yet to be read.
TEST(SameRun, FilesReadBeforeTheCatalogue) {
  TempDir dir;
  const std::pair<Listing, const char*> listings[] = {{Listing::Sha1, "sha1"},
                                                      {Listing::All, "crc32, md5 and sha1"},
                                                      {Listing::Crc32, "crc32 alone"},
                                                      {Listing::Mixed, "crc32 or sha1"}};
  const std::pair<std::size_t, const char*> pools[] = {{0, "no pool"}, {64, "a pool of 64 bytes"}, {1 << 20, "1 MiB"}};
  for (const Case& c : cases()) {
    const auto into_source = [&c](const std::string& source) { return c.options.dest_dir.starts_with(source); };
    if (c.options.copy && std::any_of(c.sources.begin(), c.sources.end(), into_source)) continue;
#ifdef _WIN32
    if (!c.layout.links.empty()) continue;  // no symbolic links there (see SKIP_WITHOUT_POSIX_LINKS)
#endif
    SCOPED_TRACE(c.what);
    for (const auto& [by, listed] : listings) {
      SCOPED_TRACE(listed);
      const Listing listing = by;  // a lambda can't capture a structured binding (Clang 14)
      const Catalogue catalogue = catalogue_naming(c.names, listing);
      const RunResult alone = run_on(dir.path() / "t", c.layout, c.sources, c.options, catalogue, 1);
      for (const auto& [bytes, pool] : pools) {
        SCOPED_TRACE(pool);
        for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(30)}) {
          const Early early{.limits = {.content_bytes = bytes}, .pause = pause};
          std::optional<Catalogue> loaded;
          const RunResult ahead = run_on(
              dir.path() / "t", c.layout, c.sources, c.options,
              [&]() -> const Catalogue& { return loaded.emplace(catalogue_naming(c.names, listing)); }, 2, 0, &early);
          ASSERT_EQ(ahead.lines, alone.lines);
          ASSERT_EQ(ahead.after, alone.after);
        }
      }
    }
  }
}

#ifdef SHELVIX_HAVE_ARCHIVES
// A large archive met before the catalogue is read then, beside its load,
// for the SHA-1 alone: a catalogue that lists only the SHA-1 takes that
// reading up at the archive's turn; one that lists another digest, or a
// file put in the archive's place meanwhile, has the turn read it again.
// Whatever the archive holds (members known or not, the archive known as
// a whole, a damaged member, a cut, encryption, only a 7z's signature),
// whenever the catalogue comes and wherever a stop falls, the run is the
// one-thread run.
TEST(SameRun, LargeArchiveReadBeforeTheCatalogue) {
  std::mt19937 rng(11);
  std::string noise(std::size_t{9} << 19, '\0');
  for (char& b : noise) b = static_cast<char>(rng());
  // LZMA2 stores what it can't compress: the runs decompress quickly.
  const test::ArchiveKind kind =
      test::can_make(test::ArchiveKind::SevenZipLzma2) ? test::ArchiveKind::SevenZipLzma2 : test::ArchiveKind::SevenZip;
  const std::string seven =
      test::make_archive(kind, {{"noise", noise}, {"a.rom", "m1"}, {"d", "", true}, {"b.rom", "m2"}});
  std::string damaged = seven;
  damaged[std::size_t{1} << 20] ^= 0x55;  // inside noise's data
  const std::string other = test::make_archive(kind, {{"a.rom", "m1"}, {"noise", noise}});
  struct Variant {
    const char* what;
    std::string archive;
    std::map<std::string, std::string> names;  // beyond the small files'
  };
  const Variant variants[] = {
      {"members known", seven, {{"m1", "M1.ROM"}, {"m2", "M2.ROM"}}},
      {"one member known", seven, {{"m2", "M2.ROM"}}},
      {"known as a whole", seven, {{seven, "WHOLE.7Z"}, {"m1", "M1.ROM"}}},
      {"nothing known", seven, {}},
      {"a member damaged", damaged, {{"m2", "M2.ROM"}}},
      {"truncated", seven.substr(0, seven.size() - 100), {{"m1", "M1.ROM"}}},
      {"only begins like a 7z", "7z\xBC\xAF\x27\x1C" + noise, {}},
      {"an encrypted zip",
       test::make_archive(test::ArchiveKind::Zip, {{"noise", noise}, {"b.rom", "m2"}}, "secret"),
       {{"m2", "M2.ROM"}}},
  };
  const std::pair<Listing, const char*> listings[] = {{Listing::Sha1, "sha1"},
                                                      {Listing::All, "crc32, md5 and sha1"},
                                                      {Listing::Crc32, "crc32 alone"},
                                                      {Listing::Mixed, "crc32 or sha1"}};
  // What happens before the catalogue and during the run: the catalogue
  // at once (the archive still read at its turn) or once the archive is
  // read; another archive put in its place meanwhile; a stop after the
  // first line.
  const auto replace = [&other](const fs::path& root) {
    std::ofstream(root / "roms/new.7z", std::ios::binary) << other;
    fs::rename(root / "roms/new.7z", root / "roms/big.7z");
  };
  struct When {
    const char* what;
    std::chrono::milliseconds pause;
    bool replaced;
    std::size_t stop_after;
  } whens[] = {
      {"catalogue at once", std::chrono::milliseconds(0), false, 0},
      {"catalogue after the archive", std::chrono::milliseconds(100), false, 0},
      {"archive replaced", std::chrono::milliseconds(20), true, 0},
      {"stop after a line", std::chrono::milliseconds(0), false, 1},
  };
  TempDir dir;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    Tree layout;
    add_files(layout, "roms", 6);
    add_files(layout, "roms/sub", 3, "s");
    layout.files["roms/big.7z"] = v.archive;
    std::map<std::string, std::string> names = v.names;
    names["c1"] = "f2";
    names["c4s"] = "F4.ROM";
    names[other] = "OTHER.7Z";
    for (const auto& [by, listed] : listings) {
      SCOPED_TRACE(listed);
      const Listing listing = by;  // a lambda can't capture a structured binding (Clang 14)
      const Catalogue catalogue = catalogue_naming(names, listing);
      for (const When& w : whens) {
#ifdef _WIN32
        // A file open for reading can't be replaced by a rename there.
        if (w.replaced) continue;
#endif
        SCOPED_TRACE(w.what);
        Tree expected_layout = layout;
        if (w.replaced) expected_layout.files["roms/big.7z"] = other;
        const RunResult alone =
            run_on(dir.path() / "t", expected_layout, {"roms"}, mode(false), catalogue, 1, w.stop_after);
        Early early{.pause = w.pause};
        if (w.replaced) early.meanwhile = replace;
        const RunResult ahead = run_on(
            dir.path() / "t", layout, {"roms"}, mode(false), [&]() -> const Catalogue& { return catalogue; }, 2,
            w.stop_after, &early);
        ASSERT_EQ(ahead.lines, alone.lines);
        ASSERT_EQ(ahead.after, alone.after);
        EXPECT_EQ(ahead.summary.stopped, alone.summary.stopped);
      }
    }
  }
}

// The large archive's early reading ends with the run that never starts:
// a stop while the catalogue loads, or a catalogue that fails to load,
// before the reading began, while it runs or once it is done, leaves no
// line and the tree untouched.
TEST(SameRun, LargeArchiveReadingEndsWithoutARun) {
  std::mt19937 rng(12);
  std::string noise(std::size_t{9} << 19, '\0');
  for (char& b : noise) b = static_cast<char>(rng());
  Tree layout;
  add_files(layout, "roms", 4);
  layout.files["roms/big.7z"] = test::make_archive(test::ArchiveKind::SevenZip, {{"noise", noise}, {"a.rom", "m1"}});
  const Catalogue catalogue = catalogue_naming({{"m1", "M1.ROM"}, {"c1", "f2"}});
  TempDir dir;
  const RunResult untouched =
      run_on(dir.path() / "t", layout, {"roms"}, mode(false, false, {}, false, true), catalogue, 1, 1);
  for (const auto pause :
       {std::chrono::milliseconds(0), std::chrono::milliseconds(5), std::chrono::milliseconds(300)}) {
    SCOPED_TRACE(pause.count());
    const Early stopped_early{.pause = pause, .stop = true};
    const RunResult stopped = run_on(
        dir.path() / "t", layout, {"roms"}, mode(false), [&]() -> const Catalogue& { return catalogue; }, 2, 0,
        &stopped_early);
    EXPECT_TRUE(stopped.lines.empty());
    EXPECT_TRUE(stopped.summary.stopped);
    EXPECT_EQ(stopped.summary.handled, 0u);
    EXPECT_EQ(stopped.after, untouched.after);

    const Early early{.pause = pause};
    EXPECT_THROW(run_on(
                     dir.path() / "t", layout, {"roms"}, mode(false),
                     []() -> const Catalogue& { throw DatabaseError("no catalogue"); }, 2, 0, &early),
                 DatabaseError);
    EXPECT_EQ(tree(dir.path() / "t"), untouched.after);
  }
}
#endif

// A Prefetch that reached its limit of files waits for the catalogue, and
// a stop asked for while the catalogue loads ends the run before its first
// file: no line, nothing renamed, the counts of a stopped run.
TEST(SameRun, StopWhileTheCatalogueLoads) {
  TempDir dir;
  Tree layout;
  add_files(layout, "roms", 30);
  add_files(layout, "roms/sub", 30, "s");
  std::map<std::string, std::string> names;
  for (int i = 0; i < 30; ++i) names["c" + std::to_string(i)] = "f" + std::to_string((i + 1) % 30);
  const Catalogue catalogue = catalogue_naming(names);
  for (const std::size_t files : {std::size_t{4}, std::size_t{4096}}) {
    SCOPED_TRACE(files);
    const Early early{.limits = {.files = files}, .pause = std::chrono::milliseconds(20), .stop = true};
    const RunResult stopped = run_on(
        dir.path() / "t", layout, {"roms"}, mode(true), [&]() -> const Catalogue& { return catalogue; }, 2, 0, &early);
    EXPECT_TRUE(stopped.lines.empty());
    EXPECT_TRUE(stopped.summary.stopped);
    EXPECT_EQ(stopped.summary.handled, 0u);
    const RunResult untouched =
        run_on(dir.path() / "t", layout, {"roms"}, mode(false, false, {}, false, true), catalogue, 1, 1);
    EXPECT_EQ(stopped.after, untouched.after);
  }
}

// Many small files, most of them renamed, with the most threads.
TEST(SameRun, ManySmallFiles) {
  TempDir dir;
  Tree layout;
  std::map<std::string, std::string> names;
  for (int d = 0; d < 8; ++d) {
    const std::string tag = "-" + std::to_string(d);
    add_files(layout, "roms/d" + std::to_string(d), 125, tag);
    // Built by append: GCC 12 warns falsely (-Wrestrict) on "c" + std::to_string(i) in this loop.
    for (int i = 0; i < 125; i += 3)
      names[std::string("c").append(std::to_string(i)).append(tag)] = std::string("f").append(std::to_string(i + 1));
  }
  const Catalogue catalogue = catalogue_naming(names);
  const Args overwrite = mode(true);
  const RunResult alone = run_on(dir.path() / "t", layout, {"roms"}, overwrite, catalogue, 1);
  EXPECT_EQ(alone.lines.size(), 1000u);
  EXPECT_EQ(run_on(dir.path() / "t", layout, {"roms"}, overwrite, catalogue, MAX_THREADS), alone);
}

// A stop after some files ends the run there whatever is read ahead: the
// same lines, the same tree and the same counts as with one thread.
TEST(SameRun, StopInTheMiddleOfAReadAhead) {
  TempDir dir;
  Tree layout;
  add_files(layout, "roms", 60);
  add_files(layout, "roms/sub", 60, "s");
  std::map<std::string, std::string> names;
  for (int i = 0; i < 60; ++i) names["c" + std::to_string(i)] = "f" + std::to_string((i + 1) % 60);
  const Catalogue catalogue = catalogue_naming(names);
  for (const std::size_t stop_after : {1u, 59u, 60u, 61u, 75u}) {
    SCOPED_TRACE(stop_after);
    const RunResult alone = run_on(dir.path() / "t", layout, {"roms"}, mode(true), catalogue, 1, stop_after);
    ASSERT_EQ(alone.lines.size(), stop_after);
    EXPECT_TRUE(alone.summary.stopped);
    const RunResult ahead = run_on(dir.path() / "t", layout, {"roms"}, mode(true), catalogue, 4, stop_after);
    EXPECT_EQ(ahead, alone);
    EXPECT_TRUE(ahead.summary.stopped);
    EXPECT_EQ(ahead.summary.handled, stop_after);
    EXPECT_EQ(ahead.summary.changed, alone.summary.changed);
  }
}

// Reading before the catalogue lists directories ahead of the files in
// hand: never in a run whose writes could change a listing yet to be read.
TEST(SameRun, ReadBeforeTheCatalogueOnlyWhereNoWriteChangesAListing) {
  struct Case {
    bool testrun, copy, journal_file;
    unsigned threads;
    bool allowed;
  };
  for (const Case& c : {
           Case{.testrun = true, .copy = false, .journal_file = false, .threads = 2, .allowed = true},
           Case{.testrun = false, .copy = false, .journal_file = false, .threads = 2, .allowed = true},
           Case{.testrun = true, .copy = false, .journal_file = true, .threads = 2, .allowed = true},
           Case{.testrun = false, .copy = false, .journal_file = true, .threads = 2, .allowed = false},
           Case{.testrun = false, .copy = true, .journal_file = false, .threads = 2, .allowed = false},
           Case{.testrun = true, .copy = true, .journal_file = false, .threads = 2, .allowed = false},
           Case{.testrun = true, .copy = false, .journal_file = false, .threads = 1, .allowed = false},
       }) {
    Args args;
    args.testrun = c.testrun;
    args.copy = c.copy;
    args.threads = c.threads;
    EXPECT_EQ(may_read_before_catalogue(args, c.journal_file), c.allowed)
        << "test run " << c.testrun << ", copy " << c.copy << ", journal file " << c.journal_file << ", threads "
        << c.threads;
  }
}

}  // namespace
}  // namespace shelvix
