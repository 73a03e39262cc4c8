// The built-in catalogue as the programs see it: loaded through
// open_database, every file entry is checked against the rules that the
// generator promises (tools/make_catalogue.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/yaml_writer.h"
#include "catalogue_compare.h"

namespace shelvix {
namespace {

// The keys of a file entry in the order the catalogue writes them;
// `Rom mapper` only where the source list names a mapper.
constexpr std::array<std::string_view, 23> KEYS = {
    "English title", "Original title", "Longname",  "sha1",      "Name",    "Genre",         "Language", "Country",
    "Type",          "Rom mapper",     "Machine",   "RAM",       "VRAM",    "Data saving",   "Control",  "Sound",
    "Player number", "Signature",      "Publisher", "Developer", "Release", "Original Dump", "Remark"};

// keys lists each key, even one whose value is empty, while text holds only those with a text
// value. So text.count(k) asks whether a key has a value, and keys shows whether it was written at
// all.
struct FileEntry {
  std::map<std::string, std::string> text;  // non-empty values
  std::vector<std::string> keys;            // in document order
};

// Works on its own copy, byte by byte. The lambda takes unsigned char because std::tolower is
// undefined for negative values, which a plain char above 0x7F can be.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Loads the catalogue once for the whole suite and flattens its tree into vectors. The tests only
// read this shared state, so they can run in any order or alone.
class BuiltinCatalogue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No path: the built-in catalogue.
    catalogue_ =
        std::make_unique<Catalogue>(open_database("", [](std::string_view line) { reports_.emplace_back(line); }));
    const Document& doc = catalogue_->document;
    ASSERT_EQ(doc.root().kind, Kind::Seq);
    for (std::uint32_t id : doc.items(doc.root())) {
      const Node& item = doc.at(id);
      ASSERT_EQ(item.kind, Kind::Map);
      if (doc.find(item, "comment")) {
        // Once a comment item follows a folder, this goes false and stays false.
        comments_before_folders_ = comments_before_folders_ && folders_.empty();
        continue;
      }
      const Node* longname = doc.find(item, "Folder longname");
      const Node* name = doc.find(item, "Folder name");
      const Node* files = doc.find(item, "Files");
      // Without these three nodes the kind checks below would dereference null. A failed ASSERT
      // returns from the set-up at once, leaving the vectors only partly filled.
      ASSERT_TRUE(longname && name && files);
      ASSERT_EQ(longname->kind, Kind::Text);
      ASSERT_EQ(name->kind, Kind::Text);
      ASSERT_EQ(files->kind, Kind::Seq);
      folders_.emplace_back(longname->text);
      folder_names_.emplace_back(name->text);
      for (std::uint32_t fid : doc.items(*files)) {
        const Node& entry = doc.at(fid);
        ASSERT_EQ(entry.kind, Kind::Map);
        FileEntry out;
        auto pairs = doc.pairs(entry);
        // Pairs are a flat list of node ids, with the key at an even index and its value right
        // after it, hence the step of two.
        for (std::size_t i = 0; i < pairs.size(); i += 2) {
          const Node& key = doc.at(pairs[i]);
          const Node& value = doc.at(pairs[i + 1]);
          ASSERT_EQ(key.kind, Kind::Text);
          std::string k(key.text);
          out.keys.push_back(k);
          // A null value adds nothing to text. Any other kind is recorded for
          // EveryValueIsTextOrEmpty instead of stopping the load; its entry number counts from 1
          // across all folders, as the entry is stored only after its pairs are read.
          if (value.kind == Kind::Text)
            out.text[k] = std::string(value.text);
          else if (value.kind != Kind::Null)
            mistyped_.push_back(k + " of file entry " + std::to_string(entries_.size() + 1));
        }
        entries_.push_back(std::move(out));
      }
    }
  }

  static inline std::unique_ptr<Catalogue> catalogue_;
  static inline std::vector<std::string> reports_;
  // Runs parallel to folder_names_: the same index in both is the same folder.
  static inline std::vector<std::string> folders_;
  static inline std::vector<std::string> folder_names_;
  static inline std::vector<FileEntry> entries_;
  static inline std::vector<std::string> mistyped_;  // values neither text nor empty
  static inline bool comments_before_folders_ = true;
};

TEST_F(BuiltinCatalogue, LoadsWithoutReportingEntriesWithoutSha1) {
  // The streamed message is evaluated only when the expectation fails, so front() is never called
  // on an empty vector. The same holds for mistyped_ below.
  EXPECT_TRUE(reports_.empty()) << reports_.size() << " lines, the first: " << reports_.front();
  EXPECT_TRUE(DATABASE.starts_with("\n\n\n---\n"));
  EXPECT_TRUE(DATABASE.ends_with("\n...\n\n"));
  EXPECT_TRUE(comments_before_folders_);
}

// The programs load the built-in catalogue from the image made of it at
// build time: that is the catalogue which parsing data/catalogue.yaml
// gives, with the same names under the same digests, the same lines, and
// the same text written out by the converter.
TEST_F(BuiltinCatalogue, IsWhatItsTextLoadsAs) {
  std::vector<std::string> parsed_lines;
  const Catalogue parsed = load_catalogue(DATABASE, [&](std::string_view l) { parsed_lines.emplace_back(l); });
  EXPECT_TRUE(test::same_catalogue(parsed, *catalogue_));
  EXPECT_EQ(reports_, parsed_lines);
  const std::size_t limit = std::size_t{1} << 30;
  EXPECT_EQ(write_yaml(catalogue_->document, limit), write_yaml(parsed.document, limit));
  std::size_t named = 0;
  // The walk goes over the parsed index, and entry is a node id in the parsed document only. The
  // built-in side must therefore be looked up by digest, not by that id.
  parsed.index.sha1.for_each([&](std::string_view sha1, std::uint32_t entry) {
    // ASSERT inside the lambda leaves only this call, not the test. Such a digest misses the
    // increment of named, so the count after the walk is short as well.
    const Node* found = catalogue_->index.sha1.find(sha1);
    ASSERT_NE(found, nullptr) << sha1;
    for (const char* key : {"Name", "Longname"}) {
      const Node* name = catalogue_->document.find(*found, key);
      const Node* parsed_name = parsed.document.find(parsed.document.at(entry), key);
      ASSERT_TRUE(name && parsed_name) << sha1 << " " << key;
      EXPECT_EQ(name->text, parsed_name->text) << sha1;
    }
    ++named;
  });
  EXPECT_EQ(named, entries_.size());
}

// A title such as 1942, Yes or Null must not load as a number, a boolean
// or null: every value is text, or empty.
TEST_F(BuiltinCatalogue, EveryValueIsTextOrEmpty) {
  EXPECT_TRUE(mistyped_.empty()) << mistyped_.size() << " values, the first: " << mistyped_.front();
}

TEST_F(BuiltinCatalogue, EntriesPerMachine) {
  std::map<std::string, int> per_machine;
  // An entry with no machine is counted under "none", which is not among the expected keys, so it
  // fails the comparison just as an unknown machine does. The four expected counts add up to 1812
  // entries.
  for (const FileEntry& e : entries_) per_machine[e.text.count("Machine") ? e.text.at("Machine") : "none"]++;
  const std::map<std::string, int> expected = {{"MSX1", 1224}, {"MSX2", 198}, {"SG-1000", 211}, {"Mark III", 179}};
  EXPECT_EQ(per_machine, expected);
}

TEST_F(BuiltinCatalogue, FoldersAreGroupedByMachineAndOrigin) {
  // The long form keeps the machine's spelling, as in "~/SG-1000 Cartridges/Japan", while the
  // short form drops hyphen and space and ends in two capitals, as in "~/SG1000/JP".
  const std::regex longname(R"(~/(MSX1|MSX2|SG-1000|Mark III) Cartridges/[A-Z][A-Za-z ]+)");
  const std::regex name(R"(~/(MSX1|MSX2|SG1000|MarkIII)/[A-Z]{2})");
  for (std::size_t i = 0; i < folders_.size(); ++i) {
    EXPECT_TRUE(std::regex_match(folders_[i], longname)) << folders_[i];
    EXPECT_TRUE(std::regex_match(folder_names_[i], name)) << folder_names_[i];
  }
  // A set drops duplicates, so equal sizes mean that no long folder name occurs twice.
  EXPECT_EQ(std::set<std::string>(folders_.begin(), folders_.end()).size(), folders_.size());
}

TEST_F(BuiltinCatalogue, KeysFollowTheCatalogueOrder) {
  for (const FileEntry& e : entries_) {
    // Expects 23 keys, or 22 when the entry has no mapper text. A "Rom mapper" key with an empty
    // value therefore fails, whereas the other keys must be present even when empty.
    std::vector<std::string> expected;
    for (std::string_view k : KEYS)
      if (k != "Rom mapper" || e.text.count("Rom mapper")) expected.emplace_back(k);
    EXPECT_EQ(e.keys, expected) << e.text.at("Longname");
  }
}

TEST_F(BuiltinCatalogue, EverySha1IsLowerCaseHexAndUnique) {
  // regex_match must cover the whole string, so a digest of 39 or 41 digits fails too.
  const std::regex hex("[0-9a-f]{40}");
  std::set<std::string> seen;
  for (const FileEntry& e : entries_) {
    ASSERT_TRUE(e.text.count("sha1")) << e.text.at("Longname");
    const std::string& sha1 = e.text.at("sha1");
    EXPECT_TRUE(std::regex_match(sha1, hex)) << sha1;
    EXPECT_TRUE(seen.insert(sha1).second) << "repeated " << sha1;
  }
  // Every entry can be found: none hides behind a later one.
  EXPECT_EQ(catalogue_->index.sha1.size(), entries_.size());
  // KEYS has no field for either of these digests, so entries are indexed by sha1 alone.
  EXPECT_TRUE(catalogue_->index.crc32.empty());
  EXPECT_TRUE(catalogue_->index.md5.empty());
  EXPECT_EQ(find_by_hash(catalogue_->index, ""), nullptr) << "an empty file is no cartridge";
}

TEST_F(BuiltinCatalogue, ShortNamesAreEightThreeAndUniqueIgnoringCase) {
  const std::map<std::string, std::string> extension = {
      {"MSX1", "ROM"}, {"MSX2", "ROM"}, {"SG-1000", "SG"}, {"Mark III", "SMS"}};
  const std::set<std::string> devices = {"con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4",
                                         "com5", "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3",
                                         "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
  const std::regex short_name("([A-Za-z0-9]{1,8})\\.([A-Z]+)");
  std::set<std::string> seen;
  for (const FileEntry& e : entries_) {
    const std::string& name = e.text.at("Name");
    // The match refers into name, which is a reference to the stored string and so outlives it.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, short_name)) << name;
    // The pattern admits any capitals after the dot; the exact extension is settled here by
    // machine. A machine not in the map makes at() throw, which fails the test.
    EXPECT_EQ(m[2], extension.at(e.text.at("Machine"))) << name;
    // Windows reserves these names whatever the extension or case: "Con.ROM" gives the stem "Con",
    // lowered to "con", and is refused.
    EXPECT_FALSE(devices.count(lower(m[1]))) << name;
    EXPECT_TRUE(seen.insert(lower(name)).second) << name << " is taken when case is ignored";
  }
}

TEST_F(BuiltinCatalogue, LongNamesAreValidFileNamesEverywhere) {
  const std::map<std::string, std::string> extension = {
      {"MSX1", ".rom"}, {"MSX2", ".rom"}, {"SG-1000", ".sg"}, {"Mark III", ".sms"}};
  std::set<std::string> seen;
  for (const FileEntry& e : entries_) {
    const std::string& name = e.text.at("Longname");
    // Adds the name to each failure in this pass of the loop, so the checks below need not print
    // it.
    SCOPED_TRACE(name);
    EXPECT_EQ(name.find_first_of("\\/:*?\"<>|"), std::string::npos);
    // The cast matters where char is signed: the bytes of a UTF-8 character are 0x80 or more and
    // would otherwise be negative and pass for control characters.
    EXPECT_TRUE(std::none_of(name.begin(), name.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }));
    EXPECT_NE(name.front(), ' ');
    // Windows strips trailing spaces and dots from file names, so such a name would not survive
    // there.
    EXPECT_NE(name.back(), ' ');
    EXPECT_NE(name.back(), '.');
    // Characters, not bytes: some titles hold Japanese script or accents.
    std::size_t chars =
        std::count_if(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. A kana stored as E3 81
    // 82 adds one, for E3, not three.
    EXPECT_LE(chars, 120u);
    EXPECT_TRUE(name.ends_with(extension.at(e.text.at("Machine"))));
    EXPECT_TRUE(seen.insert(name).second) << "repeated";
  }
}

}  // namespace
}  // namespace shelvix
