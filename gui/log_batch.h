// The pending log lines of a windowed run and the rule that decides when
// they are handed to the window: at most once every half second, and only
// when a new line arrives.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace shelvix::gui {

using TimePoint = std::chrono::steady_clock::time_point;

/// Reads the time. A monotonic clock, so that setting the system time
/// can't hold lines back; injectable so that tests step time by hand.
using Clock = std::function<TimePoint()>;

/// Offers pending text (whole lines, each ending in "\n") to the window.
/// Returns false when the text was not taken; it then stays pending.
using Handover = std::function<bool(std::string text)>;

/// Holds `msg_log_items` and `curr_time`. Both the worker and the GUI
/// thread may call it; one mutex guards both members.
class LogBatch {
 public:
  /// Strictly more than this must pass between two hand-over attempts.
  static constexpr std::chrono::milliseconds FLUSH_INTERVAL{500};

  /// The time of the last attempt starts as the clock's first reading.
  explicit LogBatch(Clock clock);

  /// Appends `line` and "\n" to the pending text. When strictly more than
  /// FLUSH_INTERVAL has passed since the last attempt, records this one as
  /// the last attempt (also when it is refused) and offers all pending text
  /// to `handover`, which runs under the lock so that hand-overs keep the
  /// order of the lines; the text is dropped from the list once taken.
  void add(std::string_view line, const Handover& handover);

  /// Takes all pending text for the final flush; leaves the time of the
  /// last attempt unchanged. Empty when nothing is pending.
  std::string take_all();

 private:
  std::mutex mutex_;
  Clock clock_;
  std::string msg_log_items_;  // pending lines, joined
  TimePoint curr_time_;
};

}  // namespace shelvix::gui
