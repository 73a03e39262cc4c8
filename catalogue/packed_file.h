// DATs as collections hand them out: a zip, 7z or gzip file that holds
// the one DAT. The archive is read with libarchive where the build has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shelvix {

/// Whether `head`, a file's first bytes, begins as a zip, 7z or gzip file.
/// No catalogue text starts so: a DAT starts with '<' or a word, YAML with
/// printable text.
inline bool begins_like_packed_file(std::string_view head) {
  using namespace std::string_view_literals;
  for (const std::string_view signature : {"PK\x03\x04"sv, "PK\x05\x06"sv, "7z\xBC\xAF\x27\x1C"sv, "\x1F\x8B"sv})
    if (head.starts_with(signature)) return true;
  return false;
}

/// The most bytes the file in an archive may unpack to: a few times the
/// largest DAT known, so that a small archive can't make a load take up
/// the machine's memory.
inline constexpr std::uint64_t MAX_PACKED_FILE = std::uint64_t{1} << 30;

/// libarchive and the compression libraries it reads with besides zlib, one
/// "Name version" each; empty where the build reads no archives.
std::vector<std::string> archive_libraries();

/// The one file in an archive, read as it unpacks.
class PackedFile {
 public:
  /// Opens the archive held in `bytes`, which must outlive the object, at
  /// its one regular file. Throws UnknownFormatError when it holds no file
  /// or several, or when the build reads no archives; DatabaseError with
  /// libarchive's reason when it can't be read.
  explicit PackedFile(std::string_view bytes);
  ~PackedFile();
  PackedFile(const PackedFile&) = delete;
  PackedFile& operator=(const PackedFile&) = delete;

  /// The file's name in the archive.
  const std::string& name() const { return name_; }
  /// The size the archive gives the file, or 0 when it gives none.
  std::uint64_t size() const { return size_; }
  /// Reads the next bytes of the file, at most `n`; 0 at its end. Throws
  /// DatabaseError with libarchive's reason for a damaged or encrypted
  /// file, or one past MAX_PACKED_FILE.
  std::size_t read(char* to, std::size_t n);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string name_;
  std::uint64_t size_ = 0;
  std::uint64_t done_ = 0;
};

}  // namespace shelvix
