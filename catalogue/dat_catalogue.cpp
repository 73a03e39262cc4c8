#include "dat_catalogue.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "dat_relay.h"
#include "document_writer.h"
#include "packed_file.h"
#include "platform/platform.h"

namespace shelvix {
namespace {

constexpr std::size_t HEAD = 64 * 1024;

// A size as the document keeps it: an integer of 64 bits with a sign.
bool size_kept(const DatRom& rom) {
  return rom.has_size && rom.size <= static_cast<std::uint64_t>(INT64_MAX);
}

// A DAT's CRC-32 identifies a file only together with its size (alone it
// collides among tens of thousands of roms): a rom whose size was given
// but can't be read or kept is found by its MD5 or SHA-1 only. A rom with
// no size at all keeps its CRC-32, which then counts alone.
bool crc32_counts(const DatRom& rom) {
  return rom.has_crc32 && !rom.size_unreadable && (!rom.has_size || size_kept(rom));
}

bool is_file_rom(const DatRom& rom) {
  if (rom.status == "nodump") return false;
  return crc32_counts(rom) || !rom.md5.empty() || !rom.sha1.empty();
}

// The extension of the last part of a file name a DAT gives, letters and
// digits only, without the dot; empty when there is none.
std::string extension_of(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext;
  for (const char c : name.substr(dot + 1))
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ext += c;
  return ext;
}

std::string with_case(std::string s, bool upper) {
  for (char& c : s)
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The extension of a short name: at most three characters, upper case.
std::string short_extension(std::string_view rom_name) {
  std::string ext = extension_of(rom_name);
  if (ext.empty()) return {};
  ext.resize(std::min<std::size_t>(ext.size(), 3));
  std::string dotted = ".";
  dotted += with_case(ext, true);
  return dotted;
}

class DocumentSink : public DatSink {
 public:
  /// The arrays and tables grow with the entries made, by doubling, and
  /// are never sized from the file's size: a file of blanks, or of games
  /// without a usable rom, costs next to nothing, and a DAT costs a bound
  /// per entry (see the README), whatever the file's size says.
  DocumentSink(Document& doc, NameRegistries& names, HashIndex* index)
      : doc_(doc), writer_(doc, 0), names_(names), index_(index) {
    // A file entry carries at most these keys, in this order.
    k_name_ = writer_.key("Name");
    k_longname_ = writer_.key("Longname");
    k_title_ = writer_.key("Title");
    k_size_ = writer_.key("size");
    k_crc32_ = writer_.key("crc32");
    k_md5_ = writer_.key("md5");
    k_sha1_ = writer_.key("sha1");
  }

  void begin(DatKind kind, const DatHeader& header) override {
    kind_ = kind;
    header_ = header;
  }

  void game(const DatGame& game) override {
    switch (kind_) {
      case DatKind::Logiqx:
      case DatKind::Clrmamepro:
        return file_names_game(game);
      case DatKind::SoftwareList:
      case DatKind::SoftwareDb:
        return titled_game(game);
    }
  }

  /// Closes the document: one folder entry named after the DAT. Throws
  /// EmptyCatalogueError when the DAT gave no file entry.
  void finish() {
    if (files_.empty()) throw EmptyCatalogueError("no entry in it: it lists no file with a digest");
    std::string name = header_.name, longname = header_.description;
    if (name.empty()) name = longname;
    if (longname.empty()) longname = name;
    if (name.empty()) {
      static constexpr const char* DEFAULT[] = {"Logiqx DAT", "clrmamepro DAT", "Software list", "Software database"};
      name = longname = DEFAULT[static_cast<int>(kind_)];
    }
    const std::uint32_t folder[] = {writer_.key("Folder longname"), writer_.text(longname),
                                    writer_.key("Folder name"),     writer_.text(name),
                                    writer_.key("Files"),           writer_.seq(files_)};
    const std::uint32_t folder_id = writer_.map(folder);
    writer_.set_root(writer_.seq(std::span(&folder_id, 1)));
  }

  /// The file entries made so far that have no SHA-1.
  std::size_t without_sha1() const { return without_sha1_; }

 private:
  void entry(std::string_view name, std::string_view longname, std::uint32_t title, const DatRom& rom) {
    pairs_.clear();
    pairs_.insert(pairs_.end(), {k_name_, writer_.text(name), k_longname_, writer_.text(longname)});
    if (title) pairs_.insert(pairs_.end(), {k_title_, title});
    const bool sized = size_kept(rom), crc32 = crc32_counts(rom);
    if (sized) pairs_.insert(pairs_.end(), {k_size_, writer_.integer(static_cast<std::int64_t>(rom.size), true)});
    if (crc32) pairs_.insert(pairs_.end(), {k_crc32_, writer_.integer(rom.crc32)});
    std::uint32_t md5 = 0, sha1 = 0;
    if (!rom.md5.empty()) pairs_.insert(pairs_.end(), {k_md5_, md5 = writer_.text(rom.md5)});
    if (!rom.sha1.empty())
      pairs_.insert(pairs_.end(), {k_sha1_, sha1 = writer_.text(rom.sha1)});
    else
      ++without_sha1_;
    const std::uint32_t id = writer_.map(pairs_);
    files_.push_back(id);
    if (!index_) return;
    // What building the index over the document would take from the
    // entry: a CRC-32 of 0 counts as none, and one with a size goes to
    // the sized map.
    if (crc32 && rom.crc32 != 0) {
      if (sized)
        add(index_->crc32_sized, SizedCrc{rom.crc32, rom.size}, id);
      else
        add(index_->crc32, rom.crc32, id);
    }
    if (md5) add(index_->md5, doc_.at(md5).text, id);
    if (sha1) add(index_->sha1, doc_.at(sha1).text, id);
  }

  template <typename Key>
  void add(DigestMap<Key>& map, const Key& key, std::uint32_t entry) {
    map.insert_or_assign_at(key, entry);
  }

  // Logiqx and clrmamepro: the DAT names each file; the short name comes
  // from the game's title.
  void file_names_game(const DatGame& game) {
    const std::string_view title = game.description.empty() ? std::string_view(game.name) : game.description;
    std::string base;
    std::uint32_t title_id = 0;
    for (const DatRom& rom : game.roms) {
      if (!is_file_rom(rom)) continue;
      if (base.empty()) {
        base = naming::short_base(title, game.name);
        if (!title.empty()) title_id = writer_.text(title);
      }
      const std::string name = names_.short_names.short_name(base, short_extension(rom.name));
      std::string longname = naming::safe_file_name(rom.name);
      entry(name, longname.empty() ? name : longname, title_id, rom);
    }
  }

  // Software lists and the software database: rom names are chip labels,
  // or missing, so both names come from the title.
  void titled_game(const DatGame& game) {
    std::vector<const DatRom*>& files = files_of_game_;
    files.clear();
    for (const DatRom& rom : game.roms) {
      if (!is_file_rom(rom)) continue;
      if (kind_ == DatKind::SoftwareList) {
        const std::string& flag = rom.loadflag;
        if (rom.name.empty() || flag == "continue" || flag == "fill" || flag == "reload" || flag == "ignore") continue;
      }
      files.push_back(&rom);
    }
    if (files.empty()) return;
    const naming::Description description = naming::split_description(game.description);
    const std::uint32_t title_id = game.description.empty() ? 0 : writer_.text(game.description);
    const std::string base = naming::short_base(description.title, game.name);
    // The database's publisher is named as it is given.
    std::string list_publisher;
    std::string_view publisher = game.publisher;
    const std::string_view short_ext = ".ROM";
    std::string list_ext;
    if (kind_ == DatKind::SoftwareList) {
      list_publisher = naming::list_publisher(game.publisher);
      publisher = list_publisher;
      list_ext = std::string(naming::list_extension(header_.name));
    }
    // The extension comes from the rom's name only in a software list
    // whose name gives none.
    const bool ext_of_rom = kind_ == DatKind::SoftwareList && list_ext.empty();
    std::string lower_ext, upper_ext;
    if (!ext_of_rom) {
      const std::string_view ext = list_ext.empty() ? short_ext : std::string_view(list_ext);
      lower_ext = with_case(std::string(ext), false);
      upper_ext = with_case(std::string(ext), true);
    }
    for (const DatRom* rom : files) {
      std::vector<std::string> marks;
      if (kind_ == DatKind::SoftwareList) {
        marks = naming::list_marks(description, game.publisher, rom->status == "baddump");
      } else {
        marks = naming::database_marks(description, game.country, rom->status, rom->not_original, rom->remark);
      }
      // Several files of one software each get their own entry, told
      // apart by their chip label.
      if (files.size() > 1 && !rom->name.empty()) marks.push_back(rom->name);
      if (ext_of_rom) {
        const std::string own = extension_of(rom->name);
        std::string ext(short_ext);
        if (!own.empty()) ext.replace(1, std::string::npos, own.substr(0, 3));
        lower_ext = with_case(ext, false);
        upper_ext = with_case(ext, true);
      }
      const naming::LongNameParts parts{description.title, marks, publisher, lower_ext, game.name};
      const std::string longname = names_.long_names.long_name(parts);
      const std::string name = names_.short_names.short_name(base, upper_ext);
      entry(name, longname, title_id, *rom);
    }
  }

  Document& doc_;
  DocumentWriter writer_;
  NameRegistries& names_;
  HashIndex* index_;
  DatKind kind_ = DatKind::Logiqx;
  DatHeader header_;
  std::vector<std::uint32_t> files_;
  std::vector<const DatRom*> files_of_game_;  // titled_game's, kept for its memory
  std::vector<std::uint32_t> pairs_;
  std::size_t without_sha1_ = 0;
  std::uint32_t k_name_, k_longname_, k_title_, k_size_, k_crc32_, k_md5_, k_sha1_;
};

}  // namespace

TextFormat sniff_format(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  const std::size_t start = head.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return TextFormat::Yaml;
  head.remove_prefix(start);
  if (head[0] == '<') return TextFormat::Xml;
  for (const std::string_view word : {"clrmamepro", "emulator"}) {
    if (!head.starts_with(word)) continue;
    const std::size_t open = head.find_first_not_of(" \t\r\n", word.size());
    if (open != std::string_view::npos && open > word.size() && head[open] == '(') return TextFormat::Clrmamepro;
  }
  return TextFormat::Yaml;
}

namespace {

// The name of the root element of the XML that `text` begins, past its
// declaration, comments, processing instructions and document type;
// nothing when the text ends before the name does.
std::optional<std::string_view> xml_root_name(std::string_view text) {
  std::size_t at = 0;
  for (;;) {
    at = text.find('<', at);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(at);
    std::size_t end = std::string_view::npos;
    if (rest.starts_with("<?")) {
      end = text.find("?>", at + 2);
      if (end != std::string_view::npos) end += 2;
    } else if (rest.starts_with("<!--")) {
      end = text.find("-->", at + 4);
      if (end != std::string_view::npos) end += 3;
    } else if (rest.starts_with("<!")) {
      // A document type, whose internal subset in brackets holds '>'.
      int depth = 0;
      for (std::size_t i = at + 2; i < text.size() && end == std::string_view::npos; ++i) {
        if (text[i] == '[') ++depth;
        if (text[i] == ']') --depth;
        if (text[i] == '>' && depth <= 0) end = i + 1;
      }
    } else {
      end = text.find_first_of(" \t\r\n/>", at + 1);
      if (end == std::string_view::npos) return std::nullopt;
      return text.substr(at + 1, end - at - 1);
    }
    if (end == std::string_view::npos) return std::nullopt;
    at = end;
  }
}

// Whether YAML text that begins with `head` has a sequence at its top, as
// a catalogue has: past blank lines, comments, directives and a document
// start, its first node is a block or flow sequence. A node with a tag or
// an anchor first, or a head of nothing else that is not the whole file,
// can't tell.
bool yaml_may_be_sequence(std::string_view head, bool whole) {
  std::size_t at = 0;
  while (at < head.size()) {
    const char c = head[at];
    const bool line_start = at == 0 || head[at - 1] == '\n' || head[at - 1] == '\r';
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else if (c == '#' || (c == '%' && line_start)) {
      const std::size_t eol = head.find_first_of("\r\n", at);
      if (eol == std::string_view::npos) return !whole;
      at = eol;
    } else if (line_start && head.substr(at).starts_with("---") &&
               (at + 3 == head.size() || std::strchr(" \t\r\n", head[at + 3]))) {
      at += 3;
    } else if (c == '-') {
      return at + 1 == head.size() || std::strchr(" \t\r\n", head[at + 1]) != nullptr;
    } else {
      return c == '[' || c == '!' || c == '&';
    }
  }
  // Blanks and comments only: a document with nothing in it.
  return !whole;
}

}  // namespace

bool may_be_catalogue(std::string_view head, bool whole) {
  // An empty file stands for the built-in catalogue; an archive may hold
  // a DAT, which only unpacking shows.
  if (head.empty() && whole) return true;
  if (begins_like_packed_file(head)) return true;
  switch (sniff_format(head)) {
    case TextFormat::Clrmamepro:
      return true;
    case TextFormat::Xml: {
      std::string_view text = head;
      if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
      const std::optional<std::string_view> root = xml_root_name(text);
      return !root || xml_dat_kind(*root).has_value();
    }
    case TextFormat::Yaml:
      break;
  }
  std::string_view text = head;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return yaml_may_be_sequence(text, whole);
}

namespace {

// A DAT of the `format` its head gave, its games given to the sink by
// `read`, which reads it (a clrmamepro DAT through the relay) on `threads`.
template <typename Read>
DatDocument build_dat(TextFormat format, NameRegistries& names, unsigned threads, HashIndex* index, Read&& read) {
  Document doc;
  DocumentSink sink(doc, names, index);
  if (format == TextFormat::Clrmamepro) {
    relay_dat([&](DatSink& to) { read(to, 1); }, sink, threads);
  } else {
    read(sink, threads);
  }
  sink.finish();
  return {std::move(doc), sink.without_sha1()};
}

// A DAT of the `format` its head gave, from `source`.
DatDocument read_dat(TextFormat format, const ByteSource& source, NameRegistries& names, unsigned threads,
                     HashIndex* index) {
  return build_dat(format, names, threads, index, [&](DatSink& to, unsigned reading_threads) {
    if (format == TextFormat::Clrmamepro)
      read_clrmamepro(source, to);
    else
      read_xml_dat(source, to, reading_threads);
  });
}

// The reading side of a read ahead: keeps what the reader gives.
class Recorder final : public DatSink {
 public:
  explicit Recorder(ReadAheadDat& out) : out_(out) {}
  void begin(DatKind kind, const DatHeader& header) override {
    out_.begun = true;
    out_.kind = kind;
    out_.header = header;
  }
  void game(const DatGame& game) override { out_.games.push_back(game); }

 private:
  ReadAheadDat& out_;
};

}  // namespace

bool may_read_ahead(const CatalogueFile& file) {
  return file.head.size() == file.file.size() && !file.head.empty() && !begins_like_packed_file(file.head) &&
         sniff_format(file.head) != TextFormat::Yaml;
}

void read_dat_ahead(const CatalogueFile& file, ReadAheadDat& out) {
  out.format = sniff_format(file.head);
  Recorder recorder(out);
  try {
    if (out.format == TextFormat::Clrmamepro)
      read_clrmamepro(bytes_of(file.head), recorder);
    else
      read_xml_dat(bytes_of(file.head), recorder, 1);
  } catch (...) {
    out.error = std::current_exception();
  }
}

DatDocument read_read_ahead_dat(const ReadAheadDat& dat, NameRegistries& names) {
  // As read_dat_file reads a file this small: on one thread.
  return build_dat(dat.format, names, 1, nullptr, [&](DatSink& to, unsigned) {
    if (dat.begun) to.begin(dat.kind, dat.header);
    for (const DatGame& game : dat.games) to.game(game);
    if (dat.error) std::rethrow_exception(dat.error);
  });
}

DatDocument read_dat_text(std::string_view text, NameRegistries& names, unsigned threads, HashIndex* index) {
  return read_dat(sniff_format(text), bytes_of(text), names, threads, index);
}

namespace {

platform::Result read_head(CatalogueFile& out) {
  out.head.resize(HEAD);
  std::size_t have = 0;
  for (;;) {
    std::size_t got = 0;
    const platform::Result read =
        out.file.read(reinterpret_cast<unsigned char*>(out.head.data()) + have, HEAD - have, got);
    if (!read) return read;
    if (got == 0 || (have += got) == HEAD) break;
  }
  out.head.resize(have);
  return {};
}

}  // namespace

platform::Result open_catalogue_file(const std::string& path, CatalogueFile& out) {
  out.path = path;
  if (const platform::Result opened = out.file.open(path); !opened) return opened;
  return read_head(out);
}

platform::Result open_catalogue_file(const platform::Directory& dir, std::string_view name, const std::string& path,
                                     CatalogueFile& out) {
  out.path = path;
  if (const platform::Result opened = out.file.open(dir, name); !opened) return opened;
  return read_head(out);
}

CatalogueHead check_catalogue_head(const std::string& path) {
  CatalogueFile file;
  CatalogueHead checked;
  checked.read = open_catalogue_file(path, file);
  if (checked.read) checked.may_be_catalogue = may_be_catalogue(file.head, file.head.size() < HEAD);
  return checked;
}

std::string reason_of(const platform::Result& failed) {
  // The platform layer refuses pipes, devices and directories alike.
  if (failed.error == std::errc::invalid_argument) return "not a regular file";
  return failed.error.message();
}

platform::Result read_text(CatalogueFile& file, platform::Buffer& buf) {
  // The file is read up to the size it had when it was opened, so that
  // size is all the room it takes (one byte more: a buffer is never empty).
  const std::uint64_t rest = file.file.size() - file.file.position();
  if (rest > SIZE_MAX - file.head.size() - 1 || !buf.reserve(file.head.size() + static_cast<std::size_t>(rest) + 1))
    return platform::Result::failed(std::errc::not_enough_memory);
  std::memcpy(buf.raw(), file.head.data(), file.head.size());
  std::size_t have = file.head.size();
  for (;;) {
    std::size_t got = 0;
    if (const platform::Result read = file.file.read(buf.raw() + have, buf.capacity() - have, got); !read) return read;
    if (got == 0) break;
    have += got;
  }
  buf.set_size(have);
  return {};
}

namespace {

// A DAT packed in a zip, 7z or gzip file, as DAT collections are handed
// out: the archive, already open as `file`, is read into memory (it is a
// fraction of the DAT's size) and its one file unpacked as it is parsed.
// The DAT streams as an unpacked one does, so the same bounds hold: its
// markup, and what each entry costs, whatever size the archive claims.
DatDocument read_packed_dat(CatalogueFile& file, NameRegistries& names, unsigned threads, HashIndex* index) {
  platform::Buffer bytes;
  if (const platform::Result read = read_text(file, bytes); !read)
    throw DatabaseError("can't read " + file.path + ": " + reason_of(read));
  PackedFile packed(bytes.view());
  // Whole pieces of the head are asked for, as from a file.
  std::string head(HEAD, '\0');
  std::size_t got = 0;
  while (got < head.size())
    if (const std::size_t n = packed.read(head.data() + got, head.size() - got))
      got += n;
    else
      break;
  head.resize(got);
  const TextFormat format = sniff_format(head);
  if (format == TextFormat::Yaml || begins_like_packed_file(head))
    throw UnknownFormatError("an archive that holds no DAT but " + packed.name());
  const ByteSource from_head = bytes_of(head);
  // Unpacked on the reader's thread, when there is one.
  const ByteSource source = [&](char* buffer, std::size_t size) -> std::size_t {
    if (const std::size_t n = from_head(buffer, size)) return n;
    return packed.read(buffer, size);
  };
  return read_dat(format, source, names, threads, index);
}

}  // namespace

std::optional<DatDocument> read_dat_file(CatalogueFile& file, NameRegistries& names, unsigned threads,
                                         HashIndex* index) {
  // A DAT packs to an eighth of its size or less.
  const bool packed = begins_like_packed_file(file.head);
  if (file.file.size() < (packed ? THREADED_DAT_BYTES / 8 : THREADED_DAT_BYTES)) threads = 1;
  if (packed) return read_packed_dat(file, names, threads, index);
  const TextFormat format = sniff_format(file.head);
  if (format == TextFormat::Yaml) return std::nullopt;
  // The head first, then the rest of the file as it is read: on the
  // reader's thread, when there is one. Either format streams, so that a
  // DAT costs its entries and never its file's size.
  const ByteSource from_head = bytes_of(file.head);
  const ByteSource source = [&](char* buffer, std::size_t size) -> std::size_t {
    if (const std::size_t n = from_head(buffer, size)) return n;
    std::size_t got = 0;
    if (const platform::Result read = file.file.read(reinterpret_cast<unsigned char*>(buffer), size, got); !read)
      throw DatabaseError("can't read " + file.path + ": " + reason_of(read));
    return got;
  };
  return read_dat(format, source, names, threads, index);
}

}  // namespace shelvix
