// The form of a path that the system calls take: the layer's own, not
// part of its interface.
#pragma once

#include <filesystem>
#include <string_view>

namespace shelvix::platform {

/// The path that UTF-8 text names, in the form that reaches the file
/// however long the path is: on Windows a path of MAX_PATH (260)
/// characters or more becomes an absolute \\?\ path, which the system
/// takes past that limit; elsewhere the same as to_path.
std::filesystem::path os_path(std::string_view text);

}  // namespace shelvix::platform
