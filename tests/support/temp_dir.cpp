/*
 * Gives a test its own directory and turns what is on disk into strings that compare directly. The
 * constructor picks and creates the directory, write and mkdir fill it from relative paths, tree
 * and read_file read it back, and the destructor deletes it. The digest functions hash text in
 * memory, so a test can name content without a file.
 */
#include "temp_dir.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "catalogue/digests.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace shelvix::test {

TempDir::TempDir() {
  static std::mt19937_64 rng{std::random_device{}()};
  for (;;) {
    path_ = fs::temp_directory_path() / ("shelvix-test-" + std::to_string(rng() % 1000000000000ull));
    // False means the name already exists, so another number is drawn; any other failure throws
    // instead of looping.
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back any permissions a test took away, so everything can go.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so without the second check a link's target outside the tree
    // would get its permissions changed.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

// Paths in the tests are UTF-8 text, on Windows too (where a plain string
// would be taken in the ANSI code page).
std::string TempDir::operator/(std::string_view relative) const {
  return platform::from_path(path_ / platform::to_path(relative));
}

std::string TempDir::write(std::string_view relative, std::string_view content) const {
  const fs::path p = path_ / platform::to_path(relative);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("can't write " + p.string());
  return p.string();
}

void TempDir::mkdir(std::string_view relative) const {
  fs::create_directories(path_ / platform::to_path(relative));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("can't read " + path.string());
  std::ostringstream text;
  // An empty file sets failbit on text here, not on in, and str() still returns "".
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Lexically: fs::relative would resolve a link into the name it leads to.
    // As UTF-8 with '/', whatever the platform's code page and separator.
    const std::u8string rel8 = it->path().lexically_relative(root).generic_u8string();
    const std::string rel(rel8.begin(), rel8.end());
    // Links are tested first because the other checks follow them: a link to a directory would be
    // listed with "/" instead of "@".
    if (it->is_symlink())
      out.push_back(rel + "@");
    else if (it->is_directory())
      out.push_back(rel + "/");
    else if (it->is_regular_file())
      out.push_back(rel + "=" + read_file(it->path()));
    else
      out.push_back(rel + "?");
  }
  // Iteration order is unspecified. Whole entries are compared, so "sub/" comes before
  // "sub/h.bin=BBB".
  std::sort(out.begin(), out.end());
  return out;
}

std::string native(std::string text) {
#ifdef _WIN32
  std::replace(text.begin(), text.end(), '/', '\\');
#endif
  return text;
}

std::vector<std::string> native_lines(std::vector<std::string> lines) {
  for (std::string& line : lines) line = native(std::move(line));
  return lines;
}

std::string sha1_of(std::string_view content) {
  // The 40 digits leave no room for a terminator, so the string is built from an explicit length.
  std::array<char, 40> hex;
  sha1_hex(content, hex);
  return std::string(hex.data(), hex.size());
}

std::string crc32_hex(std::string_view content) {
  // Eight digits and the terminator; the zero padding turns 0x1a2b into "00001a2b".
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(crc32_of(content)));
  return hex;
}

std::string md5_of(std::string_view content) {
  std::array<char, 32> hex;
  md5_hex(content, hex);
  return std::string(hex.data(), hex.size());
}

}  // namespace shelvix::test
