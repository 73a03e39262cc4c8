// The state of a Prefetch, shared by its thread and the engine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "engine/prefetch.h"
#include "walk.h"

namespace shelvix {

struct Prefetch::State {
  State(std::string dir, std::stop_token stop, const PrefetchLimits& limits)
      : dir(std::move(dir)), stop(std::move(stop)), limits(limits) {}

  /// Ends the thread, waiting for the file in hand, and hands over the
  /// walk and the files read so far, in walk order. Once only.
  void finish(std::optional<WalkOrder>& walk_order, std::deque<EarlyFile>& read);

  const std::string dir;
  const std::stop_token stop;
  const PrefetchLimits limits;
  const std::size_t handle_budget = platform::directory_handle_budget();

  // The thread alone touches these until finish() has joined it.
  std::optional<WalkOrder> order;
  std::deque<EarlyFile> files;
  std::size_t kept_bytes = 0;
  std::size_t held_directories = 0;
  bool archive_begun = false;  // an EarlyArchive was made

  std::mutex mutex;
  std::condition_variable_any ended;  // `closing` set, or a stop
  std::atomic<bool> closing{false};
  std::thread thread;

  void work();
  bool has_room() const;
};

}  // namespace shelvix
