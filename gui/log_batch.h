// The log lines of a windowed run that the window has not shown yet: the
// worker adds each line as it comes, and the GUI thread takes them all on
// its timer, so that a line waits at most one tick, whether or not
// another follows it.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace shelvix::gui {

using TimePoint = std::chrono::steady_clock::time_point;

/// Reads the time. A monotonic clock, so that setting the system time
/// can't change the elapsed time shown; injectable so that tests step
/// time by hand.
using Clock = std::function<TimePoint()>;

/// Holds `msg_log_items`, the pending lines. Any thread may call it; one
/// mutex guards them.
class LogBatch {
 public:
  /// How often the window takes the pending lines during a run.
  static constexpr std::chrono::milliseconds FLUSH_INTERVAL{500};

  /// Appends `line` and "\n" to the pending text.
  void add(std::string_view line);

  /// Takes all pending text: whole lines, each ending in "\n", in the
  /// order they were added; empty when nothing is pending.
  std::string take_all();

 private:
  std::mutex mutex_;
  std::string msg_log_items_;  // pending lines, joined
};

}  // namespace shelvix::gui
