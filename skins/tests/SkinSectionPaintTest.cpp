/*
 * Checks the section painters pixel by pixel, comparing small 24-bit bitmaps with colours worked
 * out by hand or with a picture built from lower-level calls. Each case that needs a skin builds
 * its own SectionFixture, sets values on its K3TEST section, paints, then reads the pixels back.
 * The expected values repeat the painters' rounding exactly, so a change from floating to integer
 * sums shows up as a difference of one. ParentBackColor is shared by all the tests, so a test that
 * sets it puts kSkinKeyColor back before its checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using forms::TBitmap;
using skins::testutil::Pixel24;
using skins::testutil::SetPixel24;

namespace skin_section_paint_test {

// Channel-wise f(a, b) of two colours.
template <class F>
TColor PerChannel(TColor a, TColor b, F f) {
  TColor r = 0;
  // The lowest byte is red, then green, then blue. What f returns is shifted without a mask, so it
  // must lie in 0..255 or it spills into the next channel.
  for (int s = 0; s < 24; s += 8) r |= static_cast<TColor>(f((a >> s) & 0xFF, (b >> s) & 0xFF)) << s;
  return r;
}

// The fixture skin loaded by a real manager, plus a section of our own
// ("K3TEST") whose values each case sets, and a 4 x 3 texture of distinct
// pixels in the master bitmap.
struct SectionFixture {
  std::unique_ptr<TkSkinManager> manager = std::make_unique<TkSkinManager>(nullptr);
  int32_t index = -1;
  // Stays -1 until AddTexture runs, and -1 is also what the painters take for "no index given".
  int32_t texture = -1;
  // Red 0x60, green 0x40, blue 0x20: three different values, so that swapped channels show.
  static constexpr TColor kColour = 0x204060;

  SectionFixture() {
    manager->SetSkinDirectory(skins::testutil::FixtureRoot());
    manager->SetSkinName("TESTSKIN");
    EXPECT_TRUE(manager->SkinData().Active);
    TkGeneralData s;
    s.SectionName = "K3TEST";
    s.Color = kColour;
    // Added at the end, so the indices of the skin's own sections stay as they are and ours is the
    // new size less one.
    manager->Tables().Sections.push_back(s);
    index = static_cast<int32_t>(manager->Sections().size()) - 1;
    TBitmap* master = manager->MasterBitmap();
    // These twelve pixels, columns 40 to 43 and rows 30 to 32, are the ones AddTexture's
    // SourceRect names; move both together.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) SetPixel24(*master, 40 + x, 30 + y, TexturePixel(x, y));
  }
  static TColor TexturePixel(int x, int y) {
    // Red follows the column and green the row: (0, 0) is 0x803010 and (3, 2) is 0x809040. A tile
    // shifted by a single pixel therefore gives a wrong colour.
    return static_cast<TColor>(0x10 * (x + 1) | (0x30 * (y + 1)) << 8 | 0x800000);
  }
  TkGeneralData& Section() { return manager->Tables().Sections[index]; }
  void AddTexture(int drawMode) {
    TkMaskData& e = manager->Tables().Masks.emplace_back();
    e.SectionName = "K3TEST";
    e.ItemName = "PATTERN";
    // Right and bottom are exclusive: 44 - 40 and 33 - 30 give the 4 x 3 texture.
    e.SourceRect = forms::Rect(40, 30, 44, 33);
    e.StateCount = 1;
    e.StretchMode = static_cast<int16_t>(drawMode);
    e.ImageKind = itisaTexture;
    e.OwnerManager = manager.get();
    texture = static_cast<int32_t>(manager->Masks().size()) - 1;
  }
  // Both indices go in as -1, so a texture is found through its section name; that is why
  // AddTexture files it under K3TEST.
  void Paint(TBitmap* b, const TBgCacheRef& ref, forms::TPoint offset = {0, 0}) {
    FillSkinSection(index, "K3TEST", ref, kSkinKeyColor, -1, -1, manager.get(), b, offset,
                    forms::Rect(0, 0, b->Width(), b->Height()), false);
  }
};

TEST(SkinSectionPaintTest, TransparencyShowsTheParentByItsShare) {
  const TColor parentColour = 0xA0B0C0;
  auto parent = skins::testutil::Bitmap24(20, 20, parentColour);
  // The one odd pixel, at (6, 6), proves the offsets add up: bitmap pixel (1, 2) plus the offset
  // (3, 3) plus the reference's origin (2, 1) gives (6, 6).
  SetPixel24(*parent, 5 + 1, 4 + 2, 0x010203);
  struct Case {
    const char* name;
    int transparency;
    bool reference;
    TColor knownParent;
    TColor at00, at12;  // the painted pixels (0,0) and (1,2)
  } cases[] = {
      {"opaque", 0, true, kSkinKeyColor, SectionFixture::kColour, SectionFixture::kColour},
      {"see-through, with the parent's image", 100, true, kSkinKeyColor, parentColour, 0x010203},
      {"see-through without an image paints the section", 100, false, kSkinKeyColor, SectionFixture::kColour,
       SectionFixture::kColour},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so no section value carries over to the next.
    SectionFixture f;
    f.Section().Transparency = c.transparency;
    auto b = skins::testutil::Bitmap24(8, 6, 0);
    f.Paint(b.get(), c.reference ? MakeBgCacheRef(parent.get(), 2, 1) : TBgCacheRef{}, forms::Point(3, 3));
    EXPECT_EQ(Pixel24(*b, 0, 0), c.at00) << c.name;
    EXPECT_EQ(Pixel24(*b, 1, 2), c.at12) << c.name;
  }
  // 40 per cent with a known parent colour: the fill is that colour, mixed
  // over the parent's image with weight 40 * 255 / 100 = 102.
  SectionFixture f;
  f.Section().Transparency = 40;
  auto b = skins::testutil::Bitmap24(8, 6, 0);
  ParentBackColor = 0x0000FF;
  f.Paint(b.get(), MakeBgCacheRef(parent.get(), 2, 1), forms::Point(3, 3));
  ParentBackColor = kSkinKeyColor;
  // The weights add up to 255 but the sum is divided by 256, so the result can fall one short: 255
  // over 255 gives 254. At (0, 0) red is (192 * 102 + 255 * 153 + 127) >> 8 = 229.
  auto sum = [](int d, int s) { return (d * 102 + s * 153 + 127) >> 8; };
  EXPECT_EQ(Pixel24(*b, 0, 0), PerChannel(parentColour, 0x0000FF, sum));
  EXPECT_EQ(Pixel24(*b, 1, 2), PerChannel(0x010203, 0x0000FF, sum));
}

TEST(SkinSectionPaintTest, TextureThenColourMix) {
  struct Case {
    const char* name;
    int drawMode;
    int percent;
  } cases[] = {{"tiled, 70 per cent texture", 0, 70}, {"top strip only, 70 per cent", 2, 70}, {"tiled, whole", 0, 100}};
  for (const Case& c : cases) {
    SectionFixture f;
    f.AddTexture(c.drawMode);
    f.Section().ImagePercent = c.percent;
    // 10 x 7 is no multiple of 4 x 3, so the last tiles are cut at the right and at the bottom.
    auto b = skins::testutil::Bitmap24(10, 7, 0);
    f.Paint(b.get(), TBgCacheRef{});
    const double d = c.percent / 100.0;
    // Halves go to the even number under the default rounding mode. At (0, 0) with 70 per cent,
    // red is 0.7 * 16 + 0.3 * 96 = 40; with 100 per cent the colour drops out.
    auto mix = [d](int p, int colour) { return static_cast<int>(std::nearbyint(d * p + (1 - d) * colour)); };
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 10; ++x) {
        // Draw mode 2 repeats the texture across but not down, so from row 3 on the colour is
        // mixed with itself and stays unchanged.
        const bool textured = c.drawMode == 0 || y < 3;
        const TColor under = textured ? SectionFixture::TexturePixel(x % 4, y % 3) : SectionFixture::kColour;
        ASSERT_EQ(Pixel24(*b, x, y), PerChannel(under, SectionFixture::kColour, mix))
            << c.name << " at " << x << "," << y;
      }
  }
}

TEST(SkinSectionPaintTest, BlendRectWithColourKeepsItsPercentage) {
  struct Case {
    uint8_t percent;
    TColor expected;
  } cases[] = {
      {100, 0x0A0B0C},
      {0, 0xF0F0F0},
      // Red (12 + 240) / 2 = 126, green 125.5 to the even 126, blue 125.
      {50, 0x7D7E7E},
  };
  for (const Case& c : cases) {
    auto b = skins::testutil::Bitmap24(4, 4, 0x0A0B0C);
    // The percentage is the share the bitmap keeps: 100 leaves it alone, 0 replaces it with the
    // colour. The rectangle begins at -3, so it must also be clipped to the bitmap.
    BlendRectWithColor(b.get(), forms::Rect(-3, -3, 1, 1), c.percent, 0xF0F0F0);
    EXPECT_EQ(Pixel24(*b, 1, 1), c.expected) << "right and bottom are inclusive; percent " << int(c.percent);
    EXPECT_EQ(Pixel24(*b, 2, 2), 0x0A0B0Cu) << "outside the rectangle";
  }
}

TEST(SkinSectionPaintTest, DisabledLookGreysThenMixes) {
  auto parent = skins::testutil::Bitmap24(10, 10, 0x646464);
  // Red 255 greys to 85; parent - 0.4 (parent - 85) = 100 - 6 = 94.
  auto both = skins::testutil::Bitmap24(3, 3, 0x0000FF);
  PaintDisabledLook(both.get(), TkDisabledKind{dkGrayed, dkBlended}, nullptr, forms::Point(1, 1),
                    MakeBgCacheRef(parent.get(), 2, 2));
  EXPECT_EQ(Pixel24(*both, 2, 2), 0x5E5E5Eu);
  auto grey = skins::testutil::Bitmap24(3, 3, 0x0000FF);
  PaintDisabledLook(grey.get(), TkDisabledKind{dkGrayed}, nullptr, forms::Point(0, 0), TBgCacheRef{});
  // The grey is the mean of the channels: 255 / 3 = 85, or 0x55.
  EXPECT_EQ(Pixel24(*grey, 0, 0), 0x555555u);
  // Blended without a parent image: half way to the parent's colour.
  auto half = skins::testutil::Bitmap24(3, 3, 0x0000FF);
  // With an empty reference the blend falls back on this global, at half weight instead of the 0.4
  // used with an image.
  ParentBackColor = 0x00C800;
  PaintDisabledLook(half.get(), TkDisabledKind{dkBlended}, nullptr, forms::Point(0, 0), TBgCacheRef{});
  ParentBackColor = kSkinKeyColor;
  EXPECT_EQ(Pixel24(*half, 2, 2), 0x006480u) << "red 127.5 goes to the even 128, green 200 / 2";
}

TEST(SkinSectionPaintTest, BackgroundOnlyTakesItsIndicesAsGivenAndItsOwnSums) {
  const TColor col = SectionFixture::kColour;
  auto mix = [](double d) {
    // d is captured by value because the inner lambda outlives the call that makes it.
    return [d](int p, int c) { return static_cast<int>(std::nearbyint(d * p + (1 - d) * c)); };
  };
  // Under a gradient the texture keeps 128 of 256: 50 * 256 / 100.
  auto under128 = [](int t, int c) { return (t * 128 + c * 127 + 127) >> 8; };
  struct Case {
    const char* name;
    // The final mix goes by percent and gradient together: 50 + 20 gives the 0.7 expected below,
    // while 70 + 40 passes 100 and leaves only the colour.
    int percent, gradient, transparency;
    bool giveTexture;
    std::function<TColor(TColor texel)> expect;  // null: nothing painted
  } cases[] = {
      {"the given texture, 70 per cent", 70, 0, 0, true, [&](TColor t) { return PerChannel(t, col, mix(0.7)); }},
      // Nothing painted below: the colour mixes into what the bitmap held.
      {"no index: no lookup by name", 70, 0, 0, false, [&](TColor) { return PerChannel(0, col, mix(0.7)); }},
      {"percentages above 100 fill with the colour", 70, 40, 0, true, [&](TColor) { return col; }},
      {"a negative transparency paints nothing", 70, 0, -1, true, nullptr},
      {"texture under a gradient weighs out of 256", 50, 20, 0, true,
       [&](TColor t) { return PerChannel(PerChannel(t, col, under128), col, mix(0.7)); }},
  };
  for (const Case& c : cases) {
    SectionFixture f;
    f.AddTexture(0);
    f.Section().ImagePercent = c.percent;
    f.Section().GradientPercent = c.gradient;
    f.Section().Transparency = c.transparency;
    auto b = skins::testutil::Bitmap24(9, 5, 0);
    // Unlike FillSkinSection, this takes -1 as no texture at all, even though one is filed under
    // the section's name.
    FillSectionBackground(f.index, c.giveTexture ? f.texture : -1, -1, f.manager.get(), b.get(), {0, 0},
                          forms::Rect(0, 0, 9, 5), false, TBgCacheRef{}, "K3TEST");
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(Pixel24(*b, x, y), c.expect ? c.expect(SectionFixture::TexturePixel(x % 4, y % 3)) : 0)
            << c.name << " at " << x << "," << y;
  }
}

// The fixture's button border, also filed under our section.
int32_t AddButtonBorder(SectionFixture& f) {
  TkSkinManager& m = *f.manager;
  const int32_t button = m.FindSectionIndex("BUTTON");
  const int32_t border = m.FindMaskIndex(button, "BUTTON", "BORDERSMASK");
  EXPECT_GE(border, 0);
  const TkMaskData& from = m.Masks()[border];
  TkMaskData& e = m.Tables().Masks.emplace_back();
  e.SectionName = "K3TEST";
  e.ItemName = "BORDERSMASK";
  e.SourceRect = from.SourceRect;
  e.StateCount = from.StateCount;
  e.MaskMode = from.MaskMode;
  e.CornerLimit = from.CornerLimit;
  e.ImageKind = from.ImageKind;
  e.OwnerManager = &m;
  // PaintSectionFramedEx is handed this index; PaintSectionFramed gets -1 and reaches the same
  // border through the K3TEST name.
  return static_cast<int32_t>(m.Masks().size()) - 1;
}

bool SameArea(TBitmap& a, int ax, int ay, TBitmap& b, int w, int h) {
  // Compares the w x h block of a at (ax, ay) with the top left corner of b. The block must lie
  // inside both bitmaps, and pixels around it are not looked at.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (Pixel24(a, ax + x, ay + y) != Pixel24(b, x, y)) return false;
  return true;
}

TEST(SkinSectionPaintTest, FramedPaintersDrawTheBackgroundThenTheBorder) {
  SectionFixture f;
  const int32_t border = AddButtonBorder(f);
  const forms::TRect r = forms::Rect(2, 1, 22, 15);
  for (int state : {0, 1}) {
    // The reference: the plain colour fill, then the nine parts.
    auto want = skins::testutil::Bitmap24(24, 16, 0x010101);
    FillSkinSection(f.index, "K3TEST", TBgCacheRef{}, kSkinKeyColor, -1, -1, f.manager.get(), want.get(), {0, 0}, r,
                    state != 0);
    DrawNinePart(want.get(), r, true, state, f.manager->Masks()[border], TBgCacheRef{});
    auto got = skins::testutil::Bitmap24(24, 16, 0x010101);
    PaintSectionFramedEx(f.index, border, -1, f.manager.get(), got.get(), {0, 0}, r, state, true, TBgCacheRef{},
                         "K3TEST", -1);
    // The whole bitmap is compared, margin included, so a painter that strays outside r fails too.
    EXPECT_TRUE(SameArea(*got, 0, 0, *want, 24, 16)) << "state " << state;
    auto framed = skins::testutil::Bitmap24(24, 16, 0x010101);
    PaintSectionFramed(f.index, "K3TEST", TBgCacheRef{}, -1, -1, f.manager.get(), framed.get(), {0, 0}, r, state, true);
    EXPECT_TRUE(SameArea(*framed, 0, 0, *want, 24, 16)) << "state " << state;
  }
  // A border index the manager does not hold leaves the background alone.
  auto bare = skins::testutil::Bitmap24(24, 16, 0x010101);
  PaintSectionFramedEx(f.index, 999, -1, f.manager.get(), bare.get(), {0, 0}, r, 0, true, TBgCacheRef{}, "K3TEST", -1);
  // (2, 1) is the corner of r, where a border would have covered the fill; (0, 0) lies outside r.
  EXPECT_EQ(Pixel24(*bare, 2, 1), SectionFixture::kColour);
  EXPECT_EQ(Pixel24(*bare, 0, 0), 0x010101u);
}

TEST(SkinSectionPaintTest, PaintingOnADeviceContextCopiesTheFramedSection) {
  SectionFixture f;
  AddButtonBorder(f);
  const TColor paper = 0x777777;
  // As large as the target rectangle below: 25 - 5 by 16 - 4.
  auto want = skins::testutil::Bitmap24(20, 12, 0);
  PaintSectionFramed(f.index, "K3TEST", TBgCacheRef{}, -1, -1, f.manager.get(), want.get(), {0, 0},
                     forms::Rect(0, 0, 20, 12), 0, true);
  auto target = skins::testutil::Bitmap24(30, 20, paper);
  PaintSectionOnDC(f.index, "K3TEST", TBgCacheRef{}, f.manager.get(), target->Canvas()->Handle(), {0, 0},
                   forms::Rect(5, 4, 25, 16), 0, true);
  EXPECT_TRUE(SameArea(*target, 5, 4, *want, 20, 12));
  // One pixel just beyond each side: left, right, top and bottom. Columns 25 and row 16 stay paper
  // because the rectangle's far edges are exclusive.
  for (auto [x, y] : {std::pair{4, 4}, {25, 10}, {10, 3}, {10, 16}}) EXPECT_EQ(Pixel24(*target, x, y), paper);
  // A rectangle reaching left of the context, or an unknown section, paints nothing.
  auto untouched = skins::testutil::Bitmap24(30, 20, paper);
  // Nothing is clipped here: one column off the left edge, and even the part that would fit is
  // left out.
  PaintSectionOnDC(f.index, "K3TEST", TBgCacheRef{}, f.manager.get(), untouched->Canvas()->Handle(), {0, 0},
                   forms::Rect(-1, 4, 25, 16), 0, true);
  PaintSectionOnDC(999, "K3TEST", TBgCacheRef{}, f.manager.get(), untouched->Canvas()->Handle(), {0, 0},
                   forms::Rect(5, 4, 25, 16), 0, true);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(Pixel24(*untouched, x, y), paper) << x << "," << y;
}

}  // namespace skin_section_paint_test
