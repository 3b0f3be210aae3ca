#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "config/settings.hpp"
#include "fault_env.hpp"
#include "pkg/sqlcipher_dialect/connection.hpp"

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

// How often each origin text reached the account server.
std::map<std::string, int> ReceivedOrigins(sandbox::Sandbox& peers) {
  std::map<std::string, int> seen;
  for (const auto& bill : peers.accounts().Bills()) ++seen[bill.value("origin", "")];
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
  Eventually(20s, [&] { return env.peers().accounts().Calls("/trans/bill") > 0; });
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
  auto store = pkg::sqlcipher_dialect::Connection::Open((env.files().Work() / "data" / ".lintavo.db").string(),
                                    config::LoadSettings().DbPassphrase);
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
  // bounded caches (outgoing connections and handles) are filled.
  std::vector<std::thread> warm;
  for (int c = 0; c < 16; ++c) warm.emplace_back([&, c] { env.Translate("warm " + std::to_string(c)); });
  for (auto& t : warm) t.join();
  std::this_thread::sleep_for(7s);  // pooled workers of the warm-up end
  const int idleThreads = env.Threads(), idleSockets = env.Sockets();

  env.peers().relay().SetFault("/youdao", {.delay = 120s});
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

  const bool threadsBack = Eventually(10s, [&] { return env.Threads() <= idleThreads; });
  EXPECT_TRUE(threadsBack) << env.Threads() << " threads, " << idleThreads << " before";
  const bool socketsBack = Eventually(10s, [&] { return env.Sockets() <= idleSockets; });
  EXPECT_TRUE(socketsBack) << env.Sockets() << " sockets, " << idleSockets << " before";
  env.peers().relay().Stop();
}
