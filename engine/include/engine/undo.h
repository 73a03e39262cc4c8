// Taking a journalled run back: the journal read and checked, then each
// change undone, last first, where the file system still holds exactly
// what the run left.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/change_journal.h"

namespace shelvix {

/// A journal larger than this is refused unread: no run of a collection
/// writes one so large, and reading it would take the memory of one.
inline constexpr std::size_t MAX_JOURNAL_SIZE = std::size_t{512} << 20;

/// One change of a journal, with what became of it.
struct JournalEntry {
  enum class State {
    Unconfirmed,  ///< planned; the run ended before it told how it went
    Done,         ///< made; `written` is the file it left
    Failed,       ///< not made
    Unreadable,   ///< made, but the file it left could not be read
    Removed,      ///< a Remove, made
  };
  Change change;
  State state = State::Unconfirmed;
  Written written;
};

/// A journal as read: the run's directories and its changes in order.
struct Journal {
  std::vector<std::string> roots;
  std::vector<JournalEntry> entries;
  /// The last line had no line end (the run ended while writing it): it
  /// was left out, and so is its change. The NUL bytes a journal left by
  /// a kill ends in are no line and cut nothing short.
  bool cut_short = false;
};

/// Reads the text of a journal. Throws JournalError, naming the line, for
/// anything the writer would not have written: another first line, text
/// that is no UTF-8, an unknown entry, a path that is not absolute, not
/// in its plain form (no `.` or `..`, no doubled separator) or not below
/// one of the run's directories, a rename between two directories, an
/// entry confirmed twice or out of order, a NUL byte anywhere but after
/// the last line end.
Journal read_journal(std::string_view text);

/// What the undo did, or would do, with one change, last first.
struct UndoEvent {
  enum class Kind {
    RenamedBack,    ///< "NEW => OLD"
    Removed,        ///< "removed: NEW"
    WouldRename,    ///< test run: "would rename: NEW => OLD"
    WouldRemove,    ///< test run: "would remove: NEW"
    ChangedSince,   ///< "changed since, left: NEW"
    NameTaken,      ///< "name taken, left: NEW"
    Gone,           ///< "gone, nothing to do: NEW"
    NotConfirmed,   ///< "not confirmed, left: NEW": the journal can't vouch for the file
    NotRestorable,  ///< "removed, can't be brought back: NEW": an undo's removal
    Failed,         ///< "ERROR: can't move file NEW => OLD", "ERROR: can't remove file NEW"
  };
  Kind kind = Kind::Gone;
  const Change* change = nullptr;  ///< the change taken back, in the journal read
  std::error_code reason;          ///< Failed: why
};

/// The log line of `event`, without a line end; paths escaped as the
/// log's are.
std::string undo_line(const UndoEvent& event);

/// Why a Failed event failed, without a line end, as standard error gives
/// it beside the log line: "can't undo NEW: REASON", the path escaped.
/// Empty for other events.
std::string undo_failure_line(const UndoEvent& event);

using UndoSink = std::function<void(const UndoEvent& event)>;

/// The counts of an undo.
struct UndoSummary {
  std::size_t taken_back = 0;  ///< renamed back or removed (or would be)
  std::size_t left = 0;        ///< left alone, with the reason told
  std::size_t failed = 0;      ///< the rename back or removal failed
  std::size_t gone = 0;        ///< no longer there: nothing to take back
  bool stopped = false;        ///< the stop token ended the undo before its last change

  void count(UndoEvent::Kind kind);
};

/// Takes the changes of `journal` back, last first, handing `sink` one
/// event each (changes that were never made get none). A renamed file is
/// renamed back with the no-replace rename when its new name still holds
/// the file the run left (the same SHA-1) and the old name is free; a copy
/// or extraction is removed when it still holds what the run wrote. The
/// directories below the run's own are opened without following links,
/// and a file that is a link is left. `testrun`: changes nothing. Each
/// change made is told to `record`, when given, so that the undo can be
/// undone. `stop` is checked before each change, so that the change in
/// hand is always finished. What `sink` or `record` throws leaves here.
UndoSummary undo_run(const Journal& journal, const UndoSink& sink, bool testrun, ChangeJournal* record = nullptr,
                     std::stop_token stop = {});

}  // namespace shelvix
