// A DAT file loaded as a catalogue document: the shape a YAML catalogue
// has (one folder entry whose `Files` hold file entries with `Name`,
// `Longname`, `size` and the digests), so that the index, the engine and
// the "No SHA1 in:" report treat both alike.
#pragma once

#include <optional>
#include <string>

#include "catalogue/dat.h"
#include "catalogue/document.h"
#include "catalogue/naming.h"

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

/// The DAT file at `path` as a document, or nullopt when its first bytes
/// say YAML or it is no regular file (the YAML loader then has its say).
/// Throws UnknownFormatError for XML of another kind, EmptyCatalogueError
/// for a DAT with no file entry, DatabaseError for a DAT that can't be
/// read. With `threads` of 2 or more the file is read
/// on a thread of its own while the document is built (see relay_dat);
/// the document and any failure are the same as with one.
///
/// Given an `index`, the DAT's entries are indexed as they are made, as
/// building the index over the finished document would index them; the
/// caller then sets the index's node array (DigestMap::set_nodes) once the
/// document is where it stays.
std::optional<DatDocument> read_dat_file(const std::string& path, NameRegistries& names, unsigned threads = 1,
                                         HashIndex* index = nullptr);

/// A DAT already in memory as a document (`text` is the whole file);
/// `threads` and `index` as for read_dat_file.
DatDocument read_dat_text(std::string_view text, NameRegistries& names, unsigned threads = 1,
                          HashIndex* index = nullptr);

}  // namespace shelvix
