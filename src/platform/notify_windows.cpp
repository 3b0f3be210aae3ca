// Desktop notifications on Windows: a balloon from the program's icon in the
// notification area (shown as a toast by Windows 10 and later), with the
// system's notification sound for an alert and none otherwise.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/notify.hpp"
#include "platform/utf16_windows.hpp"
#include "utils/mutex.hpp"

namespace platform {
namespace {

// Copies as much of `text` as fits into a fixed field, always terminated.
template <std::size_t N>
void Fill(wchar_t (&field)[N], const std::string& text) {
  const std::wstring wide = Wide(text);
  const std::size_t n = std::min(wide.size(), N - 1);
  std::copy_n(wide.data(), n, field);
  field[n] = L'\0';
}

class TrayNotifier : public Notifier {
 public:
  utils::Status Notify(const std::string& title, const std::string& message, const std::string& icon) override {
    return Show(title, message, icon, false);
  }
  utils::Status Alert(const std::string& title, const std::string& message, const std::string& icon) override {
    return Show(title, message, icon, true);
  }

 private:
  // The icon belongs to a message-only window, which lives as long as the
  // thread that made it: one thread, started at first use, makes it and
  // then pumps its messages until the process ends. Callers wait for the
  // window only once (`windowReady_`).
  HWND Window() {
    std::call_once(started_, [this] {
      std::thread([this] {
        HWND window = CreateWindowExW(0, L"STATIC", L"lintavo", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        {
          utils::Lock hold(windowLock_);
          window_ = window;
          windowMade_ = true;
        }
        windowReady_.notify_all();
        MSG msg;
        while (window && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      }).detach();
    });
    utils::Lock hold(windowLock_);
    windowReady_.wait(hold, [this]() LNV_REQUIRES(windowLock_) { return windowMade_; });
    return window_;
  }

  utils::Status Show(const std::string& title, const std::string& message, const std::string& icon, bool sound) {
    HWND window = Window();
    if (!window) return utils::Error{"notifications unavailable: cannot create the notification window"};
    utils::Lock hold(showLock_);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    HICON image = icon.empty() ? nullptr
                               : static_cast<HICON>(LoadImageW(nullptr, Wide(icon).c_str(), IMAGE_ICON, 0, 0,
                                                               LR_LOADFROMFILE | LR_DEFAULTSIZE));
    data.hIcon = image ? image : LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    Fill(data.szTip, "lintavo");
    Fill(data.szInfoTitle, title);
    Fill(data.szInfo, message);
    data.dwInfoFlags = (image ? NIIF_USER | NIIF_LARGE_ICON : NIIF_INFO) | (sound ? 0 : NIIF_NOSOUND);
    data.hBalloonIcon = image;
    // The icon is added once and then carries each balloon. When the
    // notification area was restarted (the shell ended and came back), the
    // icon is gone: it is added again, once.
    utils::Status status;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!added_) {
        data.uFlags = NIF_ICON | NIF_TIP;
        if (!Shell_NotifyIconW(NIM_ADD, &data)) {
          status = utils::Error{"notifications unavailable: the notification area does not answer"};
          break;
        }
        added_ = true;
      }
      data.uFlags = NIF_ICON | NIF_INFO;
      if (Shell_NotifyIconW(NIM_MODIFY, &data)) {
        status = {};
        break;
      }
      added_ = false;
      status = utils::Error{"the notification was not shown"};
    }
    if (image) DestroyIcon(image);
    return status;
  }

  std::once_flag started_;
  utils::Mutex windowLock_;  // guards window_ and windowMade_, set once by the window's thread
  std::condition_variable_any windowReady_;
  HWND window_ LNV_GUARDED_BY(windowLock_) = nullptr;
  bool windowMade_ LNV_GUARDED_BY(windowLock_) = false;
  utils::Mutex showLock_;  // one notification at a time, held across the shell's calls
  bool added_ LNV_GUARDED_BY(showLock_) = false;
};

}  // namespace

Notifier& DesktopNotifier() {
  static TrayNotifier notifier;  // its window lives as long as the process; holds no test state
  return notifier;
}

}  // namespace platform
