/*
 * Checks a window's layout from outside its process. layoutFaults gathers the visible leaf
 * controls and compares each screen rectangle with the window's client area and with every other
 * control. It also measures each text in the font that the caller's FontOf gives and compares it
 * with the room the control leaves. ScopedLogPixels writes LogPixels for processes started after
 * it and restores or removes the value in its destructor, so it must exist before the program
 * under test starts. messageFontAt supplies a usual FontOf answer.
 */
#include "tests/win/driver/layout_check.h"

namespace onesetup::test {

namespace {

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

// Scales a 96-DPI length to dpi with MulDiv's rounding: at(17, 144) is 17*144/96 = 25.5, which
// rounds to 26.
int at(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), 96); }

std::wstring className(HWND control) {
  wchar_t name[64] = L"";
  // The buffer starts empty, so a failed call yields an empty name; longer names are cut to 63
  // characters.
  GetClassNameW(control, name, 64);
  return name;
}

std::wstring textOf(HWND control) {
  wchar_t text[512] = L"";
  DWORD_PTR got = 0;
  // The timeout means a hung control in the other process costs at most 5 seconds instead of
  // blocking; the text stays empty then, and texts over 511 characters are cut.
  SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &got);
  return text;
}

std::string describe(HWND control) {
  const std::wstring name =
      className(control) + L" " + std::to_wstring(GetDlgCtrlID(control)) + L" \"" + textOf(control) + L"\"";
  std::string out;
  // Non-ASCII characters become '?', so fault messages stay narrow strings.
  for (wchar_t c : name) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

std::string rectText(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// The visible controls below `parent` that hold no visible controls
// themselves (a page's panel is a frame, not a control).
void leaves(HWND parent, std::vector<HWND>& out) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    const size_t before = out.size();
    leaves(child, out);
    // A visible child that added nothing beneath it is a leaf, so a container whose children are
    // all hidden counts as a control itself.
    if (out.size() == before) out.push_back(child);
  }
}

struct Measure {
  SIZE text;
  SIZE ink;  // a single symbol's black box
};

Measure measure(const LOGFONTW& logFont, const std::wstring& text) {
  Measure m{};
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontIndirectW(&logFont);
  HGDIOBJ old = SelectObject(dc, font);
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &m.text);
  // Only a one-character text gets ink; it stays 0x0 when GetGlyphOutlineW fails, so that check
  // then passes.
  if (text.size() == 1) {
    GLYPHMETRICS glyph{};
    // The fixed-point 1.0 diagonal makes this the identity transform that GGO_METRICS needs.
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    if (GetGlyphOutlineW(dc, text[0], GGO_METRICS, &glyph, 0, nullptr, &identity) != GDI_ERROR)
      m.ink = {static_cast<LONG>(glyph.gmBlackBoxX), static_cast<LONG>(glyph.gmBlackBoxY)};
  }
  // The font is deselected before DeleteObject, since a font still selected into a DC must not be
  // deleted.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return m;
}

// The room a control leaves its text: its client area, less a check box's
// box and gap, or a push button's edges.
SIZE textRoom(HWND control, UINT dpi) {
  RECT client{};
  GetClientRect(control, &client);
  SIZE room = {client.right - client.left, client.bottom - client.top};
  // Only the Button class is reduced; every other class gets its whole client area.
  if (className(control) == L"Button") {
    const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON ||
        type == BS_3STATE || type == BS_AUTO3STATE) {
      // At 144 DPI, at(17) takes 26 pixels off the width and leaves the height as it is.
      room.cx -= at(13 + 4, dpi);
    } else {
      // At 192 DPI, a push button loses 12 pixels of width and 8 of height.
      room.cx -= at(2 * 3, dpi);
      room.cy -= at(2 * 2, dpi);
    }
  }
  return room;
}

}  // namespace

ScopedLogPixels::ScopedLogPixels(DWORD dpi) {
  HKEY key;
  // When the key can neither be opened nor created, LogPixels is left as it was and hadOld_ stays
  // false.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  DWORD size = sizeof old_, type = 0;
  // Only a REG_DWORD that fits in old_ counts as an old value; any other type or size counts as
  // none.
  hadOld_ =
      RegQueryValueExW(key, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&old_), &size) == ERROR_SUCCESS &&
      type == REG_DWORD;
  RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
  RegCloseKey(key);
}

ScopedLogPixels::~ScopedLogPixels() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  if (hadOld_) RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
  else RegDeleteValueW(key, L"LogPixels");
  RegCloseKey(key);
}

LOGFONTW messageFontAt(UINT dpi) {
  struct {
    NONCLIENTMETRICSW metrics;
    int paddedBorderWidth;
  } full{};
  full.metrics.cbSize = sizeof full;
  using ForDpi = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
  const auto forDpi = reinterpret_cast<ForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
  // Without SystemParametersInfoForDpi, or when it fails, the result is an all-zero LOGFONTW.
  if (!forDpi || !forDpi(SPI_GETNONCLIENTMETRICS, full.metrics.cbSize, &full, 0, dpi)) return LOGFONTW{};
  return full.metrics.lfMessageFont;
}

std::vector<std::string> layoutFaults(HWND window, UINT dpi, const FontOf& fontOf) {
  std::vector<std::string> faults;
  std::vector<HWND> controls;
  leaves(window, controls);
  // The remaining loops then do nothing, so this is the only fault.
  if (controls.empty()) faults.push_back("no visible controls");

  RECT client{};
  GetClientRect(window, &client);
  // The client rectangle is moved into screen coordinates to match GetWindowRect; the RECT is read
  // as two POINTs.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  std::vector<RECT> rects;
  for (HWND control : controls) {
    RECT r{};
    GetWindowRect(control, &r);
    rects.push_back(r);
    RECT inside{};
    // A control is at fault if it misses the client area entirely or any part lies outside it;
    // since right and bottom are exclusive, touching the edge is fine.
    if (!IntersectRect(&inside, &r, &client) || !EqualRect(&inside, &r))
      faults.push_back(describe(control) + " at " + rectText(r) + " reaches out of the window " + rectText(client));

    const std::wstring cls = className(control);
    if (cls == L"ListBox") {
      // Its lines are drawn in its own font, and its line height shows
      // which one that is: the lines are clipped when it is too small.
      DWORD_PTR line = 0;
      // line stays 0 on a timeout, which then reports as a fault.
      SendMessageTimeoutW(control, LB_GETITEMHEIGHT, 0, 0, SMTO_ABORTIFHUNG, 5000, &line);
      // "Ag" gives the cell height with both an ascender and a descender.
      const LONG need = measure(fontOf(control, dpi), L"Ag").text.cy;
      if (static_cast<LONG>(line) < need)
        faults.push_back(describe(control) + ": lines " + std::to_string(line) + " high for text " +
                         std::to_string(need) + " high");
    }
    const std::wstring text = textOf(control);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    // An owner-drawn button draws its own picture, not its text.
    const bool ownerDrawn = cls == L"Button" && (style & BS_TYPEMASK) == BS_OWNERDRAW;
    // The prefix test matches every class whose name begins with RichEdit.
    if (text.empty() || ownerDrawn || (cls == L"Edit" && (style & ES_MULTILINE)) || cls.rfind(L"RichEdit", 0) == 0)
      continue;
    const Measure m = measure(fontOf(control, dpi), text);
    const SIZE room = textRoom(control, dpi);
    // A symbol needs room for its ink; a line of text for the font's whole
    // cell, accents and descenders included.
    const SIZE need = text.size() == 1 ? m.ink : m.text;
    if (need.cx > room.cx || need.cy > room.cy)
      faults.push_back(describe(control) + ": text " + std::to_string(need.cx) + "x" + std::to_string(need.cy) +
                       " in room for " + std::to_string(room.cx) + "x" + std::to_string(room.cy));
  }
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t k = i + 1; k < controls.size(); ++k) {
      RECT both{};
      // Each pair is tested once; controls that only share an edge do not intersect.
      if (IntersectRect(&both, &rects[i], &rects[k]))
        faults.push_back(describe(controls[i]) + " " + rectText(rects[i]) + " overlaps " + describe(controls[k]) + " " +
                         rectText(rects[k]));
    }
  return faults;
}

}  // namespace onesetup::test
