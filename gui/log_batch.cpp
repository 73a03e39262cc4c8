/*
 * Joins lines into one string under a lock until a take empties it.
 */
#include "log_batch.h"

#include <utility>

namespace shelvix::gui {

void LogBatch::add(std::string_view line) {
  std::lock_guard lock(mutex_);
  msg_log_items_.append(line);
  msg_log_items_ += '\n';
}

std::string LogBatch::take_all() {
  std::lock_guard lock(mutex_);
  // Reads and empties under one lock, so no line is lost or taken twice.
  return std::exchange(msg_log_items_, {});
}

}  // namespace shelvix::gui
