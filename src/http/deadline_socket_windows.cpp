// The deadline socket over Winsock. A timed-out blocking call leaves a
// Windows socket in an undefined state, so the socket is non-blocking and
// each call waits for readiness in WSAPoll, at most kWakeup at a time; a
// shutdown from another thread shows at the next attempt.
#include <winsock2.h>

#include <algorithm>

#include "http/deadline_socket.hpp"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Clock = DeadlineSocket::Clock;

// Repeats `call` until it moves bytes, fails or the deadline passes, waiting
// for the socket to become ready in between.
template <class Call>
std::size_t Retry(SOCKET socket, Clock::time_point deadline, beast::error_code& ec, bool reading, Call call) {
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) {
      ec = beast::error::timeout;
      return 0;
    }
    DWORD moved = 0;
    if (call(moved) == 0) {
      if (moved == 0 && reading) {
        ec = asio::error::eof;
        return 0;
      }
      ec = {};
      return moved;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK && error != WSAEINTR) {
      ec = beast::error_code(error, boost::system::system_category());
      return 0;
    }
    const auto wait = std::min<Clock::duration>(DeadlineSocket::kWakeup, deadline - now);
    WSAPOLLFD ready{socket, static_cast<SHORT>(reading ? POLLRDNORM : POLLWRNORM), 0};
    WSAPoll(&ready, 1, static_cast<INT>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  }
}

int ToWsabuf(const auto& slices, int count, WSABUF* bufs) {
  for (int i = 0; i < count; ++i) bufs[i] = {static_cast<ULONG>(slices[i].size), static_cast<CHAR*>(slices[i].data)};
  return count;
}

}  // namespace

DeadlineSocket::DeadlineSocket(NativeSocket socket) : socket_(socket) {
  u_long nonBlocking = 1;
  ioctlsocket(socket_, FIONBIO, &nonBlocking);
}

DeadlineSocket::~DeadlineSocket() { closesocket(socket_); }

void DeadlineSocket::ShutdownSend() { shutdown(socket_, SD_SEND); }

std::size_t DeadlineSocket::Read(const Slices& slices, int count, beast::error_code& ec) {
  WSABUF bufs[std::tuple_size_v<Slices>];
  const auto n = static_cast<DWORD>(ToWsabuf(slices, count, bufs));
  return Retry(socket_, deadline_, ec, true, [&](DWORD& moved) {
    DWORD flags = 0;
    return WSARecv(socket_, bufs, n, &moved, &flags, nullptr, nullptr);
  });
}

std::size_t DeadlineSocket::Write(const Slices& slices, int count, beast::error_code& ec) {
  WSABUF bufs[std::tuple_size_v<Slices>];
  const auto n = static_cast<DWORD>(ToWsabuf(slices, count, bufs));
  return Retry(socket_, deadline_, ec, false,
               [&](DWORD& moved) { return WSASend(socket_, bufs, n, &moved, 0, nullptr, nullptr); });
}

// Winsock's own accept: a socket Asio accepts is tied to its completion port
// and can be handed over only where the system supports that (not under
// wine), while this one belongs to the caller alone.
NativeSocket AcceptConnection(asio::ip::tcp::acceptor& listener, std::string& remote, boost::system::error_code& ec) {
  asio::ip::tcp::endpoint peer;
  int length = static_cast<int>(peer.capacity());
  const SOCKET socket = accept(listener.native_handle(), peer.data(), &length);
  if (socket == INVALID_SOCKET) {
    ec = boost::system::error_code(WSAGetLastError(), boost::system::system_category());
    return socket;
  }
  ec = {};
  peer.resize(static_cast<std::size_t>(length));
  const BOOL noDelay = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  remote = peer.address().to_string() + ":" + std::to_string(peer.port());
  return socket;
}

void ShutdownSocket(NativeSocket socket) { shutdown(socket, SD_BOTH); }

void CloseSocket(NativeSocket socket) { closesocket(socket); }

// Winsock has no call that ends another thread's accept and leaves the
// listener to its owner, so this connects to it: the accept returns, and
// its thread then sees the server stopping.
void WakeAcceptor(boost::asio::ip::tcp::acceptor& listener) {
  boost::system::error_code ec;
  auto at = listener.local_endpoint(ec);
  if (ec) return;
  if (at.address().is_unspecified())
    at.address(at.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                    : asio::ip::address(asio::ip::address_v4::loopback()));
  asio::ip::tcp::socket knock(listener.get_executor());
  knock.connect(at, ec);
}

}  // namespace http
