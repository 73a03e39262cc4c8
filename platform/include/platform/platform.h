// Everything that differs between Windows and POSIX file systems: path
// separators, directory listings with entry kinds, whole-file reads that
// refuse special files, renames with and without replacing, and the
// all-or-nothing copy. Paths are UTF-8 text on every platform.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/large_memory.h"

namespace shelvix::platform {

/// The outcome of a file operation: success, or the reason it failed.
struct [[nodiscard]] Result {
  std::error_code error;

  bool ok() const { return !error; }
  explicit operator bool() const { return ok(); }
  static Result failed(std::errc e) { return {std::make_error_code(e)}; }
  /// The reason that errno holds now.
  static Result from_errno();
};

#ifdef _WIN32
inline constexpr char SEP = '\\';
#else
inline constexpr char SEP = '/';
#endif

/// True for the primary separator and, on Windows, the alternative '/'.
bool is_separator(char c);

/// A source directory as the user typed it, without one trailing
/// separator. At most one character goes, and empty text stays empty. A
/// root ("/"; on Windows also "\\", "D:\\" and "D:/") keeps its separator:
/// without it, it would name no directory, or the current directory of a
/// drive.
std::string without_trailing_separator(std::string_view text);

/// `path` made absolute against the current directory, without resolving
/// links; as it is when it can't be (the current directory is gone).
std::string absolute_path(const std::string& path);

/// The path that UTF-8 text names, and back. Bytes that are not UTF-8 pass
/// unchanged on POSIX, where names are byte strings.
std::filesystem::path to_path(std::string_view text);
std::string from_path(const std::filesystem::path& path);

enum class EntryKind {
  Directory,      ///< a directory, not reached through a link
  DirectoryLink,  ///< a symbolic link that leads to a directory
  File,           ///< anything else: files, links to them, broken links, special files
};

struct DirEntry {
  std::string name;
  EntryKind kind;
};

/// Reads the complete listing of `dir` in the file system's order into
/// `out` (cleared first). Fails when the directory can't be listed or the
/// listing fails part of the way; `out` is then meaningless.
Result list_directory(const std::string& dir, std::vector<DirEntry>& out);

/// A growable byte buffer that keeps its capacity between files, so that
/// reading a collection allocates only when a larger file comes along. Its
/// memory comes from allocate_large.
class Buffer {
 public:
  const unsigned char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }
  /// Makes room for `n` bytes; false when memory can't be had.
  bool reserve(std::size_t n);
  /// Doubles the room while keeping the first `kept` bytes, for a file
  /// that turns out larger than its size said; false when memory can't be
  /// had (the old content stays).
  bool grow_keeping(std::size_t kept);
  unsigned char* raw() { return data_.get(); }
  std::size_t capacity() const { return capacity_; }
  void set_size(std::size_t n) { size_ = n; }
  /// Gives the memory back (after an unusually large file).
  void release();

 private:
  std::unique_ptr<unsigned char[], LargeRelease> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

/// Reads the whole file at `path` into `buf`. Fails, without blocking, for
/// anything that is not a regular file (or a link to one): named pipes,
/// sockets and devices are never read (std::errc::invalid_argument). Fails
/// when memory runs out.
Result read_file(const std::string& path, Buffer& buf);

enum class Existence { Missing, Present, Unknown };

/// Whether anything exists at `path`, following links. Unknown when the
/// file system can't tell (for instance for a name it refuses).
Existence query_exists(const std::string& path);

/// What a path names, as far as a front end's warnings care.
enum class FileKind {
  Missing,    ///< nothing: the name, or a folder on the way, does not exist
  Directory,  ///< a directory, or a link to one
  Other,      ///< anything else: a file, a link to one, a device, ...
  Unknown,    ///< the file system can't tell (no permission on the way, a name it refuses, ...)
};

/// What `path` names, following links. One query of the file's
/// attributes: nothing is opened or read, so it is cheap enough to ask
/// at every key typed.
FileKind file_kind(const std::string& path);

/// Whether the file at `path` can be opened for reading, as read_file
/// opens it (special files are refused with std::errc::invalid_argument).
/// Opens and closes it; reads nothing.
Result check_readable(const std::string& path);

struct [[nodiscard]] RenameResult {
  enum Outcome { Done, TargetExists, Failed } outcome = Failed;
  std::error_code error;  ///< the reason, for TargetExists and Failed
};

/// A rename that replaces an existing file at `to` (on Windows too, whose
/// plain rename would refuse it).
RenameResult rename_plain(const std::string& from, const std::string& to);

/// A rename that never replaces: TargetExists when something holds `to`.
/// Falls back to the plain rename only where the file system lacks a
/// no-replace rename.
RenameResult rename_no_replace(const std::string& from, const std::string& to);

/// True when both paths name the same existing file (through links, other
/// spellings or hard links).
bool same_file(const std::string& a, const std::string& b);

/// Text in the system's legacy ("ANSI") code page as UTF-8: on Windows,
/// for files written before UTF-8 was the rule; nullopt where the bytes
/// are not text of that code page, and always on POSIX, which has no such
/// code page.
std::optional<std::string> legacy_text_to_utf8(std::string_view text);

/// Whether `name` can be one file name of its own: not empty, `.` or
/// `..`, no separator, and on Windows none of `< > : " | ? *` (a colon
/// would name a stream of another file), no device name such as `CON` or
/// `nul.txt`, and no trailing dot or blank (Windows would drop it and
/// give the file another name).
bool is_plain_name(std::string_view name);

/// True when `a` and `b` are different spellings that the file system
/// takes for the same name: only on Windows, where names differ in letter
/// case without being different files.
bool differ_only_in_case(std::string_view a, std::string_view b);

/// Copies the content of `from` to `dest`, all or nothing: the bytes go
/// into a new temporary file beside `dest`, which then replaces `dest` in
/// one rename. On any failure the temporary file is removed and `dest` is
/// left as it was. Refuses when `dest` is `from` itself.
Result copy_file_atomic(const std::string& from, const std::string& dest);

/// Appends the UTF-8 encoding of the code point `cp` (at most U+10FFFF)
/// to `out`.
void append_utf8(std::string& out, char32_t cp);

/// Wide text (UTF-16 on Windows, UTF-32 elsewhere) as UTF-8; nothing when
/// it holds an unpaired surrogate or no character at all.
std::optional<std::string> wide_to_utf8(std::wstring_view text);

/// Writes `text` as the whole content of the file at `path`, all or
/// nothing: into a new temporary file beside it, which then takes the
/// name (replacing a file there). On failure the temporary file is
/// removed and `path` keeps what it held. For the files a user names: a
/// report, a saved log.
Result write_text_file(const std::string& path, std::string_view text);

/// A name for a temporary file in the directory of `dest`, unlikely to be
/// taken (the caller creates it exclusively all the same).
std::string temp_name_beside(const std::string& dest);

/// The program's arguments (without its name) as UTF-8 text: on Windows
/// taken from the wide command line, elsewhere as given.
std::vector<std::string> utf8_arguments(int argc, char** argv);

/// Makes every signal that ends the process by default and can be caught
/// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, ...; on
/// Windows Ctrl+C, Ctrl+Break and console close) remove a copy's temporary
/// file before the process ends, and then end it as an interruption: on
/// POSIX by the same signal, raised again with its default action; on
/// Windows with STATUS_CONTROL_C_EXIT. Signals that the process inherited
/// as ignored stay ignored. A file-size limit (SIGXFSZ) no longer ends the
/// process: the write that passes it fails instead.
void install_interrupt_cleanup();

/// Gives standard input, output and error that are closed a harmless
/// stand-in that fails every read or write, so that no file the program
/// opens takes their place (and receives the log). Nothing to do on
/// Windows.
void guard_standard_streams();

/// Makes a write to a pipe whose reader has gone fail with an error
/// instead of ending the process (POSIX's SIGPIPE), so that the caller
/// decides what a lost log means. Nothing to do on Windows.
void ignore_broken_pipe();

/// Writes `text` to standard output, flushed. Where standard output is a
/// Windows console, the UTF-8 text goes to it as UTF-16 (line ends as CR
/// LF), so that names outside ASCII show whatever the console's code
/// page; elsewhere (a file, a pipe, any POSIX output) the bytes go as
/// they are. False when standard output can't take all of it.
bool write_standard_output(std::string_view text);
/// The same for standard error.
bool write_standard_error(std::string_view text);

/// Whether standard error is a terminal (a console on Windows), where a
/// person reads it rather than a program.
bool stderr_is_terminal();

/// Whether the program has a console of its own, shared with no other
/// program, that it reads from: what a console program started from
/// Windows' Explorer gets, and which closes when the program ends. Never
/// on POSIX.
bool in_console_of_its_own();

/// Waits until a key is pressed in the program's console; returns at once
/// where it has none.
void wait_for_key();

}  // namespace shelvix::platform
