#include "setup/wizard.h"

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include "win/dll_safety.h"
#include "win/owners.h"
#include "win/window.h"
#include "setup/engine.h"
#include "win/shell.h"
#include "setup/install_dir.h"
#include "setup/installed_version.h"
#include "setup/install_scope.h"
#include "setup/progress.h"
#include "win/registry.h"
#include "win/files.h"
#include "win/process.h"
#include "win/run_log.h"
#include "win/text.h"

namespace onesetup {

namespace {

constexpr wchar_t kWindowClass[] = L"OneSetupWizard";
constexpr wchar_t kPanelClass[] = L"OneSetupPage";
constexpr int kClientWidth = 500;
constexpr int kClientHeight = 300;

// The wizard's fonts: the message font for texts, a large one for the
// heading, and the symbol font (25 points) for the page buttons. The
// message font rather than the old GUI font: the system links it to fonts
// for the scripts it lacks itself, so that a product name or an info text
// in Greek, Cyrillic or CJK shows, not boxes.
enum { kTextFont, kHeadingFont, kSymbolFont };
constexpr FontSpec kFonts[] = {{0, nullptr}, {50, nullptr}, {-25 * static_cast<int>(kLayoutDpi) / 72, L"Wingdings"}};

// The symbols of the page buttons in the symbol font (U+00FB and U+00FC,
// which the symbol font shows as a cross and a check mark).
constexpr char kCross[] = "\xC3\xBB";
constexpr char kCheck[] = "\xC3\xBC";
constexpr char kHandRight[] = "F";
constexpr char kHandLeft[] = "E";

struct Wizard {
  Package* package = nullptr;
  HWND window = nullptr;
  HWND panels[3] = {};
  HACCEL keys[3] = {};
  HACCEL currentKeys = nullptr;
  ScaledWindow* layout = nullptr;  // sizes, fonts and icons for the window's DPI
  HWND pathField = nullptr;
  HWND groupCheck = nullptr;
  HWND runCheck = nullptr;  // the last page's box, when the package names a program
  std::string runPath;      // that program, installed; empty until the run has completed
  WizardStart* start = nullptr;
  bool drawSymbols = false;    // the symbol font is missing: the buttons draw their symbols
  InstalledProduct installed;  // an earlier installation of the product, by the registry
  bool olderAccepted = false;  // the user chose to go on with an older package
  bool quit = false;
};

Wizard g;

HWND pageButton(HWND panel, int x, const char* symbol, int number, bool isDefault) {
  DWORD kind = g.drawSymbols ? BS_OWNERDRAW : (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
  return g.layout->control(panel, 0, L"BUTTON", symbol, WS_TABSTOP | kind, x, 203, 40, 30, number, kSymbolFont);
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

  wchar_t caption[4] = L"";
  GetWindowTextW(item.hwndItem, caption, 4);
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const COLORREF color = GetSysColor(item.itemState & ODS_DISABLED ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  // The shapes are drawn for 96 DPI and grow with the button.
  const auto s = [](int value) { return g.layout->scale(value); };
  ScopedGdi<HPEN> pen(CreatePen(PS_SOLID, s(3), color));
  ScopedGdi<HBRUSH> brush(CreateSolidBrush(color));
  HGDIOBJ oldPen = SelectObject(dc, pen.get());
  HGDIOBJ oldBrush = SelectObject(dc, brush.get());
  switch (caption[0]) {
    case 0xFB: {  // cross
      MoveToEx(dc, cx - s(7), cy - s(7), nullptr);
      LineTo(dc, cx + s(7), cy + s(7));
      MoveToEx(dc, cx + s(7), cy - s(7), nullptr);
      LineTo(dc, cx - s(7), cy + s(7));
      break;
    }
    case 0xFC: {  // check mark
      POINT check[3] = {{cx - s(8), cy}, {cx - s(3), cy + s(6)}, {cx + s(8), cy - s(7)}};
      Polyline(dc, check, 3);
      break;
    }
    case L'F':
    case L'E': {  // pointing right / left
      const int d = caption[0] == L'F' ? 1 : -1;
      POINT arrow[3] = {{cx + d * s(9), cy}, {cx - d * s(2), cy - s(8)}, {cx - d * s(2), cy + s(8)}};
      MoveToEx(dc, cx - d * s(9), cy, nullptr);
      LineTo(dc, cx, cy);
      Polygon(dc, arrow, 3);
      break;
    }
    default:
      break;
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  if (item.itemState & ODS_FOCUS) {
    RECT focus = r;
    InflateRect(&focus, -s(4), -s(4));
    DrawFocusRect(dc, &focus);
  }
}

// After an install run: a completed one shows the box that starts the
// package's program, checked.
void offerRun(const std::string& dir, bool completed) {
  if (!completed || !g.runCheck) return;
  g.runPath = dir + programToRun(g.package->descriptor)->path;
  SendMessageW(g.runCheck, BM_SETCHECK, BST_CHECKED, 0);
  ShowWindow(g.runCheck, SW_SHOW);
}

void installCheck() {
  const std::string& product = g.package->descriptor.product;
  std::string dir = windowText(g.pathField);
  bool createGroup = SendMessageW(g.groupCheck, BM_GETCHECK, 0, 0) == BST_CHECKED;
  int32_t probe;
  if (const char* refusal = checkInstallDir(dir, probe)) {
    showMessage(g.window, refusal + dir, product, MB_OK);
    return;
  }
  // A folder that holds the product already was named on the first page.
  if (probe == -2 && !holdsInstallationOf(dir, product)) {
    std::string text = "Path already exist:\n" + dir + "\nInstall in this directory?";
    if (showMessage(g.window, text, product, MB_YESNO) != IDYES) return;
  }
  // For the machine, in a run without administrator rights: a run that
  // has them does it, from the progress page on.
  if (needsElevatedRestart(g.package->descriptor.scope, g.start->elevated)) {
    g.start->restartForMachine = true;
    g.start->dir = dir;
    g.start->createGroup = createGroup;
    g.quit = true;
    return;
  }
  selectPage(3);
  offerRun(dir, runInstall(*g.package, dir, createGroup));
}

// The scope choice of an either package: the path field follows it while
// it holds the proposal of the scope left.
void chooseScope(bool perUser) {
  if (perUser == isPerUser()) return;
  const std::string left = proposedDirectory(g.package->descriptor.product);
  setPerUser(perUser);
  if (windowText(g.pathField) == left) setWindowText(g.pathField, proposedDirectory(g.package->descriptor.product));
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
      // Asked once: going back to the first page and on again does not
      // take the answer back.
      if (g.installed.order == VersionOrder::kOlder && !g.olderAccepted) {
        if (showMessage(g.window, olderPackageQuestion(g.installed), g.package->descriptor.product, MB_YESNO) !=
            IDYES) {
          g.quit = true;
          break;
        }
        g.olderAccepted = true;
      }
      selectPage(2);
      break;
    case kBack:
      selectPage(1);
      break;
    case kBrowse: {
      std::string chosen = browseForFolder(g.window, "Install to", windowText(g.pathField));
      if (!chosen.empty()) setWindowText(g.pathField, chosen);
      break;
    }
    case kInstall:
      installCheck();
      break;
    case kForMe:
    case kForEveryone:
      chooseScope(command == kForMe);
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
    case WM_DPICHANGED:
      if (g.layout) g.layout->dpiChanged(wParam, lParam);
      return 0;
    case WM_CLOSE:
      // Never the default (which destroys the window): the event loop ends.
      if (runMode() == RunMode::kInstalling) requestStop();
      else if (runMode() == RunMode::kWizard) g.quit = true;
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The page's buttons notify their panel; the wizard acts on them.
LRESULT CALLBACK panelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) return SendMessageW(GetParent(panel), message, wParam, lParam);
  if (message == WM_DRAWITEM) {
    drawPageButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    return TRUE;
  }
  return DefWindowProcW(panel, message, wParam, lParam);
}

bool registerClasses(HINSTANCE instance) {
  WNDCLASSW cls;
  ZeroMemory(&cls, sizeof cls);
  cls.lpfnWndProc = windowProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = kWindowClass;
  if (!RegisterClassW(&cls)) return false;
  cls.lpfnWndProc = panelProc;
  cls.hIcon = nullptr;
  cls.lpszClassName = kPanelClass;
  return RegisterClassW(&cls) != 0;
}

// The system substitutes another face for a missing symbol font; its
// letters would show instead of the symbols.
bool symbolFontMissing() {
  wchar_t face[LF_FACESIZE] = L"";
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, g.layout->font(kSymbolFont));
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return !sameName(narrow(face), "Wingdings");
}

HACCEL pageKeys(int onReturn, int onEscape) {
  ACCEL keys[2] = {{FVIRTKEY, VK_RETURN, static_cast<WORD>(onReturn)},
                   {FVIRTKEY, VK_ESCAPE, static_cast<WORD>(onEscape)}};
  return CreateAcceleratorTableW(keys, 2);
}

HWND panel(int number) {
  HWND p = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD, 0, 0, 0, 0, g.window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(number)), GetModuleHandleW(nullptr), nullptr);
  return g.layout->place(p, 0, 62, 500, 238);
}

void createGadgets(const Descriptor& descriptor, const std::string& proposed) {
  // SS_NOPREFIX: product and file names are shown as they are, "&" included.
  g.layout->control(g.window, 0, L"STATIC", descriptor.product, SS_CENTER | SS_NOPREFIX, 5, 5, 490, 50, kHeading,
                    kHeadingFont);
  g.layout->control(g.window, WS_EX_STATICEDGE, L"STATIC", "", 0, 0, 60, 500, 2, kSeparator, -1);

  // Page 1: the info text.
  HWND page1 = g.panels[0] = panel(kPage1);
  HWND info = g.layout->control(page1, WS_EX_CLIENTEDGE, RICHEDIT_CLASSW, "",
                                ES_MULTILINE | WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_TABSTOP,
                                5, 5, 490, 193, kInfoBox, kTextFont);
  if (info) {
    setWindowText(info, descriptor.info);
    HDC dc = GetDC(info);
    SendMessageW(info, EM_SETTARGETDEVICE, reinterpret_cast<WPARAM>(dc), -1);
    ReleaseDC(info, dc);
    SendMessageW(info, EM_SETREADONLY, TRUE, 0);
  }
  // Beside the buttons, under the info text, where it takes nothing away.
  const std::string installed = installedLine(g.installed, descriptor.product);
  if (!installed.empty())
    g.layout->control(page1, 0, L"STATIC", installed, SS_NOPREFIX, 5, 203, 400, 30, kInstalledLine, kTextFont);
  pageButton(page1, 410, kCross, kCancel, false);
  pageButton(page1, 455, kHandRight, kNext, true);

  // Page 2: the installation directory and the program-group option.
  HWND page2 = g.panels[1] = panel(kPage2);
  g.layout->control(page2, 0, L"STATIC", "Install to", 0, 15, 56, 470, 20, kInstallToLabel, kTextFont);
  g.pathField = g.layout->control(page2, WS_EX_CLIENTEDGE, L"EDIT", proposed, ES_AUTOHSCROLL | WS_TABSTOP, 15, 76, 435,
                                  20, kPathField, kTextFont);
  g.layout->control(page2, 0, L"BUTTON", "...", BS_PUSHBUTTON | WS_TABSTOP, 455, 76, 30, 20, kBrowse, kTextFont);
  g.groupCheck = g.layout->control(page2, 0, L"BUTTON", "Create program group", BS_AUTOCHECKBOX | WS_TABSTOP, 15, 116,
                                   470, 20, kGroupCheck, kTextFont);
  pageButton(page2, 410, kHandLeft, kBack, false);
  pageButton(page2, 455, kCheck, kInstall, true);

  // Page 3: progress.
  HWND page3 = g.panels[2] = panel(kPage3);
  ProgressGadgets progress;
  progress.window = g.window;
  progress.status =
      g.layout->control(page3, 0, L"STATIC", "Do This", SS_NOPREFIX, 15, 76, 470, 20, kStatusLine, kTextFont);
  progress.bar = g.layout->control(page3, 0, PROGRESS_CLASSW, "", 0, 15, 96, 470, 20, kProgressBar, -1);
  progress.stop = pageButton(page3, 410, kCross, kStop, false);
  progress.finish = pageButton(page3, 455, kCheck, kFinish, true);
  progress.accelerators = &g.currentKeys;
  bindProgressPage(progress, descriptor.product);
  SendMessageW(progress.bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(descriptor.entries.size()));
  g.runCheck = nullptr;
  g.runPath.clear();
  if (const Entry* program = programToRun(descriptor)) {
    g.runCheck = g.layout->control(page3, 0, L"BUTTON",
                                   program->runText.empty() ? "Run " + descriptor.product : program->runText,
                                   BS_AUTOCHECKBOX | WS_TABSTOP, 15, 136, 470, 20, kRunCheck, kTextFont);
    ShowWindow(g.runCheck, SW_HIDE);
  }

  g.keys[0] = pageKeys(kNext, kCancel);
  g.keys[1] = pageKeys(kInstall, kBack);
  g.keys[2] = pageKeys(kFinish, kStop);

  if (descriptor.shortcutWanted) SendMessageW(g.groupCheck, BM_SETCHECK, BST_CHECKED, 0);
  else ShowWindow(g.groupCheck, SW_HIDE);

  if (descriptor.scope == PackageScope::kEither) {
    HWND forMe = g.layout->control(page2, 0, L"BUTTON", "Only for me", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 15,
                                   146, 470, 20, kForMe, kTextFont);
    HWND forEveryone = g.layout->control(page2, 0, L"BUTTON", "For all users", BS_AUTORADIOBUTTON, 15, 166, 470, 20,
                                         kForEveryone, kTextFont);
    SendMessageW(isPerUser() ? forMe : forEveryone, BM_SETCHECK, BST_CHECKED, 0);
  }
}

}  // namespace

std::string proposedDirectory(const std::string& product) {
  // The entry of the scope being installed: the product installed for the
  // machine says nothing about where one user keeps it, and the other way round.
  std::string value = regRead(uninstallRoot(), uninstallKey(product).c_str(), "UninstallString");
  if (value.empty()) return defaultInstallParent() + product + "\\";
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

const Entry* programToRun(const Descriptor& descriptor) {
  for (const Entry& entry : descriptor.entries)
    if ((entry.flags & kFlagRun) && isFileEntry(entry)) return &entry;
  return nullptr;
}

void startInstalledProgram(const std::string& program) {
  logLine("Run: " + program);
  const std::string folder = program.substr(0, program.rfind('\\'));
  const bool started = isElevated() ? startFromDesktop(program, folder) : runProgram(program, "", folder, 0) != 0;
  if (!started) logLine("Not started: " + program);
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

bool runWizard(Package& package, WizardStart& start) {
  const Descriptor& descriptor = package.descriptor;
  g.package = &package;
  g.start = &start;
  HINSTANCE instance = GetModuleHandleW(nullptr);

  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  loadSystemLibrary("riched20.dll");
  if (!registerClasses(instance)) return false;

  // Made at no size: the layout sizes it once it knows the DPI of the
  // monitor the window is on.
  ScaledWindow layout(kFonts, static_cast<int>(sizeof kFonts / sizeof kFonts[0]), kClientWidth, kClientHeight);
  g.layout = &layout;
  const std::string title = "Install " + descriptor.product;
  g.window = CreateWindowExW(0, kWindowClass, wide(title).c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0,
                             nullptr, nullptr, instance, nullptr);
  if (!g.window) {
    g.layout = nullptr;
    return false;
  }
  layout.attach(g.window);
  g.drawSymbols = symbolFontMissing();

  const std::string proposed = proposedDirectory(descriptor.product);
  g.installed = findInstalled(descriptor.product, package.path);
  g.olderAccepted = false;
  logInstalled(g.installed, descriptor.product);
  createGadgets(descriptor, proposed);

  g.quit = false;
  selectPage(start.installAtOnce ? 3 : 1);
  ShowWindow(g.window, SW_SHOWNORMAL);
  UpdateWindow(g.window);
  if (start.installAtOnce) {
    std::string dir = start.dir;
    int32_t probe;
    if (const char* refusal = checkInstallDir(dir, probe)) {
      showMessage(g.window, refusal + dir, descriptor.product, MB_OK);
      g.quit = true;
    } else {
      offerRun(dir, runInstall(package, dir, start.createGroup));
    }
  }

  // Nothing else runs while the wizard waits for the user, so the loop
  // sleeps in GetMessage instead of polling.
  MSG msg;
  while (!g.quit) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (g.currentKeys && TranslateAcceleratorW(g.window, g.currentKeys, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // However the finished page is left, the box says whether the program starts.
  const bool run = !g.runPath.empty() && SendMessageW(g.runCheck, BM_GETCHECK, 0, 0) == BST_CHECKED;
  DestroyWindow(g.window);
  g.layout = nullptr;
  for (HACCEL keys : g.keys)
    if (keys) DestroyAcceleratorTable(keys);
  if (run) startInstalledProgram(g.runPath);
  return true;
}

}  // namespace onesetup
