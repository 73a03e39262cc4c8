// The read-ahead pool on its own: order, bounds, errors and stopping,
// with jobs that stand in for files.
#include "read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/worker_thread.h"

namespace shelvix {
namespace {

using namespace std::chrono_literals;

// Counts the jobs begun, and holds them while closed.
struct Gauge {
  std::atomic<int> started{0};
  std::atomic<bool> open{true};  // jobs hold while false
};

struct FakeJob : AheadJob {
  FakeJob(Gauge& gauge, int number, bool waits = true) : gauge(gauge), number(number), waits(waits) {}
  bool run(platform::Buffer&, bool is_ahead) override {
    ++runs;
    ahead = is_ahead;
    thread = std::this_thread::get_id();
    ++gauge.started;
    while (!gauge.open) std::this_thread::sleep_for(1ms);
    if (number < 0) throw std::runtime_error("unreadable");
    return waits;
  }
  void hint() override { ++hints; }

  Gauge& gauge;
  int number;
  bool waits;  // what its read is to say: that it waited for the device
  int runs = 0;
  std::atomic<int> hints{0};
  bool ahead = false;
  std::thread::id thread;
};

// Waits, within reason, until `count` reaches `n`.
void await(const std::atomic<int>& count, int n) {
  for (int i = 0; i < 5000 && count < n; ++i) std::this_thread::sleep_for(1ms);
}

FakeJob& as_fake(const TakenJob& taken) {
  return static_cast<FakeJob&>(*taken.job);
}

// Every job comes back once, run once, in the order given, whatever the
// thread count, and an error stays with its own job. One thread is the
// run without read-ahead: everything on the caller, at each job's turn.
TEST(ReadAhead, HandsBackEveryJobInOrder) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    Gauge gauge;
    ReadAhead ahead({.threads = threads, .files = 5});
    platform::Buffer scratch;
    int pushed = 0;
    for (int taken = 0; taken < 200; ++taken) {
      while (pushed < 200 && ahead.wants_more()) {
        ahead.push(std::make_unique<FakeJob>(gauge, pushed % 17 == 3 ? -pushed : pushed));
        ++pushed;
      }
      const TakenJob job = ahead.take(scratch);
      const FakeJob& fake = as_fake(job);
      EXPECT_EQ(fake.number, taken % 17 == 3 ? -taken : taken);
      EXPECT_EQ(fake.runs, 1);
      EXPECT_EQ(static_cast<bool>(job.error), fake.number < 0);
      if (threads == 1) {
        EXPECT_EQ(fake.thread, std::this_thread::get_id());
        EXPECT_FALSE(fake.ahead);
        EXPECT_EQ(fake.hints, 0);
      }
    }
    EXPECT_EQ(ahead.pending(), 0u);
  }
}

// While the oldest job is held, the workers begin at most `files` more,
// and no more than that many wait in the queue.
// Jobs that group are run a few at a time, each still once and handed
// back in order, each with its own buffer and its own outcome: a group in
// which one job fails fails only that one, and what the group itself
// throws goes to every job of it.
struct GroupingJob : FakeJob {
  using FakeJob::FakeJob;
  bool groups_with(const AheadJob& next) const override { return dynamic_cast<const GroupingJob*>(&next) != nullptr; }
  void run_group(std::span<GroupMember> members) override {
    EXPECT_GE(members.size(), 2u);
    EXPECT_LE(members.size(), ReadAhead::MAX_GROUP_SIZE);
    EXPECT_EQ(members[0].job, this);
    for (std::size_t i = 1; i < members.size(); ++i) {
      EXPECT_TRUE(members[i].ahead);
      for (std::size_t j = 0; j < i; ++j) EXPECT_NE(members[i].buffer, members[j].buffer);
    }
    for (const GroupMember& member : members)
      if (static_cast<GroupingJob*>(member.job)->number == -1000) throw std::runtime_error("the group failed");
    for (GroupMember& member : members) {
      auto& job = static_cast<GroupingJob&>(*member.job);
      job.grouped = true;
      try {
        member.waited = job.run(*member.buffer, member.ahead);
      } catch (...) {
        member.error = std::current_exception();
      }
    }
  }
  bool grouped = false;
};

TEST(ReadAhead, GroupsRunTogetherAndComeBackInOrder) {
  for (const unsigned threads : {1u, 2u, 3u}) {
    SCOPED_TRACE(threads);
    Gauge gauge;
    ReadAhead ahead({.threads = threads, .files = 6});
    platform::Buffer scratch;
    int pushed = 0, grouped = 0, failed = 0;
    auto number_of = [](int i) { return i == 50 ? -1000 : i % 13 == 5 ? -i : i; };
    for (int taken = 0; taken < 120; ++taken) {
      while (pushed < 120 && ahead.wants_more()) {
        // Every tenth job groups with none: it runs alone.
        if (pushed % 10 == 9)
          ahead.push(std::make_unique<FakeJob>(gauge, number_of(pushed)));
        else
          ahead.push(std::make_unique<GroupingJob>(gauge, number_of(pushed)));
        ++pushed;
      }
      const TakenJob job = ahead.take(scratch);
      const FakeJob& fake = as_fake(job);
      EXPECT_EQ(fake.number, number_of(taken));
      const auto* grouping = dynamic_cast<const GroupingJob*>(&fake);
      if (grouping && grouping->grouped) ++grouped;
      if (fake.runs == 0) {
        // Only a group that failed as a whole leaves a job unrun: job 50
        // and those run with it.
        ASSERT_TRUE(job.error);
        try {
          std::rethrow_exception(job.error);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "the group failed");
        }
        ++failed;
      } else {
        EXPECT_EQ(fake.runs, 1);
        EXPECT_EQ(static_cast<bool>(job.error), fake.number < 0);
      }
    }
    EXPECT_TRUE(failed == 0 || (failed >= 2 && failed <= static_cast<int>(ReadAhead::MAX_GROUP_SIZE))) << failed;
    // One thread runs each job at its turn, alone.
    if (threads == 1)
      EXPECT_EQ(grouped, 0);
    else
      EXPECT_GT(grouped, 0);
  }
}

TEST(ReadAhead, KeepsWithinTheWindow) {
  Gauge gauge;
  gauge.open = false;
  ReadAhead ahead({.threads = 4, .files = 3});
  int pushed = 0;
  while (ahead.wants_more()) ahead.push(std::make_unique<FakeJob>(gauge, pushed++));
  EXPECT_EQ(pushed, 4);
  await(gauge.started, 3);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(gauge.started, 3);  // three workers, one job each, and the fourth left
  platform::Buffer scratch;
  auto taken = std::async(std::launch::async, [&] { return ahead.take(scratch); });
  await(gauge.started, 4);  // the caller, waiting for the oldest, begins the fourth
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(gauge.started, 4);
  gauge.open = true;
  EXPECT_EQ(as_fake(taken.get()).number, 0);
}

// A stop lets the jobs in hand finish and begins no other; the pool then
// ends without waiting for the rest.
TEST(ReadAhead, StopWaitsOnlyForTheJobsInHand) {
  Gauge gauge;
  gauge.open = false;
  std::stop_source stop;
  auto ahead = std::make_unique<ReadAhead>(ReadAheadLimits{.threads = 2, .files = 6}, stop.get_token());
  while (ahead->wants_more()) ahead->push(std::make_unique<FakeJob>(gauge, 0));
  await(gauge.started, 1);
  stop.request_stop();
  auto ended = std::async(std::launch::async, [&] { ahead.reset(); });
  EXPECT_EQ(ended.wait_for(50ms), std::future_status::timeout);  // the job in hand holds it
  gauge.open = true;
  ended.get();
  EXPECT_EQ(gauge.started, 1);
}

// Hints cost an open each: after a read that didn't wait (the file was in
// the cache) the files ahead get none, until a read waits again.
TEST(ReadAhead, HintsOnlyWhileReadsWait) {
  Gauge gauge;
  ReadAhead ahead({.threads = 2, .files = 8});
  platform::Buffer scratch;
  std::vector<FakeJob*> jobs;
  const auto push = [&](bool waits) {
    auto job = std::make_unique<FakeJob>(gauge, static_cast<int>(jobs.size()), waits);
    jobs.push_back(job.get());
    ahead.push(std::move(job));
  };
  push(false);
  await(gauge.started, 1);  // the worker's, which was alone
  EXPECT_EQ(as_fake(ahead.take(scratch)).number, 0);

  gauge.open = false;
  for (int i = 1; i <= 8; ++i) push(true);
  await(gauge.started, 2);  // the worker holds job 1, having hinted nothing
  std::this_thread::sleep_for(20ms);
  for (std::size_t i = 2; i <= 8; ++i) EXPECT_EQ(jobs[i]->hints, 0) << i;

  // Job 1's read waited: before the worker begins job 2 it hints the rest.
  gauge.open = true;
  await(gauge.started, 9);
  for (std::size_t i = 3; i <= 8; ++i) EXPECT_EQ(jobs[i]->hints, 1) << i;
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(as_fake(ahead.take(scratch)).number, i);
}

TEST(ReadAhead, ThreadCountFromSetting) {
  const unsigned machine = std::clamp(platform::usable_cores(), 1u, MAX_THREADS);
  struct Case {
    const char* setting;
    unsigned threads;
  };
  for (const Case& c : {Case{.setting = "1", .threads = 1}, Case{.setting = "3", .threads = 3},
                        Case{.setting = "1000", .threads = MAX_THREADS}, Case{.setting = nullptr, .threads = machine},
                        Case{.setting = "", .threads = machine}, Case{.setting = "0", .threads = machine},
                        Case{.setting = "-2", .threads = machine}, Case{.setting = "2x", .threads = machine}}) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    EXPECT_EQ(thread_count(c.setting), c.threads);
  }
}

}  // namespace
}  // namespace shelvix
