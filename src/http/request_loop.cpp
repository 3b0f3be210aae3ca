#include "http/request_loop.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <optional>

#include "http/answer.hpp"
#include "http/connection.hpp"
#include "http/framing.hpp"
#include "http/memory_budget.hpp"
#include "http/request_parser.hpp"
#include "http/url.hpp"

namespace http::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

namespace {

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

// Serves requests one after another until the connection is to close.
void ServeRequests(State& state, Connection& connection, const std::string& remote) {
  const ServerOptions& o = state.options;
  beast::flat_buffer& buffer = connection.Buffer();
  DeadlineSocket& socket = connection.Socket();
  for (;;) {
    if (!connection.SetWaiting(true)) return;
    if (buffer.size() == 0) {  // wait for the next request, at most the idle time
      socket.ExpiresAfter(o.idleTimeout);
      beast::error_code ec;
      std::size_t n = socket.read_some(buffer.prepare(16384), ec);
      if (ec) return;
      buffer.commit(n);
    }
    Reservation reserved(state, buffer);
    RequestParser parser(o.headerLimit, [&](std::size_t bytes) { return reserved.Cover(bytes); });
    parser.body_limit(o.bodyLimit);
    beast::error_code ec;
    socket.ExpiresAfter(o.headerTimeout);
    connection.ReadHead(parser, ec);
    reserved.CoverHead(parser.HeadBytes());
    if (!connection.SetWaiting(false)) return;
    const unsigned version = parser.head().version();
    // A refused request's unread bytes are never read: the connection closes.
    auto refuse = [&](bhttp::status status) {
      buffer.clear();
      Reject(connection, status, version);
    };
    if (!ec && !SoundFraming(parser.head())) return refuse(bhttp::status::bad_request);
    // A method the parser does not name (a lower-case or invented one) is
    // not implemented here; strict readers refuse it too.
    if (!ec && parser.head().method() == bhttp::verb::unknown) return refuse(bhttp::status::not_implemented);
    const RouteTable& table = *state.router.Table();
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
        if (WriteAnswer(connection, *refusal, version, false, false)) LingerClose(connection);
        return;
      }
      if (beast::iequals(parser.head()[bhttp::field::expect], "100-continue") && !WriteContinue(connection, version))
        return;
    }
    if (!ec && !parser.is_done() && !connection.ReadBody(parser.content_length().value_or(0), parser, ec)) return;
    reserved.CoverHead(parser.HeadBytes());  // with the trailer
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

    const bool written = WriteAnswer(connection, response, version, keepAlive, headMethod);
    // The request's memory is free once its answer is out: hand back its
    // share of the budget before lingering on a closing connection.
    request = {};
    response = {};
    parser.head() = {};
    reserved.Release();
    if (!written) return;
    if (!keepAlive) return LingerClose(connection);
  }
}

}  // namespace

void ServeConnection(State& state, NativeSocket fd, Slot& slot, const std::string& remote) {
  Connection connection(state, fd, slot);
  try {
    ServeRequests(state, connection, remote);
  } catch (...) {
    // Whatever the reading or writing of one connection throws (the parser
    // or the body's storage running out of memory) ends that connection
    // alone: its socket closes, the process and the others go on.
  }
}

}  // namespace http::server
