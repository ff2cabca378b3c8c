// The TIFF filter with its CCITT and LZW codecs against libtiff's tools,
// ImageMagick, netpbm and Pillow: their files in every coding, byte order
// and layout read to the pixels of their sources; our files pass tiffinfo,
// decode in libtiff and Pillow to what we wrote, and carry the EXIF tags
// exiftool reads; files that lie about their sizes, counts and links are
// refused without reading beyond them.
#include "imaging/core/tiffilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkPixelTestSupport.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "imaging/core/tifccitt.h"
#include "imaging/core/tiffiltDir.h"
#include "imaging/core/tiflzw.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Streams.h"
#include "tests/support/ToolCheck.h"

namespace imaging {
namespace {

using namespace testing;

const std::string TiffData = std::string(VORIX_TEST_DATA) + "/tiff/";

struct TiffRead {
  bool aborted = false;
  int32_t pages = 0;
  std::unique_ptr<TIKMask> mask;
};

TiffRead ReadTiffBytes(const std::vector<uint8_t>& bytes, TIKBitmap& b, TIOParamsVals& p, bool paramsOnly = false) {
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  TiffRead r;
  ReadTiffStream(&b, s, r.pages, false, false, true, r.mask, paramsOnly, pr, &p);
  r.aborted = abort;
  return r;
}

std::vector<uint8_t> WriteTiffBytes(TIKBitmap* b, TIOParamsVals& p, bool* aborted = nullptr) {
  rtl::TMemoryStream s;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  WriteTiffStream(s, false, b, pr, p);
  if (aborted) *aborted = abort;
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// The first directory of a little-endian file we wrote.
struct Dir {
  std::vector<uint8_t> bytes;
  rtl::TMemoryStream s;
  TTiffDirectory d;
  explicit Dir(const std::vector<uint8_t>& b) : bytes(b) {
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    bool little = true;
    uint16_t id = 0;
    uint32_t first = 0;
    ReadTiffHeader(s, little, id, first);
    d = TTiffDirectory(&s, little, 0);
    d.Load(first);
  }
};

class TiffFilter : public TempFolderTest {
protected:
  std::string Path(const std::string& n) const { return folder_ + n; }
  // What libtiff decodes (through ImageMagick) of a file, as 8-bit RGB.
  RgbaImage LibtiffPixels(const std::string& tif) {
    const std::string out = Path("oracle.ppm");
    EXPECT_TRUE(RunTool("convert " + tif + "[0] -depth 8 ppm:" + out));
    return ReadPnm(out);
  }
};

// ---------------------------------------------------------------------------
// files of other tools

struct Fixture {
  const char* file;
  const char* expected;
  int tolerance;  // largest channel difference
};

TEST_F(TiffFilter, FilesOfOtherToolsReadToTheirSourcePixels) {
  const Fixture cases[] = {
      {"rgb-none.tif", "rgb.ppm", 0},       {"rgb-lzw.tif", "rgb.ppm", 0},
      {"rgb-lzw-2.tif", "rgb.ppm", 0},      {"rgb-packbits.tif", "rgb.ppm", 0},
      {"rgb-msb.tif", "rgb.ppm", 0},        {"rgb-msb-lzw2.tif", "rgb.ppm", 0},
      {"rgb-strips5.tif", "rgb.ppm", 0},    {"rgb-tiles-lzw.tif", "rgb.ppm", 0},
      {"rgb-msb-tiles.tif", "rgb.ppm", 0},  {"rgb-planar.tif", "rgb.ppm", 0},
      {"rgb-planar-lzw.tif", "rgb.ppm", 0}, {"rgb-im-msb-lzw.tif", "rgb.ppm", 0},
      {"rgb-pil-lzw.tif", "rgb.ppm", 0},    {"rgb-pil-packbits.tif", "rgb.ppm", 0},
      {"rgb16.tif", "rgb.ppm", 0},          {"rgb16-lzw2.tif", "rgb.ppm", 0},
      {"rgb-jpeg.tif", "rgb-jpeg.ppm", 40}, {"gray8.tif", "gray.pgm", 0},
      {"gray8-lzw2.tif", "gray.pgm", 0},    {"gray8-pnm.tif", "gray.pgm", 0},
      {"gray8-wiz.tif", "gray.pgm", 0},     {"gray16.tif", "gray.pgm", 0},
      {"gray16-lzw2.tif", "gray.pgm", 0},   {"gray16-msb-lzw2.tif", "gray.pgm", 0},
      {"gray4.tif", "gray4.pgm", 0},        {"pal8.tif", "pal8.ppm", 1},
      {"pal2.tif", "pal2.ppm", 0},          {"pal2-packbits.tif", "pal2.ppm", 0},
      {"cmyk.tif", "cmyk.ppm", 3},          {"bw-none.tif", "bw.pgm", 0},
      {"bw-g3-1d.tif", "bw.pgm", 0},        {"bw-g3-2d.tif", "bw.pgm", 0},
      {"bw-g4.tif", "bw.pgm", 0},           {"bw-packbits.tif", "bw.pgm", 0},
      {"bw-lzw.tif", "bw.pgm", 0},          {"bw-g4-lsb.tif", "bw.pgm", 0},
      {"bw-g3-2d-lsb.tif", "bw.pgm", 0},    {"bw-g3-1d-strips.tif", "bw.pgm", 0},
      {"bw-msb-g4.tif", "bw.pgm", 0},       {"bw-im-g4.tif", "bw.pgm", 0},
      {"bw-im-fax.tif", "bw.pgm", 0},       {"bw-pil-g4.tif", "bw.pgm", 0},
      {"bw-pil-g3.tif", "bw.pgm", 0},       {"bw-pnm-g3.tif", "bw.pgm", 0},
  };
  for (const Fixture& c : cases) {
    SCOPED_TRACE(c.file);
    TIKBitmap b;
    TIOParamsVals p;
    const TiffRead r = ReadTiffBytes(FileBytes(TiffData + c.file), b, p);
    EXPECT_FALSE(r.aborted);
    const RgbaImage want = ReadPnm(TiffData + c.expected);
    ASSERT_GT(want.width, 0);
    const int diff = MaxColorDifference(b, want);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, c.tolerance);
    if (c.tolerance > 3) {
      EXPECT_LT(MeanColorDifference(b, want), 3.0);
    }
  }
}

TEST_F(TiffFilter, NativeLayoutsKeepTheFilesSamples) {
  struct Case {
    const char* file;
    TIKPixelFormat format;
  } cases[] = {{"gray8.tif", ikGray8}, {"gray16.tif", ikGray16}, {"pal8.tif", ikPalette8}, {"rgb16.tif", ikRGB48},
               {"cmyk.tif", ikCMYK},   {"bw-g4.tif", ikMono1},   {"gray4.tif", ikRGB24},   {"rgb-lzw-2.tif", ikRGB24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TIKBitmap b;
    TIOParamsVals p;
    p.NativePixelFormat = true;
    EXPECT_FALSE(ReadTiffBytes(FileBytes(TiffData + c.file), b, p).aborted);
    EXPECT_EQ(b.PixelFormat(), c.format);
  }
  // 16-bit gray keeps its low byte too, also through the predictor's
  // 16-bit sums in either byte order.
  const RgbaImage gray = ReadPnm(TiffData + "gray.pgm");
  for (const char* file : {"gray16.tif", "gray16-lzw2.tif", "gray16-msb-lzw2.tif"}) {
    SCOPED_TRACE(file);
    TIKBitmap b;
    TIOParamsVals p;
    p.NativePixelFormat = true;
    ReadTiffBytes(FileBytes(TiffData + file), b, p);
    int wrong = 0;
    for (int32_t y = 0; y < gray.height; ++y)
      for (int32_t x = 0; x < gray.width; ++x) wrong += b.GetPixelWord(x, y) != gray.At(x, y)[0] * 257;
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(TiffFilter, AlphaSamplesBecomeTheMask) {
  TIKBitmap b;
  TIOParamsVals p;
  TiffRead r = ReadTiffBytes(FileBytes(TiffData + "rgba.tif"), b, p);
  ASSERT_FALSE(r.aborted);
  ASSERT_TRUE(r.mask);
  const RgbaImage alpha = ReadPnm(TiffData + "rgba-alpha.pgm");
  for (int32_t y = 0; y < alpha.height; y += 5)
    for (int32_t x = 0; x < alpha.width; x += 3) EXPECT_EQ(r.mask->ScanLine(y)[x], alpha.At(x, y)[0]) << x << "," << y;
  EXPECT_EQ(MaxColorDifference(b, ReadPnm(TiffData + "rgb.ppm")), 0);
}

TEST_F(TiffFilter, PagesAreCountedAndChosenByIndex) {
  const std::vector<uint8_t> bytes = FileBytes(TiffData + "pages3.tif");
  const char* expected[] = {"gray.pgm", "rgb.ppm", "bw.pgm"};
  for (int32_t i = 0; i < 3; ++i) {
    TIKBitmap b;
    TIOParamsVals p;
    p.TiffImageIndex = i;
    const TiffRead r = ReadTiffBytes(bytes, b, p);
    EXPECT_EQ(r.pages, 3);
    EXPECT_EQ(p.TiffImageCount, 3);
    EXPECT_EQ(MaxColorDifference(b, ReadPnm(TiffData + expected[i])), 0)
        << i << " " << b.Width() << "x" << b.Height() << " " << r.aborted;
  }
  TIKBitmap b;
  TIOParamsVals p;
  p.TiffImageIndex = 3;
  const TiffRead r = ReadTiffBytes(bytes, b, p);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_FALSE(r.aborted);
}

TEST_F(TiffFilter, ACodingThePartDoesNotReadIsAFailedLoad) {
  TIKBitmap b;
  TIOParamsVals p;
  EXPECT_TRUE(ReadTiffBytes(FileBytes(TiffData + "rgb-deflate.tif"), b, p).aborted);
}

// What the README owns up to, with ImageMagick's files: Deflate, which it
// keeps when it converts a PNG, and 2-bit gray.
TEST_F(TiffFilter, DeflateAndTwoBitGrayPagesAreNotRead) {
  ASSERT_TRUE(RunTool("convert -size 40x30 gradient:red-blue " + Path("src.png") + " && convert " + Path("src.png") +
                      " " + Path("from-png.tif") + " && convert -size 40x30 gradient:white-black -colorspace gray" +
                      " -depth 2 " + Path("gray2.tif")));
  ASSERT_TRUE(RunTool("tiffinfo " + Path("from-png.tif") + " | grep -q AdobeDeflate"));
  ASSERT_TRUE(RunTool("tiffinfo " + Path("gray2.tif") + " | grep -q 'Bits/Sample: 2'"));
  for (const char* file : {"from-png.tif", "gray2.tif"}) {
    SCOPED_TRACE(file);
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(ReadTiffBytes(FileBytes(Path(file)), b, p).aborted);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(LibtiffPixels(Path(file)).width, 40) << "libtiff does not read it either";
  }
}

TEST_F(TiffFilter, ResolutionInCentimetresBecomesDotsPerInch) {
  const std::string tif = Path("cm.tif");
  ASSERT_TRUE(RunTool("convert " + TiffData + "rgb.ppm -units PixelsPerCentimeter -density 118 -compress none " + tif));
  TIKBitmap b;
  TIOParamsVals p;
  ReadTiffBytes(FileBytes(tif), b, p, true);
  EXPECT_EQ(p.DpiX(), 299);
  EXPECT_EQ(p.DpiY(), 299);
  EXPECT_TRUE(b.IsEmpty());
}

// ---------------------------------------------------------------------------
// our files in other tools

// A page of unequal resolutions (a fax's fine mode is 204 x 196, its
// normal mode 204 x 98): libtiff reads each direction where it was meant.
TEST_F(TiffFilter, WrittenResolutionsKeepTheirDirections) {
  VORIX_NEED_TOOL(::testtools::OnPath("tiffinfo"), "libtiff-tools");
  TIKBitmap src;
  TIOParamsVals sp;
  ReadTiffBytes(FileBytes(TiffData + "rgb-none.tif"), src, sp);
  for (auto [x, y] : {std::pair{204, 98}, std::pair{72, 300}}) {
    TIOParamsVals p;
    p.SetDpiX(x);
    p.SetDpiY(y);
    const std::string tif = Path("res.tif");
    WriteBytes(tif, WriteTiffBytes(&src, p));
    const std::string info = RunCommand("tiffinfo " + tif + " 2>&1");
    const std::string want = "Resolution: " + std::to_string(x) + ", " + std::to_string(y) + " pixels/inch";
    EXPECT_NE(info.find(want), std::string::npos) << info;
    TIKBitmap b;
    TIOParamsVals back;
    ReadTiffBytes(FileBytes(tif), b, back, true);
    EXPECT_EQ(back.DpiX(), x);
    EXPECT_EQ(back.DpiY(), y);
  }
}

TEST_F(TiffFilter, WrittenFilesPassTiffinfoAndDecodeInLibtiffAndPillow) {
  TIKBitmap src;
  TIOParamsVals sp;
  ReadTiffBytes(FileBytes(TiffData + "rgb-none.tif"), src, sp);
  TIKBitmap bw;
  ReadTiffBytes(FileBytes(TiffData + "bw-none.tif"), bw, sp);
  struct Case {
    const char* name;
    uint8_t compression;
    bool bilevel;
    int32_t tiffCode;
  } cases[] = {{"none", 0, false, 1},          {"lzw", 5, false, 5},  {"packbits", 8, false, 32773},
               {"bw-none", 0, true, 1},        {"bw-mh", 1, true, 2}, {"bw-g3", 2, true, 3},
               {"bw-g3-2d", 3, true, 3},       {"bw-g4", 4, true, 4}, {"bw-lzw", 5, true, 5},
               {"bw-packbits", 8, true, 32773}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p;
    p.TiffCompression = c.compression;
    if (c.bilevel) p.BitsPerSample = 1, p.SamplesPerPixel = 1;
    TIKBitmap& image = c.bilevel ? bw : src;
    const std::vector<uint8_t> bytes = WriteTiffBytes(&image, p);
    Dir dir(bytes);
    EXPECT_EQ(dir.d.GetInteger(259, 0), c.tiffCode);
    const std::string tif = Path(std::string(c.name) + ".tif");
    WriteBytes(tif, bytes);
    // tiffinfo -D reads every strip; any complaint goes to stderr.
    EXPECT_TRUE(RunTool("tiffinfo -D " + tif + " >/dev/null 2>" + Path("err.txt")));
    EXPECT_EQ(ReadAll(Path("err.txt")), "");
    EXPECT_EQ(MaxColorDifference(image, LibtiffPixels(tif)), 0);
    // libtiff's own uncompressed re-encode holds the same samples.
    ASSERT_TRUE(RunTool("tiffcp -c none " + tif + " " + Path("twin.tif")));
    if (c.tiffCode != 1) {
      EXPECT_TRUE(RunTool("tiffcmp -t " + tif + " " + Path("twin.tif") + " >/dev/null"));
    }
    const std::vector<uint8_t> pil = PillowBytes(tif, "im.convert('RGB').tobytes()", Path("pil.bin"));
    ASSERT_EQ(pil.size(), static_cast<size_t>(image.Width()) * image.Height() * 3);
    int worst = 0;
    for (int32_t y = 0; y < image.Height(); ++y)
      for (int32_t x = 0; x < image.Width(); ++x) {
        const TRGB px = image.GetPixelRGB(x, y);
        const uint8_t* q = &pil[(static_cast<size_t>(y) * image.Width() + x) * 3];
        worst = std::max({worst, std::abs(px.r - q[0]), std::abs(px.g - q[1]), std::abs(px.b - q[2])});
      }
    EXPECT_EQ(worst, 0);
    // And back through our reader.
    TIKBitmap back;
    TIOParamsVals bp;
    EXPECT_FALSE(ReadTiffBytes(bytes, back, bp).aborted);
    EXPECT_EQ(MaxColorDifference(back, ToRgba(image)), 0);
  }
}

TEST_F(TiffFilter, JpegPagesReadInLibtiffAndBack) {
  TIKBitmap src;
  TIOParamsVals sp;
  ReadTiffBytes(FileBytes(TiffData + "rgb-none.tif"), src, sp);
  // Colour spaces RGB, gray, YCbCr and CMYK (photometric separated with
  // four samples of ink), each with the photometric it asks for.
  for (uint8_t space : {0, 1, 2, 3}) {
    SCOPED_TRACE(space);
    TIOParamsVals p;
    p.TiffCompression = 7;
    p.TiffJpegQuality = 95;
    p.TiffJpegColorSpace = space;
    const std::vector<uint8_t> bytes = WriteTiffBytes(&src, p);
    EXPECT_EQ(p.TiffCompression, 7);
    Dir dir(bytes);
    EXPECT_EQ(dir.d.GetInteger(259, -1), 7);
    EXPECT_EQ(dir.d.GetInteger(262, -1), (std::array<int, 4>{2, 1, 6, 5}[space]));
    EXPECT_EQ(dir.d.GetInteger(277, -1), space == 1 ? 1 : space == 3 ? 4 : 3);
    const std::string tif = Path("jpeg.tif");
    WriteBytes(tif, bytes);
    EXPECT_TRUE(RunTool("tiffinfo -D " + tif + " >/dev/null 2>" + Path("err.txt")));
    EXPECT_EQ(ReadAll(Path("err.txt")), "");
    // Gray keeps only the brightness; compare it with a gray source.
    TIKBitmap want;
    want.Assign(&src);
    if (space == 1) {
      want.ConvertPixelFormat(ikGray8);
      want.ConvertPixelFormat(ikRGB24);
    }
    // The small, busy picture loses most to chroma subsampling: libtiff's
    // own JPEG pages of it stray as far.
    const RgbaImage libtiff = LibtiffPixels(tif);
    EXPECT_LT(MeanColorDifference(want, libtiff), 10.0);
    TIKBitmap back;
    TIOParamsVals bp;
    EXPECT_FALSE(ReadTiffBytes(bytes, back, bp).aborted);
    EXPECT_LE(MaxColorDifference(back, libtiff), 3);
  }
  // Old-style JPEG (compression 6) is a page of the new style: the old
  // one is deprecated and libtiff writes none.
  TIOParamsVals old;
  old.TiffCompression = 6;
  Dir dir(WriteTiffBytes(&src, old));
  EXPECT_EQ(dir.d.GetInteger(259, -1), 7);
  EXPECT_EQ(old.TiffCompression, 7);
}

// JPEG pages as ImageMagick and libtiff write them, in strips, tiles and
// planes: the page's photometric says what the datastream's components
// are, not the library's guess from their count (ImageMagick keeps RGB and
// alpha in four components, which the library would take for CMYK). Each
// reads as Pillow reads it, colour and alpha; both decode the same
// datastream, so they differ by no more than rounding. A page whose
// samples no photometric names is refused.
TEST_F(TiffFilter, JpegPagesReadTheirSamplesAsThePhotometricNamesThem) {
  VORIX_NEED_TOOL(::testtools::OnPath("tiffcp"), "libtiff-tools");
  VORIX_NEED_TOOL(::testtools::OnPath("convert"), "imagemagick");
  // A busy picture (tiles out of place show) with alpha across it and down
  // it, 70 x 50 so that edge tiles and the last strip are cut.
  ASSERT_TRUE(RunTool("convert -seed 7 -size 70x50 plasma:fractal -alpha set -channel A -fx '0.2+0.6*i/w' +channel " +
                      Path("rgba.png") + " && convert -size 70x50 gradient:white-black -colorspace gray -alpha set" +
                      " -channel A -fx '0.9-0.6*j/h' +channel " + Path("graya.png") + " && convert " +
                      Path("rgba.png") + " -alpha off -depth 8 -compress none " + Path("rgb-none.tif")));
  struct Case {
    const char* file;
    std::string make;         // the command, from the sources above
    const char* photometric;  // as tiffinfo names it
    bool alpha;
  } cases[] = {
      {"im-rgba.tif", "convert rgba.png -compress jpeg im-rgba.tif", "RGB color", true},
      {"im-rgba-tiles.tif", "convert rgba.png -compress jpeg -define tiff:tile-geometry=16x16 im-rgba-tiles.tif",
       "RGB color", true},
      {"tc-rgba-tiles.tif", "tiffcp -c jpeg:r -t -w 16 -l 16 im-rgba.tif tc-rgba-tiles.tif", "RGB color", true},
      {"im-rgb.tif", "convert rgba.png -alpha off -compress jpeg im-rgb.tif", "RGB color", false},
      {"tc-rgb-planar.tif", "tiffcp -c jpeg:r -p separate -r 16 rgb-none.tif tc-rgb-planar.tif", "RGB color", false},
      {"tc-ycbcr.tif", "tiffcp -c jpeg -r 16 rgb-none.tif tc-ycbcr.tif", "YCbCr", false},
      {"tc-ycbcr-tiles.tif", "tiffcp -c jpeg -t -w 16 -l 16 rgb-none.tif tc-ycbcr-tiles.tif", "YCbCr", false},
      {"im-gray.tif", "convert graya.png -alpha off -compress jpeg im-gray.tif", "min-is-black", false},
      {"im-graya.tif", "convert graya.png -compress jpeg im-graya.tif", "min-is-black", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string tif = Path(c.file);
    ASSERT_TRUE(RunTool("cd " + folder_ + " && " + c.make));
    ASSERT_TRUE(RunTool("tiffinfo " + tif + " | grep -q 'Photometric Interpretation: " + c.photometric + "'"));
    ASSERT_TRUE(RunTool("tiffinfo " + tif + " | grep -q 'Compression Scheme: JPEG'"));
    const std::vector<uint8_t> pil = PillowBytes(tif, "im.convert('RGBA').tobytes()", Path("pil.bin"));
    ASSERT_EQ(pil.size(), size_t{70} * 50 * 4);
    TIKBitmap b;
    TIOParamsVals p;
    const TiffRead r = ReadTiffBytes(FileBytes(tif), b, p);
    EXPECT_FALSE(r.aborted);
    ASSERT_EQ(b.Width(), 70);
    ASSERT_EQ(b.Height(), 50);
    ASSERT_EQ(r.mask != nullptr, c.alpha);
    int worst = 0, worstAlpha = 0;
    double sum = 0;
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 70; ++x) {
        const TRGB px = b.GetPixelRGB(x, y);
        const uint8_t* q = &pil[(static_cast<size_t>(y) * 70 + x) * 4];
        const int d[] = {std::abs(px.r - q[0]), std::abs(px.g - q[1]), std::abs(px.b - q[2])};
        worst = std::max({worst, d[0], d[1], d[2]});
        sum += d[0] + d[1] + d[2];
        const int a = r.mask ? r.mask->ScanLine(y)[x] : 255;
        worstAlpha = std::max(worstAlpha, std::abs(a - q[3]));
      }
    EXPECT_LE(worst, 3);
    EXPECT_LT(sum / (70 * 50 * 3), 0.5);
    EXPECT_LE(worstAlpha, 3);
  }
  // The same datastreams under a page that misnames them: YCbCr with
  // alpha (the library turns only three YCbCr components into RGB), and
  // four samples over three components.
  const auto retagged = [&](const char* file, uint16_t tag, uint16_t value) {
    std::vector<uint8_t> b = FileBytes(Path(file));
    const uint32_t ifd = rtl::LeU32(&b[4]);
    for (uint32_t i = 0; i < rtl::LeU16(&b[ifd]); ++i) {
      uint8_t* e = &b[ifd + 2 + 12 * i];
      if (rtl::LeU16(e) == tag) rtl::PutLe16(e + 8, value);
    }
    return b;
  };
  for (const auto& bytes : {retagged("im-rgba.tif", 262, 6), retagged("im-rgb.tif", 277, 4)}) {
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(ReadTiffBytes(bytes, b, p).aborted);
  }
  // CMYK ink as ImageMagick writes it, against what it makes of it through
  // libtiff (Pillow turns CMYK into RGB by a rule of its own).
  ASSERT_TRUE(RunTool("cd " + folder_ + " && convert rgba.png -alpha off -colorspace CMYK -compress jpeg im-cmyk.tif"));
  TIKBitmap cmyk;
  TIOParamsVals cp;
  EXPECT_FALSE(ReadTiffBytes(FileBytes(Path("im-cmyk.tif")), cmyk, cp).aborted);
  const std::string oracle = Path("cmyk.ppm");
  ASSERT_TRUE(RunTool("convert " + Path("im-cmyk.tif") + " -colorspace sRGB -depth 8 ppm:" + oracle));
  EXPECT_LE(MaxColorDifference(cmyk, ReadPnm(oracle)), 3);
}

TEST_F(TiffFilter, ThePicturesResolutionWinsOverTheExifFields) {
  VORIX_NEED_TOOL(::testtools::OnPath("exiftool"), "exiftool");
  // A 300-dpi JPEG whose EXIF block says otherwise, in inches and in
  // centimetres: the TIFF says what the picture's DPI says.
  for (const char* exif : {"-IFD0:XResolution=72 -IFD0:YResolution=72 -IFD0:ResolutionUnit=inches",
                           "-IFD0:XResolution=28 -IFD0:YResolution=28 -IFD0:ResolutionUnit=cm"}) {
    SCOPED_TRACE(exif);
    const std::string jpg = Path("dpi.jpg");
    ASSERT_TRUE(RunTool("convert -size 40x30 gradient:red-blue -density 300 -units PixelsPerInch " + jpg));
    ASSERT_TRUE(RunTool("exiftool -q -overwrite_original " + std::string(exif) + " " + jpg));
    TIKBitmap b;
    TImgKitIO io(nullptr);
    io.AttachIKBitmap(&b);
    io.LoadFromFile(jpg);
    ASSERT_FALSE(io.Aborting);
    ASSERT_TRUE(io.Params().HasExif);
    EXPECT_EQ(io.Params().DpiX(), 300);
    const std::string tif = Path("dpi.tif");
    io.SaveImageByFileName(tif);
    ASSERT_FALSE(io.Aborting);
    ASSERT_TRUE(RunTool("exiftool -s -s -s -n -IFD0:XResolution -IFD0:YResolution -IFD0:ResolutionUnit " + tif + " > " +
                        Path("r.txt")));
    EXPECT_EQ(ReadAll(Path("r.txt")), "300\n300\n2\n");
  }
}

TEST_F(TiffFilter, FaxPagesCarryTheirTags) {
  TIKBitmap bw;
  TIOParamsVals sp;
  ReadTiffBytes(FileBytes(TiffData + "bw-none.tif"), bw, sp);
  TIOParamsVals p;
  p.BitsPerSample = 1;
  p.SamplesPerPixel = 1;
  p.TiffCompression = 4;
  Dir dir(WriteTiffBytes(&bw, p));
  EXPECT_EQ(dir.d.GetInteger(262, -1), 0);
  EXPECT_EQ(dir.d.GetInteger(266, -1), 1);
  EXPECT_EQ(dir.d.GetInteger(284, -1), 1);
  EXPECT_EQ(dir.d.GetInteger(327, -1), 0);
  EXPECT_EQ(dir.d.GetInteger(293, -1), 0);
}

TEST_F(TiffFilter, StripCountsMatchTheStripsWritten) {
  struct Case {
    int32_t w, h, strips, rows;
  } cases[] = {{1000, 1000, 5, 200},
               {1000, 1001, 6, 200},
               {100, 100, 1, 100},
               // A row longer than the strip size: one row a strip.
               {200000, 3, 3, 1},
               // Wide and short: the declared count is the count written.
               {100000, 50, 50, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    TIKBitmap b;
    b.Allocate(c.w, c.h, ikRGB24);
    b.Fill(0);
    TIOParamsVals p;
    Dir dir(WriteTiffBytes(&b, p));
    EXPECT_EQ(dir.d.GetInteger(278, 0), c.rows);
    EXPECT_EQ(dir.d.GetIntegers(273).size(), static_cast<size_t>(c.strips));
    EXPECT_EQ(dir.d.GetIntegers(279).size(), static_cast<size_t>(c.strips));
  }
}

TEST_F(TiffFilter, GrayBelowEightBitsKeepsTheHighBits) {
  TIKBitmap g;
  g.Allocate(16, 2, ikGray8);
  for (int32_t x = 0; x < 16; ++x) g.SetPixelByte(x, 0, static_cast<uint8_t>(x * 17)), g.SetPixelByte(x, 1, 255);
  TIOParamsVals p;
  p.BitsPerSample = 4;
  p.SamplesPerPixel = 1;
  const std::vector<uint8_t> bytes = WriteTiffBytes(&g, p);
  const std::string tif = Path("g4.tif");
  WriteBytes(tif, bytes);
  const std::vector<uint8_t> pil = PillowBytes(tif, "im.convert('L').tobytes()", Path("pil.bin"));
  ASSERT_EQ(pil.size(), 32u);
  for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(pil[static_cast<size_t>(x)], x * 17) << x;
  EXPECT_EQ(pil[31], 255);
  // And four-bit white reads back as white.
  TIKBitmap back;
  TIOParamsVals bp;
  ReadTiffBytes(bytes, back, bp);
  EXPECT_EQ(back.GetPixelRGB(15, 1).r, 255);
}

// One writer puts the eight bits of its 16-bit gray in bits 4 to 11; its
// files say so by their Software tag alone. Made here from the gray
// fixture by ImageMagick (each sample shifted down four bits) and tagged
// by tiffset, such a file reads to the fixture; without the tag the same
// samples are read by their top eight bits, as any other writer's.
TEST_F(TiffFilter, SixteenBitGrayOfTheWriterUsingTwelveBitsReadsByThoseBits) {
  const std::string tif = Path("gray12.tif");
  ASSERT_TRUE(RunTool("convert " + TiffData + "gray.pgm -depth 16 -evaluate RightShift 4 " + tif));
  const RgbaImage gray = ReadPnm(TiffData + "gray.pgm");
  {
    TIKBitmap b;
    TIOParamsVals p;
    ASSERT_FALSE(ReadTiffBytes(FileBytes(tif), b, p).aborted);
    EXPECT_EQ(b.GetPixelRGB(0, 0).r, gray.At(0, 0)[0] >> 4);
  }
  ASSERT_TRUE(RunTool("tiffset -s 305 'Look@Molli v1.1' " + tif));
  TIKBitmap b;
  TIOParamsVals p;
  ASSERT_FALSE(ReadTiffBytes(FileBytes(tif), b, p).aborted);
  EXPECT_EQ(MaxColorDifference(b, gray), 0);
}

TEST_F(TiffFilter, PaletteAndGrayOutputChooseTheirPhotometric) {
  TIKBitmap gray;
  gray.Allocate(20, 10, ikRGB24);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x)
      gray.SetPixelRGB24(
          x, y, CreateRGB(static_cast<uint8_t>(x * 12), static_cast<uint8_t>(x * 12), static_cast<uint8_t>(x * 12)));
  TIOParamsVals p;
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 1;
  Dir g(WriteTiffBytes(&gray, p));
  EXPECT_EQ(g.d.GetInteger(262, -1), 1);
  EXPECT_FALSE(g.d.Has(320));
  TIKBitmap colours;
  FillColorBlocks(colours, 40, 20, 60);
  TIOParamsVals q;
  q.BitsPerSample = 8;
  q.SamplesPerPixel = 1;
  const std::vector<uint8_t> bytes = WriteTiffBytes(&colours, q);
  Dir c(bytes);
  EXPECT_EQ(c.d.GetInteger(262, -1), 3);
  EXPECT_EQ(c.d.Find(320)->Count, 768u);
  TIKBitmap back;
  TIOParamsVals bp;
  ReadTiffBytes(bytes, back, bp);
  EXPECT_EQ(MaxColorDifference(back, ToRgba(colours)), 0);
}

TEST_F(TiffFilter, PartlyTransparentImagesGetAFourthSample) {
  TIKBitmap b;
  FillColorBlocks(b, 12, 8, 5);
  TIKBitmap* a = b.GetAlphaChannel();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x) a->SetPixelByte(x, y, static_cast<uint8_t>(x * 20));
  for (uint8_t compression : {0, 5, 8}) {
    TIOParamsVals p;
    p.TiffCompression = compression;
    const std::vector<uint8_t> bytes = WriteTiffBytes(&b, p);
    Dir dir(bytes);
    EXPECT_EQ(dir.d.GetInteger(277, 0), 4);
    EXPECT_EQ(dir.d.GetIntegers(258), (std::vector<int32_t>{8, 8, 8, 8}));
    TIKBitmap back;
    TIOParamsVals bp;
    const TiffRead r = ReadTiffBytes(bytes, back, bp);
    ASSERT_TRUE(r.mask);
    EXPECT_EQ(r.mask->ScanLine(3)[7], 140);
  }
}

TEST_F(TiffFilter, NoLzwProcedureWritesUncompressed) {
  TIKBitmap b;
  FillColorBlocks(b, 10, 10, 7);
  TIOParamsVals p;
  p.TiffCompression = 5;
  p.TiffLzwCompress = nullptr;
  const TTiffLzwCompressProc saved = DefTiffLzwCompress;
  DefTiffLzwCompress = nullptr;
  Dir dir(WriteTiffBytes(&b, p));
  DefTiffLzwCompress = saved;
  EXPECT_EQ(dir.d.GetInteger(259, 0), 1);
  EXPECT_FALSE(dir.d.Has(317));
}

TEST_F(TiffFilter, AppendingInsertsAPage) {
  TIKBitmap a, b;
  FillColorBlocks(a, 8, 8, 3);
  FillColorBlocks(b, 12, 5, 4);
  rtl::TMemoryStream s;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  TIOParamsVals p;
  EXPECT_EQ(WriteTiffStream(s, false, &a, pr, p), 1);
  s.SetPosition(0);
  EXPECT_EQ(WriteTiffStream(s, true, &a, pr, p), 2);
  s.SetPosition(0);
  p.TiffImageIndex = 0;
  EXPECT_EQ(WriteTiffStream(s, true, &b, pr, p), 3);
  const std::vector<uint8_t> bytes(s.Memory(), s.Memory() + s.Size());
  TIKBitmap first;
  TIOParamsVals rp;
  const TiffRead r = ReadTiffBytes(bytes, first, rp);
  EXPECT_EQ(r.pages, 3);
  EXPECT_EQ(first.Width(), 12);
  const std::string tif = Path("three.tif");
  WriteBytes(tif, bytes);
  EXPECT_TRUE(RunTool("tiffinfo -D " + tif + " >/dev/null 2>" + Path("err.txt")));
  EXPECT_EQ(ReadAll(Path("err.txt")), "");
  // A file that is not little-endian is not appended to.
  rtl::TMemoryStream other;
  other.WriteBuffer("MM\0*\0\0\0\0", 8);
  other.SetPosition(0);
  EXPECT_EQ(WriteTiffStream(other, true, &a, pr, p), 0);
  EXPECT_TRUE(abort);
}

TEST_F(TiffFilter, ExifTagsAreWrittenForExiftoolAndReadBack) {
  TIKBitmap b;
  FillColorBlocks(b, 16, 16, 5);
  TIOParamsVals p;
  p.HasExif = true;
  p.ExifMake = "Vorix";
  p.ExifXPTitle = u"Kitchen door";
  p.ExifExposureTime = 0.01;
  p.SetDpiX(150);
  p.SetDpiY(150);
  const std::string tif = Path("exif.tif");
  WriteBytes(tif, WriteTiffBytes(&b, p));
  ASSERT_TRUE(RunTool("exiftool -s -s -s -XPTitle -Make -ExposureTime -XResolution " + tif + " > " + Path("x.txt")));
  EXPECT_EQ(ReadAll(Path("x.txt")), "Kitchen door\nVorix\n1/100\n150\n");
  TIKBitmap back;
  TIOParamsVals bp;
  ReadTiffBytes(FileBytes(tif), back, bp);
  EXPECT_TRUE(bp.HasExif);
  EXPECT_EQ(bp.ExifXPTitle, u"Kitchen door");
  EXPECT_EQ(bp.ExifMake, "Vorix");
  EXPECT_DOUBLE_EQ(bp.ExifExposureTime, 0.01);
}

// ---------------------------------------------------------------------------
// the writer's bytes

// The pictures the writer's table starts from: every layout it takes, at
// sizes with padding in their rows.
enum class WriterSource { None, Rgb, RgbGray, RgbAlpha, RgbLarge, Mono, Palette, Gray8, Gray16, Rgb48, Cmyk };

void MakeWriterSource(WriterSource source, TIKBitmap& b) {
  const auto fillBytes = [&](int32_t w, int32_t h, TIKPixelFormat f) {
    b.Allocate(w, h, f);
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(b.ScanLine(y));
      for (int32_t i = 0; i < b.RowLength(); ++i) row[i] = static_cast<uint8_t>((i / 5) * 29 + y * 13);
    }
  };
  switch (source) {
    case WriterSource::None: break;
    case WriterSource::Rgb: FillColorBlocks(b, 37, 23, 9); break;
    case WriterSource::RgbGray:
      MakeRGB(b, 37, 23, [](int32_t x, int32_t y) {
        const auto v = static_cast<uint8_t>(x * 6 + y);
        return CreateRGB(v, v, v);
      });
      break;
    case WriterSource::RgbAlpha: {
      FillColorBlocks(b, 37, 23, 9);
      TIKBitmap* a = b.GetAlphaChannel();
      for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x) a->SetPixelByte(x, y, static_cast<uint8_t>(x * 7));
      break;
    }
    // Over two strips, and LZW output over its 64 KiB buffer.
    case WriterSource::RgbLarge:
      MakeRGB(b, 700, 400, [](int32_t x, int32_t y) {
        return CreateRGB(static_cast<uint8_t>(x * 3 ^ y), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x + y));
      });
      break;
    case WriterSource::Mono: MakeMono(b, 45, 21, [](int32_t x, int32_t y) { return (x / 4 + y / 3) % 3 == 0; }); break;
    case WriterSource::Palette:
      FillColorBlocks(b, 37, 23, 9);
      b.ConvertPixelFormat(ikPalette8);
      break;
    case WriterSource::Gray8:
      MakeGray(b, 37, 23, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 7 + y * 3); });
      break;
    case WriterSource::Gray16: fillBytes(19, 11, ikGray16); break;
    case WriterSource::Rgb48: fillBytes(19, 11, ikRGB48); break;
    case WriterSource::Cmyk: fillBytes(19, 11, ikCMYK); break;
  }
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325u;
  for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
  return h;
}

// Each case's file, byte for byte, as a hash: the writer's layout of
// directories, strips and values may be rearranged in the code but never
// in the file. The JPEG cases hash libjpeg-turbo's datastream too, so a new
// release of it may move them; the other cases depend on nothing outside.
TEST_F(TiffFilter, WrittenFilesKeepTheirBytes) {
  VORIX_NEED_TOOL(::testtools::OnPath("tiffinfo"), "libtiff-tools");
  struct Case {
    const char* name;
    WriterSource source;
    std::function<void(TIOParamsVals&)> set;
    uint64_t hash;
    // Pages appended after the first; the last of them is put in front.
    int32_t appended = 0;
  };
  const auto compression = [](uint8_t c) { return [c](TIOParamsVals& p) { p.TiffCompression = c; }; };
  const auto bilevel = [](uint8_t c, int32_t fillOrder = 1) {
    return [c, fillOrder](TIOParamsVals& p) {
      p.BitsPerSample = 1, p.SamplesPerPixel = 1, p.TiffCompression = c, p.TiffFillOrder = fillOrder;
    };
  };
  const auto oneSample = [](int32_t bits, uint8_t c = 0) {
    return [bits, c](TIOParamsVals& p) { p.BitsPerSample = bits, p.SamplesPerPixel = 1, p.TiffCompression = c; };
  };
  const auto jpeg = [](uint8_t space, uint8_t c = 7) {
    return
        [space, c](TIOParamsVals& p) { p.TiffCompression = c, p.TiffJpegQuality = 90, p.TiffJpegColorSpace = space; };
  };
  const auto photometric = [](uint8_t ph) { return [ph](TIOParamsVals& p) { p.TiffPhotometric = ph; }; };
  const auto none = [](TIOParamsVals&) {};
  const Case cases[] = {
      {"rgb", WriterSource::Rgb, none, 0x597d6ff729b9c0b},
      {"rgb-lzw", WriterSource::Rgb, compression(5), 0xcddf0f38915861d1},
      {"rgb-packbits", WriterSource::Rgb, compression(8), 0xfa3b7e336c4f821d},
      {"rgb-fax-asked", WriterSource::Rgb, compression(4), 0x597d6ff729b9c0b},
      {"rgb-jpeg-rgb", WriterSource::Rgb, jpeg(0), 0x8aa4f4d0ae1110a1},
      {"rgb-jpeg-gray", WriterSource::Rgb, jpeg(1), 0x459406bed463da5d},
      {"rgb-jpeg-ycbcr", WriterSource::Rgb, jpeg(2), 0x3895de549174bede},
      {"rgb-jpeg-cmyk", WriterSource::Rgb, jpeg(3), 0x429482fda93dbd81},
      {"rgb-old-jpeg", WriterSource::Rgb, jpeg(2, 6), 0x3895de549174bede},
      {"rgb-as-cmyk", WriterSource::Rgb, photometric(5), 0xda1cd88a4fb46469},
      {"rgb-as-lab", WriterSource::Rgb, photometric(7), 0xc1aa9d02015afdff},
      {"rgb-alpha", WriterSource::RgbAlpha, none, 0x9826909fb13960cf},
      {"rgb-alpha-lzw", WriterSource::RgbAlpha, compression(5), 0x71148a47fd998a14},
      {"rgb-alpha-jpeg", WriterSource::RgbAlpha, jpeg(2), 0x3895de549174bede},
      {"rgb-large", WriterSource::RgbLarge, none, 0xec59beb97923d647},
      {"rgb-large-lzw", WriterSource::RgbLarge, compression(5), 0xfb6b3299b9397a18},
      {"palette-2", WriterSource::Rgb, oneSample(2), 0xc3525a48b0bb9038},
      {"palette-4", WriterSource::Rgb, oneSample(4), 0x124f77a6cf2eba96},
      {"palette-8", WriterSource::Rgb, oneSample(8), 0xc8e3fd1cbd87272a},
      {"palette-8-lzw", WriterSource::Rgb, oneSample(8, 5), 0x36c58894df9c9657},
      {"palette-16", WriterSource::Rgb, oneSample(16), 0xc8e3fd1cbd87272a},
      {"palette-source", WriterSource::Palette, none, 0x597d6ff729b9c0b},
      {"rgb-gray-4", WriterSource::RgbGray, oneSample(4), 0xb3027769cfa10425},
      {"rgb-gray-16-packbits", WriterSource::RgbGray, oneSample(16, 8), 0x2d92fe3019287a71},
      {"gray", WriterSource::Gray8, oneSample(8), 0x307c65485fe41763},
      {"gray-2", WriterSource::Gray8, oneSample(2), 0xb300cde04f0e4b98},
      {"gray-16", WriterSource::Gray8, oneSample(16), 0xce641b42c4cc6ff9},
      {"gray-lzw", WriterSource::Gray8, oneSample(8, 5), 0x38aa21b9ab4b9305},
      {"gray-as-rgb", WriterSource::Gray8, none, 0x2de6f35345836f41},
      {"gray16", WriterSource::Gray16, oneSample(16), 0x105d2aecb031526d},
      {"gray16-as-rgb", WriterSource::Gray16, none, 0x24480d61c3f54efc},
      {"rgb48", WriterSource::Rgb48, none, 0xda1e0dd582901ff6},
      {"cmyk", WriterSource::Cmyk, none, 0x1b356cfa54163152},
      {"cmyk-lzw", WriterSource::Cmyk, compression(5), 0x49183327b1a0cc72},
      {"bw", WriterSource::Mono, bilevel(0), 0xad3ed24180e6e97c},
      {"bw-mh", WriterSource::Mono, bilevel(1), 0x272e9256eb63ed31},
      {"bw-g3", WriterSource::Mono, bilevel(2), 0xd73a94e43e772a5},
      {"bw-g3-2d", WriterSource::Mono, bilevel(3), 0xafe11e40ef6b0a36},
      {"bw-g3-reversed", WriterSource::Mono, bilevel(2, 2), 0xd8b9d7f869dbcce1},
      {"bw-g4", WriterSource::Mono, bilevel(4), 0xd79eaac640bb6118},
      {"bw-lzw", WriterSource::Mono, bilevel(5), 0xe3abdeade96af902},
      {"bw-packbits", WriterSource::Mono, bilevel(8), 0x211535a42145caf0},
      {"bw-from-rgb", WriterSource::Rgb, bilevel(4), 0xed66ec1706a35127},
      {"mono-as-rgb", WriterSource::Mono, none, 0x303e7edbf1e4ed5e},
      {"no-picture", WriterSource::None, none, 0xbfd55e6a4b6ee7c0},
      {"texts-and-places", WriterSource::Rgb,
       [](TIOParamsVals& p) {
         p.TiffDocumentName = "Door";
         p.TiffImageDescription = "Kitchen";
         p.TiffPageName = "Front";
         p.TiffXPos = 3;
         p.TiffYPos = 5;
         p.TiffPageNumber = 1;
         p.TiffPageCount = 4;
         p.SetDpiX(150);
         p.SetDpiY(75);
         p.IptcInfo.AddRecord(2, 5, "title", 5);
         p.ImagingAnnot()->Marks.push_back(std::make_unique<TIKImagingObject>());
       },
       0x378b674f2ce57dcf},
      {"exif", WriterSource::Rgb,
       [](TIOParamsVals& p) {
         p.HasExif = true;
         p.ExifMake = "Vorix";
         p.ExifXPTitle = u"Kitchen door";
         p.ExifExposureTime = 0.01;
         // A GPS directory of its version alone.
         const uint8_t gps[] = {1, 0, 0, 0, 1, 0, 4, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0};
         p.ExifGPS.Data.WriteBuffer(gps, sizeof gps);
         p.ExifGPS.ParseTags();
       },
       0x804d993746a13daf},
      {"three-pages", WriterSource::Rgb, compression(5), 0x3dcaa9278e95d43, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap b;
    MakeWriterSource(c.source, b);
    TIOParamsVals p;
    c.set(p);
    rtl::TMemoryStream s;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    EXPECT_EQ(WriteTiffStream(s, false, &b, pr, p), 1);
    for (int32_t page = 0; page < c.appended; ++page) {
      TIKBitmap more;
      FillColorBlocks(more, 11 + page, 7, 4);
      p.TiffImageIndex = page + 1 == c.appended ? 0 : -1;
      s.SetPosition(0);
      EXPECT_EQ(WriteTiffStream(s, true, &more, pr, p), page + 2);
    }
    EXPECT_FALSE(abort);
    const std::vector<uint8_t> bytes(s.Memory(), s.Memory() + s.Size());
    EXPECT_EQ(Fnv1a(bytes), c.hash) << std::hex << "0x" << Fnv1a(bytes);
    if (c.source == WriterSource::None) continue;
    const std::string tif = Path(std::string(c.name) + ".tif");
    WriteBytes(tif, bytes);
    EXPECT_TRUE(RunTool("tiffinfo -D " + tif + " >/dev/null 2>" + Path("err.txt")));
    EXPECT_EQ(ReadAll(Path("err.txt")), "");
  }
}

// ---------------------------------------------------------------------------
// files that lie

// A little-endian file with one directory of the given entries (tag, type,
// count, value) and `tail` bytes behind it.
std::vector<uint8_t> CraftTiff(const std::vector<std::array<uint32_t, 4>>& entries, size_t tail = 64,
                               uint32_t next = 0) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8));
  };
  const auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put16(static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) {
    put16(e[0]), put16(e[1]), put32(e[2]);
    if (e[1] == 3 && e[2] == 1)
      put16(e[3]), put16(0);
    else
      put32(e[3]);
  }
  put32(next);
  b.resize(b.size() + tail, 0x55);
  return b;
}

TEST_F(TiffFilter, LyingFilesAreRefusedOrReadWithinTheirBytes) {
  struct Case {
    const char* what;
    std::vector<std::array<uint32_t, 4>> entries;
    bool aborts;
  } cases[] = {
      {"a colour map shorter than its bit depth asks",
       {{256, 3, 1, 4}, {257, 3, 1, 4}, {258, 3, 1, 8}, {262, 3, 1, 3}, {273, 4, 1, 8}, {320, 3, 6, 100}},
       false},
      {"a colour map whose values lie beyond the stream",
       {{256, 3, 1, 4}, {257, 3, 1, 4}, {258, 3, 1, 4}, {262, 3, 1, 3}, {273, 4, 1, 8}, {320, 3, 48, 0x7FFFFF00}},
       false},
      {"32-bit palette", {{256, 3, 1, 4}, {257, 3, 1, 4}, {258, 3, 1, 32}, {262, 3, 1, 3}, {273, 4, 1, 8}}, true},
      {"strips beyond the stream",
       {{256, 3, 1, 40}, {257, 3, 1, 40}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 4, 1, 0x7FFFFFF0}, {278, 3, 1, 40}},
       false},
      {"fewer strip offsets than strips",
       {{256, 3, 1, 8}, {257, 3, 1, 40}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 4, 1, 8}, {278, 3, 1, 2}},
       false},
      {"tiles with one offset",
       {{256, 3, 1, 64},
        {257, 3, 1, 64},
        {258, 3, 1, 8},
        {262, 3, 1, 1},
        {322, 3, 1, 16},
        {323, 3, 1, 16},
        {324, 4, 1, 8}},
       false},
      {"a million one-pixel tiles with one offset",
       {{256, 3, 1, 1024},
        {257, 3, 1, 1024},
        {258, 3, 1, 1},
        {259, 3, 1, 32773},
        {262, 3, 1, 1},
        {322, 3, 1, 1},
        {323, 3, 1, 1},
        {324, 4, 1, 8}},
       false},
      {"a huge page",
       {{256, 4, 1, 0x7FFFFFFF},
        {257, 4, 1, 0x7FFFFFFF},
        {258, 3, 1, 8},
        {262, 3, 1, 2},
        {277, 3, 1, 3},
        {273, 4, 1, 8}},
       true},
      {"PackBits runs past the row",
       {{256, 3, 1, 3}, {257, 3, 1, 3}, {258, 3, 1, 8}, {259, 3, 1, 32773}, {262, 3, 1, 1}, {273, 4, 1, 8}},
       false},
      {"LZW over junk",
       {{256, 3, 1, 30}, {257, 3, 1, 30}, {258, 3, 1, 8}, {259, 3, 1, 5}, {262, 3, 1, 1}, {273, 4, 1, 8}},
       true},
      {"G4 over junk",
       {{256, 3, 1, 300}, {257, 3, 1, 30}, {258, 3, 1, 1}, {259, 3, 1, 4}, {262, 3, 1, 0}, {273, 4, 1, 8}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_EQ(ReadTiffBytes(CraftTiff(c.entries), b, p).aborted, c.aborts);
  }
}

// A little-endian page whose entries may point into `data`, which follows
// the directory at the offset this gives.
uint32_t DataOffset(size_t entries) { return static_cast<uint32_t>(8 + 2 + 12 * entries + 4); }
std::vector<uint8_t> PageWithData(const std::vector<std::array<uint32_t, 4>>& entries,
                                  const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b = CraftTiff(entries, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST_F(TiffFilter, StripsCutInsideARowKeepTheBytesTheyHave) {
  // 5 x 4 RGB in two strips of two rows, uncompressed and as PackBits
  // literals; the file ends 7 pixel bytes into the last row. Whole
  // uncompressed rows are converted where they lie in the strip's bytes;
  // the cut row keeps the bytes that are there and the rest is zero, not
  // what the row before left in the buffer.
  for (uint32_t compression : {1u, 32773u}) {
    SCOPED_TRACE(compression);
    const bool packed = compression == 32773;
    const uint32_t d = DataOffset(9), stripBytes = packed ? 32 : 30;
    const std::vector<std::array<uint32_t, 4>> entries = {{256, 3, 1, 5},           {257, 3, 1, 4}, {258, 3, 1, 8},
                                                          {259, 3, 1, compression}, {262, 3, 1, 2}, {273, 4, 2, d},
                                                          {277, 3, 1, 3},           {278, 3, 1, 2}, {279, 4, 2, d + 8}};
    std::vector<uint8_t> data;
    for (uint32_t v : {d + 16, d + 16 + stripBytes, stripBytes, stripBytes})
      for (int k = 0; k < 4; ++k) data.push_back(static_cast<uint8_t>(v >> (8 * k)));
    for (int k = 0; k < 52; ++k) {
      if (packed && k % 15 == 0) data.push_back(14);
      data.push_back(static_cast<uint8_t>(k + 1));
    }
    TIKBitmap b;
    TIOParamsVals p;
    ReadTiffBytes(PageWithData(entries, data), b, p);
    ASSERT_EQ(b.Width(), 5);
    ASSERT_EQ(b.Height(), 4);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        uint8_t rgb[3];
        for (int c = 0; c < 3; ++c) {
          const int at = 3 * (5 * y + x) + c;
          rgb[c] = at < 52 ? static_cast<uint8_t>(at + 1) : 0;
        }
        EXPECT_EQ(b.GetPixelRGB(x, y), CreateRGB(rgb[0], rgb[1], rgb[2]));
      }
  }
}

// Gray PackBits strips of literals and repeats of every length the row
// copy treats apart (1 to 128 bytes), a no-op code, runs that overrun
// their row and strips cut short. Where the coding is whole and stays in
// its rows, libtiff (through ImageMagick) decodes the same file to the same
// rows. A packet may not cross a row end; ours keeps the part inside the
// row and goes on with the next packet in the next row (libtiff's own
// handling of that depends on how it is called, so it is no oracle there),
// and a strip cut short keeps the bytes it has, the rest of the page zero.
TEST_F(TiffFilter, PackBitsPacketsDecodeRowByRow) {
  VORIX_NEED_TOOL(::testtools::OnPath("convert"), "imagemagick");
  using Bytes = std::vector<uint8_t>;
  // A literal of `n` bytes counting up from `from`, and its plain bytes.
  const auto literal = [](int n, int from) {
    Bytes b{static_cast<uint8_t>(n - 1)};
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(from + 3 * i));
    return b;
  };
  const auto literalPlain = [](int n, int from) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(from + 3 * i));
    return b;
  };
  const auto repeat = [](int n, uint8_t v) { return Bytes{static_cast<uint8_t>(1 - n), v}; };
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  Bytes literals, literalsPlain, repeats, repeatsPlain;
  for (int n : {1, 2, 3, 4, 7, 8, 15, 16, 17, 33, 128}) {
    literals = join({literals, literal(n, n)});
    literalsPlain = join({literalsPlain, literalPlain(n, n)});
  }
  for (int n : {2, 3, 4, 7, 8, 15, 16, 17, 33, 128}) {
    repeats = join({repeats, repeat(n, static_cast<uint8_t>(n * 5))});
    repeatsPlain.insert(repeatsPlain.end(), static_cast<size_t>(n), static_cast<uint8_t>(n * 5));
  }
  struct Case {
    const char* what;
    int32_t width, height;
    Bytes coded, plain;
    bool libtiffAgrees;
  } cases[] = {
      {"literals of 1 to 128 bytes", 234, 1, literals, literalsPlain, true},
      {"repeats of 2 to 128 bytes", 233, 1, repeats, repeatsPlain, true},
      {"literals and repeats over three rows, a no-op between", 10, 3,
       join({literal(3, 200), repeat(7, 9), repeat(4, 77), {0x80}, literal(6, 1), repeat(10, 250)}),
       join({literalPlain(3, 200), Bytes(7, 9), Bytes(4, 77), literalPlain(6, 1), Bytes(10, 250)}), true},
      {"a repeat past the row end", 6, 2, join({literal(2, 40), repeat(8, 99), literal(6, 60)}),
       join({literalPlain(2, 40), Bytes(4, 99), literalPlain(6, 60)}), false},
      {"a literal past the row end", 4, 2, join({literal(6, 10), literal(4, 100)}),
       join({literalPlain(4, 10), literalPlain(4, 100)}), false},
      {"a strip cut inside a literal", 8, 2, join({literal(8, 5), {7, 1, 2, 3}}),
       join({literalPlain(8, 5), {1, 2, 3}, Bytes(5, 0)}), false},
      {"a strip cut after a packet", 8, 2, join({literal(8, 5), repeat(3, 66)}),
       join({literalPlain(8, 5), Bytes(3, 66), Bytes(5, 0)}), false},
      {"a strip cut after a repeat's count", 4, 1, join({literal(2, 30), {0xFE}}),
       join({literalPlain(2, 30), Bytes(2, 0)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.plain.size(), static_cast<size_t>(c.width) * c.height);
    const uint32_t d = DataOffset(9);
    const auto h = static_cast<uint32_t>(c.height), bytes = static_cast<uint32_t>(c.coded.size());
    const Bytes file = PageWithData({{256, 3, 1, static_cast<uint32_t>(c.width)},
                                     {257, 3, 1, h},
                                     {258, 3, 1, 8},
                                     {259, 3, 1, 32773},
                                     {262, 3, 1, 1},
                                     {273, 4, 1, d},
                                     {277, 3, 1, 1},
                                     {278, 3, 1, h},
                                     {279, 4, 1, bytes}},
                                    c.coded);
    TIKBitmap b;
    TIOParamsVals p;
    ASSERT_FALSE(ReadTiffBytes(file, b, p).aborted);
    ASSERT_EQ(b.Width(), c.width);
    ASSERT_EQ(b.Height(), c.height);
    Bytes ours;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) ours.push_back(b.GetPixelRGB(x, y).r);
    EXPECT_EQ(ours, c.plain);
    if (!c.libtiffAgrees) continue;
    const std::string path = Path("packets.tif");
    WriteBytes(path, file);
    EXPECT_EQ(MaxColorDifference(b, LibtiffPixels(path)), 0);
  }
}

// A 9 x 5 RGB page in one strip of the given coding, tagged with the
// given predictor: the strip written as PackBits literals (row by row) or
// as the samples themselves.
std::vector<uint8_t> PageTaggedWithPredictor(const std::vector<uint8_t>& samples, uint32_t compression,
                                             uint32_t predictor) {
  constexpr uint32_t w = 9, h = 5, rowBytes = w * 3;
  std::vector<uint8_t> strip;
  for (uint32_t y = 0; y < h; ++y) {
    const auto row = samples.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
    if (compression == 32773) strip.push_back(static_cast<uint8_t>(rowBytes - 1));
    strip.insert(strip.end(), row, row + rowBytes);
  }
  // The directory (11 entries), then the three bit depths, then the strip.
  const uint32_t depthsAt = 8 + 2 + 11 * 12 + 4, stripAt = depthsAt + 6;
  std::vector<uint8_t> b = CraftTiff({{256, 3, 1, w},
                                      {257, 3, 1, h},
                                      {258, 3, 3, depthsAt},
                                      {259, 3, 1, compression},
                                      {262, 3, 1, 2},
                                      {273, 4, 1, stripAt},
                                      {277, 3, 1, 3},
                                      {278, 3, 1, h},
                                      {279, 4, 1, static_cast<uint32_t>(strip.size())},
                                      {284, 3, 1, 1},
                                      {317, 3, 1, predictor}},
                                     0);
  b.insert(b.end(), {8, 0, 8, 0, 8, 0});
  b.insert(b.end(), strip.begin(), strip.end());
  return b;
}

// Horizontal differencing belongs to LZW: a plain or PackBits page tagged
// with it holds its samples as they are, and reads so, as libtiff reads
// it; an LZW page with it is summed back.
TEST_F(TiffFilter, ThePredictorIsUndoneOnLzwPagesAlone) {
  std::mt19937 random(7);
  std::vector<uint8_t> samples(9 * 5 * 3);
  for (uint8_t& v : samples) v = static_cast<uint8_t>(random());
  const std::string plain = Path("plain.tif");
  WriteBytes(plain, PageTaggedWithPredictor(samples, 1, 1));
  ASSERT_TRUE(RunTool("tiffcp -c lzw " + plain + " " + Path("lzw.tif")));
  ASSERT_TRUE(RunTool("tiffcp -c lzw:2 " + plain + " " + Path("lzw2.tif")));
  struct Case {
    const char* name;
    uint32_t compression, predictor;  // for a page made here, else 0
  };
  const Case cases[] = {{"none.tif", 1, 1},         {"none-predictor.tif", 1, 2},
                        {"packbits.tif", 32773, 1}, {"packbits-predictor.tif", 32773, 2},
                        {"lzw.tif", 0, 0},          {"lzw2.tif", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(c.name);
    if (c.compression) WriteBytes(file, PageTaggedWithPredictor(samples, c.compression, c.predictor));
    // libtiff's own reading of the page, through tiff2rgba.
    ASSERT_TRUE(RunTool("tiff2rgba -c none " + file + " " + Path("rgba.tif") + " && convert " + Path("rgba.tif") +
                        " -depth 8 ppm:" + Path("rgba.ppm")));
    const RgbaImage libtiff = ReadPnm(Path("rgba.ppm"));
    ASSERT_EQ(libtiff.width, 9);
    TIKBitmap b;
    TIOParamsVals p;
    ASSERT_FALSE(ReadTiffBytes(FileBytes(file), b, p).aborted);
    EXPECT_EQ(MaxColorDifference(b, libtiff), 0);
    int32_t wrong = 0;
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const uint8_t* v = &samples[static_cast<size_t>(y * 9 + x) * 3];
        wrong += b.GetPixelRGB(x, y) != CreateRGB(v[0], v[1], v[2]);
      }
    EXPECT_EQ(wrong, 0) << "pixels other than the samples written";
  }
}

TEST_F(TiffFilter, AFewBytesClaimingGigapixelsAllocateNothing) {
  // 20000 x 20000 pixels of RGB (1.2 GB) and of LZW in a file of a few
  // hundred bytes: libtiff sees the claim, the reader believes none of it.
  for (uint32_t compression : {1u, 5u, 32773u}) {
    SCOPED_TRACE(compression);
    const std::vector<uint8_t> bytes = CraftTiff({{256, 4, 1, 20000},
                                                  {257, 4, 1, 20000},
                                                  {258, 3, 1, 8},
                                                  {259, 3, 1, compression},
                                                  {262, 3, 1, 2},
                                                  {273, 4, 1, 8},
                                                  {277, 3, 1, 3},
                                                  {278, 4, 1, 20000},
                                                  {279, 4, 1, 64}},
                                                 3800);
    const std::string path = Path("claim.tif");
    WriteBytes(path, bytes);
    EXPECT_NE(RunCommand("tiffinfo " + path + " 2>&1").find("Image Width: 20000 Image Length: 20000"),
              std::string::npos);
    TIKBitmap b;
    TIOParamsVals p;
    // Nothing near the claimed size may even be asked for.
    TIKRasterCap cap(int64_t{16} << 20);
    TiffRead r;
    ASSERT_NO_THROW(r = ReadTiffBytes(bytes, b, p));
    EXPECT_TRUE(r.aborted);
    EXPECT_TRUE(b.IsEmpty());
  }
  // Fax rows of one colour cost a bit or so each: a few hundred bytes
  // claiming 4166 x 54095 pixels of Group 4 would be tens of thousands of
  // rows of work, and are refused before any.
  {
    const std::vector<uint8_t> fax = CraftTiff(
        {{256, 3, 1, 4166}, {257, 4, 1, 54095}, {258, 3, 1, 1}, {259, 3, 1, 4}, {262, 3, 1, 1}, {273, 4, 1, 8}}, 100);
    TIKBitmap b;
    TIOParamsVals p;
    TIKRasterCap cap(int64_t{16} << 20);
    TiffRead r;
    ASSERT_NO_THROW(r = ReadTiffBytes(fax, b, p));
    EXPECT_TRUE(r.aborted);
    EXPECT_TRUE(b.IsEmpty());
  }
  // What the bytes can hold still loads, cut short or not.
  std::vector<uint8_t> small =
      CraftTiff({{256, 3, 1, 200}, {257, 3, 1, 100}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 4, 1, 8}}, 3000);
  TIKBitmap b;
  TIOParamsVals p;
  ReadTiffBytes(small, b, p);
  EXPECT_EQ(b.Width(), 200);
}

TEST_F(TiffFilter, PagesWithoutSomeTagsReadAsLibtiffReadsThem) {
  struct Case {
    const char* what;
    std::vector<std::array<uint32_t, 4>> entries;  // the data's offset is filled in for tag 273 or 320
    std::vector<uint8_t> data;
  };
  // A colour map of 8-bit values (some writers store them so): red, green
  // and blue ramps of 256 entries, the pixels after them.
  std::vector<uint8_t> map;
  for (int plane = 0; plane < 3; ++plane)
    for (int i = 0; i < 256; ++i) {
      const int v = plane == 0 ? i : plane == 1 ? 255 - i : (i * 7) & 255;
      map.push_back(static_cast<uint8_t>(v)), map.push_back(0);
    }
  std::vector<uint8_t> palettePage = map;
  for (uint8_t index : {0, 40, 128, 200, 255, 7}) palettePage.push_back(index);
  const Case cases[] = {
      {"a colour map of values below 256",
       {{256, 3, 1, 3}, {257, 3, 1, 2}, {258, 3, 1, 8}, {262, 3, 1, 3}, {273, 4, 1, 1536}, {320, 3, 768, 0}},
       palettePage},
      {"gray without Photometric", {{256, 3, 1, 4}, {257, 3, 1, 1}, {258, 3, 1, 8}, {273, 4, 1, 0}}, {0, 85, 170, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::array<uint32_t, 4>> entries = c.entries;
    const uint32_t at = DataOffset(entries.size());
    for (auto& e : entries)
      if (e[0] == 273 || e[0] == 320) e[3] += at;
    const std::vector<uint8_t> bytes = PageWithData(entries, c.data);
    const std::string path = Path("page.tif");
    WriteBytes(path, bytes);
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_FALSE(ReadTiffBytes(bytes, b, p).aborted);
    ASSERT_FALSE(b.IsEmpty());
    // ImageMagick refuses a page without Photometric: libtiff's own RGBA
    // reader is the judge.
    ASSERT_TRUE(RunTool("tiff2rgba " + path + " " + Path("rgba.tif")));
    EXPECT_EQ(MaxColorDifference(b, LibtiffPixels(Path("rgba.tif"))), 0);
  }
  // Three samples without the tag are RGB (libtiff makes them gray with
  // two extra samples, ImageMagick refuses them); a bilevel page keeps the
  // fax convention, a set bit black (libtiff guesses the other way).
  const std::vector<std::array<uint32_t, 4>> rgb = {
      {256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 1, 8}, {273, 4, 1, DataOffset(5)}, {277, 3, 1, 3}};
  TIKBitmap b;
  TIOParamsVals p;
  EXPECT_FALSE(ReadTiffBytes(PageWithData(rgb, {200, 10, 20, 5, 250, 128}), b, p).aborted);
  ASSERT_EQ(b.Width(), 2);
  EXPECT_EQ(b.GetPixelRGB(0, 0), CreateRGB(200, 10, 20));
  EXPECT_EQ(b.GetPixelRGB(1, 0), CreateRGB(5, 250, 128));
  const std::vector<std::array<uint32_t, 4>> bilevel = {
      {256, 3, 1, 8}, {257, 3, 1, 1}, {258, 3, 1, 1}, {273, 4, 1, DataOffset(4)}};
  EXPECT_FALSE(ReadTiffBytes(PageWithData(bilevel, {0xF0}), b, p).aborted);
  EXPECT_EQ(b.GetPixelRGB(0, 0), CreateRGB(0, 0, 0));
  EXPECT_EQ(b.GetPixelRGB(7, 0), CreateRGB(255, 255, 255));
}

TEST_F(TiffFilter, OldStyleJpegPagesFindTheirDatastreamWithoutItsLength) {
  ASSERT_TRUE(RunTool("convert -size 24x16 gradient:'#E03010-#1040C0' -quality 95 " + Path("in.jpg")));
  const std::vector<uint8_t> jpeg = FileBytes(Path("in.jpg"));
  const RgbaImage want = ReadPnm([&] {
    EXPECT_TRUE(RunTool("djpeg -pnm -outfile " + Path("want.ppm") + " " + Path("in.jpg")));
    return Path("want.ppm");
  }());
  // The interchange format's offset without its length (tag 514), and no
  // interchange tags at all: the datastream stands at the strip.
  const std::vector<std::array<uint32_t, 4>> layouts[] = {
      {{256, 3, 1, 24},
       {257, 3, 1, 16},
       {258, 3, 1, 8},
       {259, 3, 1, 6},
       {262, 3, 1, 6},
       {277, 3, 1, 3},
       {513, 4, 1, 0}},
      {{256, 3, 1, 24},
       {257, 3, 1, 16},
       {258, 3, 1, 8},
       {259, 3, 1, 6},
       {262, 3, 1, 6},
       {273, 4, 1, 0},
       {277, 3, 1, 3}},
  };
  for (const auto& layout : layouts) {
    std::vector<std::array<uint32_t, 4>> entries = layout;
    for (auto& e : entries)
      if (e[0] == 273 || e[0] == 513) e[3] = DataOffset(entries.size());
    TIKBitmap b;
    TIOParamsVals p;
    std::vector<uint8_t> bytes = PageWithData(entries, jpeg);
    // Bytes after the datastream are not part of it.
    bytes.resize(bytes.size() + 100, 0x42);
    ASSERT_FALSE(ReadTiffBytes(bytes, b, p).aborted);
    EXPECT_EQ(MaxColorDifference(b, want), 0);
  }
}

// A JPEG page's strip or tile is a datastream of its own, whose frame
// must fit the strip or tile it fills: the rows of a wider one would run
// past the row they are decoded into. A frame as wide as its strip or
// tile reads as djpeg reads it; a wider one refuses the page.
TEST_F(TiffFilter, JpegFramesWiderThanTheirStripOrTileRefuseThePage) {
  ASSERT_TRUE(RunTool("convert -size 16x16 gradient:'#E03010-#1040C0' -quality 95 " + Path("16.jpg")));
  ASSERT_TRUE(RunTool("convert -size 24x16 gradient:'#E03010-#1040C0' -quality 95 " + Path("24.jpg")));
  const RgbaImage want = ReadPnm([&] {
    EXPECT_TRUE(RunTool("djpeg -pnm -outfile " + Path("16.ppm") + " " + Path("16.jpg")));
    return Path("16.ppm");
  }());
  struct Case {
    const char* what;
    bool tiled;
    const char* jpeg;
    bool loads;
  };
  const Case cases[] = {
      {"a strip as wide as its frame", false, "16.jpg", true},
      {"a tile as wide as its frame", true, "16.jpg", true},
      {"a strip narrower than its frame", false, "24.jpg", false},
      {"a tile narrower than its frame", true, "24.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> jpeg = FileBytes(Path(c.jpeg));
    const auto length = static_cast<uint32_t>(jpeg.size());
    std::vector<std::array<uint32_t, 4>> entries = {{256, 3, 1, 16}, {257, 3, 1, 16}, {258, 3, 1, 8},
                                                    {259, 3, 1, 7},  {262, 3, 1, 6},  {277, 3, 1, 3}};
    if (c.tiled) {
      entries.insert(entries.end(), {{{322, 3, 1, 16}}, {{323, 3, 1, 16}}, {{324, 4, 1, 0}}, {{325, 4, 1, length}}});
    } else {
      entries.insert(entries.begin() + 5, std::array<uint32_t, 4>{273, 4, 1, 0});
      entries.insert(entries.end(), {{{278, 3, 1, 16}}, {{279, 4, 1, length}}});
    }
    for (auto& e : entries)
      if (e[0] == 273 || e[0] == 324) e[3] = DataOffset(entries.size());
    TIKBitmap b;
    TIOParamsVals p;
    const TiffRead r = ReadTiffBytes(PageWithData(entries, jpeg), b, p);
    EXPECT_EQ(r.aborted, !c.loads);
    if (c.loads) {
      ASSERT_EQ(b.Width(), 16);
      EXPECT_LE(MaxColorDifference(b, want), 1);
    }
  }
}

TEST_F(TiffFilter, DirectoryCyclesEnd) {
  // The directory links to itself, then to the header.
  for (uint32_t next : {8u, 4u}) {
    std::vector<uint8_t> bytes =
        CraftTiff({{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 4, 1, 8}}, 64, next);
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_EQ(ReadTiffBytes(bytes, b, p).pages, 1);
  }
  // Two directories that link to each other.
  std::vector<uint8_t> two = CraftTiff({{256, 3, 1, 2}, {257, 3, 1, 2}, {273, 4, 1, 8}}, 0, 0);
  const uint32_t second = static_cast<uint32_t>(two.size());
  const std::vector<uint8_t> copy(two.begin() + 8, two.end());
  two.insert(two.end(), copy.begin(), copy.end());
  const auto link = [&](size_t at, uint32_t v) { std::memcpy(&two[at], &v, 4); };
  link(second - 4, second);
  link(two.size() - 4, 8);
  TIKBitmap b;
  TIOParamsVals p;
  p.TiffImageIndex = 5;
  EXPECT_EQ(ReadTiffBytes(two, b, p).pages, 2);
}

TEST_F(TiffFilter, ProbesTellTiffFromOtherData) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool tiff;
  } cases[] = {{{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, true},
               {{'I', 'I', 42, 0, 200, 0, 0, 0, 0, 0}, false},
               {{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}, true},
               {{'M', 'M', 0, 42, 0, 0, 0, 8, 0xBA, 0}, false},
               {{'I', 'I', 42, 0, 8, 0, 0, 0}, false}};
  for (const Case& c : cases) {
    TIKMemStream s(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(IsTiffStream(s), c.tiff);
    EXPECT_EQ(s.Position(), 0);
  }
  const std::vector<uint8_t> plain = FileBytes(TiffData + "rgb-none.tif");
  TIKMemStream s(plain.data(), static_cast<int64_t>(plain.size()));
  EXPECT_FALSE(IsTiffRawStream(s));
}

// ---------------------------------------------------------------------------
// the codecs

TEST(TiffLzw, RowsRoundTripWithClearCodesAndWidthChanges) {
  // 300 rows of the same noise fill the table several times over.
  std::mt19937 rng(3);
  std::vector<uint8_t> row(500);
  for (auto& v : row) v = static_cast<uint8_t>(rng() % 7);
  rtl::TMemoryStream s;
  void* state = nullptr;
  for (int i = 0; i < 300; ++i) TiffLzwCompressRow(row.data(), static_cast<int32_t>(row.size()), &s, state);
  TiffLzwCompressRow(nullptr, 0, &s, state);
  EXPECT_EQ(state, nullptr);
  const std::vector<uint8_t> data(s.Memory(), s.Memory() + s.Size());
  // The code stream begins with Clear (256 in 9 bits).
  EXPECT_EQ(data[0], 0x80);
  EXPECT_EQ(data[1] & 0x80, 0);
  void* d = nullptr;
  TiffLzwSetNextDataLength(static_cast<int64_t>(data.size()));
  for (int i = 0; i < 300; ++i) {
    const uint8_t* out = TiffLzwDecompressRow(data.data(), static_cast<int32_t>(row.size()), d);
    ASSERT_NE(out, nullptr) << i;
    ASSERT_EQ(std::memcmp(out, row.data(), row.size()), 0) << i;
  }
  TiffLzwDecompressRow(nullptr, 0, d);
  // libtiff reads the same stream.
}

TEST(TiffLzw, TheDecoderStopsAtTheEndOfItsData) {
  const uint8_t junk[] = {0x80, 0x00, 0xFF, 0xFF, 0xFF};
  void* d = nullptr;
  TiffLzwSetNextDataLength(sizeof junk);
  const uint8_t* out = TiffLzwDecompressRow(junk, 4096, d);
  EXPECT_EQ(out, nullptr);
  TiffLzwDecompressRow(nullptr, 0, d);
  // Without a length the decoder refuses instead of guessing.
  void* e = nullptr;
  EXPECT_EQ(TiffLzwDecompressRow(junk, 4, e), nullptr);
}

TEST(TiffLzw, StringsSpanningRowsAndStripsDecodeWhole) {
  // Long runs make strings far longer than the short rows, noise fills the
  // table to its Clear codes; the strip decoder serves strip after strip.
  std::mt19937 rng(5);
  std::vector<uint8_t> plain(30000, 0);
  for (size_t i = 12000; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i < 20000 ? rng() % 5 : rng());
  rtl::TMemoryStream s;
  void* state = nullptr;
  TiffLzwCompressRow(plain.data(), static_cast<int32_t>(plain.size()), &s, state);
  TiffLzwCompressRow(nullptr, 0, &s, state);
  const std::vector<uint8_t> data(s.Memory(), s.Memory() + s.Size());
  TiffLzwStripDecoder decoder;
  for (const int32_t rowLength : {1, 7, 500, 4099}) {
    for (const size_t cut : {data.size(), data.size() / 2}) {
      decoder.Start(data.data(), static_cast<int64_t>(cut));
      std::vector<uint8_t> got;
      while (got.size() < plain.size()) {
        const uint8_t* row = decoder.NextRow(rowLength);
        ASSERT_NE(row, nullptr) << rowLength << " " << cut;
        got.insert(got.end(), row, row + rowLength);
      }
      got.resize(plain.size());
      // A cut strip decodes exactly up to where its data ends, then zeros.
      size_t same = 0;
      while (same < got.size() && got[same] == plain[same]) ++same;
      if (cut == data.size())
        EXPECT_EQ(same, plain.size()) << rowLength;
      else
        EXPECT_GT(same, 12000u) << rowLength;
      EXPECT_TRUE(
          std::all_of(got.begin() + static_cast<std::ptrdiff_t>(same), got.end(), [](uint8_t v) { return v == 0; }))
          << rowLength << " " << cut;
    }
  }
  // Bad data fails the row and every later row of the strip.
  const uint8_t bad[] = {0x80, 0x00, 0x7F, 0xF0, 0x00, 0x00};
  decoder.Start(bad, sizeof bad);
  EXPECT_EQ(decoder.NextRow(4), nullptr);
  EXPECT_EQ(decoder.NextRow(4), nullptr);
}

// libtiff's own LZW of the same bytes (one strip of 8-bit gray, no
// predictor) is the reference: while the table has room, both encoders
// code each step as the longest string the table holds, so the streams
// agree byte for byte. The cases stay short of a full table (the encoders
// clear it one code apart) and of the 10,000 bytes after which libtiff
// may clear on a falling ratio.
TEST_F(TiffFilter, LzwStreamsEqualLibtiffsWhileTheTableHasRoom) {
  VORIX_NEED_TOOL(::testtools::OnPath("tiffcp"), "libtiff-tools");
  VORIX_NEED_TOOL(::testtools::OnPath("convert"), "imagemagick");
  const auto bytes = [](size_t n, const std::function<uint8_t(size_t)>& at) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = at(i);
    return v;
  };
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    std::vector<uint8_t> plain;
  } cases[] = {
      // Two zero bytes are the string of code 0 followed by byte 0, whose
      // table key is 0. In these two the pair first takes a slot past its
      // first probe (another string holds that), then a later string's
      // probe passes through it, for a table of 5003 and one of 9001
      // slots: an encoder that took a key of 0 for an empty slot would
      // stop there, write over the pair and code the zeros after it again.
      {"zero pair crossed by a probe, 5003 slots", {0x10, 1, 0, 0, 5, 0x9C, 0x15, 0x9D, 0, 0, 0, 0, 0, 0}},
      {"zero pair crossed by a probe, 9001 slots", {0x20, 1, 0, 0, 0x14, 0x8C, 0x34, 0x8D, 0, 0, 0, 0, 0, 0}},
      {"zeros", std::vector<uint8_t>(5000, 0)},
      {"one byte", {0}},
      {"few values and runs (9 to 12 bit codes)",
       bytes(7000, [&](size_t) { return static_cast<uint8_t>(rng() % 6 == 0 ? rng() : rng() % 3); })},
      {"ramps", bytes(9000, [](size_t i) { return static_cast<uint8_t>(i % 251 + i / 2000); })},
      {"noise", bytes(3000, [&](size_t) { return static_cast<uint8_t>(rng()); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rtl::TMemoryStream s;
    void* state = nullptr;
    TiffLzwCompressRow(c.plain.data(), static_cast<int32_t>(c.plain.size()), &s, state);
    TiffLzwCompressRow(nullptr, 0, &s, state);
    const std::vector<uint8_t> ours(s.Memory(), s.Memory() + s.Size());
    WriteBytes(Path("plain.gray"), c.plain);
    ASSERT_TRUE(RunTool("convert -size " + std::to_string(c.plain.size()) + "x1 -depth 8 gray:" + Path("plain.gray") +
                        " -compress none " + Path("plain.tif")));
    ASSERT_TRUE(RunTool("tiffcp -c lzw -r 1 " + Path("plain.tif") + " " + Path("lzw.tif")));
    Dir dir(FileBytes(Path("lzw.tif")));
    ASSERT_EQ(dir.d.GetInteger(259, 0), 5);
    ASSERT_EQ(dir.d.GetInteger(317, 1), 1);
    const auto at = static_cast<size_t>(dir.d.GetInteger(273, 0));
    const auto length = static_cast<size_t>(dir.d.GetInteger(279, 0));
    ASSERT_LE(at + length, dir.bytes.size());
    const std::vector<uint8_t> theirs(dir.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      dir.bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    EXPECT_EQ(ours, theirs);
  }
}

// Our LZW files of noise, runs and ramps, in strips long enough to fill
// the table many times over and short enough to end in every code width,
// as libtiff decodes them and as we do. Gray is written without the
// predictor, so the pictures' own bytes reach the encoder; RGB with it.
TEST_F(TiffFilter, LzwFilesOfVariedDataDecodeInLibtiffAndOurs) {
  VORIX_NEED_TOOL(::testtools::OnPath("tiffinfo"), "libtiff-tools");
  VORIX_NEED_TOOL(::testtools::OnPath("convert"), "imagemagick");
  const auto noise = [](uint32_t seed, uint32_t values) {
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng, values](int32_t, int32_t) { return static_cast<uint8_t>((*rng)() % values); };
  };
  // Runs of random lengths and values, starting with zeros.
  const auto runs = [](uint32_t seed) {
    auto rng = std::make_shared<std::mt19937>(seed);
    auto left = std::make_shared<uint32_t>(0);
    auto value = std::make_shared<uint8_t>(0);
    return [rng, left, value](int32_t, int32_t) {
      if (*left == 0) *left = 1 + (*rng)() % 300, *value = static_cast<uint8_t>((*rng)() % 4 == 0 ? 0 : (*rng)());
      --*left;
      return *value;
    };
  };
  const auto ramp = [](int32_t x, int32_t y) { return static_cast<uint8_t>(x + y / 3); };
  const auto zerosThenNoise = [](int32_t x, int32_t y) {
    return y < 40 ? uint8_t{0} : static_cast<uint8_t>((x * 2654435761u + static_cast<uint32_t>(y) * 40503u) >> 13);
  };
  struct Case {
    const char* name;
    int32_t width, height;
    bool rgb;
    std::function<uint8_t(int32_t, int32_t)> value;
  } cases[] = {
      {"noise", 1000, 300, false, noise(1, 256)},
      {"noise of four values", 640, 480, false, noise(2, 4)},
      {"runs", 800, 600, false, runs(3)},
      {"ramp", 777, 333, false, ramp},
      {"zeros then noise", 512, 200, false, zerosThenNoise},
      {"small noise", 13, 7, false, noise(4, 256)},
      {"rgb noise", 400, 300, true, noise(5, 256)},
      {"rgb ramp", 500, 400, true, ramp},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap image;
    TIOParamsVals p;
    p.TiffCompression = 5;
    if (c.rgb) {
      MakeRGB(image, c.width, c.height, [&](int32_t x, int32_t y) {
        const uint8_t r = c.value(x, y), g = c.value(x, y);
        return CreateRGB(r, g, c.value(x, y));
      });
    } else {
      MakeGray(image, c.width, c.height, c.value);
      p.BitsPerSample = 8, p.SamplesPerPixel = 1;
    }
    const std::vector<uint8_t> bytes = WriteTiffBytes(&image, p);
    Dir dir(bytes);
    ASSERT_EQ(dir.d.GetInteger(259, 0), 5);
    EXPECT_EQ(dir.d.GetInteger(317, 1), c.rgb ? 2 : 1);
    const std::string tif = Path("varied.tif");
    WriteBytes(tif, bytes);
    // tiffinfo -D decodes every strip; any complaint goes to stderr.
    EXPECT_TRUE(RunTool("tiffinfo -D " + tif + " >/dev/null 2>" + Path("err.txt")));
    EXPECT_EQ(ReadAll(Path("err.txt")), "");
    EXPECT_EQ(MaxColorDifference(image, LibtiffPixels(tif)), 0);
    TIKBitmap back;
    TIOParamsVals bp;
    EXPECT_FALSE(ReadTiffBytes(bytes, back, bp).aborted);
    EXPECT_EQ(MaxColorDifference(back, ToRgba(image)), 0);
  }
}

TEST(TiffPackBits, RunsAndLiteralsRoundTripAndStayInTheirRows) {
  std::vector<uint8_t> row;
  for (int i = 0; i < 300; ++i) row.push_back(static_cast<uint8_t>(i < 200 ? 9 : i));
  std::vector<uint8_t> coded;
  TiffPackBitsEncode(row.data(), static_cast<int32_t>(row.size()), coded);
  std::vector<uint8_t> back(row.size());
  int64_t pos = 0;
  EXPECT_EQ(TiffPackBitsDecode(coded.data(), static_cast<int64_t>(coded.size()), pos, back.data(), 300), 300);
  EXPECT_EQ(back, row);
  // A run of 127 repeats into a row of 4 fills the row only.
  const uint8_t run[] = {0x82, 7};
  uint8_t small[6] = {1, 1, 1, 1, 1, 1};
  pos = 0;
  EXPECT_EQ(TiffPackBitsDecode(run, 2, pos, small, 4), 4);
  EXPECT_EQ(small[4], 1);
}

// Bits of an encoder's output as a string of 0 and 1.
std::string BitsOf(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (int k = 7; k >= 0; --k) s += ((b >> k) & 1) ? '1' : '0';
  return s;
}

TEST(TiffCcitt, RunsUseTheMakeUpAndTerminatingCodes) {
  // 1728 white: make-up 010011011, terminating 0 (00110101).
  TCcittEncoder e(1728, 1);
  std::vector<uint8_t> white(216, 0);
  e.EncodeMHRow(white.data());
  EXPECT_EQ(BitsOf(e.Finish(0)).substr(0, 17), "01001101100110101");
  // 3000 black after 0 white: white 0, then 2560, 384 and 56.
  TCcittEncoder f(3000, 1);
  std::vector<uint8_t> black(375, 0xFF);
  f.EncodeMHRow(black.data());
  EXPECT_EQ(BitsOf(f.Finish(0)).substr(0, 8 + 12 + 12 + 12),
            std::string("00110101") + "000000011111" + "000000110100" + "000000101000");
}

TEST(TiffCcitt, EveryFramingRoundTripsAndFillOrderTwoMatches) {
  const int32_t w = 77, h = 9;
  std::mt19937 rng(5);
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>((w + 7) / 8));
  for (auto& r : rows) {
    for (auto& v : r) v = static_cast<uint8_t>(rng() & rng());
    r.back() &= 0xE0;  // the bits beyond the width stay clear
  }
  rows[3] = rows[2];
  for (int32_t framing : {0, 1, 2, 4}) {
    for (int32_t fill : {1, 2}) {
      SCOPED_TRACE(framing * 10 + fill);
      TCcittEncoder e(w, fill);
      for (const auto& r : rows) {
        if (framing == 0) e.EncodeMHRow(r.data());
        if (framing == 1) e.EncodeG3Row(r.data());
        if (framing == 2) e.EncodeG3Row2D(r.data());
        if (framing == 4) e.EncodeG4Row(r.data());
      }
      const std::vector<uint8_t> data = e.Finish(framing);
      TCcittDecoder d(data.data(), static_cast<int64_t>(data.size()), fill, w);
      for (const auto& r : rows) {
        std::vector<uint8_t> got(r.size());
        bool ok = false;
        if (framing == 0) ok = d.DecodeMHRow(got.data());
        if (framing == 1) ok = d.DecodeG3Row(got.data());
        if (framing == 2) ok = d.DecodeG3Row2D(got.data());
        if (framing == 4) ok = d.DecodeG4Row(got.data(), false);
        ASSERT_TRUE(ok);
        // Decoded rows hold white as set bits.
        for (size_t i = 0; i < r.size(); ++i) {
          const uint8_t mask = i + 1 == r.size() ? 0xE0 : 0xFF;
          ASSERT_EQ(static_cast<uint8_t>(~got[i]) & mask, r[i] & mask) << i;
        }
      }
    }
  }
}

// Rows coded by hand, bit by bit ("1" a set bit, MSB first).
std::vector<uint8_t> BytesOf(const std::string& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

// A row of 16 decoded pixels as "W" and "B".
std::string PixelsOf(const std::vector<uint8_t>& row) {
  std::string s;
  for (int32_t x = 0; x < 16; ++x) s += (row[x / 8] >> (7 - x % 8)) & 1 ? 'W' : 'B';
  return s;
}

TEST(TiffCcitt, DamagedCodesArePassedOverAndUncompressedStretchesDecoded) {
  struct Case {
    const char* what;
    std::string bits;
    bool twoD;
    const char* expect;
  } cases[] = {
      // White 8 (10011), an invalid 9-bit prefix, black 4 (011), white 4
      // (1011): the prefix is passed over and the row goes on.
      {"an invalid prefix in a one-dimensional row",
       "10011"
       "000000001"
       "011"
       "1011",
       false, "WWWWWWWWBBBBWWWW"},
      // White 2 (0111), the 11-bit prefix, black 2 (11), white 12 (001000).
      {"an invalid prefix before a black run",
       "0111"
       "00000000001"
       "11"
       "001000",
       false, "WWBBWWWWWWWWWWWW"},
      // The extension to uncompressed mode (0000001111): four zeros and a
      // one advance four pixels left white; seven zeros, a one and the
      // colour bit 1 leave the mode in black; V0 (1) then runs black to the
      // end against the white reference line.
      {"an uncompressed stretch",
       "0000001111"
       "00001"
       "00000001"
       "1"
       "1",
       true, "WWWWBBBBBBBBBBBB"},
      // The one-dimensional extension code (000000001111) opens it too.
      {"the one-dimensional extension",
       "000000001111"
       "001"
       "00000001"
       "1"
       "1",
       true, "WWBBBBBBBBBBBBBB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> data = BytesOf(c.bits + std::string(16, '0'));
    TCcittDecoder d(data.data(), static_cast<int64_t>(data.size()), 1, 16);
    std::vector<uint8_t> row(2, 0);
    ASSERT_TRUE(c.twoD ? d.DecodeG4Row(row.data(), false) : d.DecodeG3Row(row.data()));
    EXPECT_EQ(PixelsOf(row), c.expect);
  }
}

// Every thirteen bits that do not start with eleven zeros begin some code,
// so the reader steps over single unknown bits only where zeros run to the
// end of the data with no one after them (no end of line). A make-up run
// cut off there still counts: white 64 (11011), then the zeros that fill
// the byte; the 80-pixel row's last 16 take the next colour, black.
TEST(TiffCcitt, AMakeUpRunCutOffByTheEndOfTheDataStillCounts) {
  const std::vector<uint8_t> data = BytesOf("11011");
  ASSERT_EQ(data.size(), 1u);
  TCcittDecoder d(data.data(), static_cast<int64_t>(data.size()), 1, 80);
  std::vector<uint8_t> row(10, 0x5A);
  d.DecodeG3Row(row.data());
  EXPECT_EQ(row, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
}

TEST(TiffCcitt, AOneDimensionalStripEndingInsideAByteDecodesItsLastRow) {
  const int32_t w = 13;
  std::vector<uint8_t> row = {0x0F, 0xF0};
  TCcittEncoder e(w, 1);
  e.EncodeG3Row(row.data());
  const std::vector<uint8_t> data = e.Finish(1);
  TCcittDecoder d(data.data(), static_cast<int64_t>(data.size()), 1, w);
  std::vector<uint8_t> got(2);
  ASSERT_TRUE(d.DecodeG3Row(got.data()));
  EXPECT_EQ(static_cast<uint8_t>(~got[0]), 0x0F);
  EXPECT_EQ(static_cast<uint8_t>(~got[1]) & 0xF8, 0xF0);
}

}  // namespace
}  // namespace imaging
