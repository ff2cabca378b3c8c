// TControl: bounds, alignment requests, the inherited properties (colour,
// font, hint), text, mouse input and capture, and the control lookups that
// mouse tracking needs.
#include "platform/forms/Controls.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/forms/Actions.h"
#include "platform/forms/Forms.h"
#include "platform/win/Dc.h"
#include "platform/win/Font.h"
#include "platform/win/Input.h"
#include "platform/win/Paint.h"

namespace forms {

using namespace win;

namespace {

// Borrowed, not owned: ~TControl clears this pointer and g_captureControl when the control they
// name goes away.
TControl* g_mouseControl = nullptr;
// Windows captures the mouse for a window, so a graphic control's capture is held by its parent's
// window; this records which control it is really for.
TControl* g_captureControl = nullptr;
TPopupMenuHandler g_popupHandler;

// WindowProc's initial value; its type lets IsOwnWindowProc recognise it.
struct OwnWndProc {
  TControl* control;
  void operator()(TMessage& m) const { control->WndProc(m); }
};

// Right and bottom are outside, as in Win32 rectangles: with a width of 75, x = 74 is in and x =
// 75 is not.
bool PtIn(const TRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

TShiftState MouseShiftState(WPARAM keys) {
  TShiftState s;
  if (keys & MK_SHIFT) s.Include(ssShift);
  if (keys & MK_CONTROL) s.Include(ssCtrl);
  if (keys & MK_LBUTTON) s.Include(ssLeft);
  if (keys & MK_RBUTTON) s.Include(ssRight);
  if (keys & MK_MBUTTON) s.Include(ssMiddle);
  // GetKeyState sets the high-order bit while a key is down, which makes the returned SHORT
  // negative.
  if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  return s;
}

TShiftState KeyDataToShiftState(LPARAM keyData) {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
  // Bit 29 of a key message's lParam is its context code, set when Alt was down as the key was
  // pressed.
  if (keyData & 0x20000000) s.Include(ssAlt);
  return s;
}

// For callers with no message at hand. GetKeyState follows the messages this thread has taken from
// its queue, so the answer matches the input being handled, not the hardware at this instant.
TShiftState CurrentShiftState() {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
  if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  if (GetKeyState(VK_LBUTTON) < 0) s.Include(ssLeft);
  if (GetKeyState(VK_RBUTTON) < 0) s.Include(ssRight);
  if (GetKeyState(VK_MBUTTON) < 0) s.Include(ssMiddle);
  return s;
}

TPopupMenuHandler SetPopupMenuHandler(TPopupMenuHandler handler) {
  return std::exchange(g_popupHandler, std::move(handler));
}

TControl* MouseControl() { return g_mouseControl; }
TControl* CaptureControl() {
  // The recorded control comes first, because looking up the captured window alone would answer
  // the parent when a graphic child holds the mouse.
  if (g_captureControl) return g_captureControl;
  // A window captured by a direct SetCapture is its control's.
  return FindControl(GetCapture());
}

// Climbs from the window under the point to the first one that belongs to a control, so a foreign
// window nested in a control counts as that control. The result is null when no window up the
// chain has one.
TControl* FindDragTarget(TPoint screenPos, bool allowDisabled) {
  HWND hwnd = WindowFromPoint(screenPos);
  TWinControl* control = nullptr;
  while (hwnd && !(control = FindControl(hwnd))) hwnd = GetParent(hwnd);
  if (!control) return nullptr;
  TControl* child = control->ControlAtPos(control->ScreenToClient(screenPos), allowDisabled);
  return child ? child : control;
}

// Sends CM_MOUSELEAVE to the control the mouse left and CM_MOUSEENTER to
// the one it is over now. Driven by the moves our windows receive, which
// keep coming to the capturing window while the mouse is captured, so the
// pair also arrives then.
void UpdateMouseControl(TPoint screenPos) {
  // Disabled controls are allowed, so the mouse can be over a disabled graphic child instead of
  // its parent being taken for it.
  TControl* target = FindDragTarget(screenPos, true);
  if (target == g_mouseControl) return;
  TControl* old = g_mouseControl;
  // Stored before any message goes out, so a handler that asks MouseControl() or causes another
  // update already sees the new state.
  g_mouseControl = target;
  if (old) old->Perform(CM_MOUSELEAVE, 0, reinterpret_cast<LPARAM>(old));
  // The leave handler may have moved the mouse control on or destroyed the target. In both cases
  // g_mouseControl no longer equals target, and the stale pointer is not used. The next line
  // repeats the test for the enter handler.
  if (target && g_mouseControl == target) target->Perform(CM_MOUSEENTER, 0, reinterpret_cast<LPARAM>(target));
  if (g_mouseControl == target) Application->MouseControlChanged(target);
}

String GetShortHint(const String& hint) {
  const auto bar = hint.find('|');
  return bar == String::npos ? hint : hint.substr(0, bar);
}

// Only the first bar splits: "A|B|C" has the short part "A" and the long part "B|C". A hint
// without a bar serves whole as both parts.
String GetLongHint(const String& hint) {
  const auto bar = hint.find('|');
  return bar == String::npos ? hint : hint.substr(bar + 1);
}

// ---- TControl ----

TControl::TControl(TComponent* owner) : TComponent(owner), font_(std::make_unique<TFont>()) {
  WindowProc = OwnWndProc{this};
  controlStyle_ = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  // The callback captures this, so the destructor has to take it off again before font_ is
  // destroyed.
  font_->OnChange = [this](TObject* sender) { FontChanged(sender); };
}

TControl::~TControl() {
  BeginDestruction();
  ForgetDragControl(this);
  if (g_mouseControl == this) {
    g_mouseControl = nullptr;
    Application->MouseControlChanged(nullptr);
  }
  // Must come before the control leaves its parent: a graphic control's capture is released
  // through the parent's window.
  if (g_captureControl == this) SetMouseCapture(false);
  if (parent_) parent_->RemoveControl(this);
  font_->OnChange = nullptr;
}

// target() answers null when WindowProc is empty or holds another type of callable. Comparing the
// control as well rules out a WindowProc copied from a different control.
bool TControl::IsOwnWindowProc() const {
  const OwnWndProc* own = WindowProc.target<OwnWndProc>();
  return own && own->control == this;
}

// Calls the handlers directly, without the message queue, so it works for controls with no window
// and returns after the message is handled. Result starts at 0, which is the answer when no
// handler sets one.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage m{msg, wParam, lParam, 0};
  if (WindowProc)
    WindowProc(m);
  else
    WndProc(m);
  return m.Result;
}

void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  // Checked before the old parent is left, so the exception leaves the control where it was.
  if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (parent_) parent_->RemoveControl(this);
  if (parent) {
    parent->InsertControl(this);
    // What is inherited from the parent follows it.
    Perform(CM_PARENTCOLORCHANGED, 0, 0);
    // Each of these messages acts only while the matching Parent... flag is set; see Dispatch.
    Perform(CM_PARENTFONTCHANGED, 0, 0);
    Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
    Perform(CM_PARENTBIDIMODECHANGED, 0, 0);
    // The recorded anchor base was measured against the former parent, so it is taken again before
    // the new parent is asked to align.
    UpdateAnchorRules();
    RequestAlign();
  }
}

// Looks only at the topmost control: a form placed inside another form answers the outer one, a
// form without a parent answers itself, and a top that is not a form gives null.
TCustomForm* TControl::GetParentForm() const {
  const TControl* top = this;
  while (top->parent_) top = top->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(top));
}

void TControl::StoreBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

// The maximum is applied first, so the minimum wins when the two conflict: with a minimum of 100
// and a maximum of 80, a width of 90 becomes 80 and then 100.
void TSizeConstraints::Apply(int& width, int& height) const {
  if (maxWidth_ > 0 && width > maxWidth_) width = maxWidth_;
  if (maxHeight_ > 0 && height > maxHeight_) height = maxHeight_;
  if (minWidth_ > 0 && width < minWidth_) width = minWidth_;
  if (minHeight_ > 0 && height < minHeight_) height = minHeight_;
}

void TSizeConstraints::Set(int& field, int v) {
  if (field == v) return;
  field = v;
  // Passing the present bounds through SetBounds runs them through CheckNewSize: a control 100
  // wide given a minimum of 120 grows to 120. With a null control_ the value is just stored.
  if (control_) control_->SetBounds(control_->Left(), control_->Top(), control_->Width(), control_->Height());
}

// Made on first request, so a control whose constraints were never asked for has none and
// CheckNewSize starts from zeros, meaning no limits.
TSizeConstraints* TControl::Constraints() {
  if (!constraints_) constraints_ = std::make_unique<TSizeConstraints>(this);
  return constraints_.get();
}

bool TControl::CanResize(int& newWidth, int& newHeight) {
  bool resize = true;
  if (OnCanResize) OnCanResize(this, newWidth, newHeight, resize);
  return resize;
}

void TControl::ConstrainedResize(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight) {
  if (OnConstrainedResize) OnConstrainedResize(this, minWidth, minHeight, maxWidth, maxHeight);
}

// OnCanResize speaks first, and whatever size it writes is still held to the limits afterwards.
// The limits offered to ConstrainedResize are copies, so its changes last for this one call and
// leave the stored constraints alone.
bool TControl::CheckNewSize(int& newWidth, int& newHeight) {
  if (!CanResize(newWidth, newHeight)) return false;
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  if (constraints_) {
    minWidth = constraints_->MinWidth(), minHeight = constraints_->MinHeight();
    maxWidth = constraints_->MaxWidth(), maxHeight = constraints_->MaxHeight();
  }
  ConstrainedResize(minWidth, minHeight, maxWidth, maxHeight);
  // Built with a null control so that its setters do not call SetBounds, which would lead back
  // here.
  TSizeConstraints limits(nullptr);
  limits.SetMinWidth(minWidth), limits.SetMinHeight(minHeight);
  limits.SetMaxWidth(maxWidth), limits.SetMaxHeight(maxHeight);
  limits.Apply(newWidth, newHeight);
  return true;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (!CheckNewSize(width, height)) return;
  // Compared after the constraints have been applied, so a request that is clamped back to the
  // present bounds has no effects at all.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool resized = width != width_ || height != height_;
  // Marks the old place while BoundsRect still gives it; the second call, after StoreBounds, marks
  // the new one. Dropping the first would leave the old image on the parent.
  InvalidateControl(true);
  StoreBounds(left, top, width, height);
  InvalidateControl(true);
  // While anchorMoving_ is set the recorded base stays, so a move made under that flag does not
  // replace the distances it is measured from.
  if (!anchorMoving_) UpdateAnchorRules();
  if (resized) Resize();
  RequestAlign();
}

void TControl::UpdateAnchorRules() {
  if (!parent_) return;
  anchorBase_ = BoundsRect();
  TRect pc = parent_->ClientRect();
  // The client rectangle starts at (0, 0), so its right and bottom are its width and height.
  anchorParentSize_ = {pc.right, pc.bottom};
}

TRect TControl::ClientRect() const { return Rect(0, 0, width_, height_); }

// Adds up positions until an ancestor's override answers for its own window: at (10, 20) in a
// parent whose origin is (300, 200), the result is (310, 220), and ScreenToClient turns (315, 225)
// into (5, 5).
TPoint TControl::ClientOrigin() const {
  if (!parent_) return Point(left_, top_);
  TPoint p = parent_->ClientOrigin();
  return Point(p.x + left_, p.y + top_);
}

TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint o = ClientOrigin();
  return Point(p.x + o.x, p.y + o.y);
}

TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint o = ClientOrigin();
  return Point(p.x - o.x, p.y - o.y);
}

void TControl::SetAlign(TAlign align) {
  if (align_ == align) return;
  TAlign old = align_;
  align_ = align;
  if (parent_ && (old != alNone || align != alNone)) parent_->AlignFor(this);
}

void TControl::SetAnchors(TAnchors anchors) {
  if (anchors_ == anchors) return;
  anchors_ = anchors;
  // The control does not move; the new anchors take the distances it has now as their base.
  UpdateAnchorRules();
}

void TControl::RequestAlign() {
  // Even an unaligned control counts: the parent may size itself to it.
  if (parent_) parent_->AlignFor(this);
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // Erase has to be true: when hiding, visible_ is already false and InvalidateControl skips
  // hidden controls that do not ask for an erase.
  InvalidateControl(true);
  Perform(CM_VISIBLECHANGED, visible ? 1 : 0, 0);
  if (parent_) parent_->AlignFor(this);
}

void TControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  parentColor_ = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

// Turning the flag on takes the parent's colour at once, or on a later SetParent when there is no
// parent yet. Turning it off keeps the current colour.
void TControl::SetParentColor(bool v) {
  if (parentColor_ == v) return;
  parentColor_ = v;
  if (v && parent_) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::FontChanged(TObject*) {
  // A font change made by the program ends the inheritance; one copied from the parent, marked by
  // fontFromParent_, must not.
  if (!fontFromParent_) parentFont_ = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool v) {
  if (parentFont_ == v) return;
  parentFont_ = v;
  if (v && parent_) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetShowHint(bool v) {
  // An unchanged value still goes on while it is inherited: SetShowHint(false) on a control that
  // inherited false makes the value its own, so a later change in the parent no longer reaches it.
  if (showHint_ == v && !parentShowHint_) return;
  showHint_ = v;
  parentShowHint_ = false;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool v) {
  if (parentShowHint_ == v) return;
  parentShowHint_ = v;
  if (v && parent_) Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
}

void TControl::SetBiDiMode(TBiDiMode mode) {
  // Cleared before the comparison, so setting the mode already in force still detaches the control
  // from its parent.
  parentBiDiMode_ = false;
  if (biDiMode_ == mode) return;
  biDiMode_ = mode;
  Perform(CM_BIDIMODECHANGED, 0, 0);
}

// DT_LEFT is 0, so left means that neither DT_RIGHT nor DT_CENTER is set. Aligned from the right,
// 0 becomes DT_RIGHT, DT_RIGHT becomes 0, and centred text stays centred.
win::UINT TControl::DrawTextBiDiModeFlags(win::UINT flags) const {
  if (UseRightToLeftAlignment()) {
    if (flags & win::DT_RIGHT)
      flags &= ~win::DT_RIGHT;
    else if (!(flags & win::DT_CENTER))
      flags |= win::DT_RIGHT;
  }
  return flags | DrawTextBiDiModeFlagsReadingOnly();
}

win::UINT TControl::DrawTextBiDiModeFlagsReadingOnly() const {
  return UseRightToLeftReading() ? win::DT_RTLREADING : 0;
}

void TControl::SetParentBiDiMode(bool v) {
  if (parentBiDiMode_ == v) return;
  parentBiDiMode_ = v;
  if (v && parent_) Perform(CM_PARENTBIDIMODECHANGED, 0, 0);
}

void TControl::SetCursor(TCursor cursor) {
  if (cursor_ == cursor) return;
  cursor_ = cursor;
  Perform(CM_CURSORCHANGED, 0, 0);
}

// Asks by message, so a replaced WindowProc or a derived handler can supply the text. Perform is
// not const, hence the cast.
String TControl::GetText() const {
  auto* self = const_cast<TControl*>(this);
  const LRESULT len = self->Perform(WM_GETTEXTLENGTH, 0, 0);
  if (len <= 0) return String();
  // WM_GETTEXT counts the terminator in the buffer size: a text of 5 characters needs 6, and the
  // resize below drops the extra one.
  String s(static_cast<size_t>(len) + 1, '\0');
  const LRESULT got = self->Perform(WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()));
  // The two messages may disagree, so the count is kept between 0 and the length first reported,
  // within the buffer.
  s.resize(static_cast<size_t>(std::max<LRESULT>(0, std::min<LRESULT>(got, len))));
  return s;
}

void TControl::SetText(const String& s) {
  if (GetText() == s) return;
  Perform(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()));
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::Loaded() {
  // Colour and font are taken again here, so they follow the parent as it stands once loading has
  // ended.
  TComponent::Loaded();
  if (parent_) {
    Perform(CM_PARENTCOLORCHANGED, 0, 0);
    Perform(CM_PARENTFONTCHANGED, 0, 0);
  }
}

void TControl::InvalidateControl(bool erase) {
  // A windowed control is not painted through its parent. HandleAllocated is tested first because
  // asking for Handle() would create the parent's window merely to invalidate it.
  if (IsWindowed() || !parent_ || !parent_->HandleAllocated()) return;
  if (!visible_ && !erase) return;
  TRect r = BoundsRect();
  // An opaque control covers its bounds itself, but only where it still is:
  // a place it leaves (moved, shrunk, hidden, removed) has nothing left to
  // paint it but the parent's background, so the caller's erase stands.
  InvalidateRect(parent_->Handle(), &r, erase ? TRUE : FALSE);
}

void TControl::Invalidate() { InvalidateControl(!controlStyle_.Contains(csOpaque)); }

void TControl::Update() {
  if (parent_) parent_->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::BringToFront() {
  if (!parent_) return;
  if (IsWindowed()) {
    auto* self = static_cast<TWinControl*>(this);
    // Windowed and graphic children live in separate lists, so a control changes place only among
    // its own kind. The end of the list is the front, matching HWND_TOP, and the beginning is the
    // back.
    auto& list = parent_->winControls_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    list.push_back(self);
    if (self->HandleAllocated())
      SetWindowPos(self->handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  } else {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    list.push_back(this);
    InvalidateControl(true);
  }
}

void TControl::SendToBack() {
  if (!parent_) return;
  if (IsWindowed()) {
    auto* self = static_cast<TWinControl*>(this);
    auto& list = parent_->winControls_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    list.insert(list.begin(), self);
    if (self->HandleAllocated())
      SetWindowPos(self->handle_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  } else {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    list.insert(list.begin(), this);
    InvalidateControl(true);
  }
}

bool TControl::MouseCapture() const { return CaptureControl() == this; }

void TControl::SetMouseCapture(bool capture) {
  if (capture) {
    HWND hwnd = nullptr;
    if (IsWindowed())
      hwnd = static_cast<TWinControl*>(this)->Handle();
    else if (parent_)
      hwnd = parent_->Handle();
    // Windows sends WM_CAPTURECHANGED to the window losing the mouse during SetCapture, so the new
    // holder is recorded only after that has been handled.
    if (hwnd && GetCapture() != hwnd) SetCapture(hwnd);
    g_captureControl = this;
  } else if (CaptureControl() == this) {
    // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED then arrives when this control no
    // longer counts as the holder.
    g_captureControl = nullptr;
    HWND hwnd = nullptr;
    // The handle_ fields are read directly because Handle() would create a window just to let go
    // of the mouse.
    if (IsWindowed())
      hwnd = static_cast<TWinControl*>(this)->handle_;
    else if (parent_)
      hwnd = parent_->handle_;
    // Another window may have taken the capture since; it is released only if it is still this
    // control's window that has it.
    if (hwnd && GetCapture() == hwnd) ReleaseCapture();
  }
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

bool TControl::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  // The general event can stop the directional ones by setting handled. Both of those share the
  // same flag, and a delta of 0 fires neither.
  if (!handled) {
    if (wheelDelta < 0 && OnMouseWheelDown) OnMouseWheelDown(this, shift, mousePos, handled);
    if (wheelDelta > 0 && OnMouseWheelUp) OnMouseWheelUp(this, shift, mousePos, handled);
  }
  return handled;
}

void TControl::DoMouseDown(TMessage& m, TMouseButton button, TShiftState extra) {
  if (controlStyle_.Contains(csNoStdEvents)) return;
  // extra brings in ssDouble, which the message's wParam does not carry.
  MouseDown(button, MouseShiftState(m.WParam) + extra, GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
}

void TControl::DoMouseUp(TMessage& m, TMouseButton button) {
  if (controlStyle_.Contains(csNoStdEvents)) return;
  MouseUp(button, MouseShiftState(m.WParam), GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
}

void TControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // In automatic mode the press starts the drag and goes no further.
      if (dragMode_ == dmAutomatic) {
        BeginAutoDrag();
        return;
      }
      // With the mouse captured, the release arrives here even when the pointer has left the
      // control, so the press is always paired up in HandleMouseMessage.
      if (controlStyle_.Contains(csCaptureMouse)) SetMouseCapture(true);
      // Half of the click: HandleMouseMessage turns this mark into Click() when the button comes
      // up.
      if (controlStyle_.Contains(csClickEvents)) controlState_.Include(csClicked);
      controlState_.Include(csLButtonDown);
      break;
    case WM_LBUTTONUP: controlState_.Exclude(csLButtonDown); break;
    default: break;
  }
  Dispatch(m);
}

void TControl::HandleMouseMessage(TMessage& m) {
  // These macros keep the sign, which matters during capture: 3 pixels left of the control is x =
  // -3, where LOWORD would give 65533.
  const int x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
      DefaultHandler(m);
      DoMouseDown(m, mbLeft, {});
      break;
    case WM_LBUTTONDBLCLK:
      DefaultHandler(m);
      if (controlStyle_.Contains(csDoubleClicks)) {
        DblClick();
        DoMouseDown(m, mbLeft, {ssDouble});
      } else {
        DoMouseDown(m, mbLeft, {});
      }
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      DefaultHandler(m);
      DoMouseDown(m, mbRight, m.Msg == WM_RBUTTONDBLCLK ? TShiftState{ssDouble} : TShiftState{});
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      DefaultHandler(m);
      DoMouseDown(m, mbMiddle, m.Msg == WM_MBUTTONDBLCLK ? TShiftState{ssDouble} : TShiftState{});
      break;
    case WM_LBUTTONUP:
      DefaultHandler(m);
      // Let go before Click(), so a handler that opens another window does not find the mouse
      // still held here.
      if (controlStyle_.Contains(csCaptureMouse)) SetMouseCapture(false);
      if (controlState_.Contains(csClicked)) {
        // The mark is removed before the handler runs, so a message handled inside Click() cannot
        // use the same press again. A release outside the client area uses it up without a click.
        controlState_.Exclude(csClicked);
        if (PtIn(ClientRect(), x, y)) Click();
      }
      DoMouseUp(m, mbLeft);
      break;
    case WM_RBUTTONUP:
      DefaultHandler(m);
      DoMouseUp(m, mbRight);
      break;
    case WM_MBUTTONUP:
      DefaultHandler(m);
      DoMouseUp(m, mbMiddle);
      break;
    case WM_MOUSEMOVE:
      DefaultHandler(m);
      if (!controlStyle_.Contains(csNoStdEvents)) MouseMove(MouseShiftState(m.WParam), x, y);
      break;
    default: DefaultHandler(m); break;
  }
}

void TControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_MOUSEMOVE: HandleMouseMessage(m); return;
    case WM_CONTEXTMENU: WMContextMenu(m); return;
    case CM_HINTSHOW:
      // The action's shortcut follows the hint, when the application asks.
      if (auto* action = dynamic_cast<TCustomAction*>(Action());
          action && m.LParam && Application && Application->HintShortCuts() && action->ShortCut() != 0) {
        auto* info = reinterpret_cast<THintInfo*>(m.LParam);
        info->HintStr = info->HintStr + " (" + ShortCutToText(action->ShortCut()) + ")";
      }
      DefaultHandler(m);
      return;
    case WM_MOUSEWHEEL:
      // The wheel delta is the signed high word: 0xFF88 becomes -120 through the int16_t cast, and
      // would be 65416 without it. The position is in screen coordinates, unlike that of the
      // button messages.
      if (DoMouseWheel(MouseShiftState(LOWORD(m.WParam)), static_cast<int16_t>(HIWORD(m.WParam)),
                       Point(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)))) {
        m.Result = 1;
        return;
      }
      DefaultHandler(m);
      return;
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED: Invalidate(); return;
    case CM_PARENTCOLORCHANGED:
      if (parentColor_ && parent_) {
        SetColor(parent_->Color());
        // SetColor clears the flag as it would for a colour set by the program, so it is put back
        // to keep the control following its parent.
        parentColor_ = true;
      }
      return;
    case CM_PARENTFONTCHANGED:
      if (parentFont_ && parent_) {
        // Assign fires the font's OnChange, and FontChanged would end the inheritance if this mark
        // were not up.
        fontFromParent_ = true;
        font_->Assign(parent_->Font());
        fontFromParent_ = false;
      }
      return;
    case CM_PARENTBIDIMODECHANGED:
      if (parentBiDiMode_ && parent_ && biDiMode_ != parent_->BiDiMode()) {
        // The field is written directly because SetBiDiMode would clear parentBiDiMode_. ShowHint
        // below is handled in the same way for the same reason.
        biDiMode_ = parent_->BiDiMode();
        Perform(CM_BIDIMODECHANGED, 0, 0);
      }
      return;
    case CM_BIDIMODECHANGED: Invalidate(); return;
    case CM_PARENTSHOWHINTCHANGED:
      if (parentShowHint_ && parent_ && showHint_ != parent_->ShowHint()) {
        showHint_ = parent_->ShowHint();
        Perform(CM_SHOWHINTCHANGED, 0, 0);
      }
      return;
    // The whole rectangle counts as hit unless a derived class answers otherwise.
    case CM_HITTEST: m.Result = HTCLIENT; return;
    case CM_DRAG: CMDrag(m); return;
    default: DefaultHandler(m); return;
  }
}

void TControl::WMContextMenu(TMessage& m) {
  // A non-zero Result on entry means the request has already been answered.
  if (m.Result != 0) return;
  TPoint screen = Point(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
  // Windows sends (-1, -1) when the menu was asked for from the keyboard. The event gets that
  // value unconverted, and the menu itself then opens at the control's top left corner.
  const bool fromKeyboard = screen.x == -1 && screen.y == -1;
  bool handled = false;
  if (OnContextPopup) OnContextPopup(this, fromKeyboard ? screen : ScreenToClient(screen), handled);
  if (handled) {
    m.Result = 1;
    return;
  }
  if (popupMenu_ && g_popupHandler) {
    if (fromKeyboard) screen = ClientToScreen(Point(0, 0));
    if (g_popupHandler(popupMenu_, this, screen)) {
      m.Result = 1;
      return;
    }
  }
  DefaultHandler(m);
}

void TControl::DefaultHandler(TMessage& m) {
  switch (m.Msg) {
    case WM_SETTEXT:
      text_ = m.LParam ? reinterpret_cast<const char*>(m.LParam) : "";
      m.Result = 1;
      return;
    case WM_GETTEXTLENGTH: m.Result = static_cast<LRESULT>(text_.size()); return;
    case WM_GETTEXT: {
      // A size of 0 has no room even for the terminator, and the subtraction below would wrap
      // around.
      if (m.WParam == 0 || !m.LParam) {
        m.Result = 0;
        return;
      }
      // The size includes the terminator: "Hello" with a size of 4 copies 3 characters, giving
      // "Hel" and a result of 3.
      size_t n = std::min(text_.size(), static_cast<size_t>(m.WParam) - 1);
      std::memcpy(reinterpret_cast<char*>(m.LParam), text_.data(), n);
      reinterpret_cast<char*>(m.LParam)[n] = '\0';
      m.Result = static_cast<LRESULT>(n);
      return;
    }
    default: m.Result = 0; return;
  }
}

// ---- painting helpers ----

void DrawParentBackground(TControl* control, HDC dc) {
  if (!control || !control->Parent() || !dc) return;
  TWinControl* parent = control->Parent();
  // Saves the origin and the clip region together, so one RestoreDC undoes both changes below.
  const int saved = SaveDC(dc);
  POINT org{};
  GetViewportOrgEx(dc, &org);
  // Shifts the parent's drawing so that the part behind the control lands at the DC's origin: for
  // a control at (10, 20) and an origin of (0, 0), the origin becomes (-10, -20). The clip is set
  // afterwards because it is given in the shifted coordinates.
  SetViewportOrgEx(dc, org.x - control->Left(), org.y - control->Top(), nullptr);
  IntersectClipRect(dc, 0, 0, parent->ClientWidth(), parent->ClientHeight());
  parent->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  parent->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  RestoreDC(dc, saved);
}

// ---- TControlCanvas ----

TControlCanvas::~TControlCanvas() { FreeHandle(); }

void TControlCanvas::FreeHandle() {
  if (!ownDC_) return;
  // The canvas lets go of the DC before it is released, so it is not left holding a dead handle.
  SetHandle(nullptr);
  ReleaseDC(ownWindow_, ownDC_);
  ownDC_ = nullptr;
  ownWindow_ = nullptr;
}

void TControlCanvas::SetPaintDC(HDC dc) {
  // A DC the canvas fetched itself is given back before the paint DC takes its place; a null dc
  // only detaches.
  if (dc) FreeHandle();
  SetHandle(dc);
}

void TControlCanvas::PaintOn(HDC dc, int& depth, const std::function<void()>& paint) {
  ++depth;
  Lock();
  SetPaintDC(dc);
  // Its destructor undoes the steps above in reverse order, on a normal return and when paint
  // throws. depth is a count and not a flag, so a nested paint does not end the outer one's mark.
  struct Restore {
    TControlCanvas* canvas;
    int& depth;
    ~Restore() {
      canvas->SetPaintDC(nullptr);
      canvas->Unlock();
      --depth;
    }
  } restore{this, depth};
  paint();
}

void TControlCanvas::CreateHandle() {
  if (!control_) return;
  if (auto* w = dynamic_cast<TWinControl*>(control_)) {
    // Handle() creates the window if there is none yet, so drawing on a control can bring its
    // window into being.
    ownWindow_ = w->Handle();
    ownDC_ = GetDC(ownWindow_);
  } else if (control_->Parent()) {
    ownWindow_ = control_->Parent()->Handle();
    ownDC_ = GetDC(ownWindow_);
    // Makes (0, 0) the control's own corner. The clip that follows is in those coordinates and
    // keeps drawing off the rest of the parent. Without a parent no DC is fetched and the canvas
    // gets no handle.
    SetViewportOrgEx(ownDC_, control_->Left(), control_->Top(), nullptr);
    IntersectClipRect(ownDC_, 0, 0, control_->Width(), control_->Height());
  }
  if (ownDC_) SetHandle(ownDC_);
}

// ---- TGraphicControl ----

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), canvas_(std::make_unique<TControlCanvas>(this)) {}

TGraphicControl::~TGraphicControl() {
  BeginDestruction();
  // canvas_ calls FreeHandle again in its own destructor, which then does nothing because ownDC_
  // is null.
  canvas_->FreeHandle();
}

void TGraphicControl::Dispatch(TMessage& m) {
  if (m.Msg == WM_PAINT) {
    // A graphic control has no window to fetch a DC from through BeginPaint; it paints only into
    // the DC handed over in WParam.
    if (!m.WParam) return;
    canvas_->PaintOn(reinterpret_cast<HDC>(m.WParam), painting_, [this] { Paint(); });
    return;
  }
  TControl::Dispatch(m);
}

}  // namespace forms
