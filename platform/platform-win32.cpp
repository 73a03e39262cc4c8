// Windows file operations: reads that never open special files, the
// no-replace rename and the all-or-nothing copy.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>

#include "console_control-win32.h"
#include "handle_identity-win32.h"
#include "os_path.h"
#include "platform/directory.h"
#include "platform/file_identity.h"
#include "platform/hooks.h"
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

namespace shelvix::platform {
namespace {

std::wstring wide(const std::string& path) {
  return os_path(path).native();
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  void reset(HANDLE h) {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

// Opens a file for reading only if it is a file on disk: pipes, consoles
// and devices are refused before anything is read from them. `name` is
// what the test hook before_file_open is told.
// A refusal leaves ERROR_BAD_FILE_TYPE as the last error, so that the
// caller never mistakes it for success (see open_failure).
HANDLE open_regular(const std::string& path, std::string_view name) {
  const DWORD attrs = ::GetFileAttributesW(wide(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return INVALID_HANDLE_VALUE;
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_DEVICE)) {
    ::SetLastError(ERROR_BAD_FILE_TYPE);
    return INVALID_HANDLE_VALUE;
  }
  if (hooks::before_file_open) hooks::before_file_open(name);
  HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    ::SetLastError(ERROR_BAD_FILE_TYPE);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

Result last_error() {
  return {std::error_code(static_cast<int>(::GetLastError()), std::system_category())};
}

// Why open_regular failed: invalid_argument for what is no file on disk,
// as the POSIX side says it.
Result open_failure() {
  if (::GetLastError() == ERROR_BAD_FILE_TYPE) return Result::failed(std::errc::invalid_argument);
  return last_error();
}

// The temporary file of the copy under way, once this run has created it:
// never before, so that an interruption can't delete a file of the same
// name that someone else holds.
std::mutex g_temp_mutex;
std::wstring g_temp_path;

void register_temp(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(g_temp_mutex);
  g_temp_path = path;
}

// MoveFileExW replacing the target. Windows refuses to replace a file
// that someone has open, even for reading: another program's scan, or a
// worker of this run reading ahead, holds it for a moment. Such a refusal
// is tried again for up to about a second before it counts.
bool move_replacing(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD err = ::GetLastError();
    if (attempt == 50 || (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION)) return false;
    ::Sleep(20);
  }
}

// Creates the temporary file that a copy to `dest` is written into, its
// name in `temp`; INVALID_HANDLE_VALUE with the system's error otherwise.
HANDLE create_temp_beside(const std::string& dest, std::wstring& temp) {
  HANDLE created = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && created == INVALID_HANDLE_VALUE; ++attempt) {
    temp = wide(temp_name_beside(dest));
    // CREATE_NEW: the name is ours only if nothing held it.
    created = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return created;
}

// The same, registered for the interruption handler before anyone else
// may look: the lock is held from the creation to the registration, so
// that an interruption in between waits and then finds the file. The
// handle in `out`, or the reason it couldn't be made.
Result create_registered_temp(const std::string& dest, std::wstring& temp, HANDLE& out) {
  std::lock_guard<std::mutex> lock(g_temp_mutex);
  out = create_temp_beside(dest, temp);
  if (out == INVALID_HANDLE_VALUE) return last_error();
  g_temp_path = temp;
  return {};
}

// Writes all of `piece` to `to`.
bool write_all(HANDLE to, std::string_view piece) {
  while (!piece.empty()) {
    const DWORD ask = piece.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(piece.size());
    DWORD put = 0;
    if (!::WriteFile(to, piece.data(), ask, &put, nullptr)) return false;
    piece.remove_prefix(put);
  }
  return true;
}

// The copy itself: the open `source` into `dest`, through a temporary
// file beside it that takes the name only when complete and accepted by
// `check`. `content`, where given, is written instead of the source's.
Result copy_into(HANDLE source, const std::string& dest, std::optional<std::string_view> content,
                 const CopyCheck& check) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(source, &size)) return last_error();
  std::wstring temp;
  HANDLE created = INVALID_HANDLE_VALUE;
  if (const Result made = create_registered_temp(dest, temp, created); !made) return made;
  Result result;
  {
    Handle out(created);
    const auto put = [&](std::string_view piece) {
      if (!write_all(out.get(), piece)) return false;
      if (check.written) check.written(piece);
      return true;
    };
    if (content) {
      if (!put(*content)) result = last_error();
    } else {
      static constexpr DWORD CHUNK = 1 << 20;
      static thread_local std::unique_ptr<char[]> chunk(new (std::nothrow) char[CHUNK]);
      if (!chunk) result = Result::failed(std::errc::not_enough_memory);
      // Up to the size the source had when opened: a source that grows
      // can't make the copy endless.
      std::uint64_t left = static_cast<std::uint64_t>(size.QuadPart);
      while (result && left > 0) {
        DWORD got = 0;
        const DWORD ask = left < CHUNK ? static_cast<DWORD>(left) : CHUNK;
        if (!::ReadFile(source, chunk.get(), ask, &got, nullptr)) result = last_error();
        if (!result || got == 0) break;
        left -= got;
        if (!put(std::string_view(chunk.get(), got))) result = last_error();
      }
    }
  }
  // The handle is closed by now: Windows renames no open file.
  if (result && check.accept && !check.accept()) result = Result::failed(std::errc::operation_canceled);
  if (result && !move_replacing(temp, wide(dest))) result = last_error();
  if (!result) ::DeleteFileW(temp.c_str());
  register_temp({});
  return result;
}

// A listing's reparse points: only symbolic links and junctions lead
// elsewhere; others (cloud placeholders, deduplicated files) are the
// files and directories they look like.
bool is_link(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// A name as UTF-8; an unpaired surrogate, which Windows lets a name hold,
// becomes U+FFFD, so the file gets a line of its own (its open fails).
std::string utf8_of(std::wstring_view name) {
  if (name.empty()) return {};
  const int n = static_cast<int>(name.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, name.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(bytes > 0 ? static_cast<std::size_t>(bytes) : 0, '\0');
  if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, name.data(), n, out.data(), bytes, nullptr, nullptr);
  return out;
}
// UTF-8 text as a console shows it: UTF-16, each line ending in CR LF as
// a text-mode stream writes it. Bytes that are not UTF-8 show as U+FFFD.
std::wstring console_text(std::string_view text) {
  std::wstring shown;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    const bool line_end = end != std::string_view::npos;
    if (!line_end) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.size() <= static_cast<std::size_t>(INT_MAX)) {
      const int n = static_cast<int>(line.size());
      const int chars = ::MultiByteToWideChar(CP_UTF8, 0, line.data(), n, nullptr, 0);
      const std::size_t had = shown.size();
      shown.resize(had + static_cast<std::size_t>(chars > 0 ? chars : 0));
      if (chars > 0) ::MultiByteToWideChar(CP_UTF8, 0, line.data(), n, shown.data() + had, chars);
    }
    if (line_end) shown += L"\r\n";
    at = end + 1;
  }
  return shown;
}
}  // namespace

Result list_directory(const std::string& dir, std::vector<DirEntry>& out) {
  out.clear();
  if (dir.empty()) return Result::failed(std::errc::no_such_file_or_directory);
  const std::string pattern = (is_separator(dir.back()) ? dir : dir + SEP) + "*";
  WIN32_FIND_DATAW found;
  const HANDLE h = ::FindFirstFileExW(wide(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
  // Even an empty directory lists "." and "..": a failure here is real.
  if (h == INVALID_HANDLE_VALUE) return last_error();
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    EntryKind kind = EntryKind::File;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      kind = is_link(found.dwFileAttributes, found.dwReserved0) ? EntryKind::DirectoryLink : EntryKind::Directory;
    out.push_back({utf8_of(name), kind});
  } while (::FindNextFileW(h, &found));
  const Result result = ::GetLastError() == ERROR_NO_MORE_FILES ? Result{} : last_error();
  ::FindClose(h);
  return result;
}

Existence query_exists(const std::string& path) {
  // The name itself, not what a link leads to: a name that a broken link
  // holds is taken all the same for a rename.
  if (::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return Existence::Present;
  const DWORD err = ::GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? Existence::Missing : Existence::Unknown;
}

bool same_file(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> ia = file_identity(a);
  const std::optional<FileIdentity> ib = file_identity(b);
  return ia && ib && ia->device == ib->device && ia->file == ib->file;
}

FileKind file_kind(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesW(wide(path).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) return attrs & FILE_ATTRIBUTE_DIRECTORY ? FileKind::Directory : FileKind::Other;
  const DWORD err = ::GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? FileKind::Missing : FileKind::Unknown;
}

Result check_readable(const std::string& path) {
  const HANDLE h = open_regular(path, path);
  if (h == INVALID_HANDLE_VALUE) return open_failure();
  ::CloseHandle(h);
  return {};
}

Result read_file(const std::string& path, Buffer& buf) {
  Handle h(open_regular(path, path));
  if (h.get() == INVALID_HANDLE_VALUE) return open_failure();
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h.get(), &size)) return last_error();
  if (!buf.reserve(static_cast<std::size_t>(size.QuadPart) + 1)) return Result::failed(std::errc::not_enough_memory);
  std::size_t have = 0;
  for (;;) {
    // The file grew since its size was taken: keep what we have, read on.
    if (have == buf.capacity() && !buf.grow_keeping(have)) return Result::failed(std::errc::not_enough_memory);
    const std::size_t room = buf.capacity() - have;
    DWORD got = 0;
    const DWORD ask = room > 0x40000000 ? 0x40000000 : static_cast<DWORD>(room);
    if (!::ReadFile(h.get(), buf.raw() + have, ask, &got, nullptr)) return last_error();
    if (got == 0) break;
    have += got;
  }
  buf.set_size(have);
  return {};
}

RenameResult rename_plain(const std::string& from, const std::string& to) {
  // Windows' own rename refuses an existing target: overwriting asks for
  // the replacement explicitly.
  if (move_replacing(wide(from), wide(to))) return {RenameResult::Done, {}};
  return {RenameResult::Failed, last_error().error};
}

RenameResult rename_no_replace(const std::string& from, const std::string& to) {
  if (::MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0)) return {RenameResult::Done, {}};
  const DWORD err = ::GetLastError();
  const std::error_code reason(static_cast<int>(err), std::system_category());
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return {RenameResult::TargetExists, reason};
  return {RenameResult::Failed, reason};
}

Result copy_file_atomic(const std::string& from, const std::string& dest) {
  if (same_file(from, dest)) return Result::failed(std::errc::file_exists);
  Handle source(open_regular(from, from));
  if (source.get() == INVALID_HANDLE_VALUE) return open_failure();
  return copy_into(source.get(), dest, std::nullopt, {});
}

bool differ_only_in_case(std::string_view a, std::string_view b) {
  if (a == b) return false;
  const std::wstring wa = to_path(a).native();
  const std::wstring wb = to_path(b).native();
  // Ordinal, ignoring case: how NTFS compares names, whatever the locale.
  return ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}

std::vector<std::string> utf8_arguments(int, char**) {
  int count = 0;
  LPWSTR* wide_args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> result;
  for (int i = 1; wide_args && i < count; ++i) result.push_back(from_path(std::filesystem::path(wide_args[i])));
  if (wide_args) ::LocalFree(wide_args);
  return result;
}

void ignore_broken_pipe() {}

void guard_standard_streams() {}

namespace {

// Whether the standard handle `which` (output or error) is a console,
// asked once: a standard handle stays what it was when the program
// started, and the question costs a round trip to the console (to Wine's
// server, under Wine) for every line of the log.
bool is_console(DWORD which) {
  static const auto ask = [](DWORD handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(handle), &mode) != 0;
  };
  static const bool output = ask(STD_OUTPUT_HANDLE);
  static const bool error = ask(STD_ERROR_HANDLE);
  return which == STD_OUTPUT_HANDLE ? output : error;
}

// Writes `text` to the C stream `stream`, whose handle is `which`: as
// UTF-16 text where that is a console, as bytes elsewhere, each line end
// as CR LF, as the C library's text mode writes it. The bytes go straight
// to the handle: the C library asks the console about the handle at every
// write, a round trip to Wine's server under Wine, many per line.
bool write_standard(FILE* stream, DWORD which, std::string_view text) {
  // Whatever the C library holds (the help text) goes first, in order.
  if (std::fflush(stream) != 0) return false;
  const HANDLE handle = ::GetStdHandle(which);
  if (!is_console(which)) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 32 + 2);
    for (const char c : text) {
      if (c == '\n') bytes += '\r';
      bytes += c;
    }
    for (std::size_t at = 0; at < bytes.size();) {
      const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
      DWORD put = 0;
      if (!::WriteFile(handle, bytes.data() + at, ask, &put, nullptr) || put == 0) return false;
      at += put;
    }
    return true;
  }
  const std::wstring shown = console_text(text);
  // The console takes a limited amount per call.
  static constexpr std::size_t PIECE = 8192;
  for (std::size_t at = 0; at < shown.size();) {
    DWORD ask = static_cast<DWORD>(shown.size() - at < PIECE ? shown.size() - at : PIECE);
    // A character of two UTF-16 units stays in one piece.
    if (ask == PIECE && IS_HIGH_SURROGATE(shown[at + ask - 1])) --ask;
    DWORD put = 0;
    if (!::WriteConsoleW(handle, shown.data() + at, ask, &put, nullptr) || put == 0) return false;
    at += put;
  }
  return true;
}

}  // namespace

bool write_standard_output(std::string_view text) {
  return write_standard(stdout, STD_OUTPUT_HANDLE, text);
}

bool write_standard_error(std::string_view text) {
  return write_standard(stderr, STD_ERROR_HANDLE, text);
}

bool stderr_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool in_console_of_its_own() {
  // A console that a Command Prompt or PowerShell shares lists them too.
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void wait_for_key() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(in, &mode)) return;
  // Only a key pressed from now on: not one typed before the program
  // asked.
  ::FlushConsoleInputBuffer(in);
  INPUT_RECORD record;
  DWORD got = 0;
  while (::ReadConsoleInputW(in, &record, 1, &got) && got == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

// Runs on a thread of its own while the copy may go on: the temporary file
// was opened with FILE_SHARE_DELETE, so the deletion takes effect when
// the process ends and closes it. The process then ends here, with the
// status Windows gives a program that Ctrl+C ended, rather than by
// whatever handler would come next: a batch file must see an
// interruption, not a finished run. The lock stays held, so that no copy
// registers another temporary file meanwhile. TerminateProcess rather
// than ExitProcess: the engine's thread may hold a lock of the runtime
// that ExitProcess's clean-up would wait for; the log goes out line by
// line, unbuffered, so none of it is lost.
BOOL WINAPI remove_temp_on_interrupt(DWORD) {
  std::lock_guard<std::mutex> lock(g_temp_mutex);
  if (!g_temp_path.empty()) ::DeleteFileW(g_temp_path.c_str());
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;  // not reached
}

void install_interrupt_cleanup() {
  ::SetConsoleCtrlHandler(remove_temp_on_interrupt, TRUE);
}

// Directories by path: the Windows side still names files through their
// directory's path, and a swap of a directory for a link is not yet caught.
struct Directory::Native {
  std::string path;
  // Work in the directory goes by its path: a handle that refuses to share
  // deletion keeps the directory from being renamed or removed, and so its
  // path from being given to another directory or a link, while it is open.
  Handle pin{INVALID_HANDLE_VALUE};
  explicit Native(std::string p) : path(std::move(p)) {}
  std::string child(std::string_view name) const { return path + SEP + std::string(name); }

  /// The serial number of the directory's volume, which is that of every
  /// file in it; asked once, by the first file read here that wants it.
  std::optional<std::uint32_t> volume_serial() const {
    std::call_once(serial_asked_, [this] {
      BY_HANDLE_FILE_INFORMATION info{};
      if (pin.get() != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(pin.get(), &info)) {
        serial_ = info.dwVolumeSerialNumber;
        return;
      }
      // Not pinned, or pinned without the right to ask: a handle that only
      // asks.
      const Handle opened{::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
      if (opened.get() != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(opened.get(), &info))
        serial_ = info.dwVolumeSerialNumber;
    });
    return serial_;
  }

 private:
  mutable std::once_flag serial_asked_;
  mutable std::optional<std::uint32_t> serial_;
};

namespace {

// Opens the directory at `path` as Directory::Native describes; where the system
// refuses (a directory the user may not list, say), the directory is used
// by its path alone, as before it was pinned.
std::shared_ptr<const Directory::Native> pinned(std::string path) {
  auto native = std::make_shared<Directory::Native>(std::move(path));
  native->pin.reset(::CreateFileW(wide(native->path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return native;
}

}  // namespace

struct InputFile::Native {
  Handle h{INVALID_HANDLE_VALUE};
  // The serial number of the volume, where the directory the file was
  // opened in knows it.
  std::optional<std::uint32_t> volume_serial;
};

Result Directory::open(const std::string& path, Directory& out) {
  const DWORD attrs = ::GetFileAttributesW(wide(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return Result::failed(std::errc::not_a_directory);
  out.native_ = pinned(path);
  return {};
}

Result Directory::open_subdirectory(std::string_view name, Directory& out) const {
  const std::string path = native_->child(name);
  // The name's own entry, as the listing gave it: its reparse tag tells a
  // link from a cloud placeholder, which is the directory it looks like.
  WIN32_FIND_DATAW found;
  const HANDLE h = ::FindFirstFileExW(wide(path).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  ::FindClose(h);
  if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || is_link(found.dwFileAttributes, found.dwReserved0))
    return Result::failed(std::errc::not_a_directory);
  out.native_ = std::make_shared<const Native>(path);
  return {};
}

Result Directory::list(std::vector<DirEntry>& out) const {
  const Result result = list_directory(native_->path, out);
  if (hooks::after_listing) hooks::after_listing();
  return result;
}

Existence Directory::query_exists(std::string_view name) const {
  return platform::query_exists(native_->child(name));
}

bool Directory::same_file(std::string_view a, std::string_view b) const {
  return platform::same_file(native_->child(a), native_->child(b));
}

bool Directory::is_symbolic_link(std::string_view name) const {
  WIN32_FIND_DATAW found;
  const HANDLE h = ::FindFirstFileExW(wide(native_->child(name)).c_str(), FindExInfoBasic, &found,
                                      FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::FindClose(h);
  return is_link(found.dwFileAttributes, found.dwReserved0);
}

RenameResult Directory::rename_plain(std::string_view from, std::string_view to) const {
  return platform::rename_plain(native_->child(from), native_->child(to));
}

RenameResult Directory::rename_no_replace(std::string_view from, std::string_view to) const {
  return platform::rename_no_replace(native_->child(from), native_->child(to));
}

Result Directory::remove_file(std::string_view name) const {
  return ::DeleteFileW(wide(native_->child(name)).c_str()) ? Result{} : last_error();
}

std::size_t directory_handle_budget() {
  return std::size_t{1} << 20;
}

InputFile::InputFile() : native_(std::make_unique<Native>()) {}
InputFile::~InputFile() = default;

Result InputFile::open_in(const Directory* dir, std::string_view name) {
  // The test hooks know the file by the name it was asked for.
  HANDLE h = open_regular(dir ? dir->native()->child(name) : std::string(name), name);
  if (h == INVALID_HANDLE_VALUE) return open_failure();
  native_->h.reset(h);
  native_->volume_serial = dir ? dir->native()->volume_serial() : std::nullopt;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) return last_error();
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  done_ = 0;
  return {};
}

Result InputFile::read(unsigned char* to, std::size_t n, std::size_t& got) {
  got = 0;
  const std::uint64_t left = size_ - done_;
  if (left == 0) return {};
  std::size_t ask = n < left ? n : static_cast<std::size_t>(left);
  if (ask > 0x40000000) ask = 0x40000000;
  DWORD r = 0;
  if (!::ReadFile(native_->h.get(), to, static_cast<DWORD>(ask), &r, nullptr)) return last_error();
  got = r;
  done_ = got == 0 ? size_ : done_ + got;
  return {};
}

std::optional<FileIdentity> InputFile::identity() const {
  if (native_->h.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  if (native_->volume_serial) return handle_identity_on(native_->h.get(), *native_->volume_serial);
  return handle_identity(native_->h.get());
}

Result InputFile::seek(std::uint64_t offset) {
  if (offset > size_) return Result::failed(std::errc::invalid_argument);
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(native_->h.get(), to, nullptr, FILE_BEGIN)) return last_error();
  done_ = offset;
  return {};
}

Result InputFile::read_all(Buffer& buf) {
  const std::uint64_t left = size_ - done_;
  if (left > SIZE_MAX - 1 || !buf.reserve(static_cast<std::size_t>(left)))
    return Result::failed(std::errc::not_enough_memory);
  std::size_t have = 0;
  for (;;) {
    std::size_t got = 0;
    if (const Result r = read(buf.raw() + have, buf.capacity() - have, got); !r) return r;
    if (got == 0) break;
    have += got;
  }
  buf.set_size(have);
  return {};
}

Result copy_file_atomic(const Directory& dir, std::string_view name, const Directory& dest_dir,
                        std::string_view dest_name, std::optional<std::string_view> content, const CopyCheck& check) {
  const std::string from = dir.native()->child(name);
  const std::string dest = dest_dir.native()->child(dest_name);
  if (same_file(from, dest)) return Result::failed(std::errc::file_exists);
  Handle source(open_regular(from, name));
  if (source.get() == INVALID_HANDLE_VALUE) return open_failure();
  return copy_into(source.get(), dest, content, check);
}

// The copy of a stream: written into a temporary file that takes the name
// only when complete, as copy_file_atomic's.
Result write_file_atomic(const Directory& dir, std::string_view name, const Directory& dest_dir,
                         std::string_view dest_name, const FillFunction& fill) {
  const std::string dest = dest_dir.native()->child(dest_name);
  if (same_file(dir.native()->child(name), dest)) return Result::failed(std::errc::file_exists);
  std::wstring temp;
  HANDLE out = INVALID_HANDLE_VALUE;
  Result result = create_registered_temp(dest, temp, out);
  const auto forget = [] { register_temp({}); };
  if (result) {
    Handle file(out);
    Result written;
    const PieceWriter write = [&](std::string_view piece) {
      while (written && !piece.empty()) {
        const DWORD ask = piece.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(piece.size());
        DWORD put = 0;
        if (!::WriteFile(file.get(), piece.data(), ask, &put, nullptr)) written = last_error();
        piece.remove_prefix(put);
      }
      return written.ok();
    };
    try {
      result = fill(write);
    } catch (...) {
      file.reset(INVALID_HANDLE_VALUE);
      ::DeleteFileW(temp.c_str());
      forget();
      throw;
    }
    if (result && !written) result = written;
  }
  // The handle is closed by now: Windows renames no open file.
  if (result && !move_replacing(temp, wide(dest))) result = last_error();
  if (!result && out != INVALID_HANDLE_VALUE) ::DeleteFileW(temp.c_str());
  forget();
  return result;
}

std::optional<FileIdentity> Directory::identity(std::string_view name) const {
  if (hooks::on_identity_lookup) hooks::on_identity_lookup(name);
  return file_identity(native_->child(name));
}

void Directory::advise_will_read(std::string_view) const {}

std::optional<std::string> legacy_text_to_utf8(std::string_view text) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int n = static_cast<int>(text.size());
  // MB_ERR_INVALID_CHARS: bytes that the code page leaves undefined fail
  // the conversion instead of turning into replacement characters.
  const int chars = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
  if (chars <= 0) return std::nullopt;
  std::wstring wide_text(static_cast<std::size_t>(chars), L'\0');
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), n, wide_text.data(), chars) != chars)
    return std::nullopt;
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide_text.data(), chars, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  if (::WideCharToMultiByte(CP_UTF8, 0, wide_text.data(), chars, utf8.data(), bytes, nullptr, nullptr) != bytes)
    return std::nullopt;
  return utf8;
}

}  // namespace shelvix::platform
