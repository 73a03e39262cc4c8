// The libraries that the programs are built with, as their --version
// lists them.
#pragma once

#include <string>
#include <vector>

namespace shelvix {

/// One line per library that reads catalogues and archives, "Name version",
/// each version the one running (for a shared library, the one loaded):
/// libarchive and the compression libraries it reads with, where the build
/// reads archives; zlib; LibYAML; Expat; and the crypto library of the
/// digests where it is one linked in (OpenSSL), not the system's own.
std::vector<std::string> built_in_libraries();

}  // namespace shelvix
