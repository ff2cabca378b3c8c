#pragma once
// A context menu whose items the library draws in the sty look.
#include "controls/sty/STYMenu.h"
#include "platform/forms/Menus.h"

namespace controls {

class TstyPopupMenu : public forms::TPopupMenu, public TstyMenuLook {
public:
  explicit TstyPopupMenu(forms::TComponent* owner);
  ~TstyPopupMenu() override;

  using TstyMenuLook::OwnerDraw;
  using TstyMenuLook::SetOwnerDraw;

  // OnPopup, then the menu; items added since the last insert notice (in
  // OnPopup too) are hooked before it shows.
  void Popup(int x, int y) override;

protected:
  void Notification(forms::TComponent* component, forms::TOperation operation) override;
  void Loaded() override;
  forms::TCustomImageList* ItemImages() const override { return Images(); }
  // One list for every popup menu of the program.
  forms::TCustomImageList* CheckImages() const override;
};

}  // namespace controls
