// Where libarchive is not available: no archive is read, and one given as
// a catalogue is of no known format.
#include "catalogue/dat.h"
#include "packed_file.h"

namespace shelvix {

std::vector<std::string> archive_libraries() {
  return {};
}

struct PackedFile::State {};

PackedFile::PackedFile(std::string_view) {
  throw UnknownFormatError("an archive, which this build does not read");
}

PackedFile::~PackedFile() = default;

std::size_t PackedFile::read(char*, std::size_t) {
  return 0;
}

}  // namespace shelvix
