// Starts the program with CreateProcessW, its standard output and error
// going to files, so that the bytes it wrote are seen as they are: no
// shell, no console and no code page in between.
#include <stdexcept>
#include <string>

#include "platform/platform.h"
#include "run_program.h"
#include "temp_dir.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace shelvix::test {
namespace {

std::wstring wide(const std::string& text) {
  return platform::to_path(text).native();
}

// One argument as the C runtime's command-line parser splits it back:
// quotes around it, a quote escaped with a backslash, and backslashes
// doubled only where a quote follows them.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

HANDLE open_for_child(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("can't open a file for the program's output");
  return h;
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_dir) {
  TempDir capture;
  std::wstring line;
  append_quoted(line, wide(program));
  for (const std::string& a : arguments) {
    line += L' ';
    append_quoted(line, wide(a));
  }
  HANDLE in = open_for_child(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = open_for_child(wide(capture / "out"), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = open_for_child(wide(capture / "err"), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring directory = wide(working_dir);
  // Under Wine a start now and then fails for no reason of the test's
  // (the process is not created, and the next try works); on Windows a
  // failed start fails again, and the test then fails with its reason.
  BOOL started = FALSE;
  DWORD reason = 0;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) ::Sleep(200);
    // CreateProcessW may write into the command line it is given.
    std::wstring command = line;
    started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(), &startup,
                               &process);
    if (!started) reason = ::GetLastError();
  }
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  if (!started) throw std::runtime_error("can't start " + program + " (error " + std::to_string(reason) + ")");
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  ProgramResult result;
  result.out = read_file(capture.path() / "out");
  result.err = read_file(capture.path() / "err");
  // As a shell shows it: the low byte, so that -1 reads 255.
  result.status = static_cast<int>(code & 0xFF);
  return result;
}

}  // namespace shelvix::test
