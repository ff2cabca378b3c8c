/*
 * Checks the skin drawing helpers against results worked out independently in the tests. The
 * painting tests fill a small 24-bit bitmap with one paper colour, call the helper, then read
 * pixels back and compare them with a formula or a map of expected colours, so a stray pixel
 * outside the figure fails as well as a wrong one inside. The text tests compare measured widths
 * instead, and the corner test compares lists of rectangles. Small colour, glyph and font builders
 * are shared, but the bitmaps are built afresh, so no test depends on another having run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "platform/forms/ImgList.h"
#include "platform/rtl/Text.h"
#include "skins/kBitmapUtils.h"
#include "skins/kSkinManager.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using forms::TBitmap;
using skins::testutil::Bitmap24;
using skins::testutil::Pixel24;
using skins::testutil::SetPixel24;

namespace skin_draw_utils_test {

// Red sits in the low byte, green at shift 8 and blue at shift 16, the same order in which Rgb
// packs them.
int Ch(TColor c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
TColor Rgb(int r, int g, int b) { return static_cast<TColor>(r | g << 8 | b << 16); }

// The mask tint of one pixel: ((d - C) * K + C * 256) >> 8 per channel.
TColor Tint(TColor d, TColor c, int k) {
  // k = 0 gives pure c, but k = 255 is not quite d: for d = 200 and c = 10 the sum is 51010, and
  // 51010 >> 8 is 199. Expected values for untinted mask areas must therefore also go through Tint
  // and not be compared with the paper directly.
  auto one = [&](int s) { return std::clamp(((Ch(d, s) - Ch(c, s)) * k + Ch(c, s) * 256) >> 8, 0, 255); };
  return Rgb(one(0), one(8), one(16));
}

TEST(SkinSoftRoundRectTest, TheOverlayShadesFromTheEdgeToTheInnerShare) {
  const TColor paper = Rgb(200, 150, 100), colour = Rgb(10, 20, 240);
  struct Case {
    const char* name;
    int transparency, radius, edge;
  } cases[] = {
      {"square, no edge: one share everywhere", 40, 0, 0},
      {"rounded with a soft edge", 40, 6, 3},
      {"a share above 100 counts as 100", 150, 0, 0},
  };
  for (const Case& c : cases) {
    auto b = Bitmap24(30, 24, paper);
    // Right and bottom are exclusive: the last painted column is 25 and the last row 20, so the
    // probes at x = 26 and y = 21 below lie just outside.
    const forms::TRect r = forms::Rect(4, 3, 26, 21);  // 22 x 18
    PaintSoftRoundRect(b.get(), r, c.transparency, c.radius, c.edge, colour);
    // A transparency of 40 gives 40 * 255 / 100 = 102; 150 is capped first and gives 255. With 102
    // the red channel at the centre becomes (190 * 102 + 2560) >> 8 = 85.
    const int k = std::min(c.transparency, 100) * 255 / 100;
    // Outside the rectangle nothing changes.
    for (auto [x, y] : {std::pair{3, 10}, {26, 10}, {10, 2}, {10, 21}})
      EXPECT_EQ(Pixel24(*b, x, y), paper) << c.name << " at " << x << "," << y;
    // The inner share at the centre.
    EXPECT_EQ(Pixel24(*b, 15, 12), Tint(paper, colour, k)) << c.name;
    if (c.edge == 0 && c.radius == 0) {
      // A figure filled without a pen leaves out its right column and
      // bottom row: there the mask stays white.
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
          // Column 25 and row 20 form the rim. In the capped case k is 255 too, so only the 40
          // percent case can tell rim and inside apart.
          const bool rim = x == r.right - 1 || y == r.bottom - 1;
          ASSERT_EQ(Pixel24(*b, x, y), Tint(paper, colour, rim ? 255 : k)) << c.name << " at " << x << "," << y;
        }
      // The ring checks below assume a drawn edge; without one, the left column already carries
      // the inner share.
      continue;
    }
    // The rounded corner keeps (nearly) the picture: the mask is white there.
    EXPECT_EQ(Pixel24(*b, r.left, r.top), Tint(paper, colour, 255)) << c.name;
    // Along the middle row, ring n carries its own grey: white outermost,
    // then k + round((255 - k) / (e + 1) * (e - n + 1)), k from ring e on.
    for (int n = 0; n <= c.edge; ++n) {
      // With k = 102 and an edge of 3 the step is 153 / 4 = 38.25, so the rings are 255, 217, 178
      // and 102. Ring 2 adds 76.5, which nearbyint takes to the even 76 in the default rounding
      // mode; std::round would give 77.
      int grey = n == 0 ? 255 : k + static_cast<int>(std::nearbyint((255.0 - k) / (c.edge + 1) * (c.edge - n + 1)));
      // The formula alone would give 140 for ring 3, one step short of the inner share, so the
      // last ring is set to k explicitly.
      if (n == c.edge) grey = k;
      EXPECT_EQ(Pixel24(*b, r.left + n, 12), Tint(paper, colour, grey)) << c.name << " ring " << n;
    }
  }
}

// A 3 x 2 glyph whose bottom-left pixel (the key) is green; pixel (1, 1) is
// keyed too.
std::unique_ptr<TBitmap> Glyph(int pictures) {
  // The pictures lie side by side, so picture p starts at column 3 * p.
  auto g = Bitmap24(3 * pictures, 2, 0);
  const TColor key = Rgb(0, 255, 0);
  for (int p = 0; p < pictures; ++p) {
    // The two pictures share no colour apart from the key, so drawing the wrong one shows up in
    // the comparison.
    SetPixel24(*g, 3 * p + 0, 0, p ? Rgb(250, 10, 10) : Rgb(30, 60, 90));
    SetPixel24(*g, 3 * p + 1, 0, p ? Rgb(10, 250, 10) : Rgb(200, 100, 0));
    SetPixel24(*g, 3 * p + 2, 0, p ? Rgb(10, 10, 250) : Rgb(9, 9, 240));
    SetPixel24(*g, 3 * p + 0, 1, key);
    SetPixel24(*g, 3 * p + 1, 1, key);
    SetPixel24(*g, 3 * p + 2, 1, p ? Rgb(1, 2, 3) : Rgb(77, 88, 99));
  }
  return g;
}

TEST(SkinGlyphStateTest, EachStateDrawsItsPictureItsWay) {
  const TColor paper = Rgb(100, 120, 140), key = Rgb(0, 255, 0);
  // The plain mean of the channels, cut to a whole number: (9 + 9 + 240) / 3 = 86.
  auto grey = [](TColor c) {
    const int v = (Ch(c, 0) + Ch(c, 8) + Ch(c, 16)) / 3;
    return Rgb(v, v, v);
  };
  // round(s - x * (s - d)) per channel: fraction x of the paper.
  auto blend = [&](TColor s, double x) {
    // For s = 30 on a paper channel of 100, x = 0.3 gives 30 + 21 = 51. A larger x means more
    // paper and less glyph.
    auto one = [&](int sh) { return static_cast<int>(std::nearbyint(Ch(s, sh) - x * (Ch(s, sh) - Ch(paper, sh)))); };
    return Rgb(one(0), one(8), one(16));
  };
  using Pixel = std::function<TColor(TColor)>;
  const Pixel copy = [](TColor s) { return s; };
  struct Case {
    const char* name;
    int pictures, blend;
    bool hot;
    TkDisabledGlyphKind disabled;
    bool grayed, enabled;
    // 0 selects the first picture and 3 the second. The last case also sets a blend of 40 but
    // expects a plain copy: the second picture is drawn as it is.
    int firstColumn;  // of the picture drawn
    Pixel expect;
  } cases[] = {
      {"enabled, no blend", 1, 0, false, {}, false, true, 0, copy},
      {"enabled, blended by the percentage", 1, 30, false, {}, false, true, 0, [&](TColor s) { return blend(s, 0.3); }},
      {"hot ignores the blend", 1, 30, true, {}, false, true, 0, copy},
      {"grayed, key kept out", 1, 0, false, {}, true, true, 0, grey},
      {"grayed but hot: in colour", 1, 0, true, {}, true, true, 0, copy},
      {"disabled, greyed", 1, 0, false, TkDisabledGlyphKind{dgGrayed}, false, false, 0, grey},
      {"disabled, blended half", 1, 0, false, TkDisabledGlyphKind{dgBlended}, false, false, 0,
       [&](TColor s) { return blend(s, 0.5); }},
      {"disabled, greyed and blended", 1, 0, false, TkDisabledGlyphKind{dgGrayed, dgBlended}, false, false, 0,
       [&](TColor s) { return blend(grey(s), 0.5); }},
      {"two pictures, enabled", 2, 0, false, {}, false, true, 0, copy},
      {"two pictures, enabled and blended", 2, 40, false, {}, false, true, 0, [&](TColor s) { return blend(s, 0.4); }},
      {"two pictures, disabled: the second", 2, 40, false, {}, false, false, 3, copy},
  };
  for (const Case& c : cases) {
    auto glyph = Glyph(c.pictures);
    auto target = Bitmap24(10, 6, paper);
    // The rectangle is 5 x 3 while one picture is 3 x 2; the glyph is expected unstretched at the
    // top left, with the spare column and row left as paper.
    DrawGlyphWithState(glyph.get(), target.get(), forms::Rect(4, 2, 9, 5), c.blend, c.hot, c.disabled, c.grayed,
                       c.enabled, c.pictures);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        TColor want = paper;
        if (x >= 4 && x < 7 && y >= 2 && y < 4) {
          // Target (5, 2) reads glyph pixel (1, 0), or (4, 0) when the second picture is drawn.
          const TColor s = Pixel24(*glyph, c.firstColumn + x - 4, y - 2);
          // The key is tested on the source colour before greying or blending; keyed pixels must
          // leave the paper untouched in every state.
          if (s != key) want = c.expect(s);
        }
        EXPECT_EQ(Pixel24(*target, x, y), want) << c.name << " at " << x << "," << y;
      }
  }
}

// Fixes font name and size so that the text tests measure with the same settings.
std::unique_ptr<TBitmap> FontPaper() {
  auto b = Bitmap24(200, 30, forms::clWhite);
  b->Canvas()->Font()->SetName("DejaVu Sans");
  b->Canvas()->Font()->SetSize(10);
  return b;
}

TEST(SkinTextFitTest, ShortenedTextFitsAndKeepsAsMuchAsFits) {
  auto b = FontPaper();
  forms::TCanvas* c = b->Canvas();
  const String text = "Recording settings";
  const int full = c->TextWidth(text);
  EXPECT_EQ(ShortenWithEllipsis(c, text, full), text) << "a text that fits stays whole";
  EXPECT_EQ(ShortenWithEllipsis(c, text, 0), "");
  EXPECT_EQ(ShortenWithEllipsis(c, text, -5), "");
  for (const String& t :
       {String("Recording settings"), String("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC")}) {
    const int w = c->TextWidth(t);
    // One pixel too narrow, half the width, barely more than the dots, and less than the dots are
    // likely to need. The full width is left out because the text would come back without dots.
    for (int width : {w - 1, w / 2, c->TextWidth("...") + 1, 2}) {
      const String s = ShortenWithEllipsis(c, t, width);
      SCOPED_TRACE(t + " in " + std::to_string(width) + " -> " + s);
      EXPECT_TRUE(rtl::IsValidUtf8(s)) << "cut between whole characters";
      // An empty result is accepted only if the first character plus the dots is really too wide;
      // otherwise the helper gave up too early.
      if (s.empty()) {
        // Not even one character with the dots fits.
        const rtl::WideString one = rtl::AnsiToWide(t).substr(0, 1);
        EXPECT_GT(c->TextWidth(rtl::WideToAnsi(one) + "..."), width);
        continue;
      }
      // Must stop the test here: with fewer than three bytes, size() - 3 would wrap round and
      // substr would throw.
      ASSERT_GE(s.size(), 3u);
      EXPECT_EQ(s.substr(s.size() - 3), "...");
      EXPECT_LE(c->TextWidth(s), width);
      const String kept = s.substr(0, s.size() - 3);
      EXPECT_EQ(t.compare(0, kept.size(), kept), 0) << "a prefix of the text";
      // One more character would not have fitted.
      const rtl::WideString wide = rtl::AnsiToWide(t);
      // Counts characters, not bytes: a kept "é" is two bytes but one wide character, so the next
      // candidate is "ét". Adding one byte instead could split a character.
      const String longer = rtl::WideToAnsi(wide.substr(0, rtl::AnsiToWide(kept).size() + 1));
      EXPECT_GT(c->TextWidth(longer + "..."), width);
    }
  }
}

TEST(SkinTextFitTest, MeasuringOnTheScreenMatchesTheFontsExtent) {
  auto b = FontPaper();
  const win::HFONT font = b->Canvas()->Font()->Handle();
  for (const char* t : {"W", "Motion alarm", ""}) {
    const win::SIZE s = MeasureText(font, t);
    const forms::TSize e = b->Canvas()->TextExtent(t);
    EXPECT_EQ(s.cx, e.cx) << t;
    EXPECT_EQ(s.cy, e.cy) << t;
  }
  // Equality alone would also hold if both ways of measuring returned zero; this shows that the
  // width really grows with the text.
  EXPECT_GT(MeasureText(font, "WWWW").cx, MeasureText(font, "W").cx);
}

TEST(SkinFrameTest, BevelFrameRingsAndTheRectangleLeftInside) {
  const TColor paper = Rgb(1, 2, 3), light = Rgb(255, 0, 0), dark = Rgb(0, 0, 255);
  for (int width : {1, 2, 3}) {
    auto b = Bitmap24(14, 12, paper);
    forms::TRect r = forms::Rect(1, 1, 12, 10);
    // The call counts its width argument down to 0 and shrinks r, so it gets a copy and the loop
    // keeps the original for the expectations.
    int w = width;
    DrawBevelFrame(b->Canvas()->Handle(), r, light, w, dark);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(r, forms::Rect(1 + width, 1 + width, 12 - width, 10 - width)) << width;
    // Ring n: the lines (l, b)-(l, t)-(r, t) in the light colour and
    // (r, t)-(r, b)-(l - 1, b) in the dark one, right and bottom inclusive
    // one pixel in; a polyline leaves out its last point.
    std::map<std::pair<int, int>, TColor> want;
    for (int n = 0; n < width; ++n) {
      // The outer ring has L = 1, T = 1, R = 11, B = 9, as the rectangle's right and bottom are 12
      // and 10. Each further ring moves in by one.
      const int L = 1 + n, T = 1 + n, R = 11 - n, B = 9 - n;
      for (int y = T; y <= B; ++y) want[{L, y}] = light;
      for (int x = L; x < R; ++x) want[{x, T}] = light;
      for (int y = T; y < B; ++y) want[{R, y}] = dark;
      // Written last on purpose: it overwrites the light pixel at (L, B), so the bottom-left
      // corner is dark. The top-right corner is dark too, since the light row stops before R.
      for (int x = R; x >= L; --x) want[{x, B}] = dark;
    }
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 14; ++x) {
        auto it = want.find({x, y});
        EXPECT_EQ(Pixel24(*b, x, y), it == want.end() ? paper : it->second) << width << " at " << x << "," << y;
      }
  }
}

TEST(SkinFrameTest, DottedFrameHasEveryThirdPixel) {
  const TColor paper = Rgb(128, 128, 128);
  auto b = Bitmap24(20, 16, paper);
  const forms::TRect r = forms::Rect(3, 2, 15, 12);
  DrawDottedFrame(b->Canvas(), r);
  std::map<std::pair<int, int>, TColor> want;
  // The width is 12, so i runs to 4 and the black dots stand at x = 3, 6, 9, 12 and 15, the right
  // border included.
  for (int i = 0; i <= 12 / 3; ++i) {
    want[{3 + 3 * i, 2}] = want[{3 + 3 * i, 12}] = 0;
    // White dots sit one pixel up and left of the black ones. Their columns leave remainder 2 when
    // divided by 3 and the black ones 0, so the two sets never overlap and the order of writing
    // does not matter.
    want[{2 + 3 * i, 1}] = want[{2 + 3 * i, 11}] = 0xFFFFFF;
  }
  // The height of 10 is no multiple of 3: the dots stop at y = 11, and the corners on row 12 come
  // from the horizontal lines alone.
  for (int j = 0; j <= 10 / 3; ++j) {
    want[{3, 2 + 3 * j}] = want[{15, 2 + 3 * j}] = 0;
    want[{2, 1 + 3 * j}] = want[{14, 1 + 3 * j}] = 0xFFFFFF;
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) {
      auto it = want.find({x, y});
      EXPECT_EQ(Pixel24(*b, x, y), it == want.end() ? paper : it->second) << x << "," << y;
    }
}

TEST(SkinImageListTest, OnePictureOnTheListsBackground) {
  forms::TImageList list(nullptr);
  list.SetWidth(4);
  list.SetHeight(3);
  auto picture = Bitmap24(4, 3, Rgb(20, 40, 60));
  // White is the mask colour given to AddMasked, so these two opposite corners become transparent,
  // while the second picture has no transparent pixel.
  SetPixel24(*picture, 0, 0, forms::clWhite);
  SetPixel24(*picture, 3, 2, forms::clWhite);
  auto second = Bitmap24(4, 3, Rgb(90, 80, 70));
  ASSERT_EQ(list.AddMasked(picture.get(), forms::clWhite), 0);
  ASSERT_EQ(list.AddMasked(second.get(), forms::clWhite), 1);
  struct Case {
    TColor background;
    int index;
    TColor corner, inside;
  } cases[] = {
      {forms::clNone, 0, kSkinKeyColor, Rgb(20, 40, 60)},
      {Rgb(0, 255, 0), 0, Rgb(0, 255, 0), Rgb(20, 40, 60)},
      {forms::clNone, 1, Rgb(90, 80, 70), Rgb(90, 80, 70)},
      {forms::clNone, 7, kSkinKeyColor, kSkinKeyColor},
  };
  // Transparent pixels take the list's background, or the skin key colour if that is clNone. Index
  // 7 is past the two pictures and yields a bitmap filled with the key colour.
  for (const Case& c : cases) {
    list.SetBkColor(c.background);
    // Starts at 9 x 9 so that the size checks prove the helper resizes the target to the list's 4
    // x 3.
    auto b = Bitmap24(9, 9, 0);
    ImageListPictureToBitmap(b.get(), &list, c.index);
    ASSERT_EQ(b->Width(), 4);
    ASSERT_EQ(b->Height(), 3);
    EXPECT_EQ(Pixel24(*b, 0, 0), c.corner) << c.index;
    EXPECT_EQ(Pixel24(*b, 3, 2), c.corner) << c.index;
    EXPECT_EQ(Pixel24(*b, 1, 1), c.inside) << c.index;
  }
}

TEST(SkinCornerRunsTest, KeyRunsOfTheCornerPartsBecomeOneRowRectangles) {
  TkSkinManager manager(nullptr);
  manager.SetSkinDirectory(skins::testutil::FixtureRoot());
  manager.SetSkinName("TESTSKIN");
  TBitmap* master = manager.MasterBitmap();
  ASSERT_TRUE(master && master->Width() >= 24 && master->Height() >= 12);
  // A one-state border without mask: parts of 4 x 4, a 12 x 12 piece.
  TkMaskData e;
  // The piece starts at column 8 of the master bitmap, so expected x values are relative to that
  // column, not to the bitmap.
  e.SourceRect = forms::Rect(8, 0, 20, 12);
  e.StateCount = 1;
  e.OwnerManager = &manager;
  // Wipes whatever the fixture holds here, so that only the key pixels planted below can form
  // runs.
  for (int y = 0; y < 12; ++y)
    for (int x = 8; x < 20; ++x) SetPixel24(*master, x, y, Rgb(1, 1, 1));
  const TColor k = kSkinKeyColor;
  // Top-left part: a run of 3 on row 0, two runs on row 2.
  for (int x : {8, 9, 10}) SetPixel24(*master, x, 0, k);
  // The gap at column 9 splits the row into two runs, 0..1 and 2..4, with exclusive right ends.
  SetPixel24(*master, 8, 2, k), SetPixel24(*master, 10, 2, k), SetPixel24(*master, 11, 2, k);
  // Top-right part (columns 8..11 of the piece): its last two on row 1.
  SetPixel24(*master, 18, 1, k), SetPixel24(*master, 19, 1, k);
  // The middle part is no corner: left out.
  SetPixel24(*master, 13, 0, k);
  // Bottom-left part (rows 8..11): one pixel on its row 3.
  SetPixel24(*master, 8, 11, k);
  std::vector<forms::TRect> top, bottom;
  // Right-hand parts are set against the width of 100: columns 2 and 3 of a 4 wide part become
  // 98..100. The last argument is added to the row, so row 1 lands at y = 6.
  CollectCornerRuns(top, 100, e, 0, 5);
  // The 1 selects the bottom corners, whose rows count from the top of their own part: bitmap row
  // 11 is part row 3, giving y = 50 + 3.
  CollectCornerRuns(bottom, 100, e, 1, 50);
  const std::vector<forms::TRect> wantTop = {forms::Rect(0, 5, 3, 6), forms::Rect(98, 6, 100, 7),
                                             forms::Rect(0, 7, 1, 8), forms::Rect(2, 7, 4, 8)};
  EXPECT_EQ(top, wantTop);
  const std::vector<forms::TRect> wantBottom = {forms::Rect(0, 53, 1, 54)};
  EXPECT_EQ(bottom, wantBottom);
  // Rows past the master bitmap give nothing.
  TkMaskData low;
  low.StateCount = 1;
  low.OwnerManager = &manager;
  // The bottom parts begin 8 rows into the piece, which is 2 rows past the end of the master
  // bitmap, so none of their rows can be read.
  low.SourceRect = forms::Rect(8, master->Height() - 6, 20, master->Height() + 6);
  std::vector<forms::TRect> none;
  CollectCornerRuns(none, 100, low, 1, 0);
  EXPECT_TRUE(none.empty());

  // An own bitmap: 9 x 6 parts of 2 x 2; one part height of rows is read.
  TkMaskData own;
  own.OwnBitmap = Bitmap24(18, 12, Rgb(5, 5, 5));
  own.StateCount = 3;
  // Pixel (5, 1) is the second column of the 2 wide top-right part, so at a width of 40 it becomes
  // 40 - 2 + 1 = 39.
  SetPixel24(*own.OwnBitmap, 0, 0, k), SetPixel24(*own.OwnBitmap, 5, 1, k);
  SetPixel24(*own.OwnBitmap, 0, 2, k);  // the left edge part, not a corner
  std::vector<forms::TRect> ownRuns;
  CollectCornerRuns(ownRuns, 40, own, 0, 0);
  const std::vector<forms::TRect> wantOwn = {forms::Rect(0, 0, 1, 1), forms::Rect(39, 1, 40, 2)};
  EXPECT_EQ(ownRuns, wantOwn);
}

}  // namespace skin_draw_utils_test
