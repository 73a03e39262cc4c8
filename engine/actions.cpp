#include "actions.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "catalogue/catalogue.h"
#include "catalogue/display.h"
#include "digest_pipe.h"
#include "engine/change_journal.h"

namespace shelvix {
namespace {

using EventKind = FileEvent::Kind;

// A catalogue name must stay a name: anything that could lead the rename
// or the copy out of its directory, that a system call would cut short,
// or that would drive a terminal showing the directory, is refused.
bool is_unsafe_name(std::string_view name) {
  if (!platform::is_plain_name(name)) return true;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (control_at(name.substr(i)) > 0) return true;
  return false;
}

constexpr std::string_view NOT_A_NAME = "the catalogue name can't be a file name";

// `dir` and `name` below the absolute directory `absolute`.
std::string full_path(const std::string& absolute, const std::string& dir, const std::string& name) {
  std::string path = absolute;
  for (const std::string* part : {&dir, &name}) {
    if (part->empty()) continue;
    if (path.empty() || !platform::is_separator(path.back())) path += platform::SEP;
    path += *part;
  }
  return path;
}

// The change that `event` is about to make, for the journal. The absolute
// paths of the directories are made once for the run, not per change.
Change planned_change(Run& run, const FileEvent& event, bool copy) {
  if (run.absolute_base.empty() || run.absolute_of != event.base) {
    run.absolute_base = platform::absolute_path(event.base);
    run.absolute_of = event.base;
  }
  Change change;
  change.from = full_path(run.absolute_base, event.dir, event.name);
  if (copy) {
    if (run.absolute_dest.empty()) run.absolute_dest = platform::absolute_path(event.dest_dir);
    change.kind = event.member.empty() ? Change::Kind::Copy : Change::Kind::Extract;
    change.member = event.member;
    change.to = full_path(run.absolute_dest, {}, event.new_name);
  } else {
    change.kind = Change::Kind::Rename;
    change.to = full_path(run.absolute_base, event.dir, event.new_name);
  }
  return change;
}

// Tells the journal of a change before it is made: what it throws stops
// the run before the change.
void journal_planned(Run& run, const Change& change) {
  try {
    run.options.journal->planned(change);
  } catch (...) {
    throw SinkFailure{std::current_exception()};
  }
}

// Tells the journal how the change went; what it throws ends the run
// once the file has had its event.
void journal_finished(Run& run, const Change& change, bool made) {
  try {
    run.options.journal->finished(change, made);
  } catch (...) {
    run.journal_failure = std::current_exception();
  }
}

// A known member of the archive being handled, which the event names
// instead of the file when the archive holds more than it.
struct InArchive {
  const archive::Item& item;
  archive::Extractor& extractor;
  const archive::Plan& plan;
};

// The event's strings are all made before the change, so that nothing is
// left to fail once the file system has changed: the file then has its
// one event, whatever happens after.
void move_file(Run& run, const FilePath& file, FileEvent event, bool no_replace, const Identified& identified) {
  const std::string& new_name = event.new_name;
  if (file.name == new_name) {
    event.kind = EventKind::NameIsOk;
    run.report(event);
    return;
  }
  // The name already leads to this very file: a hard link, where a rename
  // would do nothing on POSIX, or a link that the file was read through,
  // where it would replace the file by a link to itself. A symbolic link
  // in the directory that leads to the file is replaced by the file, which
  // then carries its name, as asked. On Windows a name that differs only
  // in letter case is this file too: the rename then corrects the case.
  if (!no_replace && file.dir->same_file(file.name, new_name) && !platform::differ_only_in_case(file.name, new_name) &&
      !(file.dir->is_symbolic_link(new_name) && !file.dir->is_symbolic_link(file.name))) {
    event.kind = EventKind::NameIsOk;
    run.report(event);
    return;
  }
  std::optional<Change> change;
  if (run.options.journal) {
    change = planned_change(run, event, false);
    // The file identified is the one renamed: a file put in its place by
    // this run since the read was read again at its turn. Its identity
    // from the read saves a look-up per rename.
    change->before = identified.identity ? identified.identity : file.dir->identity(file.name);
    // The content identified is the one renamed (a file put in its place
    // since was read again at its turn): its SHA-1, where it was computed.
    if (identified.streamed && identified.streamed->computed.sha1) {
      change->sha1 = identified.streamed->sha1;
    } else if (identified.in_hand) {
      sha1_hex(run.content.view(), change->sha1.emplace());
    }
    journal_planned(run, *change);
  }
  const platform::RenameResult result =
      no_replace ? file.dir->rename_no_replace(file.name, new_name) : file.dir->rename_plain(file.name, new_name);
  // Counted once the change is made: a file read ahead whose read began
  // before this count is checked again at its turn.
  ++run.writes;
  if (change) journal_finished(run, *change, result.outcome == platform::RenameResult::Done);
  switch (result.outcome) {
    case platform::RenameResult::Done:
      event.kind = EventKind::Renamed;
      break;
    case platform::RenameResult::TargetExists:
      // Something took the name between the existence query and the rename.
      event.kind = EventKind::AlreadyExists;
      break;
    case platform::RenameResult::Failed:
      event.kind = EventKind::MoveFailed;
      event.reason = result.error;
      break;
  }
  run.report(event);
}

// Copies with `write`, given the new name, into the destination, and
// reports the copy.
template <class Write>
void copy_into_destination(Run& run, FileEvent event, const Write& write) {
  platform::Result copied;
  if (!run.destination_opened) {
    copied = run.destination_opened;
  } else {
    std::optional<Change> change;
    if (run.options.journal) {
      change = planned_change(run, event, true);
      journal_planned(run, *change);
    }
    copied = write(event.new_name);
    ++run.writes;  // once the copy is made, as for a rename
    if (change) journal_finished(run, *change, copied.ok());
  }
  if (copied) {
    event.kind = EventKind::Copied;
  } else {
    event.kind = EventKind::CopyFailed;
    event.reason = copied.error;
  }
  run.report(event);
}

// A copy publishes only the content that was identified: a small file's
// from memory, a large one's from the file again, checked against the
// digests it was identified by before it takes its name.
void copy_file(Run& run, const FilePath& file, FileEvent event, const Identified& identified) {
  const platform::Directory& dest = run.destination;
  if (!identified.streamed) {
    const std::string_view content = run.content.view();
    copy_into_destination(run, std::move(event), [&](const std::string& new_name) {
      return platform::copy_file_atomic(*file.dir, file.name, dest, new_name, content);
    });
    return;
  }
  Digester digester(identified.streamed->computed);
  bool digest_failed = false;
  platform::CopyCheck check;
  // Nothing may be thrown through the copy, which must still remove its
  // temporary file: a failed digest only refuses the copy.
  check.written = [&](std::string_view piece) {
    try {
      digester.update(piece);
    } catch (const std::exception&) {
      digest_failed = true;
    }
  };
  check.accept = [&] {
    try {
      return !digest_failed && same_content(*identified.streamed, digester.finish());
    } catch (const std::exception&) {
      return false;
    }
  };
  copy_into_destination(run, std::move(event), [&](const std::string& new_name) {
    return platform::copy_file_atomic(*file.dir, file.name, dest, new_name, std::nullopt, check);
  });
}

void copy_member(Run& run, const InArchive& in, FileEvent event) {
  copy_into_destination(run, std::move(event), [&](const std::string& new_name) {
    return in.extractor.copy(in.item, run.destination, new_name);
  });
}

// Whether the name a copy or a rename of the file would take can't be a
// file name: the event then carries the failure it gets. An archive that
// holds more than the member is not renamed, so no name is refused for it.
bool refuse_unsafe_name(const Run& run, const FilePath& file, const InArchive* in, FileEvent& event) {
  if (run.options.copy) {
    if (!is_unsafe_name(event.new_name)) return false;
    event.kind = EventKind::CopyFailed;
  } else {
    if (in && !in->item.whole) return false;
    std::string taken =
        in ? archive::archive_name(event.new_name, file.name, in->plan.usual_extension) : event.new_name;
    if (!is_unsafe_name(taken)) return false;
    event.kind = EventKind::MoveFailed;
    event.new_name = std::move(taken);
  }
  event.reason_text = NOT_A_NAME;
  return true;
}

// What is done with a file the catalogue knows, or with a known member of
// it when `in` is given.
void act(Run& run, const FilePath& file, const Node& entry, const Identified& identified, const InArchive* in) {
  const char* key = run.options.long_names ? "Longname" : "Name";
  FileEvent event = file.event(EventKind::Found);
  event.entry = &entry;
  if (in) {
    event.member = in->item.member;
    event.whole = in->item.whole;
  }
  if (run.options.copy) event.dest_dir = run.options.dest_dir;

  const Node* name_value = run.catalogue.document.find(entry, key);
  if (!name_value || name_value->kind != Kind::Text) {
    event.kind = EventKind::NoName;
    event.key = key;
    run.report(event);
    return;
  }
  event.new_name = name_value->text;

  // A test run gives the real run's line for a name that run would
  // refuse, so that it promises nothing the run won't do.
  if (refuse_unsafe_name(run, file, in, event) || run.options.testrun) {
    run.report(event);
    return;
  }
  if (run.options.copy) {
    if (in)
      copy_member(run, *in, std::move(event));
    else
      copy_file(run, file, std::move(event), identified);
    return;
  }
  // An archive is renamed only when it stands for the one file it holds.
  if (in && !in->item.whole) {
    event.kind = EventKind::InArchive;
    run.report(event);
    return;
  }
  if (in) event.new_name = archive::archive_name(event.new_name, file.name, in->plan.usual_extension);

  if (run.options.overwrite) {
    move_file(run, file, std::move(event), false, identified);
  } else {
    switch (file.dir->query_exists(event.new_name)) {
      case platform::Existence::Present:
        event.kind = event.new_name != file.name ? EventKind::AlreadyExists : EventKind::AlreadyNamed;
        run.report(event);
        break;
      case platform::Existence::Missing:
        move_file(run, file, std::move(event), true, identified);
        break;
      case platform::Existence::Unknown:
        // The file system can't even say whether the name is taken (for
        // instance a name it refuses): the rename can't be made.
        event.kind = EventKind::MoveFailed;
        event.reason_text = "can't tell whether the name is taken";
        run.report(event);
        break;
    }
  }
}

}  // namespace

void act_on_entry(Run& run, const FilePath& file, const Node& entry, const Identified& identified) {
  act(run, file, entry, identified, nullptr);
}

// Its plan was made where it was read whole, or it is made here, from the
// file: for a file too large to be read whole, and for a file read ahead
// whose plan was too large to keep (up to MAX_MEMBERS items each, times
// the files ahead). At its turn the file is the one that was read (the
// stale check read it again otherwise), so that plan is the plan from the
// content; a large one's members are digested on a thread of their own
// beside their decompression, when the run has threads. Members are
// extracted for a copy from memory when the file was read whole at its
// turn, from the file otherwise.
bool handle_archive(Run& run, const FilePath& file, const Identified& identified, const archive::Plan* planned) {
  archive::Source source{*file.dir, file.name, std::nullopt};
  if (identified.in_hand) source.in_memory = run.content.view();
  std::optional<archive::Plan> made;
  if (!planned) {
    // Only a large archive gains from the digests' thread: a small one's
    // members hand over too little to pay for the thread's wake-ups, and
    // the read-ahead digests the next files meanwhile.
    const bool large = identified.streamed && identified.streamed->size > WHOLE_READ_LIMIT;
    std::unique_ptr<DigestPipe>& pipe =
        large && run.options.threads > 1 ? run.member_digests_beside : run.member_digests;
    if (!pipe) pipe = std::make_unique<DigestPipe>(&pipe == &run.member_digests_beside);
    planned = &made.emplace(archive::plan(source, run.catalogue.index, pipe.get()));
  }
  const archive::Plan& plan = *planned;
  if (!plan.is_archive) return false;
  archive::Extractor extractor(source);
  for (const archive::Item& item : plan.items) {
    if (item.kind == archive::Item::Known) {
      const InArchive in{item, extractor, plan};
      act(run, file, *item.entry, identified, &in);
      continue;
    }
    FileEvent event =
        file.event(item.kind == archive::Item::NotInCatalogue ? EventKind::NotInCatalogue : EventKind::Unreadable);
    event.member = item.member;
    event.reason_text = item.error;
    run.report(event);
  }
  return true;
}

}  // namespace shelvix
