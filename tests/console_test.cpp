// What only a console shows: log lines written to it as text, whatever its
// code page, and Ctrl+C or a console close in the middle of a copy. These
// tests need a console of their own (under Wine, a terminal around it:
// tools/windows/in_console.sh, which sets SHELVIX_TEST_CONSOLE); without
// one they skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_text.h"
#include "platform/platform.h"
#include "temp_dir.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace fs = std::filesystem;

namespace shelvix {
namespace {

using test::TempDir;

// "カセット" (cassette) in UTF-8.
const std::string JAPANESE = "\xe3\x82\xab\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88";

std::wstring wide(const std::string& text) {
  return platform::to_path(text).native();
}

// The names in a directory.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (screen_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(screen_, &mode)) return;
    if (std::getenv("SHELVIX_TEST_CONSOLE")) FAIL() << "no console, though one was promised";
    GTEST_SKIP() << "no console to test with";
  }
  void TearDown() override {
    if (screen_ != INVALID_HANDLE_VALUE) ::CloseHandle(screen_);
  }

  // Starts `program` on this console, in a process group of its own so
  // that a Ctrl+C sent to it reaches nothing else. Arguments hold no quote
  // and end in no backslash.
  PROCESS_INFORMATION start(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring line = L"\"" + wide(program) + L"\"";
    for (const std::string& a : arguments) line += L" \"" + wide(a) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                          wide(dir.path().string()).c_str(), &startup, &process))
      ADD_FAILURE() << "can't start " << program;
    return process;
  }

  // Waits at most 20 s for the process to end; its exit status, or
  // nothing (it is then ended).
  static std::optional<DWORD> finish(PROCESS_INFORMATION& process) {
    std::optional<DWORD> status;
    if (::WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) {
      DWORD code = 0;
      ::GetExitCodeProcess(process.hProcess, &code);
      status = code;
    } else {
      ::TerminateProcess(process.hProcess, 99);
      ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return status;
  }

  // Empties the console and puts its cursor at the top, so that what a
  // program writes next starts on the first row.
  void clear_screen() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen_, &info));
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(screen_, L' ', static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y, {0, 0}, &done);
    ::SetConsoleCursorPosition(screen_, {0, 0});
  }

  // The console's rows from the top to the cursor, without trailing blanks.
  std::vector<std::wstring> rows() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::vector<std::wstring> result;
    if (!::GetConsoleScreenBufferInfo(screen_, &info)) return result;
    for (SHORT y = 0; y < info.dwCursorPosition.Y; ++y) {
      std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD got = 0;
      ::ReadConsoleOutputCharacterW(screen_, row.data(), static_cast<DWORD>(row.size()), {0, y}, &got);
      row.resize(got);
      while (!row.empty() && row.back() == L' ') row.pop_back();
      result.push_back(row);
    }
    return result;
  }

  TempDir dir;
  HANDLE screen_ = INVALID_HANDLE_VALUE;
};

// The console shows the names as they are, although its code page (437
// under Wine, 850 or 1252 on many machines) has no Japanese: the bytes of
// UTF-8 written as they are would show as other characters. So do lines
// on standard error, such as a catalogue directory's file that is no
// catalogue.
TEST_F(Console, LinesShowAsText) {
  dir.write("cats/cat.yaml", test::folder_of({test::sha1_entry("AAA", "\"" + JAPANESE + ".ROM\"", "\"Long\"")}));
  dir.write("cats/" + JAPANESE + ".txt", "notes, no catalogue\n");
  dir.write("roms/a.bin", "AAA");
  dir.write("roms/b.bin", "BBB");
  clear_screen();
  PROCESS_INFORMATION process = start(SHELVIX_BIN, {"-t", "-d", "cats", "roms"});
  EXPECT_EQ(finish(process), std::optional<DWORD>(0));
  const std::vector<std::wstring> shown = rows();
  const std::wstring japanese = L"\x30ab\x30bb\x30c3\x30c8";
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], L"not a catalogue, skipped: " + japanese + L".txt");
  // Listing order is the file system's; standard error's summary follows.
  std::vector<std::wstring> log(shown.begin() + 1, shown.begin() + 3);
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::wstring>{L"found: a.bin => " + japanese + L".ROM", L"not in database: b.bin"}));
}

BOOL WINAPI swallow_interruption(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// An interruption while a copy is half written ends the program with the
// status of a program that Ctrl+C ended, never as a finished run, and
// leaves the destination as it was: no partial file under the name, no
// temporary file beside it. Ctrl+C comes through the console (Ctrl+Break
// reaches only a process group of its own, which the program is not); a
// console close, which no console under test can do, is
// handed to the handler as the console would hand it.
TEST_F(Console, InterruptedCopyLeavesNothing) {
  struct Case {
    const char* event;
    DWORD sent;  // through the console, unless `close`
    bool close;
  } cases[] = {{.event = "Ctrl+C", .sent = CTRL_C_EVENT, .close = false},
               {.event = "console close", .sent = 0, .close = true}};
  // Larger than a piece of the copy: the copy is under way, not done.
  std::string content(3 << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  dir.write("roms/big.bin", content);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    const fs::path out = dir.path() / (std::string("out-") + std::to_string(&c - cases));
    const fs::path marker = out.string() + ".copying";
    fs::create_directory(out);
    std::vector<std::string> arguments{dir / "roms", "big.bin", out.string(), marker.string()};
    if (c.close) arguments.push_back("close");
    PROCESS_INFORMATION process = start(SHELVIX_INTERRUPTED_COPY, arguments);
    for (int i = 0; i < 2000 && !fs::exists(marker); ++i) {
      if (::WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) break;
    }
    const std::vector<std::string> during = names_in(out);
    EXPECT_TRUE(fs::exists(marker)) << "the copy never started";
    EXPECT_EQ(during.size(), 1u);
    EXPECT_TRUE(!during.empty() && during[0].starts_with(".shelvix-")) << testing::PrintToString(during);
    if (c.close) {
      fs::remove(marker);
    } else {
      // This process ignores Ctrl+C and Ctrl+Break meanwhile, in case the
      // console hands them to every process on it.
      ::SetConsoleCtrlHandler(nullptr, TRUE);
      ::SetConsoleCtrlHandler(swallow_interruption, TRUE);
      EXPECT_TRUE(::GenerateConsoleCtrlEvent(c.sent, process.dwProcessId)) << ::GetLastError();
    }
    const std::optional<DWORD> status = finish(process);
    if (!c.close) {
      ::SetConsoleCtrlHandler(swallow_interruption, FALSE);
      ::SetConsoleCtrlHandler(nullptr, FALSE);
    }
    ASSERT_TRUE(status.has_value()) << "the program went on after the interruption";
    EXPECT_EQ(*status, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
  }
  EXPECT_EQ(test::read_file(dir.path() / "roms/big.bin"), content);
}

}  // namespace
}  // namespace shelvix
