// The "msctls_updown32" window class and TUpDown. A step asks the parent
// first (WM_NOTIFY UDN_DELTAPOS, refused by a non-zero answer), then moves,
// writes the position into the buddy window with UDS_SETBUDDYINT, and
// tells the parent by WM_VSCROLL (WM_HSCROLL when horizontal) with
// SB_THUMBPOSITION. With UDS_ARROWKEYS the buddy's window is subclassed so
// that the up and down arrows typed into it step too.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/forms/ComCtrls.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/forms/WindowState.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

namespace {

// The buddy's procedure is given only the buddy's own handle. These two window properties lead it
// to the procedure it replaced and to the up-down it serves.
constexpr const char* kBuddyProcProp = "VorixUpDownBuddyProc";
constexpr const char* kBuddyOwnerProp = "VorixUpDownOfBuddy";

// The state of one window. min may be above max, which turns the direction of the steps round, so
// limits are taken through Lo and Hi. pos can lag behind what is typed in the buddy until
// ReadBuddy fetches it.
struct UpDownState {
  int min = 0, max = 100, pos = 0;
  UINT increment = 1;
  int base = 10;
  HWND buddy = nullptr;
  int pressed = 0;  // +1 the up (right) button held, -1 the down (left) one
};

// Holding a button down steps again after a pause, then quickly (the
// auto-repeat timer).

constexpr detail::WindowState<UpDownState> kUpDownState{"VorixUpDownState"};

UpDownState* UpDownOf(HWND hwnd) { return kUpDownState.Of(hwnd); }
bool Horizontal(HWND hwnd) { return (StyleOf(hwnd) & UDS_HORZ) != 0; }

int Lo(const UpDownState* st) { return std::min(st->min, st->max); }
int Hi(const UpDownState* st) { return std::max(st->min, st->max); }

// In base 16 the low 16 bits are shown as four digits: 255 is 0x00FF and -1 is 0xFFFF. In base 10
// the sign is set aside while the digits are grouped.
std::string FormatPos(int v, int base, bool thousands) {
  if (base == 16) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v) & 0xFFFFu);
    return buf;
  }
  // Widened before the sign is turned, as the smallest int has no positive counterpart.
  const std::string digits = std::to_string(v < 0 ? -static_cast<long long>(v) : static_cast<long long>(v));
  std::string out = v < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets one
    // before the 2 and one before the 5.
    if (thousands && i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Writes the position to the buddy in the form ReadBuddy can read back. The buddy is another
// window and may be gone by now, hence the IsWindow test.
void UpdateBuddy(HWND hwnd, UpDownState* st) {
  if (!st->buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT) || !IsWindow(st->buddy)) return;
  const std::string text = FormatPos(st->pos, st->base, !(StyleOf(hwnd) & UDS_NOTHOUSANDS));
  // Text written back unchanged would reach the edit's owner as a change,
  // and an owner that sets the position on every change would never stop.
  char shown[64];
  const int len = GetWindowTextA(st->buddy, shown, sizeof shown);
  // Text that fills the buffer may have been cut short, so it counts as different and is written
  // again.
  if (len >= 0 && static_cast<size_t>(len) < sizeof shown - 1 && text == std::string_view(shown, len)) return;
  SetWindowTextA(st->buddy, text.c_str());
}

// The buddy's text as a position; false when it is no number.
bool ReadBuddy(HWND hwnd, const UpDownState* st, int& out) {
  if (!st->buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT) || !IsWindow(st->buddy)) return false;
  char buf[64];
  const int len = GetWindowTextA(st->buddy, buf, sizeof buf);
  std::string text;
  for (int i = 0; i < len; ++i)
    if (buf[i] != ',' && buf[i] != ' ') text += buf[i];
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, st->base == 16 ? 16 : 10);
  // Anything left over after the number, as in "12a", refuses the whole text.
  if (*end) return false;
  // Clamped before the cast, so a huge number typed in ends at a limit: 500 in 0 to 100 reads as
  // 100.
  out = static_cast<int>(std::clamp<long>(v, Lo(st), Hi(st)));
  return true;
}

// The shared path of the buttons, the repeat timer and the arrow keys; dir is +1 for up and -1 for
// down.
void StepUpDown(HWND hwnd, UpDownState* st, int dir) {
  int pos = st->pos;
  // The step starts from what is typed in the buddy, and from the stored position if that is no
  // number.
  ReadBuddy(hwnd, st, pos);
  // A range given upside down steps the other way.
  const long long delta = static_cast<long long>(dir) * st->increment * (st->min > st->max ? -1 : 1);
  long long next = pos + delta;
  // Wrapping goes to the opposite limit and drops the excess: 95 plus 10 in 0 to 100 gives 0 when
  // wrapping and 100 otherwise.
  if (next > Hi(st)) next = (StyleOf(hwnd) & UDS_WRAP) ? Lo(st) : Hi(st);
  if (next < Lo(st)) next = (StyleOf(hwnd) & UDS_WRAP) ? Hi(st) : Lo(st);
  HWND parent = GetParent(hwnd);
  if (parent) {
    // Asked before anything is changed, so a refusal leaves the position and the buddy's text
    // alone. iDelta is the full step, before the limits cut it.
    NMUPDOWN nm;
    nm.hwndFrom = hwnd;
    nm.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    nm.code = static_cast<UINT>(UDN_DELTAPOS);
    nm.iPos = pos;
    nm.iDelta = static_cast<int>(delta);
    if (SendMessageA(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm))) return;
    // The parent may have destroyed the window while answering, and the state with it.
    if (!IsWindow(hwnd)) return;
  }
  st->pos = static_cast<int>(next);
  // Stored and written to the buddy before the parent is told, so its handler finds both up to
  // date.
  UpdateBuddy(hwnd, st);
  if (parent)
    SendMessageA(parent, Horizontal(hwnd) ? WM_HSCROLL : WM_VSCROLL,
                 MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(st->pos)), reinterpret_cast<LPARAM>(hwnd));
}

void EndScroll(HWND hwnd) {
  if (HWND parent = GetParent(hwnd))
    SendMessageA(parent, Horizontal(hwnd) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0),
                 reinterpret_cast<LPARAM>(hwnd));
}

// Stands in front of the buddy's own procedure. The arrows step the up-down and go no further, so
// an edit does not also move its caret; everything else is passed to the procedure saved in the
// property.
LRESULT BuddyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto old = reinterpret_cast<WNDPROC>(GetPropA(hwnd, kBuddyProcProp));
  HWND updown = static_cast<HWND>(GetPropA(hwnd, kBuddyOwnerProp));
  // With the up-down disabled, the arrow presses go to the buddy as usual.
  if (msg == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN) && updown && IsWindowEnabled(updown)) {
    if (UpDownState* st = UpDownOf(updown)) {
      StepUpDown(updown, st, wParam == VK_UP ? 1 : -1);
      return 0;
    }
  }
  if (msg == WM_KEYUP && (wParam == VK_UP || wParam == VK_DOWN) && updown) {
    EndScroll(updown);
    return 0;
  }
  if (msg == WM_GETDLGCODE && updown)
    return (old ? CallWindowProcA(old, hwnd, msg, wParam, lParam) : 0) | DLGC_WANTARROWS;
  return old ? CallWindowProcA(old, hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Undoes Hook. Where BuddyProc has to stay in the chain, the saved procedure stays with it for
// forwarding, and removing the owner property below is what stops the arrows from stepping.
void Unhook(HWND buddy) {
  if (!buddy || !IsWindow(buddy) || !GetPropA(buddy, kBuddyProcProp)) return;
  // Only when no one subclassed it after us; else our procedure stays and
  // passes everything on.
  if (reinterpret_cast<WNDPROC>(GetWindowLongA(buddy, GWLP_WNDPROC)) == &BuddyProc) {
    SetWindowLongA(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetPropA(buddy, kBuddyProcProp)));
    RemovePropA(buddy, kBuddyProcProp);
  }
  RemovePropA(buddy, kBuddyOwnerProp);
}

void Hook(HWND hwnd, HWND buddy) {
  // A buddy already hooked only changes its owner. Hooking it twice would save BuddyProc as its
  // own predecessor, and each message would then call it without end.
  if (!(StyleOf(hwnd) & UDS_ARROWKEYS) || GetPropA(buddy, kBuddyProcProp)) {
    if (GetPropA(buddy, kBuddyProcProp)) SetPropA(buddy, kBuddyOwnerProp, hwnd);
    return;
  }
  const LONG_PTR old = SetWindowLongA(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc));
  SetPropA(buddy, kBuddyProcProp, reinterpret_cast<void*>(old));
  SetPropA(buddy, kBuddyOwnerProp, hwnd);
}

// Sits at the buddy's side, taking the room from it.
void Align(HWND hwnd, HWND buddy) {
  const DWORD style = StyleOf(hwnd);
  if (!(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  HWND parent = GetParent(hwnd);
  RECT b;
  GetWindowRect(buddy, &b);
  POINT tl{b.left, b.top}, br{b.right, b.bottom};
  if (parent) {
    // GetWindowRect answers in screen coordinates, while SetWindowPos places a child within its
    // parent.
    ScreenToClient(parent, &tl);
    ScreenToClient(parent, &br);
  }
  RECT self;
  GetWindowRect(hwnd, &self);
  // Already beside it (the window re-made, the same buddy set again): the
  // buddy gave up its room before.
  const bool right = (style & UDS_ALIGNRIGHT) != 0;
  if (self.top == b.top && self.bottom == b.bottom && (right ? self.left == b.right : self.right == b.left)) return;
  const int w = self.right - self.left, h = br.y - tl.y;
  // A buddy narrower than the up-down shrinks to nothing rather than to a negative width.
  const int bw = std::max(0, br.x - tl.x - w);
  if (style & UDS_ALIGNRIGHT) {
    SetWindowPos(buddy, nullptr, tl.x, tl.y, bw, h, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(hwnd, nullptr, tl.x + bw, tl.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(hwnd, nullptr, tl.x, tl.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(buddy, nullptr, tl.x + w, tl.y, bw, h, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Which button a client point is on: +1 up (right), -1 down (left).
int ButtonAt(HWND hwnd, LPARAM lParam) {
  RECT r;
  GetClientRect(hwnd, &r);
  if (Horizontal(hwnd)) return GET_X_LPARAM(lParam) >= r.right / 2 ? 1 : -1;
  return GET_Y_LPARAM(lParam) < r.bottom / 2 ? 1 : -1;
}

void PaintUpDown(HWND hwnd, HDC dc) {
  UpDownState* st = UpDownOf(hwnd);
  RECT r;
  GetClientRect(hwnd, &r);
  const bool horz = Horizontal(hwnd);
  RECT up = r, down = r;
  if (horz) {
    down.right = up.left = r.right / 2;
  } else {
    up.bottom = down.top = r.bottom / 2;
  }
  const UINT inactive = IsWindowEnabled(hwnd) ? 0 : DFCS_INACTIVE;
  DrawFrameControl(dc, &up, DFC_SCROLL,
                   (horz ? DFCS_SCROLLRIGHT : DFCS_SCROLLUP) | (st->pressed == 1 ? DFCS_PUSHED : 0) | inactive);
  DrawFrameControl(dc, &down, DFC_SCROLL,
                   (horz ? DFCS_SCROLLLEFT : DFCS_SCROLLDOWN) | (st->pressed == -1 ? DFCS_PUSHED : 0) | inactive);
}

// Reached from both the button's release and the loss of the capture. Clearing pressed first makes
// the second call do nothing, so SB_ENDSCROLL is sent once.
void ReleaseUpDown(HWND hwnd, UpDownState* st) {
  if (!st->pressed) return;
  st->pressed = 0;
  KillTimer(hwnd, kRepeatTimer);
  InvalidateRect(hwnd, nullptr, TRUE);
  EndScroll(hwnd);
}

// The window going lets go of its buddy, unless another up-down has it.
LRESULT UpDownNcDestroy(HWND hwnd, UpDownState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Another up-down may have taken over the buddy since; its hook must then stay.
  if (st->buddy && GetPropA(st->buddy, kBuddyOwnerProp) == hwnd) Unhook(st->buddy);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A press on a button steps at once and starts the repeat; the focus goes
// to the buddy, where the number is typed.
LRESULT UpDownButtonDown(HWND hwnd, UpDownState* st, UINT, WPARAM, LPARAM lParam) {
  // Set before the focus moves, so that a capture lost during that move clears it and the test
  // below starts no repeat.
  st->pressed = ButtonAt(hwnd, lParam);
  SetCapture(hwnd);
  InvalidateRect(hwnd, nullptr, TRUE);
  if (st->buddy && IsWindow(st->buddy) && GetFocus() != st->buddy) SetFocus(st->buddy);
  // The focus change may have destroyed the window.
  if ((st = UpDownOf(hwnd)) != nullptr && st->pressed) {
    // Started before the step, since the parent may destroy the window during it.
    SetTimer(hwnd, kRepeatTimer, kFirstRepeat, nullptr);
    StepUpDown(hwnd, st, st->pressed);
  }
  return 0;
}

// Repeats the button first pressed, wherever the pointer has gone since; only the release or the
// loss of the capture ends it.
LRESULT UpDownTimer(HWND hwnd, UpDownState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (wParam != kRepeatTimer) return DefWindowProcA(hwnd, msg, wParam, lParam);
  if (!st->pressed || GetCapture() != hwnd) {
    KillTimer(hwnd, kRepeatTimer);
    return 0;
  }
  SetTimer(hwnd, kRepeatTimer, kRepeat, nullptr);
  StepUpDown(hwnd, st, st->pressed);
  return 0;
}

LRESULT UpDownButtonUp(HWND hwnd, UpDownState* st, UINT, WPARAM, LPARAM) {
  // The capture change this sends normally does the releasing already; the call below then finds
  // nothing pressed.
  if (GetCapture() == hwnd) ReleaseCapture();
  // Giving up the capture may have destroyed the window.
  if ((st = UpDownOf(hwnd)) != nullptr) ReleaseUpDown(hwnd, st);
  return 0;
}

LRESULT UpDownCaptureChanged(HWND hwnd, UpDownState* st, UINT, WPARAM, LPARAM) {
  ReleaseUpDown(hwnd, st);
  return 0;
}

// For when the up-down itself has the focus; arrows typed into the buddy come through BuddyProc.
LRESULT UpDownKeyDown(HWND hwnd, UpDownState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!(StyleOf(hwnd) & UDS_ARROWKEYS) || (wParam != VK_UP && wParam != VK_DOWN))
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  StepUpDown(hwnd, st, wParam == VK_UP ? 1 : -1);
  return 0;
}

LRESULT UpDownPaintMessage(HWND hwnd, UpDownState*, UINT, WPARAM wParam, LPARAM) {
  return PaintControlWindow(hwnd, wParam, PaintUpDown);
}

// The 16-bit range: the maximum in the low word, the minimum in the high.
LRESULT UpDownSetRange(HWND, UpDownState* st, UINT, WPARAM, LPARAM lParam) {
  st->max = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
  st->min = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
  // The position is brought into the new range, but the buddy's text is not rewritten here.
  st->pos = std::clamp(st->pos, Lo(st), Hi(st));
  return 0;
}

// Limits wider than 16 bits are cut to their low words; UDM_GETRANGE32 gives them whole.
LRESULT UpDownGetRange(HWND, UpDownState* st, UINT, WPARAM, LPARAM) {
  return MAKELONG(static_cast<WORD>(st->max), static_cast<WORD>(st->min));
}

LRESULT UpDownSetRange32(HWND, UpDownState* st, UINT, WPARAM wParam, LPARAM lParam) {
  st->min = static_cast<int>(wParam);
  st->max = static_cast<int>(lParam);
  st->pos = std::clamp(st->pos, Lo(st), Hi(st));
  return 0;
}

LRESULT UpDownGetRange32(HWND, UpDownState* st, UINT, WPARAM wParam, LPARAM lParam) {
  if (wParam) *reinterpret_cast<int*>(wParam) = st->min;
  if (lParam) *reinterpret_cast<int*>(lParam) = st->max;
  return 0;
}

// UDM_SETPOS brings a 16-bit position, UDM_SETPOS32 a full one.
LRESULT UpDownSetPos(HWND hwnd, UpDownState* st, UINT msg, WPARAM, LPARAM lParam) {
  const int old = st->pos;
  const int v =
      msg == UDM_SETPOS ? static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))) : static_cast<int>(lParam);
  st->pos = std::clamp(v, Lo(st), Hi(st));
  UpdateBuddy(hwnd, st);
  return old;
}

// The position is read back from the buddy's text, which may have been
// typed into; text that is no number leaves it and reports the error.
LRESULT UpDownGetPos(HWND hwnd, UpDownState* st, UINT msg, WPARAM, LPARAM lParam) {
  int v = st->pos;
  // With no buddy, or one that is not given the number, the stored position is the answer and
  // counts as no error.
  const bool ok = !st->buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT) || ReadBuddy(hwnd, st, v);
  if (ok) st->pos = v;
  // UDM_GETPOS has the error in the high word, 1 for unreadable text; UDM_GETPOS32 puts it where
  // lParam points, if anywhere.
  if (msg == UDM_GETPOS) return MAKELONG(static_cast<WORD>(st->pos), ok ? 0 : 1);
  if (lParam) *reinterpret_cast<BOOL*>(lParam) = ok ? FALSE : TRUE;
  return st->pos;
}

// The old buddy is let go only if this up-down still owns it. The new one is hooked, then resized
// to make room, then shown the position; the answer is the previous buddy.
LRESULT UpDownSetBuddy(HWND hwnd, UpDownState* st, UINT, WPARAM wParam, LPARAM) {
  HWND old = st->buddy;
  if (old && GetPropA(old, kBuddyOwnerProp) == hwnd) Unhook(old);
  st->buddy = reinterpret_cast<HWND>(wParam);
  if (st->buddy) {
    Hook(hwnd, st->buddy);
    Align(hwnd, st->buddy);
    UpdateBuddy(hwnd, st);
  }
  return reinterpret_cast<LRESULT>(old);
}

LRESULT UpDownGetBuddy(HWND, UpDownState* st, UINT, WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(st->buddy); }

// One step size: the first entry's increment.
LRESULT UpDownSetAccel(HWND, UpDownState* st, UINT, WPARAM wParam, LPARAM lParam) {
  if (wParam == 0 || !lParam) return FALSE;
  st->increment = reinterpret_cast<const UDACCEL*>(lParam)->nInc;
  return TRUE;
}

// Fills in the single step size and answers that there is one entry, even when no room was given
// for it.
LRESULT UpDownGetAccel(HWND, UpDownState* st, UINT, WPARAM wParam, LPARAM lParam) {
  if (wParam > 0 && lParam) reinterpret_cast<UDACCEL*>(lParam)->nInc = st->increment;
  return 1;
}

LRESULT UpDownSetBase(HWND hwnd, UpDownState* st, UINT, WPARAM wParam, LPARAM) {
  // Zero tells the caller the base was refused, as a previous base is always 10 or 16.
  if (wParam != 10 && wParam != 16) return 0;
  const int old = st->base;
  st->base = static_cast<int>(wParam);
  UpdateBuddy(hwnd, st);
  return old;
}

LRESULT UpDownGetBase(HWND, UpDownState* st, UINT, WPARAM, LPARAM) { return st->base; }

constexpr detail::MessageHandler<UpDownState> kUpDownHandlers[] = {
    {WM_NCDESTROY, UpDownNcDestroy},
    {WM_ENABLE, RedrawThenDefault<UpDownState>},
    {WM_LBUTTONDOWN, UpDownButtonDown},
    {WM_LBUTTONDBLCLK, UpDownButtonDown},
    {WM_TIMER, UpDownTimer},
    {WM_LBUTTONUP, UpDownButtonUp},
    {WM_CAPTURECHANGED, UpDownCaptureChanged},
    {WM_KEYDOWN, UpDownKeyDown},
    {WM_ERASEBKGND, EraseNothing<UpDownState>},
    {WM_PAINT, UpDownPaintMessage},
    {UDM_SETRANGE, UpDownSetRange},
    {UDM_GETRANGE, UpDownGetRange},
    {UDM_SETRANGE32, UpDownSetRange32},
    {UDM_GETRANGE32, UpDownGetRange32},
    {UDM_SETPOS, UpDownSetPos},
    {UDM_SETPOS32, UpDownSetPos},
    {UDM_GETPOS, UpDownGetPos},
    {UDM_GETPOS32, UpDownGetPos},
    {UDM_SETBUDDY, UpDownSetBuddy},
    {UDM_GETBUDDY, UpDownGetBuddy},
    {UDM_SETACCEL, UpDownSetAccel},
    {UDM_GETACCEL, UpDownGetAccel},
    {UDM_SETBASE, UpDownSetBase},
    {UDM_GETBASE, UpDownGetBase},
};
static_assert(detail::DistinctMessages(kUpDownHandlers));

LRESULT UpDownMessage(HWND hwnd, UpDownState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  return detail::HandleByTable(kUpDownHandlers, hwnd, st, msg, wParam, lParam);
}

}  // namespace

LRESULT UpDownProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return kUpDownState.Run(hwnd, msg, wParam, lParam, UpDownMessage);
}

// ---- TUpDown ----

TUpDown::TUpDown(TComponent* owner) : TWinControl(owner) {
  RegisterComCtrlClasses();
  SetBounds(0, 0, 17, 25);
}

// As these styles are fixed when the window is made, the setters for them make it again.
void TUpDown::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  CreateSubClass(p, "msctls_updown32");
  p.Style |= UDS_SETBUDDYINT | (alignButton_ == udRight ? UDS_ALIGNRIGHT : UDS_ALIGNLEFT);
  if (orientation_ == udHorizontal) p.Style |= UDS_HORZ;
  if (arrowKeys_) p.Style |= UDS_ARROWKEYS;
  if (wrap_) p.Style |= UDS_WRAP;
  // The style means the opposite of the field: separators show unless it is set.
  if (!thousands_) p.Style |= UDS_NOTHOUSANDS;
}

// The range goes before the position, which a new window would otherwise clamp to 0 to 100. The
// buddy goes last, so the text first written into it is the final position.
void TUpDown::CreateWnd() {
  TWinControl::CreateWnd();
  HWND h = Handle();
  SendMessageA(h, UDM_SETRANGE32, static_cast<WPARAM>(min_), max_);
  UDACCEL accel;
  accel.nInc = static_cast<UINT>(increment_);
  SendMessageA(h, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
  SendMessageA(h, UDM_SETPOS32, 0, position_);
  if (associate_) SendMessageA(h, UDM_SETBUDDY, reinterpret_cast<WPARAM>(associate_->Handle()), 0);
}

void TUpDown::Send(UINT msg, WPARAM w, LPARAM l) {
  if (HandleAllocated()) SendMessageA(Handle(), msg, w, l);
}

// Fetching through the window also takes in text typed but not yet stepped from. The cast is there
// because Handle is not a const method.
int TUpDown::Position() const {
  // The buddy's text may have been typed into since.
  if (HandleAllocated())
    return static_cast<int>(SendMessageA(const_cast<TUpDown*>(this)->Handle(), UDM_GETPOS32, 0, 0));
  return position_;
}

void TUpDown::SetMin(int v) {
  min_ = v;
  Send(UDM_SETRANGE32, static_cast<WPARAM>(min_), max_);
  // Follows the clamping the window has just done to its own copy. The limits are sorted first,
  // since min may be above max.
  position_ = std::clamp(position_, std::min(min_, max_), std::max(min_, max_));
}

void TUpDown::SetMax(int v) {
  max_ = v;
  Send(UDM_SETRANGE32, static_cast<WPARAM>(min_), max_);
  position_ = std::clamp(position_, std::min(min_, max_), std::max(min_, max_));
}

// Sets the field and the window together; this raises no OnClick, which comes only from a step.
void TUpDown::SetPosition(int v) {
  position_ = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
  Send(UDM_SETPOS32, 0, position_);
}

void TUpDown::SetIncrement(int v) {
  increment_ = v;
  UDACCEL accel;
  accel.nInc = static_cast<UINT>(v);
  Send(UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
}

// An up-down cannot be its own buddy. The free notification asked for here is what brings
// Notification the news when the associate is destroyed.
void TUpDown::SetAssociate(TWinControl* c) {
  if (c == this) c = nullptr;
  if (associate_ == c) return;
  if (associate_) associate_->RemoveFreeNotification(this);
  associate_ = c;
  if (associate_) associate_->FreeNotification(this);
  if (HandleAllocated()) Send(UDM_SETBUDDY, associate_ ? reinterpret_cast<WPARAM>(associate_->Handle()) : 0, 0);
}

void TUpDown::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == opRemove && component == associate_) {
    // Cleared before the message, so nothing reaches the dying control through the field; the
    // window then drops its buddy too.
    associate_ = nullptr;
    Send(UDM_SETBUDDY, 0, 0);
  }
}

void TUpDown::SetAlignButton(TUDAlignButton v) {
  if (alignButton_ == v) return;
  alignButton_ = v;
  if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetOrientation(TUDOrientation v) {
  if (orientation_ == v) return;
  orientation_ = v;
  if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetWrap(bool v) {
  if (wrap_ == v) return;
  wrap_ = v;
  if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetArrowKeys(bool v) {
  if (arrowKeys_ == v) return;
  arrowKeys_ = v;
  if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetThousands(bool v) {
  if (thousands_ == v) return;
  thousands_ = v;
  if (HandleAllocated()) RecreateWnd();
}

void TUpDown::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_NOTIFY: {
      const auto* nm = reinterpret_cast<const NMUPDOWN*>(m.LParam);
      if (nm && nm->code == static_cast<UINT>(UDN_DELTAPOS)) {
        bool allow = true;
        if (OnChanging) OnChanging(this, allow);
        // Remembered for the scroll message that follows an allowed step, which does not tell the
        // direction.
        lastDelta_ = nm->iDelta;
        // A non-zero result is the refusal StepUpDown looks for, and it then moves nothing.
        m.Result = allow ? 0 : 1;
        return;
      }
      break;
    }
    case CN_HSCROLL:
    case CN_VSCROLL:
      // SB_ENDSCROLL also arrives here; it is answered without an event.
      if (LOWORD(m.WParam) == SB_THUMBPOSITION) {
        const int v = static_cast<int>(SendMessageA(Handle(), UDM_GETPOS32, 0, 0));
        // The step's own direction, so a wrap from the top still counts as up.
        const bool next = lastDelta_ != 0 ? (lastDelta_ > 0) == (min_ <= max_) : v > position_;
        lastDelta_ = 0;
        // Stored before the event, so the field is current while the handler runs.
        position_ = v;
        if (OnClick) OnClick(this, next ? btNext : btPrev);
      }
      m.Result = 0;
      return;
    default: break;
  }
  TWinControl::Dispatch(m);
}

}  // namespace forms
