#pragma once
// The server's socket calls, implemented once per system (_posix, _windows).
//
// DeadlineSocket: a connected socket read and written with blocking calls,
// all bounded by the deadline set last: once it has passed, every read or
// write fails with beast::error::timeout, so a client that trickles bytes is
// cut off as surely as a silent one. A blocked call wakes at least every
// kWakeup, so the deadline is kept to within kWakeup. It meets Beast's
// synchronous stream concepts: one connection costs one thread, no event loop.
//
// Below it, the calls of the acceptor thread and of the server's shutdown.
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <chrono>
#include <cstddef>
#include <string>

namespace http {

using NativeSocket = boost::asio::ip::tcp::socket::native_handle_type;

class DeadlineSocket {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWakeup = std::chrono::milliseconds(250);

  explicit DeadlineSocket(NativeSocket socket);  // takes it over; closes it at the end
  ~DeadlineSocket();
  DeadlineSocket(const DeadlineSocket&) = delete;
  DeadlineSocket& operator=(const DeadlineSocket&) = delete;

  void ExpiresAfter(Clock::duration d) { deadline_ = Clock::now() + d; }
  void ShutdownSend();

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::beast::error_code& ec) {
    Slices slices;
    return Read(slices, Gather(buffers, slices), ec);
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    return OrThrow([&](boost::beast::error_code& ec) { return read_some(buffers, ec); });
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::beast::error_code& ec) {
    Slices slices;
    return Write(slices, Gather(buffers, slices), ec);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    return OrThrow([&](boost::beast::error_code& ec) { return write_some(buffers, ec); });
  }

 private:
  struct Slice {
    void* data;
    std::size_t size;
  };
  using Slices = std::array<Slice, 16>;

  // The system calls: at most `count` slices, one call's worth of bytes.
  std::size_t Read(const Slices& slices, int count, boost::beast::error_code& ec);
  std::size_t Write(const Slices& slices, int count, boost::beast::error_code& ec);

  template <class Buffers>
  static int Gather(const Buffers& buffers, Slices& slices) {
    int n = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && n < static_cast<int>(slices.size()); ++it) {
      auto b = *it;
      slices[n++] = {const_cast<void*>(static_cast<const void*>(b.data())), b.size()};
    }
    return n;
  }
  // The throwing forms that Beast's stream concepts also ask for.
  template <class Op>
  static std::size_t OrThrow(Op op) {
    boost::beast::error_code ec;
    auto n = op(ec);
    if (ec) throw boost::beast::system_error(ec);
    return n;
  }

  NativeSocket socket_;
  Clock::time_point deadline_ = Clock::now();
};

// Waits for the listener's next connection and hands its socket over, with
// Nagle's delay off and the peer's address ("ip:port") in `remote`.
NativeSocket AcceptConnection(boost::asio::ip::tcp::acceptor& listener, std::string& remote,
                              boost::system::error_code& ec);

// Shuts both directions of a connection down. Safe from another thread: the
// connection's blocked read or write ends within kWakeup.
void ShutdownSocket(NativeSocket socket);

// Closes a socket no DeadlineSocket has taken over.
void CloseSocket(NativeSocket socket);

// Wakes a thread blocked in the listener's accept, from another thread, so
// that it sees the server stopping.
void WakeAcceptor(boost::asio::ip::tcp::acceptor& listener);

}  // namespace http
