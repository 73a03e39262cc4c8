#include <pthread.h>
#include <signal.h>

#include "platform/worker_thread.h"

namespace shelvix::platform {

std::thread start_worker(std::function<void()> body) {
  // A new thread inherits the mask of the thread that creates it, so the
  // worker never runs a moment with signals open.
  sigset_t all, previous;
  sigfillset(&all);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&all, fault);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  struct Restore {
    sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  return std::thread(std::move(body));
}

}  // namespace shelvix::platform
