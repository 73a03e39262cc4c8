#include "digesting_reader.h"

#include <string_view>

#include "catalogue/sha1_pairs.h"
#include "platform/worker_thread.h"

namespace shelvix {

DigestingReader::DigestingReader(std::size_t piece_size, std::size_t slots) : piece_size_(piece_size) {
  // One slot the consumer reads, at least one the thread reads into.
  slots_.resize(slots < 2 ? 2 : slots);
  for (Slot& slot : slots_) slot.bytes.reset(new unsigned char[piece_size_]);
  sha1_tickets_.reset(new Sha1Ticket[slots_.size()]);
  worker_ = platform::start_worker([this] { work(); });
}

DigestingReader::~DigestingReader() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_one();
  worker_.join();
}

void DigestingReader::start(platform::InputFile& file, DigestSet wanted, Sha1Pairs* pairs) {
  auto digester = std::make_unique<Digester>(wanted, pairs);
  {
    const std::lock_guard lock(mutex_);
    file_ = &file;
    size_ = file.size();
    // Without a SHA-1 that goes through the pairs, the reading is as it
    // is without pairs.
    pairs_ = digester->pairs_sha1() ? pairs : nullptr;
    digester_ = std::move(digester);
    digested_ = 0;
    error_ = nullptr;
    position_ = read_at_ = 0;
    streak_ = 0;
    ++generation_;
    stalled_ = filled_ = false;
    ready_.clear();
    held_.reset();
    free_.clear();
    for (std::size_t i = 0; i < slots_.size(); ++i) free_.push_back(i);
    mode_ = Mode::Lending;
  }
  work_ready_.notify_one();
}

void DigestingReader::drop_pieces(bool ready_too) {
  if (held_) free_.push_back(*held_);
  held_.reset();
  if (!ready_too) return;
  free_.insert(free_.end(), ready_.begin(), ready_.end());
  ready_.clear();
}

platform::Result DigestingReader::next(const unsigned char*& data, std::size_t& got) {
  got = 0;
  std::unique_lock lock(mutex_);
  drop_pieces(false);
  work_ready_.notify_one();
  if (position_ >= size_) return {};
  done_.wait(lock, [this] { return !ready_.empty() || stalled_; });
  // Stalled with nothing left to give: the failure (or the early end)
  // was given already, and is given again.
  if (ready_.empty()) return stall_read_;
  const std::size_t slot = ready_.front();
  ready_.pop_front();
  held_ = slot;
  const Slot& piece = slots_[slot];
  if (!piece.read) return piece.read;
  data = piece.bytes.get();
  got = piece.size;
  position_ += got;
  ++streak_;
  return {};
}

void DigestingReader::seek(std::uint64_t offset) {
  {
    const std::lock_guard lock(mutex_);
    drop_pieces(true);
    ++generation_;
    position_ = read_at_ = offset < size_ ? offset : size_;
    stalled_ = false;
    streak_ = 0;
  }
  work_ready_.notify_one();
}

void DigestingReader::end_reading(std::unique_lock<std::mutex>& lock, bool abandoning) {
  drop_pieces(true);
  ++generation_;
  // Through the fill: the thread takes it up only once the piece it
  // reads, and digests, is done with; abandoning, there is nothing to fill.
  mode_ = Mode::Filling;
  abandoning_ = abandoning;
  work_ready_.notify_one();
  done_.wait(lock, [this] { return filled_; });
  file_ = nullptr;
  pairs_ = nullptr;
}

platform::Result DigestingReader::finish(Digests& digests) {
  std::unique_lock lock(mutex_);
  end_reading(lock, false);
  const std::exception_ptr error = error_;
  error_ = nullptr;
  const std::unique_ptr<Digester> digester = std::move(digester_);
  const platform::Result read = fill_result_;
  lock.unlock();
  if (error) std::rethrow_exception(error);
  if (read) digests = digester->finish();
  return read;
}

void DigestingReader::abandon() {
  std::unique_lock lock(mutex_);
  end_reading(lock, true);
  error_ = nullptr;
  digester_.reset();
}

void DigestingReader::digest(const unsigned char* bytes, std::uint64_t at, std::size_t size, Sha1Ticket* later) {
  if (error_ || at > digested_ || at + size <= digested_) return;
  const auto skip = static_cast<std::size_t>(digested_ - at);
  try {
    const std::string_view piece(reinterpret_cast<const char*>(bytes) + skip, size - skip);
    if (later)
      digester_->update(piece, *later);
    else
      digester_->update(piece);
  } catch (...) {
    const std::lock_guard lock(mutex_);
    error_ = std::current_exception();
    return;
  }
  digested_ = at + size;
}

platform::Result DigestingReader::fill() {
  if (digested_ >= size_) return {};
  if (const platform::Result moved = file_->seek(digested_); !moved) return moved;
  // Every slot is free: the consumer has given its pieces back.
  unsigned char* bytes = slots_.front().bytes.get();
  while (!error_) {
    std::size_t got = 0;
    if (const platform::Result read = file_->read(bytes, piece_size_, got); !read) return read;
    // Shorter now than when opened: digested as far as it goes, as a file
    // digested as it streams past.
    if (got == 0) break;
    digest(bytes, digested_, got);
  }
  return {};
}

void DigestingReader::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] {
      return closing_ || mode_ == Mode::Filling ||
             (mode_ == Mode::Lending && !stalled_ && !free_.empty() && read_at_ < size_ && ready_.size() <= streak_);
    });
    if (closing_) return;
    if (mode_ == Mode::Filling) {
      const bool abandoned = abandoning_;
      lock.unlock();
      // The slots' SHA-1 done first, abandoning too: the fill reads into a
      // slot, and the digester goes once this is over.
      if (pairs_) digester_->settle();
      const platform::Result filled = abandoned ? platform::Result{} : fill();
      lock.lock();
      fill_result_ = filled;
      filled_ = true;
      mode_ = Mode::Idle;
      done_.notify_one();
      continue;
    }
    // With pairs, the slot that was handed back first, whose SHA-1 is the
    // likeliest to be done; else the last, warm in the cache.
    std::size_t slot;
    if (pairs_) {
      slot = free_.front();
      free_.erase(free_.begin());
    } else {
      slot = free_.back();
      free_.pop_back();
    }
    const std::uint64_t at = read_at_, generation = generation_;
    lock.unlock();
    if (pairs_) pairs_->wait(sha1_tickets_[slot]);
    // The file is this thread's alone while it reads: the consumer's
    // seeks only say where to read next.
    Slot& piece = slots_[slot];
    std::size_t got = 0;
    platform::Result read;
    if (file_->position() != at) read = file_->seek(at);
    if (read) read = file_->read(piece.bytes.get(), piece_size_, got);
    lock.lock();
    if (generation != generation_) {  // a seek came meanwhile: no one wants it
      free_.push_back(slot);
    } else {
      piece.size = got;
      piece.read = read;
      ready_.push_back(slot);
      if (!read || got == 0) {
        stalled_ = true;
        stall_read_ = read;
      } else {
        read_at_ = at + got;
      }
      done_.notify_one();
    }
    lock.unlock();
    // Digested once lent, so that the consumer need not wait for it: both
    // only read the memory, and only this thread writes it again, when it
    // takes the slot once more, after this.
    if (read) digest(piece.bytes.get(), at, got, pairs_ ? &sha1_tickets_[slot] : nullptr);
    lock.lock();
  }
}

}  // namespace shelvix
