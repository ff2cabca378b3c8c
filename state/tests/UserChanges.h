#pragma once
// A user's change to each control of a settings window, one after another:
// for the tests that every change a user can make there lights Apply.
#include <functional>
#include <string>
#include <vector>

#include "controls/vx/VXSlider.h"
#include "platform/forms/StdCtrls.h"
#include "platform/win/Input.h"
#include "platform/win/MessageIds.h"
#include "platform/win/Messages.h"

namespace apptest {

// Every control below `root` that is shown and enabled and holds a
// setting: edits and memos that are not read-only, check boxes, radio
// buttons not yet chosen, combo boxes with more than one item, sliders.
// Buttons run commands and are left out.
inline std::vector<forms::TControl*> SettingControls(forms::TWinControl* root) {
  std::vector<forms::TControl*> found;
  for (int i = 0; i < root->ControlCount(); ++i) {
    forms::TControl* c = root->Controls(i);
    if (!c->Visible() || !c->Enabled()) continue;
    auto* edit = dynamic_cast<forms::TCustomEdit*>(c);
    auto* combo = dynamic_cast<forms::TCustomComboBox*>(c);
    if ((edit && !edit->ReadOnly()) || dynamic_cast<forms::TCustomCheckBox*>(c) ||
        dynamic_cast<forms::TRadioButton*>(c) || (combo && combo->Items()->Count() > 1) ||
        dynamic_cast<controls::TVxCustomSlider*>(c)) {
      found.push_back(c);
    } else if (auto* w = dynamic_cast<forms::TWinControl*>(c); w && !edit && !combo) {
      for (forms::TControl* inner : SettingControls(w)) found.push_back(inner);
    }
  }
  return found;
}

// Changes one control as the user would: a click on a check box or radio
// button, a digit typed at the end of an edit, the next item of a combo
// box chosen with the arrow key, the slider moved one step. False when
// there is nothing to change (a radio button already chosen).
inline bool ChangeAsUser(forms::TControl* c) {
  // A control the user cannot reach (its group disabled by an earlier
  // choice) takes no change.
  for (forms::TControl* p = c; p; p = p->Parent())
    if (!p->Enabled()) return false;
  if (auto* radio = dynamic_cast<forms::TRadioButton*>(c); radio && radio->Checked()) return false;
  if (dynamic_cast<forms::TCustomCheckBox*>(c) || dynamic_cast<forms::TRadioButton*>(c)) {
    win::SendMessageA(static_cast<forms::TWinControl*>(c)->Handle(), win::BM_CLICK, 0, 0);
  } else if (auto* edit = dynamic_cast<forms::TCustomEdit*>(c)) {
    edit->SetText(edit->Text() + "1");
  } else if (auto* combo = dynamic_cast<forms::TCustomComboBox*>(c)) {
    if (combo->ItemIndex() + 1 >= combo->Items()->Count()) combo->SetItemIndex(-1);
    win::SendMessageA(combo->Handle(), win::WM_KEYDOWN, win::VK_DOWN, 0);
  } else if (auto* slider = dynamic_cast<controls::TVxCustomSlider*>(c)) {
    const int32_t v = slider->Value();
    slider->SetValue(v + slider->Increment() <= slider->MaxValue() ? v + slider->Increment() : v - slider->Increment());
  } else {
    return false;
  }
  forms::Application->ProcessMessages();
  return true;
}

// The controls whose change left `applyOn()` false, by name: `before`
// readies the window for each control (shows its page), `after` resets
// Apply for the next one.
inline std::vector<std::string> ChangesThatLeaveApplyOff(const std::vector<forms::TControl*>& controls,
                                                         const std::function<void(forms::TControl*)>& before,
                                                         const std::function<bool()>& applyOn,
                                                         const std::function<void()>& after) {
  std::vector<std::string> missed;
  for (forms::TControl* c : controls) {
    before(c);
    if (!ChangeAsUser(c)) continue;
    if (!applyOn()) missed.push_back(c->Name());
    after();
  }
  return missed;
}

}  // namespace apptest
