// Where libarchive is not found (a Windows build made by hand without it;
// tools/windows/build.sh builds it in): no file is an archive, and files
// are identified whole only.
#include "in_archive.h"

namespace shelvix::archive {

Plan plan(const Source&, const HashIndex&, DigestPipe*) {
  return {};
}

bool begins_like_archive(std::string_view) {
  return false;
}

struct Extractor::State {};

Extractor::Extractor(const Source&) {}

Extractor::~Extractor() = default;

platform::Result Extractor::copy(const Item&, const platform::Directory&, std::string_view) {
  return platform::Result::failed(std::errc::not_supported);
}

}  // namespace shelvix::archive
