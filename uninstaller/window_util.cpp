#include "uninstaller/window_util.h"

#include <commctrl.h>

#include "uninstaller/stages.h"
#include "win/run_log.h"
#include "win/text.h"
#include "win/window.h"

namespace onesetup {

namespace {

// The icon group that uninstaller.rc puts into the executable.
constexpr int kIconId = 1;

// The layout that createCentredWindow() handed the window.
ScaledWindow* layoutOf(HWND window) {
  return reinterpret_cast<ScaledWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

void uninstallMessage(const std::string& text) { showMessage(nullptr, text, kUninstallTitle, MB_OK); }

HWND createCentredWindow(ScaledWindow& layout, const wchar_t* className, WNDPROC proc, DWORD style,
                         const std::string& title) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  if (!GetClassInfoW(instance, className, &wc)) {
    // The manifest asks for the visual-style controls; they are only used
    // once the common controls library is loaded and initialised.
    InitCommonControls();
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    if (!RegisterClassW(&wc)) return nullptr;
  }
  HWND window =
      CreateWindowExW(0, className, wide(title).c_str(), style, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (!window) return nullptr;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&layout));
  layout.attach(window);
  return window;
}

HWND dialogControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int id, int x, int y,
                   int width, int height) {
  ScaledWindow* layout = layoutOf(parent);
  return layout ? layout->control(parent, 0, className, text, style, x, y, width, height, id, 0) : nullptr;
}

void dpiChanged(HWND window, WPARAM wParam, LPARAM lParam) {
  if (ScaledWindow* layout = layoutOf(window)) layout->dpiChanged(wParam, lParam);
}

}  // namespace onesetup
