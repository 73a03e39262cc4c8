// Memory for the few large arrays of a run: the catalogue text, the
// document tree built from it, and the content of one file. Where the
// kernel offers huge pages, such an array costs one page fault per 2 MiB
// instead of one per 4 KiB; on a virtual machine those faults, not the
// copying, are most of the cost of filling fresh memory.
#pragma once

#include <cstddef>
#include <new>

namespace shelvix::platform {

/// The size from which allocate_large may give memory of its own, in huge
/// pages where the system has them: an array filled at once that reserves
/// this much takes one page fault where it would take one per 4 KiB.
inline constexpr std::size_t LARGE_BYTES = std::size_t{1} << 20;

/// At least `bytes` of memory aligned for any fundamental type, or null
/// when none can be had. Give it back with release_large and the same size.
void* allocate_large(std::size_t bytes) noexcept;
void release_large(void* p, std::size_t bytes) noexcept;

/// Gives back `bytes` from allocate_large: a deleter for std::unique_ptr.
struct LargeRelease {
  std::size_t bytes = 0;
  void operator()(void* p) const noexcept { release_large(p, bytes); }
};

/// A standard allocator over allocate_large, for vectors that may grow large.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* p = allocate_large(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept { release_large(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace shelvix::platform
