// Reading ahead: the next files of a walk are read and digested on worker
// threads while the engine's thread handles the file in hand, and handed
// back in the order they were given.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/digests.h"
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
  /// Whether this job, once its file is read, has only the SHA-1 of what
  /// it read left to compute before it ends: then a lane computes it beside
  /// another job's (read_for_lane, lane_done). Asked under the pool's lock.
  virtual bool runs_in_lane() const { return false; }
  /// Reads the file into `content` for a lane: true when what is left is
  /// the SHA-1 of `content` and lane_done; false when the job has done all
  /// of its work as run() would (`waited`: what run returns).
  virtual bool read_for_lane(platform::Buffer& content, bool ahead, bool& waited) {
    waited = run(content, ahead);
    return false;
  }
  /// Ends a job that read_for_lane read, with the SHA-1 of its content;
  /// returns what run returns.
  virtual bool lane_done(const platform::Buffer& content, bool ahead, const std::array<char, 40>& sha1) {
    (void)content, (void)ahead, (void)sha1;
    return true;
  }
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
  enum class State { Waiting, Running, Done };
  struct Slot {
    std::unique_ptr<AheadJob> job;
    State state = State::Waiting;
    bool hinted = false;
    std::exception_ptr error;  // what the job threw
  };

  // Two jobs whose SHA-1s run side by side, and the buffers they were
  // read into.
  struct Lanes {
    struct Lane {
      Slot* slot = nullptr;
      bool ahead = true;
      platform::Buffer* buffer = nullptr;
    };
    Sha1Lanes sha1;
    Lane lane[Sha1Lanes::LANES];
    bool busy() const { return lane[0].slot || lane[1].slot; }
  };

  void work();
  Slot* next_waiting();         // within the window, or null; under the lock
  std::size_t waiting() const;  // jobs waiting within the window; under the lock
  // Runs `first` (if any), marked Running, with `first_buffer` and
  // `ahead`, and after it, two at a time with their SHA-1s side by side in
  // `lanes`, with `spares` (one per lane), the jobs that wait next and run
  // in lanes, each Done as soon as it ends, while the pool goes on. On a
  // worker it returns with both lanes empty. On the engine's thread
  // (`engine`) it returns once the oldest job is done, leaving the jobs
  // still in lanes there for the next call: they are the next files, and
  // finishing one alone would hash it at half the speed. Under the lock,
  // which it releases while jobs run.
  void run_from(std::unique_lock<std::mutex>& lock, Lanes& lanes, Slot* first, bool ahead,
                platform::Buffer& first_buffer, platform::Buffer* const (&spares)[Sha1Lanes::LANES], bool engine);
  bool may_go_on(bool engine) const;                               // under the lock
  Slot* next_for_lane();                                           // marked Running; under the lock
  void finish(Slot& slot, bool waited, std::exception_ptr error);  // under the lock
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
  // The engine's thread's lanes, which may hold jobs between two calls of
  // take(), and their buffers: the oldest job runs in the caller's, the
  // others in these, which the caller never sees.
  Lanes engine_lanes_;
  platform::Buffer engine_buffers_[Sha1Lanes::LANES];
  std::unique_ptr<std::stop_callback<std::function<void()>>> on_stop_;
  std::vector<std::thread> workers_;
};

}  // namespace shelvix
