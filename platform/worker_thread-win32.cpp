// Console control events arrive on a thread of their own on Windows: a
// worker needs nothing special.
#include <windows.h>

#include <bit>

#include "platform/worker_thread.h"

namespace shelvix::platform {

std::thread start_worker(std::function<void()> body) {
  return std::thread(std::move(body));
}

unsigned usable_cores() {
  // The mask covers the process's processor group, which is every
  // processor on machines of up to 64.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  return std::thread::hardware_concurrency();
}

}  // namespace shelvix::platform
