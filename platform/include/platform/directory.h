// Work inside one open directory: its listing, the files in it and the
// renames between its names, all relative to the directory itself rather
// than to its path, so that a name swapped for a link after the listing
// can't lead anything out of the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"
#include "platform/hooks.h"
#include "platform/platform.h"

namespace shelvix::platform {

/// An open directory. Copies share one handle, which closes with the last
/// of them. Every operation may run on any thread at the same time.
class Directory {
 public:
  /// Opens the directory at `path`, following links: a source or
  /// destination directory as the user named it. What is opened stays the
  /// directory worked in, whatever its path leads to later (on Windows,
  /// where work goes by path, the open directory can't be renamed or
  /// removed meanwhile).
  static Result open(const std::string& path, Directory& out);
  /// Opens the subdirectory `name` of this directory; a link is refused,
  /// even one put in the name's place after the listing.
  Result open_subdirectory(std::string_view name, Directory& out) const;
  bool is_open() const { return native_ != nullptr; }

  /// The complete listing, as list_directory gives it.
  Result list(std::vector<DirEntry>& out) const;
  /// Whether anything holds `name`, following links.
  Existence query_exists(std::string_view name) const;
  /// True when both names lead to the same existing file, through links
  /// or as hard links of one file.
  bool same_file(std::string_view a, std::string_view b) const;
  /// Whether `name` itself is a symbolic link (on Windows, a symbolic
  /// link or a junction), whatever it leads to.
  bool is_symbolic_link(std::string_view name) const;
  /// What `name` leads to now, following links; nothing when it leads
  /// nowhere or can't be examined.
  std::optional<FileIdentity> identity(std::string_view name) const;
  /// Asks the system to start reading the regular file `name` into its
  /// cache, without waiting. Only a hint: anything else, and any failure,
  /// is ignored; no device is ever opened. Nothing on Windows, whose cache
  /// manager reads ahead within a file on its own.
  void advise_will_read(std::string_view name) const;
  /// Renames `from` to `to`, both in this directory, replacing `to` where
  /// the platform does so (POSIX).
  RenameResult rename_plain(std::string_view from, std::string_view to) const;
  /// Renames without ever replacing: TargetExists when something holds
  /// `to`. Where the file system has no no-replace rename (many network
  /// and FUSE file systems), a hard link under the new name and the
  /// removal of the old one, which fail the same way; only where it has
  /// no hard links either, a query for `to` followed by a plain rename.
  RenameResult rename_no_replace(std::string_view from, std::string_view to) const;
  /// Removes the file `name` itself (a link, not what it leads to); never
  /// a directory.
  Result remove_file(std::string_view name) const;

  /// The platform's handle, for the platform layer's own use.
  struct Native;
  const Native* native() const { return native_.get(); }

 private:
  std::shared_ptr<const Native> native_;
};

/// How many directories a walk may hold open at once, one per level, with
/// room left for the files it opens meanwhile (POSIX: the open-file limit
/// less a reserve).
std::size_t directory_handle_budget();

/// A regular file open for reading. Opening never runs the open routine of
/// a device, pipe or socket, whatever the name leads to by then.
class InputFile {
 public:
  InputFile();
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  /// Opens `name` in `dir`, through a link, if it leads to a regular file;
  /// std::errc::invalid_argument for anything else.
  Result open(const Directory& dir, std::string_view name) { return open_in(&dir, name); }
  /// Opens the file at `path` the same way: a file the user named, such
  /// as a catalogue. A named pipe is refused without waiting for a writer,
  /// also one put in the name's place while it is opened.
  Result open(const std::string& path) { return open_in(nullptr, path); }
  /// The size the file had when it was opened; reading stops there, so a
  /// file that grows meanwhile can't hold the run.
  std::uint64_t size() const { return size_; }
  /// Reads the next bytes, at most `n`; `got` is 0 at the end.
  Result read(unsigned char* to, std::size_t n, std::size_t& got);
  /// Reads the rest of the file into `buf`.
  Result read_all(Buffer& buf);
  /// Whether the last read_all had to wait for the device: false only
  /// when the whole content was in the system's cache already. True where
  /// the system can't tell (Windows, and POSIX systems other than Linux).
  bool waited() const { return waited_; }
  /// Goes to `offset` from the start (at most size()), where the next read
  /// begins: for readers of formats that keep their index at the end.
  Result seek(std::uint64_t offset);
  /// Where the next read begins.
  std::uint64_t position() const { return done_; }
  /// The identity of the file that was opened, as it was then: what its
  /// name may be compared with later, without a second look-up by name.
  /// Nothing when the file is not open or can't be examined.
  std::optional<FileIdentity> identity() const;

 private:
  struct Native;
  // Opens `name` in `dir`, or the path `name` when `dir` is null.
  Result open_in(const Directory* dir, std::string_view name);
  std::unique_ptr<Native> native_;
  std::uint64_t size_ = 0;
  std::uint64_t done_ = 0;
  bool waited_ = true;
};

/// What a copy is checked with before it takes its name.
struct CopyCheck {
  std::function<void(std::string_view piece)> written;  ///< each piece of content as it is written
  std::function<bool()> accept;                         ///< false keeps the copy from its name
};

/// Copies `name` in `dir` into the open directory `dest` under `dest_name`,
/// all or nothing: the bytes go into a new temporary file there, which
/// takes the name in one rename (replacing what held it) only when complete
/// and accepted by `check`. `content`, where given, is what is written
/// instead of the file's content read again. The copy gets the source's
/// permission bits, as the umask allows. Refuses (file_exists) when the
/// destination is the source itself; operation_canceled when `check`
/// refuses the copy.
Result copy_file_atomic(const Directory& dir, std::string_view name, const Directory& dest, std::string_view dest_name,
                        std::optional<std::string_view> content = std::nullopt, const CopyCheck& check = {});

/// Receives the next piece of a new file's content; false once a write
/// has failed (the rest is then pointless).
using PieceWriter = std::function<bool(std::string_view piece)>;
/// Produces a content by handing it to the writer piece by piece; returns
/// its own failure, if any (say, the source turned out damaged).
using FillFunction = std::function<Result(const PieceWriter& write)>;

/// Creates `dest_name` in the open directory `dest` from the bytes that
/// `fill` produces, all or nothing as copy_file_atomic: the new file takes
/// the name only when `fill` succeeded and every write did; otherwise the
/// temporary file is removed (also when `fill` throws) and the name keeps
/// what it held. `name` in `dir` is the file the content comes from (an
/// archive): the new file gets its permission bits, as the umask allows,
/// and it is never the destination (file_exists). Memory stays that of one
/// piece.
Result write_file_atomic(const Directory& dir, std::string_view name, const Directory& dest, std::string_view dest_name,
                         const FillFunction& fill);

}  // namespace shelvix::platform
