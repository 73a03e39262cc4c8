// The names of archives and of their members, on every platform.
#include "in_archive.h"

namespace shelvix::archive {
namespace {

std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string member_path(std::string_view archive_shown, std::string_view member) {
  std::string path(archive_shown);
  path += "//";
  path += member;
  return path;
}

std::string archive_name(std::string_view catalogue_name, std::string_view archive_file_name,
                         std::string_view usual_extension) {
  std::string_view extension = extension_of(archive_file_name);
  if (extension.empty()) {
    extension = usual_extension;
  } else {
    // "x.tar.gz" keeps both parts: ".gz" alone would hide that it holds a tar.
    const std::string_view stem = archive_file_name.substr(0, archive_file_name.size() - extension.size());
    const std::string_view inner = extension_of(stem);
    if (iequals(inner, ".tar")) extension = archive_file_name.substr(stem.size() - inner.size());
  }
  const std::string_view own = extension_of(catalogue_name);
  std::string name(catalogue_name.substr(0, catalogue_name.size() - own.size()));
  name += extension;
  return name;
}

}  // namespace shelvix::archive
