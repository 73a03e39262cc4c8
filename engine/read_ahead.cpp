#include "read_ahead.h"

#include <algorithm>
#include <charconv>
#include <cstring>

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

ReadAhead::Slot* ReadAhead::partner_for(Slot& first) {
  Slot* second = next_waiting();
  if (!second || !first.job->pairs_with(*second->job)) return nullptr;
  second->state = State::Running;
  return second;
}

void ReadAhead::run_slots(std::unique_lock<std::mutex>& lock, Slot& first, Slot* second, platform::Buffer& scratch,
                          platform::Buffer& second_scratch, bool ahead) {
  lock.unlock();
  AheadJob::PairRun ran[2];
  if (second) {
    try {
      first.job->run_pair(*second->job, scratch, second_scratch, ahead, true, ran[0], ran[1]);
    } catch (...) {
      // What run_pair couldn't give to one job, both report.
      ran[0].error = ran[1].error = std::current_exception();
    }
    for (AheadJob::PairRun& one : ran)
      if (one.error) {
        one.waited = true;
        scratch.release();
        second_scratch.release();
      }
  } else {
    ran[0].error = run_job(*first.job, scratch, ahead, ran[0].waited);
  }
  lock.lock();
  first.state = State::Done;
  first.error = std::move(ran[0].error);
  hinting_ = ran[0].waited;
  if (second) {
    second->state = State::Done;
    second->error = std::move(ran[1].error);
    hinting_ = hinting_ || ran[1].waited;
  }
}

void ReadAhead::work() {
  platform::Buffer scratch, second_scratch;
  std::vector<AheadJob*> hints;
  std::unique_lock lock(mutex_);
  for (;;) {
    Slot* slot = nullptr;
    work_ready_.wait(lock, [&] { return closing_ || stop_.stop_requested() || (slot = next_waiting()); });
    if (closing_ || stop_.stop_requested()) return;
    slot->state = State::Running;
    Slot* second = partner_for(*slot);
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
    run_slots(lock, *slot, second, scratch, second_scratch, true);
    done_.notify_all();
  }
}

TakenJob ReadAhead::take(platform::Buffer& scratch) {
  std::unique_lock lock(mutex_);
  for (;;) {
    Slot& oldest = queue_.front();
    if (oldest.state == State::Done) break;
    // A job no worker has begun runs here, rather than in one's hands
    // while this thread waits. A hint given for it can be left: a job is
    // only hinted while it waits, and never again after it starts.
    Slot* slot = oldest.state == State::Waiting ? &oldest : stop_.stop_requested() ? nullptr : next_waiting();
    if (!slot) {
      done_.wait(lock);
      continue;
    }
    slot->state = State::Running;
    Slot* second = partner_for(*slot);
    run_slots(lock, *slot, second, scratch, partner_scratch_, slot != &oldest);
  }
  TakenJob taken{std::move(queue_.front().job), std::move(queue_.front().error)};
  queue_.pop_front();
  lock.unlock();
  // The window moved on by one.
  work_ready_.notify_one();
  return taken;
}

}  // namespace shelvix
