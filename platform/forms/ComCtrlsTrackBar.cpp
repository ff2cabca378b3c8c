// The "msctls_trackbar32" window class and TTrackBar. Every position change
// the user makes is told to the parent as WM_HSCROLL (WM_VSCROLL when
// vertical) with a TB_ code, the thumb codes carrying the position; a
// position set by TBM_SETPOS is told to no one.
#include <algorithm>
#include <vector>

#include "platform/forms/ComCtrls.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/forms/WindowState.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

namespace {

// Zero would not do as the empty mark, since TB_LINEUP is 0; this value is none of the TB_ codes.
constexpr WORD kNotPaging = 0xFFFF;
// The thumb's breadth along the channel.
constexpr int kThumbBreadth = 11;
// Kept free at both ends of the channel, and across the control on the side the thumb leans to.
constexpr int kMargin = 4;

// The state of one window. The handlers keep pos between min and max, or at min when max lies
// below it; the selection is stored as given and fitted to the range only when painted.
struct TrackState {
  int min = 0, max = 100, pos = 0;
  int page = 20, line = 1, freq = 1;
  int selStart = 0, selEnd = 0;
  int thumbLength = 20;
  std::vector<int> tics;  // sorted, inside (min, max)
  bool dragging = false;
  int dragOffset = 0;  // from the pointer to the thumb's centre
  // Set by a key that steps and cleared by the next key release, so a held key that repeats ends
  // in a single TB_ENDTRACK.
  bool keyMoved = false;
  WORD paging = kNotPaging;  // TB_PAGEUP or TB_PAGEDOWN while the channel is held, else kNotPaging
  int pointer = 0;           // where the pointer is along the channel meanwhile
  // Held only to answer WM_GETFONT; the painting draws no text.
  HFONT font = nullptr;
};

// Holding the channel pages again after a pause, then quickly (the
// auto-repeat timer), until the thumb reaches the pointer.

constexpr detail::WindowState<TrackState> kTrackState{"VorixTrackBarState"};

TrackState* TrackOf(HWND hwnd) { return kTrackState.Of(hwnd); }
bool TrackVertical(HWND hwnd) { return (StyleOf(hwnd) & TBS_VERT) != 0; }

// Makes the inner ticks afresh from the range and freq. Without TBS_AUTOTICKS it leaves the list
// alone, so ticks placed by TBM_SETTIC stay. With 0 to 100 and a freq of 20 it gives 20, 40, 60
// and 80; the ends are added when painting.
void AutoTicks(HWND hwnd, TrackState* st) {
  if (!(StyleOf(hwnd) & TBS_AUTOTICKS)) return;
  st->tics.clear();
  // A step of zero or less would never reach max and the loop would not end.
  if (st->freq <= 0) return;
  // Counted in 64 bits, as the last addition may go past the largest int when max is near it.
  for (long long v = static_cast<long long>(st->min) + st->freq; v < st->max; v += st->freq)
    st->tics.push_back(static_cast<int>(v));
}

// std::clamp needs its low bound no higher than its high one. While max is below min, as between
// TBM_SETRANGEMIN and TBM_SETRANGEMAX, every value becomes min: with min 50 and max 10 the answer
// is 50.
int ClampTrack(const TrackState* st, int v) { return std::clamp(v, st->min, std::max(st->min, st->max)); }

// Where the thumb lies across the control: its near edge, leaving room for
// ticks on the top/left side when they are drawn there.
int ThumbTop(HWND hwnd, const TrackState* st) {
  // For a control 45 across and a thumb of 20, ticks on both sides put the edge at 12, ticks on
  // the top at 21, and otherwise it is 4. The first two stop at 0 when the control is smaller than
  // the thumb.
  const DWORD style = StyleOf(hwnd);
  RECT r;
  GetClientRect(hwnd, &r);
  const int across = TrackVertical(hwnd) ? r.right : r.bottom;
  if (style & TBS_BOTH) return std::max(0, (across - st->thumbLength) / 2);
  if ((style & TBS_TOP) && !(style & TBS_NOTICKS)) return std::max(0, across - st->thumbLength - kMargin);
  return kMargin;
}

// Worked out anew from the client area and the styles at each use and never stored, so a resize
// needs no handling here.
struct Geometry {
  int first, last;  // the channel's span along the slide, thumb centres
  int top;          // the thumb's near edge across
};

// The span is that of the thumb's centre, so half a thumb and the margin are taken off each end. A
// control 150 long gives 9 to 140: the thumb then covers 4 to 14 at one end and 135 to 145 at the
// other.
Geometry TrackLayout(HWND hwnd, const TrackState* st) {
  RECT r;
  GetClientRect(hwnd, &r);
  const int along = TrackVertical(hwnd) ? r.bottom : r.right;
  Geometry g;
  g.first = kMargin + kThumbBreadth / 2;
  // A control too short for the thumb gets an empty span, never a negative one.
  g.last = std::max(g.first, along - kMargin - kThumbBreadth / 2 - 1);
  g.top = ThumbTop(hwnd, st);
  return g;
}

// Scales a value onto the span, dropping the fraction: 50 in 0 to 100 on a span of 9 to 140 is 9 +
// 50 * 131 / 100 = 74. An empty range answers the first pixel, which also avoids a division by
// zero.
int TrackPixelOf(const Geometry& g, const TrackState* st, int value) {
  if (st->max <= st->min) return g.first;
  const long long span = static_cast<long long>(st->max) - st->min;
  // The product of a wide range and the span does not fit an int, hence the 64-bit arithmetic.
  return g.first + static_cast<int>((static_cast<long long>(value) - st->min) * (g.last - g.first) / span);
}

// The way back from TrackPixelOf, used while dragging. Pixel 74 on a span of 9 to 140 gives 65 *
// 100 = 6500, and (6500 + 65) / 131 = 50. Pixels off the ends give values outside the range, which
// the last line brings back to its limits.
int TrackValueAt(const Geometry& g, const TrackState* st, int pixel) {
  if (g.last <= g.first || st->max <= st->min) return st->min;
  const long long span = static_cast<long long>(st->max) - st->min;
  // Negative when the pointer is before the first pixel. Division drops toward zero, so half the
  // width is then subtracted instead of added to round to the nearest.
  const long long d = static_cast<long long>(pixel - g.first) * span;
  const long long w = g.last - g.first;
  // Rounded to the nearest value.
  const long long v = st->min + (d >= 0 ? (d + w / 2) / w : (d - w / 2) / w);
  // Brought within int before the cast: a pointer far off the channel with a very wide range can
  // give more than an int holds.
  return ClampTrack(st, static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)));
}

// Lets the callers reckon along and across the slide without asking which way it lies. Along 69 to
// 80 and across 4 to 24 is {69, 4, 80, 24} when horizontal and {4, 69, 24, 80} when vertical.
RECT Oriented(HWND hwnd, int alongLo, int acrossLo, int alongHi, int acrossHi) {
  return TrackVertical(hwnd) ? RECT{acrossLo, alongLo, acrossHi, alongHi} : RECT{alongLo, acrossLo, alongHi, acrossHi};
}

// Painting, the hit test in TrackPress and TBM_GETTHUMBRECT all use this, so what is seen is what
// can be grabbed. The extra 1 is there because a RECT's far edge is exclusive: a centre at 74
// gives 69 to 80, 11 pixels.
RECT ThumbRect(HWND hwnd, const TrackState* st) {
  const Geometry g = TrackLayout(hwnd, st);
  const int c = TrackPixelOf(g, st, st->pos);
  return Oriented(hwnd, c - kThumbBreadth / 2, g.top, c + kThumbBreadth / 2 + 1, g.top + st->thumbLength);
}

// Reaches half a thumb past the outermost centres, so that the thumb at either end lies flush with
// the channel's end. It is 10 pixels thick when it must show a selection bar inside its edge,
// otherwise 4.
RECT ChannelRect(HWND hwnd, const TrackState* st) {
  const Geometry g = TrackLayout(hwnd, st);
  const int mid = g.top + st->thumbLength / 2;
  const bool sel = (StyleOf(hwnd) & TBS_ENABLESELRANGE) != 0;
  const int half = sel ? 5 : 2;
  return Oriented(hwnd, g.first - kThumbBreadth / 2, mid - half, g.last + kThumbBreadth / 2 + 1, mid + half);
}

// The message has only 16 bits for the position, so 70000 arrives as 4464; a receiver with a wider
// range asks TBM_GETPOS, as TTrackBar does. The send returns only after the parent has handled it,
// and the parent may destroy the control meanwhile.
void NotifyTrack(HWND hwnd, WORD code, int pos) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  const WPARAM w = MAKEWPARAM(code, static_cast<WORD>(pos));
  SendMessageA(parent, TrackVertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, w, reinterpret_cast<LPARAM>(hwnd));
}

// The one way a step, a drag or TBM_SETPOS changes the position. It clamps and repaints but tells
// no one: callers moving for the user call NotifyTrack themselves.
void MoveTo(HWND hwnd, TrackState* st, int v) {
  v = ClampTrack(st, v);
  if (v == st->pos) return;
  st->pos = v;
  InvalidateRect(hwnd, nullptr, TRUE);
}

void DrawTick(HDC dc, HWND hwnd, int at, int from, int len) {
  RECT r = Oriented(hwnd, at, from, at + 1, from + len);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNTEXT));
}

// Painted from back to front: channel, selection, ticks, thumb. The state is looked up here
// because the painting callback is given only the window and the device context.
void PaintTrack(HWND hwnd, HDC dc) {
  TrackState* st = TrackOf(hwnd);
  const DWORD style = StyleOf(hwnd);
  const bool enabled = IsWindowEnabled(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  const Geometry g = TrackLayout(hwnd, st);

  RECT ch = ChannelRect(hwnd, st);
  // BF_ADJUST shrinks the rectangle to what lies inside the edge, so the fill and the selection
  // bar below leave the edge intact.
  DrawEdge(dc, &ch, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  FillRect(dc, &ch, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  if ((style & TBS_ENABLESELRANGE) && st->selEnd > st->selStart) {
    // The selection may reach outside the range. It is fitted for drawing only, so the stored ends
    // come back into view if the range later grows.
    const int a = TrackPixelOf(g, st, ClampTrack(st, st->selStart)),
              b = TrackPixelOf(g, st, ClampTrack(st, st->selEnd));
    RECT sel = TrackVertical(hwnd) ? RECT{ch.left, a, ch.right, b + 1} : RECT{a, ch.top, b + 1, ch.bottom};
    FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
  }

  if (!(style & TBS_NOTICKS)) {
    // The two ends are not in the tics list. Put first and last here, they are known by their
    // index and drawn a pixel longer than the rest.
    std::vector<int> at;
    at.push_back(st->min);
    at.insert(at.end(), st->tics.begin(), st->tics.end());
    at.push_back(st->max);
    // With neither style set the ticks go below or to the right; TBS_TOP moves them to the other
    // side and TBS_BOTH gives both.
    const bool near = (style & TBS_TOP) || (style & TBS_BOTH);
    const bool far = !(style & TBS_TOP) || (style & TBS_BOTH);
    for (size_t i = 0; i < at.size(); ++i) {
      const int len = (i == 0 || i + 1 == at.size()) ? 4 : 3;
      const int p = TrackPixelOf(g, st, at[i]);
      if (far) DrawTick(dc, hwnd, p, g.top + st->thumbLength + 2, len);
      if (near) DrawTick(dc, hwnd, p, g.top - 2 - len, len);
    }
  }

  if (!(style & TBS_NOTHUMB)) {
    RECT th = ThumbRect(hwnd, st);
    FillRect(dc, &th, GetSysColorBrush(st->dragging ? COLOR_BTNHIGHLIGHT : COLOR_BTNFACE));
    DrawEdge(dc, &th, EDGE_RAISED, BF_RECT);
    if (!enabled) {
      InflateRectBy(th, -3, -3);
      FillRect(dc, &th, GetSysColorBrush(COLOR_BTNSHADOW));
    }
  }
  // Last, because DrawFocusRect inverts the pixels already there.
  if (GetFocus() == hwnd) DrawFocusRect(dc, &client);
}

// One step by the keyboard or a click on the channel.
void StepTrack(HWND hwnd, TrackState* st, WORD code) {
  // A page of 20 from 90 in 0 to 100 asks for 110, and MoveTo makes it 100.
  int v = st->pos;
  switch (code) {
    case TB_LINEUP: v -= st->line; break;
    case TB_LINEDOWN: v += st->line; break;
    case TB_PAGEUP: v -= st->page; break;
    case TB_PAGEDOWN: v += st->page; break;
    case TB_TOP: v = st->min; break;
    case TB_BOTTOM: v = st->max; break;
    default: break;
  }
  MoveTo(hwnd, st, v);
  // Sent even when the thumb was already at its end and did not move, with the position after
  // clamping.
  NotifyTrack(hwnd, code, st->pos);
}

// The flag is cleared before anything is sent, so a capture change caused by the parent's handler
// does not end the same drag twice. The position itself was set by the last mouse move.
void EndDrag(HWND hwnd, TrackState* st, bool notify) {
  st->dragging = false;
  InvalidateRect(hwnd, nullptr, TRUE);
  if (notify) {
    NotifyTrack(hwnd, TB_THUMBPOSITION, st->pos);
    // The parent may have destroyed the control while handling the first message.
    if (IsWindow(hwnd)) NotifyTrack(hwnd, TB_ENDTRACK, 0);
  }
}

// The signed macros matter: with the pointer captured, a position left of or above the control is
// negative.
int Along(HWND hwnd, LPARAM lParam) { return TrackVertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam); }

// For messages whose wParam says whether to repaint. The new value is stored either way, so a
// caller can send several with FALSE and repaint with the last.
void SetRedrawn(HWND hwnd, WPARAM redraw) {
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

// Whether the channel is held, paging the thumb toward the pointer.
bool Paging(const TrackState* st) { return st->paging != kNotPaging; }

// The mark and the timer go together. Releasing the capture and sending TB_ENDTRACK are left to
// the caller.
void StopPaging(HWND hwnd, TrackState* st) {
  st->paging = kNotPaging;
  KillTimer(hwnd, kRepeatTimer);
}

// ---- the track bar's procedure: one handler per message or family of messages ----

LRESULT TrackNcCreate(HWND hwnd, TrackState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The starting range and frequency already call for ticks, 1 to 99, before any message sets
  // others.
  AutoTicks(hwnd, st);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Without this a dialog would take the arrow keys to move between controls and TrackKeyDown would
// not see them.
LRESULT TrackDlgCode(HWND, TrackState*, UINT, WPARAM, LPARAM) { return DLGC_WANTARROWS; }

LRESULT TrackSetFont(HWND, TrackState* st, UINT, WPARAM wParam, LPARAM) {
  st->font = reinterpret_cast<HFONT>(wParam);
  return 0;
}

LRESULT TrackGetFont(HWND, TrackState* st, UINT, WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(st->font); }

// The thumb and the focus rectangle show enabling and focus; losing the
// focus lets go of a drag.
LRESULT TrackFocusOrEnable(HWND hwnd, TrackState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Releasing sends WM_CAPTURECHANGED at once, and TrackCaptureChanged there ends the drag and
  // tells the parent.
  if (msg == WM_KILLFOCUS && st->dragging && GetCapture() == hwnd) ReleaseCapture();
  InvalidateRect(hwnd, nullptr, TRUE);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A press on the thumb starts dragging it; elsewhere on the channel it
// pages toward the pointer, again on the repeat timer while held.
LRESULT TrackPress(HWND hwnd, TrackState* st, UINT, WPARAM, LPARAM lParam) {
  if (GetFocus() != hwnd) SetFocus(hwnd);
  // Moving the focus runs other windows' handlers, which may destroy this one, so the state is
  // looked up again before use.
  st = TrackOf(hwnd);
  if (!st) return 0;
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const RECT th = ThumbRect(hwnd, st);
  const int along = Along(hwnd, lParam);
  // A hidden thumb cannot be grabbed; a press where it would be falls through to paging.
  if (!(StyleOf(hwnd) & TBS_NOTHUMB) && p.x >= th.left && p.x < th.right && p.y >= th.top && p.y < th.bottom) {
    st->dragging = true;
    // Keeps the thumb from jumping to the pointer. With the centre at 74 and a press at 77 the
    // offset is 3; moving to 87 then puts the centre at 84, not 87.
    st->dragOffset = along - TrackPixelOf(TrackLayout(hwnd, st), st, st->pos);
    SetCapture(hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
  }
  const int thumbAt = TrackPixelOf(TrackLayout(hwnd, st), st, st->pos);
  // Level with the thumb's centre there is no side to page toward.
  if (along == thumbAt) return 0;
  // The direction is fixed for the whole hold; TrackTimer never turns it round.
  st->paging = along < thumbAt ? TB_PAGEUP : TB_PAGEDOWN;
  st->pointer = along;
  SetCapture(hwnd);
  // Capture and timer are set before the step, as the step tells the parent, who may destroy the
  // window; nothing is touched after it.
  SetTimer(hwnd, kRepeatTimer, kFirstRepeat, nullptr);
  StepTrack(hwnd, st, st->paging);
  return 0;
}

// Paging goes on until the thumb reaches the pointer.
LRESULT TrackTimer(HWND hwnd, TrackState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (wParam != kRepeatTimer) return DefWindowProcA(hwnd, msg, wParam, lParam);
  // A timer message already queued can still arrive after the hold has ended.
  if (!Paging(st) || GetCapture() != hwnd) {
    KillTimer(hwnd, kRepeatTimer);
    return 0;
  }
  // Setting the same timer again replaces the first long pause with the short one.
  SetTimer(hwnd, kRepeatTimer, kRepeat, nullptr);
  const int thumbAt = TrackPixelOf(TrackLayout(hwnd, st), st, st->pos);
  // Half a thumb of slack stops the paging once the thumb covers the pointer: at 74 it pages down
  // only for a pointer beyond 79. The timer runs on, so paging resumes if the pointer moves
  // further the same way.
  const bool before = st->pointer < thumbAt - kThumbBreadth / 2;
  const bool after = st->pointer > thumbAt + kThumbBreadth / 2;
  if ((st->paging == TB_PAGEUP && before) || (st->paging == TB_PAGEDOWN && after)) StepTrack(hwnd, st, st->paging);
  return 0;
}

// The pointer is followed for paging; a dragged thumb moves with it.
LRESULT TrackMouseMove(HWND hwnd, TrackState* st, UINT, WPARAM, LPARAM lParam) {
  // Only paging uses this; the timer compares it with the thumb at each repeat.
  st->pointer = Along(hwnd, lParam);
  if (st->dragging && GetCapture() == hwnd) {
    const int v = TrackValueAt(TrackLayout(hwnd, st), st, Along(hwnd, lParam) - st->dragOffset);
    // Several pixels can stand for the same value, so the parent hears of new values and not of
    // every mouse move.
    if (v != st->pos) {
      MoveTo(hwnd, st, v);
      NotifyTrack(hwnd, TB_THUMBTRACK, st->pos);
    }
  }
  return 0;
}

LRESULT TrackButtonUp(HWND hwnd, TrackState* st, UINT, WPARAM, LPARAM) {
  if (Paging(st)) {
    // Stopped before the capture is released: the WM_CAPTURECHANGED that follows then finds
    // nothing to end, and TB_ENDTRACK goes out once.
    StopPaging(hwnd, st);
    if (GetCapture() == hwnd) ReleaseCapture();
    if (IsWindow(hwnd)) NotifyTrack(hwnd, TB_ENDTRACK, 0);
    return 0;
  }
  if (st->dragging) {
    // Cleared first for the same reason, leaving the closing messages to the EndDrag below.
    st->dragging = false;
    if (GetCapture() == hwnd) ReleaseCapture();
    EndDrag(hwnd, st, true);
  }
  return 0;
}

// Another window taking the pointer ends paging and dragging as a release would.
LRESULT TrackCaptureChanged(HWND hwnd, TrackState* st, UINT, WPARAM, LPARAM) {
  // After our own release in TrackButtonUp both marks are already clear and nothing is sent here.
  if (Paging(st)) {
    StopPaging(hwnd, st);
    NotifyTrack(hwnd, TB_ENDTRACK, 0);
  }
  if (st->dragging) EndDrag(hwnd, st, true);
  return 0;
}

// The arrows step a line, Page Up/Down a page, Home and End to the ends;
// the release of a key that moved ends the track.
LRESULT TrackKeyDown(HWND hwnd, TrackState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Both pairs of arrows work whichever way the slide lies, and up or left lowers the value, since
  // min is at the top or left. Other keys go to the default handling.
  WORD code = 0;
  switch (wParam) {
    case VK_LEFT:
    case VK_UP: code = TB_LINEUP; break;
    case VK_RIGHT:
    case VK_DOWN: code = TB_LINEDOWN; break;
    case VK_PRIOR: code = TB_PAGEUP; break;
    case VK_NEXT: code = TB_PAGEDOWN; break;
    case VK_HOME: code = TB_TOP; break;
    case VK_END: code = TB_BOTTOM; break;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  st->keyMoved = true;
  StepTrack(hwnd, st, code);
  return 0;
}

// The release of whichever key comes first ends the track; one that follows no step is passed on.
LRESULT TrackKeyUp(HWND hwnd, TrackState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!st->keyMoved) return DefWindowProcA(hwnd, msg, wParam, lParam);
  st->keyMoved = false;
  NotifyTrack(hwnd, TB_ENDTRACK, 0);
  return 0;
}

LRESULT TrackErase(HWND hwnd, TrackState*, UINT, WPARAM wParam, LPARAM) { return EraseWithButtonFace(hwnd, wParam); }

LRESULT TrackPaint(HWND hwnd, TrackState*, UINT, WPARAM wParam, LPARAM) {
  return PaintControlWindow(hwnd, wParam, PaintTrack);
}

LRESULT TrackGetPos(HWND, TrackState* st, UINT, WPARAM, LPARAM) { return st->pos; }
LRESULT TrackGetRangeMin(HWND, TrackState* st, UINT, WPARAM, LPARAM) { return st->min; }
LRESULT TrackGetRangeMax(HWND, TrackState* st, UINT, WPARAM, LPARAM) { return st->max; }

// Told to no one.
LRESULT TrackSetPos(HWND hwnd, TrackState* st, UINT, WPARAM, LPARAM lParam) {
  // wParam is not looked at: MoveTo repaints whenever the position really changes.
  MoveTo(hwnd, st, static_cast<int>(lParam));
  return 0;
}

// A new range makes the automatic ticks again and keeps the position in it.
void RangeChanged(HWND hwnd, TrackState* st, WPARAM redraw) {
  AutoTicks(hwnd, st);
  // The parent is not told when this moves the position, as from 80 to 50 when max drops to 50;
  // TTrackBar::SetRange adjusts its own copy.
  st->pos = ClampTrack(st, st->pos);
  SetRedrawn(hwnd, redraw);
}

LRESULT TrackSetRange(HWND hwnd, TrackState* st, UINT, WPARAM wParam, LPARAM lParam) {
  // The words are signed: 0xFF9C means -100. Limits beyond 16 bits need the two messages that set
  // one end each.
  st->min = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
  st->max = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
  RangeChanged(hwnd, st, wParam);
  return 0;
}

// The range can be upside down between the two messages. Going from 0..100 to 200..300, min comes
// first and the position is put at 200, which the new max then leaves in place.
LRESULT TrackSetRangeEnd(HWND hwnd, TrackState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  (msg == TBM_SETRANGEMIN ? st->min : st->max) = static_cast<int>(lParam);
  RangeChanged(hwnd, st, wParam);
  return 0;
}

// The index counts the inner ticks only, from zero in rising order; past the end the answer is -1.
LRESULT TrackGetTic(HWND, TrackState* st, UINT, WPARAM wParam, LPARAM) {
  return wParam < st->tics.size() ? st->tics[wParam] : -1;
}

// A tick inside the range, once.
LRESULT TrackSetTic(HWND hwnd, TrackState* st, UINT, WPARAM, LPARAM lParam) {
  const int v = static_cast<int>(lParam);
  // The ends are refused because painting adds them itself.
  if (v <= st->min || v >= st->max) return FALSE;
  // Inserting at the lower bound keeps the list sorted, and a tick already there is not added
  // again, though the answer is still TRUE.
  auto at = std::lower_bound(st->tics.begin(), st->tics.end(), v);
  if (at == st->tics.end() || *at != v) st->tics.insert(at, v);
  InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

LRESULT TrackClearTics(HWND hwnd, TrackState* st, UINT, WPARAM wParam, LPARAM) {
  st->tics.clear();
  SetRedrawn(hwnd, wParam);
  return 0;
}

// The ends count as ticks.
LRESULT TrackGetNumTics(HWND hwnd, TrackState* st, UINT, WPARAM, LPARAM) {
  // Two more than TBM_GETTIC can index: with inner ticks at 20, 40, 60 and 80 this answers 6,
  // while the indices run from 0 to 3.
  return (StyleOf(hwnd) & TBS_NOTICKS) ? 0 : static_cast<LRESULT>(st->tics.size() + 2);
}

LRESULT TrackGetTicPos(HWND hwnd, TrackState* st, UINT, WPARAM wParam, LPARAM) {
  if (wParam >= st->tics.size()) return -1;
  return TrackPixelOf(TrackLayout(hwnd, st), st, st->tics[wParam]);
}

// A frequency of zero leaves the automatic ticks empty. Without TBS_AUTOTICKS the number is only
// remembered.
LRESULT TrackSetTicFreq(HWND hwnd, TrackState* st, UINT, WPARAM wParam, LPARAM) {
  st->freq = static_cast<int>(wParam);
  AutoTicks(hwnd, st);
  InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

LRESULT TrackSetSel(HWND hwnd, TrackState* st, UINT, WPARAM wParam, LPARAM lParam) {
  st->selStart = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
  st->selEnd = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
  SetRedrawn(hwnd, wParam);
  return 0;
}

// Each end is stored unchecked, so they may be out of order for a while; the bar is painted only
// when the end lies above the start.
LRESULT TrackSetSelEnd(HWND hwnd, TrackState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  (msg == TBM_SETSELSTART ? st->selStart : st->selEnd) = static_cast<int>(lParam);
  SetRedrawn(hwnd, wParam);
  return 0;
}

LRESULT TrackGetSelStart(HWND, TrackState* st, UINT, WPARAM, LPARAM) { return st->selStart; }
LRESULT TrackGetSelEnd(HWND, TrackState* st, UINT, WPARAM, LPARAM) { return st->selEnd; }

LRESULT TrackClearSel(HWND hwnd, TrackState* st, UINT, WPARAM wParam, LPARAM) {
  st->selStart = st->selEnd = 0;
  SetRedrawn(hwnd, wParam);
  return 0;
}

// The page and line sizes answer the old size when set.
LRESULT TrackSetStepSize(HWND, TrackState* st, UINT msg, WPARAM, LPARAM lParam) {
  int& size = msg == TBM_SETPAGESIZE ? st->page : st->line;
  const int old = size;
  size = static_cast<int>(lParam);
  return old;
}

LRESULT TrackGetStepSize(HWND, TrackState* st, UINT msg, WPARAM, LPARAM) {
  return msg == TBM_GETPAGESIZE ? st->page : st->line;
}

// Only a fixed-length thumb takes a length.
LRESULT TrackSetThumbLength(HWND hwnd, TrackState* st, UINT, WPARAM wParam, LPARAM) {
  if (StyleOf(hwnd) & TBS_FIXEDLENGTH) {
    // Never shorter than 4, whatever is asked for, zero and negative lengths included.
    st->thumbLength = std::max(4, static_cast<int>(wParam));
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  return 0;
}

LRESULT TrackGetThumbLength(HWND, TrackState* st, UINT, WPARAM, LPARAM) { return st->thumbLength; }

LRESULT TrackGetPartRect(HWND hwnd, TrackState* st, UINT msg, WPARAM, LPARAM lParam) {
  if (lParam) *reinterpret_cast<RECT*>(lParam) = msg == TBM_GETTHUMBRECT ? ThumbRect(hwnd, st) : ChannelRect(hwnd, st);
  return 0;
}

// Where several messages share a handler, it tells them apart by msg: the two range ends, the two
// selection ends, the page and line sizes, and the two rectangles.
constexpr detail::MessageHandler<TrackState> kTrackHandlers[] = {
    {WM_NCCREATE, TrackNcCreate},
    {WM_GETDLGCODE, TrackDlgCode},
    {WM_SETFONT, TrackSetFont},
    {WM_GETFONT, TrackGetFont},
    {WM_ENABLE, TrackFocusOrEnable},
    {WM_SETFOCUS, TrackFocusOrEnable},
    {WM_KILLFOCUS, TrackFocusOrEnable},
    {WM_LBUTTONDOWN, TrackPress},
    {WM_LBUTTONDBLCLK, TrackPress},
    {WM_TIMER, TrackTimer},
    {WM_MOUSEMOVE, TrackMouseMove},
    {WM_LBUTTONUP, TrackButtonUp},
    {WM_CAPTURECHANGED, TrackCaptureChanged},
    {WM_KEYDOWN, TrackKeyDown},
    {WM_KEYUP, TrackKeyUp},
    {WM_ERASEBKGND, TrackErase},
    {WM_PAINT, TrackPaint},
    {TBM_GETPOS, TrackGetPos},
    {TBM_GETRANGEMIN, TrackGetRangeMin},
    {TBM_GETRANGEMAX, TrackGetRangeMax},
    {TBM_SETPOS, TrackSetPos},
    {TBM_SETRANGE, TrackSetRange},
    {TBM_SETRANGEMIN, TrackSetRangeEnd},
    {TBM_SETRANGEMAX, TrackSetRangeEnd},
    {TBM_GETTIC, TrackGetTic},
    {TBM_SETTIC, TrackSetTic},
    {TBM_CLEARTICS, TrackClearTics},
    {TBM_GETNUMTICS, TrackGetNumTics},
    {TBM_GETTICPOS, TrackGetTicPos},
    {TBM_SETTICFREQ, TrackSetTicFreq},
    {TBM_SETSEL, TrackSetSel},
    {TBM_SETSELSTART, TrackSetSelEnd},
    {TBM_SETSELEND, TrackSetSelEnd},
    {TBM_GETSELSTART, TrackGetSelStart},
    {TBM_GETSELEND, TrackGetSelEnd},
    {TBM_CLEARSEL, TrackClearSel},
    {TBM_SETPAGESIZE, TrackSetStepSize},
    {TBM_GETPAGESIZE, TrackGetStepSize},
    {TBM_SETLINESIZE, TrackSetStepSize},
    {TBM_GETLINESIZE, TrackGetStepSize},
    {TBM_SETTHUMBLENGTH, TrackSetThumbLength},
    {TBM_GETTHUMBLENGTH, TrackGetThumbLength},
    {TBM_GETTHUMBRECT, TrackGetPartRect},
    {TBM_GETCHANNELRECT, TrackGetPartRect},
};
static_assert(detail::DistinctMessages(kTrackHandlers));

LRESULT TrackBarMessage(HWND hwnd, TrackState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  return detail::HandleByTable(kTrackHandlers, hwnd, st, msg, wParam, lParam);
}

}  // namespace

LRESULT TrackBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return kTrackState.Run(hwnd, msg, wParam, lParam, TrackBarMessage);
}

// ---- TTrackBar ----

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner) {
  RegisterComCtrlClasses();
  SetBounds(0, 0, 150, 45);
  SetTabStop(true);
}

// These styles come from fields that are read only when the window is made, which is why the
// setters of those fields make the window again.
void TTrackBar::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  CreateSubClass(p, "msctls_trackbar32");
  // TBS_FIXEDLENGTH is needed for the window to accept TBM_SETTHUMBLENGTH at all.
  p.Style |= TBS_ENABLESELRANGE | TBS_FIXEDLENGTH;
  if (orientation_ == trVertical) p.Style |= TBS_VERT;
  if (tickStyle_ == tsAuto) p.Style |= TBS_AUTOTICKS;
  if (tickStyle_ == tsNone) p.Style |= TBS_NOTICKS;
  if (tickMarks_ == tmTopLeft) p.Style |= TBS_TOP;
  if (tickMarks_ == tmBoth) p.Style |= TBS_BOTH;
  if (!sliderVisible_) p.Style |= TBS_NOTHUMB;
}

// Gives a new window all that the fields hold, so values set before it existed, or before it was
// made again, are not lost. The range must precede the position: a fresh window spans 0 to 100 and
// would cut a position of 300 to 100.
void TTrackBar::CreateWnd() {
  TWinControl::CreateWnd();
  HWND h = Handle();
  SendMessageA(h, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(thumbLength_), 0);
  SendMessageA(h, TBM_SETRANGEMIN, FALSE, min_);
  SendMessageA(h, TBM_SETRANGEMAX, FALSE, max_);
  SendMessageA(h, TBM_SETTICFREQ, static_cast<WPARAM>(frequency_), 0);
  SendMessageA(h, TBM_SETPAGESIZE, 0, pageSize_);
  SendMessageA(h, TBM_SETLINESIZE, 0, lineSize_);
  SendMessageA(h, TBM_SETSELSTART, FALSE, selStart_);
  SendMessageA(h, TBM_SETSELEND, FALSE, selEnd_);
  // This message brings no notification back, so making the window again does not fire OnChange.
  SendMessageA(h, TBM_SETPOS, TRUE, position_);
}

// With no window yet, the value waits in its field until CreateWnd sends it.
void TTrackBar::Send(UINT msg, WPARAM w, LPARAM l) {
  if (HandleAllocated()) SendMessageA(Handle(), msg, w, l);
}

// Kept up to date from the window's notifications when the user moves it.
int TTrackBar::Position() const { return position_; }

void TTrackBar::SetRange(int min, int max) {
  if (max < min) max = min;
  min_ = min;
  max_ = max;
  // Only the second message repaints, when both limits are in place.
  Send(TBM_SETRANGEMIN, FALSE, min_);
  Send(TBM_SETRANGEMAX, TRUE, max_);
  // The window has already clamped its own position without a word. Going through SetPosition
  // brings the field into line and fires OnChange.
  const int clamped = std::clamp(position_, min_, max_);
  if (clamped != position_) SetPosition(clamped);
}

void TTrackBar::SetPosition(int v) {
  v = std::clamp(v, min_, max_);
  // Also ends the recursion when an OnChange handler sets the same position again.
  if (v == position_) return;
  position_ = v;
  Send(TBM_SETPOS, TRUE, v);
  // Called here because the window reports only the user's moves.
  Changed();
}

void TTrackBar::SetFrequency(int v) {
  frequency_ = v;
  Send(TBM_SETTICFREQ, static_cast<WPARAM>(v), 0);
}

void TTrackBar::SetTickMarks(TTickMark v) {
  if (tickMarks_ == v) return;
  tickMarks_ = v;
  if (HandleAllocated()) RecreateWnd();
}

void TTrackBar::SetTickStyle(TTickStyle v) {
  if (tickStyle_ == v) return;
  tickStyle_ = v;
  if (HandleAllocated()) RecreateWnd();
}

void TTrackBar::SetOrientation(TTrackBarOrientation v) {
  if (orientation_ == v) return;
  orientation_ = v;
  // The control turns on its corner.
  if (!(ComponentState().Contains(csLoading))) SetBounds(Left(), Top(), Height(), Width());
  if (HandleAllocated()) RecreateWnd();
}

void TTrackBar::SetPageSize(int v) {
  pageSize_ = v;
  Send(TBM_SETPAGESIZE, 0, v);
}

void TTrackBar::SetLineSize(int v) {
  lineSize_ = v;
  Send(TBM_SETLINESIZE, 0, v);
}

void TTrackBar::SetSelStart(int v) {
  selStart_ = v;
  Send(TBM_SETSELSTART, TRUE, v);
}

void TTrackBar::SetSelEnd(int v) {
  selEnd_ = v;
  Send(TBM_SETSELEND, TRUE, v);
}

void TTrackBar::SetThumbLength(int v) {
  thumbLength_ = v;
  Send(TBM_SETTHUMBLENGTH, static_cast<WPARAM>(v), 0);
}

void TTrackBar::SetSliderVisible(bool v) {
  if (sliderVisible_ == v) return;
  sliderVisible_ = v;
  if (HandleAllocated()) RecreateWnd();
}

void TTrackBar::SetTick(int value) { Send(TBM_SETTIC, 0, value); }

void TTrackBar::Changed() {
  if (OnChange) OnChange(this);
}

void TTrackBar::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_HSCROLL:
    case CN_VSCROLL: {
      // Asked of the window, since the message carries only 16 bits of the position. Every scroll
      // code comes through here, but one that changed nothing, such as TB_ENDTRACK, fires no
      // OnChange.
      const int v = static_cast<int>(SendMessageA(Handle(), TBM_GETPOS, 0, 0));
      if (v != position_) {
        position_ = v;
        Changed();
      }
      m.Result = 0;
      return;
    }
    default: break;
  }
  TWinControl::Dispatch(m);
}

}  // namespace forms
