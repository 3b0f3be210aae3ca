/*
 * Runs the platform layer against the real Windows system. The tests cover environment variables,
 * the home directory, Ctrl+C, thread and process information, and notifications, and compare
 * results with the C runtime or the Win32 API where these give a second view. What depends on a
 * console or a desktop is skipped or may report an error. Environment and signal handling belong
 * to the whole process, so changes made here outlast their test.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/env.hpp"
#include "platform/memory.hpp"
#include "platform/notify.hpp"
#include "platform/process_info.hpp"
#include "platform/signals.hpp"

TEST(WindowsPlatform, EnvironmentKeepsNonAsciiValues) {
  platform::SetEnv("LNV_PROBE", "值 ü C:\\Users\\Zoë");
  EXPECT_EQ(platform::GetEnv("LNV_PROBE"), "值 ü C:\\Users\\Zoë");
  // The C runtime keeps its own copy of the environment beside the system's, so a value set in
  // just one place would be missing or stale in the other.
  const wchar_t* runtime = _wgetenv(L"LNV_PROBE");
  ASSERT_NE(runtime, nullptr) << "the C runtime sees it too";
  EXPECT_EQ(std::wstring(runtime), L"值 ü C:\\Users\\Zoë");
  // 64 wide characters hold the value and its terminator; a result of 0 would mean the variable
  // was not found.
  wchar_t system[64] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"LNV_PROBE", system, 64), 0u) << "and the system";
  EXPECT_EQ(std::wstring(system), L"值 ü C:\\Users\\Zoë");
  EXPECT_EQ(platform::GetEnv("LNV_PROBE_UNSET"), "");
}

TEST(WindowsPlatform, HomeIsTheAccountsProfile) {
  const auto home = platform::HomeDir();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(home, platform::GetEnv("USERPROFILE"));
  platform::ReleaseFreeMemory();
}

TEST(WindowsPlatform, CtrlCIsAnInterrupt) {
  // Has to come before the event is sent: without a handler, Ctrl+C would end the test program
  // itself.
  platform::BlockTerminationSignals();
  // Group 0 addresses every process attached to this console, this one included.
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) GTEST_SKIP() << "no console to send Ctrl+C to here";
  EXPECT_EQ(platform::WaitForTerminationSignal(), "interrupt");
}

TEST(WindowsPlatform, ProcessInformation) {
  const auto args = platform::CommandLine();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args.front().find("lnv_windows_unit_tests"), std::string::npos) << args.front();

  std::atomic<bool> stop{false};
  // Keeps one thread running throughout the sample, so that there is CPU time to measure.
  std::thread busy([&] {
    while (!stop) {
    }
  });
  const auto threads = platform::SampleThreads(std::chrono::milliseconds(300));
  // Must precede join, which would otherwise wait on an endless loop.
  stop = true;
  busy.join();
  EXPECT_GE(threads.size(), 2u);
  std::chrono::milliseconds most{0};
  for (const auto& t : threads) most = std::max(most, t.cpu);
  // A spinning thread can use up to about 300 ms of the sample; asking for more than 100 leaves
  // room for a loaded machine.
  EXPECT_GT(most.count(), 100) << "the busy thread's CPU time shows";

  // Even the address of a known function gets no name here.
  EXPECT_FALSE(platform::SymbolName(reinterpret_cast<std::uintptr_t>(&platform::CommandLine)));
  auto profile = platform::CpuProfile(std::chrono::seconds(1));
  ASSERT_FALSE(profile);
  EXPECT_TRUE(profile.error().Is(utils::ErrorKind::NotSupported));
}

// A balloon from the notification area, or a clear error where the desktop
// has none (headless wine has none). Where it has one, a missing icon file
// falls back to the default icon, so both calls answer alike.
TEST(WindowsPlatform, NotificationsShowOrSayWhyNot) {
  auto& notifier = platform::DesktopNotifier();
  const auto alert = notifier.Alert("title", "an alert with the system's sound", "");
  const auto quiet = notifier.Notify("标题", "a quiet one", "C:\\no\\such.ico");
  std::printf("notification area: %s\n", alert.ok() ? "shown" : alert.error().message.c_str());
  EXPECT_EQ(alert.ok(), quiet.ok()) << "one desktop answers both the same way";
  // Success needs no further check, but a failure must begin with the fixed prefix, whatever
  // reason follows it.
  for (const auto* status : {&alert, &quiet}) {
    if (!status->ok()) {
      EXPECT_TRUE(status->error().message.starts_with("notifications unavailable: "));
    }
  }
}
