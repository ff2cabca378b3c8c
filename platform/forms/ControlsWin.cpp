// TWinControl: the window behind a control (class registration, creation
// with the hand-over to the control, destruction and re-creation), the
// child lists, alignment and anchors, keyboard routing, focus and tab
// order, painting with graphic children, and message reflection.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"
#include "platform/win/Blit.h"
#include "platform/win/Bitmap.h"
#include "platform/win/Dc.h"
#include "platform/win/GdiObject.h"
#include "platform/win/Input.h"
#include "platform/win/MessageTable.h"
#include "platform/win/OwnerDraw.h"
#include "platform/win/Paint.h"
#include "platform/win/PenBrush.h"
#include "platform/win/Shapes.h"

namespace forms {

using namespace win;

namespace {

// The control whose window is being created on this thread. CreateWnd sets it just before
// CreateWindowHandle, and InitWndProc takes and clears it at the first message. One slot per
// thread is enough, since window creation delivers its first messages on the calling thread before
// it returns.
thread_local TWinControl* t_creationControl = nullptr;
thread_local ATOM t_controlAtom = 0;
ATOM g_windowAtom = 0;

// Gives the low 32 bits as upper-case hex, padded with zeros to eight digits: 0x1A2C becomes
// "00001A2C". Higher bits of a 64-bit value are dropped.
String Hex8(uintptr_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.8X", static_cast<unsigned>(v & 0xFFFFFFFFu));
  return buf;
}

// The keys KeyWentDown may offer to the form as CM_DIALOGKEY when the control itself does not want
// them.
bool IsSpecialKey(WPARAM key) {
  switch (key) {
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_CANCEL:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: return true;
    default: return false;
  }
}

}  // namespace

HINSTANCE HInstance() { return ValueToHandle<HINSTANCE>(0x00400000); }

TWinControl*& CreationControl() { return t_creationControl; }

// The name differs for each thread: instance 0x00400000 and thread 0x1A2C give
// "ControlOfs0040000000001A2C". It names the window property that leads from a window back to its
// control.
String ControlAtomName() { return "ControlOfs" + Hex8(HandleToValue(HInstance())) + Hex8(GetCurrentThreadId()); }

String WindowAtomName() { return "VorixForms" + Hex8(static_cast<uintptr_t>(getpid())); }

// The atom is made at the first call and kept for the thread. A failed add leaves 0, so the next
// call tries again.
ATOM ControlAtom() {
  if (!t_controlAtom) t_controlAtom = GlobalAddAtomA(ControlAtomName().c_str());
  return t_controlAtom;
}

ATOM WindowAtom() {
  if (!g_windowAtom) g_windowAtom = GlobalAddAtomA(WindowAtomName().c_str());
  return g_windowAtom;
}

// Reads the pointer that InitWndProc stored as a window property. It gives null for a dead handle
// and for a window that never went through InitWndProc. As the atom belongs to the calling thread,
// a window made by another thread is not found either.
TWinControl* FindControl(HWND hwnd) {
  if (!hwnd || !IsWindow(hwnd)) return nullptr;
  return static_cast<TWinControl*>(GetPropA(hwnd, MAKEINTATOMA(ControlAtom())));
}

// ---- window procedures ----

LRESULT TWinControl::InitWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Runs for the first message of a new window and ties the two together. The slot is emptied
  // before anything else happens, because handling this message may create further windows, which
  // need the slot for their own controls.
  TWinControl* control = t_creationControl;
  t_creationControl = nullptr;
  if (!control) return DefWindowProcA(hwnd, msg, wParam, lParam);
  // Set here and not after CreateWindowExA returns, since the messages sent during creation
  // already reach handlers that use handle_.
  control->handle_ = hwnd;
  SetPropA(hwnd, MAKEINTATOMA(ControlAtom()), control);
  SetPropA(hwnd, MAKEINTATOMA(WindowAtom()), control);
  // Set through the call of the window's kind, so a Unicode window stays one.
  const auto proc = reinterpret_cast<LONG_PTR>(&TWinControl::StdWndProc);
  if (IsWindowUnicode(hwnd))
    SetWindowLongPtrW(hwnd, GWL_WNDPROC, proc);
  else
    SetWindowLongPtr(hwnd, GWL_WNDPROC, proc);
  // Later messages go straight to StdWndProc, but this one arrived through the old procedure and
  // has to be passed on by hand.
  return StdWndProc(hwnd, msg, wParam, lParam);
}

LRESULT TWinControl::StdWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Once WindowGone has removed the property, or if it was never set, the message gets only the
  // system's default handling.
  TWinControl* control = FindControl(hwnd);
  if (!control) return DefWindowProcA(hwnd, msg, wParam, lParam);
  TMessage m{msg, wParam, lParam, 0};
  // Nothing thrown may unwind through the window system's C-style calls.
  try {
    // WindowProc is a replaceable hook that stands before the virtual WndProc. When it is empty,
    // the virtual method is called directly.
    if (control->WindowProc)
      control->WindowProc(m);
    else
      control->WndProc(m);
  } catch (...) {
    // The window system still needs an answer after an exception: it gets whatever m.Result held
    // at the throw, which is 0 if no handler had set it.
    Application->HandleException(control);
  }
  return m.Result;
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TControl(owner), brush_(std::make_unique<TBrush>()) {
  defWndProc_ = &DefWindowProcA;
  SetColor(clBtnFace);
  brush_->SetColor(Color());
}

TWinControl::~TWinControl() {
  BeginDestruction();
  // A replaced WindowProc may belong to something already gone.
  WindowProc = [this](TMessage& m) { TWinControl::WndProc(m); };
  // Children go with their parent.
  while (!controls_.empty() || !winControls_.empty()) {
    // Windowed children go first, each list from its end. RemoveControl unlinks the child before
    // the delete, so that a windowed child's destructor finds no parent_ and does not call back
    // here, and so that each pass shortens a list.
    TControl* child = !winControls_.empty() ? static_cast<TControl*>(winControls_.back()) : controls_.back();
    RemoveControl(child);
    delete child;
  }
  // Leave the parent now: past this destructor the parent could no longer
  // tell that this was a windowed control.
  if (parent_) parent_->RemoveControl(this);
  DestroyHandle();
}

HWND TWinControl::Handle() {
  // The window is made on demand, the parent's first. Creating the parent's window also creates
  // those of its windowed children, this one included, so handle_ is tested again before
  // CreateHandle.
  if (!handle_) {
    if (parent_) parent_->HandleNeeded();
    if (!handle_) CreateHandle();
  }
  return handle_;
}

void TWinControl::SetParentWindow(HWND hwnd) {
  if (parentWindow_ == hwnd) return;
  parentWindow_ = hwnd;
  // With a parent_ the foreign window plays no part, as CreateParams prefers parent_. Only a
  // control without one has to move to the new window.
  if (!parent_ && handle_) RecreateWnd();
}

// Fills in what the window should be, without creating anything; ClientRect relies on that to
// measure a frame before there is a window. The result depends on the current parent, visibility,
// enabled state and bounds, so it is asked again for each new window.
void TWinControl::CreateParams(TCreateParams& p) {
  p = TCreateParams{};
  p.Caption = TextField();
  p.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  if (parent_ || parentWindow_) {
    p.Style |= WS_CHILD;
    if (Visible()) p.Style |= WS_VISIBLE;
  }
  if (!Enabled()) p.Style |= WS_DISABLED;
  if (tabStop_) p.Style |= WS_TABSTOP;
  p.X = Left();
  p.Y = Top();
  p.Width = Width();
  p.Height = Height();
  // The parent's handle_ is read as it stands, so this does not create the parent's window.
  // CreateWnd refuses a child whose WndParent is still null.
  p.WndParent = parent_ ? parent_->handle_ : parentWindow_;
  p.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  p.WindowClass.lpfnWndProc = &DefWindowProcA;
  p.WindowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
  p.WinClassName = ClassName();
}

// Bases the window on an existing class, sought first in this instance and then among the
// system's. The class's own procedure comes along in lpfnWndProc, and CreateWnd keeps it as
// defWndProc_. Call it after the wanted style bits are in p, because the whole WindowClass is
// overwritten.
void TWinControl::CreateSubClass(TCreateParams& p, const char* className) {
  WNDCLASSA wc;
  if (!GetClassInfoA(HInstance(), className, &wc) && !GetClassInfoA(nullptr, className, &wc))
    throw EInvalidOperation(String("Window class not found: ") + className);
  const DWORD keep = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  // The redraw and double-click bits come from the caller and the rest from the class. If p asks
  // only for CS_DBLCLKS and the class has CS_HREDRAW, the result has CS_DBLCLKS and not
  // CS_HREDRAW, with the class's other bits unchanged.
  wc.style = (wc.style & ~keep) | (p.WindowClass.style & keep);
  p.WindowClass = wc;
}

void TWinControl::CreateHandle() {
  if (handle_) return;
  // The order matters: the children need this window as their parent, and Realign comes last, when
  // the children's windows exist. The loop walks a copy, so a change to winControls_ during
  // creation cannot upset it. A child that already has a window returns at once.
  CreateWnd();
  for (TWinControl* child : std::vector<TWinControl*>(winControls_)) child->CreateHandle();
  Realign();
}

// Registers the class if needed, creates the window and takes over its real bounds. If it returns
// without throwing, handle_ is set.
void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  if ((p.Style & WS_CHILD) && !p.WndParent) throw EInvalidOperation("Control '" + Name() + "' has no parent window");
  // The class's procedure is put aside here because the class is registered with InitWndProc in
  // its place. DefaultHandler and PaintWindow call it later through defWndProc_.
  defWndProc_ = p.WindowClass.lpfnWndProc ? p.WindowClass.lpfnWndProc : &DefWindowProcA;
  WNDCLASSA existing;
  // The name alone is not enough: a class of that name with another procedure would never hand its
  // windows over to a control. Such a class is unregistered and registered again with InitWndProc.
  const bool registered = GetClassInfoA(HInstance(), p.WinClassName.c_str(), &existing) &&
                          existing.lpfnWndProc == &TWinControl::InitWndProc;
  if (!registered) {
    UnregisterClassA(p.WinClassName.c_str(), HInstance());
    WNDCLASSA wc = p.WindowClass;
    wc.lpfnWndProc = &TWinControl::InitWndProc;
    wc.hInstance = HInstance();
    wc.lpszClassName = p.WinClassName.c_str();
    if (!RegisterClassA(&wc)) throw EInvalidOperation("Cannot register window class " + p.WinClassName);
  }
  // From here until the window's first message the slot must hold this control, so nothing that
  // could create another window belongs in between.
  t_creationControl = this;
  try {
    CreateWindowHandle(p);
  } catch (...) {
    t_creationControl = nullptr;
    throw;
  }
  // Normally InitWndProc has emptied the slot already. If no window came into being it is still
  // set, and the next window made through InitWndProc would be tied to the wrong control.
  t_creationControl = nullptr;
  if (!handle_) throw EInvalidOperation("Error creating window for " + ClassName());
  // A child made without an id is known by its handle.
  if ((p.Style & WS_CHILD) && GetWindowLongA(handle_, GWL_ID) == 0)
    SetWindowLongA(handle_, GWL_ID, static_cast<LONG_PTR>(HandleToValue(handle_)));
  // The window system may have chosen another place or size than the one asked for, so the stored
  // bounds are read back from the window.
  UpdateBounds();
  ApplyImeMode();
}

namespace {

// Leaving the mode alone, closing and disabling are named here; every other mode turns the preedit
// on.
int ImePreeditOf(TImeMode mode) {
  switch (mode) {
    case imDontCare: return IME_PREEDIT_ASIS;
    case imDisable:
    case imClose: return IME_PREEDIT_OFF;
    default: return IME_PREEDIT_ON;
  }
}

}  // namespace

void TWinControl::SetImeMode(TImeMode v) {
  imeMode_ = v;
  ApplyImeMode();
}

void TWinControl::ApplyImeMode() {
  // Without a window the mode is only remembered in imeMode_, and CreateWnd applies it when the
  // window is made.
  if (handle_) SetWindowImePreedit(handle_, ImePreeditOf(imeMode_));
}

void TWinControl::CreateWindowHandle(const TCreateParams& p) {
  HWND hwnd = CreateWindowExA(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y, p.Width,
                              p.Height, p.WndParent, nullptr, HInstance(), p.Param);
  // InitWndProc has usually set handle_ by now, and the returned handle counts only if it has not.
  // A failure leaves handle_ null, which CreateWnd turns into an exception.
  if (hwnd && !handle_) handle_ = hwnd;
}

void TWinControl::DestroyWnd() {
  if (handle_) DestroyWindow(handle_);
}

// Takes down the children's windows before its own, so that each child passes through its own
// DestroyHandle with csDestroyingHandle set. The controls themselves stay and can get new windows.
// handle_ is not cleared here but by WindowGone, when WM_NCDESTROY arrives.
void TWinControl::DestroyHandle() {
  if (!handle_) return;
  controlState_.Include(csDestroyingHandle);
  for (TWinControl* child : std::vector<TWinControl*>(winControls_)) child->DestroyHandle();
  DestroyWnd();
  controlState_.Exclude(csDestroyingHandle);
}

void TWinControl::RecreateWnd() {
  // Sent as a message, so the control's WindowProc and WndProc see it before CMRecreateWnd does
  // the work. Without a window there is nothing to renew.
  if (handle_) Perform(CM_RECREATEWND, 0, 0);
}

// Numbers the graphic children first and the windowed ones after them. With two graphic and three
// windowed children, index 3 is winControls_[1].
TControl* TWinControl::Controls(int index) const {
  const int n = static_cast<int>(controls_.size());
  if (index < 0 || index >= ControlCount())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  if (index < n) return controls_[static_cast<size_t>(index)];
  return winControls_[static_cast<size_t>(index - n)];
}

// Searches from the end of each list, so the child added last wins where children overlap, and
// windowed children come before graphic ones because they lie above them. The point is in client
// coordinates. Right and bottom edges are outside: a child at left 10 with width 20 is hit from x
// = 10 to x = 29.
TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls) const {
  auto hit = [&](TControl* c) {
    if (!c->Visible() || (!c->Enabled() && !allowDisabled)) return false;
    const TRect r = c->BoundsRect();
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
  };
  if (allowWinControls)
    for (auto it = winControls_.rbegin(); it != winControls_.rend(); ++it)
      if (hit(*it)) return *it;
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if (hit(*it)) return *it;
  return nullptr;
}

bool TWinControl::ContainsControl(const TControl* control) const {
  // Walks up from the given control, so a control contains itself. Null contains nothing.
  for (const TControl* c = control; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

void TWinControl::InsertControl(TControl* control) {
  // The parent is set before anything else, because CreateHandle asks CreateParams, which reads
  // parent_. If this control has no window yet, the child's window waits for CreateHandle here.
  control->parent_ = this;
  if (auto* w = dynamic_cast<TWinControl*>(control)) {
    winControls_.push_back(w);
    tabList_.push_back(w);
    if (handle_) w->CreateHandle();
  } else {
    controls_.push_back(control);
    control->InvalidateControl(true);
  }
}

// Unlinks the child but does not delete it; that stays with the caller. A control of another
// parent is left alone.
void TWinControl::RemoveControl(TControl* control) {
  if (control->parent_ != this) return;
  if (auto* w = dynamic_cast<TWinControl*>(control)) {
    // The form hears of it first, while the control is still linked and still has its window.
    if (TCustomForm* form = GetParentForm()) form->ControlRemoved(w);
    w->DestroyHandle();
    winControls_.erase(std::remove(winControls_.begin(), winControls_.end(), w), winControls_.end());
    tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), w), tabList_.end());
  } else {
    // The area is invalidated while parent_ is still set; afterwards the child no longer knows
    // which window it was drawn on.
    control->InvalidateControl(true);
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  }
  control->parent_ = nullptr;
  // An aligned child gives its strip back to the others. One with alNone took no space from them,
  // so nothing has to move.
  if (control->Align() != alNone) Realign();
}

TRect TWinControl::ClientRect() const {
  if (handle_) {
    RECT r;
    GetClientRect(handle_, &r);
    return r;
  }
  // Without a window the frame is worked out from the styles. AdjustWindowRectEx grows an empty
  // rectangle by the borders: with 2 pixels on each side it becomes -2, -2, 2, 2, so a width of
  // 100 leaves a client width of 96. A frame larger than the control gives 0.
  TCreateParams p;
  const_cast<TWinControl*>(this)->CreateParams(p);
  RECT frame{};
  AdjustWindowRectEx(&frame, p.Style, FALSE, p.ExStyle);
  return Rect(0, 0, std::max(0, Width() - (frame.right - frame.left)),
              std::max(0, Height() - (frame.bottom - frame.top)));
}

TPoint TWinControl::ClientOrigin() const {
  if (handle_) {
    POINT p{0, 0};
    win::ClientToScreen(handle_, &p);
    return p;
  }
  return TControl::ClientOrigin();
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  if (!CheckNewSize(width, height)) return;
  if (left == Left() && top == Top() && width == Width() && height == Height()) return;
  if (handle_) {
    // The window's own messages do the rest: WMWindowPosChanged stores the bounds, and WMSize
    // realigns the children and calls Resize. Without a window no such messages come, so the other
    // branch does these steps itself.
    SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateBounds();
  } else {
    const bool resized = width != Width() || height != Height();
    StoreBounds(left, top, width, height);
    if (resized) {
      Realign();
      Resize();
    }
  }
  // AlignControls sets anchorMoving_ around its own moves. Only moves from elsewhere set new
  // anchor rules; otherwise an alignment would alter the very base it computes from.
  if (!anchorMoving_) UpdateAnchorRules();
  RequestAlign();
}

void TWinControl::UpdateBounds() {
  if (!handle_) return;
  RECT r;
  // GetWindowRect answers in screen coordinates. For a child window both corners are mapped into
  // the parent's client area, which is what Left and Top mean there; a top-level window keeps
  // screen coordinates.
  GetWindowRect(handle_, &r);
  if (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD) {
    HWND parent = GetParent(handle_);
    if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  }
  StoreBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

String TWinControl::GetText() const {
  if (!handle_) return TextField();
  return TControl::GetText();
}

void TWinControl::EnableAlign() {
  // Only the call that brings the count back to zero realigns, and only if a request came in
  // meanwhile. A call too many does nothing, as the count never goes below zero.
  if (alignDisabled_ > 0 && --alignDisabled_ == 0 && alignPending_) {
    alignPending_ = false;
    Realign();
  }
}

void TWinControl::Realign() { AlignFor(nullptr); }

// A request made while alignment is disabled is remembered for EnableAlign. One made during an
// alignment is dropped, since the moves in AlignControls lead back here through RequestAlign.
void TWinControl::AlignFor(TControl* control) {
  if (alignDisabled_ > 0) {
    alignPending_ = true;
    return;
  }
  if (aligning_) return;
  TRect r = ClientRect();
  AdjustClientRect(r);
  AlignControls(control, r);
}

void TWinControl::AdjustClientRect(TRect&) const {}

// Places the children in a fixed order: top, bottom, left, right, then client, each taking its
// strip off rect. In a 200 by 100 area, an alTop child 20 high and an alLeft child 50 wide leave
// the alClient child 50, 20 to 200, 100. Invisible children take no space. Controls with alNone
// follow, by their anchors.
void TWinControl::AlignControls(TControl* control, TRect& rect) {
  aligning_ = true;
  // The list is copied because SetBounds runs code of the children, which may change the child
  // lists during the loops.
  std::vector<TControl*> all(controls_.begin(), controls_.end());
  all.insert(all.end(), winControls_.begin(), winControls_.end());
  auto placed = [&](TAlign a) {
    std::vector<TControl*> list;
    for (TControl* c : all)
      if (c->Align() == a && c->Visible()) list.push_back(c);
    // Controls sharing an edge keep the order of their positions.
    auto key = [a](TControl* c) {
      // The outermost control gets the smallest key, hence the minus signs for bottom and right.
      // Two alBottom controls whose lower edges are at 100 and 80 have the keys -100 and -80, so
      // the one at 100 is placed first and stays lowest.
      switch (a) {
        case alTop: return c->Top();
        case alBottom: return -(c->Top() + c->Height());
        case alLeft: return c->Left();
        case alRight: return -(c->Left() + c->Width());
        default: return 0;
      }
    };
    std::stable_sort(list.begin(), list.end(), [&](TControl* x, TControl* y) {
      if (key(x) != key(y)) return key(x) < key(y);
      // At equal positions the control that asked for the alignment goes first. The others keep
      // their list order, thanks to the stable sort.
      return x == control && y != control;
    });
    return list;
  };
  auto move = [](TControl* c, int l, int t, int w, int h) {
    // Tells SetBounds that this is an alignment and not a new position chosen from outside. A
    // negative size, possible when the strips have used up the area, becomes 0.
    c->anchorMoving_ = true;
    c->SetBounds(l, t, std::max(0, w), std::max(0, h));
    c->anchorMoving_ = false;
  };
  try {
    for (TControl* c : placed(alTop)) {
      move(c, rect.left, rect.top, rect.right - rect.left, c->Height());
      // The height is read again after the move, so the strip taken is the one the control really
      // ended up with.
      rect.top += c->Height();
    }
    for (TControl* c : placed(alBottom)) {
      move(c, rect.left, rect.bottom - c->Height(), rect.right - rect.left, c->Height());
      rect.bottom -= c->Height();
    }
    for (TControl* c : placed(alLeft)) {
      move(c, rect.left, rect.top, c->Width(), rect.bottom - rect.top);
      rect.left += c->Width();
    }
    for (TControl* c : placed(alRight)) {
      move(c, rect.right - c->Width(), rect.top, c->Width(), rect.bottom - rect.top);
      rect.right -= c->Width();
    }
    for (TControl* c : placed(alClient)) move(c, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);

    // Anchored controls keep their distances to the anchored edges.
    const TRect client = ClientRect();
    for (TControl* c : all) {
      if (c->Align() != alNone) continue;
      const TAnchors a = c->Anchors();
      // Left and top alone mean a fixed position, so the control stays where it is.
      if (a == TAnchors{akLeft, akTop}) continue;
      const TRect& b = c->anchorBase_;
      // How much the parent has grown since anchorBase_ was recorded. If the width went from 200
      // to 260, dx is 60: akRight alone shifts the control by 60, akLeft with akRight widens it by
      // 60, and neither shifts it by 30. Counting from the base and not from the current bounds
      // keeps rounding from adding up over many resizes.
      const int dx = client.right - c->anchorParentSize_.cx, dy = client.bottom - c->anchorParentSize_.cy;
      int l = b.left, t = b.top, w = b.right - b.left, h = b.bottom - b.top;
      if (a.Contains(akRight)) {
        if (a.Contains(akLeft))
          w += dx;
        else
          l += dx;
      } else if (!a.Contains(akLeft)) {
        l += dx / 2;
      }
      if (a.Contains(akBottom)) {
        if (a.Contains(akTop))
          h += dy;
        else
          t += dy;
      } else if (!a.Contains(akTop)) {
        t += dy / 2;
      }
      move(c, l, t, w, h);
    }
  } catch (...) {
    // If the flag stayed set after an exception, AlignFor would turn away every later request.
    aligning_ = false;
    throw;
  }
  aligning_ = false;
}

int TWinControl::TabOrder() const {
  if (!parent_) return -1;
  auto& list = parent_->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int order) {
  if (!parent_) return;
  auto& list = parent_->tabList_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The control is already off the list, so the limit is the number of the others. In a list of
  // four, order 9 becomes 3, the last place, and a negative order becomes 0.
  order = std::clamp(order, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + order, this);
}

void TWinControl::SetTabStop(bool v) {
  if (tabStop_ == v) return;
  tabStop_ = v;
  if (handle_) {
    // The style bit is changed on the living window, so no re-creation is needed. Without a
    // window, CreateParams picks up tabStop_ later.
    LONG_PTR style = GetWindowLongA(handle_, GWL_STYLE);
    SetWindowLongA(handle_, GWL_STYLE, v ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP)));
  }
  Perform(CM_TABSTOPCHANGED, 0, 0);
}

bool TWinControl::CanFocus() const {
  TCustomForm* form = GetParentForm();
  if (!form) return false;
  // Each step up to and including the form must be visible and enabled; what lies above the form
  // is not asked. No window is needed for the answer, and SetFocus creates one if it is missing.
  for (const TControl* c = this; c; c = c->Parent()) {
    if (!c->Visible() || !c->Enabled()) return false;
    if (c == form) break;
  }
  return true;
}

bool TWinControl::Focused() const { return handle_ && GetFocus() == handle_; }

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  win::SetFocus(Handle());
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) {
  // Each control is followed at once by its own descendants, so the list reads in the order in
  // which Tab walks through nested containers.
  for (TWinControl* c : tabList_) {
    list.push_back(c);
    c->GetTabOrderList(list);
  }
}

// Looks through the flattened tab order from current, wrapping at the ends, and gives null if
// nothing else qualifies. With checkParent only direct children count; with checkTabStop only tab
// stops do.
TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  const int n = static_cast<int>(list.size());
  int start = static_cast<int>(std::find(list.begin(), list.end(), current) - list.begin());
  // If current is not in the list, the start is chosen so that the first step lands on an end:
  // forward from n - 1 to 0, backward from 0 to n - 1.
  if (start >= n) start = goForward ? n - 1 : 0;
  int i = start;
  for (int k = 0; k < n; ++k) {
    i = goForward ? (i + 1) % n : (i - 1 + n) % n;
    TWinControl* c = list[static_cast<size_t>(i)];
    if (c == current) break;
    if ((!checkTabStop || c->TabStop()) && (!checkParent || c->Parent() == this) && c->CanFocus()) return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
  // The fourth argument is the opposite of the third: a search for tab stops goes through the
  // nested controls, and one that ignores them stays among the direct children.
  if (TWinControl* next = FindNextControl(current, goForward, checkTabStop, !checkTabStop)) next->SetFocus();
}

// Offers the same message to one child after another, graphic ones first, until one leaves a
// result other than zero. The copied list keeps the loop valid if a handler adds or removes
// children.
void TWinControl::Broadcast(TMessage& m) {
  std::vector<TControl*> all(controls_.begin(), controls_.end());
  all.insert(all.end(), winControls_.begin(), winControls_.end());
  for (TControl* c : all) {
    if (c->WindowProc)
      c->WindowProc(m);
    else
      c->WndProc(m);
    if (m.Result != 0) return;
  }
}

void TWinControl::NotifyControls(UINT msg) {
  std::vector<TControl*> all(controls_.begin(), controls_.end());
  all.insert(all.end(), winControls_.begin(), winControls_.end());
  // Unlike Broadcast, this reaches each child whatever the others answer, as the results are not
  // looked at.
  for (TControl* c : all) c->Perform(msg, 0, 0);
}

void TWinControl::Invalidate() {
  // An opaque control covers its whole area when it paints, so erasing the background first would
  // only cause flicker.
  if (handle_) InvalidateRect(handle_, nullptr, controlStyle_.Contains(csOpaque) ? FALSE : TRUE);
}

void TWinControl::Update() {
  if (handle_) UpdateWindow(handle_);
}

void TWinControl::SetEnabled(bool enabled) {
  if (Enabled() == enabled) return;
  if (!enabled && handle_ && (Focused() || IsChild(handle_, GetFocus()))) {
    // A control being disabled gives the focus up to its form.
    if (TCustomForm* form = GetParentForm(); form && form != this && form->HandleAllocated())
      win::SetFocus(form->Handle());
  }
  TControl::SetEnabled(enabled);
}

// A key is the shortcut of the form it was typed in, and of no other: Ctrl+C
// in a secondary window copies that window's text, and Delete there never
// reaches the main form's file commands. A document is part of its frame,
// whose shortcuts serve it after its own; any other form that stands in for
// part of another (a video shown in a window of its own) passes keys on
// itself, through its IsShortCut.
bool TWinControl::IsMenuKey(TMessage& m) {
  TCustomForm* form = GetParentForm();
  if (!form) return false;
  if (form->IsShortCut(m)) return true;
  TCustomForm* frame = Application ? Application->MainForm() : nullptr;
  return form->FormStyle() == fsMDIChild && frame && frame != form && frame->FormStyle() == fsMDIForm &&
         frame->IsShortCut(m);
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

bool TWinControl::DoKeyDown(TMessage& m) {
  TCustomForm* form = GetParentForm();
  // A form with KeyPreview sees the key before the control does. The test against this ends the
  // recursion when the form itself is the receiver.
  if (form && form != this && form->KeyPreview() && form->DoKeyDown(m)) return true;
  if (controlStyle_.Contains(csNoStdEvents)) return false;
  uint16_t key = static_cast<uint16_t>(m.WParam);
  KeyDown(key, KeyDataToShiftState(m.LParam));
  // A handler swallows the key by setting it to 0. Any other value is written back, so the steps
  // that follow in KeyWentDown work with the key the handler chose.
  if (key == 0) return true;
  m.WParam = key;
  return false;
}

bool TWinControl::DoKeyPress(TMessage& m) {
  TCustomForm* form = GetParentForm();
  if (form && form != this && form->KeyPreview() && form->DoKeyPress(m)) return true;
  if (controlStyle_.Contains(csNoStdEvents)) return false;
  // A character beyond one byte (Cyrillic typed into a plain edit) cannot
  // be the handler's 8-bit key: it sees a stand-in, $FF, as a wide
  // window's handler does. Left as it is, the whole character goes on;
  // swallowed or replaced, the handler is obeyed.
  const bool beyondByte = (m.WParam & 0xFFFF) > 0xFF;
  // For example 0x0436 reaches the handler as $FF. If the handler leaves that, the message keeps
  // 0x0436; if it puts in 'A', the character becomes 0x41.
  char key = beyondByte ? static_cast<char>(0xFF) : static_cast<char>(m.WParam);
  KeyPress(key);
  if (key == 0) return true;
  if (beyondByte && static_cast<unsigned char>(key) == 0xFF) return false;
  // Only the character unit is the handler's: whatever rides above it
  // stays for the window's own procedure.
  m.WParam = (m.WParam & ~static_cast<WPARAM>(0xFFFF)) | static_cast<unsigned char>(key);
  return false;
}

bool TWinControl::DoKeyUp(TMessage& m) {
  TCustomForm* form = GetParentForm();
  if (form && form != this && form->KeyPreview() && form->DoKeyUp(m)) return true;
  if (controlStyle_.Contains(csNoStdEvents)) return false;
  uint16_t key = static_cast<uint16_t>(m.WParam);
  KeyUp(key, KeyDataToShiftState(m.LParam));
  if (key == 0) return true;
  m.WParam = key;
  return false;
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

bool TWinControl::IsControlMouseMsg(TMessage& m) {
  TControl* target = nullptr;
  TControl* captured = CaptureControl();
  // While a control holds the mouse it alone counts, wherever the pointer is. If the holder is not
  // a child of this window, no child gets the message, even one right under the pointer.
  if (captured) {
    if (captured->Parent() == this) target = captured;
  } else {
    target = ControlAtPos(Point(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)), false);
  }
  if (!target || target == this) return false;
  // The child expects coordinates from its own corner. During capture they can be negative: x = 30
  // for a child at Left 50 gives -20, which travels as the word 0xFFEC and is read as signed again
  // by GET_X_LPARAM.
  const int x = GET_X_LPARAM(m.LParam) - target->Left(), y = GET_Y_LPARAM(m.LParam) - target->Top();
  m.Result = target->Perform(m.Msg, m.WParam, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  return true;
}

// ---- messages every windowed control looks at before its class ----
//
// Each handler answers whether it finished the message; the rest go on to
// the graphic child under the mouse, or to TControl::WndProc.

bool TWinControl::FocusArrived(TMessage&) {
  TCustomForm* form = GetParentForm();
  // If the form refuses the focus change, the message counts as finished and goes no further.
  // Without a form it goes on as usual.
  return form && !form->SetFocusedControl(this);
}

bool TWinControl::MouseMovedOver(TMessage& m) {
  UpdateMouseControl(ClientToScreen(Point(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam))));
  // The window system forgets a leave request once it has sent WM_MOUSELEAVE, so it is asked again
  // with each move.
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = handle_;
  if (handle_) TrackMouseEvent(&tme);
  return false;
}

bool TWinControl::MouseWentAway(TMessage&) {
  // WM_MOUSELEAVE carries no position, so the pointer is asked for directly, in screen coordinates
  // like those MouseMovedOver passes.
  POINT p;
  GetCursorPos(&p);
  UpdateMouseControl(p);
  return false;
}

bool TWinControl::ButtonWentDown(TMessage&) {
  Application->CancelHint();
  return false;
}

bool TWinControl::KeyWentDown(TMessage& m) {
  Application->CancelHint();
  // The order sets who wins: first a shortcut of the form, then the key handlers, and last the
  // form's dialog keys. The last step applies only to WM_KEYDOWN and only to keys the control does
  // not claim.
  if (IsMenuKey(m)) return true;
  if (DoKeyDown(m)) return true;
  return m.Msg == WM_KEYDOWN && IsSpecialKey(m.WParam) && !WantsSpecialKey(m.WParam, m.LParam) &&
         FormTookDialogKey(m.WParam, m.LParam);
}

bool TWinControl::WantsSpecialKey(WPARAM key, LPARAM keyData) {
  if (Perform(CM_WANTSPECIALKEY, key, keyData) != 0) return true;
  const LRESULT code = Perform(WM_GETDLGCODE, 0, 0);
  // Tab is claimed only by DLGC_WANTTAB: a control that wants every other
  // key still lets Tab move the focus.
  if (key == VK_TAB) return (code & DLGC_WANTTAB) != 0;
  // A control answering only DLGC_WANTARROWS keeps the arrow keys, while Return and Escape still
  // go to the form.
  return (code & DLGC_WANTALLKEYS) != 0 ||
         ((key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) && (code & DLGC_WANTARROWS));
}

bool TWinControl::FormTookDialogKey(WPARAM key, LPARAM keyData) {
  TCustomForm* form = GetParentForm();
  return form && form->Perform(CM_DIALOGKEY, key, keyData) != 0;
}

bool TWinControl::CharacterTyped(TMessage& m) {
  // A control that takes no characters lets them work as accelerators.
  const LRESULT code = Perform(WM_GETDLGCODE, 0, 0);
  if (!(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) && FormTookDialogChar(m)) return true;
  return DoKeyPress(m);
}

bool TWinControl::SystemCharacterTyped(TMessage& m) { return FormTookDialogChar(m); }

bool TWinControl::FormTookDialogChar(const TMessage& m) {
  TCustomForm* form = GetParentForm();
  return form && form->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0;
}

bool TWinControl::KeyWentUp(TMessage& m) { return DoKeyUp(m); }

bool TWinControl::WindowDestroying(TMessage&) {
  // The text outlives the window, for the next one.
  SetTextField(GetText());
  return false;
}

bool TWinControl::WindowGone(TMessage& m) {
  // WM_NCDESTROY is a window's last message. It is passed on first, because DefaultHandler needs
  // handle_ and FindControl needs the properties; only then are both cleared. As it has already
  // been passed on here, the answer is true, so that WndProc does not send it on twice.
  HWND hwnd = handle_;
  TControl::WndProc(m);
  if (hwnd) {
    RemovePropA(hwnd, MAKEINTATOMA(ControlAtom()));
    RemovePropA(hwnd, MAKEINTATOMA(WindowAtom()));
  }
  handle_ = nullptr;
  return true;
}

// ---- the messages TWinControl handles itself ----

void TWinControl::WMWindowPosChanging(TMessage& m) {
  // The user's sizing is asked too.
  if (auto* wp = reinterpret_cast<WINDOWPOS*>(m.LParam);
      wp && !(wp->flags & SWP_NOSIZE) && !ComponentState().Contains(csDestroying)) {
    // An accepted size is written back, as CheckNewSize may have adjusted it. A refused one only
    // sets SWP_NOSIZE, so a move in the same request still takes place.
    int w = wp->cx, h = wp->cy;
    if (CheckNewSize(w, h))
      wp->cx = w, wp->cy = h;
    else
      wp->flags |= SWP_NOSIZE;
  }
  DefaultHandler(m);
}

void TWinControl::WMWindowPosChanged(TMessage& m) {
  // The bounds are stored first, since the default handling of this message is what sends WM_SIZE,
  // and WMSize aligns the children by the new size.
  UpdateBounds();
  DefaultHandler(m);
}

void TWinControl::WMSize(TMessage& m) {
  DefaultHandler(m);
  Realign();
  Resize();
}

void TWinControl::WMContextMenuChildFirst(TMessage& m) {
  // A graphic child under the mouse gets the first say.
  if (m.LParam != -1 && m.Result == 0) {
    const TPoint at = ScreenToClient(Point(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)));
    if (TControl* child = ControlAtPos(at, false)) {
      m.Result = child->Perform(WM_CONTEXTMENU, m.WParam, m.LParam);
      if (m.Result) return;
    }
  }
  TControl::Dispatch(m);
}

void TWinControl::WMCancelMode(TMessage& m) {
  if (TControl* c = CaptureControl(); c && (c == this || c->Parent() == this)) c->SetMouseCapture(false);
  DefaultHandler(m);
}

void TWinControl::WMCaptureChanged(TMessage& m) {
  // The mouse went to another window: this control, or the graphic child
  // holding the mouse through this window, lets go.
  if (TControl* c = CaptureControl(); c && reinterpret_cast<HWND>(m.LParam) != handle_ &&
                                      (c == this || (c->Parent() == this && !dynamic_cast<TWinControl*>(c))))
    c->SetMouseCapture(false);
  DefaultHandler(m);
}

void TWinControl::CMEnabledChanged(TMessage&) {
  if (handle_) EnableWindow(handle_, Enabled() ? TRUE : FALSE);
  Invalidate();
}

void TWinControl::CMVisibleChanged(TMessage&) {
  // SW_SHOWNA shows the window without activating it, so making a control visible does not take
  // the activation from another window.
  if (handle_) ShowWindow(handle_, Visible() ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::CMColorChanged(TMessage&) {
  if (brush_) brush_->SetColor(Color());
  Invalidate();
  NotifyControls(CM_PARENTCOLORCHANGED);
}

void TWinControl::WMSysColorChange(TMessage& m) {
  DefaultHandler(m);
  Perform(CM_SYSCOLORCHANGE, 0, 0);
}

void TWinControl::CMSysColorChange(TMessage&) {
  // A system colour's RGB changed: the brush is made again from it.
  brush_->SetColor(Color() == clBlack ? clWhite : clBlack);
  brush_->SetColor(Color());
  NotifyControls(CM_SYSCOLORCHANGE);
  Invalidate();
}

void TWinControl::CNCtlColor(TMessage& m) {
  // The standard controls ask their parent for colours; the parent
  // reflects the question here and the control answers with its own.
  HDC dc = reinterpret_cast<HDC>(m.WParam);
  SetTextColor(dc, ColorToRGB(Font()->Color()));
  SetBkColor(dc, ColorToRGB(Color()));
  // The brush stays the property of brush_; the receiver only paints with it and must not delete
  // it.
  m.Result = reinterpret_cast<LRESULT>(brush_->Handle());
}

void TWinControl::CMFontChanged(TMessage&) {
  Invalidate();
  NotifyControls(CM_PARENTFONTCHANGED);
}

void TWinControl::CMShowHintChanged(TMessage&) { NotifyControls(CM_PARENTSHOWHINTCHANGED); }

void TWinControl::CMBiDiModeChanged(TMessage&) {
  Invalidate();
  NotifyControls(CM_PARENTBIDIMODECHANGED);
}

void TWinControl::CMRecreateWnd(TMessage&) {
  // The flag stops a second request that comes in while the window is being taken down or built.
  if (!handle_ || recreating_) return;
  recreating_ = true;
  // Asked before the window goes, because the focus goes with it. It is given back at the end only
  // if the control can still take it.
  const bool focused = Focused();
  DestroyHandle();
  try {
    // Under a parent that has no window, none is made now; the parent's CreateHandle will make it
    // later.
    if (!parent_ || parent_->HandleAllocated()) CreateHandle();
  } catch (...) {
    recreating_ = false;
    throw;
  }
  recreating_ = false;
  if (focused && CanFocus()) win::SetFocus(handle_);
}

void TWinControl::CMEnter(TMessage&) { DoEnter(); }

void TWinControl::CMExit(TMessage&) { DoExit(); }

// The two tables that route messages. Entries in kFirstLooks answer true to stop a message, and
// WndProc asks them first. Entries in kHandlers finish the message themselves, in Dispatch. Each
// message may stand only once in a table, which is checked at compile time, but it may stand in
// both.
struct TWinControl::MessageTables {
  // What WndProc looks at before the message goes on.
  using FirstLook = win::MessageEntry<bool (TWinControl::*)(TMessage&)>;
  static constexpr FirstLook kFirstLooks[] = {
      {WM_SETFOCUS, &TWinControl::FocusArrived},
      {WM_MOUSEMOVE, &TWinControl::MouseMovedOver},
      {WM_MOUSELEAVE, &TWinControl::MouseWentAway},
      {WM_LBUTTONDOWN, &TWinControl::ButtonWentDown},
      {WM_RBUTTONDOWN, &TWinControl::ButtonWentDown},
      {WM_MBUTTONDOWN, &TWinControl::ButtonWentDown},
      {WM_KEYDOWN, &TWinControl::KeyWentDown},
      {WM_SYSKEYDOWN, &TWinControl::KeyWentDown},
      {WM_CHAR, &TWinControl::CharacterTyped},
      {WM_SYSCHAR, &TWinControl::SystemCharacterTyped},
      {WM_KEYUP, &TWinControl::KeyWentUp},
      {WM_SYSKEYUP, &TWinControl::KeyWentUp},
      {WM_DESTROY, &TWinControl::WindowDestroying},
      {WM_NCDESTROY, &TWinControl::WindowGone},
  };
  static_assert(win::DistinctMessages(kFirstLooks));

  // What Dispatch handles; the rest go to TControl::Dispatch.
  using Handler = win::MessageEntry<void (TWinControl::*)(TMessage&)>;
  static constexpr Handler kHandlers[] = {
      {WM_PAINT, &TWinControl::WMPaint},
      {WM_ERASEBKGND, &TWinControl::WMEraseBkgnd},
      {WM_WINDOWPOSCHANGING, &TWinControl::WMWindowPosChanging},
      {WM_WINDOWPOSCHANGED, &TWinControl::WMWindowPosChanged},
      {WM_SIZE, &TWinControl::WMSize},
      {WM_SETCURSOR, &TWinControl::WMSetCursor},
      {WM_COMMAND, &TWinControl::WMCommandReflect},
      {WM_HSCROLL, &TWinControl::WMCommandReflect},
      {WM_VSCROLL, &TWinControl::WMCommandReflect},
      {WM_CTLCOLORBTN, &TWinControl::WMCommandReflect},
      {WM_CTLCOLOREDIT, &TWinControl::WMCommandReflect},
      {WM_CTLCOLORLISTBOX, &TWinControl::WMCommandReflect},
      {WM_CTLCOLORSTATIC, &TWinControl::WMCommandReflect},
      {WM_CTLCOLORSCROLLBAR, &TWinControl::WMCommandReflect},
      {WM_CTLCOLORDLG, &TWinControl::WMCommandReflect},
      {WM_CTLCOLORMSGBOX, &TWinControl::WMCommandReflect},
      {WM_DRAWITEM, &TWinControl::WMOwnerReflect},
      {WM_MEASUREITEM, &TWinControl::WMOwnerReflect},
      {WM_DELETEITEM, &TWinControl::WMOwnerReflect},
      {WM_COMPAREITEM, &TWinControl::WMOwnerReflect},
      {WM_NOTIFY, &TWinControl::WMOwnerReflect},
      {WM_CONTEXTMENU, &TWinControl::WMContextMenuChildFirst},
      {WM_CANCELMODE, &TWinControl::WMCancelMode},
      {WM_CAPTURECHANGED, &TWinControl::WMCaptureChanged},
      {CM_DIALOGKEY, &TWinControl::CMDialogKey},
      {CM_DIALOGCHAR, &TWinControl::CMDialogKey},
      {CM_ENABLEDCHANGED, &TWinControl::CMEnabledChanged},
      {CM_VISIBLECHANGED, &TWinControl::CMVisibleChanged},
      {CM_COLORCHANGED, &TWinControl::CMColorChanged},
      {WM_SYSCOLORCHANGE, &TWinControl::WMSysColorChange},
      {CM_SYSCOLORCHANGE, &TWinControl::CMSysColorChange},
      {CN_CTLCOLORBTN, &TWinControl::CNCtlColor},
      {CN_CTLCOLOREDIT, &TWinControl::CNCtlColor},
      {CN_CTLCOLORLISTBOX, &TWinControl::CNCtlColor},
      {CN_CTLCOLORSTATIC, &TWinControl::CNCtlColor},
      {CN_CTLCOLORSCROLLBAR, &TWinControl::CNCtlColor},
      {CN_CTLCOLORDLG, &TWinControl::CNCtlColor},
      {CN_CTLCOLORMSGBOX, &TWinControl::CNCtlColor},
      {CM_FONTCHANGED, &TWinControl::CMFontChanged},
      {CM_SHOWHINTCHANGED, &TWinControl::CMShowHintChanged},
      {CM_BIDIMODECHANGED, &TWinControl::CMBiDiModeChanged},
      {CM_RECREATEWND, &TWinControl::CMRecreateWnd},
      {CM_ENTER, &TWinControl::CMEnter},
      {CM_EXIT, &TWinControl::CMExit},
      {CM_FOCUSCHANGED, &TWinControl::CMFocusChanged},
  };
  static_assert(win::DistinctMessages(kHandlers));
};

// A message passes the first looks, then, if it is a mouse message, the graphic child concerned,
// and last TControl::WndProc. The wheel messages are left out of the second step because their
// coordinates are relative to the screen, which IsControlMouseMsg does not expect.
void TWinControl::WndProc(TMessage& m) {
  if (const MessageTables::FirstLook* entry = win::FindMessageEntry(MessageTables::kFirstLooks, m.Msg);
      entry && (this->*entry->handle)(m))
    return;
  if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST && m.Msg != WM_MOUSEWHEEL && m.Msg != WM_MOUSEHWHEEL &&
      IsControlMouseMsg(m))
    return;
  TControl::WndProc(m);
}

// A handler found here replaces TControl::Dispatch altogether, so one that still wants the
// window's own behaviour has to call DefaultHandler itself.
void TWinControl::Dispatch(TMessage& m) {
  if (const MessageTables::Handler* entry = win::FindMessageEntry(MessageTables::kHandlers, m.Msg))
    (this->*entry->handle)(m);
  else
    TControl::Dispatch(m);
}

void TWinControl::DefaultHandler(TMessage& m) {
  if (!handle_) {
    TControl::DefaultHandler(m);
    return;
  }
  // The stored text is kept in step with the window's before the window's own procedure sees the
  // message. A null pointer counts as empty text.
  if (m.Msg == WM_SETTEXT) SetTextField(m.LParam ? reinterpret_cast<const char*>(m.LParam) : "");
  m.Result = CallWindowProcA(defWndProc_, handle_, m.Msg, m.WParam, m.LParam);
}

// Serves both CM_DIALOGKEY and CM_DIALOGCHAR. A windowed child that does not handle the message
// otherwise lands here again, so it travels down the tree until some control answers with a result
// other than zero.
void TWinControl::CMDialogKey(TMessage& m) { Broadcast(m); }

void TWinControl::CMFocusChanged(TMessage& m) {
  std::vector<TControl*> all(controls_.begin(), controls_.end());
  all.insert(all.end(), winControls_.begin(), winControls_.end());
  for (TControl* c : all) {
    // Each child gets a fresh copy, so a result or change made by one neither reaches the next nor
    // returns to the sender.
    TMessage copy = m;
    if (c->WindowProc)
      c->WindowProc(copy);
    else
      c->WndProc(copy);
  }
}

namespace {

// The child control an owner-draw or notification message speaks for; a
// menu's items are the form's own business.
HWND ReflectTarget(HWND self, const TMessage& m) {
  switch (m.Msg) {
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(m.LParam);
      return d && d->CtlType != ODT_MENU ? d->hwndItem : nullptr;
    }
    case WM_MEASUREITEM: {
      const auto* d = reinterpret_cast<const MEASUREITEMSTRUCT*>(m.LParam);
      // This message carries no window handle, only the control's id, which is looked up among the
      // children of this window.
      return d && d->CtlType != ODT_MENU && d->CtlID != 0 ? GetDlgItem(self, static_cast<int>(d->CtlID)) : nullptr;
    }
    case WM_DELETEITEM: {
      const auto* d = reinterpret_cast<const DELETEITEMSTRUCT*>(m.LParam);
      return d ? d->hwndItem : nullptr;
    }
    case WM_COMPAREITEM: {
      const auto* d = reinterpret_cast<const COMPAREITEMSTRUCT*>(m.LParam);
      return d ? d->hwndItem : nullptr;
    }
    case WM_NOTIFY: {
      const auto* d = reinterpret_cast<const NMHDR*>(m.LParam);
      return d ? d->hwndFrom : nullptr;
    }
    default: return nullptr;
  }
}

}  // namespace

// Sends the message back to the child it concerns, as CN_BASE plus the original number, so the
// child can answer for itself. If the source is missing, is this window itself or belongs to no
// control, the window's own procedure gets the message.
void TWinControl::WMOwnerReflect(TMessage& m) {
  HWND from = ReflectTarget(handle_, m);
  TWinControl* child = from && from != handle_ ? FindControl(from) : nullptr;
  if (child) {
    m.Result = child->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
    return;
  }
  DefaultHandler(m);
}

void TWinControl::WMCommandReflect(TMessage& m) {
  // For these messages LParam holds the child's handle. It is null when WM_COMMAND comes from a
  // menu, which then takes the default way.
  HWND from = reinterpret_cast<HWND>(m.LParam);
  TWinControl* child = from && from != handle_ ? FindControl(from) : nullptr;
  if (child) {
    m.Result = child->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
    return;
  }
  DefaultHandler(m);
}

void TWinControl::WMSetCursor(TMessage& m) {
  if (reinterpret_cast<HWND>(m.WParam) == handle_ && LOWORD(static_cast<uintptr_t>(m.LParam)) == HTCLIENT) {
    // The cursor set for the whole screen goes before the others. Only when that is crDefault does
    // the graphic child under the pointer decide, or this control if there is none. If the choice
    // is still crDefault, the window's own procedure sets the cursor.
    TCursor cursor = Screen->Cursor();
    if (cursor == crDefault) {
      POINT p;
      GetCursorPos(&p);
      TControl* child = ControlAtPos(ScreenToClient(p), false);
      cursor = child ? child->Cursor() : Cursor();
    }
    if (cursor != crDefault) {
      win::SetCursor(Screen->Cursors(cursor));
      m.Result = 1;
      return;
    }
  }
  DefaultHandler(m);
}

void TWinControl::WMEraseBkgnd(TMessage& m) {
  HDC dc = reinterpret_cast<HDC>(m.WParam);
  // With double buffering the erase BeginPaint asks for is left out: it
  // happens in the buffer. Erasing into a DC someone else passes goes on.
  if (doubleBuffered_ && beginPainting_) {
    m.Result = 1;
    return;
  }
  if (!dc) return;
  // The classic look has no themed parents to show through: a control
  // asking for its parent's background still erases with its own brush,
  // so its colour (and the opaque children that share it) stays its own.
  // A control that wants to be see-through draws its parent itself.
  RECT r = ClientRect();
  FillRect(dc, &r, brush_->Handle());
  m.Result = 1;
}

void TWinControl::WMPaint(TMessage& m) {
  // A DC in WParam means someone else wants the picture: it is painted there without BeginPaint,
  // so the window's invalid region stays as it is.
  if (m.WParam) {
    PaintHandler(reinterpret_cast<HDC>(m.WParam));
    return;
  }
  if (!handle_) return;
  // A standard control of a system class paints itself, unless graphic
  // children or a buffer need the paint done here.
  if (!doubleBuffered_ && controls_.empty() && defWndProc_ != &DefWindowProcA) {
    DefaultHandler(m);
    return;
  }
  PAINTSTRUCT ps;
  // The flag is up only during BeginPaint, so WMEraseBkgnd skips just the erase sent from there.
  // The one performed on the buffer further down still fills it.
  beginPainting_ = true;
  HDC dc = BeginPaint(handle_, &ps);
  beginPainting_ = false;
  if (doubleBuffered_) {
    RECT cr;
    GetClientRect(handle_, &cr);
    HDC mem = CreateCompatibleDC(dc);
    // The sides are at least 1, because a size of zero would give a monochrome bitmap.
    HBITMAP bmp =
        CreateCompatibleBitmap(dc, std::max(1, static_cast<int>(cr.right)), std::max(1, static_cast<int>(cr.bottom)));
    HGDIOBJ old = SelectObject(mem, bmp);
    Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(mem), 0);
    PaintHandler(mem);
    BitBlt(dc, 0, 0, cr.right, cr.bottom, mem, 0, 0, SRCCOPY);
    // The old bitmap goes back into the DC first, as a bitmap cannot be deleted while it is
    // selected.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
  } else {
    PaintHandler(dc);
  }
  EndPaint(handle_, &ps);
}

void TWinControl::PaintHandler(HDC dc) {
  bool opaqueChildren = false;
  for (TControl* c : controls_)
    if (c->Visible() && c->ControlStyle().Contains(csOpaque)) opaqueChildren = true;
  if (opaqueChildren) {
    // The window does not paint under opaque graphic children.
    const int saved = SaveDC(dc);
    for (TControl* c : controls_) {
      if (!c->Visible() || !c->ControlStyle().Contains(csOpaque)) continue;
      const TRect r = c->BoundsRect();
      ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
    }
    PaintWindow(dc);
    RestoreDC(dc, saved);
  } else {
    PaintWindow(dc);
  }
  PaintControls(dc, nullptr);
}

void TWinControl::PaintWindow(HDC dc) {
  // Our own window classes draw nothing of their own; a subclassed system
  // control paints into the DC it is given.
  if (defWndProc_ != &DefWindowProcA && handle_)
    CallWindowProcA(defWndProc_, handle_, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
}

// Paints the graphic children in list order, so later ones end up on top. With first given, those
// before it are skipped; with null all are considered.
void TWinControl::PaintControls(HDC dc, TControl* first) {
  bool started = first == nullptr;
  for (TControl* c : std::vector<TControl*>(controls_)) {
    if (!started) {
      if (c != first) continue;
      started = true;
    }
    // A child already in the middle of painting is passed over, which keeps a paint started from
    // within it from coming back to it.
    if (!c->Visible() || c->painting_ > 0) continue;
    const TRect r = c->BoundsRect();
    if (!RectVisible(dc, &r)) continue;
    const int saved = SaveDC(dc);
    POINT org{};
    GetViewportOrgEx(dc, &org);
    // Moves the origin to the child's corner, so that it draws from 0, 0. The shift is added to
    // the one already there: an origin of 5 and a Left of 10 give 15. The clip is set afterwards
    // and is therefore in the child's own coordinates.
    SetViewportOrgEx(dc, org.x + c->Left(), org.y + c->Top(), nullptr);
    IntersectClipRect(dc, 0, 0, c->Width(), c->Height());
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    RestoreDC(dc, saved);
  }
}

// ---- TCustomControl ----

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), canvas_(std::make_unique<TControlCanvas>(this)) {}

TCustomControl::~TCustomControl() {
  BeginDestruction();
  // The canvas lets go of its handle while the window still exists; the TWinControl destructor,
  // which destroys the window, runs after this one.
  canvas_->FreeHandle();
}

void TCustomControl::PaintWindow(HDC dc) {
  // Paint runs with the canvas drawing on the given DC. The inherited PaintWindow is not called,
  // so the class's own window procedure takes no part in the picture.
  canvas_->PaintOn(dc, painting_, [this] { Paint(); });
}

}  // namespace forms
