#include "source_dir.h"

#include "platform.h"

namespace shelvix::gui {
namespace {

bool is_root(std::string_view text) {
  if (text.size() == 1) return true;  // "/" or "\"
#ifdef _WIN32
  if (text.size() == 3 && text[1] == ':') return true;
#endif
  return false;
}

}  // namespace

std::string source_directory(std::string_view text) {
  if (!text.empty() && platform::is_separator(text.back()) && !is_root(text)) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace shelvix::gui
