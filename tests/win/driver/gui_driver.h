// Driving the programs under test through their real windows, from the test
// process. Every wait is bounded; a failed wait says what it waited for.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace onesetup::test {

constexpr DWORD kDefaultWaitMs = 15000;

// Waits for a visible top-level window with exactly this title (optionally
// owned by process `pid`, 0 = any). Returns it, or nullptr after `ms` and
// records the failure text in lastDriverError().
HWND waitWindow(const std::string& title, DWORD ms = kDefaultWaitMs, DWORD pid = 0);

// Waits until the window is gone (destroyed or hidden). True if it went.
bool waitWindowGone(HWND window, DWORD ms = kDefaultWaitMs);

// Waits for the child control `id` of `window` to exist; nullptr on time-out.
HWND waitControl(HWND window, int id, DWORD ms = kDefaultWaitMs);

// Clicks the control `id` (posts BN_CLICKED-equivalent; never blocks on a
// message box the click opens). False if the control is missing.
bool clickControl(HWND window, int id);

// Posts a key (VK_RETURN, VK_ESCAPE, ...) to the window as the keyboard would.
void pressKey(HWND window, UINT vk);

// Posts WM_CLOSE (the close box).
void closeWindow(HWND window);

std::string controlText(HWND window, int id);
bool setControlText(HWND window, int id, const std::string& text);
bool isControlEnabled(HWND window, int id);
bool isControlVisible(HWND window, int id);
bool isChecked(HWND window, int id);

// Message boxes: a dialog (#32770) with this title. Its text is the static
// control 0xFFFF; buttons IDOK, IDYES, IDNO, ...
HWND waitMessageBox(const std::string& title, DWORD ms = kDefaultWaitMs, DWORD pid = 0);
std::string messageBoxText(HWND box);
bool pressMessageBoxButton(HWND box, int buttonId);

// Progress bar (PBM_GETPOS / PBM_GETRANGE) and list box lines.
int progressPos(HWND window, int id);
int progressMax(HWND window, int id);
std::vector<std::string> listBoxLines(HWND window, int id);

// Waits until controlText(window, id) == text.
bool waitControlText(HWND window, int id, const std::string& text, DWORD ms = kDefaultWaitMs);

// Text of the last failed wait, for test failure messages.
const std::string& lastDriverError();

}  // namespace onesetup::test
