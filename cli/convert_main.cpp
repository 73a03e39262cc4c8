// shelvix_convert: writes any catalogue that shelvix can load (YAML, a
// DAT file, a software list, the software database, or a directory of
// them) as a Shelvix YAML catalogue on standard output, for a collector to
// edit, merge or hand on.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/yaml_writer.h"
#include "platform/platform.h"
#include "shelvix/version.h"

namespace {

// A comment before each folder entry of a user catalogue that names the
// file it came from, for a directory of several; the built-in catalogue
// has none.
std::vector<std::string> origin_comments(const shelvix::Catalogue& cat) {
  std::vector<std::string> comments;
  if (cat.origins.empty()) return comments;
  const shelvix::Document& doc = cat.document;
  for (const std::uint32_t id : doc.items(doc.root())) {
    const shelvix::Node& item = doc.at(id);
    const bool folder = item.kind == shelvix::Kind::Map && doc.find(item, "Files");
    comments.push_back(folder ? "From " + shelvix::yaml_quoted(shelvix::origin_of(cat, item)) : std::string());
  }
  return comments;
}

constexpr const char* USAGE = "usage: shelvix_convert [-h] [--version] CATALOGUE\n";
constexpr const char* HELP =
    "\nWrites CATALOGUE as a Shelvix YAML catalogue on standard output.\n\n"
    "CATALOGUE is a YAML catalogue, a Logiqx XML or clrmamepro DAT file, a software\n"
    "list, the openMSX software database, or a directory of such files; a DAT may\n"
    "be packed alone in a zip, 7z or gzip file. The empty text means the built-in\n"
    "catalogue. A comment before each folder entry names the file it came from.\n\n"
    "options:\n"
    "  -h, --help            show this help and exit\n"
    "  --version             show the version and exit\n";

int convert(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help")) {
    std::fputs(USAGE, stdout);
    std::fputs(HELP, stdout);
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::printf("shelvix_convert %s\n", shelvix::VERSION);
    return 0;
  }
  if (arguments.size() != 1 || (arguments[0].size() > 1 && arguments[0][0] == '-')) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  std::string text;
  try {
    // Files of a catalogue directory that are skipped are named on
    // standard error, escaped by the catalogue, as the program names them.
    const shelvix::Catalogue cat = shelvix::open_database(arguments[0], {}, [](std::string_view line) {
      shelvix::platform::write_standard_error(std::string(line) + "\n");
    });
    // Aliases can make a document far larger written out than loaded; a
    // kilobyte a node is more than any catalogue needs.
    text = shelvix::write_yaml(cat.document, (std::size_t{64} << 20) + 1024 * cat.document.node_count(),
                               origin_comments(cat));
  } catch (const std::exception&) {
    std::fputs("Database open error!\n", stderr);
    return -1;
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return convert(shelvix::platform::utf8_arguments(argc, argv));
}
