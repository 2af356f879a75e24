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

// The system's message font, made at the first control and kept until the
// program ends: the product's name and the removed files' names may be in
// any script.
HFONT dialogFont() {
  static HFONT font = nullptr;
  if (!font) font = createMessageFont();
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  return font;
}

}  // namespace

void uninstallMessage(const std::string& text) { showMessage(nullptr, text, kUninstallTitle, MB_OK); }

HWND createCentredWindow(const wchar_t* className, WNDPROC proc, DWORD style, const std::string& title, int clientWidth,
                         int clientHeight) {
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
  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  return CreateWindowExW(0, className, wide(title).c_str(), style, x, y, width, height, nullptr, nullptr, instance,
                         nullptr);
}

HWND dialogControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int id, int x, int y,
                   int width, int height) {
  return createControl(parent, 0, className, text, style, x, y, width, height, id, dialogFont());
}

}  // namespace onesetup
