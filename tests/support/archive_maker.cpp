/*
 * Builds an archive in memory by driving libarchive's writer, whose output callback appends to a
 * string. make_archive first sets format, filter and options by kind, then opens the writer,
 * writes a header and any data for each member, and closes it; libarchive needs that order. The
 * writer's status codes go through check, which turns failures into exceptions. can_make tells
 * beforehand whether the linked library has the compressor a kind needs.
 */
#include "archive_maker.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

#include "platform/utf8_locale.h"

namespace shelvix::test {
namespace {

struct WriterFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

// `out` is the string given to archive_write_open as client data. Returning the full size tells
// libarchive that the whole block was taken.
la_ssize_t append(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// Status codes fall as severity rises, so ARCHIVE_OK and ARCHIVE_WARN pass, while ARCHIVE_FAILED
// and ARCHIVE_FATAL throw.
void check(struct archive* a, int status) {
  if (status < ARCHIVE_WARN) throw std::runtime_error(std::string("libarchive: ") + archive_error_string(a));
}

}  // namespace

// The version functions give null when libarchive was built without that library. Plain SevenZip
// counts as possible in any case, because it leaves the choice of method to libarchive.
bool can_make(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::SevenZipLzma:
    case ArchiveKind::SevenZipLzma2:
    case ArchiveKind::Xz:
      return archive_liblzma_version() != nullptr;
    case ArchiveKind::Bz2:
      return archive_bzlib_version() != nullptr;
    case ArchiveKind::Zst:
      return archive_libzstd_version() != nullptr;
    default:
      return true;
  }
}

std::string make_archive(ArchiveKind kind, const std::vector<ArchiveMember>& members, const std::string& passphrase) {
  // libarchive reads the names set below in the current locale, so this object has to live through
  // the whole member loop.
  const platform::ThreadUtf8Locale utf8;
  std::unique_ptr<struct archive, WriterFree> writer(archive_write_new());
  struct archive* a = writer.get();
  switch (kind) {
    case ArchiveKind::Zip:
      check(a, archive_write_set_format_zip(a));
      // An empty passphrase leaves the zip unencrypted; the other kinds don't look at it.
      if (!passphrase.empty()) {
        check(a, archive_write_set_options(a, "zip:encryption=zipcrypt"));
        check(a, archive_write_set_passphrase(a, passphrase.c_str()));
      }
      break;
    case ArchiveKind::SevenZip:
      check(a, archive_write_set_format_7zip(a));
      break;
    case ArchiveKind::SevenZipLzma:
    case ArchiveKind::SevenZipLzma2:
      check(a, archive_write_set_format_7zip(a));
      check(a, archive_write_set_format_option(a, "7zip", "compression",
                                               kind == ArchiveKind::SevenZipLzma ? "lzma1" : "lzma2"));
      break;
    case ArchiveKind::TarGz:
      check(a, archive_write_set_format_pax_restricted(a));
      check(a, archive_write_add_filter_gzip(a));
      break;
    case ArchiveKind::Gz:
      // The raw format adds no container of its own, so the output is just the member's bytes
      // passed through the filter.
      check(a, archive_write_set_format_raw(a));
      check(a, archive_write_add_filter_gzip(a));
      break;
    case ArchiveKind::Xz:
      check(a, archive_write_set_format_raw(a));
      check(a, archive_write_add_filter_xz(a));
      break;
    case ArchiveKind::Bz2:
      check(a, archive_write_set_format_raw(a));
      check(a, archive_write_add_filter_bzip2(a));
      break;
    case ArchiveKind::Zst:
      check(a, archive_write_set_format_raw(a));
      check(a, archive_write_add_filter_zstd(a));
      break;
  }
  // Every byte goes out as it is written: no padding to tape blocks.
  check(a, archive_write_set_bytes_per_block(a, 1));
  std::string out;
  check(a, archive_write_open(a, &out, nullptr, append, nullptr));
  for (const ArchiveMember& m : members) {
    std::unique_ptr<struct archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), m.name.c_str());
    archive_entry_set_perm(entry.get(), 0644);
    // A fixed time keeps the clock of the test run out of the archive.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    if (m.directory) {
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
    } else if (m.symlink) {
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), m.content.c_str());
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      // The size must be known before the header is written, since the header carries it.
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(m.content.size()));
    }
    check(a, archive_write_header(a, entry.get()));
    // Directories and links are complete with their header, and an empty file has no bytes to
    // send.
    if (!m.directory && !m.symlink && !m.content.empty() &&
        archive_write_data(a, m.content.data(), m.content.size()) != static_cast<la_ssize_t>(m.content.size()))
      check(a, ARCHIVE_FATAL);
  }
  // Closing writes what can only come last, such as a zip's central directory, so `out` is
  // incomplete until then.
  check(a, archive_write_close(a));
  return out;
}

}  // namespace shelvix::test
