// lintavo_backend: the local HTTP back end of the desktop translation client.
#include <memory>

#include "app/startup/startup.hpp"
#include "platform/memory.hpp"
#include "platform/signals.hpp"

int main(int argc, char** argv) {
  // Before any thread starts, so that only the main thread takes the signals.
  platform::BlockTerminationSignals();
  // Large uploads leave nothing resident once they are done.
  platform::ReturnLargeBlocksWhenFreed();

  auto started = app::startup::App::Start(std::vector<std::string>(argv + 1, argv + argc));
  if (const int* status = std::get_if<int>(&started)) return *status;
  auto app = std::move(std::get<std::unique_ptr<app::startup::App>>(started));
  app->Run();
  app.reset();  // everything the application started ends here, in reverse order
  return 0;
}
