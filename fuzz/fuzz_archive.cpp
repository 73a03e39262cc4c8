// Fuzzes the archive path: raw bytes are looked into as an unknown file's
// content is, both ways the engine reads one: from memory (a small file,
// read whole) and from the file through the platform's reads and seeks (a
// large one). The two must plan the same log lines. Each member found is
// then extracted once more into a scratch directory, as copy mode does,
// from each source. Nothing may crash, leak or run unbounded; an
// extraction may fail, and must then leave nothing behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/catalogue.h"
#include "in_archive.h"
#include "platform/directory.h"

namespace {

namespace archive = shelvix::archive;

// Lists the empty content and "AAA", by every digest between them, so
// that members the fuzzer makes are found and extracted.
const shelvix::Catalogue& catalogue() {
  static const shelvix::Catalogue cat = shelvix::load_catalogue(
      "- Files:\n"
      "  - sha1: da39a3ee5e6b4b0d3255bfef95601890afd80709\n"
      "    md5: d41d8cd98f00b204e9800998ecf8427e\n"
      "    Name: EMPTY.ROM\n"
      "  - crc32: 0x66a031a7\n"
      "    sha1: 606ec6e9bd8a8ff2ad14e5fade3f264471e82251\n"
      "    Name: AAA.ROM\n");
  return cat;
}

// A directory of this process's own, holding the input as the file
// "archive"; copies go into "out" below it.
struct Scratch {
  std::filesystem::path path;
  shelvix::platform::Directory dir;
};

const Scratch& scratch() {
  static const Scratch s = [] {
    Scratch made;
    made.path = std::filesystem::temp_directory_path() / ("shelvix-fuzz-archive-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made.path / "out");
    if (!shelvix::platform::Directory::open(made.path.string(), made.dir)) std::abort();
    return made;
  }();
  static const bool cleaned_at_exit = std::atexit([] {
                                        std::error_code ignored;
                                        std::filesystem::remove_all(scratch().path, ignored);
                                      }) == 0;
  (void)cleaned_at_exit;
  return s;
}

bool same_plan(const archive::Plan& a, const archive::Plan& b) {
  if (a.is_archive != b.is_archive || a.usual_extension != b.usual_extension || a.items.size() != b.items.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    const archive::Item& x = a.items[i];
    const archive::Item& y = b.items[i];
    if (x.kind != y.kind || x.member != y.member || x.whole != y.whole || x.entry != y.entry ||
        x.ordinal != y.ordinal || x.digests.size != y.digests.size || x.digests.sha1 != y.digests.sha1)
      return false;
  }
  return true;
}

// Extracts every known member of `plan` from `source`, in order. A damaged
// member before one may make its copy fail; what is published was checked
// against its digests.
void extract(const archive::Source& source, const archive::Plan& plan, const std::string& out) {
  archive::Extractor extractor(source);
  shelvix::platform::Directory dest;
  if (!shelvix::platform::Directory::open(out, dest)) std::abort();
  for (const archive::Item& item : plan.items)
    if (item.kind == archive::Item::Known) (void)extractor.copy(item, dest, "member");
  std::filesystem::remove(std::filesystem::path(out) / "member");
  // Whatever failed, no temporary file stays behind.
  if (!std::filesystem::is_empty(out)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& s = scratch();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream file(s.path / "archive", std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) std::abort();
  }
  const archive::Source from_memory{s.dir, "archive", bytes};
  const archive::Source from_file{s.dir, "archive", std::nullopt};
  const archive::Plan plan = archive::plan(from_memory, catalogue().index);
  const archive::Plan read_from_file = archive::plan(from_file, catalogue().index);
  if (!same_plan(plan, read_from_file)) std::abort();

  const std::string out = (s.path / "out").string();
  extract(from_memory, plan, out);
  extract(from_file, read_from_file, out);
  return 0;
}
