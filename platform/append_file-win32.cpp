// AppendFile on Windows: each write through WriteFile. A mapping would
// need its size when it is made (CreateFileMapping extends the file to
// it), and a view flushed while the file is grown under it; the system
// call path is the one a kill and a power cut are known to leave whole.
#include <windows.h>

#include <algorithm>

#include "os_path.h"
#include "platform/append_file.h"

namespace shelvix::platform {
namespace {

Result last_error() {
  return {std::error_code(static_cast<int>(::GetLastError()), std::system_category())};
}

}  // namespace

struct AppendFile::Native {
  HANDLE h = INVALID_HANDLE_VALUE;
};

AppendFile::AppendFile() : native_(std::make_unique<Native>()) {}

AppendFile::~AppendFile() {
  if (native_->h != INVALID_HANDLE_VALUE) ::CloseHandle(native_->h);
}

Result AppendFile::create_new(const std::string& path) {
  native_->h = ::CreateFileW(os_path(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  return native_->h == INVALID_HANDLE_VALUE ? last_error() : Result{};
}

Result AppendFile::write(std::string_view text) {
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD done = 0;
    if (!::WriteFile(native_->h, text.data(), chunk, &done, nullptr)) return last_error();
    text.remove_prefix(done);
  }
  return {};
}

Result AppendFile::sync() {
  return ::FlushFileBuffers(native_->h) ? Result{} : last_error();
}

Result AppendFile::finish() {
  // The file never holds more than was written: only the last sync.
  return sync();
}

bool AppendFile::mapped() const {
  return false;
}

}  // namespace shelvix::platform
