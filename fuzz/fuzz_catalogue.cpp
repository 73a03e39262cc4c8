// Fuzzes the loading of a user catalogue: raw bytes go through the whole of
// open_database (the UTF-8 check, line-end normalisation, parsing, typing,
// flattening, indexing and the "No SHA1 in:" display), then through a
// lookup and a display of the whole document. A load may fail, but only
// with DatabaseError.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/display.h"

namespace {

// The catalogue is read from a file, as a user's would be. A memory file
// keeps the disk out of the loop; its /proc path is an ordinary path.
struct MemoryFile {
  MemoryFile() {
    fd = ::memfd_create("catalogue.yaml", MFD_CLOEXEC);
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
  // An empty file stands for the built-in catalogue, which the seed corpus
  // and the tests cover; parsing it at every empty input would only slow
  // the fuzzing down.
  if (size == 0) return 0;
  static const MemoryFile file;
  file.fill(data, size);

  std::optional<shelvix::Catalogue> loaded;
  try {
    loaded = shelvix::open_database(file.path, [](std::string_view) {});
  } catch (const shelvix::DatabaseError&) {
    return 0;
  }
  const shelvix::Catalogue& cat = *loaded;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  shelvix::find_by_hash(cat.index, content);
  shelvix::display_value(cat.document, cat.document.root());
  return 0;
}
