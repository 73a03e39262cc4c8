#include "engine/collection_report.h"

#include <cstdio>
#include <optional>

#include "catalogue/catalogue.h"
#include "platform/platform.h"

namespace shelvix {
namespace {

// Where the event's file is, below its source directory, as the report
// names it: not escaped, since a CSV field and an XML text carry any text.
std::string place_of(const FileEvent& event) {
  std::string place = event.dir.empty() ? event.name : event.dir + platform::SEP + event.name;
  if (!event.member.empty()) place += "//" + event.member;
  return place;
}

void append_csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_row(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) out += ',';
    first = false;
    append_csv_field(out, field);
  }
  out += "\r\n";
}

void append_xml_text(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // XML 1.0 takes no C0 control but tab, line feed and carriage
        // return, not even as a reference.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
    }
  }
}

// One file entry as the report shows it: its names and what is known of
// its content, each as text, empty where the catalogue gives none.
struct EntryText {
  std::string set;
  std::string longname, name, size, crc32, md5, sha1;
};

std::string text_of(const Node* value) {
  if (!value) return {};
  if (value->kind == Kind::Text) return std::string(value->text);
  if (value->kind == Kind::Int && !(value->flags & FLAG_BIG_INT)) return std::to_string(value->integer);
  return {};
}

std::string crc32_text(const Node* value) {
  if (!value || value->kind != Kind::Int || (value->flags & FLAG_BIG_INT) || value->integer < 0 ||
      value->integer > 0xFFFFFFFFll)
    return {};
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08llx", static_cast<unsigned long long>(value->integer));
  return hex;
}

// The set of an entry: a DAT's entry names its game; a YAML catalogue's
// folder is its set. `title` is the entry's own, if any.
std::string set_of(const Document& doc, const Node& folder, const Node* title) {
  std::string set = text_of(title);
  if (set.empty()) set = text_of(doc.find(folder, "Folder longname"));
  if (set.empty()) set = text_of(doc.find(folder, "Folder name"));
  return set;
}

// One pass over the entry's pairs finds every key; a repeated key's last
// value wins, as in Document::find.
struct EntryValues {
  const Node *title = nullptr, *longname = nullptr, *name = nullptr, *size = nullptr, *crc32 = nullptr, *md5 = nullptr,
             *sha1 = nullptr;
};

EntryValues values_of(const Document& doc, const Node& entry) {
  EntryValues v;
  const auto pairs = doc.pairs(entry);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const Node& key = doc.at(pairs[i]);
    if (key.kind != Kind::Text) continue;
    const Node* value = &doc.at(pairs[i + 1]);
    const std::string_view k = key.text;
    if (k == "Title")
      v.title = value;
    else if (k == "Longname")
      v.longname = value;
    else if (k == "Name")
      v.name = value;
    else if (k == "size")
      v.size = value;
    else if (k == "crc32")
      v.crc32 = value;
    else if (k == "md5")
      v.md5 = value;
    else if (k == "sha1")
      v.sha1 = value;
  }
  return v;
}

EntryText entry_text(const Document& doc, const Node& folder, const Node& entry) {
  const EntryValues v = values_of(doc, entry);
  EntryText t;
  t.set = set_of(doc, folder, v.title);
  t.longname = text_of(v.longname);
  t.name = text_of(v.name);
  t.size = text_of(v.size);
  t.crc32 = crc32_text(v.crc32);
  t.md5 = text_of(v.md5);
  t.sha1 = text_of(v.sha1);
  return t;
}

// Calls `visit(folder, entry)` for every file entry of the catalogue, in
// catalogue order.
template <class Visit>
void for_each_entry(const Document& doc, Visit visit) {
  // A catalogue made empty, as a test makes one, has no root node.
  if (doc.node_count() == 0) return;
  const Node& root = doc.root();
  if (root.kind != Kind::Seq) return;
  for (const std::uint32_t id : doc.items(root)) {
    const Node& folder = doc.at(id);
    if (folder.kind != Kind::Map) continue;
    const Node* files = doc.find(folder, "Files");
    if (!files || files->kind != Kind::Seq) continue;
    for (const std::uint32_t entry : doc.items(*files))
      if (doc.at(entry).kind == Kind::Map) visit(folder, doc.at(entry));
  }
}

// A count with a comma between thousands, as the summary shows it.
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

void CollectionReport::add(const FileEvent& event) {
  if (event.entry) {
    places_[event.entry].push_back(place_of(event));
  } else if (event.kind == FileEvent::Kind::NotInCatalogue) {
    unknown_.push_back(place_of(event));
  }
}

std::string CollectionReport::csv() const {
  std::string out;
  append_csv_row(out,
                 {"catalogue", "set", "long name", "short name", "size", "crc32", "md5", "sha1", "status", "found at"});
  const Document& doc = catalogue_.document;
  for_each_entry(doc, [&](const Node& folder, const Node& entry) {
    const EntryText t = entry_text(doc, folder, entry);
    std::string_view origin = origin_of(catalogue_, entry);
    if (origin.empty()) origin = "built-in";
    std::string found;
    const auto at = places_.find(&entry);
    if (at != places_.end())
      for (const std::string& place : at->second) found += (found.empty() ? "" : "\n") + place;
    append_csv_row(out, {origin, t.set, t.longname, t.name, t.size, t.crc32, t.md5, t.sha1,
                         at != places_.end() ? "have" : "missing", found});
  });
  for (const std::string& place : unknown_) append_csv_row(out, {"", "", "", "", "", "", "", "", "unknown", place});
  return out;
}

CollectionReport::Tally CollectionReport::tally() const {
  Tally t;
  t.unknown = unknown_.size();
  std::optional<std::string> set;  // the set in hand, its entries and those found
  std::size_t in_set = 0, found_in_set = 0;
  const auto close_set = [&] {
    if (!set) return;
    if (found_in_set == in_set)
      ++t.complete;
    else if (found_in_set > 0)
      ++t.partial;
    else
      ++t.missing;
  };
  const Document& doc = catalogue_.document;
  for_each_entry(doc, [&](const Node& folder, const Node& entry) {
    const std::string name = set_of(doc, folder, values_of(doc, entry).title);
    if (name != set) {
      close_set();
      set = name;
      in_set = found_in_set = 0;
    }
    const bool found = places_.count(&entry) > 0;
    ++t.entries;
    ++in_set;
    if (found) {
      ++t.present;
      ++found_in_set;
    }
  });
  close_set();
  return t;
}

std::string CollectionReport::presence_text(const Tally& t) {
  const std::size_t percent = t.entries == 0 ? 0 : t.present * 100 / t.entries;
  return grouped(t.present) + " of " + grouped(t.entries) + " entries present (" + std::to_string(percent) + " %)";
}

std::string CollectionReport::summary() const {
  const Tally t = tally();
  return "report: " + presence_text(t) + ", " + grouped(t.entries - t.present) + " missing; " + grouped(t.unknown) +
         " files unknown; sets: " + grouped(t.complete) + " complete, " + grouped(t.partial) + " partial, " +
         grouped(t.missing) + " missing";
}

std::string CollectionReport::fixdat(std::string_view run) const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datafile>\n  <header>\n    <name>";
  std::string origins;
  for (const Origin& origin : catalogue_.origins) origins += (origins.empty() ? "" : ", ") + origin.file;
  const std::string catalogue = origins.empty() ? std::string("built-in") : origins;
  append_xml_text(out, "Missing from " + catalogue);
  out += "</name>\n    <description>";
  append_xml_text(out, "The entries of " + catalogue + " that " + std::string(run) + " did not find");
  out += "</description>\n  </header>\n";
  const Document& doc = catalogue_.document;
  // Entries of one set follow each other in the catalogue: one game each.
  std::optional<std::string> open_set;
  for_each_entry(doc, [&](const Node& folder, const Node& entry) {
    if (places_.count(&entry)) return;
    const EntryText t = entry_text(doc, folder, entry);
    if (t.set != open_set) {
      if (open_set) out += "  </game>\n";
      open_set = t.set;
      out += "  <game name=\"";
      append_xml_text(out, t.set);
      out += "\">\n    <description>";
      append_xml_text(out, t.set);
      out += "</description>\n";
    }
    out += "    <rom name=\"";
    append_xml_text(out, t.longname.empty() ? t.name : t.longname);
    out += '"';
    const auto attribute = [&](const char* key, const std::string& value) {
      if (value.empty()) return;
      out += ' ';
      out += key;
      out += "=\"";
      append_xml_text(out, value);
      out += '"';
    };
    attribute("size", t.size);
    attribute("crc", t.crc32);
    attribute("md5", t.md5);
    attribute("sha1", t.sha1);
    out += "/>\n";
  });
  if (open_set) out += "  </game>\n";
  out += "</datafile>\n";
  return out;
}

}  // namespace shelvix
