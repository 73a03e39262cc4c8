#include "identification.h"

#include "catalogue/catalogue.h"

namespace shelvix {
namespace {

// Larger files are digested as they stream through a block of this size,
// so that a memory limit of a container can't end the run. Cartridge
// images are far smaller.
constexpr std::size_t STREAM_BLOCK = std::size_t{1} << 20;

// An unknown file read ahead is looked into as an archive where it was
// read, from memory, and the plan is kept for its turn when it is this
// small; a larger plan is made again at the turn, from the file, so that
// the files ahead keep little memory each.
constexpr std::size_t CARRIED_PLAN_ITEMS = 64;
constexpr std::size_t CARRIED_PLAN_NAME_BYTES = std::size_t{16} << 10;

bool small_enough_to_carry(const archive::Plan& plan) {
  if (plan.items.size() > CARRIED_PLAN_ITEMS) return false;
  std::size_t bytes = 0;
  for (const archive::Item& item : plan.items) bytes += item.member.size();
  return bytes <= CARRIED_PLAN_NAME_BYTES;
}

// find_by_hash's look-up, in its order, of a content whose SHA-1 was
// computed before: only the other digests are computed here. With `kept`,
// every digest the index needs goes there, as a Digester gives them.
const Node* find_with_sha1(const HashIndex& index, std::string_view content, const std::array<char, 40>& sha1,
                           std::optional<Digests>* kept) {
  const DigestSet needed = needed_digests(index);
  Digests digests;
  digests.size = content.size();
  if (needed.crc32) {
    digests.crc32 = crc32_of(content);
    digests.computed.crc32 = true;
    if (!kept)
      if (const Node* found = find_by_digests(index, digests)) return found;
  }
  if (needed.md5) {
    md5_hex(content, digests.md5);
    digests.computed.md5 = true;
    if (!kept)
      if (const Node* found = find_by_digests(index, digests)) return found;
  }
  if (needed.sha1) {
    digests.sha1 = sha1;
    digests.computed.sha1 = true;
  }
  if (kept) *kept = digests;
  return find_by_digests(index, digests);
}

}  // namespace

bool IdentifyJob::run(platform::Buffer& content, bool ahead) {
  // What was read before the catalogue stands for a read ahead of the
  // file's turn, whoever runs the job: it was read before any write of
  // the run, and a run again after a write reads the file.
  if (const std::unique_ptr<Preread> early = std::move(early_)) {
    const DigestSet needed = needed_digests(index_);
    if (early->archive)
      result_ = deferred_early(*early);
    else if (early->kept)
      result_ = identify_kept(*early);
    else if (early->digested && !needed.crc32 && !needed.md5)
      result_ = identify_by_sha1(*early);
    else
      result_ = identify_and_plan(content, true, threaded_, early.get());
  } else
    result_ = identify_and_plan(content, ahead, threaded_);
  return result_.waited;
}

namespace {

// What every file read before the catalogue was loaded starts with: read
// ahead, and read before any write of the run (writes_before 0).
Identification read_before_the_catalogue(const Preread& early) {
  Identification id;
  id.read_ahead = true;
  id.read = true;
  id.identity = id.identified.identity = early.identity;
  id.waited = early.waited;
  return id;
}

}  // namespace

// A large archive whose reading began before the catalogue: left for its
// turn as any large file that begins like an archive, with that reading.
Identification IdentifyJob::deferred_early(Preread& early) const {
  Identification id = read_before_the_catalogue(early);
  id.deferred = true;
  id.early_archive = std::move(early.archive);
  return id;
}

// An unknown file looked into as an archive where it was read (from
// `content`, or from the file): the plan is kept for the file's turn,
// where it is made again from the file if it is too large to carry ahead.
void IdentifyJob::plan_unknown(Identification& id, std::optional<std::string_view> content, bool ahead) const {
  id.plan = archive::plan(archive::Source{dir_, name_, content}, index_);
  if (ahead && !small_enough_to_carry(*id.plan)) id.plan.reset();
}

// A content kept in memory since before the catalogue was loaded: looked
// up, and looked into as an archive when unknown, without a read.
Identification IdentifyJob::identify_kept(const Preread& early) const {
  Identification id = read_before_the_catalogue(early);
  const std::string_view content = early.content;
  const bool keep_digests = journalled_ || for_copy_;
  id.identified.entry = find_with_sha1(index_, content, early.sha1, keep_digests ? &id.identified.streamed : nullptr);
  if (!id.identified.entry) {
    plan_unknown(id, content, true);
  }
  return id;
}

namespace {

bool sha1_alone(const HashIndex& index) {
  const DigestSet needed = needed_digests(index);
  return needed.sha1 && !needed.crc32 && !needed.md5;
}

}  // namespace

bool IdentifyJob::runs_in_lane() const {
  return !early_ && sha1_alone(index_);
}

bool IdentifyJob::read_whole_first(Identification& id, platform::Buffer& content, bool ahead) const {
  id = {};
  id.read_ahead = ahead;
  if (threaded_) id.writes_before = writes_.load();
  platform::InputFile in;
  if (!in.open(dir_, name_) || in.size() > WHOLE_READ_LIMIT || !in.read_all(content)) return false;
  if (threaded_) id.identity = id.identified.identity = in.identity();
  id.waited = in.waited();
  return true;
}

void IdentifyJob::finish_with_sha1(Identification& id, const platform::Buffer& content, bool ahead,
                                   const std::array<char, 40>& sha1) const {
  // As identify() and identify_and_plan() end for a file read whole.
  Digests digests;
  digests.computed.sha1 = true;
  digests.size = content.size();
  digests.sha1 = sha1;
  id.read = true;
  id.identified.entry = find_by_digests(index_, digests);
  if (journalled_ || (ahead && for_copy_)) id.identified.streamed = digests;
  id.identified.in_hand = !ahead;
  if (!id.identified.entry) {
    plan_unknown(id, content.view(), ahead);
  }
}

bool IdentifyJob::read_for_lane(platform::Buffer& content, bool ahead, bool& waited) {
  if (read_whole_first(result_, content, ahead)) return true;
  // Its tries, its errors, its large file: all as run() has them.
  waited = run(content, ahead);
  return false;
}

bool IdentifyJob::lane_done(const platform::Buffer& content, bool ahead, const std::array<char, 40>& sha1) {
  finish_with_sha1(result_, content, ahead, sha1);
  return result_.waited;
}

bool IdentifyJob::stale() const {
  if (!result_.read_ahead || writes_.load() == result_.writes_before) return false;
  return !result_.identity || dir_.identity(name_) != result_.identity;
}

Identification IdentifyJob::identify_and_plan(platform::Buffer& content, bool ahead, bool may_defer,
                                              const Preread* early) const {
  Identification id;
  id.read_ahead = ahead;
  // Before the open: a file put in the name's place by a write counted
  // later is told apart at the file's turn by its identity.
  if (threaded_) id.writes_before = writes_.load();
  // A copy made at the file's turn writes the content identified; ahead
  // of it the content isn't kept, so the copy reads the file again and
  // checks it against its digests. A journal records the SHA-1 computed
  // here rather than computing it again.
  const bool keep_digests = journalled_ || (ahead && for_copy_);
  bool whole = false;
  // One immediate second try: another program may hold the file a moment.
  id.read = identify(id, content, keep_digests, may_defer, whole, early) ||
            identify(id, content, keep_digests, may_defer, whole, early);
  id.identified.in_hand = id.read && !ahead && whole;
  if (id.read && !id.identified.entry && whole) {
    // Where the content is at hand anyway: the file's turn then needs no
    // second read of it, and an archive's members are digested on this
    // thread.
    plan_unknown(id, content.view(), ahead);
  }
  return id;
}

// A content not kept, whose SHA-1 is all the catalogue asks for: looked
// up without a read. An unknown one is looked into as an archive from the
// file, here rather than at its turn, unless it can't be one.
Identification IdentifyJob::identify_by_sha1(const Preread& early) const {
  Identification id = read_before_the_catalogue(early);
  Digests digests;
  digests.size = early.size;
  digests.computed.sha1 = needed_digests(index_).sha1;
  digests.sha1 = early.sha1;
  id.identified.entry = find_by_digests(index_, digests);
  if (journalled_ || for_copy_) id.identified.streamed = digests;
  if (!id.identified.entry && early.may_be_archive) {
    plan_unknown(id, std::nullopt, true);
  }
  return id;
}

// Reads and looks up the file: whole when it is small, digested as it
// streams past when it is large. Reads up to the size the file had when
// opened, so a file that grows meanwhile can't hold the run.
bool IdentifyJob::identify(Identification& id, platform::Buffer& content, bool keep_digests, bool may_defer,
                           bool& whole, const Preread* early) const {
  id.identified = {};
  id.deferred = false;
  id.waited = true;
  id.identity.reset();
  id.read_error.clear();
  whole = false;
  platform::InputFile in;
  if (const platform::Result opened = in.open(dir_, name_); !opened) {
    id.read_error = opened.error;
    return false;
  }
  if (threaded_) id.identity = id.identified.identity = in.identity();
  if (in.size() <= WHOLE_READ_LIMIT) {
    if (const platform::Result got = in.read_all(content); !got) {
      id.read_error = got.error;
      return false;
    }
    whole = true;
    id.waited = in.waited();
    // Read again, the file whose SHA-1 was computed before the catalogue
    // was there needs no second SHA-1: the same file, by its identity.
    if (early && early->digested && early->identity && id.identity == early->identity) {
      id.identified.entry =
          find_with_sha1(index_, content.view(), early->sha1, keep_digests ? &id.identified.streamed : nullptr);
      return true;
    }
    if (!keep_digests) {
      id.identified.entry = find_by_hash(index_, content.view());
      return true;
    }
    Digester digester(needed_digests(index_));
    digester.update(content.view());
    id.identified.streamed = digester.finish();
    id.identified.entry = find_by_digests(index_, *id.identified.streamed);
    return true;
  }
  if (!content.reserve(STREAM_BLOCK)) {
    id.read_error = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
  Digester digester(needed_digests(index_));
  for (bool first = true;; first = false) {
    std::size_t got = 0;
    if (const platform::Result piece_read = in.read(content.raw(), STREAM_BLOCK, got); !piece_read) {
      id.read_error = piece_read.error;
      return false;
    }
    if (got == 0) break;
    const std::string_view piece(reinterpret_cast<const char*>(content.raw()), got);
    if (first && may_defer && archive::begins_like_archive(piece)) {
      id.deferred = true;
      return true;
    }
    digester.update(piece);
  }
  id.identified.streamed = digester.finish();
  id.identified.entry = find_by_digests(index_, *id.identified.streamed);
  return true;
}

}  // namespace shelvix
