// Placement: SetWindowPos and its family, visibility, enabling, window
// regions and finding windows by position.
#include <algorithm>

#include "platform/win/Input.h"
#include "platform/win/Metrics.h"
#include "platform/win/Monitors.h"
#include "platform/win/WindowInternal.h"

namespace win {
namespace detail {
namespace {

RECT offsetRect(RECT r, LONG dx, LONG dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Marks the part of the parent that `rect` (parent client coordinates)
// uncovered.
void exposeParent(const Wnd& w, const RECT& rect) {
  // A top-level window has no parent surface to repaint, so what it uncovers is left to the
  // display, which the callers notify separately.
  if (IsTopLevel(w)) return;
  auto p = FindWnd(w.parent);
  if (!p || !IsVisibleChain(*p)) return;
  // The rectangle may reach beyond the parent, so it is clipped to the parent's client area: with
  // a 200 by 100 client, {150,50,250,150} adds only {150,50,200,100}.
  p->update = p->update.Union(Region(rect).Intersect(Region(RECT{0, 0, p->client.Width(), p->client.Height()})));
  p->erase = true;
  // Siblings below that showed through lose their pixels too.
  for (HWND s : p->children) {
    auto sw = FindWnd(s);
    if (!sw || sw.get() == &w || !(sw->style & WS_VISIBLE)) continue;
    const Region overlap = Region(rect).Intersect(Region(sw->window));
    if (overlap.Empty()) continue;
    // The overlap is moved from the parent's client coordinates into the sibling's own:
    // {30,40,60,70} over a client area starting at {20,20} becomes {10,20,40,50}. Clipping drops
    // whatever fell on the sibling's frame, which is why frameDirty is set as well.
    sw->update = sw->update.Union(overlap.Offsetted(-sw->client.left, -sw->client.top)
                                      .Intersect(Region(RECT{0, 0, sw->client.Width(), sw->client.Height()})));
    sw->erase = true;
    sw->frameDirty = true;
  }
  if (p->queue) Wake(*p->queue);
}

// Finds the window under a screen point by descending depth first through `parent`'s children,
// topmost first, and returns the first one that accepts the point. Null means that none did, and a
// recursive caller then tests `parent` itself. `within` is not handed down, so it filters only the
// level it was given for.
HWND search(const std::shared_ptr<Wnd>& parent, POINT screen, bool hitTest, LRESULT* hit, HWND within = nullptr) {
  std::vector<HWND> kids;
  POINT origin;
  {
    TreeGuard lock(TreeLock());
    // The child list is copied so that the lock can be dropped before WM_NCHITTEST runs a window
    // procedure, which may change the tree.
    kids = parent->children;
    origin = parent == DesktopWnd() ? POINT{0, 0} : ClientOriginOnScreen(*parent);
  }
  for (HWND h : kids) {
    std::shared_ptr<Wnd> c;
    RECT win, client;
    {
      TreeGuard lock(TreeLock());
      // The handle comes from the copied list, so the window is looked up afresh: a hit test sent
      // to an earlier sibling may have destroyed or hidden it.
      c = FindWnd(h);
      if (!c || c->destroyed || !(c->style & WS_VISIBLE)) continue;
      if (within && h != within) continue;
      if (parent == DesktopWnd() && (c->exStyle & WS_EX_LAYERED) && (c->exStyle & WS_EX_TRANSPARENT)) continue;
      win = offsetRect(c->window, origin.x, origin.y);
      client = offsetRect(c->client, origin.x, origin.y);
      if (!PointInRect(win, screen)) continue;
      // The shape is in window coordinates, so the window's screen origin is subtracted. A point
      // cut out by the shape falls through to the next sibling.
      if (c->shape && !c->shape->Contains(screen.x - win.left, screen.y - win.top)) continue;
      if ((c->style & WS_DISABLED) && (c->style & WS_CHILD)) {
        // A disabled child hides what lies under it; its parent takes the input.
        if (hit) *hit = HTCLIENT;
        return nullptr;
      }
    }
    if (PointInRect(client, screen)) {
      // The nested answer is kept apart so that a descent that finds nothing leaves the caller's
      // `hit` untouched.
      LRESULT deeperHit = HTNOWHERE;
      if (HWND d = search(c, screen, hitTest, &deeperHit)) {
        if (hit) *hit = deeperHit;
        return d;
      }
    }
    // This is the final answer only when no message is sent. A point on the frame then gives
    // HTNOWHERE, yet the window is still returned.
    LRESULT code = PointInRect(client, screen) ? HTCLIENT : HTNOWHERE;
    // Each coordinate is cut to 16 bits, so -5 travels as 0xFFFB and the receiver has to
    // sign-extend it.
    if (hitTest)
      code = SendMessageA(h, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
    if (code == HTTRANSPARENT) continue;
    if (hit) *hit = code;
    return h;
  }
  return nullptr;
}

}  // namespace

HWND WindowAtPoint(POINT screen, bool hitTest, LRESULT* hit, HWND within) {
  // Preset so that a miss, which returns null, still leaves a defined answer.
  if (hit) *hit = HTNOWHERE;
  return search(DesktopWnd(), screen, hitTest, hit, within);
}

}  // namespace detail

using namespace detail;

namespace {

// Fills in the default maximised size, position and tracking limits, then lets the window change
// them through WM_GETMINMAXINFO. For an unknown window `mmi` stays as the caller passed it.
void fillMinMax(HWND hwnd, MINMAXINFO* mmi) {
  DWORD style, exStyle;
  RECT window;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w) return;
    style = w->style, exStyle = w->exStyle, window = w->window;
  }
  const RECT inset = FrameInsets(style, exStyle);
  MONITORINFO mi;
  GetMonitorInfo(MonitorFromRect(&window, MONITOR_DEFAULTTOPRIMARY), &mi);
  // With a caption the top inset includes the caption's height, so the left border width stands in
  // for the top border. Otherwise maximising would push the caption off the screen.
  const LONG fx = inset.left, fy = (style & WS_CAPTION) == WS_CAPTION ? inset.left : inset.top;
  // The maximised window overhangs the work area by its borders. With a 1920 by 1040 work area and
  // borders of 8 this gives 1936 by 1056 at {-8,-8}, an offset that ShowWindow adds to the work
  // area's corner.
  mmi->ptMaxSize = {mi.rcWork.Width() + 2 * fx, mi.rcWork.Height() + 2 * fy};
  mmi->ptMaxPosition = {-fx, -fy};
  mmi->ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mmi->ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(mmi));
}

// A child window sized in place keeps the pixels that still fit unless
// its class redraws it whole at a change of width (CS_HREDRAW) or height
// (CS_VREDRAW) of its client area: only the area the change uncovers is
// then painted. A top-level window gets a new surface and a moved child
// is drawn again where it now stands, so both are painted whole.
bool keepsPixels(const Wnd& w, bool wasVisible, bool sized, bool moved, UINT flags, const RECT& oldWindow,
                 const RECT& oldClient, const RECT& newWindow, const RECT& newClient) {
  if (!sized || IsTopLevel(w) || !wasVisible || moved || (flags & SWP_FRAMECHANGED) || !w.cls) return false;
  // If the client area's offset within the window changes, for example from {2,2} to {2,20}, the
  // old pixels no longer line up and cannot be kept.
  if (oldClient.left - oldWindow.left != newClient.left - newWindow.left ||
      oldClient.top - oldWindow.top != newClient.top - newWindow.top)
    return false;
  // Despite their names, both flags are also true when the client area shrinks.
  const bool wider = newClient.Width() != oldClient.Width(), taller = newClient.Height() != oldClient.Height();
  return !((w.cls->style & CS_HREDRAW) && wider) && !((w.cls->style & CS_VREDRAW) && taller);
}

}  // namespace

namespace detail {
void QueryMinMax(HWND hwnd, MINMAXINFO* mmi) { fillMinMax(hwnd, mmi); }
}  // namespace detail

// Works in stages: it tidies the flags, lets the window adjust the request, commits geometry,
// z-order and painting state under one lock, then reports the result and settles focus and
// activation. Messages go out only between locked sections, and x and y are in the parent's client
// coordinates.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  std::shared_ptr<Wnd> w;
  {
    TreeGuard lock(TreeLock());
    w = FindWnd(hwnd);
    if (!w || w == DesktopWnd() || w->destroyed) return FALSE;
    // Showing wins when both flags are given. The next two lines drop a show or hide that would
    // change nothing, so that the later steps treat these flags as real transitions.
    if (flags & SWP_SHOWWINDOW && flags & SWP_HIDEWINDOW) flags &= ~SWP_HIDEWINDOW;
    if ((flags & SWP_SHOWWINDOW) && (w->style & WS_VISIBLE)) flags &= ~SWP_SHOWWINDOW;
    if ((flags & SWP_HIDEWINDOW) && !(w->style & WS_VISIBLE)) flags &= ~SWP_HIDEWINDOW;
    if (!(flags & SWP_NOZORDER) && insertAfter == hwnd) flags |= SWP_NOZORDER;
  }
  // The two client flags are results worked out at the end, so incoming values are stripped. Left
  // in, they could make the default procedure skip WM_SIZE or WM_MOVE.
  WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags & ~(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE)};
  // The handler may rewrite `wp`, so from here on the request is read from `wp` and not from the
  // arguments.
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  // `w` keeps the structure alive but not the window, so the handle is checked again after
  // messages that could have destroyed it.
  if (!IsWindow(hwnd)) return FALSE;

  RECT oldWindow, oldClient, newWindow;
  DWORD style, exStyle;
  {
    TreeGuard lock(TreeLock());
    oldWindow = w->window, oldClient = w->client;
    style = w->style, exStyle = w->exStyle;
  }
  newWindow = oldWindow;
  // Shifting by the difference moves all four edges and keeps the size: {10,10,110,60} with x = 30
  // and y = 10 becomes {30,10,130,60}.
  if (!(wp.flags & SWP_NOMOVE)) newWindow = offsetRect(newWindow, wp.x - oldWindow.left, wp.y - oldWindow.top);
  if (!(wp.flags & SWP_NOSIZE)) {
    // Negative sizes are clamped to zero so the rectangle never turns inside out.
    newWindow.right = newWindow.left + std::max(wp.cx, 0);
    newWindow.bottom = newWindow.top + std::max(wp.cy, 0);
  }
  const bool sized = newWindow.Width() != oldWindow.Width() || newWindow.Height() != oldWindow.Height();
  const bool moved = newWindow.left != oldWindow.left || newWindow.top != oldWindow.top;
  // Without a size or frame change the client area simply travels with the window, and
  // WM_NCCALCSIZE is not needed.
  RECT newClient = offsetRect(oldClient, newWindow.left - oldWindow.left, newWindow.top - oldWindow.top);
  if (sized || (wp.flags & SWP_FRAMECHANGED)) {
    // The first rectangle goes in as the new window rectangle and comes back as the new client
    // rectangle, both in the parent's client coordinates.
    NCCALCSIZE_PARAMS p{{newWindow, oldWindow, oldClient}, &wp};
    SendMessageA(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
    newClient = p.rgrc[0];
  }
  if (!IsWindow(hwnd)) return FALSE;

  bool activate = false;
  {
    TreeGuard lock(TreeLock());
    const bool top = IsTopLevel(*w);
    // This covers the ancestors too: a child with WS_VISIBLE inside a hidden parent counts as not
    // visible and causes no painting. It must be read before the style bits change below.
    const bool wasVisible = IsVisibleChain(*w);
    const RECT oldOnParent = w->window;
    w->window = newWindow;
    w->client = newClient;
    if (!(wp.flags & SWP_NOZORDER)) {
      HWND after = wp.hwndInsertAfter;
      // Only these two special handles alter the topmost bit. It has to be settled before
      // InsertChild, which is told which band the window belongs to.
      if (top && after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (top && after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      if (auto p = FindWnd(w->parent)) {
        auto& v = p->children;
        const bool topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
        InsertChild(*p, hwnd, after, topmost);
        // Owned windows stay above their owner, in their order.
        if (top) {
          // Collected first because the loop below reorders `v`. Only windows owned directly by
          // this one are moved.
          std::vector<HWND> owned;
          for (HWND h : v)
            if (auto o = FindWnd(h); o && o->owner == hwnd) owned.push_back(h);
          for (auto it = owned.begin(); it != owned.end(); ++it) {
            const auto self = std::find(v.begin(), v.end(), hwnd);
            const auto at = std::find(v.begin(), v.end(), *it);
            // The list runs topmost first, so a larger index means lower. An owned window below
            // its owner is reinserted just above it: with B and C owned by O, [A,O,B,C] becomes
            // [A,B,O,C] and then [A,B,C,O].
            if (at > self) {
              const bool ownedTopmost = (FindWnd(*it)->exStyle & WS_EX_TOPMOST) != 0;
              if (!ownedTopmost && topmost) continue;  // a topmost owner keeps the topmost band
              v.erase(at);
              // The owner is searched for again because the erase invalidated the earlier
              // iterators.
              v.insert(std::find(v.begin(), v.end(), hwnd), *it);
            }
          }
        }
      }
    }
    if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    if (top && sized) w->surface = std::make_shared<Surface>(newWindow.Width(), newWindow.Height());
    const bool nowVisible = IsVisibleChain(*w);
    const bool redraw = !(wp.flags & SWP_NOREDRAW);
    if (nowVisible && redraw) {
      if (keepsPixels(*w, wasVisible, sized, moved, wp.flags, oldWindow, oldClient, newWindow, newClient)) {
        // Only the newly gained strip needs painting: growing from 100 by 50 to 120 by 50 leaves
        // {100,0,120,50}. Shrinking leaves an empty region, and just the frame is marked.
        InvalidatePart(w, Region(RECT{0, 0, newClient.Width(), newClient.Height()})
                              .Subtract(Region(RECT{0, 0, oldClient.Width(), oldClient.Height()})));
      } else if (!wasVisible || sized || (top && sized) || (!top && moved)) {
        // A top-level window that merely moved does not get here, because its surface moves with
        // it and keeps its pixels.
        InvalidateWhole(w, true);
      } else if (wp.flags & SWP_FRAMECHANGED) {
        w->frameDirty = true;
        if (newClient.Width() != oldClient.Width() || newClient.Height() != oldClient.Height())
          InvalidateWhole(w, false);
      }
    }
    if (wasVisible && redraw && (!nowVisible || moved || sized)) {
      // A hidden window uncovers all of its old rectangle, a moved one only what it no longer
      // covers: going from {0,0,50,50} to {20,0,70,50} exposes {0,0,20,50}.
      const Region exposed = nowVisible ? Region(oldOnParent).Subtract(Region(newWindow)) : Region(oldOnParent);
      for (const RECT& r : exposed.Rects()) exposeParent(*w, r);
    }
    // Testing both states means the display also hears about a window that has just been hidden.
    if (top && (wasVisible || nowVisible)) {
      NoteSurfaceChange(*w, RECT{0, 0, newWindow.Width(), newWindow.Height()});
      DisplayWindowChanged(hwnd);
    }
    // Pending painting is dropped for a window that cannot be seen. Showing it again invalidates
    // it whole, unless SWP_NOREDRAW is given.
    if (!nowVisible) w->update = Region(), w->frameDirty = false, w->erase = false;
    // A plain move or resize with SWP_NOZORDER never activates; it takes showing the window or a
    // z-order request.
    activate = top && !(wp.flags & SWP_NOACTIVATE) && nowVisible && !(style & WS_CHILD) &&
               ((wp.flags & SWP_SHOWWINDOW) || !(wp.flags & SWP_NOZORDER));
    if (newClient.Width() == oldClient.Width() && newClient.Height() == oldClient.Height())
      wp.flags |= SWP_NOCLIENTSIZE;
    if (newClient.left == oldClient.left && newClient.top == oldClient.top) wp.flags |= SWP_NOCLIENTMOVE;
    // The final geometry replaces the request, so handlers of WM_WINDOWPOSCHANGED see true values
    // even under SWP_NOMOVE or SWP_NOSIZE.
    wp.x = newWindow.left, wp.y = newWindow.top, wp.cx = newWindow.Width(), wp.cy = newWindow.Height();
  }
  (void)exStyle;
  SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if (wp.flags & SWP_HIDEWINDOW) {
    ActivateOtherWindow(hwnd);
    // A hidden window keeps no focus or capture.
    const HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  if (activate) SetActiveOnShow(hwnd);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// SWP_NOACTIVATE is left out, so a visible top-level window is activated as well as raised.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// Stored rectangles are relative to the parent, so they are translated to the screen. The desktop
// has no parent and its rectangle is used as it stands.
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w || !rect) return FALSE;
  *rect = w == DesktopWnd() ? w->window : WindowRectOnScreen(*w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w || !rect) return FALSE;
  *rect = {0, 0, w->client.Width(), w->client.Height()};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w || !pt) return FALSE;
  const POINT o = w == DesktopWnd() ? POINT{0, 0} : ClientOriginOnScreen(*w);
  pt->x += o.x, pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w || !pt) return FALSE;
  const POINT o = w == DesktopWnd() ? POINT{0, 0} : ClientOriginOnScreen(*w);
  pt->x -= o.x, pt->y -= o.y;
  return TRUE;
}

// Null or the desktop stands for screen coordinates. With client origins {100,50} and {30,20} the
// offset is {70,30}, so {5,5} becomes {75,35}. A result of 0 can mean either an unknown window or
// a zero offset.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  TreeGuard lock(TreeLock());
  POINT a{0, 0}, b{0, 0};
  if (from && from != DesktopHandle()) {
    auto w = FindWnd(from);
    if (!w) return 0;
    a = ClientOriginOnScreen(*w);
  }
  if (to && to != DesktopHandle()) {
    auto w = FindWnd(to);
    if (!w) return 0;
    b = ClientOriginOnScreen(*w);
  }
  const LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) points[i].x += dx, points[i].y += dy;
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// Grows a client rectangle into the window rectangle around it: insets of 8, 31, 8 and 8 turn
// {0,0,300,200} into {-8,-31,308,208}. A menu counts as a single row.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  const RECT inset = FrameInsets(style, exStyle);
  rect->left -= inset.left;
  rect->top -= inset.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  rect->right += inset.right;
  rect->bottom += inset.bottom;
  return TRUE;
}

BOOL IsWindowVisible(HWND hwnd) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  return w && IsVisibleChain(*w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_STYLE) & WS_MINIMIZE) ? TRUE : FALSE; }
BOOL IsZoomed(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_STYLE) & WS_MAXIMIZE) ? TRUE : FALSE; }

// Documents of a document client get the first chance to handle the command. Otherwise the result
// is whether the window's own WS_VISIBLE bit was set beforehand, whatever its parents' state.
BOOL ShowWindow(HWND hwnd, int cmd) {
  if (BOOL mdi = FALSE; MdiShowWindow(hwnd, cmd, &mdi)) return mdi;
  std::shared_ptr<Wnd> w;
  bool wasVisible, child;
  DWORD style;
  {
    TreeGuard lock(TreeLock());
    w = FindWnd(hwnd);
    if (!w || w == DesktopWnd() || w->destroyed || IsMessageOnly(*w)) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = (w->style & WS_CHILD) != 0;
    style = w->style;
  }
  auto setState = [&](DWORD add, DWORD remove) {
    TreeGuard lock(TreeLock());
    // The restore rectangle is saved only when leaving the normal state, and before the style
    // changes. Going from minimised to maximised therefore keeps the original one instead of
    // recording the minimised position.
    if ((w->style & (WS_MINIMIZE | WS_MAXIMIZE)) == 0) w->normal = w->window;
    w->style = (w->style & ~remove) | add;
  };
  auto show = [&](UINT flags) {
    // WM_SHOWWINDOW is sent only on a real change from hidden to shown, and its handler may
    // destroy the window.
    if (!wasVisible) SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!IsWindow(hwnd)) return;
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags | SWP_SHOWWINDOW | (child ? SWP_NOZORDER | SWP_NOACTIVATE : 0));
  };
  switch (cmd) {
    case SW_HIDE:
      if (!wasVisible) return FALSE;
      SendMessageA(hwnd, WM_SHOWWINDOW, FALSE, 0);
      if (IsWindow(hwnd))
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: {
      // An already minimised window is only shown, which leaves its saved restore rectangle alone.
      if (style & WS_MINIMIZE) {
        show(SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
        return wasVisible;
      }
      setState(WS_MINIMIZE, WS_MAXIMIZE);
      show(SWP_FRAMECHANGED | SWP_NOACTIVATE);
      // The minimised window is parked far outside the screen and keeps WS_VISIBLE, so it still
      // counts as visible.
      SetWindowPos(hwnd, nullptr, -32000, -32000, GetSystemMetrics(SM_CXMINIMIZED), GetSystemMetrics(SM_CYMINIMIZED),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      if (GetActiveWindow() == hwnd || IsChild(hwnd, GetFocus())) SetFocus(nullptr);
      return wasVisible;
    }
    case SW_SHOWMAXIMIZED: {
      MINMAXINFO mmi{};
      if (!(style & WS_MAXIMIZE)) setState(WS_MAXIMIZE, WS_MINIMIZE);
      fillMinMax(hwnd, &mmi);
      show(SWP_NOSIZE | SWP_NOMOVE);
      RECT mon{};
      {
        TreeGuard lock(TreeLock());
        MONITORINFO mi;
        // The monitor is found from the restore rectangle, because a window coming from the
        // minimised state currently stands at -32000.
        GetMonitorInfo(MonitorFromRect(&w->normal, MONITOR_DEFAULTTOPRIMARY), &mi);
        mon = mi.rcWork;
      }
      SetWindowPos(hwnd, nullptr, mon.left + mmi.ptMaxPosition.x, mon.top + mmi.ptMaxPosition.y, mmi.ptMaxSize.x,
                   mmi.ptMaxSize.y, SWP_NOZORDER | SWP_FRAMECHANGED);
      return wasVisible;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
    case SW_SHOWNOACTIVATE: {
      const UINT act = cmd == SW_SHOWNOACTIVATE ? SWP_NOACTIVATE : 0;
      if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        RECT normal;
        {
          TreeGuard lock(TreeLock());
          // The state bits go before the window is shown and resized, so handlers of those
          // messages already see a restored window.
          w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
          normal = w->normal;
        }
        show(SWP_NOSIZE | SWP_NOMOVE | act);
        SetWindowPos(hwnd, nullptr, normal.left, normal.top, normal.Width(), normal.Height(),
                     SWP_NOZORDER | SWP_FRAMECHANGED | act);
      } else {
        show(SWP_NOSIZE | SWP_NOMOVE | act);
      }
      return wasVisible;
    }
    case SW_SHOWNA: show(SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER); return wasVisible;
    case SW_SHOW:
    // Unknown commands are treated like SW_SHOW, which leaves a minimised or maximised window in
    // that state.
    default: show(SWP_NOSIZE | SWP_NOMOVE); return wasVisible;
  }
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* p) {
  if (!p) return FALSE;
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w || w == DesktopWnd()) return FALSE;
  const bool minimized = (w->style & WS_MINIMIZE) != 0, maximized = (w->style & WS_MAXIMIZE) != 0;
  p->flags = 0;
  // Visibility is tested first, so a hidden window reports SW_HIDE even when it is also minimised
  // or maximised.
  p->showCmd = !(w->style & WS_VISIBLE) ? SW_HIDE
               : minimized              ? SW_SHOWMINIMIZED
               : maximized              ? SW_SHOWMAXIMIZED
                                        : SW_SHOWNORMAL;
  p->ptMinPosition = minimized ? POINT{w->window.left, w->window.top} : POINT{-1, -1};
  p->ptMaxPosition = maximized ? POINT{w->window.left, w->window.top} : POINT{-1, -1};
  p->rcNormalPosition = (minimized || maximized) ? w->normal : w->window;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* p) {
  if (!p) return FALSE;
  bool restored;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w || w == DesktopWnd()) return FALSE;
    restored = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
    // A minimised or maximised window only has its restore rectangle replaced here and takes it up
    // when it is next restored.
    w->normal = p->rcNormalPosition;
  }
  const RECT& r = p->rcNormalPosition;
  // This must come before ShowWindow, which copies the current rectangle into `normal` when it
  // minimises or maximises a window in the normal state.
  if (restored) SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd, static_cast<int>(p->showCmd));
  return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing changes, so no WM_ENABLE is sent: enabling an enabled window returns FALSE at once.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  if (!enable) {
    // Focus and capture are taken away before WM_ENABLE arrives, so the handler already finds the
    // window without them.
    const HWND focus = GetFocus();
    if (focus == hwnd || IsChild(hwnd, focus)) SetFocus(nullptr);
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND WindowFromPoint(POINT screen) { return WindowAtPoint(screen, true, nullptr); }

// Looks at immediate children only and sends no messages, so the lock can be held throughout.
// Child rectangles are already in the parent's client coordinates and need no translation.
HWND ChildWindowFromPointEx(HWND parent, POINT client, UINT flags) {
  TreeGuard lock(TreeLock());
  auto p = FindWnd(parent);
  if (!p) return nullptr;
  if (client.x < 0 || client.y < 0 || client.x >= p->client.Width() || client.y >= p->client.Height()) return nullptr;
  for (HWND h : p->children) {
    auto c = FindWnd(h);
    if (!c) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !(c->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (c->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (c->exStyle & WS_EX_TRANSPARENT)) continue;
    if (!PointInRect(c->window, client)) continue;
    if (c->shape && !c->shape->Contains(client.x - c->window.left, client.y - c->window.top)) continue;
    return h;
  }
  return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT client) { return ChildWindowFromPointEx(parent, client, CWP_ALL); }

int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw) {
  std::optional<Region> shape;
  if (rgn) {
    auto r = FindRegion(rgn);
    if (!r) return 0;
    // The region is copied here, since the handle is deleted below. On either early return the
    // handle is not deleted and stays with the caller.
    shape = r->region;
  }
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w) return 0;
    // The window owns the region from now on.
    if (rgn) DeleteObject(rgn);
    if (redraw) {
      // What the old shape showed and the new one does not belongs to the
      // parent again.
      const Region before = w->shape ? *w->shape : Region(RECT{0, 0, w->window.Width(), w->window.Height()});
      const Region after = shape ? *shape : Region(RECT{0, 0, w->window.Width(), w->window.Height()});
      // Shapes are in window coordinates while exposeParent expects the parent's client
      // coordinates, hence the offset.
      for (const RECT& r : before.Subtract(after).Offsetted(w->window.left, w->window.top).Rects()) exposeParent(*w, r);
    }
    w->shape = shape;
    if (IsTopLevel(*w)) {
      NoteSurfaceChange(*w, RECT{0, 0, w->window.Width(), w->window.Height()});
      DisplayWindowChanged(hwnd);
    }
  }
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | (redraw ? 0 : SWP_NOREDRAW));
  if (redraw) {
    TreeGuard lock(TreeLock());
    // The call above changes no geometry and so invalidates nothing by itself. The window is
    // looked up again because handlers may have destroyed it.
    if (auto w = FindWnd(hwnd); w && IsVisibleChain(*w)) InvalidateWhole(w, true);
  }
  return 1;
}

int GetWindowRgn(HWND hwnd, HRGN rgn) {
  auto target = FindRegion(rgn);
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  // A window without a shape also answers ERROR, and the caller's region is then left unchanged.
  if (!w || !target || !w->shape) return ERROR;
  target->region = *w->shape;
  return RegionKind(target->region);
}

}  // namespace win
