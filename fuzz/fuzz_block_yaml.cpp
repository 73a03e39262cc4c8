// Fuzzes the block style's reader against LibYAML: any text that it reads
// to its end, LibYAML must read to the very same events. A text that it
// leaves to LibYAML proves nothing and costs no more than the try.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "yaml_events.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto block = shelvix::testing::block_yaml_events(text);
  if (!block) return 0;
  const auto libyaml = shelvix::testing::libyaml_events(text);
  if (libyaml && *libyaml == *block) return 0;
  std::fprintf(stderr, "the block reader read:\n%s\nLibYAML read:\n%s\n", block->c_str(),
               libyaml ? libyaml->c_str() : "(an error)");
  std::abort();
}
