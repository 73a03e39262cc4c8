/*
 * Bridges LF text and the platform's line ends: one function splits captured output into bare
 * lines, the other builds the text a test expects.
 */
#include "run_program.h"

namespace shelvix::test {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      // Text after the last LF still counts as a line: "a\nb" gives two lines, "a\n" one, empty
      // text none.
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t line_end = end;
#ifdef _WIN32
    // A Windows program's text output ends its lines with CR LF.
    if (line_end > start && text[line_end - 1] == '\r') --line_end;
#endif
    lines.push_back(text.substr(start, line_end - start));
    start = end + 1;
  }
  return lines;
}

std::string printed(const std::string& text) {
#ifdef _WIN32
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
#else
  return text;
#endif
}

}  // namespace shelvix::test
