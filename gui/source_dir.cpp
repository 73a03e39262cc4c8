/*
 * Leaves the trimming to the platform layer, as separators differ by system.
 */
#include "source_dir.h"

#include "platform.h"

namespace shelvix::gui {

std::string source_directory(std::string_view text) { return platform::without_trailing_separator(text); }

}  // namespace shelvix::gui
