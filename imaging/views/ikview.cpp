/*
 * Holds the state and the observer list that the imaging views share. Border and 3-D settings take
 * effect only while a window is being created, so changing them rebuilds an existing window, and
 * CreateParams then turns them into window styles. Observers are kept as separately owned records
 * found by number; they are called in the order of registration on a change, and once more when
 * the view is destroyed.
 */
#include "imaging/views/ikview.h"

#include "platform/forms/ControlMessages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/Styles.h"

namespace imaging {

using namespace forms;

namespace {
// Being noreturn lets the operations below that promise a value consist of this call alone.
[[noreturn]] void AbstractCall() { throw EIKAbstractError("Abstract Error"); }
}  // namespace

TIKView::TIKView(TComponent* owner) : TCustomControl(owner) {
  // The view paints every pixel of its client area itself.
  TControlStyle style = ControlStyle();
  style.Include(csOpaque);
  style.Include(csAcceptsControls);
  style.Include(csReplicatable);
  style.Include(csNeedsBorderPaint);
  SetControlStyle(style);
  OnMouseEnter = nullptr;
  OnMouseLeave = nullptr;
  background_ = clBtnFace;
  borderStyle_ = bsSingle;
  ctl3D_ = true;
}

TIKView::~TIKView() {
  // Every observer hears once that the view goes away, oldest first; a
  // callback may not come back to remove itself, its record is gone then.
  while (!observers_.empty()) {
    // Taking the record out of the list before the call keeps the callback object alive while it
    // runs, whatever the callback does to the list.
    std::unique_ptr<Observer> first = std::move(observers_.front());
    observers_.erase(observers_.begin());
    if (first->callback) first->callback(this, ikvcDestroying);
  }
  observersGone_ = true;
}

void TIKView::SetBackground(TColor color) { background_ = color; }

void TIKView::SetBorderStyle(TFormBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  Recreate();
}

void TIKView::SetCtl3D(bool value) {
  if (value == ctl3D_) return;
  ctl3D_ = value;
  Recreate();
}

// The count rises even when there is no window; the new setting is then picked up when the window
// is first created.
void TIKView::Recreate() {
  ++recreateCount_;
  if (HandleAllocated()) RecreateWnd();
}

TIKBitmap* TIKView::GetAlphaChannel() { AbstractCall(); }
bool TIKView::HasAlphaChannel() { AbstractCall(); }
void TIKView::RemoveAlphaChannel(bool) { AbstractCall(); }
void TIKView::LockPaint() { AbstractCall(); }
int32_t TIKView::UnlockPaint() { AbstractCall(); }
int32_t TIKView::UnlockPaintNoUpdate() { AbstractCall(); }

void TIKView::SetDPIX(int32_t value) {
  // Zero is ignored, so a resolution once set cannot be cleared, and 0 continues to mean that none
  // was given.
  if (value != 0) dpiX_ = value;
}

void TIKView::SetDPIY(int32_t value) {
  if (value != 0) dpiY_ = value;
}

void TIKView::SetDPI(int32_t x, int32_t y) {
  SetDPIX(x);
  SetDPIY(y);
}

void TIKView::NotifyObservers() {
  // A callback may register or remove observers; walk by index over the
  // list as it stands at each step.
  for (size_t i = 0; i < observers_.size(); ++i) {
    Observer* o = observers_[i].get();
    if (o && o->callback) {
      // The callback is copied because it may remove its own observer, which would destroy the
      // stored function while it is still executing.
      TObserverCallback call = o->callback;
      call(this, ikvcChanged);
    }
  }
}

// Numbers start at 1 and go up with each registration, so a handle left over from a removed
// observer does not match a newer one.
intptr_t TIKView::RegisterObserverCallback(TObserverCallback callback) {
  auto record = std::make_unique<Observer>();
  record->callback = std::move(callback);
  record->id = nextObserverId_++;
  const intptr_t handle = record->id;
  observers_.push_back(std::move(record));
  return handle;
}

void TIKView::RemoveObserverHandle(intptr_t handle) {
  // Negative handles stand for no registration. An unknown handle runs through the list and
  // changes nothing.
  if (observersGone_ || handle < 0) return;
  for (auto it = observers_.begin(); it != observers_.end(); ++it) {
    if ((*it)->id == handle) {
      observers_.erase(it);
      return;
    }
  }
}

int32_t TIKView::RegisterObserver(std::function<void(int32_t change)> observer) {
  // Wraps the one-argument observer so that both kinds share one list and one numbering; the
  // sender is dropped. The cast loses nothing, since the record's number is itself 32 bits.
  return static_cast<int32_t>(
      RegisterObserverCallback([observer = std::move(observer)](TObject*, int32_t change) { observer(change); }));
}

void TIKView::RemoveObserver(int32_t handle) { RemoveObserverHandle(handle); }

bool TIKView::HasParentWindow() { return Parent() != nullptr || ParentWindow() != nullptr; }

void TIKView::CreateParams(TCreateParams& params) {
  // The base fills in the structure first; the border bits are then added to its result.
  TCustomControl::CreateParams(params);
  if (borderStyle_ == bsSingle) {
    if (ctl3D_) {
      params.ExStyle |= win::WS_EX_CLIENTEDGE;
    } else {
      params.Style |= win::WS_BORDER;
    }
  }
  // Without these class styles a change of size does not invalidate the whole client area, which
  // avoids flicker in a view that paints all of it.
  params.WindowClass.style &= ~(win::CS_HREDRAW | win::CS_VREDRAW);
}

void TIKView::WndProc(TMessage& message) {
  // The base handles the message before the events fire, so a handler sees the control already
  // updated.
  TCustomControl::WndProc(message);
  if (message.Msg == CM_MOUSEENTER) {
    if (OnMouseEnter) OnMouseEnter(this);
  } else if (message.Msg == CM_MOUSELEAVE) {
    if (OnMouseLeave) OnMouseLeave(this);
  }
}

}  // namespace imaging
