// The parts of the platform layer that are one code for every system: path
// text and plain names (the rules that differ are constants and a few
// #ifdef lines here), the byte buffer, and the path-based listing, queries
// and renames that std::filesystem serves.
#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <system_error>

#include "os_path.h"
#include "platform/hooks.h"

namespace fs = std::filesystem;

namespace shelvix::platform {

bool is_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (is_separator(c)) return false;
#ifdef _WIN32
  if (name.find_first_of("<>:\"|?*") != std::string_view::npos) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  // Device names stay devices whatever extension follows them.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static constexpr std::string_view DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view d : DEVICES)
    if (stem == d) return false;
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9')
    return false;
#endif
  return true;
}

std::string without_trailing_separator(std::string_view text) {
  bool root = text.size() == 1;
#ifdef _WIN32
  root = root || (text.size() == 3 && text[1] == ':');
#endif
  if (!text.empty() && is_separator(text.back()) && !root) text.remove_suffix(1);
  return std::string(text);
}

fs::path to_path(std::string_view text) {
#ifdef _WIN32
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
  // POSIX names are byte strings: keep every byte as it is, UTF-8 or not.
  return fs::path(std::string(text));
#endif
}

fs::path os_path(std::string_view text) {
#ifdef _WIN32
  fs::path path = to_path(text);
  const std::wstring& native = path.native();
  if (native.size() < 260 || native.starts_with(L"\\\\?\\")) return path;
  // Only the \\?\ form reaches past MAX_PATH; it takes no relative parts
  // and no forward slashes, which absolute() turns into the plain form.
  std::error_code ec;
  const std::wstring full = fs::absolute(path, ec).make_preferred().native();
  if (ec) return path;
  if (full.starts_with(L"\\\\")) return fs::path(L"\\\\?\\UNC\\" + full.substr(2));
  return fs::path(L"\\\\?\\" + full);
#else
  return to_path(text);
#endif
}

std::string absolute_path(const std::string& path) {
  std::error_code error;
  const fs::path made = fs::absolute(to_path(path), error);
  return error ? path : from_path(made.lexically_normal());
}

std::string from_path(const fs::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.native();
#endif
}

Result Result::from_errno() {
  return {std::error_code(errno, std::generic_category())};
}

#ifndef _WIN32
// Windows lists, and asks after, files with its own calls (platform-win32.cpp):
// MinGW's std::filesystem stops at MAX_PATH characters.
Result list_directory(const std::string& dir, std::vector<DirEntry>& out) {
  out.clear();
  std::error_code ec;
  fs::directory_iterator it(os_path(dir), ec);
  if (ec) return {ec};
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // The kinds come from the listing itself where the file system gives
    // them; only links need a second look at what they lead to.
    EntryKind kind = EntryKind::File;
    std::error_code kind_ec;
    if (entry.is_symlink(kind_ec)) {
      if (entry.is_directory(kind_ec) && !kind_ec) kind = EntryKind::DirectoryLink;
    } else if (!kind_ec && entry.is_directory(kind_ec) && !kind_ec) {
      kind = EntryKind::Directory;
    }
    out.push_back({from_path(entry.path().filename()), kind});
  }
  return {ec};
}

#endif

bool Buffer::reserve(std::size_t n) {
  if (n <= capacity_) return true;
  if (n > hooks::max_buffer.load()) return false;
  // Grow geometrically so that a run of slightly larger files doesn't
  // reallocate at every file.
  std::size_t want = capacity_ ? capacity_ : 64 * 1024;
  while (want < n) want = want > SIZE_MAX / 2 ? n : want * 2;
  if (want > hooks::max_buffer.load()) want = n;
  auto* fresh = static_cast<unsigned char*>(allocate_large(want));
  if (!fresh) {
    fresh = static_cast<unsigned char*>(allocate_large(n));
    if (!fresh) return false;
    want = n;
  }
  data_ = std::unique_ptr<unsigned char[], LargeRelease>(fresh, LargeRelease{want});
  capacity_ = want;
  size_ = 0;
  return true;
}

bool Buffer::grow_keeping(std::size_t kept) {
  if (capacity_ > hooks::max_buffer.load() / 2) return false;
  Buffer bigger;
  if (!bigger.reserve(capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2)) return false;
  std::memcpy(bigger.raw(), raw(), kept);
  *this = std::move(bigger);
  return true;
}

void Buffer::release() {
  data_.reset();
  capacity_ = 0;
  size_ = 0;
}

std::string temp_name_beside(const std::string& dest) {
  static std::mt19937_64 rng{std::random_device{}()};
  std::size_t cut = dest.size();
  while (cut > 0 && !is_separator(dest[cut - 1])) --cut;
  char tail[40];
  std::snprintf(tail, sizeof tail, ".shelvix-%016llx.tmp", static_cast<unsigned long long>(rng()));
  return dest.substr(0, cut) + tail;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::string> wide_to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<std::uint32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 1 == text.size()) return std::nullopt;
        const auto low = static_cast<std::uint32_t>(text[++i]);
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        return std::nullopt;
      }
    }
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
    append_utf8(out, c);
  }
  return out;
}

Result write_text_file(const std::string& path, std::string_view text) {
  // A stream that fails need not leave errno set: a failure it is all the same.
  const auto failure = [] {
    const Result r = Result::from_errno();
    return r ? Result::failed(std::errc::io_error) : r;
  };
  const std::string temp = temp_name_beside(path);
  Result written;
  {
    std::ofstream out(os_path(temp), std::ios::binary | std::ios::trunc);
    if (!out) return failure();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) written = failure();
  }
  if (written) {
    const RenameResult renamed = rename_plain(temp, path);
    if (renamed.outcome != RenameResult::Done)
      written = renamed.error ? Result{renamed.error} : Result::failed(std::errc::io_error);
  }
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(os_path(temp), ignored);
  }
  return written;
}

#ifndef _WIN32
Existence query_exists(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(os_path(path), ec);
  if (st.type() == fs::file_type::not_found) return Existence::Missing;
  if (ec) return Existence::Unknown;
  return Existence::Present;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = fs::equivalent(os_path(a), os_path(b), ec);
  return !ec && same;
}
#endif

}  // namespace shelvix::platform
