// Windows and controls with texts in any script: the programs' windows are
// wide windows, so every text crosses here as UTF-8.
#pragma once
#include <windows.h>

#include <string>

namespace onesetup {

// The text of a window or control; "" when it has none.
std::string windowText(HWND window);
// Sets it; false when the window refused.
bool setWindowText(HWND window, const std::string& text);

// A child control of the class `cls` with the number `number`, shown, in
// `font` (none: the system font).
HWND createControl(HWND parent, DWORD exStyle, const wchar_t* cls, const std::string& text, DWORD style, int x, int y,
                   int width, int height, int number, HFONT font);

// The system's message font (the one its own message boxes use), new for the
// caller to delete; with `height` non-zero in that height. The system's font
// linking then shows every script that it has a font for, CJK included,
// which the old GUI font may not. nullptr when the system gives no metrics.
HFONT createMessageFont(int height = 0);

}  // namespace onesetup
