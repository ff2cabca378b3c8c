#include "controls/layered/LayeredButton.h"

#include <algorithm>

#include "controls/pb/PbCustomButton.h"
#include "controls/sty/STYThemes.h"
#include "platform/forms/ControlMessages.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/win/Api.h"

namespace controls {

using namespace forms;
namespace gdip = win::Gdiplus;

TLayeredButton::TLayeredButton(TComponent* owner)
    : TLayeredControl(owner, Alignment_Center, /*drawFocused=*/true, /*shiftWhenPressed=*/true),
      module_(&controlsResources) {
  SetTabStop(true);
}

TLayeredButton::~TLayeredButton() = default;

void TLayeredButton::SetDefault(bool v) {
  default_ = v;
  if (!HandleAllocated()) return;
  if (TCustomForm* form = GetParentForm())
    form->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<win::LPARAM>(form->ActiveControl()));
}

void TLayeredButton::LoadPicture(State state, const String& path) {
  images_[state] = std::make_unique<gdip::Image>(path);
  paths_[state] = path;
  Repaint();
}

void TLayeredButton::SetResourcesTypeName(const String& v) {
  resourceType_ = v;
  Repaint();
}

void TLayeredButton::LoadResource(State state, const String& name) {
  resourceNames_[state] = name;
  if (resourceType_.empty()) return;
  if (auto image = ResourceImage(name, resourceType_, *module_)) images_[state] = std::move(image);
  Repaint();
}

void TLayeredButton::CreateWnd() {
  TLayeredControl::CreateWnd();
  active_ = default_;
}

// ---- painting ----

const gdip::Image* TLayeredButton::GetStateImage() const {
  State state = kNormal;
  if (!Enabled())
    state = kDisabled;
  else if (pressed_)
    state = kDown;
  else if (hover_)
    state = kHover;
  if (images_[state]) return images_[state].get();
  return images_[kNormal].get();
}

void TLayeredButton::PaintLayeredFace(gdip::Graphics* g) {
  if (const gdip::Image* image = GetStateImage()) PaintLayeredPicture(g, image);
}

void TLayeredButton::PaintLayeredPicture(gdip::Graphics* g, const gdip::Image* image) {
  const int w = static_cast<int>(image->GetWidth()), h = static_cast<int>(image->GetHeight());
  if (w == 0 || h == 0) return;
  // The picture button's placement table, one value for one value.
  const TPoint at =
      PbPictureOrigin(static_cast<TPbPicAlign>(pictureAlign_), Width(), Height(), w, h, pictureX_, pictureY_);
  const int dw = stretch_ ? Width() : std::min(w, Width());
  const int dh = stretch_ ? Height() : std::min(h, Height());
  // Without Stretch the picture keeps its size, cropped to the button; with
  // it, the part that fits the button is stretched over the button.
  g->DrawImage(image, gdip::Rect{Left() + at.x, Top() + at.y, dw, dh}, 0, 0, std::min(w, dw), std::min(h, dh),
               gdip::UnitPixel);
}

bool TLayeredButton::FocusShown() const { return TLayeredControl::FocusShown() && TabStop(); }

// ---- input ----

void TLayeredButton::Click() {
  if (pressed_) {
    pressed_ = false;
    hover_ = true;
    Repaint();
  }
  if (TCustomForm* form = GetParentForm()) form->SetModalResult(modalResult_);
  TLayeredControl::Click();
}

void TLayeredButton::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case win::WM_KEYDOWN:
      TLayeredControl::Dispatch(m);
      if ((m.WParam == win::VK_SPACE || m.WParam == win::VK_RETURN) && Focused() && Enabled()) {
        pressed_ = true;
        hover_ = false;
        // Shown at once, as the picture button does: a key held down looks
        // pressed like a mouse button held down.
        Repaint();
      }
      return;
    case win::WM_KEYUP:
      TLayeredControl::Dispatch(m);
      if ((m.WParam == win::VK_SPACE || m.WParam == win::VK_RETURN) && Focused() && pressed_ && Enabled()) {
        pressed_ = false;
        hover_ = true;
        Repaint();
        Click();
      }
      return;
    case CM_DIALOGKEY:
    case CM_DIALOGCHAR:
    case CM_FOCUSCHANGED:
      if (!PbDialogMessage(this, m, cancel_, default_, active_, Caption(), [&] { TLayeredControl::Dispatch(m); }))
        break;
      if (m.Msg == CM_FOCUSCHANGED) Repaint();
      return;
    default: break;
  }
  TLayeredControl::Dispatch(m);
}

}  // namespace controls
