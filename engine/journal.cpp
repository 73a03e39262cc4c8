#include <charconv>
#include <cstdio>
#include <utility>

#include "catalogue/digests.h"
#include "engine/change_journal.h"
#include "journal_text.h"
#include "platform/directory.h"
#include "platform/worker_thread.h"

namespace shelvix {
namespace {

// How long an entry may stay written but not on the disk: a power cut
// loses at most this much of the journal.
constexpr std::chrono::seconds SYNC_EVERY{1};
// And sooner once this much is waiting: the syncs then go on beside the
// run, on the syncer's thread, and the one at the end, which the run
// waits for, has little left to write (a sync at the end of 10,000
// renames alone took 9 ms, 3 % of the run).
constexpr std::size_t SYNC_AFTER = std::size_t{256} << 10;

// The length of the UTF-8 sequence that starts `text`, 0 when it is none
// (overlong forms, surrogates and code points past U+10FFFF are none).
std::size_t utf8_length(std::string_view text) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (text.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  static constexpr std::uint32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < LEAST[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

template <typename Number>
void append_number(std::string& out, Number n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

void append_identity(std::string& out, const platform::FileIdentity& id) {
  append_number(out, id.device);
  out += ',';
  append_number(out, id.file);
  out += ',';
  append_number(out, id.size);
  out += ',';
  append_number(out, id.modified);
}

// journal_field's text appended to `out`. Runs of printable ASCII, all of
// most names, go in one piece.
void append_field(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '\\'; };
  while (!text.empty()) {
    std::size_t run = 0;
    while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.substr(0, run));
    text.remove_prefix(run);
    if (text.empty()) break;
    const auto c = static_cast<unsigned char>(text[0]);
    const std::size_t n = utf8_length(text);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (n == 0 || c < 0x20 || c == 0x7F) {
      out.append("\\x").append(1, HEX[c >> 4]).append(1, HEX[c & 15]);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
      continue;
    }
    text.remove_prefix(1);
  }
}

}  // namespace

std::string_view kind_word(Change::Kind kind) {
  switch (kind) {
    case Change::Kind::Rename:
      return "rename";
    case Change::Kind::Copy:
      return "copy";
    case Change::Kind::Extract:
      return "extract";
    case Change::Kind::Remove:
      return "remove";
  }
  return "rename";
}

bool valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = utf8_length(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::string journal_field(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_field(out, text);
  return out;
}

std::optional<std::string> journal_unfield(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        if (i + 2 >= field.size()) return std::nullopt;
        const int hi = hex(field[i + 1]), lo = hex(field[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::optional<Written> examine_file(const std::string& path, platform::Buffer& buffer) {
  // Files as small as most ROMs are read in one piece into the buffer,
  // which keeps its room from file to file; larger ones stream through it.
  constexpr std::size_t WHOLE = std::size_t{4} << 20;
  constexpr std::size_t BLOCK = std::size_t{1} << 20;
  platform::InputFile in;
  if (!in.open(path)) return std::nullopt;
  const std::optional<platform::FileIdentity> identity = in.identity();
  if (!identity) return std::nullopt;
  Written written;
  written.identity = *identity;
  if (in.size() <= WHOLE) {
    if (!in.read_all(buffer)) return std::nullopt;
    sha1_hex(buffer.view(), written.sha1);
    return written;
  }
  if (!buffer.reserve(BLOCK)) return std::nullopt;
  Digester digester(DigestSet{.sha1 = true});
  for (;;) {
    std::size_t got = 0;
    if (!in.read(buffer.raw(), BLOCK, got)) return std::nullopt;
    if (got == 0) break;
    digester.update(std::string_view(reinterpret_cast<const char*>(buffer.raw()), got));
  }
  written.sha1 = digester.finish().sha1;
  return written;
}

std::string journal_root(const std::string& dir) {
  return platform::without_trailing_separator(platform::absolute_path(dir));
}

std::optional<Written> examine_file(const std::string& path) {
  platform::Buffer buffer;
  return examine_file(path, buffer);
}

JournalWriter::JournalWriter(JournalOutput& output, const std::vector<std::string>& roots) : output_(output) {
  std::string head(JOURNAL_HEAD);
  head += '\n';
  for (const std::string& root : roots) {
    head.append("root\t");
    append_field(head, root);
    head += '\n';
  }
  if (const platform::Result written = output_.write(head); !written) throw JournalError(written.error.message());
  // The head is the system's now: a run killed from here on leaves a
  // journal. Its sync, the disk's latency (3 to 8 ms here, for the file's
  // creation), is the syncer's first, made at once and beside the run, as
  // every later one is: a sync that fails stops the run before its next
  // change.
  dirty_ = true;
  syncer_ = platform::start_worker([this] { sync_loop(); });
}

JournalWriter::~JournalWriter() {
  try {
    close();
  } catch (const JournalError&) {
    // Told to whoever closed it; a writer dropped on an exception's way
    // has nobody left to tell.
  }
}

void JournalWriter::sync_loop() {
  std::unique_lock lock(mutex_);
  while (!closing_) {
    if (dirty_) {
      dirty_ = false;
      unsynced_ = 0;
      flush_pending();
      // The sync may take the disk's time: the run's writes go on beside
      // it rather than wait for the lock.
      lock.unlock();
      const platform::Result synced = output_.sync();
      lock.lock();
      if (!synced && failure_.empty()) failure_ = synced.error.message();
    }
    // The close syncs what is left itself.
    wake_.wait_for(lock, SYNC_EVERY, [this] { return closing_ || unsynced_ >= SYNC_AFTER; });
  }
}

void JournalWriter::flush_pending() {
  if (pending_.empty() || !failure_.empty()) return;
  if (const platform::Result written = output_.write(std::exchange(pending_, {})); !written)
    failure_ = written.error.message();
}

void JournalWriter::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) throw JournalError(failure_);
  platform::Result written;
  if (pending_.empty()) {
    written = output_.write(line);
    unsynced_ += line.size();
  } else {
    pending_.append(line);
    written = output_.write(pending_);
    unsynced_ += pending_.size();
    pending_.clear();
  }
  if (!written) {
    failure_ = written.error.message();
    throw JournalError(failure_);
  }
  dirty_ = true;
  if (unsynced_ >= SYNC_AFTER) wake_.notify_one();
}

void JournalWriter::planned(const Change& change) {
  std::string& line = line_;
  line.assign("before\t");
  append_number(line, ++count_);
  line += '\t';
  line.append(kind_word(change.kind)) += '\t';
  append_field(line, change.from);
  line += '\t';
  append_field(line, change.member);
  line += '\t';
  append_field(line, change.to);
  line += '\t';
  if (change.before) {
    append_identity(line, *change.before);
  } else {
    line += '-';
  }
  line += '\n';
  write(line);
}

void JournalWriter::finished(const Change& change, bool made) {
  const bool removal = change.kind == Change::Kind::Remove;
  std::optional<Written> written;
  if (made && !removal && change.sha1 && change.before) {
    // A rename keeps the file, its content identified and its identity.
    written = Written{*change.before, *change.sha1};
  } else if (made && !removal) {
    written = examine_file(change.to, buffer_);
  }
  std::string& line = line_;
  line.assign("after\t");
  append_number(line, count_);
  if (removal) {
    line.append(made ? "\tremoved\n" : "\tfailed\n");
  } else if (!made) {
    line.append("\tfailed\n");
  } else if (!written) {
    // Made, but no longer readable: the undo can't vouch for it and
    // leaves it.
    line.append("\tunreadable\n");
  } else {
    line.append("\tdone\t").append(written->sha1.data(), 40) += '\t';
    append_identity(line, written->identity);
    line += '\n';
    if (change.kind == Change::Kind::Rename && change.before) {
      // Should the run end before it is written, the undo knows the file
      // by the identity of the "before" line all the same: the line waits
      // for the next entry, the next sync or the close, and saves a write
      // per rename.
      std::lock_guard lock(mutex_);
      pending_ += line;
      dirty_ = true;
      return;
    }
  }
  write(line);
}

void JournalWriter::close() {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    closing_ = true;
  }
  wake_.notify_all();
  if (syncer_.joinable()) syncer_.join();
  flush_pending();
  // Finished after a failure too: the file then ends where its last
  // write did.
  if (const platform::Result finished = output_.finish(); !finished && failure_.empty())
    failure_ = finished.error.message();
  if (!failure_.empty()) throw JournalError(failure_);
}

}  // namespace shelvix
