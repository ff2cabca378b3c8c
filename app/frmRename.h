#pragma once
// The rename dialog of the browser: a small tool window with one skinned
// edit holding the name, OK and Cancel. It keeps the name the user typed.
#include "controls/sty/STYEdit.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

namespace app {

using rtl::String;

class TfrmRename : public forms::TForm {
public:
  explicit TfrmRename(forms::TComponent* owner);

  controls::TstyEdit* txtRename = nullptr;
  forms::TButton* btnOK = nullptr;
  forms::TButton* btnCancel = nullptr;

  // Stores the name, puts it into the edit and selects all of it.
  void SetOldName(const String& name);
  String GetNewName() const { return name_; }
  void txtRenameChange(forms::TObject* Sender);
  void ApplyLanguageTexts();

private:
  String name_;
};

}  // namespace app
