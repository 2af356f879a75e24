// The confirmation stage: runs from the installation directory, asks the
// user, and hands the removal over to a copy of itself in a temporary
// directory, because a running program cannot delete its own file.
#include <windows.h>

#include "format/uninstall_record.h"
#include "win/shell.h"
#include "win/registry.h"
#include "win/files.h"
#include "win/process.h"
#include "win/run_log.h"
#include "win/text.h"
#include "uninstaller/batch_file.h"
#include "uninstaller/command_line.h"
#include "uninstaller/removal.h"
#include "uninstaller/stages.h"
#include "uninstaller/window_util.h"

namespace onesetup {

namespace {

enum ConfirmId { kIdQuestion = 2, kIdKeepNewFiles = 3, kIdYes = 4, kIdNo = 5 };

enum Decision { kUndecided = 0, kCancelled = 1, kConfirmed = 2 };

// The window procedure's only way to hand the answer back to the loop.
struct ConfirmState {
  int decision = kUndecided;
  int keepNewFiles = 1;
};
ConfirmState gConfirm;

LRESULT CALLBACK confirmProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      gConfirm.decision = kCancelled;
      return 0;
    case WM_DPICHANGED:
      dpiChanged(window, wParam, lParam);
      return 0;
    case WM_COMMAND:
      // Buttons and the Return/Escape accelerators arrive here alike; a
      // click on the check box only toggles it.
      if (LOWORD(wParam) == kIdYes) {
        gConfirm.keepNewFiles = IsDlgButtonChecked(window, kIdKeepNewFiles) == BST_CHECKED ? 1 : 0;
        gConfirm.decision = kConfirmed;
        return 0;
      }
      if (LOWORD(wParam) == kIdNo) {
        gConfirm.decision = kCancelled;
        return 0;
      }
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Shows the question. True when the user confirmed; keepNewFiles then holds
// the check box's state.
bool askUser(const std::string& product, int& keepNewFiles) {
  gConfirm = ConfirmState{};
  ScaledWindow layout(&kDialogFont, 1, 400, 100);
  HWND window = createCentredWindow(layout, L"OneSetupUninstallConfirm", confirmProc,
                                    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, product);
  if (!window) return false;

  const std::string question = "Remove " + product + "?";
  dialogControl(window, L"STATIC", question, SS_CENTER | SS_NOPREFIX, kIdQuestion, 10, 10, 390, 20);
  HWND check = dialogControl(window, L"BUTTON", "Don't delete new files (Settings, HiScores)",
                             BS_AUTOCHECKBOX | WS_TABSTOP, kIdKeepNewFiles, 10, 40, 390, 20);
  HWND yes = dialogControl(window, L"BUTTON", "Yes", BS_DEFPUSHBUTTON | WS_TABSTOP, kIdYes, 108, 70, 90, 20);
  dialogControl(window, L"BUTTON", "No", BS_PUSHBUTTON | WS_TABSTOP, kIdNo, 202, 70, 90, 20);
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);

  ACCEL keys[] = {{FVIRTKEY, VK_RETURN, kIdYes}, {FVIRTKEY, VK_ESCAPE, kIdNo}};
  HACCEL accelerators = CreateAcceleratorTableW(keys, 2);

  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  SetForegroundWindow(window);
  SetFocus(yes);

  MSG msg;
  while (gConfirm.decision == kUndecided) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      gConfirm.decision = kCancelled;  // the session is ending: never remove unasked
      break;
    }
    if (accelerators && TranslateAcceleratorW(window, accelerators, &msg)) continue;
    if (IsDialogMessageW(window, &msg)) continue;  // Tab between the controls
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (accelerators) DestroyAcceleratorTable(accelerators);
  DestroyWindow(window);
  keepNewFiles = gConfirm.keepNewFiles;
  return gConfirm.decision == kConfirmed;
}

std::string withBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path;
  return path + "\\";
}

// Takes back what the preparation put into the temporary folder, for a
// confirmation stage that stops before the removal stage could take over.
void discardTemporaryCopy(const Startup& s, const std::string& tempDir) {
  // A silent run's own file went there instead of a copy: it goes back.
  if (probeFileSize(s.ownPath) == -1) moveFile((tempDir + s.ownFile).c_str(), s.ownPath.c_str(), MOVEFILE_COPY_ALLOWED);
  deleteFile((tempDir + s.ownFile).c_str());
  deleteFile((tempDir + s.recordName).c_str());
  removeDirectory(tempDir.c_str());
  deleteFile(batchFileName(tempDir).c_str());
}

// The folder of the program that an uninstall command starts: the command
// without its quotes and what follows them, up to the last backslash.
std::string commandFolder(const std::string& command) {
  std::string program = command;
  if (!program.empty() && program[0] == '"') program = program.substr(1, program.find('"', 1) - 1);
  const size_t slash = program.rfind('\\');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

bool isInstallation(const std::string& folder, const std::string& installDir) {
  return !folder.empty() && RecordScope::samePath(scopeForm(folder), scopeForm(installDir), nullptr);
}

// The product's uninstall entry belongs to this installation unless it names
// another one: installing the product again elsewhere points the entry and
// the program group at the new directory, and removing this copy must leave
// both to it. An entry that is missing or names no directory is nobody
// else's.
bool ownsEntry(HKEY root, const std::string& product, const std::string& installDir, std::string& other) {
  const std::string key = uninstallKey(product);
  const std::string location = regRead(root, key.c_str(), "InstallLocation");
  const std::string command = regRead(root, key.c_str(), "UninstallString");
  if (location.empty() && command.empty()) return true;
  if (isInstallation(location, installDir) || isInstallation(commandFolder(command), installDir)) return true;
  other = location.empty() ? commandFolder(command) : location;
  return false;
}

// Starts this confirmation stage again with administrator rights and waits
// for it; its exit code, or -1 when it could not be started.
int runElevated(const Startup& s, const std::string& logFile, const std::string& arguments) {
  closeRunLog();
  // The installation's folder must not stay the current directory of a
  // process that waits while it is removed.
  setCurrentDirectory(specialFolder(kFolderTemp).c_str());
  const uintptr_t process = runProgram(s.ownPath, "/ELEVATED " + arguments, "", kRunWait | kRunElevated);
  if (!logFile.empty()) openRunLog(logFile, true);
  DWORD code = kExitRemoved;
  if (process == 0) return -1;
  if (!GetExitCodeProcess(reinterpret_cast<HANDLE>(process), &code)) return kExitRemoved;
  return static_cast<int>(code);
}

}  // namespace

int runConfirmationStage(const Startup& s, bool purge, const std::string& logFile, const std::string& arguments,
                         bool elevated) {
  std::string record;
  if (!loadWholeFile(s.ownDir + s.recordName, record)) {
    uninstallMessage("Can't find " + s.recordName + "!");
    return kExitCannotStart;
  }
  // A wrong magic line and a product name that is no plain name (which could
  // name the Uninstall key itself or another program's key) alike.
  UninstallRecord whole;
  if (readUninstallRecord(reinterpret_cast<const uint8_t*>(record.data()), record.size(), whole) != RecordRead::kOk) {
    uninstallMessage("Corrupted information.");
    return kExitCannotStart;
  }
  const std::string product = whole.utf8 ? whole.product : fromAnsi(whole.product);
  // A machine installation's entry, files and all users' Start menu need
  // administrator rights; a per-user one's are the user's own.
  const HKEY root = whole.perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  if (!whole.perUser && !elevated && !isElevated()) {
    const int code = runElevated(s, logFile, arguments);
    if (code >= 0) return code;
    uninstallMessage("Removing " + product + " needs administrator rights.");
    return kExitCannotStart;
  }

  logLine("Uninstall: " + product);
  int keepNewFiles = purge ? 0 : 1;
  if (!isSilent() && !askUser(product, keepNewFiles)) return kExitRemoved;

  const std::string hook = s.ownDir + kHookName;
  if (probeFileSize(hook.c_str()) > 0 && runProgram(hook, "", s.ownDir, kRunWait) == 0) {
    // The hook exists to save what the removal would destroy; going on
    // without it could lose exactly that.
    uninstallMessage(std::string("Can't start ") + kHookName + "!");
    return kExitCannotStart;
  }

  // Every failure from here on stops before the registry key is deleted and
  // takes back what it made, so the installation stays as it was and can be
  // uninstalled again.
  const std::string tempName = tempFileName(specialFolder(kFolderTemp));
  if (tempName.empty()) {
    // Without a name, the copy and the batch file would land in the
    // installation directory, which the removal stage deletes.
    uninstallMessage("Can't create a temporary folder!");
    return kExitCannotStart;
  }
  deleteFile(tempName.c_str());
  if (!createDirectory(tempName.c_str())) {
    uninstallMessage("Can't create a temporary folder!");
    return kExitCannotStart;
  }
  const std::string tempDir = withBackslash(tempName);

  // Silent, this stage waits for the removal stage, so its own file would
  // still be in use when the removal stage came to it. A running program's
  // file can be renamed, though: it moves to where the copy would go, both
  // stages run from it, and the batch file deletes it once both have ended.
  // Where it cannot move (the temporary folder on another drive), a copy
  // is made as usual and the removal stage leaves the own file, and the
  // folders it keeps, to the batch file, which takes them once this stage
  // has ended.
  const std::string copy = tempDir + s.ownFile;
  if (!copyFile((s.ownDir + s.recordName).c_str(), (tempDir + s.recordName).c_str(), FALSE) ||
      !((isSilent() && moveFile(s.ownPath.c_str(), copy.c_str(), MOVEFILE_COPY_ALLOWED)) ||
        copyFile(s.ownPath.c_str(), copy.c_str(), FALSE))) {
    discardTemporaryCopy(s, tempDir);
    uninstallMessage("Can't copy the uninstaller to " + tempDir + "!");
    return kExitCannotStart;
  }
  // A copy keeps the original's attributes; a read-only copy would make the
  // batch file's "del" fail and its loop spin for as long as the machine runs.
  setFileAttributes((tempDir + s.recordName).c_str(), FILE_ATTRIBUTE_NORMAL);
  setFileAttributes((tempDir + s.ownFile).c_str(), FILE_ATTRIBUTE_NORMAL);

  if (!writeSelfDeletionBatch(tempDir, s.ownFile, s.recordName)) {
    discardTemporaryCopy(s, tempDir);
    uninstallMessage("Can't create " + batchFileName(tempDir) + "!");
    return kExitCannotStart;
  }

  // The copy starts before the key goes, so that a copy that cannot start
  // leaves the product fully registered. The removal stage needs nothing
  // from the key, and the key is gone a moment later.
  std::string other;
  const bool owned = ownsEntry(root, product, s.ownDir, other);
  if (!owned) logLine("Uninstall entry and program group kept for " + other);
  std::string params = removalStageParameters(keepNewFiles != 0, s.ownDir, owned);
  // Silent: the removal stage runs without a window and writes to the same
  // log, which this stage lets go of meanwhile; the caller learns from the
  // exit code when everything is removed.
  if (isSilent()) params += " /S";
  if (purge && keepNewFiles == 0) params += " /PURGE";
  if (!logFile.empty()) params += " \"/LOG=" + logFile + "\"";
  closeRunLog();
  // A folder that is a running program's current directory cannot be
  // removed; the waiting stage must not keep the installation's.
  if (isSilent()) setCurrentDirectory(specialFolder(kFolderTemp).c_str());
  const uintptr_t removal = runProgram(copy, params, tempDir, isSilent() ? kRunWait : 0);
  if (!logFile.empty()) openRunLog(logFile, true);
  if (removal == 0) {
    discardTemporaryCopy(s, tempDir);
    uninstallMessage("Can't start " + copy + "!");
    return kExitCannotStart;
  }

  // The header reader let only a plain name through, so this is the
  // product's own key and never the Uninstall key or another product's.
  if (owned) regDeleteTree(root, uninstallKey(product).c_str());
  DWORD code = kExitRemoved;
  if (isSilent() && !GetExitCodeProcess(reinterpret_cast<HANDLE>(removal), &code)) code = kExitNotAllRemoved;
  return static_cast<int>(code);
}

}  // namespace onesetup
