// Catalogue text for tests: a folder entry around file entries, and file
// entries that name a content by its digest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shelvix::test {

/// The keys of a folder entry up to `Files:`, at the top level; its file
/// entries follow as items indented by two ("  - ...").
inline constexpr std::string_view FOLDER_HEADER = "- Folder name: f\n  Folder longname: f\n  Files:\n";

/// A catalogue of one folder entry whose `Files` hold `entries`, each one
/// YAML flow mapping such as "{sha1: ..., Name: A.ROM}".
std::string folder_of(const std::vector<std::string>& entries);

/// A file entry, as a flow mapping, for the content whose SHA-1 it lists;
/// `name` and `longname` are YAML values as the catalogue writes them
/// (quoted or not), and an empty one leaves its key out.
std::string sha1_entry(std::string_view content, std::string_view name, std::string_view longname = {});

}  // namespace shelvix::test
