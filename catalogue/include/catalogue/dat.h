// Reading the catalogues that collectors keep: Logiqx XML DAT files (under
// a `datafile` or `mame` root), clrmamepro text DAT files, software lists
// and the openMSX software database. The readers hand each game, with its
// files, to a sink as it is read, so that a file of any size streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"

namespace shelvix {

/// What the first bytes of a catalogue file say it is. After a byte-order
/// mark and blanks, `<` starts XML and a `clrmamepro (` or `emulator (`
/// header a clrmamepro DAT; anything else is YAML. No text that loads as a
/// YAML catalogue starts either way.
enum class TextFormat { Yaml, Xml, Clrmamepro };
TextFormat sniff_format(std::string_view head);

/// The kind of DAT, known once its root (or header) has been read.
enum class DatKind { Logiqx, Clrmamepro, SoftwareList, SoftwareDb };

/// The kind of XML DAT whose root element is `name`: `datafile` and `mame`
/// (Logiqx), `softwarelist`, `softwaredb`; nothing for any other root.
std::optional<DatKind> xml_dat_kind(std::string_view name);

/// Whether a catalogue file that begins with `head` may load: a YAML
/// sequence, an XML DAT of a known kind, a clrmamepro DAT, an archive
/// (which may hold a DAT) or an empty file (the built-in catalogue). False
/// only where the head shows it can't; what the head can't tell counts as
/// true. `whole`: the head is the whole file.
bool may_be_catalogue(std::string_view head, bool whole);

/// What the first bytes of the file at `path` tell of it, read as the
/// loader opens and reads them (at most 64 KiB; pipes and devices are
/// refused unread).
struct CatalogueHead {
  /// The platform's reason where the file can't be opened or read:
  /// std::errc::invalid_argument for what is no regular file.
  platform::Result read;
  bool may_be_catalogue = true;  ///< see may_be_catalogue
};
CatalogueHead check_catalogue_head(const std::string& path);

/// An XML file whose root is none of the kinds above, or that ends or
/// breaks before any element: in a directory of catalogues, a file that
/// is skipped rather than one that fails the load.
class UnknownFormatError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

/// A DAT of a known kind that yields no file entry: an empty catalogue
/// would leave every file "not in database" with no word why. Skipped in
/// a directory, as a file of no known format is.
class EmptyCatalogueError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

/// One file of a game as the DAT lists it. Digests are kept only when
/// well-formed: `md5` and `sha1` as lower-case hexadecimal, else empty.
struct DatRom {
  std::string name;  ///< a file name (Logiqx, clrmamepro), a chip label (software lists), empty (software database)
  std::uint64_t size = 0;
  bool has_size = false;
  bool size_unreadable = false;  ///< a size was given that can't be read (no number, past 64 bits)
  std::uint32_t crc32 = 0;
  bool has_crc32 = false;
  std::string md5;
  std::string sha1;
  std::string status;    ///< "", "good", "baddump", "nodump" or "verified"
  std::string loadflag;  ///< software lists: "continue", "fill", "reload", "ignore", ...
  std::string mapper;    ///< software database: the dump's `type`
  std::string remark;    ///< software database: the dump's `remark` ("Zemina Hack")
  /// Software database: what a dump that is no original is, from its
  /// `<original value="false">` ("Hack or Bootleg"); empty for an original.
  std::string not_original;
};

/// One game (machine, software, set) with its files.
struct DatGame {
  std::string name;         ///< the short name (attribute `name`), if any
  std::string cloneof;      ///< software lists and Logiqx: the parent's name
  std::string description;  ///< the title with its region and variant words (software database: `title`)
  std::string year;
  std::string publisher;                                      ///< `manufacturer`, `publisher` or `company`
  std::string country;                                        ///< software database
  std::vector<std::pair<std::string, std::string>> info;      ///< software lists: `<info name value>`
  std::vector<std::pair<std::string, std::string>> features;  ///< software lists: `<feature>` of every part
  std::vector<DatRom> roms;
};

/// A DAT's own description of itself.
struct DatHeader {
  std::string name;
  std::string description;
};

/// Receives what a reader reads, in file order.
class DatSink {
 public:
  virtual ~DatSink() = default;
  /// Called once, before the first game.
  virtual void begin(DatKind kind, const DatHeader& header) = 0;
  virtual void game(const DatGame& game) = 0;
};

/// Fills `buffer` with up to `size` further bytes and returns how many; 0
/// at the end. Throws DatabaseError when reading fails.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;

/// A source of the bytes of `text`, which must outlive it.
ByteSource bytes_of(std::string_view text);

/// The deepest nesting of elements or blocks a DAT may have; the formats
/// need five.
inline constexpr int MAX_DAT_NESTING = 64;

/// The longest piece of XML markup a DAT may hold, in bytes: a tag with
/// its attributes, a comment, a processing instruction, a declaration or
/// an entity reference. A DAT's longest tags take a few hundred bytes.
inline constexpr std::size_t MAX_XML_MARKUP = std::size_t{1} << 20;

/// Reads an XML DAT of any of the three XML kinds from `source`. Never
/// fetches anything, refuses entity declarations. Throws
/// UnknownFormatError for another root or for text that is no XML before
/// its first element (a DTD, say), DatabaseError for text that is not
/// well-formed XML after that, nests deeper than MAX_DAT_NESTING or holds
/// markup longer than MAX_XML_MARKUP (refused before the parser sees it). With
/// `threads` of 2 or more, expat parses on a thread of its own while the
/// games are made and handed to `sink` on the calling thread; the calls
/// `sink` receives and the failure are the same as with one thread, and
/// no thread outlives the call.
void read_xml_dat(const ByteSource& source, DatSink& sink, unsigned threads = 1);

/// Reads a clrmamepro DAT from `source`, a piece at a time. Throws
/// DatabaseError for a file that ends inside a string or a block, nests
/// deeper than MAX_DAT_NESTING, or holds a word or string longer than
/// MAX_XML_MARKUP.
void read_clrmamepro(const ByteSource& source, DatSink& sink);

}  // namespace shelvix
