/*
 * Joins catalogue YAML from strings without escaping: sha1_entry makes one flow mapping, and
 * folder_of sets such entries as list items under FOLDER_HEADER.
 */
#include "catalogue_text.h"

#include "temp_dir.h"

namespace shelvix::test {

std::string folder_of(const std::vector<std::string>& entries) {
  std::string yaml(FOLDER_HEADER);
  for (const std::string& e : entries) yaml += "  - " + e + "\n";
  return yaml;
}

std::string sha1_entry(std::string_view content, std::string_view name, std::string_view longname) {
  std::string entry = "{sha1: " + sha1_of(content);
  if (!name.empty()) entry.append(", Name: ").append(name);
  if (!longname.empty()) entry.append(", Longname: ").append(longname);
  return entry + "}";
}

}  // namespace shelvix::test
