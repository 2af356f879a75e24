// Windows and controls with texts in any script: the programs' windows are
// wide windows, so every text crosses here as UTF-8.
#pragma once
#include <windows.h>

#include <string>

// The headers name it for Windows 7 and later only; the programs are built
// for older systems and meet it from Windows 8.1 on.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace onesetup {

// The text of a window or control; "" when it has none.
std::string windowText(HWND window);
// Sets it; false when the window refused.
bool setWindowText(HWND window, const std::string& text);

// A child control of the class `cls` with the number `number`, shown, in
// `font` (none: the system font).
HWND createControl(HWND parent, DWORD exStyle, const wchar_t* cls, const std::string& text, DWORD style, int x, int y,
                   int width, int height, int number, HFONT font);

// Layouts are written in pixels at 96 DPI and scaled to the DPI that a
// window is shown at.
constexpr UINT kLayoutDpi = 96;

// `value` layout pixels at `dpi`.
inline int scaled(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), kLayoutDpi); }

// The DPI that `window` is shown at: its monitor's where the system tells
// (per-monitor awareness), else the system's (GetDeviceCaps(LOGPIXELSY)).
// nullptr: the system's.
UINT windowDpi(HWND window);

// The font a window's controls are given: the system's message font (the
// one its own message boxes use; face nullptr) or the face named, in
// `height` (a LOGFONT height at 96 DPI; 0: the message font's own size).
// The system's font linking shows every script that it has a font for in
// the message font, CJK included, which the old GUI font may not.
struct FontSpec {
  int height;
  const wchar_t* face;
};

// A top-level window whose client area and controls are written in layout
// pixels: it sizes the window, places the controls, makes the fonts and
// loads the icons (resource 1) for the DPI the window is shown at, and
// does all of it again when the window moves to a monitor of another DPI
// (dpiChanged()). One object per window; it owns the fonts and the icons
// and must outlive the window.
class ScaledWindow {
 public:
  static constexpr int kMaxControls = 32;
  static constexpr int kMaxFonts = 3;

  // `fonts`: up to kMaxFonts specs, which the controls name by index.
  ScaledWindow(const FontSpec* fonts, int fontCount, int clientWidth, int clientHeight);
  ~ScaledWindow();
  ScaledWindow(const ScaledWindow&) = delete;
  ScaledWindow& operator=(const ScaledWindow&) = delete;

  // Takes charge of `window` (made at any size): sizes it for its DPI and
  // centres it on the screen. False when a font cannot be made (the stock
  // GUI font stands in).
  bool attach(HWND window);

  // A child control as createControl() makes it, at layout pixels, in the
  // font `font` (an index of the specs; -1: none). nullptr when it cannot be
  // made.
  HWND control(HWND parent, DWORD exStyle, const wchar_t* cls, const std::string& text, DWORD style, int x, int y,
               int width, int height, int number, int font);
  // Places a child made elsewhere at layout pixels, and keeps it there.
  HWND place(HWND control, int x, int y, int width, int height, int font = -1);

  // Names the control (a list that scrolls) that gives up height when the
  // window would not fit on its monitor's work area: it gets shorter, the
  // controls below it move up and the window starts at the work area's top.
  // Without one, such a window keeps its size and the system clips it.
  // Called once the controls are placed.
  void stretch(HWND control);

  // For WM_DPICHANGED (wParam, lParam as they came): lays the window out
  // for the new DPI at the position the system suggests.
  void dpiChanged(WPARAM wParam, LPARAM lParam);

  UINT dpi() const { return dpi_; }
  HFONT font(int index) const { return index >= 0 && index < fontCount_ ? fonts_[index] : nullptr; }
  int scale(int value) const { return scaled(value, dpi_); }

 private:
  struct Item {
    HWND control;
    int x, y, width, height, font;
  };
  bool makeFonts();
  void layOut(const RECT* suggested);

  HWND window_ = nullptr;
  HWND stretch_ = nullptr;
  UINT dpi_ = kLayoutDpi;
  FontSpec specs_[kMaxFonts] = {};
  HFONT fonts_[kMaxFonts] = {};
  int fontCount_ = 0;
  HICON icons_[2] = {};
  int clientWidth_, clientHeight_;
  Item items_[kMaxControls] = {};
  int count_ = 0;
};

}  // namespace onesetup
