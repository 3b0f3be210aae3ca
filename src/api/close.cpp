#include "api/close.hpp"

#include <chrono>
#include <condition_variable>

#include "global/global.hpp"
#include "logging/logger.hpp"

namespace api {

void Close() {
  auto& exit = global::Exit();
  utils::Lock lock(exit.lock);
  exit.exiting = true;
  logging::Core()->Info("process is exiting...");
  // The timer waits 500 ms (or until a test's Reset asks it to stop), then
  // takes the exit lock only to clear the mark and copy the terminate action.
  exit.timers.emplace_back([&exit](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock wait(m);
    if (cv.wait_for(wait, stop, std::chrono::milliseconds(500), [] { return false; }) || stop.stop_requested()) return;
    std::function<void(int)> terminate;
    {
      utils::Lock guard(exit.lock);
      exit.exiting = false;
      terminate = exit.terminate;
    }
    logging::Core()->Info("process has exited!");
    terminate(0);
  });
}

}  // namespace api
