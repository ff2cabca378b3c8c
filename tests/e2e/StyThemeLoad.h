#pragma once
// The sty test programs load their theme file the same way: a file that
// cannot be read or is no theme ends the program with a line on stderr.

#include <iostream>
#include <string>

#include "controls/sty/STYMgr.h"

namespace e2e {

inline controls::TstyFileTheme* LoadTheme(forms::TComponent* owner, const std::string& themeFile) {
  auto* theme = new controls::TstyFileTheme(owner);
  try {
    theme->SetThemeFile(themeFile);
  } catch (const rtl::Exception& e) {
    std::cerr << "cannot load the theme: " << e.Message() << "\n";
    return nullptr;
  }
  if (!theme->IsValid()) {
    std::cerr << "no theme file " << themeFile << "\n";
    return nullptr;
  }
  return theme;
}

}  // namespace e2e
