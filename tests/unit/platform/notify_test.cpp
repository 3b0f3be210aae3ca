#include <gtest/gtest.h>

#include "platform/notify.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

// Without a session bus the desktop facility reports an error instead of
// showing anything or failing harder. The desktop libraries keep a cache
// folder below the home: the test's own.
TEST(DesktopNotifier, ReportsAnErrorWithoutANotificationService) {
  testsupport::TempDir home;
  testsupport::ScopedEnv env;
  env.Set("HOME", home.path().c_str());
  env.Set("XDG_CACHE_HOME", (home.path() / ".cache").c_str());
  env.Set("XDG_CONFIG_HOME", (home.path() / ".config").c_str());
  env.Set("DBUS_SESSION_BUS_ADDRESS", nullptr);
  env.Set("DISPLAY", nullptr);
  env.Set("WAYLAND_DISPLAY", nullptr);
  auto failure = platform::DesktopNotifier().Alert("title", "message", "");
  ASSERT_FALSE(failure.ok());
  EXPECT_FALSE(failure.error().message.empty());
  EXPECT_FALSE(platform::DesktopNotifier().Notify("title", "message", "/no/icon.png").ok());
}
