// The file in an archive read with libarchive, from the archive's bytes in
// memory.
#include <archive.h>
#include <archive_entry.h>

#include <new>
#include <string>

#include "catalogue/dat.h"
#include "packed_file.h"

namespace shelvix {
namespace {

struct ReaderFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

std::string reason_of(struct archive* a) {
  const char* why = archive_error_string(a);
  return why ? why : "unknown error";
}

// Regular files only: a tar's hard link carries no data of its own.
bool is_file(struct archive_entry* entry) {
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
}

using Reader = std::unique_ptr<struct archive, ReaderFree>;

// A reader over the archive in `bytes`.
Reader open_reader(std::string_view bytes) {
  Reader reader(archive_read_new());
  struct archive* a = reader.get();
  if (!a) throw std::bad_alloc();
  // As for archives among the ROMs: only filters built into libarchive,
  // never an outside program. A gzip file of the DAT alone is the raw
  // format; a tar in it holds the DAT.
  if (archive_zlib_version()) archive_read_support_filter_gzip(a);
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_raw(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK)
    throw DatabaseError("can't read the archive: " + reason_of(a));
  return reader;
}

// Whether the archive in `bytes` holds more than one regular file. Only
// the headers are read: zip and 7z keep them apart from the data, which
// is passed over.
bool holds_several_files(std::string_view bytes) {
  const Reader reader = open_reader(bytes);
  struct archive* a = reader.get();
  int files = 0;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) return false;
    if (status < ARCHIVE_WARN) throw DatabaseError("can't read the archive: " + reason_of(a));
    if (is_file(entry) && ++files > 1) return true;
  }
}

}  // namespace

std::vector<std::string> archive_libraries() {
  std::vector<std::string> out{archive_version_string()};  // "libarchive 3.6.2"
  const struct {
    const char* name;
    const char* version;
  } parts[] = {
      {"liblzma", archive_liblzma_version()}, {"bzip2", archive_bzlib_version()}, {"zstd", archive_libzstd_version()}};
  for (const auto& part : parts) {
    if (!part.version) continue;
    std::string version = part.version;
    // bzip2's carries its date: "1.0.8, 13-Jul-2019".
    version = version.substr(0, version.find(','));
    out.push_back(std::string(part.name) + " " + version);
  }
  return out;
}

struct PackedFile::State {
  Reader reader;
};

PackedFile::PackedFile(std::string_view bytes) : state_(std::make_unique<State>()) {
  state_->reader = open_reader(bytes);
  struct archive* a = state_->reader.get();
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) throw UnknownFormatError("an archive with no file in it");
    if (status < ARCHIVE_WARN) throw DatabaseError("can't read the archive: " + reason_of(a));
    // The raw format takes any bytes: with no compression around them,
    // none of the archive formats recognised what begins like one.
    if (archive_format(a) == ARCHIVE_FORMAT_RAW && archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE)
      throw DatabaseError("a damaged archive: it begins as a zip or 7z file and is none");
    if (!is_file(entry)) continue;
    const char* name = archive_entry_pathname(entry);
    name_ = name ? name : "";
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
      size_ = static_cast<std::uint64_t>(archive_entry_size(entry));
    // Known before the DAT is read, so that a file skipped in a directory
    // takes no names from the others. A gzip file of the DAT alone holds
    // one file by its nature.
    if (archive_format(a) != ARCHIVE_FORMAT_RAW && holds_several_files(bytes))
      throw UnknownFormatError("an archive of more than one file");
    if (archive_entry_is_data_encrypted(entry)) throw DatabaseError("the archive's " + name_ + " is encrypted");
    return;
  }
}

PackedFile::~PackedFile() = default;

std::size_t PackedFile::read(char* to, std::size_t n) {
  struct archive* a = state_->reader.get();
  const la_ssize_t got = archive_read_data(a, to, n);
  if (got < 0) throw DatabaseError("can't unpack " + name_ + " from the archive: " + reason_of(a));
  done_ += static_cast<std::uint64_t>(got);
  if (done_ > MAX_PACKED_FILE) throw DatabaseError(name_ + " in the archive unpacks to more than 1 GiB");
  return static_cast<std::size_t>(got);
}

}  // namespace shelvix
