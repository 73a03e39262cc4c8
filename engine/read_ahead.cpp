#include "read_ahead.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/worker_thread.h"

namespace shelvix {

unsigned thread_count(const char* setting) {
  if (setting && *setting) {
    unsigned n = 0;
    const char* end = setting + std::strlen(setting);
    const auto [at, error] = std::from_chars(setting, end, n);
    if (error == std::errc{} && at == end && n > 0) return std::min(n, MAX_THREADS);
  }
  // As many as the processors the run may use, not the machine's: a run
  // confined to two of them (taskset, a container) gains nothing from
  // more threads than that and loses their switching.
  return std::clamp(platform::usable_cores(), 1u, MAX_THREADS);
}

ReadAhead::ReadAhead(const ReadAheadLimits& limits, std::stop_token stop) : limits_(limits), stop_(std::move(stop)) {
  if (limits_.threads <= 1) return;
  // Wakes the workers so that they see the stop; taking the lock first
  // keeps the wake-up from falling between a worker's check and its wait.
  on_stop_ = std::make_unique<std::stop_callback<std::function<void()>>>(stop_, [this] {
    { const std::lock_guard lock(mutex_); }
    work_ready_.notify_all();
    done_.notify_all();
  });
  workers_.reserve(limits_.threads - 1);
  for (unsigned i = 1; i < limits_.threads; ++i) workers_.push_back(platform::start_worker([this] { work(); }));
}

ReadAhead::~ReadAhead() {
  on_stop_.reset();
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool ReadAhead::wants_more() const {
  const std::lock_guard lock(mutex_);
  return workers_.empty() ? queue_.empty() : queue_.size() <= limits_.files;
}

std::size_t ReadAhead::pending() const {
  const std::lock_guard lock(mutex_);
  return queue_.size();
}

void ReadAhead::push(std::unique_ptr<AheadJob> job) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(Slot{std::move(job), State::Waiting, false, nullptr});
  }
  work_ready_.notify_one();
}

// The window is the oldest job and `files` after it.
ReadAhead::Slot* ReadAhead::next_waiting() {
  const std::size_t window = std::min(queue_.size(), limits_.files + 1);
  for (std::size_t i = 0; i < window; ++i)
    if (queue_[i].state == State::Waiting) return &queue_[i];
  return nullptr;
}

std::size_t ReadAhead::waiting() const {
  const std::size_t window = std::min(queue_.size(), limits_.files + 1);
  std::size_t count = 0;
  for (std::size_t i = 0; i < window; ++i) count += queue_[i].state == State::Waiting;
  return count;
}

std::exception_ptr ReadAhead::run_job(AheadJob& job, platform::Buffer& scratch, bool ahead, bool& waited) {
  try {
    waited = job.run(scratch, ahead);
    return nullptr;
  } catch (...) {
    // The engine's thread reports it at the file's turn, as if it had
    // happened there; the buffer may be what ran out.
    waited = true;
    scratch.release();
    return std::current_exception();
  }
}

void ReadAhead::finish(Slot& slot, bool waited, std::exception_ptr error) {
  slot.state = State::Done;
  slot.error = std::move(error);
  hinting_ = waited;
  done_.notify_all();
}

bool ReadAhead::may_go_on(bool engine) const {
  // Lanes only while reads come from the cache: where they wait, the
  // hints of the files ahead matter more than the hashing.
  if (closing_ || stop_.stop_requested() || hinting_) return false;
  if (!engine) return true;
  // The engine's thread goes back to its file once that is done, and
  // while it hashes it queues nothing: it leaves the workers a lane's
  // worth each of the jobs waiting.
  if (queue_.front().state == State::Done) return false;
  return waiting() > Sha1Lanes::LANES * workers_.size();
}

ReadAhead::Slot* ReadAhead::next_for_lane() {
  Slot* slot = next_waiting();
  if (!slot || !slot->job->runs_in_lane()) return nullptr;
  slot->state = State::Running;
  return slot;
}

void ReadAhead::run_from(std::unique_lock<std::mutex>& lock, Lanes& lanes, Slot* first, bool ahead,
                         platform::Buffer& first_buffer, platform::Buffer* const (&spares)[Sha1Lanes::LANES],
                         bool engine) {
  // With one thread, each job runs alone at its turn: the one-thread run.
  if (first && (workers_.empty() || hinting_ || !first->job->runs_in_lane())) {
    lock.unlock();
    bool waited = true;
    std::exception_ptr error = run_job(*first->job, first_buffer, ahead, waited);
    lock.lock();
    finish(*first, waited, std::move(error));
    return;
  }
  Slot* next = first;
  for (;;) {
    if (engine && queue_.front().state == State::Done) return;
    for (int i = 0; i < Sha1Lanes::LANES; ++i)
      while (!lanes.lane[i].slot) {
        const bool is_first = next != nullptr;
        Slot* slot = is_first ? std::exchange(next, nullptr) : may_go_on(engine) ? next_for_lane() : nullptr;
        if (!slot) break;
        const bool slot_ahead = is_first ? ahead : true;
        platform::Buffer& buffer = is_first ? first_buffer : *spares[i];
        lock.unlock();
        bool waited = true, in_lane = false;
        std::exception_ptr error;
        try {
          in_lane = slot->job->read_for_lane(buffer, slot_ahead, waited);
          if (in_lane) lanes.sha1.start(i, buffer.view());
        } catch (...) {
          waited = true;
          buffer.release();
          error = std::current_exception();
        }
        lock.lock();
        if (in_lane)
          lanes.lane[i] = {slot, slot_ahead, &buffer};
        else
          finish(*slot, waited, std::move(error));
      }
    if (!lanes.busy()) return;
    lock.unlock();
    std::array<char, 40> digest;
    const int i = lanes.sha1.next_done(digest);
    Lanes::Lane& done = lanes.lane[i];
    bool waited = true;
    std::exception_ptr error;
    try {
      waited = done.slot->job->lane_done(*done.buffer, done.ahead, digest);
    } catch (...) {
      waited = true;
      done.buffer->release();
      error = std::current_exception();
    }
    lock.lock();
    finish(*done.slot, waited, std::move(error));
    done.slot = nullptr;
  }
}

void ReadAhead::work() {
  platform::Buffer buffers[Sha1Lanes::LANES];
  platform::Buffer* const spares[Sha1Lanes::LANES] = {&buffers[0], &buffers[1]};
  Lanes lanes;
  std::vector<AheadJob*> hints;
  std::unique_lock lock(mutex_);
  for (;;) {
    Slot* slot = nullptr;
    work_ready_.wait(lock, [&] { return closing_ || stop_.stop_requested() || (slot = next_waiting()); });
    if (closing_ || stop_.stop_requested()) return;
    slot->state = State::Running;
    // The files after this one in the window are read next, by this
    // thread or another: their disk reads can start now.
    hints.clear();
    const std::size_t window = hinting_ ? std::min(queue_.size(), limits_.files + 1) : 0;
    for (std::size_t i = 0; i < window; ++i) {
      Slot& later = queue_[i];
      if (later.state == State::Waiting && !later.hinted) {
        later.hinted = true;
        hints.push_back(later.job.get());
      }
    }
    lock.unlock();
    for (AheadJob* job : hints) job->hint();
    lock.lock();
    run_from(lock, lanes, slot, true, buffers[0], spares, false);
  }
}

TakenJob ReadAhead::take(platform::Buffer& scratch) {
  platform::Buffer* const spares[Sha1Lanes::LANES] = {&engine_buffers_[0], &engine_buffers_[1]};
  std::unique_lock lock(mutex_);
  for (;;) {
    Slot& oldest = queue_.front();
    if (oldest.state == State::Done) break;
    // A job no worker has begun runs here, rather than in one's hands
    // while this thread waits. A hint given for it can be left: a job is
    // only hinted while it waits, and never again after it starts. Jobs
    // left in this thread's lanes go on here, whatever else there is to
    // do: nothing else ends them, and the oldest may be among them.
    const bool in_lanes = engine_lanes_.busy();
    Slot* slot = oldest.state == State::Waiting       ? &oldest
                 : stop_.stop_requested() || in_lanes ? nullptr
                                                      : next_waiting();
    if (!slot && !in_lanes) {
      done_.wait(lock);
      continue;
    }
    if (slot) slot->state = State::Running;
    run_from(lock, engine_lanes_, slot, slot != &oldest, slot == &oldest ? scratch : *spares[0], spares, true);
  }
  TakenJob taken{std::move(queue_.front().job), std::move(queue_.front().error)};
  queue_.pop_front();
  lock.unlock();
  // The window moved on by one.
  work_ready_.notify_one();
  return taken;
}

}  // namespace shelvix
