#include "rename_engine.h"

#include <cstdio>
#include <stdexcept>

#include "catalogue.h"
#include "platform.h"

namespace shelvix {
namespace {

using platform::SEP;

// A buffer this large is given back after its file rather than kept for
// the next one.
constexpr std::size_t KEEP_BUFFER_LIMIT = std::size_t{256} << 20;

struct Run {
  const Args& options;
  const Catalogue& catalogue;
  const LogSink& log;
  platform::Buffer content;
};

// A catalogue name must stay a name: anything that could lead the rename
// or the copy out of its directory, or that a system call would cut short,
// is refused.
bool is_unsafe_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return true;
  for (const char c : name)
    if (c == '\0' || platform::is_separator(c)) return true;
  return false;
}

void move_file(Run& run, const std::string& basename, const std::string& old_name, const std::string& new_name,
               bool no_replace) {
  if (old_name == new_name) {
    run.log("name is ok: " + _reducename(basename, old_name));
    return;
  }
  platform::RenameResult result = platform::RenameResult::Failed;
  try {
    result = no_replace ? platform::rename_no_replace(old_name, new_name) : platform::rename_plain(old_name, new_name);
  } catch (const std::exception&) {
  }
  switch (result) {
    case platform::RenameResult::Done:
      run.log(_reducename(basename, old_name) + " => " + _reducename(basename, new_name));
      break;
    case platform::RenameResult::TargetExists:
      // Something took the name between the existence query and the rename.
      run.log("already exists: " + _reducename(basename, new_name));
      break;
    case platform::RenameResult::Failed:
      run.log("ERROR: can't move file " + _reducename(basename, old_name) + " => " + _reducename(basename, new_name));
      break;
  }
}

void copy_file(Run& run, const std::string& basename, const std::string& old_name, const std::string& new_name) {
  bool ok = false;
  if (!is_unsafe_name(new_name)) {
    try {
      ok = platform::copy_file_atomic(old_name, run.options.dest_dir + SEP + new_name);
    } catch (const std::exception&) {
    }
  }
  if (ok)
    run.log(_reducename(basename, old_name) + " -> " + new_name);
  else
    run.log("ERROR: can't copy file " + _reducename(basename, old_name) + " => " + new_name);
}

void check_and_rename(Run& run, const std::string& basename, const std::string& dirname, const std::string& name) {
  const char* key = run.options.long_names ? "Longname" : "Name";
  const std::string old_name = dirname + SEP + name;

  const Node* entry = nullptr;
  bool read = false;
  try {
    read = platform::read_file(old_name, run.content) || platform::read_file(old_name, run.content);
    if (read) entry = find_by_hash(run.catalogue.index, run.content.view());
  } catch (const std::exception&) {
    read = false;
  }
  if (run.content.capacity() > KEEP_BUFFER_LIMIT) run.content.release();
  if (!read) {
    run.log("ERROR: can't open file " + _reducename(basename, old_name));
    return;
  }
  if (!entry) {
    run.log("not in database: " + _reducename(basename, old_name));
    return;
  }

  const Node* name_value = run.catalogue.document.find(*entry, key);
  if (!name_value || name_value->kind != Kind::Text) {
    run.log(std::string("ERROR: no ") + key + " in database entry for file " + _reducename(basename, old_name));
    return;
  }
  const std::string new_name(name_value->text);
  const std::string target = dirname + SEP + new_name;

  if (run.options.testrun) {
    run.log("found: " + _reducename(basename, old_name) + " => " + new_name);
  } else if (run.options.copy) {
    copy_file(run, basename, old_name, new_name);
  } else if (is_unsafe_name(new_name)) {
    run.log("ERROR: can't move file " + _reducename(basename, old_name) + " => " + _reducename(basename, target));
  } else if (run.options.overwrite) {
    move_file(run, basename, old_name, target, false);
  } else {
    switch (platform::query_exists(target)) {
      case platform::Existence::Present:
        if (target != old_name)
          run.log("already exists: " + _reducename(basename, target));
        else
          run.log("already have correct name: " + _reducename(basename, target));
        break;
      case platform::Existence::Missing:
        move_file(run, basename, old_name, target, true);
        break;
      case platform::Existence::Unknown:
        // The file system can't even say whether the name is taken (for
        // instance a name it refuses): the rename can't be made.
        run.log("ERROR: can't move file " + _reducename(basename, old_name) + " => " + _reducename(basename, target));
        break;
    }
  }
}

// Depth-first and bottom-up with an explicit stack, so that the depth of a
// tree is limited by memory, not by the call stack. Each frame holds its
// directory's listing, read once, and how many subdirectories are done.
void walk(Run& run, const std::string& basename) {
  struct Frame {
    std::string path;
    std::vector<platform::DirEntry> entries;
    std::size_t next = 0;  // next entry to look at for a subdirectory
  };
  std::vector<Frame> stack;
  auto enter = [&stack](std::string path) {
    Frame frame{std::move(path), {}, 0};
    if (platform::list_directory(frame.path, frame.entries)) stack.push_back(std::move(frame));
  };

  enter(basename);
  while (!stack.empty()) {
    Frame& top = stack.back();
    while (top.next < top.entries.size() && top.entries[top.next].kind != platform::EntryKind::Directory) ++top.next;
    if (top.next < top.entries.size()) {
      std::string child = top.path;
      if (child.empty() || !platform::is_separator(child.back())) child += SEP;
      child += top.entries[top.next++].name;
      enter(std::move(child));  // may move `top`
      continue;
    }
    for (const platform::DirEntry& e : top.entries)
      if (e.kind == platform::EntryKind::File) check_and_rename(run, basename, top.path, e.name);
    stack.pop_back();
  }
}

}  // namespace

std::string _reducename(std::string_view basename, std::string_view name) {
  if (name.substr(0, basename.size()) != basename) return std::string(name);
  if (name.size() <= basename.size() + 1) return std::string();
  return std::string(name.substr(basename.size() + 1));
}

void stdout_sink(std::string_view line) {
  // One write per line, flushed, so that a long run shows its progress.
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void main_rename(const std::vector<std::string>& dirs, const LogSink& logging_func, const Args& options,
                 const Catalogue& catalogue) {
  Run run{options, catalogue, logging_func, {}};
  for (const std::string& dir : dirs) walk(run, dir);
}

void main_rename(const std::vector<std::string>& dirs, const LogSink& logging_func) {
  if (!database_initial) throw std::logic_error("main_rename before open_database");
  main_rename(dirs, logging_func, args, *database_initial);
}

}  // namespace shelvix
