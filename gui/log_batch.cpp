#include "log_batch.h"

#include <utility>

namespace shelvix::gui {

LogBatch::LogBatch(Clock clock) : clock_(std::move(clock)), curr_time_(clock_()) {}

void LogBatch::add(std::string_view line, const Handover& handover) {
  std::lock_guard lock(mutex_);
  msg_log_items_.append(line);
  msg_log_items_ += '\n';
  const TimePoint now = clock_();
  if (now - curr_time_ <= FLUSH_INTERVAL) return;
  // Counted before the offer, so a refused hand-over also waits its turn.
  curr_time_ = now;
  if (handover(msg_log_items_)) msg_log_items_.clear();
}

std::string LogBatch::take_all() {
  std::lock_guard lock(mutex_);
  return std::exchange(msg_log_items_, {});
}

}  // namespace shelvix::gui
