// Archives read with libarchive.
#include <archive.h>
#include <archive_entry.h>

#include <new>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/sha1_pairs.h"
#include "digest_pipe.h"
#include "digesting_reader.h"
#include "in_archive.h"
#include "platform/utf8_locale.h"

namespace shelvix::archive {
namespace {

// Members pass through in pieces of this size, for their digests and for
// a copy: the memory a member costs, whatever its size.
constexpr std::size_t PIECE = std::size_t{256} << 10;

struct ReaderFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderFree>;

// An archive file read through the platform's open file: libarchive asks
// for the next piece, a skip or a seek. With a digesting reader, the
// reader reads a file open elsewhere, and the pieces it lends go to
// libarchive.
struct FileInput {
  platform::InputFile file;  // without a reader
  DigestingReader* reader = nullptr;
  std::unique_ptr<unsigned char[]> piece;  // without a reader
};

std::uint64_t size_of(const FileInput& in) {
  return in.reader ? in.reader->size() : in.file.size();
}

la_ssize_t read_piece(struct archive* a, void* data, const void** out) {
  auto* in = static_cast<FileInput*>(data);
  std::size_t got = 0;
  if (in->reader) {
    const unsigned char* piece = nullptr;
    if (!in->reader->next(piece, got)) {
      archive_set_error(a, EIO, "read error");
      return ARCHIVE_FATAL;
    }
    *out = piece;
    return static_cast<la_ssize_t>(got);
  }
  if (!in->piece) in->piece.reset(new unsigned char[PIECE]);
  if (!in->file.read(in->piece.get(), PIECE, got)) {
    archive_set_error(a, EIO, "read error");
    return ARCHIVE_FATAL;
  }
  *out = in->piece.get();
  return static_cast<la_ssize_t>(got);
}

std::uint64_t position_of(const FileInput& in) {
  return in.reader ? in.reader->position() : in.file.position();
}

bool move_to(FileInput& in, std::uint64_t offset) {
  if (!in.reader) return static_cast<bool>(in.file.seek(offset));
  in.reader->seek(offset);
  return true;
}

la_int64_t seek_to(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* in = static_cast<FileInput*>(data);
  const la_int64_t size = static_cast<la_int64_t>(size_of(*in));
  const la_int64_t base = whence == SEEK_CUR   ? static_cast<la_int64_t>(position_of(*in))
                          : whence == SEEK_END ? size
                                               : 0;
  if (offset > size - base || base + offset < 0) return ARCHIVE_FATAL;
  if (!move_to(*in, static_cast<std::uint64_t>(base + offset))) return ARCHIVE_FATAL;
  return base + offset;
}

la_int64_t skip_ahead(struct archive* a, void* data, la_int64_t request) {
  auto* in = static_cast<FileInput*>(data);
  const la_int64_t left = static_cast<la_int64_t>(size_of(*in) - position_of(*in));
  const la_int64_t step = request < left ? request : left;
  return seek_to(a, data, step, SEEK_CUR) < 0 ? ARCHIVE_FATAL : step;
}

// A reader with what it reads from; the reader goes first.
struct Opened {
  std::unique_ptr<FileInput> input;
  Reader reader;
  bool empty = false;    // the file holds nothing: no archive
  bool failed = false;   // the file can't be read, or a compressed stream is damaged from its start
  bool started = false;  // a header was asked for
  std::string error;     // why it failed, in the system's or libarchive's words
};

// libarchive's own words for its last failure, or nothing.
std::string error_of(struct archive* a) {
  const char* text = a ? archive_error_string(a) : nullptr;
  return text ? text : "";
}

// A reader over `source` for the formats we look into. The bidding happens
// here, on the first bytes. Formats that recognise weak signatures (mtree
// takes text files, uu a "begin" line) are left out, so that a ROM image
// can't pass for an archive; raw takes what a compression filter alone
// recognised. Without `tar`, tar is left out too. `input`: the file open
// already, at its start, instead of opening `source` anew.
Opened open_reader(const Source& source, bool tar = true, std::unique_ptr<FileInput> input = nullptr) {
  Opened opened;
  if (input) {
    opened.input = std::move(input);
  } else if (!source.in_memory) {
    opened.input = std::make_unique<FileInput>();
    if (const platform::Result file_opened = opened.input->file.open(source.dir, source.name); !file_opened) {
      opened.failed = true;
      opened.error = file_opened.error.message();
      return opened;
    }
  }
  opened.empty = source.in_memory ? source.in_memory->empty() : size_of(*opened.input) == 0;
  if (opened.empty) return opened;  // libarchive refuses to open nothing
  Reader a(archive_read_new());
  if (!a) throw std::bad_alloc();
  // A filter whose library libarchive was built without would run an
  // outside program (`xz -d` and the like) found on the PATH: only the
  // built-in ones are taken.
  if (archive_zlib_version()) archive_read_support_filter_gzip(a.get());
  if (archive_bzlib_version()) archive_read_support_filter_bzip2(a.get());
  if (archive_liblzma_version()) archive_read_support_filter_xz(a.get());
  if (archive_libzstd_version()) archive_read_support_filter_zstd(a.get());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  if (tar) archive_read_support_format_tar(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  archive_read_support_format_raw(a.get());
  int status;
  if (source.in_memory) {
    status = archive_read_open_memory(a.get(), source.in_memory->data(), source.in_memory->size());
  } else {
    archive_read_set_read_callback(a.get(), read_piece);
    archive_read_set_seek_callback(a.get(), seek_to);
    archive_read_set_skip_callback(a.get(), skip_ahead);
    archive_read_set_callback_data(a.get(), opened.input.get());
    status = archive_read_open1(a.get());
  }
  opened.failed = status != ARCHIVE_OK;
  if (opened.failed) opened.error = error_of(a.get());
  opened.reader = std::move(a);
  return opened;
}

// The next header, as archive_read_next_header gives it, with one
// correction at the first. Tar takes a block of zeros, its end marker,
// for a whole archive, empty, so any content that begins with 512 zero
// bytes would pass for one. Tar that ends before its first member is read
// again without tar: a compressed single file is then identified by its
// content, and a plain file is no archive. (A compressed empty tar is
// then read as the zeros it holds: "not in database", unless a catalogue
// knows them.)
int next_header(Opened& opened, const Source& source, struct archive_entry*& entry) {
  const bool first = !opened.started;
  opened.started = true;
  const int status = archive_read_next_header(opened.reader.get(), &entry);
  if (!first || status != ARCHIVE_EOF ||
      (archive_format(opened.reader.get()) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR)
    return status;
  // Through the same open file, which the reader leaves first: whatever
  // happens to the name meanwhile, the file read is the one planned (and
  // not empty: its size is the one it had when opened).
  if (opened.input && !move_to(*opened.input, 0)) return ARCHIVE_FATAL;
  opened.reader.reset();
  Opened again = open_reader(source, false, std::move(opened.input));
  again.started = true;
  opened = std::move(again);
  if (opened.failed) return ARCHIVE_FATAL;
  return archive_read_next_header(opened.reader.get(), &entry);
}

// A member's name, as UTF-8 where the archive says what its names are (a
// zip's UTF-8 flag, 7z, pax), else as the archive records it. A name that
// neither gives (bytes that are not what the archive says) or an empty
// one gets a stand-in with the member's place among the files, so that
// the line still names a member of the archive.
std::string member_name(struct archive_entry* entry, std::size_t ordinal) {
  // Where the system's names are wide (Windows), libarchive keeps the
  // name it decoded as wide text, and its own UTF-8 goes through the
  // legacy code page, which can't hold every name.
  if constexpr (platform::SEP == '\\') {
    if (const wchar_t* wide = archive_entry_pathname_w(entry))
      if (std::optional<std::string> name = platform::wide_to_utf8(wide); name && !name->empty()) return *name;
  }
  const char* name = archive_entry_pathname_utf8(entry);
  if (!name) name = archive_entry_pathname(entry);
  if (name && *name) return name;
  return "(file " + std::to_string(ordinal + 1) + ": name unreadable)";
}

// The raw format takes any content; without a compression filter around
// it, the content is no archive but a plain file.
bool is_plain_file(struct archive* a) {
  return archive_format(a) == ARCHIVE_FORMAT_RAW && archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE;
}

// The members whose content is theirs: regular files. Hard links in tar
// carry no data of their own; directories, links and devices none at all.
bool is_file(struct archive_entry* entry) {
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
}

std::string usual_extension_of(struct archive* a) {
  switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
      return ".zip";
    case ARCHIVE_FORMAT_7ZIP:
      return ".7z";
    case ARCHIVE_FORMAT_RAR:
    case ARCHIVE_FORMAT_RAR_V5:
      return ".rar";
    default:
      break;
  }
  const bool tar = (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
  switch (archive_filter_code(a, 0)) {
    case ARCHIVE_FILTER_GZIP:
      return tar ? ".tar.gz" : ".gz";
    case ARCHIVE_FILTER_BZIP2:
      return tar ? ".tar.bz2" : ".bz2";
    case ARCHIVE_FILTER_XZ:
      return tar ? ".tar.xz" : ".xz";
    case ARCHIVE_FILTER_ZSTD:
      return tar ? ".tar.zst" : ".zst";
    default:
      return ".tar";
  }
}

// Streams the current member's data to `take`, piece by piece; false when
// the data can't be read to its end (damaged, truncated, encrypted).
template <typename Take>
bool stream_member(struct archive* a, struct archive_entry* entry, Take&& take) {
  if (archive_entry_is_data_encrypted(entry)) return false;
  static thread_local std::unique_ptr<char[]> piece(new char[PIECE]);
  for (;;) {
    const la_ssize_t got = archive_read_data(a, piece.get(), PIECE);
    if (got < 0) return false;
    if (got == 0) return true;
    if (!take(std::string_view(piece.get(), static_cast<std::size_t>(got)))) return false;
  }
}

// Hands the current member's data to `pipe`, piece by piece, read straight
// into the pipe's buffers; false when the data can't be read to its end,
// or a stop came first.
bool digest_member(struct archive* a, struct archive_entry* entry, DigestPipe& pipe, const std::stop_token& stop) {
  if (archive_entry_is_data_encrypted(entry)) return false;
  for (;;) {
    if (stop.stop_requested()) return false;
    char* piece = pipe.piece();
    const la_ssize_t got = archive_read_data(a, piece, pipe.piece_size());
    if (got < 0) return false;
    if (got == 0) return true;
    pipe.add(static_cast<std::size_t>(got));
  }
}

// An item for the archive as a whole.
Item archive_item(Item::Kind kind, std::string error = {}) {
  Item item;
  item.kind = kind;
  item.error = std::move(error);
  return item;
}

}  // namespace

bool begins_like_archive(std::string_view head) {
  using namespace std::string_view_literals;
  static constexpr std::string_view signatures[] = {
      "PK\x03\x04"sv,          // zip
      "PK\x05\x06"sv,          // zip, empty
      "PK\x07\x08"sv,          // zip, split
      "7z\xBC\xAF\x27\x1C"sv,  // 7z
      "Rar!\x1A\x07"sv,        // RAR
      "\x1F\x8B"sv,            // gzip
      "BZh"sv,                 // bzip2
      "\xFD"
      "7zXZ\x00"sv,          // xz
      "\x28\xB5\x2F\xFD"sv,  // zstd
  };
  for (const std::string_view signature : signatures)
    if (head.starts_with(signature)) return true;
  constexpr std::size_t TAR_MAGIC_AT = 257;
  return head.size() > TAR_MAGIC_AT && head.substr(TAR_MAGIC_AT).starts_with("ustar"sv);
}

bool may_be_archive(std::string_view content) {
  using namespace std::string_view_literals;
  // What the readers plan() sets up look for, each taken more widely
  // than it takes it: the signatures begins_like_archive knows; any "PK"
  // and "Rar!", as the streamed zip and the RAR readers look further; a 7z
  // or a RAR behind a program ("MZ", ELF), which they look for further in;
  // zstd's skippable frames; a tar header's checksum field, which must
  // hold octal digits, spaces or NULs (a block of zeros, tar's end marker,
  // among them); and a zip's end record, looked for in the last 16 KiB,
  // wherever the file begins.
  if (begins_like_archive(content)) return true;
  static constexpr std::string_view leads[] = {"PK"sv, "Rar!"sv, "MZ"sv,
                                               "\x7F"
                                               "ELF"sv};
  for (const std::string_view lead : leads)
    if (content.starts_with(lead)) return true;
  if (content.size() >= 4 && (static_cast<unsigned char>(content[0]) & 0xF0) == 0x50 &&
      content.substr(1, 3) == "\x2A\x4D\x18"sv)
    return true;
  constexpr std::size_t TAR_BLOCK = 512, CHECKSUM_AT = 148, CHECKSUM_SIZE = 8;
  if (content.size() >= TAR_BLOCK &&
      content.substr(CHECKSUM_AT, CHECKSUM_SIZE).find_first_not_of(" 01234567\0"sv) == std::string_view::npos)
    return true;
  constexpr std::size_t ZIP_END_WITHIN = 16 << 10;
  const std::size_t tail = content.size() < ZIP_END_WITHIN ? content.size() : ZIP_END_WITHIN;
  return content.substr(content.size() - tail).find("PK\x05\x06"sv) != std::string_view::npos;
}

namespace {

// The files of a reader opened already, digested for `wanted`, their
// SHA-1 through `pairs` where given. A stop ends the reading at the next
// header or piece, with what it has so far.
Members members_from(Opened& opened, const Source& source, DigestSet wanted, DigestPipe* pipe,
                     const std::stop_token& stop, Sha1Pairs* pairs = nullptr) {
  std::optional<DigestPipe> own;
  if (!pipe) pipe = &own.emplace(false);
  // A plan that throws leaves nothing of its members in the pipe.
  struct Drain {
    DigestPipe& pipe;
    ~Drain() { pipe.reset(); }
  } drain{*pipe};

  // Names come as UTF-8, not in the process's "C" locale, which has no
  // characters beyond ASCII for them.
  const platform::ThreadUtf8Locale utf8;
  Members result;
  if (opened.empty) return result;
  if (opened.failed) {
    // A compression filter recognised the start, and then nothing could
    // be read: a damaged compressed file (or the file is gone).
    result.is_archive = true;
    result.broken = true;
    result.error = opened.error;
    return result;
  }

  struct archive* a = nullptr;  // the reader, once next_header has settled which
  std::vector<Item>& members = result.files;
  std::size_t name_bytes = 0;
  bool first = true;
  for (;;) {
    // For nothing: the pipe forgets what it has.
    if (stop.stop_requested()) return result;
    struct archive_entry* entry = nullptr;
    const int status = next_header(opened, source, entry);
    a = opened.reader.get();
    if (status == ARCHIVE_EOF) break;
    if (first && is_plain_file(a)) return {};
    first = false;
    if (status < ARCHIVE_WARN) {
      result.broken = true;
      if (result.error.empty()) result.error = error_of(a);
      break;
    }
    if (!is_file(entry)) continue;
    std::string member = member_name(entry, members.size());
    if (members.size() == MAX_MEMBERS || name_bytes + member.size() > MAX_NAME_BYTES) {
      result.broken = true;
      if (result.error.empty()) result.error = "more files or longer names than are looked at";
      break;
    }
    name_bytes += member.size();

    Item item;
    item.member = std::move(member);
    item.ordinal = members.size();
    // The digests come once the pipe has them all, in member order; the
    // next member decompresses meanwhile.
    pipe->begin(wanted, pairs);
    const bool read = digest_member(a, entry, *pipe, stop);
    pipe->end();
    if (!read) {
      item.kind = Item::Unreadable;
      item.error = error_of(a);
      if (result.error.empty()) result.error = item.error;
      result.unreadable = true;
    }
    members.push_back(std::move(item));
  }
  if (first && is_plain_file(a)) return {};  // an empty plain file
  std::vector<Digests> digests = pipe->results();
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i].kind != Item::Unreadable) members[i].digests = digests[i];
  result.is_archive = true;
  result.usual_extension = usual_extension_of(a);
  return result;
}

// The reading of plan_and_digest(), members digested for `wanted`, the
// whole file for `wanted_whole`.
ReadWhole read_whole(const Source& source, DigestSet wanted, DigestSet wanted_whole, DigestPipe& members,
                     DigestingReader& whole, const std::stop_token& stop) {
  ReadWhole out;
  // The file's SHA-1 and its members' come in pieces at the same time, on
  // the reader's thread and the pipe's: side by side, one thread does
  // both for little more than the time of one. Both are done with it once
  // members_from has returned and the reader has finished.
  Sha1Pairs pairs;
  // The reader's to read until finish(), so it lives here, beyond every
  // reader libarchive makes (next_header makes a second one), and beyond
  // whatever reading throws.
  platform::InputFile file;
  // One immediate second try, as a file digested alone gets: another
  // program may hold the file a moment.
  out.whole.read = file.open(source.dir, source.name);
  if (!out.whole.read) out.whole.read = file.open(source.dir, source.name);
  if (!out.whole.read) return out;
  out.whole.identity = file.identity();
  whole.start(file, wanted_whole, &pairs);
  try {
    auto input = std::make_unique<FileInput>();
    input->reader = &whole;
    Opened opened = open_reader(source, true, std::move(input));
    out.members.emplace(members_from(opened, source, wanted, &members, stop, &pairs));
  } catch (...) {
    out.error = std::current_exception();
  }
  if (stop.stop_requested()) {
    whole.abandon();
    out.whole.read = platform::Result::failed(std::errc::operation_canceled);
    return out;
  }
  out.whole.read = whole.finish(out.whole.digests);
  return out;
}

}  // namespace

Plan plan_of(Members members, const HashIndex& index) {
  Plan result;
  if (!members.is_archive) return result;
  std::vector<Item>& files = members.files;
  bool known = false;
  for (Item& item : files) {
    if (item.kind == Item::Unreadable) continue;
    item.entry = find_by_digests(index, item.digests);
    if (item.entry) item.kind = Item::Known;
    known = known || item.entry;
  }
  result.is_archive = true;
  result.usual_extension = std::move(members.usual_extension);
  if (!known) {
    if (members.unreadable || members.broken)
      result.items.push_back(archive_item(Item::Unreadable, std::move(members.error)));
    else
      result.items.push_back(archive_item(Item::NotInCatalogue));
  } else if (files.size() == 1 && !members.broken) {
    result.items = std::move(files);
    result.items.front().whole = true;
  } else {
    result.items = std::move(files);
    if (members.broken) result.items.push_back(archive_item(Item::Unreadable, std::move(members.error)));
  }
  return result;
}

Plan plan(const Source& source, const HashIndex& index, DigestPipe* pipe) {
  // Most files are no archive: those that can't be are not handed to
  // libarchive, whose readers cost more than their look.
  if (source.in_memory && !may_be_archive(*source.in_memory)) return {};
  Opened opened = open_reader(source);
  return plan_of(members_from(opened, source, needed_digests(index), pipe, {}), index);
}

ReadWhole read_and_digest(const Source& source, DigestSet wanted, DigestPipe& members, DigestingReader& whole,
                          std::stop_token stop) {
  return read_whole(source, wanted, wanted, members, whole, stop);
}

PlannedWhole plan_and_digest(const Source& source, const HashIndex& index, DigestPipe& members, DigestingReader& whole,
                             DigestSet wanted) {
  ReadWhole read = read_whole(source, needed_digests(index), wanted, members, whole, {});
  PlannedWhole out;
  out.whole = std::move(read.whole);
  out.plan_error = read.error;
  if (read.members) {
    try {
      out.plan.emplace(plan_of(std::move(*read.members), index));
    } catch (...) {
      out.plan_error = std::current_exception();
    }
  }
  return out;
}

struct Extractor::State {
  Source source;
  Opened opened;
  bool started = false;
  std::size_t next = 0;  // ordinal of the file the reader stands before
  bool failed = false;
};

Extractor::Extractor(const Source& source) : state_(new State{source, {}}) {}

Extractor::~Extractor() = default;

platform::Result Extractor::copy(const Item& item, const platform::Directory& dest, std::string_view dest_name) {
  State& s = *state_;
  const platform::ThreadUtf8Locale utf8;  // as plan read the archive
  if (!s.started) {
    s.started = true;
    s.opened = open_reader(s.source);
    s.failed = s.opened.empty || s.opened.failed;
  }
  // The same walk as plan's, so that ordinals name the same members.
  struct archive_entry* entry = nullptr;
  while (!s.failed) {
    const int status = next_header(s.opened, s.source, entry);
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {  // the end comes before the member too
      s.failed = true;
      break;
    }
    if (!is_file(entry)) continue;
    if (s.next++ == item.ordinal) break;
    // Files passed over are read through as plan read them: libarchive's
    // skip within a 7z read from a file loses its place.
    (void)stream_member(s.opened.reader.get(), entry, [](std::string_view) { return true; });
  }
  if (s.failed || s.next != item.ordinal + 1) return platform::Result::failed(std::errc::io_error);

  struct archive* reader = s.opened.reader.get();
  return platform::write_file_atomic(s.source.dir, s.source.name, dest, dest_name,
                                     [&](const platform::PieceWriter& write) {
                                       Digester digester(item.digests.computed);
                                       const bool read = stream_member(reader, entry, [&](std::string_view piece) {
                                         digester.update(piece);
                                         return write(piece);
                                       });
                                       if (!read || !same_content(item.digests, digester.finish()))
                                         return platform::Result::failed(std::errc::io_error);
                                       return platform::Result{};
                                     });
}

}  // namespace shelvix::archive
