#pragma once
// Hot-key markers in wide captions and the wide hint of a menu item, shared
// by the wide controls. An ampersand marks the following character as the
// hot key; a doubled ampersand stands for one literal ampersand.
#include "platform/forms/Menus.h"
#include "platform/rtl/Types.h"

namespace controls {

using rtl::WideString;

// 1-based position of the hot-key character after the last single
// ampersand; 0 when the caption has none.
int WideHotkeyPos(const WideString& caption);
// That character as a one-unit string, or empty.
WideString WideHotkey(const WideString& caption);
// The item's wide hint; an item of the class library gives its 8-bit hint.
WideString WideMenuItemHint(const forms::TMenuItem* item);

}  // namespace controls
