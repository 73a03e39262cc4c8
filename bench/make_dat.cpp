// Writes a synthetic Logiqx DAT the size of a large preservation set:
// 30,000 games of two roms each, with titles, years, makers and every
// digest, about 16 MB. Seeded, so every run writes the same file.
//
//     make_dat OUTPUT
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_dat OUTPUT\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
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
