// Work handed from a thread that reads to the thread that builds, in
// batches through a small bounded queue, in the order it was read.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "catalogue/catalogue.h"
#include "platform/worker_thread.h"

namespace shelvix {

/// Rethrows the exception in hand, as a DatabaseError with the same text
/// unless it is one: what a failed load throws.
[[noreturn]] void rethrow_as_database_error();

/// Thrown on the reading thread when the building side has given up, to
/// end the read.
struct HandoverAbandoned : std::exception {
  const char* what() const noexcept override { return "the load was abandoned"; }
};

/// A ring of `N` batches. The reading thread fills one at a time and hands
/// it over; the building thread takes them in that order and gives each
/// back once done with it, so that its memory serves again. A batch is
/// owned by one thread at a time: the lock is taken once a batch, never
/// while one is filled or read.
template <typename Batch, std::size_t N = 4>
class Handover {
 public:
  /// Reading side: the batch to fill, after waiting for a free one.
  /// Throws HandoverAbandoned once the building side has given up.
  Batch& filling() {
    if (!filling_) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return handed_ - taken_ < N || abandoned_; });
      if (abandoned_) throw HandoverAbandoned();
      filling_ = true;
    }
    // Only the reading thread moves `handed_`, so it reads it unlocked.
    return batches_[handed_ % N];
  }
  /// Reading side: hands over the batch being filled, if any.
  void hand() {
    if (!filling_) return;
    std::lock_guard lock(mutex_);
    ++handed_;
    filling_ = false;
    changed_.notify_all();
  }
  /// Reading side, last: hands over what is left; `error` is what ended
  /// the read, if it failed.
  void close(std::exception_ptr error) {
    hand();
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
    closed_ = true;
    changed_.notify_all();
  }

  /// Building side: the next batch, or null after the last; rethrows what
  /// ended the read once every batch before it has been taken.
  Batch* next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return handed_ > taken_ || closed_; });
    if (handed_ > taken_) return &batches_[taken_ % N];
    if (error_) std::rethrow_exception(error_);
    return nullptr;
  }
  /// Building side: gives the batch `next` returned back for filling
  /// (cleared by the caller first).
  void done() {
    std::lock_guard lock(mutex_);
    ++taken_;
    changed_.notify_all();
  }
  /// Building side: gives up; the reading thread stops at its next batch.
  void abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }

  /// Runs `read()` on a thread of its own, which then closes the handover
  /// (with the failure, when `read` throws), and `build()` on the calling
  /// thread; returns once both have ended. When `build` throws, the read
  /// is abandoned and, once its thread has ended, the exception passed on
  /// as by rethrow_as_database_error. Returns false, having run neither,
  /// when no thread can be started.
  template <typename Read, typename Build>
  bool run(Read read, Build build) {
    std::thread reader;
    try {
      reader = platform::start_worker([&] {
        std::exception_ptr error;
        try {
          read();
        } catch (...) {
          error = std::current_exception();
        }
        close(error);
      });
    } catch (const std::system_error&) {
      return false;
    }
    try {
      build();
    } catch (...) {
      abandon();
      reader.join();
      rethrow_as_database_error();
    }
    reader.join();
    return true;
  }

 private:
  std::array<Batch, N> batches_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t handed_ = 0;  // batches handed over so far
  std::size_t taken_ = 0;   // batches given back so far
  bool filling_ = false;    // the reading thread's alone
  bool closed_ = false;
  bool abandoned_ = false;
  std::exception_ptr error_;
};

}  // namespace shelvix
