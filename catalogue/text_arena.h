// Scalar text copied into blocks that the document owns, so that a node's
// text stays where it is however the node array grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "catalogue/document.h"

namespace shelvix {

class TextArena {
 public:
  static constexpr std::size_t MAX_BLOCK = 256 * 1024;

  explicit TextArena(Document& doc) : doc_(doc) {}

  /// The size of the blocks taken from now on.
  void set_block_size(std::size_t size) { block_size_ = size; }
  /// Blocks of `size` once `after` bytes are stored: a document that
  /// turns out large gets large blocks, told by its own text rather than
  /// by a size guessed beforehand.
  void grow_block_size(std::size_t size, std::size_t after) {
    grow_to_ = size;
    grow_after_ = after;
  }

  /// A copy of `s` in the document's text; a value of more than a quarter
  /// of a block gets a block of its own, so little of a block goes unused.
  std::string_view store(std::string_view s) {
    if (s.empty()) return {};
    stored_ += s.size();
    if (s.size() > block_left_) {
      if (stored_ >= grow_after_ && grow_to_ > block_size_) block_size_ = grow_to_;
      if (s.size() > block_size_ / 4) {
        char* own = doc_.new_text_block(s.size());
        std::memcpy(own, s.data(), s.size());
        return {own, s.size()};
      }
      block_ = doc_.new_text_block(block_size_);
      block_left_ = block_size_;
    }
    char* at = block_;
    std::memcpy(at, s.data(), s.size());
    block_ += s.size();
    block_left_ -= s.size();
    return {at, s.size()};
  }

 private:
  Document& doc_;
  std::size_t block_size_ = MAX_BLOCK;
  char* block_ = nullptr;
  std::size_t block_left_ = 0;
  std::size_t stored_ = 0;
  std::size_t grow_to_ = 0;
  std::size_t grow_after_ = SIZE_MAX;
};

}  // namespace shelvix
