// A stand-in for the signed-in user's shell in a wine prefix that has none:
// it makes a window, registers it as the shell window and keeps it until it
// is ended. The tests start it with the limited (not elevated) token linked
// to their own elevated one, as a desktop's shell runs beside an elevated
// program.
#include <windows.h>

// Exported by user32 and kept out of the SDK headers; it makes the window
// the one GetShellWindow answers.
extern "C" __declspec(dllimport) BOOL WINAPI SetShellWindow(HWND window);

int main() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"lnv_fake_shell";
  if (!RegisterClassW(&windowClass)) return 1;
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"shell", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                      nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window || !SetShellWindow(window)) return 2;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
