#include <sys/mman.h>

#include <cstdint>

#include "platform/large_memory.h"

namespace shelvix::platform {
namespace {

#ifdef MADV_HUGEPAGE
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// Smaller arrays (below LARGE_BYTES) stay on the heap, which reuses its
// memory between them.

std::size_t round_up(std::size_t n) {
  return (n + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
}
#endif

}  // namespace

void* allocate_large(std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  if (bytes >= LARGE_BYTES && bytes <= SIZE_MAX - 2 * HUGE_PAGE) {
    // One huge page of slack lets the array start on a huge-page boundary;
    // the slack is unmapped again at once.
    const std::size_t used = round_up(bytes);
    const std::size_t length = used + HUGE_PAGE;
    void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + HUGE_PAGE - 1) & ~static_cast<std::uintptr_t>(HUGE_PAGE - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    if (start + length > aligned + used)
      ::munmap(reinterpret_cast<void*>(aligned + used), start + length - aligned - used);
    // Only advice: where huge pages are off, the memory works as it is.
    ::madvise(reinterpret_cast<void*>(aligned), used, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
  }
#endif
  return ::operator new(bytes, std::nothrow);
}

void release_large(void* p, std::size_t bytes) noexcept {
  if (!p) return;
#ifdef MADV_HUGEPAGE
  if (bytes >= LARGE_BYTES && bytes <= SIZE_MAX - 2 * HUGE_PAGE) {
    ::munmap(p, round_up(bytes));
    return;
  }
#endif
  ::operator delete(p);
}

}  // namespace shelvix::platform
