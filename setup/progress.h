// The progress page as the install run, the program-group step and the
// rollback see it: the status line, the bar, and the draining of pending
// window events through which the user can stop a run. The wizard owns the
// gadgets and hands them over with bindProgressPage().
#pragma once
#include <windows.h>

#include <string>

namespace onesetup {

// What a click or key means while the wizard is busy. The window procedure
// asks runMode() before acting on a command or the close box.
enum class RunMode {
  kWizard,       // the event loop acts on every command
  kInstalling,   // only the stop button, Escape and the close box count: they ask to stop
  kRollingBack,  // nothing is acted on
};

struct ProgressGadgets {
  HWND window = nullptr;           // the wizard; owner of the stop question
  HWND status = nullptr;           // gadget 15
  HWND bar = nullptr;              // gadget 16
  HWND stop = nullptr;             // gadget 17
  HWND finish = nullptr;           // gadget 18
  HACCEL* accelerators = nullptr;  // the current page's keys, for draining
};

void bindProgressPage(const ProgressGadgets& gadgets, const std::string& product);

RunMode runMode();
void setRunMode(RunMode mode);

// Called by the window procedure for the stop button, Escape and the close
// box while a run is installing; remembered until the next drain asks.
void requestStop();

// The wizard window: owner of the run's message boxes.
HWND progressWindow();

// The status line always holds the last text given (a reader of the window
// sees it at once). While the repaint is limited (below), the line is
// repainted at most every 30 ms; the last text reaches the screen before the
// stop question and when the limit ends.
void setStatus(const std::string& text);
// A run that sets a text and a bar position per entry would otherwise spend
// a good part of its time drawing them: on, the status line repaints and the
// bar takes its position at most every 30 ms (progressPosition() gives the
// latest one all the same); off, both show at once what they were last given.
void limitRepaint(bool on);
void setProgressRange(int entries);
void setProgress(int position);
int progressPosition();
void enableStopFinish(bool stopEnabled, bool finishEnabled);

// Takes every pending event without waiting. A stop request among them, or
// one that arrived since the last check by any route (a close sent rather
// than posted, a close while the question was open), asks "Stop
// installation?" once per call; returns true on Yes (remaining events stay
// queued), false once the queue is empty. A request made while the question
// is open stays for the next call. The status line and the bar show their
// latest state before the question is asked.
bool drainEventsForStop();

// Takes at most one pending event and dispatches it so that the window
// repaints; with runMode() kRollingBack its command is not acted upon.
void pumpOneEvent();

}  // namespace onesetup
