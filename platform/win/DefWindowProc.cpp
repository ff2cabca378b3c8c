// The default window procedure: what a window does with the messages its
// own procedure passes on.
#include <algorithm>
#include <cstring>

#include "platform/win/Input.h"
#include "platform/win/MessageTable.h"
#include "platform/win/Paint.h"
#include "platform/win/Sound.h"
#include "platform/win/WindowInternal.h"

namespace win {
namespace detail {
namespace {

// Looks a message up in a table of handlers and runs the one found, with a flag telling whether
// text pointers are wide or ANSI. Many handlers don't act themselves but send a further message,
// so the window's own procedure can step in at each stage: a press on the close box becomes
// WM_SYSCOMMAND, then WM_CLOSE, and that destroys the window. Input and colour choices a child
// leaves open may go to its parent or root window. Handlers that touch window records directly do
// so under the tree lock, and let go of it before they send messages.
constexpr WPARAM PRF_CHECKVISIBLE = 0x1, PRF_CLIENT = 0x4, PRF_ERASEBKGND = 0x8, PRF_CHILDREN = 0x10;

// Tests WS_CHILD first because GetParent also returns the owner of a popup, and messages must not
// climb from a popup to its owner.
HWND parentOfChild(HWND hwnd) { return (StyleOf(hwnd) & WS_CHILD) ? GetParent(hwnd) : nullptr; }

// Stores the text under the tree lock and marks a visible caption for repainting through the
// window's queue, rather than drawing it here. A window that no longer exists is ignored.
void setText(HWND hwnd, std::u16string text) {
  bool caption = false;
  bool topLevel = false;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w) return;
    w->text = std::move(text);
    topLevel = IsTopLevel(*w);
    // WS_CAPTION is made of two style bits, so both must be present; a plain non-zero test would
    // take a window with just a border for a captioned one.
    caption = (w->style & WS_CAPTION) == WS_CAPTION;
    if (caption && IsVisibleChain(*w)) {
      w->frameDirty = true;
      if (w->queue) Wake(*w->queue);
    }
  }
  // A top-level window's text is its name on the desktop too.
  if (topLevel) DisplayWindowChanged(hwnd);
}

// The size counts the terminator and the result does not: "Hello" read into a buffer of 5 gives
// "Hell" and returns 4.
LRESULT getText(HWND hwnd, WPARAM size, LPARAM buffer, bool unicode) {
  const std::u16string text = InternalGetWindowText(hwnd);
  // A size of 0 must stop here, since the size minus 1 below would wrap to a huge count.
  if (!buffer || size == 0) return 0;
  if (unicode) {
    auto* out = reinterpret_cast<WCHAR*>(buffer);
    const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
  }
  const std::string a = WideToAnsi(text);
  auto* out = reinterpret_cast<char*>(buffer);
  const size_t n = AnsiCut(a, std::min(a.size(), static_cast<size_t>(size) - 1));
  std::memcpy(out, a.data(), n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

// Opposite corners share one diagonal arrow; a hit that isn't on a sizing edge gets the plain
// arrow.
HCURSOR cursorForHit(LRESULT hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: return LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_SIZEWE));
    case HTTOP:
    case HTBOTTOM: return LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_SIZENS));
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_SIZENWSE));
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_SIZENESW));
    default: return LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
  }
}

// The handlers take the procedure's arguments and whether it was called
// as the wide-character one.
using DefHandler = LRESULT (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode);

// The creation's window name becomes the window's text.
LRESULT defNcCreate(HWND hwnd, UINT, WPARAM, LPARAM lParam, bool unicode) {
  // The flag decides which structure lParam points to; reading the name with the wrong one would
  // misjudge its character width.
  if (lParam) {
    if (unicode) {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (cs->lpszName) setText(hwnd, cs->lpszName);
    } else {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      if (cs->lpszName) setText(hwnd, AnsiToWide(cs->lpszName));
    }
  }
  // TRUE lets the creation go on; FALSE would abandon it.
  return TRUE;
}

LRESULT defNcCalcSize(HWND hwnd, UINT, WPARAM wParam, LPARAM lParam, bool) {
  if (!lParam) return 0;
  // With wParam set, the window rectangle is the first of the three in NCCALCSIZE_PARAMS;
  // otherwise lParam points straight at it. Either way it is overwritten in place with the client
  // rectangle.
  RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
  *r = DefaultClientRect(StyleOf(hwnd), ExStyleOf(hwnd), *r);
  return 0;
}

LRESULT defNcHitTest(HWND hwnd, UINT, WPARAM, LPARAM lParam, bool) {
  return DefaultHitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
}

LRESULT defNcPaint(HWND hwnd, UINT, WPARAM, LPARAM, bool) {
  const HWND top = GetAncestor(hwnd, GA_ROOT);
  // A child's frame is drawn as active whatever window is active; other windows look active just
  // while their root is the active window.
  PaintDefaultFrame(hwnd, (StyleOf(hwnd) & WS_CHILD) ? true : GetActiveWindow() == top);
  return 0;
}

LRESULT defNcActivate(HWND hwnd, UINT, WPARAM wParam, LPARAM, bool) {
  if (IsWindowVisible(hwnd)) PaintDefaultFrame(hwnd, wParam != 0);
  // TRUE agrees to the change of activation, even when the window is hidden and nothing was
  // painted.
  return TRUE;
}

// A press on a caption box: the command it stands for once released over it.
void pressCaptionBox(HWND hwnd, LRESULT hit, LPARAM lParam) {
  // The greyed box of a pair whose style leaves it out does nothing.
  const DWORD style = StyleOf(hwnd);
  if ((hit == HTMINBUTTON && !(style & WS_MINIMIZEBOX)) || (hit == HTMAXBUTTON && !(style & WS_MAXIMIZEBOX))) return;
  // Tracking that ends without a confirmed press sends no command.
  if (!TrackCaptionButton(hwnd, hit)) return;
  WPARAM cmd = SC_CLOSE;
  if (hit == HTMINBUTTON) cmd = SC_MINIMIZE;
  if (hit == HTMAXBUTTON) cmd = IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE;
  SendMessageA(hwnd, WM_SYSCOMMAND, cmd, lParam);
}

LRESULT defNcLButtonDown(HWND hwnd, UINT, WPARAM wParam, LPARAM lParam, bool) {
  const LRESULT hit = static_cast<LRESULT>(wParam);
  if (hit == HTCAPTION) {
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
  } else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
    // The low bits of the command name the edge, counted from 1: HTLEFT (10) gives 1, HTTOP (12)
    // gives 3 and HTBOTTOMRIGHT (17) gives 8.
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(hit - HTLEFT + 1), lParam);
  } else if (hit == HTVSCROLL || hit == HTHSCROLL) {
    TrackScrollBar(hwnd, hit == HTVSCROLL ? SB_VERT : SB_HORZ, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  } else if (hit == HTCLOSE || hit == HTMINBUTTON || hit == HTMAXBUTTON) {
    pressCaptionBox(hwnd, hit, lParam);
  }
  return 0;
}

LRESULT defNcLButtonDblClk(HWND hwnd, UINT, WPARAM wParam, LPARAM lParam, bool) {
  if (wParam == static_cast<WPARAM>(HTCAPTION) && (StyleOf(hwnd) & WS_MAXIMIZEBOX))
    SendMessageA(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
  return 0;
}

LRESULT defSysCommand(HWND hwnd, UINT, WPARAM wParam, LPARAM lParam, bool) {
  // The low four bits carry a hit or edge and are masked off to find the command: 0xF012, a move
  // by the caption, matches SC_MOVE (0xF010). The move and size loop gets the unmasked value, as
  // it would otherwise lose the edge.
  switch (wParam & 0xFFF0) {
    case SC_MOVE:
    case SC_SIZE: RunMoveSizeLoop(hwnd, wParam, lParam); break;
    case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
    case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
    case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
    case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); break;
    default: break;
  }
  return 0;
}

// Closing means destroying unless the window's procedure handles WM_CLOSE itself, for instance to
// ask about unsaved work.
LRESULT defClose(HWND hwnd, UINT, WPARAM, LPARAM, bool) {
  DestroyWindow(hwnd);
  return 0;
}

LRESULT defEraseBackground(HWND hwnd, UINT, WPARAM wParam, LPARAM, bool) {
  // The answer tells the sender whether the background was erased; 0 leaves that still to be done.
  return EraseWithClassBrush(hwnd, reinterpret_cast<HDC>(wParam)) ? 1 : 0;
}

// A null pointer clears the text.
LRESULT defSetText(HWND hwnd, UINT, WPARAM, LPARAM lParam, bool unicode) {
  if (unicode) {
    setText(hwnd, lParam ? std::u16string(reinterpret_cast<const WCHAR*>(lParam)) : std::u16string());
  } else {
    setText(hwnd, lParam ? AnsiToWide(reinterpret_cast<const char*>(lParam)) : std::u16string());
  }
  return TRUE;
}

LRESULT defGetText(HWND hwnd, UINT, WPARAM wParam, LPARAM lParam, bool unicode) {
  return getText(hwnd, wParam, lParam, unicode);
}

LRESULT defGetTextLength(HWND hwnd, UINT, WPARAM, LPARAM, bool unicode) {
  const std::u16string text = InternalGetWindowText(hwnd);
  // The ANSI length is taken after conversion, as one UTF-16 unit may become more than one byte.
  // Neither length includes the terminator, so a buffer for the text needs one more.
  return static_cast<LRESULT>(unicode ? text.size() : WideToAnsi(text).size());
}

// A child's parent chooses first; then the hit: a beep for a press
// outside anything, the class cursor in the client area, a sizing arrow
// on the frame.
LRESULT defSetCursor(HWND hwnd, UINT, WPARAM wParam, LPARAM lParam, bool) {
  // Hit codes can be negative: HTERROR is -2 and arrives as 0xFFFE in the low word. Without the
  // signed cast it would read as 65534 and miss the test below.
  const LRESULT hit = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
  if (HWND parent = parentOfChild(hwnd)) {
    // A parent that also falls back on this default asks its own parent in turn, so the outermost
    // one in a chain of children gets the first choice.
    if (SendMessageA(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
  }
  if (hit == HTERROR) {
    const UINT mouseMsg = HIWORD(static_cast<uintptr_t>(lParam));
    if (mouseMsg == WM_LBUTTONDOWN || mouseMsg == WM_RBUTTONDOWN || mouseMsg == WM_MBUTTONDOWN) MessageBeep(0);
    return FALSE;
  }
  if (hit == HTCLIENT) {
    // A class without a cursor leaves the current one alone and returns FALSE, so a window can set
    // its own.
    const HCURSOR c = ValueToHandle<HCURSOR>(GetClassLongPtrA(hwnd, GCLP_HCURSOR));
    if (c) SetCursor(c);
    return c ? TRUE : FALSE;
  }
  SetCursor(cursorForHit(hit));
  return TRUE;
}

LRESULT defMouseActivate(HWND hwnd, UINT, WPARAM wParam, LPARAM lParam, bool) {
  if (HWND parent = parentOfChild(hwnd)) {
    // Zero from the parent counts as no decision, and the window is then activated.
    if (const LRESULT r = SendMessageA(parent, WM_MOUSEACTIVATE, wParam, lParam)) return r;
  }
  return MA_ACTIVATE;
}

// A sizable window's new size is held to its tracking limits.
LRESULT defWindowPosChanging(HWND hwnd, UINT, WPARAM, LPARAM lParam, bool) {
  auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
  const DWORD style = StyleOf(hwnd);
  // Applies to windows with a sizing frame and to overlapped ones, which are neither popup nor
  // child. A minimized or maximized window keeps the size it was given.
  if (wp && !(wp->flags & SWP_NOSIZE) && !(style & (WS_MINIMIZE | WS_MAXIMIZE)) &&
      ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD)))) {
    MINMAXINFO mmi{};
    QueryMinMax(hwnd, &mmi);
    // std::clamp needs a lower bound no greater than the upper. If the minimum were 200 and the
    // maximum 150, the lower bound drops to 150 and the width becomes 150.
    wp->cx = std::clamp<int>(wp->cx, std::min(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x), mmi.ptMaxTrackSize.x);
    wp->cy = std::clamp<int>(wp->cy, std::min(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y), mmi.ptMaxTrackSize.y);
  }
  return 0;
}

// A change of place or size is told as WM_MOVE and WM_SIZE of the client area.
LRESULT defWindowPosChanged(HWND hwnd, UINT, WPARAM, LPARAM lParam, bool) {
  const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
  if (!wp) return 0;
  // The client rectangle is copied under the lock and the messages go out after its release,
  // because their handlers may call back into window functions.
  RECT client;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w) return 0;
    client = w->client;
  }
  // Each coordinate is cut to 16 bits, and receivers restore the sign with GET_X_LPARAM and
  // GET_Y_LPARAM: -5 travels as 0xFFFB.
  if (!(wp->flags & SWP_NOCLIENTMOVE))
    SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(client.left), static_cast<WORD>(client.top)));
  if (!(wp->flags & SWP_NOCLIENTSIZE)) {
    const DWORD style = StyleOf(hwnd);
    // The minimized bit is tested first, so a window carrying both bits reports SIZE_MINIMIZED.
    const WPARAM kind = (style & WS_MINIMIZE) ? SIZE_MINIMIZED : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    SendMessageA(hwnd, WM_SIZE, kind,
                 MAKELPARAM(static_cast<WORD>(client.Width()), static_cast<WORD>(client.Height())));
  }
  return 0;
}

LRESULT defPaint(HWND hwnd, UINT, WPARAM, LPARAM, bool) {
  PAINTSTRUCT ps;
  // Nothing is drawn, but the pair validates the update region; without it WM_PAINT would keep
  // coming back.
  BeginPaint(hwnd, &ps);
  EndPaint(hwnd, &ps);
  return 0;
}

LRESULT defActivate(HWND hwnd, UINT, WPARAM wParam, LPARAM, bool) {
  // The high word is non-zero for a minimized window, which is activated without taking the focus.
  if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
  return 0;
}

// Alt+F4 closes the top-level window.
LRESULT defSysKeyDown(HWND hwnd, UINT, WPARAM wParam, LPARAM lParam, bool) {
  // Bit 29 is set while Alt is held. It is checked because F4 can arrive as a system key without
  // Alt when no window has the focus. The command goes to the root, so the key works from a
  // focused child too.
  if (wParam == VK_F4 && (static_cast<uint64_t>(lParam) & (1u << 29)))
    SendMessageA(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
  return 0;
}

LRESULT defSysKeyUp(HWND hwnd, UINT, WPARAM wParam, LPARAM, bool) {
  // Shift+F10 is the keyboard's way to ask for a context menu.
  if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000)) {
    // A position of -1 marks a request from the keyboard, with no pointer position to use.
    SendMessageA(hwnd, WM_CONTEXTMENU, HandleToValue(hwnd), -1);
    // Returning here keeps Shift+F10 from also sending the menu command that plain F10 sends
    // below.
    return 0;
  }
  if (wParam == VK_F10 || wParam == VK_MENU) SendMessageA(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_KEYMENU, 0);
  return 0;
}

LRESULT defKeyUp(HWND hwnd, UINT, WPARAM wParam, LPARAM, bool) {
  // The Apps key asks for the menu in the same way as Shift+F10.
  if (wParam == VK_APPS) SendMessageA(hwnd, WM_CONTEXTMENU, HandleToValue(hwnd), -1);
  return 0;
}

// A right click asks for a context menu at the pointer, in screen coordinates.
LRESULT defRButtonUp(HWND hwnd, UINT, WPARAM, LPARAM lParam, bool) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // WM_RBUTTONUP carries client coordinates while WM_CONTEXTMENU expects screen ones.
  ClientToScreen(hwnd, &pt);
  SendMessageA(hwnd, WM_CONTEXTMENU, HandleToValue(hwnd), MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
  return 0;
}

LRESULT defNcRButtonUp(HWND hwnd, UINT, WPARAM wParam, LPARAM lParam, bool) {
  // Non-client messages already carry screen coordinates, so lParam passes through unchanged. The
  // caption and the system menu box are left out.
  if (wParam != HTCAPTION && wParam != HTSYSMENU) SendMessageA(hwnd, WM_CONTEXTMENU, HandleToValue(hwnd), lParam);
  return 0;
}

LRESULT defSysChar(HWND hwnd, UINT, WPARAM wParam, LPARAM, bool) {
  // Enter and Escape (0x1B) open no menu; another character travels in lParam as the menu key to
  // look for.
  if (wParam != u'\r' && wParam != 0x1B)
    SendMessageA(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
  return 0;
}

// What a child leaves unhandled goes up to its parent.
LRESULT defToParent(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool) {
  // A parent that doesn't handle the message either passes it on from its own default, so it
  // climbs until someone handles it or a window that is not a child answers 0.
  if (HWND parent = parentOfChild(hwnd)) return SendMessageA(parent, msg, wParam, lParam);
  return 0;
}

LRESULT defNotifyFormat(HWND hwnd, UINT, WPARAM, LPARAM, bool) {
  return IsWindowUnicode(hwnd) ? NFR_UNICODE : NFR_ANSI;
}

LRESULT defSetRedraw(HWND hwnd, UINT, WPARAM wParam, LPARAM, bool) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return 0;
  // The style bit is changed directly, so no show or hide messages are sent.
  if (w->style & WS_CHILD) {
    // A child that may not redraw counts as hidden without being hidden.
    if (wParam)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
  }
  // Set for children and top-level windows alike; a window without WS_CHILD keeps its visible bit
  // and relies on this flag alone.
  w->redrawOff = !wParam;
  return 0;
}

LRESULT defPrint(HWND hwnd, UINT, WPARAM wParam, LPARAM lParam, bool) {
  const HDC dc = reinterpret_cast<HDC>(wParam);
  const WPARAM flags = static_cast<WPARAM>(lParam);
  if ((flags & PRF_CHECKVISIBLE) && !IsWindowVisible(hwnd)) return 0;
  // The background goes first, since erasing after WM_PRINTCLIENT would cover the content.
  if (flags & PRF_ERASEBKGND) SendMessageA(hwnd, WM_ERASEBKGND, wParam, 0);
  if (flags & PRF_CLIENT) SendMessageA(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), lParam);
  return 0;
}

LRESULT defCancelMode(HWND hwnd, UINT, WPARAM, LPARAM, bool) {
  // Capture held by another window is left in place.
  if (GetCapture() == hwnd) ReleaseCapture();
  return 0;
}

// TRUE agrees to the session ending; a window that objects must answer the message itself.
LRESULT defQueryEndSession(HWND, UINT, WPARAM, LPARAM, bool) { return TRUE; }

// A list box's owner that takes no part in its keys lets it act on them.
LRESULT defNoItem(HWND, UINT, WPARAM, LPARAM, bool) { return -1; }

LRESULT defControlColor(HWND, UINT msg, WPARAM wParam, LPARAM, bool) {
  // One handler serves all the WM_CTLCOLOR messages in the table, so the message number is passed
  // on to tell the kinds of control apart. The result travels back as the message's answer.
  return reinterpret_cast<LRESULT>(DefaultControlColor(reinterpret_cast<HDC>(wParam), msg));
}

// To give a message a default, add its handler here. Handlers may be shared between messages, as
// defToParent is, but a message can have just one entry.
constexpr MessageEntry<DefHandler> kDefHandlers[] = {
    {WM_NCCREATE, defNcCreate},
    {WM_NCCALCSIZE, defNcCalcSize},
    {WM_NCHITTEST, defNcHitTest},
    {WM_NCPAINT, defNcPaint},
    {WM_NCACTIVATE, defNcActivate},
    {WM_NCLBUTTONDOWN, defNcLButtonDown},
    {WM_NCLBUTTONDBLCLK, defNcLButtonDblClk},
    {WM_SYSCOMMAND, defSysCommand},
    {WM_CLOSE, defClose},
    {WM_ERASEBKGND, defEraseBackground},
    {WM_SETTEXT, defSetText},
    {WM_GETTEXT, defGetText},
    {WM_GETTEXTLENGTH, defGetTextLength},
    {WM_SETCURSOR, defSetCursor},
    {WM_MOUSEACTIVATE, defMouseActivate},
    {WM_WINDOWPOSCHANGING, defWindowPosChanging},
    {WM_WINDOWPOSCHANGED, defWindowPosChanged},
    {WM_PAINT, defPaint},
    {WM_ACTIVATE, defActivate},
    {WM_SYSKEYDOWN, defSysKeyDown},
    {WM_SYSKEYUP, defSysKeyUp},
    {WM_KEYUP, defKeyUp},
    {WM_RBUTTONUP, defRButtonUp},
    {WM_NCRBUTTONUP, defNcRButtonUp},
    {WM_SYSCHAR, defSysChar},
    {WM_CONTEXTMENU, defToParent},
    {WM_MOUSEWHEEL, defToParent},
    {WM_MOUSEHWHEEL, defToParent},
    {WM_NOTIFYFORMAT, defNotifyFormat},
    {WM_SETREDRAW, defSetRedraw},
    {WM_PRINT, defPrint},
    {WM_CANCELMODE, defCancelMode},
    {WM_QUERYENDSESSION, defQueryEndSession},
    {WM_VKEYTOITEM, defNoItem},
    {WM_CHARTOITEM, defNoItem},
    {WM_CTLCOLORMSGBOX, defControlColor},
    {WM_CTLCOLOREDIT, defControlColor},
    {WM_CTLCOLORLISTBOX, defControlColor},
    {WM_CTLCOLORBTN, defControlColor},
    {WM_CTLCOLORDLG, defControlColor},
    {WM_CTLCOLORSCROLLBAR, defControlColor},
    {WM_CTLCOLORSTATIC, defControlColor},
};
// Each lookup runs a single handler, so a second entry for the same message could never take
// effect; the build stops instead.
static_assert(DistinctMessages(kDefHandlers));

// What a window does with a message nobody else handled; one without an
// entry answers 0.
LRESULT defProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode) {
  if (const MessageEntry<DefHandler>* entry = FindMessageEntry(kDefHandlers, msg))
    return entry->handle(hwnd, msg, wParam, lParam, unicode);
  return 0;
}

}  // namespace
}  // namespace detail

// The two entry points differ just in the flag, which says how text pointers in the message are to
// be read and written. Passing a message on through the wrong one would garble its text.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return detail::defProc(hwnd, msg, wParam, lParam, false);
}
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return detail::defProc(hwnd, msg, wParam, lParam, true);
}

}  // namespace win
