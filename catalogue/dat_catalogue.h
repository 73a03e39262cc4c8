// A DAT file loaded as a catalogue document: the shape a YAML catalogue
// has (one folder entry whose `Files` hold file entries with `Name`,
// `Longname`, `size` and the digests), so that the index, the engine and
// the "No SHA1 in:" report treat both alike.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/dat.h"
#include "catalogue/document.h"
#include "catalogue/naming.h"
#include "platform/directory.h"

namespace shelvix {

/// The names handed out so far in one load, so that the short names of
/// several DAT files in one directory stay unique together.
struct NameRegistries {
  naming::NameRegistry short_names;
  naming::NameRegistry long_names;
};

/// A DAT as a catalogue document, and what its report needs.
struct DatDocument {
  Document document;
  std::size_t without_sha1 = 0;  ///< the file entries that have no SHA-1
};

/// One catalogue file, open for reading through the platform layer, with
/// its first bytes read. Every catalogue file, named on its own or met in
/// a directory, whatever its format, is read through one of these: it is
/// opened without ever waiting on a pipe or running a device's open, its
/// kind is checked on what was opened (a regular file only), and on
/// Windows it is reached however long its path.
struct CatalogueFile {
  platform::InputFile file;
  std::string path;  ///< the file as messages name it
  std::string head;  ///< its first bytes (64 KiB at most), which tell its format
};

/// Opens the catalogue file at `path` into `out` and reads its head. The
/// platform's reason when it can't: std::errc::invalid_argument for what
/// is no regular file.
platform::Result open_catalogue_file(const std::string& path, CatalogueFile& out);
/// The same for the file `name` in the open directory `dir`; `path` is how
/// messages name it.
platform::Result open_catalogue_file(const platform::Directory& dir, std::string_view name, const std::string& path,
                                     CatalogueFile& out);

/// The reason of a failed open or read as a message shows it.
std::string reason_of(const platform::Result& failed);

/// Reads the rest of `file` into `buf`, after its head: its whole text.
platform::Result read_text(CatalogueFile& file, platform::Buffer& buf);

/// The smallest DAT file that is parsed on a thread of its own. A thread
/// started and handed over to for every small file costs more than it
/// saves: a directory of thousands of small DATs took two and a half to
/// five times as long with the second thread as without it, while a 16 MB
/// DAT loads in 0.7 of its one-thread time where a core is free. A packed
/// DAT counts for eight times its packed size.
inline constexpr std::uint64_t THREADED_DAT_BYTES = std::uint64_t{1} << 20;

/// The DAT `file` as a document, read from where its head ends, or nullopt
/// when its head says YAML (the YAML loader then has its say). A DAT
/// packed alone in a zip, 7z or gzip file is read as it unpacks. Throws
/// UnknownFormatError for XML of another kind or an archive that holds no
/// DAT, EmptyCatalogueError for a DAT with no file entry, DatabaseError
/// for a DAT that can't be read. With `threads` of 2 or more a file of
/// THREADED_DAT_BYTES or more is read on a thread of its own while the
/// document is built (see relay_dat); the document and any failure are the
/// same as with one.
///
/// Given an `index`, the DAT's entries are indexed as they are made, as
/// building the index over the finished document would index them; the
/// caller then sets the index's node array (DigestMap::set_nodes) once the
/// document is where it stays.
std::optional<DatDocument> read_dat_file(CatalogueFile& file, NameRegistries& names, unsigned threads = 1,
                                         HashIndex* index = nullptr);

/// A small DAT read before its turn, on another thread: what its reader
/// gave, and how the read ended, for read_read_ahead_dat to build the
/// document from at the file's turn, with the names taken by then.
struct ReadAheadDat {
  TextFormat format = TextFormat::Xml;
  bool begun = false;
  DatKind kind = DatKind::Logiqx;
  DatHeader header;
  std::vector<DatGame> games;
  std::exception_ptr error;  ///< what ended the read, when it failed
};

/// Whether `file`, opened by open_catalogue_file, can be read ahead: a
/// DAT (neither YAML nor packed) whose head holds the whole file.
bool may_read_ahead(const CatalogueFile& file);

/// Reads the DAT in `file`'s head, which may_read_ahead accepted, into
/// `out`, on any thread; what ends the read goes into `out.error`.
void read_dat_ahead(const CatalogueFile& file, ReadAheadDat& out);

/// read_dat_file for a file read ahead into `dat`: the same document, and
/// the same exceptions at the same game.
DatDocument read_read_ahead_dat(const ReadAheadDat& dat, NameRegistries& names);

/// A DAT already in memory as a document (`text` is the whole file);
/// `threads` and `index` as for read_dat_file.
DatDocument read_dat_text(std::string_view text, NameRegistries& names, unsigned threads = 1,
                          HashIndex* index = nullptr);

}  // namespace shelvix
