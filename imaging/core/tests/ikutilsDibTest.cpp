/*
 * Checks the bitmaps that hold device-independent pixel rows and the conversions between pictures
 * and packed DIB blocks. The first tests pin row lengths, bottom-up row order and the header of
 * TIKDibbitmap and TIKWorkBitmap. The later ones send pictures out through IKBitmapToDIBHandle or
 * IKBitmapToRGB32Frame and bring blocks back through DIBHandleToIKDib and DIBToIKDib. Packed
 * blocks are also exchanged with ImageMagick as BMP files, so their layout is judged by a second
 * reader and writer. BlockBytes, BlockOf and DibPixel carry bytes and colours between these steps.
 */
#include "imaging/core/ikutilsDib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/core/ikformat.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkPixelTestSupport.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "platform/win/Dc.h"
#include "platform/win/PenBrush.h"
#include "platform/win/Shapes.h"

namespace imaging {
namespace {

TEST(IkDibbitmap, SectionGeometryAndHeader) {
  TIKDibbitmap dib;
  EXPECT_EQ(dib.PixelFormat(), ikNoFormat);
  dib.Allocate(4, 4, ikGray8);  // not a DIB bitmap format: stays empty
  EXPECT_EQ(dib.Width(), 0);
  EXPECT_EQ(dib.Bits(), nullptr);

  dib.AllocateBits(3, 2, 24);
  // Three pixels of 24 bits are 9 bytes, padded to a multiple of four: 12 a row and 24 for both
  // rows.
  EXPECT_EQ(dib.RowLength(), 12);
  EXPECT_EQ(dib.PixelFormat(), ikRGB24);
  EXPECT_EQ(dib.Header().biSizeImage, 24u);
  EXPECT_EQ(dib.Header().biSize, 40u);
  EXPECT_EQ(dib.Header().biWidth, 3);
  EXPECT_EQ(dib.Header().biHeight, 2);
  ASSERT_NE(dib.Bits(), nullptr);
  // Rows are stored bottom up, so the top row is the last one in memory.
  EXPECT_EQ(dib.ScanLine(0), dib.Bits() + 12);
  EXPECT_EQ(dib.PaletteLength(), 0);
  // Without a palette, asking for an entry gives a zero colour and no exception.
  EXPECT_EQ(dib.GetPaletteColor(0), TRGB{});

  dib.Allocate(33, 2, ikMono1);
  EXPECT_EQ(dib.BitCount(), 1);
  // 33 one-bit pixels need a second 32-bit word, so the row is 8 bytes long.
  EXPECT_EQ(dib.RowLength(), 8);
  EXPECT_EQ(dib.PixelFormat(), ikMono1);
  dib.FreeBits();
  EXPECT_EQ(dib.Bits(), nullptr);
  EXPECT_EQ(dib.Width(), 0);
  EXPECT_EQ(dib.DC(), nullptr);
}

TEST(IkDibbitmap, PlatformDrawingReachesTheRows) {
  TIKDibbitmap dib;
  dib.AllocateBits(4, 3, 24);
  ASSERT_NE(dib.DC(), nullptr);
  // The right and bottom edges of a RECT are exclusive, so this covers the single pixel (1, 0),
  // bytes 3 to 5 of the top row.
  const win::RECT r{1, 0, 2, 1};
  win::HBRUSH brush = win::CreateSolidBrush(win::RGB(10, 20, 30));
  win::FillRect(dib.DC(), &r, brush);
  win::DeleteObject(brush);
  // GDI may batch drawing calls, so the batch has to be flushed before the rows are read directly
  // through memory.
  win::GdiFlush();
  const auto* top = static_cast<const uint8_t*>(dib.ScanLine(0));
  EXPECT_EQ(top[3], 30);  // blue, green, red
  EXPECT_EQ(top[4], 20);
  EXPECT_EQ(top[5], 10);

  TIKDibbitmap copy;
  copy.Assign(&dib);
  EXPECT_EQ(copy.Width(), 4);
  EXPECT_EQ(static_cast<const uint8_t*>(copy.ScanLine(0))[5], 10);
  TIKBitmap other;
  copy.Assign(&other);  // only DIB bitmaps are taken
  EXPECT_EQ(copy.Width(), 4);
}

TEST(IkWorkBitmap, KeepsItsBlockForTheSameGeometry) {
  TIKWorkBitmap work(5, 3, 24);
  EXPECT_EQ(work.RowLength(), 16);
  ASSERT_NE(work.Bits(), nullptr);
  // 5 x 24 = 120 bits are 15 bytes, padded to 16, and the top row follows the two rows below it: 2
  // x 16 = 32.
  EXPECT_EQ(work.ScanLine(0), work.Bits() + 32);
  work.ScanLine(1)[0] = 42;
  uint8_t* block = work.Bits();
  // The same width, height and depth keep both the block and its contents. Callers cannot count on
  // cleared rows after a repeated Allocate.
  work.Allocate(5, 3, 24);
  EXPECT_EQ(work.Bits(), block);
  EXPECT_EQ(work.ScanLine(1)[0], 42);
  work.Allocate(5, 3, 8);
  EXPECT_EQ(work.RowLength(), 8);
  work.FreeBits();
  EXPECT_EQ(work.Bits(), nullptr);
  EXPECT_EQ(work.Width(), 0);
  TIKWorkBitmap empty;
  EXPECT_EQ(empty.Bits(), nullptr);
  // A row would take 150000 bytes and the whole picture 7500000000, more than 32 bits can count.
  // The failed call must leave no block behind.
  EXPECT_THROW(work.Allocate(50000, 50000, 24), EIKError);
  EXPECT_EQ(work.Bits(), nullptr);
}

using testing::FileBytes;
using testing::RunTool;
using testing::WriteBytes;

// A block's bytes, and the block made from bytes.
std::vector<uint8_t> BlockBytes(win::HGLOBAL block) {
  // The block is moveable, so its address holds only while it is locked; the bytes are copied out
  // before the unlock.
  const auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
  std::vector<uint8_t> bytes(p, p + win::GlobalSize(block));
  win::GlobalUnlock(block);
  return bytes;
}
win::HGLOBAL BlockOf(const std::vector<uint8_t>& bytes) {
  // The handle passes to the caller, who has to release it with GlobalFree.
  win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE, bytes.size());
  std::memcpy(win::GlobalLock(block), bytes.data(), bytes.size());
  win::GlobalUnlock(block);
  return block;
}

// The DIB's pixels as colours.
TRGB DibPixel(TIKDibbitmap& dib, int32_t x, int32_t y) {
  const auto* row = static_cast<const uint8_t*>(dib.ScanLine(y));
  // A set bit is taken as white without looking at the palette, so a 1-bit DIB must have black as
  // entry 0 and white as entry 1 to compare correctly.
  if (dib.BitCount() == 1) return GetBit(row, static_cast<uint32_t>(x)) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
  // The bytes lie blue first, so they are read backwards to build red, green, blue.
  return CreateRGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
}

// A picture as the frame of an RGB32 stream: read from the bottom row up,
// its words are the pixels the picture converted to ikRGB24 has, with 0
// in the top byte, in every pixel format, whether its rows are widened as
// they stand (1, 8 and 24 bits) or converted first. 13 pixels make a 1-bit
// row of two bytes and rows of padded lengths.
TEST(IkRgb32Frame, EveryFormatGivesItsRgb24PixelsBottomUp) {
  constexpr int32_t w = 13, h = 5;
  for (const TIKPixelFormat f : {ikMono1, ikPalette8, ikGray8, ikGray16, ikRGB24, ik32f, ikCMYK, ikRGB48, ikCIELab}) {
    SCOPED_TRACE(IKPixelFormatInfo(f).Name);
    TIKBitmap b;
    b.Allocate(w, h, f);
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(b.ScanLine(y));
      // RowLength includes the padding, which gets non-zero bytes here as well, so padding that
      // slipped into the frame would show up as wrong pixels.
      for (int32_t i = 0; i < b.RowLength(); ++i) row[i] = static_cast<uint8_t>(y * 53 + i * 29 + 7);
    }
    for (int32_t i = 0; i < b.PaletteLength(); ++i)
      b.SetPaletteColor(i,
                        CreateRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)));
    TIKBitmap expected;
    // The conversion is done on a copy, because the frame has to be made from the picture in its
    // original format.
    expected.Assign(&b);
    expected.SetPixelFormat(ikRGB24);
    // The top byte 0xDE can never equal that of an expected word, which is 0, so a word the call
    // leaves unwritten counts as wrong.
    std::vector<uint32_t> frame(w * h, 0xDEADBEEF);
    IKBitmapToRGB32Frame(&b, frame.data());
    int wrong = 0;
    // Picture row y is sought at frame row h - 1 - y: the top row starts at word 4 x 13 = 52 and
    // the bottom row at word 0.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        wrong += frame[static_cast<size_t>(h - 1 - y) * w + x] !=
                 static_cast<uint32_t>(PackRGB(expected.GetPixelRGB24(x, y)));
    EXPECT_EQ(wrong, 0);
  }
}

// Gives the tests a folder for their files and a way to have a packed DIB read by a program
// outside the library.
class DibHandles : public testing::TempFolderTest {
protected:
  std::string Path(const std::string& name) const { return folder_ + name; }
  // The packed DIB behind a BMP file header, as ImageMagick reads it.
  bool ReadThroughImageMagick(const std::vector<uint8_t>& packed, TIKBitmap& out) {
    // A packed DIB starts with its info header, so only the 14-byte file header is missing: the
    // letters BM, the total size at offset 2 and the offset of the pixels at 10.
    std::vector<uint8_t> file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    PutLe32(file.data() + 2, static_cast<uint32_t>(14 + packed.size()));
    // The bit count is at offset 14 of the info header. Colour tables take four bytes an entry, 8
    // bytes for two colours and 1024 for 256, and 24-bit DIBs have none.
    const uint32_t colours = LeU16(packed.data() + 14) == 1 ? 8 : LeU16(packed.data() + 14) == 8 ? 1024 : 0;
    // For an 8-bit DIB the pixels start at 14 + 40 + 1024 = 1078. A wrong table size here would
    // shift the whole picture.
    PutLe32(file.data() + 10, 14 + 40 + colours);
    file.insert(file.end(), packed.begin(), packed.end());
    WriteBytes(Path("dib.bmp"), file);
    return RunTool("convert " + Path("dib.bmp") + " -depth 8 " + Path("dib.ppm")) &&
           testing::ReadPpm(Path("dib.ppm"), out);
  }
};

TEST_F(DibHandles, RectanglesOfEveryLayoutReadInImageMagickAsTheirPixels) {
  auto colour = [](int32_t x, int32_t y) {
    return CreateRGB(static_cast<uint8_t>(x * 23 + y * 7), static_cast<uint8_t>(x * 5 + y * 31),
                     static_cast<uint8_t>(x * y * 3));
  };
  TIKBitmap rgb, gray, mono, palette, wide;
  testing::MakeRGB(rgb, 21, 13, colour);
  testing::MakeGray(gray, 21, 13, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 11 + y * 3); });
  testing::MakeMono(mono, 21, 13, [](int32_t x, int32_t y) { return (x * 3 + y) % 5 < 2; });
  palette.Assign(&rgb);
  // This reduction may alter colours, since 21 x 13 = 273 pixels can hold more than 256 of them.
  // The checks below therefore compare with the reduced picture itself and not with rgb.
  palette.SetPixelFormat(ikPalette8);
  wide.Assign(&rgb);
  wide.SetPixelFormat(ikRGB48);
  struct Rect {
    int32_t x1, y1, x2, y2;
  };
  // The whole picture, and a rectangle from x 3 (1-bit rows shift by 3
  // bits) that ends inside it.
  const Rect rects[] = {{0, 0, 0, 0}, {3, 2, 17, 11}};
  for (TIKBitmap* b : {&rgb, &gray, &mono, &palette, &wide}) {
    for (const Rect& r : rects) {
      SCOPED_TRACE(::testing::Message() << b->PixelFormat() << " from " << r.x1 << "," << r.y1);
      win::HGLOBAL block = IKBitmapToDIBHandle(b, r.x1, r.y1, r.x2, r.y2);
      ASSERT_NE(block, nullptr);
      const std::vector<uint8_t> bytes = BlockBytes(block);
      win::GlobalFree(block);
      // A right or bottom edge of 0 stands for the picture's own edge, and both edges are
      // exclusive: 3 to 17 is 14 pixels wide and 2 to 11 is 9 high.
      const int32_t w = (r.x2 ? r.x2 : 21) - r.x1, h = (r.y2 ? r.y2 : 13) - r.y1;
      // The 48-bit picture has no DIB layout of its own here and is expected as 24 bits, like the
      // RGB one.
      const int32_t bpp = b == &mono ? 1 : b == &gray || b == &palette ? 8 : 24;
      EXPECT_EQ(LeU16(bytes.data() + 14), bpp);
      // Header, colour table, padded rows and four more bytes. For the smaller rectangle at 24
      // bits, 14 pixels are 42 bytes, padded to 44, so the block has 40 + 44 x 9 + 4 = 440 bytes.
      EXPECT_EQ(bytes.size(), 40u + (bpp == 1 ? 8 : bpp == 8 ? 1024 : 0) + BitmapRowLength(w, bpp, 32) * h + 4);
      TIKBitmap seen;
      ASSERT_TRUE(ReadThroughImageMagick(bytes, seen));
      ASSERT_EQ(seen.Width(), w);
      ASSERT_EQ(seen.Height(), h);
      int32_t wrong = 0;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) wrong += seen.GetPixelRGB24(x, y) != b->GetPixelRGB(x + r.x1, y + r.y1);
      EXPECT_EQ(wrong, 0);
      // And back through the platform's DIB drawing.
      win::HGLOBAL again = BlockOf(bytes);
      TIKDibbitmap dib;
      // The result is the depth of the source block, while the bitmap it is drawn into is either 1
      // or 24 bits deep, as checked below.
      EXPECT_EQ(DIBHandleToIKDib(again, &dib), bpp);
      win::GlobalFree(again);
      ASSERT_EQ(dib.Width(), w);
      ASSERT_EQ(dib.BitCount(), bpp == 1 ? 1 : 24);
      wrong = 0;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) wrong += DibPixel(dib, x, y) != b->GetPixelRGB(x + r.x1, y + r.y1);
      EXPECT_EQ(wrong, 0);
    }
  }
  // Rectangles holding no pixel of the picture give no block.
  for (const Rect& r : {Rect{-1, 0, 0, 0}, Rect{0, 0, 22, 0}, Rect{5, 5, 5, 9}, Rect{0, 14, 0, 0}})
    EXPECT_EQ(IKBitmapToDIBHandle(&rgb, r.x1, r.y1, r.x2, r.y2), nullptr);
}

TEST_F(DibHandles, DibsImageMagickWritesAreDrawnAtTheirColours) {
  // The fixed seed makes the random plasma repeatable from run to run.
  ASSERT_TRUE(RunTool("convert -seed 5 -size 19x11 plasma:fractal " + Path("src.ppm")));
  struct Case {
    const char* options;
    int32_t bits;
  };
  const Case cases[] = {{"-monochrome", 1},
                        {"-colors 16 -type Palette", 4},
                        {"-colors 200 -type Palette", 8},
                        {"-type TrueColor", 24},
                        {"-alpha on -define bmp3:alpha=true", 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(RunTool("convert " + Path("src.ppm") + " " + c.options + " BMP3:" + Path("im.bmp")));
    // The reference is read back from the BMP and not from src.ppm, because reducing the colours
    // has already changed the pixels.
    ASSERT_TRUE(RunTool("convert " + Path("im.bmp") + " -depth 8 " + Path("im.ppm")));
    TIKBitmap want;
    ASSERT_TRUE(testing::ReadPpm(Path("im.ppm"), want));
    const std::vector<uint8_t> file = FileBytes(Path("im.bmp"));
    // Offset 28 is the bit count, 14 bytes into the info header behind the 14-byte file header. It
    // makes sure ImageMagick really wrote the depth this case is about.
    ASSERT_EQ(LeU16(file.data() + 28), c.bits);
    // Without its file header, the rest of a BMP file is a packed DIB.
    win::HGLOBAL block = BlockOf(std::vector<uint8_t>(file.begin() + 14, file.end()));
    TIKDibbitmap dib;
    EXPECT_EQ(DIBHandleToIKDib(block, &dib), c.bits);
    win::GlobalFree(block);
    ASSERT_EQ(dib.Width(), 19);
    ASSERT_EQ(dib.Height(), 11);
    int32_t wrong = 0;
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 19; ++x) wrong += DibPixel(dib, x, y) != want.GetPixelRGB24(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

// Plain 16-bit DIBs are 5-5-5, red in the high bits (the platform widens
// the 5-bit fields its own way, so only where each lands is pinned).
TEST(DibHandleBounds, SixteenBitsAndDibsThatDoNotFitTheirBlock) {
  // A 40-byte header and one row of two 16-bit pixels, which fill four bytes without padding.
  std::vector<uint8_t> packed(40 + 4, 0);
  PutLe32(packed.data(), 40);
  PutLe32(packed.data() + 4, 2);
  PutLe32(packed.data() + 8, 1);
  PutLe16(packed.data() + 12, 1);
  PutLe16(packed.data() + 14, 16);
  // 0x7C00 sets the five red bits, 10 to 14, and 0x001F the five blue bits, 0 to 4.
  PutLe16(packed.data() + 40, 0x7C00);
  PutLe16(packed.data() + 42, 0x001F);
  TIKDibbitmap dib;
  EXPECT_EQ(DIBToIKDib(packed.data(), static_cast<int64_t>(packed.size()), &dib), 16);
  const TRGB red = DibPixel(dib, 0, 0), blue = DibPixel(dib, 1, 0);
  // A full 5-bit field of 31 becomes 248 by a plain shift and 255 when its high bits are repeated;
  // the bound admits both.
  EXPECT_GE(red.r, 248);
  EXPECT_EQ(red.g + red.b, 0);
  EXPECT_GE(blue.b, 248);
  EXPECT_EQ(blue.r + blue.g, 0);
  // The same header claiming 100 rows, and one whose colour table runs
  // past the block: allocated, left undrawn, nothing read past the end.
  std::vector<uint8_t> tall = packed;
  // 100 rows of four bytes need 400, but only four follow the header. The size is still taken
  // over, and the pixels read as black.
  PutLe32(tall.data() + 8, 100);
  EXPECT_EQ(DIBToIKDib(tall.data(), static_cast<int64_t>(tall.size()), &dib), 16);
  EXPECT_EQ(dib.Height(), 100);
  EXPECT_EQ(DibPixel(dib, 0, 99), (TRGB{0, 0, 0}));
  std::vector<uint8_t> table = packed;
  PutLe16(table.data() + 14, 8);
  // Offset 32 holds the number of colours in use: 200 entries of four bytes are 800 bytes, far
  // past the end of the block.
  PutLe32(table.data() + 32, 200);
  EXPECT_EQ(DIBToIKDib(table.data(), static_cast<int64_t>(table.size()), &dib), 8);
  EXPECT_EQ(DibPixel(dib, 0, 0), (TRGB{0, 0, 0}));
  // No header: nothing.
  EXPECT_EQ(DIBToIKDib(packed.data(), 39, &dib), 0);
  // A null handle is answered with 0, the same result as a block one byte too short for its
  // header.
  EXPECT_EQ(DIBHandleToIKDib(nullptr, &dib), 0);
}

}  // namespace
}  // namespace imaging
