#pragma once
// One accepted connection, owned by its thread (http/request_loop): the
// socket, the buffer of bytes read ahead, and the connection's slot in the
// server's table, which it leaves when it ends, before the socket closes the
// descriptor (which may then be reused). It reads a request's head and body
// and writes bytes; the caller sets the deadline of the head, a body and an
// answer keep the pace ServerOptions sets (see ReadBody). The acceptor may
// evict the connection at any time: its socket is then shut down, and the
// reads and writes here end.
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <span>

#include "http/deadline_socket.hpp"
#include "http/request_parser.hpp"
#include "http/server_state.hpp"

namespace http::server {

class Connection {
 public:
  // Takes the socket over; `slot` is the connection's in `state`.
  Connection(State& state, NativeSocket fd, Slot& slot);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  DeadlineSocket& Socket() { return socket_; }
  boost::beast::flat_buffer& Buffer() { return buffer_; }
  // See Slot::SetWaiting.
  bool SetWaiting(bool waiting) { return slot_.SetWaiting(waiting); }

  // Reads until the parser has the whole head, as Beast's read_header does,
  // under the deadline the caller set. A head that folds a field onto the
  // next line, or starts a line with white space, fails with
  // error::bad_field: readers differ in how they join such lines.
  void ReadHead(RequestParser& parser, boost::beast::error_code& ec);
  // Reads the rest of the body (`length` as declared, 0 when chunked) at the
  // pace ServerOptions asks for; `ec` says why it stopped early. In chunked
  // framing a bare line feed outside a chunk's data fails at once
  // (error::bad_line_ending). False when the acceptor evicted the connection
  // meanwhile.
  bool ReadBody(std::uint64_t length, RequestParser& parser, boost::beast::error_code& ec);
  // Writes `wire` whole at the pace of a body; false when it stopped early:
  // the peer went, fell behind, or the acceptor evicted the connection.
  bool WritePaced(std::span<const boost::asio::const_buffer> wire);

 private:
  // Leaves the table; declared after the socket, so it runs before the
  // socket closes the descriptor.
  struct Leave {
    State& state;
    NativeSocket fd;
    ~Leave() { state.Forget(fd); }
  };

  State& state_;
  const NativeSocket fd_;
  Slot& slot_;
  DeadlineSocket socket_;
  Leave leave_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace http::server
