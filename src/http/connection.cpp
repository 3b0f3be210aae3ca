#include "http/connection.hpp"

#include <algorithm>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/http/error.hpp>
#include <string_view>

namespace http::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

namespace {

// The bytes a connection may hold buffered that are not body: the head, a
// chunk line or the trailer, and one read beyond them.
std::size_t BufferLimit(const ServerOptions& o) { return o.headerLimit + std::size_t{64} * 1024; }

// Whether a raw head folds a field onto the next line (obs-fold) or starts a
// line with white space: readers differ in how they join such lines, so the
// request is refused (RFC 9112 §5.2).
bool Folded(std::string_view head) {
  for (auto at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size(); at = head.find('\n', at + 1))
    if (head[at + 1] == ' ' || head[at + 1] == '\t') return true;
  return false;
}

// Whether `bytes` hold a line feed without a carriage return just before
// it. The byte before the first was a chunk's data or ended a whole line,
// never a lone CR, so a line feed first is bare too.
bool BareLineFeed(std::string_view bytes) {
  for (auto at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1))
    if (at == 0 || bytes[at - 1] != '\r') return true;
  return false;
}

// Reads and parses until the parser moves on, as Beast's read_some does;
// the bytes it took. In chunked framing, what the parser leaves buffered
// while it waits is a chunk line, the CRLF after a chunk's data or the
// trailer, whose lines all end in CRLF: a bare LF there fails at once
// (error::bad_line_ending), not when a CRLF comes later, if ever.
std::size_t ReadSome(DeadlineSocket& socket, beast::flat_buffer& buffer, RequestParser& parser, beast::error_code& ec) {
  for (;;) {
    if (buffer.size() > 0) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec != bhttp::error::need_more) return used;
      ec = {};
      const auto rest = buffer.data();
      if (parser.chunked() && BareLineFeed({static_cast<const char*>(rest.data()), rest.size()})) {
        ec = bhttp::error::bad_line_ending;
        return used;
      }
    }
    const std::size_t room = std::min<std::size_t>(buffer.max_size() - buffer.size(), 65536);
    if (room == 0) {
      ec = bhttp::error::buffer_overflow;
      return 0;
    }
    const std::size_t n = socket.read_some(buffer.prepare(room), ec);
    if (ec) return 0;
    buffer.commit(n);
  }
}

// One body read or answer write of a connection, held to the pace
// ServerOptions sets: each read or write moves bytes within `bodyStall`, the
// whole is done within `bodyTimeout`, and from `bodyRateWindow` on it must
// have averaged its pace, the minimum or what brings `length` within the
// body time when that is more (nobody holds a connection by announcing a
// large body and trickling it, or by not taking its answer). While it lasts
// it is listed in `transfers`, where the acceptor finds it when it falls
// behind (see Listener::MakeRoom). Owned by the connection's thread.
class Pacer {
 public:
  Pacer(State& state, NativeSocket fd, const Slot& slot, std::uint64_t length, bool answer)
      : state_(state), fd_(fd), slot_(slot), started_(Clock::now()), end_(started_ + state.options.bodyTimeout) {
    const ServerOptions& o = state.options;
    pace_ = std::max(static_cast<double>(o.minBodyRate),
                     static_cast<double>(length) / std::chrono::duration<double>(o.bodyTimeout).count());
    utils::Lock guard(state_.mutex);
    if (!Evicted()) state_.transfers[fd_] = {started_, 0, pace_, answer};
  }
  ~Pacer() {
    utils::Lock guard(state_.mutex);
    state_.transfers.erase(fd_);
  }
  Pacer(const Pacer&) = delete;
  Pacer& operator=(const Pacer&) = delete;

  // Whether the acceptor has evicted the connection.
  bool Evicted() const { return slot_.Evicted(); }
  // Sets the deadline of the next read or write; false, with `ec` a
  // timeout, when the transfer has fallen behind its pace past the window.
  bool Arm(DeadlineSocket& socket, beast::error_code& ec) const {
    const auto now = Clock::now();
    if (now - started_ >= state_.options.bodyRateWindow && Transfer{started_, moved_, pace_}.Lag(now) > 0) {
      ec = beast::error::timeout;
      return false;
    }
    socket.ExpiresAfter(std::min<Clock::duration>(state_.options.bodyStall, end_ - now));
    return true;
  }
  void Moved(std::size_t bytes) {
    moved_ += bytes;
    utils::Lock guard(state_.mutex);
    if (auto it = state_.transfers.find(fd_); it != state_.transfers.end()) it->second.moved = moved_;
  }

 private:
  State& state_;
  const NativeSocket fd_;
  const Slot& slot_;
  const Clock::time_point started_, end_;
  double pace_ = 0;
  std::uint64_t moved_ = 0;
};

}  // namespace

Connection::Connection(State& state, NativeSocket fd, Slot& slot)
    : state_(state), fd_(fd), slot_(slot), socket_(fd), leave_{state, fd}, buffer_(BufferLimit(state.options)) {}

void Connection::ReadHead(RequestParser& parser, beast::error_code& ec) {
  for (;;) {
    if (buffer_.size() > 0) {
      const auto bytes = buffer_.data();
      const std::size_t used = parser.put(bytes, ec);
      if (!ec && parser.is_header_done() && Folded({static_cast<const char*>(bytes.data()), used}))
        ec = bhttp::error::bad_field;
      buffer_.consume(used);
      if (ec == bhttp::error::need_more) ec = {};
      else if (ec || parser.is_header_done()) return;
    }
    const std::size_t room = std::min<std::size_t>(buffer_.max_size() - buffer_.size(), 65536);
    if (room == 0) {
      ec = bhttp::error::buffer_overflow;
      return;
    }
    const std::size_t n = socket_.read_some(buffer_.prepare(room), ec);
    if (ec) return;
    buffer_.commit(n);
  }
}

bool Connection::ReadBody(std::uint64_t length, RequestParser& parser, beast::error_code& ec) {
  Pacer pacer(state_, fd_, slot_, length, false);
  if (pacer.Evicted()) return false;
  while (!parser.is_done() && pacer.Arm(socket_, ec)) {
    pacer.Moved(ReadSome(socket_, buffer_, parser, ec));
    if (ec) break;
  }
  return !pacer.Evicted();
}

bool Connection::WritePaced(std::span<const asio::const_buffer> wire) {
  beast::buffers_suffix<std::span<const asio::const_buffer>> rest(wire);
  Pacer pacer(state_, fd_, slot_, beast::buffer_bytes(wire), true);
  beast::error_code ec;
  while (!pacer.Evicted() && beast::buffer_bytes(rest) > 0 && pacer.Arm(socket_, ec)) {
    const std::size_t n = socket_.write_some(rest, ec);
    if (ec) return false;
    rest.consume(n);
    if (beast::buffer_bytes(rest) > 0) pacer.Moved(n);  // most answers go in one call
  }
  return !pacer.Evicted() && beast::buffer_bytes(rest) == 0;
}

}  // namespace http::server
