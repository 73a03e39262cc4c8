// The source directory of a windowed run, as the engine expects it.
#pragma once

#include <string>
#include <string_view>

namespace shelvix::gui {

/// `text` without one trailing path separator (a slash on POSIX; a
/// backslash or a slash on Windows). At most one character goes; empty
/// text stays empty. A root ("/", or on Windows "\", "D:\" and "D:/")
/// keeps its separator: without it, it would name no directory or the
/// current directory of a drive.
std::string source_directory(std::string_view text);

}  // namespace shelvix::gui
