#include "walk.h"

#include <memory>
#include <vector>

#include "catalogue/catalogue.h"
#include "identification.h"

namespace shelvix {

using platform::SEP;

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
void walk(Run& run, const std::string& base, const std::stop_token& stop, const FileHandler& handle) {
  struct Frame {
    platform::Directory dir;
    std::string relpath;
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
  const bool threaded = run.ahead->threaded();
  auto give = [&] {
    while (giving != NONE && run.ahead->wants_more()) {
      Frame& frame = stack[giving];
      while (frame.given < frame.entries.size() && frame.entries[frame.given].kind != platform::EntryKind::File)
        ++frame.given;
      if (frame.given == frame.entries.size()) {
        giving = after(giving);
        continue;
      }
      run.ahead->push(std::make_unique<IdentifyJob>(frame.dir, frame.entries[frame.given].name, run.catalogue.index,
                                                    run.options.copy, run.options.journal != nullptr, threaded,
                                                    run.writes));
      ++frame.given;
    }
  };

  platform::Directory root;
  platform::Result listed = platform::Directory::open(base, root);
  if (listed) listed = enter(std::move(root), {});
  if (!listed) run.summary.source_errors.push_back({base, listed.error});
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
      std::string relchild = top.relpath.empty() ? name : top.relpath + SEP + name;
      // A subdirectory that can't be listed contributes nothing.
      (void)enter(std::move(child), std::move(relchild));  // may move `top`
      continue;
    }
    const std::size_t at = stack.size() - 1;
    if (giving == NONE) giving = at;
    FilePath file{&top.dir, &base, top.relpath, {}};
    for (const platform::DirEntry& e : top.entries) {
      if (e.kind != platform::EntryKind::File) continue;
      if (stop.stop_requested()) {
        run.summary.stopped = true;
        return;
      }
      file.name = e.name;
      give();
      TakenJob taken = run.ahead->take(run.content);
      handle(file, taken);
    }
    if (giving == at) giving = after(at);
    stack.pop_back();
  }
}

}  // namespace shelvix
