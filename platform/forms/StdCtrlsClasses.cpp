// Registering the standard window classes ("BUTTON", "EDIT", "LISTBOX",
// "ComboLBox", "COMBOBOX"; each class registers itself in its own file),
// and the painting steps their procedures share.
#include <mutex>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

LRESULT PaintControlWindow(HWND hwnd, WPARAM wParam, void (*paint)(HWND, HDC)) {
  if (wParam) {
    paint(hwnd, reinterpret_cast<HDC>(wParam));
    return 0;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  paint(hwnd, dc);
  EndPaint(hwnd, &ps);
  return 0;
}

LRESULT EraseWithButtonFace(HWND hwnd, WPARAM wParam) {
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
  return 1;
}

void DrawStdText(HDC dc, const String& text, RECT r, UINT flags, bool enabled) {
  if (enabled) {
    DrawTextA(dc, text.c_str(), -1, &r, flags);
    return;
  }
  const COLORREF old = SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
  RECT shadow = r;
  OffsetRectBy(shadow, 1, 1);
  DrawTextA(dc, text.c_str(), -1, &shadow, flags);
  SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  DrawTextA(dc, text.c_str(), -1, &r, flags);
  SetTextColor(dc, old);
}

void RegisterStdControlClasses() {
  // Checked each time rather than once: a class unregistered by someone
  // comes back on the next control made.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  WNDCLASSA existing;
  if (!GetClassInfoA(nullptr, "BUTTON", &existing)) RegisterButtonClass();
  if (!GetClassInfoA(nullptr, "EDIT", &existing)) RegisterEditClass();
  if (!GetClassInfoA(nullptr, "LISTBOX", &existing) || !GetClassInfoA(nullptr, "COMBOBOX", &existing) ||
      !GetClassInfoA(nullptr, "ComboLBox", &existing)) {
    RegisterListClasses();
    RegisterComboBoxClass();
  }
}

}  // namespace forms
