// Threads that do work for the engine but take no part in signal handling.
#pragma once

#include <functional>
#include <thread>

namespace shelvix::platform {

/// Starts a thread running `body` to which the process's signals are
/// never delivered (on POSIX: all of them blocked, but those that report
/// the thread's own faults). The handlers that remove a copy's temporary
/// file then always run on a thread that holds signals back while it
/// registers that file. On Windows, a plain thread.
std::thread start_worker(std::function<void()> body);

/// The number of processors this process may run on: those of its
/// affinity (as `taskset`, a container's CPU set or Windows' "Set
/// affinity" restrict it), else the machine's; 0 where neither can be told.
unsigned usable_cores();

}  // namespace shelvix::platform
