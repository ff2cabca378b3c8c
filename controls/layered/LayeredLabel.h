#pragma once
// A text label for layered forms: its caption drawn with GDI+ into the
// form's surface, in a font per state. With MoveHandler on, a press of any
// mouse button on it drags the whole form.
#include "controls/layered/LayeredControl.h"

namespace controls {

class TLayeredLabel : public TLayeredControl {
public:
  explicit TLayeredLabel(forms::TComponent* owner);

  bool MoveHandler() const { return moveHandler_; }
  void SetMoveHandler(bool v) { moveHandler_ = v; }
  // Stored; only a drawn focus rectangle needs painting again.
  void SetFocusedRectMargin(int v) override;

protected:
  void MouseDown(forms::TMouseButton button, forms::TShiftState shift, int x, int y) override;
  void MouseMove(forms::TShiftState shift, int x, int y) override;
  void Dispatch(forms::TMessage& m) override;

private:
  bool moveHandler_ = false;
};

}  // namespace controls
