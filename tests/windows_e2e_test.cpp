// shelvix.exe as a Windows user runs it (under Wine here): what differs
// from POSIX in names, separators, letter case, long paths, the exit
// status and the bytes of the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "catalogue_text.h"
#include "run_program.h"
#include "temp_dir.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace fs = std::filesystem;

namespace shelvix {
namespace {

using test::lines_of;
using test::ProgramResult;
using test::TempDir;
using test::tree;

// "カセット" (cassette) in UTF-8.
const std::string JAPANESE = "\xe3\x82\xab\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88";

class WindowsCli : public ::testing::Test {
 protected:
  // A catalogue in which the content "AAA" is called `name`.
  void name_aaa(const std::string& name) {
    dir.write("cat.yaml", test::folder_of({test::sha1_entry("AAA", "\"" + name + "\"", "\"Long " + name + "\"")}));
  }
  ProgramResult shelvix(const std::vector<std::string>& arguments) {
    return test::run_program(SHELVIX_BIN, arguments, dir.path().string());
  }
  TempDir dir;
};

TEST_F(WindowsCli, NamesWindowsRefusesTouchNothing) {
  for (const std::string& name :
       std::vector<std::string>{"A?.ROM", "A*.ROM", "A:B.ROM", "A\\\"B.ROM", "A<B.ROM", "A>B.ROM", "A|B.ROM",
                                "SUB\\\\A.ROM", "SUB/A.ROM", "CON", "nul.rom", "TRAIL."}) {
    SCOPED_TRACE(name);
    TempDir scratch;
    dir.write("roms/g.bin", "AAA");
    name_aaa(name);
    dir.mkdir("out");
    const ProgramResult moved = shelvix({"-d", "cat.yaml", "roms"});
    const ProgramResult copied = shelvix({"-d", "cat.yaml", "-c", "-e", "out", "roms"});
    EXPECT_EQ(moved.status, 0);
    ASSERT_EQ(lines_of(moved.out).size(), 1u) << moved.out;
    EXPECT_TRUE(lines_of(moved.out)[0].starts_with("ERROR: can't move file g.bin => ")) << moved.out;
    ASSERT_EQ(lines_of(copied.out).size(), 1u) << copied.out;
    EXPECT_TRUE(lines_of(copied.out)[0].starts_with("ERROR: can't copy file g.bin => ")) << copied.out;
    EXPECT_EQ(tree(dir.path() / "roms"), std::vector<std::string>{"g.bin=AAA"});
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
  }
}

TEST_F(WindowsCli, EitherSeparatorAndOneTrailingOne) {
  name_aaa("GAME.ROM");
  dir.write("roms/sub/g.bin", "AAA");
  for (const std::string& source :
       std::vector<std::string>{"roms", "roms\\", "roms/", (dir.path() / "roms").string() + "\\",
                                (dir.path() / "roms").generic_string() + "/"}) {
    SCOPED_TRACE(source);
    const ProgramResult r = shelvix({"-t", "-d", "cat.yaml", source});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"found: sub\\g.bin => GAME.ROM"});
  }
  dir.mkdir("out");
  const ProgramResult r = shelvix({"-c", "-e", "out/", "-d", "cat.yaml", "roms/sub"});
  EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"g.bin -> GAME.ROM"});
  EXPECT_EQ(tree(dir.path() / "out"), std::vector<std::string>{"GAME.ROM=AAA"});
}

TEST_F(WindowsCli, LetterCaseOfAPresentName) {
  name_aaa("GAME.ROM");
  dir.write("roms/game.rom", "AAA");
  ProgramResult r = shelvix({"-d", "cat.yaml", "roms"});
  EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"already exists: GAME.ROM"});
  EXPECT_EQ(tree(dir.path() / "roms"), std::vector<std::string>{"game.rom=AAA"});
  // Overwrite renames the file to correct its case (Wine's file system
  // keeps the old spelling on disk; Windows takes the new one).
  r = shelvix({"-o", "-d", "cat.yaml", "roms"});
  EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"game.rom => GAME.ROM"});
  EXPECT_EQ(tree(dir.path() / "roms").size(), 1u);
  EXPECT_EQ(test::read_file(dir.path() / "roms/GAME.ROM"), "AAA");
}

TEST_F(WindowsCli, OverwriteReplacesAndTheDefaultNeverDoes) {
  name_aaa("GAME.ROM");
  dir.write("roms/g.bin", "AAA");
  dir.write("roms/game.rom", "other");
  ProgramResult r = shelvix({"-d", "cat.yaml", "roms"});
  EXPECT_NE(r.out.find("already exists: GAME.ROM"), std::string::npos) << r.out;
  EXPECT_EQ(tree(dir.path() / "roms"), (std::vector<std::string>{"g.bin=AAA", "game.rom=other"}));
  r = shelvix({"-o", "-d", "cat.yaml", "roms"});
  EXPECT_NE(r.out.find("g.bin => GAME.ROM"), std::string::npos) << r.out;
  EXPECT_EQ(tree(dir.path() / "roms").size(), 1u);
  EXPECT_EQ(test::read_file(dir.path() / "roms/GAME.ROM"), "AAA");
}

TEST_F(WindowsCli, JapaneseNamesReachTheDiskIntact) {
  name_aaa(JAPANESE + ".ROM");
  dir.write("roms/" + JAPANESE + "/g.bin", "AAA");
  const ProgramResult r = shelvix({"-d", "cat.yaml", "roms\\" + JAPANESE});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "g.bin => " + JAPANESE + ".ROM\r\n");
  EXPECT_EQ(tree(dir.path() / "roms"),
            (std::vector<std::string>{JAPANESE + "/", JAPANESE + "/" + JAPANESE + ".ROM=AAA"}));
}

// A path of 260 characters or more, in the form that reaches past that
// limit; the test's own helpers stop at it, as MinGW's std::filesystem does.
std::wstring long_form(const fs::path& path) {
  return L"\\\\?\\" + fs::absolute(path).make_preferred().wstring();
}

bool exists_long(const fs::path& path) {
  return ::GetFileAttributesW(long_form(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST_F(WindowsCli, PathsLongerThanMaxPath) {
  name_aaa("GAME.ROM");
  // Three directories of 90 characters: every path below the last is
  // past 260 characters, relative or absolute.
  const std::string part = std::string(89, 'd');
  const std::string deep = "roms\\a" + part + "\\b" + part + "\\c" + part;
  const std::string out = "out\\e" + part + "\\f" + part + "\\g" + part;
  const std::string shown = "a" + part + "\\b" + part + "\\c" + part + "\\";
  for (const std::string& leaf : {deep, out}) {
    std::vector<fs::path> chain;
    for (fs::path p = leaf; !p.empty(); p = p.parent_path()) chain.insert(chain.begin(), p);
    for (const fs::path& d : chain) ASSERT_TRUE(::CreateDirectoryW(long_form(dir.path() / d).c_str(), nullptr)) << d;
  }
  { std::ofstream(fs::path(long_form(dir.path() / deep / "g.bin")), std::ios::binary) << "AAA"; }
  ASSERT_TRUE(exists_long(dir.path() / deep / "g.bin"));

  ProgramResult r = shelvix({"-t", "-d", "cat.yaml", "roms"});
  EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"found: " + shown + "g.bin => GAME.ROM"});
  r = shelvix({"-c", "-e", out, "-d", "cat.yaml", "roms\\"});
  EXPECT_EQ(lines_of(r.out), std::vector<std::string>{shown + "g.bin -> GAME.ROM"});
  r = shelvix({"-d", "cat.yaml", deep});
  EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"g.bin => GAME.ROM"});
  EXPECT_FALSE(exists_long(dir.path() / deep / "g.bin"));
  EXPECT_EQ(test::read_file(fs::path(long_form(dir.path() / deep / "GAME.ROM"))), "AAA");
  EXPECT_EQ(test::read_file(fs::path(long_form(dir.path() / out / "GAME.ROM"))), "AAA");

  // TempDir's removal can't reach this deep: empty the deep part here.
  for (const std::string& d : {deep, out}) {
    ::DeleteFileW(long_form(dir.path() / d / "GAME.ROM").c_str());
    for (fs::path p = d; p.has_parent_path(); p = p.parent_path())
      ::RemoveDirectoryW(long_form(dir.path() / p).c_str());
  }
}

// A drive root as the source and as the destination. The drive, empty,
// is named by SHELVIX_TEST_DRIVE (tools/windows/run_tests.sh maps one in
// Wine's prefix), so that the root holds only the test's files.
TEST_F(WindowsCli, DriveRoot) {
  const char* drive = std::getenv("SHELVIX_TEST_DRIVE");
  if (!drive || !*drive) GTEST_SKIP() << "SHELVIX_TEST_DRIVE names no empty drive to use";
  const std::string root = std::string(drive) + "\\";
  const fs::path top(root);
  name_aaa("GAME.ROM");
  dir.write("roms/g.bin", "AAA");
  fs::create_directory(top / "roms");
  fs::copy_file(dir.path() / "roms/g.bin", top / "roms/g.bin");
  fs::copy_file(dir.path() / "roms/g.bin", top / "top.bin");
  // From the root, the log's paths start below it.
  ProgramResult r = shelvix({"-t", "-d", "cat.yaml", root});
  std::vector<std::string> lines = lines_of(r.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"found: roms\\g.bin => GAME.ROM", "found: top.bin => GAME.ROM"}));
  r = shelvix({"-c", "-e", root, "-d", "cat.yaml", "roms"});
  EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"g.bin -> GAME.ROM"});
  EXPECT_EQ(test::read_file(top / "GAME.ROM"), "AAA");
  EXPECT_EQ(tree(top / "roms"), std::vector<std::string>{"g.bin=AAA"});
  // std::filesystem can't examine a drive's root itself under MinGW: the
  // files go one by one.
  for (const char* name : {"GAME.ROM", "top.bin", "roms"}) fs::remove_all(top / name);
}

TEST_F(WindowsCli, ExitStatusMinusOne) {
  dir.write("roms/g.bin", "AAA");
  dir.write("broken.yaml", "- [unclosed\n");
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-c", "roms"}, {"-d", "broken.yaml", "roms"}, {"-d", "missing.yaml", "roms"}}) {
    EXPECT_EQ(shelvix(arguments).status, 255);
  }
}

// A switch written the Windows way is no source: before a directory that
// exists, "/t" is a rejected command line with a hint, and nothing is
// renamed; "/?" alone shows the help.
TEST_F(WindowsCli, SlashSwitches) {
  dir.write("roms/g.bin", "AAA");
  name_aaa("GAME.ROM");
  const ProgramResult r = shelvix({"-d", "cat.yaml", "/t", "roms"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("did you mean -t?"), std::string::npos) << r.err;
  EXPECT_EQ(tree(dir.path() / "roms"), std::vector<std::string>{"g.bin=AAA"});

  const ProgramResult help = shelvix({"/?"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: shelvix")) << help.out;
}

// Redirected to a file, the log is UTF-8 with Windows line ends, one line
// per file and nothing else.
TEST_F(WindowsCli, RedirectedLogIsUtf8OneLinePerFile) {
  name_aaa(JAPANESE + ".ROM");
  dir.write("roms/a.bin", "AAA");
  dir.write("roms/b.bin", "BBB");
  const ProgramResult r = shelvix({"-t", "-d", "cat.yaml", "roms"});
  std::vector<std::string> lines = lines_of(r.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"found: a.bin => " + JAPANESE + ".ROM", "not in database: b.bin"}));
  EXPECT_EQ(r.out.size(), lines[0].size() + lines[1].size() + 4) << "each line ends in CR LF";
}

// A catalogue past 260 characters of path loads, named on its own or as a
// directory of catalogues: a DAT there is told from YAML as anywhere else.
TEST_F(WindowsCli, CatalogueBeyondMaxPath) {
  const std::string part = std::string(89, 'd');
  const std::string deep = "cats\\a" + part + "\\b" + part + "\\c" + part;
  std::vector<fs::path> chain;
  for (fs::path p = deep; !p.empty(); p = p.parent_path()) chain.insert(chain.begin(), p);
  for (const fs::path& d : chain) ASSERT_TRUE(::CreateDirectoryW(long_form(dir.path() / d).c_str(), nullptr)) << d;
  {
    std::ofstream(fs::path(long_form(dir.path() / deep / "g.dat")), std::ios::binary)
        << "<datafile><game name=\"g\"><rom name=\"g.rom\" size=\"3\" sha1=\"" << test::sha1_of("AAA")
        << "\"/></game></datafile>";
  }
  dir.write("roms/g.bin", "AAA");
  for (const std::string& catalogue : {deep + "\\g.dat", deep}) {
    SCOPED_TRACE(catalogue);
    const ProgramResult r = shelvix({"-t", "-d", catalogue, "roms"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines_of(r.out), std::vector<std::string>{"found: g.bin => G.ROM"});
  }
  // TempDir's removal can't reach this deep: empty the deep part here.
  ::DeleteFileW(long_form(dir.path() / deep / "g.dat").c_str());
  for (fs::path p = deep; p.has_parent_path(); p = p.parent_path())
    ::RemoveDirectoryW(long_form(dir.path() / p).c_str());
}

// What Windows reads of a program before it runs: its icon, which
// Explorer, the taskbar and the window's title bar show, the version
// information that Explorer's Properties show, and the manifest, which
// makes it long-path aware (and the window aware of each monitor's DPI).
struct Program {
  const char* path;
  const wchar_t* file_name;
  std::vector<std::string> manifest_holds;
};

std::vector<Program> programs() {
  std::vector<Program> all{{SHELVIX_BIN,
                            L"shelvix.exe",
                            {"<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<",
                             "Microsoft.Windows.Common-Controls"}}};
#ifdef SHELVIX_GUI_BIN
  all.push_back({SHELVIX_GUI_BIN,
                 L"shelvix_gui.exe",
                 {"<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<",
                  "Microsoft.Windows.Common-Controls", ">PerMonitorV2<"}});
#endif
  return all;
}

// The directory of an icon group: a header, then one entry per image.
#pragma pack(push, 2)
struct IconGroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(WindowsResources, IconVersionInformationAndManifest) {
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.path);
    const fs::path exe = fs::path(program.path).make_preferred();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information";
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    const std::wstring version = fs::path(SHELVIX_VERSION).wstring();
    const std::pair<const wchar_t*, std::wstring> values[] = {
        {L"ProductName", L"Shelvix"},
        {L"ProductVersion", version},
        {L"FileVersion", version},
        {L"OriginalFilename", program.file_name},
    };
    for (const auto& [key, expected] : values) {
      SCOPED_TRACE(fs::path(key).string());
      const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
      wchar_t* value = nullptr;
      UINT length = 0;
      ASSERT_TRUE(::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
      EXPECT_EQ(std::wstring(value), expected);
    }

    HMODULE image = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    const auto resource = [&](const wchar_t* name, const wchar_t* type) {
      HRSRC found = ::FindResourceW(image, name, type);
      if (!found) return std::string();
      const char* data = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
      return std::string(data, ::SizeofResource(image, found));
    };
    const std::string manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    // The name under which Qt finds it for the window's title bar.
    const std::string icons = resource(L"IDI_ICON1", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    std::vector<int> sizes;
    for (std::size_t at = 6; at + sizeof(IconGroupEntry) <= icons.size(); at += sizeof(IconGroupEntry)) {
      IconGroupEntry entry;
      std::memcpy(&entry, icons.data() + at, sizeof entry);
      sizes.push_back(entry.width == 0 ? 256 : entry.width);
      // Each image of the group is there, as large as the group says.
      HRSRC image_found = ::FindResourceW(image, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3));  // RT_ICON
      ASSERT_NE(image_found, nullptr) << "icon image " << entry.id;
      EXPECT_EQ(::SizeofResource(image, image_found), entry.bytes);
    }
    ::FreeLibrary(image);
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
    for (const std::string& part : program.manifest_holds) EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

// Started from Explorer, shelvix.exe has a console of its own, which closes
// when it ends: with no arguments it shows its help and waits for a key.
// Started from a console or with its output taken, it does as it always
// did.
TEST(WindowsConsole, StartedFromExplorerShowsHelpAndWaitsForAKey) {
  const ProgramResult piped = test::run_program(SHELVIX_BIN, {}, ".");
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.out, "");

  // A console that only the program is attached to, as Explorer gives it;
  // its output comes here through a pipe, so that nothing else needs to
  // attach to the console before the program has looked at it.
  ::FreeConsole();
  ASSERT_TRUE(::AllocConsole());
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE console_in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console_in, INVALID_HANDLE_VALUE);
  DWORD mode = 0;
  if (!::GetConsoleMode(console_in, &mode)) {
    // Wine makes a console that programs can read only where it has a
    // display: ctest's shelvix_explorer_start runs this on a virtual one.
    ::CloseHandle(console_in);
    ::FreeConsole();
    if (std::getenv("SHELVIX_TEST_OWN_CONSOLE")) FAIL() << "the console made for the program can't be read";
    GTEST_SKIP() << "a console without a display (Wine): see ctest shelvix_explorer_start";
  }
  HANDLE out_read = nullptr, out_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&out_read, &out_write, &inherited, 0));
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = console_in;
  startup.hStdOutput = out_write;
  startup.hStdError = out_write;
  std::wstring command = L"\"" + fs::path(SHELVIX_BIN).make_preferred().wstring() + L"\"";
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &process));
  ::CloseHandle(out_write);
  ::CloseHandle(console_in);
  // Alone in the console from its first instruction.
  ::FreeConsole();
  ::ResumeThread(process.hThread);

  std::string shown;
  for (int tries = 0; tries < 600 && shown.find("Press any key") == std::string::npos; ++tries) {
    DWORD ready = 0;
    if (!::PeekNamedPipe(out_read, nullptr, 0, nullptr, &ready, nullptr)) break;
    if (ready == 0) {
      ::Sleep(50);
      continue;
    }
    std::string piece(ready, '\0');
    DWORD got = 0;
    if (!::ReadFile(out_read, piece.data(), ready, &got, nullptr)) break;
    shown.append(piece, 0, got);
  }
  EXPECT_TRUE(shown.starts_with("usage: shelvix")) << shown;
  EXPECT_NE(shown.find("shelvix_gui.exe"), std::string::npos) << shown;
  ASSERT_NE(shown.find("Press any key to close this window."), std::string::npos) << shown;
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 500), static_cast<DWORD>(WAIT_TIMEOUT)) << "did not wait";

  // A key pressed in its console ends it, with status 0.
  ASSERT_TRUE(::AttachConsole(process.dwProcessId));
  HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  INPUT_RECORD key[2]{};
  for (int i = 0; i < 2; ++i) {
    key[i].EventType = KEY_EVENT;
    key[i].Event.KeyEvent.bKeyDown = i == 0;
    key[i].Event.KeyEvent.wRepeatCount = 1;
    key[i].Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
    key[i].Event.KeyEvent.uChar.UnicodeChar = L' ';
  }
  DWORD written = 0;
  EXPECT_TRUE(::WriteConsoleInputW(in, key, 2, &written));
  ::CloseHandle(in);
  ::FreeConsole();
  const DWORD ended = ::WaitForSingleObject(process.hProcess, 10000);
  if (ended != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 1);
  EXPECT_EQ(ended, static_cast<DWORD>(WAIT_OBJECT_0)) << "a key did not end it";
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  EXPECT_EQ(status, 0u);
  ::CloseHandle(out_read);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace shelvix
