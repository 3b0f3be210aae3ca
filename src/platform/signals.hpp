#pragma once
// Termination signals (interrupt, termination, quit), collected synchronously
// by the main thread instead of by an asynchronous handler.
#include <string>

namespace platform {

// Blocks the termination signals in the calling thread. Call it before any
// thread starts so that every thread inherits the mask and only
// WaitForTerminationSignal receives them.
void BlockTerminationSignals();

// Waits for one termination signal and returns its usual name:
// "interrupt", "terminated" or "quit"; or the empty text once
// EndTerminationWait was called.
std::string WaitForTerminationSignal();

// Ends the wait of WaitForTerminationSignal from any thread, as a signal
// would, without one being sent to the process from outside.
void EndTerminationWait();

}  // namespace platform
