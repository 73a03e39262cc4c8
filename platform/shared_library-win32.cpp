/*
 * Loads a DLL and looks up symbols through its handle, turning the Windows error code of a failure
 * into text.
 */
#include <windows.h>

#include "platform/shared_library.h"

namespace shelvix::platform {
namespace {

std::string last_error_text() {
  // Read first, before another call can overwrite the thread's last error.
  const DWORD code = ::GetLastError();
  char* text = nullptr;
  // The system allocates the message and stores its address through &text, hence the LocalFree; a
  // return of 0 leaves just the number, as in "error 126".
  const DWORD n =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n ? std::string(text, n) : "error " + std::to_string(code);
  if (text) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

void* load_library(const char* name, std::string& error) {
  // Only from the system's and the program's own directories, never from
  // the current one.
  HMODULE library = ::LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!library) error = last_error_text();
  return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* name, std::string& error) {
  FARPROC symbol = ::GetProcAddress(reinterpret_cast<HMODULE>(library), name);
  // On success error keeps its old text, so callers must test the pointer.
  if (!symbol) error = last_error_text();
  return reinterpret_cast<void*>(symbol);
}

}  // namespace shelvix::platform
