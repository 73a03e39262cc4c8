/*
 * Reads back the journal a run kept of its changes and takes those changes back, latest first.
 * `read_journal` parses the text strictly: a complete line that breaks the format throws, so
 * `undo_run` works from entries whose target paths lie below the journal's roots. For an entry,
 * `undo_entry` finds the file through `locate`, checks that it is still what the run left, and
 * only then renames it back or removes it. What came of it goes to the sink as an event, which
 * `undo_line` and `undo_failure_line` put into words.
 */
#include "engine/undo.h"

#include <charconv>
#include <optional>

#include "catalogue/digests.h"
#include "catalogue/display.h"
#include "journal_text.h"
#include "platform/directory.h"
#include "platform/platform.h"

namespace shelvix {
namespace {

using platform::SEP;

// Keeps empty parts and gives at least one part even for empty text, which lets callers use
// `front` and `back` unchecked: "a,,b" gives "a", "" and "b", and "x\n" gives "x" and "". The
// parts are views into `text`, so they must not outlive it.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// An absolute path in its plain form: what the writer writes, and nothing
// that could climb out of a directory or mean two things.
bool plain_absolute(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  const std::filesystem::path p = platform::to_path(path);
  if (!p.is_absolute()) return false;
  // Normalizing changes a path with doubled separators, `.` or an inner `..`, so comparing with
  // the result refuses "/a//b", "/a/./b" and "/a/x/../b".
  if (platform::from_path(p.lexically_normal()) != path) return false;
  // lexically_normal keeps a trailing separator and drops no `..` at the
  // root ("/.." stays): refuse both.
  if (!p.relative_path().empty() && platform::is_separator(path.back())) return false;
  for (const auto& part : p.relative_path())
    if (platform::from_path(part) == "..") return false;
  return true;
}

// Where a path lies below one of the roots: the index of the longest root
// that holds it and the names below it, each a plain name.
struct Below {
  std::size_t root = 0;
  // Holds at least one name, the file's own, last; the names before it are the directories to go
  // through.
  std::vector<std::string> names;
};

// Nothing when no root holds the path, or when the path is a root itself. With the roots "/a" and
// "/a/b", "/a/b/c" matches the prefixes "/a/" (3 bytes) and "/a/b/" (5 bytes); the longer wins,
// giving root 1 and the one name "c".
std::optional<Below> below(const std::vector<std::string>& roots, const std::string& path) {
  if (!plain_absolute(path)) return std::nullopt;
  std::optional<Below> best;
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    std::string prefix = roots[i];
    // The separator keeps the root "/a" from holding "/ab/c". A root that already ends in one,
    // such as "/", gets no second. The call of `back` needs a root that isn't empty, which
    // `read_journal` has checked.
    if (!platform::is_separator(prefix.back())) prefix += SEP;
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
    if (best && prefix.size() <= best_length) continue;
    Below found{i, {}};
    bool plain = true;
    for (const std::string_view name : split(std::string_view(path).substr(prefix.size()), SEP)) {
      if (!platform::is_plain_name(name)) plain = false;
      found.names.emplace_back(name);
    }
    if (!plain) continue;
    best = std::move(found);
    best_length = prefix.size();
  }
  return best;
}

// The whole text must be decimal digits that fit 64 bits: "12x", "-1", an empty text and a number
// too large all give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Four numbers joined by commas: device, file, size and modification time. Only the last may be
// negative, so "5,1201,300,-7" is accepted and "5,1201,-300,7" is not.
std::optional<platform::FileIdentity> identity_from(std::string_view field) {
  const std::vector<std::string_view> parts = split(field, ',');
  if (parts.size() != 4) return std::nullopt;
  const auto device = number(parts[0]), file = number(parts[1]), size = number(parts[2]);
  std::int64_t modified = 0;
  const auto [end, error] = std::from_chars(parts[3].data(), parts[3].data() + parts[3].size(), modified);
  if (!device || !file || !size || error != std::errc() || end != parts[3].data() + parts[3].size() || parts[3].empty())
    return std::nullopt;
  platform::FileIdentity id;
  id.device = *device;
  id.file = *file;
  id.size = *size;
  id.modified = modified;
  return id;
}

// The same file, unchanged as far as its identity tells; the status
// change time is left out, as a rename changes it.
bool same_identity(const platform::FileIdentity& a, const platform::FileIdentity& b) {
  return a.device == b.device && a.file == b.file && a.size == b.size && a.modified == b.modified;
}

// Only lower-case digits pass, as the digest is later compared character by character. The length
// check also bounds the copy into the entry in `read_after`.
bool is_sha1(std::string_view text) {
  return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Reads one entry's "before" line into `entry`; the reason when it is
// no line the writer writes.
std::string read_before(const std::vector<std::string_view>& fields, const std::vector<std::string>& roots,
                        JournalEntry& entry) {
  // The fields are the word "before", the entry's number, the kind, the source, the archive
  // member, the target and the identity. An empty string returned means success; after any other,
  // `entry` may be half filled and must be dropped, as `read_journal` does by throwing.
  if (fields.size() != 7) return "a \"before\" line has 7 fields";
  static constexpr Change::Kind KINDS[] = {Change::Kind::Rename, Change::Kind::Copy, Change::Kind::Extract,
                                           Change::Kind::Remove};
  bool known = false;
  for (const Change::Kind kind : KINDS)
    if (fields[2] == kind_word(kind)) {
      entry.change.kind = kind;
      known = true;
    }
  if (!known) return "unknown change";
  const auto from = journal_unfield(fields[3]), member = journal_unfield(fields[4]), to = journal_unfield(fields[5]);
  if (!from || !member || !to) return "a field that is badly escaped";
  entry.change.from = *from;
  entry.change.member = *member;
  entry.change.to = *to;
  // A "-" stands for no identity. Such a rename can't be recognised later if its "after" line is
  // lost, and is then left alone.
  if (fields[6] != "-") {
    entry.change.before = identity_from(fields[6]);
    if (!entry.change.before) return "an identity that is no identity";
  }
  // Required of every kind of change, since the target is the file that undo touches and `locate`
  // can reach it only from a root.
  const std::optional<Below> where = below(roots, entry.change.to);
  if (!where) return "a path outside the run's directories";
  switch (entry.change.kind) {
    case Change::Kind::Rename: {
      // Both names must lie in the same directory and differ: "/r/a/x" to "/r/a/y" passes,
      // "/r/a/x" to "/r/b/y" doesn't. `undo_entry` relies on this, as it renames within the
      // target's directory and takes only the last name of the source.
      const std::optional<Below> old = below(roots, entry.change.from);
      if (!old || old->root != where->root || old->names.size() != where->names.size() ||
          !std::equal(old->names.begin(), old->names.end() - 1, where->names.begin()) ||
          old->names.back() == where->names.back() || !entry.change.member.empty())
        return "a rename that is not between two names of one directory of the run";
      break;
    }
    case Change::Kind::Copy:
      // The source of a copy or an extraction may lie outside the roots, because undo removes the
      // target and doesn't touch the source.
      if (!plain_absolute(entry.change.from) || !entry.change.member.empty()) return "a copy from no absolute path";
      break;
    case Change::Kind::Extract:
      if (!plain_absolute(entry.change.from) || entry.change.member.empty()) return "an extraction of no member";
      break;
    case Change::Kind::Remove:
      if (!entry.change.from.empty() || !entry.change.member.empty()) return "a removal with a source";
      break;
  }
  return {};
}

// Moves an entry out of `Unconfirmed`, and returns an empty string on success as `read_before`
// does. "failed" fits any kind, "removed" only a removal, and "unreadable" and "done" only the
// others. Only "done" brings what `holds_written` needs: the digest and the identity of the file
// written.
std::string read_after(const std::vector<std::string_view>& fields, JournalEntry& entry) {
  const bool removal = entry.change.kind == Change::Kind::Remove;
  if (fields.size() == 3 && fields[2] == "failed") {
    entry.state = JournalEntry::State::Failed;
  } else if (fields.size() == 3 && fields[2] == "removed" && removal) {
    entry.state = JournalEntry::State::Removed;
  } else if (fields.size() == 3 && fields[2] == "unreadable" && !removal) {
    entry.state = JournalEntry::State::Unreadable;
  } else if (fields.size() == 5 && fields[2] == "done" && !removal && is_sha1(fields[3])) {
    const auto identity = identity_from(fields[4]);
    if (!identity) return "an identity that is no identity";
    entry.state = JournalEntry::State::Done;
    entry.written.identity = *identity;
    std::copy(fields[3].begin(), fields[3].end(), entry.written.sha1.begin());
  } else {
    return "an \"after\" line the journal never writes";
  }
  return {};
}

// The directory of a path below a root, opened name by name without
// following a link; its file's name.
struct Place {
  // Starts as `Gone`, so a return before the path is fully walked reports the file as gone. `name`
  // is set only once the directory holding the file is open.
  enum { Open, Gone, Link } state = Gone;
  platform::Directory dir;
  std::string name;
};

// Walks down from the root one directory at a time, asking whether a name is a link before opening
// it. The open directory is handed back so that the later check, rename or removal works by name
// inside it and doesn't resolve the whole path again.
Place locate(const Journal& journal, const std::string& path) {
  Place place;
  const std::optional<Below> where = below(journal.roots, path);
  if (!where || !platform::Directory::open(journal.roots[where->root], place.dir)) return place;
  // Stops before the last name, which is the file's: for "c/d/f.txt" below the root it opens "c"
  // and "d".
  for (std::size_t i = 0; i + 1 < where->names.size(); ++i) {
    platform::Directory sub;
    if (place.dir.is_symbolic_link(where->names[i])) {
      place.state = Place::Link;
      return place;
    }
    if (!place.dir.open_subdirectory(where->names[i], sub)) return place;
    place.dir = std::move(sub);
  }
  place.name = where->names.back();
  if (place.dir.is_symbolic_link(place.name)) {
    place.state = Place::Link;
  } else if (place.dir.identity(place.name)) {
    place.state = Place::Open;
  }
  return place;
}

// Whether the file of `place` still holds what the run wrote.
bool holds_written(const Place& place, const Written& written) {
  // The size is compared first, as a different size settles the matter without reading the file.
  // The modification time isn't compared: a file whose time changed but whose content didn't still
  // counts as what the run wrote.
  const std::optional<platform::FileIdentity> now = place.dir.identity(place.name);
  if (!now || now->size != written.identity.size) return false;
  platform::InputFile in;
  if (!in.open(place.dir, place.name)) return false;
  Digester digester(DigestSet{.sha1 = true});
  std::vector<unsigned char> block(std::size_t{1} << 16);
  for (;;) {
    std::size_t got = 0;
    // A read that fails counts as not holding the content, so the file is left; a read that
    // succeeds with no bytes is the end of the file.
    if (!in.read(block.data(), block.size(), got)) return false;
    if (got == 0) break;
    digester.update(std::string_view(reinterpret_cast<const char*>(block.data()), got));
  }
  return digester.finish().sha1 == written.sha1;
}

std::string last_name(const std::string& path) {
  const std::size_t at = path.find_last_of(SEP);
  return at == std::string::npos ? path : path.substr(at + 1);
}

using Step = UndoEvent::Kind;

// What is to be done with one entry, or why it is left.
Step undo_entry(const Journal& journal, const JournalEntry& entry, bool testrun, ChangeJournal* record,
                std::error_code& reason) {
  const Change& change = entry.change;
  const Place place = locate(journal, change.to);
  // The journal keeps no content of a removed file, so there is nothing to bring back, whatever is
  // at its path now.
  if (change.kind == Change::Kind::Remove) return Step::NotRestorable;
  if (place.state == Place::Gone) return Step::Gone;
  if (place.state == Place::Link) return Step::ChangedSince;

  // A confirmed change is checked by content, for renames as well as for copies and extractions.
  if (entry.state == JournalEntry::State::Done) {
    if (!holds_written(place, entry.written)) return Step::ChangedSince;
  } else if (change.kind == Change::Kind::Rename && entry.state == JournalEntry::State::Unconfirmed && change.before) {
    // The run ended between the rename and its confirmation: the file is
    // known by its identity, which a rename keeps.
    const std::optional<platform::FileIdentity> now = place.dir.identity(place.name);
    if (!now || !same_identity(*now, *change.before)) return Step::ChangedSince;
  } else {
    // Reached by entries marked `Unreadable`, by copies and extractions without an "after" line,
    // and by such renames without an identity. Nothing shows that the file there is the run's, so
    // it stays.
    return Step::NotConfirmed;
  }

  if (change.kind != Change::Kind::Rename) {
    if (testrun) return Step::WouldRemove;
    Change removal;
    removal.kind = Change::Kind::Remove;
    removal.to = change.to;
    // The removal is recorded before it is made and its outcome after, here and for the rename
    // below. If the undo ends in between, the record can still show a change that was begun, which
    // reading it back gives as `Unconfirmed`.
    if (record) record->planned(removal);
    const platform::Result removed = place.dir.remove_file(place.name);
    if (record) record->finished(removal, removed.ok());
    reason = removed.error;
    return removed ? Step::Removed : Step::Failed;
  }

  const std::string old_name = last_name(change.from);
  if (testrun) {
    // Any answer but `Missing` counts as taken, including one that couldn't tell. The link is
    // asked about separately, so that a link with that name counts as taken too.
    const bool taken =
        place.dir.query_exists(old_name) != platform::Existence::Missing || place.dir.is_symbolic_link(old_name);
    return taken ? Step::NameTaken : Step::WouldRename;
  }
  Change back;
  back.kind = Change::Kind::Rename;
  back.from = change.to;
  back.to = change.from;
  // The identity has to be read before the rename, under the present name. It plays the same part
  // as `before` in a run's own rename: it lets an unconfirmed one be recognised.
  back.before = place.dir.identity(place.name);
  if (record) record->planned(back);
  // There is no look at the old name first: the rename itself refuses to replace a file, so one
  // that appears at the last moment isn't lost.
  const platform::RenameResult result = place.dir.rename_no_replace(place.name, old_name);
  if (record) record->finished(back, result.outcome == platform::RenameResult::Done);
  switch (result.outcome) {
    case platform::RenameResult::Done:
      return Step::RenamedBack;
    case platform::RenameResult::TargetExists:
      return Step::NameTaken;
    case platform::RenameResult::Failed:
      break;
  }
  reason = result.error;
  return Step::Failed;
}

}  // namespace

Journal read_journal(std::string_view text) {
  if (text.size() > MAX_JOURNAL_SIZE) throw JournalError("too large to be a journal");
  Journal journal;
  // A journal written through a mapping ends, until its run finishes it,
  // in the NUL bytes it was extended with: a run killed leaves them, and
  // the journal ends where they begin.
  const std::size_t last = text.find_last_not_of('\0');
  // Text of nothing but NUL bytes becomes empty here, and is then refused for its missing head
  // line.
  text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
  std::vector<std::string_view> lines = split(text, '\n');
  // The piece after the last line end: empty, or a line the run was
  // writing when it ended, whatever part of it was copied (NULs between
  // its bytes included).
  if (!lines.back().empty()) journal.cut_short = true;
  // Dropped whether empty or cut short, so only lines with their line end are parsed. A change
  // whose "after" line was cut stays `Unconfirmed`; a head line without its line end makes the
  // whole text no journal.
  lines.pop_back();
  if (lines.empty() || lines[0] != JOURNAL_HEAD) throw JournalError("line 1: not a journal of this program");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Always throws, so the code after a check can count on it having passed. Line numbers in the
    // message start at 1.
    const auto fail = [&](const std::string& why) { throw JournalError("line " + std::to_string(i + 1) + ": " + why); };
    // The writer escapes every NUL of a name, and stores a line end only
    // after its line: a NUL before the last line end is damage.
    if (lines[i].find('\0') != std::string_view::npos) fail("a NUL byte before the journal's end");
    if (!valid_utf8(lines[i])) fail("text that is no UTF-8");
    const std::vector<std::string_view> fields = split(lines[i], '\t');
    if (fields[0] == "root") {
      // The roots must all be known before the first change, because `read_before` checks paths
      // against those read so far.
      if (!journal.entries.empty()) fail("a directory after the first change");
      const auto root = fields.size() == 2 ? journal_unfield(fields[1]) : std::nullopt;
      if (!root || !plain_absolute(*root)) fail("a directory that is no absolute path in its plain form");
      journal.roots.push_back(*root);
      continue;
    }
    if (fields.size() < 2 || number(fields[1]) == std::nullopt) fail("no entry of a journal");
    const std::uint64_t n = *number(fields[1]);
    if (fields[0] == "before") {
      // Entries count up from 1 without gaps: with two entries read, only "before" 3 is accepted.
      // The entry before it may still be unconfirmed.
      if (n != journal.entries.size() + 1) fail("an entry out of order");
      JournalEntry entry;
      if (const std::string why = read_before(fields, journal.roots, entry); !why.empty()) fail(why);
      journal.entries.push_back(std::move(entry));
    } else if (fields[0] == "after") {
      // Only the latest entry can be confirmed, and only once. With no entries, one of the first
      // two tests is true for any number, so `back` isn't called on an empty list.
      if (n != journal.entries.size() || n == 0 || journal.entries.back().state != JournalEntry::State::Unconfirmed)
        fail("an entry confirmed out of order");
      if (const std::string why = read_after(fields, journal.entries.back()); !why.empty()) fail(why);
    } else {
      fail("no entry of a journal");
    }
  }
  return journal;
}

std::string undo_line(const UndoEvent& event) {
  const std::string to = escaped_path(event.change->to);
  const std::string from = escaped_path(event.change->from);
  switch (event.kind) {
    case Step::RenamedBack:
      return to + " => " + from;
    case Step::Removed:
      return "removed: " + to;
    case Step::WouldRename:
      return "would rename: " + to + " => " + from;
    case Step::WouldRemove:
      return "would remove: " + to;
    case Step::ChangedSince:
      return "changed since, left: " + to;
    case Step::NameTaken:
      return "name taken, left: " + to;
    case Step::Gone:
      return "gone, nothing to do: " + to;
    case Step::NotConfirmed:
      return "not confirmed, left: " + to;
    case Step::NotRestorable:
      return "removed, can't be brought back: " + to;
    case Step::Failed:
      return event.change->kind == Change::Kind::Rename ? "ERROR: can't move file " + to + " => " + from
                                                        : "ERROR: can't remove file " + to;
  }
  return {};
}

std::string undo_failure_line(const UndoEvent& event) {
  // Empty for any other outcome, as `reason` has a meaning only for a failure.
  if (event.kind != Step::Failed) return {};
  std::string why = event.reason.message();
  // Some systems end their messages with a line end or a blank.
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
  return "can't undo " + escaped_path(event.change->to) + ": " + why;
}

// A test run's "would" outcomes count as taken back, so its totals read like those of a real undo.
// The default gathers the files left as they are: changed since, name taken, not confirmed or not
// restorable.
void UndoSummary::count(UndoEvent::Kind kind) {
  switch (kind) {
    case Step::RenamedBack:
    case Step::Removed:
    case Step::WouldRename:
    case Step::WouldRemove:
      ++taken_back;
      break;
    case Step::Failed:
      ++failed;
      break;
    case Step::Gone:
      ++gone;
      break;
    default:
      ++left;
      break;
  }
}

UndoSummary undo_run(const Journal& journal, const UndoSink& sink, bool testrun, ChangeJournal* record,
                     std::stop_token stop) {
  UndoSummary summary;
  // Latest first, as a later change may have used a name an earlier one freed. After "a" to "b"
  // and then "c" to "a", going back must move "a" to "c" before "b" can become "a" again.
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
    // A change that failed in the run left nothing to take back.
    if (it->state == JournalEntry::State::Failed) continue;
    // Asked only between entries, so a stop doesn't cut one off halfway. As failed entries are
    // skipped before this, `stopped` is set only when an entry was still to be handled.
    if (stop.stop_requested()) {
      summary.stopped = true;
      break;
    }
    UndoEvent event;
    // Points into `journal`, so a sink that keeps the event needs the journal to live as long.
    event.change = &it->change;
    // A test run passes no record, as it makes no change to write down.
    event.kind = undo_entry(journal, *it, testrun, testrun ? nullptr : record, event.reason);
    summary.count(event.kind);
    sink(event);
  }
  return summary;
}

}  // namespace shelvix
