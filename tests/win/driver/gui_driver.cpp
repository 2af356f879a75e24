#include "tests/win/driver/gui_driver.h"

#include <commctrl.h>

#include <cstdio>

#include "win/text.h"

namespace onesetup::test {

namespace {

// How long a query may wait for the other side to answer. A program busy in
// its install loop still drains its queue often, so 5 s means it is stuck.
constexpr UINT kQueryTimeoutMs = 5000;
constexpr DWORD kPollMs = 20;

std::string gLastError;

void fail(const char* what, const std::string& detail, DWORD ms) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " (waited %lu ms)", static_cast<unsigned long>(ms));
  gLastError = std::string(what) + " \"" + detail + "\"" + buf;
}

bool query(HWND window, UINT msg, WPARAM w, LPARAM l, DWORD_PTR* result) {
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutW(window, msg, w, l, SMTO_ABORTIFHUNG | SMTO_BLOCK, kQueryTimeoutMs, &r)) return false;
  if (result) *result = r;
  return true;
}

std::string windowTitle(HWND window) {
  // GetWindowTextW reads another process's title without sending it a
  // message, so a hung program cannot block the search.
  wchar_t title[512];
  int n = GetWindowTextW(window, title, 512);
  return narrow(title, n > 0 ? n : 0);
}

struct FindTopLevel {
  const std::string* title;
  const char* className;  // nullptr = any class
  DWORD pid;
  HWND found;
};

BOOL CALLBACK findTopLevel(HWND window, LPARAM param) {
  auto* f = reinterpret_cast<FindTopLevel*>(param);
  if (!IsWindowVisible(window)) return TRUE;
  if (f->pid != 0) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != f->pid) return TRUE;
  }
  if (f->className) {
    wchar_t cls[64];
    if (!GetClassNameW(window, cls, 64) || narrow(cls) != f->className) return TRUE;
  }
  if (windowTitle(window) != *f->title) return TRUE;
  f->found = window;
  return FALSE;
}

HWND waitTopLevel(const std::string& title, const char* className, DWORD ms, DWORD pid) {
  DWORD start = GetTickCount();
  for (;;) {
    FindTopLevel f{&title, className, pid, nullptr};
    EnumWindows(findTopLevel, reinterpret_cast<LPARAM>(&f));
    if (f.found) return f.found;
    if (GetTickCount() - start >= ms) break;
    Sleep(kPollMs);
  }
  fail(className ? "no message box titled" : "no window titled", title, ms);
  return nullptr;
}

struct FindChild {
  int id;
  HWND visible;
  HWND any;
};

BOOL CALLBACK findChild(HWND child, LPARAM param) {
  auto* f = reinterpret_cast<FindChild*>(param);
  // Ids are 16-bit in dialogs: 0xFFFF (the message box text) reads back as -1
  // on some systems and as 0xFFFF on others.
  int id = GetDlgCtrlID(child);
  if (id != f->id && (id & 0xFFFF) != (f->id & 0xFFFF)) return TRUE;
  if (!f->any) f->any = child;
  if (IsWindowVisible(child)) {
    f->visible = child;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND findControl(HWND window, int id) {
  if (!window || !IsWindow(window)) return nullptr;
  // Controls may sit on panels (one per wizard page): search all
  // descendants and prefer the one that is shown.
  FindChild f{id, nullptr, nullptr};
  EnumChildWindows(window, findChild, reinterpret_cast<LPARAM>(&f));
  return f.visible ? f.visible : f.any;
}

HWND waitWindow(const std::string& title, DWORD ms, DWORD pid) { return waitTopLevel(title, nullptr, ms, pid); }

bool waitWindowGone(HWND window, DWORD ms) {
  DWORD start = GetTickCount();
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (GetTickCount() - start >= ms) {
      fail("window still there:", windowTitle(window), ms);
      return false;
    }
    Sleep(kPollMs);
  }
  return true;
}

HWND waitControl(HWND window, int id, DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND control = findControl(window, id)) return control;
    if (GetTickCount() - start >= ms) break;
    Sleep(kPollMs);
  }
  fail("no control with id", std::to_string(id) + " in " + windowTitle(window), ms);
  return nullptr;
}

bool clickControl(HWND window, int id) {
  HWND control = findControl(window, id);
  // A user cannot click what is disabled or hidden either.
  if (!control || !IsWindowEnabled(control) || !IsWindowVisible(control)) return false;
  LONG style = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  bool toggles = style == BS_CHECKBOX || style == BS_AUTOCHECKBOX || style == BS_3STATE || style == BS_AUTO3STATE ||
                 style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON;
  // Posted, never sent: a handler that opens a message box would otherwise
  // block the driver until someone answers it. Check boxes get BM_CLICK so
  // that their own state changes as with a real click.
  if (toggles) return PostMessageW(control, BM_CLICK, 0, 0) != 0;
  return PostMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(id & 0xFFFF, BN_CLICKED),
                      reinterpret_cast<LPARAM>(control)) != 0;
}

void pressKey(HWND window, UINT vk) {
  // Keys go to the focused control of the window's thread, as the keyboard
  // would send them; the program's loop then sees them in its dialog or
  // accelerator handling.
  HWND target = window;
  GUITHREADINFO info;
  info.cbSize = sizeof info;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus) target = info.hwndFocus;
  UINT scan = MapVirtualKeyW(vk, 0 /* MAPVK_VK_TO_VSC */);
  LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
  // Key-up: previous state down (bit 30) and transition (bit 31).
  LPARAM up = static_cast<LPARAM>(static_cast<ULONG_PTR>(down) | 0xC0000000u);
  PostMessageW(target, WM_KEYDOWN, vk, down);
  PostMessageW(target, WM_KEYUP, vk, up);
}

void closeWindow(HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }

std::string controlText(HWND window, int id) {
  HWND control = findControl(window, id);
  if (!control) return std::string();
  DWORD_PTR len = 0;
  if (!query(control, WM_GETTEXTLENGTH, 0, 0, &len)) return std::string();
  WideText text(len + 1);
  DWORD_PTR got = 0;
  if (!query(control, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(text.data()), &got)) return std::string();
  return narrow(text.c_str(), static_cast<int>(got <= len ? got : len));
}

bool setControlText(HWND window, int id, const std::string& text) {
  HWND control = findControl(window, id);
  DWORD_PTR ok = 0;
  const WideText wideText = wide(text);
  return control && query(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wideText.c_str()), &ok) && ok != 0;
}

bool isControlEnabled(HWND window, int id) {
  HWND control = findControl(window, id);
  return control && IsWindowEnabled(control);
}

bool isControlVisible(HWND window, int id) {
  HWND control = findControl(window, id);
  return control && IsWindowVisible(control);
}

bool isChecked(HWND window, int id) {
  HWND control = findControl(window, id);
  DWORD_PTR state = 0;
  return control && query(control, BM_GETCHECK, 0, 0, &state) && state == BST_CHECKED;
}

HWND waitMessageBox(const std::string& title, DWORD ms, DWORD pid) { return waitTopLevel(title, "#32770", ms, pid); }

std::string messageBoxText(HWND box) { return controlText(box, 0xFFFF); }

bool pressMessageBoxButton(HWND box, int buttonId) {
  HWND button = findControl(box, buttonId);
  if (!button) return false;
  return PostMessageW(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != 0;
}

int progressPos(HWND window, int id) {
  HWND control = findControl(window, id);
  DWORD_PTR pos = 0;
  if (!control || !query(control, PBM_GETPOS, 0, 0, &pos)) return -1;
  return static_cast<int>(pos);
}

int progressMax(HWND window, int id) {
  HWND control = findControl(window, id);
  DWORD_PTR high = 0;
  if (!control || !query(control, PBM_GETRANGE, FALSE, 0, &high)) return -1;
  return static_cast<int>(high);
}

std::vector<std::string> listBoxLines(HWND window, int id) {
  std::vector<std::string> lines;
  HWND control = findControl(window, id);
  DWORD_PTR count = 0;
  if (!control || !query(control, LB_GETCOUNT, 0, 0, &count) || static_cast<LRESULT>(count) == LB_ERR) return lines;
  for (DWORD_PTR i = 0; i < count; ++i) {
    // Across processes the text comes back as UTF-16 whichever call asks
    // for it.
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(control, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kQueryTimeoutMs, &len) ||
        static_cast<LRESULT>(len) == LB_ERR) {
      lines.emplace_back();
      continue;
    }
    WideText line(len * 2 + 2);
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(control, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()),
                             SMTO_ABORTIFHUNG | SMTO_BLOCK, kQueryTimeoutMs, &got) ||
        static_cast<LRESULT>(got) == LB_ERR) {
      lines.emplace_back();
      continue;
    }
    lines.push_back(narrow(line.c_str(), static_cast<int>(got)));
  }
  return lines;
}

bool waitControlText(HWND window, int id, const std::string& text, DWORD ms) {
  DWORD start = GetTickCount();
  std::string last;
  for (;;) {
    last = controlText(window, id);
    if (last == text) return true;
    if (GetTickCount() - start >= ms) break;
    Sleep(kPollMs);
  }
  fail("control text stayed", last + "\", wanted \"" + text, ms);
  return false;
}

const std::string& lastDriverError() { return gLastError; }

// ---------------------------------------------------------------------------

std::string testProgramDir() {
  wchar_t path[MAX_PATH + 1];
  DWORD len = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::string dir = narrow(path, static_cast<int>(len));
  size_t slash = dir.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
}

ChildProcess::~ChildProcess() {
  if (process_) {
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
  }
}

bool ChildProcess::start(const std::string& commandLine, const char* workDir) {
  if (process_) return false;
  STARTUPINFOW si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  WideText cmd = wide(commandLine);  // CreateProcessW may write into it
  const WideText dir = workDir ? wide(workDir) : WideText();
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, workDir ? dir.c_str() : nullptr, &si,
                      &pi)) {
    gLastError = "cannot start: " + commandLine;
    return false;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  return true;
}

bool ChildProcess::wait(DWORD ms) {
  if (!process_) return false;
  if (WaitForSingleObject(process_, ms) == WAIT_OBJECT_0) return true;
  gLastError = "process still running after " + std::to_string(ms) + " ms";
  return false;
}

DWORD ChildProcess::exitCode() const {
  DWORD code = STILL_ACTIVE;
  if (process_) GetExitCodeProcess(process_, &code);
  return code;
}

}  // namespace onesetup::test
