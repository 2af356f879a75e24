#include "tests/win/cycle/cycle_driver.h"

#include "tests/win/driver/gui_driver.h"

#include <tlhelp32.h>

#include <set>

namespace onesetup::cycle {

namespace {

using namespace onesetup::test;

// Gadget numbers of the wizard and of the uninstaller's two windows.
enum : int { kNext = 5, kPage2 = 7, kPath = 9, kGroup = 11, kInstall = 13, kStatus = 15, kFinish = 18 };
enum : int { kKeepBox = 3, kYes = 4, kNo = 5, kLog = 0, kOk = 1 };

// An install of a few files takes well under a second; these bounds only
// keep a stuck program from hanging the caller.
constexpr DWORD kStartMs = 30000;
constexpr DWORD kRunMs = 60000;

// Ends a process that a failed step leaves behind, so that its window cannot
// be found by the next run; a no-op once the process has ended.
class ProcessGuard {
 public:
  ProcessGuard() = default;
  ~ProcessGuard() {
    if (!handle_) return;
    if (WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(handle_, 1);
      WaitForSingleObject(handle_, 5000);
    }
    CloseHandle(handle_);
  }
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;

  void adoptWindowOwner(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (!handle_) handle_ = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  }
  bool wait(DWORD ms) { return handle_ && WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

 private:
  HANDLE handle_ = nullptr;
};

DWORD windowPid(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

void walk(const std::string& dir, const std::string& relative, std::vector<TreeItem>& out) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    TreeItem item;
    item.relative = relative + "\\" + name;
    item.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    item.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    item.written = found.ftLastWriteTime;
    item.attributes = found.dwFileAttributes;
    out.push_back(item);
    if (item.directory) walk(dir + "\\" + name, item.relative, out);
  } while (FindNextFileA(h, &found));
  FindClose(h);
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = lstrlenA(prefix);
  return text.size() >= n && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(), static_cast<int>(n),
                                            prefix, static_cast<int>(n)) == CSTR_EQUAL;
}

bool endsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = lstrlenA(suffix);
  return text.size() >= n && lstrcmpiA(text.c_str() + text.size() - n, suffix) == 0;
}

// The text of a message box that stands in the way (under the null display
// driver nobody would ever see it), for the failure message.
std::string blockingBox(const std::string& product) {
  for (const std::string& title :
       {product, product + " error", std::string("error"), std::string("Fehler"), std::string("Uninstall")})
    if (HWND box = waitMessageBox(title, 0)) return "; message box \"" + title + "\": " + messageBoxText(box);
  return "";
}

}  // namespace

std::vector<TreeItem> walkTree(const std::string& dir) {
  std::vector<TreeItem> out;
  walk(dir, "", out);
  return out;
}

std::vector<std::string> treePaths(const std::string& dir) {
  std::vector<std::string> out;
  for (const TreeItem& item : walkTree(dir)) out.push_back(item.directory ? item.relative + "\\" : item.relative);
  return out;
}

std::vector<std::string> uninstallerLeftovers(const std::string& tempDir) {
  std::vector<std::string> out;
  for (const std::string& name : listNames(tempDir))
    if (startsWithNoCase(name, "~TQ") || endsWithNoCase(name, "-del.bat")) out.push_back(name);
  return out;
}

bool waitUninstallerGone(const std::string& tempDir, DWORD ms) {
  return waitFor([&] { return uninstallerLeftovers(tempDir).empty(); }, ms);
}

bool installThroughWizard(const std::string& package, const std::string& product, const InstallChoice& choice,
                          InstallOutcome& outcome, std::string& error, const WindowInspector& inspect) {
  ChildProcess launcher;
  const std::string arguments = choice.arguments.empty() ? "" : " " + choice.arguments;
  if (!launcher.start("\"" + package + "\"" + arguments)) {
    error = "cannot start " + package;
    return false;
  }
  // The wizard belongs to the setup program that the launcher unpacked and
  // started, not to the launcher itself.
  const std::string title = "Install " + product;
  HWND w = waitWindow(title, kStartMs);
  ProcessGuard setup;
  if (w) setup.adoptWindowOwner(w);
  if (!w || !waitControl(w, kFinish, kStartMs)) {
    error = "wizard did not open: " + lastDriverError();
    error += blockingBox(product);
    return false;
  }
  if (inspect) inspect(w, "page1");
  if (!waitFor([&] { return clickControl(w, kNext); }, 10000) ||
      !waitFor([&] { return isControlVisible(w, kPage2); }, 10000)) {
    error = "Next did not lead to the target page";
    return false;
  }
  outcome.proposed = controlText(w, kPath);
  if (inspect) inspect(w, "page2");
  std::string typed = choice.directory.empty() ? controlText(w, kPath) : choice.directory;
  if (!choice.directory.empty() && !setControlText(w, kPath, typed)) {
    error = "cannot type the installation directory";
    return false;
  }
  // The box is hidden when no entry asks for a shortcut; then there is
  // nothing to set.
  if (isControlVisible(w, kGroup) && isChecked(w, kGroup) != choice.programGroup) {
    clickControl(w, kGroup);
    if (!waitFor([&] { return isChecked(w, kGroup) == choice.programGroup; }, 5000)) {
      error = "the program-group box did not change";
      return false;
    }
  }
  // The wizard drops one trailing backslash before it checks the path.
  outcome.directory = typed;
  if (!outcome.directory.empty() && outcome.directory.back() == '\\') outcome.directory.pop_back();
  const bool asked = isDirectory(outcome.directory) && !holdsInstallation(outcome.directory, product);
  if (!clickControl(w, kInstall)) {
    error = "Install button not clickable";
    return false;
  }
  if (asked) {
    HWND box = waitMessageBox(product, kStartMs);
    if (!box || messageBoxText(box).rfind("Path already exist:", 0) != 0 || !pressMessageBoxButton(box, IDYES)) {
      error = "no \"Path already exist:\" question: " + lastDriverError();
      return false;
    }
  }
  if (choice.whileInstalling) choice.whileInstalling();
  if (!waitFor(
          [&] {
            outcome.status = controlText(w, kStatus);
            return outcome.status == "Done" || outcome.status == "Abort";
          },
          kRunMs)) {
    error = "install run did not end; status \"" + outcome.status + "\"" + blockingBox(product);
    return false;
  }
  if (inspect) inspect(w, "page3");
  if (!waitFor([&] { return isControlEnabled(w, kFinish); }, 10000) || !clickControl(w, kFinish)) {
    error = "Finish button not clickable";
    return false;
  }
  // The launcher deletes its temporary files after the setup program ends,
  // so its end is the end of the installation.
  if (!setup.wait(kStartMs) || !launcher.wait(kStartMs)) {
    error = "setup program or launcher did not end";
    return false;
  }
  outcome.exitCode = launcher.exitCode();
  if (outcome.status != "Done") {
    error = "install run ended with \"" + outcome.status + "\"";
    return false;
  }
  return true;
}

bool uninstallThroughWindows(const std::string& product, bool keepNewFiles, UninstallOutcome& outcome,
                             std::string& error, const WindowInspector& inspect) {
  const std::string command = uninstallValue(product, "UninstallString");
  if (command.empty()) {
    error = "no UninstallString for " + product;
    return false;
  }
  ChildProcess confirm;
  if (!confirm.start(command)) {
    error = "cannot start " + command;
    return false;
  }
  HWND w = waitWindow(product, kStartMs, confirm.pid());
  if (!w || !waitControl(w, kNo, kStartMs)) {
    error = "no confirmation window: " + lastDriverError();
    error += blockingBox(product);
    return false;
  }
  if (inspect) inspect(w, "confirmation");
  if (isChecked(w, kKeepBox) != keepNewFiles) {
    clickControl(w, kKeepBox);
    if (!waitFor([&] { return isChecked(w, kKeepBox) == keepNewFiles; }, 5000)) {
      error = "the keep-new-files box did not change";
      return false;
    }
  }
  if (!clickControl(w, kYes) || !confirm.wait(kStartMs)) {
    error = "confirmation stage did not end after Yes";
    return false;
  }
  // The removal stage is a second process of the copy in the temporary
  // folder, with a window of the same title.
  HWND removal = nullptr;
  ProcessGuard stage;
  waitFor(
      [&] {
        HWND found = waitWindow(product, 200);
        if (found && windowPid(found) != confirm.pid() && findControl(found, kOk)) removal = found;
        return removal != nullptr;
      },
      kStartMs);
  if (!removal) {
    error = "no removal window" + blockingBox(product);
    return false;
  }
  stage.adoptWindowOwner(removal);
  // Files that stay locked cost 5 s each; a generous bound still ends a hang.
  if (!waitFor([&] { return isControlEnabled(removal, kOk); }, kRunMs)) {
    error = "removal pass did not end (OK still disabled)" + blockingBox(product);
    return false;
  }
  if (inspect) inspect(removal, "removal");
  outcome.log = listBoxLines(removal, kLog);
  char temp[MAX_PATH] = "";
  GetTempPathA(MAX_PATH, temp);
  outcome.tempDuringRemoval = uninstallerLeftovers(temp);
  if (!clickControl(removal, kOk) || !stage.wait(kStartMs)) {
    error = "removal stage did not end after OK";
    return false;
  }
  return true;
}

namespace {

// Adds to `tree` every process whose parent is in it. A process whose
// parent ended before it was seen is missed; the polling is frequent
// enough that the programs here are always seen while their starter waits.
void addDescendants(std::set<DWORD>& tree) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  std::vector<PROCESSENTRY32> all;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) all.push_back(entry);
  CloseHandle(snapshot);
  for (bool grew = true; grew;) {
    grew = false;
    for (const PROCESSENTRY32& p : all)
      if (tree.count(p.th32ParentProcessID) && tree.insert(p.th32ProcessID).second) grew = true;
  }
}

struct WindowSearch {
  const std::set<DWORD>* tree;
  std::vector<std::string>* found;
};

BOOL CALLBACK noteVisibleWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = windowPid(window);
  if (!search->tree->count(pid) || !IsWindowVisible(window)) return TRUE;
  char title[256] = "";
  GetWindowTextA(window, title, sizeof title);
  std::string seen = std::string(title) + " (pid " + std::to_string(pid) + ")";
  for (const std::string& s : *search->found)
    if (s == seen) return TRUE;
  search->found->push_back(seen);
  return TRUE;
}

}  // namespace

bool runWatched(const std::string& commandLine, WatchedRun& run, std::string& error) {
  ChildProcess program;
  if (!program.start(commandLine)) {
    error = "cannot start " + commandLine;
    return false;
  }
  std::set<DWORD> tree = {program.pid()};
  WindowSearch search{&tree, &run.windows};
  const DWORD start = GetTickCount();
  for (;;) {
    addDescendants(tree);
    EnumWindows(noteVisibleWindow, reinterpret_cast<LPARAM>(&search));
    if (program.wait(10)) break;
    if (GetTickCount() - start > kRunMs) {
      TerminateProcess(program.handle(), 1);
      error = "did not end: " + commandLine;
      return false;
    }
  }
  run.exitCode = program.exitCode();
  return true;
}

}  // namespace onesetup::cycle
