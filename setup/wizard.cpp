#include "setup/wizard.h"

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include "platform/dll_safety.h"
#include "setup/engine.h"
#include "setup/folders.h"
#include "setup/install_dir.h"
#include "setup/progress.h"
#include "setup/registry.h"
#include "support/helpers.h"
#include "support/run_log.h"

namespace onesetup {

namespace {

constexpr char kWindowClass[] = "OneSetupWizard";
constexpr char kPanelClass[] = "OneSetupPage";
constexpr int kClientWidth = 500;
constexpr int kClientHeight = 300;

// The symbols of the page buttons in the symbol font.
constexpr char kCross[] = "\xFB";
constexpr char kCheck[] = "\xFC";
constexpr char kHandRight[] = "F";
constexpr char kHandLeft[] = "E";

struct Wizard {
  Package* package = nullptr;
  HWND window = nullptr;
  HWND panels[3] = {};
  HACCEL keys[3] = {};
  HACCEL currentKeys = nullptr;
  HFONT guiFont = nullptr;
  HFONT headingFont = nullptr;
  HFONT symbolFont = nullptr;
  HWND pathField = nullptr;
  HWND groupCheck = nullptr;
  bool drawSymbols = false;  // the symbol font is missing: the buttons draw their symbols
  bool quit = false;
};

Wizard g;

std::string windowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(length + 1, '\0');
  int got = GetWindowTextA(window, &text[0], length + 1);
  text.resize(got > 0 ? got : 0);
  return text;
}

HWND gadget(HWND parent, DWORD exStyle, const char* cls, const char* text, DWORD style, int x, int y, int width,
            int height, int number, HFONT font) {
  HWND control =
      CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(number)), GetModuleHandleA(nullptr), nullptr);
  if (control && font) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

HWND pageButton(HWND panel, int x, const char* symbol, int number, bool isDefault) {
  DWORD kind = g.drawSymbols ? BS_OWNERDRAW : (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
  return gadget(panel, 0, "BUTTON", symbol, WS_TABSTOP | kind, x, 203, 40, 30, number, g.symbolFont);
}

// Draws a page button whose symbol font is missing: the same four symbols
// (cross, check mark, pointing right, pointing left) as lines and shapes.
// The caption stays the symbol character, so the button's text is the same
// either way.
void drawPageButton(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  UINT state = DFCS_BUTTONPUSH;
  if (item.itemState & ODS_SELECTED) state |= DFCS_PUSHED;
  if (item.itemState & ODS_DISABLED) state |= DFCS_INACTIVE;
  DrawFrameControl(dc, &r, DFC_BUTTON, state);

  char caption[4] = "";
  GetWindowTextA(item.hwndItem, caption, sizeof caption);
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const COLORREF color = GetSysColor(item.itemState & ODS_DISABLED ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  HPEN pen = CreatePen(PS_SOLID, 3, color);
  HBRUSH brush = CreateSolidBrush(color);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  switch (static_cast<unsigned char>(caption[0])) {
    case 0xFB: {  // cross
      MoveToEx(dc, cx - 7, cy - 7, nullptr);
      LineTo(dc, cx + 7, cy + 7);
      MoveToEx(dc, cx + 7, cy - 7, nullptr);
      LineTo(dc, cx - 7, cy + 7);
      break;
    }
    case 0xFC: {  // check mark
      POINT check[3] = {{cx - 8, cy}, {cx - 3, cy + 6}, {cx + 8, cy - 7}};
      Polyline(dc, check, 3);
      break;
    }
    case 'F':
    case 'E': {  // pointing right / left
      const int d = caption[0] == 'F' ? 1 : -1;
      POINT arrow[3] = {{cx + d * 9, cy}, {cx - d * 2, cy - 8}, {cx - d * 2, cy + 8}};
      MoveToEx(dc, cx - d * 9, cy, nullptr);
      LineTo(dc, cx, cy);
      Polygon(dc, arrow, 3);
      break;
    }
    default:
      break;
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
  if (item.itemState & ODS_FOCUS) {
    RECT focus = r;
    InflateRect(&focus, -4, -4);
    DrawFocusRect(dc, &focus);
  }
}

int CALLBACK browseCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}

// The chosen folder with a trailing backslash, or "" on Cancel.
std::string browseFolder(const std::string& start) {
  std::string initial = start;
  if (initial.size() > 3 && initial.back() == '\\') initial.pop_back();
  char displayName[MAX_PATH];
  BROWSEINFOA info;
  ZeroMemory(&info, sizeof info);
  info.hwndOwner = g.window;
  info.pszDisplayName = displayName;
  info.lpszTitle = "Install to";
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  info.lpfn = browseCallback;
  info.lParam = reinterpret_cast<LPARAM>(initial.c_str());

  // The new-style dialog needs OLE on this thread.
  HRESULT ole = OleInitialize(nullptr);
  EnableWindow(g.window, FALSE);
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  EnableWindow(g.window, TRUE);
  SetActiveWindow(g.window);
  std::string result;
  if (item) {
    char path[MAX_PATH];
    if (SHGetPathFromIDListA(item, path)) {
      result = path;
      if (result.empty() || result.back() != '\\') result += '\\';
    }
    CoTaskMemFree(item);
  }
  if (SUCCEEDED(ole)) OleUninitialize();
  return result;
}

void installCheck() {
  const std::string& product = g.package->descriptor.product;
  std::string dir = windowText(g.pathField);
  bool createGroup = SendMessageA(g.groupCheck, BM_GETCHECK, 0, 0) == BST_CHECKED;
  int32_t probe;
  if (const char* refusal = checkInstallDir(dir, probe)) {
    showMessage(g.window, refusal + dir, product, MB_OK);
    return;
  }
  if (probe == -2) {
    std::string text = "Path already exist:\n" + dir + "\nInstall in this directory?";
    if (showMessage(g.window, text, product, MB_YESNO) != IDYES) return;
  }
  selectPage(3);
  runInstall(*g.package, dir, createGroup);
}

void onCommand(int command) {
  switch (runMode()) {
    case RunMode::kInstalling:
      if (command == kStop) requestStop();
      return;
    case RunMode::kRollingBack:
      return;
    case RunMode::kWizard:
      break;
  }
  switch (command) {
    case kCancel:
    case kFinish:
      g.quit = true;
      break;
    case kNext:
      selectPage(2);
      break;
    case kBack:
      selectPage(1);
      break;
    case kBrowse: {
      std::string chosen = browseFolder(windowText(g.pathField));
      if (!chosen.empty()) SetWindowTextA(g.pathField, chosen.c_str());
      break;
    }
    case kInstall:
      installCheck();
      break;
    default:
      break;
  }
}

bool isClickOrKey(WPARAM wParam) {
  // 0 a button click, 1 a keyboard shortcut; the edit field's notifications
  // carry other codes and are no commands.
  return HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == 1;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (isClickOrKey(wParam)) onCommand(LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      // Never the default (which destroys the window): the event loop ends.
      if (runMode() == RunMode::kInstalling) requestStop();
      else if (runMode() == RunMode::kWizard) g.quit = true;
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// The page's buttons notify their panel; the wizard acts on them.
LRESULT CALLBACK panelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) return SendMessageA(GetParent(panel), message, wParam, lParam);
  if (message == WM_DRAWITEM) {
    drawPageButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    return TRUE;
  }
  return DefWindowProcA(panel, message, wParam, lParam);
}

bool registerClasses(HINSTANCE instance) {
  WNDCLASSA cls;
  ZeroMemory(&cls, sizeof cls);
  cls.lpfnWndProc = windowProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  cls.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = kWindowClass;
  if (!RegisterClassA(&cls)) return false;
  cls.lpfnWndProc = panelProc;
  cls.hIcon = nullptr;
  cls.lpszClassName = kPanelClass;
  return RegisterClassA(&cls) != 0;
}

void createFonts() {
  g.guiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  LOGFONTA heading;
  if (GetObjectA(g.guiFont, sizeof heading, &heading)) {
    heading.lfHeight = 50;
    g.headingFont = CreateFontIndirectA(&heading);
  }
  HDC screen = GetDC(nullptr);
  int height = -MulDiv(25, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  g.symbolFont = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Wingdings");
  // The system substitutes another face for a missing font; its letters
  // would show instead of the symbols.
  char face[LF_FACESIZE] = "";
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, g.symbolFont);
  GetTextFaceA(dc, sizeof face, face);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  g.drawSymbols = lstrcmpiA(face, "Wingdings") != 0;
}

HACCEL pageKeys(int onReturn, int onEscape) {
  ACCEL keys[2] = {{FVIRTKEY, VK_RETURN, static_cast<WORD>(onReturn)},
                   {FVIRTKEY, VK_ESCAPE, static_cast<WORD>(onEscape)}};
  return CreateAcceleratorTableA(keys, 2);
}

HWND panel(int number) {
  HWND p = CreateWindowExA(WS_EX_CONTROLPARENT, kPanelClass, "", WS_CHILD, 0, 62, 500, 238, g.window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(number)), GetModuleHandleA(nullptr), nullptr);
  return p;
}

void createGadgets(const Descriptor& descriptor, const std::string& proposed) {
  // SS_NOPREFIX: product and file names are shown as they are, "&" included.
  gadget(g.window, 0, "STATIC", descriptor.product.c_str(), SS_CENTER | SS_NOPREFIX, 5, 5, 490, 50, kHeading,
         g.headingFont);
  gadget(g.window, WS_EX_STATICEDGE, "STATIC", "", 0, 0, 60, 500, 2, kSeparator, nullptr);

  // Page 1: the info text.
  HWND page1 = g.panels[0] = panel(kPage1);
  HWND info = gadget(page1, WS_EX_CLIENTEDGE, RICHEDIT_CLASSA, "",
                     ES_MULTILINE | WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_TABSTOP, 5, 5, 490,
                     193, kInfoBox, g.guiFont);
  if (info) {
    SetWindowTextA(info, descriptor.info.c_str());
    HDC dc = GetDC(info);
    SendMessageA(info, EM_SETTARGETDEVICE, reinterpret_cast<WPARAM>(dc), -1);
    ReleaseDC(info, dc);
    SendMessageA(info, EM_SETREADONLY, TRUE, 0);
  }
  pageButton(page1, 410, kCross, kCancel, false);
  pageButton(page1, 455, kHandRight, kNext, true);

  // Page 2: the installation directory and the program-group option.
  HWND page2 = g.panels[1] = panel(kPage2);
  gadget(page2, 0, "STATIC", "Install to", 0, 15, 56, 470, 20, kInstallToLabel, g.guiFont);
  g.pathField = gadget(page2, WS_EX_CLIENTEDGE, "EDIT", proposed.c_str(), ES_AUTOHSCROLL | WS_TABSTOP, 15, 76, 435, 20,
                       kPathField, g.guiFont);
  gadget(page2, 0, "BUTTON", "...", BS_PUSHBUTTON | WS_TABSTOP, 455, 76, 30, 20, kBrowse, g.guiFont);
  g.groupCheck = gadget(page2, 0, "BUTTON", "Create program group", BS_AUTOCHECKBOX | WS_TABSTOP, 15, 116, 470, 20,
                        kGroupCheck, g.guiFont);
  pageButton(page2, 410, kHandLeft, kBack, false);
  pageButton(page2, 455, kCheck, kInstall, true);

  // Page 3: progress.
  HWND page3 = g.panels[2] = panel(kPage3);
  ProgressGadgets progress;
  progress.window = g.window;
  progress.status = gadget(page3, 0, "STATIC", "Do This", SS_NOPREFIX, 15, 76, 470, 20, kStatusLine, g.guiFont);
  progress.bar = gadget(page3, 0, PROGRESS_CLASSA, "", 0, 15, 96, 470, 20, kProgressBar, nullptr);
  progress.stop = pageButton(page3, 410, kCross, kStop, false);
  progress.finish = pageButton(page3, 455, kCheck, kFinish, true);
  progress.accelerators = &g.currentKeys;
  bindProgressPage(progress, descriptor.product);
  SendMessageA(progress.bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(descriptor.entries.size()));

  g.keys[0] = pageKeys(kNext, kCancel);
  g.keys[1] = pageKeys(kInstall, kBack);
  g.keys[2] = pageKeys(kFinish, kStop);

  if (descriptor.shortcutWanted) SendMessageA(g.groupCheck, BM_SETCHECK, BST_CHECKED, 0);
  else ShowWindow(g.groupCheck, SW_HIDE);
}

}  // namespace

std::string proposedDirectory(const std::string& product) {
  std::string value = regRead(HKEY_LOCAL_MACHINE, uninstallKey(product).c_str(), "UninstallString");
  if (value.empty()) return specialFolder(kFolderProgramFiles) + product + "\\";
  std::string path;
  if (value[0] == '"') {
    size_t close = value.find('"', 1);
    path = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else {
    path = value.substr(0, value.find(' '));
  }
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void selectPage(int page) {
  for (int i = 0; i < 3; ++i)
    if (i != page - 1) ShowWindow(g.panels[i], SW_HIDE);
  ShowWindow(g.panels[page - 1], SW_SHOW);
  g.currentKeys = g.keys[page - 1];
  // Keys reach the focused control first; keep the focus on the shown page.
  static const int kFocus[3] = {kNext, kPathField, kStop};
  if (HWND focus = GetDlgItem(g.panels[page - 1], kFocus[page - 1])) SetFocus(focus);
}

bool runWizard(Package& package) {
  const Descriptor& descriptor = package.descriptor;
  g.package = &package;
  HINSTANCE instance = GetModuleHandleA(nullptr);

  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  loadSystemLibrary("riched20.dll");
  if (!registerClasses(instance)) return false;

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRect(&frame, style, FALSE);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  const std::string title = "Install " + descriptor.product;
  g.window =
      CreateWindowExA(0, kWindowClass, title.c_str(), style, x, y, width, height, nullptr, nullptr, instance, nullptr);
  if (!g.window) return false;

  const std::string proposed = proposedDirectory(descriptor.product);
  createFonts();
  createGadgets(descriptor, proposed);

  g.quit = false;
  selectPage(1);
  ShowWindow(g.window, SW_SHOWNORMAL);
  UpdateWindow(g.window);

  // Nothing else runs while the wizard waits for the user, so the loop
  // sleeps in GetMessage instead of polling.
  MSG msg;
  while (!g.quit) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (g.currentKeys && TranslateAcceleratorA(g.window, g.currentKeys, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  DestroyWindow(g.window);
  for (HACCEL keys : g.keys)
    if (keys) DestroyAcceleratorTable(keys);
  if (g.headingFont) DeleteObject(g.headingFont);
  if (g.symbolFont) DeleteObject(g.symbolFont);
  return true;
}

}  // namespace onesetup
