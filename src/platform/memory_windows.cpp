#include <malloc.h>

#include "platform/memory.hpp"

namespace platform {

// Returns the C runtime heap's free blocks to the system.
void ReleaseFreeMemory() { _heapmin(); }

// The Windows heap already gives each block above half a mebibyte a virtual
// allocation of its own, released when it is freed.
void ReturnLargeBlocksWhenFreed() {}

}  // namespace platform
