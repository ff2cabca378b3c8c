// PCX and DCX against netpbm, ImageMagick and Pillow: their files read to
// the pixels pcxtoppm and Pillow give, ours read back in pcxtoppm and
// Pillow at every depth, the run-length coder's edge cases, DCX pages
// inserted, appended and refused, and plane lines shorter than the picture.
#include "imaging/core/pcxfilter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/tests/IkFormatTestIO.h"
#include "imaging/core/tests/IkLoadCost.h"
#include "imaging/core/tests/IkTestFolder.h"

namespace imaging {
namespace {

using namespace testing;

class PcxFilter : public TempFolderTest {
protected:
  // The first picture of a file as Pillow decodes it.
  RgbaImage Pillow(const std::string& file, int frame = 0) {
    const std::string out = folder_ + "pillow.png";
    EXPECT_TRUE(RunTool("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + file + "'); im.seek(" +
                        std::to_string(frame) + "); im.convert('RGB').save('" + out + "')\""));
    return ReadPng(out);
  }
  RgbaImage Netpbm(const std::string& file) {
    const std::string out = folder_ + "oracle.ppm";
    EXPECT_TRUE(RunTool("pcxtoppm " + file + " | ppmtoppm > " + out));
    return ReadPnm(out);
  }
  TImgKitIO io_{nullptr};
};

TEST_F(PcxFilter, ReadsWhatNetpbmImageMagickAndPillowWrite) {
  struct Case {
    const char* file;
    int32_t bitsPerSample, samplesPerPixel;
  };
  const Case cases[] = {
      {"nb-8bit.pcx", 8, 1},
      {"nb-24bit.pcx", 8, 3},
      {"nb-planes4.pcx", 4, 1},
      {"nb-packed.pcx", 4, 1},
      {"nb-mono.pcx", 1, 1},
      {"im.pcx", 8, 3},
      {"pil.pcx", 8, 3},
      // Its header palette is all zeros.
      {"pil-mono.pcx", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = IcoPnmTgaData + c.file;
    TIKBitmap b;
    ASSERT_TRUE(LoadPicture(path, b, io_));
    EXPECT_EQ(io_.Params().FileType, ioPCX);
    EXPECT_EQ(io_.Params().BitsPerSample, c.bitsPerSample);
    EXPECT_EQ(io_.Params().SamplesPerPixel, c.samplesPerPixel);
    EXPECT_EQ(MaxColorDifference(b, Netpbm(path)), 0);
  }
}

TEST_F(PcxFilter, ReadsEachPageOfAnImageMagickDcx) {
  const std::string path = IcoPnmTgaData + "im-2pages.dcx";
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    TIKBitmap b;
    io_.Params().SetImageIndex(page);
    ASSERT_TRUE(LoadPicture(path, b, io_));
    EXPECT_EQ(io_.Params().FileType, ioDCX);
    EXPECT_EQ(MaxColorDifference(b, Pillow(path, page)), 0);
  }
}

TEST_F(PcxFilter, OurFilesReadInPcxtoppmAndPillowAtEveryDepth) {
  TIKBitmap source;
  FillColorBlocks(source, 21, 9, 12);
  TIKBitmap twoColors;
  twoColors.Allocate(21, 9, ikRGB24);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 21; ++x)
      twoColors.SetPixelRGB24(x, y, (x + y) % 3 ? CreateRGB(200, 30, 40) : CreateRGB(10, 20, 90));
  struct Case {
    const char* name;
    TIKBitmap* picture;
    int32_t bits, samples;
    bool rle;
    // Pillow shows 1-bit pictures black and white whatever their palette,
    // and mixes up the colours of four planes (ppmtopcx's files too).
    bool pillow;
  };
  // Unencoded data is asked for too: the format defines run-length
  // encoding only, which every file gets. Sixteen colours are four planes
  // of one bit.
  const Case cases[] = {
      {"24-bit", &source, 8, 3, true, true},
      {"24-bit plain", &source, 8, 3, false, true},
      {"8-bit", &source, 8, 1, true, true},
      {"8-bit plain", &source, 8, 1, false, true},
      {"4-bit", &source, 4, 1, true, false},
      {"4-bit plain", &source, 4, 1, false, false},
      {"two colours at 1 bit", &twoColors, 1, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap b;
    b.Assign(c.picture);
    io_.AttachIKBitmap(&b);
    io_.Params().BitsPerSample = c.bits;
    io_.Params().SamplesPerPixel = c.samples;
    io_.Params().PcxCompression = c.rle;
    const std::string path = folder_ + "ours.pcx";
    io_.SaveImageByFileName(path);
    ASSERT_FALSE(io_.Aborting);
    // Twelve colours fit in 16 and 256: every depth keeps them exactly.
    const std::vector<uint8_t> bytes = FileBytes(path);
    ASSERT_GT(bytes.size(), 128u);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[65], c.bits == 4 ? 4 : c.samples);
    EXPECT_EQ(MaxColorDifference(*c.picture, Netpbm(path)), 0);
    if (c.pillow) {
      EXPECT_EQ(MaxColorDifference(*c.picture, Pillow(path)), 0);
    }
    TIKBitmap back;
    ASSERT_TRUE(LoadPicture(path, back, io_));
    EXPECT_EQ(MaxColorDifference(back, ToRgba(*c.picture)), 0);
  }
}

TEST(PcxCoder, RunsPaddingAndHighBytes) {
  struct Case {
    std::vector<uint8_t> line;
    std::vector<uint8_t> coded;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 0}},  // odd: the padding byte as a literal
      {{0xC5, 7}, {0xC1, 0xC5, 7}},           // a high byte is always a run
      {{9, 9, 9, 9}, {0xC4, 9}},
      {std::vector<uint8_t>(70, 4), {0xFF, 4, 0xC7, 4}},  // runs of at most 63
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    EncodePcxLine(c.line.data(), static_cast<int32_t>(c.line.size()), out);
    EXPECT_EQ(out, c.coded);
  }
}

// A PCX file of one plane: the header and the given data.
std::vector<uint8_t> HandMadePcx(int32_t width, int32_t height, int bits, int planes, int bytesPerLine, bool rle,
                                 const std::vector<uint8_t>& data, int dpi = 72) {
  std::vector<uint8_t> f(128, 0);
  f[0] = 10;
  f[1] = 5;
  f[2] = rle ? 1 : 0;
  f[3] = static_cast<uint8_t>(bits);
  f[8] = static_cast<uint8_t>(width - 1);
  f[10] = static_cast<uint8_t>(height - 1);
  f[12] = static_cast<uint8_t>(dpi);
  f[14] = 72;
  f[65] = static_cast<uint8_t>(planes);
  f[66] = static_cast<uint8_t>(bytesPerLine);
  // Header palette: entry i is (i * 16, 0, 255 - i * 16).
  for (int i = 0; i < 16; ++i) {
    f[16 + 3 * i] = static_cast<uint8_t>(i * 16);
    f[18 + 3 * i] = static_cast<uint8_t>(255 - i * 16);
  }
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

bool ReadPcxBytes(const std::vector<uint8_t>& bytes, TIKBitmap& b, TIOParamsVals& p) {
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  ReadPcxImage(s, &b, p, false, pr, static_cast<int64_t>(bytes.size()));
  return !abort;
}

TEST(PcxReader, RunsCrossPlaneLinesAndShortLinesAreNotReadPast) {
  // 24 bits, 2 pixels, 2 bytes a plane line: one run of 6 covers red,
  // green and blue of the first row.
  TIKBitmap b;
  TIOParamsVals p;
  ASSERT_TRUE(ReadPcxBytes(HandMadePcx(2, 2, 8, 3, 2, true, {0xC6, 100, 0xC6, 50}), b, p));
  EXPECT_EQ(b.GetPixelRGB(1, 0), CreateRGB(100, 100, 100));
  EXPECT_EQ(b.GetPixelRGB(1, 1), CreateRGB(50, 50, 50));
  // A plane line of one byte for a picture 6 pixels wide: the pixels it
  // holds, the rest black.
  TIKBitmap s;
  ASSERT_TRUE(ReadPcxBytes(HandMadePcx(6, 1, 8, 1, 1, false, {7}), s, p));
  EXPECT_EQ(s.GetPixelRGB(5, 0), CreateRGB(0, 0, 0));
  // A resolution of 0 in one direction gives the default in both.
  TIKBitmap d;
  ASSERT_TRUE(ReadPcxBytes(HandMadePcx(2, 1, 8, 1, 2, false, {1, 2}, 0), d, p));
  EXPECT_EQ(p.DpiX(), DefaultDpiX.load());
  EXPECT_EQ(p.DpiY(), DefaultDpiY.load());
  // Four 1-bit planes index the header palette: bits 0 and 2 make 5.
  TIKBitmap f;
  ASSERT_TRUE(ReadPcxBytes(HandMadePcx(1, 1, 1, 4, 2, false, {0x80, 0, 0, 0, 0x80, 0, 0, 0}), f, p));
  EXPECT_EQ(f.GetPixelRGB(0, 0), CreateRGB(80, 0, 175));
  EXPECT_EQ(p.BitsPerSample, 4);
  EXPECT_EQ(p.SamplesPerPixel, 1);
}

TEST(PcxReader, RunsTakeTheirLengthFromAllSixLowBits) {
  // 24 bits, 103 pixels, 104 bytes a plane line: each line two runs that
  // fill it, 40 and 63 long (the longest a run byte holds), and a padding
  // byte. The second row starts with a run of a high byte, which the
  // format can only code as a run.
  const std::vector<uint8_t> data = {
      0xE8, 10,   0xFF, 20, 0, 0xE8, 30, 0xFF, 40,  0, 0xE8, 50, 0xFF, 60,  0,  // row 0: R, G, B
      0xFF, 0xD5, 0xE8, 90, 0, 0xFF, 70, 0xE8, 100, 0, 0xFF, 80, 0xE8, 110, 0,  // row 1
  };
  TIKBitmap b;
  TIOParamsVals p;
  ASSERT_TRUE(ReadPcxBytes(HandMadePcx(103, 2, 8, 3, 104, true, data), b, p));
  ASSERT_EQ(b.Width(), 103);
  ASSERT_EQ(b.Height(), 2);
  for (int32_t x = 0; x < 103; ++x) {
    ASSERT_EQ(b.GetPixelRGB(x, 0), x < 40 ? CreateRGB(10, 30, 50) : CreateRGB(20, 40, 60)) << x;
    ASSERT_EQ(b.GetPixelRGB(x, 1), x < 63 ? CreateRGB(0xD5, 70, 80) : CreateRGB(90, 100, 110)) << x;
  }
}

TEST(PcxReader, RefusesWhatItCannotDecode) {
  const std::vector<std::vector<uint8_t>> files = {
      HandMadePcx(4, 4, 2, 1, 1, false, {0, 0, 0, 0}),  // 2 bits
      HandMadePcx(4, 4, 8, 2, 4, false, {}),            // two planes
      HandMadePcx(4, 4, 8, 1, 0, false, {}),            // no bytes a line
      HandMadePcx(4, 4, 16, 1, 8, false, {}),           // more than 8 bits
  };
  for (size_t i = 0; i < files.size(); ++i) {
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_FALSE(ReadPcxBytes(files[i], b, p)) << i;
  }
}

// DCX pages of one-colour pictures, told apart by their colour.
struct DcxInsert {
  bool aborted;
  std::vector<uint8_t> bytes;
};

DcxInsert Insert(const std::vector<uint8_t>& dcx, uint8_t shade, int32_t index) {
  rtl::TMemoryStream s;
  if (!dcx.empty()) s.Write(dcx.data(), static_cast<int64_t>(dcx.size()));
  TIKBitmap b;
  b.Allocate(3, 2, ikRGB24);
  b.Fill(shade);
  TIOParamsVals p;
  p.DcxPageIndex = index;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  InsertDcxPage(s, &b, p, pr);
  return {abort, std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size())};
}

std::vector<int> PageShades(const std::vector<uint8_t>& dcx) {
  std::vector<int> shades;
  for (int32_t i = 0;; ++i) {
    TIKMemStream s(dcx.data(), static_cast<int64_t>(dcx.size()));
    TIKBitmap b;
    TIOParamsVals p;
    p.DcxPageIndex = i;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    ReadDcxPage(s, &b, p, false, pr);
    if (abort || p.DcxPageIndex != i) break;
    shades.push_back(b.GetPixelRGB(0, 0).r);
  }
  return shades;
}

TEST(PcxReader, SizesClaimedBeyondTheDataAreRefusedAndWholeFilesReadAtTheirOwnCost) {
  // 2048 x 2048 (and lines wider than their plane line) from two bytes of
  // data, at every depth; then 2016 x 1 at one bit in runs of 63 bytes,
  // two bytes each, the densest a file can be, which must load.
  auto claiming = [](int w, int h, int bits, int planes, int bytesPerLine,
                     const std::vector<uint8_t>& data = {0xFF, 0x55}) {
    std::vector<uint8_t> f = HandMadePcx(w, h, bits, planes, bytesPerLine, true, data);
    f[9] = static_cast<uint8_t>((w - 1) >> 8);
    f[11] = static_cast<uint8_t>((h - 1) >> 8);
    f[67] = static_cast<uint8_t>(bytesPerLine >> 8);
    return f;
  };
  std::vector<uint8_t> densest;
  for (int i = 0; i < 4; ++i) densest.insert(densest.end(), {0xFF, static_cast<uint8_t>(0x11 * i)});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loads;
  };
  const Case cases[] = {
      {"1 bit", claiming(2048, 2048, 1, 1, 256), false},
      {"4 planes of 1 bit", claiming(2048, 2048, 1, 4, 256), false},
      {"8 bits", claiming(2048, 2048, 8, 1, 2048), false},
      {"3 planes of 8 bits", claiming(2048, 2048, 8, 3, 2048), false},
      {"lines wider than the plane line", claiming(65535, 64, 8, 1, 1), false},
      {"1 bit, 252 pixels a byte", claiming(2016, 1, 1, 1, 252, densest), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadcost::ExpectLoadCost(c.bytes, ioPCX, c.loads, 252);
  }
}

TEST(DcxPages, InsertAppendAndRefuseIndicesOutsideThePages) {
  const DcxInsert first = Insert({}, 10, 0);
  ASSERT_FALSE(first.aborted);
  const DcxInsert second = Insert(first.bytes, 20, 1);
  ASSERT_FALSE(second.aborted);
  EXPECT_EQ(PageShades(second.bytes), (std::vector<int>{10, 20}));
  // Index 2 of two pages appends; index 0 goes in front.
  EXPECT_EQ(PageShades(Insert(second.bytes, 30, 2).bytes), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(PageShades(Insert(second.bytes, 30, 0).bytes), (std::vector<int>{30, 10, 20}));
  // An index past the pages (or negative) inserts nothing: the save fails
  // and the file stays as it was.
  for (const int32_t index : {5, -1}) {
    const DcxInsert refused = Insert(second.bytes, 30, index);
    EXPECT_TRUE(refused.aborted) << index;
    EXPECT_EQ(refused.bytes, second.bytes) << index;
  }
  EXPECT_TRUE(Insert({}, 30, 1).aborted);
  // Something that is not a DCX is not rewritten.
  const std::vector<uint8_t> other(40, 7);
  const DcxInsert notDcx = Insert(other, 30, 0);
  EXPECT_TRUE(notDcx.aborted);
  EXPECT_EQ(notDcx.bytes, other);
}

TEST(DcxPages, APageRunsToTheNextLargerOffsetOfAnUnsortedTable) {
  // Three pages whose table lists the last one first.
  DcxInsert three = Insert(Insert(Insert({}, 10, 0).bytes, 20, 1).bytes, 30, 2);
  std::vector<uint8_t>& f = three.bytes;
  uint32_t o[3];
  std::memcpy(o, &f[4], 12);
  const uint32_t swapped[3] = {o[2], o[0], o[1]};
  std::memcpy(&f[4], swapped, 12);
  EXPECT_EQ(PageShades(f), (std::vector<int>{30, 10, 20}));
}

TEST(PcxWriter, ReportsShortWrites) {
  TIKBitmap b;
  FillColorBlocks(b, 12, 5, 6);
  for (const int32_t bits : {1, 4, 8}) {
    ShortWriteStream s;
    TIOParamsVals p;
    p.BitsPerSample = bits;
    p.SamplesPerPixel = 1;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    WritePcxImage(s, &b, p, pr);
    EXPECT_TRUE(abort) << bits;
  }
}

TEST(PcxWriter, LinesWiderThanTheHeaderHoldsAreRefusedNotWrapped) {
  // 65536 pixels: 8- and 24-bit lines need 65536 bytes, one more than
  // the header's 16-bit count holds (written as 0, no reader decodes
  // them); a 1-bit line needs 8192 and is written.
  TIKBitmap b;
  b.Allocate(65536, 2, ikRGB24);
  b.Fill(0);
  struct Case {
    int32_t bits, samples;
    bool written;
  } cases[] = {{8, 1, false}, {8, 3, false}, {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits * c.samples);
    rtl::TMemoryStream s;
    TIOParamsVals p;
    p.BitsPerSample = c.bits;
    p.SamplesPerPixel = c.samples;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    WritePcxImage(s, &b, p, pr);
    EXPECT_EQ(abort.load(), !c.written);
    if (!c.written) {
      EXPECT_EQ(s.Size(), 0);
      continue;
    }
    TIKBitmap back;
    TIOParamsVals q;
    ASSERT_TRUE(ReadPcxBytes(std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()), back, q));
    EXPECT_EQ(back.Width(), 65536);
  }
}

}  // namespace
}  // namespace imaging
