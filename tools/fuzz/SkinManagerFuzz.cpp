// libFuzzer driver for the skin manager loading a skin folder. The first
// two bytes are the hue offset and the saturation (signed), the rest the
// text of the skin's "Options.dat". Whatever the text, the manager either
// announces the skin or raises a conversion error; either way it must not
// stay marked as loading, an announced skin's constant indexes must point
// into its tables, and a skin that failed must leave no tables behind.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "skins/kSkinManager.h"

using namespace skins;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

char g_folder[] = "/tmp/vorix-skin-manager-fuzz-XXXXXX";

const std::string& Folder() {
  static const std::string folder = [] {
    std::string dir = mkdtemp(g_folder);
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    std::filesystem::create_directories(dir + "/FUZZ");
    forms::TBitmap master;
    master.SetPixelFormat(forms::pf24bit);
    master.SetSize(64, 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) master.Canvas()->SetPixel(x, y, (x * 7 + y * 13) * 0x010203);
    master.SaveToFile(dir + "/FUZZ/master.bmp");
    return dir;
  }();
  return folder;
}

void CheckIndex(const TkSkinManager& m, int16_t index, bool section) {
  if (index == -1) return;
  Check(section ? m.IsSectionIndexValid(index) : m.IsImageIndexValid(index));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::ofstream(Folder() + "/FUZZ/Options.dat", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
  TkSkinManager manager(nullptr);
  manager.SetSkinDirectory(Folder());
  try {
    manager.SetHueOffset(static_cast<int8_t>(data[0]) * 3);
    manager.SetSaturation(static_cast<int8_t>(data[1]));
    manager.SetSkinName("FUZZ");
  } catch (const rtl::EConvertError&) {
    Check(!manager.SkinData().Active);
    Check(manager.Sections().empty() && manager.Masks().empty() && manager.Patterns().empty());
  }
  Check(!SkinChanging && !SkinAnnouncing);
  const TkConstantSkinData& c = manager.ConstData();
  CheckIndex(manager, c.IndexGlobalInfo, true);
  for (int16_t i : {c.CheckBoxChecked, c.CheckBoxUnChecked, c.CheckBoxGrayed, c.RadioButtonChecked,
                    c.SmallCheckBoxGrayed})
    CheckIndex(manager, i, false);
  for (int k = 0; k < 4; ++k) {
    CheckIndex(manager, c.IndexScrollBar[k], true);
    CheckIndex(manager, c.MaskScrollBar[k], false);
    CheckIndex(manager, c.GlyphScrollButton[k], false);
  }
  manager.GlobalSectionColor();
  manager.GlobalSectionFontColor();
  manager.SkinInfo();
  return 0;
}
