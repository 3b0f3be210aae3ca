#include <dlfcn.h>

#include <mutex>

#include "platform/notify.hpp"
#include "utils/mutex.hpp"

namespace platform {
namespace {

// The few libnotify and GLib calls used, resolved from the shared libraries
// at first use so that a process that never notifies never loads them.
struct GError {
  // These fields must keep GLib's own order and types, because the library allocates the struct
  // and this code reads `message` straight from it.
  unsigned int domain;
  int code;
  char* message;
};
using NotifyInit = int (*)(const char*);
using NotificationNew = void* (*)(const char*, const char*, const char*);
using SetHintString = void (*)(void*, const char*, const char*);
using Show = int (*)(void*, GError**);
using ObjectUnref = void (*)(void*);
using ErrorFree = void (*)(GError*);

class LibNotify : public Notifier {
 public:
  utils::Status Notify(const std::string& title, const std::string& message, const std::string& icon) override {
    return Send(title, message, icon, false);
  }
  utils::Status Alert(const std::string& title, const std::string& message, const std::string& icon) override {
    return Send(title, message, icon, true);
  }

 private:
  // Loads the library once; the error when it cannot be used.
  utils::Status Load() {
    // Concurrent first callers wait here until the load has finished. A failure is remembered too,
    // so later calls return the same error without trying again.
    std::call_once(loaded_, [this] {
      void* lib = dlopen("libnotify.so.4", RTLD_NOW | RTLD_LOCAL);
      if (!lib) {
        loadError_ = utils::Error{std::string("notifications unavailable: ") + dlerror()};
        return;
      }
      init_ = reinterpret_cast<NotifyInit>(dlsym(lib, "notify_init"));
      new_ = reinterpret_cast<NotificationNew>(dlsym(lib, "notify_notification_new"));
      hint_ = reinterpret_cast<SetHintString>(dlsym(lib, "notify_notification_set_hint_string"));
      show_ = reinterpret_cast<Show>(dlsym(lib, "notify_notification_show"));
      // RTLD_LOCAL keeps the library's symbols out of the default scope, so this finds the GLib
      // functions only if they are already visible process-wide. Otherwise the lookups below
      // search `lib`, which includes its dependencies.
      unref_ = reinterpret_cast<ObjectUnref>(dlsym(RTLD_DEFAULT, "g_object_unref"));
      free_ = reinterpret_cast<ErrorFree>(dlsym(RTLD_DEFAULT, "g_error_free"));
      if (!unref_) unref_ = reinterpret_cast<ObjectUnref>(dlsym(lib, "g_object_unref"));
      if (!free_) free_ = reinterpret_cast<ErrorFree>(dlsym(lib, "g_error_free"));
      if (!init_ || !new_ || !hint_ || !show_ || !unref_ || !free_)
        loadError_ = utils::Error{"notifications unavailable: libnotify lacks a function"};
      else if (!init_("lintavo"))
        loadError_ = utils::Error{"notifications unavailable: the notification library did not start"};
    });
    return loadError_;
  }

  utils::Status Send(const std::string& title, const std::string& message, const std::string& icon, bool sound) {
    if (auto loaded = Load(); !loaded.ok()) return loaded;
    utils::Lock hold(sendLock_);
    void* n = new_(title.c_str(), message.c_str(), icon.empty() ? nullptr : icon.c_str());
    if (!n) return utils::Error{"cannot create the notification"};
    if (sound) hint_(n, "sound-name", "message-new-instant");
    GError* error = nullptr;
    const bool shown = show_(n, &error);
    unref_(n);
    if (shown) return {};
    utils::Error failure{error && error->message ? error->message : "the notification was not shown"};
    if (error) free_(error);
    return failure;
  }

  std::once_flag loaded_;
  utils::Status loadError_;
  utils::Mutex sendLock_;  // one notification at a time, held across the library's call
  NotifyInit init_ = nullptr;
  NotificationNew new_ = nullptr;
  SetHintString hint_ = nullptr;
  Show show_ = nullptr;
  ObjectUnref unref_ = nullptr;
  ErrorFree free_ = nullptr;
};

}  // namespace

Notifier& DesktopNotifier() {
  static LibNotify notifier;  // loads the library on first use; holds no test state
  return notifier;
}

}  // namespace platform
