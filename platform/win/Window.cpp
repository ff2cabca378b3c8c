// Window classes, the window tree, creation and destruction, window longs,
// properties and text.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/win/Input.h"
#include "platform/win/Metrics.h"
#include "platform/win/Monitors.h"
#include "platform/win/WindowInternal.h"

namespace win {
namespace detail {

// The mutex is recursive because helpers that lock are called from code already holding it:
// setClassLong calls getClassLong, and SetParent calls IsDescendant. Paths that send messages copy
// what they need under the lock and release it first, since a window procedure may run arbitrary
// code.
std::recursive_mutex& TreeLock() {
  static std::recursive_mutex m;
  return m;
}

HandleTable<Wnd>& WindowTable() {
  static HandleTable<Wnd> table;
  return table;
}

// The shared pointer keeps the record alive after its handle has left the table, so code that
// holds one across a message must test destroyed (or ask IsWindow) before trusting the window to
// exist.
std::shared_ptr<Wnd> FindWnd(HWND hwnd) { return WindowTable().Find(HandleToValue(hwnd)); }

// The desktop record is built once, on first use, but its rectangle is recomputed on each call, so
// a change of the screen metrics shows up without any notification. It has no parent, which is
// what ends the upward walks.
std::shared_ptr<Wnd> DesktopWnd() {
  static std::shared_ptr<Wnd> desktop = [] {
    auto w = std::make_shared<Wnd>();
    w->style = WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_POPUP;
    // This class record is made directly and does not enter the class map, so the desktop has a
    // valid cls for name queries without the class being registered.
    w->cls = std::make_shared<WndClass>();
    w->cls->name = u"#32769";
    w->handle = ValueToHandle<HWND>(WindowTable().Add(w));
    return w;
  }();
  // The desktop follows the virtual screen.
  const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const RECT r{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  TreeGuard lock(TreeLock());
  desktop->window = r;
  desktop->client = r;
  return desktop;
}

HWND DesktopHandle() { return DesktopWnd()->handle; }

// A second root beside the desktop. Windows under it are absent from the desktop's child list, so
// EnumWindows does not meet them, while EnumThreadWindows visits both roots.
std::shared_ptr<Wnd> MessageRootWnd() {
  static std::shared_ptr<Wnd> root = [] {
    auto w = std::make_shared<Wnd>();
    w->cls = std::make_shared<WndClass>();
    w->cls->name = u"Message";
    w->handle = ValueToHandle<HWND>(WindowTable().Add(w));
    return w;
  }();
  return root;
}

// The null test comes first so that a root, which has no parent, is not taken for a message-only
// window. Only direct children of the message root count.
bool IsMessageOnly(const Wnd& w) { return w.parent && w.parent == MessageRootWnd()->handle; }

bool IsTopLevel(const Wnd& w) { return w.parent && w.parent == DesktopHandle(); }

// A window's client rectangle is stored relative to its parent's client origin, so the screen
// position is the sum up the chain. With a top-level client at (104,130) and a child client at
// (10,20), the child's origin is (114,150). The desktop is left out of the sum because top-level
// rectangles are already in screen coordinates.
POINT ClientOriginOnScreen(const Wnd& w) {
  POINT p{w.client.left, w.client.top};
  if (w.parent && w.parent != DesktopHandle()) {
    if (auto parent = FindWnd(w.parent)) {
      const POINT o = ClientOriginOnScreen(*parent);
      p.x += o.x, p.y += o.y;
    }
  }
  return p;
}

// The parent contributes its client origin, not its window origin, because a child is placed
// inside the parent's client area and not under its caption or border.
POINT WindowOriginOnScreen(const Wnd& w) {
  POINT p{w.window.left, w.window.top};
  if (w.parent && w.parent != DesktopHandle()) {
    if (auto parent = FindWnd(w.parent)) {
      const POINT o = ClientOriginOnScreen(*parent);
      p.x += o.x, p.y += o.y;
    }
  }
  return p;
}

RECT WindowRectOnScreen(const Wnd& w) {
  const POINT o = WindowOriginOnScreen(w);
  return {o.x, o.y, o.x + w.window.Width(), o.y + w.window.Height()};
}

// One hidden ancestor hides everything below it, so each link is tested up to the desktop. A
// parent handle that no longer resolves counts as not visible.
bool IsVisibleChain(const Wnd& w) {
  const Wnd* cur = &w;
  // Keeps the current ancestor alive while cur points at it; the raw pointer alone would not.
  std::shared_ptr<Wnd> hold;
  const HWND desktop = DesktopHandle();
  while (cur) {
    if (!(cur->style & WS_VISIBLE)) return false;
    if (!cur->parent || cur->parent == desktop) return true;
    hold = FindWnd(cur->parent);
    cur = hold.get();
  }
  return false;
}

// Returns w itself if it sits directly under the desktop. The desktop and message-only windows
// give null, because their chain ends without reaching a window whose parent is the desktop.
std::shared_ptr<Wnd> TopLevelOf(const std::shared_ptr<Wnd>& w) {
  const HWND desktop = DesktopHandle();
  auto cur = w;
  while (cur && cur->parent && cur->parent != desktop) cur = FindWnd(cur->parent);
  return cur && cur->parent == desktop ? cur : nullptr;
}

// Follows parent links whatever the styles are, unlike IsChild, which stops at the first window
// without WS_CHILD. A window is not its own descendant.
bool IsDescendant(HWND ancestor, HWND hwnd) {
  if (!ancestor || !hwnd) return false;
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  while (w && w->parent) {
    if (w->parent == ancestor) return true;
    w = FindWnd(w->parent);
  }
  return false;
}

// The child list is the z-order, front being the top, and topmost windows must form an unbroken
// run at its start. The other methods rely on that order, for instance GetWindow and
// FindWindowExA. The caller holds the lock and sets the parent field itself.
void InsertChild(Wnd& parent, HWND hwnd, HWND after, bool topmost) {
  auto& v = parent.children;
  // Removing the handle first turns a second insertion into a move, and keeps the window itself
  // out of the count of topmost siblings. If after names the window itself, it is then not found
  // and the window goes to the top of its band.
  v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
  auto isTopmost = [](HWND h) {
    auto w = FindWnd(h);
    return w && (w->exStyle & WS_EX_TOPMOST);
  };
  size_t firstNormal = 0;
  while (firstNormal < v.size() && isTopmost(v[firstNormal])) ++firstNormal;
  size_t pos;
  if (after == HWND_BOTTOM) {
    pos = topmost ? firstNormal : v.size();
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST || !after) {
    pos = topmost ? 0 : firstNormal;
  } else {
    auto it = std::find(v.begin(), v.end(), after);
    pos = it == v.end() ? (topmost ? 0 : firstNormal) : static_cast<size_t>(it - v.begin()) + 1;
    // Clamps the position to the window's own band. For [T1, T2, A, B] with T1 and T2 topmost,
    // firstNormal is 2: a normal window placed after T1 gets max(1, 2) = 2 and lands before A, and
    // a topmost one placed after B gets min(4, 2) = 2 and lands after T2.
    pos = topmost ? std::min(pos, firstNormal) : std::max(pos, firstNormal);
  }
  v.insert(v.begin() + static_cast<ptrdiff_t>(pos), hwnd);
}

}  // namespace detail

using namespace detail;

namespace {

// Folds only the ASCII letters a to z; other characters must match exactly. The result serves as a
// lookup key, so the class keeps its name in the spelling it was registered with.
std::u16string fold(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

// Keyed by the folded name, and used only under TreeLock. Each window also holds its own reference
// to its class, so erasing an entry does not free a record still in use.
std::map<std::u16string, std::shared_ptr<WndClass>>& classes() {
  static std::map<std::u16string, std::shared_ptr<WndClass>> m;
  return m;
}

// A class may be named by an atom carried in the pointer value itself. That must be tested before
// the pointer is read as text, since such a value is not the address of a string.
std::u16string classNameOf(const WCHAR* name) {
  if (IsAtomPointer(name)) return AtomName(static_cast<ATOM>(reinterpret_cast<uintptr_t>(name)));
  return name;
}
std::u16string classNameOf(const char* name) {
  if (IsAtomPointer(name)) return AtomName(static_cast<ATOM>(reinterpret_cast<uintptr_t>(name)));
  return AnsiToWide(name);
}

std::shared_ptr<WndClass> findClass(const std::u16string& name) {
  TreeGuard lock(TreeLock());
  auto it = classes().find(fold(name));
  return it == classes().end() ? nullptr : it->second;
}

// Returns 0 for an empty name, one over 255 characters, or one that differs from a registered name
// only by ASCII case. The atom is added after these checks, so a refused registration adds none.
ATOM registerClass(WndClass c) {
  if (c.name.empty() || c.name.size() > 255) return 0;
  TreeGuard lock(TreeLock());
  const auto key = fold(c.name);
  if (classes().count(key)) return 0;
  c.atom = AddAtomW(c.name);
  NoteProc(c.proc, c.unicode);
  auto p = std::make_shared<WndClass>(std::move(c));
  classes()[key] = p;
  return p->atom;
}

// Builds the record, links it into the table and the tree, then lets the window procedure take
// part: WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, in that order, with
// WM_GETMINMAXINFO ahead of them for framed top-level windows. Failures before the record is
// linked simply return null; a refusal by the procedure has to undo the links through
// DestroyWindow.
HWND createWindow(DWORD exStyle, const std::u16string& className, const std::u16string* name, const void* rawName,
                  DWORD style, int x, int y, int cx, int cy, HWND parent, HMENU menu, HINSTANCE instance, void* param,
                  bool unicodeCaller, const void* rawClass) {
  auto cls = findClass(className);
  if (!cls) return nullptr;
  auto me = CurrentQueue();
  auto w = std::make_shared<Wnd>();
  w->cls = cls;
  w->queue = me;
  // The procedure and its encoding are copied from the class, so subclassing one window leaves the
  // class alone, and a later change of the class procedure leaves this window alone.
  w->proc = cls->proc;
  w->unicode = cls->unicode;
  w->instance = instance;
  // A negative size counts as zero. The block is zero-filled and is not resized when the class
  // changes, and it sets the offsets that the window longs accept.
  w->extra.assign(static_cast<size_t>(std::max(cls->cbWndExtra, 0)), 0);
  const HWND desktop = DesktopHandle();
  const bool child = (style & WS_CHILD) != 0;
  if (child) {
    auto p = FindWnd(parent);
    // A parent already being destroyed is refused because its descendants have been collected and
    // marked; a child added now would have missed that step.
    if (!p || p->destroying || parent == HWND_MESSAGE) return nullptr;
    w->parent = parent;
    // For a child window the menu argument carries the control id, which GetDlgItem later searches
    // for.
    w->id = reinterpret_cast<LONG_PTR>(menu);
  } else if (parent == HWND_MESSAGE) {
    // A message-only window: never shown, never enumerated with the others.
    w->parent = MessageRootWnd()->handle;
    style &= ~WS_VISIBLE;
  } else {
    w->parent = desktop;
    if (parent && parent != desktop) {
      TreeGuard lock(TreeLock());
      auto p = FindWnd(parent);
      if (!p) return nullptr;
      // Ownership is held between top-level windows, so a child passed as the parent is replaced
      // by the frame that contains it. If a button inside a frame is given, the frame becomes the
      // owner.
      auto top = TopLevelOf(p);
      w->owner = top ? top->handle : nullptr;
    }
    // Overlapped windows always have a caption.
    if (!(style & WS_POPUP)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
    style |= WS_CLIPSIBLINGS;
  }
  const bool visible = (style & WS_VISIBLE) != 0;
  // The window stays hidden while its procedure handles the creation messages. The request is
  // remembered in visible and carried out by ShowWindow at the end, though the create structure
  // still shows the style with WS_VISIBLE in it.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  if (!child && ((style & WS_THICKFRAME) || (style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)))
    w->exStyle |= WS_EX_WINDOWEDGE;
  if (name) w->text = *name;

  // Only x is tested: when it asks for the default, the value in y is replaced as well. The same
  // holds for cx and cy below.
  if (x == CW_USEDEFAULT) {
    if (child) {
      x = y = 0;
    } else {
      x = 26, y = 26;
    }
  }
  if (cx == CW_USEDEFAULT) {
    if (child) {
      cx = cy = 0;
    } else {
      RECT work;
      SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
      // Three quarters of the work area in each direction: 1920 by 1040 gives 1440 by 780.
      // Multiplying before dividing keeps the integer result from losing the fraction early.
      cx = work.Width() * 3 / 4;
      cy = work.Height() * 3 / 4;
    }
  }
  // Negative sizes become an empty rectangle here, but the create structure below still passes on
  // the unclamped numbers.
  w->window = {x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
  // A provisional client area, so that messages sent before WM_NCCALCSIZE find a usable one. The
  // answer to that message replaces it.
  w->client = DefaultClientRect(w->style, w->exStyle, w->window);
  w->normal = w->window;
  // Only windows directly under the desktop have a surface of their own. SetParent keeps the same
  // rule when a window moves in or out of that level.
  if (!child && w->parent == desktop) w->surface = std::make_shared<Surface>(w->window.Width(), w->window.Height());

  HWND hwnd;
  {
    // Adding the handle and linking it to the parent happen under one lock, so another thread that
    // takes the lock does not find the window in one place and not in the other.
    TreeGuard lock(TreeLock());
    hwnd = ValueToHandle<HWND>(WindowTable().Add(w));
    if (!hwnd) return nullptr;
    w->handle = hwnd;
    auto p = FindWnd(w->parent);
    InsertChild(*p, hwnd, HWND_TOP, (w->exStyle & WS_EX_TOPMOST) != 0);
  }

  // Top-level frames ask for their limits before anything else.
  if (!child && w->parent == desktop && (w->style & (WS_THICKFRAME | WS_CAPTION))) {
    MINMAXINFO mmi{};
    mmi.ptMaxSize = {GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
    mmi.ptMaxPosition = {-4, -4};
    mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    CallWndProc(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi), false);
  }

  // Both structures hold the same values and differ only in how the two string pointers are typed.
  // The pointers are the caller's own, unconverted, so only the one matching unicodeCaller may be
  // passed on. The members run in the platform's order: cy, cx, y, x.
  CREATESTRUCTA csa{param,
                    instance,
                    menu,
                    parent,
                    cy,
                    cx,
                    y,
                    x,
                    static_cast<LONG>(style),
                    static_cast<const char*>(rawName),
                    static_cast<const char*>(rawClass),
                    exStyle};
  CREATESTRUCTW csw{param,
                    instance,
                    menu,
                    parent,
                    cy,
                    cx,
                    y,
                    x,
                    static_cast<LONG>(style),
                    static_cast<const WCHAR*>(rawName),
                    static_cast<const WCHAR*>(rawClass),
                    exStyle};
  const LPARAM cs = unicodeCaller ? reinterpret_cast<LPARAM>(&csw) : reinterpret_cast<LPARAM>(&csa);

  // The window is already in the table and the tree, so a refusal must go through full
  // destruction; returning alone would leave it linked under its parent.
  if (!CallWndProc(hwnd, WM_NCCREATE, 0, cs, unicodeCaller)) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The client area comes from the (possibly subclassed) procedure.
  {
    RECT r;
    {
      TreeGuard lock(TreeLock());
      r = w->window;
    }
    CallWndProc(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r), false);
    TreeGuard lock(TreeLock());
    // The procedure may have destroyed the window during the call. The record is still alive
    // through w, but its state is then no longer updated.
    if (!w->destroyed) w->client = r;
  }
  if (CallWndProc(hwnd, WM_CREATE, 0, cs, unicodeCaller) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  RECT client;
  {
    TreeGuard lock(TreeLock());
    // Read again because the WM_CREATE handler may have moved or resized the window.
    client = w->client;
  }
  // Width goes in the low word and height in the high word: 800 by 600 is packed as 0x02580320.
  CallWndProc(hwnd, WM_SIZE, SIZE_RESTORED,
              MAKELPARAM(static_cast<WORD>(client.Width()), static_cast<WORD>(client.Height())), false);
  // Negative positions survive the cast to 16 bits: -4 becomes 0xFFFC, which GET_X_LPARAM
  // sign-extends back to -4.
  CallWndProc(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(client.left), static_cast<WORD>(client.top)), false);
  if (child && !(exStyle & WS_EX_NOPARENTNOTIFY))
    SendMessageA(parent, WM_PARENTNOTIFY,
                 MAKEWPARAM(static_cast<WORD>(WM_CREATE), static_cast<WORD>(reinterpret_cast<uintptr_t>(menu))),
                 static_cast<LPARAM>(HandleToValue(hwnd)));
  if (visible && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
  // Tested once more because any of the messages above, or showing the window, may have led to its
  // destruction.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Lists the tree below hwnd, without hwnd itself, each child followed at once by its own
// descendants. It takes no lock, so the caller must hold TreeLock while the child lists are
// walked.
void collectDescendants(HWND hwnd, std::vector<HWND>& out) {
  auto w = FindWnd(hwnd);
  if (!w) return;
  for (HWND c : w->children) {
    out.push_back(c);
    collectDescendants(c, out);
  }
}

// WM_DESTROY runs from the top down: for A holding B holding C the order is A, B, C. The children
// are read only after the window's own handler has returned, since that handler may have changed
// them.
void sendDestroy(HWND hwnd) {
  CallWndProc(hwnd, WM_DESTROY, 0, 0, false);
  std::vector<HWND> kids;
  {
    TreeGuard lock(TreeLock());
    if (auto w = FindWnd(hwnd)) kids = w->children;
  }
  for (HWND c : kids) {
    if (IsWindow(c)) sendDestroy(c);
  }
}

// WM_NCDESTROY runs from the bottom up, so for A holding B holding C the order is C, B, A. The
// handle stays in the table until its last message has been handled, which lets the procedure
// still query its own window.
void finalDestroy(HWND hwnd) {
  std::vector<HWND> kids;
  {
    TreeGuard lock(TreeLock());
    if (auto w = FindWnd(hwnd)) kids = w->children;
  }
  for (HWND c : kids) finalDestroy(c);
  CallWndProc(hwnd, WM_NCDESTROY, 0, 0, false);
  // Timers, input state and the caret are released after the last message, so anything the
  // WM_NCDESTROY handler sets up is covered too.
  KillWindowTimers(hwnd);
  ForgetWindowInput(hwnd);
  CaretOwnerGone(hwnd);
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return;
  // Tells holders of a shared pointer, such as createWindow, that the window is gone although the
  // record still exists.
  w->destroyed = true;
  if (auto p = FindWnd(w->parent)) {
    auto& v = p->children;
    v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
  }
  w->children.clear();
  WindowTable().Remove(HandleToValue(hwnd));
}

std::u16string windowTextOf(HWND hwnd) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  return w ? w->text : std::u16string();
}

}  // namespace

// ---- classes ----

ATOM RegisterClassA(const WNDCLASSA* wc) {
  // The class name must be a real string here; an atom is accepted when looking a class up but not
  // when registering one. The unicode flag set below records which encoding the procedure expects.
  if (!wc || !wc->lpszClassName || IsAtomPointer(wc->lpszClassName)) return 0;
  WndClass c;
  c.name = AnsiToWide(wc->lpszClassName);
  c.style = wc->style, c.proc = wc->lpfnWndProc, c.unicode = false;
  c.cbClsExtra = wc->cbClsExtra, c.cbWndExtra = wc->cbWndExtra, c.instance = wc->hInstance;
  c.icon = wc->hIcon, c.cursor = wc->hCursor, c.background = wc->hbrBackground;
  if (wc->lpszMenuName && !IsAtomPointer(wc->lpszMenuName)) c.menuName = AnsiToWide(wc->lpszMenuName);
  return registerClass(std::move(c));
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName || IsAtomPointer(wc->lpszClassName)) return 0;
  WndClass c;
  c.name = wc->lpszClassName;
  c.style = wc->style, c.proc = wc->lpfnWndProc, c.unicode = true;
  c.cbClsExtra = wc->cbClsExtra, c.cbWndExtra = wc->cbWndExtra, c.instance = wc->hInstance;
  c.icon = wc->hIcon, c.cursor = wc->hCursor, c.background = wc->hbrBackground;
  if (wc->lpszMenuName && !IsAtomPointer(wc->lpszMenuName)) c.menuName = wc->lpszMenuName;
  return registerClass(std::move(c));
}

static BOOL unregisterClass(const std::u16string& name) {
  TreeGuard lock(TreeLock());
  auto it = classes().find(fold(name));
  if (it == classes().end()) return FALSE;
  // A class with live windows stays.
  bool used = false;
  // Compares class records, not names, and walks the whole table, so child and message-only
  // windows keep a class registered as well as top-level ones.
  WindowTable().ForEach([&](uintptr_t, const std::shared_ptr<Wnd>& w) {
    if (w->cls == it->second && !w->destroyed) used = true;
  });
  if (used) return FALSE;
  classes().erase(it);
  return TRUE;
}
BOOL UnregisterClassA(const char* name, HINSTANCE) { return unregisterClass(classNameOf(name)); }
BOOL UnregisterClassW(const WCHAR* name, HINSTANCE) { return unregisterClass(classNameOf(name)); }

BOOL GetClassInfoW(HINSTANCE, const WCHAR* name, WNDCLASSW* wc) {
  auto c = findClass(classNameOf(name));
  if (!c || !wc) return FALSE;
  wc->style = c->style, wc->lpfnWndProc = c->proc, wc->cbClsExtra = c->cbClsExtra, wc->cbWndExtra = c->cbWndExtra;
  wc->hInstance = c->instance, wc->hIcon = c->icon, wc->hCursor = c->cursor, wc->hbrBackground = c->background;
  // Both strings are borrowed from the class record, not copied, so the caller may use them only
  // while that record exists.
  wc->lpszMenuName = c->menuName.empty() ? nullptr : c->menuName.c_str();
  wc->lpszClassName = c->name.c_str();
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, const char* name, WNDCLASSA* wc) {
  auto c = findClass(classNameOf(name));
  if (!c || !wc) return FALSE;
  wc->style = c->style, wc->lpfnWndProc = c->proc, wc->cbClsExtra = c->cbClsExtra, wc->cbWndExtra = c->cbWndExtra;
  wc->hInstance = c->instance, wc->hIcon = c->icon, wc->hCursor = c->cursor, wc->hbrBackground = c->background;
  wc->lpszMenuName = nullptr;
  // The caller's name stays valid; the class keeps only the wide one.
  wc->lpszClassName = IsAtomPointer(name) ? nullptr : name;
  return TRUE;
}

// Truncates to maxCount - 1 characters and terminates the result: "Button" with room for 4 gives
// "But" and returns 3. The name is copied out under the lock so the buffer is filled without
// holding it.
int GetClassNameW(HWND hwnd, WCHAR* buffer, int maxCount) {
  std::u16string name;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w || !buffer || maxCount <= 0) return 0;
    name = w->cls->name;
  }
  const size_t n = std::min(name.size(), static_cast<size_t>(maxCount - 1));
  std::copy_n(name.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

int GetClassNameA(HWND hwnd, char* buffer, int maxCount) {
  std::u16string name;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w || !buffer || maxCount <= 0) return 0;
    name = w->cls->name;
  }
  const std::string a = WideToAnsi(name);
  // The limit applies after conversion, so it counts bytes of the ANSI text and not wide
  // characters.
  const size_t n = std::min(a.size(), static_cast<size_t>(maxCount - 1));
  std::memcpy(buffer, a.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// Zero is ambiguous: it stands for an unknown window, an unsupported index or a stored value of
// zero.
static ULONG_PTR getClassLong(HWND hwnd, int index) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return 0;
  const auto& c = *w->cls;
  switch (index) {
    case GCL_STYLE: return c.style;
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCLP_HBRBACKGROUND: return HandleToValue(c.background);
    case GCLP_HCURSOR: return HandleToValue(c.cursor);
    case GCLP_HICON: return HandleToValue(c.icon);
    case GCLP_HICONSM: return HandleToValue(c.iconSmall);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.cbWndExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.cbClsExtra);
    default: return 0;
  }
}

// Changes the class record shared by its windows, so a new cursor or background is seen through
// all of them. The procedure is different: windows copy it at creation, so a new one reaches only
// windows created later. The two extra-byte sizes can be read but not set here, and an unsupported
// index returns 0 with nothing changed.
static ULONG_PTR setClassLong(HWND hwnd, int index, LONG_PTR value) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return 0;
  auto& c = *w->cls;
  const ULONG_PTR old = getClassLong(hwnd, index);
  switch (index) {
    case GCL_STYLE: c.style = static_cast<UINT>(value); break;
    case GCLP_WNDPROC:
      c.proc = reinterpret_cast<WNDPROC>(value);
      NoteProc(c.proc, c.unicode);
      break;
    case GCLP_HBRBACKGROUND: c.background = ValueToHandle<HBRUSH>(static_cast<uintptr_t>(value)); break;
    case GCLP_HCURSOR: c.cursor = ValueToHandle<HCURSOR>(static_cast<uintptr_t>(value)); break;
    case GCLP_HICON: c.icon = ValueToHandle<HICON>(static_cast<uintptr_t>(value)); break;
    case GCLP_HICONSM: c.iconSmall = ValueToHandle<HICON>(static_cast<uintptr_t>(value)); break;
    default: return 0;
  }
  return old;
}
ULONG_PTR GetClassLongPtrA(HWND hwnd, int index) { return getClassLong(hwnd, index); }
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) { return getClassLong(hwnd, index); }
ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) { return setClassLong(hwnd, index, value); }
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) { return setClassLong(hwnd, index, value); }

// ---- windows ----

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  if (!className) return nullptr;
  const std::u16string cls = classNameOf(className);
  std::u16string name;
  if (windowName) name = AnsiToWide(windowName);
  // Two forms of the name are passed: the converted text is stored in the window, and the caller's
  // raw pointer goes into the create structure. A null pointer means no name was given.
  return createWindow(exStyle, cls, windowName ? &name : nullptr, windowName, style, x, y, width, height, parent, menu,
                      instance, param, false, className);
}

HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  if (!className) return nullptr;
  const std::u16string cls = classNameOf(className);
  std::u16string name;
  if (windowName) name = windowName;
  return createWindow(exStyle, cls, windowName ? &name : nullptr, windowName, style, x, y, width, height, parent, menu,
                      instance, param, true, className);
}

// Works in a fixed order: mark the subtree, destroy owned windows, hide, notify the parent, send
// WM_DESTROY downwards, then WM_NCDESTROY upwards with the unlinking. Only the thread whose queue
// the window belongs to may do this; other callers get FALSE.
BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> owned;
  bool visible;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    // The destroying test stops re-entry: a handler that calls DestroyWindow again on the same
    // window gets FALSE instead of starting a second round.
    if (!w || w == DesktopWnd() || w->destroying) return FALSE;
    if (w->queue != CurrentQueue()) return FALSE;
    w->destroying = true;
    std::vector<HWND> all;
    collectDescendants(hwnd, all);
    // Marking the descendants too makes createWindow refuse new children anywhere in the subtree,
    // and turns a separate DestroyWindow on one of them into a no-op.
    for (HWND h : all)
      if (auto d = FindWnd(h)) d->destroying = true;
    if (IsTopLevel(*w)) {
      // Owners are tied to top-level windows, so looking through the desktop's children is enough.
      // The handles are collected first because destroying one edits this very list.
      for (HWND h : DesktopWnd()->children)
        if (auto o = FindWnd(h); o && o->owner == hwnd) owned.push_back(h);
    }
    visible = (w->style & WS_VISIBLE) != 0;
  }
  for (HWND h : owned) DestroyWindow(h);
  if (visible)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  // The parent hears of a child going while the child is still there
  // (unless the child asked it not to, or the parent is going too). A
  // parent of another thread is not told: a send from a window being
  // destroyed could wait on a thread that waits for this one.
  HWND notify{};
  {
    // The record is looked up afresh, since destroying owned windows and hiding this one may have
    // run window code. The send happens after the lock is released.
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (w && (w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOPARENTNOTIFY))
      if (auto p = FindWnd(w->parent); p && !p->destroying && p->queue == w->queue) notify = w->parent;
  }
  if (notify)
    SendMessageA(notify, WM_PARENTNOTIFY,
                 MAKEWPARAM(static_cast<WORD>(WM_DESTROY), static_cast<WORD>(GetWindowLongA(hwnd, GWL_ID))),
                 static_cast<LPARAM>(HandleToValue(hwnd)));
  sendDestroy(hwnd);
  finalDestroy(hwnd);
  return TRUE;
}

// Stays TRUE while a window is being destroyed, up to the point where finalDestroy marks it; the
// destroying flag is not consulted. The teardown depends on this to reach children with
// WM_DESTROY.
BOOL IsWindow(HWND hwnd) {
  auto w = FindWnd(hwnd);
  return w && !w->destroyed ? TRUE : FALSE;
}

BOOL IsWindowUnicode(HWND hwnd) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  return w && w->unicode ? TRUE : FALSE;
}

// ---- longs ----

static LONG_PTR getWindowLong(HWND hwnd, int index) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return static_cast<LONG_PTR>(HandleToValue(w->instance));
    // A top-level window reports its owner here, not the desktop that is its actual parent.
    case GWL_HWNDPARENT: return static_cast<LONG_PTR>(HandleToValue(IsTopLevel(*w) ? w->owner : w->parent));
    case GWL_ID: return w->id;
    // Going through LONG sign-extends the value on 64-bit targets, so a style with the top bit
    // set, such as WS_POPUP, comes back negative.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWL_USERDATA: return w->userData;
    default:
      // The width depends on the room left after the offset. With 12 extra bytes and an 8-byte
      // LONG_PTR, offset 4 reads 8 bytes, offset 8 falls through to a 4-byte LONG, and offset 10
      // yields 0. memcpy is used because an offset need not be aligned.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      return 0;
  }
}

// Passed by pointer with both style messages. A WM_STYLECHANGING handler can edit styleNew, and
// the edited value is the one that gets stored.
struct STYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
};

// Style changes take a path of their own because they send messages before and after the store,
// and the lock must be free during both. The other indexes are a plain exchange under one lock.
// The previous value is returned.
static LONG_PTR setWindowLong(HWND hwnd, int index, LONG_PTR value, bool unicode) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    DWORD old;
    {
      TreeGuard lock(TreeLock());
      auto w = FindWnd(hwnd);
      if (!w) return 0;
      old = index == GWL_STYLE ? w->style : w->exStyle;
    }
    STYLESTRUCT ss{old, static_cast<DWORD>(value)};
    const WPARAM which = static_cast<WPARAM>(static_cast<LONG>(index));
    SendMessageA(hwnd, WM_STYLECHANGING, which, reinterpret_cast<LPARAM>(&ss));
    {
      TreeGuard lock(TreeLock());
      auto w = FindWnd(hwnd);
      // The first message may have destroyed the window, so the earlier lookup cannot be reused.
      if (!w) return 0;
      DWORD v = ss.styleNew;
      if (index == GWL_STYLE) {
        // Visibility changes only through ShowWindow and SetWindowPos.
        v = (v & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
        w->style = v;
      } else {
        w->exStyle = v;
      }
      // Written back so that WM_STYLECHANGED reports the style really stored, with the visibility
      // bit as it was kept.
      ss.styleNew = v;
    }
    SendMessageA(hwnd, WM_STYLECHANGED, which, reinterpret_cast<LPARAM>(&ss));
    return static_cast<LONG_PTR>(static_cast<LONG>(old));
  }
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return 0;
  LONG_PTR old = getWindowLong(hwnd, index);
  switch (index) {
    case GWL_WNDPROC:
      w->proc = reinterpret_cast<WNDPROC>(value);
      // The setter's encoding decides how the new procedure is called.
      w->unicode = unicode;
      NoteProc(w->proc, unicode);
      break;
    case GWL_HINSTANCE: w->instance = ValueToHandle<HINSTANCE>(static_cast<uintptr_t>(value)); break;
    case GWL_HWNDPARENT:
      // For a window that is not top-level the value is ignored; moving such a window to another
      // parent is the work of SetParent.
      if (IsTopLevel(*w)) w->owner = ValueToHandle<HWND>(static_cast<uintptr_t>(value));
      break;
    case GWL_ID: w->id = value; break;
    case GWL_USERDATA: w->userData = value; break;
    default:
      // Chooses the width by the same tests as getWindowLong, so a value is read back with the
      // width it was written in.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(w->extra.data() + index, &value, sizeof value);
      } else if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
        const LONG v = static_cast<LONG>(value);
        std::memcpy(w->extra.data() + index, &v, sizeof v);
      } else {
        return 0;
      }
  }
  return old;
}

LONG_PTR GetWindowLongA(HWND hwnd, int index) { return getWindowLong(hwnd, index); }
LONG_PTR GetWindowLongW(HWND hwnd, int index) { return getWindowLong(hwnd, index); }
LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value) { return setWindowLong(hwnd, index, value, false); }
LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value) { return setWindowLong(hwnd, index, value, true); }

// ---- properties ----

static ATOM propAtom(const std::u16string& name, bool create) { return create ? AddAtomW(name) : FindAtomW(name); }

// Setting a property that exists replaces its data. The map holds only the handle value; whatever
// it refers to remains the caller's to release.
static BOOL setProp(HWND hwnd, ATOM atom, HANDLE data) {
  if (!atom) return FALSE;
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return FALSE;
  w->props[atom] = data;
  return TRUE;
}
// Serves both reading and removing. Null means either that the property is absent or that null was
// stored under it. Removal returns the data, so the caller can release it.
static HANDLE getProp(HWND hwnd, ATOM atom, bool remove) {
  if (!atom) return nullptr;
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return nullptr;
  auto it = w->props.find(atom);
  if (it == w->props.end()) return nullptr;
  HANDLE h = it->second;
  if (remove) w->props.erase(it);
  return h;
}

// A name given as an atom is used as it is, and create then has no effect. For strings, only the
// setters pass true, so asking for a property that was never set does not add an atom.
static ATOM atomOfName(const char* name, bool create) {
  if (IsAtomPointer(name)) return static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
  return propAtom(AnsiToWide(name), create);
}
static ATOM atomOfName(const WCHAR* name, bool create) {
  if (IsAtomPointer(name)) return static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
  return propAtom(name, create);
}

BOOL SetPropA(HWND hwnd, const char* name, HANDLE data) { return setProp(hwnd, atomOfName(name, true), data); }
BOOL SetPropW(HWND hwnd, const WCHAR* name, HANDLE data) { return setProp(hwnd, atomOfName(name, true), data); }
HANDLE GetPropA(HWND hwnd, const char* name) { return getProp(hwnd, atomOfName(name, false), false); }
HANDLE GetPropW(HWND hwnd, const WCHAR* name) { return getProp(hwnd, atomOfName(name, false), false); }
HANDLE RemovePropA(HWND hwnd, const char* name) { return getProp(hwnd, atomOfName(name, false), true); }
HANDLE RemovePropW(HWND hwnd, const WCHAR* name) { return getProp(hwnd, atomOfName(name, false), true); }

// ---- text ----

BOOL SetWindowTextA(HWND hwnd, const char* text) {
  if (!IsWindow(hwnd)) return FALSE;
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}
BOOL SetWindowTextW(HWND hwnd, const WCHAR* text) {
  if (!IsWindow(hwnd)) return FALSE;
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}
int GetWindowTextA(HWND hwnd, char* buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  // Terminated up front, so the caller has an empty string if the window is gone or its procedure
  // writes nothing.
  buffer[0] = 0;
  return static_cast<int>(
      SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextW(HWND hwnd, WCHAR* buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  buffer[0] = 0;
  return static_cast<int>(
      SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }
int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }
// Reads the stored text directly and sends no message, so it does not run the window procedure and
// may differ from what a procedure answering WM_GETTEXT itself would report.
std::u16string InternalGetWindowText(HWND hwnd) { return windowTextOf(hwnd); }

// ---- the tree ----

HWND GetDesktopWindow() { return DesktopHandle(); }

// WS_CHILD is tested before WS_POPUP, so a window with both styles reports its parent. An
// overlapped window gives null even when it has an owner; GetWindow with GW_OWNER returns that.
HWND GetParent(HWND hwnd) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

// GA_PARENT gives the true parent, which is the desktop for a top-level window, unlike GetParent.
// GA_ROOT climbs parents only, and GA_ROOTOWNER goes on from there along the owners, stopping at
// the last one that still exists.
HWND GetAncestor(HWND hwnd, UINT flags) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w || w == DesktopWnd()) return nullptr;
  switch (flags) {
    case GA_PARENT: return w->parent;
    case GA_ROOT: {
      auto top = TopLevelOf(w);
      return top ? top->handle : nullptr;
    }
    case GA_ROOTOWNER: {
      auto top = TopLevelOf(w);
      while (top && top->owner) {
        auto o = FindWnd(top->owner);
        if (!o) break;
        top = o;
      }
      return top ? top->handle : nullptr;
    }
    default: return nullptr;
  }
}

// Returns the previous parent, or null when the move is refused. The window's styles are left
// alone, so a caller turning a popup into a child has to change WS_CHILD itself.
HWND SetParent(HWND child, HWND newParent) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(child);
  if (!w || w == DesktopWnd()) return nullptr;
  if (!newParent) newParent = DesktopHandle();
  auto p = FindWnd(newParent);
  // A window placed under itself or its own descendant would close a loop, and the walks along
  // parent links would never end.
  if (!p || newParent == child || IsDescendant(child, newParent)) return nullptr;
  const HWND old = w->parent;
  if (auto op = FindWnd(old)) {
    auto& v = op->children;
    v.erase(std::remove(v.begin(), v.end(), child), v.end());
  }
  // The window keeps its place relative to the new parent's client origin.
  w->parent = newParent;
  InsertChild(*p, child, HWND_TOP, (w->exStyle & WS_EX_TOPMOST) != 0);
  const bool top = newParent == DesktopHandle();
  // A window arriving directly under the desktop needs its own surface, and one leaving that level
  // gives its surface up.
  if (top && !w->surface) w->surface = std::make_shared<Surface>(w->window.Width(), w->window.Height());
  if (!top) w->surface.reset();
  InvalidateWhole(w, true);
  return old == DesktopHandle() ? DesktopHandle() : old;
}

// Climbs only through windows that have WS_CHILD, so a popup ends the walk and is not the child of
// its owner.
BOOL IsChild(HWND parent, HWND hwnd) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  while (w && (w->style & WS_CHILD)) {
    if (w->parent == parent) return TRUE;
    w = FindWnd(w->parent);
  }
  return FALSE;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return nullptr;
  // The child and the owner are answered before the parent is needed, so these two queries also
  // work for a window that has none, such as the desktop.
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_OWNER) return w->owner;
  auto p = FindWnd(w->parent);
  if (!p) return nullptr;
  const auto& v = p->children;
  auto it = std::find(v.begin(), v.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return v.empty() ? nullptr : v.front();
    case GW_HWNDLAST: return v.empty() ? nullptr : v.back();
    // Next means one step down in z-order and previous one step up. The tests against end and
    // begin give null at either edge instead of stepping outside the list.
    case GW_HWNDNEXT: return it == v.end() || it + 1 == v.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == v.begin() || it == v.end() ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : DesktopHandle(), GW_CHILD); }

// Searches direct children only, in z-order. When ids repeat, the topmost match wins; as
// createWindow inserts at the top of the band, that is the newest one until the order changes.
HWND GetDlgItem(HWND parent, int id) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(parent);
  if (!w) return nullptr;
  for (HWND c : w->children)
    if (auto cw = FindWnd(c); cw && cw->id == id) return c;
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongA(hwnd, GWL_ID)); }

BOOL SetDlgItemTextA(HWND parent, int id, const char* text) { return SetWindowTextA(GetDlgItem(parent, id), text); }
BOOL SetDlgItemTextW(HWND parent, int id, const WCHAR* text) { return SetWindowTextW(GetDlgItem(parent, id), text); }

// Walks a copy of the list with the lock released, so the callback may create, destroy or reorder
// windows. Those destroyed meanwhile are skipped and new ones are not visited. FALSE also reports
// that the callback stopped the walk.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  std::vector<HWND> list;
  {
    TreeGuard lock(TreeLock());
    list = DesktopWnd()->children;
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, data)) return FALSE;
  return TRUE;
}

// Covers all levels below the parent, not just its direct children; a null parent means the
// desktop and so every window under it.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  std::vector<HWND> list;
  {
    TreeGuard lock(TreeLock());
    collectDescendants(parent ? parent : DesktopHandle(), list);
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, data)) return FALSE;
  return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  std::vector<HWND> list;
  {
    TreeGuard lock(TreeLock());
    // Only windows directly under one of the two roots are considered, so child windows of the
    // thread are not reported.
    for (const auto& root : {DesktopWnd(), MessageRootWnd()})
      for (HWND h : root->children)
        if (auto w = FindWnd(h); w && w->queue && w->queue->threadId == threadId) list.push_back(h);
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, data)) return FALSE;
  return TRUE;
}

// Looks at direct children only. A null class or window name matches anything; otherwise the class
// is compared without ASCII case and the text exactly, against the stored text and without sending
// a message.
HWND FindWindowExA(HWND parent, HWND childAfter, const char* className, const char* windowName) {
  TreeGuard lock(TreeLock());
  auto p = parent == HWND_MESSAGE ? MessageRootWnd() : FindWnd(parent ? parent : DesktopHandle());
  if (!p) return nullptr;
  const std::u16string cls = className ? fold(classNameOf(className)) : std::u16string();
  const std::u16string name = windowName ? AnsiToWide(windowName) : std::u16string();
  // With childAfter given, comparison begins at the sibling behind it: in [A, B, C] with B, only C
  // is tested. If childAfter is not in the list, started stays false and the result is null.
  bool started = childAfter == nullptr;
  for (HWND h : p->children) {
    if (!started) {
      started = h == childAfter;
      continue;
    }
    auto w = FindWnd(h);
    if (!w) continue;
    if (className && fold(w->cls->name) != cls) continue;
    if (windowName && w->text != name) continue;
    return h;
  }
  return nullptr;
}

HWND FindWindowA(const char* className, const char* windowName) {
  return FindWindowExA(nullptr, nullptr, className, windowName);
}

}  // namespace win
