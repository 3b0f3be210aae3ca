#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/notify.hpp"

// Without a session bus the desktop facility reports an error instead of
// showing anything or failing harder.
TEST(DesktopNotifier, ReportsAnErrorWithoutANotificationService) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto failure = platform::DesktopNotifier().Alert("title", "message", "");
  ASSERT_FALSE(failure.ok());
  EXPECT_FALSE(failure.error().message.empty());
  EXPECT_FALSE(platform::DesktopNotifier().Notify("title", "message", "/no/icon.png").ok());
}
