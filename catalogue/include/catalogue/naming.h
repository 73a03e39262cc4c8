// The rules that name a catalogue's files: the long, descriptive name and
// the short 8.3 name made from a title, its regions, marks and publisher.
// The built-in catalogue's generator and the readers of DAT files and
// software lists share them, so that a list gives the same names however
// it is loaded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/large_memory.h"

namespace shelvix::naming {

/// A region word of a description ("Jpn", "Euro", ...): the country, the
/// code that marks a long name, and the language.
struct Region {
  std::string_view country;
  std::string_view code;
  std::string_view language;
};

/// The region of a word, letter case ignored, or null.
const Region* find_region(std::string_view word);

/// A description such as "Nemesis (Euro) ~ Gradius (Jpn) (Alt)" taken
/// apart: the first title, the region words in order (each once), and the
/// variant words in order (each once).
struct Description {
  std::string title;
  std::vector<const Region*> regions;
  std::vector<std::string> variants;
};
Description split_description(std::string_view description);

/// The marks of a software list's entry: its region codes joined by "-",
/// the marks of its variant words (less a word that only names the
/// publisher, which the long name shows anyway), and "b" for a bad dump
/// that no mark calls bad yet.
std::vector<std::string> list_marks(const Description& description, std::string_view publisher, bool bad_dump);

/// The longest a mark of free text (a remark) grows, in characters.
inline constexpr std::size_t MAX_NOTE_MARK = 40;

/// The marks of a dump of the software database: the region code of its
/// `country` (the country as the database writes it when no region is
/// known by that word; the title's region words when there is no
/// country), the marks of the title's variant words, then what the
/// database says of the dump: "b" for a bad-dump `status`, another status
/// but "good" and "verified" as it is, `not_original` ("Hack or Bootleg")
/// and `remark`. Free text is cut to MAX_NOTE_MARK characters, at a blank
/// where one is near; a mark the list has already (letter case ignored)
/// is not repeated. An original and its hack thus never share a name.
std::vector<std::string> database_marks(const Description& description, std::string_view country,
                                        std::string_view status, std::string_view not_original,
                                        std::string_view remark);

/// A software list's publisher as a long name shows it: "<unknown>" gives
/// nothing, other angle brackets go, "pirate" becomes "Pirate".
std::string list_publisher(std::string_view publisher);

/// The short names' extension of a software list's files, by the list's
/// name: ".ROM" for the MSX cartridge lists, ".SG" for SG-1000, ".SMS" for
/// the Master System; empty for another list.
std::string_view list_extension(std::string_view list_name);

/// Whether a word in a description's parentheses marks a variant ("Alt 2",
/// "v1.1", "Prototype", "Demo", ...) rather than belonging to the title.
bool is_variant_word(std::string_view word);

/// The long-name mark of a variant word: "Alt 2" gives "a2", "Bad" "b",
/// "Hacked" "hack"; a word ending in "?" gets " unverified".
std::string variant_mark(std::string_view word);

/// `text` with the characters that no Windows file name can hold replaced
/// ('/' '\\' '|' '*' ':' become '-', '"' becomes '\'', '<' '>' become
/// parentheses, '?' goes) and control characters made blanks. Nothing else
/// changes: this is for names that a DAT gives as file names.
std::string replace_forbidden(std::string_view text);

/// Text made safe inside a file name on Windows and POSIX: " - " and ": "
/// become one blank, replace_forbidden, runs of white space become one
/// blank, and neither blanks nor a trailing dot remain at the ends.
std::string clean_for_file_name(std::string_view text);

/// A DAT's own file name made a plain file name: forbidden characters
/// replaced, white space and trailing dots trimmed. Empty when nothing is
/// left.
std::string safe_file_name(std::string_view name);

/// What a long name is made of.
struct LongNameParts {
  std::string_view title;
  std::span<const std::string> marks;  ///< each becomes " [mark]"
  std::string_view publisher;          ///< " (publisher)" unless empty
  std::string_view extension;          ///< with its dot, as it is to appear
  std::string_view fallback;           ///< the title when the title cleans to nothing
};

/// The longest a long name grows, in characters.
inline constexpr std::size_t MAX_LONGNAME = 120;

/// "Title [mark] [mark] (Publisher).ext", the title shortened at a blank
/// to keep the whole within MAX_LONGNAME characters. `alt` 1, 2, ... adds
/// the mark "a", "a2", ... of an alternative.
std::string long_name(const LongNameParts& parts, int alt = 0);

/// The title without its subtitle or parenthesised remarks: "Pitfall II -
/// Lost Caverns" gives "Pitfall II".
std::string main_title(std::string_view title);

/// A readable base of at most eight letters and digits from the title
/// ("Nemesis 2" gives "Nemesis2"), or from `fallback` when the title has
/// no letter or digit, or "Rom".
std::string short_base(std::string_view title, std::string_view fallback);

/// Hands out names unique when letter case is ignored. A name is kept as
/// a 64-bit hash of its lower case in an open-addressing table, which
/// keeps a registry of tens of thousands of names small; two names would
/// have to share a hash for one of them to get a suffix it didn't need.
class NameRegistry {
 public:
  /// Marks `name` as taken.
  void take(std::string_view name);
  bool taken(std::string_view name) const;
  /// The first free of `base`, then the base ending in a letter A to Z
  /// (a trailing number kept whole), then in a number: never a Windows
  /// device name. `extension` is appended with its dot.
  std::string short_name(std::string_view base, std::string_view extension);
  /// long_name with the first alternative mark that makes it free.
  std::string long_name(const LongNameParts& parts);
  /// Room for `n` names more without growing the table.
  void reserve(std::size_t n);

 private:
  bool insert(std::uint64_t hash);
  void grow(std::size_t wanted);
  std::vector<std::uint64_t, platform::LargeAllocator<std::uint64_t>>
      used_;  // 0 marks a free slot; a power of two of slots, at most half full
  std::size_t count_ = 0;
  // Where the search for a free name goes on, for requests that found
  // their first choices taken. Names are never given back, so every
  // candidate before that point is still taken: a catalogue with thousands
  // of files of one title costs a step per file, not a pass over all
  // earlier ones. Keyed by the whole request, so only identical requests
  // share a point.
  std::unordered_map<std::string, unsigned long> next_number_;
  std::unordered_map<std::string, int> next_alt_;
};

/// The ASCII characters of the text's compatibility decomposition:
/// "Märchen" gives "Marchen", "Bit²" "Bit2"; other characters go.
std::string fold_to_ascii(std::string_view text);

/// Lower case and case folding of UTF-8 text, for comparisons that ignore
/// letter case.
std::string lower_case(std::string_view text);
std::string case_fold(std::string_view text);

}  // namespace shelvix::naming
