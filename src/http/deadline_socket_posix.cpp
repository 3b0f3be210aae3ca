// The deadline socket over POSIX calls: the kernel wakes a blocked call at
// least every kWakeup (SO_RCVTIMEO / SO_SNDTIMEO, set once), so a read or
// write costs one system call.
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "http/deadline_socket.hpp"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// Repeats `call` while it only timed out at a wake-up and the deadline has
// not passed.
template <class Call>
std::size_t Retry(DeadlineSocket::Clock::time_point deadline, beast::error_code& ec, bool reading, Call call) {
  for (;;) {
    if (DeadlineSocket::Clock::now() >= deadline) {
      ec = beast::error::timeout;
      return 0;
    }
    ssize_t r = call();
    if (r > 0 || (r == 0 && !reading)) {
      ec = {};
      return static_cast<std::size_t>(r);
    }
    if (r == 0) {
      ec = asio::error::eof;
      return 0;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      ec = beast::error_code(errno, beast::system_category());
      return 0;
    }
  }
}

int ToIovec(const auto& slices, int count, iovec* iov) {
  for (int i = 0; i < count; ++i) iov[i] = {slices[i].data, slices[i].size};
  return count;
}

}  // namespace

DeadlineSocket::DeadlineSocket(NativeSocket socket) : socket_(socket) {
  timeval tv{0, static_cast<suseconds_t>(std::chrono::microseconds(kWakeup).count())};
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

DeadlineSocket::~DeadlineSocket() { ::close(socket_); }

void DeadlineSocket::ShutdownSend() { ::shutdown(socket_, SHUT_WR); }

std::size_t DeadlineSocket::Read(const Slices& slices, int count, beast::error_code& ec) {
  iovec iov[std::tuple_size_v<Slices>];
  const int n = ToIovec(slices, count, iov);
  return Retry(deadline_, ec, true, [&] { return ::readv(socket_, iov, n); });
}

std::size_t DeadlineSocket::Write(const Slices& slices, int count, beast::error_code& ec) {
  iovec iov[std::tuple_size_v<Slices>];
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = static_cast<std::size_t>(ToIovec(slices, count, iov));
  return Retry(deadline_, ec, false, [&] { return ::sendmsg(socket_, &msg, MSG_NOSIGNAL); });
}

NativeSocket AcceptConnection(asio::ip::tcp::acceptor& listener, std::string& remote, boost::system::error_code& ec) {
  asio::ip::tcp::socket socket(listener.get_executor());
  listener.accept(socket, ec);
  if (ec) return -1;
  boost::system::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  const auto peer = socket.remote_endpoint(ignored);
  remote = peer.address().to_string() + ":" + std::to_string(peer.port());
  return socket.release(ec);
}

void ShutdownSocket(NativeSocket socket) { ::shutdown(socket, SHUT_RDWR); }

void CloseSocket(NativeSocket socket) { ::close(socket); }

// Shutting a listening socket down ends a blocked accept at once.
void WakeAcceptor(boost::asio::ip::tcp::acceptor& listener) { ::shutdown(listener.native_handle(), SHUT_RDWR); }

}  // namespace http
