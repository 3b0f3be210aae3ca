#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "config/settings.hpp"
#include "fault_env.hpp"
#include "store/connection.hpp"
#include "support/cutting_proxy.hpp"
#include "utils/encrypt/base64.hpp"

using namespace testsupport;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Waits until `done` holds or `limit` passes; whether it held.
template <class F>
bool Eventually(std::chrono::milliseconds limit, F done) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// `count` once it has held still for a second (pooled worker threads end
// 300 ms after their last task); nothing when it did not within `limit`.
template <class F>
std::optional<int> Settled(std::chrono::milliseconds limit, F count) {
  const auto end = Clock::now() + limit;
  int last = count();
  auto since = Clock::now();
  while (Clock::now() - since < 1s) {
    if (Clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(100ms);
    if (const int now = count(); now != last) last = now, since = Clock::now();
  }
  return last;
}

// Occurrences of `what` in `text`.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// How often each origin text reached the account server.
std::map<std::string, int> ReceivedOrigins(sandbox::Sandbox& peers) {
  std::map<std::string, int> seen;
  for (const auto& bill : peers.Accounts().Bills()) ++seen[bill.value("origin", "")];
  return seen;
}

}  // namespace

// Every translation answered 200 before a kill -9 has its bill settled after
// the restart; a bill reaches the account server twice only when the kill
// fell between the server's answer and the delete (at most one pass of 50).
TEST(Faults, KillDuringLoadLosesNoBill) {
  FaultEnv env;
  env.StartBackend();
  std::mutex lock;
  std::set<std::string> answered;
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < 32; ++c)
    clients.emplace_back([&, c] {
      // A few translations each, spread over the run: settlement takes at
      // most 50 rows per ten seconds, so the test can wait for all of them.
      for (int i = 0; i < 4 && !stop; ++i) {
        const std::string text = "kill-" + std::to_string(c) + "-" + std::to_string(i);
        if (env.Translate(text).status == 200) {
          std::lock_guard hold(lock);
          answered.insert(text);
        }
        for (int wait = 0; wait < 30 && !stop; ++wait) std::this_thread::sleep_for(100ms);
      }
    });
  // Past the first settlement pass (ten seconds after the start).
  Eventually(20s, [&] { return env.peers().Accounts().Calls("/trans/bill") > 0; });
  std::this_thread::sleep_for(1500ms);
  env.backend().Signal(SIGKILL);
  env.backend().Wait(10s);
  stop = true;
  for (auto& t : clients) t.join();
  ASSERT_GT(answered.size(), 64u);

  env.StartBackend();
  ASSERT_EQ(env.Translate("after the restart").status, 200);  // signs the user in again
  answered.insert("after the restart");
  const bool settled = Eventually(45s, [&] {
    auto seen = ReceivedOrigins(env.peers());
    for (const auto& text : answered)
      if (!seen.count(text)) return false;
    return true;
  });
  auto seen = ReceivedOrigins(env.peers());
  std::size_t missing = 0, twice = 0;
  for (const auto& text : answered) missing += seen.count(text) ? 0 : 1;
  for (const auto& [text, n] : seen) twice += n > 1 ? 1 : 0;
  EXPECT_TRUE(settled) << missing << " of " << answered.size() << " answered bills never reached the account server";
  EXPECT_LE(twice, 50u);

  env.backend().Signal(SIGTERM);
  ASSERT_EQ(env.backend().Wait(10s), 0);
  auto store = store::Connection::Open((env.files().Work() / "data" / ".lintavo.db").string(),
                                       config::LoadSettings().dbPassphrase);
  ASSERT_TRUE(store) << store.error().message;
  auto check = (*store)->Query("PRAGMA integrity_check");
  ASSERT_TRUE(check) << check.error().message;
  ASSERT_EQ(check->size(), 1u);
  EXPECT_EQ(std::get<std::string>((*check)[0][0]), "ok");
}

// A relay that never answers (no code tables yet, so no fallback): 100
// concurrent translations all answer 408 at their 8-second deadline, and
// afterwards the back end's threads and sockets fall back to where they were
// before the burst.
TEST(Faults, HungRelayCostsNothingAfterTheDeadline) {
  FaultEnv env;
  env.StartBackend();
  // The idle level of a back end that has served concurrent requests: its
  // bounded caches (outgoing connections and handles) are filled. The relay
  // answers slowly meanwhile so that the calls overlap.
  ASSERT_EQ(env.Translate("sign in").status, 200);
  env.peers().Relay().SetFault("/youdao", {.delay = 300ms});
  std::vector<std::thread> warm;
  for (int c = 0; c < 32; ++c) warm.emplace_back([&, c] { env.Translate("warm " + std::to_string(c)); });
  for (auto& t : warm) t.join();
  env.peers().Relay().SetFault("/youdao", {});
  const auto settled = Settled(10s, [&] { return env.Threads(); });  // pooled workers of the warm-up end
  ASSERT_TRUE(settled) << "the thread count kept changing";
  const int idleThreads = *settled;
  const int idleSockets = env.Sockets();

  env.peers().Relay().SetFault("/youdao", {.delay = 120s});
  std::atomic<int> timedOut{0}, other{0};
  std::mutex sampleLock;
  std::string sample;
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < 100; ++c)
    clients.emplace_back([&, c] {
      auto answer = env.Translate("hung " + std::to_string(c));
      (answer.status == 408 ? timedOut : other)++;
      std::lock_guard hold(sampleLock);
      if (answer.status != 408) sample = std::to_string(answer.status) + " " + answer.body + answer.error;
    });
  for (auto& t : clients) t.join();
  const auto took = Clock::now() - start;
  EXPECT_EQ(timedOut, 100) << other << " answered otherwise, as " << sample << env.backend().Stderr().substr(0, 3000);
  EXPECT_GE(took, 8s);
  EXPECT_LT(took, 12s);

  // A few of slack: the cache of outgoing connections (settlement, relay)
  // may hold a connection or two more than at the moment of the first count.
  const bool threadsBack = Eventually(10s, [&] { return env.Threads() <= idleThreads + 2; });
  EXPECT_TRUE(threadsBack) << env.Threads() << " threads, " << idleThreads << " before";
  const bool socketsBack = Eventually(10s, [&] { return env.Sockets() <= idleSockets + 4; });
  EXPECT_TRUE(socketsBack) << env.Sockets() << " sockets, " << idleSockets << " before";
  env.peers().Relay().Stop();
}

// The account server fails settlement in every way for a stretch of about a
// pass each (500, garbage, a hang past the call limit, refused connections)
// while translations go on through a relay that stays up: nothing is lost
// or sent twice, and everything is settled within a few passes after it
// recovers.
TEST(Faults, AccountServerOutagesLoseNoBill) {
  const auto settings = config::LoadSettings();
  auto relayBox = sandbox::Sandbox::Start({settings.signingKey, settings.keyCipherKey, 0});
  ASSERT_TRUE(relayBox);
  auto startAccounts = [&](int port) {
    auto box = sandbox::Sandbox::Start({settings.signingKey, settings.keyCipherKey, port});
    if (!box) return std::unique_ptr<sandbox::Sandbox>();
    box.value()->Accounts().AddUser({.id = "10001", .name = "demo", .balance = 100000000});
    // The relay key points at the relay that stays up (which knows the same token).
    box.value()->Accounts().RemoveKeys("youdao-proxy");
    box.value()->Accounts().AddKey({.channel = "youdao-proxy",
                                    .appKey = sandbox::Sandbox::RelayToken("youdao-proxy"),
                                    .comment = R"({"url":")" + (*relayBox)->BaseUrl() + R"(/relay/youdao"})"});
    return std::move(box.value());
  };
  auto accounts = startAccounts(0);
  ASSERT_TRUE(accounts);
  const int accountPort = accounts->Port();
  const auto token = accounts->Accounts().IssueToken("10001");
  std::map<std::string, int> received;
  auto collect = [&] {
    for (const auto& bill : accounts->Accounts().Bills()) ++received[bill.value("origin", "")];
  };

  Backend backend;
  backend.env["LNV_ACCOUNT_URL"] = accounts->AccountUrl();
  backend.env["LNV_ACCOUNT_TIMEOUT_MS"] = "2000";
  backend.env["LNV_SETTLEMENT_PERIOD_MS"] = "1000";
  const int port = FreePort();
  auto process = backend.Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, 15s));

  std::mutex lock;
  std::set<std::string> answered;
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  // About twenty bills a second: settlement (up to 50 rows a pass, a pass a
  // second here) keeps up once the server is back.
  for (int c = 0; c < 2; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; !stop; ++i) {
        const std::string text = "outage-" + std::to_string(c) + "-" + std::to_string(i);
        auto answer = Send(
            {.method = "POST",
             .url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/trans/text",
             .headers = {"x-token: " + token, "Content-Type: application/json"},
             .body = nlohmann::json{{"channel", "youdao"}, {"from", "en"}, {"to", "zh-CHS"}, {"text", text}}.dump()});
        if (answer.status == 200) {
          std::lock_guard hold(lock);
          answered.insert(text);
        }
        std::this_thread::sleep_for(100ms);
      }
    });

  // Each quick outage lasts until settlement has met it twice.
  for (const sandbox::Fault& fault : {sandbox::Fault{.status = 500}, sandbox::Fault{.garbage = true}}) {
    const int before = accounts->Accounts().Calls("/trans/bill");
    accounts->Accounts().SetFault("/trans/bill", fault);
    EXPECT_TRUE(Eventually(15s, [&] { return accounts->Accounts().Calls("/trans/bill") >= before + 2; }));
  }
  // A hang past the account-server call limit (2 s): the settlement call has
  // no limit, so its pass waits for the answer and sends nothing again
  // meanwhile.
  const int beforeHang = accounts->Accounts().Calls("/trans/bill");
  accounts->Accounts().SetFault("/trans/bill", {.status = 500, .delay = 30s});
  EXPECT_TRUE(Eventually(15s, [&] { return accounts->Accounts().Calls("/trans/bill") > beforeHang; }));
  std::this_thread::sleep_for(3s);  // past the call limit: nothing to wait for but time
  EXPECT_EQ(accounts->Accounts().Calls("/trans/bill"), beforeHang + 1) << "the hung pass gave up or sent again";
  collect();
  EXPECT_TRUE(received.empty()) << "no settlement succeeded during the outages";
  // The hung pass fails when the server goes; then refused connections until
  // two more passes have failed on them.
  const auto appLog = backend.Work() / "logs/lnv.log";
  auto failures = [&] { return Count(ReadFile(appLog), "同步账单失败"); };
  const auto failedBefore = failures();
  accounts.reset();
  EXPECT_TRUE(Eventually(15s, [&] { return failures() >= failedBefore + 3; })) << "no pass met the refusal";
  accounts = startAccounts(accountPort);
  ASSERT_TRUE(accounts) << "the account server's port was taken meanwhile";
  // Translations go on until the recovered server has received bills.
  EXPECT_TRUE(Eventually(15s, [&] { return !accounts->Accounts().Bills().empty(); }));
  stop = true;
  for (auto& t : clients) t.join();
  ASSERT_GT(answered.size(), 40u);

  const bool settled = Eventually(60s, [&] { return accounts->Accounts().Bills().size() >= answered.size(); });
  collect();
  std::size_t missing = 0, twice = 0;
  for (const auto& text : answered) missing += received.count(text) ? 0 : 1;
  for (const auto& [text, n] : received) twice += n > 1 ? 1 : 0;
  EXPECT_TRUE(settled);
  EXPECT_EQ(missing, 0u) << "of " << answered.size();
  EXPECT_EQ(twice, 0u);
  process->Signal(SIGTERM);
  EXPECT_EQ(process->Wait(10s), 0);
}

// Idle connections by the thousand, clients trickling their header or body a
// byte at a time and a 200 MiB upload: meanwhile every ordinary request is answered
// and the back end's memory stays bounded.
TEST(Faults, HostileClientsDoNotLockOthersOut) {
  FaultEnv env;
  env.StartBackend();
  const std::string hello = "http://127.0.0.1:" + std::to_string(env.Port()) + "/api/hello";
  // The flood first: the connection cap is full of idle connections before
  // anyone else arrives.
  std::vector<int> idle;
  for (int i = 0; i < 10000; ++i)
    if (int fd = Connect(env.Port()); fd >= 0) idle.push_back(fd);
  std::this_thread::sleep_for(1s);

  std::atomic<bool> stop{false};
  std::vector<std::thread> tricklers;
  // Half trickle their header, half send a whole header and then their body
  // a byte a second.
  for (int i = 0; i < 20; ++i)
    tricklers.emplace_back([&, i] {
      const int fd = Connect(env.Port());
      std::string slow = "GET /api/hello HTTP/1.1\r\nHost: x\r\nX-Slow: ";
      if (i % 2 == 1) {
        const std::string head =
            "POST /api/v1/trans/text HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            "Content-Length: 64\r\n\r\n";
        if (fd >= 0) ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        slow = std::string(64, ' ');
      }
      for (std::size_t n = 0; fd >= 0 && !stop && n < slow.size(); ++n) {
        if (::send(fd, &slow[n], 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(1s);
      }
      if (fd >= 0) ::close(fd);
    });
  std::thread upload([&] {
    const int fd = Connect(env.Port());
    if (fd < 0) return;
    const std::string head =
        "POST /api/v1/trans/text HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: 209715200\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 200 && !stop; ++i)
      if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;  // refused: the peer closed
    ::close(fd);
  });

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Shadow memory and per-thread state; a sanitizer also slows down the
  // acceptor working through the flood's backlog.
  const double bound = 1024;
  const long waitMs = 10000;
#else
  const double bound = 100;
  const long waitMs = 3000;
#endif
  int served = 0, refused = 0;
  for (int i = 0; i < 40; ++i) {
    // A new connection each time: a client arriving while the cap is full.
    (Send({.url = hello, .headers = {"Connection: close"}, .timeoutMs = waitMs}).status == 200 ? served : refused)++;
    std::this_thread::sleep_for(50ms);
  }
  const double resident = env.ResidentMiB();
  stop = true;
  upload.join();
  for (auto& t : tricklers) t.join();
  for (int fd : idle) ::close(fd);

  EXPECT_GT(idle.size(), 9000u);
  EXPECT_EQ(served, 40) << refused << " ordinary requests were not answered";
  EXPECT_LT(resident, bound) << "MiB resident with the connection cap full";
}

// Bodies cannot hold the back end: 513 stalled bodies leave room for a fresh
// client; a 57 MiB array of empty objects and 30 parallel 70 MiB uploads are
// refused from their headers or within the memory budget; afterwards the
// back end is back near its idle size.
TEST(Faults, StalledAndLargeBodiesAreBounded) {
  FaultEnv env;
  env.StartBackend();
  const std::string base = "http://127.0.0.1:" + std::to_string(env.Port());
  ASSERT_EQ(env.Translate("warm up").status, 200);
  std::this_thread::sleep_for(500ms);
  const double idle = env.ResidentMiB();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's allocator quarantines freed memory (256 MiB) and keeps
  // the chunks it recycles mapped: the signed-in uploads' bodies, read and
  // bound, leave more of them than the plain allocator, which gives them back.
  const double burstBound = idle + 1024, settleBound = 512;
  const long helloMs = 5000;
#else
  const double burstBound = idle + 400, settleBound = 8;
  const long helloMs = 1000;
#endif
  std::atomic<double> peak{idle};
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      const double now = env.ResidentMiB();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(20ms);
    }
  });

  // 513 bodies that arrive a byte every two seconds, from one thread.
  std::vector<int> stalled;
  const std::string head =
      "POST /api/v1/trans/text HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 100\r\n\r\n";
  for (int i = 0; i < 513; ++i)
    if (int fd = Connect(env.Port()); fd >= 0 && ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0)
      stalled.push_back(fd);
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (int fd : stalled) ::send(fd, "{", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(1500ms);
  for (int i = 0; i < 5; ++i) {
    const auto started = Clock::now();
    const auto hello = Send({.url = base + "/api/hello", .headers = {"Connection: close"}, .timeoutMs = helloMs});
    EXPECT_EQ(hello.status, 200) << i << ": " << hello.error;
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(helloMs));
  }

  // Any web page may send this route a text body: an array of empty objects.
  std::string objects = "[";
  while (objects.size() < 57u * 1024 * 1024) objects += "{},";
  objects.back() = ']';
  auto notify = Send({.method = "POST",
                      .url = base + "/api/v1/trans/notify",
                      .headers = {"Content-Type: text/plain", "Origin: http://example.com"},
                      .body = objects,
                      .timeoutMs = 30000});
  EXPECT_EQ(notify.status, 413);
  objects = {};

  // Uploads as large as the picture route takes, thirty at once (one body in
  // this process, sent by every thread): half with the user's token, read
  // within the memory budget; half without, refused from their heads.
  const std::string upload(70u * 1024 * 1024, 'x');
  std::vector<std::thread> uploads;
  std::mutex statusesLock;
  std::multiset<std::string> signedIn, anonymous;
  std::size_t mostSentAnonymous = 0;
  for (int i = 0; i < 30; ++i)
    uploads.emplace_back([&, i] {
      const bool withToken = i % 2 == 0;
      const int fd = Connect(env.Port());
      const std::string head = "POST /api/v1/trans/image HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n" +
                               (withToken ? "x-token: " + env.Token() + "\r\n" : std::string()) +
                               "Content-Length: " + std::to_string(upload.size()) + "\r\n\r\n";
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      char answer[16] = {};
      ssize_t got = 0;
      std::size_t sent = 0;
      while (sent < upload.size()) {
        // An answer before the body is all sent (503, 401) ends the upload.
        if ((got = ::recv(fd, answer, 12, MSG_DONTWAIT)) > 0) break;
        const auto n =
            ::send(fd, upload.data() + sent, std::min<std::size_t>(1 << 20, upload.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      if (got <= 0) ::recv(fd, answer, 12, MSG_WAITALL);
      ::close(fd);
      std::lock_guard hold(statusesLock);
      (withToken ? signedIn : anonymous).insert(std::string(answer, 12));
      if (!withToken) mostSentAnonymous = std::max(mostSentAnonymous, sent);
    });
  for (auto& u : uploads) u.join();
  EXPECT_GE(signedIn.count("HTTP/1.1 503"), 1u) << "the memory budget admits a few at a time";
  for (const auto& status : signedIn)  // 500: the handler's answer to a body that is no picture form
    EXPECT_TRUE(status == "HTTP/1.1 503" || status == "HTTP/1.1 500") << "answered " << status;
  EXPECT_EQ(anonymous.count("HTTP/1.1 401"), 15u) << "each upload without a token is refused";
  EXPECT_LT(mostSentAnonymous, upload.size() / 2) << "an upload without a token was read before its refusal";

  stop = true;
  trickle.join();
  for (int fd : stalled) ::close(fd);
  EXPECT_LT(peak.load(), burstBound) << "MiB resident at the peak, " << idle << " idle";
  // The stalled bodies end at the rate window; then the back end is idle again.
  EXPECT_TRUE(Eventually(20s, [&] { return env.Threads() < 40; })) << env.Threads() << " threads";
  sampling = false;
  sampler.join();
  EXPECT_TRUE(Eventually(5s, [&] { return env.ResidentMiB() < idle + settleBound; }))
      << env.ResidentMiB() << " MiB resident after the burst, " << idle << " idle";
  RecordProperty("idle_mib", std::to_string(idle));
  RecordProperty("peak_mib", std::to_string(peak.load()));
  RecordProperty("settled_mib", std::to_string(env.ResidentMiB()));
  RecordProperty("anonymous_sent_mib", std::to_string(static_cast<double>(mostSentAnonymous) / (1 << 20)));
}

// Two voice uploads at once, each as large as the route takes, peak within
// the memory budget's factor of their bodies (three times), and the back end
// gives the memory back within seconds, as it does after pictures.
TEST(Faults, AVoiceBurstPeaksWithinTheBudgetAndIsGivenBack) {
  FaultEnv env;
  env.peers().OpenAI().SetTranscript("good morning");
  env.StartBackend();
  ASSERT_EQ(env.Translate("warm up").status, 200);
  std::this_thread::sleep_for(500ms);
  const double idle = env.ResidentMiB();
  ASSERT_LT(env.PeakResidentMiB(), idle + 64) << "no earlier peak hides the burst's";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const double slack = 1024, settleBound = 320;  // shadow memory; freed memory is quarantined (256 MiB)
#else
  const double slack = 0, settleBound = 40;
#endif
  const std::string body = nlohmann::json{
      {"channel", "google"},
      {"to", "zh-CN"},
      {"file", utils::encrypt::Base64Encode(
                   std::string(53u * 1024 * 1024 + 640 * 1024, 'a'), utils::encrypt::Alphabet::Standard,
                   true)}}.dump();
  const double bodyMiB = static_cast<double>(body.size()) / (1024 * 1024);
  std::vector<std::thread> uploads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 2; ++i)
    uploads.emplace_back([&] {
      const auto answer = Send({.method = "POST",
                                .url = "http://127.0.0.1:" + std::to_string(env.Port()) + "/api/v1/trans/voice",
                                .headers = {"x-token: " + env.Token(), "Content-Type: application/json"},
                                .body = body,
                                .timeoutMs = 120000});
      EXPECT_EQ(answer.status, 200) << answer.body.substr(0, 200) << answer.error;
      if (answer.status == 200) ++ok;
    });
  for (auto& u : uploads) u.join();
  EXPECT_EQ(ok, 2);
  const double peak = env.PeakResidentMiB();
  EXPECT_LE(peak - idle, 3 * 2 * bodyMiB + slack) << "MiB above idle at the peak, for two bodies of " << bodyMiB;
  EXPECT_TRUE(Eventually(5s, [&] { return env.ResidentMiB() < idle + settleBound; }))
      << env.ResidentMiB() << " MiB resident after the burst, " << idle << " idle";
  RecordProperty("voice_body_mib", std::to_string(bodyMiB));
  RecordProperty("voice_peak_above_idle_mib", std::to_string(peak - idle));
  RecordProperty("voice_settled_mib", std::to_string(env.ResidentMiB()));
}

// 32 clients sending small texts as fast as they are answered for 8 s,
// while the settlement runs every second: what they are answered 200 for
// never passes the balance by more than the few requests in flight when it
// ran out, and every charge reaches the account server once. In the second
// run the answers of the first five settlement POSTs are lost, each at
// another point of the exchange, by a forwarder in front of the account
// server.
TEST(Faults, ABurstOfSmallTextsSpendsNoMoreThanTheBalance) {
  constexpr std::int64_t kBalance = 20'000, kText = 9;
  const std::vector<Cut> everyPoint = {Cut::HalfBody, Cut::AnswerDropped, Cut::HeadOnly, Cut::Hung,
                                       Cut::BeforeForwarding};
  for (const bool lossy : {false, true}) {
    SCOPED_TRACE(lossy ? "answers lost" : "answers whole");
    FaultEnv env;
    env.peers().Accounts().AddUser({.id = "10001", .name = "demo", .balance = kBalance, .mixed = 1});
    env.files().env["LNV_SETTLEMENT_PERIOD_MS"] = "1000";
    const int upstream = std::stoi(env.peers().AccountUrl().substr(env.peers().AccountUrl().rfind(':') + 1));
    CuttingProxy cutting(upstream, "POST /api/v1/trans/bill", lossy ? everyPoint : std::vector<Cut>{}, 1500);
    const std::string viaProxy = "http://127.0.0.1:" + std::to_string(cutting.Port()) + "/api/v1";
    env.files().env["LNV_ACCOUNT_URL"] = env.files().env["LNV_ACCOUNT_TEST_URL"] = viaProxy;
    env.StartBackend();
    std::atomic<std::int64_t> answered{0}, refused{0}, other{0};
    std::vector<std::thread> clients;
    const auto end = Clock::now() + 8s;
    for (int c = 0; c < 32; ++c)
      clients.emplace_back([&] {
        while (Clock::now() < end) {
          const int status = env.Translate("burst-abc").status;  // 9 code points
          (status == 200 ? answered : status == 403 ? refused : other)++;
        }
      });
    for (auto& t : clients) t.join();
    const std::int64_t spent = answered * kText;
    EXPECT_LE(spent, kBalance + kBalance / 20) << answered << " answered 200 for a balance of " << kBalance;
    EXPECT_GE(spent, kBalance - kBalance / 20) << "the gate refused before the balance was spent";
    EXPECT_GT(refused, 0);
    EXPECT_EQ(other, 0);
    // Every charge reaches the account server, once.
    const auto charges = [&] {
      std::map<std::int64_t, int> byId;
      for (const auto& row : env.peers().Accounts().Bills()) ++byId[row["id"].get<std::int64_t>()];
      return byId;
    };
    EXPECT_TRUE(Eventually(45s, [&] { return static_cast<std::int64_t>(charges().size()) == answered.load(); }))
        << charges().size() << " rows settled of " << answered;
    for (const auto& [id, times] : charges()) EXPECT_EQ(times, 1) << "row " << id;
    EXPECT_EQ(env.peers().Accounts().User("10001")->balance, kBalance - spent);
    if (lossy) {
      EXPECT_EQ(cutting.CutsDone(), 5) << "every point was tried";
    }
    env.backend().Signal(SIGTERM);
    EXPECT_EQ(env.backend().Wait(10s), 0);
  }
}
