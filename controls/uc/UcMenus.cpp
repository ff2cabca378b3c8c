#include "controls/uc/UcMenus.h"

#include "platform/rtl/Text.h"

namespace controls {

int WideHotkeyPos(const WideString& caption) {
  int pos = 0;
  const size_t n = caption.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    if (caption[i] != u'&') continue;
    // A doubled ampersand is a literal one: skip it as a pair.
    if (caption[i + 1] == u'&') {
      ++i;
      continue;
    }
    pos = static_cast<int>(i) + 2;
  }
  return pos;
}

WideString WideHotkey(const WideString& caption) {
  const int pos = WideHotkeyPos(caption);
  return pos == 0 ? WideString() : caption.substr(static_cast<size_t>(pos - 1), 1);
}

WideString WideMenuItemHint(const forms::TMenuItem* item) {
  return item ? rtl::AnsiToWide(item->Hint()) : WideString();
}

}  // namespace controls
