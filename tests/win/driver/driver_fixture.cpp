// A small windowed program with one control of each kind that the programs
// under test use, for proving the GUI driver across processes. Escape closes it.
#include <windows.h>
#include <commctrl.h>

#include "tests/win/driver/driver_fixture.h"

namespace {

// Every message goes to the default procedure; the panel only adds a level of parentage, so
// kPanelLabel is a grandchild of the main window and can be reached only by a search of all
// descendants.
LRESULT CALLBACK panelProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, msg, wp, lp); }

LRESULT CALLBACK windowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      // The message box is modal inside this handler, and the status changes only after it
      // returns, so a click sent rather than posted would block the sender until the box is
      // answered.
      if (LOWORD(wp) == fixture::kAsk) {
        int answer = MessageBoxA(w, fixture::kQuestionText, fixture::kQuestionTitle, MB_YESNO);
        // Only IDYES gives "yes"; any other result of the box gives "no".
        SetDlgItemTextA(w, fixture::kStatus, answer == IDYES ? "yes" : "no");
      } else if (LOWORD(wp) == fixture::kDisabled) {
        // A disabled button cannot raise this itself, so "clicked" in the status shows that a
        // WM_COMMAND reached the window anyway.
        SetDlgItemTextA(w, fixture::kStatus, "clicked");
      }
      return 0;
    case WM_DESTROY:
      // Ends the message loop with code 0, which WinMain returns as the exit code.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

// The id travels in the HMENU argument, which for a child window is the value GetDlgCtrlID later
// reads back.
HWND child(HWND parent, const char* cls, const char* text, DWORD style, int id, int y) {
  return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, y, 300, 24, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // Registers the progress bar class so that PROGRESS_CLASSA can be created below.
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = "DriverFixture";
  RegisterClassA(&wc);
  wc.lpfnWndProc = panelProc;
  wc.lpszClassName = "DriverFixturePanel";
  RegisterClassA(&wc);

  HWND w = CreateWindowExA(0, "DriverFixture", fixture::kTitle, WS_OVERLAPPEDWINDOW, 0, 0, 400, 400, nullptr, nullptr,
                           instance, nullptr);
  child(w, "STATIC", "ready", 0, fixture::kStatus, 10);
  child(w, "BUTTON", "Ask", BS_PUSHBUTTON, fixture::kAsk, 40);
  child(w, "EDIT", "", WS_BORDER | ES_AUTOHSCROLL, fixture::kEdit, 70);
  child(w, "BUTTON", "Check", BS_AUTOCHECKBOX, fixture::kCheck, 100);
  HWND bar = child(w, PROGRESS_CLASSA, "", 0, fixture::kProgress, 130);
  // PBM_SETRANGE32 takes the low limit in wParam and the high one in lParam, giving 0..7 with
  // position 3.
  SendMessageA(bar, PBM_SETRANGE32, 0, fixture::kProgressMax);
  SendMessageA(bar, PBM_SETPOS, fixture::kProgressPos, 0);
  // Created directly rather than through child() because it needs a height of 80 instead of 24.
  HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 160, 300, 80, w,
                              reinterpret_cast<HMENU>(fixture::kList), nullptr, nullptr);
  // The ANSI call stores the bytes in the system code page; without LBS_SORT the lines keep kLines
  // order.
  for (const char* line : fixture::kLines) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  HWND disabled = child(w, "BUTTON", "Disabled", BS_PUSHBUTTON, fixture::kDisabled, 250);
  EnableWindow(disabled, FALSE);
  // No id is given, so the panel itself reads back as id 0.
  HWND panel = CreateWindowExA(0, "DriverFixturePanel", "", WS_CHILD | WS_VISIBLE, 0, 280, 400, 60, w, nullptr,
                               instance, nullptr);
  child(panel, "STATIC", "on a panel", 0, fixture::kPanelLabel, 5);
  ShowWindow(w, show);

  MSG msg;
  // GetMessageA returns -1 on error and 0 on WM_QUIT; testing for > 0 stops on both.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // Escape is caught here, before dispatch, whichever control has the focus, because posted key
    // messages pass through this loop.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      DestroyWindow(w);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
