#include "http/server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/listener.hpp"

namespace http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Server::Server(std::unique_ptr<server::Listener> listener) : listener_(std::move(listener)) {}

Server::~Server() { Shutdown(); }

utils::Result<std::unique_ptr<Server>> Server::Listen(const std::string& address, int port, Router& router,
                                                      ServerOptions options) {
  auto listener = server::Listener::Open(address, port, router, std::move(options));
  if (!listener) return listener.error();
  return std::unique_ptr<Server>(new Server(std::move(*listener)));
}

std::string Server::Address() const { return listener_->Address(); }

int Server::Port() const { return listener_->Port(); }

utils::Status Server::Serve() { return listener_->Serve(); }

void Server::Shutdown() { listener_->Shutdown(); }

Server::Load Server::CurrentLoad() const { return listener_->CurrentLoad(); }

bool PortInUse(int port, std::chrono::milliseconds limit) {
  if (port <= 0 || port > 65535) return false;
  asio::io_context ioc;
  tcp::socket socket(ioc);
  bool connected = false;
  socket.async_connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)},
                       [&](boost::system::error_code ec) { connected = !ec; });
  ioc.run_for(limit);
  return connected;
}

}  // namespace http
