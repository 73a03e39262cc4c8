/*
 * Generates ROM-like files and a YAML catalogue that lists some of them, the same for the same
 * seed. plan_corpus decides paths, sizes, content seeds and which files are listed. A caller makes
 * the bytes with fill_content, takes digests with digests_of and hands the listed ones to
 * synthetic_catalogue, which scatters them among made-up entries. No state is kept between calls,
 * as each random stream starts from the seed passed in. Output hangs on the order of draws: one
 * added, dropped or moved changes what follows, and bench_corpus then needs a new LAYOUT_VERSION
 * to replace data already written.
 */
#include "synthetic.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>

#include "catalogue/digests.h"
#include "platform/platform.h"

namespace shelvix::bench {
namespace {

// splitmix64: small, fast and the same everywhere, unlike the standard
// library's distributions.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state moves by an odd constant and wraps at 64 bits, so it passes through every value
    // before repeating, and any seed works, zero included.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must not be 0, since the remainder would be undefined. The slight favour to small results is
  // negligible for the small ranges used here.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // Takes one draw whatever the odds. chance(150) holds for 0 to 149 out of 1000, so 15% of the
  // time.
  bool chance(unsigned per_mille) { return below(1000) < per_mille; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& from) {
    return from[below(N)];
  }

 private:
  std::uint64_t state_;
};

// Fisher-Yates from the back: each step swaps the last open place with one at or before it. An
// empty or one-element vector takes no draws.
template <typename T>
void shuffle(std::vector<T>& v, Rng& rng) {
  for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.below(i)]);
}

std::string random_hex(Rng& rng, std::size_t digits) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string s(digits, '0');
  for (char& c : s) c = HEX[rng.below(16)];
  return s;
}

using Words = std::array<std::string_view, 48>;

// These words go unescaped into quoted and plain YAML scalars and into file names, so a new one
// must not hold a quote, a backslash, a slash, ": " or " #". The array has a fixed length of 48: a
// shorter list would still compile and leave empty words to be drawn.
constexpr Words TITLE_WORDS = {"Space",  "Knight",   "Castle",  "Dragon",    "Ninja",   "Quest",   "Road",   "Fighter",
                               "Soccer", "Tennis",   "Golf",    "Rally",     "Galaxy",  "Star",    "Force",  "Island",
                               "Magic",  "Treasure", "Hunter",  "Labyrinth", "Pinball", "Maze",    "Tank",   "Battle",
                               "Super",  "Puzzle",   "Legend",  "Warrior",   "Penguin", "Monkey",  "Mole",   "Ghost",
                               "Zone",   "Blaster",  "Formula", "Baseball",  "Boxing",  "Racer",   "Chess",  "Mahjong",
                               "Poker",  "Word",     "Writer",  "Basic",     "Music",   "Graphic", "Typing", "Trainer"};
// Also used as directory names by plan_corpus, so a slash here would add a folder level.
constexpr Words PUBLISHERS = {
    "ASCII",       "Konami",     "Namcot",    "Hudson Soft",  "Sony",           "Casio",      "Toshiba", "Pony Canyon",
    "HAL",         "Sega",       "Taito",     "Compile",      "Zemina",         "Aackosoft",  "Bit2",    "Tecnobytes",
    "Sakhr",       "Al Alamiah", "Philips",   "Panasonic",    "Sanyo",          "Mitsubishi", "Yamaha",  "Victor",
    "Enix",        "Koei",       "T&E Soft",  "Nihon Falcom", "Irem",           "Jaleco",     "Tecmo",   "Nichibutsu",
    "Bothtec",     "Kuri Kuri",  "Takara",    "Tomy",         "Bandai",         "Data East",  "Capcom",  "SNK",
    "Magical Zoo", "Dempa",      "Xain Soft", "Topia",        "Hal Laboratory", "Brother",    "Sharp",   "Teichiku"};

constexpr std::array<std::string_view, 12> GENRES = {"Platform", "Puzzle",      "Shoot-'em-up", "Sport",
                                                     "Action",   "Adventure",   "Racing",       "Board game",
                                                     "Utility",  "Educational", "Bad dump",     "Role-playing"};
constexpr std::array<std::string_view, 6> LANGUAGES = {"English", "Japanese", "English / Japanese",
                                                       "Korean",  "Arabic",   "Spanish"};
constexpr std::array<std::string_view, 8> COUNTRIES = {"Japan",  "Korea",          "Netherlands", "Spain",
                                                       "Kuwait", "United Kingdom", "Brazil",      "Taiwan"};
constexpr std::array<std::string_view, 10> TYPES = {
    "32kB Rom (4000h-BFFFh)",         "16kB Rom (4000h-7FFFh)",       "8kB Rom (4000h-5FFFh)",
    "32kB Rom (0000h-7FFFh)",         "128kB Rom with ASCII8 mapper", "128kB Rom with Konami mapper",
    "256kB Rom with ASCII16 mapper",  "64kB Rom (0000h-FFFFh)",       "16kB Rom (4000h-7FFFh) + 16kB filled with 0FFh",
    "512kB Rom with KonamiSCC mapper"};
constexpr std::array<std::string_view, 6> RAMS = {"16kB", "8kB", "64kB", "64kB in the same slot", "1kB + RAM expansion",
                                                  "32kB"};
// A repeated value carries more weight: "16kB" stands twice among four, so half the entries get
// it. SAVINGS and SOUNDS do the same.
constexpr std::array<std::string_view, 4> VRAMS = {"16kB", "128kB", "64kB", "16kB"};
constexpr std::array<std::string_view, 4> SAVINGS = {"None", "Password", "Tape", "None"};
constexpr std::array<std::string_view, 5> CONTROLS = {"Keyboard / joystick", "Joypad", "Keyboard", "Joystick",
                                                      "Keyboard / joystick / mouse"};
constexpr std::array<std::string_view, 5> SOUNDS = {"PSG", "PSG and SCC", "SN76489", "PSG and FM-PAC", "PSG"};
constexpr std::array<std::string_view, 5> PLAYERS = {"1", "2", "1 or 2 (alternately)", "None", "1 or 2"};
constexpr std::array<std::string_view, 8> REGIONS = {"JP", "KR", "EU", "AR", "EU-JP", "BR", "TW", "ES"};
// Each mark brings its own leading blank, because it is appended straight after the region's
// closing bracket.
constexpr std::array<std::string_view, 8> MARKS = {" [a]",       " [r1]", " [v1.1]", " [MSX2]",
                                                   " [trimmed]", " [a2]", " [b]",    " [hack]"};
// Written as plain scalars without quotes, so none may contain ": " or " #", which YAML would read
// as a key or a comment.
constexpr std::array<std::string_view, 8> REMARKS = {
    "Also released on tape.",
    "Serial RC-743. The box differs between the first and the second print.",
    "Needs a Konami SCC cartridge in another slot for the full music.",
    "Dumped from a prototype board found in a dealer's shop.",
    "The title screen shows 1986 although it came out in 1987.",
    "Bundled with the computer in some countries.",
    "Hacked to start without the copy protection check.",
    "Works on MSX2 only with a RAM expansion."};

std::string title(Rng& rng) {
  std::string t;
  const std::size_t words = 1 + rng.below(4);
  for (std::size_t i = 0; i < words; ++i) {
    if (i) t += ' ';
    t += TITLE_WORDS[rng.below(TITLE_WORDS.size())];
  }
  // Some titles become sequels numbered 2 to 4. Digits count as title characters in short_name
  // too.
  if (rng.chance(150)) {
    t += ' ';
    t += std::to_string(2 + rng.below(3));
  }
  if (rng.chance(120)) t += " - The " + std::string(TITLE_WORDS[rng.below(TITLE_WORDS.size())]) + " Chapter";
  if (rng.chance(30)) t += " Espa\u00f1ol";
  return t;
}

// Katakana, Hangul or Arabic letters: the scripts of the built-in
// catalogue's original titles.
std::string native_title(Rng& rng, char script) {
  std::string t;
  const std::size_t letters = 4 + rng.below(12);
  for (std::size_t i = 0; i < letters; ++i) {
    // The ranges end at U+D7A3 for Hangul, U+064A for Arabic and U+30F6 for Katakana. Any script
    // other than 'k' and 'a' falls through to Katakana, which is how 'j' works.
    if (script == 'k')
      platform::append_utf8(t, static_cast<char32_t>(0xAC00 + rng.below(0x2BA4)));
    else if (script == 'a')
      platform::append_utf8(t, static_cast<char32_t>(0x0627 + rng.below(0x24)));
    else
      platform::append_utf8(t, static_cast<char32_t>(0x30A1 + rng.below(0x56)));
    if (script == 'a' && rng.chance(200)) t += ' ';
  }
  return t;
}

// A short name: up to eight letters and digits of the title, or, now and
// then, a longer one with blanks.
std::string short_name(const std::string& t, std::size_t n, Rng& rng, std::string_view ext) {
  std::string base;
  // The limit also selects the style: 24 keeps blanks and gets no number, 8 drops blanks and ends
  // in one.
  const std::size_t limit = rng.chance(81) ? 24 : 8;
  for (const char c : t) {
    if (base.size() >= limit) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (limit > 8 && c == ' '))
      base += c;
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  // Five characters leave room for up to three digits within eight. "Space Knight" with n = 1234
  // is collected as "SpaceKni", cut to "Space" and becomes "Space234" before the extension.
  if (base.size() > 5 && limit == 8) base.resize(5);
  if (limit == 8) base += std::to_string(n % 1000);
  return base + std::string(ext);
}

// The forms an entry's sha1 field can take: a made-up digest, one from `listed`, one that several
// entries share, one in capitals, a note in place of a digest, or an empty value.
enum class Sha1Kind { Random, Listed, Shared, Upper, NotDumped, Missing };

struct EntryPlan {
  Sha1Kind kind = Sha1Kind::Random;
  std::size_t ref = 0;  // Listed: index into `listed`; Shared: the shared digest
};

}  // namespace

std::vector<CorpusFile> plan_corpus(std::uint64_t seed, std::size_t files) {
  Rng rng(seed);
  static constexpr std::array<std::string_view, 6> TOP = {"MSX1",     "MSX2",     "SG-1000",
                                                          "Mark III", "Homebrew", "Unsorted"};
  std::vector<std::string> dirs;
  // Only filters repeats. Files pick folders by index from `dirs`, which keeps the order of
  // drawing.
  std::set<std::string> seen;
  while (dirs.size() < 150) {
    std::string d(TOP[rng.below(TOP.size())]);
    const std::size_t depth = rng.below(3);
    if (depth >= 1) {
      d += '/';
      d += PUBLISHERS[rng.below(PUBLISHERS.size())];
    }
    if (depth >= 2) {
      d += '/';
      d += static_cast<char>('A' + rng.below(26));
    }
    if (seen.insert(d).second) dirs.push_back(d);
  }
  // Cartridge sizes in KiB by weight per mille: a mean of about 118 KiB.
  static constexpr std::array<std::pair<std::size_t, unsigned>, 8> SIZES = {
      {{8, 50}, {16, 165}, {32, 255}, {64, 175}, {128, 160}, {256, 128}, {512, 50}, {1024, 17}}};
  static constexpr std::array<std::string_view, 5> EXTS = {".rom", ".ROM", ".bin", ".mx1", ".sg"};
  std::vector<CorpusFile> out;
  out.reserve(files);
  for (std::size_t i = 0; i < files; ++i) {
    // Walks the weights, taking off each one passed. A roll of 300 becomes 250 after 8 KiB and 85
    // after 16 KiB, which is under 255, so the file gets 32 KiB. The weights must add up to 1000,
    // or the last size takes the rest.
    unsigned roll = static_cast<unsigned>(rng.below(1000));
    std::size_t kib = SIZES.back().first;
    for (const auto& [k, w] : SIZES) {
      if (roll < w) {
        kib = k;
        break;
      }
      roll -= w;
    }
    // The trim below takes off less than a quarter, so a 16 KiB file keeps at least 12289 of its
    // 16384 bytes. 8 KiB files stay whole.
    std::size_t size = kib * 1024;
    // Some dumps are trimmed or carry a header, so not every size is a
    // power of two.
    if (rng.chance(100) && kib > 8) size -= rng.below(size / 4);
    std::string name(TITLE_WORDS[rng.below(TITLE_WORDS.size())]);
    name += '_';
    // The index makes each name unique in the corpus, so two files in one folder can't overwrite
    // each other.
    name += std::to_string(i);
    name += EXTS[rng.below(EXTS.size())];
    // The braces matter: an initializer list is evaluated left to right, which fixes the order of
    // the draws for folder, content seed and listed flag.
    out.push_back({dirs[rng.below(dirs.size())] + "/" + name, size, rng.next(), (rng.next() & 1) != 0});
  }
  return out;
}

void fill_content(std::uint64_t seed, std::size_t size, std::string& out) {
  out.resize(size);
  Rng rng(seed);
  std::size_t i = 0;
  // Written as i + 8 <= size because size - 8 would wrap around for contents under 8 bytes.
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t w = rng.next();
    std::memcpy(out.data() + i, &w, 8);
  }
  // The last 0 to 7 bytes come from one more word. A size of 12289 takes 1536 full words and then
  // 1 byte; a multiple of 8 copies nothing here.
  const std::uint64_t w = rng.next();
  std::memcpy(out.data() + i, &w, size - i);
}

ListedDigests digests_of(const std::string& content) {
  ListedDigests d;
  std::array<char, 40> sha1;
  std::array<char, 32> md5;
  sha1_hex(content, sha1);
  md5_hex(content, md5);
  // A digest fills its array with no room for a terminator, so the length has to be passed along.
  d.sha1.assign(sha1.data(), sha1.size());
  d.md5.assign(md5.data(), md5.size());
  d.crc32 = crc32_of(content);
  return d;
}

std::string synthetic_catalogue(std::uint64_t seed, const std::vector<ListedDigests>& listed, bool with_crc_md5) {
  constexpr std::size_t ENTRIES = 5576, FOLDERS = 345, FILLED = 327, EMPTY_FILES = 7, COMMENTS = 8;
  constexpr std::size_t SPECIAL = 1 + 6 + 5 + 88;
  // The special entries take 100 places, which leaves 5476 for listed digests. More would run `at`
  // past the end of `order` below.
  if (listed.size() > ENTRIES - SPECIAL) throw std::invalid_argument("too many listed digests");
  Rng rng(seed);
  // The md5 and crc32 values come from a stream of their own, so that both
  // variants agree on everything else.
  Rng extra(~seed);

  // Which digest each entry carries.
  std::vector<EntryPlan> plan(ENTRIES);
  {
    // A shuffled list of all entry numbers, used up from the front through `at`, so no entry gets
    // two kinds and the kinds spread over the whole document. Entries left over stay Random.
    std::vector<std::size_t> order(ENTRIES);
    for (std::size_t i = 0; i < ENTRIES; ++i) order[i] = i;
    shuffle(order, rng);
    std::size_t at = 0;
    plan[order[at++]].kind = Sha1Kind::Missing;
    for (int i = 0; i < 6; ++i) plan[order[at++]].kind = Sha1Kind::NotDumped;
    for (int i = 0; i < 5; ++i) plan[order[at++]].kind = Sha1Kind::Upper;
    // 35 digests twice and 6 three times: 41 digests in 88 entries.
    for (std::size_t d = 0; d < 41; ++d)
      for (std::size_t k = 0; k < (d < 35 ? 2u : 3u); ++k) plan[order[at++]] = {Sha1Kind::Shared, d};
    for (std::size_t i = 0; i < listed.size(); ++i) plan[order[at++]] = {Sha1Kind::Listed, i};
  }
  std::vector<std::string> shared(41);
  for (std::string& s : shared) s = random_hex(rng, 40);

  // How many entries each filled folder holds: 326 cuts between entries.
  std::vector<std::size_t> cuts;
  {
    std::set<std::size_t> picked;
    while (picked.size() < FILLED - 1) picked.insert(1 + rng.below(ENTRIES - 1));
    // The set yields its numbers distinct and sorted, so every filled folder gets at least one
    // entry. Cuts of 10 and 25 give the first folder entries 0 to 9 and the second 10 to 24.
    // ENTRIES closes the last one.
    cuts.assign(picked.begin(), picked.end());
    cuts.push_back(ENTRIES);
  }
  // Folder kinds in document order: 'f' files, 'e' an empty `Files:`,
  // 'n' no `Files` at all.
  std::string kinds =
      std::string(FILLED, 'f') + std::string(EMPTY_FILES, 'e') + std::string(FOLDERS - FILLED - EMPTY_FILES, 'n');
  // The same shuffle done by hand, as `shuffle` takes only vectors.
  for (std::size_t i = kinds.size(); i > 1; --i) std::swap(kinds[i - 1], kinds[rng.below(i)]);

  std::string y;
  y.reserve(4 << 20);
  y += "\n\n\n---\n";
  y += "# ==========================================================================\n"
       "# About this catalogue\n"
       "# ==========================================================================\n\n";
  for (std::size_t c = 0; c < COMMENTS; ++c) {
    // A folded block scalar: its lines need the deeper indent and are joined with blanks when
    // parsed.
    y += "- comment: >\n";
    const std::size_t lines = 2 + rng.below(8);
    for (std::size_t l = 0; l < lines; ++l) {
      y += "    ";
      for (int w = 0; w < 10; ++w) {
        if (w) y += ' ';
        y += TITLE_WORDS[rng.below(TITLE_WORDS.size())];
      }
      y += l + 1 == lines ? ".\n" : "\n";
    }
    y += "\n";
  }

  std::size_t entry = 0, filled = 0;
  int mappers = 0;
  for (std::size_t f = 0; f < FOLDERS; ++f) {
    if (f % 12 == 0) {
      y += "# ==========================================================================\n# ";
      y += TITLE_WORDS[rng.below(TITLE_WORDS.size())];
      y += " section\n# ==========================================================================\n\n";
    }
    const std::string folder = std::string(TITLE_WORDS[rng.below(TITLE_WORDS.size())]) + " Roms " + std::to_string(f);
    y += "- Folder longname: ~/" + folder + "\n  Folder name: ~/F" + std::to_string(f) + "\n";
    if (kinds[f] == 'n') {
      y += "\n";
      continue;
    }
    y += "\n  Files:\n";
    if (kinds[f] == 'e') {
      y += "\n";
      continue;
    }
    // `filled` counts only 'f' folders. There are as many of them as cuts, so the index stays in
    // range and the last one reaches ENTRIES.
    const std::size_t end = cuts[filled++];
    for (; entry < end; ++entry) {
      const EntryPlan& p = plan[entry];
      const std::string t = title(rng);
      const std::string_view region = rng.pick(REGIONS);
      const std::string_view publisher = PUBLISHERS[rng.below(PUBLISHERS.size())];
      // The odds nest: 7% are Sega machines, and each later chance applies only to what the
      // earlier ones left. MSX2 is thus 73% of the 24% that aren't MSX1.
      const bool sega = rng.chance(70);
      const std::string_view machine =
          sega ? (rng.chance(860) ? "SG-1000" : "Mark III")
               : (rng.chance(760) ? "MSX1" : (rng.chance(730) ? "MSX2" : (rng.chance(700) ? "MSX" : "Arabic MSX1")));

      y += "  - English title: ";
      if (!rng.chance(41)) y += "\"" + t + "\"";
      y += "\n    Original title: ";
      if (!rng.chance(60)) {
        // 33% get Katakana, 2% Hangul and 1.5% Arabic; the rest repeat the English title.
        const std::size_t roll = rng.below(1000);
        y += '"';
        y += roll < 330   ? native_title(rng, 'j')
             : roll < 350 ? native_title(rng, 'k')
             : roll < 365 ? native_title(rng, 'a')
                          : t;
        y += '"';
      }
      // The long name is a plain scalar, so " #" in it starts a comment,
      // as in a few entries of the real catalogue.
      std::string longname = t + " [" + std::string(region) + "]";
      if (rng.chance(250)) longname += rng.pick(MARKS);
      longname += " (" + std::string(publisher) + ")";
      // Hits entries 3, 1403, 2803 and 4203. For 1403 the text is "(Disc Station #45).rom" or the
      // like, and a parser keeps it only up to "Station", losing the extension too.
      if (entry % 1400 == 3) longname += " (Disc Station #" + std::to_string(entry % 97) + ")";
      if (entry == 2000) longname += " [PSG I/O fix]";
      if (entry % 500 == 7) longname += " \u00e9dition sp\u00e9ciale";
      longname += sega ? (machine == "SG-1000" ? ".sg" : ".sms") : ".rom";
      y += "\n    Longname: " + longname + "\n    sha1: ";
      switch (p.kind) {
        case Sha1Kind::Random:
          y += random_hex(rng, 40);
          break;
        case Sha1Kind::Listed:
          y += listed[p.ref].sha1;
          break;
        case Sha1Kind::Shared:
          y += shared[p.ref];
          break;
        case Sha1Kind::Upper: {
          std::string h = random_hex(rng, 40);
          // Digits sort below 'a', so only the letters change.
          for (char& c : h)
            if (c >= 'a') c = static_cast<char>(c - 'a' + 'A');
          y += h;
          break;
        }
        case Sha1Kind::NotDumped:
          y += "\"(Not dumped)\"";
          break;
        // Nothing follows the key, which YAML reads as null.
        case Sha1Kind::Missing:
          break;
      }
      y += "\n    Name: " +
           short_name(t, entry, rng, sega ? (machine == "SG-1000" ? ".SG" : ".SMS") : (entry == 4321 ? ".GZ" : ".ROM"));
      y += "\n    Genre: ";
      y += rng.pick(GENRES);
      y += "\n    Language: ";
      y += rng.pick(LANGUAGES);
      y += "\n    Country: ";
      y += rng.pick(COUNTRIES);
      y += "\n    Type: ";
      y += rng.pick(TYPES);
      // Entries 500 to 4500 in steps of 1000 get the extra key, KonamiSCC+ and ASCII8 in turn,
      // starting with KonamiSCC+. The cap of 5 keeps it from entry 5500.
      if (mappers < 5 && entry % 1000 == 500) {
        y += mappers++ % 2 ? "\n    Rom mapper: ASCII8" : "\n    Rom mapper: KonamiSCC+";
      }
      y += "\n    Machine: ";
      y += machine;
      y += "\n    RAM: ";
      y += rng.pick(RAMS);
      y += "\n    VRAM: ";
      y += rng.pick(VRAMS);
      y += "\n    Data saving: ";
      y += rng.pick(SAVINGS);
      y += "\n    Control: ";
      y += rng.pick(CONTROLS);
      y += "\n    Sound: ";
      y += rng.pick(SOUNDS);
      y += "\n    Player number: ";
      y += rng.pick(PLAYERS);
      y += "\n    Signature: ";
      y += rng.chance(990) ? "No" : "Yes";
      y += "\n    Publisher: ";
      y += publisher;
      y += "\n    Developer: ";
      y += rng.chance(300) ? std::string_view() : PUBLISHERS[rng.below(PUBLISHERS.size())];
      // Entry 1234 has no Release key at all, unlike an empty value. Entry 4321 likewise lacks
      // Original Dump and Remark.
      if (entry != 1234) {
        y += "\n    Release: ";
        const std::size_t year = 1983 + rng.below(12);
        // 90% are a bare year; the others split about evenly between a full date and two years
        // with countries, such as "1986 (UK), 1987 (Japan)".
        if (rng.chance(900))
          y += std::to_string(year);
        else if (rng.chance(500))
          y += "2024-01-0" + std::to_string(1 + rng.below(9));
        else
          y += std::to_string(year) + " (UK), " + std::to_string(year + 1) + " (Japan)";
      }
      if (entry != 4321) {
        y += "\n    Original Dump: ";
        const std::size_t roll = rng.below(10);
        // Leaves the value empty for a fifth of the entries.
        y += roll < 6 ? "Yes" : roll < 8 ? "No" : "";
        y += "\n    Remark: ";
        const std::size_t remark = rng.below(1000);
        if (remark < 120)
          y += rng.pick(REMARKS);
        else if (remark < 140)
          y += "\"" + native_title(rng, 'j') + "\"";
      }
      if (with_crc_md5) {
        // Only listed entries carry the true md5 and crc32 of a content, so these can be found by
        // either. The made-up crc32 is forced odd and so is never zero.
        const bool real = p.kind == Sha1Kind::Listed;
        char crc[16];
        std::uint32_t value = real ? listed[p.ref].crc32 : static_cast<std::uint32_t>(extra.next() | 1);
        std::snprintf(crc, sizeof crc, "0x%08x", value);
        y += "\n    md5: " + (real ? listed[p.ref].md5 : random_hex(extra, 32));
        y += "\n    crc32: ";
        y += crc;
      }
      y += "\n\n";
    }
  }
  // The YAML end marker, closing the document opened by "---".
  y += "...\n\n";
  return y;
}

}  // namespace shelvix::bench
