// Fuzzes the command-line parser. The input is the argument list, the
// arguments separated by NUL bytes, as the program would receive them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  while (p < end) {
    const char* nul = p;
    while (nul < end && *nul != '\0') ++nul;
    arguments.emplace_back(p, nul);
    p = nul + 1;
  }

  shelvix::CommandLine out;
  const shelvix::ParseResult result = shelvix::parse_command_line(arguments, out);
  switch (result.kind) {
    case shelvix::ParseResult::Run:
      // A command line that runs names at least one directory, or is an
      // undo (which takes none), and every directory is one of the
      // arguments.
      if (out.dirs.empty() && out.undo.empty()) std::abort();
      if (!out.dirs.empty() && !out.undo.empty()) std::abort();
      for (const std::string& dir : out.dirs) {
        bool given = false;
        for (const std::string& a : arguments) given = given || a == dir;
        if (!given) std::abort();
      }
      break;
    case shelvix::ParseResult::Error:
      if (result.error.empty()) std::abort();
      break;
    case shelvix::ParseResult::Help:
    case shelvix::ParseResult::Version:
      break;
  }
  return 0;
}
