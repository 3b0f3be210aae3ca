/*
 * Runs the sandbox program as a separate process, reads the token it prints on standard output and
 * uses that token over HTTP against the account server the program serves.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <thread>

#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

TEST(SandboxProgram, PrintsATokenItsAccountServerAccepts) {
  TempDir dir;
  const int port = FreePort();
  Process p(BinDir() / "lintavo_sandbox", {"-port", std::to_string(port)}, {{"HOME", dir.path().string()}}, dir.path());
  ASSERT_TRUE(WaitForPort(port, 10s)) << p.Stderr();
  std::smatch token;
  std::string out;
  // The port may answer before the token line has been captured, so the output is read again up to
  // 100 times, 20 ms apart, about 2 s. token keeps iterators into out, so out must not change
  // after the match.
  for (int i = 0; i < 100 && !std::regex_search(out = p.Stdout(), token, std::regex("token: (\\S+)")); ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(token.size(), 2u) << out;
  EXPECT_NE(out.find("account server: http://127.0.0.1:" + std::to_string(port) + "/api/v1"), std::string::npos);

  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/api/v1";
  auto user = Get(base + "/user", {"x-token: " + token[1].str()});
  EXPECT_EQ(user.status, 200);
  EXPECT_NE(user.body.find(R"("id":"10001")"), std::string::npos) << user.body;
  EXPECT_EQ(Get(base + "/user", {"x-token: " + token[1].str() + "x"}).status, 401) << "a tampered token";
  EXPECT_EQ(Get(base + "/user").status, 401);
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(10s), 0);
}
