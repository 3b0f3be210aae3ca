#include "http/listener.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "http/request_loop.hpp"

namespace http::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

utils::Result<std::unique_ptr<Listener>> Listener::Open(const std::string& address, int port, Router& router,
                                                        ServerOptions options) {
  std::string where = address + ":" + std::to_string(port);
  if (port < 0 || port > 65535) return utils::Error{"listen tcp: address " + std::to_string(port) + ": invalid port"};
  auto listener = std::make_unique<Listener>(router, std::move(options));
  beast::error_code ec;
  auto ip = asio::ip::make_address(address, ec);
  if (ec) return utils::Error{"listen tcp " + where + ": " + ec.message()};
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  auto& acceptor = listener->acceptor_;
  const char* step = "socket";
  acceptor.open(endpoint.protocol(), ec);
#ifndef _WIN32
  // Lets a restarted service bind while old connections linger in TIME_WAIT.
  // (On Windows the same option would let two listeners share the port.)
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) {
    step = "bind";
    acceptor.bind(endpoint, ec);
  }
  if (!ec) {
    step = "listen";
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) return utils::Error{"listen tcp " + where + ": " + step + ": " + ec.message()};
  return listener;
}

std::string Listener::Address() const {
  beast::error_code ec;
  auto ep = acceptor_.local_endpoint(ec);
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

int Listener::Port() const {
  beast::error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

Server::Load Listener::CurrentLoad() const {
  utils::Lock hold(state_.mutex);
  std::size_t waiting = 0, answers = 0;
  for (const auto& [fd, slot] : state_.openSockets) waiting += slot->state.load() > 0;
  for (const auto& [fd, transfer] : state_.transfers) answers += transfer.answer;
  return {state_.openSockets.size() - state_.evicted, waiting, state_.transfers.size() - answers, answers,
          state_.inFlight};
}

// At the cap: shuts down the connection that is furthest behind (one waiting
// for its next request is behind by how long it has waited, a body being
// read or an answer being written by its lag), whatever its age, so that
// stalled clients never lock a new one out; its thread then ends. Answers
// whether there is room for one more.
bool Listener::MakeRoom() {
  if (state_.openSockets.size() - state_.evicted < state_.options.maxConnections) return true;
  if (state_.openSockets.size() >= 2 * state_.options.maxConnections) return false;
  // A waiting connection may turn busy while it is chosen: then choose again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::optional<NativeSocket> victim;
    std::int64_t victimState = Slot::kBusy;  // what it was when chosen; busy for a transfer
    double worst = 0;
    const auto now = Clock::now();
    for (const auto& [fd, slot] : state_.openSockets) {
      const auto since = slot->state.load();
      const double behind = static_cast<double>(SteadyNanos(now) - since) / 1e9;
      if (since > 0 && behind > worst) victim = fd, victimState = since, worst = behind;
    }
    for (const auto& [fd, transfer] : state_.transfers)
      if (const double lag = transfer.Lag(now); lag > worst) victim = fd, victimState = Slot::kBusy, worst = lag;
    if (!victim) return false;
    auto& slot = *state_.openSockets.at(*victim);
    // A transfer behind its pace goes whatever its connection does; a
    // waiting connection only if it still waits.
    const bool evicted = victimState == Slot::kBusy ? slot.state.exchange(Slot::kEvicted) != Slot::kEvicted
                                                    : slot.state.compare_exchange_strong(victimState, Slot::kEvicted);
    if (!evicted) continue;
    ShutdownSocket(*victim);
    ++state_.evicted;
    state_.transfers.erase(*victim);
    return true;
  }
  return false;
}

utils::Status Listener::Serve() {
  for (;;) {
    beast::error_code ec;
    std::string remote;
    NativeSocket fd = AcceptConnection(acceptor_, remote, ec);
    utils::Lock lock(state_.mutex);
    if (state_.stopping) {
      if (!ec) CloseSocket(fd);
      return {};
    }
    if (ec) {
      lock.unlock();
      // Running out of descriptors or memory passes, and so does a client
      // that gave up before it was accepted (Windows reports that as a
      // reset); anything else ends serving.
      if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
          ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
          ec == asio::error::interrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      return utils::Error{"accept tcp " + Address() + ": " + ec.message(), utils::ErrorKind::Transport};
    }
    if (!MakeRoom()) {
      lock.unlock();
      CloseSocket(fd);  // over the cap: closed unanswered
      continue;
    }
    auto& slot = *state_.openSockets.emplace(fd, std::make_unique<Slot>()).first->second;
    lock.unlock();
    try {
      std::thread([&state = state_, fd, &slot, remote = std::move(remote)] {
        ServeConnection(state, fd, slot, remote);
      }).detach();
    } catch (const std::system_error&) {
      utils::Lock guard(state_.mutex);
      state_.openSockets.erase(fd);
      CloseSocket(fd);
    }
  }
}

void Listener::Shutdown() {
  utils::Lock lock(state_.mutex);
  const bool first = !state_.stopping;
  if (first) {
    state_.stopping = true;
    // Safe from this thread: it wakes every connection thread's pending read.
    for (const auto& [fd, slot] : state_.openSockets) ShutdownSocket(fd);
  }
  // Waking the accept may connect to the listener: not under the lock the
  // connection threads need.
  lock.unlock();
  if (first) WakeAcceptor(acceptor_);
  lock.lock();
  state_.idle.wait(lock, [&]() LNV_REQUIRES(state_.mutex) { return state_.openSockets.empty(); });
}

}  // namespace http::server
