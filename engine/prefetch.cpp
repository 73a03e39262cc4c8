#include "engine/prefetch.h"

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "catalogue/digests.h"
#include "early_archive.h"
#include "engine/args.h"
#include "identification.h"
#include "in_archive.h"
#include "platform/worker_thread.h"
#include "prefetch_state.h"

namespace shelvix {
namespace {

// Enough of a file's start for begins_like_archive: every signature, and
// tar's magic at 257.
constexpr std::size_t HEAD_BYTES = 512;

// A file too large to be read whole that begins like an archive: its
// reading as an archive begins now, on a thread of its own, so that the
// walk goes on to the files after it meanwhile and the run takes it up at
// its turn. Null where it doesn't begin like one, or no thread can be had.
std::unique_ptr<Preread> begin_archive(const WalkedFile& file, platform::InputFile& in, const std::stop_token& stop) {
  unsigned char head[HEAD_BYTES];
  std::size_t got = 0;
  if (!in.read(head, sizeof head, got) ||
      !archive::begins_like_archive(std::string_view(reinterpret_cast<const char*>(head), got)))
    return nullptr;
  auto early = std::make_unique<Preread>();
  early->identity = in.identity();
  early->waited = in.waited();
  try {
    early->archive = std::make_shared<EarlyArchive>(file.dir, file.name, stop);
  } catch (const std::exception&) {
    // No thread, or no memory for one: the archive is read at its turn,
    // as without a Prefetch.
    return nullptr;
  }
  return early;
}

// Reads one file whole into `scratch`. Null where the file can't be read
// now or is too large to be read whole (unless `archive_allowed` and it
// begins like an archive, whose reading begins): it is read at its turn,
// as without a Prefetch, with its errors.
std::unique_ptr<Preread> read_whole(const WalkedFile& file, platform::Buffer& scratch, bool archive_allowed,
                                    const std::stop_token& stop) {
  platform::InputFile in;
  if (!in.open(file.dir, file.name)) return nullptr;
  if (in.size() > WHOLE_READ_LIMIT) return archive_allowed ? begin_archive(file, in, stop) : nullptr;
  if (!in.read_all(scratch)) return nullptr;
  auto early = std::make_unique<Preread>();
  early->identity = in.identity();
  early->waited = in.waited();
  early->size = scratch.size();
  early->may_be_archive = archive::may_be_archive(scratch.view());
  return early;
}

// What a file read whole keeps once its SHA-1 is known: its content,
// copied into the pool where it has room.
void keep(Preread& early, const platform::Buffer& scratch, const std::shared_ptr<platform::Buffer>& pool,
          std::size_t& kept_bytes) {
  early.digested = true;
  if (pool && scratch.size() <= pool->capacity() - kept_bytes) {
    unsigned char* at = pool->raw() + kept_bytes;
    std::memcpy(at, scratch.data(), scratch.size());
    early.kept = true;
    early.content = std::string_view(reinterpret_cast<const char*>(at), scratch.size());
    early.pool = pool;
    kept_bytes += scratch.size();
  }
}

}  // namespace

Prefetch::Prefetch(std::string dir, std::stop_token stop, const PrefetchLimits& limits)
    : state_(std::make_unique<State>(std::move(dir), std::move(stop), limits)) {
  // A worker, as the read-ahead's: signals stay with the caller's thread.
  // Without one the run walks and reads as it would without a Prefetch.
  try {
    state_->thread = platform::start_worker([state = state_.get()] { state->work(); });
  } catch (const std::system_error&) {
    state_->thread = std::thread();
  }
}

Prefetch::~Prefetch() {
  std::optional<WalkOrder> order;
  std::deque<EarlyFile> files;
  state_->finish(order, files);
}

void Prefetch::State::finish(std::optional<WalkOrder>& walk_order, std::deque<EarlyFile>& read) {
  if (!thread.joinable()) return;
  {
    const std::lock_guard lock(mutex);
    closing = true;
  }
  ended.notify_all();
  thread.join();
  walk_order = std::move(order);
  read = std::move(files);
}

// Each file beyond the walk's own levels holds its directory open: with
// the walk's depth they stay within half the budget of open handles,
// whose other half the run's walk may use once it has begun.
bool Prefetch::State::has_room() const {
  return files.size() < limits.files && held_directories < limits.directories &&
         order->depth() + held_directories < handle_budget / 2;
}

void Prefetch::State::work() {
  // Opened and listed here: the walk starts beside the catalogue's load.
  order.emplace(dir);
  // Files are read two at a time into these, and their SHA-1s computed
  // side by side.
  platform::Buffer scratch[2];
  // One block for the pool: a block per file would cost a mapping each.
  auto pool = std::make_shared<platform::Buffer>();
  if (limits.content_bytes == 0 || !pool->reserve(limits.content_bytes)) pool.reset();
  std::optional<EarlyFile> waiting;  // read into scratch[0], its SHA-1 not yet computed
  // The crypto library's failure is the file's at its turn, where it is
  // reported: the file is read again there.
  auto digest_waiting = [&] {
    if (!waiting) return;
    try {
      sha1_hex(scratch[0].view(), waiting->read->sha1);
      keep(*waiting->read, scratch[0], pool, kept_bytes);
    } catch (const std::exception&) {
      waiting->read.reset();
    }
    files.push_back(std::move(*waiting));
    waiting.reset();
  };
  const platform::Directory::Native* last_dir = nullptr;
  while (!closing && !stop.stop_requested()) {
    if (!has_room()) {
      digest_waiting();
      std::unique_lock lock(mutex);
      ended.wait(lock, stop, [this] { return closing.load(); });
      return;
    }
    WalkedFile file;
    if (!order->next(file, true)) break;
    if (file.dir.native() != last_dir) {
      last_dir = file.dir.native();
      ++held_directories;
    }
    // One archive at a time, and one a run: its memory comes on top of
    // what the Prefetch holds, and a second would only share the cores
    // with the first.
    std::unique_ptr<Preread> read = read_whole(file, scratch[waiting ? 1 : 0], !archive_begun, stop);
    if (!read || read->archive) {
      if (read) archive_begun = true;
      digest_waiting();
      files.push_back(EarlyFile{std::move(file), std::move(read)});
    } else if (!waiting) {
      waiting.emplace(EarlyFile{std::move(file), std::move(read)});
    } else {
      EarlyFile second{std::move(file), std::move(read)};
      try {
        sha1_hex_two(scratch[0].view(), scratch[1].view(), waiting->read->sha1, second.read->sha1);
        keep(*waiting->read, scratch[0], pool, kept_bytes);
        keep(*second.read, scratch[1], pool, kept_bytes);
      } catch (const std::exception&) {
        waiting->read.reset();
        second.read.reset();
      }
      files.push_back(std::move(*waiting));
      waiting.reset();
      files.push_back(std::move(second));
    }
  }
  digest_waiting();
}

bool may_read_before_catalogue(const Args& args, bool journal_file) {
  return args.threads > 1 && !args.copy && (args.testrun || !journal_file);
}

}  // namespace shelvix
