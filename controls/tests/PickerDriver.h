#pragma once
// Drives the folder picker as a user does: a script runs once the browser is
// up and active (input then reaches it), after its first selection, and
// clicks and keys go into the input queue its modal loop handles.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "controls/uc/JAMDialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/TreeView.h"
#include "platform/shell/BrowseForFolder.h"
#include "platform/win/Api.h"

namespace uctest {

class PickerDriver {
protected:
  void OnFirstChange(controls::TShBrowseForFolder& picker, std::function<void()> script) {
    script_ = std::move(script);
    changes_ = 0;
    picker.OnChange = [this, &picker](forms::TObject*) {
      if (++changes_ > 1) return;
      auto* form = dynamic_cast<forms::TCustomForm*>(forms::FindControl(picker.DialogWindow()));
      ASSERT_NE(form, nullptr);
      form->OnActivate = [this](forms::TObject*) {
        if (script_) std::exchange(script_, nullptr)();
      };
    };
  }

  static forms::TTreeView* Tree(win::HWND dialog) {
    return dynamic_cast<forms::TTreeView*>(forms::FindControl(win::GetDlgItem(dialog, shell::kBrowseTreeId)));
  }
  static bool OkEnabled(win::HWND dialog) { return win::IsWindowEnabled(win::GetDlgItem(dialog, shell::kBrowseOkId)); }
  static void ClickOk(win::HWND dialog) {
    forms::TWinControl* ok = forms::FindControl(win::GetDlgItem(dialog, shell::kBrowseOkId));
    const win::POINT p = ok->ClientToScreen(forms::Point(10, 10));
    win::InjectClick(p.x, p.y);
  }

  std::function<void()> script_;
  int changes_ = 0;
};

}  // namespace uctest
