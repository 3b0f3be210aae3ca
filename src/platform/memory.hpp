#pragma once
// Handing memory the process no longer uses back to the system.

namespace platform {

// Returns the free pages of the heap to the system, so that the resident
// size falls back after a burst of large requests. Takes a few milliseconds
// on a large heap: call it when such a burst has ended, not per request.
void ReleaseFreeMemory();

// Makes every heap block of 256 KiB or more a mapping of its own, returned
// to the system when it is freed, whichever thread frees it (the default
// raises that size after each large free, so later large blocks land in a
// thread's arena and stay resident); and lets freed small blocks merge at
// once, so a thread's arena shrinks when what it held is freed (a burst of
// heads of many small fields: ReleaseFreeMemory cannot reach the free end
// of a thread's arena). Call once at start.
void ReturnLargeBlocksWhenFreed();

}  // namespace platform
