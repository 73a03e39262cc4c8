// Identifying one file: reading it, digesting it and looking it up, ahead
// of its turn on a read-ahead worker or at its turn on the engine's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "catalogue/digests.h"
#include "in_archive.h"
#include "platform/directory.h"
#include "platform/file_identity.h"
#include "read_ahead.h"

namespace shelvix {

class EarlyArchive;
struct HashIndex;
struct Node;

/// Files up to this size are read whole, in one read, and digested in
/// memory; larger ones are digested as they stream through a block, so
/// that memory stays bounded whatever a file's size.
inline constexpr std::size_t WHOLE_READ_LIMIT = std::size_t{4} << 20;

/// What identified a file: its content in memory, or, for a large file or
/// one read ahead for a copy, the digests of the content that streamed past.
struct Identified {
  const Node* entry = nullptr;
  std::optional<Digests> streamed;
  /// The buffer of the run holds the whole content: the file was read at
  /// its turn. Read ahead, the content stayed in a reader's buffer and is
  /// gone.
  bool in_hand = false;
  /// The identity of the file that was read, where the read took it (with
  /// read-ahead workers): the file identified, so a journal needs no
  /// look-up of its own.
  std::optional<platform::FileIdentity> identity;
};

/// What one identification found out.
struct Identification {
  /// The file could be read (and was, unless `deferred`).
  bool read = false;
  /// Why it could not be read, where the system said.
  std::error_code read_error;
  /// Too large to be read whole, the file begins like an archive: it was
  /// left for its turn, where its whole-file digests are computed beside
  /// its plan rather than before it.
  bool deferred = false;
  /// Deferred: the reading of it begun before the catalogue, if any,
  /// which the turn takes up.
  std::shared_ptr<EarlyArchive> early_archive;
  Identified identified;
  /// What an unknown file holds as an archive, when it was planned where
  /// it was read; otherwise the plan is made at the file's turn.
  std::optional<archive::Plan> plan;
  /// Read ahead: the identity of the file read, and the count of the run's
  /// writes before it was opened, for the stale check at its turn.
  bool read_ahead = false;
  std::optional<platform::FileIdentity> identity;
  std::uint64_t writes_before = 0;
  /// Whether the read waited for the device (true when that can't be told).
  bool waited = true;
};

/// A file read before the catalogue said which digests it needs: its
/// identity and, when it was read whole, its SHA-1, which nearly every
/// catalogue asks for, and its content, where the pool of such contents had
/// room for it.
struct Preread {
  std::optional<platform::FileIdentity> identity;
  std::array<char, 40> sha1{};
  bool digested = false;       ///< `sha1` holds the content's SHA-1
  bool kept = false;           ///< `content` holds the whole content, in `pool`
  bool may_be_archive = true;  ///< archive::may_be_archive() of the content read
  std::uint64_t size = 0;      ///< the content's size
  std::string_view content;
  std::shared_ptr<const platform::Buffer> pool;
  bool waited = true;  ///< as Identification::waited
  /// A file too large to be read whole that begins like an archive: its
  /// reading as an archive, begun then.
  std::shared_ptr<EarlyArchive> archive;
};

/// The read-ahead's job for one file.
class IdentifyJob final : public AheadJob {
 public:
  /// `threaded`: the run has read-ahead workers. `writes` counts the run's
  /// renames and copies; it and `index` must outlive the job. `journalled`:
  /// the run journals its changes, which record the SHA-1 of each file.
  /// `early`: what was read of the file before the run's first write, if
  /// anything; the job's first run starts from it.
  IdentifyJob(platform::Directory dir, std::string name, const HashIndex& index, bool for_copy, bool journalled,
              bool threaded, const std::atomic<std::uint64_t>& writes, std::unique_ptr<Preread> early = nullptr)
      : dir_(std::move(dir)),
        name_(std::move(name)),
        index_(index),
        for_copy_(for_copy),
        journalled_(journalled),
        threaded_(threaded),
        writes_(writes),
        early_(std::move(early)) {}

  bool run(platform::Buffer& content, bool ahead) override;
  void hint() override { dir_.advise_will_read(name_); }
  /// A file whose SHA-1 is all the catalogue asks for, not read before
  /// the catalogue, is read whole and its SHA-1 computed in a lane.
  bool runs_in_lane() const override;
  bool read_for_lane(platform::Buffer& content, bool ahead, bool& waited) override;
  bool lane_done(const platform::Buffer& content, bool ahead, const std::array<char, 40>& sha1) override;

  /// Whether this run may have put another file in the name's place since
  /// the read: it renamed or copied something since, and the name no
  /// longer leads to the file that was read.
  bool stale() const;

  /// What the last run found.
  const Identification& result() const { return result_; }

 private:
  Identification identify_and_plan(platform::Buffer& content, bool ahead, bool may_defer,
                                   const Preread* early = nullptr) const;
  bool identify(Identification& id, platform::Buffer& content, bool keep_digests, bool may_defer, bool& whole,
                const Preread* early) const;
  // identify_and_plan up to the digests, for a file read whole at the
  // first try; false where identify_and_plan must run after all (the
  // file is large, or couldn't be opened or read).
  bool read_whole_first(Identification& id, platform::Buffer& content, bool ahead) const;
  // identify_and_plan's end, for a file read_whole_first read, with its SHA-1.
  void finish_with_sha1(Identification& id, const platform::Buffer& content, bool ahead,
                        const std::array<char, 40>& sha1) const;
  void plan_unknown(Identification& id, std::optional<std::string_view> content, bool ahead) const;
  Identification identify_kept(const Preread& early) const;
  Identification deferred_early(Preread& early) const;
  Identification identify_by_sha1(const Preread& early) const;

  const platform::Directory dir_;  // shares the walk's handle: open as long as this lives
  const std::string name_;
  const HashIndex& index_;
  const bool for_copy_;
  const bool journalled_;
  const bool threaded_;
  const std::atomic<std::uint64_t>& writes_;
  std::unique_ptr<Preread> early_;  // until the first run
  Identification result_;
};

}  // namespace shelvix
