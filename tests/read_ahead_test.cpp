// The read-ahead pool on its own: order, bounds, errors and stopping,
// with jobs that stand in for files.
#include "read_ahead.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/digests.h"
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

// Jobs whose last step is a SHA-1 run in lanes, two side by side, a lane
// taking the next job when it is done with one: each job still runs once
// and comes back in order, its content intact in its own buffer with its
// own SHA-1, and keeps its own outcome, also where reading or ending it
// throws, and where it does all of its work alone.
struct LaneJob : FakeJob {
  using FakeJob::FakeJob;
  std::string content() const {
    return std::string(static_cast<std::size_t>(number % 300 + 1) * 97, 'a' + number % 26);
  }
  bool runs_in_lane() const override { return true; }
  bool read_for_lane(platform::Buffer& buffer, bool is_ahead, bool& waited) override {
    if (number % 7 == 0) {
      waited = run(buffer, is_ahead);
      return false;
    }
    ++runs;
    ahead = is_ahead;
    read_for_a_lane = true;
    if (number % 11 == 3) throw std::runtime_error("unreadable");
    const std::string text = content();
    if (!buffer.reserve(text.size())) throw std::bad_alloc();
    std::memcpy(buffer.raw(), text.data(), text.size());
    buffer.set_size(text.size());
    return true;
  }
  bool lane_done(const platform::Buffer& buffer, bool, const std::array<char, 40>& sha1) override {
    in_lane = true;
    std::array<char, 40> expected;
    sha1_hex(content(), expected);
    EXPECT_EQ(buffer.view(), content()) << number;
    EXPECT_EQ(sha1, expected) << number;
    if (number % 13 == 5) throw std::runtime_error("failed at its end");
    return false;
  }
  bool read_for_a_lane = false;
  bool in_lane = false;
};

TEST(ReadAhead, LanesRunJobsSideBySideAndHandThemBackInOrder) {
  for (const unsigned threads : {1u, 2u, 3u}) {
    SCOPED_TRACE(threads);
    Gauge gauge;
    ReadAhead ahead({.threads = threads, .files = 6});
    platform::Buffer scratch;
    int pushed = 0, in_lanes = 0;
    for (int taken = 0; taken < 300; ++taken) {
      while (pushed < 300 && ahead.wants_more()) {
        // Every tenth job doesn't run in a lane.
        if (pushed % 10 == 9)
          ahead.push(std::make_unique<FakeJob>(gauge, pushed, false));
        else
          ahead.push(std::make_unique<LaneJob>(gauge, pushed, false));
        ++pushed;
      }
      const TakenJob job = ahead.take(scratch);
      const FakeJob& fake = as_fake(job);
      EXPECT_EQ(fake.number, taken);
      EXPECT_EQ(fake.runs, 1);
      const auto* lane = dynamic_cast<const LaneJob*>(&fake);
      if (lane && lane->in_lane) ++in_lanes;
      // A job run at its turn leaves its content in the caller's buffer,
      // where the file's turn takes it without reading the file again
      // (unless it failed, which releases the buffer).
      if (lane && lane->in_lane && !lane->ahead && !job.error) {
        EXPECT_EQ(scratch.view(), lane->content()) << fake.number;
      }
      const bool fails = lane && lane->read_for_a_lane && (fake.number % 11 == 3 || fake.number % 13 == 5);
      EXPECT_EQ(static_cast<bool>(job.error), fails) << fake.number;
    }
    EXPECT_EQ(ahead.pending(), 0u);
    // One thread runs each job at its turn, alone: the one-thread run.
    if (threads == 1)
      EXPECT_EQ(in_lanes, 0);
    else
      EXPECT_GT(in_lanes, 0);
  }
}

// The caller's thread may leave jobs in its lanes when the oldest is done;
// they go on at the next take(), and come back like any other, also after
// a stop, which begins nothing new.
TEST(ReadAhead, JobsLeftInTheCallersLanesComeBackAfterAStop) {
  // Jobs that read for a lane and end there without failing.
  const auto in_lane_only = [](int n) { return n % 7 != 0 && n % 11 != 3 && n % 13 != 5; };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    Gauge gauge;
    std::stop_source stop;
    ReadAhead ahead({.threads = 2, .files = 8}, stop.get_token());
    platform::Buffer scratch;
    std::vector<int> numbers;
    for (int n = round; numbers.size() < 40; ++n)
      if (in_lane_only(n)) numbers.push_back(n);
    std::size_t pushed = 0, taken = 0;
    const auto take_next = [&] {
      while (pushed < numbers.size() && ahead.wants_more())
        ahead.push(std::make_unique<LaneJob>(gauge, numbers[pushed++], false));
      const TakenJob job = ahead.take(scratch);
      EXPECT_EQ(as_fake(job).number, numbers[taken++]);
      EXPECT_EQ(as_fake(job).runs, 1);
      EXPECT_FALSE(job.error);
    };
    for (int i = 0; i < 5 + round % 5; ++i) take_next();
    stop.request_stop();
    auto rest = std::async(std::launch::async, [&] {
      while (ahead.pending() > 0) take_next();
    });
    ASSERT_EQ(rest.wait_for(20s), std::future_status::ready);
    rest.get();
  }
}

// While the oldest job is held, the workers begin at most `files` more,
// and no more than that many wait in the queue.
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
