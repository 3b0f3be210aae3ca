#pragma once
// Desktop notifications: a title, a message and an optional icon path; an
// alert is the same notification with the system's notification sound.
#include <optional>
#include <string>

#include "utils/result.hpp"

namespace platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual utils::Status Notify(const std::string& title, const std::string& message, const std::string& icon) = 0;
  virtual utils::Status Alert(const std::string& title, const std::string& message, const std::string& icon) = 0;
};

// The desktop's notification service (libnotify over the session bus on
// Linux, loaded on first use). Fails with an error when no notification
// service runs.
Notifier& DesktopNotifier();

}  // namespace platform
