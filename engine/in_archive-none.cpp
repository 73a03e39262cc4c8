// Where libarchive is not found (a Windows build made by hand without it;
// tools/windows/build.sh builds it in): no file is an archive, and files
// are identified whole only.
#include "digesting_reader.h"
#include "in_archive.h"

namespace shelvix::archive {

Plan plan(const Source&, const HashIndex&, DigestPipe*) {
  return {};
}

Plan plan_of(Members, const HashIndex&) {
  return {};
}

ReadWhole read_and_digest(const Source& source, DigestSet wanted, DigestPipe&, DigestingReader& whole,
                          std::stop_token) {
  ReadWhole out;
  out.members.emplace();
  platform::InputFile in;
  out.whole.read = in.open(source.dir, source.name);
  if (!out.whole.read) return out;
  out.whole.identity = in.identity();
  whole.start(in, wanted);
  out.whole.read = whole.finish(out.whole.digests);
  return out;
}

PlannedWhole plan_and_digest(const Source& source, const HashIndex&, DigestPipe& members, DigestingReader& whole,
                             DigestSet wanted) {
  // No archive: the plan says so, and the file is only digested.
  PlannedWhole out;
  out.whole = read_and_digest(source, wanted, members, whole, {}).whole;
  out.plan.emplace();
  return out;
}

bool begins_like_archive(std::string_view) {
  return false;
}

bool may_be_archive(std::string_view) {
  return false;
}

struct Extractor::State {};

Extractor::Extractor(const Source&) {}

Extractor::~Extractor() = default;

platform::Result Extractor::copy(const Item&, const platform::Directory&, std::string_view) {
  return platform::Result::failed(std::errc::not_supported);
}

}  // namespace shelvix::archive
