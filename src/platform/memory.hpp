#pragma once
// Handing memory the process no longer uses back to the system.

namespace platform {

// Returns the free pages of the heap to the system, so that the resident
// size falls back after a burst of large requests. Takes a few milliseconds
// on a large heap: call it when such a burst has ended, not per request.
void ReleaseFreeMemory();

}  // namespace platform
