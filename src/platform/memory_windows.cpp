#include <malloc.h>

#include "platform/memory.hpp"

namespace platform {

// Returns the C runtime heap's free blocks to the system.
void ReleaseFreeMemory() { _heapmin(); }

}  // namespace platform
