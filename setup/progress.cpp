#include "setup/progress.h"

#include <commctrl.h>

#include "win/run_log.h"
#include "win/window.h"

namespace onesetup {

namespace {

ProgressGadgets gGadgets;
std::string gProduct;
RunMode gMode = RunMode::kWizard;
bool gStopRequested = false;

// Repaint limit: while it is on, the status line's redraw is off and the
// bar keeps its position here; each is brought to the screen when kRepaintMs
// have passed since the last time, or at once by showGadgets().
constexpr DWORD kRepaintMs = 30;
bool gLimited = false;
bool gStatusStale = false;
bool gBarStale = false;
int gBarPosition = 0;
DWORD gLastPaint = 0;

void setStatusRedraw(bool on) { SendMessageW(gGadgets.status, WM_SETREDRAW, on, 0); }

void showGadgets() {
  if (gStatusStale) {
    gStatusStale = false;
    setStatusRedraw(true);
    RedrawWindow(gGadgets.status, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    if (gLimited) setStatusRedraw(false);
  }
  if (gBarStale) {
    gBarStale = false;
    SendMessageW(gGadgets.bar, PBM_SETPOS, gBarPosition, 0);  // draws itself
  }
  gLastPaint = GetTickCount();
}

// Called after each change while the limit is on.
void showWhenDue() {
  if (GetTickCount() - gLastPaint >= kRepaintMs) showGadgets();
}

// The same translation as the event loop's, so that Escape on the progress
// page reaches the window procedure as command 17 during a run as well.
void dispatch(MSG& msg) {
  HACCEL keys = gGadgets.accelerators ? *gGadgets.accelerators : nullptr;
  if (keys && gGadgets.window && TranslateAcceleratorW(gGadgets.window, keys, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace

void bindProgressPage(const ProgressGadgets& gadgets, const std::string& product) {
  gGadgets = gadgets;
  gProduct = product;
}

RunMode runMode() { return gMode; }

void setRunMode(RunMode mode) {
  gMode = mode;
  gStopRequested = false;
}

void requestStop() {
  if (gMode == RunMode::kInstalling) gStopRequested = true;
}

HWND progressWindow() { return gGadgets.window; }

void setStatus(const std::string& text) {
  logLine(text);
  setWindowText(gGadgets.status, text);
  if (!gLimited) return;
  gStatusStale = true;
  showWhenDue();
}

void limitRepaint(bool on) {
  if (on == gLimited) return;
  gLimited = on;
  if (on) {
    setStatusRedraw(false);
    gLastPaint = GetTickCount();
    return;
  }
  // The status line is drawn again whether or not it changed: while its
  // redraw was off, a box over it may have left its place unpainted.
  gStatusStale = true;
  showGadgets();
}

void setProgressRange(int entries) { SendMessageW(gGadgets.bar, PBM_SETRANGE32, 0, entries); }

void setProgress(int position) {
  if (!gLimited) {
    SendMessageW(gGadgets.bar, PBM_SETPOS, position, 0);
    return;
  }
  gBarPosition = position;
  gBarStale = true;
  showWhenDue();
}

int progressPosition() {
  return gBarStale ? gBarPosition : static_cast<int>(SendMessageW(gGadgets.bar, PBM_GETPOS, 0, 0));
}

void enableStopFinish(bool stopEnabled, bool finishEnabled) {
  EnableWindow(gGadgets.stop, stopEnabled);
  EnableWindow(gGadgets.finish, finishEnabled);
}

bool drainEventsForStop() {
  // A stop request can arrive by a route that skips the queue: a close sent
  // to the window is handled inside PeekMessage, which then may report an
  // empty queue, and a close during the question reaches the window
  // procedure from the message box's own loop. The flag keeps every one of
  // them; each check asks at most once, so a request made while the question
  // was open is asked about at the next check.
  bool asked = false;
  MSG msg;
  for (;;) {
    const bool got = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
    if (got && msg.message == WM_QUIT) {
      // Not ours to consume: the event loop must still see it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (got) dispatch(msg);
    if (gStopRequested && !asked) {
      gStopRequested = false;
      asked = true;
      if (gLimited) {
        gStatusStale = true;
        showGadgets();
      }
      const int answer = showMessage(gGadgets.window, "Stop installation?", gProduct, MB_YESNO, IDNO);
      // The box may have left the status line's place unpainted.
      if (gLimited) gStatusStale = true;
      if (answer == IDYES) return true;
    }
    if (!got) return false;
  }
}

void pumpOneEvent() {
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return;
  if (msg.message == WM_QUIT) {
    PostQuitMessage(static_cast<int>(msg.wParam));
    return;
  }
  dispatch(msg);
}

}  // namespace onesetup
