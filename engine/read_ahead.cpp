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

std::size_t ReadAhead::group_for(Slot* (&group)[MAX_GROUP]) {
  std::size_t n = 1;
  const std::size_t window = std::min(queue_.size(), limits_.files + 1);
  for (std::size_t i = 0; i < window && n < MAX_GROUP; ++i) {
    Slot& later = queue_[i];
    if (later.state != State::Waiting) continue;
    if (!group[0]->job->groups_with(*later.job)) break;
    later.state = State::Running;
    group[n++] = &later;
  }
  return n;
}

void ReadAhead::run_slots(std::unique_lock<std::mutex>& lock, Slot* (&group)[MAX_GROUP], std::size_t n,
                          platform::Buffer& scratch, platform::Buffer* more, bool ahead) {
  lock.unlock();
  AheadJob::GroupMember members[MAX_GROUP];
  for (std::size_t i = 0; i < n; ++i) {
    members[i].job = group[i]->job.get();
    members[i].buffer = i == 0 ? &scratch : &more[i - 1];
    members[i].ahead = i == 0 ? ahead : true;
  }
  if (n > 1) {
    try {
      members[0].job->run_group(std::span(members, n));
    } catch (...) {
      // What the group couldn't give to one job, every one reports.
      for (std::size_t i = 0; i < n; ++i) members[i].error = std::current_exception();
    }
    for (std::size_t i = 0; i < n; ++i)
      if (members[i].error) {
        // The buffer may be what ran out.
        members[i].waited = true;
        members[i].buffer->release();
      }
  } else {
    members[0].error = run_job(*members[0].job, scratch, ahead, members[0].waited);
  }
  lock.lock();
  hinting_ = false;
  for (std::size_t i = 0; i < n; ++i) {
    group[i]->state = State::Done;
    group[i]->error = std::move(members[i].error);
    hinting_ = hinting_ || members[i].waited;
  }
}

void ReadAhead::work() {
  platform::Buffer scratch, more[MAX_GROUP - 1];
  std::vector<AheadJob*> hints;
  std::unique_lock lock(mutex_);
  for (;;) {
    Slot* slot = nullptr;
    work_ready_.wait(lock, [&] { return closing_ || stop_.stop_requested() || (slot = next_waiting()); });
    if (closing_ || stop_.stop_requested()) return;
    slot->state = State::Running;
    Slot* group[MAX_GROUP] = {slot};
    const std::size_t grouped = group_for(group);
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
    run_slots(lock, group, grouped, scratch, more, true);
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
    Slot* group[MAX_GROUP] = {slot};
    const std::size_t grouped = group_for(group);
    run_slots(lock, group, grouped, scratch, partner_scratch_, slot != &oldest);
  }
  TakenJob taken{std::move(queue_.front().job), std::move(queue_.front().error)};
  queue_.pop_front();
  lock.unlock();
  // The window moved on by one.
  work_ready_.notify_one();
  return taken;
}

}  // namespace shelvix
