#include "win/window.h"

#include <cstddef>

#include "win/text.h"

namespace onesetup {

std::string windowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return std::string();
  WideText text(static_cast<size_t>(length) + 1);
  const int got = GetWindowTextW(window, text.data(), length + 1);
  return narrow(text.c_str(), got > 0 ? got : 0);
}

bool setWindowText(HWND window, const std::string& text) { return SetWindowTextW(window, wide(text).c_str()) != 0; }

HWND createControl(HWND parent, DWORD exStyle, const wchar_t* cls, const std::string& text, DWORD style, int x, int y,
                   int width, int height, int number, HFONT font) {
  HWND control =
      CreateWindowExW(exStyle, cls, wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(number)), GetModuleHandleW(nullptr), nullptr);
  if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

HFONT createMessageFont(int height) {
  NONCLIENTMETRICSW metrics;
  ZeroMemory(&metrics, sizeof metrics);
  // The size of the structure as the oldest supported system knows it (no
  // padded border width): a newer size is refused there.
  metrics.cbSize = offsetof(NONCLIENTMETRICSW, lfMessageFont) + sizeof metrics.lfMessageFont;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) return nullptr;
  if (height) metrics.lfMessageFont.lfHeight = height;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace onesetup
