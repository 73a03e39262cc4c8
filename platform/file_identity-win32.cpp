// File identities from the file's handle information.
#include "handle_identity-win32.h"
#include "os_path.h"
#include "platform/file_identity.h"
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>

namespace shelvix::platform {

std::optional<FileIdentity> handle_identity(void* handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(static_cast<HANDLE>(handle), &info)) return std::nullopt;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  const auto join = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
  // The last field, which holds the change time on POSIX, is 0 because this structure has none.
  // The write time stays in Windows' 100-nanosecond units, unlike the POSIX nanoseconds.
  return FileIdentity{
      info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
      join(info.nFileSizeHigh, info.nFileSizeLow),
      static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)), 0};
}

std::optional<FileIdentity> handle_identity_on(void* handle, std::uint32_t volume_serial) {
  const HANDLE h = static_cast<HANDLE>(handle);
  IO_STATUS_BLOCK status{};
  FILE_INTERNAL_INFORMATION index{};
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  // The first call returns an NTSTATUS, where 0 means success, hence NT_SUCCESS; the other two
  // return a BOOL. If one of them fails, the slower query answers for all the fields, serial
  // number included.
  if (!NT_SUCCESS(::NtQueryInformationFile(h, &status, &index, sizeof index, FileInternalInformation)) ||
      !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
    return handle_identity(handle);
  // Same fields and units as handle_identity, so results of the two can be compared. The caller's
  // serial number is taken unchecked.
  return FileIdentity{volume_serial, static_cast<std::uint64_t>(index.IndexNumber.QuadPart),
                      static_cast<std::uint64_t>(standard.EndOfFile.QuadPart),
                      static_cast<std::int64_t>(basic.LastWriteTime.QuadPart), 0};
}

std::optional<FileIdentity> file_identity(const std::string& path) {
  // No access rights: only the file's information is asked for, and
  // backup semantics let the call name a directory too.
  const HANDLE h = ::CreateFileW(os_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // CreateFileW reports failure with this value, not with null.
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  // Held in a variable so that the handle is closed whether or not the query succeeded;
  // handle_identity itself leaves it open.
  std::optional<FileIdentity> identity = handle_identity(h);
  ::CloseHandle(h);
  return identity;
}

}  // namespace shelvix::platform
