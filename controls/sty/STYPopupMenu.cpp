#include "controls/sty/STYPopupMenu.h"

#include <memory>

namespace controls {

TstyPopupMenu::TstyPopupMenu(forms::TComponent* owner) : forms::TPopupMenu(owner) { InitLook(this, this, owner); }

TstyPopupMenu::~TstyPopupMenu() { BeginDestruction(); }

void TstyPopupMenu::Popup(int x, int y) {
  // An item made with the form as its owner is announced before it joins
  // the menu, so the notice alone would leave the newest item unthemed;
  // menus built in OnPopup are the common case, so the items are hooked
  // once OnPopup has run.
  forms::TNotifyEvent onPopup = OnPopup;
  if (onPopup) onPopup(this);
  HookItems();
  OnPopup = nullptr;
  try {
    forms::TPopupMenu::Popup(x, y);
  } catch (...) {
    OnPopup = onPopup;
    throw;
  }
  OnPopup = onPopup;
}

void TstyPopupMenu::Notification(forms::TComponent* component, forms::TOperation operation) {
  forms::TPopupMenu::Notification(component, operation);
  LookNotification(component, operation);
}

void TstyPopupMenu::Loaded() {
  forms::TPopupMenu::Loaded();
  HookItems();
}

forms::TCustomImageList* TstyPopupMenu::CheckImages() const {
  static const std::unique_ptr<forms::TCustomImageList> checks = [] {
    auto list = std::make_unique<forms::TCustomImageList>(nullptr);
    AddMenuCheckImage(list.get());
    return list;
  }();
  return checks.get();
}

}  // namespace controls
