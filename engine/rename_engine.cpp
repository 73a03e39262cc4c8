#include "engine/rename_engine.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "catalogue/catalogue.h"
#include "catalogue/digests.h"
#include "digest_pipe.h"
#include "in_archive.h"
#include "platform/directory.h"
#include "platform/platform.h"
#include "platform/worker_thread.h"
#include "read_ahead.h"

namespace shelvix {
namespace {

using platform::SEP;

// Files up to this size are read whole, in one read, and digested in
// memory; larger ones are digested as they stream through a block of
// STREAM_BLOCK bytes, so that memory stays bounded whatever a file's size
// (a memory limit of a container must not end the run). Cartridge images
// are far smaller.
constexpr std::size_t WHOLE_READ_LIMIT = std::size_t{4} << 20;
constexpr std::size_t STREAM_BLOCK = std::size_t{1} << 20;

// An unknown file read ahead is looked into as an archive where it was
// read, from memory, and the plan is kept for its turn when it is this
// small; a larger plan is made again at the turn, from the file, so that
// the files ahead keep little memory each.
constexpr std::size_t CARRIED_PLAN_ITEMS = 64;
constexpr std::size_t CARRIED_PLAN_NAME_BYTES = std::size_t{16} << 10;

bool small_enough_to_carry(const archive::Plan& plan) {
  if (plan.items.size() > CARRIED_PLAN_ITEMS) return false;
  std::size_t bytes = 0;
  for (const archive::Item& item : plan.items) bytes += item.member.size();
  return bytes <= CARRIED_PLAN_NAME_BYTES;
}

// What identified a file: its content in memory, or, for a large file or
// one read ahead for a copy, the digests of the content that streamed past.
struct Identified {
  const Node* entry = nullptr;
  std::optional<Digests> streamed;
  // The run's buffer holds the whole content: the file was read at its
  // turn. Read ahead, the content stayed in a reader's buffer and is gone.
  bool in_hand = false;
};

// One file's read and lookup: on a worker, ahead of its turn, or on the
// engine's thread at its turn.
class Identification final : public AheadJob {
 public:
  Identification(platform::Directory dir, std::string name, const HashIndex& index, bool for_copy,
                 const std::atomic<std::uint64_t>& writes)
      : dir_(std::move(dir)), name_(std::move(name)), index_(index), for_copy_(for_copy), writes_(writes) {}

  void run(platform::Buffer& content, ReadAhead& pool, bool ahead) override {
    read_ahead_ = ahead;
    threaded_ = pool.threaded();
    may_defer_ = threaded_;
    identify_and_plan(content, ahead);
  }
  void hint() override { dir_.advise_will_read(name_); }

  /// At the file's turn, for a file deferred: reads and looks it up as a
  /// whole, from `content`, which may be another thread's buffer.
  void run_whole(platform::Buffer& content) {
    read_ahead_ = false;
    may_defer_ = false;
    identify_and_plan(content, false);
  }

  // Whether this run may have put another file in the name's place since
  // the read: it renamed or copied something since, and the name no longer
  // leads to the file that was read.
  bool stale() const {
    if (!read_ahead_ || writes_.load() == writes_before_) return false;
    return !identity_ || dir_.identity(name_) != identity_;
  }
  /// Whether the file was left for its turn: too large to be read whole,
  /// it begins like an archive, so at its turn its whole-file digests are
  /// computed beside its plan rather than before it (see run_whole).
  bool deferred() const { return deferred_; }
  bool read() const { return read_; }
  const Identified& identified() const { return identified_; }
  /// What an unknown file holds as an archive, when it was planned at the
  /// read; otherwise the plan is made at the file's turn.
  const archive::Plan* plan() const { return plan_ ? &*plan_ : nullptr; }

 private:
  void identify_and_plan(platform::Buffer& content, bool ahead) {
    // Before the open: a file put in the name's place by a write counted
    // later is told apart at the file's turn by its identity.
    if (threaded_) writes_before_ = writes_.load();
    // A copy made at the file's turn writes the content identified; ahead
    // of it the content isn't kept, so the copy reads the file again and
    // checks it against its digests.
    const bool keep_digests = ahead && for_copy_;
    // One immediate second try: another program may hold the file a moment.
    read_ = identify(content, keep_digests) || identify(content, keep_digests);
    identified_.in_hand = read_ && !ahead && !identified_.streamed;
    plan_.reset();
    if (read_ && !identified_.entry && whole_) {
      // Where the content is at hand anyway: the file's turn then needs
      // no second read of it, and an archive's members are digested on
      // this thread.
      plan_ = archive::plan(archive::Source{dir_, name_, content.view()}, index_);
      if (ahead && !small_enough_to_carry(*plan_)) plan_.reset();
    }
  }

  // Reads and looks up the file: whole when it is small, digested as it
  // streams past when it is large. Reads up to the size the file had when
  // opened, so a file that grows meanwhile can't hold the run.
  bool identify(platform::Buffer& content, bool keep_digests) {
    identified_ = {};
    whole_ = false;
    deferred_ = false;
    waited = true;
    identity_.reset();
    platform::InputFile in;
    if (!in.open(dir_, name_)) return false;
    if (threaded_) identity_ = in.identity();
    if (in.size() <= WHOLE_READ_LIMIT) {
      if (!in.read_all(content)) return false;
      whole_ = true;
      waited = in.waited();
      if (!keep_digests) {
        identified_.entry = find_by_hash(index_, content.view());
        return true;
      }
      Digester digester(needed_digests(index_));
      digester.update(content.view());
      identified_.streamed = digester.finish();
      identified_.entry = find_by_digests(index_, *identified_.streamed);
      return true;
    }
    if (!content.reserve(STREAM_BLOCK)) return false;
    Digester digester(needed_digests(index_));
    for (bool first = true;; first = false) {
      std::size_t got = 0;
      if (!in.read(content.raw(), STREAM_BLOCK, got)) return false;
      if (got == 0) break;
      const std::string_view piece(reinterpret_cast<const char*>(content.raw()), got);
      if (first && may_defer_ && archive::begins_like_archive(piece)) {
        deferred_ = true;
        return true;
      }
      digester.update(piece);
    }
    identified_.streamed = digester.finish();
    identified_.entry = find_by_digests(index_, *identified_.streamed);
    return true;
  }

  const platform::Directory dir_;  // shares the walk's handle: open as long as this lives
  const std::string name_;
  const HashIndex& index_;
  const bool for_copy_;
  const std::atomic<std::uint64_t>& writes_;
  bool read_ahead_ = false;
  bool threaded_ = false;
  bool may_defer_ = false;
  bool deferred_ = false;
  std::uint64_t writes_before_ = 0;
  std::optional<platform::FileIdentity> identity_;  // of the file read, when read ahead
  bool read_ = false;
  bool whole_ = false;  // the buffer held the whole content after the read
  Identified identified_;
  std::optional<archive::Plan> plan_;
};

struct Run {
  const Args& options;
  const Catalogue& catalogue;
  const LogSink& log;
  const OutcomeSink& on_outcome;
  RunSummary summary;
  platform::Buffer content;  // the file whose turn it is, when read at its turn
  platform::Buffer beside;   // a large file's, digested whole beside its plan
  // Files renamed or copied so far (or tried), for the read-ahead to tell
  // whether a result may be stale.
  std::atomic<std::uint64_t> writes{0};
  // Digest archives' members: on this thread, and for a large archive,
  // when the run has threads, on one of their own beside the
  // decompression. Each made at the first archive that needs it.
  std::unique_ptr<DigestPipe> member_digests, member_digests_beside;
  // Last, so that its workers end before what their jobs use.
  std::unique_ptr<ReadAhead> ahead;

  void report(const std::string& line, Outcome outcome) {
    log(line);
    summary.count(outcome);
    if (on_outcome) on_outcome(outcome);
  }
};

// The length of the control character that starts `text`, or 0: C0
// controls and DEL as one byte, the C1 controls (U+0080 to U+009F) as
// their two UTF-8 bytes. Terminals act on all of them.
std::size_t control_at(std::string_view text) {
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && text.size() > 1 && static_cast<unsigned char>(text[1]) >= 0x80 &&
      static_cast<unsigned char>(text[1]) <= 0x9F)
    return 2;
  return 0;
}

// A name as a log line shows it: control characters written out, so that
// a name can neither break its line in two nor drive the terminal, and
// backslashes doubled, so that the written-out form can't be forged by a
// name that spells it. Other bytes, UTF-8 or not, pass unchanged.
std::string escaped(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = control_at(name.substr(i));
    if (n == 0) {
      if (name[i] == '\\') out += '\\';
      out += name[i++];
      continue;
    }
    const auto c = static_cast<unsigned char>(name[i + n - 1]);
    if (n == 2) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
    i += n;
  }
  return out;
}

// One file as the walk met it: where it is on disk, and the path the log
// shows, relative to its source directory.
struct FilePath {
  const platform::Directory* dir;  // the directory, held open by the walk
  std::string reldir;              // its path relative to the source directory, escaped for the log; empty at the top
  std::string name;                // the entry's name from the listing

  std::string shown(std::string_view leaf) const {
    return reldir.empty() ? escaped(leaf) : reldir + SEP + escaped(leaf);
  }
};

// A catalogue name must stay a name: anything that could lead the rename
// or the copy out of its directory, that a system call would cut short,
// or that would drive a terminal showing the directory, is refused.
bool is_unsafe_name(std::string_view name) {
  if (!platform::is_plain_name(name)) return true;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (control_at(name.substr(i)) > 0) return true;
  return false;
}

void move_file(Run& run, const FilePath& file, const std::string& new_name, bool no_replace) {
  if (file.name == new_name) {
    run.report("name is ok: " + file.shown(file.name), Outcome::AlreadyNamed);
    return;
  }
  // The name already leads to this very file (a hard link, or a link that
  // the file was read through): a rename would do nothing on POSIX, or
  // replace the file by a link to itself, so nothing is done.
  // On Windows a name that differs only in letter case is this file too:
  // the rename then corrects the case.
  if (!no_replace && file.dir->same_file(file.name, new_name) && !platform::differ_only_in_case(file.name, new_name)) {
    run.report("name is ok: " + file.shown(new_name), Outcome::AlreadyNamed);
    return;
  }
  const platform::RenameResult result =
      no_replace ? file.dir->rename_no_replace(file.name, new_name) : file.dir->rename_plain(file.name, new_name);
  switch (result.outcome) {
    case platform::RenameResult::Done:
      run.report(file.shown(file.name) + " => " + file.shown(new_name), Outcome::Renamed);
      break;
    case platform::RenameResult::TargetExists:
      // Something took the name between the existence query and the rename.
      run.report("already exists: " + file.shown(new_name), Outcome::AlreadyExists);
      break;
    case platform::RenameResult::Failed:
      run.report("ERROR: can't move file " + file.shown(file.name) + " => " + file.shown(new_name), Outcome::Error);
      break;
  }
}

bool same_digests(const Digests& a, const Digests& b) {
  return (!a.computed.crc32 || a.crc32 == b.crc32) && (!a.computed.md5 || a.md5 == b.md5) &&
         (!a.computed.sha1 || a.sha1 == b.sha1);
}

// A copy publishes only the content that was identified: a small file's
// from memory, a large one's from the file again, checked against the
// digests it was identified by before it takes its name.
void copy_file(Run& run, const FilePath& file, const std::string& new_name, const Identified& identified) {
  bool copied = false;
  if (!is_unsafe_name(new_name)) {
    if (identified.streamed) {
      Digester digester(identified.streamed->computed);
      bool digest_failed = false;
      platform::CopyCheck check;
      // Nothing may be thrown through the copy, which must still remove
      // its temporary file: a failed digest only refuses the copy.
      check.written = [&](std::string_view piece) {
        try {
          digester.update(piece);
        } catch (const std::exception&) {
          digest_failed = true;
        }
      };
      check.accept = [&] {
        try {
          return !digest_failed && same_digests(*identified.streamed, digester.finish());
        } catch (const std::exception&) {
          return false;
        }
      };
      copied =
          bool(platform::copy_file_atomic(*file.dir, file.name, run.options.dest_dir, new_name, std::nullopt, check));
    } else {
      copied =
          bool(platform::copy_file_atomic(*file.dir, file.name, run.options.dest_dir, new_name, run.content.view()));
    }
  }
  if (copied)
    run.report(file.shown(file.name) + " -> " + escaped(new_name), Outcome::Copied);
  else
    run.report("ERROR: can't copy file " + file.shown(file.name) + " => " + escaped(new_name), Outcome::Error);
}

// A known member of the archive `file`, which the log line names instead
// of the file when the archive holds more than it.
struct InArchive {
  const archive::Item& item;
  archive::Extractor& extractor;
  const archive::Plan& plan;
};

// The log path of the archive `file` itself, or of a member of it.
std::string shown_item(const FilePath& file, const archive::Item& item) {
  if (item.member.empty() || item.whole) return file.shown(file.name);
  return archive::member_path(file.shown(file.name), escaped(item.member));
}

void copy_member(Run& run, const InArchive& in, const std::string& shown, const std::string& new_name) {
  const bool copied = !is_unsafe_name(new_name) && in.extractor.copy(in.item, run.options.dest_dir, new_name);
  if (copied)
    run.report(shown + " -> " + escaped(new_name), Outcome::Copied);
  else
    run.report("ERROR: can't copy file " + shown + " => " + escaped(new_name), Outcome::Error);
}

void act_on_entry(Run& run, const FilePath& file, const Node& entry, const Identified& identified, const InArchive* in);

// A file the catalogue doesn't know may be an archive of files it knows:
// its plan was made where it was read whole, or it is made here, from the
// file: for a file too large to be read whole, and for a file read ahead
// whose plan was too large to keep (up to MAX_MEMBERS items each, times the
// files ahead). At its turn the file is the one that was read (the stale
// check read it again otherwise), so that plan is the plan from the
// content; a large one's members are digested on a thread of their own
// beside their decompression, when the run has threads. Members are
// extracted for a copy from memory when the file was read whole at its
// turn, from the file otherwise. False when it is no archive.
bool handle_archive(Run& run, const FilePath& file, const Identified& identified, const archive::Plan* planned) {
  archive::Source source{*file.dir, file.name, std::nullopt};
  if (identified.in_hand) source.in_memory = run.content.view();
  std::optional<archive::Plan> made;
  if (!planned) {
    // Only a large archive gains from the digests' thread: a small one's
    // members hand over too little to pay for the thread's wake-ups, and the
    // read-ahead digests the next files meanwhile.
    const bool large = identified.streamed && identified.streamed->size > WHOLE_READ_LIMIT;
    std::unique_ptr<DigestPipe>& pipe =
        large && run.options.threads > 1 ? run.member_digests_beside : run.member_digests;
    if (!pipe) pipe = std::make_unique<DigestPipe>(&pipe == &run.member_digests_beside);
    planned = &made.emplace(archive::plan(source, run.catalogue.index, pipe.get()));
  }
  const archive::Plan& plan = *planned;
  if (!plan.is_archive) return false;
  archive::Extractor extractor(source);
  for (const archive::Item& item : plan.items) {
    if (item.kind == archive::Item::NotInCatalogue) {
      run.report("not in database: " + shown_item(file, item), Outcome::NotInCatalogue);
    } else if (item.kind == archive::Item::Unreadable) {
      run.report("ERROR: can't open file " + shown_item(file, item), Outcome::ReadError);
    } else {
      const InArchive in{item, extractor, plan};
      act_on_entry(run, file, *item.entry, identified, &in);
    }
  }
  return true;
}

// A large file that begins like an archive, at its turn when the run has
// threads: whether the catalogue knows the file as it is, and what it
// holds as an archive, are found at the same time, its whole-file digests
// on a thread of their own while its members decompress here (and are
// digested on the pipe's thread), instead of one after the other. The
// plan counts only when the file as a whole is unknown, as it would be
// made only then; a plan that failed counts only then too.
void identify_beside_plan(Run& run, const FilePath& file, Identification& id) {
  std::unique_ptr<DigestPipe>& pipe = run.member_digests_beside;
  if (!pipe) pipe = std::make_unique<DigestPipe>(true);
  std::optional<archive::Plan> plan;
  std::exception_ptr whole_error, plan_error;
  // A worker, as the read-ahead's: signals stay with the engine's thread.
  std::thread whole = platform::start_worker([&] {
    try {
      id.run_whole(run.beside);
    } catch (...) {
      whole_error = std::current_exception();
    }
  });
  try {
    plan.emplace(archive::plan(archive::Source{*file.dir, file.name, std::nullopt}, run.catalogue.index, pipe.get()));
  } catch (...) {
    plan_error = std::current_exception();
  }
  whole.join();
  if (whole_error) std::rethrow_exception(whole_error);
  if (!id.read()) {
    run.report("ERROR: can't open file " + file.shown(file.name), Outcome::ReadError);
    return;
  }
  const Identified& identified = id.identified();
  if (identified.entry) {
    act_on_entry(run, file, *identified.entry, identified, nullptr);
    return;
  }
  if (plan_error) std::rethrow_exception(plan_error);
  if (!handle_archive(run, file, identified, &*plan))
    run.report("not in database: " + file.shown(file.name), Outcome::NotInCatalogue);
}

void check_and_rename(Run& run, const FilePath& file, Identification& id) {
  if (id.stale()) {
    // This run put another file in the name's place after it was read
    // ahead: read what is there now, as the one-thread run does.
    id.error = nullptr;
    id.run(run.content, *run.ahead, false);
  } else if (id.error) {
    std::rethrow_exception(id.error);
  }
  if (id.deferred()) {
    identify_beside_plan(run, file, id);
    return;
  }
  if (!id.read()) {
    run.report("ERROR: can't open file " + file.shown(file.name), Outcome::ReadError);
    return;
  }
  const Identified& identified = id.identified();
  const Node* entry = identified.entry;
  if (!entry) {
    if (!handle_archive(run, file, identified, id.plan()))
      run.report("not in database: " + file.shown(file.name), Outcome::NotInCatalogue);
    return;
  }
  act_on_entry(run, file, *entry, identified, nullptr);
}

// What is done with a file the catalogue knows, or with a known member of
// it when `in` is given.
void act_on_entry(Run& run, const FilePath& file, const Node& entry, const Identified& identified,
                  const InArchive* in) {
  const char* key = run.options.long_names ? "Longname" : "Name";
  const bool member = in && !in->item.whole;
  const std::string shown = in ? shown_item(file, in->item) : file.shown(file.name);

  const Node* name_value = run.catalogue.document.find(entry, key);
  if (!name_value || name_value->kind != Kind::Text) {
    run.report(std::string("ERROR: no ") + key + " in database entry for file " + shown, Outcome::Error);
    return;
  }
  std::string new_name(name_value->text);

  if (run.options.testrun) {
    run.report("found: " + shown + " => " + escaped(new_name), Outcome::Found);
    return;
  }
  if (run.options.copy) {
    if (in)
      copy_member(run, *in, shown, new_name);
    else
      copy_file(run, file, new_name, identified);
    return;
  }
  // An archive is renamed only when it stands for the one file it holds.
  if (member) {
    run.report("in archive, not renamed: " + shown + " => " + escaped(new_name), Outcome::Found);
    return;
  }
  if (in) new_name = archive::archive_name(new_name, file.name, in->plan.usual_extension);

  if (is_unsafe_name(new_name)) {
    run.report("ERROR: can't move file " + file.shown(file.name) + " => " + file.shown(new_name), Outcome::Error);
  } else if (run.options.overwrite) {
    move_file(run, file, new_name, false);
  } else {
    switch (file.dir->query_exists(new_name)) {
      case platform::Existence::Present:
        if (new_name != file.name)
          run.report("already exists: " + file.shown(new_name), Outcome::AlreadyExists);
        else
          run.report("already have correct name: " + file.shown(new_name), Outcome::AlreadyNamed);
        break;
      case platform::Existence::Missing:
        move_file(run, file, new_name, true);
        break;
      case platform::Existence::Unknown:
        // The file system can't even say whether the name is taken (for
        // instance a name it refuses): the rename can't be made.
        run.report("ERROR: can't move file " + file.shown(file.name) + " => " + file.shown(new_name), Outcome::Error);
        break;
    }
  }
}

// Running out of memory while handling one file (its paths, its lines),
// or a digest the crypto library can't compute, ends that file with its
// error line; the next file may well fit.
void handle_file(Run& run, const FilePath& file, Identification& id) {
  try {
    check_and_rename(run, file, id);
  } catch (const std::exception&) {
    run.content.release();
    run.report("ERROR: can't open file " + file.shown(file.name), Outcome::ReadError);
  }
  if (!run.options.testrun) ++run.writes;
}

// Depth-first and bottom-up with an explicit stack, so that the depth of a
// tree is limited by memory, not by the call stack. Each frame holds its
// directory open, with its listing, read once, and how many subdirectories
// are done; subdirectories are opened from their parent and files handled
// relative to it, so that a name swapped for a link after the listing
// can't lead the walk out of the tree.
//
// The files of listings already read are given to the read-ahead in walk
// order, as far as that order is known: a directory's files come after its
// subdirectories, so once a listing's files are all given, its parent's
// follow only if no subdirectory of the parent is left to list.
void walk(Run& run, const std::string& basename, const std::stop_token& stop) {
  struct Frame {
    platform::Directory dir;
    std::string relpath;  // escaped for the log
    std::vector<platform::DirEntry> entries;
    std::size_t next = 0;   // next entry to look at for a subdirectory
    std::size_t given = 0;  // next entry to look at for a file to read ahead
  };
  // Each level holds a directory open: past the budget of open handles a
  // subdirectory is passed over like one that can't be listed.
  const std::size_t max_depth = platform::directory_handle_budget();
  std::vector<Frame> stack;
  auto enter = [&stack](platform::Directory dir, std::string relpath) {
    Frame frame{std::move(dir), std::move(relpath), {}, 0, 0};
    const platform::Result listed = frame.dir.list(frame.entries);
    if (listed) stack.push_back(std::move(frame));
    return listed;
  };

  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::size_t giving = NONE;  // the frame whose files are being given, if their turn is known
  // The frame whose files follow those of frame `at`, or NONE while a
  // listing yet to be read may come in between.
  auto after = [&stack](std::size_t at) {
    if (at == 0) return NONE;
    const Frame& parent = stack[at - 1];
    for (std::size_t i = parent.next; i < parent.entries.size(); ++i)
      if (parent.entries[i].kind == platform::EntryKind::Directory) return NONE;
    return at - 1;
  };
  auto give = [&] {
    while (giving != NONE && run.ahead->wants_more()) {
      Frame& frame = stack[giving];
      while (frame.given < frame.entries.size() && frame.entries[frame.given].kind != platform::EntryKind::File)
        ++frame.given;
      if (frame.given == frame.entries.size()) {
        giving = after(giving);
        continue;
      }
      run.ahead->push(std::make_unique<Identification>(frame.dir, frame.entries[frame.given].name, run.catalogue.index,
                                                       run.options.copy, run.writes));
      ++frame.given;
    }
  };

  platform::Directory root;
  platform::Result listed = platform::Directory::open(basename, root);
  if (listed) listed = enter(std::move(root), {});
  if (!listed) run.summary.source_errors.push_back({basename, listed.error});
  while (!stack.empty()) {
    if (stop.stop_requested()) {
      run.summary.stopped = true;
      return;
    }
    Frame& top = stack.back();
    while (top.next < top.entries.size() && top.entries[top.next].kind != platform::EntryKind::Directory) ++top.next;
    if (top.next < top.entries.size()) {
      const std::string& name = top.entries[top.next++].name;
      platform::Directory child;
      if (stack.size() >= max_depth || !top.dir.open_subdirectory(name, child)) continue;
      std::string relchild = top.relpath.empty() ? escaped(name) : top.relpath + SEP + escaped(name);
      // A subdirectory that can't be listed contributes nothing.
      (void)enter(std::move(child), std::move(relchild));  // may move `top`
      continue;
    }
    const std::size_t at = stack.size() - 1;
    if (giving == NONE) giving = at;
    FilePath file{&top.dir, top.relpath, {}};
    for (const platform::DirEntry& e : top.entries) {
      if (e.kind != platform::EntryKind::File) continue;
      if (stop.stop_requested()) {
        run.summary.stopped = true;
        return;
      }
      file.name = e.name;
      give();
      const std::unique_ptr<AheadJob> job = run.ahead->take(run.content);
      handle_file(run, file, static_cast<Identification&>(*job));
    }
    if (giving == at) giving = after(at);
    stack.pop_back();
  }
}

}  // namespace

void RunSummary::count(Outcome outcome) {
  ++handled;
  switch (outcome) {
    case Outcome::ReadError:
      ++errors;
      break;
    case Outcome::NotInCatalogue:
      ++not_in_catalogue;
      break;
    case Outcome::Found:
    case Outcome::AlreadyExists:
      ++found;
      break;
    case Outcome::Renamed:
    case Outcome::Copied:
      ++found;
      ++changed;
      break;
    case Outcome::AlreadyNamed:
      ++found;
      ++already_named;
      break;
    case Outcome::Error:
      ++found;
      ++errors;
      break;
  }
}

RunSummary main_rename(const std::vector<std::string>& dirs, const LogSink& logging_func, const Args& options,
                       const Catalogue& catalogue, std::stop_token stop, const OutcomeSink& on_outcome) {
  Run run{options, catalogue, logging_func, on_outcome, {}, {}, {}, {}, {}, {}, {}};
  run.ahead = std::make_unique<ReadAhead>(ReadAheadLimits{.threads = options.threads}, stop);
  for (const std::string& dir : dirs) {
    walk(run, dir, stop);
    if (run.summary.stopped) break;
  }
  return run.summary;
}

}  // namespace shelvix
