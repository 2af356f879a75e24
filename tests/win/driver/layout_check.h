// Checks of a window's layout at a DPI, for the programs' windows driven
// from the test process: every text fits its control and no two controls
// overlap. The programs read the DPI when they start, so a test sets it
// (ScopedLogPixels) before it starts one.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace onesetup::test {

// Sets the DPI that Wine gives the processes started from now on
// (LogPixels under HKCU\Control Panel\Desktop) and puts the old value back
// (or removes it) when it goes, so that later tests run at 96 again.
class ScopedLogPixels {
 public:
  explicit ScopedLogPixels(DWORD dpi);
  ~ScopedLogPixels();
  ScopedLogPixels(const ScopedLogPixels&) = delete;
  ScopedLogPixels& operator=(const ScopedLogPixels&) = delete;

 private:
  DWORD old_ = 0;
  bool hadOld_ = false;
};

// The font a control of another process is drawn in, as a LOGFONT at `dpi`.
// A window's fonts cannot be read from another process, so the test says
// which one each control uses.
using FontOf = std::function<LOGFONTW(HWND control, UINT dpi)>;

// The system's message font at `dpi` (SystemParametersInfoForDpi), the font
// the programs' texts are in.
LOGFONTW messageFontAt(UINT dpi);

// Each fault of the visible controls of `window` at `dpi`: a text wider or
// taller than its control's client area (measured with
// GetTextExtentPoint32W in the control's font; a check box's text beside
// its box, a push button's inside its edges, a one-symbol caption by its
// ink; a list box's lines by its line height), a control that reaches out
// of the window's client area, two controls that overlap. Multi-line
// controls (they scroll), owner-drawn buttons (they draw a picture) and
// controls without text have no text check. Empty when the layout is sound.
std::vector<std::string> layoutFaults(HWND window, UINT dpi, const FontOf& fontOf);

}  // namespace onesetup::test
