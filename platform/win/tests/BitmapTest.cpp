#include "platform/win/Bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/Blit.h"
#include "platform/win/Dc.h"
#include "platform/win/PenBrush.h"
#include "platform/win/Shapes.h"
#include "platform/win/tests/GdiTestUtil.h"

namespace {

using namespace win;

struct Info {
  BITMAPINFOHEADER h;
  RGBQUAD colors[256];
};

Info MakeInfo(int w, int h, int bits) {
  Info info{};
  info.h.biWidth = w;
  info.h.biHeight = h;
  info.h.biBitCount = static_cast<WORD>(bits);
  return info;
}

// Bottom-up sections put the picture's top row last in memory; drawing
// through the DC and writing the bits directly meet in the same pixels.
TEST(DibSection, RowOrderAndDirectWrites) {
  for (int height : {3, -3}) {
    Info info = MakeInfo(2, height, 32);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    auto* px = static_cast<uint32_t*>(bits);
    EXPECT_EQ(px[0], 0u);  // zeroed
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bmp);
    SetPixel(dc, 1, 0, RGB(255, 0, 0));
    const int topRow = height > 0 ? 2 : 0;
    EXPECT_EQ(px[topRow * 2 + 1], 0x00FF0000u) << height;
    px[(height > 0 ? 0 : 2) * 2] = 0x000000FF;  // bottom-left, written directly
    EXPECT_EQ(GetPixel(dc, 0, 2), RGB(0, 0, 255)) << height;
    DIBSECTION ds;
    ASSERT_EQ(GetObject(bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
    EXPECT_EQ(ds.dsBmih.biHeight, height);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
}

// Palette and packed depths keep the caller's bits and the drawing in step.
// The kernel's flags of the mapping holding `p`, as /proc/self/smaps
// lists them ("" when no mapping holds it).
std::string MappingFlags(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2)
      inside = at >= from && at < to;
    else if (inside && line.rfind("VmFlags:", 0) == 0)
      return line;
  }
  return {};
}

// A photo's section (a frame grabber's, tens of megabytes) is copied into
// as soon as it is made: it asks for large pages, so that first copy takes
// a few hundred faults rather than thousands, and it still reads as zeros.
TEST(DibSection, APhotosSectionIsMadeOfLargePagesAndReadsAsZeros) {
  Info info = MakeInfo(4000, 3000, 32);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  ASSERT_NE(bits, nullptr);
  const auto* words = static_cast<const uint32_t*>(bits);
  const size_t count = size_t{4000} * 3000;
  for (size_t i : {size_t{0}, count / 2, count - 1}) EXPECT_EQ(words[i], 0u) << i;
  const std::string flags = MappingFlags(words + count / 2);
  ASSERT_FALSE(flags.empty());
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
  DeleteObject(bmp);
}

TEST(DibSection, LowDepthsDrawThroughTheirFormat) {
  struct Case {
    int bits;
    std::vector<uint8_t> expectTopRow;  // after drawing pixel 1 of the top row in palette colour 1
  } cases[] = {{1, {0x40, 0, 0, 0}},
               {4, {0x01, 0, 0, 0}},
               {8, {0, 1, 0, 0}},
               {16, {0, 0, 0x1F, 0, 0, 0, 0, 0}},
               {24, {0, 0, 0, 0xFF, 0, 0, 0, 0}}};
  for (const auto& c : cases) {
    Info info = MakeInfo(3, -2, c.bits);
    info.colors[0] = {0, 0, 0, 0};
    info.colors[1] = {255, 0, 0, 0};  // blue
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr) << c.bits;
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bmp);
    SetPixel(dc, 1, 0, RGB(0, 0, 255));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + c.expectTopRow.size()),
              c.expectTopRow)
        << c.bits;
    // Bits written by the caller show through the next call.
    std::memcpy(static_cast<uint8_t*>(bits) + DibStride(3, c.bits), c.expectTopRow.data(), c.expectTopRow.size());
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 255)) << c.bits;
    DeleteDC(dc);
    DeleteObject(bmp);
  }
}

// Drawing converts only the rows it touches: the caller's writes to other
// rows between calls survive, and rows drawn on read the latest bits.
TEST(DibSection, DrawingKeepsTheCallersOtherRows) {
  Info info = MakeInfo(4, -4, 24);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bmp);
  auto* b = static_cast<uint8_t*>(bits);
  const size_t stride = DibStride(4, 24);
  SetPixel(dc, 0, 0, RGB(1, 2, 3));
  b[stride * 3] = 0x77;          // row 3, pixel 0, blue
  b[stride * 0 + 3 + 1] = 0x55;  // row 0, pixel 1, green: next to the drawn pixel
  SetPixel(dc, 2, 0, RGB(4, 5, 6));
  EXPECT_EQ(b[stride * 3], 0x77);
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0x55, 0));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(1, 2, 3));
  const RECT all{0, 0, 4, 4};
  InvertRect(dc, &all);
  EXPECT_EQ(b[stride * 3], 0x88);
  DeleteDC(dc);
  DeleteObject(bmp);
}

// Drawing converts only the columns it touches: the caller's writes beside
// a drawn cell in the same rows survive the drawing, whatever call drew
// it, and a later call reaching over them reads them as written.
TEST(DibSection, DrawingKeepsTheCallersOtherColumns) {
  struct Case {
    const char* name;
    std::function<void(HDC)> draw;  // draws into columns 2 and 3 of rows 1 and 2
  };
  const Case cases[] = {
      {"FillRect",
       [](HDC dc) {
         const RECT r{2, 1, 4, 3};
         HBRUSH brush = CreateSolidBrush(RGB(9, 8, 7));
         FillRect(dc, &r, brush);
         DeleteObject(brush);
       }},
      {"SetPixel",
       [](HDC dc) {
         for (int y = 1; y < 3; ++y)
           for (int x = 2; x < 4; ++x) SetPixel(dc, x, y, RGB(9, 8, 7));
       }},
      {"BitBlt from itself",
       [](HDC dc) {
         SetPixel(dc, 2, 0, RGB(9, 8, 7));
         SetPixel(dc, 3, 0, RGB(9, 8, 7));
         BitBlt(dc, 2, 1, 2, 1, dc, 2, 0, SRCCOPY);
         BitBlt(dc, 2, 2, 2, 1, dc, 2, 0, SRCCOPY);
       }},
  };
  for (int bits : {8, 16, 24}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bits) + " bits");
      Info info = MakeInfo(6, -3, bits);
      for (int i = 0; i < 256; ++i)
        info.colors[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
      info.colors[200] = {7, 8, 9, 0};
      if (bits == 16) info.h.biCompression = BI_RGB;
      void* raw = nullptr;
      HBITMAP bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &raw, nullptr, 0);
      ASSERT_NE(bmp, nullptr);
      HDC dc = CreateCompatibleDC(nullptr);
      SelectObject(dc, bmp);
      auto* b = static_cast<uint8_t*>(raw);
      const size_t stride = DibStride(6, bits), px = static_cast<size_t>(bits / 8);
      // A first call reads the middle of row 1, then the caller writes
      // pixels 0 and 5 of rows 1 and 2 directly.
      SetPixel(dc, 2, 1, RGB(0, 0, 0));
      for (size_t row : {size_t{1}, size_t{2}})
        for (size_t x : {size_t{0}, size_t{5}}) std::memset(b + stride * row + px * x, 0x42, px);
      c.draw(dc);
      for (size_t row : {size_t{1}, size_t{2}})
        for (size_t x : {size_t{0}, size_t{5}})
          for (size_t k = 0; k < px; ++k) EXPECT_EQ(b[stride * row + px * x + k], 0x42) << row << " " << x;
      const COLORREF written = GetPixel(dc, 5, 2);
      EXPECT_NE(written, RGB(0, 0, 0));
      EXPECT_EQ(GetPixel(dc, 2, 2), bits == 8 ? RGB(9, 8, 7) : RGB(9, 8, 7) & (bits == 16 ? 0xF8F8F8 : 0xFFFFFF));
      // A line over the whole row reads the caller's pixels and keeps them.
      HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
      HGDIOBJ old = SelectObject(dc, pen);
      SetROP2(dc, R2_MASKPEN);
      MoveToEx(dc, 0, 2, nullptr);
      LineTo(dc, 6, 2);
      SelectObject(dc, old);
      DeleteObject(pen);
      EXPECT_EQ(GetPixel(dc, 5, 2), written);
      for (size_t k = 0; k < px; ++k) EXPECT_EQ(b[stride * 2 + px * 5 + k], 0x42);
      DeleteDC(dc);
      DeleteObject(bmp);
    }
  }
}

// A solid fill takes no pixels in from the bits under it, but the columns
// a clip leaves between two of its runs on a row do come in: they are
// written back with the rest of the row.
TEST(DibSection, AFillAroundAHoleKeepsTheCallersPixelsInIt) {
  for (int bits : {8, 16, 24}) {
    SCOPED_TRACE(bits);
    Info info = MakeInfo(8, -2, bits);
    for (int i = 0; i < 256; ++i)
      info.colors[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    void* raw = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &raw, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bmp);
    auto* b = static_cast<uint8_t*>(raw);
    const size_t stride = DibStride(8, bits), px = static_cast<size_t>(bits / 8);
    std::memset(b, 0x42, stride * 2);
    ExcludeClipRect(dc, 3, 0, 5, 2);
    const RECT all{0, 0, 8, 2};
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    for (size_t row = 0; row < 2; ++row)
      for (size_t x = 0; x < 8; ++x)
        for (size_t k = 0; k < px; ++k)
          EXPECT_EQ(b[stride * row + px * x + k] == 0x42, x == 3 || x == 4) << row << " " << x << " " << k;
    DeleteDC(dc);
    DeleteObject(bmp);
  }
}

TEST(DibTransfers, GetAndSetDIBitsRoundTripAtEveryDepth) {
  gditest::Canvas canvas(5, 3);
  const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), 0, RGB(255, 255, 255)};
  for (int x = 0; x < 5; ++x) SetPixel(canvas.dc(), x, 1, colours[x]);
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    Info info = MakeInfo(5, 3, bits);
    info.h.biSize = 40;
    std::vector<uint8_t> buffer(DibStride(5, bits) * 3);
    ASSERT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 3, buffer.data(), reinterpret_cast<BITMAPINFO*>(&info),
                        DIB_RGB_COLORS),
              3)
        << bits;
    HBITMAP copy = CreateCompatibleBitmap(canvas.dc(), 5, 3);
    ASSERT_EQ(SetDIBits(canvas.dc(), copy, 0, 3, buffer.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
              3);
    HDC dc = CreateCompatibleDC(canvas.dc());
    SelectObject(dc, copy);
    for (int x = 0; x < 5; ++x) {
      const COLORREF got = GetPixel(dc, x, 1);
      if (bits >= 16) {
        EXPECT_EQ(got, colours[x]) << bits << " x=" << x;
      } else {
        // Palettes made by GetDIBits are grey ramps; black and white survive.
        if (colours[x] == 0 || colours[x] == RGB(255, 255, 255)) {
          EXPECT_EQ(got, colours[x]) << bits;
        }
      }
    }
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    DeleteDC(dc);
    DeleteObject(copy);
  }
  // A null buffer with biBitCount 0 describes the bitmap.
  Info query{};
  query.h.biSize = 40;
  EXPECT_EQ(
      GetDIBits(canvas.dc(), canvas.bitmap(), 0, 0, nullptr, reinterpret_cast<BITMAPINFO*>(&query), DIB_RGB_COLORS), 1);
  EXPECT_EQ(query.h.biWidth, 5);
  EXPECT_EQ(query.h.biHeight, -3);  // the section is top-down
  EXPECT_EQ(query.h.biBitCount, 32);
  EXPECT_EQ(query.h.biSizeImage, 60u);
}

TEST(DibTransfers, BottomUpScanLinesCountFromTheBottom) {
  gditest::Canvas canvas(1, 4);
  for (int y = 0; y < 4; ++y) SetPixel(canvas.dc(), 0, y, RGB(static_cast<BYTE>(y * 10), 0, 0));
  Info info = MakeInfo(1, 4, 32);
  uint32_t rows[2] = {};
  ASSERT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 1, 2, rows, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
            2);
  // Scan 1 is the second row from the bottom (picture row 2).
  EXPECT_EQ(rows[0], 0x00140000u);
  EXPECT_EQ(rows[1], 0x000A0000u);
}

TEST(MonoBitmaps, CreateBitmapUsesWordAlignedRowsAndOneIsWhite) {
  const uint8_t bits[] = {0xA0, 0x00, 0x50, 0x00};  // 2 rows of 16 bits
  HBITMAP mono = CreateBitmap(4, 2, 1, 1, bits);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, mono);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 1, 0), 0u);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));
  // Drawing a colour on a monochrome bitmap picks the nearer of black and white.
  SetPixel(dc, 1, 0, RGB(200, 200, 200));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 255, 255));
  SetPixel(dc, 0, 0, RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 0, 0), 0u);
  uint8_t back[4] = {};
  EXPECT_EQ(GetBitmapBits(mono, 4, back), 4);
  EXPECT_EQ(back[0], 0x60);  // 0110: pixel 0 now black, pixel 1 white
  EXPECT_EQ(back[2], 0x50);
  DeleteDC(dc);
  DeleteObject(mono);
}

TEST(Bitmaps, RejectsBadArgumentsAndStaleHandles) {
  EXPECT_EQ(CreateBitmap(-1, 2, 1, 32, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(2, 2, 2, 1, nullptr), nullptr);
  Info bad = MakeInfo(2, 2, 7);
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bad), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  HBITMAP b = CreateBitmap(2, 2, 1, 32, nullptr);
  DeleteObject(b);
  BITMAP bm;
  EXPECT_EQ(GetObject(b, sizeof bm, &bm), 0);
  EXPECT_EQ(GetObjectType(b), 0u);
}

}  // namespace
