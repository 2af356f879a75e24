// Window plumbing shared by the two stages' windows.
#pragma once
#include <windows.h>

#include <string>

#include "win/window.h"

namespace onesetup {

// One modal message box of the uninstaller: title "Uninstall", OK, no icon;
// logged, and not shown in silent mode.
void uninstallMessage(const std::string& text);

// The one font of the uninstaller's windows: the system's message font, as
// the product's name and the removed files' names may be in any script.
constexpr FontSpec kDialogFont = {0, nullptr};

// Registers (once) a window class for `proc` with the program's icon and
// the dialog background, creates a top-level window of `style` titled
// `title`, which `layout` (made with kDialogFont) sizes and centres on the
// screen for the window's DPI and keeps laid out. nullptr when the window
// cannot be made.
HWND createCentredWindow(ScaledWindow& layout, const wchar_t* className, WNDPROC proc, DWORD style,
                         const std::string& title);

// A child control of `parent` (a window of createCentredWindow()) in the
// message font, at layout pixels.
HWND dialogControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int id, int x, int y,
                   int width, int height);

// For the window procedures of createCentredWindow()'s windows: lays the
// window out again for WM_DPICHANGED.
void dpiChanged(HWND window, WPARAM wParam, LPARAM lParam);

}  // namespace onesetup
