#include "http/answer.hpp"

#include <fmt/format.h>

#include <array>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <ctime>
#include <string>
#include <string_view>

#include "utils/time.hpp"

namespace http::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

namespace {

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

}  // namespace

bool WriteAnswer(Connection& connection, const Response& response, unsigned version, bool keepAlive, bool headMethod) {
  const std::string head = SerializeHead(response, version, keepAlive);
  const bool withBody = !headMethod && HasBody(response.status);
  const std::array<asio::const_buffer, 2> wire{asio::buffer(head),
                                               asio::buffer(withBody ? std::string_view(response.body) : "")};
  return connection.WritePaced(wire);
}

bool WriteContinue(Connection& connection, unsigned version) {
  const std::string cont = version == 10 ? "HTTP/1.0 100 Continue\r\n\r\n" : "HTTP/1.1 100 Continue\r\n\r\n";
  const asio::const_buffer wire = asio::buffer(cont);
  return connection.WritePaced({&wire, 1});
}

void Reject(Connection& connection, bhttp::status status, unsigned version) {
  bhttp::response<bhttp::string_body> out{status, version ? version : 11};
  out.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  out.set(bhttp::field::connection, "close");
  out.body() = std::string(bhttp::obsolete_reason(status));
  out.prepare_payload();
  DeadlineSocket& socket = connection.Socket();
  socket.ExpiresAfter(std::chrono::seconds(5));
  beast::error_code ec;
  bhttp::write(socket, out, ec);
  LingerClose(connection);
}

void LingerClose(Connection& connection) {
  DeadlineSocket& socket = connection.Socket();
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

}  // namespace http::server
