#include "uninstaller/window_util.h"

#include <commctrl.h>

#include "support/run_log.h"
#include "uninstaller/stages.h"

namespace onesetup {

namespace {

// The icon group that uninstaller.rc puts into the executable.
constexpr int kIconId = 1;

}  // namespace

void uninstallMessage(const std::string& text) { showMessage(nullptr, text, kUninstallTitle, MB_OK); }

HWND createCentredWindow(const char* className, WNDPROC proc, DWORD style, const std::string& title, int clientWidth,
                         int clientHeight) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  if (!GetClassInfoA(instance, className, &wc)) {
    // The manifest asks for the visual-style controls; they are only used
    // once the common controls library is loaded and initialised.
    InitCommonControls();
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconId));
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    if (!RegisterClassA(&wc)) return nullptr;
  }
  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  return CreateWindowExA(0, className, title.c_str(), style, x, y, width, height, nullptr, nullptr, instance, nullptr);
}

HWND createControl(HWND parent, const char* className, const char* text, DWORD style, int id, int x, int y, int width,
                   int height) {
  HWND control = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
  if (control) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return control;
}

}  // namespace onesetup
