// The document client of a frame: which document is active, maximising,
// minimising and restoring documents inside the client, the frame's caption
// while one is maximised, and the scroll ranges over the documents.
#include "platform/win/Mdi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/win/Input.h"
#include "platform/win/Kernel.h"
#include "platform/win/MessageIds.h"
#include "platform/win/Metrics.h"
#include "platform/win/ScrollBars.h"
#include "platform/win/Styles.h"
#include "platform/win/WindowInternal.h"

namespace win {
namespace {

// Pixels one arrow step of the client's bars scrolls the documents.
constexpr int kLineStep = 8;

struct ClientState {
  HWND active{};
  // The active document fills the client.
  bool maximized = false;
  // The frame's own caption, without the maximised document's name.
  bool titleKnown = false;
  std::u16string frameTitle;
  // Where a document stood before it was maximised or minimised (client
  // coordinates).
  std::map<uintptr_t, RECT> normal;
  // Documents are being moved by a scroll: their moves do not reset the
  // ranges.
  bool scrolling = false;
  bool updatingScroll = false;
};

std::mutex& stateLock() {
  static std::mutex m;
  return m;
}

std::map<uintptr_t, ClientState>& states() {
  static std::map<uintptr_t, ClientState> s;
  return s;
}

// Runs f on the client's state under the lock; f must not send messages.
template <class F>
auto withState(HWND client, F f) -> decltype(f(std::declval<ClientState&>())) {
  std::lock_guard<std::mutex> lock(stateLock());
  return f(states()[HandleToValue(client)]);
}

bool hasState(HWND client) {
  std::lock_guard<std::mutex> lock(stateLock());
  return states().count(HandleToValue(client)) != 0;
}

bool isClient(HWND hwnd) {
  char name[16] = {};
  return hwnd && GetClassNameA(hwnd, name, sizeof name) > 0 && std::strcmp(name, "MDICLIENT") == 0;
}

RECT rectInClient(HWND client, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
  MapWindowPoints(nullptr, client, p, 2);
  return RECT{p[0].x, p[0].y, p[1].x, p[1].y};
}

std::vector<HWND> documents(HWND client) {
  std::vector<HWND> out;
  for (HWND h = GetWindow(client, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
    if (IsWindow(h)) out.push_back(h);
  return out;
}

// The frame's caption names the maximised document after its own text.
void showFrameTitle(HWND client) {
  const HWND frame = GetParent(client);
  if (!frame) return;
  const std::u16string current = InternalGetWindowText(frame);
  const auto [title, shown] = withState(client, [&](ClientState& s) {
    if (!s.titleKnown) {
      s.frameTitle = current;
      s.titleKnown = true;
    }
    return std::make_pair(s.frameTitle, s.maximized ? s.active : HWND{});
  });
  std::u16string text = title;
  if (shown && IsWindow(shown)) text += u" - [" + InternalGetWindowText(shown) + u"]";
  if (text != current) DefWindowProcW(frame, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void updateScroll(HWND client) {
  if (!IsWindow(client)) return;
  const bool skip = withState(client, [](ClientState& s) {
    if (s.scrolling || s.updatingScroll) return true;
    s.updatingScroll = true;
    return false;
  });
  if (skip) return;
  const bool maximized = withState(client, [](ClientState& s) { return s.maximized; });
  // Twice: a bar that comes or goes changes the other axis' page.
  for (int pass = 0; pass < 2; ++pass) {
    RECT rc{};
    GetClientRect(client, &rc);
    RECT u = rc;
    if (!maximized)
      for (HWND h : documents(client)) {
        if (!(detail::StyleOf(h) & WS_VISIBLE)) continue;
        const RECT r = rectInClient(client, h);
        u = {std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
             std::max(u.bottom, r.bottom)};
      }
    SCROLLINFO h;
    h.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    h.nMin = u.left;
    h.nMax = u.right - 1;
    h.nPage = static_cast<UINT>(rc.right);
    h.nPos = 0;
    SetScrollInfo(client, SB_HORZ, &h, TRUE);
    SCROLLINFO v = h;
    v.nMin = u.top;
    v.nMax = u.bottom - 1;
    v.nPage = static_cast<UINT>(rc.bottom);
    SetScrollInfo(client, SB_VERT, &v, TRUE);
  }
  withState(client, [](ClientState& s) { s.updatingScroll = false; });
}

void placeMaximized(HWND client, HWND child) {
  RECT r{};
  GetClientRect(client, &r);
  AdjustWindowRectEx(&r, detail::StyleOf(child), FALSE, static_cast<DWORD>(GetWindowLongA(child, GWL_EXSTYLE)));
  SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void rememberNormal(HWND client, HWND child) {
  if (detail::StyleOf(child) & (WS_MAXIMIZE | WS_MINIMIZE)) return;
  const RECT r = rectInClient(client, child);
  withState(client, [&](ClientState& s) { s.normal[HandleToValue(child)] = r; });
}

void restore(HWND client, HWND child) {
  const DWORD style = detail::StyleOf(child);
  if (!(style & (WS_MAXIMIZE | WS_MINIMIZE))) return;
  const bool wasMax = (style & WS_MAXIMIZE) != 0;
  RECT n = rectInClient(client, child);
  withState(client, [&](ClientState& s) {
    if (auto it = s.normal.find(HandleToValue(child)); it != s.normal.end()) n = it->second;
    if (wasMax && s.active == child) s.maximized = false;
  });
  SetWindowLongA(child, GWL_STYLE, static_cast<LONG_PTR>(style & ~(WS_MAXIMIZE | WS_MINIMIZE)));
  SetWindowPos(child, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (wasMax) showFrameTitle(client);
  updateScroll(client);
}

void activate(HWND client, HWND child);

void maximize(HWND client, HWND child) {
  if (!IsWindow(child) || GetParent(child) != client) return;
  const auto [old, oldMax] = withState(client, [](ClientState& s) { return std::make_pair(s.active, s.maximized); });
  if (old && old != child && oldMax && IsWindow(old)) restore(client, old);
  if (old != child) activate(client, child);
  rememberNormal(client, child);
  const DWORD style = detail::StyleOf(child);
  withState(client, [&](ClientState& s) {
    if (s.active == child) s.maximized = true;
  });
  SetWindowLongA(child, GWL_STYLE, static_cast<LONG_PTR>((style | WS_MAXIMIZE) & ~WS_MINIMIZE));
  placeMaximized(client, child);
  updateScroll(client);
  showFrameTitle(client);
}

void minimize(HWND client, HWND child) {
  const DWORD style = detail::StyleOf(child);
  if (style & WS_MINIMIZE) return;
  rememberNormal(client, child);
  const bool wasMax = (style & WS_MAXIMIZE) != 0;
  withState(client, [&](ClientState& s) {
    if (wasMax && s.active == child) s.maximized = false;
  });
  int index = 0;
  for (HWND h : documents(client))
    if (h != child && (detail::StyleOf(h) & WS_MINIMIZE) && (detail::StyleOf(h) & WS_VISIBLE)) ++index;
  SetWindowLongA(child, GWL_STYLE, static_cast<LONG_PTR>((style | WS_MINIMIZE) & ~WS_MAXIMIZE));
  RECT rc{};
  GetClientRect(client, &rc);
  const int w = GetSystemMetrics(SM_CXMINIMIZED), h = GetSystemMetrics(SM_CYMINIMIZED);
  SetWindowPos(child, nullptr, rc.left + index * w, rc.bottom - h, w, h,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (wasMax) showFrameTitle(client);
  updateScroll(client);
}

void activate(HWND client, HWND child) {
  if (child && (!IsWindow(child) || GetParent(child) != client)) return;
  const auto [old, oldMax] = withState(client, [](ClientState& s) { return std::make_pair(s.active, s.maximized); });
  if (old == child) {
    if (child) SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return;
  }
  // The maximised state goes over to the document activated.
  const bool carry = oldMax && old && child && IsWindow(old);
  if (carry) restore(client, old);
  const WPARAM from = reinterpret_cast<WPARAM>(IsWindow(old) ? old : nullptr);
  const LPARAM to = reinterpret_cast<LPARAM>(child);
  if (old && IsWindow(old)) {
    SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageA(old, WM_MDIACTIVATE, from, to);
  }
  withState(client, [&](ClientState& s) {
    s.active = child;
    if (!child) s.maximized = false;
  });
  if (!child) return;
  SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessageA(child, WM_NCACTIVATE, TRUE, 0);
  SendMessageA(child, WM_MDIACTIVATE, from, to);
  SendMessageA(child, WM_CHILDACTIVATE, 0, 0);
  if (carry) maximize(client, child);
  const HWND frame = GetAncestor(client, GA_ROOT);
  const HWND focus = GetFocus();
  if (GetActiveWindow() == frame && focus != child && !IsChild(child, focus)) SetFocus(child);
}

// A document is going: the next one in line becomes active, maximised when
// the one going was.
void documentGone(HWND client, HWND child) {
  const auto [wasActive, wasMax] = withState(client, [&](ClientState& s) {
    s.normal.erase(HandleToValue(child));
    const bool active = s.active == child;
    const bool max = active && s.maximized;
    if (active) {
      s.active = nullptr;
      s.maximized = false;
    }
    return std::make_pair(active, max);
  });
  if (!wasActive) {
    updateScroll(client);
    return;
  }
  if (wasMax) showFrameTitle(client);
  HWND next{};
  for (HWND h : documents(client))
    if (h != child && (detail::StyleOf(h) & WS_VISIBLE)) {
      next = h;
      break;
    }
  if (next) {
    activate(client, next);
    if (wasMax) maximize(client, next);
  } else {
    // No document is active any more: the one going hears it last.
    SendMessageA(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
  }
  updateScroll(client);
}

void scroll(HWND client, int bar, WPARAM wParam) {
  const WORD code = LOWORD(wParam);
  if (code == SB_ENDSCROLL) {
    updateScroll(client);
    return;
  }
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  if (!GetScrollInfo(client, bar, &si)) return;
  const int last = si.nMax - std::max(static_cast<int>(si.nPage) - 1, 0);
  int pos = si.nPos;
  switch (code) {
    case SB_LINEUP: pos -= kLineStep; break;
    case SB_LINEDOWN: pos += kLineStep; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = static_cast<int16_t>(HIWORD(wParam)); break;
    case SB_TOP: pos = si.nMin; break;
    case SB_BOTTOM: pos = last; break;
    default: return;
  }
  pos = std::clamp(pos, si.nMin, std::max(si.nMin, last));
  const int delta = pos - si.nPos;
  if (delta == 0) return;
  withState(client, [](ClientState& s) { s.scrolling = true; });
  for (HWND h : documents(client)) {
    const RECT r = rectInClient(client, h);
    SetWindowPos(h, nullptr, r.left - (bar == SB_HORZ ? delta : 0), r.top - (bar == SB_VERT ? delta : 0), 0, 0,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
  }
  withState(client, [&](ClientState& s) {
    s.scrolling = false;
    // The remembered places scroll with the documents.
    for (auto& [handle, r] : s.normal) {
      if (bar == SB_HORZ)
        r.left -= delta, r.right -= delta;
      else
        r.top -= delta, r.bottom -= delta;
    }
  });
  SetScrollPos(client, bar, pos, TRUE);
}

LRESULT clientProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: withState(hwnd, [](ClientState&) {}); return 0;
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> lock(stateLock());
      states().erase(HandleToValue(hwnd));
      return 0;
    }
    case WM_MDIACTIVATE: activate(hwnd, reinterpret_cast<HWND>(wParam)); return 0;
    case WM_MDIGETACTIVE: {
      const auto [active, max] = withState(hwnd, [](ClientState& s) { return std::make_pair(s.active, s.maximized); });
      if (lParam) *reinterpret_cast<BOOL*>(lParam) = max ? TRUE : FALSE;
      return reinterpret_cast<LRESULT>(IsWindow(active) ? active : nullptr);
    }
    case WM_MDIMAXIMIZE: maximize(hwnd, reinterpret_cast<HWND>(wParam)); return 0;
    case WM_MDIRESTORE: {
      const HWND child = reinterpret_cast<HWND>(wParam);
      if (IsWindow(child) && GetParent(child) == hwnd) restore(hwnd, child);
      return 0;
    }
    case WM_MDIDESTROY: {
      const HWND child = reinterpret_cast<HWND>(wParam);
      if (IsWindow(child) && GetParent(child) == hwnd) DestroyWindow(child);
      return 0;
    }
    case WM_PARENTNOTIFY:
      if (LOWORD(wParam) == WM_DESTROY) documentGone(hwnd, ValueToHandle<HWND>(static_cast<uintptr_t>(lParam)));
      return 0;
    case WM_SIZE: {
      const auto [active, max] = withState(hwnd, [](ClientState& s) { return std::make_pair(s.active, s.maximized); });
      if (max && IsWindow(active)) placeMaximized(hwnd, active);
      updateScroll(hwnd);
      return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: scroll(hwnd, msg == WM_HSCROLL ? SB_HORZ : SB_VERT, wParam); return 0;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

void RegisterMdiClientClass() {
  WNDCLASSA existing;
  if (GetClassInfoA(nullptr, "MDICLIENT", &existing)) return;
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &clientProc;
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_APPWORKSPACE + 1));
  wc.lpszClassName = "MDICLIENT";
  RegisterClassA(&wc);
}

HWND MdiClientOf(HWND child) {
  if (!(GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_MDICHILD)) return nullptr;
  const HWND parent = GetParent(child);
  return isClient(parent) ? parent : nullptr;
}

namespace {

LRESULT defProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode) {
  return unicode ? DefWindowProcW(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT defFrameProc(HWND frame, HWND client, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode) {
  if (!client || !hasState(client)) return defProc(frame, msg, wParam, lParam, unicode);
  switch (msg) {
    case WM_SETTEXT: {
      std::u16string text;
      if (lParam)
        text = unicode ? std::u16string(reinterpret_cast<const WCHAR*>(lParam))
                       : detail::AnsiToWide(reinterpret_cast<const char*>(lParam));
      withState(client, [&](ClientState& s) {
        s.frameTitle = text;
        s.titleKnown = true;
      });
      DefWindowProcW(frame, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
      showFrameTitle(client);
      return TRUE;
    }
    case WM_SETFOCUS: {
      const HWND active = withState(client, [](ClientState& s) { return s.active; });
      if (IsWindow(active) && !(detail::StyleOf(active) & WS_MINIMIZE)) {
        SetFocus(active);
        return 0;
      }
      return defProc(frame, msg, wParam, lParam, unicode);
    }
    default: return defProc(frame, msg, wParam, lParam, unicode);
  }
}

LRESULT defMDIChildProc(HWND child, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode) {
  const HWND client = MdiClientOf(child);
  if (!client) return defProc(child, msg, wParam, lParam, unicode);
  switch (msg) {
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE: SendMessageA(client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child), 0); return 0;
        case SC_RESTORE: SendMessageA(client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child), 0); return 0;
        case SC_MINIMIZE: minimize(client, child); return 0;
        case SC_CLOSE: SendMessageA(child, WM_CLOSE, 0, 0); return 0;
        default: return defProc(child, msg, wParam, lParam, unicode);
      }
    case WM_MOUSEACTIVATE:
      SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
      return defProc(child, msg, wParam, lParam, unicode);
    case WM_SETTEXT: {
      const LRESULT r = defProc(child, msg, wParam, lParam, unicode);
      if (IsZoomed(child)) showFrameTitle(client);
      return r;
    }
    case WM_NCPAINT: {
      // A document's frame looks active while it is its client's active one.
      const HWND active = withState(client, [](ClientState& s) { return s.active; });
      detail::PaintDefaultFrame(child, active == child);
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      const LRESULT r = defProc(child, msg, wParam, lParam, unicode);
      updateScroll(client);
      return r;
    }
    default: return defProc(child, msg, wParam, lParam, unicode);
  }
}

}  // namespace

LRESULT DefFrameProcA(HWND frame, HWND client, UINT msg, WPARAM wParam, LPARAM lParam) {
  return defFrameProc(frame, client, msg, wParam, lParam, false);
}

LRESULT DefFrameProcW(HWND frame, HWND client, UINT msg, WPARAM wParam, LPARAM lParam) {
  return defFrameProc(frame, client, msg, wParam, lParam, true);
}

LRESULT DefFrameWindowProcW(HWND frame, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND client{};
  for (HWND h = GetWindow(frame, GW_CHILD); h && !client; h = GetWindow(h, GW_HWNDNEXT))
    if (isClient(h)) client = h;
  return defFrameProc(frame, client, msg, wParam, lParam, true);
}

LRESULT DefMDIChildProcA(HWND child, UINT msg, WPARAM wParam, LPARAM lParam) {
  return defMDIChildProc(child, msg, wParam, lParam, false);
}

LRESULT DefMDIChildProcW(HWND child, UINT msg, WPARAM wParam, LPARAM lParam) {
  return defMDIChildProc(child, msg, wParam, lParam, true);
}

HWND CreateMDIWindowW(const WCHAR* className, const WCHAR* windowName, DWORD style, int x, int y, int width, int height,
                      HWND client, HINSTANCE instance, LPARAM param) {
  if (!isClient(client)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const HWND child = CreateWindowExW(WS_EX_MDICHILD, className, windowName, (style | WS_CHILD) & ~WS_POPUP, x, y, width,
                                     height, client, nullptr, instance, reinterpret_cast<void*>(param));
  if (!child) return nullptr;
  // A document made visible becomes its client's active one, maximised
  // when made so.
  if (detail::StyleOf(child) & WS_VISIBLE) {
    SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
    if (style & WS_MAXIMIZE) SendMessageA(client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child), 0);
  }
  return child;
}

namespace detail {

void MdiActivateForClick(HWND target) {
  for (HWND h = target; h; h = GetParent(h)) {
    const HWND client = MdiClientOf(h);
    if (!client) {
      if (!(GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) return;
      continue;
    }
    const HWND active = withState(client, [](ClientState& s) { return s.active; });
    if (active != h) activate(client, h);
    return;
  }
}

bool MdiShowWindow(HWND hwnd, int cmd, BOOL* result) {
  const HWND client = MdiClientOf(hwnd);
  if (!client) return false;
  const DWORD style = detail::StyleOf(hwnd);
  const bool wasVisible = (style & WS_VISIBLE) != 0;
  switch (cmd) {
    case SW_SHOWMAXIMIZED:
      ShowWindow(hwnd, SW_SHOWNA);
      maximize(client, hwnd);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      ShowWindow(hwnd, SW_SHOWNA);
      minimize(client, hwnd);
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWDEFAULT:
      if (!(style & (WS_MAXIMIZE | WS_MINIMIZE))) return false;
      ShowWindow(hwnd, SW_SHOWNA);
      restore(client, hwnd);
      break;
    default: return false;
  }
  if (result) *result = wasVisible ? TRUE : FALSE;
  return true;
}

}  // namespace detail
}  // namespace win
