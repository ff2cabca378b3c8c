// Targa against netpbm, ImageMagick and Pillow: their files (RLE, colour
// maps, gray, alpha, either row order) read to the pixels the tools give;
// ours read back in tgatoppm and Pillow at every depth; run-length packets
// that cross lines, mirrored rows, the extension area, and colour maps
// that reach past the 256 entries an index can name.
#include "imaging/core/iktgafil.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/tests/IkFormatTestIO.h"
#include "imaging/core/tests/IkLoadCost.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "platform/rtl/DateUtils.h"

namespace imaging {
namespace {

using namespace testing;

class TgaFilter : public TempFolderTest {
protected:
  RgbaImage Pillow(const std::string& file) {
    const std::string out = folder_ + "pillow.png";
    EXPECT_TRUE(RunTool("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + file +
                        "').convert('RGBA').save('" + out + "')\""));
    return ReadPng(out);
  }
  RgbaImage Netpbm(const std::string& file) {
    const std::string out = folder_ + "oracle.ppm";
    EXPECT_TRUE(RunTool("tgatoppm " + file + " | ppmtoppm > " + out));
    return ReadPnm(out);
  }
  TImgKitIO io_{nullptr};
};

TEST_F(TgaFilter, ReadsWhatNetpbmImageMagickAndPillowWrite) {
  struct Case {
    const char* file;
    bool compressed, grayscale, alpha;
  };
  const Case cases[] = {
      {"nb-rgb-rle.tga", true, false, false},    {"nb-rgb.tga", false, false, false},
      {"nb-cmap-rle.tga", true, false, false},   {"nb-cmap.tga", false, false, false},
      {"nb-mono-rle.tga", true, true, false},    {"im-rle.tga", true, false, false},
      {"im-palette.tga", false, false, false},   {"im-gray.tga", false, true, false},
      {"im-alpha.tga", false, false, true},      {"pil-rle.tga", true, false, false},
      {"pil-bottomup.tga", false, false, false}, {"pil-topdown.tga", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = IcoPnmTgaData + c.file;
    TIKBitmap b;
    ASSERT_TRUE(LoadPicture(path, b, io_));
    EXPECT_EQ(io_.Params().FileType, ioTGA);
    EXPECT_EQ(io_.Params().TgaCompressed, c.compressed);
    if (c.grayscale) {
      EXPECT_TRUE(io_.Params().TgaGrayscale);
    }
    const RgbaImage ref = Pillow(path);
    EXPECT_EQ(MaxColorDifference(b, ref), 0);
    EXPECT_EQ(b.HasAlphaChannel(), c.alpha);
    if (c.alpha) {
      for (int32_t y = 0; y < ref.height; ++y)
        for (int32_t x = 0; x < ref.width; ++x) ASSERT_EQ(b.GetAlphaPixel(x, y), ref.At(x, y)[3]) << x << "," << y;
    }
  }
  // Pillow's id field.
  TIKBitmap b;
  ASSERT_TRUE(LoadPicture(IcoPnmTgaData + "pil-rle.tga", b, io_));
  EXPECT_EQ(io_.Params().TgaImageId, "vorix");
}

TEST_F(TgaFilter, OurFilesReadInTgatoppmAndPillowAtEveryDepth) {
  TIKBitmap source;
  FillColorBlocks(source, 19, 7, 12);
  struct Case {
    const char* name;
    int32_t bits, samples;
    bool compressed, grayscale, withAlpha;
    int imageType;
    bool netpbm;  // tgatoppm reads no 32-bit with alpha files
  };
  const Case cases[] = {
      {"24 RLE", 8, 3, true, false, false, 10, true},
      {"24", 8, 3, false, false, false, 2, true},
      {"8 map RLE", 8, 1, true, false, false, 9, true},
      {"8 gray", 8, 1, false, true, false, 3, true},
      {"4 as 8-bit map", 4, 1, true, false, false, 1, true},
      {"1 bit as 8-bit black and white", 1, 1, true, false, false, 3, true},
      {"32 alpha", 8, 4, true, false, true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap b;
    b.Assign(&source);
    if (c.bits == 1) b.SetPixelFormat(ikMono1);
    if (c.withAlpha) {
      for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 19; ++x)
          static_cast<uint8_t*>(b.GetAlphaChannel()->ScanLine(y))[x] = static_cast<uint8_t>(x * 13);
      b.GetAlphaChannel()->SetFull(false);
    }
    io_.AttachIKBitmap(&b);
    TIOParamsVals& p = io_.Params();
    p.BitsPerSample = c.bits;
    p.SamplesPerPixel = c.samples;
    p.TgaCompressed = c.compressed;
    p.TgaGrayscale = c.grayscale;
    const std::string path = folder_ + "ours.tga";
    io_.SaveImageByFileName(path);
    ASSERT_FALSE(io_.Aborting);
    EXPECT_EQ(ReadAll(path)[2], c.imageType);
    TIKBitmap shown;
    shown.Assign(&b);
    if (c.grayscale) {
      for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 19; ++x) {
          const auto g = static_cast<uint8_t>(GrayOf(b.GetPixelRGB(x, y)));
          shown.SetPixelRGB24(x, y, CreateRGB(g, g, g));
        }
    }
    const RgbaImage pillow = Pillow(path);
    EXPECT_EQ(MaxColorDifference(shown, pillow), 0);
    if (c.withAlpha) {
      EXPECT_EQ(pillow.At(5, 3)[3], 65);
    }
    if (c.netpbm) {
      EXPECT_EQ(MaxColorDifference(shown, Netpbm(path)), 0);
    }
    TIKBitmap back;
    ASSERT_TRUE(LoadPicture(path, back, io_));
    EXPECT_EQ(MaxColorDifference(back, ToRgba(shown)), 0);
    EXPECT_EQ(back.HasAlphaChannel(), c.withAlpha);
  }
}

// A Targa file: header, id, map and pixel data as given.
std::vector<uint8_t> HandMadeTga(int type, int depth, int w, int h, int descriptor, const std::vector<uint8_t>& data,
                                 int mapType = 0, int firstEntry = 0, int mapLength = 0, int entryBits = 0) {
  // Sized once: GCC 12 warns wrongly about an insert at the end here.
  std::vector<uint8_t> f(18 + data.size(), 0);
  std::copy(data.begin(), data.end(), f.begin() + 18);
  f[1] = static_cast<uint8_t>(mapType);
  f[2] = static_cast<uint8_t>(type);
  f[3] = static_cast<uint8_t>(firstEntry);
  f[4] = static_cast<uint8_t>(firstEntry >> 8);
  f[5] = static_cast<uint8_t>(mapLength);
  f[6] = static_cast<uint8_t>(mapLength >> 8);
  f[7] = static_cast<uint8_t>(entryBits);
  f[12] = static_cast<uint8_t>(w);
  f[14] = static_cast<uint8_t>(h);
  f[16] = static_cast<uint8_t>(depth);
  f[17] = static_cast<uint8_t>(descriptor);
  return f;
}

struct TgaRead {
  bool aborted = false;
  std::unique_ptr<TIKMask> mask;
};

TgaRead ReadTgaBytes(const std::vector<uint8_t>& bytes, TIKBitmap& b, TIOParamsVals& p) {
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  TgaRead r;
  ReadTgaImage(s, &b, p, false, r.mask, false, pr);
  r.aborted = abort;
  return r;
}

TEST(TgaReader, RunsCrossLinesAndRightToLeftRowsComeBackMirrored) {
  // Bottom-up 24-bit, 3 x 2: a run of 4 crosses from the first line read
  // (the bottom row) into the next, then 2 raw pixels.
  const std::vector<uint8_t> data = {0x83, 1, 2, 3, 0x01, 9, 9, 9, 7, 7, 7};
  TIKBitmap b;
  TIOParamsVals p;
  ASSERT_FALSE(ReadTgaBytes(HandMadeTga(10, 24, 3, 2, 0, data), b, p).aborted);
  EXPECT_EQ(b.GetPixelRGB(2, 1), CreateRGB(3, 2, 1));
  EXPECT_EQ(b.GetPixelRGB(0, 0), CreateRGB(3, 2, 1));
  EXPECT_EQ(b.GetPixelRGB(1, 0), CreateRGB(9, 9, 9));
  EXPECT_EQ(b.GetPixelRGB(2, 0), CreateRGB(7, 7, 7));
  // The same with bit 4 set: each row mirrored.
  TIKBitmap m;
  ASSERT_FALSE(ReadTgaBytes(HandMadeTga(10, 24, 3, 2, 0x10, data), m, p).aborted);
  EXPECT_EQ(m.GetPixelRGB(0, 0), CreateRGB(7, 7, 7));
  EXPECT_EQ(m.GetPixelRGB(2, 0), CreateRGB(3, 2, 1));
}

TEST_F(TgaFilter, OneBitRowsStoredRightToLeftMirrorAsTheEightBitFormAndPillow) {
  // 16 x 2 gray, top-down and right to left: the first pixel stored in each
  // row is the rightmost one shown, at 1 bit as at 8.
  const std::vector<uint8_t> oneBit = {0x80, 0x00, 0x80, 0x00};
  std::vector<uint8_t> eightBit(32, 0);
  eightBit[0] = eightBit[16] = 255;
  for (int descriptor : {0x20, 0x30}) {
    SCOPED_TRACE(descriptor);
    TIKBitmap mono, gray;
    TIOParamsVals p;
    ASSERT_FALSE(ReadTgaBytes(HandMadeTga(3, 1, 16, 2, descriptor, oneBit), mono, p).aborted);
    ASSERT_FALSE(ReadTgaBytes(HandMadeTga(3, 8, 16, 2, descriptor, eightBit), gray, p).aborted);
    const std::string path = folder_ + "mono.tga";
    WriteBytes(path, HandMadeTga(3, 1, 16, 2, descriptor, oneBit));
    EXPECT_EQ(MaxColorDifference(mono, Pillow(path)), 0);
    EXPECT_EQ(MaxColorDifference(mono, ToRgba(gray)), 0);
    EXPECT_EQ(mono.GetPixelRGB(descriptor & 0x10 ? 15 : 0, 0), CreateRGB(255, 255, 255));
  }
  // An odd width: the padding bits of the last byte never come in from the left.
  TIKBitmap odd;
  TIOParamsVals p;
  ASSERT_FALSE(ReadTgaBytes(HandMadeTga(3, 1, 5, 1, 0x30, {0x80 | 0x07}), odd, p).aborted);
  EXPECT_EQ(odd.GetPixelRGB(4, 0), CreateRGB(255, 255, 255));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(odd.GetPixelRGB(x, 0), CreateRGB(0, 0, 0)) << x;
}

TEST(TgaReader, PacketsOfEveryLengthReadAsTheirUncompressedTwin) {
  // 7 x 5 pictures at 8 (gray), 16, 24 and 32 bits, run-length encoded in
  // packets of varied lengths and kinds that start and end anywhere in a
  // line, against the same pixels stored uncompressed; then the file cut
  // inside a raw packet keeps the pixels it still holds whole.
  const int w = 7, h = 5;
  for (int depth : {8, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    const int bytes = depth / 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h * bytes));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> packed;
    const int lengths[] = {1, 4, 2, 9, 3, 128, 5, 1, 6};
    size_t cutAt = 0;
    int cutPixel = -1;
    for (int at = 0, k = 0; at < w * h; ++k) {
      const int n = std::min(lengths[k % 9], w * h - at);
      const bool run = k % 3 == 1;
      packed.push_back(static_cast<uint8_t>((run ? 0x80 : 0) | (n - 1)));
      if (run) {
        // A run repeats its first pixel: the twin gets the same.
        for (int i = 1; i < n; ++i)
          std::memcpy(&pixels[static_cast<size_t>((at + i) * bytes)], &pixels[static_cast<size_t>(at * bytes)],
                      static_cast<size_t>(bytes));
        packed.insert(packed.end(), pixels.begin() + at * bytes, pixels.begin() + (at + 1) * bytes);
      } else {
        if (n >= 6 && cutPixel < 0) {
          // Two whole pixels of this packet remain, and a byte of a third.
          cutAt = packed.size() + static_cast<size_t>(2 * bytes + (bytes > 1 ? 1 : 0));
          cutPixel = at + 2;
        }
        packed.insert(packed.end(), pixels.begin() + at * bytes, pixels.begin() + (at + n) * bytes);
      }
      at += n;
    }
    const int plainType = depth == 8 ? 3 : 2;
    TIKBitmap plain, rle, cut;
    TIOParamsVals p;
    ASSERT_FALSE(ReadTgaBytes(HandMadeTga(plainType, depth, w, h, 0x20, pixels), plain, p).aborted);
    ASSERT_FALSE(ReadTgaBytes(HandMadeTga(plainType + 8, depth, w, h, 0x20, packed), rle, p).aborted);
    for (int y = 0; y < h; ++y) EXPECT_EQ(std::memcmp(plain.ScanLine(y), rle.ScanLine(y), w * 3), 0) << "row " << y;
    ASSERT_GE(cutPixel, 0);
    packed.resize(cutAt);
    ReadTgaBytes(HandMadeTga(plainType + 8, depth, w, h, 0x20, packed), cut, p);
    const int cy = cutPixel / w, cx = cutPixel % w;
    EXPECT_EQ(std::memcmp(plain.ScanLine(cy), cut.ScanLine(cy), static_cast<size_t>(cx) * 3), 0);
  }
}

TEST(TgaReader, ColourMapsReachingPastTheTableAreCutAndMapAlphaIsKept) {
  // A map starting at entry 250 with 300 entries of 32 bits: only 250..255
  // can be named by an 8-bit index.
  std::vector<uint8_t> data;
  for (int i = 0; i < 300; ++i)
    data.insert(data.end(), {static_cast<uint8_t>(i), 0, 0, static_cast<uint8_t>(i == 1 ? 0 : 255)});
  data.insert(data.end(), {250, 251});
  TIKBitmap b;
  TIOParamsVals p;
  const TgaRead r = ReadTgaBytes(HandMadeTga(1, 8, 2, 1, 0, data, 1, 250, 300, 32), b, p);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(b.GetPixelRGB(0, 0), CreateRGB(0, 0, 0));
  EXPECT_EQ(b.GetPixelRGB(1, 0), CreateRGB(0, 0, 1));
  EXPECT_EQ(p.PaletteCount(), 256);
  ASSERT_TRUE(r.mask);
  EXPECT_EQ(r.mask->ScanLine(0)[1], 0);
  EXPECT_EQ(r.mask->ScanLine(0)[0], 255);
}

TEST(TgaReader, RefusesBadHeadersAndGiantSizes) {
  const std::vector<std::vector<uint8_t>> files = {
      HandMadeTga(4, 24, 2, 2, 0, std::vector<uint8_t>(12)),            // type 4
      HandMadeTga(2, 12, 2, 2, 0, std::vector<uint8_t>(12)),            // depth 12
      HandMadeTga(11, 1, 8, 1, 0, {0x80, 0xFF}),                        // RLE of packed bits
      HandMadeTga(1, 8, 2, 2, 0, std::vector<uint8_t>(8), 1, 0, 2, 8),  // 8-bit map entries
      HandMadeTga(2, 24, 255, 255, 0, {1, 2, 3}),
  };
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<uint8_t> f = files[i];
    if (i == 4) {
      f[12] = f[13] = f[14] = f[15] = 0xFF;  // 65535 x 65535 from a 21-byte file
    }
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(ReadTgaBytes(f, b, p).aborted) << i;
    EXPECT_TRUE(b.IsEmpty()) << i;
  }
}

// A header claiming `w` x `h` over the data given.
std::vector<uint8_t> Claiming(int type, int depth, int w, int h, int descriptor, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f = HandMadeTga(type, depth, w, h, descriptor, data);
  f[13] = static_cast<uint8_t>(w >> 8);
  f[15] = static_cast<uint8_t>(h >> 8);
  return f;
}

TEST(TgaReader, SizesClaimedBeyondTheDataAreRefusedAndWholeFilesReadAtTheirOwnCost) {
  // Found by the fuzz driver: a 129-byte colour-mapped run-length file
  // claiming 29184 x 128 pixels.
  const std::vector<uint8_t> found = {
      0x07, 0x01, 0x09, 0x00, 0x00, 0x0c, 0x00, 0x18, 0x00, 0x23, 0x00, 0x00, 0x00, 0x72, 0x80, 0x00, 0x08, 0x00, 0x0d,
      0x15, 0x4e, 0x4e, 0x4e, 0x4e, 0x4e, 0x4e, 0x4e, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb,
      0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb,
      0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb,
      0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0xfb, 0x4e, 0x4e, 0x4e,
      0x4e, 0x4e, 0x4e, 0x4e, 0x4e, 0x4e, 0x4e, 0x4e, 0x2f, 0x4e, 0x4e, 0x4e, 0x4e, 0x4e, 0xec, 0x15, 0xa8, 0x5b, 0x82,
      0x01, 0x82, 0x0b, 0x82, 0x09, 0x82, 0x00, 0x08, 0x00, 0x72, 0x3a, 0x82, 0x08, 0x82, 0x07,
  };
  // 1024 x 64 in runs of 128 at 8 bits: two bytes for 128 pixels, the
  // densest a file can be, so it must load.
  std::vector<uint8_t> densest;
  for (int i = 0; i < 1024 * 64 / 128; ++i) densest.insert(densest.end(), {0xFF, static_cast<uint8_t>(i)});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loads;
  };
  const Case cases[] = {
      {"found by the fuzz driver", found, false},
      {"8-bit gray runs", Claiming(11, 8, 2048, 2048, 0x20, {0xFF, 7, 0xFF, 9}), false},
      {"16-bit runs", Claiming(10, 16, 2048, 2048, 0, {0xFF, 1, 2}), false},
      {"24-bit runs", Claiming(10, 24, 2048, 2048, 0, {0xFF, 1, 2, 3}), false},
      {"32-bit runs with alpha", Claiming(10, 32, 2048, 2048, 0x28, {0xFF, 1, 2, 3, 4}), false},
      {"24-bit raw", Claiming(2, 24, 2048, 2048, 0, {1, 2, 3}), false},
      {"4-bit raw", Claiming(3, 4, 2048, 2048, 0, {0x12}), false},
      {"1-bit raw mirrored", Claiming(3, 1, 2048, 2048, 0x30, {0x80}), false},
      {"8-bit runs, 64 pixels a byte", Claiming(11, 8, 1024, 64, 0x20, densest), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadcost::ExpectLoadCost(c.bytes, ioTGA, c.loads, 64);
  }
}

TEST(TgaFooter, ExtensionAreaRoundTripsAndBadDatesKeepToday) {
  TIKBitmap b;
  FillColorBlocks(b, 4, 3, 3);
  TIOParamsVals p;
  p.TgaAuthor = "A. Author";
  p.TgaJobName = "job";
  p.TgaDateTime = rtl::EncodeDateTime(2024, 2, 29, 13, 14, 15, 0);
  p.TgaKeyColor = CreateRGB(1, 2, 3);
  p.TgaAspectRatio = 1.5;
  p.TgaGamma = 1.8;
  rtl::TMemoryStream s;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  WriteTgaImage(s, &b, p, nullptr, pr);
  ASSERT_FALSE(abort);
  std::vector<uint8_t> f(s.Memory(), s.Memory() + s.Size());
  ASSERT_EQ(std::string(f.end() - 18, f.end() - 1), "TRUEVISION-XFILE.");
  uint32_t ext = 0;
  std::memcpy(&ext, &f[f.size() - 26], 4);
  EXPECT_EQ(f[ext] | f[ext + 1] << 8, 495);
  EXPECT_EQ(f[ext + 474] | f[ext + 475] << 8, 15000);
  EXPECT_EQ(f[ext + 476] | f[ext + 477] << 8, 10000);
  TIKBitmap back;
  TIOParamsVals q;
  ASSERT_FALSE(ReadTgaBytes(f, back, q).aborted);
  EXPECT_EQ(q.TgaAuthor, "A. Author");
  EXPECT_EQ(q.TgaJobName, "job");
  EXPECT_EQ(q.TgaDateTime, p.TgaDateTime);
  EXPECT_EQ(q.TgaKeyColor, CreateRGB(1, 2, 3));
  EXPECT_DOUBLE_EQ(q.TgaAspectRatio, 1.5);
  EXPECT_DOUBLE_EQ(q.TgaGamma, 1.8);
  // 30 February cannot be a date: today stays.
  f[ext + 367] = 2;
  f[ext + 369] = 30;
  TIOParamsVals r;
  ASSERT_FALSE(ReadTgaBytes(f, back, r).aborted);
  EXPECT_EQ(r.TgaDateTime, rtl::Date());
  // Without the footer every extension field takes its default.
  f.resize(f.size() - 26);
  TIOParamsVals d;
  ASSERT_FALSE(ReadTgaBytes(f, back, d).aborted);
  EXPECT_EQ(d.TgaAuthor, "");
  EXPECT_EQ(d.TgaKeyColor, CreateRGB(0, 0, 0));
  EXPECT_DOUBLE_EQ(d.TgaAspectRatio, 1.0);
  EXPECT_DOUBLE_EQ(d.TgaGamma, 2.2);
}

TEST(TgaWriter, RunsAndRawPacketsAsOtherReadersExpect) {
  struct Case {
    std::vector<uint8_t> row;
    std::vector<uint8_t> coded;
  };
  std::vector<uint8_t> noisy(130);
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<uint8_t>(i);
  // A raw packet holds at most 127 pixels unless it ends the row.
  // (Built by index: GCC 12 warns wrongly about inserts at the end here.)
  std::vector<uint8_t> noisyCoded(1 + 127 + 4);
  noisyCoded[0] = 126;
  std::copy(noisy.begin(), noisy.begin() + 127, noisyCoded.begin() + 1);
  const uint8_t tail[] = {2, 127, 128, 129};
  std::copy(std::begin(tail), std::end(tail), noisyCoded.begin() + 128);
  const Case cases[] = {
      {{5, 5, 5, 1, 2, 2}, {0x82, 5, 0x00, 1, 0x81, 2}},
      {std::vector<uint8_t>(130, 9), {0xFF, 9, 0x81, 9}},
      {noisy, noisyCoded},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    EncodeTgaRow(c.row.data(), static_cast<int32_t>(c.row.size()), 1, out);
    EXPECT_EQ(out, c.coded);
  }
}

TEST(TgaWriter, ReportsShortWrites) {
  TIKBitmap b;
  FillColorBlocks(b, 12, 5, 6);
  ShortWriteStream s;
  TIOParamsVals p;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  WriteTgaImage(s, &b, p, nullptr, pr);
  EXPECT_TRUE(abort);
}

}  // namespace
}  // namespace imaging
