#include "controls/sty/STYMainMenu.h"

#include "controls/sty/STYForm.h"
#include "platform/forms/Forms.h"

namespace controls {

TstyMainMenu::TstyMainMenu(forms::TComponent* owner)
    : forms::TMainMenu(owner), checks_(std::make_unique<forms::TCustomImageList>(nullptr)) {
  AddMenuCheckImage(checks_.get());
  forms::TMainMenu::SetImages(checks_.get());
  InitLook(this, this, owner);
  if (auto* form = dynamic_cast<forms::TCustomForm*>(owner)) {
    form->SetMenu(nullptr);
    for (int i = 0; i < form->ControlCount(); ++i) {
      if (auto* frame = dynamic_cast<TstyForm*>(form->Controls(i))) {
        frame->SetMenu(this);
        break;
      }
    }
  }
}

TstyMainMenu::~TstyMainMenu() {
  BeginDestruction();
  if (styForm_) styForm_->SetMenu(nullptr);
}

forms::TCustomImageList* TstyMainMenu::Images() const {
  forms::TCustomImageList* images = forms::TMainMenu::Images();
  return images == checks_.get() ? nullptr : images;
}

void TstyMainMenu::SetImages(forms::TCustomImageList* images) {
  if (images) images->FreeNotification(this);
  forms::TMainMenu::SetImages(images ? images : checks_.get());
}

void TstyMainMenu::SetStyForm(TstyForm* frame) { styForm_ = frame; }

void TstyMainMenu::Notification(forms::TComponent* component, forms::TOperation operation) {
  forms::TMainMenu::Notification(component, operation);
  LookNotification(component, operation);
  if (operation == forms::opRemove && component) {
    if (component == styForm_) styForm_ = nullptr;
    // A user's image list going away leaves the check-mark list.
    if (component == forms::TMainMenu::Images()) forms::TMainMenu::SetImages(checks_.get());
  }
}

void TstyMainMenu::Loaded() {
  forms::TMainMenu::Loaded();
  HookItems();
  if (styForm_) styForm_->RebuildMenuBar();
}

void TstyMainMenu::ItemChanged(forms::TMenuItem* item, bool structure) {
  if (!styForm_ || ComponentState().Contains(forms::csDestroying)) return;
  // A button stands for each top-level item: when those come or go the
  // buttons are made again, or a button would stand for an item that is
  // gone. Deeper changes show when the item drops down.
  if (structure && item == Items())
    styForm_->RebuildMenuBar();
  else if (item && item->Parent() == Items())
    styForm_->RefreshMenuBar();
}

void TstyMainMenu::UseSystemFontChanged() {
  if (styForm_) styForm_->UpdateMenuBarFont();
}

}  // namespace controls
