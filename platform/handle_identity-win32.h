// The identity of a file open on Windows: the layer's own, not part of
// its interface.
#pragma once

#include <optional>

#include "platform/file_identity.h"

namespace shelvix::platform {

/// The identity of the file that `handle` (a HANDLE) has open; nothing
/// when the system can't tell.
std::optional<FileIdentity> handle_identity(void* handle);

/// The same for a file known to be on the volume whose serial number is
/// `volume_serial` (a file in a directory is on the directory's volume):
/// the same numbers, without asking the volume. GetFileInformationByHandle
/// asks it every time, which under Wine is a request to its mount manager,
/// a process of its own, for every file read.
std::optional<FileIdentity> handle_identity_on(void* handle, std::uint32_t volume_serial);

}  // namespace shelvix::platform
