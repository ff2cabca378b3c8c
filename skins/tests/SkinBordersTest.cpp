/*
 * Checks how borders of 3 x 3 parts are cut from a master bitmap, blended through a mask and
 * removed from a window region. BorderFixture gives each part of each state its own colour, so a
 * pixel read back tells which piece was drawn there. NinePartGeometry is tested first against
 * fixed numbers; later tests use its result to predict the pixels that DrawNinePart and
 * DrawNinePartCutRegion should leave. The drawing goes to bitmaps in memory, without a window.
 */
#include <gtest/gtest.h>

#include "platform/win/Region.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kSkinManager.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using forms::TBitmap;
using skins::testutil::Pixel24;
using skins::testutil::SetPixel24;

namespace skin_borders_test {

// The colour every pixel of part (column, row) of state s carries.
TColor PartColour(int s, int col, int row) {
  // State, row and column fill separate hex digits: state 1, column 2, row 1 gives 0x201021. For
  // the few states used here this never equals the key colour or the 0x0000AA background.
  return static_cast<TColor>(0x100000 * (s + 1) + 0x1000 * row + 0x10 * col + 1);
}

// A manager whose master bitmap holds one border entry at (ox, oy): N
// states of 3 x 3 parts of pw x ph, each part in its own colour, over a
// mask half (when maskMode is 1) filled with `mask`.
struct BorderFixture {
  // The entry points back to this manager, so it can be drawn from only while the fixture lives.
  std::unique_ptr<TkSkinManager> manager = std::make_unique<TkSkinManager>(nullptr);
  TkMaskData entry;
  int pw, ph;

  BorderFixture(int n, int maskMode, int partW, int partH, uint8_t mask = 0, int ox = 2, int oy = 3)
      : pw(partW), ph(partH) {
    // States lie side by side and the mask half lies below the picture. Two masked states with
    // parts of 4 x 3 give w = 24, picH = 9 and h = 18.
    const int w = 3 * partW * n, picH = 3 * partH, h = picH * (maskMode + 1);
    // The spare margin in another colour exposes a routine that ignores the entry's origin or
    // reads past its edge.
    auto master = skins::testutil::Bitmap24(ox + w + 5, oy + h + 4, 0x0F0F0F);
    for (int s = 0; s < n; ++s)
      for (int y = 0; y < picH; ++y)
        for (int x = 0; x < 3 * partW; ++x) {
          SetPixel24(*master, ox + s * 3 * partW + x, oy + y, PartColour(s, x / partW, y / partH));
          if (maskMode) SetPixel24(*master, ox + s * 3 * partW + x, oy + picH + y, mask | mask << 8 | mask << 16);
        }
    // The manager owns the bitmap from here on and the local pointer is empty; later changes go
    // through Master().
    manager->Tables().MasterBitmap = std::move(master);
    entry.SourceRect = forms::Rect(ox, oy, ox + w, oy + h);
    entry.StateCount = static_cast<int16_t>(n);
    entry.MaskMode = static_cast<int16_t>(maskMode);
    entry.OwnerManager = manager.get();
  }
  TBitmap* Master() { return manager->MasterBitmap(); }
  // Master coordinates of picture pixel (x, y) of state s.
  forms::TPoint At(int s, int x, int y) {
    // This addresses the picture half only; the mask pixel for the same place lies 3 * ph rows
    // lower.
    return forms::Point(entry.SourceRect.left + s * 3 * pw + x, entry.SourceRect.top + y);
  }
};

// Which part a destination pixel shows when every piece is a whole part or
// cut: the corners and the edges' thickness come from the geometry.
int PartIndex(int v, int size, int first, int last) { return v < first ? 0 : v >= size - last ? 2 : 1; }

TEST(SkinNinePartTest, CornerSplitsLimitsAndStates) {
  // The last five columns are expected results. When two corners do not fit, the side is halved
  // and the odd pixel goes to the right or bottom: 11 becomes 5 and 6. With a limit of 3 the odd
  // pixel is still added, giving 3 and 4. StateLeft includes the entry's origin of 2.
  struct Case {
    const char* name;
    int n, mask, pw, ph, limit, state, w, h;
    int cw, cwr, ch, chb, stateLeft;
  } cases[] = {
      {"wide enough", 1, 1, 6, 6, 0, 0, 30, 30, 6, 6, 6, 6, 2},
      {"10 wide, parts of 6", 1, 1, 6, 6, 0, 0, 10, 30, 5, 5, 6, 6, 2},
      {"11 wide, parts of 6", 1, 1, 6, 6, 0, 0, 11, 30, 5, 6, 6, 6, 2},
      {"5 high, parts of 4", 1, 1, 6, 4, 0, 0, 30, 5, 6, 6, 2, 3, 2},
      {"corner limit 3, parts of 8", 1, 1, 8, 8, 3, 0, 40, 40, 3, 3, 3, 3, 2},
      {"limit over an odd halving", 1, 1, 8, 8, 3, 0, 11, 40, 3, 4, 3, 3, 2},
      {"state 5 of 4 draws state 3", 4, 1, 2, 2, 0, 5, 20, 20, 2, 2, 2, 2, 2 + 3 * 6},
      {"negative state draws state 0", 4, 0, 2, 2, 0, -1, 20, 20, 2, 2, 2, 2, 2},
  };
  for (const Case& c : cases) {
    BorderFixture f(c.n, c.mask, c.pw, c.ph);
    f.entry.CornerLimit = static_cast<int16_t>(c.limit);
    TkNinePartGeometry g;
    ASSERT_TRUE(NinePartGeometry(f.entry, c.state, c.w, c.h, g)) << c.name;
    EXPECT_EQ(g.PartWidth, c.pw) << c.name;
    EXPECT_EQ(g.PartHeight, c.ph) << c.name;
    EXPECT_EQ(g.CornerWidth, c.cw) << c.name;
    EXPECT_EQ(g.CornerWidthRight, c.cwr) << c.name;
    EXPECT_EQ(g.CornerHeight, c.ch) << c.name;
    EXPECT_EQ(g.CornerHeightBottom, c.chb) << c.name;
    EXPECT_EQ(g.StateLeft, c.stateLeft) << c.name;
  }
  BorderFixture f(1, 1, 4, 4);
  TkNinePartGeometry g;
  EXPECT_FALSE(NinePartGeometry(f.entry, 0, 1, 30, g)) << "under 2 x 2";
  // Changed only after the size check above, so that each refusal has a single cause.
  f.entry.StateCount = 0;
  EXPECT_FALSE(NinePartGeometry(f.entry, 0, 30, 30, g)) << "no states";
  // A fresh fixture is needed because f now has no states and would be refused for that alone.
  BorderFixture lost(1, 1, 4, 4);
  lost.entry.OwnerManager = nullptr;
  EXPECT_FALSE(NinePartGeometry(lost.entry, 0, 30, 30, g)) << "no master bitmap to read";
}

TEST(SkinNinePartTest, PiecesLandWhereTheGeometryPutsThem) {
  struct Case {
    const char* name;
    int mask, w, h;
    bool fill;
  } cases[] = {{"masked", 1, 22, 17, true},
               {"plain", 0, 22, 17, true},
               {"masked, no centre", 1, 9, 11, false},
               {"plain, odd halves", 0, 7, 7, true}};
  for (const Case& c : cases) {
    // Two states are built and state 1 is drawn, so a routine that ignores the state shows the
    // wrong colours.
    BorderFixture f(2, c.mask, 4, 3);
    // Two pixels of background are left on each side to show any drawing outside the target
    // rectangle.
    auto b = skins::testutil::Bitmap24(c.w + 4, c.h + 4, 0x0000AA);
    DrawNinePart(b.get(), forms::Rect(2, 2, 2 + c.w, 2 + c.h), c.fill, 1, f.entry, TBgCacheRef{});
    TkNinePartGeometry g;
    // For the 7 x 7 case with parts of 4 x 3, the corners are 3 and 4 wide, which leaves no middle
    // column, and 3 high each, which leaves one middle row.
    ASSERT_TRUE(NinePartGeometry(f.entry, 1, c.w, c.h, g));
    for (int y = 0; y < c.h + 4; ++y)
      for (int x = 0; x < c.w + 4; ++x) {
        const bool inside = x >= 2 && y >= 2 && x < 2 + c.w && y < 2 + c.h;
        TColor expected = 0x0000AA;
        if (inside) {
          const int col = PartIndex(x - 2, c.w, g.CornerWidth, g.CornerWidthRight);
          const int row = PartIndex(y - 2, c.h, g.CornerHeight, g.CornerHeightBottom);
          // Without fill the centre must keep the background. A part has one colour throughout, so
          // this shows where pieces land but not how they repeat; the region test covers that.
          if (c.fill || col != 1 || row != 1) expected = PartColour(1, col, row);
        }
        ASSERT_EQ(Pixel24(*b, x, y), expected) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(SkinNinePartTest, CornerLimitLeavesTheGapOnlyOnMaskedEntries) {
  for (int mask : {1, 0}) {
    BorderFixture f(1, mask, 8, 8);
    // The corner covers pixels 0 to 2 of a part 8 wide. On a masked entry pixels 3 to 7 stay
    // background and the edge starts at 8; on a plain one it starts at 3.
    f.entry.CornerLimit = 3;
    auto b = skins::testutil::Bitmap24(40, 40, 0x0000AA);
    DrawNinePart(b.get(), forms::Rect(0, 0, 40, 40), false, 0, f.entry, TBgCacheRef{});
    EXPECT_EQ(Pixel24(*b, 2, 0), PartColour(0, 0, 0)) << "corner";
    EXPECT_EQ(Pixel24(*b, 39, 39), PartColour(0, 2, 2));
    if (mask) {
      EXPECT_EQ(Pixel24(*b, 5, 0), 0x0000AAu) << "masked: the top edge starts a whole part in";
      EXPECT_EQ(Pixel24(*b, 8, 0), PartColour(0, 1, 0));
    } else {
      EXPECT_EQ(Pixel24(*b, 3, 0), PartColour(0, 1, 0)) << "no mask: the edge starts right after the corner";
      EXPECT_EQ(Pixel24(*b, 0, 3), PartColour(0, 0, 1));
    }
  }
}

TEST(SkinMaskBlendTest, MaskValuesAndKeyPixels) {
  EXPECT_EQ(MaskBlend(77, 13, 0), 13) << "a black mask shows the picture";
  EXPECT_EQ(MaskBlend(200, 0, 255), 199) << "(255 * 200 + 0) >> 8";
  // The expected 0 needs a shift that rounds down: 255 * (0 - 255) = -65025 becomes -255, while
  // cutting towards zero would give -254 and leave 1.
  EXPECT_EQ(MaskBlend(0, 255, 255), 0);
  // 200 + (128 * (100 - 200) >> 8) = 200 - 50.
  EXPECT_EQ(MaskBlend(100, 200, 128), 150);
  struct Case {
    const char* name;
    TColor border;
    bool parent;
    TColor expected;
  } cases[] = {{"no parent, no colour: stays", kSkinKeyColor, false, 0x0000AA},
               {"border colour wins", 0x00AB00, true, 0x00AB00},
               {"border colour without parent", 0x00AB00, false, 0x00AB00},
               {"parent pixel", kSkinKeyColor, true, 0x563412}};
  for (const Case& c : cases) {
    BorderFixture f(1, 1, 4, 4, 0);
    const forms::TPoint key = f.At(0, 0, 0);
    SetPixel24(*f.Master(), key.x, key.y, kSkinKeyColor);
    auto parent = skins::testutil::Bitmap24(10, 10, 0);
    // The reference's offset (3, 2) is added to the destination pixel (1, 1), so the parent is
    // read at (4, 3).
    SetPixel24(*parent, 3 + 1, 2 + 1, 0x563412);
    auto b = skins::testutil::Bitmap24(8, 8, 0x0000AA);
    // This is global state read during the copy. The key colour stands for no border colour, and
    // then the parent pixel is used if there is one.
    BorderBackColor = c.border;
    const TBgCacheRef ref = c.parent ? MakeBgCacheRef(parent.get(), 3, 2) : TBgCacheRef{};
    CopyMaskedFromMaster(forms::Rect(1, 1, 5, 5), forms::Rect(key.x, key.y, key.x + 4, key.y + 4), b.get(), f.entry,
                         ref);
    // Put back at once, so that later cases and tests do not inherit a border colour.
    BorderBackColor = kSkinKeyColor;
    EXPECT_EQ(Pixel24(*b, 1, 1), c.expected) << c.name;
    EXPECT_EQ(Pixel24(*b, 2, 1), PartColour(0, 0, 0)) << c.name;
  }
}

TEST(SkinMaskBlendTest, DisabledPicturesLetMoreOfTheDestinationThrough) {
  // Mask 200 is raised to 255 for the faint blend: (255 * (200 - 0)) >> 8.
  BorderFixture f(1, 1, 2, 2, 200);
  // A black picture adds nothing to the blend, so the result is the destination's share alone.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) SetPixel24(*f.Master(), f.At(0, x, y).x, f.At(0, x, y).y, 0);
  for (int mode : {1, 0}) {
    auto b = skins::testutil::Bitmap24(8, 8, 0xC8C8C8);
    DrawStateImage(b.get(), forms::Point(1, 1), 0, f.entry, mode);
    // Mode 1 uses the mask as it is: 200 * 200 >> 8 = 156. Mode 0 uses the raised mask: 255 * 200
    // >> 8 = 199.
    EXPECT_EQ(Pixel24(*b, 1, 1) & 0xFF, mode == 1 ? 156 : 199) << "mode " << mode;
    EXPECT_EQ(Pixel24(*b, 0, 0), 0xC8C8C8u);
    EXPECT_EQ(Pixel24(*b, 7, 7), 0xC8C8C8u) << "one picture, 6 x 6";
    EXPECT_EQ(Pixel24(*b, 6, 6) & 0xFF, mode == 1 ? 156 : 199);
  }
}

TEST(SkinRegionCutTest, RoundCornersLeaveTheRegionExactlyOnce) {
  // A 1-state masked border with parts of 4; picture pixels in a quarter
  // circle of every corner are fuchsia, and one pixel of the top edge.
  BorderFixture f(1, 1, 4, 4, 0);
  // The picture is 12 x 12. The test a + b < 3 picks six pixels in each corner, in rows of 3, 2
  // and 1.
  auto keyed = [](int x, int y) {
    auto corner = [](int a, int b) { return a + b < 3; };
    return corner(x, y) || corner(11 - x, y) || corner(x, 11 - y) || corner(11 - x, 11 - y) || (x == 5 && y == 0);
  };
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      if (keyed(x, y)) SetPixel24(*f.Master(), f.At(0, x, y).x, f.At(0, x, y).y, kSkinKeyColor);
  const int w = 21, h = 14;
  auto b = skins::testutil::Bitmap24(w, h, 0x0000AA);
  // The region starts out covering the whole bitmap with the same origin, so region and bitmap
  // coordinates agree and drawing only has to take pixels away.
  win::HRGN region = win::CreateRectRgn(0, 0, w, h);
  DrawNinePartCutRegion(b.get(), region, true, 0, f.entry);
  TkNinePartGeometry g;
  ASSERT_TRUE(NinePartGeometry(f.entry, 0, w, h, g));
  int removed = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The picture pixel this destination pixel shows: corners map
      // directly, edges and centre repeat their part.
      auto source = [](int v, int size, int first, int last, int part) {
        if (v < first) return v;
        // The far corner is counted back from the picture's end: x = 20 of 21 shows column 12 - 1
        // = 11.
        if (v >= size - last) return 3 * part - (size - v);
        // The middle repeats from the first corner's end: x = 9 shows 4 + (9 - 4) % 4 = 5, the
        // fuchsia column.
        return part + (v - first) % part;
      };
      const int sx = source(x, w, g.CornerWidth, g.CornerWidthRight, 4);
      const int sy = source(y, h, g.CornerHeight, g.CornerHeightBottom, 4);
      const bool gone = keyed(sx, sy);
      removed += gone;
      EXPECT_EQ(win::PtInRegion(region, x, y) == 0, gone) << x << "," << y;
    }
  // Six pixels per corner, and the fuchsia column of the top edge tiles at
  // 4, 8 and 12 (the last, one pixel wide, tile at 16 does not reach it).
  EXPECT_EQ(removed, 4 * 6 + 3);
  win::DeleteObject(region);
}

}  // namespace skin_borders_test
