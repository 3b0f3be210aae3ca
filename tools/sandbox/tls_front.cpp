#include "tls_front.hpp"

#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <future>
#include <set>

namespace sandbox {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// One accepted connection and the one it opened to the server.
struct Link {
  Link(tcp::socket socket, ssl::context& context) : tls(std::move(socket), context), plain(tls.get_executor()) {}
  void Close() {
    boost::system::error_code ignored;
    tls.lowest_layer().close(ignored);
    plain.close(ignored);
  }
  ssl::stream<tcp::socket> tls;
  tcp::socket plain;
};

// Copies from one side to the other until either ends; then closes both, so
// that the other direction ends too.
template <class From, class To>
asio::awaitable<void> Pipe(std::shared_ptr<Link> link, From& from, To& to) {
  std::array<char, 16384> piece{};
  while (true) {
    auto [readError, n] = co_await from.async_read_some(asio::buffer(piece), kNoThrow);
    if (readError) break;
    auto [writeError, written] = co_await asio::async_write(to, asio::buffer(piece.data(), n), kNoThrow);
    if (writeError) break;
  }
  link->Close();
}

}  // namespace

// Everything below runs on the front's thread only, the links included.
struct TlsFront::Parts {
  asio::io_context io{1};
  ssl::context context{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  tcp::endpoint target;
  std::set<std::shared_ptr<Link>> links;

  asio::awaitable<void> Serve(std::shared_ptr<Link> link, std::atomic<int>& handshakes) {
    auto [handshakeError] = co_await link->tls.async_handshake(ssl::stream_base::server, kNoThrow);
    if (!handshakeError) {
      ++handshakes;
      auto [connectError] = co_await link->plain.async_connect(target, kNoThrow);
      if (!connectError) {
        asio::co_spawn(io, Pipe(link, link->tls, link->plain), asio::detached);
        co_await Pipe(link, link->plain, link->tls);
      }
    }
    link->Close();
    links.erase(link);
  }

  asio::awaitable<void> Accept(std::atomic<int>& handshakes) {
    while (true) {
      auto [error, socket] = co_await acceptor.async_accept(kNoThrow);
      if (error) co_return;  // closed by the destructor
      auto link = std::make_shared<Link>(std::move(socket), context);
      links.insert(link);
      asio::co_spawn(io, Serve(link, handshakes), asio::detached);
    }
  }

  void CloseAll() {
    for (const auto& link : links) link->Close();
  }
};

utils::Result<std::unique_ptr<TlsFront>> TlsFront::Start(const TlsFrontOptions& options) {
  std::unique_ptr<TlsFront> front(new TlsFront);
  front->parts_ = std::make_unique<Parts>();
  Parts& parts = *front->parts_;
  boost::system::error_code error;
  parts.context.use_certificate_chain(asio::buffer(options.identity.certificatePem), error);
  if (!error) parts.context.use_private_key(asio::buffer(options.identity.keyPem), ssl::context::pem, error);
  if (error) return utils::Error{"TLS front: " + error.message()};
  SSL_CTX* native = parts.context.native_handle();
  if (options.onlyOldTls) {
    // OpenSSL refuses TLS 1.1 at its default security level.
    SSL_CTX_set_security_level(native, 0);
    SSL_CTX_set_min_proto_version(native, TLS1_1_VERSION);
    SSL_CTX_set_max_proto_version(native, TLS1_1_VERSION);
  }
  parts.target = {asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(options.targetPort)};
  const tcp::endpoint local{asio::ip::make_address_v4("127.0.0.1"), 0};
  parts.acceptor.open(local.protocol(), error);
  if (!error) parts.acceptor.bind(local, error);
  if (!error) parts.acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return utils::Error{"TLS front: " + error.message()};
  front->port_ = parts.acceptor.local_endpoint().port();
  asio::co_spawn(parts.io, parts.Accept(front->handshakes_), asio::detached);
  front->running_ = std::thread([&parts] { parts.io.run(); });
  return front;
}

void TlsFront::CloseConnections() {
  std::promise<void> closed;
  asio::post(parts_->io, [this, &closed] {
    parts_->CloseAll();
    closed.set_value();
  });
  closed.get_future().wait();
}

TlsFront::~TlsFront() {
  // The connections' coroutines are not resumed again: the io_context
  // destroys them, and their sockets with them, when the parts go.
  parts_->io.stop();
  running_.join();
}

}  // namespace sandbox
