// Feeds raw bytes to the real connection handling: the server (head and body
// reading, framing check, limits), the router with the web front and the API
// routes, and their handlers over a real encrypted store in a temporary
// folder. Every peer address is a closed loopback port, so outgoing calls
// fail at once; notifications go to a stand-in and the exit route ends
// nothing. One input is one TCP stream: sent whole, the sending side closed,
// the answer read to its end. A crash, a sanitizer report or a server that
// stops answering is a finding.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/startup/init_db.hpp"
#include "app/startup/services.hpp"
#include "app/web/web_front.hpp"
#include "config/settings.hpp"
#include "http/server.hpp"
#include "logging/logger.hpp"
#include "platform/notify.hpp"

namespace {

class QuietNotifier : public platform::Notifier {
 public:
  utils::Status Notify(const std::string&, const std::string&, const std::string&) override { return {}; }
  utils::Status Alert(const std::string&, const std::string&, const std::string&) override { return {}; }
};

// The back end's HTTP side, built once for the process.
struct Backend {
  Backend() {
    const auto quiet = std::make_shared<logging::Logger>(logging::LoggerOptions{.toStderr = false});
    logging::Install(quiet, quiet);
    auto settings = config::LoadSettings();
    const std::string closed = "http://127.0.0.1:1";
    for (const char* name : {"LNV_BAIDU_URL", "LNV_YOUDAO_URL", "LNV_DEEPL_FREE_URL", "LNV_DEEPL_PRO_URL",
                             "LNV_DEEPL_UPRO_URL", "LNV_VOLC_URL"})
      settings.urls[name] = closed;
    settings.urls["LNV_OPENAI_URL"] = closed + "/v1";
    settings.proxyDaemonUrl = closed;
    dataDir = std::filesystem::temp_directory_path() / ("lnv-fuzz-http-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataDir);
    auto store = app::startup::InitDB(dataDir, settings.dbPassphrase);
    if (!store) std::abort();
    services = std::make_unique<app::startup::Services>(clock, std::move(settings), std::move(store.value()),
                                                        closed + "/api/v1", notifier, [](int) {});
    router.Publish(app::web::BuildWebFront({}));
    services->Route(router);
    auto listening = http::Server::Listen("127.0.0.1", 0, router);
    if (!listening) std::abort();
    server = std::move(*listening);
    serving = std::thread([this] { (void)server->Serve(); });
  }
  // Never destroyed: libFuzzer ends the process without running exit
  // handlers in the middle of an input; the folder goes with the machine's
  // temporary files.

  const utils::SystemClock clock{};
  QuietNotifier notifier;
  std::filesystem::path dataDir;
  std::unique_ptr<app::startup::Services> services;
  http::Router router;
  std::unique_ptr<http::Server> server;
  std::thread serving;
};

Backend& TheBackend() {
  static Backend* backend = new Backend;
  return *backend;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int port = TheBackend().server->Port();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int connected;
  while ((connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) != 0 && errno == EINTR) {
  }
  if (connected != 0 && errno != EISCONN) {
    std::fprintf(stderr, "the server no longer accepts connections\n");
    std::abort();
  }
  // libFuzzer's own timer signal may interrupt any of these calls: EINTR
  // means try again.
  for (std::size_t at = 0; at < size;) {
    const auto n = ::send(fd, data + at, size - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server closed early (a refusal)
    at += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // The answer, to its end. A connection the server keeps past the limit
  // after the client has finished is a finding: every path ends in an
  // answer or a close once the stream has ended.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buf[16384];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      std::fprintf(stderr, "the server kept the connection open after the input ended\n");
      std::abort();
    }
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  ::close(fd);
  return 0;
}
