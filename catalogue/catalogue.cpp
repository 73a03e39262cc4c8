#include "catalogue/catalogue.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "catalogue/catalogue_image.h"
#include "catalogue/digests.h"
#include "catalogue/display.h"
#include "dat_catalogue.h"
#include "document_writer.h"
#include "platform/platform.h"
#include "platform/worker_thread.h"

namespace shelvix {

/// The image of data/catalogue.yaml (catalogue_image.h), made and embedded
/// at build time.
extern const std::string_view BUILTIN_IMAGE;

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // A catalogue is mostly ASCII: pass eight such bytes at a time.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    int n;
    unsigned lo = 0x80, hi = 0xBF;
    if (*p >= 0xC2 && *p <= 0xDF)
      n = 1;
    else if (*p == 0xE0)
      n = 2, lo = 0xA0;
    else if (*p >= 0xE1 && *p <= 0xEC)
      n = 2;
    else if (*p == 0xED)
      n = 2, hi = 0x9F;
    else if (*p >= 0xEE && *p <= 0xEF)
      n = 2;
    else if (*p == 0xF0)
      n = 3, lo = 0x90;
    else if (*p >= 0xF1 && *p <= 0xF3)
      n = 3;
    else if (*p == 0xF4)
      n = 3, hi = 0x8F;
    else
      return false;
    if (end - p <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += n + 1;
  }
  return true;
}

// CRLF and lone CR become LF, as a text-mode read would make them; the
// buffer shrinks accordingly.
void normalise_line_ends(platform::Buffer& buf) {
  char* text = reinterpret_cast<char*>(buf.raw());
  const std::size_t size = buf.size();
  if (!std::memchr(text, '\r', size)) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == '\r') {
      text[out++] = '\n';
      if (i + 1 < size && text[i + 1] == '\n') ++i;
    } else {
      text[out++] = text[i];
    }
  }
  buf.set_size(out);
}

// Every file entry of every top-level mapping in `items` that has
// `Files`, in document order.
std::vector<const Node*> flatten(const Document& doc, std::span<const std::uint32_t> items) {
  std::vector<const Node*> entries;
  std::size_t count = 0;
  for (const std::uint32_t id : items)
    if (const Node& item = doc.at(id); item.kind == Kind::Map)
      if (const Node* files = doc.find(item, "Files"); files && files->kind == Kind::Seq) count += files->count;
  entries.reserve(count);
  for (const std::uint32_t id : items) {
    const Node& item = doc.at(id);
    if (item.kind != Kind::Map) continue;
    const Node* files = doc.find(item, "Files");
    if (!files || counts_as_empty(files)) continue;
    if (files->kind != Kind::Seq) throw DatabaseError("Files is not a sequence");
    for (const std::uint32_t entry : doc.items(*files)) entries.push_back(&doc.at(entry));
  }
  return entries;
}

// A run of top-level items that came from one file, and whether it is a
// DAT, whose CRC-32s count only together with the size.
struct Segment {
  std::span<const std::uint32_t> items;
  bool sized = false;
};

void add_to_index(HashIndex& index, const Node& entry, const Node* crc, const Node* md5, const Node* sha1,
                  const Node* size) {
  // An empty sequence or mapping counts as empty and is passed over like
  // any other empty value; only a non-empty one fails.
  for (const Node* v : {crc, md5, sha1})
    if (!counts_as_empty(v) && (v->kind == Kind::Seq || v->kind == Kind::Map))
      throw DatabaseError("a digest value is a collection");
  // Only values that a digest can equal are kept: a CRC-32 is an integer,
  // MD5 and SHA-1 are text. Others (booleans, numbers under md5, ...) can
  // never be found, so leaving them out changes no lookup.
  if (!counts_as_empty(crc) && crc->kind == Kind::Int && !(crc->flags & FLAG_BIG_INT) && crc->integer > 0 &&
      crc->integer <= 0xFFFFFFFFll) {
    const auto value = static_cast<std::uint32_t>(crc->integer);
    if (size && size->kind == Kind::Int && size->integer >= 0)
      index.crc32_sized.insert_or_assign(SizedCrc{value, static_cast<std::uint64_t>(size->integer)}, &entry);
    else
      index.crc32.insert_or_assign(value, &entry);
  }
  if (!counts_as_empty(md5) && md5->kind == Kind::Text) index.md5.insert_or_assign(md5->text, &entry);
  if (!counts_as_empty(sha1) && sha1->kind == Kind::Text) index.sha1.insert_or_assign(sha1->text, &entry);
}

void add_entries(HashIndex& index, const Document& doc, const std::vector<const Node*>& entries, bool sized) {
  for (const Node* entry : entries) {
    if (entry->kind != Kind::Map) throw DatabaseError("a file entry is not a mapping");
    // One pass over the entry's pairs finds all three keys; the last
    // occurrence of a repeated key wins, as in a lookup.
    const Node *crc = nullptr, *md5 = nullptr, *sha1 = nullptr, *size = nullptr;
    const auto pairs = doc.pairs(*entry);
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
      const Node& key = doc.at(pairs[i]);
      if (key.kind != Kind::Text) continue;
      // By length first: most keys of an entry are names, of other lengths.
      const std::string_view k = key.text;
      switch (k.size()) {
        case 3:
          if (k == "md5") md5 = &doc.at(pairs[i + 1]);
          break;
        case 4:
          if (k == "sha1")
            sha1 = &doc.at(pairs[i + 1]);
          else if (sized && k == "size")
            size = &doc.at(pairs[i + 1]);
          break;
        case 5:
          if (k == "crc32") crc = &doc.at(pairs[i + 1]);
          break;
        default:
          break;
      }
    }
    add_to_index(index, *entry, crc, md5, sha1, size);
  }
}

HashIndex build_index(const Document& doc, std::span<const Segment> segments) {
  // The maps keep each entry as its place in the document's node array.
  const Node* nodes = &doc.root() - doc.id_of(doc.root());
  HashIndex index{DigestMap<std::uint32_t>(nodes), DigestMap<SizedCrc>(nodes), DigestMap<std::string_view>(nodes),
                  DigestMap<std::string_view>(nodes)};
  for (const Segment& segment : segments) {
    const std::vector<const Node*> entries = flatten(doc, segment.items);
    index.sha1.reserve(index.sha1.size() + entries.size());
    if (segment.sized) {
      index.md5.reserve(index.md5.size() + entries.size());
      index.crc32_sized.reserve(index.crc32_sized.size() + entries.size());
    }
    add_entries(index, doc, entries, segment.sized);
  }
  return index;
}

// Aliases let a few bytes of catalogue stand for gigabytes of displayed
// values. The report as a whole gets a few times the catalogue's own size,
// enough for every entry of an ordinary catalogue, and ends in a line that
// says how many entries were left out.
constexpr std::size_t REPORT_SIZE_FACTOR = 8;
constexpr std::size_t REPORT_SIZE_FLOOR = 64 * 1024;

// The "No SHA1 in:" lines of the folder entries among the top-level
// `items` of YAML catalogues.
void report_missing_sha1(const Document& doc, std::span<const std::uint32_t> items, std::size_t text_size,
                         const MessageSink& report) {
  std::size_t budget = REPORT_SIZE_FLOOR + REPORT_SIZE_FACTOR * text_size;
  std::size_t left_out = 0;
  for (const std::uint32_t id : items) {
    const Node& item = doc.at(id);
    if (item.kind != Kind::Map || !doc.find(item, "Folder name") || !doc.find(item, "Folder longname")) continue;
    const Node* files = doc.find(item, "Files");
    if (!files || counts_as_empty(files)) continue;
    for (const std::uint32_t entry : doc.items(*files)) {
      const Node& e = doc.at(entry);
      if (!counts_as_empty(doc.find(e, "sha1"))) continue;
      if (budget == 0) {
        ++left_out;
        continue;
      }
      const std::string line = "No SHA1 in: " + display_value(doc, e, budget);
      budget -= std::min(budget, line.size());
      report(line);
    }
  }
  if (left_out > 0) report("No SHA1 in: ... (" + std::to_string(left_out) + " more entries not shown)");
}

// A DAT's entries without SHA-1 are counted rather than listed: an arcade
// DAT has tens of thousands of them.
void report_without_sha1(std::size_t count, std::string_view file, const MessageSink& warn) {
  if (!warn || count == 0) return;
  std::string line = "shelvix: ";
  line += count == 1 ? "1 entry of \"" : std::to_string(count) + " entries of \"";
  line += escaped(file);
  line += count == 1 ? "\" has no SHA-1; it matches" : "\" have no SHA-1; they match";
  line += " by CRC-32 and size or MD5";
  warn(line);
}

// The last part of `path`: the name its file has in its directory.
std::string file_name_of(const std::string& path) {
  return platform::from_path(platform::to_path(platform::without_trailing_separator(path)).filename());
}

}  // namespace

Catalogue load_catalogue(std::string_view text, const MessageSink& report) {
  Catalogue cat;
  try {
    cat.document = Document::parse(text);
  } catch (const DocumentError& e) {
    throw DatabaseError(e.what());
  }
  const Document& doc = cat.document;
  if (doc.root().kind != Kind::Seq) throw DatabaseError("the top level is not a sequence");
  const Segment whole{doc.items(doc.root()), false};
  cat.index = build_index(doc, std::span(&whole, 1));
  if (report) report_missing_sha1(doc, whole.items, text.size(), report);
  return cat;
}

namespace {

// Makes the text of a YAML catalogue what the loader takes: UTF-8, an
// older file in the system's legacy code page (Windows) converted so that
// its names reach the disk as the characters they were, and line ends LF.
// False when the text is neither UTF-8 nor of that code page. Every YAML
// catalogue, named on its own or in a directory, goes through here.
bool prepare_yaml_text(platform::Buffer& text, const std::string& path) {
  if (!is_utf8(text.view())) {
    std::optional<std::string> converted = platform::legacy_text_to_utf8(text.view());
    if (!converted) return false;
    text.release();
    if (!text.reserve(converted->size() + 1)) throw DatabaseError("out of memory reading " + path);
    std::memcpy(text.raw(), converted->data(), converted->size());
    text.set_size(converted->size());
  }
  normalise_line_ends(text);
  return true;
}

}  // namespace

Catalogue load_user_catalogue(platform::Buffer& text, const std::string& path, const MessageSink& report) {
  // A file of zero bytes stands for the built-in catalogue.
  if (text.size() == 0) return load_catalogue_image(BUILTIN_IMAGE, report);
  if (!prepare_yaml_text(text, path)) throw DatabaseError(path + " is not UTF-8 text");
  return load_catalogue(text.view(), report);
}

namespace {

// A catalogue from a DAT file's document and the index made with it.
Catalogue dat_catalogue(DatDocument&& dat, HashIndex&& index, const std::string& file, const MessageSink& warn) {
  Catalogue cat;
  cat.document = std::move(dat.document);
  const Node* nodes = &cat.document.root() - cat.document.id_of(cat.document.root());
  index.crc32.set_nodes(nodes);
  index.crc32_sized.set_nodes(nodes);
  index.md5.set_nodes(nodes);
  index.sha1.set_nodes(nodes);
  cat.index = std::move(index);
  cat.origins.push_back({0, file});
  report_without_sha1(dat.without_sha1, file, warn);
  return cat;
}

// One file of a directory: its document, whether it is a DAT, or nothing
// when it is of no known format.
struct Piece {
  Document document;
  bool sized = false;
  std::size_t without_sha1 = 0;  // a DAT's entries without SHA-1
  std::string file;
};

// What became of one file of a directory.
struct PieceRead {
  std::optional<Piece> piece;  ///< nothing when the file was skipped
  std::string unreadable;      ///< why it couldn't be read, if that was why
};

// A directory's files opened and their heads read on a thread of their
// own, a few files ahead of the one in hand, in the listing's order; a
// small DAT, whole in its head, is parsed there too. What a small DAT
// costs beyond its entries (the open, the read, the parse) then overlaps
// with the files before; its entries are made, and named, in turn on the
// loading thread. Without a thread, each file is opened when it is asked
// for.
class OpenedAhead {
 public:
  struct Opened {
    CatalogueFile file;
    platform::Result result;
    std::exception_ptr error;          // what opening it threw
    std::optional<ReadAheadDat> read;  // a small DAT, read ahead
  };

  OpenedAhead(const platform::Directory& dir, const std::vector<std::string>& files, const std::string& prefix,
              bool threaded)
      : dir_(dir), files_(files), prefix_(prefix) {
    if (!threaded || files.size() < 2) return;
    try {
      thread_ = platform::start_worker([this] { work(); });
    } catch (const std::system_error&) {
      thread_ = std::thread();
    }
  }

  ~OpenedAhead() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  OpenedAhead(const OpenedAhead&) = delete;
  OpenedAhead& operator=(const OpenedAhead&) = delete;

  /// The next file of the listing, opened; once per file, in order. The
  /// one before is done with then.
  Opened& next() {
    const std::size_t i = taken_;
    if (!thread_.joinable()) {
      current_ = std::make_unique<Opened>();
      current_->result = open_catalogue_file(dir_, files_[i], prefix_ + files_[i], current_->file);
      ++taken_;
      return *current_;
    }
    std::unique_lock lock(mutex_);
    // The file before goes back to be closed and freed where it was made:
    // memory freed on the thread that took it costs neither a lock of the
    // other's heap.
    if (current_) spent_.push_back(std::move(current_));
    changed_.wait(lock, [&] { return opened_ > i || failure_; });
    if (opened_ <= i) std::rethrow_exception(failure_);
    current_ = std::move(slots_[i % AHEAD]);
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    if (current_->error) std::rethrow_exception(current_->error);
    return *current_;
  }

 private:
  // Files held open ahead: a few handles, and their heads' memory.
  static constexpr std::size_t AHEAD = 16;

  void work() {
    std::vector<std::unique_ptr<Opened>> spent;
    try {
      for (std::size_t i = 0; i < files_.size(); ++i) {
        bool ahead_of_need = false;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return i - taken_ < AHEAD || stopping_; });
          if (stopping_) return;
          // Parsing here pays only while this thread would otherwise wait
          // for room: where it is the slower one, the loading thread
          // parses.
          ahead_of_need = i - taken_ >= AHEAD / 4;
          spent.swap(spent_);
        }
        spent.clear();
        auto opened = std::make_unique<Opened>();
        try {
          opened->result = open_catalogue_file(dir_, files_[i], prefix_ + files_[i], opened->file);
          if (ahead_of_need && opened->result && may_read_ahead(opened->file))
            read_dat_ahead(opened->file, opened->read.emplace());
        } catch (...) {
          // Thrown where the file is asked for, as without the thread.
          opened->error = std::current_exception();
        }
        {
          const std::lock_guard lock(mutex_);
          slots_[i % AHEAD] = std::move(opened);
          ++opened_;
        }
        changed_.notify_all();
      }
    } catch (...) {
      // No memory for the next file's state: that file fails with it.
      {
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
      }
      changed_.notify_all();
    }
  }

  const platform::Directory& dir_;
  const std::vector<std::string>& files_;
  const std::string& prefix_;
  std::array<std::unique_ptr<Opened>, AHEAD> slots_;
  std::unique_ptr<Opened> current_;             // the file handed out last
  std::vector<std::unique_ptr<Opened>> spent_;  // files done with, for the opening thread to free
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t opened_ = 0;  // files opened so far, under the lock
  std::size_t taken_ = 0;   // files handed out so far, written under the lock by the loading thread
  bool stopping_ = false;
  std::exception_ptr failure_;  // what ended the thread early
  std::thread thread_;
};

PieceRead read_piece(OpenedAhead::Opened& opened, const std::string& path, NameRegistries& names, unsigned threads) {
  CatalogueFile& file = opened.file;
  if (!opened.result) return {std::nullopt, reason_of(opened.result)};
  try {
    std::optional<DatDocument> dat =
        opened.read ? read_read_ahead_dat(*opened.read, names) : read_dat_file(file, names, threads);
    if (dat) return {Piece{std::move(dat->document), true, dat->without_sha1, {}}, {}};
  } catch (const UnknownFormatError&) {
    return {};
  } catch (const EmptyCatalogueError&) {
    return {};
  }
  platform::Buffer text;
  if (const platform::Result read = read_text(file, text); !read) return {std::nullopt, reason_of(read)};
  if (text.size() == 0 || !prepare_yaml_text(text, path)) return {};
  Piece piece;
  try {
    piece.document = Document::parse(text.view());
  } catch (const DocumentError&) {
    return {};
  }
  if (piece.document.root().kind != Kind::Seq) return {};
  // The names of a YAML catalogue are taken, so that a DAT read after it
  // gets other short names.
  for (const Node* entry : flatten(piece.document, piece.document.items(piece.document.root())))
    if (entry->kind == Kind::Map)
      if (const Node* name = piece.document.find(*entry, "Name"); name && name->kind == Kind::Text)
        names.short_names.take(name->text);
  return {std::move(piece), {}};
}

Catalogue open_directory(const platform::Directory& dir, const std::string& path, const MessageSink& report,
                         const MessageSink& warn, unsigned threads) {
  std::vector<platform::DirEntry> listing;
  if (const platform::Result listed = dir.list(listing); !listed)
    throw DatabaseError("can't list " + path + ": " + listed.error.message());
  std::vector<std::string> files;
  for (const platform::DirEntry& e : listing)
    if (e.kind == platform::EntryKind::File) files.push_back(e.name);
  std::sort(files.begin(), files.end());
  const std::string prefix = !path.empty() && platform::is_separator(path.back()) ? path : path + platform::SEP;

  NameRegistries names;
  std::vector<Piece> pieces;
  std::string skipped;
  OpenedAhead ahead(dir, files, prefix, threads >= 2);
  for (const std::string& file : files) {
    PieceRead read = read_piece(ahead.next(), prefix + file, names, threads);
    if (read.piece) {
      read.piece->file = file;
      pieces.push_back(std::move(*read.piece));
    } else if (!read.unreadable.empty()) {
      // One file that can't be read (a pipe, a broken link, one without
      // permission) costs only itself, and says why.
      if (warn) warn("can't read, skipped: " + escaped(file) + ": " + read.unreadable);
    } else {
      skipped += skipped.empty() ? escaped(file) : ", " + escaped(file);
    }
  }
  if (warn && !skipped.empty()) warn("not a catalogue, skipped: " + skipped);
  if (pieces.empty()) throw DatabaseError(path + " holds no catalogue");

  // One document: the top-level items of every file, in file order.
  Catalogue cat;
  std::vector<std::uint32_t> items;
  std::vector<std::pair<std::size_t, bool>> ends;  // where each file's items end, and whether sized
  {
    std::size_t bytes = 0;
    for (const Piece& piece : pieces) bytes += 32 * piece.document.node_count();
    DocumentWriter writer(cat.document, bytes);
    for (Piece& piece : pieces) {
      const bool sized = piece.sized;
      cat.origins.push_back({static_cast<std::uint32_t>(cat.document.node_count()), piece.file});
      const std::uint32_t root = writer.adopt(std::move(piece.document));
      for (const std::uint32_t item : cat.document.items(cat.document.at(root))) items.push_back(item);
      ends.emplace_back(items.size(), sized);
    }
    writer.set_root(writer.seq(items));
  }
  const Document& doc = cat.document;
  const std::span<const std::uint32_t> all = doc.items(doc.root());
  std::vector<Segment> segments;
  std::vector<std::uint32_t> yaml_items;
  std::size_t begin = 0;
  for (const auto& [end, sized] : ends) {
    segments.push_back({all.subspan(begin, end - begin), sized});
    if (!sized) yaml_items.insert(yaml_items.end(), all.begin() + begin, all.begin() + end);
    begin = end;
  }
  cat.index = build_index(doc, segments);
  if (report) report_missing_sha1(doc, yaml_items, 32 * doc.node_count(), report);
  for (const Piece& piece : pieces) report_without_sha1(piece.without_sha1, piece.file, warn);
  return cat;
}

// Of two entries found by CRC-32, the later one in the document.
const Node* later(const Node* a, const Node* b) {
  if (!a) return b;
  if (!b) return a;
  return std::less<const Node*>()(a, b) ? b : a;
}

const Node* find_crc32(const HashIndex& index, std::uint32_t crc, std::uint64_t size) {
  const Node* exact = index.crc32.find(crc);
  const Node* sized = index.crc32_sized.find({crc, size});
  return later(exact, sized);
}

}  // namespace

Catalogue open_database(const std::string& path, const MessageSink& report, const MessageSink& warn, unsigned threads) {
  if (path.empty()) return load_catalogue_image(BUILTIN_IMAGE, report);
  // A directory is opened as one, which refuses anything else before its
  // open routine runs; anything else is opened as a file, which refuses
  // what is no regular file, without waiting on a pipe.
  platform::Directory dir;
  const platform::Result as_directory = platform::Directory::open(path, dir);
  if (as_directory) return open_directory(dir, path, report, warn, threads);
  CatalogueFile file;
  if (const platform::Result opened = open_catalogue_file(path, file); !opened) {
    // A directory that can't be opened says why, rather than that it is
    // no regular file.
    const bool directory =
        opened.error == std::errc::invalid_argument && as_directory.error != std::errc::not_a_directory;
    throw DatabaseError("can't read " + path + ": " + (directory ? as_directory.error.message() : reason_of(opened)));
  }
  {
    // The index is built with the document, on the thread that builds it,
    // while the file is still being read.
    NameRegistries names;
    HashIndex index;
    if (std::optional<DatDocument> dat = read_dat_file(file, names, threads, &index))
      return dat_catalogue(std::move(*dat), std::move(index), file_name_of(path), warn);
  }
  // The text is read into a Buffer, whose memory is cheap to fill: a
  // catalogue's megabytes would otherwise cost a page fault every 4 KiB.
  platform::Buffer user_text;
  if (const platform::Result read = read_text(file, user_text); !read)
    throw DatabaseError("can't read " + path + ": " + reason_of(read));
  const bool builtin = user_text.size() == 0;
  Catalogue cat = load_user_catalogue(user_text, path, report);
  if (!builtin) cat.origins.push_back({0, file_name_of(path)});
  return cat;
}

std::string_view origin_of(const Catalogue& cat, const Node& node) {
  const std::uint32_t id = cat.document.id_of(node);
  const auto after = std::upper_bound(cat.origins.begin(), cat.origins.end(), id,
                                      [](std::uint32_t n, const Origin& o) { return n < o.first_node; });
  return after == cat.origins.begin() ? std::string_view() : std::string_view(std::prev(after)->file);
}

const Node* find_by_hash(const HashIndex& index, std::string_view content) {
  if (!index.crc32.empty() || !index.crc32_sized.empty())
    if (const Node* found = find_crc32(index, crc32_of(content), content.size())) return found;
  if (!index.md5.empty()) {
    std::array<char, 32> hex;
    md5_hex(content, hex);
    if (const Node* found = index.md5.find(std::string_view(hex.data(), hex.size()))) return found;
  }
  if (!index.sha1.empty()) {
    std::array<char, 40> hex;
    sha1_hex(content, hex);
    if (const Node* found = index.sha1.find(std::string_view(hex.data(), hex.size()))) return found;
  }
  return nullptr;
}

DigestSet needed_digests(const HashIndex& index) {
  return {!index.crc32.empty() || !index.crc32_sized.empty(), !index.md5.empty(), !index.sha1.empty()};
}

const Node* find_by_digests(const HashIndex& index, const Digests& digests) {
  if (digests.computed.crc32)
    if (const Node* found = find_crc32(index, digests.crc32, digests.size)) return found;
  if (digests.computed.md5) {
    if (const Node* found = index.md5.find(std::string_view(digests.md5.data(), digests.md5.size()))) return found;
  }
  if (digests.computed.sha1) {
    if (const Node* found = index.sha1.find(std::string_view(digests.sha1.data(), digests.sha1.size()))) return found;
  }
  return nullptr;
}

}  // namespace shelvix
