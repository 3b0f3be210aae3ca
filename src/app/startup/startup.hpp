#pragma once
// The application: built by main from the command line, it owns the
// listener and its routes, the services the handlers share and the
// settlement task, and takes them down in reverse order when it is destroyed.
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/startup/services.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "utils/clock.hpp"

namespace app::startup {

class App {
 public:
  // Command line, configuration, directories, logs, listener, store,
  // services, routes and settlement, from `args` without the program name.
  // Gives the status to exit with instead when the options say so (2 for a
  // problem, 0 after -help); a fatal failure ends the process with the
  // status of its kind.
  static std::variant<int, std::unique_ptr<App>> Start(const std::vector<std::string>& args);

  // Stops the settlement task, shuts the listener down (closing its
  // connections and waiting for their threads), then releases the routes and
  // the services (which wait for the workers and close the store).
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Returns when the process should end: after a termination signal (logged,
  // and the process marked as exiting) or once the exit route's close
  // operation has run its course.
  void Run();

 private:
  App();

  // The time everything below reads; declared first, so destroyed last.
  const utils::SystemClock clock_{};
  // Destroyed in the order the destructor states, not by declaration.
  std::unique_ptr<Services> services_;
  std::unique_ptr<http::Router> router_;
  std::unique_ptr<http::Server> server_;
  std::thread serving_;      // runs Serve; joined once the server is shut down
  std::jthread settlement_;  // the settlement task
};

}  // namespace app::startup
