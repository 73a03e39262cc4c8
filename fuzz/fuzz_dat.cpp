// Fuzzes the DAT readers through the whole of open_database: detection,
// the XML reader over expat (fuzz_dat_xml), the clrmamepro tokeniser
// (fuzz_dat_clrmamepro) or a DAT packed in a zip, 7z or gzip file
// (fuzz_dat_packed), the naming of every file, the document and its
// index, on one thread and on two, which must give the same; then a lookup
// and a display of the whole document. A load may fail, but only with
// DatabaseError. Inputs that another format would take are passed over, so
// that each target spends its time on its reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/dat.h"
#include "catalogue/display.h"
#include "catalogue/yaml_writer.h"
#ifdef SHELVIX_FUZZ_PACKED
#include "packed_file.h"
#endif

namespace {

// The catalogue is read from a file, as a user's would be; a memory file
// keeps the disk out of the loop.
// Whether the input is one for this target's reader.
bool takes(std::string_view head) {
#ifdef SHELVIX_FUZZ_PACKED
  return shelvix::begins_like_packed_file(head);
#else
  return shelvix::sniff_format(head) == SHELVIX_FUZZ_FORMAT;
#endif
}

struct MemoryFile {
  MemoryFile() {
    fd = ::memfd_create("catalogue.dat", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void fill(const std::uint8_t* data, std::size_t size) const {
    if (::ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t put = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      if (put <= 0) std::abort();
      done += static_cast<std::size_t>(put);
    }
  }
  int fd;
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!takes(text.substr(0, 4096))) return 0;
  static const MemoryFile file;
  file.fill(data, size);
  // Loaded on one thread and on two, which must agree: the same
  // document and report lines, or the same failure.
  std::optional<shelvix::Catalogue> loaded;
  std::string outcome[2];
  for (const unsigned threads : {1u, 2u}) {
    std::string& out = outcome[threads - 1];
    try {
      loaded = shelvix::open_database(
          file.path, [&](std::string_view line) { out.append(line).append("\n"); }, {}, threads);
      try {
        out += shelvix::write_yaml(loaded->document, std::size_t{1} << 26);
      } catch (const shelvix::DocumentError&) {
        out += "too large to write";
      }
    } catch (const shelvix::DatabaseError& e) {
      loaded.reset();
      out += std::string("failed: ") + e.what();
    }
  }
  if (outcome[0] != outcome[1]) std::abort();
  if (!loaded) return 0;
  shelvix::find_by_hash(loaded->index, text);
  shelvix::display_value(loaded->document, loaded->document.root());
  return 0;
}
