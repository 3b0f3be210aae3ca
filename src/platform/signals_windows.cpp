// Console control events stand in for the termination signals: Ctrl+C is
// "interrupt", Ctrl+Break "quit", and closing the console, logging off or
// shutting down "terminated".
#include <windows.h>

#include <atomic>

#include "platform/signals.hpp"

namespace platform {
namespace {

// Set by the handler thread the system starts for each event; the main
// thread waits for it in WaitForTerminationSignal.
std::atomic<DWORD> received{0};
HANDLE arrived = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  DWORD none = 0;
  received.compare_exchange_strong(none, event + 1);
  SetEvent(arrived);
  // After a close, logoff or shutdown the system ends the process as soon
  // as the handler returns: wait here while the main thread shuts down (the
  // process ends when it returns from main, or when the system's grace
  // period runs out).
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void BlockTerminationSignals() {
  if (!arrived) arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

std::string WaitForTerminationSignal() {
  WaitForSingleObject(arrived, INFINITE);
  const DWORD event = received.load();
  if (event == 0) return "";  // EndTerminationWait
  switch (event - 1) {
    case CTRL_C_EVENT:
      return "interrupt";
    case CTRL_BREAK_EVENT:
      return "quit";
    default:
      return "terminated";
  }
}

void EndTerminationWait() {
  if (arrived) SetEvent(arrived);
}

}  // namespace platform
