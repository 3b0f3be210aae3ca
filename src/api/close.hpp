#pragma once
// The close operation shared by the exit route and the signal path.

namespace api {

// Under the exit lock: marks the process as exiting, logs "process is
// exiting..." and starts a timer that after 500 ms clears the mark, logs
// "process has exited!" and ends the process with status 0. Returns at once.
void Close();

}  // namespace api
