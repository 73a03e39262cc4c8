// Runs tools/make_catalogue on the small lists in lists/ and checks the
// catalogue it writes: layout, typing, the choice of cartridges and the
// rules for Name and Longname; and that the committed catalogue is what
// the shared lists give, where they lie beside the repository.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/naming.h"
#include "run_program.h"
#include "temp_dir.h"

namespace shelvix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The root comes in as a macro holding a string, so the build has to define it; the other paths
// here hang off it.
const fs::path SOURCE = SHELVIX_SOURCE_DIR;
// Built from SOURCE and so must stay below it: objects at namespace scope in one file are
// initialised in the order they are written.
const fs::path LISTS = SOURCE / "tests" / "generator" / "lists";
// Lies outside the repository and may be absent, so only the last test uses it, after checking
// that the directory exists.
const fs::path SHARED_LISTS = SOURCE / ".." / "shared" / "data" / "rom-lists";

// The order matters as much as the words: LayoutOfTheText compares each entry's keys with this
// list one by one. "Rom mapper" is the one key an entry may leave out.
const std::vector<std::string> KEYS{
    "English title", "Original title", "Longname",  "sha1",      "Name",    "Genre",         "Language", "Country",
    "Type",          "Rom mapper",     "Machine",   "RAM",       "VRAM",    "Data saving",   "Control",  "Sound",
    "Player number", "Signature",      "Publisher", "Developer", "Release", "Original Dump", "Remark"};

// Runs the generator on the lists in `dir` and returns what it wrote.
std::string generate(const fs::path& dir, const TempDir& out, const std::string& name) {
  // The caller picks the file name so that several runs can share one temporary directory without
  // overwriting each other's output.
  const std::string output = out / name;
  const test::ProgramResult r = test::run_program(
      MAKE_CATALOGUE_BIN,
      {"--msx1", (dir / "msx1_cart.xml").string(), "--msx2", (dir / "msx2_cart.xml").string(), "--sg1000",
       (dir / "sg1000.xml").string(), "--sms", (dir / "sms.xml").string(), "--output", output});
  // A failed run is recorded with the program's error text but does not stop here; the output is
  // still read and returned.
  EXPECT_EQ(r.status, 0) << r.err;
  return test::read_file(output);
}

// A loaded file entry: each key with its value as text ("" for null),
// and the folder it stands in.
struct Entry {
  // Holds a repeated key only once, so it cannot show duplicates or order; `keys` does that.
  std::map<std::string, std::string> values;
  // The keys as they stand in the text, in order and with repeats, for checking the layout.
  std::vector<std::string> keys;
  std::string folder;
  // Throws when the key is absent, so a test fails loudly instead of comparing with an empty
  // string. For "Rom mapper", which may be missing, look in `values` first.
  const std::string& operator[](const std::string& key) const { return values.at(key); }
};

// Owns copies of all its strings, so it stays valid after the parsed document that load() read
// from is gone.
struct Loaded {
  std::vector<std::string> comments;
  // Pairs of the long folder name and the short one, in the order the catalogue lists them; a
  // folder is not merged with an equal one.
  std::vector<std::pair<std::string, std::string>> folders;
  std::vector<Entry> entries;
};

// Loads the catalogue with the system's own loader; every value must be
// text or null, whatever the words.
Loaded load(const std::string& text) {
  const Catalogue cat = load_catalogue(text);
  const Document& doc = cat.document;
  Loaded out;
  // Accepts a null pointer too: a missing node fails the test with kind -1 and reads as "". An
  // unquoted number or boolean that the loader typed as such would fail here, which makes every
  // call of load() a check on quoting.
  const auto text_of = [&](const Node* n) {
    EXPECT_TRUE(n && (n->kind == Kind::Text || n->kind == Kind::Null)) << (n ? int(n->kind) : -1);
    return n && n->kind == Kind::Text ? std::string(n->text) : std::string();
  };
  // Each item of the top-level list is either a comment or a folder with its files. The "comment"
  // key decides which, so it has to be looked for before the folder keys.
  for (const std::uint32_t id : doc.items(doc.root())) {
    const Node& item = doc.at(id);
    if (const Node* c = doc.find(item, "comment")) {
      out.comments.push_back(text_of(c));
      continue;
    }
    const std::string folder = text_of(doc.find(item, "Folder longname"));
    out.folders.emplace_back(folder, text_of(doc.find(item, "Folder name")));
    for (const std::uint32_t e : doc.items(*doc.find(item, "Files"))) {
      Entry entry;
      entry.folder = folder;
      const auto pairs = doc.pairs(doc.at(e));
      // `pairs` is flat, key and value ids taking turns, hence the step of two: the key is at i
      // and its value at i + 1.
      for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const std::string key(doc.at(pairs[i]).text);
        entry.keys.push_back(key);
        entry.values[key] = text_of(&doc.at(pairs[i + 1]));
      }
      out.entries.push_back(std::move(entry));
    }
  }
  return out;
}

// Turns each run of spaces and line breaks into one space and drops those at the start, so that a
// phrase can be found wherever the text was wrapped. "a\n  b" becomes "a b". One space may remain
// at the end.
std::string squeezed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The generator runs once for the whole suite and the tests share its result. They only read it,
// so they can run in any order.
class FixtureCatalogue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Needs dir_ to exist already, since the output is written into it; loaded_ in turn is parsed
    // from this text.
    raw_ = new std::string(generate(LISTS, *dir_, "first.yaml"));
    loaded_ = new Loaded(load(*raw_));
  }
  static void TearDownTestSuite() {
    delete loaded_;
    delete raw_;
    delete dir_;
  }
  // Finds an entry by its Longname. Counting first makes a name used twice fail the test, where a
  // plain search would quietly take the first. The reference points into loaded_ and lasts until
  // the suite is torn down.
  static const Entry& entry(const std::string& longname) {
    const auto& es = loaded_->entries;
    const auto n = std::count_if(es.begin(), es.end(), [&](const Entry& e) { return e["Longname"] == longname; });
    EXPECT_EQ(n, 1) << longname;
    return *std::find_if(es.begin(), es.end(), [&](const Entry& e) { return e["Longname"] == longname; });
  }
  // Unlike entry(), this treats a missing image as an ordinary answer and returns null, so tests
  // can also check that a cartridge was left out.
  static const Entry* by_sha1(const std::string& sha1) {
    for (const Entry& e : loaded_->entries)
      if (e["sha1"] == sha1) return &e;
    return nullptr;
  }
  static inline TempDir* dir_ = nullptr;
  static inline std::string* raw_ = nullptr;
  static inline Loaded* loaded_ = nullptr;
};

// Anything that varies from run to run, such as a time stamp or an unstable order, would show up
// as a difference here.
TEST_F(FixtureCatalogue, RerunIsByteIdentical) {
  EXPECT_EQ(*raw_, generate(LISTS, *dir_, "second.yaml"));
}

TEST_F(FixtureCatalogue, LayoutOfTheText) {
  EXPECT_TRUE(raw_->starts_with("\n\n\n---\n")) << "three empty lines, then ---";
  EXPECT_TRUE(raw_->ends_with("\n...\n\n")) << "... and an empty line at the end";
  // Keys in the catalogue's order, `Rom mapper` only where a list names one.
  for (const Entry& e : loaded_->entries) {
    // The expected list is KEYS less "Rom mapper" when the entry has none. Comparing whole vectors
    // also catches a repeated, extra or misplaced key.
    std::vector<std::string> expected;
    for (const std::string& k : KEYS)
      if (k != "Rom mapper" || e.values.count(k)) expected.push_back(k);
    EXPECT_EQ(e.keys, expected) << e["Longname"];
  }
}

TEST_F(FixtureCatalogue, CommentEntriesGiveTitleAndCounts) {
  ASSERT_FALSE(loaded_->comments.empty());
  EXPECT_TRUE(loaded_->comments[0].starts_with("Shelvix built-in catalogue, data set ")) << loaded_->comments[0];
  std::string all;
  // The space keeps the last word of one comment from running into the first of the next;
  // squeezed() then removes any surplus.
  for (const std::string& c : loaded_->comments) all += c + " ";
  const std::string flat = squeezed(all);
  EXPECT_NE(flat.find("CC0"), std::string::npos);
  // The parts have to add up: 21 + 2 + 1 + 3 = 27. A cartridge added to or removed from the
  // fixture lists changes both the total and its machine's share.
  EXPECT_NE(flat.find("27 file entries: MSX1 21, MSX2 2, SG-1000 1, Mark III 3."), std::string::npos) << flat;
  // The Master System's multi-chip cartridge is European, so not counted.
  EXPECT_NE(flat.find("several chips with no single image to digest: 2 cartridges (MSX1 2, MSX2 0, SG-1000 0, "
                      "Mark III 0)"),
            std::string::npos);
  EXPECT_NE(flat.find("having no dump: 1 cartridge."), std::string::npos);
}

TEST_F(FixtureCatalogue, FoldersGroupedByMachineThenOrigin) {
  // Compares order and number as well as names, so a folder that appeared twice or had no place
  // here would fail.
  EXPECT_EQ(loaded_->folders, (std::vector<std::pair<std::string, std::string>>{
                                  {"~/MSX1 Cartridges/Japan", "~/MSX1/JP"},
                                  {"~/MSX1 Cartridges/Korea", "~/MSX1/KR"},
                                  {"~/MSX2 Cartridges/Japan", "~/MSX2/JP"},
                                  {"~/SG-1000 Cartridges/Taiwan", "~/SG1000/TW"},
                                  {"~/Mark III Cartridges/Japan", "~/MarkIII/JP"},
                                  {"~/Mark III Cartridges/Korea", "~/MarkIII/KR"},
                              }));
  for (const Entry& e : loaded_->entries) EXPECT_TRUE(e.folder.starts_with("~/" + e["Machine"] + " Cartridges/"));
}

TEST_F(FixtureCatalogue, ChoiceOfCartridges) {
  std::set<std::string> sha1s;
  for (const Entry& e : loaded_->entries) {
    // insert() reports false in `second` when the digest was there already, which is how a
    // repeated image is caught.
    EXPECT_TRUE(sha1s.insert(e["sha1"]).second) << "one entry per image: " << e["sha1"];
    // Only lower-case hexadecimal digits may appear, so a digest in capitals in a list has to be
    // converted. With the next check this gives the 40 digits of a SHA-1.
    EXPECT_EQ(e["sha1"].find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(e["sha1"].size(), 40u);
  }
  struct Case {
    std::string sha1;
    bool wanted;
    const char* why;
  } cases[] = {
      {"100000000000000000000000000000000000000a", true, "upper-case digest in the list"},
      {"1000000000000000000000000000000000000006", true, "one chip mirrored by reload entries"},
      {"1000000000000000000000000000000000000016", false, "first of two chips"},
      {"1000000000000000000000000000000000000017", false, "second of two chips"},
      {"1000000000000000000000000000000000000018", false, "program chip beside an undumped one"},
      {"4000000000000000000000000000000000000002", true, "Master System, also Japanese and Korean"},
      {"4000000000000000000000000000000000000003", false, "Master System, western only"},
      {"4000000000000000000000000000000000000004", false, "western multi-chip prototype"},
  };
  for (const Case& c : cases) EXPECT_EQ(by_sha1(c.sha1) != nullptr, c.wanted) << c.why;
  // The image on both the MSX1 and the Master System list stays once, as
  // the MSX1 cartridge.
  const Entry* cyborg = by_sha1("1000000000000000000000000000000000000019");
  // Stops the test here if the entry is missing, because the next lines go through the pointer.
  ASSERT_TRUE(cyborg);
  EXPECT_EQ((*cyborg)["Machine"], "MSX1");
  EXPECT_NE((*cyborg)["Remark"].find("Mark III"), std::string::npos);
}

// Many of these values are ones YAML could read as something else if left bare: 1942 as a number,
// Yes, No and On as booleans, Null and ~ as null. Others hold quotes, a tab or ": ". The title
// must keep such characters even where the Longname replaces them, as in "Q*bert / A\B" and
// "Q-bert - A-B".
TEST_F(FixtureCatalogue, ValuesSurviveQuoting) {
  struct Case {
    std::string longname, key, value;
  } cases[] = {
      {"1942 [JP] (ASCII).rom", "English title", "1942"},
      {"Yes [JP] (No).rom", "English title", "Yes"},
      {"Yes [JP] (No).rom", "Original title", "On"},
      {"Yes [JP] (No).rom", "Publisher", "No"},
      {"Yes [JP] (No).rom", "Release", "198?"},
      {"Null [KR].rom", "English title", "Null"},
      {"Null [KR].rom", "Original title", "~"},
      {"Null [KR].rom", "Publisher", ""},
      {"Disc Station #25 Special 'Edition' [JP] (Compile).rom", "English title",
       "Disc Station #25: Special \"Edition\""},
      {"Disc Station #25 Special 'Edition' [JP] (Compile).rom", "Rom mapper", "ASCII8"},
      {"Q-bert - A-B - C(D) [JP] (Konami).rom", "English title", "Q*bert / A\\B | C<D>"},
      {"Q-bert - A-B - C(D) [JP] (Konami).rom", "Publisher", "Konami?"},
      {"M\xC3\xA4rchen Veil I [JP] (System Sacom).rom", "Original title",
       "\xE3\x83\xA1\xE3\x83\xAB\xE3\x83\x98\xE3\x83\xB3\xE3\x83\xB4\xE3\x82\xA7\xE3\x83\xBC\xE3\x83\xAB"},
      {"Tab Title [JP] (Sega).sms", "English title", "Tab\tTitle"},
      {"Vampire Killer [EU-JP] [b] (Konami).rom", "Country", "Europe / Japan"},
      {"Puznic Puzzle Game [KR] (Zemina).sms", "Type", "32kB Rom"},
  };
  for (const Case& c : cases) EXPECT_EQ(entry(c.longname)[c.key], c.value) << c.longname << " / " << c.key;
  // 16385 is 16 x 1024 + 1, not a whole number of kB, so the size is given in bytes; the 32kB case
  // above shows the usual form.
  EXPECT_EQ((*by_sha1("1000000000000000000000000000000000000015"))["Type"], "16385 bytes Rom");
}

// DOS and Windows reserve these names in any case and even with an extension, so pass the base
// alone. "lpt1" gives true; "COM" and "COM0" give false. The length test comes first and keeps
// base[3] in range.
bool is_device(std::string base) {
  // The cast to unsigned char is needed because toupper() is undefined for negative values, which
  // a plain char may hold for bytes above 0x7F.
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9';
}

// Checks first the rules that every name keeps, then some exact results. The base has at most
// eight letters or digits, as in DOS 8.3 names.
TEST_F(FixtureCatalogue, ShortNames) {
  const std::map<std::string, std::string> extensions{
      {"MSX1", ".ROM"}, {"MSX2", ".ROM"}, {"SG-1000", ".SG"}, {"Mark III", ".SMS"}};
  std::set<std::string> seen;
  for (const Entry& e : loaded_->entries) {
    const std::string& name = e["Name"];
    const std::size_t dot = name.rfind('.');
    const std::string base = name.substr(0, dot), ext = name.substr(dot);
    EXPECT_TRUE(!base.empty() && base.size() <= 8 &&
                base.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq"
                                       "rstuvwxyz0123456789") == std::string::npos)
        << name;
    EXPECT_EQ(ext, extensions.at(e["Machine"])) << name;
    EXPECT_FALSE(is_device(base)) << name;
    // The extension is part of what must be unique, so 1942.ROM and 1942.SG may stand side by
    // side.
    EXPECT_TRUE(seen.insert(naming::lower_case(name)).second) << name << " is taken when case is ignored";
  }
  const std::pair<std::string, std::string> cases[] = {
      {"Pitfall! [JP] (Pony Canyon).rom", "Pitfall.ROM"},
      {"Pitfall! [JP] [a] (Pony Canyon).rom", "PitfallA.ROM"},
      {"Pitfall! [JP] [a2] (Pony Canyon).rom", "PitfallB.ROM"},
      // The alternative dump must not read like the sequel.
      {"Nemesis [EU-JP] [a] (Konami).rom", "NemesisA.ROM"},
      {"Nemesis 2 [EU-JP] (Konami).rom", "Nemesis2.ROM"},
      {"1942 [JP] (ASCII).rom", "1942.ROM"},
      {"1942 [TW] (Aaronix).sg", "1942.SG"},
      {"H.E.R.O [JP] (Pony Canyon).rom", "HERO.ROM"},
      {"M\xC3\xA4rchen Veil I [JP] (System Sacom).rom", "MarcVeiI.ROM"},
      {"Puznic Puzzle Game [KR] (Zemina).sms", "Puznic.SMS"},
  };
  // A dump marked [a] takes the letter A and [a2] takes B. "Pitfall" has seven characters, so one
  // letter still fits in eight. Longer titles are cut word by word: "Color Ball" keeps four
  // letters of each word, giving ColoBall.
  for (const auto& [longname, name] : cases) EXPECT_EQ(entry(longname)["Name"], name) << longname;
  // "Color Ball" and "COLOR BALL" give bases that differ only in case.
  EXPECT_EQ(entry("Color Ball [JP] (Hudson Soft).rom")["Name"], "ColoBall.ROM");
  EXPECT_NE(naming::lower_case(entry("COLOR BALL [KR] (Zemina).rom")["Name"]), "coloball.rom");
}

TEST_F(FixtureCatalogue, LongNames) {
  std::set<std::string> seen;
  for (const Entry& e : loaded_->entries) {
    const std::string& name = e["Longname"];
    // These characters are not allowed in Windows file names; nor may a name there end in a space
    // or a dot, which is checked below.
    EXPECT_EQ(name.find_first_of("\\/:*?\"<>|"), std::string::npos) << name;
    // Bytes of UTF-8 letters pass whether char is signed or not: they are either negative or at
    // least 0x80. Only control characters and DEL are refused.
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }))
        << name;
    EXPECT_NE(name.front(), ' ');
    EXPECT_NE(name.back(), ' ');
    EXPECT_NE(name.back(), '.');
    EXPECT_LE(name.size(), 130u) << name;  // 120 characters, a few of them two bytes
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
  // Same title, region and publisher, and the list marks neither as an
  // alternative: the later one still gets a name of its own.
  std::vector<std::string> twins;
  for (const Entry& e : loaded_->entries)
    if (e["English title"] == "Twin Bee") twins.push_back(e["Longname"]);
  // Sorting leaves the catalogue's own order out of the test. "(" sorts before "[", so the name
  // without [a] comes first.
  std::sort(twins.begin(), twins.end());
  EXPECT_EQ(twins, (std::vector<std::string>{"Twin Bee [JP] (Konami).rom", "Twin Bee [JP] [a] (Konami).rom"}));
  // However long the title is, the region, publisher and extension at the end must come through
  // whole.
  const std::string& longest = (*by_sha1("1000000000000000000000000000000000000015"))["Longname"];
  EXPECT_TRUE(longest.ends_with(" [JP] (Some Very Long Publisher Name Corporation).rom")) << longest;
}

// Regions are gathered from both sides of "~" in the order they appear, while the title is the
// part before it. A question mark after a region is dropped, but one in a title or a variant
// stays. Words beside a region that are not regions themselves, such as "Al Alamiah", count as
// variants.
TEST(Naming, TitlesRegionsAndVariantsOfADescription) {
  struct Case {
    std::string description, title;
    std::vector<std::string> codes, variants;
  } cases[] = {
      {"Pitfall! (Jpn)", "Pitfall!", {"JP"}, {}},
      {"Pitfall! (Jpn, Alt 2)", "Pitfall!", {"JP"}, {"Alt 2"}},
      {"Nemesis (Euro) ~ Gradius (Jpn) (Alt)", "Nemesis", {"EU", "JP"}, {"Alt"}},
      {"Metal Gear 2 - Solid Snake (Demo) (Jpn)", "Metal Gear 2 - Solid Snake", {"JP"}, {"Demo"}},
      {"Arkanoid (Euro?, Alt)", "Arkanoid", {"EU"}, {"Alt"}},
      {"Optics (Arab, Al Alamiah)", "Optics", {"AR"}, {"Al Alamiah"}},
      {"Link World (Prototype?)", "Link World", {}, {"Prototype?"}},
      {"Confused? (Euro)", "Confused?", {"EU"}, {}},
      {"Gun.Smoke", "Gun.Smoke", {}, {}},
      // Parentheses that describe the thing belong to the title.
      {"FS-FD1 (Floppy controller + 3.5\" DSDD floppy drive)",
       "FS-FD1 (Floppy controller + 3.5\" DSDD floppy drive)",
       {},
       {}},
      {"World Soccer (Euro, Jpn, Kor) ~ Great Soccer (USA)", "World Soccer", {"EU", "JP", "KR", "US"}, {}},
  };
  for (const Case& c : cases) {
    const naming::Description d = naming::split_description(c.description);
    std::vector<std::string> codes;
    // The regions are pointers, so their codes are copied out as strings to compare them by
    // content.
    for (const naming::Region* r : d.regions) codes.emplace_back(r->code);
    EXPECT_EQ(d.title, c.title) << c.description;
    EXPECT_EQ(codes, c.codes) << c.description;
    EXPECT_EQ(d.variants, c.variants) << c.description;
  }
}

// Thousands of files of one title (a list of untitled dumps, say): every
// request after the first few goes on where the last one stopped, and
// still gets the first free name.
TEST(Naming, ManyRequestsForOneNameGetTheFirstFreeInTurn) {
  naming::NameRegistry names;
  names.take("Rom3.ROM");
  names.take("ROMQ.rom");  // taken in another case, before the request
  std::vector<std::string> expected{"Rom.ROM"};
  // After the bare name come the letters A to Z. Q is skipped because ROMQ.rom is taken and case
  // does not count.
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (letter != 'Q') expected.push_back(std::string("Rom") + letter + ".ROM");
  // The bare name and 25 letters make 26 names, so 19974 numbers follow. With 3 left out, the last
  // of them is 19975.
  for (int n = 1; static_cast<int>(expected.size()) < 20000; ++n)
    if (n != 3) expected.push_back("Rom" + std::to_string(n) + ".ROM");
  std::vector<std::string> given;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    given.push_back(names.short_name("Rom", ".ROM"));
    // Request 40 has just been given Rom16.ROM, so Rom30 still lies ahead. The search must notice
    // a name taken in the meantime and not rely on what was free when it began.
    if (i == 40) names.take("Rom30.ROM");  // past the point reached so far
  }
  // Rom30 stands past the 41 names already given out. Without it the 20000 requests need one more
  // number, so the last is 19976 instead of 19975; it is compared alone and removed to make both
  // lists 19999 long.
  expected.erase(std::find(expected.begin() + 41, expected.end(), "Rom30.ROM"));
  EXPECT_EQ(given.back(), "Rom19976.ROM");  // the one that Rom30 made room for
  given.pop_back();
  EXPECT_EQ(given, expected);
  // The same base in another case shares the names taken, not the point
  // its search reached.
  EXPECT_EQ(names.short_name("ROM", ".ROM"), "ROM19977.ROM");
  // A base that nobody has taken is returned as it is, even if it ends in a digit.
  EXPECT_EQ(names.short_name("Nemesis2", ".ROM"), "Nemesis2.ROM");

  const std::vector<std::string> marks{"JP"};
  const naming::LongNameParts twin{
      .title = "Twin Bee", .marks = marks, .publisher = "Konami", .extension = ".rom", .fallback = {}};
  const naming::LongNameParts other{
      .title = "Twin Bee", .marks = {}, .publisher = "Konami", .extension = ".rom", .fallback = {}};
  std::vector<std::string> long_names;
  // The first request gets the plain name, the second [a], and from the third on the mark carries
  // a number: the request at index i gets [a] with i, so index 4999 gives [a4999].
  for (int i = 0; i < 5000; ++i) long_names.push_back(names.long_name(twin));
  EXPECT_EQ(long_names[0], "Twin Bee [JP] (Konami).rom");
  EXPECT_EQ(long_names[1], "Twin Bee [JP] [a] (Konami).rom");
  EXPECT_EQ(long_names[4999], "Twin Bee [JP] [a4999] (Konami).rom");
  // Without the region mark this is a different name, so the 5000 given to the twin do not affect
  // it.
  EXPECT_EQ(names.long_name(other), "Twin Bee (Konami).rom");
}

TEST(CommittedCatalogue, LoadsAndIsWhatTheListsGive) {
  const std::string committed = test::read_file(SOURCE / "data" / "catalogue.yaml");
  // Loading and the two checks below come before the skip, so the committed file is tested even
  // where the shared lists are absent.
  const Loaded loaded = load(committed);
  EXPECT_FALSE(loaded.folders.empty());
  EXPECT_FALSE(loaded.entries.empty());
  if (!fs::is_directory(SHARED_LISTS)) GTEST_SKIP() << "the source lists are not next to the repository";
  TempDir dir;
  // Compared inside EXPECT_TRUE so that a mismatch prints the hint, where EXPECT_EQ would print
  // both catalogues.
  EXPECT_TRUE(generate(SHARED_LISTS, dir, "catalogue.yaml") == committed)
      << "regenerate data/catalogue.yaml and commit it";
}

}  // namespace
}  // namespace shelvix
