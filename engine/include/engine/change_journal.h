// The journal of a run: each change the engine makes to the file system,
// told before it is made and confirmed after, so that the run can be
// taken back (see undo.h). The engine only calls a ChangeJournal; where
// the entries go (a file, memory) is the front end's choice.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/append_file.h"
#include "platform/directory.h"
#include "platform/file_identity.h"
#include "platform/platform.h"

namespace shelvix {

/// One change to the file system, as planned.
struct Change {
  enum class Kind {
    Rename,   ///< `from` renamed to `to`, in one directory
    Copy,     ///< `from` copied to the new file `to`
    Extract,  ///< `member` of the archive `from` written to the new file `to`
    Remove,   ///< `to` removed (an undo's taking back of a copy)
  };
  Kind kind = Kind::Rename;
  std::string from;    ///< absolute path; empty for Remove
  std::string member;  ///< Extract only
  std::string to;      ///< absolute path of the file the change makes (or removes)
  /// Rename: what `from` was just before, to recognise the file should the
  /// run end between the change and its confirmation.
  std::optional<platform::FileIdentity> before;
  /// Rename: the SHA-1 of the content identified, where the identification
  /// computed it; the file then needs no reading back once renamed.
  std::optional<std::array<char, 40>> sha1;
};

/// The file that a change left at its `to`: for Remove, the file removed.
struct Written {
  platform::FileIdentity identity;
  std::array<char, 40> sha1{};
};

/// What the engine tells about each change it makes. Called on the
/// engine's thread only.
class ChangeJournal {
 public:
  virtual ~ChangeJournal() = default;
  /// The change about to be made. What this throws stops the run before
  /// the change, and leaves main_rename (as the sink's exceptions do).
  virtual void planned(const Change& change) = 0;
  /// The change, once made (`made`) or failed.
  virtual void finished(const Change& change, bool made) = 0;
};

/// The text of a journal goes here: a file, or memory.
class JournalOutput {
 public:
  virtual ~JournalOutput() = default;
  /// Appends `text`; for a file, handed to the system at once.
  virtual platform::Result write(std::string_view text) = 0;
  /// Puts what was written on the disk; may be called from another thread
  /// than `write`, while a `write` is under way.
  virtual platform::Result sync() = 0;
  /// Syncs a last time; nothing is written after. A file is left holding
  /// exactly what was written.
  virtual platform::Result finish() { return sync(); }
};

/// A journal output that is a new file, written through the platform
/// (see AppendFile: a mapping where it can be had, until finish() the
/// file ends in NUL bytes).
class FileJournalOutput final : public JournalOutput {
 public:
  /// Creates `path`, which must not exist yet.
  platform::Result create(const std::string& path) { return file_.create_new(path); }
  platform::Result write(std::string_view text) override { return file_.write(text); }
  platform::Result sync() override { return file_.sync(); }
  platform::Result finish() override { return file_.finish(); }

 private:
  platform::AppendFile file_;
};

/// A journal output kept in memory, as a window keeps the journal of its
/// last run.
class MemoryJournalOutput final : public JournalOutput {
 public:
  platform::Result write(std::string_view t) override {
    text.append(t);
    return {};
  }
  platform::Result sync() override { return {}; }
  std::string text;
};

/// Why a journal could not be written or read.
struct JournalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Writes the journal's text (see the README for the format) into an
/// output. Every entry is handed to the output before the change it tells
/// of is made. The output is synced at once (the head), at most a second
/// after anything was written to it (sooner when much was), by a thread
/// of the writer's own, and when the writer is closed; a sync that fails
/// fails the next entry.
class JournalWriter final : public ChangeJournal {
 public:
  /// Writes the journal's head: its first line and `roots`, the absolute
  /// directories that the run works in. Throws JournalError when it can't
  /// be written.
  JournalWriter(JournalOutput& output, const std::vector<std::string>& roots);
  ~JournalWriter() override;
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  /// Throw JournalError when the entry can't be written.
  void planned(const Change& change) override;
  void finished(const Change& change, bool made) override;

  /// Syncs a last time, stops the syncing thread and finishes the output
  /// (a file gets its true length, also after a failure); throws
  /// JournalError when anything written could not be written or synced.
  void close();

 private:
  void write(std::string_view line);
  void sync_loop();
  void flush_pending();  // with mutex_ held, or after the syncer ended

  JournalOutput& output_;
  std::uint64_t count_ = 0;  // entries planned so far
  std::mutex mutex_;         // the output, and the state below
  std::condition_variable wake_;
  bool dirty_ = false;
  std::size_t unsynced_ = 0;  // bytes written since the last sync began
  bool closing_ = false;
  std::string failure_;      // the first failure of a write or sync
  std::string pending_;      // "after" lines of renames, written with the next entry
  std::string line_;         // the entry being told, its room kept from line to line
  platform::Buffer buffer_;  // the file just written, read back for its SHA-1
  std::thread syncer_;
};

/// A directory that a run works in (a source, the destination) as its
/// journal names it: absolute, in its plain form, without a trailing
/// separator.
std::string journal_root(const std::string& dir);

/// The first line of every journal.
inline constexpr std::string_view JOURNAL_HEAD = "shelvix journal 1";

/// A field of a journal line: tab, line ends, the backslash, other control
/// characters and bytes that are no UTF-8 are written as `\t`, `\n`, `\r`,
/// `\\` and `\xHH`, so that a line is valid UTF-8 and its fields split at
/// tabs.
std::string journal_field(std::string_view text);

/// The file at the absolute path `path` as it is now: its identity and
/// SHA-1, read through the platform; nothing when it can't be read.
std::optional<Written> examine_file(const std::string& path);
/// The same, reading through `buffer`, which keeps its room for the next.
std::optional<Written> examine_file(const std::string& path, platform::Buffer& buffer);

}  // namespace shelvix
