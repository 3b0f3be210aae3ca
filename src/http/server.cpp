#include "http/server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "http/deadline_socket.hpp"
#include "http/framing.hpp"
#include "http/request_parser.hpp"
#include "http/url.hpp"
#include "utils/mutex.hpp"
#include "utils/time.hpp"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

struct Server::Impl {
  Impl(Router& router, ServerOptions options) : router(router), options(options) {}
  Router& router;
  ServerOptions options;
  asio::io_context acceptContext{1};
  tcp::acceptor acceptor{acceptContext};

  // Guards the members below. The acceptor thread adds connections, each
  // connection thread removes its own, and Shutdown waits on `idle` until
  // none is left; nobody holds it while doing I/O.
  utils::Mutex mutex;
  std::condition_variable_any idle;
  // Whether an open connection waits for its next request (idle, or still
  // sending its header) and since when, is busy, or has been evicted; at the
  // cap the acceptor closes the longest-waiting one to make room, so idle or
  // trickling clients cannot lock everyone else out. The connection's thread
  // moves it between waiting and busy and the acceptor from waiting to
  // evicted, each with one compare-and-swap, so a busy connection is never
  // evicted for waiting and a request costs no lock here. The slot lives
  // while the connection is in `openSockets`, which its own thread leaves.
  struct Slot {
    static constexpr std::int64_t kBusy = 0, kEvicted = -1;  // else: waiting since, steady nanoseconds
    std::atomic<std::int64_t> state{kBusy};
  };
  std::map<NativeSocket, std::unique_ptr<Slot>> openSockets LNV_GUARDED_BY(mutex);
  bool stopping LNV_GUARDED_BY(mutex) = false;
  // Connections reading a body or writing an answer: when it began, the
  // bytes moved so far and the pace it must average. One behind its pace is
  // evictable like a waiting one.
  struct Transfer {
    std::chrono::steady_clock::time_point started;
    std::uint64_t moved = 0;
    double pace = 0;      // bytes a second it must average
    bool answer = false;  // writing an answer, else reading a body
  };
  std::map<NativeSocket, Transfer> transfers LNV_GUARDED_BY(mutex);
  std::size_t evicted LNV_GUARDED_BY(mutex) = 0;        // shut down by the acceptor, thread not yet gone
  std::size_t inFlight LNV_GUARDED_BY(mutex) = 0;       // bytes of the memory budget held by requests
  std::size_t largeInFlight LNV_GUARDED_BY(mutex) = 0;  // of those, shares of a mebibyte or more
};

namespace {

using Clock = std::chrono::steady_clock;

// The Date header, formatted once per second per thread.
const std::string& HttpDate() {
  thread_local std::time_t last = 0;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != last) {
    static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // from 1970-01-01
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto c = utils::ToCivil(now);
    text = fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", kDays[(now / 86400) % 7], c.day, kMonths[c.month - 1],
                       c.year, c.hour, c.minute, c.second);
    last = now;
  }
  return text;
}

bool HasBody(int status) { return status / 100 != 1 && status != 204 && status != 304; }

// Appends `text` without CR, LF or NUL, so no header can split the head.
void AppendField(std::string& out, std::string_view text) {
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
}

// The status line and header block of an answer, ending in the blank line:
// the handler's headers, then Date, Content-Length (except where the status
// forbids a body) and Connection when it differs from the version's default.
std::string SerializeHead(const Response& response, unsigned version, bool keepAlive) {
  std::string head;
  head.reserve(512 + response.headers.All().size() * 64);
  head += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  head += std::to_string(response.status);
  head += ' ';
  head += bhttp::obsolete_reason(static_cast<bhttp::status>(response.status));
  head += "\r\n";
  for (const auto& [name, value] : response.headers.All()) {
    if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Connection")) continue;
    AppendField(head, name);
    head += ": ";
    AppendField(head, value);
    head += "\r\n";
  }
  if (!response.headers.Has("Date")) head += "Date: " + HttpDate() + "\r\n";
  if (HasBody(response.status)) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  if (!keepAlive && version >= 11) head += "Connection: close\r\n";
  if (keepAlive && version < 11) head += "Connection: keep-alive\r\n";
  head += "\r\n";
  return head;
}

// After an answer that ends the connection: stop sending, then read and drop
// what the client still sends for a short while so that closing does not
// reset the connection before the client has read the answer.
void LingerClose(DeadlineSocket& socket) {
  socket.ShutdownSend();
  socket.ExpiresAfter(std::chrono::seconds(1));
  std::array<char, 16384> sink;
  for (std::size_t drained = 0; drained < (1u << 20);) {
    beast::error_code ec;
    std::size_t n = socket.read_some(asio::buffer(sink), ec);
    if (ec) break;
    drained += n;
  }
}

void Reject(DeadlineSocket& socket, bhttp::status status, unsigned version) {
  bhttp::response<bhttp::string_body> out{status, version ? version : 11};
  out.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  out.set(bhttp::field::connection, "close");
  out.body() = std::string(bhttp::obsolete_reason(status));
  out.prepare_payload();
  socket.ExpiresAfter(std::chrono::seconds(5));
  beast::error_code ec;
  bhttp::write(socket, out, ec);
  LingerClose(socket);
}

// Maps a read failure to the answer it deserves; nullopt means just close.
// A buffer that overflows held something other than body bytes (a chunk
// line or trailer fields) beyond the head's limit.
std::optional<bhttp::status> RejectionFor(const beast::error_code& ec) {
  if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
    return bhttp::status::request_header_fields_too_large;
  if (ec == bhttp::error::body_limit) return bhttp::status::payload_too_large;
  if (ec == boost::system::errc::not_enough_memory) return bhttp::status::service_unavailable;
  if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
      ec == bhttp::error::partial_message || ec.category() == beast::system_category())
    return std::nullopt;
  return bhttp::status::bad_request;
}

std::optional<std::size_t> BodyLimitOf(const RouteTable& table, const RequestParser::Head& head) {
  const std::string_view target = head.target();
  const auto raw = target.substr(0, target.find('?'));
  const auto path = PercentDecode(raw, false);
  return table.BodyLimit(std::string(head.method_string()), path ? *path : std::string(raw));
}

Request ToRequest(const RequestParser::Head& head, std::string& body, const std::string& remote, bool& ok) {
  Request req;
  req.method = std::string(head.method_string());
  req.target = std::string(head.target());
  auto q = req.target.find('?');
  auto path = PercentDecode(std::string_view(req.target).substr(0, q), false);
  ok = path.has_value();  // the target's form is checked with the framing
  if (path) req.path = std::move(*path);
  if (q != std::string::npos) req.rawQuery = req.target.substr(q + 1);
  for (const auto& field : head) req.headers.Add(std::string(field.name_string()), std::string(field.value()));
  req.body = std::move(body);  // uploads may be large: moved, never copied
  req.remoteAddress = remote;
  return req;
}

// The answer of the route's head checks when they refuse the request; none
// when they let it through. A check that throws refuses it too (an empty
// 500).
std::optional<Response> Screen(const RouteTable& table, const RequestParser::Head& head, const std::string& remote) {
  bool ok = true;
  std::string noBody;
  Request request = ToRequest(head, noBody, remote, ok);
  if (!ok) return std::nullopt;  // answered 400 once the body is in
  Response refusal;
  try {
    if (table.Admits(request, refusal)) return std::nullopt;
  } catch (...) {
    return Response{.status = 500};
  }
  return refusal;
}

// Removes the connection from the open set; declared after the socket so it
// runs before the socket closes the descriptor, which may then be reused.
struct Forget {
  Server::Impl& impl;
  NativeSocket fd;
  ~Forget() {
    utils::Lock guard(impl.mutex);
    if (auto open = impl.openSockets.find(fd); open != impl.openSockets.end()) {
      if (open->second->state.load() == Server::Impl::Slot::kEvicted) --impl.evicted;
      impl.openSockets.erase(open);
    }
    impl.transfers.erase(fd);
    if (impl.openSockets.empty()) impl.idle.notify_all();
  }
};

std::int64_t SteadyNanos(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Marks the connection as waiting for a request (evictable) or busy. False
// when the acceptor has evicted it meanwhile: a request whose header arrived
// just before the eviction is then not served (its answer could not be
// written, and a client that sends it again would be charged twice).
bool SetWaiting(Server::Impl::Slot& slot, bool waiting) {
  using Slot = Server::Impl::Slot;
  auto state = slot.state.load();
  const std::int64_t next = waiting ? std::max<std::int64_t>(SteadyNanos(Clock::now()), 1) : Slot::kBusy;
  // Only the acceptor changes the state meanwhile, and only to evicted.
  while (state != Slot::kEvicted)
    if (slot.state.compare_exchange_weak(state, next)) return true;
  return false;
}

// Seconds a transfer is behind its pace: how long it would take to catch up
// at the pace it must average. Zero or less while it keeps up.
double Lag(const Server::Impl::Transfer& transfer, Clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - transfer.started).count();
  return elapsed - static_cast<double>(transfer.moved) / transfer.pace;
}

// At the cap: shuts down the connection that is furthest behind (one waiting
// for its next request is behind by how long it has waited, a body being
// read or an answer being written by its lag), whatever its age, so that
// stalled clients never lock a new one out; its thread then ends. Answers
// whether there is room for one more.
bool MakeRoom(Server::Impl& impl) LNV_REQUIRES(impl.mutex) {
  using Slot = Server::Impl::Slot;
  if (impl.openSockets.size() - impl.evicted < impl.options.maxConnections) return true;
  if (impl.openSockets.size() >= 2 * impl.options.maxConnections) return false;
  // A waiting connection may turn busy while it is chosen: then choose again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::optional<NativeSocket> victim;
    std::int64_t victimState = Slot::kBusy;  // what it was when chosen; busy for a transfer
    double worst = 0;
    const auto now = Clock::now();
    for (const auto& [fd, slot] : impl.openSockets) {
      const auto since = slot->state.load();
      const double behind = static_cast<double>(SteadyNanos(now) - since) / 1e9;
      if (since > 0 && behind > worst) victim = fd, victimState = since, worst = behind;
    }
    for (const auto& [fd, transfer] : impl.transfers)
      if (const double lag = Lag(transfer, now); lag > worst) victim = fd, victimState = Slot::kBusy, worst = lag;
    if (!victim) return false;
    auto& slot = *impl.openSockets.at(*victim);
    // A transfer behind its pace goes whatever its connection does; a
    // waiting connection only if it still waits.
    const bool evicted = victimState == Slot::kBusy ? slot.state.exchange(Slot::kEvicted) != Slot::kEvicted
                                                    : slot.state.compare_exchange_strong(victimState, Slot::kEvicted);
    if (!evicted) continue;
    ShutdownSocket(*victim);
    ++impl.evicted;
    impl.transfers.erase(*victim);
    return true;
  }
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
// behind (see MakeRoom). Owned by the connection's thread.
class Pacer {
 public:
  Pacer(Server::Impl& impl, NativeSocket fd, const Server::Impl::Slot& slot, std::uint64_t length, bool answer)
      : impl_(impl), fd_(fd), slot_(slot), started_(Clock::now()), end_(started_ + impl.options.bodyTimeout) {
    const ServerOptions& o = impl.options;
    pace_ = std::max(static_cast<double>(o.minBodyRate),
                     static_cast<double>(length) / std::chrono::duration<double>(o.bodyTimeout).count());
    utils::Lock guard(impl_.mutex);
    if (!Evicted()) impl_.transfers[fd_] = {started_, 0, pace_, answer};
  }
  ~Pacer() {
    utils::Lock guard(impl_.mutex);
    impl_.transfers.erase(fd_);
  }
  Pacer(const Pacer&) = delete;
  Pacer& operator=(const Pacer&) = delete;

  // Whether the acceptor has evicted the connection.
  bool Evicted() const { return slot_.state.load() == Server::Impl::Slot::kEvicted; }
  // Sets the deadline of the next read or write; false, with `ec` a
  // timeout, when the transfer has fallen behind its pace past the window.
  bool Arm(DeadlineSocket& socket, beast::error_code& ec) const {
    const auto now = Clock::now();
    if (now - started_ >= impl_.options.bodyRateWindow && Lag({started_, moved_, pace_}, now) > 0) {
      ec = beast::error::timeout;
      return false;
    }
    socket.ExpiresAfter(std::min<Clock::duration>(impl_.options.bodyStall, end_ - now));
    return true;
  }
  void Moved(std::size_t bytes) {
    moved_ += bytes;
    utils::Lock guard(impl_.mutex);
    if (auto it = impl_.transfers.find(fd_); it != impl_.transfers.end()) it->second.moved = moved_;
  }

 private:
  Server::Impl& impl_;
  const NativeSocket fd_;
  const Server::Impl::Slot& slot_;
  const Clock::time_point started_, end_;
  double pace_ = 0;
  std::uint64_t moved_ = 0;
};

// Reads the rest of the body (`length` as declared, 0 when chunked) at the
// pace ServerOptions asks for; `ec` says why it stopped early. False when the
// acceptor evicted the connection meanwhile.
bool ReadBody(Server::Impl& impl, NativeSocket fd, const Server::Impl::Slot& slot, std::uint64_t length,
              DeadlineSocket& socket, beast::flat_buffer& buffer, RequestParser& parser, beast::error_code& ec) {
  Pacer pacer(impl, fd, slot, length, false);
  if (pacer.Evicted()) return false;
  while (!parser.is_done() && pacer.Arm(socket, ec)) {
    pacer.Moved(ReadSome(socket, buffer, parser, ec));
    if (ec) break;
  }
  return !pacer.Evicted();
}

// Writes `wire` whole at the pace of a body (see Pacer); false when it
// stopped early: the peer went, fell behind, or the acceptor evicted the
// connection.
template <class Buffers>
bool WritePaced(Server::Impl& impl, NativeSocket fd, const Server::Impl::Slot& slot, DeadlineSocket& socket,
                const Buffers& wire) {
  beast::buffers_suffix<Buffers> rest(wire);
  Pacer pacer(impl, fd, slot, beast::buffer_bytes(wire), true);
  beast::error_code ec;
  while (!pacer.Evicted() && beast::buffer_bytes(rest) > 0 && pacer.Arm(socket, ec)) {
    const std::size_t n = socket.write_some(rest, ec);
    if (ec) return false;
    rest.consume(n);
    if (beast::buffer_bytes(rest) > 0) pacer.Moved(n);  // most answers go in one call
  }
  return !pacer.Evicted() && beast::buffer_bytes(rest) == 0;
}

// Writes an answer; false when the connection is to close without more.
bool WriteAnswer(Server::Impl& impl, NativeSocket fd, const Server::Impl::Slot& slot, DeadlineSocket& socket,
                 const Response& response, unsigned version, bool keepAlive, bool headMethod) {
  const std::string head = SerializeHead(response, version, keepAlive);
  const bool withBody = !headMethod && HasBody(response.status);
  const std::array<asio::const_buffer, 2> wire{asio::buffer(head),
                                               asio::buffer(withBody ? std::string_view(response.body) : "")};
  return WritePaced(impl, fd, slot, socket, wire);
}

// The share of the memory budget one request holds, from the first byte of
// its body until its answer is written: kFactor times the body's storage
// (the body, its parsed document, what a handler decodes from it), grown as
// the body arrives (see ServerOptions::memoryBudget). A request is large
// with a share of kTrimAbove or a head of kLargeHead bytes (a head's many
// small fields cost many times their bytes on the heap); the connection's
// buffer, grown for such a head, shrinks to what it holds when it ends.
class Reservation {
 public:
  static constexpr std::size_t kFactor = 3;
  static constexpr std::size_t kTrimAbove = 1 << 20;
  static constexpr std::size_t kLargeHead = 32 * 1024;

  Reservation(Server::Impl& impl, beast::flat_buffer& buffer) : impl_(impl), buffer_(buffer) {}
  ~Reservation() { Release(); }
  // Grows the share to cover `body` bytes of storage; false, the share
  // unchanged, when the budget has no room for it.
  bool Cover(std::size_t body) {
    const std::size_t bytes = kFactor * body;
    utils::Lock guard(impl_.mutex);
    if (bytes <= bytes_) return true;
    if (impl_.inFlight + (bytes - bytes_) > impl_.options.memoryBudget) return false;
    impl_.inFlight += bytes - bytes_;
    if (bytes >= kTrimAbove) MarkLarge();
    bytes_ = bytes;
    return true;
  }
  // Notes the request's head (and trailer) of `bytes`.
  void CoverHead(std::size_t bytes) {
    if (bytes < kLargeHead) return;
    utils::Lock guard(impl_.mutex);
    MarkLarge();
  }
  // Hands the share back. When the last large request goes (small ones may
  // still run), the heap is trimmed.
  void Release() {
    if (bytes_ == 0 && !large_) return;
    if (large_) buffer_.shrink_to_fit();
    bool lastLarge = false;
    {
      utils::Lock guard(impl_.mutex);
      impl_.inFlight -= bytes_;
      if (large_) lastLarge = --impl_.largeInFlight == 0;
    }
    if (lastLarge) impl_.options.releaseFreeMemory();
    bytes_ = 0;
    large_ = false;
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

 private:
  void MarkLarge() LNV_REQUIRES(impl_.mutex) {
    if (!large_) ++impl_.largeInFlight;
    large_ = true;
  }

  Server::Impl& impl_;
  beast::flat_buffer& buffer_;  // the connection's
  std::size_t bytes_ = 0;
  bool large_ = false;
};

// Whether a raw head folds a field onto the next line (obs-fold) or starts a
// line with white space: readers differ in how they join such lines, so the
// request is refused (RFC 9112 §5.2).
bool Folded(std::string_view head) {
  for (auto at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size(); at = head.find('\n', at + 1))
    if (head[at + 1] == ' ' || head[at + 1] == '\t') return true;
  return false;
}

// Reads until the parser has the whole head, as Beast's read_header does,
// looking at the raw head before it leaves the buffer (see Folded: such a
// head fails with error::bad_field).
void ReadHead(DeadlineSocket& socket, beast::flat_buffer& buffer, RequestParser& parser, beast::error_code& ec) {
  for (;;) {
    if (buffer.size() > 0) {
      const auto bytes = buffer.data();
      const std::size_t used = parser.put(bytes, ec);
      if (!ec && parser.is_header_done() && Folded({static_cast<const char*>(bytes.data()), used}))
        ec = bhttp::error::bad_field;
      buffer.consume(used);
      if (ec == bhttp::error::need_more) ec = {};
      else if (ec || parser.is_header_done()) return;
    }
    const std::size_t room = std::min<std::size_t>(buffer.max_size() - buffer.size(), 65536);
    if (room == 0) {
      ec = bhttp::error::buffer_overflow;
      return;
    }
    const std::size_t n = socket.read_some(buffer.prepare(room), ec);
    if (ec) return;
    buffer.commit(n);
  }
}

// The bytes a connection may hold buffered that are not body: the head, a
// chunk line or the trailer, and one read beyond them.
std::size_t BufferLimit(const ServerOptions& o) { return o.headerLimit + 64 * 1024; }

// Serves requests one after another until the connection is to close.
void ServeRequests(Server::Impl& impl, NativeSocket fd, Server::Impl::Slot& slot, DeadlineSocket& socket,
                   const std::string& remote) {
  const ServerOptions& o = impl.options;
  beast::flat_buffer buffer(BufferLimit(o));
  for (;;) {
    if (!SetWaiting(slot, true)) return;
    if (buffer.size() == 0) {  // wait for the next request, at most the idle time
      socket.ExpiresAfter(o.idleTimeout);
      beast::error_code ec;
      std::size_t n = socket.read_some(buffer.prepare(16384), ec);
      if (ec) return;
      buffer.commit(n);
    }
    Reservation reserved(impl, buffer);
    RequestParser parser(o.headerLimit, [&](std::size_t bytes) { return reserved.Cover(bytes); });
    parser.body_limit(o.bodyLimit);
    beast::error_code ec;
    socket.ExpiresAfter(o.headerTimeout);
    ReadHead(socket, buffer, parser, ec);
    reserved.CoverHead(parser.headBytes());
    if (!SetWaiting(slot, false)) return;
    const unsigned version = parser.head().version();
    // A refused request's unread bytes are never read: the connection closes.
    auto refuse = [&](bhttp::status status) {
      buffer.clear();
      Reject(socket, status, version);
    };
    if (!ec && !SoundFraming(parser.head())) return refuse(bhttp::status::bad_request);
    // A method the parser does not name (a lower-case or invented one) is
    // not implemented here; strict readers refuse it too.
    if (!ec && parser.head().method() == bhttp::verb::unknown) return refuse(bhttp::status::not_implemented);
    const RouteTable& table = *impl.router.Table();
    if (!ec) {
      // The route's own limit, known from the header: a declared length
      // beyond it is refused before any of the body is read.
      const auto limit = BodyLimitOf(table, parser.head()).value_or(o.bodyLimit);
      if (parser.content_length() && *parser.content_length() > limit) return refuse(bhttp::status::payload_too_large);
      parser.body_limit(limit);
      // The route's head checks: a refused request is answered before any
      // of its body is read, and its connection closed (the unread body
      // ends keep-alive).
      if (auto refusal = Screen(table, parser.head(), remote)) {
        if (WriteAnswer(impl, fd, slot, socket, *refusal, version, false, false)) LingerClose(socket);
        return;
      }
      if (beast::iequals(parser.head()[bhttp::field::expect], "100-continue")) {
        const std::string cont = version == 10 ? "HTTP/1.0 100 Continue\r\n\r\n" : "HTTP/1.1 100 Continue\r\n\r\n";
        if (!WritePaced(impl, fd, slot, socket, asio::buffer(cont))) return;
      }
    }
    if (!ec && !parser.is_done() &&
        !ReadBody(impl, fd, slot, parser.content_length().value_or(0), socket, buffer, parser, ec))
      return;
    reserved.CoverHead(parser.headBytes());  // with the trailer
    if (ec) {
      if (auto status = RejectionFor(ec)) refuse(*status);
      return;
    }
    bool ok = true;
    const bool keepAlive = parser.keep_alive();
    const bool headMethod = parser.head().method() == bhttp::verb::head;
    Request request = ToRequest(parser.head(), parser.body(), remote, ok);
    if (!ok) return refuse(bhttp::status::bad_request);

    Response response;
    bool aborted = false;
    try {
      table.Serve(request, response, aborted);
    } catch (...) {
      aborted = true;  // a failed handler ends its request without an answer
    }
    if (aborted) return;

    const bool written = WriteAnswer(impl, fd, slot, socket, response, version, keepAlive, headMethod);
    // The request's memory is free once its answer is out: hand back its
    // share of the budget before lingering on a closing connection.
    request = {};
    response = {};
    parser.head() = {};
    reserved.Release();
    if (!written) return;
    if (!keepAlive) return LingerClose(socket);
  }
}

void ServeConnection(Server::Impl& impl, NativeSocket fd, Server::Impl::Slot& slot, const std::string& remote) {
  DeadlineSocket socket(fd);
  Forget forget{impl, fd};
  try {
    ServeRequests(impl, fd, slot, socket, remote);
  } catch (...) {
    // Whatever the reading or writing of one connection throws (the parser
    // or the body's storage running out of memory) ends that connection
    // alone: its socket closes, the process and the others go on.
  }
}

}  // namespace

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::Load Server::CurrentLoad() const {
  utils::Lock hold(impl_->mutex);
  std::size_t waiting = 0, answers = 0;
  for (const auto& [fd, slot] : impl_->openSockets) waiting += slot->state.load() > 0;
  for (const auto& [fd, transfer] : impl_->transfers) answers += transfer.answer;
  return {impl_->openSockets.size() - impl_->evicted, waiting, impl_->transfers.size() - answers, answers,
          impl_->inFlight};
}

Server::~Server() { Shutdown(); }

utils::Result<std::unique_ptr<Server>> Server::Listen(const std::string& address, int port, Router& router,
                                                      ServerOptions options) {
  std::string where = address + ":" + std::to_string(port);
  if (port < 0 || port > 65535) return utils::Error{"listen tcp: address " + std::to_string(port) + ": invalid port"};
  auto impl = std::make_unique<Impl>(router, options);
  beast::error_code ec;
  auto ip = asio::ip::make_address(address, ec);
  if (ec) return utils::Error{"listen tcp " + where + ": " + ec.message()};
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  auto& acceptor = impl->acceptor;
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
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::string Server::Address() const {
  beast::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

int Server::Port() const {
  beast::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

utils::Status Server::Serve() {
  Impl& impl = *impl_;
  for (;;) {
    beast::error_code ec;
    std::string remote;
    NativeSocket fd = AcceptConnection(impl.acceptor, remote, ec);
    utils::Lock lock(impl.mutex);
    if (impl.stopping) {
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
    if (!MakeRoom(impl)) {
      lock.unlock();
      CloseSocket(fd);  // over the cap: closed unanswered
      continue;
    }
    auto& slot = *impl.openSockets.emplace(fd, std::make_unique<Server::Impl::Slot>()).first->second;
    lock.unlock();
    try {
      std::thread([&impl, fd, &slot, remote = std::move(remote)] { ServeConnection(impl, fd, slot, remote); }).detach();
    } catch (const std::system_error&) {
      utils::Lock guard(impl.mutex);
      impl.openSockets.erase(fd);
      CloseSocket(fd);
    }
  }
}

void Server::Shutdown() {
  Impl& impl = *impl_;
  utils::Lock lock(impl.mutex);
  const bool first = !impl.stopping;
  if (first) {
    impl.stopping = true;
    // Safe from this thread: it wakes every connection thread's pending read.
    for (const auto& [fd, slot] : impl.openSockets) ShutdownSocket(fd);
  }
  // Waking the accept may connect to the listener: not under the lock the
  // connection threads need.
  lock.unlock();
  if (first) WakeAcceptor(impl.acceptor);
  lock.lock();
  impl.idle.wait(lock, [&]() LNV_REQUIRES(impl.mutex) { return impl.openSockets.empty(); });
}

bool PortInUse(int port, std::chrono::milliseconds limit) {
  if (port <= 0 || port > 65535) return false;
  asio::io_context ioc;
  tcp::socket socket(ioc);
  bool connected = false;
  socket.async_connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)},
                       [&](beast::error_code ec) { connected = !ec; });
  ioc.run_for(limit);
  return connected;
}

}  // namespace http
