// Colour reduction: the ordered dither's thresholds and its level 64 for
// near-white, the threshold conversion, in-place quantizing, and the row
// bit-depth conversions with their byte counts.
#include "imaging/core/imgkitprocReduce.h"

#include <gtest/gtest.h>

#include "imaging/core/ikquantizer.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsConvert.h"

namespace imaging {
namespace {

// Reads one pixel of a one-bit row, where a set bit means white. Column 10 is in byte 10 >> 3 = 1,
// at bit 7 - 2 = 5, mask 0x20.
bool WhiteAt(TIKBitmap& b, int32_t x, int32_t y) {
  return (static_cast<const uint8_t*>(b.ScanLine(y))[x >> 3] >> (7 - (x & 7))) & 1;
}

TEST(ColorReduction, OrderedDitherComparesLevelsWithTheMatrix) {
  struct Case {
    uint8_t gray;
    int32_t level;  // -1: every pixel white
  };
  // 251 in every channel is level 64 (white everywhere); 250 is level 62.
  for (const Case c : {Case{251, -1}, Case{250, 62}, Case{128, 32}, Case{0, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.gray));
    TIKBitmap b;
    // Neither side is a multiple of 8, so the matrix is cut off at the right and bottom edges and
    // the last byte of a row is partly used.
    b.Allocate(19, 11, ikRGB24);
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 19; ++x) b.SetPixelRGB24(x, y, CreateRGB(c.gray, c.gray, c.gray));
    TProgressRec pr;
    ConvertToBWOrdered(&b, pr);
    ASSERT_EQ(b.PixelFormat(), ikMono1);
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 19; ++x) {
        // The matrix is indexed by column first, then row. The comparison is strict: a level equal
        // to the entry stays black, so level 0 leaves the picture black.
        const bool white = c.level < 0 || c.level > BayerMatrix[x % 8][y % 8];
        ASSERT_EQ(WhiteAt(b, x, y), white) << x << "," << y;
        // A uniform picture repeats every 8 pixels both ways.
        if (x >= 8) {
          ASSERT_EQ(WhiteAt(b, x, y), WhiteAt(b, x - 8, y));
        }
        if (y >= 8) {
          ASSERT_EQ(WhiteAt(b, x, y), WhiteAt(b, x, y - 8));
        }
      }
  }
  // Other formats stay as they are.
  TIKBitmap g;
  g.Allocate(4, 4, ikGray8);
  TProgressRec pr;
  // An 8-bit gray bitmap is not converted first; the call returns with the format unchanged, so
  // callers must bring 24-bit input.
  ConvertToBWOrdered(&g, pr);
  EXPECT_EQ(g.PixelFormat(), ikGray8);
}

TEST(ColorReduction, ThresholdAndInPlaceQuantizing) {
  TIKBitmap b;
  b.Allocate(8, 2, ikRGB24);
  for (int32_t x = 0; x < 8; ++x) {
    // The two rows hold 16 distinct colours: eight shades of red, and eight of green over a
    // constant blue of 200.
    b.SetPixelRGB24(x, 0, CreateRGB(static_cast<uint8_t>(x * 30), 0, 0));
    b.SetPixelRGB24(x, 1, CreateRGB(0, static_cast<uint8_t>(x * 30), 200));
  }
  TIKBitmap q;
  // Quantizing overwrites its bitmap, so it works on copies; b stays the reference here and is
  // still unreduced for the threshold step.
  q.Assign(&b);
  std::vector<TRGB> palette(32);
  QuantizeInPlace(&q, 32, palette.data(), nullptr, nullptr);
  // More places than colours: every colour stays exact and is listed.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      ASSERT_EQ(q.GetPixelRGB(x, y), b.GetPixelRGB(x, y));
      // The search covers the first 16 entries, so the colours found must be packed at the front
      // of the 32 places.
      EXPECT_NE(std::find(palette.begin(), palette.begin() + 16, b.GetPixelRGB(x, y)), palette.begin() + 16);
    }
  TIKBitmap four;
  four.Assign(&b);
  // The palette output is optional: null is accepted and the pixels are still reduced.
  QuantizeInPlace(&four, 4, nullptr, nullptr, nullptr);
  std::vector<uint32_t> seen;
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 8; ++x) seen.push_back(static_cast<uint32_t>(PackRGB(four.GetPixelRGB(x, y))));
  std::sort(seen.begin(), seen.end());
  EXPECT_LE(std::unique(seen.begin(), seen.end()) - seen.begin(), 4);

  TProgressRec pr;
  // Worked at the edge in row 1: x = 3 has green 90 and gray (6390 + 1600) / 100 = 79, black; x =
  // 4 has green 120 and gray 101, white. Red in row 0 peaks at 210, gray 44.
  ConvertToBWThreshold(&b, 100, pr);
  ASSERT_EQ(b.PixelFormat(), ikMono1);
  // Row 0 is red only: gray = 21 x red / 100, below 100 everywhere.
  for (int32_t x = 0; x < 8; ++x) EXPECT_FALSE(WhiteAt(b, x, 0));
  // Row 1: gray = (71 x green + 8 x 200) / 100 reaches 100 from x = 4.
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(WhiteAt(b, x, 1), x >= 4) << x;
}

TEST(ColorReduction, RowBitDepthConversions) {
  const TRGB pal[16] = {CreateRGB(0, 0, 0), CreateRGB(255, 255, 255), CreateRGB(255, 0, 0), CreateRGB(0, 0, 255)};
  TIKBitmap src;
  src.Allocate(3, 1, ikRGB24);
  src.SetPixelRGB24(0, 0, pal[2]);
  src.SetPixelRGB24(1, 0, pal[3]);
  src.SetPixelRGB24(2, 0, pal[2]);
  std::vector<TRGB> qpal(4);
  // The quantizer learns from a bitmap of just red and blue. Which index each receives is its own
  // affair, so the expected bytes are built from ColorIndex instead of fixed numbers.
  TIKQuantizer quantizer(&src, 4, qpal.data());
  const int32_t red = quantizer.ColorIndex(pal[2]), blue = quantizer.ColorIndex(pal[3]);
  struct Case {
    const char* name;
    int32_t from, to, n;
    std::vector<uint8_t> in, out;
    int32_t result;
  };
  // Red, blue, red in memory order, which is blue, green, red for each pixel.
  const std::vector<uint8_t> rgb3 = {0, 0, 255, 255, 0, 0, 0, 0, 255};
  // The result is the number of bytes written, with part bytes rounded up: three pixels at 4 bits
  // take 2. From 0xA0 the bits 1, 0, 1 become the nibbles 1, 0, 1 and a clear filler, hence 0x10,
  // 0x10. Widening to 24 bits looks indexes up in pal, while 24 to 4 or 8 asks the quantizer. The
  // last two pairs are unsupported and return 0.
  const Case cases[] = {
      {"1 to 1", 1, 1, 10, {0xA5, 0xC0}, {0xA5, 0xC0}, 2},
      {"1 to 4", 1, 4, 3, {0xA0}, {0x10, 0x10}, 2},
      {"1 to 8", 1, 8, 4, {0xA0}, {1, 0, 1, 0}, 4},
      {"1 to 24", 1, 24, 2, {0x80}, {255, 255, 255, 0, 0, 0}, 6},
      {"4 to 4", 4, 4, 3, {0x12, 0x30}, {0x12, 0x30}, 2},
      {"4 to 8", 4, 8, 3, {0x12, 0x30}, {1, 2, 3}, 3},
      {"4 to 24", 4, 24, 2, {0x23}, {0, 0, 255, 255, 0, 0}, 6},
      {"8 to 1", 8, 1, 9, {1, 0, 1, 1, 0, 0, 0, 1, 1}, {0xB1, 0x80}, 2},
      {"8 to 8", 8, 8, 2, {7, 9}, {7, 9}, 2},
      {"8 to 24", 8, 24, 1, {3}, {255, 0, 0}, 3},
      {"24 to 4", 24, 4, 3, rgb3, {static_cast<uint8_t>(red << 4 | blue), static_cast<uint8_t>(red << 4)}, 2},
      {"24 to 8",
       24,
       8,
       3,
       rgb3,
       {static_cast<uint8_t>(red), static_cast<uint8_t>(blue), static_cast<uint8_t>(red)},
       3},
      {"24 to 24", 24, 24, 3, rgb3, rgb3, 9},
      {"32 to 24", 32, 24, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}, 6},
      {"24 to 16", 24, 16, 3, rgb3, {}, 0},
      {"8 to 4", 8, 4, 2, {1, 2}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is larger than any result and starts cleared, so a stray write shows as a nonzero
    // byte. For the unsupported pairs this proves that nothing was written at all.
    std::vector<uint8_t> dest(32, 0);
    EXPECT_EQ(ConvertRowBitDepth(c.in.data(), dest.data(), c.from, c.to, c.n, pal, &quantizer), c.result);
    EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(c.out.size())), c.out);
    // Nothing past the bytes it reports.
    EXPECT_TRUE(std::all_of(dest.begin() + c.result, dest.end(), [](uint8_t v) { return v == 0; }));
  }
}

}  // namespace
}  // namespace imaging
