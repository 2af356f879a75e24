#include "win/window.h"

#include <cstddef>

#include "win/late_calls.h"
#include "win/text.h"

namespace onesetup {

std::string windowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return std::string();
  WideText text(static_cast<size_t>(length) + 1);
  const int got = GetWindowTextW(window, text.data(), length + 1);
  return narrow(text.c_str(), got > 0 ? got : 0);
}

bool setWindowText(HWND window, const std::string& text) { return SetWindowTextW(window, wide(text).c_str()) != 0; }

HWND createControl(HWND parent, DWORD exStyle, const wchar_t* cls, const std::string& text, DWORD style, int x, int y,
                   int width, int height, int number, HFONT font) {
  HWND control =
      CreateWindowExW(exStyle, cls, wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(number)), GetModuleHandleW(nullptr), nullptr);
  if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

namespace {

// NONCLIENTMETRICSW with the padded border width that the per-DPI call
// insists on; the oldest systems refuse that size, so the plain call below
// asks with the shorter one.
struct FullMetrics {
  NONCLIENTMETRICSW metrics;
  int paddedBorderWidth;
};

UINT systemDpi() {
  if (const auto call = dpiCalls().dpiForSystem) return call();
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kLayoutDpi;
}

// The message font's LOGFONT at `dpi`; false when the system gives none.
bool messageFont(UINT dpi, LOGFONTW& font) {
  FullMetrics full;
  ZeroMemory(&full, sizeof full);
  NONCLIENTMETRICSW& metrics = full.metrics;
  if (const auto forDpi = dpiCalls().systemParametersInfoForDpi) {
    metrics.cbSize = sizeof full;
    if (forDpi(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &full, 0, dpi)) {
      font = metrics.lfMessageFont;
      return true;
    }
  }
  // The size of the structure as the oldest supported system knows it (no
  // padded border width): a newer size is refused there. Its font is for
  // the system's DPI.
  metrics.cbSize = offsetof(NONCLIENTMETRICSW, lfMessageFont) + sizeof metrics.lfMessageFont;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) return false;
  font = metrics.lfMessageFont;
  const UINT system = systemDpi();
  if (system != dpi) font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(system));
  return true;
}

HFONT createFont(const FontSpec& spec, UINT dpi) {
  LOGFONTW font;
  if (!messageFont(dpi, font)) return nullptr;
  if (spec.height) font.lfHeight = scaled(spec.height, dpi);
  if (spec.face) {
    // Another face keeps none of the message font's character set.
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, spec.face, LF_FACESIZE);
  }
  return CreateFontIndirectW(&font);
}

}  // namespace

UINT windowDpi(HWND window) {
  if (window)
    if (const auto call = dpiCalls().dpiForWindow)
      if (const UINT dpi = call(window)) return dpi;
  return systemDpi();
}

ScaledWindow::ScaledWindow(const FontSpec* fonts, int fontCount, int clientWidth, int clientHeight)
    : fontCount_(fontCount < kMaxFonts ? fontCount : kMaxFonts),
      clientWidth_(clientWidth),
      clientHeight_(clientHeight) {
  for (int i = 0; i < fontCount_; ++i) specs_[i] = fonts[i];
}

ScaledWindow::~ScaledWindow() {
  for (HFONT font : fonts_)
    if (font) DeleteObject(font);
  for (HICON icon : icons_)
    if (icon) DestroyIcon(icon);
}

bool ScaledWindow::makeFonts() {
  bool made = true;
  for (int i = 0; i < fontCount_; ++i) {
    HFONT font = createFont(specs_[i], dpi_);
    if (!font) {
      made = false;
      font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    // The controls let go of the old font before it goes; a stock font
    // ignores DeleteObject.
    HFONT old = fonts_[i];
    fonts_[i] = font;
    for (int k = 0; k < count_; ++k)
      if (items_[k].font == i) SendMessageW(items_[k].control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (old) DeleteObject(old);
  }
  return made;
}

void ScaledWindow::layOut(const RECT* suggested) {
  // The window keeps a client area of exactly the layout's size; the frame
  // around it has the system's size for this DPI.
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
  RECT frame = {0, 0, scale(clientWidth_), scale(clientHeight_)};
  const auto adjust = dpiCalls().adjustWindowRectExForDpi;
  if (!adjust || !adjust(&frame, style, FALSE, exStyle, dpi_)) AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  int x = suggested ? suggested->left : (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = suggested ? suggested->top : (GetSystemMetrics(SM_CYSCREEN) - height) / 2;

  // A large DPI on a small screen: the stretching control gives up what the
  // work area lacks, rather than the system cutting off the window's foot.
  int shortfall = 0;
  int stretchBottom = 0;  // layout pixels; what starts below it moves up
  MONITORINFO monitor;
  monitor.cbSize = sizeof monitor;
  if (stretch_ && GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const int room = monitor.rcWork.bottom - monitor.rcWork.top;
    for (int k = 0; k < count_; ++k)
      if (items_[k].control == stretch_) {
        stretchBottom = items_[k].y + items_[k].height;
        if (height > room) shortfall = height - room;
        if (shortfall > scale(items_[k].height) / 2) shortfall = scale(items_[k].height) / 2;
      }
    if (shortfall) {
      height -= shortfall;
      if (y < monitor.rcWork.top || y + height > monitor.rcWork.bottom) y = monitor.rcWork.top;
    }
  }
  SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  for (int k = 0; k < count_; ++k) {
    const Item& item = items_[k];
    const int lift = item.control != stretch_ && item.y >= stretchBottom ? shortfall : 0;
    const int shrink = item.control == stretch_ ? shortfall : 0;
    SetWindowPos(item.control, nullptr, scale(item.x), scale(item.y) - lift, scale(item.width),
                 scale(item.height) - shrink, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The icons at the sizes this DPI wants; an executable without its own
  // icon keeps the class's (or none).
  const auto metrics = dpiCalls().systemMetricsForDpi;
  const int sizes[2] = {metrics ? metrics(SM_CXICON, dpi_) : scale(32),
                        metrics ? metrics(SM_CXSMICON, dpi_) : scale(16)};
  const WPARAM kinds[2] = {ICON_BIG, ICON_SMALL};
  for (int i = 0; i < 2; ++i) {
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, sizes[i], sizes[i], 0));
    if (!icon) continue;
    SendMessageW(window_, WM_SETICON, kinds[i], reinterpret_cast<LPARAM>(icon));
    if (icons_[i]) DestroyIcon(icons_[i]);
    icons_[i] = icon;
  }
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

bool ScaledWindow::attach(HWND window) {
  window_ = window;
  dpi_ = windowDpi(window);
  const bool made = makeFonts();
  layOut(nullptr);
  return made;
}

HWND ScaledWindow::place(HWND control, int x, int y, int width, int height, int font) {
  if (!control) return nullptr;
  // A layout holds a page of controls or two; more would be a mistake in
  // the program, and such a control merely keeps its first place.
  if (count_ < kMaxControls) items_[count_++] = Item{control, x, y, width, height, font};
  SetWindowPos(control, nullptr, scale(x), scale(y), scale(width), scale(height), SWP_NOZORDER | SWP_NOACTIVATE);
  if (HFONT f = this->font(font)) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
  return control;
}

HWND ScaledWindow::control(HWND parent, DWORD exStyle, const wchar_t* cls, const std::string& text, DWORD style, int x,
                           int y, int width, int height, int number, int font) {
  return place(createControl(parent, exStyle, cls, text, style, 0, 0, 0, 0, number, nullptr), x, y, width, height,
               font);
}

void ScaledWindow::stretch(HWND control) {
  stretch_ = control;
  if (window_) layOut(nullptr);
}

void ScaledWindow::dpiChanged(WPARAM wParam, LPARAM lParam) {
  const UINT dpi = HIWORD(wParam);
  if (!window_ || dpi == 0 || dpi == dpi_) return;
  dpi_ = dpi;
  makeFonts();
  layOut(reinterpret_cast<const RECT*>(lParam));
}

}  // namespace onesetup
