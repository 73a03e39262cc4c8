// Reading ahead: the next files of a walk are read and digested on worker
// threads while the engine's thread handles the file in hand, and handed
// back in the order they were given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/args.h"
#include "platform/platform.h"

namespace shelvix {

/// How far reading may run ahead of the file in hand.
struct ReadAheadLimits {
  unsigned threads = 1;    ///< threads that read, the engine's own included; 1 reads nothing ahead
  std::size_t files = 16;  ///< files begun or done ahead of the one in hand, at most
};

/// One file's reading and digesting. The engine derives from it, and the
/// derived object keeps what it found for the file's turn; the pool only
/// runs it and keeps what it threw.
class AheadJob {
 public:
  virtual ~AheadJob() = default;
  /// Reads and digests, with the running thread's buffer, which it may
  /// leave holding anything. `ahead` is true on a worker (or on the
  /// caller of take() helping one), before the file's turn. Runs once.
  /// What it keeps until taken is the memory of the read-ahead beyond the
  /// threads' buffers. Returns whether its read waited for the device
  /// (true when that can't be told): a read that didn't stops the hints,
  /// which cost an open each and buy nothing while the files are in the
  /// system's cache, until a read waits again.
  virtual bool run(platform::Buffer& scratch, bool ahead) = 0;
  /// Whether this job and `next`, a later one in the queue, gain from
  /// running in one group (run_group); asked under the pool's lock.
  virtual bool groups_with(const AheadJob& next) const {
    (void)next;
    return false;
  }
  /// One job of a group, with its own buffer and `ahead`, and what it
  /// gave: what run returns, and what it threw.
  struct GroupMember {
    AheadJob* job = nullptr;
    platform::Buffer* buffer = nullptr;
    bool ahead = true;
    bool waited = true;
    std::exception_ptr error;
  };
  /// Runs the jobs of `members`, this one first and the others those it
  /// groups with, each as run() would with its buffer and `ahead`, sharing
  /// what they can; each one's outcome goes into its member. Runs once,
  /// for every member.
  virtual void run_group(std::span<GroupMember> members) { (void)members; }
  /// Asks the system to start reading the file; called on a worker for
  /// files further ahead, at most once, never after run, and only while
  /// the reads wait.
  virtual void hint() {}
};

/// A job taken back from the pool: run, or failed with what run threw.
struct TakenJob {
  std::unique_ptr<AheadJob> job;
  std::exception_ptr error;
};

/// A bounded pool of worker threads over a queue of jobs in walk order.
/// One thread (the engine's) pushes jobs and takes them back in the same
/// order; the workers run the jobs ahead of it, at most `files` of them
/// beyond the oldest. With one thread there are no workers: take() runs
/// each job on the caller's thread, which is the one-thread run exactly.
class ReadAhead {
 public:
  /// Starts threads - 1 workers. Once `stop` is requested the workers
  /// start no further job.
  ReadAhead(const ReadAheadLimits& limits, std::stop_token stop = {});
  /// Stops the workers, waiting only for the jobs they have in hand.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// The most jobs run as one group: each holds a buffer of its file's
  /// size on the thread that runs them.
  static constexpr std::size_t MAX_GROUP_SIZE = 2;

  /// Whether there are workers: more than one thread.
  bool threaded() const { return !workers_.empty(); }
  /// Whether the queue has room for another job: false once `files` jobs
  /// wait beyond the oldest (with no workers, once one waits at all).
  bool wants_more() const;
  /// Jobs pushed and not yet taken.
  std::size_t pending() const;
  /// Appends the next job in walk order.
  void push(std::unique_ptr<AheadJob> job);
  /// The oldest job, run. A job no worker has begun runs here, with
  /// `scratch`; while a worker has it in hand the caller runs later jobs
  /// not yet begun, or waits. The queue must not be empty.
  TakenJob take(platform::Buffer& scratch);

 private:
  static constexpr std::size_t MAX_GROUP = MAX_GROUP_SIZE;
  enum class State { Waiting, Running, Done };
  struct Slot {
    std::unique_ptr<AheadJob> job;
    State state = State::Waiting;
    bool hinted = false;
    std::exception_ptr error;  // what the job threw
  };

  void work();
  Slot* next_waiting();  // within the window, or null; under the lock
  // The jobs waiting next that group with `first[0]`, marked Running,
  // after it in `group`; returns the group's size. Under the lock.
  std::size_t group_for(Slot* (&group)[MAX_GROUP]);
  // Runs a group of `n` slots outside the lock, the first with `scratch`
  // and `ahead`, the others with `more` and ahead, and marks them Done
  // under it (taken again for that).
  void run_slots(std::unique_lock<std::mutex>& lock, Slot* (&group)[MAX_GROUP], std::size_t n,
                 platform::Buffer& scratch, platform::Buffer* more, bool ahead);
  // Runs a job outside the lock and returns what it threw; `waited` gets
  // what its read said. Both go into the pool's state under the lock.
  static std::exception_ptr run_job(AheadJob& job, platform::Buffer& scratch, bool ahead, bool& waited);

  const ReadAheadLimits limits_;
  const std::stop_token stop_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;  // a job to begin, or the end
  std::condition_variable done_;        // a job done
  bool closing_ = false;
  bool hinting_ = true;     // as the last job run said: its read waited
  std::deque<Slot> queue_;  // oldest first; a deque keeps slots in place as it grows
  // The engine's thread's buffers for the jobs it runs beside the one it runs.
  platform::Buffer partner_scratch_[MAX_GROUP - 1];
  std::unique_ptr<std::stop_callback<std::function<void()>>> on_stop_;
  std::vector<std::thread> workers_;
};

}  // namespace shelvix
