#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "platform/signals.hpp"

namespace platform {
namespace {

// The value EndTerminationWait queues with its signal, telling it apart from
// a termination signal sent with sigqueue by another process.
constexpr int kEndOfWait = 0x4c4e56;

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGQUIT);
  return set;
}

}  // namespace

void BlockTerminationSignals() {
  sigset_t set = TerminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string WaitForTerminationSignal() {
  sigset_t set = TerminationSet();
  for (;;) {
    siginfo_t info{};
    const int sig = sigwaitinfo(&set, &info);
    if (sig < 0) continue;
    if (info.si_code == SI_QUEUE && info.si_pid == getpid() && info.si_value.sival_int == kEndOfWait) return "";
    switch (sig) {
      case SIGINT:
        return "interrupt";
      case SIGTERM:
        return "terminated";
      case SIGQUIT:
        return "quit";
    }
  }
}

void EndTerminationWait() { sigqueue(getpid(), SIGTERM, sigval{.sival_int = kEndOfWait}); }

}  // namespace platform
