// Time from process start until lintavo_backend accepts TCP connections
// (listening) and until GET /api/hello answers 200 (ready: the store is open
// and the routes are in place).
// Usage: lnv_bench_startup <backend> <rounds>
// Each round starts the back end in a fresh temporary home on a free port,
// polls every 200 µs from the moment of the spawn, then stops it with
// SIGTERM. Prints the median and the worst round to listen and the median
// and the worst round to ready, in milliseconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Connects to the port; with a request, also whether the answer is 200.
bool Accepts(int port, const char* request = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (ok && request) {
    char head[16] = {};
    ok = ::send(fd, request, std::strlen(request), MSG_NOSIGNAL) > 0 && ::recv(fd, head, 12, MSG_WAITALL) == 12 &&
         std::string(head).find(" 200") != std::string::npos;
  }
  ::close(fd);
  return ok;
}

std::pair<double, double> MedianAndWorst(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <backend> <rounds>\n", argv[0]);
    return 2;
  }
  const std::string backend = argv[1];
  const int rounds = std::stoi(argv[2]);
  auto home = std::filesystem::temp_directory_path() / ("lnv-bench-" + std::to_string(::getpid()));
  std::vector<double> listen, ready;
  for (int i = 0; i < rounds; ++i) {
    std::filesystem::create_directories(home);
    int port = FreePort();
    std::string portArg = std::to_string(port), homeEnv = "HOME=" + home.string();
    char* args[] = {const_cast<char*>(backend.c_str()), const_cast<char*>("-port"), portArg.data(), nullptr};
    char* env[] = {homeEnv.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 01, 0);
    pid_t pid = 0;
    auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, backend.c_str(), &actions, nullptr, args, env) != 0) return 1;
    auto since = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    while (!Accepts(port)) {
      if (since() > 10000) return 1;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    listen.push_back(since());
    while (!Accepts(port, "GET /api/hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")) {
      if (since() > 10000) return 1;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ready.push_back(since());
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove_all(home);
  }
  const auto [listenMedian, listenWorst] = MedianAndWorst(listen);
  const auto [readyMedian, readyWorst] = MedianAndWorst(ready);
  std::printf("%.1f %.1f %.1f %.1f\n", listenMedian, listenWorst, readyMedian, readyWorst);
  return 0;
}
