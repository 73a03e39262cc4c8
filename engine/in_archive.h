// ROMs inside archives: which of an archive's members the catalogue knows,
// what each log line stands for, and the extraction of a member.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/digests.h"
#include "platform/directory.h"
#include "platform/file_identity.h"

namespace shelvix {

class DigestPipe;
class DigestingReader;
struct HashIndex;
struct Node;

namespace archive {

/// What the log says about an archive: one item per line.
struct Item {
  enum Kind {
    NotInCatalogue,  ///< "not in database: "
    Unreadable,      ///< "ERROR: can't open file "
    Known,           ///< a member the catalogue knows
  } kind = NotInCatalogue;
  /// The member's name as libarchive reads it from the archive (which
  /// turns a zip's "\\" into "/"), in UTF-8 where the archive says its
  /// names are (and not otherwise), or "(file N: name unreadable)" for a
  /// name that can't be read or is empty; empty only when the item is the
  /// archive itself. Never used as a path.
  std::string member;
  bool whole = false;           ///< Known: the archive holds only this file and stands for it
  const Node* entry = nullptr;  ///< Known: its catalogue entry
  std::size_t ordinal = 0;      ///< Known: its place among the archive's files, for Extractor
  Digests digests;              ///< Known: what was identified, for checking a copy
  std::string error;            ///< Unreadable: the archive library's own words, when it gave them
};

/// An archive's items in member order, or nothing when the content is no
/// archive that this module reads.
struct Plan {
  bool is_archive = false;
  std::vector<Item> items;
  /// The extension a file of this format usually has (".zip", ".7z",
  /// ".gz", ...), for a renamed archive whose own name has none.
  std::string usual_extension;
};

/// The most files of one archive that are looked at, and the most bytes
/// their names may take together, so that the plan stays small whatever
/// the archive holds. Reading stops there, as at a damaged member.
inline constexpr std::size_t MAX_MEMBERS = 100'000;
inline constexpr std::size_t MAX_NAME_BYTES = std::size_t{16} << 20;

/// Where an archive's bytes are: the file `name` in `dir`, and, when the
/// whole file is in memory already, its content (`in_memory`), read from
/// there instead. A file that is not in memory is read through the
/// platform's open file, with seeks where the format wants them (7z and
/// zip keep their index at the end), in pieces.
struct Source {
  const platform::Directory& dir;
  std::string_view name;
  std::optional<std::string_view> in_memory;
};

/// Reads the archive `source` and decides its log lines. Formats: zip,
/// 7z, tar and RAR, each possibly compressed, and a single file compressed
/// with gzip, bzip2, xz or zstd, whatever its content (a tar that ends
/// before its first member is taken for such a file, or for a plain file,
/// since its end marker is just 512 zero bytes); anything else is no
/// archive. Only regular
/// files are digested (nested archives are not opened), each in one pass
/// as it decompresses. The items:
/// - no member known and nothing unreadable: one NotInCatalogue item for
///   the archive; something unreadable (an encrypted or damaged member, a
///   damaged archive): one Unreadable item for the archive;
/// - exactly one file, known: one Known item with `whole` set;
/// - otherwise: one item per file, and when reading stopped early, an
///   Unreadable item for the archive after them.
/// The members' digests are computed by `pipe` (on its thread, if it has
/// one, while the next member decompresses), or on the caller's thread
/// when it is null. Throws what Digester throws.
Plan plan(const Source& source, const HashIndex& index, DigestPipe* pipe = nullptr);

/// The digests of an archive file as a whole, computed from the reads that
/// plan_and_digest() makes for its members.
struct Whole {
  /// Whether the file could be opened and read to its end, and why not.
  platform::Result read;
  Digests digests;                                 ///< when read: of every byte up to the size the file had when opened
  std::optional<platform::FileIdentity> identity;  ///< of the file opened
};

/// What plan_and_digest() found: the file's own digests, and its plan or
/// why planning failed.
struct PlannedWhole {
  Whole whole;
  std::optional<Plan> plan;       ///< nothing when planning threw
  std::exception_ptr plan_error;  ///< what it threw
};

/// An archive's files as reading it found them, before anything is looked
/// up: what plan() decides the items from once a catalogue is there.
struct Members {
  bool is_archive = false;
  /// In member order: NotInCatalogue, with the digests computed, or
  /// Unreadable; bounded by MAX_MEMBERS and MAX_NAME_BYTES.
  std::vector<Item> files;
  bool unreadable = false;      ///< a file could not be read
  bool broken = false;          ///< reading stopped before the end
  std::string error;            ///< libarchive's words for the first failure
  std::string usual_extension;  ///< as Plan's
};

/// The plan that plan() gives for `index`, from files digested for every
/// digest that needed_digests(index) names (and no other).
Plan plan_of(Members members, const HashIndex& index);

/// What read_and_digest() found: the file's own digests, and its files or
/// why reading them failed.
struct ReadWhole {
  Whole whole;
  std::optional<Members> members;  ///< nothing when reading threw
  std::exception_ptr error;        ///< what it threw
};

/// plan_and_digest() with no catalogue: the members and the file as a
/// whole are digested for `wanted`, and nothing is looked up. Once `stop`
/// is requested, reading ends at the next piece and the file is not read
/// to its end for its digests: what it gives then is for nothing (the
/// file reads as failed). Throws only what the whole file's Digester
/// throws.
ReadWhole read_and_digest(const Source& source, DigestSet wanted, DigestPipe& members, DigestingReader& whole,
                          std::stop_token stop = {});

/// plan() for a file not in memory (`source.in_memory` empty), with the
/// file's own digests (`wanted`) computed from the same reads, so that the
/// file is read once: `whole` reads it for the archive library, on its
/// thread, and digests what it reads in order there; only what the
/// library passed over (7z and zip read their index at the end first) or
/// left unread (it stopped early, failed, or the archive is damaged) is
/// read once more, or for the first time, for the digests alone. They are
/// exact whatever the library did, also when planning throws. `members`
/// digests the members, as plan()'s `pipe`. Throws only what the whole
/// file's Digester throws.
PlannedWhole plan_and_digest(const Source& source, const HashIndex& index, DigestPipe& members, DigestingReader& whole,
                             DigestSet wanted);

/// Whether `head`, a file's first bytes, begins as an archive of a format
/// that plan() reads: the signature of zip, 7z, RAR, gzip, bzip2, xz,
/// zstd or tar. Only a guide to scheduling: plan() alone decides what is
/// an archive (a zip behind a program, say, passes plan() and not this).
bool begins_like_archive(std::string_view head);

/// Whether plan() might find `content`, a whole file, to be an archive:
/// false only where every reader it sets up would leave the content a
/// plain file, so that plan() need not be asked. Looks at its first 512
/// bytes and its last 16 KiB.
bool may_be_archive(std::string_view content);

/// The log path of a member: the archive's log path, "//", and the member
/// name as Item holds it. Log paths of files never hold
/// "//", so the first one in a line marks where the archive ends.
std::string member_path(std::string_view archive_shown, std::string_view member);

/// The name an archive takes when it stands for a known file: the
/// catalogue name with its extension replaced by the archive's own (the
/// last one, or the two of ".tar.gz" and the like), or by
/// `usual_extension` when the archive's name has none.
std::string archive_name(std::string_view catalogue_name, std::string_view archive_file_name,
                         std::string_view usual_extension);

/// Extracts Known members of one archive, in member order, each read once
/// more from the compressed bytes.
class Extractor {
 public:
  /// `source` and what it refers to must outlive the Extractor.
  explicit Extractor(const Source& source);
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  /// Writes the member `item` into the directory `dest`, all or nothing: the file takes
  /// the name only when the member decompressed completely and its digests
  /// are those the item was identified by; never over the archive itself.
  /// It gets the archive's permission bits. Members must be asked for in
  /// increasing order.
  platform::Result copy(const Item& item, const platform::Directory& dest, std::string_view dest_name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace archive
}  // namespace shelvix
