#include "platform/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc, tested below

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void ReturnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // No fast bins: a freed small block merges with its neighbours at once, so
  // a thread's arena gives its free top back as it grows (malloc_trim
  // reaches only the free blocks inside a thread's arena, never its top).
  ::mallopt(M_MXFAST, 0);
#endif
}

}  // namespace platform
