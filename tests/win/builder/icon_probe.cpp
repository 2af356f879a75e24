// Prints what Windows shows of a file's icon: the number of icons that
// Explorer finds in it, and the size and centre pixel (RRGGBB) of its first
// icon group loaded at 48 pixels.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const UINT icons = ExtractIconExW(argv[1], -1, nullptr, nullptr, 0);
  HMODULE file = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HICON icon = file ? static_cast<HICON>(LoadImageW(file, MAKEINTRESOURCEW(1), IMAGE_ICON, 48, 48, 0)) : nullptr;
  ICONINFO info = {};
  BITMAP bitmap = {};
  unsigned pixel = 0;
  if (icon && GetIconInfo(icon, &info) && info.hbmColor) {
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, info.hbmColor);
    const COLORREF c = GetPixel(dc, bitmap.bmWidth / 2, bitmap.bmHeight / 2);
    pixel = unsigned(GetRValue(c)) << 16 | unsigned(GetGValue(c)) << 8 | GetBValue(c);
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  std::printf("icons %u size %ldx%ld centre %06x\n", icons, bitmap.bmWidth, bitmap.bmHeight, pixel);
  return 0;
}
