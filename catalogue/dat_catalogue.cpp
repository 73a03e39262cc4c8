#include "dat_catalogue.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dat_relay.h"
#include "document_writer.h"
#include "packed_file.h"
#include "platform/platform.h"

namespace shelvix {
namespace {

constexpr std::size_t HEAD = 64 * 1024;

bool is_file_rom(const DatRom& rom) {
  if (rom.status == "nodump") return false;
  return rom.has_crc32 || !rom.md5.empty() || !rom.sha1.empty();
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
  DocumentSink(Document& doc, std::size_t expected_bytes, NameRegistries& names, HashIndex* index)
      : doc_(doc),
        writer_(doc, expected_bytes),
        names_(names),
        index_(index),
        expected_files_(expected_bytes / BYTES_PER_FILE) {
    files_.reserve(expected_files_);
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
    // The registries are sized once for the files the DAT's size suggests,
    // rather than grown by doubling and copying.
    names_.short_names.reserve(expected_files_);
    if (kind == DatKind::SoftwareList || kind == DatKind::SoftwareDb) names_.long_names.reserve(expected_files_);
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
    const bool sized = rom.has_size && rom.size <= static_cast<std::uint64_t>(INT64_MAX);
    if (sized) pairs_.insert(pairs_.end(), {k_size_, writer_.integer(static_cast<std::int64_t>(rom.size), true)});
    if (rom.has_crc32) pairs_.insert(pairs_.end(), {k_crc32_, writer_.integer(rom.crc32)});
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
    if (rom.has_crc32 && rom.crc32 != 0) {
      if (sized)
        add(index_->crc32_sized, SizedCrc{rom.crc32, rom.size}, id);
      else
        add(index_->crc32, rom.crc32, id);
    }
    if (md5) add(index_->md5, doc_.at(md5).text, id);
    if (sha1) add(index_->sha1, doc_.at(sha1).text, id);
  }

  // Each map is sized once, for the files the DAT's size suggests, when
  // its first key comes: a DAT without MD5s needs no MD5 map.
  template <typename Key>
  void add(DigestMap<Key>& map, const Key& key, std::uint32_t entry) {
    if (map.empty()) map.reserve(expected_files_);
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
    std::vector<const DatRom*> files;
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
    std::string publisher;
    const std::string_view short_ext = ".ROM";
    std::string list_ext;
    if (kind_ == DatKind::SoftwareList) {
      publisher = naming::list_publisher(game.publisher);
      list_ext = std::string(naming::list_extension(header_.name));
    } else {
      publisher = game.publisher;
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
      std::string ext = list_ext;
      if (ext.empty() && kind_ == DatKind::SoftwareList) {
        const std::string own = extension_of(rom->name);
        ext = short_ext;
        if (!own.empty()) ext.replace(1, std::string::npos, own.substr(0, 3));
      }
      if (ext.empty()) ext = short_ext;
      const std::string lower_ext = with_case(ext, false), upper_ext = with_case(ext, true);
      const naming::LongNameParts parts{description.title, marks, publisher, lower_ext, game.name};
      const std::string longname = names_.long_names.long_name(parts);
      const std::string name = names_.short_names.short_name(base, upper_ext);
      entry(name, longname, title_id, *rom);
    }
  }

  // A DAT spends a few hundred bytes on a file with its digests (a Logiqx
  // rom line alone is about 200); fewer bytes only mean a table grows.
  static constexpr std::size_t BYTES_PER_FILE = 256;

  Document& doc_;
  DocumentWriter writer_;
  NameRegistries& names_;
  HashIndex* index_;
  std::size_t expected_files_;
  DatKind kind_ = DatKind::Logiqx;
  DatHeader header_;
  std::vector<std::uint32_t> files_;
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

DatDocument read_dat_text(std::string_view text, NameRegistries& names, unsigned threads, HashIndex* index) {
  Document doc;
  DocumentSink sink(doc, text.size(), names, index);
  if (sniff_format(text) == TextFormat::Clrmamepro) {
    relay_dat([&](DatSink& to) { read_clrmamepro(text, to); }, sink, threads);
  } else {
    read_xml_dat(bytes_of(text), sink, threads);
  }
  sink.finish();
  return {std::move(doc), sink.without_sha1()};
}

namespace {

// A DAT packed in a zip, 7z or gzip file, as DAT collections are handed
// out: the archive is read into memory (it is a fraction of the DAT's
// size) and its one file unpacked as it is parsed.
DatDocument read_packed_dat(const std::string& path, NameRegistries& names, unsigned threads, HashIndex* index) {
  platform::Buffer bytes;
  if (const platform::Result read = platform::read_file(path, bytes); !read)
    throw DatabaseError("can't read " + path + ": " + read.error.message());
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
  DatDocument dat;
  if (format == TextFormat::Clrmamepro) {
    std::string text = std::move(head);
    char piece[64 * 1024];
    while (const std::size_t n = packed.read(piece, sizeof piece)) text.append(piece, n);
    dat = read_dat_text(text, names, threads, index);
  } else {
    Document doc;
    // The size the archive gives sizes the tables, within what a DAT can
    // have been packed into: its digests don't shrink much.
    const std::uint64_t packed_bytes = bytes.size();
    const std::uint64_t expected =
        std::min({packed.size() ? packed.size() : 4 * packed_bytes, 64 * packed_bytes, MAX_PACKED_FILE});
    DocumentSink sink(doc, static_cast<std::size_t>(expected), names, index);
    const ByteSource from_head = bytes_of(head);
    // Unpacked on the reader's thread, when there is one.
    const ByteSource source = [&](char* buffer, std::size_t size) -> std::size_t {
      if (const std::size_t n = from_head(buffer, size)) return n;
      return packed.read(buffer, size);
    };
    read_xml_dat(source, sink, threads);
    sink.finish();
    dat = DatDocument{std::move(doc), sink.without_sha1()};
  }
  return dat;
}

}  // namespace

std::optional<DatDocument> read_dat_file(const std::string& path, NameRegistries& names, unsigned threads,
                                         HashIndex* index) {
  // Only a regular file is opened here: opening a named pipe would wait
  // for a writer. Anything else goes to the YAML loader, which refuses it.
  std::error_code error;
  const std::filesystem::path fs_path = platform::to_path(path);
  if (!std::filesystem::is_regular_file(fs_path, error)) return std::nullopt;
  std::ifstream in(fs_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(HEAD, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const TextFormat format = sniff_format(head);
  if (begins_like_packed_file(head)) return read_packed_dat(path, names, threads, index);
  if (format == TextFormat::Yaml) return std::nullopt;
  const std::uintmax_t file_size = std::filesystem::file_size(fs_path, error);
  if (format == TextFormat::Clrmamepro) {
    // A text DAT is read whole: the tokeniser works on the text in memory.
    std::string text = std::move(head);
    char piece[64 * 1024];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) text.append(piece, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw DatabaseError("can't read " + path);
    return read_dat_text(text, names, threads, index);
  }
  // XML streams: the head first, then the rest as it is read.
  Document doc;
  DocumentSink sink(doc, error ? head.size() : static_cast<std::size_t>(file_size), names, index);
  const ByteSource from_head = bytes_of(head);
  // The file is read on the reader's thread, when there is one.
  const ByteSource source = [&](char* buffer, std::size_t size) -> std::size_t {
    if (const std::size_t n = from_head(buffer, size)) return n;
    in.read(buffer, static_cast<std::streamsize>(size));
    if (in.bad()) throw DatabaseError("can't read " + path);
    return static_cast<std::size_t>(in.gcount());
  };
  read_xml_dat(source, sink, threads);
  sink.finish();
  return DatDocument{std::move(doc), sink.without_sha1()};
}

}  // namespace shelvix
