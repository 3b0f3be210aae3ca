/*
 * Relays HTTP exchanges from a loopback port to an upstream port and breaks off chosen answers at
 * set points. The constructor starts a thread in Accept, which gives each accepted connection a
 * thread running Serve. Serve reads one request, takes its turn from the shared counter matched_,
 * and passes on the answer whole, in part or not at all. The atomic stopping_ ends the accept loop
 * and running hangs.
 */
#include "support/cutting_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>

#include "support/http_client.hpp"

namespace testsupport {
namespace {

// MSG_NOSIGNAL turns a closed peer into a failed call; without it SIGPIPE could end the whole test
// process.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The Content-Length value that starts at `value` (up to the line's end),
// or none when it is not a plain decimal number.
std::optional<std::size_t> ParseLength(std::string_view value) {
  // The view runs on to the end of the head, so the first line end bounds it. For an empty value
  // first equals end, which gives none.
  const auto first = value.find_first_not_of(" \t");
  const auto end = value.find("\r\n");
  if (first == std::string_view::npos || end == std::string_view::npos || first >= end) return std::nullopt;
  const auto digits = value.substr(first, end - first);
  std::size_t length = 0;
  // from_chars takes no sign and reports a number too large for size_t as an error. Only blanks
  // may follow the digits: "12 " gives 12, "12a" gives none.
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (error != std::errc() ||
      digits.substr(static_cast<std::size_t>(stop - digits.data())).find_first_not_of(" \t") != std::string_view::npos)
    return std::nullopt;
  return length;
}

// One whole message (head and a Content-Length body) from `fd`, or none when
// the connection ends first or the message is broken (a Content-Length that
// is no number).
std::optional<std::string> ReadMessage(int fd) {
  std::string data;
  char buffer[64 * 1024];
  std::size_t headEnd = std::string::npos, length = 0;
  while (true) {
    if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
      headEnd += 4;
      std::string head = data.substr(0, headEnd);
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The leading line end keeps a name such as x-content-length from matching. The 17
      // characters skipped are the line end (2), the name (14) and the colon.
      if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
        const auto parsed = ParseLength(std::string_view(head).substr(at + 17));
        if (!parsed) return std::nullopt;
        length = *parsed;
      }
    }
    // Without a Content-Length, length stays 0 and the message is its head alone. Bytes past the
    // end are dropped.
    if (headEnd != std::string::npos && data.size() >= headEnd + length) return data.substr(0, headEnd + length);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) return std::nullopt;
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

CuttingProxy::CuttingProxy(int upstreamPort, std::string match, std::vector<Cut> cuts, int hangMs)
    : upstream_(upstreamPort), match_(std::move(match)), cuts_(std::move(cuts)), hangMs_(hangMs) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  // A proxy that cannot listen fails the test that made it (whose calls to
  // port 0 then fail too) instead of leaving it to miss the cuts silently.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    ADD_FAILURE() << "the cutting proxy cannot listen on loopback: " << std::strerror(errno);
    return;
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

// The acceptor is joined before connections_ is taken, since it is what adds threads there. The
// listener is closed only after that join, so its number cannot be reused while the acceptor still
// polls it.
CuttingProxy::~CuttingProxy() {
  stopping_ = true;
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) ::close(listener_);
  std::vector<std::thread> connections;
  {
    utils::Lock hold(lock_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

void CuttingProxy::Accept() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    utils::Lock hold(lock_);
    connections_.emplace_back([this, client] {
      Serve(client);
      ::close(client);
    });
  }
}

void CuttingProxy::Serve(int client) {
  const auto request = ReadMessage(client);
  if (!request) return;
  Cut point = Cut::None;
  if (request->starts_with(match_)) {
    // The atomic step gives concurrent matches different turns. With cuts {None, HalfBody} the
    // first match passes whole, the second is halved and the third passes whole again.
    const std::size_t turn = matched_.fetch_add(1);
    if (turn < cuts_.size()) point = cuts_[turn];
  }
  // Counted before the cut shows, so a client that has seen its connection close finds it in
  // CutsDone.
  if (point != Cut::None) ++done_;
  if (point == Cut::BeforeForwarding) return;
  const int peer = Connect(upstream_);
  if (peer < 0) return;
  std::optional<std::string> answer = SendAll(peer, *request) ? ReadMessage(peer) : std::nullopt;
  ::close(peer);
  if (!answer) return;
  // One exchange per connection, said in the answer.
  answer->insert(answer->find("\r\n") + 2, "Connection: close\r\n");
  // Measured after the insertion above, so the head includes the added line. HalfBody rounds down:
  // 5 bytes of an 11-byte body go through, under the unchanged Content-Length.
  const std::size_t headEnd = answer->find("\r\n\r\n") + 4;
  switch (point) {
    case Cut::None:
      SendAll(client, *answer);
      return;
    case Cut::HeadOnly:
      SendAll(client, answer->substr(0, headEnd));
      break;
    case Cut::HalfBody:
      SendAll(client, answer->substr(0, headEnd + (answer->size() - headEnd) / 2));
      break;
    case Cut::Hung:
      // Short sleeps let the destructor end a long hang within about 20 ms.
      for (int waited = 0; waited < hangMs_ && !stopping_; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      break;
    case Cut::BeforeForwarding:
    case Cut::AnswerDropped:
      break;
  }
  ::shutdown(client, SHUT_RDWR);
}

}  // namespace testsupport
