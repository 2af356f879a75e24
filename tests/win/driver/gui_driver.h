// Driving the programs under test through their real windows, from the test
// process. Every wait is bounded; a failed wait says what it waited for.
// Titles, texts and command lines are UTF-8, and reach the windows through
// the wide calls, so names in any script can be looked for and read.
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

// Polls `condition` until it holds; false if it still fails after `ms`.
template <class F>
bool waitFor(F condition, DWORD ms = kDefaultWaitMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start >= ms) return false;
    Sleep(20);
  }
  return true;
}

// Waits until the window is gone (destroyed or hidden). True if it went.
bool waitWindowGone(HWND window, DWORD ms = kDefaultWaitMs);

// Waits for the child control `id` of `window` to exist; nullptr on time-out.
HWND waitControl(HWND window, int id, DWORD ms = kDefaultWaitMs);

// The descendant control `id` of `window` (controls on panels included; a
// visible one is preferred when pages share ids), or nullptr.
HWND findControl(HWND window, int id);

// Clicks the control `id` (posts BN_CLICKED-equivalent; never blocks on a
// message box the click opens). Check boxes and radio buttons get a posted
// BM_CLICK, so their state toggles as with the mouse. False if the control is
// missing, disabled or hidden (a user could not click it either).
bool clickControl(HWND window, int id);

// Posts a key (VK_RETURN, VK_ESCAPE, ...) as the keyboard would: down and up
// to the focused control of the window's thread (the window itself when
// nothing has the focus).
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

// Progress bar (PBM_GETPOS / PBM_GETRANGE high limit; -1 when the control is
// missing or does not answer) and list box lines (empty when missing).
int progressPos(HWND window, int id);
int progressMax(HWND window, int id);
std::vector<std::string> listBoxLines(HWND window, int id);

// Waits until controlText(window, id) == text.
bool waitControlText(HWND window, int id, const std::string& text, DWORD ms = kDefaultWaitMs);

// Text of the last failed wait, for test failure messages.
const std::string& lastDriverError();

// Folder of the running test program, ending with a backslash: helper
// programs are built beside it.
std::string testProgramDir();

// A program started for a test. The destructor terminates it if it still
// runs, so a failed test leaves no window behind.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // CreateProcessW with this command line (quote the program path yourself)
  // and working directory (nullptr = the test's). False if it did not start.
  bool start(const std::string& commandLine, const char* workDir = nullptr);
  // True once the program has ended within `ms`.
  bool wait(DWORD ms = kDefaultWaitMs);
  // Exit code, STILL_ACTIVE while it runs.
  DWORD exitCode() const;
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_; }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

}  // namespace onesetup::test
