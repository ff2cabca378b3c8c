#include "controls/sty/STYForm.h"

#include "controls/sty/STYMainMenu.h"
#include "controls/sty/STYMgr.h"

namespace controls {

TstyForm::TstyForm(forms::TComponent* owner) : forms::TCustomPanel(owner) {}

void TstyForm::SetUIStyle(TstyUIStyle style) {
  uiStyle_ = style;
  Invalidate();
}

void TstyForm::SetFileTheme(TstyFileTheme* theme) {
  if (theme == fileTheme_) return;
  if (fileTheme_) fileTheme_->RemoveFreeNotification(this);
  fileTheme_ = theme;
  if (fileTheme_) fileTheme_->FreeNotification(this);
  SetUIStyle(uiStyle_);
}

void TstyForm::SetMenu(TstyMainMenu* menu) {
  if (menu == menu_) return;
  TstyMainMenu* old = menu_;
  menu_ = menu;
  if (old) {
    old->RemoveFreeNotification(this);
    if (old->StyForm() == this) old->SetStyForm(nullptr);
  }
  if (menu_) {
    menu_->FreeNotification(this);
    menu_->SetStyForm(this);
  }
}

void TstyForm::Notification(forms::TComponent* component, forms::TOperation operation) {
  forms::TCustomPanel::Notification(component, operation);
  if (operation == forms::opRemove && component && component == menu_) menu_ = nullptr;
  if (operation == forms::opRemove && component == fileTheme_) {
    fileTheme_ = nullptr;
    SetUIStyle(DeepBlue);
  }
}

}  // namespace controls
