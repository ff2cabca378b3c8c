// The dialog keys of IsDialogMessage: focus moves among tab stops, the
// default and cancel buttons, accelerators; everything else for the dialog
// is dispatched as it came.
#include "platform/win/DialogKeys.h"

#include <vector>

#include "platform/win/Input.h"
#include "platform/win/Kernel.h"
#include "platform/win/Styles.h"
#include "platform/win/Window.h"
#include "platform/win/WindowInternal.h"

namespace win {
namespace {

constexpr int kIdOk = 1, kIdCancel = 2;
constexpr LRESULT kPushButton = DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON;

bool Usable(HWND hwnd) { return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd); }

// The dialog's descendants in tab order: depth first, each parent's
// children top of the order first.
void Collect(HWND parent, std::vector<HWND>& out) {
  for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    out.push_back(h);
    Collect(h, out);
  }
}

std::vector<HWND> Descendants(HWND dialog) {
  std::vector<HWND> all;
  Collect(dialog, all);
  return all;
}

void MoveFocus(HWND dialog, HWND from, bool backwards) {
  std::vector<HWND> stops;
  for (HWND h : Descendants(dialog))
    if ((GetWindowLongA(h, GWL_STYLE) & WS_TABSTOP) && Usable(h)) stops.push_back(h);
  if (stops.empty()) return;
  // The stop holding the focus, or the one whose control holds it.
  int at = -1;
  for (int i = 0; i < static_cast<int>(stops.size()); ++i)
    if (stops[static_cast<size_t>(i)] == from || IsChild(stops[static_cast<size_t>(i)], from)) at = i;
  const int n = static_cast<int>(stops.size());
  const int next = at < 0 ? (backwards ? n - 1 : 0) : (at + (backwards ? n - 1 : 1)) % n;
  SetFocus(stops[static_cast<size_t>(next)]);
}

void Command(HWND dialog, int id) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Enter: a focused push button is pressed, else the dialog's default.
int DefaultId(HWND dialog, HWND focus, LRESULT focusCode) {
  if (focusCode & kPushButton) return GetDlgCtrlID(focus);
  const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
  return HIWORD(static_cast<DWORD>(def)) == DC_HASDEFID ? LOWORD(static_cast<DWORD>(def)) : kIdOk;
}

WCHAR Upper(WCHAR c) {
  WCHAR s[2] = {c, 0};
  CharUpperBuffW(s, 1);
  return s[0];
}

// The character after the first single '&' of the text, 0 when none.
WCHAR Accelerator(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return text[i + 1];
    ++i;
  }
  return 0;
}

bool Mnemonic(HWND dialog, WCHAR typed) {
  const WCHAR key = Upper(typed);
  const std::vector<HWND> all = Descendants(dialog);
  for (size_t i = 0; i < all.size(); ++i) {
    const HWND h = all[i];
    if (!Usable(h) || Upper(Accelerator(InternalGetWindowText(h))) != key) continue;
    const LRESULT code = SendMessageA(h, WM_GETDLGCODE, 0, 0);
    if (code & DLGC_STATIC) {
      // A label stands for the next control that takes the focus.
      for (size_t j = i + 1; j < all.size(); ++j)
        if (!(SendMessageA(all[j], WM_GETDLGCODE, 0, 0) & DLGC_STATIC) && Usable(all[j])) {
          SetFocus(all[j]);
          break;
        }
      return true;
    }
    SetFocus(h);
    if (code & (kPushButton | DLGC_BUTTON | DLGC_RADIOBUTTON)) SendMessageA(h, BM_CLICK, 0, 0);
    return true;
  }
  return false;
}

WCHAR Typed(WPARAM code) {
  if (code > 0xFF) return static_cast<WCHAR>(code);
  const char byte = static_cast<char>(code);
  const std::u16string wide = detail::AnsiToWide(&byte, size_t{1});
  return wide.empty() ? static_cast<WCHAR>(code) : wide[0];
}

}  // namespace

BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
  if (!msg || !dialog || !IsWindow(dialog) || !msg->hwnd) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  const HWND focus = msg->hwnd;
  switch (msg->message) {
    case WM_KEYDOWN: {
      const LRESULT code = SendMessageA(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & DLGC_WANTMESSAGE) break;
      if (msg->wParam == VK_TAB && !(code & DLGC_WANTTAB)) {
        MoveFocus(dialog, focus, GetKeyState(VK_SHIFT) < 0);
        return TRUE;
      }
      if (msg->wParam == VK_ESCAPE) {
        Command(dialog, kIdCancel);
        return TRUE;
      }
      if (msg->wParam == VK_RETURN) {
        Command(dialog, DefaultId(dialog, focus, code));
        return TRUE;
      }
      break;
    }
    case WM_CHAR: {
      const LRESULT code = SendMessageA(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) break;
      if (Mnemonic(dialog, Typed(msg->wParam))) return TRUE;
      break;
    }
    case WM_SYSCHAR:
      if (Mnemonic(dialog, Typed(msg->wParam))) return TRUE;
      break;
    default: break;
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

}  // namespace win
