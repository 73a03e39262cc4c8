// The catalogue of known ROM images: the built-in one or the user's, its
// hash index, and the lookup of a file's content.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "args.h"
#include "document.h"

namespace shelvix {

/// The built-in catalogue's text, embedded at build time.
extern const std::string_view DATABASE;

/// Digest maps by algorithm, in the order `crc32`, `md5`, `sha1`. Entries
/// point into the document they were built from and live as long as it.
struct HashIndex {
  std::unordered_map<std::uint32_t, const Node*> crc32;
  std::unordered_map<std::string_view, const Node*> md5;
  std::unordered_map<std::string_view, const Node*> sha1;
};

/// A loaded catalogue: the document and the index over its file entries.
struct Catalogue {
  Document document;
  HashIndex index;
};

/// Receives one line of output that is not a log line ("No SHA1 in: ...").
using MessageSink = std::function<void(std::string_view)>;

/// Parses catalogue text and indexes its file entries. When `report` is
/// given, it receives a "No SHA1 in:" line for each file entry of a folder
/// entry whose `sha1` counts as empty. Throws DatabaseError.
Catalogue load_catalogue(std::string_view text, const MessageSink& report = {});

/// The process-wide catalogue document and hash index; empty before the
/// first successful load.
extern std::unique_ptr<const Catalogue> database_initial;
extern const HashIndex* database_by_hash;

/// Loads the catalogue that `options` name (the user catalogue when
/// `usealtdb` is set and `database` is not empty, else the built-in one;
/// a user catalogue of zero bytes also means the built-in one) and, on
/// success, replaces the process-wide document and index together.
/// Throws DatabaseError; the process-wide catalogue is then unchanged.
void open_database(const Args& options = args, const MessageSink& report = {});

/// The file entry whose digest matches `content`, or null. Digests are
/// tried in the order crc32, md5, sha1; an algorithm with no entries is
/// not computed.
const Node* find_by_hash(const HashIndex& index, std::string_view content);
/// The same against the process-wide index.
const Node* find_by_hash(std::string_view content);

/// A file entry as text that tells the value types apart, for example
/// {'Name': 'Mosk2024.ROM', 'Release': 2024, 'Remark': None}.
std::string display_value(const Document& doc, const Node& node);

}  // namespace shelvix
