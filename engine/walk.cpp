#include "walk.h"

#include <memory>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "identification.h"

namespace shelvix {

using platform::SEP;

// Depth-first and bottom-up with an explicit stack, so that the depth of a
// tree is limited by memory, not by the call stack. Each frame holds its
// directory open, with its listing, read once; subdirectories are opened
// from their parent and files handled relative to it, so that a name
// swapped for a link after the listing can't lead the walk out of the
// tree. Each level holds a directory open: past the budget of open handles
// a subdirectory is passed over like one that can't be listed.
WalkOrder::WalkOrder(const std::string& base) : max_depth_(platform::directory_handle_budget()) {
  platform::Directory root;
  listed_ = platform::Directory::open(base, root);
  if (listed_) listed_ = enter(std::move(root), {});
}

platform::Result WalkOrder::enter(platform::Directory dir, std::string relpath) {
  Frame frame{std::move(dir), std::move(relpath), {}, 0, 0};
  const platform::Result listed = frame.dir.list(frame.entries);
  if (listed) stack_.push_back(std::move(frame));
  return listed;
}

bool WalkOrder::next(WalkedFile& file, bool may_list) {
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    while (top.next < top.entries.size() && top.entries[top.next].kind != platform::EntryKind::Directory) ++top.next;
    if (top.next < top.entries.size()) {
      if (!may_list) return false;
      const std::string& name = top.entries[top.next++].name;
      platform::Directory child;
      if (stack_.size() >= max_depth_ || !top.dir.open_subdirectory(name, child)) continue;
      std::string relchild = top.relpath.empty() ? name : top.relpath + SEP + name;
      // A subdirectory that can't be listed contributes nothing.
      (void)enter(std::move(child), std::move(relchild));  // may move `top`
      continue;
    }
    while (top.file < top.entries.size() && top.entries[top.file].kind != platform::EntryKind::File) ++top.file;
    if (top.file == top.entries.size()) {
      stack_.pop_back();
      continue;
    }
    file.dir = top.dir;
    file.reldir = top.relpath;
    file.name = top.entries[top.file++].name;
    // A directory leaves the walk with its last file, so that done() turns
    // true with the last file of the walk given.
    while (top.file < top.entries.size() && top.entries[top.file].kind != platform::EntryKind::File) ++top.file;
    if (top.file == top.entries.size()) stack_.pop_back();
    return true;
  }
  return false;
}

// The files of listings already read are given to the read-ahead in walk
// order, as far as that order is known without listing another directory
// (unless `list_ahead`): a directory's files come after its
// subdirectories, so once a listing's files are all given, its parent's
// follow only if no subdirectory of the parent is left to list.
void walk(Run& run, const std::string& base, WalkOrder& order, std::deque<EarlyFile>& early, bool list_ahead,
          const std::stop_token& stop, const FileHandler& handle) {
  if (!order.listed()) {
    run.summary.source_errors.push_back({base, order.listed().error});
    return;
  }
  const bool threaded = run.ahead->threaded();
  std::deque<WalkedFile> given;  // given to the read-ahead, not yet handled; a deque keeps them in place
  const auto give = [&](bool may_list) {
    std::unique_ptr<Preread> read;
    WalkedFile file;
    if (!early.empty()) {
      file = std::move(early.front().file);
      read = std::move(early.front().read);
      early.pop_front();
    } else if (!order.next(file, may_list)) {
      return false;
    }
    run.ahead->push(std::make_unique<IdentifyJob>(file.dir, file.name, run.catalogue.index, run.options.copy,
                                                  run.options.journal != nullptr, threaded, run.writes,
                                                  std::move(read)));
    given.push_back(std::move(file));
    return true;
  };
  for (;;) {
    if (given.empty() && early.empty() && order.done()) return;
    if (stop.stop_requested()) {
      run.summary.stopped = true;
      return;
    }
    while (run.ahead->wants_more() && give(list_ahead)) {
    }
    // The file in hand's turn: its directory is listed now if need be.
    if (given.empty() && !give(true)) return;
    const WalkedFile& in_hand = given.front();
    const FilePath file{&in_hand.dir, &base, in_hand.reldir, in_hand.name};
    TakenJob taken = run.ahead->take(run.content);
    handle(file, taken);
    given.pop_front();
  }
}

}  // namespace shelvix
