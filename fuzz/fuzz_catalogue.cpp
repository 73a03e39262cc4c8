// Fuzzes the loading of a user catalogue: raw bytes go through all that
// open_database does after reading the file (the UTF-8 check, line-end
// normalisation, parsing, typing, flattening, indexing and the "No SHA1
// in:" display), then through a lookup and a display of the whole
// document. A load may fail, but only with DatabaseError.
//
// The read itself is left out: it doesn't look at the bytes, the tests
// cover it, and its round trip through a file (eight system calls) took a
// quarter of the time of a small input.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/display.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty file stands for the built-in catalogue, which the seed corpus
  // and the tests cover; parsing it at every empty input would only slow
  // the fuzzing down.
  if (size == 0) return 0;
  // One buffer for every input, as the program reads its files into one.
  // Its room past the text is poisoned, so that AddressSanitizer still
  // reports a read beyond the end, as it would on memory of the exact size.
  static shelvix::platform::Buffer text;
  if (text.capacity() > 0) ASAN_UNPOISON_MEMORY_REGION(text.raw(), text.capacity());
  if (!text.reserve(size)) return 0;
  std::memcpy(text.raw(), data, size);
  text.set_size(size);
  ASAN_POISON_MEMORY_REGION(text.raw() + size, text.capacity() - size);

  std::optional<shelvix::Catalogue> loaded;
  try {
    loaded = shelvix::load_user_catalogue(text, "catalogue.yaml", [](std::string_view) {});
  } catch (const shelvix::DatabaseError&) {
    return 0;
  }
  const shelvix::Catalogue& cat = *loaded;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  shelvix::find_by_hash(cat.index, content);
  shelvix::display_value(cat.document, cat.document.root());
  return 0;
}
