/*
 * Checks the helpers that read and blend 24-bit bitmaps by scan line. A bitmap is filled with one
 * byte value, marked with a few pixels, bound to a helper, and then read back through the helper
 * or straight from its rows. Binding comes first and may be refused, and the blend tests also set
 * the weight and both rectangles before they start the blend.
 */
#include <gtest/gtest.h>

#include "skins/kGraphUtils.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using forms::TBitmap;

namespace {

// Every byte of every pixel `byte`.
std::unique_ptr<TBitmap> Filled(int w, int h, uint8_t byte) {
  // Equal bytes make the order of the colour channels irrelevant: 200 becomes 0xC8C8C8.
  return skins::testutil::Bitmap24(w, h, byte | byte << 8 | byte << 16);
}

// Holds for 24-bit rows only, at three bytes a pixel; channel 2 is red.
uint8_t ByteAt(TBitmap& b, int x, int y, int channel = 0) {
  return static_cast<uint8_t*>(b.ScanLine(y))[x * 3 + channel];
}

TEST(SkinFast24Test, BindsOnlyWhatItCanStepThrough) {
  TskFast24 fast;
  auto thin = Filled(1, 5, 0);
  EXPECT_FALSE(fast.BindBitmap(thin.get()));
  EXPECT_EQ(fast.Width(), 0);
  TBitmap deep;
  deep.SetPixelFormat(forms::pf8bit);
  deep.SetSize(4, 4);
  EXPECT_FALSE(fast.BindBitmap(&deep));

  auto b = Filled(5, 4, 0);
  b->Canvas()->SetPixel(0, 0, 0x112233);
  b->Canvas()->SetPixel(4, 3, 0x445566);
  ASSERT_TRUE(fast.BindBitmap(b.get()));
  EXPECT_LT(fast.RowDistance(), 0) << "rows lie bottom-up";
  EXPECT_EQ(fast.PixelAt(0, 0), 0x112233);
  EXPECT_EQ(fast.PixelAt(4, 3), 0x445566);
}

TEST(SkinFast24Test, FollowsAResizedBitmap) {
  auto b = Filled(4, 4, 0);
  {
    // The block ends the helper before the bitmap, and the bitmap is resized without a second
    // bind, so the new size can only come through the followed change.
    TskFast24 fast;
    fast.SetFollowChanges(true);
    ASSERT_TRUE(fast.BindBitmap(b.get()));
    b->SetSize(40, 30);
    b->Canvas()->SetPixel(39, 29, 0x0A0B0C);
    EXPECT_EQ(fast.Width(), 40);
    EXPECT_EQ(fast.Height(), 30);
    EXPECT_EQ(fast.PixelAt(39, 29), 0x0A0B0C);
  }
  // The helper is gone; the bitmap's later changes reach nothing of it.
  b->SetSize(8, 8);
  EXPECT_EQ(b->Width(), 8);
}

TEST(SkinFastSum24Test, BlendFollowsItsFormula) {
  struct Case {
    int alpha;
    uint8_t dst, src, expected;
  } cases[] = {
      {128, 200, 100, 150}, {255, 200, 100, 199}, {255, 255, 0, 254},
      {0, 200, 100, 100},   {0, 0, 255, 254},     {0x1FF, 200, 100, 199},  // only the low byte of the weight counts
  };
  for (const Case& c : cases) {
    auto src = Filled(4, 4, c.src);
    auto dst = Filled(4, 4, c.dst);
    // The weight belongs to the destination, so 255 keeps nearly all of it and 0 gives the source.
    // Each case sets the weight and all eight edges anew, so none relies on the last one.
    TskFastSum24& sum = skFastSum24();
    ASSERT_TRUE(sum.BindPair(src.get(), dst.get()));
    sum.Alpha = c.alpha;
    sum.DstLeft = sum.SrcLeft = 0;
    sum.DstTop = sum.SrcTop = 0;
    sum.DstRight = sum.SrcRight = 4;
    sum.DstBottom = sum.SrcBottom = 4;
    sum.BlendArea();
    EXPECT_EQ(ByteAt(*dst, 2, 1, 1), c.expected) << c.alpha << " " << int(c.dst) << " " << int(c.src);
  }
}

TEST(SkinFastSum24Test, ShiftedAreaStaysInsideBothBitmaps) {
  auto src = Filled(6, 5, 100);
  src->Canvas()->SetPixel(0, 0, 0x0000FF);
  auto dst = Filled(10, 8, 200);
  TskFastSum24 sum;
  EXPECT_FALSE(sum.BindPair(src.get(), Filled(1, 1, 0).get()));
  ASSERT_TRUE(sum.BindPair(src.get(), dst.get()));
  EXPECT_EQ(sum.Width, 6);
  EXPECT_EQ(sum.Height, 5);
  sum.Alpha = 0;
  // Destination (3,2)-(10,8) from source (0,0)-(7,6): the source is one
  // column and row short, and the area reaches past the destination's
  // edge; what lies outside either bitmap is left alone.
  sum.DstLeft = 3;
  sum.DstTop = 2;
  sum.DstRight = 12;
  sum.DstBottom = 8;
  sum.SrcLeft = 0;
  sum.SrcTop = 0;
  sum.SrcRight = 9;
  sum.SrcBottom = 6;
  sum.BlendArea();
  EXPECT_EQ(ByteAt(*dst, 3, 2, 2), 254) << "the source's top-left red pixel";
  EXPECT_EQ(ByteAt(*dst, 3, 2, 0), 0);
  // Column 8 takes source column 5 (8 - 3) and row 6 takes source row 4 (6 - 2), the last ones
  // there are.
  EXPECT_EQ(ByteAt(*dst, 8, 6), 100);
  EXPECT_EQ(ByteAt(*dst, 9, 6), 200) << "no source column 6";
  EXPECT_EQ(ByteAt(*dst, 5, 7), 200) << "no source row 5";
  EXPECT_EQ(ByteAt(*dst, 2, 2), 200);
  EXPECT_EQ(ByteAt(*dst, 3, 1), 200);
}

}  // namespace
