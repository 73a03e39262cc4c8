// What --version lists of the libraries the catalogue and the engine use.
#include "catalogue/libraries.h"

#include <expat.h>
#include <yaml.h>
#include <zlib.h>

#include "hash_stream.h"
#include "packed_file.h"

namespace shelvix {

// Builds one line of name and version per library, after the lines that archive_libraries
// supplies. The zlib, LibYAML and Expat versions come from calls into the libraries, so they tell
// what runs; an empty digest library name adds no line.
std::vector<std::string> built_in_libraries() {
  std::vector<std::string> out = archive_libraries();
  out.push_back(std::string("zlib ") + zlibVersion());
  out.push_back(std::string("LibYAML ") + yaml_get_version_string());
  const XML_Expat_Version expat = XML_ExpatVersionInfo();
  out.push_back("Expat " + std::to_string(expat.major) + "." + std::to_string(expat.minor) + "." +
                std::to_string(expat.micro));
  const std::string digests = detail::digest_library();
  if (!digests.empty()) out.push_back(digests);
  return out;
}

}  // namespace shelvix
