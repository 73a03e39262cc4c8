// shelvix: renames ROM images after their catalogue names.
#include <cstdlib>

#include "command_line.h"
#include "engine/args.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  return shelvix::run_command_line(shelvix::platform::utf8_arguments(argc, argv),
                                   shelvix::thread_count(std::getenv("SHELVIX_THREADS")));
}
