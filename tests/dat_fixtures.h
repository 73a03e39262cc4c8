// The DAT fixtures in tests/data/dat/: one small, real-shaped file of each
// format, the entries it loads to, and the ROM contents it lists.
#pragma once

#include <string>
#include <vector>

namespace shelvix::test {

/// A ROM content and the names it is found under ("nothing" when a
/// nodump file or a dump without a digest can't be found).
struct FixtureFile {
  std::string content;
  std::string name;
  std::string longname;
};

struct DatFixture {
  std::string file;
  std::vector<std::string> entries;  ///< "Name | Longname" in document order
  std::vector<FixtureFile> files;
};

inline const DatFixture DAT_FIXTURES[] = {
    {.file = "logiqx.dat",
     .entries = {"Puznic.ROM | Puznic (Japan).rom", "TwiDisFr.ROM | Twin Disk (Europe) (Disk 1).rom",
                 "TwiDisFA.ROM | Twin Disk (Europe) (Disk 2).rom", "BadGame.ROM | Bad Game (Japan).rom",
                 "WhatNow.ROM | What-Now- Again.rom"},
     .files = {{"logiqx: Puznic", "Puznic.ROM", "Puznic (Japan).rom"},
               {"logiqx: Twin disk 1", "TwiDisFr.ROM", "Twin Disk (Europe) (Disk 1).rom"},
               {"logiqx: Twin disk 2", "TwiDisFA.ROM", "Twin Disk (Europe) (Disk 2).rom"},
               {"logiqx: lost", "nothing", ""},
               {"logiqx: bad dump", "BadGame.ROM", "Bad Game (Japan).rom"},
               {"logiqx: odd name", "WhatNow.ROM", "What-Now- Again.rom"}}},
    {.file = "clrmamepro.dat",
     .entries = {"Knightma.ROM | Knightmare (Japan).rom", "PengAdve.ROM | Penguin Adventure (Japan) (Part 1).rom",
                 "PengAdvA.ROM | Penguin Adventure (Japan) (Part 2).rom", "QuotTric.ROM | Quote 'Tricks' (Japan).rom"},
     .files = {{"clrmamepro: Knightmare", "Knightma.ROM", "Knightmare (Japan).rom"},
               {"clrmamepro: Penguin part 1", "PengAdve.ROM", "Penguin Adventure (Japan) (Part 1).rom"},
               {"clrmamepro: Penguin part 2", "PengAdvA.ROM", "Penguin Adventure (Japan) (Part 2).rom"},
               {"clrmamepro: nodump", "nothing", ""},
               {"clrmamepro: quoted", "QuotTric.ROM", "Quote 'Tricks' (Japan).rom"}}},
    {.file = "softlist.xml",
     .entries = {"Nemesis.ROM | Nemesis [EU-JP] (Konami).rom", "NemesisA.ROM | Nemesis [EU-JP] [a] [b] (Konami).rom",
                 "TwoChips.ROM | Two Chips [KR] [ic1.u1].rom", "TwoChipA.ROM | Two Chips [KR] [ic2.u2].rom",
                 "MirroMan.ROM | Mirror Man [JP] (Sony).rom"},
     .files = {{"softlist: Nemesis", "Nemesis.ROM", "Nemesis [EU-JP] (Konami).rom"},
               {"softlist: Nemesis alt", "NemesisA.ROM", "Nemesis [EU-JP] [a] [b] (Konami).rom"},
               {"softlist: two chips a", "TwoChips.ROM", "Two Chips [KR] [ic1.u1].rom"},
               {"softlist: two chips b", "TwoChipA.ROM", "Two Chips [KR] [ic2.u2].rom"},
               {"softlist: reload", "MirroMan.ROM", "Mirror Man [JP] (Sony).rom"}}},
    // The software database before 2014: <hash algo="sha1">. A dump with
    // a remark says so in its long name.
    {.file = "softwaredb.xml",
     .entries = {"Aleste.ROM | Aleste [JP] (Compile).rom", "AlesteA.ROM | Aleste [JP] [Second dump] (Compile).rom"},
     .files = {{"softwaredb: Aleste", "Aleste.ROM", "Aleste [JP] (Compile).rom"},
               {"softwaredb: Aleste second dump", "AlesteA.ROM", "Aleste [JP] [Second dump] (Compile).rom"},
               {"softwaredb: no hash", "nothing", ""}}},
    // From 2014: a DOCTYPE and credits in CDATA, <hash> with no algorithm
    // (in upper case, on a line of its own), hacks marked by <original
    // value="false"> or a remark, titles in two languages, a country word.
    {.file = "softwaredb_2014.xml",
     .entries = {"PengAdve.ROM | Penguin Adventure [JP] (Konami).rom",
                 "PengAdvA.ROM | Penguin Adventure [JP] [Hack or Bootleg] (Konami).rom",
                 "PengAdvB.ROM | Penguin Adventure [JP] [Zemina Hack] (Konami).rom",
                 "Knightma.ROM | Knightmare [JP] (Konami).rom", "KnightmB.ROM | Knightmare [JP] [a] (Konami).rom"},
     .files = {{"softwaredb 2014: Penguin", "PengAdve.ROM", "Penguin Adventure [JP] (Konami).rom"},
               {"softwaredb 2014: Penguin hack", "PengAdvA.ROM",
                "Penguin Adventure [JP] [Hack or Bootleg] (Konami).rom"},
               {"softwaredb 2014: Penguin Zemina", "PengAdvB.ROM", "Penguin Adventure [JP] [Zemina Hack] (Konami).rom"},
               {"softwaredb 2014: Knightmare", "Knightma.ROM", "Knightmare [JP] (Konami).rom"},
               {"softwaredb 2014: Knightmare again", "KnightmB.ROM", "Knightmare [JP] [a] (Konami).rom"}}},
    // From 2026: attributes instead of elements, roms directly in the
    // software, a status and a remark as attributes.
    {.file = "softwaredb_2026.xml",
     .entries = {"Zanac.ROM | Zanac [JP] (Compile).rom", "ZanacA.ROM | Zanac [JP] [Zemina Hack] (Compile).rom",
                 "ZanacB.ROM | Zanac [JP] [Bootleg] (Compile).rom", "ZanacC.ROM | Zanac [JP] [a] (Compile).rom"},
     .files = {{"softwaredb 2026: Zanac", "Zanac.ROM", "Zanac [JP] (Compile).rom"},
               {"softwaredb 2026: Zanac Zemina", "ZanacA.ROM", "Zanac [JP] [Zemina Hack] (Compile).rom"},
               {"softwaredb 2026: Zanac bootleg", "ZanacB.ROM", "Zanac [JP] [Bootleg] (Compile).rom"},
               {"softwaredb 2026: Zanac second", "ZanacC.ROM", "Zanac [JP] [a] (Compile).rom"}}},
};

}  // namespace shelvix::test
