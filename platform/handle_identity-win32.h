// The identity of a file open on Windows: the layer's own, not part of
// its interface.
#pragma once

#include <optional>

#include "platform/file_identity.h"

namespace shelvix::platform {

/// The identity of the file that `handle` (a HANDLE) has open; nothing
/// when the system can't tell.
std::optional<FileIdentity> handle_identity(void* handle);

}  // namespace shelvix::platform
