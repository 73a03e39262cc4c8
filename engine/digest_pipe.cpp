#include "digest_pipe.h"

#include <string_view>

#include "platform/worker_thread.h"

namespace shelvix {
namespace {

// Messages waiting at most: the pieces are bounded by the buffers, and
// this bounds the begin and end marks of empty contents as well.
constexpr std::size_t MAX_QUEUED = 64;

}  // namespace

DigestPipe::DigestPipe(bool threaded, std::size_t piece_size, std::size_t slots)
    : piece_size_(piece_size), slots_(threaded ? slots : 1) {
  buffers_.reserve(slots_);
  for (std::size_t i = 0; i < slots_; ++i) buffers_.emplace_back(new char[piece_size_]);
  if (threaded) worker_ = platform::start_worker([this] { work(); });
}

DigestPipe::~DigestPipe() {
  if (!worker_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_one();
  worker_.join();
}

void DigestPipe::begin(DigestSet wanted, Sha1Pairs* pairs) {
  send(Message{Message::Begin, wanted, pairs, 0, 0});
}

char* DigestPipe::piece() {
  if (threaded()) {
    // The buffer next in the ring was last lent `slots_` pieces ago: it is
    // free once at most slots_ - 1 pieces are still being digested.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pieces_in_flight_ < slots_; });
  }
  return buffers_[next_slot_].get();
}

void DigestPipe::add(std::size_t n) {
  const std::size_t slot = next_slot_;
  next_slot_ = (next_slot_ + 1) % slots_;
  send(Message{Message::Piece, {}, nullptr, slot, n});
}

void DigestPipe::end() {
  send(Message{Message::End, {}, nullptr, 0, 0});
}

void DigestPipe::send(const Message& message) {
  if (!threaded()) {
    digest(message);
    return;
  }
  {
    std::unique_lock lock(mutex_);
    // A piece's buffer was waited for in piece(); here only the queue's bound.
    done_.wait(lock, [this] { return queue_.size() < MAX_QUEUED; });
    queue_.push_back(message);
    ++sent_;
    if (message.kind == Message::Piece) ++pieces_in_flight_;
  }
  work_ready_.notify_one();
}

void DigestPipe::digest(const Message& message) {
  // After a failure the rest is passed over, and its results are never
  // looked at: results() throws.
  if (error_) return;
  try {
    switch (message.kind) {
      case Message::Begin:
        digester_.emplace(message.wanted, message.pairs);
        break;
      case Message::Piece:
        digester_->update(std::string_view(buffers_[message.slot].get(), message.size));
        break;
      case Message::End: {
        Digests digests = digester_->finish();
        digester_.reset();
        if (threaded()) {
          const std::lock_guard lock(mutex_);
          results_.push_back(digests);
        } else {
          results_.push_back(digests);
        }
        break;
      }
    }
  } catch (...) {
    digester_.reset();
    if (threaded()) {
      const std::lock_guard lock(mutex_);
      error_ = std::current_exception();
    } else {
      error_ = std::current_exception();
    }
  }
}

void DigestPipe::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, with nothing left
    const Message message = queue_.front();
    queue_.pop_front();
    const bool failed = error_ != nullptr;
    lock.unlock();
    if (!failed) digest(message);
    lock.lock();
    ++digested_;
    if (message.kind == Message::Piece) --pieces_in_flight_;
    // The producer waits for a free buffer, room in the queue or an empty
    // queue; waking it once half the ring is free, instead of at each
    // buffer, saves most of the wake-ups while it still has work to do.
    if (pieces_in_flight_ <= slots_ / 2 || queue_.empty()) done_.notify_one();
  }
}

void DigestPipe::wait_idle(std::unique_lock<std::mutex>& lock) {
  done_.wait(lock, [this] { return digested_ == sent_; });
}

std::vector<Digests> DigestPipe::results() {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (threaded()) {
    lock.lock();
    wait_idle(lock);
  }
  std::vector<Digests> out = std::move(results_);
  results_.clear();
  std::exception_ptr error = error_;
  error_ = nullptr;
  digester_.reset();
  next_slot_ = 0;
  if (error) std::rethrow_exception(error);
  return out;
}

void DigestPipe::reset() noexcept {
  try {
    (void)results();
  } catch (...) {
  }
}

}  // namespace shelvix
