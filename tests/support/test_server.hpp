#pragma once
// A real HTTP server on an ephemeral loopback port, serving a Router, with
// the accept loop on its own thread.
#include <memory>
#include <string>
#include <thread>

#include "http/server.hpp"

namespace testsupport {

class TestServer {
 public:
  explicit TestServer(http::Router& router, http::ServerOptions options = {});
  ~TestServer();
  int port() const { return server_->Port(); }
  std::string Url(const std::string& path) const;
  http::Server::Load Load() const { return server_->CurrentLoad(); }

 private:
  std::unique_ptr<http::Server> server_;
  std::thread acceptor_;  // runs Serve until the destructor's Shutdown
};

}  // namespace testsupport
