#pragma once
// Shared by the skin engine's tests: the fixture skin made by
// make_test_skin.py into a scratch folder once per test program, and its
// loading into a set of tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/forms/tests/GraphicsTestUtil.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "skins/kSkinManagerTables.h"
#include "skins/kUtils.h"

namespace skins::testutil {

using forms::testutil::Output;
using forms::testutil::Shell;

// A 24-bit device-independent bitmap filled with one colour.
inline std::unique_ptr<forms::TBitmap> Bitmap24(int w, int h, forms::TColor fill) {
  auto b = std::make_unique<forms::TBitmap>();
  b->SetHandleType(forms::bmDIB);
  b->SetPixelFormat(forms::pf24bit);
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(fill);
  b->Canvas()->FillRect(forms::Rect(0, 0, w, h));
  return b;
}

// One pixel of a 24-bit bitmap as $00BBGGRR, read and written through its
// scan line.
inline forms::TColor Pixel24(forms::TBitmap& b, int x, int y) {
  const uint8_t* p = static_cast<const uint8_t*>(b.ScanLine(y)) + x * 3;
  return static_cast<forms::TColor>(p[2] | p[1] << 8 | p[0] << 16);
}
inline void SetPixel24(forms::TBitmap& b, int x, int y, forms::TColor c) {
  uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y)) + x * 3;
  p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
}

// The folder holding TESTSKIN/ and common.txt; made on first use.
inline const std::string& FixtureRoot() {
  static forms::testutil::ScratchDir dir;
  static const std::string root = [] {
    const std::string path = dir / "skins";
    const std::string python = Shell("test -x /usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string cmd = python + " " + std::string(VORIX_SOURCE_DIR) + "/skins/tests/make_test_skin.py " + path;
    if (!Shell(cmd)) ADD_FAILURE() << "the fixture generator failed: " << cmd;
    return path;
  }();
  return root;
}

inline std::string FixtureSkinFolder() { return FixtureRoot() + "/TESTSKIN"; }

// The common-section lines beside the fixture skin.
inline std::unique_ptr<rtl::TStringList> FixtureCommonSections() {
  auto lines = std::make_unique<rtl::TStringList>();
  lines->LoadFromFile(FixtureRoot() + "/common.txt");
  return lines;
}

// Points the tables at the fixture's skin file, the way the manager does:
// the folder written with a closing '\'.
inline void UseFixtureSkinFile(TkSkinTables& tables) {
  tables.SkinData.SkinFile = std::make_unique<rtl::TMemIniFile>(FixtureSkinFolder() + "/Options.dat");
  tables.SkinData.SkinPath = NormalDir(FixtureSkinFolder());
}

// Images, patterns, sections: the manager's order.
inline void LoadAll(TkSkinTables& tables, const TkSkinSource& source) {
  tables.LoadAllMasks(source);
  tables.LoadAllPatterns(source);
  tables.LoadAllGeneralData(source);
}

}  // namespace skins::testutil
