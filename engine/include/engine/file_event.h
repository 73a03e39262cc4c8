// What the engine reports of each file it handles: one value per file,
// from which every front end takes what it shows (the log line, the
// counts, a reason on standard error), so that none parses text back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace shelvix {

struct Node;

/// What became of one file, as the counts see it.
enum class Outcome {
  ReadError,       ///< "ERROR: can't open file "
  NotInCatalogue,  ///< "not in database: "
  Found,           ///< a test run's "found: ", and a known member left in its archive
  Renamed,
  Copied,
  AlreadyNamed,   ///< "already have correct name: ", "name is ok: "
  AlreadyExists,  ///< "already exists: ": another file has the name
  Error,          ///< a found file whose rename or copy failed, or whose entry has no name
};

/// One file handled: what happened, the paths involved, the catalogue
/// entry matched and, for a failure, why. Paths are as the file system
/// and the catalogue give them, not yet escaped for showing.
struct FileEvent {
  /// Which of the log's forms the file takes; each belongs to one Outcome.
  enum class Kind {
    Unreadable,      ///< "ERROR: can't open file SRC"
    NotInCatalogue,  ///< "not in database: SRC"
    Found,           ///< "found: SRC => NAME" (test run)
    InArchive,       ///< "in archive, not renamed: SRC => NAME"
    Copied,          ///< "SRC -> NAME"
    CopyFailed,      ///< "ERROR: can't copy file SRC => NAME"
    Renamed,         ///< "SRC => DIR/NAME"
    MoveFailed,      ///< "ERROR: can't move file SRC => DIR/NAME"
    AlreadyExists,   ///< "already exists: DIR/NAME"
    AlreadyNamed,    ///< "already have correct name: DIR/NAME"
    NameIsOk,        ///< "name is ok: DIR/NAME" (overwrite mode)
    NoName,          ///< "ERROR: no KEY in database entry for file SRC"
  };
  Kind kind = Kind::NotInCatalogue;

  /// The source directory the walk started from, as the front end gave it.
  std::string base;
  /// The file's directory below `base`: names joined by the platform's
  /// separator, empty for `base` itself.
  std::string dir;
  /// The file's name in `dir`; for a member, the archive's name.
  std::string name;
  /// A file inside the archive `name`, as the archive names it; empty for
  /// a file of its own and for the archive as a whole.
  std::string member;
  /// The archive holds `member` alone and stands for it: the log names
  /// the archive, and a rename renames the archive.
  bool whole = false;
  /// The name the file gets or would get: the catalogue's name, or for an
  /// archive that stands for one file that name with the archive's
  /// extension. Empty where no name was chosen.
  std::string new_name;
  /// Copy mode: the destination directory, as given.
  std::string dest_dir;
  /// The catalogue entry that the content matched; null where none did.
  /// It lives as long as the catalogue.
  const Node* entry = nullptr;
  /// NoName: the key the entry lacks ("Name" or "Longname").
  std::string_view key;
  /// Why a failure failed, where the system said: the error of the open,
  /// rename or copy.
  std::error_code reason;
  /// Why, in words, where the cause was no system error: the archive
  /// library's own message, a name that can't be a file name, ...
  std::string reason_text;

  Outcome outcome() const;
};

/// Receives each file's event on the engine's thread, once per file, in
/// the order of handling. An exception it throws ends the run: it leaves
/// main_rename once the file in hand is finished.
using EventSink = std::function<void(const FileEvent& event)>;

}  // namespace shelvix
