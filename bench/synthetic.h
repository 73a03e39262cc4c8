// Seeded stand-ins for a ROM collection and for a catalogue of the built-in
// one's shape and size. The same seed always gives the same bytes, so every
// machine benchmarks the same data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shelvix::bench {

/// One file of the corpus: where it goes, how large it is, and the seed of
/// its content.
struct CorpusFile {
  std::string path;  ///< relative, '/'-separated, nested one to three folders deep
  std::size_t size;  ///< mostly 16 to 256 KiB, from 8 KiB to 1 MiB
  std::uint64_t content_seed;
  bool listed;  ///< the catalogue lists it (about half of the files are)
};

/// About 350 MB in `files` files when `files` is 3,000.
std::vector<CorpusFile> plan_corpus(std::uint64_t seed, std::size_t files);

/// Fills `out` with `size` pseudo-random bytes drawn from `seed`.
void fill_content(std::uint64_t seed, std::size_t size, std::string& out);

/// The digests under which the catalogue lists one content.
struct ListedDigests {
  std::string sha1;  ///< 40 lower-case hexadecimal digits
  std::string md5;   ///< 32 lower-case hexadecimal digits
  std::uint32_t crc32 = 0;
};

ListedDigests digests_of(const std::string& content);

/// A catalogue document shaped like the built-in one: 8 comment entries,
/// 345 folder entries (327 with files, 7 with an empty `Files:`, 11
/// without), 5,576 file entries with the usual keys and some titles in
/// Japanese, Korean and Arabic script, about 3.3 MB. The entries in
/// `listed` appear at seeded places among them; every other digest is
/// random. Also as in the built-in one: five upper-case SHA-1s, six
/// "(Not dumped)", one entry without one, and 41 digests shared by two or
/// three entries. With `with_crc_md5` every entry also carries `md5` and
/// `crc32` (written as 0x and eight hexadecimal digits).
std::string synthetic_catalogue(std::uint64_t seed, const std::vector<ListedDigests>& listed, bool with_crc_md5);

}  // namespace shelvix::bench
