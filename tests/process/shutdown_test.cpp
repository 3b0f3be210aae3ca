/*
 * Starts the back end as a process of its own, ends it by a signal or by a GET on /api/exit, and
 * checks the exit status and the core log. The log is read only after Wait has returned, so the
 * last lines are expected to be in it.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "support/backend.hpp"
#include "support/http_client.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

TEST(Shutdown, SignalsEndTheProcessAtOnceWithStatus0) {
  const std::pair<int, const char*> signals[] = {{SIGINT, "interrupt"}, {SIGTERM, "terminated"}, {SIGQUIT, "quit"}};
  // A new Backend for each signal keeps the log searched below to one run.
  for (auto [sig, name] : signals) {
    Backend b;
    int port = FreePort();
    auto p = b.Start({"-port", std::to_string(port)});
    ASSERT_TRUE(WaitForPort(port, 10s));
    p->Signal(sig);
    EXPECT_EQ(p->Wait(10s), 0) << name;
    auto core = ReadFile(b.Work() / "logs/lnv-core.log");
    auto received = core.find(std::string("[lnv-core] received signal: ") + name);
    auto exiting = core.find("[lnv-core] process is exiting...");
    ASSERT_NE(received, std::string::npos) << core;
    ASSERT_NE(exiting, std::string::npos) << core;
    EXPECT_LT(received, exiting);
    EXPECT_EQ(core.find("process has exited!"), std::string::npos) << "no 500 ms pause on the signal path";
  }
}

TEST(Shutdown, ExitRouteAnswersThenEndsTheProcess) {
  Backend b;
  int port = FreePort();
  auto p = b.Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, 10s));
  auto a = Get("http://127.0.0.1:" + std::to_string(port) + "/api/exit");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"code":0,"msg":"","data":null})");
  EXPECT_EQ(p->Wait(10s), 0);
  auto core = ReadFile(b.Work() / "logs/lnv-core.log");
  EXPECT_NE(core.find("[lnv-core] http-method:GET, path:/api/exit, exec-time:"), std::string::npos);
  // The signal test requires this line to be absent, so it tells the two ways out apart in the
  // log.
  EXPECT_NE(core.find("[lnv-core] process has exited!"), std::string::npos) << core;
}
