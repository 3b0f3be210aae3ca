/*
 * Starts a loopback server in the constructor, on port 0 so that the system picks a free one, and
 * runs its accept loop on a thread.
 */
#include "support/test_server.hpp"

#include <stdexcept>

namespace testsupport {

TestServer::TestServer(http::Router& router, http::ServerOptions options) {
  auto listening = http::Server::Listen("127.0.0.1", 0, router, options);
  if (!listening) throw std::runtime_error(listening.error().message);
  server_ = std::move(listening.value());
  acceptor_ = std::thread([this] { (void)server_->Serve(); });
}

TestServer::~TestServer() {
  // Shutdown ends Serve; joining first would wait forever.
  server_->Shutdown();
  acceptor_.join();
}

std::string TestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

}  // namespace testsupport
