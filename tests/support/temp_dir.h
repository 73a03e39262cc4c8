// A scratch directory per test, and small helpers to lay out and read back
// file trees.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Symbolic links and named pipes are POSIX's: Windows makes links only
// for privileged users, and Wine makes none. Tests that need them skip
// there.
#ifdef _WIN32
#define SKIP_WITHOUT_POSIX_LINKS() GTEST_SKIP() << "needs symbolic links or named pipes"
#else
#define SKIP_WITHOUT_POSIX_LINKS() static_cast<void>(0)
#endif

namespace shelvix::test {

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The path of `relative` inside the directory, as text.
  std::string operator/(std::string_view relative) const;

  /// Writes a file (creating its parent directories) and returns its path.
  std::string write(std::string_view relative, std::string_view content) const;
  void mkdir(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

/// The whole content of a file; throws when it can't be read.
std::string read_file(const std::filesystem::path& path);

/// Every entry below `root` as "relative/path" for directories (ending in
/// "/"), "relative/path=content" for files and "relative/path@" for
/// links, sorted, so that a whole tree compares in one assertion.
std::vector<std::string> tree(const std::filesystem::path& root);

/// Log text written with '/' as it reads on the platform: with its own
/// separator, '\\' on Windows.
std::string native(std::string text);
std::vector<std::string> native_lines(std::vector<std::string> lines);

/// SHA-1 of a text as 40 lower-case hexadecimal digits.
std::string sha1_of(std::string_view content);
std::string md5_of(std::string_view content);
/// CRC-32 of a text as 8 lower-case hexadecimal digits.
std::string crc32_hex(std::string_view content);

}  // namespace shelvix::test
