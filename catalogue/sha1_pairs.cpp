#include "catalogue/sha1_pairs.h"

#include <algorithm>
#include <cstring>

#include "sha1_two.h"

namespace shelvix {

Sha1Stream::Sha1Stream() {
  if (detail::sha1_side_by_side()) detail::sha1_start(state_);
}

void Sha1Stream::finish(std::array<char, 40>& out) {
  detail::sha1_finish(state_, pending_, pending_size_, length_, out);
}

bool Sha1Pairs::available() {
  return detail::sha1_side_by_side();
}

void Sha1Pairs::add(Sha1Stream& stream, std::string_view piece) {
  Sha1Ticket ticket;
  post(stream, piece, ticket);
  wait(ticket);
}

void Sha1Pairs::post(Sha1Stream& stream, std::string_view piece, Sha1Ticket& ticket) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t size = piece.size();
  stream.length_ += size;
  ticket.stream_ = &stream;
  ticket.blocks_ = 0;
  if (stream.pending_size_ > 0) {
    // A block begun by the last piece: completed here and kept in the
    // ticket, as the stream's pending bytes are this thread's.
    const std::size_t take = std::min(size, sizeof stream.pending_ - stream.pending_size_);
    std::memcpy(stream.pending_ + stream.pending_size_, bytes, take);
    stream.pending_size_ += take;
    bytes += take;
    size -= take;
    if (stream.pending_size_ == sizeof stream.pending_) {
      std::memcpy(ticket.lead_, stream.pending_, sizeof ticket.lead_);
      ticket.next_ = ticket.lead_;
      ticket.blocks_ = 1;
      stream.pending_size_ = 0;
    }
  }
  ticket.then_ = bytes;
  ticket.then_blocks_ = size / 64;
  if (ticket.blocks_ == 0) {
    ticket.next_ = ticket.then_;
    ticket.blocks_ = ticket.then_blocks_;
    ticket.then_blocks_ = 0;
  }
  if (size % 64 > 0) {
    stream.pending_size_ = size % 64;
    std::memcpy(stream.pending_, bytes + size - size % 64, size % 64);
  }
  if (ticket.blocks_ == 0) return;  // nothing but pending bytes
  const std::lock_guard lock(mutex_);
  ticket.done_ = false;
  ++stream.queued_;
  queue_.push_back(&ticket);
}

void Sha1Pairs::wait(const Sha1Ticket& ticket) {
  std::unique_lock lock(mutex_);
  wait_until(lock, [&ticket] { return ticket.done_; });
}

void Sha1Pairs::wait_all(const Sha1Stream& stream) {
  std::unique_lock lock(mutex_);
  wait_until(lock, [&stream] { return stream.queued_ == 0; });
}

template <class Done>
void Sha1Pairs::wait_until(std::unique_lock<std::mutex>& lock, Done done) {
  while (!done()) {
    if (running_)
      changed_.wait(lock);
    else
      run(lock, done);
  }
}

bool Sha1Pairs::advance(Sha1Ticket& ticket, std::size_t count) {
  ticket.next_ += 64 * count;
  ticket.blocks_ -= count;
  if (ticket.blocks_ > 0) return false;
  if (ticket.then_blocks_ > 0) {
    ticket.next_ = ticket.then_;
    ticket.blocks_ = ticket.then_blocks_;
    ticket.then_blocks_ = 0;
    return false;
  }
  ticket.done_ = true;
  --ticket.stream_->queued_;
  queue_.erase(std::find(queue_.begin(), queue_.end(), &ticket));
  return true;
}

template <class Done>
void Sha1Pairs::run(std::unique_lock<std::mutex>& lock, Done done) {
  running_ = true;
  while (!done() && !queue_.empty()) {
    // The first piece waiting, and the first of another stream: each the
    // next of its stream, as no piece of either comes before it.
    Sha1Ticket& a = *queue_.front();
    Sha1Ticket* b = nullptr;
    for (Sha1Ticket* t : queue_)
      if (t->stream_ != a.stream_) {
        b = t;
        break;
      }
    // Only this thread moves a ticket on, and no one else touches a
    // queued one: its fields and the streams' states are read unlocked.
    lock.unlock();
    const std::size_t count = b ? std::min(a.blocks_, b->blocks_) : std::min(a.blocks_, step_blocks_);
    if (b)
      detail::sha1_blocks_two(a.stream_->state_, a.next_, b->stream_->state_, b->next_, count);
    else
      detail::sha1_blocks(a.stream_->state_, a.next_, count);
    lock.lock();
    bool finished = advance(a, count);
    if (b && advance(*b, count)) finished = true;
    if (finished) changed_.notify_all();
  }
  // Another that waits may hash from here on.
  running_ = false;
  changed_.notify_all();
}

}  // namespace shelvix
