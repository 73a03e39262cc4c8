#include "early_archive.h"

#include <exception>
#include <utility>

#include "catalogue/catalogue.h"
#include "digest_pipe.h"
#include "digesting_reader.h"
#include "platform/worker_thread.h"

namespace shelvix {
namespace {

// `digests` as a Digester for `needed` alone gives them: a digest computed
// beyond those is dropped, so that what a copy checks or a journal
// records is what the file's turn computes.
void keep_only(Digests& digests, DigestSet needed) {
  if (!needed.sha1) {
    digests.computed.sha1 = false;
    digests.sha1 = {};
  }
}

}  // namespace

EarlyArchive::EarlyArchive(platform::Directory dir, std::string name, std::stop_token stop)
    : dir_(std::move(dir)), name_(std::move(name)) {
  on_stop_.emplace(std::move(stop), Abandon{abandon_});
  thread_ = platform::start_worker([this] {
    try {
      // Its own rings, freed once it is done: the run's are made at the
      // first archive read at its turn, as before.
      DigestPipe members(true);
      DigestingReader whole;
      read_ = archive::read_and_digest(archive::Source{dir_, name_, std::nullopt}, DIGESTS, members, whole,
                                       abandon_.get_token());
    } catch (...) {
      // The Digester's failure, or no thread for the rings: the turn
      // reads the file itself, and meets what it meets.
      read_.error = std::current_exception();
    }
  });
}

EarlyArchive::~EarlyArchive() {
  on_stop_.reset();
  abandon_.request_stop();
  if (thread_.joinable()) thread_.join();
}

std::optional<archive::PlannedWhole> EarlyArchive::take(const HashIndex& index) {
  // From here on the run's stop no longer ends the reading: the turn has
  // come, and at its turn a file is handled to its end.
  on_stop_.reset();
  if (thread_.joinable()) thread_.join();
  const DigestSet needed = needed_digests(index);
  // Read before the run's first write; another file put in its place
  // since, by anyone, is read at its turn.
  if (abandon_.stop_requested() || !serves(needed) || read_.error || !read_.whole.read || !read_.members ||
      !read_.whole.identity || dir_.identity(name_) != read_.whole.identity) {
    read_ = {};  // the members' names, while the turn reads the file again
    return std::nullopt;
  }
  archive::PlannedWhole planned;
  planned.whole = std::move(read_.whole);
  keep_only(planned.whole.digests, needed);
  for (archive::Item& file : read_.members->files) keep_only(file.digests, needed);
  try {
    planned.plan.emplace(archive::plan_of(std::move(*read_.members), index));
  } catch (...) {
    planned.plan_error = std::current_exception();
  }
  return planned;
}

}  // namespace shelvix
