#include <gtest/gtest.h>

#include "skins/kBitmapUtils.h"
#include "skins/kSectionPaint.h"
#include "skins/tests/SkinLinkTestUtil.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace skin_corners_test {

class SkinCornersTest : public SkinFormsFixture {};

TEST_F(SkinCornersTest, TheCacheCopyFillsTheBordersKeyCornersFromTheParent) {
  TkSkinManager* m = NewManager();
  m->SetSkinDirectory(FixtureRoot());
  m->SetSkinName("TESTSKIN");
  // A 1-state masked border of 4-pixel parts at (20, 0) of the master,
  // its picture fuchsia in a three-pixel triangle of every corner.
  forms::TBitmap* master = m->MasterBitmap();
  auto keyed = [](int x, int y) {
    auto c = [](int a, int b) { return a + b < 2; };
    return c(x, y) || c(11 - x, y) || c(x, 11 - y) || c(11 - x, 11 - y);
  };
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 12; ++x) {
      uint8_t* p = PixelAddress(master, 20 + x, y);
      const bool key = y < 12 && keyed(x, y);
      p[0] = key ? 255 : 10, p[1] = key ? 0 : 20, p[2] = key ? 255 : 30;
    }
  TkMaskData& e = m->Tables().Masks.emplace_back();
  e.SectionName = "BUTTON", e.ItemName = "K3BORDER", e.SourceRect = forms::Rect(20, 0, 32, 24);
  e.StateCount = 1, e.MaskMode = 1, e.OwnerManager = m;

  auto* f = new TSpyForm(forms::Application);
  f->SetBounds(0, 0, 200, 100);
  f->SetColor(0x00336699);
  auto* c = new TSpyWinControl(f, 93);
  c->SetParent(f);
  c->SetBounds(10, 10, 30, 20);
  c->link.SetSkinSection("BUTTON");
  ASSERT_GE(c->link.SectionIndex, 0);
  c->link.BorderImageIndex = static_cast<int32_t>(m->Masks().size()) - 1;
  c->link.EnsureCacheBitmap();
  forms::TBitmap* cache = c->link.CacheBitmap();
  ASSERT_EQ(cache->Width(), 30);
  FillPixels(cache, forms::Rect(0, 0, 30, 20), 0x00ABCDEF);
  f->Show();
  win::HDC dc = win::GetDC(c->Handle());
  CopyCacheToDC(c, &c->link, 0, 0, 0, 0, true, dc, forms::Rect(0, 0, 30, 20));
  win::ReleaseDC(c->Handle(), dc);
  // The parent has no image of its own here: its colour shows.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const int sx = x < 4 ? x : x >= 26 ? 12 - (30 - x) : -1;
      const int sy = y < 4 ? y : y >= 16 ? 12 - (20 - y) : -1;
      const bool corner = sx >= 0 && sy >= 0 && keyed(sx, sy);
      const uint8_t* p = PixelAddress(cache, x, y);
      const TColor got = static_cast<TColor>(p[2] | p[1] << 8 | p[0] << 16);
      ASSERT_EQ(got, corner ? 0x00336699 : 0x00ABCDEF) << x << "," << y;
    }
  EXPECT_EQ(ParentBackColor, kSkinKeyColor) << "set back for the next painter";

  // Under a skinned parent whose background varies (a gradient section),
  // the corners show the parent's own pixels, not one colour.
  auto* panel = new TSpyWinControl(f, 51, true);
  panel->SetParent(f);
  panel->SetBounds(60, 10, 100, 60);
  panel->link.SetSkinSection("BUTTON");
  ASSERT_GT(m->Sections()[panel->link.SectionIndex].GradientPercent, 0);
  panel->link.EnsureCacheBitmap();
  forms::TBitmap* back = panel->link.CacheBitmap();
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = PixelAddress(back, x, y);
      p[0] = static_cast<uint8_t>(2 * x), p[1] = static_cast<uint8_t>(3 * y), p[2] = 77;
    }
  auto* inner = new TSpyWinControl(panel, 93);
  inner->SetParent(panel);
  inner->SetBounds(7, 9, 30, 20);
  inner->link.SetSkinSection("BUTTON");
  inner->link.BorderImageIndex = c->link.BorderImageIndex;
  inner->link.EnsureCacheBitmap();
  forms::TBitmap* own = inner->link.CacheBitmap();
  FillPixels(own, forms::Rect(0, 0, 30, 20), 0x00ABCDEF);
  Pump();
  win::HDC innerDc = win::GetDC(inner->Handle());
  CopyCacheToDC(inner, &inner->link, 0, 0, 0, 0, true, innerDc, forms::Rect(0, 0, 30, 20));
  win::ReleaseDC(inner->Handle(), innerDc);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const int sx = x < 4 ? x : x >= 26 ? 12 - (30 - x) : -1;
      const int sy = y < 4 ? y : y >= 16 ? 12 - (20 - y) : -1;
      const bool corner = sx >= 0 && sy >= 0 && keyed(sx, sy);
      const uint8_t* p = PixelAddress(own, x, y);
      const TColor got = static_cast<TColor>(p[2] | p[1] << 8 | p[0] << 16);
      const uint8_t* under = PixelAddress(back, 7 + x, 9 + y);
      const TColor behind = static_cast<TColor>(under[2] | under[1] << 8 | under[0] << 16);
      ASSERT_EQ(got, corner ? behind : 0x00ABCDEF) << "under the gradient " << x << "," << y;
    }
}

}  // namespace skin_corners_test
