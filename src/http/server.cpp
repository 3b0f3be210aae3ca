#include "http/server.hpp"

#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "http/url.hpp"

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

  // Guards the three members below. The acceptor thread adds connections,
  // each connection thread removes its own, and Shutdown waits on `idle`
  // until none is left; nobody holds it while doing I/O.
  std::mutex mutex;
  std::condition_variable idle;
  std::set<int> openSockets;
  bool stopping = false;
};

namespace {

// Runs one asynchronous operation to completion on the connection's private
// io_context. The stream's expiry, set before, bounds its duration.
template <class Start>
beast::error_code Run(asio::io_context& ioc, Start start, std::size_t* bytes = nullptr) {
  beast::error_code result = asio::error::operation_aborted;
  start([&](beast::error_code ec, std::size_t n) {
    result = ec;
    if (bytes) *bytes = n;
  });
  ioc.restart();
  ioc.run();
  return result;
}

std::string HttpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// After an answer that ends the connection: stop sending, then read and drop
// what the client still sends for a short while so that closing does not
// reset the connection before the client has read the answer.
void LingerClose(asio::io_context& ioc, beast::tcp_stream& stream) {
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.expires_after(std::chrono::seconds(1));
  std::array<char, 16384> sink;
  for (std::size_t drained = 0; drained < (1u << 20);) {
    std::size_t n = 0;
    if (Run(ioc, [&](auto done) { stream.async_read_some(asio::buffer(sink), done); }, &n)) break;
    drained += n;
  }
  stream.socket().close(ec);
}

void Reject(asio::io_context& ioc, beast::tcp_stream& stream, bhttp::status status, unsigned version) {
  bhttp::response<bhttp::string_body> out{status, version ? version : 11};
  out.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  out.set(bhttp::field::connection, "close");
  out.body() = std::string(bhttp::obsolete_reason(status));
  out.prepare_payload();
  stream.expires_after(std::chrono::seconds(5));
  Run(ioc, [&](auto done) { bhttp::async_write(stream, out, done); });
  LingerClose(ioc, stream);
}

// Maps a read failure to the answer it deserves; nullopt means just close.
std::optional<bhttp::status> RejectionFor(const beast::error_code& ec) {
  if (ec == bhttp::error::header_limit) return bhttp::status::request_header_fields_too_large;
  if (ec == bhttp::error::body_limit) return bhttp::status::payload_too_large;
  if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
      ec == asio::error::eof || ec == asio::error::connection_reset ||
      ec == asio::error::operation_aborted || ec == bhttp::error::partial_message ||
      ec.category() == asio::error::get_system_category())
    return std::nullopt;
  return bhttp::status::bad_request;
}

Request ToRequest(const bhttp::request<bhttp::string_body>& in, std::string remote, bool& ok) {
  Request req;
  req.method = std::string(in.method_string());
  req.target = std::string(in.target());
  auto q = req.target.find('?');
  auto path = PercentDecode(std::string_view(req.target).substr(0, q), false);
  ok = path.has_value() && !path->empty() && (*path)[0] == '/';
  if (path) req.path = std::move(*path);
  if (q != std::string::npos) req.rawQuery = req.target.substr(q + 1);
  for (const auto& field : in) req.headers.Add(std::string(field.name_string()), std::string(field.value()));
  req.body = in.body();
  req.remoteAddress = std::move(remote);
  return req;
}

// Removes the connection from the open set; declared after the stream so it
// runs before the stream closes the descriptor, which may then be reused.
struct Forget {
  Server::Impl& impl;
  int fd;
  ~Forget() {
    std::lock_guard guard(impl.mutex);
    impl.openSockets.erase(fd);
    if (impl.openSockets.empty()) impl.idle.notify_all();
  }
};

void ServeConnection(Server::Impl& impl, asio::io_context& ioc, tcp::socket socket) {
  const ServerOptions& o = impl.options;
  beast::error_code ignored;
  auto peer = socket.remote_endpoint(ignored);
  std::string remote = peer.address().to_string() + ":" + std::to_string(peer.port());
  int fd = socket.native_handle();
  beast::tcp_stream stream(std::move(socket));
  Forget forget{impl, fd};
  beast::flat_buffer buffer;
  for (;;) {
    if (buffer.size() == 0) {  // wait for the next request, at most the idle time
      stream.expires_after(o.idleTimeout);
      std::size_t n = 0;
      if (Run(ioc, [&](auto done) { stream.async_read_some(buffer.prepare(16384), done); }, &n)) return;
      buffer.commit(n);
    }
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(o.headerLimit));
    parser.body_limit(o.bodyLimit);
    stream.expires_after(o.headerTimeout);
    auto ec = Run(ioc, [&](auto done) { bhttp::async_read_header(stream, buffer, parser, done); });
    if (!ec && beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
      bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, parser.get().version()};
      stream.expires_after(o.writeTimeout);
      ec = Run(ioc, [&](auto done) { bhttp::async_write(stream, cont, done); });
    }
    if (!ec) {
      stream.expires_after(o.bodyTimeout);
      ec = Run(ioc, [&](auto done) { bhttp::async_read(stream, buffer, parser, done); });
    }
    if (ec) {
      if (auto status = RejectionFor(ec)) Reject(ioc, stream, *status, parser.get().version());
      return;
    }
    const auto& in = parser.get();
    bool ok = true;
    Request request = ToRequest(in, remote, ok);
    if (!ok) return Reject(ioc, stream, bhttp::status::bad_request, in.version());

    Response response;
    bool aborted = false;
    try {
      impl.router.Table()->Serve(request, response, aborted);
    } catch (...) {
      aborted = true;  // a failed handler ends its request without an answer
    }
    if (aborted) return;

    bool keepAlive = in.keep_alive();
    bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(response.status), in.version()};
    for (const auto& [name, value] : response.headers.All()) out.insert(name, value);
    if (!response.headers.Has("Date")) out.set(bhttp::field::date, HttpDate());
    int cls = response.status / 100;
    if (cls != 1 && response.status != 204 && response.status != 304) out.body() = std::move(response.body);
    out.keep_alive(keepAlive);
    out.prepare_payload();
    stream.expires_after(o.writeTimeout);
    if (in.method() == bhttp::verb::head) {
      bhttp::response_serializer<bhttp::string_body> sr{out};
      ec = Run(ioc, [&](auto done) { bhttp::async_write_header(stream, sr, done); });
    } else {
      ec = Run(ioc, [&](auto done) { bhttp::async_write(stream, out, done); });
    }
    if (ec) return;
    if (!keepAlive) return LingerClose(ioc, stream);
  }
}

}  // namespace

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Shutdown(); }

utils::Result<std::unique_ptr<Server>> Server::Listen(const std::string& address, int port,
                                                      Router& router, ServerOptions options) {
  std::string where = address + ":" + std::to_string(port);
  if (port < 0 || port > 65535)
    return utils::Error{"listen tcp: address " + std::to_string(port) + ": invalid port"};
  auto impl = std::make_unique<Impl>(router, options);
  beast::error_code ec;
  auto ip = asio::ip::make_address(address, ec);
  if (ec) return utils::Error{"listen tcp " + where + ": " + ec.message()};
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  auto& acceptor = impl->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return utils::Error{"listen tcp " + where + ": bind: " + ec.message()};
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

std::string Server::Serve() {
  Impl& impl = *impl_;
  for (;;) {
    auto ioc = std::make_unique<asio::io_context>(1);
    tcp::socket socket(*ioc);
    beast::error_code ec;
    impl.acceptor.accept(socket, ec);
    std::unique_lock lock(impl.mutex);
    if (impl.stopping) return "";
    if (ec) {
      lock.unlock();
      // Running out of descriptors or memory passes; anything else ends serving.
      if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
          ec == asio::error::no_memory || ec == asio::error::connection_aborted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      return "accept tcp " + Address() + ": " + ec.message();
    }
    socket.set_option(tcp::no_delay(true), ec);
    int fd = socket.native_handle();
    impl.openSockets.insert(fd);
    lock.unlock();
    try {
      std::thread([&impl, ioc = std::move(ioc), socket = std::move(socket)]() mutable {
        ServeConnection(impl, *ioc, std::move(socket));
      }).detach();
    } catch (const std::system_error&) {
      std::lock_guard guard(impl.mutex);
      impl.openSockets.erase(fd);  // the socket closes as it goes out of scope
    }
  }
}

void Server::Shutdown() {
  Impl& impl = *impl_;
  std::unique_lock lock(impl.mutex);
  if (!impl.stopping) {
    impl.stopping = true;
    // shutdown() on the descriptors is safe from this thread and wakes the
    // blocked accept and every connection thread's pending read.
    ::shutdown(impl.acceptor.native_handle(), SHUT_RDWR);
    for (int fd : impl.openSockets) ::shutdown(fd, SHUT_RDWR);
  }
  impl.idle.wait(lock, [&] { return impl.openSockets.empty(); });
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
