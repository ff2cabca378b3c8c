#pragma once
// Pieces the standard controls' window classes and wrappers share.
#include "platform/rtl/Types.h"
#include "platform/win/Messages.h"
#include "platform/win/Paint.h"
#include "platform/win/Styles.h"
#include "platform/win/Types.h"
#include "platform/win/Window.h"

namespace forms {

inline win::DWORD StyleOf(win::HWND hwnd) { return static_cast<win::DWORD>(win::GetWindowLongA(hwnd, win::GWL_STYLE)); }

// A control part held down acts again after a pause, then quickly, on
// this timer of the control's window.
inline constexpr win::UINT_PTR kRepeatTimer = 1;
inline constexpr win::UINT kFirstRepeat = 400, kRepeat = 100;

inline void InflateRectBy(win::RECT& r, int dx, int dy) { r.left -= dx, r.top -= dy, r.right += dx, r.bottom += dy; }
inline void OffsetRectBy(win::RECT& r, int dx, int dy) { r.left += dx, r.top += dy, r.right += dx, r.bottom += dy; }
// Text in the button colours; disabled text is embossed (highlight below
// right, shadow on top).
void DrawStdText(win::HDC dc, const String& text, win::RECT r, win::UINT flags, bool enabled);
class TFont;
// The height of a line of text in `font`.
int FontTextHeight(TFont* font);
// Each registers its window classes; RegisterStdControlClasses (StdCtrls.h)
// calls them for whichever are missing. Those already there fail to
// register again, which is harmless.
void RegisterButtonClass();
void RegisterEditClass();
// "LISTBOX" and "ComboLBox", the same procedure for a combo box's list.
void RegisterListClasses();
// "COMBOBOX", built on "ComboLBox".
void RegisterComboBoxClass();
// A combo box's list and edit windows (null when it has none).
win::HWND ComboListWindow(win::HWND combo);
win::HWND ComboEditWindow(win::HWND combo);
// Where a list's notifications go: its parent, or the combo box owning it.
void SetListNotifyWindow(win::HWND list, win::HWND to);
// The font a list or combo draws with: its own, or the GUI font.
win::HGDIOBJ FontOrDefault(win::HFONT font);
// The height of a line of text in a window's font.
int WindowFontHeight(win::HWND hwnd, win::HFONT font);
// WM_COMMAND with `code` from the control `from`, sent to `target` if any.
void NotifyFrom(win::HWND target, win::HWND from, int code);
// A control class's WM_PAINT: into the DC the message brings (a parent
// printing the control) or else through BeginPaint.
win::LRESULT PaintControlWindow(win::HWND hwnd, win::WPARAM wParam, void (*paint)(win::HWND, win::HDC));
// A control class's WM_ERASEBKGND: the client area in the button face.
win::LRESULT EraseWithButtonFace(win::HWND hwnd, win::WPARAM wParam);

// Message handlers several control classes' tables share, for a state `T`.

// WM_SETFONT and WM_GETFONT for a state keeping the font in `font`;
// WM_SETFONT repaints when its lParam asks.
template <class T>
win::LRESULT SetControlFont(win::HWND hwnd, T* st, win::UINT, win::WPARAM wParam, win::LPARAM lParam) {
  st->font = reinterpret_cast<win::HFONT>(wParam);
  if (win::LOWORD(lParam)) win::InvalidateRect(hwnd, nullptr, true);
  return 0;
}
template <class T>
win::LRESULT GetControlFont(win::HWND, T* st, win::UINT, win::WPARAM, win::LPARAM) {
  return reinterpret_cast<win::LRESULT>(st->font);
}

// Enabling or focus changes the control's look: a repaint, then the
// default procedure's own work.
template <class T>
win::LRESULT RedrawThenDefault(win::HWND hwnd, T*, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  win::InvalidateRect(hwnd, nullptr, true);
  return win::DefWindowProcA(hwnd, msg, wParam, lParam);
}

// WM_ERASEBKGND for a control whose painting fills its whole client area.
template <class T>
win::LRESULT EraseNothing(win::HWND, T*, win::UINT, win::WPARAM, win::LPARAM) {
  return 1;
}
// WM_ERASEBKGND in the button face.
template <class T>
win::LRESULT EraseButtonFace(win::HWND hwnd, T*, win::UINT, win::WPARAM wParam, win::LPARAM) {
  return EraseWithButtonFace(hwnd, wParam);
}

}  // namespace forms
