/*
 * Adapts the shared layered control to a label that stays out of the tab order and can act as a
 * handle for moving its form. A press goes through the shared handling first and is then passed to
 * the parent window as a system move.
 */
#include "controls/layered/LayeredLabel.h"

#include "platform/forms/ControlMessages.h"
#include "platform/win/Api.h"

namespace controls {

using namespace forms;

TLayeredLabel::TLayeredLabel(TComponent* owner)
    : TLayeredControl(owner, Alignment_MiddleLeft, /*drawFocused=*/false, /*shiftWhenPressed=*/false) {
  // The shared MouseDown takes the focus only when TabStop() is on, so clicking a label leaves the
  // focus alone by default.
  SetTabStop(false);
}

void TLayeredLabel::SetFocusedRectMargin(int v) {
  if (DrawFocused())
    TLayeredControl::SetFocusedRectMargin(v);
  else
    focusedRectMargin_ = v;
}

void TLayeredLabel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TLayeredControl::MouseDown(button, shift, x, y);
  if (!moveHandler_ || !Parent()) return;
  win::ReleaseCapture();
  // Any button drags the form, as the caption of a window would.
  win::SendMessageA(Parent()->Handle(), win::WM_SYSCOMMAND, 0xF012, 0);
  if (ComponentState().Contains(csDesigning)) return;
  // The drag runs inside SendMessageA and swallows the button's release, so the state MouseUp
  // would have left is set by hand.
  hover_ = true;
  pressed_ = false;
  Repaint();
}

void TLayeredLabel::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (Outside(x, y)) {
    hover_ = false;
    pressed_ = false;
    Repaint();
  }
}

void TLayeredLabel::Dispatch(TMessage& m) {
  switch (m.Msg) {
    // Cleared first, so the repaint in the shared handler already shows it.
    case win::WM_KILLFOCUS: hover_ = false; break;
    case CM_FOCUSCHANGED:
      TLayeredControl::Dispatch(m);
      Repaint();
      return;
    default: break;
  }
  TLayeredControl::Dispatch(m);
}

}  // namespace controls
