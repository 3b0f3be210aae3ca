// Latency the back end adds to a text translation, in-process over loopback
// HTTP with the sandbox peers. Usage: lnv_bench_translate [rounds]
//   1. The relay's own round trip (the sandbox relay answers at once), at 1
//      and at 32 concurrent clients.
//   2. POST /api/v1/trans/text through the real routes (token gate, balance,
//      unsettled-bill check, worker, relay, bill insert, charge) at 1 and 32
//      clients: added latency = round trip - the relay's median at the same
//      concurrency.
//   3. The floor: one committed bill insert on the same store, timed right
//      after each 1-client translation (same cadence and disk state), and
//      in a tight loop.
//   4. With a relay that answers after one second: wall time of 200
//      concurrent translations, beside the ideal (1 s + 200 inserts).
// Prints "name median p99" in microseconds, and "wall200 <µs> <ok count>".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "app/startup/init_db.hpp"
#include "app/startup/services.hpp"
#include "config/settings.hpp"
#include "http/client.hpp"
#include "http/server.hpp"
#include "logging/logger.hpp"
#include "platform/notify.hpp"
#include "sandbox.hpp"
#include "store/bill_log.hpp"
#include "store/trans_db.hpp"

namespace {

// The notification route is not measured: nothing is shown.
class QuietNotifier : public platform::Notifier {
 public:
  utils::Status Notify(const std::string&, const std::string&, const std::string&) override { return {}; }
  utils::Status Alert(const std::string&, const std::string&, const std::string&) override { return {}; }
};

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::pair<double, double> Stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

void Print(const char* name, const std::vector<double>& v) {
  auto [median, p99] = Stats(v);
  std::printf("%s %.1f %.1f\n", name, median, p99);
}

// One committed bill insert through the store, in µs.
double TimedInsert(store::TransDB& db) {
  store::BillLog bill;
  bill.UserID = "floor";
  bill.Origin = "hello";
  bill.Status = "success";
  const auto start = Clock::now();
  if (!db.Create(store::BillLogRecord(), bill).ok()) std::abort();
  return Micros(Clock::now() - start);
}

// `clients` threads, each sending `each` requests; every round trip in µs.
// `after`, when given, runs after each request (untimed).
std::vector<double> Load(int clients, int each, const http::OutgoingRequest& request, std::atomic<int>& failures,
                         const std::function<void()>& after = {}) {
  std::vector<std::vector<double>> per(clients);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (int i = 0; i < each; ++i) {
        const auto start = Clock::now();
        auto reply = http::Send(request);
        per[c].push_back(Micros(Clock::now() - start));
        if (!reply || reply->status != 200) ++failures;
        if (after) after();
      }
    });
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& v : per) all.insert(all.end(), v.begin(), v.end());
  return all;
}

// CPU time of the whole process (every thread: clients, back end, peers).
double ProcessCpuMicros() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 + usage.ru_stime.tv_usec;
}

std::vector<double> Minus(std::vector<double> v, double base) {
  for (auto& x : v) x -= base;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(32, std::atoi(argv[1])) : 400;
  const fs::path dir = fs::temp_directory_path() / ("lnv-bench-translate-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Production levels: the application log from error up, the core log from
  // info up (its per-request line included), both to standard error.
  logging::Install(std::make_shared<logging::Logger>(logging::LoggerOptions{.level = logging::Level::Info}),
                   std::make_shared<logging::Logger>(logging::LoggerOptions{.level = logging::Level::Error}));
  auto settings = config::LoadSettings();
  auto box = sandbox::Sandbox::Start({settings.signingKey, settings.keyCipherKey, 0});
  if (!box) return 1;
  auto& peers = *box.value();
  peers.Accounts().AddUser({.id = "10001", .name = "bench", .balance = 1000000000});
  auto opened = app::startup::InitDB(dir, settings.dbPassphrase);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  QuietNotifier notifier;
  const utils::SystemClock clock{};
  auto services = std::make_unique<app::startup::Services>(clock, settings, std::move(opened.value()),
                                                           peers.AccountUrl(), notifier, [](int) {});
  auto& db = *services->store;
  http::Router router;
  services->Route(router);
  auto server = http::Server::Listen("127.0.0.1", 0, router);
  if (!server) return 1;
  std::thread serving([s = server->get()] { (void)s->Serve(); });

  const auto token = peers.Accounts().IssueToken("10001");
  const http::OutgoingRequest translate{
      .method = "POST",
      .url = "http://127.0.0.1:" + std::to_string((*server)->Port()) + "/api/v1/trans/text",
      .headers = {{"x-token", token}, {"Content-Type", "application/json"}},
      .body = R"({"channel":"youdao","from":"en","to":"zh-CHS","text":"hello","app":"bench"})"};
  const http::OutgoingRequest relayDirect{
      .method = "POST",
      .url = peers.BaseUrl() + "/relay/youdao?token=" + sandbox::Sandbox::RelayToken("youdao-proxy"),
      .headers = {{"Content-Type", "application/json"}},
      .body = R"({"keywords":"hello","sourceLanguage":"en","targetLanguage":"zh-CHS"})"};
  std::atomic<int> failures{0};
  Load(1, 20, translate, failures);  // signs in, creates the relay client, warms connections

  const auto relay1 = Stats(Load(1, rounds, relayDirect, failures)).first;
  Print("relay_1", Load(1, rounds, relayDirect, failures));
  std::vector<double> floor1;
  Print("added_1", Minus(Load(1, rounds, translate, failures, [&] { floor1.push_back(TimedInsert(db)); }), relay1));
  Print("insert_floor", floor1);
  const auto relay32 = Stats(Load(32, rounds / 32 + 1, relayDirect, failures)).first;
  Print("relay_32", Load(32, rounds / 32 + 1, relayDirect, failures));
  const double cpuBefore = ProcessCpuMicros();
  const auto clock32 = Clock::now();
  auto trips32 = Load(32, rounds / 32 + 1, translate, failures);
  const double wall32 = Micros(Clock::now() - clock32);
  const double cpuPer = (ProcessCpuMicros() - cpuBefore) / trips32.size();
  Print("added_32", Minus(trips32, relay32));
  // With every core busy, 32 closed-loop clients wait on average 32 requests'
  // CPU time shared by the cores: the round trip cannot be shorter than this.
  std::printf("cpu_per_translation %.1f cores_busy %.2f bound_32 %.1f\n", cpuPer,
              (ProcessCpuMicros() - cpuBefore) / wall32, 32 * cpuPer / std::thread::hardware_concurrency());

  std::vector<double> inserts;
  for (int i = 0; i < rounds; ++i) inserts.push_back(TimedInsert(db));
  Print("insert_loop", inserts);

  peers.Relay().SetFault("/youdao", {.delay = std::chrono::milliseconds(1000)});
  std::atomic<int> slowFailures{0};
  const auto start = Clock::now();
  Load(200, 1, translate, slowFailures);
  std::printf("wall200 %.1f %d\n", Micros(Clock::now() - start), 200 - slowFailures.load());
  std::printf("failures %d\n", failures.load());

  (*server)->Shutdown();
  serving.join();
  services.reset();
  box.value().reset();
  fs::remove_all(dir);
  return 0;
}
