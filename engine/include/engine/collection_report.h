// What a collection has and what it lacks, from one run's file events: a
// have/miss list of every catalogue file entry, with the places each was
// found and the files no entry matched, and a DAT of the missing entries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/file_event.h"

namespace shelvix {

struct Catalogue;
struct Node;

/// Gathers a run's events against the catalogue the run used, which must
/// outlive it. Fed on the engine's thread, read once the run has ended.
class CollectionReport {
 public:
  explicit CollectionReport(const Catalogue& catalogue) : catalogue_(catalogue) {}

  /// Takes one file's event: a file whose content matched an entry is a
  /// place where that entry is, whatever was done with it; a file that
  /// matched none is unknown.
  void add(const FileEvent& event);

  /// The report as CSV (RFC 4180, UTF-8, CRLF line ends, a header row):
  /// one row per catalogue file entry in catalogue order, `have` or
  /// `missing`, with every place found (relative to its source directory,
  /// `archive.zip//member` inside archives; several places are separated
  /// by a line feed within the field), then one `unknown` row per file
  /// that no entry matched.
  std::string csv() const;

  /// The report's figures: file entries of the catalogue and how many were
  /// found, files no entry matched, and sets by how many of their entries
  /// were found. A set is complete when every file entry of it was found.
  struct Tally {
    std::size_t entries = 0, present = 0, unknown = 0;
    std::size_t complete = 0, partial = 0, missing = 0;
  };
  Tally tally() const;
  /// The have/total figure of `tally` without a line end, such as "1,204
  /// of 1,812 entries present (66 %)", as the summary begins.
  static std::string presence_text(const Tally& tally);

  /// The report in one line without a line end, such as "report: 1,204 of
  /// 1,812 entries present (66 %), 608 missing; 41 files unknown; sets: 10
  /// complete, 3 partial, 5 missing".
  std::string summary() const;

  /// The missing entries as a Logiqx XML DAT, grouped by their set (a
  /// DAT's game, a YAML catalogue's folder entry), with
  /// their names, sizes and digests as known; its header names the
  /// catalogue and `run` (what was run, when). A complete collection gives
  /// a DAT without games.
  std::string fixdat(std::string_view run) const;

 private:
  const Catalogue& catalogue_;
  std::unordered_map<const Node*, std::vector<std::string>> places_;
  std::vector<std::string> unknown_;
};

}  // namespace shelvix
