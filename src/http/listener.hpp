#pragma once
// The listening socket and its acceptor thread (the caller of Serve). Each
// accepted connection gets a slot in the server's table and a thread of its
// own (http/request_loop), which is detached and leaves the table when it
// ends. While the open connections are at the cap, a new one takes the place
// of the one furthest behind (see ServerOptions::maxConnections): the
// acceptor shuts that one's socket down and its thread ends; when none is
// behind, the new connection is closed unanswered. Shutdown stops accepting,
// shuts every open connection down and waits until their threads have left
// the table.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <utility>

#include "http/router.hpp"
#include "http/server.hpp"
#include "http/server_state.hpp"
#include "utils/result.hpp"

namespace http::server {

class Listener {
 public:
  // Binds and listens; see Server::Listen.
  static utils::Result<std::unique_ptr<Listener>> Open(const std::string& address, int port, Router& router,
                                                       ServerOptions options);
  Listener(Router& router, ServerOptions options) : state_(router, std::move(options)) {}
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::string Address() const;
  int Port() const;
  // See Server::Serve, Server::Shutdown and Server::CurrentLoad.
  utils::Status Serve();
  void Shutdown();
  Server::Load CurrentLoad() const;

 private:
  bool MakeRoom() LNV_REQUIRES(state_.mutex);

  boost::asio::io_context acceptContext_{1};
  boost::asio::ip::tcp::acceptor acceptor_{acceptContext_};
  State state_;
};

}  // namespace http::server
