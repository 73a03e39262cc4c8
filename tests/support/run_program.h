// Runs a built program the way a user's shell would, and captures what it
// printed and its exit status.
#pragma once

#include <string>
#include <vector>

namespace shelvix::test {

struct ProgramResult {
  int status = -1;  ///< as the shell reports it: 0 to 255
  std::string out;
  std::string err;
};

/// Runs `program` with `arguments` in `working_dir`, standard input closed.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_dir = ".");

/// Splits captured output into lines (without their line ends: LF, and
/// on Windows CR LF).
std::vector<std::string> lines_of(const std::string& text);

/// Output text written with LF line ends, as a program prints it on the
/// platform: with CR LF on Windows, where standard streams are text mode.
std::string printed(const std::string& text);

}  // namespace shelvix::test
