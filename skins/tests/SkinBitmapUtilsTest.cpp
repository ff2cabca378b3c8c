/*
 * Checks the colour and bitmap routines by single pixels: a test builds small 24-bit bitmaps in
 * memory, plants a few odd pixels, runs a routine and compares what it reads back with numbers
 * worked out by hand. Hue and desaturation are compared instead with the output of a Python script
 * run as a child process. Colours keep red in the low byte. No window or skin manager takes part.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "skins/kBitmapUtils.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using forms::TBitmap;
using skins::testutil::Pixel24;
using skins::testutil::SetPixel24;

namespace skin_bitmap_utils_test {

std::unique_ptr<TBitmap> Solid24(int w, int h, TColor c) { return skins::testutil::Bitmap24(w, h, c); }

uint8_t Red(TColor c) { return static_cast<uint8_t>(c & 0xFF); }

TEST(SkinColourMathsTest, HueAndDesaturationMatchAnOutsideReference) {
  // The path comes from a build macro, so the test does not depend on the working directory. popen
  // starts a shell and succeeds even when the interpreter or script is absent; that failure only
  // appears in the exit status from pclose.
  const std::string cmd = "/usr/bin/python3 " + std::string(VORIX_SOURCE_DIR) + "/skins/tests/colour_reference.py";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
  // pclose waits for the child, and a non-zero status ends the test before output from a failed
  // run is parsed.
  ASSERT_EQ(pclose(pipe), 0);
  std::istringstream in(text);
  std::string kind;
  long long colour, amount, expected;
  int checked = 0;
  // A record is a kind and three decimal numbers. Extraction stops quietly at the end or at the
  // first field that does not parse, so the count after the loop is what catches cut output.
  while (in >> kind >> colour >> amount >> expected) {
    const TColor got = kind == "hue" ? RotateHue(static_cast<TColor>(colour), static_cast<int32_t>(amount))
                                     : DesaturateColor(static_cast<TColor>(colour), static_cast<int32_t>(amount));
    EXPECT_EQ(got, static_cast<TColor>(expected)) << kind << " " << std::hex << colour << std::dec << " by " << amount;
    ++checked;
  }
  EXPECT_GT(checked, 100) << "the reference printed too little";
}

TEST(SkinColourMathsTest, AveragesAndMixes) {
  EXPECT_EQ(AverageTwoColors(0x000000, 0xFFFFFF), 0x808080u) << "129 * 255 >> 8";
  // The weights are unequal, 127 for the first colour and 129 for the second, so swapping the
  // arguments changes the result.
  EXPECT_EQ(AverageTwoColors(0xFFFFFF, 0x000000), 0x7E7E7Eu) << "127 * 255 >> 8";
  EXPECT_EQ(MixTwoColors(0xFFFFFF, 0x000000, 0.4), 0x666666u) << "round(0.4 * 255) = 102";
  EXPECT_EQ(MixTwoColors(0x01000000 | 0x0000FF, 0x00FF00, 0.5), 0x01008080u) << "a's high byte stays";
  // round(0.5 * 1) ties to even.
  EXPECT_EQ(MixTwoColors(0x000001, 0x000000, 0.5), 0x000000u);
  // 1.5 goes up to 2 while the 0.5 above goes down to 0, which tells ties-to-even from rounding
  // halves one way.
  EXPECT_EQ(MixTwoColors(0x000003, 0x000000, 0.5), 0x000002u);
}

TEST(SkinGreyTest, GreyKeepsOnlyTheExceptedColour) {
  auto b = Solid24(3, 2, 0x000000);
  SetPixel24(*b, 0, 0, 0x0A141E);  // r 30 g 20 b 10: mean 20
  SetPixel24(*b, 1, 0, 0xFF00FF);
  SetPixel24(*b, 2, 1, 0x010000);  // 1 / 3 truncates to 0
  // The copy must be taken before MakeGray, which changes its bitmap in place.
  auto c = Solid24(3, 2, 0);
  c->Assign(b.get());
  MakeGray(b.get());
  EXPECT_EQ(Pixel24(*b, 0, 0), 0x141414u);
  EXPECT_EQ(Pixel24(*b, 1, 0), 0xAAAAAAu);
  EXPECT_EQ(Pixel24(*b, 2, 1), 0u);
  MakeGrayExcept(c.get(), 0xFF00FF);
  EXPECT_EQ(Pixel24(*c, 0, 0), 0x141414u);
  EXPECT_EQ(Pixel24(*c, 1, 0), 0xFF00FFu);
}

TEST(SkinKeyedCopyTest, KeyPixelsStayOutAndEverythingIsCutToBothBitmaps) {
  auto src = Solid24(4, 3, 0x112233);
  SetPixel24(*src, 1, 1, kSkinKeyColor);
  SetPixel24(*src, 3, 2, 0x445566);
  struct Case {
    const char* name;
    int x, y;
    forms::TRect rect;  // inclusive; left -1 means the whole bitmap
    std::vector<std::pair<forms::TPoint, TColor>> expect;
  } cases[] = {
      {"whole", 1, 1, {-1, 0, 0, 0}, {{{1, 1}, 0x112233}, {{2, 2}, 0x777777}, {{4, 3}, 0x445566}, {{0, 0}, 0x777777}}},
      {"partly outside", -2, -1, {-1, 0, 0, 0}, {{{0, 0}, 0x112233}, {{1, 1}, 0x445566}, {{2, 0}, 0x777777}}},
      {"rectangle, negative corner cut",
       0,
       0,
       {-5, -5, 1, 1},
       {{{0, 0}, 0x112233}, {{1, 1}, 0x777777}, {{2, 0}, 0x777777}}},
      {"rectangle past the bitmap", 0, 0, {2, 1, 9, 9}, {{{1, 1}, 0x445566}, {{0, 0}, 0x112233}, {{2, 0}, 0x777777}}},
  };
  for (const Case& c : cases) {
    auto dst = Solid24(6, 5, 0x777777);
    // CopyKeyedRect takes an inclusive rectangle: {2, 1, 9, 9} is cut to columns 2 to 3 and rows 1
    // to 2, so source (3, 2) lands at (1, 1). A negative corner is cut without moving the
    // destination.
    if (c.rect.left == -1)
      CopyKeyedBitmap(dst.get(), src.get(), c.x, kSkinKeyColor, c.y);
    else
      CopyKeyedRect(dst.get(), src.get(), c.x, kSkinKeyColor, c.rect, c.y);
    for (auto& [p, colour] : c.expect)
      EXPECT_EQ(Pixel24(*dst, p.x, p.y), colour) << c.name << " at " << p.x << "," << p.y;
  }
}

TEST(SkinBlendTest, BlendPictureAtMixesByFractionAndHonoursTheKey) {
  auto src = Solid24(2, 2, 0x0000C8);  // red 200
  SetPixel24(*src, 1, 0, kSkinKeyColor);
  // The second key has a high byte no 24-bit pixel can carry, so it matches nothing.
  for (TColor key : {kSkinKeyColor, static_cast<TColor>(0xFF000000)}) {
    auto dst = Solid24(3, 3, 0x000064);  // red 100
    BlendPictureAt(dst.get(), 1, 1, key, 0.25, forms::Rect(0, 0, 2, 2), src.get());
    // round(s - x (s - d)) = 200 - 0.25 * 100 = 175.
    EXPECT_EQ(Red(Pixel24(*dst, 1, 1)), 175);
    EXPECT_EQ(Red(Pixel24(*dst, 0, 0)), 100);
    if (key == kSkinKeyColor)
      EXPECT_EQ(Pixel24(*dst, 2, 1), 0x000064u) << "the key pixel stays out";
    else
      EXPECT_EQ(Pixel24(*dst, 2, 1), MixTwoColors(0x000064, kSkinKeyColor, 0.25)) << "no key: every pixel blends";
  }
  // A negative source corner moves the destination start with it.
  auto dst = Solid24(3, 3, 0x000064);
  // Source (0, 0) lands at (1, 1), since the corner starts one pixel before the bitmap. Fraction
  // 0.0 leaves the source colour whole: red 200.
  BlendPictureAt(dst.get(), 0, 0, kSkinKeyColor, 0.0, forms::Rect(-1, -1, 2, 2), src.get());
  EXPECT_EQ(Red(Pixel24(*dst, 1, 1)), 200);
  EXPECT_EQ(Red(Pixel24(*dst, 0, 0)), 100);
}

TEST(SkinBlendTest, BitmapBlendsFollowTheSumFormulaAndClip) {
  auto src = Solid24(4, 4, 0x000000);
  auto dst = Solid24(4, 4, 0xFFFFFF);
  BlendBitmaps(dst.get(), src.get(), 128);
  EXPECT_EQ(Pixel24(*dst, 3, 3), 0x7F7F7Fu) << "(255 * 128 + 0 + 127) >> 8 = 127";
  // At a point: the source rectangle (1,1)-(3,3) lands at (2,2), and the
  // rest of it past the destination is cut.
  auto s2 = Solid24(4, 4, 0x000000);
  auto d2 = Solid24(3, 3, 0xFFFFFF);
  BlendBitmapAt(d2.get(), s2.get(), 0, forms::Point(2, 2), forms::Rect(1, 1, 3, 3));
  EXPECT_EQ(Pixel24(*d2, 2, 2), 0x000000u);
  EXPECT_EQ(Pixel24(*d2, 1, 1), 0xFFFFFFu);
  // A negative point moves the source rectangle instead.
  auto d3 = Solid24(3, 3, 0xFFFFFF);
  // Only source pixel (1, 1) reaches the destination, at (0, 0). The rectangle's right and bottom
  // are exclusive here, unlike CopyKeyedRect's, so (1, 1) stays white. Weight 0 gives the
  // destination no share.
  BlendBitmapAt(d3.get(), s2.get(), 0, forms::Point(-1, -1), forms::Rect(0, 0, 2, 2));
  EXPECT_EQ(Pixel24(*d3, 0, 0), 0x000000u);
  EXPECT_EQ(Pixel24(*d3, 1, 1), 0xFFFFFFu);
}

TEST(SkinBlendTest, TintByMaskGoesFromColourToBitmap) {
  struct Case {
    uint8_t mask;
    uint8_t expectedRed;
  } cases[] = {
      {0, 40},     // black mask: the colour exactly
      {255, 199},  // white: ((200 - 40) * 255 + 40 * 256) >> 8, one step under
      {128, 120},  // (160 * 128 + 10240) >> 8
  };
  for (const Case& c : cases) {
    auto b = Solid24(2, 2, 0x0000C8);
    auto m = Solid24(2, 2, c.mask | c.mask << 8 | c.mask << 16);
    // The tint is red 40 and the bitmap red 200, so the mask scales the difference of 160.
    TintByMask(b.get(), m.get(), 0x000028);
    EXPECT_EQ(Red(Pixel24(*b, 1, 1)), c.expectedRed) << "mask " << int(c.mask);
  }
  auto b = Solid24(2, 2, 0x0000C8);
  auto wrong = Solid24(3, 2, 0);
  TintByMask(b.get(), wrong.get(), 0);
  EXPECT_EQ(Red(Pixel24(*b, 0, 0)), 200) << "masks of another size do nothing";
}

}  // namespace skin_bitmap_utils_test
