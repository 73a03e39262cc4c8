#include "stdout_sink.h"

#include <cstdio>
#include <string>

namespace shelvix {

bool stdout_sink(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written;
}

}  // namespace shelvix
