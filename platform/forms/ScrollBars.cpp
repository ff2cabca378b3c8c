// The "SCROLLBAR" window class, TScrollBar and the flat scroll-bar calls.
#include "platform/forms/ScrollBars.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/forms/StdCtrlsInternal.h"
#include "platform/forms/WindowState.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

namespace {

// The order is tied to kCodes, which is indexed by these values up to kPageDown. kThumb has no
// entry there, so it must be ruled out before a lookup.
enum Part { kNone, kLineUp, kLineDown, kPageUp, kPageDown, kThumb };

// `pos` is the settled position and `trackPos` the place of a thumb being dragged. A drag changes
// just trackPos; pos follows when the owner sets it. ClampBar restores the limits on page and pos
// after every change to the range, page or position.
struct BarState {
  int min = 0, max = 100, pos = 0, trackPos = 0;
  UINT page = 0;
  UINT disabled = ESB_ENABLE_BOTH;
  Part pressed = kNone;
  int grab = 0;  // from the thumb's start to the pointer while dragging
  bool keyMoved = false;
  POINT last{};  // where the pointer is while a part is held
};

// Holding an arrow or the track down scrolls again after a pause, then
// quickly (the auto-repeat timer); the track stops once the thumb reaches
// the pointer.

constexpr WORD kCodes[] = {0, SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN};

constexpr detail::WindowState<BarState> kBarState{"VorixScrollBarState"};

BarState* BarOf(HWND hwnd) { return kBarState.Of(hwnd); }
bool BarVertical(HWND hwnd) { return (static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & SBS_VERT) != 0; }

// The highest position the thumb can reach, where the last page ends exactly at max: 0..100 with a
// page of 10 gives 100 - 9 = 91. A page of 0 or 1 allows max itself. Never below min, so the clamp
// in ClampBar gets ordered bounds.
int MaxPos(const BarState* s) { return std::max(s->min, s->max - std::max(static_cast<int>(s->page) - 1, 0)); }

void ClampBar(BarState* s) {
  const long long span = std::max<long long>(static_cast<long long>(s->max) - s->min, 0) + 1;
  s->page = static_cast<UINT>(std::min<long long>(s->page, span));
  s->pos = std::clamp(s->pos, s->min, MaxPos(s));
}

// Rectangles are in client coordinates, the track ends are measured along the bar. An empty thumb
// means there is nothing to drag, which PartAt and PaintBar test by comparing its right and left
// edges.
struct BarLayout {
  RECT up{}, down{}, thumb{};
  int trackStart = 0, trackEnd = 0;
  bool vertical = false;
};

BarLayout LayoutOf(HWND hwnd, const BarState* s) {
  BarLayout l;
  l.vertical = BarVertical(hwnd);
  RECT r;
  GetClientRect(hwnd, &r);
  const int length = l.vertical ? r.bottom : r.right;
  const int breadth = l.vertical ? r.right : r.bottom;
  // Arrows are square until the bar gets too short; then they share its length and never overlap.
  // A bar 17 thick and 20 long gets arrows of 10.
  const int arrow = std::min(breadth, length / 2);
  if (l.vertical) {
    l.up = {0, 0, r.right, arrow};
    l.down = {0, r.bottom - arrow, r.right, r.bottom};
  } else {
    l.up = {0, 0, arrow, r.bottom};
    l.down = {r.right - arrow, 0, r.right, r.bottom};
  }
  l.trackStart = arrow;
  l.trackEnd = length - arrow;
  const int track = l.trackEnd - l.trackStart;
  // Besides leaving the thumb empty, this guards the arithmetic below: `movable` is a divisor and
  // must not be 0, and the clamp to 8..track needs a track of at least 8.
  if (s->max <= s->min || MaxPos(s) <= s->min || s->disabled == ESB_DISABLE_BOTH || track < 8) return l;
  const long long span = static_cast<long long>(s->max) - s->min + 1;
  // The thumb is to the track as the page is to the span. With a length of 234 and a breadth of 17
  // the track is 200; for 0..99 and a page of 25 the thumb is 200 * 25 / 100 = 50. MaxPos is 75,
  // so position 30 lies (200 - 50) * 30 / 75 = 60 into the track and the thumb covers 77 to 127.
  // Without a page the thumb is as long as the bar is thick.
  int thumb = s->page ? static_cast<int>(track * static_cast<long long>(s->page) / span) : breadth;
  thumb = std::clamp(thumb, 8, track);
  const int movable = MaxPos(s) - s->min;
  // During a drag the thumb is drawn from trackPos, so it follows the pointer even when the owner
  // has not moved pos.
  const int at = s->pressed == kThumb ? s->trackPos : s->pos;
  const int offset = static_cast<int>(static_cast<long long>(track - thumb) * (at - s->min) / movable);
  const int start = l.trackStart + offset;
  l.thumb = l.vertical ? RECT{0, start, r.right, start + thumb} : RECT{start, 0, start + thumb, r.bottom};
  return l;
}

// Right and bottom edges are outside, so a point on the border between an arrow and the track
// belongs to one of them.
bool In(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Tests the arrows first, then the thumb; what is left of the track pages up before the thumb and
// down after it. A disabled arrow gives kNone, and so does the whole track when there is no thumb.
Part PartAt(HWND hwnd, const BarState* s, POINT p) {
  const BarLayout l = LayoutOf(hwnd, s);
  if (In(l.up, p)) return (s->disabled & ESB_DISABLE_LTUP) ? kNone : kLineUp;
  if (In(l.down, p)) return (s->disabled & ESB_DISABLE_RTDN) ? kNone : kLineDown;
  if (l.thumb.right <= l.thumb.left) return kNone;
  if (In(l.thumb, p)) return kThumb;
  const int along = l.vertical ? p.y : p.x;
  return along < (l.vertical ? l.thumb.top : l.thumb.left) ? kPageUp : kPageDown;
}

// The message is sent, not posted, so the parent's handler runs inside this call and may move the
// bar or destroy it. Callers therefore must not use their BarState afterwards without checking the
// window. The position is cut to 16 bits: 70000 arrives as 4464, and an owner with a larger range
// has to ask for SIF_TRACKPOS.
void NotifyBar(HWND hwnd, WORD code, int pos) {
  if (HWND parent = GetParent(hwnd))
    SendMessageA(parent, BarVertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                 reinterpret_cast<LPARAM>(hwnd));
}

void PaintBar(HWND hwnd, HDC dc) {
  BarState* s = BarOf(hwnd);
  const BarLayout l = LayoutOf(hwnd, s);
  const bool enabled = IsWindowEnabled(hwnd);
  RECT track = l.vertical ? RECT{l.up.left, l.trackStart, l.up.right, l.trackEnd}
                          : RECT{l.trackStart, l.up.top, l.trackEnd, l.up.bottom};
  // The classic half-tone track, darker where it is held down.
  for (LONG y = track.top; y < track.bottom; ++y)
    for (LONG x = track.left; x < track.right; ++x) {
      // Holding either side of the track darkens all of it, not just the side under the pointer.
      const bool held = (s->pressed == kPageUp || s->pressed == kPageDown);
      SetPixel(
          dc, x, y,
          ((x + y) & 1) ? GetSysColor(held ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT) : GetSysColor(COLOR_SCROLLBAR));
    }
  // A disabled window greys both arrows; the ESB_ flags can grey one of them in an enabled window.
  const UINT off = enabled ? 0 : DFCS_INACTIVE;
  RECT up = l.up, down = l.down;
  DrawFrameControl(dc, &up, DFC_SCROLL,
                   (l.vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | (s->pressed == kLineUp ? DFCS_PUSHED : 0) |
                       ((s->disabled & ESB_DISABLE_LTUP) ? DFCS_INACTIVE : off));
  DrawFrameControl(dc, &down, DFC_SCROLL,
                   (l.vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | (s->pressed == kLineDown ? DFCS_PUSHED : 0) |
                       ((s->disabled & ESB_DISABLE_RTDN) ? DFCS_INACTIVE : off));
  // A disabled bar shows its track without a thumb.
  if (enabled && l.thumb.right > l.thumb.left) {
    RECT th = l.thumb;
    FillRect(dc, &th, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &th, EDGE_RAISED, BF_RECT);
    if (GetFocus() == hwnd) {
      InflateRectBy(th, -3, -3);
      DrawFocusRect(dc, &th);
    }
  }
}

// The inverse of LayoutOf: turns a pointer place along the bar into a position. On the bar traced
// there the thumb is 50, so there are 150 pixels of room for 75 steps; a pointer at 87 holding the
// thumb 10 pixels in gives offset 87 - 10 - 17 = 60 and (60 * 75 + 75) / 150 = 30.
int BarValueAt(HWND hwnd, BarState* s, int along) {
  const BarLayout l = LayoutOf(hwnd, s);
  const int thumb = l.vertical ? l.thumb.bottom - l.thumb.top : l.thumb.right - l.thumb.left;
  const int room = (l.trackEnd - l.trackStart) - thumb;
  const int movable = MaxPos(s) - s->min;
  // Also reached when the range shrinks in mid-drag and leaves nothing to scroll; it keeps the
  // division below from a zero divisor.
  if (room <= 0 || movable <= 0) return s->min;
  const int offset = std::clamp(along - s->grab - l.trackStart, 0, room);
  // Adding half the room rounds to the nearest position instead of down.
  return s->min + static_cast<int>((static_cast<long long>(offset) * movable + room / 2) / room);
}

// Asks a dialog to leave the arrow keys to the bar instead of moving the focus with them.
LRESULT BarDlgCode(HWND, BarState*, UINT, WPARAM, LPARAM) { return DLGC_WANTARROWS; }

// A press on an arrow or the track scrolls at once and starts the repeat;
// one on the thumb starts dragging it.
LRESULT BarButtonDown(HWND hwnd, BarState* s, UINT, WPARAM, LPARAM lParam) {
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const Part part = PartAt(hwnd, s, p);
  // Dead parts take neither the focus nor the capture.
  if (part == kNone) return 0;
  if ((GetWindowLongA(hwnd, GWL_STYLE) & WS_TABSTOP) && GetFocus() != hwnd) SetFocus(hwnd);
  // The focus change may have destroyed the window.
  if (!(s = BarOf(hwnd))) return 0;
  s->pressed = part;
  SetCapture(hwnd);
  if (part == kThumb) {
    const BarLayout l = LayoutOf(hwnd, s);
    s->grab = (l.vertical ? p.y - l.thumb.top : p.x - l.thumb.left);
    s->trackPos = s->pos;
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  // The timer carries no pointer place, so BarTimer tests this one.
  s->last = p;
  if (part != kThumb) {
    // The timer starts before the parent is told, and the state is not touched after the
    // notification, as the parent may end the scroll or destroy the window while handling it.
    SetTimer(hwnd, kRepeatTimer, kFirstRepeat, nullptr);
    NotifyBar(hwnd, kCodes[part], 0);
  }
  return 0;
}

// The repeat scrolls again while the pointer stays on the held part.
LRESULT BarTimer(HWND hwnd, BarState* s, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (wParam != kRepeatTimer) return DefWindowProcA(hwnd, msg, wParam, lParam);
  const Part held = s->pressed;
  // Stops a timer that has outlived the press, or one whose window no longer has the capture.
  if (held == kNone || held == kThumb || GetCapture() != hwnd) {
    KillTimer(hwnd, kRepeatTimer);
    return 0;
  }
  // Setting the same timer again replaces the first, longer pause with the short interval.
  SetTimer(hwnd, kRepeatTimer, kRepeat, nullptr);
  // Off the held part the timer keeps ticking silently, so scrolling resumes when the pointer
  // returns. Paging ends by itself once the thumb lies under the pointer, since PartAt then
  // answers kThumb.
  if (PartAt(hwnd, s, s->last) == held) NotifyBar(hwnd, kCodes[held], 0);
  return 0;
}

LRESULT BarMouseMove(HWND hwnd, BarState* s, UINT, WPARAM, LPARAM lParam) {
  // Recorded on every move, so the repeat knows when the pointer has left the held part.
  s->last = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (s->pressed == kThumb && GetCapture() == hwnd) {
    const int v = BarValueAt(hwnd, s, BarVertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam));
    // On a long bar several pixels map to one position; just a change of position is reported.
    if (v != s->trackPos) {
      // Stored before the notification because the owner reads it back through SIF_TRACKPOS while
      // handling SB_THUMBTRACK, as TScrollBar::Dispatch does.
      s->trackPos = v;
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyBar(hwnd, SB_THUMBTRACK, v);
    }
  }
  return 0;
}

// The release, or the capture taken away: a dragged thumb lands where it
// was let go, and the scroll ends.
LRESULT BarRelease(HWND hwnd, BarState* s, UINT msg, WPARAM, LPARAM) {
  const Part was = s->pressed;
  if (was == kNone) return 0;
  // Cleared before the capture is let go: ReleaseCapture sends WM_CAPTURECHANGED, which enters
  // this function again and must find kNone there, or the end of the scroll would be reported
  // twice.
  s->pressed = kNone;
  KillTimer(hwnd, kRepeatTimer);
  if (msg == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
  InvalidateRect(hwnd, nullptr, TRUE);
  if (was == kThumb) NotifyBar(hwnd, SB_THUMBPOSITION, s->trackPos);
  // The parent may have destroyed the bar while handling the thumb's final position.
  if (IsWindow(hwnd)) NotifyBar(hwnd, SB_ENDSCROLL, 0);
  return 0;
}

// The scroll code a key asks for; 0xFFFF for a key the bar does not take.
WORD BarKeyCode(WPARAM key) {
  switch (key) {
    case VK_LEFT:
    case VK_UP: return SB_LINEUP;
    case VK_RIGHT:
    case VK_DOWN: return SB_LINEDOWN;
    case VK_PRIOR: return SB_PAGEUP;
    case VK_NEXT: return SB_PAGEDOWN;
    case VK_HOME: return SB_TOP;
    case VK_END: return SB_BOTTOM;
    default: return 0xFFFF;
  }
}

LRESULT BarKeyDown(HWND hwnd, BarState* s, UINT msg, WPARAM wParam, LPARAM lParam) {
  const WORD code = BarKeyCode(wParam);
  if (code == 0xFFFF) return DefWindowProcA(hwnd, msg, wParam, lParam);
  // Auto-repeat brings many key presses for one release, so this flag yields a single SB_ENDSCROLL
  // in BarKeyUp.
  s->keyMoved = true;
  NotifyBar(hwnd, code, 0);
  return 0;
}

// Letting go of a key that scrolled ends the scroll.
LRESULT BarKeyUp(HWND hwnd, BarState* s, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!s->keyMoved) return DefWindowProcA(hwnd, msg, wParam, lParam);
  s->keyMoved = false;
  NotifyBar(hwnd, SB_ENDSCROLL, 0);
  return 0;
}

LRESULT BarPaint(HWND hwnd, BarState*, UINT, WPARAM wParam, LPARAM) {
  return PaintControlWindow(hwnd, wParam, PaintBar);
}

// Answers the position from before the change, and repaints just when asked to and when the
// clamped position really differs.
LRESULT BarSetPos(HWND hwnd, BarState* s, UINT, WPARAM wParam, LPARAM lParam) {
  const int old = s->pos;
  s->pos = static_cast<int>(wParam);
  ClampBar(s);
  if (lParam && old != s->pos) InvalidateRect(hwnd, nullptr, TRUE);
  return old;
}

LRESULT BarGetPos(HWND, BarState* s, UINT, WPARAM, LPARAM) { return s->pos; }

// SBM_SETRANGEREDRAW is SBM_SETRANGE with a repaint.
LRESULT BarSetRange(HWND hwnd, BarState* s, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int old = s->pos;
  s->min = static_cast<int>(wParam);
  s->max = static_cast<int>(lParam);
  // Clamped after both ends are in place, so the position is not measured against half of the new
  // range.
  ClampBar(s);
  if (msg == SBM_SETRANGEREDRAW) InvalidateRect(hwnd, nullptr, TRUE);
  return old;
}

LRESULT BarGetRange(HWND, BarState* s, UINT, WPARAM wParam, LPARAM lParam) {
  // Either pointer may be null when the caller wants one end.
  if (wParam) *reinterpret_cast<int*>(wParam) = s->min;
  if (lParam) *reinterpret_cast<int*>(lParam) = s->max;
  return 0;
}

LRESULT BarEnableArrows(HWND hwnd, BarState* s, UINT, WPARAM wParam, LPARAM) {
  // The flags replace the former ones, so enabling one arrow here does not preserve the other's
  // state.
  s->disabled = static_cast<UINT>(wParam);
  InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

LRESULT BarSetScrollInfo(HWND hwnd, BarState* s, UINT, WPARAM wParam, LPARAM lParam) {
  const auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
  if (!info) return s->pos;
  if (info->fMask & SIF_RANGE) s->min = info->nMin, s->max = info->nMax;
  if (info->fMask & SIF_PAGE) s->page = info->nPage;
  if (info->fMask & SIF_POS) s->pos = info->nPos;
  // One clamp after all the fields: moving from 0..100 to 0..500 with position 300 in the same
  // call keeps 300, where clamping step by step could judge it by the old range.
  ClampBar(s);
  // With this flag the bar is greyed instead of hidden when everything fits on one page, and
  // enabled again when there is room to scroll.
  if ((info->fMask & SIF_DISABLENOSCROLL) && (info->fMask & (SIF_RANGE | SIF_PAGE)))
    s->disabled = MaxPos(s) > s->min ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH;
  if (wParam) InvalidateRect(hwnd, nullptr, TRUE);
  // The position after clamping, unlike BarSetPos, which answers the old one.
  return s->pos;
}

LRESULT BarGetScrollInfo(HWND, BarState* s, UINT, WPARAM, LPARAM lParam) {
  auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
  if (!info) return FALSE;
  if (info->fMask & SIF_RANGE) info->nMin = s->min, info->nMax = s->max;
  if (info->fMask & SIF_PAGE) info->nPage = s->page;
  if (info->fMask & SIF_POS) info->nPos = s->pos;
  // Outside a drag the tracking position is simply the settled one.
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->pressed == kThumb ? s->trackPos : s->pos;
  return TRUE;
}

// The double-click entry matters because the class has CS_DBLCLKS: the second of two quick presses
// comes as WM_LBUTTONDBLCLK, and without the entry fast clicking on an arrow would lose every
// other step. Lost capture shares the release handler, so a scroll ends the same way however it is
// cut off.
constexpr detail::MessageHandler<BarState> kBarHandlers[] = {
    {WM_GETDLGCODE, BarDlgCode},
    {WM_ENABLE, RedrawThenDefault<BarState>},
    {WM_SETFOCUS, RedrawThenDefault<BarState>},
    {WM_KILLFOCUS, RedrawThenDefault<BarState>},
    {WM_LBUTTONDOWN, BarButtonDown},
    {WM_LBUTTONDBLCLK, BarButtonDown},
    {WM_TIMER, BarTimer},
    {WM_MOUSEMOVE, BarMouseMove},
    {WM_LBUTTONUP, BarRelease},
    {WM_CAPTURECHANGED, BarRelease},
    {WM_KEYDOWN, BarKeyDown},
    {WM_KEYUP, BarKeyUp},
    {WM_ERASEBKGND, EraseNothing<BarState>},
    {WM_PAINT, BarPaint},
    {SBM_SETPOS, BarSetPos},
    {SBM_GETPOS, BarGetPos},
    {SBM_SETRANGE, BarSetRange},
    {SBM_SETRANGEREDRAW, BarSetRange},
    {SBM_GETRANGE, BarGetRange},
    {SBM_ENABLE_ARROWS, BarEnableArrows},
    {SBM_SETSCROLLINFO, BarSetScrollInfo},
    {SBM_GETSCROLLINFO, BarGetScrollInfo},
};
static_assert(detail::DistinctMessages(kBarHandlers));

LRESULT ScrollBarMessage(HWND hwnd, BarState* s, UINT msg, WPARAM wParam, LPARAM lParam) {
  return detail::HandleByTable(kBarHandlers, hwnd, s, msg, wParam, lParam);
}

}  // namespace

LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return kBarState.Run(hwnd, msg, wParam, lParam, ScrollBarMessage);
}

void RegisterScrollBarClass() {
  static std::mutex lock;
  // Held over both the lookup and the registration, so two threads cannot both find the class
  // missing and register it.
  std::lock_guard<std::mutex> guard(lock);
  WNDCLASSA existing;
  if (GetClassInfoA(nullptr, "SCROLLBAR", &existing)) return;
  WNDCLASSA wc;
  // A change of size moves the arrows and the thumb, so the redraw styles repaint the whole bar
  // rather than the uncovered strip.
  wc.style = CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &ScrollBarProc;
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
  wc.lpszClassName = "SCROLLBAR";
  RegisterClassA(&wc);
}

// ---- TScrollBar ----

TScrollBar::TScrollBar(TComponent* owner) : TWinControl(owner) {
  // The class has to exist before CreateParams names it for the window.
  RegisterScrollBarClass();
  SetBounds(0, 0, 121, GetSystemMetrics(SM_CYHSCROLL));
  SetTabStop(true);
}

void TScrollBar::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  CreateSubClass(p, "SCROLLBAR");
  // BarVertical reads this style bit from the window, so the kind is fixed when the window is made
  // and SetKind has to recreate it.
  if (kind_ == sbVertical) p.Style |= SBS_VERT;
}

void TScrollBar::CreateWnd() {
  TWinControl::CreateWnd();
  // A new window starts with BarState's defaults, so the control's own values are sent each time
  // one is made, also after RecreateWnd.
  SendInfo();
}

void TScrollBar::SendInfo() {
  // Without a window the values just stay in the members; CreateWnd sends them later.
  if (!HandleAllocated()) return;
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMin = min_;
  si.nMax = max_;
  si.nPage = static_cast<UINT>(std::max(pageSize_, 0));
  si.nPos = position_;
  SetScrollInfo(Handle(), SB_CTL, &si, TRUE);
}

void TScrollBar::SetKind(TScrollBarKind v) {
  if (kind_ == v) return;
  kind_ = v;
  // Turning the bar swaps its sides, 121 x 17 becoming 17 x 121. While loading, the bounds are
  // left as they are.
  if (!ComponentState().Contains(csLoading)) SetBounds(Left(), Top(), Height(), Width());
  if (HandleAllocated()) RecreateWnd();
}

void TScrollBar::SetParams(int position, int min, int max) {
  // Thrown before any member changes. A position outside the range is no error; it is pulled to
  // the nearest end.
  if (max < min) throw EInvalidOperation("Scroll bar property out of range");
  position = std::clamp(position, min, max);
  // Decided before position_ is overwritten. All three values are stored and sent before OnChange
  // runs, so the handler sees them in agreement, and a change of the range alone does not raise
  // the event.
  const bool moved = position != position_;
  min_ = min;
  max_ = max;
  position_ = position;
  SendInfo();
  if (moved && OnChange) OnChange(this);
}

void TScrollBar::SetPageSize(int v) {
  // A page may cover the whole range, both ends counted: 0..100 accepts up to 101.
  if (v < 0 || v > max_ - min_ + 1) throw EInvalidOperation("Scroll bar property out of range");
  pageSize_ = v;
  SendInfo();
}

void TScrollBar::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_HSCROLL:
    case CN_VSCROLL: {
      const WORD code = LOWORD(m.WParam);
      // Codes past the last standard one are left to the base class.
      if (code > SB_ENDSCROLL) break;
      int pos = position_;
      switch (code) {
        case SB_LINEUP: pos -= smallChange_; break;
        case SB_LINEDOWN: pos += smallChange_; break;
        case SB_PAGEUP: pos -= largeChange_; break;
        case SB_PAGEDOWN: pos += largeChange_; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: {
          // The full 32-bit place, not the message's 16 bits.
          SCROLLINFO si;
          si.fMask = SIF_TRACKPOS;
          GetScrollInfo(Handle(), SB_CTL, &si);
          pos = si.nTrackPos;
          break;
        }
        case SB_TOP: pos = min_; break;
        case SB_BOTTOM: pos = max_; break;
        default: break;
      }
      // A step may overshoot: 98 plus a large change of 10 is 108, which becomes 100 in a range of
      // 0..100. SB_ENDSCROLL leaves the position alone but still reaches OnScroll, which runs
      // before the new position is set.
      pos = std::clamp(pos, min_, max_);
      if (OnScroll) OnScroll(this, static_cast<TScrollCode>(code), pos);
      SetPosition(pos);
      m.Result = 0;
      return;
    }
    default: break;
  }
  TWinControl::Dispatch(m);
}

// ---- flat scroll bars ----

BOOL InitializeFlatSB(HWND hwnd) { return IsWindow(hwnd) ? TRUE : FALSE; }
long UninitializeFlatSB(HWND) { return 0; }
int FlatSB_SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  return SetScrollInfo(hwnd, bar, info, redraw);
}
BOOL FlatSB_GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) { return GetScrollInfo(hwnd, bar, info); }
int FlatSB_SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) { return SetScrollPos(hwnd, bar, pos, redraw); }
int FlatSB_GetScrollPos(HWND hwnd, int bar) { return GetScrollPos(hwnd, bar); }
BOOL FlatSB_SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  return SetScrollRange(hwnd, bar, minPos, maxPos, redraw);
}
BOOL FlatSB_GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
  return GetScrollRange(hwnd, bar, minPos, maxPos);
}
BOOL FlatSB_ShowScrollBar(HWND hwnd, int bar, BOOL show) { return ShowScrollBar(hwnd, bar, show); }
BOOL FlatSB_EnableScrollBar(HWND hwnd, int bar, UINT arrows) { return EnableScrollBar(hwnd, bar, arrows); }

namespace {
// The setter and the getter must build the same name: index 2 is kept under "VorixFlatSB2".
std::string PropName(int index) { return "VorixFlatSB" + std::to_string(index); }
}  // namespace

BOOL FlatSB_SetScrollProp(HWND hwnd, UINT index, intptr_t value, BOOL redraw) {
  if (!IsWindow(hwnd)) return FALSE;
  // The value itself is stored in place of a pointer, so nothing is allocated and nothing needs
  // freeing with the window.
  SetPropA(hwnd, PropName(static_cast<int>(index)).c_str(), reinterpret_cast<void*>(value));
  if (redraw) RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
  return TRUE;
}

// False means a bad window or a null `value`; an index not known here still succeeds and gives 0.
BOOL FlatSB_GetScrollProp(HWND hwnd, int index, int* value) {
  if (!IsWindow(hwnd) || !value) return FALSE;
  const std::string name = PropName(index);
  if (void* v = GetPropA(hwnd, name.c_str())) {
    *value = static_cast<int>(reinterpret_cast<intptr_t>(v));
    return TRUE;
  }
  // Unset: the system's sizes, else nothing.
  switch (index) {
    case WSB_PROP_CXVSCROLL: *value = GetSystemMetrics(SM_CXVSCROLL); return TRUE;
    case WSB_PROP_CYHSCROLL: *value = GetSystemMetrics(SM_CYHSCROLL); return TRUE;
    case WSB_PROP_VSTYLE:
    case WSB_PROP_HSTYLE: *value = FSB_REGULAR_MODE; return TRUE;
    default: *value = 0; return TRUE;
  }
}

}  // namespace forms
