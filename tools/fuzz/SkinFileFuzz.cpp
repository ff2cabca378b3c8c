// libFuzzer driver for the skin engine's skin file and section loader. The
// input is the text of "Options.dat", then (after the first NUL byte) the
// lines of the manager's common sections; the skin folder beside them holds
// a master bitmap, a bitmap of its own and two JPEGs under the names the
// seeds use. Any text must load or raise the loader's conversion error,
// never loop (PARENTCLASS chains), read outside a picture or leave an entry
// that sends painting outside its master bitmap; the lookups and the
// gradient painter must cope with whatever loaded.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/forms/Graphics.h"
#include "platform/forms/Jpeg.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "skins/kGradient.h"
#include "skins/kSkinManagerTables.h"

using namespace skins;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::unique_ptr<forms::TBitmap> Picture(int w, int h) {
  auto b = std::make_unique<forms::TBitmap>();
  b->SetPixelFormat(forms::pf24bit);
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->Canvas()->SetPixel(x, y, (x * 7 + y * 13) * 0x010203);
  return b;
}

// The skin folder, made once per run and removed at exit. The path lives in
// a plain array, which outlives every static object the exit handler could
// otherwise find already destroyed.
char g_folder[] = "/tmp/vorix-skin-fuzz-XXXXXX";

const std::string& Folder() {
  static const std::string folder = [] {
    std::string dir = mkdtemp(g_folder);
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    Picture(64, 48)->SaveToFile(dir + "/master.bmp");
    Picture(30, 20)->SaveToFile(dir + "/own.bmp");
    forms::TJPEGImage small;
    small.Assign(Picture(16, 12).get());
    small.SaveToFile(dir + "/small.jpg");
    forms::TJPEGImage large;
    large.Assign(Picture(300, 300).get());
    large.SaveToFile(dir + "/large.jpg");
    return dir;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  rtl::TStringList options, common;
  options.SetText(input.substr(0, nul));
  if (nul != std::string::npos) common.SetText(input.substr(nul + 1));

  TkSkinTables tables;
  tables.SkinData.SkinFile = std::make_unique<rtl::TMemIniFile>(Folder() + "/Options.dat");
  tables.SkinData.SkinFile->SetStrings(options);
  tables.SkinData.SkinPath = Folder() + "\\";
  TkSkinSource source;
  source.CommonSections = &common;
  try {
    tables.LoadAllMasks(source);
    tables.LoadAllPatterns(source);
    tables.LoadAllGeneralData(source);
  } catch (const rtl::EConvertError&) {
  }

  for (const TkMaskData& e : tables.Masks) {
    if (e.OwnBitmap) {
      Check(e.SourceRect.right == e.OwnBitmap->Width() && e.SourceRect.bottom == e.OwnBitmap->Height());
    } else {
      Check(tables.MasterBitmap != nullptr);
      Check(e.SourceRect.left >= 0 && e.SourceRect.top >= 0 && e.SourceRect.left < e.SourceRect.right &&
            e.SourceRect.top < e.SourceRect.bottom && e.SourceRect.right <= tables.MasterBitmap->Width() &&
            e.SourceRect.bottom <= tables.MasterBitmap->Height());
    }
  }
  forms::TBitmap canvas;
  canvas.SetPixelFormat(forms::pf24bit);
  canvas.SetSize(24, 16);
  const int32_t sections = static_cast<int32_t>(tables.Sections.size());
  for (int32_t i = 0; i < sections && i < 16; ++i) {
    const TkGeneralData& d = tables.Sections[static_cast<size_t>(i)];
    for (const TkMaskData& e : tables.Masks) {
      const int32_t m = tables.FindMaskIndex(i, d.SectionName, e.ItemName);
      Check(m == -1 || tables.IsImageIndexValid(m));
      const int32_t t = tables.FindTextureIndex(i, d.SectionName, e.ItemName);
      Check(t == -1 || tables.Masks[static_cast<size_t>(t)].ImageKind == itisaTexture);
    }
    for (const TkPatternData& p : tables.Patterns) {
      const int32_t k = tables.FindPatternIndex(i, d.SectionName, p.ItemName);
      Check(k >= -1 && k < static_cast<int32_t>(tables.Patterns.size()));
    }
    PaintGradient(&canvas, forms::Rect(-3, 2, 30, 14), d.GradientArray);
    PaintGradient(&canvas, forms::Rect(0, 0, 24, 16), d.HotGradientArray);
  }
  return 0;
}
