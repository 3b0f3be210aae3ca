// Whether the Linux layer's signals can reach a process that took a stopped
// client's id. Runs as the first process of a PID namespace of its own
// (unshare --pid --fork --mount-proc), where it may choose the next id.
// Ends with 0 when they cannot, 1 when they can, 77 when not run that way.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform_linux.hpp"

namespace {

// The next process started gets the id `next`.
bool HandOut(pid_t next) {
  std::ofstream last("/proc/sys/kernel/ns_last_pid");
  last << next - 1;
  return static_cast<bool>(last.flush());
}

// A child that ignores SIGTERM (as a stubborn client does) and waits to be
// killed; returns once it is ready.
pid_t Stubborn() {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGTERM, SIG_IGN);
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  char c;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  return child;
}

bool Alive(pid_t child) { return ::waitpid(child, nullptr, WNOHANG) == 0; }

}  // namespace

int main() {
  if (::getpid() != 1) {
    std::puts("not the first process of a PID namespace of its own: not run");
    return 77;
  }
  constexpr pid_t kId = 100;
  int failures = 0;
  auto expect = [&](bool ok, const char* what) {
    if (!ok) {
      std::printf("FAIL %s\n", what);
      ++failures;
    }
  };
  auto platform = repair::NewLinuxPlatform();

  if (!HandOut(kId)) return std::puts("cannot choose the next id here: not run"), 77;
  const pid_t client = Stubborn();
  const auto listed = platform->Processes();
  const auto entry = std::find_if(listed.value.begin(), listed.value.end(),
                                  [&](const repair::Process& p) { return p.id == client; });
  if (client != kId || entry == listed.value.end()) return std::puts("FAIL the client is not listed as 100"), 1;
  const repair::Process found = *entry;
  expect(!platform->Terminate(found).failed(), "SIGTERM to the listed client");

  // The client ends before the pause is over and a new process takes its id.
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a start time of its own
  HandOut(kId);
  const pid_t newcomer = Stubborn();
  if (newcomer != kId) return std::puts("FAIL the id was not handed out again"), 1;
  platform->Pause(std::chrono::milliseconds(0));
  expect(Alive(newcomer), "the process that took the id survives the pause's SIGKILL");

  // A listing older than the newcomer names another process.
  expect(platform->Terminate(found).failed(), "a stale listing is refused");
  platform->Pause(std::chrono::milliseconds(0));
  expect(Alive(newcomer), "nothing reached it");

  ::kill(newcomer, SIGKILL);
  ::waitpid(newcomer, nullptr, 0);
  std::printf("%d failure(s)\n", failures);
  return failures ? 1 : 0;
}
