/*
 * Blocks the termination signals and later takes them with sigwait. Both steps use the same set,
 * and blocking must come first: an unblocked signal would take its default action and end the
 * process.
 */
#include <pthread.h>
#include <signal.h>

#include "platform/signals.hpp"

namespace platform {
namespace {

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
    int sig = 0;
    // A failed wait is simply repeated.
    if (sigwait(&set, &sig) != 0) continue;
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

}  // namespace platform
