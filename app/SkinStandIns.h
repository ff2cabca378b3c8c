#pragma once
// The skinned controls that the ASF settings dialog places, all the skin
// engine's own. No skin is ever loaded in this program, so the group box,
// label, button, check box and combo box look and act as their standard
// counterparts; the list box still paints its own rows (the current row
// stays highlighted while another control has the focus) and selects rows
// by typed text.
#include "skins/kButton.h"
#include "skins/kCheckBox.h"
#include "skins/kComboBox.h"
#include "skins/kDrawnListBox.h"
#include "skins/kGroupBox.h"
#include "skins/kLabel.h"

namespace app {

using skins::TkButton;
using skins::TkCheckBox;
using skins::TkComboBox;
using skins::TkDrawnListBox;
using skins::TkGroupBox;
using skins::TkLabel;
using skins::TkListBox;

}  // namespace app
