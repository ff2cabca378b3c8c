#pragma once
// The skinned controls that the ASF settings dialog places. The group box,
// label, button and check box are the skin engine's own; no skin is ever
// loaded in this program, so they look and act as their standard
// counterparts. The combo box and the list box stand in for the skinned
// ones until the engine provides them: each is its standard counterpart,
// and the list box adds the item-index rule of the skinned list (the caret
// with multiple selection).
#include "platform/forms/StdCtrls.h"
#include "skins/kButton.h"
#include "skins/kCheckBox.h"
#include "skins/kGroupBox.h"
#include "skins/kLabel.h"

namespace app {

using skins::TkButton;
using skins::TkCheckBox;
using skins::TkGroupBox;
using skins::TkLabel;

class TkComboBox : public forms::TComboBox {
public:
  using forms::TComboBox::TComboBox;
};

class TkDrawnListBox : public forms::TListBox {
public:
  using forms::TListBox::TListBox;
  // The caret row while several rows may be selected, else the selected
  // row; -1 when none.
  int GetItemIndex() { return ItemIndex(); }
};

class TkListBox : public TkDrawnListBox {
public:
  using TkDrawnListBox::TkDrawnListBox;
};

}  // namespace app
