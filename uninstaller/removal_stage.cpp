// The removal stage: runs from the temporary copy, removes what the record
// lists while its window logs each step, and leaves the clean-up of the
// copy to the self-deletion batch file.
#include <windows.h>

#include "format/uninstall_record.h"
#include "win/shell.h"
#include "win/files.h"
#include "win/process.h"
#include "win/run_log.h"
#include "win/text.h"
#include "uninstaller/batch_file.h"
#include "uninstaller/removal.h"
#include "uninstaller/stages.h"
#include "uninstaller/window_util.h"

namespace onesetup {

namespace {

// How long a silent run waits for the files that programs hold, for all of
// them together: the setup program's time.
constexpr DWORD kHeldWaitMs = 30000;

enum RemovalId { kIdLog = 0, kIdOk = 1 };

// Set by the window procedure when the user is done reading the log.
bool gRemovalDone = false;

LRESULT CALLBACK removalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      gRemovalDone = true;
      return 0;
    case WM_DPICHANGED:
      dpiChanged(window, wParam, lParam);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kIdOk) {
        gRemovalDone = true;
        return 0;
      }
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The pass handles no window events, so each line is painted as it comes;
// otherwise the log would show nothing until the pass is over.
class ListBoxLog final : public RemovalLog {
 public:
  explicit ListBoxLog(HWND list) : list_(list) {}
  void line(const std::string& text) override {
    const WideText shown = wide(text);
    LRESULT index = SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    if (index >= 0) SendMessageW(list_, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    UpdateWindow(list_);
  }

 private:
  HWND list_;
};

// Copies every line to the run's log, around the window's list box or,
// silent, in its place.
class CopiedLog final : public RemovalLog {
 public:
  void show(RemovalLog* shown) { shown_ = shown; }
  void line(const std::string& text) override {
    logLine(text);
    if (shown_) shown_->line(text);
  }

 private:
  RemovalLog* shown_ = nullptr;
};

// Runs the pass in its window and waits for OK or a close request. Does
// nothing when the window cannot be made. Returns what removalPass() does.
RemovalResult removeWithLog(const UninstallRecord& record, int32_t keepNewFiles, const RecordScope& scope,
                            const RemovalContext& context, CopiedLog& copied) {
  gRemovalDone = false;
  // No system menu, hence no close box: the pass must not be cut short.
  ScaledWindow layout(&kDialogFont, 1, 510, 410);
  HWND window =
      createCentredWindow(layout, L"OneSetupUninstallLog", removalProc, WS_OVERLAPPED | WS_CAPTION, record.product);
  if (!window) return {};
  HWND list =
      dialogControl(window, L"LISTBOX", "", WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, kIdLog, 5, 5, 500, 375);
  HWND ok = dialogControl(window, L"BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, kIdOk, 5, 385, 500, 20);
  layout.stretch(list);
  EnableWindow(ok, FALSE);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  ListBoxLog shown(list);
  copied.show(&shown);
  const RemovalResult result = removalPass(record.files, record.dirs, keepNewFiles, scope, copied, {}, context);
  copied.show(nullptr);

  // Keys and clicks that arrived while the pass ran were meant for a window
  // that could not take them; a queued Return must not close the log the
  // moment it is complete.
  MSG stale;
  while (PeekMessageW(&stale, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&stale, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  EnableWindow(ok, TRUE);
  SetFocus(ok);
  MSG msg;
  while (!gRemovalDone) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (IsDialogMessageW(window, &msg)) continue;  // Return and Space on OK
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DestroyWindow(window);
  return result;
}

}  // namespace

int runRemovalStage(const Startup& s, int32_t keepNewFiles, const std::string& installDir, bool ownsProgramGroup,
                    bool purge) {
  std::string content;
  if (!loadWholeFile(s.ownDir + s.recordName, content)) {
    uninstallMessage("Fatal error with " + s.recordName + "!");
    return kExitCannotStart;
  }
  // Refused like the confirmation stage's header: a wrong magic line or a
  // product name that is no plain name, before anything is removed.
  UninstallRecord record;
  if (readUninstallRecord(reinterpret_cast<const uint8_t*>(content.data()), content.size(), record) !=
      RecordRead::kOk) {
    uninstallMessage("Corrupted information.");
    return kExitCannotStart;
  }
  // A record of an unmarked package is in this system's ANSI code page.
  if (!record.utf8) {
    record.product = fromAnsi(record.product);
    for (std::string& file : record.files) file = fromAnsi(file);
    for (std::string& dir : record.dirs) dir = fromAnsi(dir);
    for (std::string& file : record.kept) file = fromAnsi(file);
  }

  // Program groups live in a Programs folder: a machine installation's in
  // all users' (or, made before that, in the user's who installed it), a
  // per-user installation's only in the user's own.
  // Desktop shortcuts likewise, on all users' desktop or the user's own.
  std::vector<std::string> programs = {specialFolder(kFolderPrograms)};
  std::vector<std::string> desktops = {specialFolder(kFolderDesktop)};
  if (!record.perUser) {
    programs.push_back(specialFolder(kFolderCommonPrograms));
    desktops.push_back(specialFolder(kFolderCommonDesktop));
  }
  const RecordScope scope = removalScope(installDir, programs, desktops);
  RemovalContext context;
  context.ownsProgramGroup = ownsProgramGroup;
  if (!purge) context.kept = record.kept;
  // Silent, the confirmation stage waits for this one to end; its own file
  // moved here unless the temporary folder is on another drive.
  // Nobody is there to close a program that holds a file: the run waits for
  // it as the setup program does, then leaves the file to the restart.
  RemovalTiming silentTiming;
  if (isSilent()) {
    context.waitingExecutable = installDir + (installDir.empty() || installDir.back() == '\\' ? "" : "\\") + s.ownFile;
    context.deleteAtRestart = deleteAtNextRestart;
    silentTiming = RemovalTiming{kHeldWaitMs, 1000, true};
  }
  CopiedLog copied;
  RemovalResult result =
      isSilent() ? removalPass(record.files, record.dirs, keepNewFiles, scope, copied, silentTiming, context)
                 : removeWithLog(record, keepNewFiles, scope, context, copied);
  // The batch file's loop already waits for this stage to end; it now waits
  // for the confirmation stage as well and takes what only it can take.
  if (!result.later.empty() && !writeSelfDeletionBatch(s.ownDir, s.ownFile, s.recordName, result.later)) {
    logLine(kNotRemovedPrefix + result.later.front());
    ++result.stayed;
  }

  // No working directory: the batch file runs in its own folder, outside the
  // temporary directory that it removes.
  runProgram(batchFileName(s.ownDir), "", "", kRunHidden);
  if (result.stayed > 0) return kExitNotAllRemoved;
  return result.atRestart.empty() ? kExitRemoved : kExitRestartNeeded;
}

}  // namespace onesetup
