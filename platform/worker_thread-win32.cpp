// Console control events arrive on a thread of their own on Windows: a
// worker needs nothing special.
#include "platform/worker_thread.h"

namespace shelvix::platform {

std::thread start_worker(std::function<void()> body) {
  return std::thread(std::move(body));
}

}  // namespace shelvix::platform
