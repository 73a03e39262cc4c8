/*
 * Joins a log line and its newline in memory before writing them.
 */
#include "stdout_sink.h"

#include <string>

#include "platform/platform.h"

namespace shelvix {

bool stdout_sink(std::string_view line) {
  std::string text;
  // One extra byte leaves room for the newline.
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  return platform::write_standard_output(text);
}

}  // namespace shelvix
