// The raw pixel reader against ImageMagick's bare rows (interleaved and
// planar, RGB, BGR, CMYK, 16 bits), and the metafile probes against
// hand-made headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imaging/core/bmpfilt.h"
#include "imaging/core/imgkitioRegistry.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/tests/IkFormatTestIO.h"
#include "imaging/core/tests/IkTestFolder.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

const std::string RawPixelData = std::string(VORIX_TEST_DATA) + "/j2kraw/";

// Loads `bytes` as raw pixels into a buffer of the given size and format.
bool LoadRaw(TImgKitIO& io, TIKBitmap& b, const std::string& bytes, int32_t w, int32_t h, TIKPixelFormat format) {
  b.Allocate(w, h, format);
  b.Fill(0);
  io.AttachIKBitmap(&b);
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  io.LoadFromStreamFormat(s, ioRawPixels);
  return !io.Aborting;
}

TEST(RawPixelReader, ReadsImageMagicksRowsAndPlanes) {
  struct Case {
    const char* file;
    TIKPixelFormat format;
    bool planar, blueFirst;
  };
  const Case cases[] = {
      {"im.rgb", ikRGB24, false, false},       {"im.bgr", ikRGB24, false, true},
      {"im-planar.rgb", ikRGB24, true, false}, {"im-planar.bgr", ikRGB24, true, true},
      {"im16.rgb", ikRGB48, false, false},     {"im16-planar.rgb", ikRGB48, true, false},
  };
  const RgbaImage ref = ReadPnm(RawPixelData + "ref-rgb.ppm");
  ASSERT_EQ(ref.width, 16);
  TImgKitIO io(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    io.Params().RawPlanar = c.planar;
    io.Params().RawBlueFirst = c.blueFirst;
    TIKBitmap b;
    ASSERT_TRUE(LoadRaw(io, b, ReadAll(RawPixelData + c.file), 16, 12, c.format));
    EXPECT_EQ(b.PixelFormat(), c.format);
    if (c.format == ikRGB48) {
      // ImageMagick's 16-bit samples are the 8-bit ones times 257.
      for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) {
          const auto* px = static_cast<const uint16_t*>(b.ScanLine(y)) + 3 * x;
          for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(px[ch], ref.At(x, y)[ch] * 257) << x << "," << y << "," << ch;
        }
      continue;
    }
    EXPECT_EQ(MaxColorDifference(b, ref), 0);
  }
}

TEST(RawPixelReader, CmykPlanesLandInTheirChannels) {
  // The planar file read into a CMYK buffer holds, byte for byte, what the
  // interleaved file holds.
  TImgKitIO io(nullptr);
  TIKBitmap planar, interleaved;
  io.Params().RawPlanar = true;
  ASSERT_TRUE(LoadRaw(io, planar, ReadAll(RawPixelData + "im-planar.cmyk"), 16, 12, ikCMYK));
  io.Params().RawPlanar = false;
  const std::string rows = ReadAll(RawPixelData + "im.cmyk");
  ASSERT_TRUE(LoadRaw(io, interleaved, rows, 16, 12, ikCMYK));
  for (int32_t y = 0; y < 12; ++y) {
    ASSERT_EQ(std::memcmp(planar.ScanLine(y), interleaved.ScanLine(y), 16 * 4), 0) << y;
    ASSERT_EQ(std::memcmp(interleaved.ScanLine(y), rows.data() + y * 64, 64), 0) << y;
  }
}

TEST(RawPixelReader, HeaderRowAlignmentAndChannelOrder) {
  struct Case {
    int32_t align, header;
    bool blueFirst;
    int32_t rowBytes;
  };
  // A 3-pixel row of 9 bytes takes 12 at an alignment of 32 bits.
  const Case cases[] = {{8, 0, false, 9}, {32, 0, false, 12}, {32, 100, true, 12}, {16, 7, false, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.align << " " << c.header);
    std::string bytes(static_cast<size_t>(c.header), '\xEE');
    for (int32_t y = 0; y < 2; ++y) {
      std::string row(static_cast<size_t>(c.rowBytes), '\xAA');
      for (int32_t i = 0; i < 9; ++i) row[static_cast<size_t>(i)] = static_cast<char>(1 + i + 10 * y);
      bytes += row;
    }
    TImgKitIO io(nullptr);
    io.Params().RawRowAlign = c.align;
    io.Params().RawHeaderSize = c.header;
    io.Params().RawBlueFirst = c.blueFirst;
    TIKBitmap b;
    ASSERT_TRUE(LoadRaw(io, b, bytes, 3, 2, ikRGB24));
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        const TRGB px = b.GetPixelRGB(x, y);
        const int first = 1 + 3 * x + 10 * y;
        EXPECT_EQ(px.r, c.blueFirst ? first + 2 : first);
        EXPECT_EQ(px.g, first + 1);
        EXPECT_EQ(px.b, c.blueFirst ? first : first + 2);
      }
  }
  // Rows of no whole byte describe nothing.
  TImgKitIO io(nullptr);
  io.Params().RawRowAlign = 4;
  TIKBitmap b;
  EXPECT_FALSE(LoadRaw(io, b, std::string(100, 'x'), 3, 2, ikRGB24));
}

TEST(RawPixelReader, PlanarIsIgnoredForGrayAndAShortStreamKeepsTheRest) {
  TImgKitIO io(nullptr);
  io.Params().RawPlanar = true;
  TIKBitmap b;
  ASSERT_TRUE(LoadRaw(io, b, "\x10\x20\x30\x40\x50", 4, 2, ikGray8));
  const auto* row0 = static_cast<const uint8_t*>(b.ScanLine(0));
  const auto* row1 = static_cast<const uint8_t*>(b.ScanLine(1));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(row0), 4), "\x10\x20\x30\x40");
  EXPECT_EQ(row1[0], 0x50);
  EXPECT_EQ(row1[1], 0);
}

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16)); }

TEST(MetafileProbes, PlaceableAndStandardHeadersAndEnhancedSignature) {
  // type, header words, version, size, objects, largest record, parameters
  auto standard = [](uint16_t type) {
    return Le16(type) + Le16(9) + Le16(0x300) + Le32(100) + Le16(2) + Le32(20) + Le16(0) + std::string(20, '\0');
  };
  const std::string placeable = Le32(0x9AC6CDD7) + std::string(18, '\x01');
  std::string emf = Le32(1) + std::string(36, '\0') + " EMF" + std::string(60, '\0');
  struct Case {
    std::string bytes;
    bool wmf, emf;
  };
  const Case cases[] = {
      {standard(1), true, false},
      {placeable + standard(1), true, false},
      // A metafile on disk (type 2) is not one we read.
      {standard(2), false, false},
      {placeable + standard(2), false, false},
      {emf, false, true},
      {Le32(2) + emf.substr(4), false, false},
      // Too short for the header: no metafile.
      {standard(1).substr(0, 10), false, false},
      {emf.substr(0, 42), false, false},
  };
  for (const Case& c : cases) {
    TIKMemStream s(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(ProbeWmf(s), c.wmf);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(ProbeEmf(s), c.emf);
    EXPECT_EQ(s.Position(), 0);
  }
  // The detection names them.
  const std::string wmf = placeable + standard(1);
  TIKMemStream w(wmf.data(), static_cast<int64_t>(wmf.size()));
  EXPECT_EQ(DetectStreamFormat(w), ioWMF);
  TIKMemStream e(emf.data(), static_cast<int64_t>(emf.size()));
  EXPECT_EQ(DetectStreamFormat(e), ioEMF);
}

}  // namespace
