#include <gtest/gtest.h>

#include <filesystem>

#include "platform/forms/tests/GraphicsTestUtil.h"
#include "platform/rtl/Exceptions.h"
#include "skins/kGradient.h"
#include "skins/kGraphUtils.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using forms::TBitmap;
using skins::testutil::Bitmap24;

namespace {

TColor Pixel(TBitmap& b, int x, int y) {
  const uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y)) + x * 3;
  return p[2] | p[1] << 8 | p[0] << 16;
}

// Written beside the test program's working folder for a person to look at.
void SaveForViewing(TBitmap& b, const std::string& name) {
  std::filesystem::create_directories("skin-gradients");
  const std::string bmp = "skin-gradients/" + name + ".bmp";
  b.SaveToFile(bmp);
  EXPECT_TRUE(forms::testutil::Shell("convert " + bmp + " skin-gradients/" + name + ".png"));
  std::filesystem::remove(bmp);
}

TEST(SkinGradientParseTest, StopsFromWords) {
  struct Case {
    const char* text;
    size_t stops;
    int percent0;
  } cases[] = {
      {"", 0, -1},
      {"1;2;3;4", 0, -1},  // four words: no whole stop
      {"16777215;0;100;0;0", 1, 100},
      {"1;2;150;0;0", 1, 100},               // shares above 100 are cut
      {"1;2;-20;0;0", 1, 0},                 // and below 0 raised
      {"1;2;50;0;0;3;4;50;0;0;9;9", 2, 50},  // words after the last stop are left
      {"$FF;$00FF00;10;1;x", 1, 10},         // the fifth word is never read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TkGradArray stops{TkGradStop{}};
    ParseGradientData(c.text, stops);
    ASSERT_EQ(stops.size(), c.stops);
    if (c.stops) {
      EXPECT_EQ(stops[0].Percent, c.percent0);
    }
  }
  TkGradArray stops;
  ParseGradientData("$FF;$00FF00;10;1;0", stops);
  EXPECT_EQ(stops[0].Color1, 0xFF);
  EXPECT_EQ(stops[0].Color2, 0x00FF00);
  EXPECT_EQ(stops[0].Mode, 1);
  EXPECT_THROW(ParseGradientData("1;red;50;0;0", stops), rtl::EConvertError);
}

TEST(SkinGradientPaintTest, TwoHalfBandsShareTheirMiddleRow) {
  auto b = Bitmap24(40, 100, forms::clFuchsia);
  TkGradArray stops;
  ParseGradientData("16777215;0;50;0;0;255;65280;50;0;0", stops);
  PaintGradient(b.get(), forms::Rect(0, 0, 40, 100), stops);
  SaveForViewing(*b, "two-bands-down");
  EXPECT_EQ(Pixel(*b, 0, 0), 0xFFFFFF);
  EXPECT_EQ(Pixel(*b, 39, 49), 0x050505);  // 255 - 49 * 5.1 = 5.1
  // Row 50 ends the first band in black and starts the second in red.
  EXPECT_EQ(Pixel(*b, 0, 50), 0x0000FF);
  EXPECT_EQ(Pixel(*b, 20, 99), 0x00FF00);
  // 255 -> 0 over 50 rows: row 10 is 204, row 25 half way.
  EXPECT_EQ(Pixel(*b, 5, 10), 0xCCCCCC);
}

TEST(SkinGradientPaintTest, BandsAcrossAndMesh) {
  auto b = Bitmap24(101, 30, forms::clFuchsia);
  TkGradArray stops;
  ParseGradientData("0;16777215;100;1;0", stops);
  PaintGradient(b.get(), forms::Rect(0, 0, 101, 30), stops);
  SaveForViewing(*b, "band-across");
  EXPECT_EQ(Pixel(*b, 0, 29), 0x000000);
  EXPECT_EQ(Pixel(*b, 100, 0), 0xFFFFFF);
  EXPECT_EQ(Pixel(*b, 20, 15), 0x333333);  // 20 * 2.55 = 51
  // Each band starts where the one before ended: 30 columns of black to
  // white, 30 of red, then green to the right edge.
  ParseGradientData("0;16777215;30;1;0;255;255;30;1;0;65280;65280;40;1;0", stops);
  PaintGradient(b.get(), forms::Rect(0, 0, 101, 30), stops);
  SaveForViewing(*b, "three-bands-across");
  EXPECT_EQ(Pixel(*b, 29, 3), 0xF6F6F6);  // 29 of 30 steps: 246.5, to even
  EXPECT_EQ(Pixel(*b, 30, 3), 0x0000FF);
  EXPECT_EQ(Pixel(*b, 59, 20), 0x0000FF);
  EXPECT_EQ(Pixel(*b, 61, 20), 0x00FF00);
  EXPECT_EQ(Pixel(*b, 100, 29), 0x00FF00);

  auto m = Bitmap24(64, 64, forms::clFuchsia);
  ParseGradientData("8421376;0;100;2;0", stops);
  PaintGradient(m.get(), forms::Rect(0, 0, 64, 64), stops);
  SaveForViewing(*m, "mesh-one-stop");
  for (int y = 0; y < 64; y += 7)
    for (int x = 0; x < 64; x += 7) ASSERT_EQ(Pixel(*m, x, y), 8421376) << x << "," << y;

  auto four = Bitmap24(80, 60, forms::clFuchsia);
  ParseGradientData("255;0;0;2;0;65280;0;0;0;0;16711680;0;0;0;0;16777215;0;0;0;0", stops);
  PaintGradient(four.get(), forms::Rect(0, 0, 80, 60), stops);
  SaveForViewing(*four, "mesh-four-stops");
  EXPECT_EQ(Pixel(*four, 0, 0), 0x0000FF);
  EXPECT_EQ(Pixel(*four, 40, 30), 0x00FF00);
}

TEST(SkinGradientPaintTest, ClipsAndRefusesWhatItCannotPaint) {
  TkGradArray stops;
  ParseGradientData("255;255;100;0;0", stops);
  auto b = Bitmap24(50, 40, 0x123456);
  // Partly outside: only the inside part changes, nothing is written past
  // the rows (the sanitizer build would see it).
  PaintGradient(b.get(), forms::Rect(-10, 30, 60, 90), stops);
  EXPECT_EQ(Pixel(*b, 0, 30), 0x0000FF);
  EXPECT_EQ(Pixel(*b, 49, 39), 0x0000FF);
  EXPECT_EQ(Pixel(*b, 49, 29), 0x123456);
  ParseGradientData("255;255;100;1;0", stops);
  PaintGradient(b.get(), forms::Rect(45, -5, 70, 3), stops);
  EXPECT_EQ(Pixel(*b, 49, 0), 0x0000FF);
  EXPECT_EQ(Pixel(*b, 44, 0), 0x123456);

  // The extra height (no caller of the engine passes one) moves where the
  // first band starts; a band starting far above the rectangle walks its
  // colour on to the first row inside in one step, not row by row.
  auto tall = Bitmap24(10, 100, 0x123456);
  ParseGradientData("0;16777215;100;0;0", stops);
  PaintGradient(tall.get(), forms::Rect(0, 0, 10, 100), stops, -100);
  EXPECT_EQ(Pixel(*tall, 0, 0), 0x808080);  // 100 of 199 steps from black to white
  PaintGradient(tall.get(), forms::Rect(0, 0, 10, 100), stops, -2000000000);
  EXPECT_EQ(Pixel(*tall, 0, 99), 0xFFFFFF);
  EXPECT_EQ(Pixel(*tall, 0, 0), 0xFFFFFF) << "a band starting far above reaches the rectangle near its end colour";

  auto untouched = Bitmap24(20, 20, 0x123456);
  ParseGradientData("255;255;100;7;0", stops);  // no such mode
  PaintGradient(untouched.get(), forms::Rect(0, 0, 20, 20), stops);
  PaintGradient(untouched.get(), forms::Rect(0, 0, 20, 20), {});
  PaintGradient(untouched.get(), forms::Rect(30, 30, 40, 40), stops);
  EXPECT_EQ(Pixel(*untouched, 10, 10), 0x123456);

  // A bitmap of another depth would be misread three bytes at a time.
  TBitmap deep;
  deep.SetPixelFormat(forms::pf32bit);
  deep.SetSize(8, 8);
  deep.Canvas()->Brush()->SetColor(0x123456);
  deep.Canvas()->FillRect(forms::Rect(0, 0, 8, 8));
  ParseGradientData("255;255;100;0;0", stops);
  PaintGradient(&deep, forms::Rect(0, 0, 8, 8), stops);
  EXPECT_EQ(deep.Canvas()->Pixels(3, 3), 0x123456);
}

}  // namespace
