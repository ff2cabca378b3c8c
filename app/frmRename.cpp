/*
 * Runs a small dialog whose edit and stored name are kept in step: SetOldName fills both, and each
 * change in the edit is copied back, so GetNewName needs no separate OK step.
 */
#include "app/frmRename.h"

#include "state/ResStr.h"

using namespace state;

namespace app {

using namespace forms;

TfrmRename::TfrmRename(TComponent* owner) : TForm(owner) {
  SetName("frmRename");
  SetBorderStyle(bsToolWindow);
  SetPosition(poOwnerFormCenter);
  SetClientWidth(334);
  SetClientHeight(78);

  txtRename = new controls::TstyEdit(this);
  txtRename->SetName("txtRename");
  txtRename->SetParent(this);
  txtRename->SetBounds(12, 12, 310, 21);
  txtRename->OnChange = [this](TObject* s) { txtRenameChange(s); };

  btnOK = new TButton(this);
  btnOK->SetName("btnOK");
  btnOK->SetParent(this);
  btnOK->SetBounds(146, 44, 84, 25);
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);

  btnCancel = new TButton(this);
  btnCancel->SetName("btnCancel");
  btnCancel->SetParent(this);
  btnCancel->SetBounds(238, 44, 84, 25);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);

  SetActiveControl(txtRename);
  SetOldName(String());
  ApplyLanguageTexts();
}

void TfrmRename::SetOldName(const String& name) {
  name_ = name;
  txtRename->SetText(name);
  // With all of it selected, the first key typed replaces the old name.
  txtRename->SelectAll();
}

// Typed text is stored even if the user then cancels, so the caller must check the modal result
// before using GetNewName.
void TfrmRename::txtRenameChange(TObject*) { name_ = txtRename->Text(); }

void TfrmRename::ApplyLanguageTexts() {
  SetCaption(IDS_RENAME_TITLE());
  btnOK->SetCaption(IDS_RENAME_BUTTON_OK());
  btnCancel->SetCaption(IDS_RENAME_BUTTON_CANCEL());
}

}  // namespace app
