// The catalogue of known ROM images: the built-in one or the user's, its
// hash index, and the lookup of a file's content.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/digest_map.h"
#include "catalogue/digests.h"
#include "catalogue/document.h"

namespace shelvix::platform {
class Buffer;
}

namespace shelvix {

/// The built-in catalogue's YAML text, data/catalogue.yaml, embedded at
/// build time in the library shelvix_catalogue_text, for the tests and
/// benchmarks that parse it. The programs don't link it: they load the
/// built-in catalogue from its image (open_database with no path).
extern const std::string_view DATABASE;

/// Any failure to load a catalogue: unreadable, not YAML, or not shaped
/// like a catalogue. Front ends turn it into "Database open error!".
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Digest maps by algorithm, in the order `crc32`, `md5`, `sha1`. Entries
/// point into the document they were built from and live as long as it.
/// A YAML catalogue's CRC-32 is looked up alone (`crc32`); a DAT's together
/// with the size it gives (`crc32_sized`), since CRC-32 alone collides
/// among tens of thousands of entries.
struct HashIndex {
  DigestMap<std::uint32_t> crc32;
  DigestMap<SizedCrc> crc32_sized;
  DigestMap<std::string_view> md5;
  DigestMap<std::string_view> sha1;
};

/// The file that a run of a loaded catalogue's nodes came from: those
/// from `first_node` up to the next origin's.
struct Origin {
  std::uint32_t first_node = 0;
  std::string file;  ///< the file's name (no directory)
};

/// A loaded catalogue: the document and the index over its file entries.
/// The index points into the document's arrays, which a move keeps in
/// place; the two can't be copied.
struct Catalogue {
  Document document;
  HashIndex index;
  /// The files it was loaded from, in the order of their nodes: one for a
  /// user catalogue, one per catalogue file of a directory, none for the
  /// built-in catalogue or text loaded by load_catalogue.
  std::vector<Origin> origins;
};

/// The name of the file that `node`, of `cat`'s document, came from
/// (an entry found by find_by_hash, a folder entry); empty when `cat`
/// has no origins.
std::string_view origin_of(const Catalogue& cat, const Node& node);

/// Receives one line of output that is not a log line ("No SHA1 in: ...").
/// A line is complete: the front end writes it as it is.
using MessageSink = std::function<void(std::string_view)>;

/// Parses catalogue text and indexes its file entries. When `report` is
/// given, it receives a "No SHA1 in:" line for each file entry of a folder
/// entry whose `sha1` counts as empty. Throws DatabaseError.
Catalogue load_catalogue(std::string_view text, const MessageSink& report = {});

/// Loads a user catalogue from the text of its file, read into `text`,
/// which it changes (line ends become LF in place): the text must be
/// UTF-8; no text at all means the built-in catalogue. `path` names the
/// file in error messages; `report` as for load_catalogue. This is
/// open_database after the read, for callers that hold the text already.
/// Throws DatabaseError.
Catalogue load_user_catalogue(platform::Buffer& text, const std::string& path, const MessageSink& report = {});

/// Loads the user catalogue at `path`, used exactly as given, or the
/// built-in one when `path` is empty; a user catalogue of zero bytes also
/// means the built-in one. The file may be YAML, a Logiqx XML or
/// clrmamepro DAT, a software list or the openMSX software database, told
/// apart by their first bytes. A DAT that yields no file entry fails
/// (EmptyCatalogueError). A directory loads every such file in it (not
/// below it), in name order, as one catalogue: a later file wins for a
/// digest that several list. Its files of no known format, and its DATs
/// with no entry, are skipped and named in one line to `warn`; a file that
/// can't be read is skipped with a line of its own, which gives the reason.
/// `report` gets the "No SHA1 in:" lines of YAML catalogues as for
/// load_catalogue; a DAT's entries without SHA-1, which arcade DATs have
/// by the ten thousand, are counted instead, in one line to `warn` per
/// file: `shelvix: 34143 entries of "NAME" have no SHA-1; they match by
/// CRC-32 and size or MD5`.
/// With `threads` of 2 or more, a DAT is read on a thread of its own while
/// its entries are built on the calling one; the catalogue, the lines and
/// any failure are the same as with one thread.
/// Throws DatabaseError, also for a directory with no catalogue in it.
Catalogue open_database(const std::string& path, const MessageSink& report = {}, const MessageSink& warn = {},
                        unsigned threads = 1);

/// The file entry whose digest matches `content`, or null. Digests are
/// tried in the order crc32, md5, sha1; an algorithm with no entries is
/// not computed. A CRC-32 that both maps hold finds the later entry.
const Node* find_by_hash(const HashIndex& index, std::string_view content);

/// The digests a lookup in `index` needs: those whose map is not empty.
DigestSet needed_digests(const HashIndex& index);

/// The same lookup as find_by_hash, over digests computed beforehand (of a
/// content that streamed past): the first of crc32, md5, sha1 that is
/// listed wins. `digests` must hold every digest of needed_digests(index).
const Node* find_by_digests(const HashIndex& index, const Digests& digests);

}  // namespace shelvix
