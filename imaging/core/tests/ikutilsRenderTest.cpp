/*
 * Draws small in-memory bitmaps onto others and checks the pixels that result, from plain scaling
 * and clipping through opacity, alpha planes, resampling filters and channel operations to random
 * rectangles. The exact scaling tests number the source pixels by colour, render them over black
 * and read the destination back as text naming the source pixel at each place. Other tests compare
 * a render with a second one made along another path, or with values computed from the blend
 * formula. TIKRenderCache is the state that may live on between render calls, so two tests reuse
 * or prefill it. Random input comes from fixed seeds, and so a failure can be repeated.
 */
#include "imaging/core/ikutilsRender.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsConvert.h"
#include "imaging/core/imgkitprocResample.h"
#include "imaging/core/tests/IkUntouched.h"

namespace imaging {
namespace {

TRGB Gray(uint8_t v) { return CreateRGB(v, v, v); }

void MakeFilledRGB(TIKBitmap& b, int32_t w, int32_t h, int32_t fill) {
  b.SetLocation(ikMemory);
  b.Allocate(w, h, ikRGB24);
  b.Fill(fill);
}

// Pixel (x, y) of the source: red 10 x + 1, green 10 y + 1, blue 7.
void MakeNumberedRows(TIKBitmap& b, int32_t w, int32_t h) {
  MakeFilledRGB(b, w, h, 0);
  // Red holds the column and green the row, so neither may pass 25, where 10 * 25 + 1 = 251 still
  // fits a byte. Shown needs both below 10 to keep its entries two characters wide.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b.SetPixelRGB24(x, y, CreateRGB(static_cast<uint8_t>(10 * x + 1), static_cast<uint8_t>(10 * y + 1), 7));
}

// Which source pixel each destination pixel shows ("xy", "--" for the
// untouched background).
std::vector<std::string> Shown(TIKBitmap& dst) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < dst.Height(); ++y) {
    std::string row;
    for (int32_t x = 0; x < dst.Width(); ++x) {
      const TRGB c = dst.GetPixelRGB24(x, y);
      row += (x ? " " : "");
      // Blue 7 marks a pixel copied unblended, as the black background has blue 0. Red 21 and
      // green 11 give (21 - 1) / 10 = 2 and (11 - 1) / 10 = 1, shown as "21".
      row += c.b == 7 ? std::to_string((c.r - 1) / 10) + std::to_string((c.g - 1) / 10) : "--";
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(IkRender, NearestPixelScalingAndClipping) {
  struct Case {
    const char* name;
    // Destination rectangle first, then source rectangle, in the argument order of
    // RenderBitmapRect.
    int32_t dx, dy, dw, dh, sx, sy, sw, sh;
    bool withClip;
    std::vector<std::string> rows;
  };
  // A destination column x shows source column sx + x * sw / dw, rounded down: halving 4 to 2 puts
  // source column 1 * 4 / 2 = 2 at column 1, hence "00 20". A rectangle starting at -2 keeps its
  // scale and loses its first columns, so destination column 0 shows source column 2.
  const Case cases[] = {
      {"2 x 2 into 4 x 4", 0, 0, 4, 4, 0, 0, 2, 2, false, {"00 00 10 10", "00 00 10 10", "01 01 11 11", "01 01 11 11"}},
      {"destination x -2 at 1:1",
       -2,
       0,
       4,
       1,
       0,
       0,
       4,
       1,
       false,
       {"20 30 -- --", "-- -- -- --", "-- -- -- --", "-- -- -- --"}},
      {"destination y -1 at 1:1",
       1,
       -1,
       2,
       2,
       0,
       0,
       2,
       2,
       false,
       {"-- 01 11 --", "-- -- -- --", "-- -- -- --", "-- -- -- --"}},
      {"runs off the bottom right",
       2,
       3,
       4,
       4,
       0,
       0,
       4,
       4,
       false,
       {"-- -- -- --", "-- -- -- --", "-- -- -- --", "-- -- 00 10"}},
      {"clip (1, 1, 1, 1)", 0, 0, 4, 4, 0, 0, 4, 4, true, {"-- -- -- --", "-- 11 -- --", "-- -- -- --", "-- -- -- --"}},
      {"halved", 0, 0, 2, 2, 0, 0, 4, 4, false, {"00 20 -- --", "02 22 -- --", "-- -- -- --", "-- -- -- --"}},
      {"zero width", 0, 0, 0, 4, 0, 0, 4, 4, false, {"-- -- -- --", "-- -- -- --", "-- -- -- --", "-- -- -- --"}},
      {"starts right of the destination",
       4,
       0,
       4,
       4,
       0,
       0,
       4,
       4,
       false,
       {"-- -- -- --", "-- -- -- --", "-- -- -- --", "-- -- -- --"}},
  };
  for (const Case& c : cases) {
    // Both passes must give the same rows, which ties the two drawing paths to one mapping.
    for (bool scaled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (scaled ? " (through the tables)" : ""));
      TIKBitmap src, dst;
      MakeNumberedRows(src, 4, 4);
      MakeFilledRGB(dst, 4, 4, 0);
      // The right and bottom edges of a clip are drawn, so this one lets exactly one pixel
      // through, (1, 1), and is not empty.
      const forms::TRect clip{1, 1, 1, 1};
      // Operation 1 (add) over black draws the source too, but through
      // the column and row tables instead of the 1:1 row copy.
      src.RenderBitmapRect(&dst, nullptr, c.withClip ? &clip : nullptr, c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh,
                           true, false, 255, rfNone, true, scaled ? 1 : 0);
      EXPECT_EQ(Shown(dst), c.rows);
    }
  }
}

TEST(IkRender, OpacityAndAlphaPlane) {
  TIKBitmap src, dst;
  MakeFilledRGB(src, 2, 1, 0xFFFFFF);
  MakeFilledRGB(dst, 2, 1, 0);
  // White over black at opacity 128 gives (128 * 255) >> 8 = 127, because the shift rounds down.
  src.RenderToTIKBitmap(&dst, 0, 0, 2, 1, 0, 0, 2, 1, 128, rfNone, 0);
  EXPECT_EQ(dst.GetPixelRGB24(0, 0), Gray(127));
  dst.Fill(0);
  src.RenderToTIKBitmap(&dst, 0, 0, 2, 1, 0, 0, 2, 1, 0, rfNone, 0);
  EXPECT_EQ(dst.GetPixelRGB24(1, 0), Gray(0));

  // The alpha plane blends per pixel; the smaller of it and the opacity
  // counts.
  src.SetAlphaPixel(0, 0, 0);
  // The same 128 as the opacity above, now from the plane, so the result must again be 127.
  src.SetAlphaPixel(1, 0, 128);
  dst.Fill(0);
  src.RenderToTIKBitmap(&dst, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, 0);
  EXPECT_EQ(dst.GetPixelRGB24(0, 0), Gray(0));
  EXPECT_EQ(dst.GetPixelRGB24(1, 0), Gray(127));
  dst.Fill(0);
  // The smaller of 128 and 64 is 64, and (64 * 255) >> 8 = 63. Multiplying the two instead would
  // come out near 31.
  src.RenderToTIKBitmap(&dst, 0, 0, 2, 1, 0, 0, 2, 1, 64, rfNone, 0);
  EXPECT_EQ(dst.GetPixelRGB24(1, 0), Gray(63));

  // A plane marked full is not read: the source is drawn opaquely.
  src.GetAlphaChannel()->SetFull(true);
  dst.Fill(0);
  src.RenderToTIKBitmap(&dst, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, 0);
  // The alpha stored for this pixel is still 0, so white here can only come from the full mark.
  EXPECT_EQ(dst.GetPixelRGB24(0, 0), Gray(255));
}

// A filtered paint at another size resizes the alpha plane with the
// colours: where the source is transparent the destination stays, where
// it is opaque the paint shows as an opaque one does, whichever rectangle
// of the source is drawn.
TEST(IkRender, AFilteredPaintKeepsItsAlphaPlaneInPlace) {
  for (TResampleFilter filter : {rfTriangle, rfLanczos3, rfBilinear})
    for (bool mono : {false, true})
      for (bool part : {false, true}) {
        SCOPED_TRACE(std::to_string(filter) + (mono ? " mono" : " colour") + (part ? " part" : " whole"));
        // Stripes, the left half transparent and the right half opaque;
        // the part drawn is all of it or its middle.
        TIKBitmap src, dst, opaque;
        MakeFilledRGB(src, 24, 10, 0);
        for (int32_t y = 0; y < 10; ++y)
          for (int32_t x = 0; x < 24; ++x) src.SetPixelRGB24(x, y, Gray(x % 3 ? 255 : 0));
        if (mono) {
          src.SetDitherMethod(0);
          src.SetPixelFormat(ikMono1);
        }
        // Alpha is set after the change to black and white, so the values checked do not depend on
        // what the conversion does with a plane.
        for (int32_t y = 0; y < 10; ++y)
          for (int32_t x = 0; x < 24; ++x) src.SetAlphaPixel(x, y, x < 12 ? 0 : 255);
        MakeFilledRGB(dst, 48, 20, 0x0000FF);
        MakeFilledRGB(opaque, 48, 20, 0x0000FF);
        // Read back from the bitmap, so the check does not depend on which byte of the fill value
        // is which channel.
        const TRGB background = dst.GetPixelRGB24(0, 0);
        // Both choices put the edge between transparent and opaque at destination column 24: 12 *
        // 48 / 24 for the whole, (12 - 2) * 48 / 20 for the part. The same column ranges can
        // therefore be checked in both cases.
        const int32_t sx = part ? 2 : 0, sw = part ? 20 : 24;
        src.RenderBitmapRect(&dst, nullptr, nullptr, 0, 0, 48, 20, sx, 0, sw, 10, true, false, 255, filter, true, 0);
        // The reference is the same paint with the alpha flag off, so the source's plane plays no
        // part in it.
        src.RenderBitmapRect(&opaque, nullptr, nullptr, 0, 0, 48, 20, sx, 0, sw, 10, false, false, 255, filter, true,
                             0);
        for (int32_t y = 0; y < 20; ++y) {
          // Columns 0 to 8 and 30 to 40 keep clear of the edge at 24, around which the filter
          // mixes transparent and opaque source pixels.
          for (int32_t x = 0; x <= 8; ++x) EXPECT_EQ(dst.GetPixelRGB24(x, y), background) << x << "," << y;
          for (int32_t x = 30; x <= 40; ++x) {
            const TRGB painted = dst.GetPixelRGB24(x, y), meant = opaque.GetPixelRGB24(x, y);
            // Up to 6 steps of difference, summed over the three channels, are allowed for
            // rounding.
            EXPECT_LE(std::abs(painted.r - meant.r) + std::abs(painted.g - meant.g) + std::abs(painted.b - meant.b), 6)
                << x << "," << y;
          }
        }
      }
}

TEST(IkRender, EveryFormatDrawsItsColour) {
  const TIKPixelFormat formats[] = {ikMono1, ikPalette8, ikGray8, ikGray16, ikRGB24, ik32f, ikCMYK, ikRGB48, ikCIELab};
  for (TIKPixelFormat f : formats) {
    SCOPED_TRACE(IKPixelFormatInfo(f).Name);
    TIKBitmap src;
    MakeFilledRGB(src, 3, 1, 0);
    src.SetPixelRGB24(0, 0, CreateRGB(255, 255, 255));
    src.SetPixelRGB24(2, 0, CreateRGB(200, 100, 50));
    src.SetDitherMethod(0);
    if (f != ikRGB24 && f != ikPalette8) src.SetPixelFormat(f);
    // The palette format is reached by way of gray, so its third pixel no longer holds 200, 100,
    // 50.
    if (f == ikPalette8) {
      src.SetPixelFormat(ikGray8);
      src.SetPixelFormat(ikPalette8);
    }
    for (int32_t opacity : {255, 128}) {
      TIKBitmap dst;
      MakeFilledRGB(dst, 3, 1, 0x0A0A0A);
      src.RenderToTIKBitmap(&dst, 0, 0, 3, 1, 0, 0, 3, 1, opacity, rfNone, 0);
      for (int32_t x = 0; x < 3; ++x) {
        // The expected colour is read from the converted source, so what a format loses in
        // conversion does not count against the renderer.
        const TRGB want = src.GetPixelRGB(x, 0);
        const TRGB got = dst.GetPixelRGB24(x, 0);
        // At opacity 128 a 200 over 10 gives 10 + ((128 * 190) >> 8) = 105. Opacity 255 has to be
        // a case of its own, since the formula would give 10 + ((255 * 190) >> 8) = 199 and not
        // the full 200.
        auto blend = [opacity](int d, int t) { return opacity == 255 ? t : d + ((opacity * (t - d)) >> 8); };
        EXPECT_EQ(got, CreateRGB(static_cast<uint8_t>(blend(10, want.r)), static_cast<uint8_t>(blend(10, want.g)),
                                 static_cast<uint8_t>(blend(10, want.b))))
            << "pixel " << x << " opacity " << opacity;
      }
    }
  }
  // A palette picture without a palette draws nothing.
  uint8_t raw[4] = {1, 2, 3, 0};
  // The bitmap is declared after the array it wraps, so it is destroyed first and never outlives
  // its pixels.
  TIKBitmap bare;
  bare.EncapsulateMemory(raw, 3, 1, ikPalette8, true);
  TIKBitmap dst;
  MakeFilledRGB(dst, 3, 1, 0x0A0A0A);
  bare.RenderToTIKBitmap(&dst, 0, 0, 3, 1, 0, 0, 3, 1, 255, rfNone, 0);
  EXPECT_EQ(dst.GetPixelRGB24(1, 0), Gray(10));
}

TEST(IkRender, RepeatedRowsAndKeptTablesDrawTheSame) {
  TIKBitmap src, a, b;
  MakeNumberedRows(src, 3, 3);
  MakeFilledRGB(a, 9, 9, 0);
  MakeFilledRGB(b, 9, 9, 0);
  src.RenderToTIKBitmap(&a, 0, 0, 9, 9, 0, 0, 3, 3, 255, rfNone, 0);
  TIKRenderCache cache;
  // The cache starts empty and this call fills it, one entry for each of the 9 destination columns
  // and rows. The flag just before the opacity asks for rows that show the same source row to be
  // copied from the row above; at 3 to 9, each source row covers three.
  src.RenderBitmapRect(&b, &cache, nullptr, 0, 0, 9, 9, 0, 0, 3, 3, false, true, 255, rfNone, false, 0);
  EXPECT_EQ(Shown(a), Shown(b));
  EXPECT_EQ(cache.XTable.size(), 9u);
  EXPECT_EQ(cache.DestRows.size(), 9u);
  // Cleared so that the second call, now with filled tables, has to draw the picture again to
  // match.
  b.Fill(0);
  src.RenderBitmapRect(&b, &cache, nullptr, 0, 0, 9, 9, 0, 0, 3, 3, false, true, 255, rfNone, false, 0);
  EXPECT_EQ(Shown(a), Shown(b));
  // Rows kept from a bitmap that has since been reallocated are not used.
  b.Allocate(9, 9, ikRGB24);
  b.Fill(0);
  src.RenderBitmapRect(&b, &cache, nullptr, 0, 0, 9, 9, 0, 0, 3, 3, false, true, 255, rfNone, false, 0);
  EXPECT_EQ(Shown(a), Shown(b));
}

TEST(IkRender, TablesPointingOutsideTheSourceAreCut) {
  TIKBitmap src, dst;
  MakeNumberedRows(src, 2, 2);
  MakeFilledRGB(dst, 4, 2, 0);
  // The tables are filled by hand to the size of the destination rectangle, 4 columns and 2 rows,
  // so that they fit the call and only their contents are out of range.
  TIKRenderCache cache;
  cache.XTable = {0, 1, 2, 3};  // the last two name columns the source lacks
  cache.YTable = {0, 1};
  src.RenderBitmapRect(&dst, &cache, nullptr, 0, 0, 4, 2, 0, 0, 4, 2, false, false, 128, rfNone, false, 0);
  EXPECT_EQ(Shown(dst)[0].substr(6), "-- --");
  // Column 1 is valid and must still be drawn. Its source colour (11, 1, 7) at opacity 128 over
  // black becomes (5, 0, 3), so the test is for anything but black.
  EXPECT_NE(dst.GetPixelRGB24(1, 0), Gray(0));
}

TEST(IkRender, OnlyTwentyFourBitDestinations) {
  TIKBitmap src, gray;
  MakeFilledRGB(src, 2, 2, 0);
  gray.SetLocation(ikMemory);
  gray.Allocate(2, 2, ikGray8);
  // The destination's format is refused by an exception, not by drawing nothing.
  EXPECT_THROW(src.RenderToTIKBitmap(&gray, 0, 0, 2, 2, 0, 0, 2, 2, 255, rfNone, 0), EIKError);

  forms::TBitmap platform;
  platform.SetPixelFormat(forms::pf24bit);
  platform.SetSize(3, 2);
  TIKBitmap white;
  MakeFilledRGB(white, 1, 1, 0xFFFFFF);
  white.RenderToTBitmap(&platform, 1, 1, 1, 1, 0, 0, 1, 1, 255, rfNone, 0);
  const auto* row = static_cast<const uint8_t*>(platform.ScanLine(1));
  // With three bytes to a pixel, byte 3 is the first of pixel (1, 1). White makes the order of the
  // channels irrelevant.
  EXPECT_EQ(row[3], 255);
  EXPECT_EQ(platform.PixelFormat(), forms::pf24bit);
}

TEST(IkRender, CombinePixelOperations) {
  // Each channel: source 200 over destination 100, and the other way.
  const int forward[31] = {200, 255, 100, 0,  78,  236, 64,  172, 200, 100, 150, 222, 210, 144, 156, 189,
                           133, 134, 255, 57, 255, 115, 185, 156, 181, 255, 135, 225, 44,  157, 244};
  // Both tables are indexed by operation number. Operation 0 yields the source, 200 forward and
  // 100 backward; operation 1 adds, and 300 is held at 255 both ways. Entries that differ between
  // the tables, such as 133 and 190 for 16, catch swapped operands.
  const int backward[31] = {100, 255, 100, 2,   78,  236, 64,  172, 200, 100, 150, 222, 210, 144, 189, 156,
                            190, 190, 255, 115, 255, 57,  156, 185, 255, 181, 225, 135, 44,  157, 144};
  for (int op = 0; op <= 30; ++op) {
    TRGB d = Gray(100);
    CombinePixel(Gray(200), d, static_cast<uint8_t>(op));
    EXPECT_EQ(d, Gray(static_cast<uint8_t>(forward[op]))) << "operation " << op;
    // CombinePixel writes its result into the second argument, so the destination is set anew
    // before the reversed call.
    d = Gray(200);
    CombinePixel(Gray(100), d, static_cast<uint8_t>(op));
    EXPECT_EQ(d, Gray(static_cast<uint8_t>(backward[op]))) << "operation " << op << " reversed";
  }
  // The channel operations and the HSL mixes (values from Python's
  // colorsys).
  const TRGB s = CreateRGB(200, 60, 10), base = CreateRGB(40, 120, 220);
  // Operations 31 to 33 take one channel from the source and keep the other two: 31 puts red 200
  // into (40, 120, 220). Operation 34 takes the source's hue but keeps the base's largest and
  // smallest channels, 220 and 40. Numbers 38 and 255 leave the destination as it was.
  const std::pair<int, TRGB> mixed[] = {
      {31, CreateRGB(200, 120, 220)},
      {32, CreateRGB(40, 60, 220)},
      {33, CreateRGB(40, 120, 10)},
      {34, CreateRGB(220, 87, 40)},
      {35, CreateRGB(17, 117, 243)},
      {36, CreateRGB(243, 76, 17)},
      {37, CreateRGB(181, 69, 29)},
      {38, base},
      {255, base},
  };
  for (const auto& [op, want] : mixed) {
    TRGB d = base;
    CombinePixel(s, d, static_cast<uint8_t>(op));
    EXPECT_EQ(d, want) << "operation " << op;
  }
  // Soft light takes each channel's own source value.
  TRGB d = Gray(128);
  // A source of 255 lifts 128 to 180 and a source of 0 lowers it to 64. Using the red value for
  // all three channels would give 180 throughout.
  CombinePixel(CreateRGB(255, 0, 0), d, 16);
  EXPECT_EQ(d, CreateRGB(180, 64, 64));
}

TEST(IkRender, CombineOperationsThroughTheRenderer) {
  // The pixels are again 200 over 100 (0xC8 and 0x64), so each expected value equals the forward
  // entry of the previous test for that operation.
  for (auto [op, want] : {std::pair{1, 255}, {2, 100}, {12, 210}, {16, 133}}) {
    TIKBitmap src, dst;
    MakeFilledRGB(src, 1, 1, 0xC8C8C8);
    MakeFilledRGB(dst, 1, 1, 0x646464);
    src.RenderToTIKBitmap(&dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone, static_cast<uint8_t>(op));
    EXPECT_EQ(dst.GetPixelRGB24(0, 0), Gray(static_cast<uint8_t>(want))) << "operation " << op;
    // Blended: half of the combined colour over the destination.
    dst.Fill(0x646464);
    src.RenderToTIKBitmap(&dst, 0, 0, 1, 1, 0, 0, 1, 1, 128, rfNone, static_cast<uint8_t>(op));
    // The operation comes first, on the full colours, and the opacity then blends its result over
    // the old destination. For operation 1 that is 100 + ((128 * 155) >> 8) = 177.
    EXPECT_EQ(dst.GetPixelRGB24(0, 0), Gray(static_cast<uint8_t>(100 + ((128 * (want - 100)) >> 8))));
  }
}

// A filtered render of the whole picture reads the picture in place; it
// must give what the same pixels give cut out of a larger picture (the
// path that copies them first), with and without an alpha plane, in
// colour and in black and white.
TEST(IkRender, AFilteredWholePictureDrawsAsTheSamePixelsCutFromALargerOne) {
  std::mt19937 rng(5);
  // A width of 37 is no multiple of 8, so black and white rows end inside a byte.
  constexpr int32_t w = 37, h = 23;
  for (TResampleFilter filter : {rfTriangle, rfLanczos3, rfBilinear, rfFastLinear, rfProjectBW})
    for (bool mono : {false, true})
      for (bool alpha : {false, true}) {
        SCOPED_TRACE(std::to_string(filter) + (mono ? " mono" : " colour") + (alpha ? " alpha" : ""));
        TIKBitmap whole, larger;
        // The picture will sit at (2, 3), with a border 2 wide at the left, 3 at the right, 3 at
        // the top and 1 at the bottom. A filter that reached past the source rectangle would mix
        // the border colour into the edges and break the match.
        MakeFilledRGB(larger, w + 5, h + 4, 0x123456);
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x)
            larger.SetPixelRGB24(
                x + 2, y + 3,
                CreateRGB(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())));
        // Converted once, before the cut, so both bitmaps hold the same bits.
        if (mono) {
          larger.SetDitherMethod(0);
          larger.SetPixelFormat(ikMono1);
        }
        whole.SetLocation(ikMemory);
        whole.Allocate(w, h, larger.PixelFormat());
        larger.CopyRectTo(&whole, 2, 3, 0, 0, w, h);
        // Each value goes to the same pixel of both pictures, shifted by (2, 3) in the larger one.
        // A place drawn twice is overwritten in both, so the planes stay equal.
        if (alpha)
          for (int32_t i = 0; i < 40; ++i) {
            const int32_t x = static_cast<int32_t>(rng() % w), y = static_cast<int32_t>(rng() % h);
            const auto a = static_cast<uint8_t>(rng());
            whole.SetAlphaPixel(x, y, a);
            larger.SetAlphaPixel(x + 2, y + 3, a);
          }
        // One size shrinks the 37 x 23 picture and the other enlarges it. Placed at (1, 2), the
        // larger ends at column 61 and row 43, inside the 64 x 48 destination.
        for (auto [dw, dh] : {std::pair{11, 7}, std::pair{60, 41}}) {
          TIKBitmap a, b;
          MakeFilledRGB(a, 64, 48, 0x336699);
          MakeFilledRGB(b, 64, 48, 0x336699);
          whole.RenderBitmapRect(&a, nullptr, nullptr, 1, 2, dw, dh, 0, 0, w, h, alpha, false, 255, filter, true, 0);
          larger.RenderBitmapRect(&b, nullptr, nullptr, 1, 2, dw, dh, 2, 3, w, h, alpha, false, 255, filter, true, 0);
          // Whole destination rows are compared, so the margins around the painted rectangle must
          // agree too.
          for (int32_t y = 0; y < 48; ++y)
            ASSERT_EQ(std::memcmp(a.ScanLine(y), b.ScanLine(y), 64 * 3), 0) << dw << "x" << dh << " row " << y;
        }
      }
}

// Odd, huge and negative rectangles and stale tables never read or write
// outside either bitmap (run under the address sanitizer).
TEST(IkRender, OddRectanglesStayInside) {
  std::mt19937 rng(99);
  // The extremes make 32-bit sums of position and size overflow, 70000 does not fit in 16 bits,
  // and the small values fall on and around the edges of the 5 x 3 and 4 x 6 bitmaps.
  const int32_t values[] = {INT32_MIN, -70000, -5, -1, 0, 1, 2, 3, 4, 5, 7, 70000, INT32_MAX};
  auto pick = [&] { return values[rng() % std::size(values)]; };
  for (TIKPixelFormat f : {ikMono1, ikGray8, ikRGB24, ikRGB48, ik32f}) {
    TIKBitmap src, dst;
    MakeFilledRGB(src, 5, 3, 0x808080);
    src.SetDitherMethod(0);
    if (f != ikRGB24) src.SetPixelFormat(f);
    src.SetAlphaPixel(1, 1, 10);
    MakeFilledRGB(dst, 4, 6, 0);
    // Remainders of i choose the options: odd calls take the clip and opacity 255, even ones no
    // clip and opacity 100, while every third brings its own tables, every fourth uses the alpha
    // plane and every fifth repeats rows.
    for (int i = 0; i < 4000; ++i) {
      const forms::TRect clip{pick(), pick(), pick(), pick()};
      TIKRenderCache cache;
      // From 0 to 8 entries, all of one value, chosen without regard to the rectangle, so both
      // length and contents can be wrong for the call.
      if (i % 3 == 0) {
        cache.XTable.assign(static_cast<size_t>(rng() % 9), pick());
        cache.YTable.assign(static_cast<size_t>(rng() % 9), pick());
      }
      const int32_t dx = pick(), dy = pick(), dw = pick(), dh = pick();
      const int32_t sx = pick(), sy = pick(), sw = pick(), sh = pick();
      // The destination is not cleared between calls, so it is recorded before each one and only
      // the changes of that call are judged.
      const testing::PixelRecord before = testing::RecordPixels(dst), source = testing::RecordPixels(src);
      const bool repeatRows = i % 5 == 0;
      src.RenderBitmapRect(&dst, &cache, i % 2 ? &clip : nullptr, dx, dy, dw, dh, sx, sy, sw, sh, i % 4 == 0,
                           repeatRows, i % 2 ? 255 : 100, rfNone, false, static_cast<uint8_t>(rng() % 40));
      // Nothing outside the destination rectangle and the clip (whose
      // right and bottom edges are drawn) changes, nor anything of the
      // source. Repeated rows are copied whole from the row above, by
      // their contract, so then only the rows outside are checked.
      int64_t x0 = dx, y0 = dy, x1 = int64_t{dx} + dw, y1 = int64_t{dy} + dh;
      // The bounds are half-open, hence the 1 added to the clip's drawn right and bottom edges. It
      // is added in 64 bits because an edge may be INT32_MAX. With dx 1, dw 3 and a clip right of
      // 2, x1 is the smaller of 4 and 3.
      if (i % 2) {
        x0 = std::max<int64_t>(x0, clip.left);
        y0 = std::max<int64_t>(y0, clip.top);
        x1 = std::min<int64_t>(x1, int64_t{clip.right} + 1);
        y1 = std::min<int64_t>(y1, int64_t{clip.bottom} + 1);
      }
      // Only the columns are released, and only if the range holds any. With an empty range
      // nothing may be drawn, so the strict check stays.
      if (repeatRows && x0 < x1) {
        x0 = INT64_MIN;
        x1 = INT64_MAX;
      }
      ASSERT_EQ(testing::ChangedOutside(before, dst, x0, y0, x1, y1), "")
          << "call " << i << ": " << dx << " " << dy << " " << dw << " " << dh;
      // An empty allowed range exempts no pixel, so the whole source must be unchanged.
      ASSERT_EQ(testing::ChangedOutside(source, src, 0, 0, 0, 0), "") << "call " << i;
    }
  }
}

}  // namespace
}  // namespace imaging
