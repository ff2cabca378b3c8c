#pragma once
// A form's main menu whose items the library draws in the sty look; the
// menu bar of the form's themed frame shows it.
#include <memory>

#include "controls/sty/STYMenu.h"
#include "platform/forms/Menus.h"

namespace controls {

class TstyForm;

class TstyMainMenu : public forms::TMainMenu, public TstyMenuLook {
public:
  // Made on a form, the menu takes the place of the form's own menu and is
  // given to the first themed frame among the form's child controls.
  explicit TstyMainMenu(forms::TComponent* owner);
  ~TstyMainMenu() override;

  using TstyMenuLook::OwnerDraw;
  using TstyMenuLook::SetOwnerDraw;

  // Null while the menu's own check-mark list is in place; assigning null
  // puts that list back.
  forms::TCustomImageList* Images() const;
  void SetImages(forms::TCustomImageList* images);

  // The frame that shows the menu (set by that frame).
  TstyForm* StyForm() const { return styForm_; }
  void SetStyForm(TstyForm* frame);

  // A change of the top-level items rebuilds the frame's menu bar; a
  // changed caption or state refreshes its buttons.
  void ItemChanged(forms::TMenuItem* item, bool structure) override;

protected:
  void Notification(forms::TComponent* component, forms::TOperation operation) override;
  void Loaded() override;
  forms::TCustomImageList* ItemImages() const override { return forms::TMainMenu::Images(); }
  forms::TCustomImageList* CheckImages() const override { return checks_.get(); }
  void UseSystemFontChanged() override;

private:
  std::unique_ptr<forms::TCustomImageList> checks_;
  TstyForm* styForm_ = nullptr;
};

}  // namespace controls
