// Window plumbing shared by the two stages' windows.
#pragma once
#include <windows.h>

#include <string>

namespace onesetup {

// One modal message box of the uninstaller: title "Uninstall", OK, no icon;
// logged, and not shown in silent mode.
void uninstallMessage(const std::string& text);

// Registers (once) a window class for `proc` with the program's icon and
// the dialog background, creates a top-level window of `style` whose client
// area is clientWidth × clientHeight, centred on the screen, titled `title`.
// nullptr when the window cannot be made.
HWND createCentredWindow(const wchar_t* className, WNDPROC proc, DWORD style, const std::string& title, int clientWidth,
                         int clientHeight);

// A child control of `parent` in the system's message font.
HWND dialogControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int id, int x, int y,
                   int width, int height);

}  // namespace onesetup
