// lintavo_sandbox: the local peers for trying the back end without the
// internet. Prints the account server URL, a ready-to-use token and one of a
// user whose balance is spent, then serves until interrupted. `-balance N`
// sets the first user's balance (default 100000; a load test spends it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/settings.hpp"
#include "platform/signals.hpp"
#include "sandbox.hpp"

int main(int argc, char** argv) {
  platform::BlockTerminationSignals();
  int port = 7590;
  std::int64_t balance = 100000;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "-port" || arg == "--port") && i + 1 < argc) port = std::atoi(argv[++i]);
    else if (arg.rfind("-port=", 0) == 0 || arg.rfind("--port=", 0) == 0)
      port = std::atoi(arg.substr(arg.find('=') + 1).c_str());
    else if ((arg == "-balance" || arg == "--balance") && i + 1 < argc) balance = std::atoll(argv[++i]);
    else {
      std::fprintf(stderr, "usage: lintavo_sandbox [-port N] [-balance N]\n");
      return 2;
    }
  }
  const auto settings = config::LoadSettings();
  auto started = sandbox::Sandbox::Start({settings.signingKey, settings.keyCipherKey, port});
  if (!started) {
    std::fprintf(stderr, "lintavo_sandbox: %s\n", started.error().message.c_str());
    return 1;
  }
  auto& box = *started.value();
  box.Accounts().AddUser({.id = "10001", .name = "demo", .email = "demo@example.com", .balance = balance, .mixed = 1});
  std::printf("account server: %s\n", box.AccountUrl().c_str());
  std::printf("token: %s\n", box.Accounts().IssueToken("10001").c_str());
  // A second user whose balance is spent, to see the refusal a user gets then.
  box.Accounts().AddUser({.id = "10002", .name = "spent", .email = "spent@example.com", .balance = 0, .mixed = 1});
  std::printf("token without balance: %s\n", box.Accounts().IssueToken("10002").c_str());
  std::fflush(stdout);
  platform::WaitForTerminationSignal();
  return 0;
}
