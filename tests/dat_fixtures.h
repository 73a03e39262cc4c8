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
    {.file = "softwaredb.xml",
     .entries = {"Aleste.ROM | Aleste [JP] (Compile).rom", "AlesteA.ROM | Aleste [JP] [a] (Compile).rom"},
     .files = {{"softwaredb: Aleste", "Aleste.ROM", "Aleste [JP] (Compile).rom"},
               {"softwaredb: Aleste second dump", "AlesteA.ROM", "Aleste [JP] [a] (Compile).rom"},
               {"softwaredb: no hash", "nothing", ""}}},
};

}  // namespace shelvix::test
