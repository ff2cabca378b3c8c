// Time to paint a 640x480 skinned form section by section into its cache,
// on one core: the form's textured background with its border, a see-
// through panel over it, and a grid of framed buttons, as every repaint of
// a skinned window does. Goal: at most 2 ms per form.
#include <benchmark/benchmark.h>

#include "skins/kBitmapUtils.h"
#include "skins/kGradient.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"

using namespace skins;

namespace {

struct Skin {
  TkSkinManager manager{nullptr};
  int32_t form = -1, panel = -1, button = -1;

  Skin() {
    // A master bitmap: a 3-state masked border of 8-pixel parts with
    // rounded (fuchsia) corners, and a 16 x 16 texture.
    auto master = NewBitmap24(160, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 160; ++x) {
        uint8_t* p = PixelAddress(master.get(), x, y);
        p[0] = static_cast<uint8_t>(x * 3), p[1] = static_cast<uint8_t>(y * 5), p[2] = static_cast<uint8_t>(x ^ y);
        if (y >= 24 && y < 48 && x < 72) p[0] = p[1] = p[2] = static_cast<uint8_t>((x % 24) * 10);
        const int cx = x % 24, cy = y % 24;
        if (y < 24 && x < 72 && (cx + cy < 3 || (23 - cx) + cy < 3 || cx + (23 - cy) < 3 || (23 - cx) + (23 - cy) < 3))
          p[0] = 255, p[1] = 0, p[2] = 255;
      }
    manager.Tables().MasterBitmap = std::move(master);
    auto add = [&](const char* section, const char* item, forms::TRect r, int states, int mask, int mode) {
      TkMaskData& e = manager.Tables().Masks.emplace_back();
      e.SectionName = section, e.ItemName = item, e.SourceRect = r;
      e.StateCount = static_cast<int16_t>(states), e.MaskMode = static_cast<int16_t>(mask);
      e.StretchMode = static_cast<int16_t>(mode);
      e.OwnerManager = &manager;
    };
    add("FORM", "BORDERSMASK", forms::Rect(0, 0, 72, 48), 3, 1, 0);
    add("FORM", "PATTERN", forms::Rect(80, 0, 96, 16), 1, 0, 0);
    add("BUTTON", "BORDERSMASK", forms::Rect(0, 0, 72, 48), 3, 1, 0);
    auto section = [&](const char* name, TColor colour, int image, int gradient, int transparency) {
      TkGeneralData s;
      s.SectionName = name;
      s.Color = colour;
      s.ImagePercent = image;
      s.GradientPercent = gradient;
      s.Transparency = transparency;
      ParseGradientData("16777215;0;50;0;0;0;16777215;50;0;0", s.GradientArray);
      manager.Tables().Sections.push_back(s);
      return static_cast<int32_t>(manager.Tables().Sections.size()) - 1;
    };
    form = section("FORM", 0xC0C0C0, 70, 0, 0);
    panel = section("PANEL", 0x808080, 0, 0, 40);
    button = section("BUTTON", 0xD0D0D0, 0, 60, 0);
    manager.SkinData().Active = true;
  }
};

void BM_PaintSkinnedForm(benchmark::State& state) {
  Skin skin;
  auto cache = NewBitmap24(640, 480);
  auto panel = NewBitmap24(300, 200);
  auto button = NewBitmap24(80, 24);
  for (auto _ : state) {
    PaintSectionFramed(skin.form, "FORM", TBgCacheRef{}, -1, -1, &skin.manager, cache.get(), forms::Point(0, 0),
                       forms::Rect(0, 0, 640, 480), 0, false);
    PaintSectionFramed(skin.panel, "PANEL", MakeBgCacheRef(cache.get(), 0, 0), -1, -1, &skin.manager, panel.get(),
                       forms::Point(20, 20), forms::Rect(0, 0, 300, 200), 0, true);
    for (int i = 0; i < 24; ++i)
      PaintSectionFramed(skin.button, "BUTTON", MakeBgCacheRef(cache.get(), 340 + (i % 3) * 90, 20 + (i / 3) * 30), -1,
                         -1, &skin.manager, button.get(), forms::Point(0, 0), forms::Rect(0, 0, 80, 24), i % 3, true);
    benchmark::DoNotOptimize(cache->ScanLine(0));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaintSkinnedForm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
