// Writes a synthetic Logiqx DAT the size of a large preservation set:
// 30,000 games of two roms each, with titles, years, makers and every
// digest, about 16 MB. With --softwaredb, a software database in its form
// since 2026 the size of the current one instead: 9,800 dumps, about
// 1.4 MB. With --many, a directory of 5,000 small DATs of three games of
// two roms each, as a collector's folder of per-system DATs may hold, in
// OUTPUT (a directory that exists). Seeded, so every run writes the same.
//
//     make_dat [--softwaredb | --many] OUTPUT
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::uint64_t state = 0x5eed5eed12345678ull;
std::uint64_t next() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

std::string hex(std::size_t digits) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string s;
  while (s.size() < digits) {
    std::uint64_t v = next();
    for (int i = 0; i < 16 && s.size() < digits; ++i, v >>= 4) s += DIGITS[v & 15];
  }
  return s;
}

constexpr const char* WORDS[] = {"Star",  "Dragon", "Quest", "Force",  "Knight", "Space",  "Hero",  "Castle",
                                 "Magic", "Road",   "Fight", "Puzzle", "Ninja",  "Island", "Power", "Legend"};
constexpr const char* REGIONS[] = {"Japan", "Europe", "Korea", "Brazil", "Japan, Europe"};
constexpr const char* MAKERS[] = {"Konami", "Namco", "Hudson Soft", "ASCII", "Compile", "Zemina", "T&amp;E Soft"};

constexpr const char* COUNTRIES[] = {"JP", "JP", "JP", "EU", "NL", "KR", "BR", "ES"};
constexpr const char* MAPPERS[] = {"Mirrored", "ASCII8", "ASCII16", "Konami", "KonamiSCC", "Normal"};

// About 8,000 software of one to three dumps, a few of them hacks.
void write_softwaredb(std::FILE* out) {
  std::fputs(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE softwaredb SYSTEM \"softwaredb1.dtd\">\n"
      "<softwaredb timestamp=\"1767225600\">\n<![CDATA[\nSynthetic software database.\n]]>\n",
      out);
  for (int g = 0, dumps = 0; dumps < 9800; ++g) {
    const std::string title = std::string(WORDS[next() % 16]) + " " + WORDS[next() % 16] + " " + std::to_string(g);
    std::fprintf(out,
                 "<software title=\"%s\" system=\"MSX%s\" company=\"%s\" year=\"19%02d\" country=\"%s\" "
                 "genmsxid=\"%d\">\n",
                 title.c_str(), next() % 3 ? "" : "2", MAKERS[next() % 7], 83 + static_cast<int>(next() % 12),
                 COUNTRIES[next() % 8], g + 1);
    const int n = next() % 4 == 0 ? 2 + static_cast<int>(next() % 2) : 1;
    for (int d = 0; d < n; ++d, ++dumps)
      std::fprintf(out, "  <rom sha1=\"%s\" type=\"%s\"%s />\n", hex(40).c_str(), MAPPERS[next() % 6],
                   d > 0 && next() % 2 ? " remark=\"Zemina Hack\"" : "");
    std::fputs("</software>\n", out);
  }
  std::fputs("</softwaredb>\n", out);
}

// One small Logiqx DAT: three games of two roms.
bool write_small_dat(const std::string& path, int number) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fprintf(out,
               "<?xml version=\"1.0\"?>\n<datafile>\n\t<header>\n\t\t<name>Small set %d</name>\n"
               "\t\t<description>Small set %d</description>\n\t</header>\n",
               number, number);
  for (int g = 0; g < 3; ++g) {
    const std::string title = std::string(WORDS[next() % 16]) + " " + WORDS[next() % 16] + " " +
                              std::to_string(number) + "-" + std::to_string(g) + " (" + REGIONS[next() % 5] + ")";
    std::fprintf(out, "\t<game name=\"%s\">\n\t\t<description>%s</description>\n", title.c_str(), title.c_str());
    for (int r = 1; r <= 2; ++r)
      std::fprintf(out, "\t\t<rom name=\"%s (Disk %d).rom\" size=\"%d\" crc=\"%s\" sha1=\"%s\"/>\n", title.c_str(), r,
                   8192 << (next() % 8), hex(8).c_str(), hex(40).c_str());
    std::fputs("\t</game>\n", out);
  }
  std::fputs("</datafile>\n", out);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool softwaredb = argc == 3 && std::string(argv[1]) == "--softwaredb";
  const bool many = argc == 3 && std::string(argv[1]) == "--many";
  if (argc != 2 && !softwaredb && !many) {
    std::fputs("usage: make_dat [--softwaredb | --many] OUTPUT\n", stderr);
    return 2;
  }
  if (many) {
    for (int i = 0; i < 5000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/set%04d.dat", i);
      if (!write_small_dat(argv[2] + std::string(name), i)) return 1;
    }
    return 0;
  }
  std::FILE* out = std::fopen(argv[argc - 1], "wb");
  if (!out) return 1;
  if (softwaredb) {
    write_softwaredb(out);
    return std::fclose(out) == 0 ? 0 : 1;
  }
  std::fputs(
      "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
      "\"http://www.logiqx.com/Dats/datafile.dtd\">\n<datafile>\n\t<header>\n\t\t<name>Synthetic set</name>\n"
      "\t\t<description>Synthetic set (60,000 roms)</description>\n\t\t<version>1</version>\n\t</header>\n",
      out);
  for (int g = 0; g < 30000; ++g) {
    const std::string title = std::string(WORDS[next() % 16]) + " " + WORDS[next() % 16] + " " + std::to_string(g) +
                              " (" + REGIONS[next() % 5] + ")";
    std::fprintf(out,
                 "\t<game name=\"%s\">\n\t\t<description>%s</description>\n\t\t<year>19%02d</year>\n"
                 "\t\t<manufacturer>%s</manufacturer>\n",
                 title.c_str(), title.c_str(), 83 + static_cast<int>(next() % 12), MAKERS[next() % 7]);
    for (int r = 1; r <= 2; ++r)
      std::fprintf(out, "\t\t<rom name=\"%s (Disk %d).rom\" size=\"%d\" crc=\"%s\" md5=\"%s\" sha1=\"%s\"/>\n",
                   title.c_str(), r, 8192 << (next() % 8), hex(8).c_str(), hex(32).c_str(), hex(40).c_str());
    std::fputs("\t</game>\n", out);
  }
  std::fputs("</datafile>\n", out);
  return std::fclose(out) == 0 ? 0 : 1;
}
