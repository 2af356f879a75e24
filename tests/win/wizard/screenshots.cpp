// Walks the setup program through its three pages and saves a bitmap of the
// wizard window on each, then of the uninstaller's two windows, for looking
// at the layout. Not a test: run by scripts/assets/screenshots.sh under a
// real display.
//
//   wizard_screenshots SETUP PACKAGE PRODUCT TARGET_DIR OUT_DIR [SUFFIX]
//
// SUFFIX goes at the end of each picture's name ("-144dpi"). The arguments
// are taken in UTF-16, so a product named in any script can be given.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <shellapi.h>

#include "tests/win/driver/gui_driver.h"
#include "tests/win/support/installed.h"
#include "win/text.h"

using namespace onesetup::test;

namespace {

// BitBlt from the screen: the wizard paints itself, nothing is asked of it.
bool saveWindow(HWND window, const std::string& file) {
  Sleep(500);  // let the page repaint
  RECT r;
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);

  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = w;
  info.biHeight = h;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const DWORD stride = ((w * 3) + 3) & ~3u;
  std::vector<unsigned char> pixels(stride * h);
  GetDIBits(memory, bitmap, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  BITMAPFILEHEADER header = {};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof header + sizeof info;
  header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* f = _wfopen(onesetup::wide(file).c_str(), L"wb");
  if (!f) return false;
  std::fwrite(&header, sizeof header, 1, f);
  std::fwrite(&info, sizeof info, 1, f);
  std::fwrite(pixels.data(), 1, pixels.size(), f);
  std::fclose(f);
  std::printf("saved %s\n", file.c_str());
  return true;
}

int fail(const char* what) {
  std::fprintf(stderr, "%s: %s\n", what, lastDriverError().c_str());
  return 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) argv.push_back(onesetup::narrow(wideArgs[i]));
  LocalFree(wideArgs);
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: wizard_screenshots SETUP PACKAGE PRODUCT TARGET_DIR OUT_DIR [SUFFIX]\n");
    return 2;
  }
  const std::string product = argv[3];
  const std::string out = argv[5] + "\\";
  const std::string suffix = argc == 7 ? argv[6] : "";
  ChildProcess setup;
  if (!setup.start("\"" + argv[1] + "\" \"" + argv[2] + "\"")) return fail("start");
  HWND window = waitWindow("Install " + product, 30000);
  if (!window || !waitControl(window, 18)) return fail("window");
  saveWindow(window, out + "page1-info" + suffix + ".bmp");

  clickControl(window, 5);
  Sleep(300);
  setControlText(window, 9, argv[4]);
  saveWindow(window, out + "page2-target" + suffix + ".bmp");

  clickControl(window, 13);
  if (!waitControlText(window, 15, "Done", 60000)) return fail("install");
  saveWindow(window, out + "page3-done" + suffix + ".bmp");

  clickControl(window, 18);
  setup.wait(30000);

  // The uninstaller's confirmation, then its removal window with the log.
  enum : int { kYes = 4, kNo = 5, kOk = 1 };
  ChildProcess confirm;
  if (!confirm.start(onesetup::test::uninstallValue(product, "UninstallString"))) return fail("uninstaller");
  HWND question = waitWindow(product, 30000, confirm.pid());
  if (!question || !waitControl(question, kNo)) return fail("confirmation window");
  saveWindow(question, out + "uninstall-confirm" + suffix + ".bmp");
  clickControl(question, kYes);
  confirm.wait(30000);
  HWND removal = nullptr;
  waitFor(
      [&] {
        HWND found = waitWindow(product, 200);
        if (found && findControl(found, kOk) && isControlEnabled(found, kOk)) removal = found;
        return removal != nullptr;
      },
      60000);
  if (!removal) return fail("removal window");
  saveWindow(removal, out + "uninstall-log" + suffix + ".bmp");
  clickControl(removal, kOk);
  waitWindowGone(removal, 30000);
  return 0;
}
