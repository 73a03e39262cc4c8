// Windows grants large pages only with a privilege that a desktop program
// doesn't hold, so large arrays come from the heap like any other.
#include "platform/large_memory.h"

namespace shelvix::platform {

void* allocate_large(std::size_t bytes) noexcept {
  return ::operator new(bytes, std::nothrow);
}

void release_large(void* p, std::size_t) noexcept {
  ::operator delete(p);
}

}  // namespace shelvix::platform
