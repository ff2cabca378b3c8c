// Dragging one control onto another: the drag session, its capture window
// and the questions (CM_DRAG) put to the control under the pointer.
//
// A drag does not run a loop of its own: once started it holds the mouse
// through a hidden window, and the program's usual message loop brings it
// the moves and the release. Escape comes through the application's message
// handlers, since keys go to the focus window and not to the one holding
// the mouse. One drag runs at a time, on the GUI thread.
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"
#include "platform/win/Input.h"
#include "platform/win/Window.h"

namespace forms {

using namespace win;

namespace {

// The class library's defaults for a drag started by a press in automatic
// mode, and for a threshold of -1.
constexpr bool kAutoDragImmediate = true;
constexpr int kDefaultDragThreshold = 5;

LRESULT DragWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace

struct DragSession {
  TControl* source = nullptr;
  TControl* target = nullptr;
  TPoint start{};
  TPoint pos{};
  int threshold = kDefaultDragThreshold;
  // The pointer has moved past the threshold (or the drag was immediate).
  bool active = false;
  bool ending = false;
  HWND window = nullptr;
  int keyHandler = 0;

  static DragSession& Current() {
    static DragSession session;
    return session;
  }

  static bool Ask(TControl* control, TDragMessage what, TPoint at, TControl* source) {
    TDragRec rec{at, source, control};
    return control->Perform(CM_DRAG, static_cast<WPARAM>(what), reinterpret_cast<LPARAM>(&rec)) != 0;
  }

  void Begin(TControl* control, bool immediate, int dragThreshold) {
    source = control;
    target = nullptr;
    active = false;
    ending = false;
    threshold = dragThreshold < 0 ? kDefaultDragThreshold : dragThreshold;
    control->DoStartDrag();
    // OnStartDrag may have ended the drag, or freed the control.
    if (source != control) return;
    POINT p;
    GetCursorPos(&p);
    start = pos = p;
    window = MakeWindow(control);
    if (window) SetCapture(window);
    if (Application)
      keyHandler = Application->AddMessageHandler([](MSG& msg, bool& handled) {
        DragSession& s = Current();
        if (!s.source || msg.message != WM_KEYDOWN || msg.wParam != VK_ESCAPE) return;
        handled = true;
        s.End(false);
      });
    if (immediate) {
      active = true;
      MoveTo(start);
    }
  }

  void MoveTo(TPoint at) {
    if (!source || ending) return;
    pos = at;
    if (!active && std::abs(at.x - start.x) < threshold && std::abs(at.y - start.y) < threshold) return;
    active = true;
    TControl* const dragged = source;
    TControl* under = FindDragTarget(at, false);
    if (under != target) {
      if (TControl* left = target) {
        target = nullptr;
        Ask(left, dmDragLeave, at, dragged);
        if (source != dragged) return;
      }
      target = under;
      if (under) {
        Ask(under, dmDragEnter, at, dragged);
        if (source != dragged || target != under) return;
      }
    }
    const bool accepted = under && Ask(under, dmDragMove, at, dragged);
    if (source != dragged) return;
    SetCursor(Screen->Cursors(accepted ? dragged->DragCursor() : crNoDrop));
  }

  // A control pointer that turns null when the control goes away while
  // handlers run.
  struct Watched {
    TControl* control;
    explicit Watched(TControl* c) : control(c) { Current().watched.push_back(this); }
    ~Watched() { std::erase(Current().watched, this); }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
  };
  std::vector<Watched*> watched;

  // The control under the pointer is asked once more as the pointer leaves
  // it; a drop it accepts reaches it, then the source hears how its drag
  // ended. Nothing is asked of a source that is going away.
  void End(bool drop, bool sourceGone = false) {
    if (!source || ending) return;
    ending = true;
    // A source in its destructor is as good as gone.
    Watched dragged(sourceGone || source->ComponentState().Contains(csDestroying) ? nullptr : source);
    Watched under(active ? target : nullptr);
    const TPoint at = pos;
    ReleaseWindow();
    bool accepted = false;
    if (under.control && dragged.control) accepted = Ask(under.control, dmDragLeave, at, dragged.control) && drop;
    // The drag is over: Dragging() answers false from here on.
    source = target = nullptr;
    active = ending = false;
    if (Screen) Screen->RestoreCursor();
    if (!under.control) accepted = false;
    if (!dragged.control) return;
    const TPoint local = accepted ? under.control->ScreenToClient(at) : dragged.control->ScreenToClient(at);
    if (accepted)
      Ask(under.control, dmDragDrop, at, dragged.control);
    else
      dragged.control->DragCanceled();
    if (dragged.control) dragged.control->DoEndDrag(accepted ? under.control : nullptr, local.x, local.y);
  }

  void Forget(TControl* control) {
    for (Watched* w : watched)
      if (w->control == control) w->control = nullptr;
    if (target == control) target = nullptr;
    if (source != control) return;
    if (ending)
      source = nullptr;
    else
      End(false, true);
  }

  // A hidden child of the source's top-level window: holding the mouse
  // through it holds the pointer for that window on the display too, so a
  // release outside the program's windows still ends the drag.
  static HWND MakeWindow(TControl* control) {
    static const char* kClass = "TDragCapture";
    WNDCLASSA wc;
    if (!GetClassInfoA(HInstance(), kClass, &wc)) {
      wc = WNDCLASSA{};
      wc.lpfnWndProc = &DragWndProc;
      wc.hInstance = HInstance();
      wc.lpszClassName = kClass;
      RegisterClassA(&wc);
    }
    HWND top = nullptr;
    for (TControl* c = control; c && !top; c = c->Parent())
      if (auto* w = dynamic_cast<TWinControl*>(c); w && w->HandleAllocated()) top = GetAncestor(w->Handle(), GA_ROOT);
    return CreateWindowExA(WS_EX_NOACTIVATE, kClass, "", top ? WS_CHILD : WS_POPUP, 0, 0, 0, 0, top, nullptr,
                           HInstance(), nullptr);
  }

  void ReleaseWindow() {
    if (Application && keyHandler) Application->RemoveMessageHandler(keyHandler);
    keyHandler = 0;
    if (HWND w = std::exchange(window, nullptr)) {
      if (GetCapture() == w) ReleaseCapture();
      DestroyWindow(w);
    }
  }
};

namespace {

LRESULT DragWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DragSession& s = DragSession::Current();
  if (hwnd == s.window) {
    switch (msg) {
      case WM_MOUSEMOVE: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        s.MoveTo(p);
        return 0;
      }
      case WM_LBUTTONUP: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        s.MoveTo(p);
        s.End(true);
        return 0;
      }
      case WM_RBUTTONDOWN: s.End(false); return 0;
      case WM_CAPTURECHANGED:
        // Someone else took the mouse (a menu, a window going away).
        s.End(false);
        return 0;
      case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
      default: break;
    }
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

void TControl::BeginDrag(bool immediate, int threshold) {
  DragSession& s = DragSession::Current();
  if (s.source) return;
  s.Begin(this, immediate, threshold);
}

void TControl::EndDrag(bool drop) {
  DragSession& s = DragSession::Current();
  if (s.source == this) s.End(drop);
}

bool TControl::Dragging() const { return DragSession::Current().source == this; }

void TControl::BeginAutoDrag() { BeginDrag(kAutoDragImmediate, kDefaultDragThreshold); }

void TControl::DoStartDrag() {
  if (OnStartDrag) OnStartDrag(this);
}

void TControl::DragOver(TObject* source, int x, int y, TDragState state, bool& accept) {
  accept = false;
  if (OnDragOver) {
    accept = true;
    OnDragOver(this, source, x, y, state, accept);
  }
}

void TControl::DragDrop(TObject* source, int x, int y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
}

void TControl::DoEndDrag(TObject* target, int x, int y) {
  if (OnEndDrag) OnEndDrag(this, target, x, y);
}

void TControl::CMDrag(TMessage& m) {
  const auto* rec = reinterpret_cast<const TDragRec*>(m.LParam);
  if (!rec) return;
  const TPoint p = ScreenToClient(rec->Pos);
  switch (m.WParam) {
    case dmDragEnter:
    case dmDragLeave:
    case dmDragMove: {
      bool accept = false;
      DragOver(rec->Source, p.x, p.y, static_cast<TDragState>(m.WParam), accept);
      m.Result = accept ? 1 : 0;
      return;
    }
    case dmDragDrop: DragDrop(rec->Source, p.x, p.y); return;
    default: return;
  }
}

void ForgetDragControl(TControl* control) { DragSession::Current().Forget(control); }

}  // namespace forms
