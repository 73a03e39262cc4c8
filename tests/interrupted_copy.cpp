// A copy that an interruption reaches half way, for the console tests:
//
//   shelvix_interrupted_copy SOURCE-DIR NAME DEST-DIR MARKER [close]
//
// copies NAME from SOURCE-DIR into DEST-DIR with the program's interrupt
// cleanup installed, and once the first piece is written (its temporary
// file exists) creates MARKER and waits. The test then sends Ctrl+C or
// Ctrl+Break; with
// `close`, it removes MARKER, and the program hands the handler a console
// close itself, as a console would on a thread of its own, since no
// console under test can be closed. Exit status 3: nothing ended the copy.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console_control-win32.h"
#include "platform/directory.h"
#include "platform/platform.h"

namespace {

using namespace shelvix;

DWORD WINAPI close_console(void*) {
  platform::remove_temp_on_interrupt(CTRL_CLOSE_EVENT);  // ends the process
  return 0;
}

}  // namespace

int main() {
  const std::vector<std::string> args = platform::utf8_arguments(0, nullptr);
  if (args.size() < 4) return 2;
  const bool close = args.size() > 4 && args[4] == "close";
  platform::install_interrupt_cleanup();
  // Started in a process group of its own, the program ignores Ctrl+C
  // until it asks for it, as one started from a console has it.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  platform::Directory dir, dest;
  if (!platform::Directory::open(args[0], dir) || !platform::Directory::open(args[2], dest)) return 2;
  std::atomic<bool> started{false};
  platform::CopyCheck check;
  check.written = [&](std::string_view) {
    if (started.exchange(true)) return;
    const std::wstring marker_path = platform::to_path(args[3]).native();
    const HANDLE marker =
        ::CreateFileW(marker_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) ::CloseHandle(marker);
    if (close) {
      // The test has seen the temporary file when it removes the marker.
      for (int i = 0; i < 2000 && ::GetFileAttributesW(marker_path.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
        ::Sleep(10);
      ::CreateThread(nullptr, 0, close_console, nullptr, 0, nullptr);
    }
    ::Sleep(60000);
  };
  static_cast<void>(platform::copy_file_atomic(dir, args[1], dest, "GAME.ROM", std::nullopt, check));
  return 3;
}
