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

  // Items added since the last insert notice are hooked too before the
  // menu shows.
  void Popup(int x, int y) override;

protected:
  void Notification(forms::TComponent* component, forms::TOperation operation) override;
  void Loaded() override;
  forms::TCustomImageList* ItemImages() const override { return Images(); }
  // One list for every popup menu of the program.
  forms::TCustomImageList* CheckImages() const override;
};

}  // namespace controls
