// Writes the built-in catalogue (data/catalogue.yaml) from the public CC0
// cartridge lists for MSX1, MSX2, SG-1000 and Mark III.
//
//     make_catalogue [--msx1 F] [--msx2 F] [--sg1000 F] [--sms F] [--output F]
//
// The lists are read by the catalogue library's software-list reader and
// named by its naming rules, the same that name a software list loaded
// as a user catalogue. The output depends on nothing but the input lists
// and the constants below: the same lists give a byte-identical file.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/dat.h"
#include "catalogue/digests.h"
#include "catalogue/naming.h"
#include "catalogue/yaml_writer.h"

namespace shelvix {
namespace {

// Raise the version whenever the output changes for the same input lists;
// the date is the day this version was made.
constexpr std::string_view DATASET_VERSION = "1.0";
constexpr std::string_view DATASET_DATE = "2026-12-15";

// The order here is the order of the lines in a file entry, since render walks this table. A key
// with no stored value is written empty, except "Rom mapper", which is dropped; a value stored
// under a name missing from this table would not reach the output.
constexpr std::array<std::string_view, 23> KEYS{
    "English title", "Original title", "Longname",  "sha1",      "Name",    "Genre",         "Language", "Country",
    "Type",          "Rom mapper",     "Machine",   "RAM",       "VRAM",    "Data saving",   "Control",  "Sound",
    "Player number", "Signature",      "Publisher", "Developer", "Release", "Original Dump", "Remark"};

// One target machine: `key` is the command-line option without its dashes, and the folder names
// become path parts below "~/" in the output.
struct Machine {
  std::string_view key;
  std::string_view name;
  std::string_view folder_long;
  std::string_view folder_short;
  std::string_view name_ext;  // of `Name`; `Longname` takes it in lower case
  bool japan_korea_only;      // the Master System list also holds the western releases
};

// The position in this table is the machine's number elsewhere: Cartridge::machine, the arrays in
// Stats, the paths in build and run, and the first sort key. Reordering the rows means reordering
// the default paths in run too; a fifth row means widening the arrays of four and the total in
// render.
constexpr std::array<Machine, 4> MACHINES{{
    {"msx1", "MSX1", "MSX1 Cartridges", "MSX1", ".ROM", false},
    {"msx2", "MSX2", "MSX2 Cartridges", "MSX2", ".ROM", false},
    {"sg1000", "SG-1000", "SG-1000 Cartridges", "SG1000", ".SG", false},
    {"sms", "Mark III", "Mark III Cartridges", "MarkIII", ".SMS", true},
}};

// The position is the sort rank of a folder within its machine. An origin missing from this table
// ranks after "Unknown".
constexpr std::array<std::string_view, 13> ORIGIN_ORDER{"Japan",       "Korea", "Taiwan",         "Hong Kong", "Europe",
                                                        "Netherlands", "Spain", "Arab countries", "Brazil",    "USA",
                                                        "Australia",   "World", "Unknown"};

// The short folder name needs a code for each origin, so keep these names in step with
// ORIGIN_ORDER. A country not found here shares "XX" with "Unknown".
std::string_view origin_code(std::string_view origin) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> CODES{{
      {"Japan", "JP"},
      {"Korea", "KR"},
      {"Taiwan", "TW"},
      {"Hong Kong", "HK"},
      {"Europe", "EU"},
      {"Netherlands", "NL"},
      {"Spain", "ES"},
      {"Arab countries", "AR"},
      {"Brazil", "BR"},
      {"USA", "US"},
      {"Australia", "AU"},
      {"World", "WW"},
      {"Unknown", "XX"},
  }};
  for (const auto& [country, code] : CODES)
    if (country == origin) return code;
  return "XX";
}

// Turns a list's slot word into the text shown to readers. A slot with no entry in the table
// passes through unchanged, so a new mapper still shows up under its raw name.
std::string mapper_name(const std::string& slot) {
  static const std::map<std::string, std::string> MAPPERS{
      {"ascii8", "ASCII8"},
      {"ascii8_sram", "ASCII8 with SRAM"},
      {"ascii16", "ASCII16"},
      {"ascii16_sram", "ASCII16 with SRAM"},
      {"konami", "Konami"},
      {"konami_scc", "KonamiSCC"},
      {"rtype", "R-Type"},
      {"gamemaster2", "Game Master 2"},
      {"cross_blaim", "Cross Blaim"},
      {"korean_80in1", "Korean 80-in-1"},
      {"korean_90in1", "Korean 90-in-1"},
      {"korean_126in1", "Korean 126-in-1"},
      {"majutsushi", "Majutsushi"},
      {"superloderunner", "Super Lode Runner"},
      {"msxwrite", "MSX-Write"},
      {"codemasters", "Codemasters"},
      {"korean", "Korean"},
      {"korean_nb", "Korean (no bank switching)"},
      {"zemina", "Zemina"},
      {"hicom", "HiCom"},
      {"4pak", "4 PAK All Action"},
      {"janggun", "Janggun"},
      {"nemesis", "Nemesis"},
      {"seojin", "Seojin"},
      {"dahjee_typea", "Dahjee type A"},
      {"dahjee_typeb", "Dahjee type B"},
      {"othello", "Othello Multivision"},
      {"terebi", "Terebi Oekaki"},
      {"cardcatcher", "Card Catcher"},
      {"castle", "The Castle"},
      {"level3", "SC-3000 BASIC Level III"},
  };
  const auto it = MAPPERS.find(slot);
  return it == MAPPERS.end() ? slot : it->second;
}

// One file entry in the making.
struct Cartridge {
  std::size_t machine = 0;
  // Kept beside the title because both naming steps in build take it as a further input.
  std::string software_name;
  // Whole description with its regions and marks; build quotes it when this cartridge turns out to
  // be a copy of an earlier one.
  std::string description;
  std::string title;
  // The single country that picks the folder. The full set of countries goes into
  // values["Country"].
  std::string origin = "Unknown";
  std::vector<std::string> marks;
  std::string publisher;
  // Keyed by the names in KEYS. The transparent std::less<> lets render search with a string_view
  // without building a string for each lookup.
  std::map<std::string, std::string, std::less<>> values;
};

// Tallies of what is left out. ListReader counts multi and undumped by machine while reading;
// build counts copies, which show up once the lists are together.
struct Stats {
  std::array<int, 4> multi{};
  std::array<int, 4> undumped{};
  int copies = 0;
};

std::string strip(std::string_view s) {
  // The lists' text is trimmed of ASCII white space; none of them pads a
  // value with other blanks.
  const std::size_t first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  // Once `first` is found the backward search must succeed too. For " 1986 " first is 1 and last
  // is 4, so the length is 4 - 1 + 1 = 4.
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1));
}

// The first pair of that name wins. A missing name and an empty value both give an empty string,
// and the callers treat the two alike.
std::string lookup(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs)
    if (key == name) return value;
  return {};
}

std::string size_text(std::uint64_t size) {
  // 32768 gives "32kB Rom"; 1000 is no multiple of 1024 and gives "1000 bytes Rom", so no size is
  // rounded.
  if (size % 1024 == 0) return std::to_string(size / 1024) + "kB Rom";
  return std::to_string(size) + " bytes Rom";
}

// Receives the entries of one list from read_xml_dat and appends at most one Cartridge for each.
// It holds references to the tallies and the output vector, so both must outlive it; build makes
// one reader per machine and lets them share the two.
class ListReader : public DatSink {
 public:
  ListReader(std::size_t machine, Stats& stats, std::vector<Cartridge>& out)
      : machine_(machine), stats_(stats), out_(out) {}
  void begin(DatKind, const DatHeader&) override {}
  void game(const DatGame& software) override;

 private:
  std::size_t machine_;
  Stats& stats_;
  std::vector<Cartridge>& out_;
};

// Filters first, then picks the origin, then fills the values known from this entry alone.
// "Longname" and "Name" are left to build, because they depend on the other cartridges.
void ListReader::game(const DatGame& software) {
  const Machine& machine = MACHINES[machine_];
  const std::string description = strip(software.description);
  const naming::Description parts = naming::split_description(description);
  std::vector<std::string> countries;
  for (const naming::Region* r : parts.regions) countries.emplace_back(r->country);
  const auto has = [&](std::string_view c) {
    return std::find(countries.begin(), countries.end(), c) != countries.end();
  };
  // This comes before the counters, so western releases don't swell the "left out" figures. An
  // entry with no region at all is dropped here as well.
  if (machine.japan_korea_only && !has("Japan") && !has("Korea")) return;
  // A `reload` element only mirrors the one before it in the address
  // space; `continue`, `fill` and `ignore` hold no data of their own.
  std::vector<const DatRom*> roms;
  for (const DatRom& rom : software.roms)
    if (rom.loadflag != "reload" && rom.loadflag != "continue" && rom.loadflag != "fill" && rom.loadflag != "ignore")
      roms.push_back(&rom);
  // Tested before the dump check, so an entry with two undumped chips counts under multi and not
  // under undumped.
  if (roms.size() > 1) {
    ++stats_.multi[machine_];
    return;
  }
  // The empty test must stand first, as the others read roms[0].
  if (roms.empty() || roms[0]->sha1.empty() || roms[0]->status == "nodump") {
    ++stats_.undumped[machine_];
    return;
  }
  const DatRom& rom = *roms[0];

  Cartridge cart;
  cart.machine = machine_;
  cart.software_name = software.name;
  cart.description = description;
  cart.title = parts.title;
  // Japan wins wherever it stands: "Europe, Japan" gives Japan, while "Korea, Taiwan" gives Korea,
  // the first one named. With no region the origin stays "Unknown".
  if (has("Japan"))
    cart.origin = "Japan";
  else if (!countries.empty())
    cart.origin = countries[0];
  // Narrows the choice to the two countries the filter let through: a Mark III entry for Europe
  // and Korea would be filed under Europe by the rule above, but belongs under Korea here.
  if (machine.japan_korea_only) cart.origin = has("Japan") ? "Japan" : "Korea";
  const bool bad = rom.status == "baddump";
  cart.marks = naming::list_marks(parts, software.publisher, bad);
  cart.publisher = naming::list_publisher(software.publisher);

  std::vector<std::string> remarks;
  if (bad) remarks.emplace_back("Known bad dump.");
  // Notes about one emulator's drivers mean nothing to a collector.
  std::string usage = lookup(software.info, "usage");
  // Trailing full stops are cut so that adding one below leaves exactly one, whether or not the
  // list wrote its own.
  if (!usage.empty() && usage.find("driver") == std::string::npos) {
    while (!usage.empty() && usage.back() == '.') usage.pop_back();
    remarks.push_back(usage + ".");
  }
  const std::string serial = lookup(software.info, "serial");
  if (!serial.empty()) remarks.push_back("Serial " + serial + ".");

  // Several regions can share a language, so a language is listed once, at its first appearance.
  // The countries are joined as they come.
  std::vector<std::string_view> languages;
  for (const naming::Region* r : parts.regions)
    if (std::find(languages.begin(), languages.end(), r->language) == languages.end()) languages.push_back(r->language);
  const auto joined = [](const auto& items, std::string_view sep) {
    std::string s;
    for (const auto& item : items) {
      // Testing the text instead of a counter puts no separator in front of the first item; an
      // empty list gives an empty string.
      if (!s.empty()) s += sep;
      s += item;
    }
    return s;
  };
  auto& v = cart.values;
  v["English title"] = parts.title;
  v["Original title"] = lookup(software.info, "alt_title");
  v["sha1"] = rom.sha1;
  v["Language"] = joined(languages, " / ");
  v["Country"] = joined(countries, " / ");
  v["Type"] = size_text(rom.size);
  const std::string slot = lookup(software.features, "slot");
  // Without a slot the key must stay out of the map altogether: render drops the line when the key
  // is absent, but would print an empty one if it were stored as "".
  if (!slot.empty()) v["Rom mapper"] = mapper_name(slot);
  v["Machine"] = std::string(machine.name);
  v["Publisher"] = cart.publisher;
  v["Release"] = strip(software.year);
  v["Remark"] = joined(remarks, " ");
  out_.push_back(std::move(cart));
}

// ---------------------------------------------------------------------------
// Writing YAML

std::string value_line(std::string_view indent, std::string_view key, const std::string& value) {
  std::string line(indent);
  line += key;
  // An empty value is written bare, as in "Genre: ", with no quotes. Other text goes through
  // yaml_quoted, so characters with a meaning in YAML can't break the line.
  line += value.empty() ? ": \n" : ": " + yaml_quoted(value) + "\n";
  return line;
}

// Greedy filling at blanks, with runs of blanks reduced to one. The width leaves out the
// four-column indent that comment_entry adds, which makes 80 in total. A word longer than the
// width gets a line of its own and overshoots.
std::vector<std::string> wrap(std::string_view text, std::size_t width = 76) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    // On the last word find returns npos, the largest size_t, and min brings it back to the end of
    // the text.
    const std::size_t end = std::min(text.find(' ', i), text.size());
    const std::string_view word = text.substr(i, end - i);
    i = end;
    // The 1 is the joining blank: a line of 70 with a word of 5 makes 76 and fits, a word of 6
    // starts a new line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = line.empty() ? std::string(word) : line + " " + std::string(word);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A folded block scalar; paragraphs become lines of their own once folded.
std::string comment_entry(const std::vector<std::string>& paragraphs) {
  std::string out = "- comment: >\n";
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i) out += "\n";
    // The indent must be equal on all lines: YAML does not fold lines that are indented deeper.
    // Since wrap drops leading blanks, no line can start deeper than its neighbours.
    for (const std::string& line : wrap(paragraphs[i])) out += "    " + line + "\n";
  }
  return out + "\n";
}

std::string banner(std::string_view title, char c = '=') {
  const std::string rule = "# " + std::string(74, c) + "\n";
  return rule + "# " + std::string(title) + "\n" + rule + "\n";
}

std::string cartridge_count(int count) {
  return std::to_string(count) + (count == 1 ? " cartridge" : " cartridges");
}

// Builds the whole file as one string. `kept` must arrive sorted by machine and origin, because a
// folder is opened whenever either changes; unsorted input would repeat folders.
std::string render(const std::vector<Cartridge>& kept, const Stats& stats, const std::string& digest,
                   const std::vector<std::string>& list_names) {
  std::array<int, 4> count_by_machine{};
  for (const Cartridge& c : kept) ++count_by_machine[c.machine];
  const int total = count_by_machine[0] + count_by_machine[1] + count_by_machine[2] + count_by_machine[3];
  std::string out = "\n\n\n---\n";
  out += banner("About this catalogue");
  out += comment_entry({"Shelvix built-in catalogue, data set " + std::string(DATASET_VERSION) + " of " +
                        std::string(DATASET_DATE) + " (source lists " + digest + ")."});
  out += comment_entry({
      "Each file entry names one cartridge image by the SHA-1 of its whole content.",
      "Name is a short name: at most eight letters and digits taken from the title,"
      " then .ROM for MSX, .SG for SG-1000 or .SMS for Mark III. Where two titles"
      " would give the same short name, the later one ends in a letter instead.",
      "Longname is the title, then marks in square brackets, then the publisher in"
      " parentheses and a lower-case extension. The first mark gives the regions of"
      " release ([JP] Japan, [KR] Korea, [EU] Europe, [AR] Arab countries, [TW]"
      " Taiwan, [ES] Spain, [NL] Netherlands, [BR] Brazil, [US] USA; several are"
      " joined by a dash, as in [EU-JP]). Further marks: [a], [a2] and so on for"
      " alternative dumps, [b] for a known bad dump, [v1.1] and the like for"
      " versions, and words such as [Prototype] or [hack]; 'unverified' after a"
      " mark means the source list is not sure of it.",
      "The folders group the images by machine and by origin, the first region of"
      " release, Japan whenever it is one of them.",
  });
  std::string names;
  for (std::size_t i = 0; i < list_names.size(); ++i) names += (i ? ", " : "") + list_names[i];
  out += comment_entry({
      "Sources: the cartridge software lists " + names +
          ", released under the CC0 1.0 Universal public domain dedication. The titles, years,"
          " publishers, mappers and digests are theirs.",
      "Many thanks to the people who dumped these cartridges and who collected,"
      " checked and published their descriptions and digests.",
  });
  std::string per_machine, left_out;
  int multi = 0, undumped = 0;
  for (std::size_t m = 0; m < MACHINES.size(); ++m) {
    const std::string sep = m ? ", " : "";
    per_machine += sep + std::string(MACHINES[m].name) + " " + std::to_string(count_by_machine[m]);
    left_out += sep + std::string(MACHINES[m].name) + " " + std::to_string(stats.multi[m]);
    multi += stats.multi[m];
    undumped += stats.undumped[m];
  }
  out += comment_entry({
      std::to_string(total) + " file entries: " + per_machine + ".",
      "Left out, being made of several chips with no single image to digest: " + cartridge_count(multi) + " (" +
          left_out + ").",
      "Left out, having no dump: " + cartridge_count(undumped) +
          ". Left out as copies of an image listed earlier: " + cartridge_count(stats.copies) + ".",
  });

  // One past the last machine number, which no cartridge has, so the first cartridge opens both a
  // machine banner and a folder.
  std::size_t machine = MACHINES.size();
  std::string origin;
  for (const Cartridge& cart : kept) {
    const Machine& m = MACHINES[cart.machine];
    // Both parts are compared, because the last origin of one machine may equal the first of the
    // next, for example when each has Japanese cartridges alone.
    if (cart.machine != machine || cart.origin != origin) {
      if (cart.machine != machine) out += banner(std::string(m.name) + " cartridges");
      machine = cart.machine;
      origin = cart.origin;
      out += banner(std::string(m.name) + ": " + origin, '-');
      out += "- Folder longname: " + yaml_quoted("~/" + std::string(m.folder_long) + "/" + origin) + "\n";
      out +=
          "  Folder name: " + yaml_quoted("~/" + std::string(m.folder_short) + "/" + std::string(origin_code(origin))) +
          "\n";
      out += "\n  Files:\n";
    }
    bool first = true;
    for (const std::string_view key : KEYS) {
      const auto it = cart.values.find(key);
      if (key == "Rom mapper" && it == cart.values.end()) continue;
      // The first line written carries the dash that starts the list item and the others line up
      // below it. `first` is cleared after a line is written, so a skipped key can't lose the
      // dash.
      out += value_line(first ? "  - " : "    ", key, it == cart.values.end() ? std::string() : it->second);
      first = false;
    }
    out += "\n";
  }
  return out + "...\n\n";
}

// Binary mode keeps the bytes as they are on disk, so the source digest doesn't depend on the
// platform's line endings. The exception ends up in run, which turns it into exit code 1.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DatabaseError("can't read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the lists, drops copies, sorts, names and renders, in that order: names depend on who
// comes first, so copies must be gone and the order settled before naming. `paths` runs parallel
// to MACHINES.
std::string build(const std::array<std::string, 4>& paths) {
  Stats stats;
  std::vector<Cartridge> cartridges;
  for (std::size_t m = 0; m < MACHINES.size(); ++m) {
    const std::string text = read_whole(paths[m]);
    ListReader reader(m, stats, cartridges);
    std::size_t at = 0;
    read_xml_dat(
        [&](char* buffer, std::size_t size) {
          // Hands out the next piece and returns 0 once the text is used up. With a 128-byte
          // buffer, 300 bytes go out as 128, 128 and 44.
          const std::size_t n = std::min(size, text.size() - at);
          std::copy_n(text.data() + at, n, buffer);
          at += n;
          return n;
        },
        reader);
  }

  // The same image sometimes appears twice (a Korean cartridge sold for
  // MSX and Mark III alike, a game on card and on cartridge): one entry
  // per digest, the first, so that every digest names one file.
  std::vector<Cartridge> kept;
  // Maps a digest to a position in `kept`. A position stays good when the vector grows and moves
  // its elements; a pointer would not.
  std::map<std::string, std::size_t> by_sha1;
  for (Cartridge& cart : cartridges) {
    const auto it = by_sha1.find(cart.values["sha1"]);
    if (it != by_sha1.end()) {
      ++stats.copies;
      std::string& remark = kept[it->second].values["Remark"];
      // strip removes the leading blank that is left when the earlier entry had no remark yet.
      remark = strip(remark + " Same image as " + cart.description + " for " +
                     std::string(MACHINES[cart.machine].name) + ".");
      continue;
    }
    // Must run before push_back: the present size is the position the new entry is about to take.
    by_sha1.emplace(cart.values["sha1"], kept.size());
    kept.push_back(std::move(cart));
  }

  const auto origin_index = [](const std::string& o) {
    return std::find(ORIGIN_ORDER.begin(), ORIGIN_ORDER.end(), o) - ORIGIN_ORDER.begin();
  };
  // Folded titles are worked out once, by position in `kept`. That is why the sort below moves
  // positions and leaves `kept` in place; moving the cartridges would part them from their folded
  // titles.
  std::vector<std::string> folded(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) folded[i] = naming::case_fold(kept[i].title);
  std::vector<std::size_t> order(kept.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Cartridge &x = kept[a], &y = kept[b];
    // Compares machine, origin and title without regard to case, then breaks ties: fewer marks
    // first, so a plain release precedes its [a] or [b] variants. The digest comes last and is
    // unique after the copies are dropped, so no two entries tie and the order is fully fixed.
    // std::cref avoids copying the strings on each comparison.
    const auto key = [&](const Cartridge& c, std::size_t i) {
      return std::make_tuple(c.machine, origin_index(c.origin), std::cref(folded[i]), std::cref(c.title),
                             c.marks.size(), std::cref(c.marks), std::cref(c.publisher),
                             std::cref(c.values.at("sha1")));
    };
    return key(x, a) < key(y, b);
  });
  std::vector<Cartridge> sorted;
  // Empties the entries of `kept`; from here on `sorted` holds the cartridges.
  for (const std::size_t i : order) sorted.push_back(std::move(kept[i]));

  // One registry per kind of name, each shared by all machines. They are fed in sorted order, so
  // changing the sort can change which cartridge gets the plain name.
  naming::NameRegistry long_names, short_names;
  for (Cartridge& cart : sorted) {
    const std::string ext = naming::lower_case(MACHINES[cart.machine].name_ext);
    cart.values["Longname"] = long_names.long_name({cart.title, cart.marks, cart.publisher, ext, cart.software_name});
  }
  for (Cartridge& cart : sorted)
    cart.values["Name"] =
        short_names.short_name(naming::short_base(cart.title, cart.software_name), MACHINES[cart.machine].name_ext);

  // One digest over the four lists in machine order, so a change in one of them changes the mark
  // printed at the top of the catalogue.
  Digester sources({.sha1 = true});
  std::vector<std::string> list_names;
  for (const std::string& path : paths) {
    sources.update(read_whole(path));
    // Directories are cut off, so the output doesn't vary with where the lists are stored.
    const std::size_t slash = path.find_last_of("/\\");
    list_names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  const Digests digests = sources.finish();
  return render(sorted, stats, std::string(digests.sha1.data(), 12), list_names);
}

// Returns 0 on success, 1 when reading, building or writing fails, and 2 for a wrong command line.
int run(int argc, char** argv) {
  // These defaults must stand in the order of MACHINES, as they are matched by position.
  const std::string lists = std::string(SHELVIX_SOURCE_DIR) + "/../shared/data/rom-lists/";
  std::array<std::string, 4> paths{lists + "msx1_cart.xml", lists + "msx2_cart.xml", lists + "sg1000.xml",
                                   lists + "sms.xml"};
  std::string output = std::string(SHELVIX_SOURCE_DIR) + "/data/catalogue.yaml";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Options come in pairs, so a last argument without a value prints the usage, whatever it is;
    // a lone --help lands here too.
    if (i + 1 >= argc) {
      std::cerr << "usage: make_catalogue [--msx1 F] [--msx2 F] [--sg1000 F] [--sms F] [--output F]\n";
      return 2;
    }
    const std::string value = argv[++i];
    if (a == "--output") {
      output = value;
      continue;
    }
    bool known = false;
    // The comma joins both assignments under the one `if`. A repeated option overrides the earlier
    // value.
    for (std::size_t m = 0; m < MACHINES.size(); ++m)
      if (a == "--" + std::string(MACHINES[m].key)) paths[m] = value, known = true;
    if (!known) {
      std::cerr << "make_catalogue: unknown option " << a << "\n";
      return 2;
    }
  }
  try {
    // The text is complete before the output is opened and truncated, so an unreadable list leaves
    // an existing catalogue as it was.
    const std::string text = build(paths);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings out errors on bytes still in the buffer, such as a full disk, which the
    // destructor would swallow. A failed open is caught here as well, since the stream is already
    // in a failed state.
    if (!out.flush()) throw DatabaseError("can't write " + output);
  } catch (const std::exception& e) {
    std::cerr << "make_catalogue: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace shelvix

int main(int argc, char** argv) {
  return shelvix::run(argc, argv);
}
