// Uses std::system and the shell's own redirections, so that nothing here
// depends on a process API: the shell writes the exit status to a file.
#include <cstdlib>
#include <stdexcept>

#include "run_program.h"
#include "temp_dir.h"

namespace shelvix::test {
namespace {

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_dir) {
  TempDir capture;
  std::string command = "cd ";
  command.append(shell_quoted(working_dir)).append(" && ").append(shell_quoted(program));
  for (const std::string& a : arguments) command.append(" ").append(shell_quoted(a));
  command.append(" </dev/null >").append(shell_quoted(capture / "out"));
  command.append(" 2>").append(shell_quoted(capture / "err"));
  command.append("; echo $? >").append(shell_quoted(capture / "status"));
  if (std::system(command.c_str()) != 0) throw std::runtime_error("shell failed: " + command);
  ProgramResult result;
  result.out = read_file(capture / "out");
  result.err = read_file(capture / "err");
  result.status = std::stoi(read_file(capture / "status"));
  return result;
}

}  // namespace shelvix::test
