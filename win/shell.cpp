/*
 * Gives the programs folder paths, shortcut files, a program start through the running desktop
 * shell, and the folder browser, all with UTF-8 paths that are converted at each system call
 * through wide() and narrow(). specialFolder() answers the negative kinds from system calls or the
 * registry and hands every other number to the shell. It ends any path it finds with a backslash.
 * COM and OLE are set up inside each call that needs them and taken down before it returns, so no
 * call depends on another having run first.
 */
#include "win/shell.h"

#include <windows.h>
#include <objbase.h>
#include <exdisp.h>
#include <shldisp.h>
#include <shlobj.h>

#include "win/files.h"
#include "win/owners.h"
#include "win/registry.h"
#include "win/text.h"

namespace onesetup {

namespace {

// The shell-link identifiers, as the shell publishes them. Defined here so
// that the programs do not link the platform's whole GUID library for three.
const CLSID kClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidShellLinkW = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The desktop's automation objects, found as a shell view's would be.
const CLSID kClsidShellWindows = {0x9BA05972, 0xF6A8, 0x11CF, {0xA4, 0x42, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};
const IID kIidShellWindows = {0x85CB6900, 0x4D95, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
const IID kIidServiceProvider = {0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
const GUID kSidTopLevelBrowser = {0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};
const IID kIidShellBrowser = {0x000214E2, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidDispatch = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidShellFolderViewDual = {0xE7A1AF80, 0x4D96, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
const IID kIidShellDispatch2 = {0xA4C6892C, 0x3BA9, 0x11D2, {0x9D, 0xEA, 0x00, 0xC0, 0x4F, 0xB1, 0x61, 0x62}};

// The path of a shell item list; "" when it has none.
std::string pathOfItems(LPCITEMIDLIST items) {
  // Zeroed so that a failed call leaves an empty text; the call fails for an item with no
  // file-system path, such as a virtual folder.
  wchar_t buffer[MAX_PATH] = {};
  return items && SHGetPathFromIDListW(items, buffer) ? narrow(buffer) : std::string();
}

std::string shellFolder(int32_t kind) {
  ScopedTaskMemory<LPITEMIDLIST> items;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, kind, items.out()))) return "";
  return pathOfItems(items.get());
}

// A system call that reports the length it wrote (0 on failure, more than
// the buffer when it did not fit): either way it found nothing usable.
template <typename Call>
std::string fromLengthCall(Call call) {
  // A call that cannot fit reports the room it needs: a 300-unit temp path returns more than
  // MAX_PATH, so the result is "" and not a cut-off path.
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = call(buffer, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::string() : narrow(buffer, static_cast<int>(length));
}

int CALLBACK browseCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
  // `data` is the UTF-16 start path that browseForFolder() put in lParam; TRUE tells the dialog it
  // is a path and not an item list.
  if (message == BFFM_INITIALIZED) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

std::string specialFolder(int32_t kind) {
  std::string path;
  switch (kind) {
    case kFolderCurrent:
      // The lambdas give every call the same (buffer, room) order; GetCurrentDirectoryW and
      // GetTempPathW take the room first.
      path = fromLengthCall([](wchar_t* out, DWORD room) { return GetCurrentDirectoryW(room, out); });
      break;
    case kFolderSystem:
      path = fromLengthCall([](wchar_t* out, DWORD room) { return DWORD(GetSystemDirectoryW(out, room)); });
      break;
    case kFolderWindows:
      path = fromLengthCall([](wchar_t* out, DWORD room) { return DWORD(GetWindowsDirectoryW(out, room)); });
      break;
    case kFolderTemp:
      path = fromLengthCall([](wchar_t* out, DWORD room) { return GetTempPathW(room, out); });
      break;
    case kFolderQuickLaunch:
      // Stays relative when the application data folder is unknown.
      path = specialFolder(kFolderAppData) + "Microsoft\\Internet Explorer\\Quick Launch\\";
      break;
    case kFolderProgramFiles:
      path = regRead(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
      break;
    default:
      // Any other number is passed to the shell as its own folder number; for example,
      // kFolderAppData (26) gives the roaming application data folder.
      path = shellFolder(kind);
      break;
  }
  // "C:\\Windows" becomes "C:\\Windows\\"; a temp path that already ends with a backslash is
  // unchanged, and "" stays "" so that callers can test for not found.
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

int createShortcut(const char* target, const char* shortcutFile, const char* arguments, const char* description,
                   const char* workDir, int showCmd, int hotkey, const char* iconFile, int iconIndex) {
  // COM lives only for this call, so the program holds nothing between
  // shortcuts.
  ScopedComInit com;
  ScopedCom<IShellLinkW> link;
  // On failure nothing is written and 0 is returned.
  if (FAILED(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkW, link.out()))) return 0;
  // A null text becomes an empty one, because wide(const char*) returns an empty WideText for
  // null. The setters' results are not checked.
  link->SetPath(wide(target).c_str());
  link->SetArguments(wide(arguments).c_str());
  link->SetWorkingDirectory(wide(workDir).c_str());
  link->SetDescription(wide(description).c_str());
  link->SetShowCmd(showCmd);
  // Only the low 16 bits reach the link: the virtual key in the low byte and the modifier flags in
  // the high byte.
  link->SetHotkey(static_cast<WORD>(hotkey));
  link->SetIconLocation(wide(iconFile).c_str(), iconIndex);

  ScopedCom<IPersistFile> file;
  if (FAILED(link->QueryInterface(kIidPersistFile, file.out()))) return 0;
  // Save's result is ignored, so 1 means only that a save was attempted.
  file->Save(systemPath(shortcutFile).c_str(), TRUE);
  return 1;
}

bool startFromDesktop(const std::string& program, const std::string& workDir) {
  ScopedComInit com;
  ScopedCom<IShellWindows> windows;
  // The window list lives in the running shell's process, hence a local server; with no shell
  // running this fails.
  if (FAILED(CoCreateInstance(kClsidShellWindows, nullptr, CLSCTX_LOCAL_SERVER, kIidShellWindows, windows.out())))
    return false;
  VARIANT none = {};  // VT_EMPTY
  LONG desktopWindow = 0;
  ScopedCom<IDispatch> desktop;
  // FindWindowSW reports S_FALSE when it finds no desktop, so the test is against S_OK rather than
  // FAILED, and a null object counts as failure too.
  if (windows->FindWindowSW(&none, &none, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH,
                            reinterpret_cast<IDispatch**>(desktop.out())) != S_OK ||
      !desktop.get())
    return false;
  ScopedCom<IServiceProvider> provider;
  ScopedCom<IShellBrowser> browser;
  ScopedCom<IShellView> view;
  ScopedCom<IDispatch> background;
  ScopedCom<IShellFolderViewDual> folderView;
  ScopedCom<IDispatch> application;
  ScopedCom<IShellDispatch2> shell;
  // Walks from the desktop window to the shell's own dispatch object one interface at a time; the
  // first failure stops the walk and nothing is started.
  if (FAILED(desktop->QueryInterface(kIidServiceProvider, provider.out())) ||
      FAILED(provider->QueryService(kSidTopLevelBrowser, kIidShellBrowser, browser.out())) ||
      FAILED(browser->QueryActiveShellView(reinterpret_cast<IShellView**>(view.out()))) ||
      FAILED(view->GetItemObject(SVGIO_BACKGROUND, kIidDispatch, background.out())) ||
      FAILED(background->QueryInterface(kIidShellFolderViewDual, folderView.out())) ||
      FAILED(folderView->get_Application(reinterpret_cast<IDispatch**>(application.out()))) ||
      FAILED(application->QueryInterface(kIidShellDispatch2, shell.out())))
    return false;
  ScopedBstr file(wide(program).c_str()), folder(wide(workDir).c_str()), verb(L"open");
  VARIANT dir = {}, operation = {}, show = {};
  dir.vt = VT_BSTR;
  // The variants only borrow the strings held by `folder` and `verb`, which stay alive until after
  // ShellExecute returns.
  dir.bstrVal = folder.get();
  operation.vt = VT_BSTR;
  operation.bstrVal = verb.get();
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  // A null BSTR means its allocation failed, and then ShellExecute is never asked.
  return file.get() && folder.get() && verb.get() &&
         SUCCEEDED(shell->ShellExecute(file.get(), none, dir, operation, show));
}

std::string browseForFolder(HWND owner, const std::string& title, const std::string& start) {
  std::string initial = start;
  // "C:\\Tools\\" becomes "C:\\Tools", while a root such as "C:\\" (three characters) keeps its
  // backslash.
  if (initial.size() > 3 && initial.back() == '\\') initial.pop_back();
  const WideText wideInitial = wide(initial), wideTitle = wide(title);
  wchar_t displayName[MAX_PATH];
  BROWSEINFOW info;
  ZeroMemory(&info, sizeof info);
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = wideTitle.c_str();
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  info.lpfn = browseCallback;
  // The callback reads this pointer after the dialog opens; wideInitial lives until the function
  // returns, which is after the dialog has closed.
  info.lParam = reinterpret_cast<LPARAM>(wideInitial.c_str());

  // The new-style dialog needs OLE on this thread.
  const HRESULT ole = OleInitialize(nullptr);
  // Disabling the owner makes the dialog modal to it. The owner is enabled again before
  // SetActiveWindow, because a disabled window cannot be activated.
  EnableWindow(owner, FALSE);
  std::string result;
  {
    ScopedTaskMemory<LPITEMIDLIST> item(SHBrowseForFolderW(&info));
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
    result = pathOfItems(item.get());
  }
  if (!result.empty() && result.back() != '\\') result += '\\';
  // Only a successful OleInitialize, including one on a thread that was already initialised, is
  // balanced here.
  if (SUCCEEDED(ole)) OleUninitialize();
  return result;
}

}  // namespace onesetup
