#include "engine/rename_engine.h"

#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include "actions.h"
#include "catalogue/catalogue.h"
#include "digest_pipe.h"
#include "digesting_reader.h"
#include "early_archive.h"
#include "identification.h"
#include "in_archive.h"
#include "prefetch_state.h"
#include "read_ahead.h"
#include "run.h"
#include "walk.h"

namespace shelvix {
namespace {

using EventKind = FileEvent::Kind;

// The file's event when it can't be read, with the reason the read gave.
void report_unreadable(Run& run, const FilePath& file, std::error_code reason) {
  FileEvent event = file.event(EventKind::Unreadable);
  event.reason = reason;
  run.report(event);
}

// A file the catalogue doesn't know: an archive of files it may know, or
// not in the catalogue.
void handle_unknown(Run& run, const FilePath& file, const Identified& identified, const archive::Plan* plan) {
  if (!handle_archive(run, file, identified, plan)) run.report(file.event(EventKind::NotInCatalogue));
}

// A large file that begins like an archive, at its turn when the run has
// threads: whether the catalogue knows the file as it is, and what it
// holds as an archive, are found from one read of it, made and digested
// whole on a thread of its own while its members decompress here (and are
// digested on the pipe's thread), instead of one after the other. The
// plan counts only when the file as a whole is unknown, as it would be
// made only then; a plan that failed counts only then too. `early`: that
// reading, begun before the catalogue, which stands for it where it can.
void identify_beside_plan(Run& run, const FilePath& file, EarlyArchive* early) {
  const HashIndex& index = run.catalogue.index;
  std::optional<archive::PlannedWhole> taken;
  if (early) taken = early->take(index);
  if (!taken) {
    std::unique_ptr<DigestPipe>& members = run.member_digests_beside;
    if (!members) members = std::make_unique<DigestPipe>(true);
    std::unique_ptr<DigestingReader>& whole = run.whole_digests_beside;
    if (!whole) whole = std::make_unique<DigestingReader>();
    taken = archive::plan_and_digest(archive::Source{*file.dir, file.name, std::nullopt}, index, *members, *whole,
                                     needed_digests(index));
  }
  archive::PlannedWhole& planned = *taken;
  if (!planned.whole.read) {
    report_unreadable(run, file, planned.whole.read.error);
    return;
  }
  Identified identified;
  identified.streamed = planned.whole.digests;
  identified.entry = find_by_digests(index, planned.whole.digests);
  identified.identity = planned.whole.identity;
  if (identified.entry) {
    act_on_entry(run, file, *identified.entry, identified);
    return;
  }
  if (planned.plan_error) std::rethrow_exception(planned.plan_error);
  handle_unknown(run, file, identified, &*planned.plan);
}

void check_and_rename(Run& run, const FilePath& file, TakenJob& taken) {
  auto& job = static_cast<IdentifyJob&>(*taken.job);
  if (job.stale()) {
    // This run put another file in the name's place after it was read
    // ahead: read what is there now, as the one-thread run does.
    taken.error = nullptr;
    job.run(run.content, false);
  } else if (taken.error) {
    std::rethrow_exception(taken.error);
  }
  const Identification& id = job.result();
  if (id.deferred) {
    identify_beside_plan(run, file, id.early_archive.get());
    return;
  }
  if (!id.read) {
    report_unreadable(run, file, id.read_error);
    return;
  }
  if (!id.identified.entry) {
    handle_unknown(run, file, id.identified, id.plan ? &*id.plan : nullptr);
    return;
  }
  act_on_entry(run, file, *id.identified.entry, id.identified);
}

// Running out of memory while handling one file (its paths, its event),
// or a digest the crypto library can't compute, ends that file with its
// error event; the next file may well fit. An exception of the sink is
// no failure of the file: it has had its event, and the run ends.
void handle_file(Run& run, const FilePath& file, TakenJob& taken) {
  try {
    check_and_rename(run, file, taken);
  } catch (const std::exception& e) {
    run.content.release();
    // An archive whose members were reported gets one more event, for
    // the archive, as when reading it stops part of the way.
    FileEvent event = file.event(EventKind::Unreadable);
    event.reason_text = e.what();
    run.report(event);
  }
}

}  // namespace

void RunSummary::count(Outcome outcome) {
  ++handled;
  switch (outcome) {
    case Outcome::ReadError:
      ++errors;
      break;
    case Outcome::NotInCatalogue:
      ++not_in_catalogue;
      break;
    case Outcome::Found:
      ++found;
      break;
    case Outcome::AlreadyExists:
      ++found;
      ++name_taken;
      break;
    case Outcome::Renamed:
    case Outcome::Copied:
      ++found;
      ++changed;
      break;
    case Outcome::AlreadyNamed:
      ++found;
      ++already_named;
      break;
    case Outcome::Error:
      ++found;
      ++errors;
      break;
  }
}

RunSummary main_rename(const std::vector<std::string>& dirs, const EventSink& on_file, const Args& options,
                       const Catalogue& catalogue, std::stop_token stop, Prefetch* prefetched) {
  Run run{options, catalogue, on_file, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  if (options.copy && !options.testrun)
    run.destination_opened = platform::Directory::open(options.dest_dir, run.destination);
  run.ahead = std::make_unique<ReadAhead>(ReadAheadLimits{.threads = options.threads}, stop);
  // The first directory's walk goes on from where the Prefetch left it,
  // with the files it read first. The front end that made one vouches
  // that the run's writes change no listing yet to be read: the
  // read-ahead may then list ahead of the file in hand too.
  std::optional<WalkOrder> first;
  std::deque<EarlyFile> early;
  const bool list_ahead = prefetched != nullptr;
  if (prefetched) {
    prefetched->state().finish(first, early);
    if (dirs.empty() || prefetched->state().dir != dirs.front()) {
      first.reset();
      early.clear();
    }
    // An archive whose reading began early for digests this catalogue
    // doesn't all look up is read at its turn, as it would be without a
    // Prefetch: its early reading ends now, rather than taking a core from
    // the files before it.
    if (!EarlyArchive::serves(needed_digests(catalogue.index)))
      for (EarlyFile& file : early)
        if (file.read && file.read->archive) file.read.reset();
  }
  try {
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      std::optional<WalkOrder> order;
      if (i == 0 && first)
        order.emplace(std::move(*first));
      else
        order.emplace(dirs[i]);
      walk(run, dirs[i], *order, early, list_ahead, stop,
           [&run](const FilePath& file, TakenJob& taken) { handle_file(run, file, taken); });
      if (run.summary.stopped) break;
    }
  } catch (const SinkFailure& failure) {
    std::rethrow_exception(failure.error);
  }
  return run.summary;
}

}  // namespace shelvix
