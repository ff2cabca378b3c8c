// Icons and cursors against icoutils, ImageMagick and Pillow: their files
// read to the pixels icotool extracts (PNG-compressed entries included),
// cursors keep their hot spots, our icons list and extract cleanly in
// icotool, and directories that lie are refused without a giant buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/bmpfilt.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/pngfilt.h"
#include "imaging/core/tests/IkFormatTestIO.h"
#include "imaging/core/tests/IkTestFolder.h"

namespace imaging {
namespace {

using namespace testing;

// The largest colour difference over the pixels the reference shows
// opaque, and whether the buffer's alpha agrees with the reference's
// (0 and 255 only, as an AND mask has no other values).
int MaxOpaqueDifference(TIKBitmap& b, const RgbaImage& ref) {
  if (b.Width() != ref.width || b.Height() != ref.height) return -1;
  int worst = 0;
  for (int32_t y = 0; y < ref.height; ++y)
    for (int32_t x = 0; x < ref.width; ++x) {
      const uint8_t* p = ref.At(x, y);
      if (p[3] != 255) continue;
      const TRGB c = b.GetPixelRGB(x, y);
      worst = std::max({worst, std::abs(c.r - p[0]), std::abs(c.g - p[1]), std::abs(c.b - p[2])});
    }
  return worst;
}

class IconFilter : public TempFolderTest {
protected:
  // The picture icotool extracts for one entry (1-based), as RGBA.
  RgbaImage Extracted(const std::string& file, int index) {
    const std::string out = folder_ + "x" + std::to_string(index) + ".png";
    EXPECT_TRUE(RunTool("icotool -x --index=" + std::to_string(index) + " -o " + out + " " + file));
    return ReadPng(out);
  }
  TImgKitIO io_{nullptr};
};

TEST_F(IconFilter, ReadsWhatIcoutilsImageMagickAndPillowWrite) {
  struct Case {
    const char* file;
    int index;  // 1-based, as icotool counts
    int32_t fileType;
    int32_t bitsPerSample, samplesPerPixel;
    bool alpha;
  };
  const Case cases[] = {
      {"ico-1.ico", 1, ioICO, 1, 1, false},
      {"ico-4.ico", 1, ioICO, 4, 1, false},
      {"ico-8.ico", 1, ioICO, 8, 1, false},
      {"ico-24.ico", 1, ioICO, 8, 3, false},
      {"ico-32.ico", 1, ioICO, 8, 4, true},
      {"cur-hot.cur", 1, ioCUR, 8, 1, true},
      {"im-multi.ico", 1, ioICO, 8, 4, false},
      {"im-multi.ico", 2, ioICO, 8, 4, false},
      // ImageMagick keeps its 256 x 256 entry as PNG data.
      {"im-multi.ico", 3, ioICO, 8, 3, false},
      {"pil.ico", 1, ioICO, 8, 4, true},
      // The entry says 32 x 32, the image's header 24 x 16: the header wins.
      {"ico-entry-lies.ico", 1, ioICO, 8, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(c.index));
    const std::string path = IcoPnmTgaData + c.file;
    const RgbaImage ref = Extracted(path, c.index);
    ASSERT_GT(ref.width, 0);
    TIKBitmap b;
    io_.Params().SetImageIndex(c.index - 1);
    ASSERT_TRUE(LoadPicture(path, b, io_));
    EXPECT_EQ(io_.Params().FileType, c.fileType);
    EXPECT_EQ(MaxOpaqueDifference(b, ref), 0);
    if (std::strstr(c.file, "im-multi") && c.index == 3) continue;  // PNG data: the PNG reader's fields
    EXPECT_EQ(io_.Params().BitsPerSample, c.bitsPerSample);
    EXPECT_EQ(io_.Params().SamplesPerPixel, c.samplesPerPixel);
    // A cursor keeps its mask even when nothing in it is transparent.
    EXPECT_EQ(b.HasAlphaChannel(), c.alpha);
    if (c.alpha) {
      for (int32_t y = 0; y < ref.height; ++y)
        for (int32_t x = 0; x < ref.width; ++x) ASSERT_EQ(b.GetAlphaPixel(x, y), ref.At(x, y)[3]) << x << "," << y;
    }
  }
  // The cursor's hot spot is its entry's planes and bit-count fields.
  TIKBitmap cur;
  io_.Params().SetImageIndex(0);
  ASSERT_TRUE(LoadPicture(IcoPnmTgaData + "cur-hot.cur", cur, io_));
  EXPECT_EQ(io_.Params().CurHotSpotX, 3);
  EXPECT_EQ(io_.Params().CurHotSpotY, 5);
}

TEST_F(IconFilter, ListsTheSizesAndReadsAPlainBitmapUnderAnIconsName) {
  TIKBitmap b;
  io_.Params().SetImageIndex(1);
  ASSERT_TRUE(LoadPicture(IcoPnmTgaData + "im-multi.ico", b, io_));
  const auto& sizes = io_.Params().IcoSizes;
  EXPECT_EQ(sizes[0].Width, 16);
  EXPECT_EQ(sizes[1].Width, 32);
  EXPECT_EQ(sizes[2].Width, 0);  // 256 is stored as 0
  EXPECT_EQ(io_.Params().IcoBitCounts[0], 32);

  TIKBitmap bm;
  io_.Params().SetImageIndex(0);
  io_.AttachIKBitmap(&bm);
  io_.LoadFromFileFormat(IcoPnmTgaData + "bm.ico", ioICO);
  ASSERT_FALSE(io_.Aborting);
  EXPECT_EQ(MaxColorDifference(bm, ReadPng(IcoPnmTgaData + "bm-ref.png")), 0);
}

// Hand-made icons: a 6-byte header, one 16-byte entry and the image data.
std::vector<uint8_t> HandMadeIcon(int type, uint8_t w, uint8_t h, uint8_t colors, uint16_t planes, uint16_t bits,
                                  const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f{0, 0, static_cast<uint8_t>(type), 0, 1, 0, w, h, colors, 0};
  f.insert(f.end(), {static_cast<uint8_t>(planes), static_cast<uint8_t>(planes >> 8), static_cast<uint8_t>(bits),
                     static_cast<uint8_t>(bits >> 8)});
  const uint32_t size = static_cast<uint32_t>(data.size()), offset = 22;
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(size >> (8 * i)));
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(offset >> (8 * i)));
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

std::vector<uint8_t> InfoHeader(int32_t w, int32_t h2, int bits) {
  std::vector<uint8_t> hdr(40, 0);
  hdr[0] = 40;
  std::memcpy(&hdr[4], &w, 4);
  std::memcpy(&hdr[8], &h2, 4);
  hdr[12] = 1;
  hdr[14] = static_cast<uint8_t>(bits);
  return hdr;
}

struct IconRead {
  bool aborted = false;
  std::unique_ptr<TIKMask> mask;
};

IconRead ReadIconBytes(const std::vector<uint8_t>& bytes, TIKBitmap& b, TIOParamsVals& p, bool cursor) {
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  IconRead r;
  if (cursor)
    ReadCurImage(s, &b, p, false, r.mask, pr, false);
  else
    ReadIcoImage(s, &b, p, false, r.mask, pr, false);
  r.aborted = abort;
  return r;
}

TEST(IconReader, EntriesHoldingPngDataGoToThePngReader) {
  // A 256 x 256 entry (width byte 0) whose data is a PNG file: read as
  // bitmap header bytes, its signature would ask for a picture of some
  // 169 million by 109 million pixels.
  TIKBitmap source;
  FillColorBlocks(source, 40, 30, 7);
  rtl::TMemoryStream png;
  TIOParamsVals wp;
  std::atomic<bool> wabort{false};
  TProgressRec wpr;
  wpr.AbortFlag = &wabort;
  WritePngStream(png, &source, wp, nullptr, wpr);
  ASSERT_FALSE(wabort);
  const std::vector<uint8_t> data(png.Memory(), png.Memory() + png.Size());
  for (const uint8_t side : {uint8_t{0}, uint8_t{40}}) {
    SCOPED_TRACE(side);
    TIKBitmap b;
    TIOParamsVals p;
    const IconRead r = ReadIconBytes(HandMadeIcon(1, side, side, 0, 1, 32, data), b, p, false);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(MaxColorDifference(b, ToRgba(source)), 0);
  }
}

TEST(IconReader, RefusesWhatItCannotDecodeInsteadOfAnEmptyPicture) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> hdr16 = InfoHeader(16, 32, 16);
  hdr16.resize(40 + 16 * 16 * 2 + 64);
  std::vector<uint8_t> giant = InfoHeader(0x0A1A0A0D, 0x52444849, 8);
  giant.resize(40 + 1024 + 64);
  std::vector<uint8_t> dr = InfoHeader(16, 32, 0);
  dr[14] = 'D';
  dr[15] = 'R';
  const Case cases[] = {
      {"a 16-bit image", HandMadeIcon(1, 16, 16, 0, 1, 16, hdr16)},
      {"a header claiming a giant size", HandMadeIcon(1, 0, 0, 0, 1, 8, giant)},
      {"a bit count read from other bytes", HandMadeIcon(1, 16, 16, 0, 1, 8, dr)},
      {"an index past the directory", HandMadeIcon(1, 16, 16, 0, 1, 8, InfoHeader(16, 32, 8))},
      {"data past the end of the file",
       std::vector<uint8_t>{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 8, 0, 40, 0, 0, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap b;
    TIOParamsVals p;
    if (std::strstr(c.name, "index")) p.IcoImageIndex = 1;
    EXPECT_TRUE(ReadIconBytes(c.file, b, p, false).aborted);
    EXPECT_TRUE(b.IsEmpty());
  }
}

TEST(IconReader, CursorIndicesPastAShortColourTableReadBlack) {
  // An 8-bit cursor whose entry says 2 colours: indices 2 and 255 have no
  // table entry behind them.
  std::vector<uint8_t> data = InfoHeader(4, 2, 8);
  data.insert(data.end(), {0, 0, 255, 0, 255, 0, 0, 0});  // red, blue
  data.insert(data.end(), {0, 1, 2, 255});                // one row of four pixels
  data.insert(data.end(), {0, 0, 0, 0});                  // the AND mask
  TIKBitmap b;
  TIOParamsVals p;
  const IconRead r = ReadIconBytes(HandMadeIcon(2, 4, 1, 2, 7, 9, data), b, p, true);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(p.CurHotSpotX, 7);
  EXPECT_EQ(p.CurHotSpotY, 9);
  EXPECT_EQ(b.GetPixelRGB(0, 0), CreateRGB(255, 0, 0));
  EXPECT_EQ(b.GetPixelRGB(1, 0), CreateRGB(0, 0, 255));
  EXPECT_EQ(b.GetPixelRGB(2, 0), CreateRGB(0, 0, 0));
  EXPECT_EQ(b.GetPixelRGB(3, 0), CreateRGB(0, 0, 0));
}

TEST(IconReader, OneBitIconsTurnMaskedBitsOnlyOnAWhiteBackground) {
  // Two pixels, both 0 in the colour rows; the AND mask marks the first.
  std::vector<uint8_t> data = InfoHeader(2, 2, 1);
  data.insert(data.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  data.insert(data.end(), {0, 0, 0, 0});
  data.insert(data.end(), {0x80, 0, 0, 0});
  for (const bool white : {true, false}) {
    TIKBitmap b;
    TIOParamsVals p;
    if (!white) p.IcoBackgroundColor = CreateRGB(10, 20, 30);
    const IconRead r = ReadIconBytes(HandMadeIcon(1, 2, 1, 2, 1, 1, data), b, p, false);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(b.GetPixelRGB(0, 0), white ? CreateRGB(255, 255, 255) : CreateRGB(0, 0, 0));
    ASSERT_TRUE(r.mask);
    EXPECT_EQ(r.mask->ScanLine(0)[0], 0);
    EXPECT_EQ(r.mask->ScanLine(0)[1], 255);
  }
}

// ---------------------------------------------------------------------------
// the writer

TEST_F(IconFilter, OurIconsListAndExtractCleanlyInIcotool) {
  TIKBitmap source;
  FillColorBlocks(source, 37, 23, 9);
  // Half the picture transparent, for the depths that keep a mask.
  TIKBitmap* alpha = source.GetAlphaChannel();
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 37; ++x) static_cast<uint8_t*>(alpha->ScanLine(y))[x] = x < 18 ? 255 : 0;
  TIOParamsVals& p = io_.Params();
  p.IcoSizes.fill({});
  p.IcoBitCounts.fill(0);
  const int bits[] = {1, 4, 8, 24, 32};
  const int sides[] = {16, 32, 48, 64, 256};
  for (int i = 0; i < 5; ++i) {
    p.IcoSizes[static_cast<size_t>(i)] = {sides[i], sides[i]};
    p.IcoBitCounts[static_cast<size_t>(i)] = bits[i];
  }
  io_.AttachIKBitmap(&source);
  const std::string ours = folder_ + "ours.ico";
  io_.SaveImageByFileName(ours);
  ASSERT_FALSE(io_.Aborting);

  const std::string listing = folder_ + "list.txt";
  ASSERT_TRUE(RunTool("icotool -l " + ours + " > " + listing));
  const std::string text = ReadAll(listing);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(bits[i]);
    const std::string side = std::to_string(sides[i]);
    EXPECT_NE(text.find("--width=" + side + " --height=" + side + " --bit-depth=" + std::to_string(bits[i])),
              std::string::npos)
        << text;
    const RgbaImage x = Extracted(ours, i + 1);
    ASSERT_EQ(x.width, sides[i]);
    // The same picture in every entry: left half opaque, right half
    // transparent where the depth keeps a mask.
    const uint8_t* left = x.At(1, sides[i] / 2);
    const uint8_t* right = x.At(sides[i] - 2, sides[i] / 2);
    EXPECT_EQ(left[3], 255);
    EXPECT_EQ(right[3], bits[i] == 24 ? 255 : 0);
    // Our reader takes the entry back at the same size.
    TIKBitmap back;
    io_.Params().SetImageIndex(i);
    ASSERT_TRUE(LoadPicture(ours, back, io_));
    EXPECT_EQ(back.Width(), sides[i]);
    if (bits[i] >= 8) {
      EXPECT_EQ(MaxOpaqueDifference(back, x), 0);
    }
    io_.AttachIKBitmap(&source);
  }
}

// A picture whose alpha fades from 0 to 255 across it: the depths with only
// an AND mask hide the pixels that show less than half and keep the rest,
// and the 32-bit entry keeps every alpha value.
TEST_F(IconFilter, SoftAlphaKeepsWhatShowsAtEveryDepth) {
  const int32_t w = 32, h = 8;
  TIKBitmap source;
  FillColorBlocks(source, w, h, 5);
  TIKBitmap* alpha = source.GetAlphaChannel();
  const auto alphaAt = [&](int32_t x) { return static_cast<uint8_t>(x * 255 / (w - 1)); };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) static_cast<uint8_t*>(alpha->ScanLine(y))[x] = alphaAt(x);
  TIOParamsVals& p = io_.Params();
  p.IcoSizes.fill({});
  p.IcoBitCounts.fill(0);
  const int bits[] = {1, 4, 8, 32};
  for (size_t i = 0; i < std::size(bits); ++i) {
    p.IcoSizes[i] = {w, h};
    p.IcoBitCounts[i] = bits[i];
  }
  io_.AttachIKBitmap(&source);
  const std::string ours = folder_ + "fade.ico";
  io_.SaveImageByFileName(ours);
  ASSERT_FALSE(io_.Aborting);
  for (size_t i = 0; i < std::size(bits); ++i) {
    SCOPED_TRACE(bits[i]);
    const RgbaImage x = Extracted(ours, static_cast<int>(i) + 1);
    ASSERT_EQ(x.width, w);
    int shown = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t c = 0; c < w; ++c) {
        const uint8_t a = x.At(c, y)[3];
        if (bits[i] == 32) {
          EXPECT_EQ(a, alphaAt(c)) << c;
        } else {
          EXPECT_EQ(a, alphaAt(c) >= 128 ? 255 : 0) << c;
        }
        shown += a == 255;
      }
    EXPECT_GE(shown, h);
    if (bits[i] >= 8) {
      EXPECT_EQ(MaxOpaqueDifference(source, x), 0);
    }
  }
}

TEST(IconWriter, RefusesSizesADirectoryCannotHoldAndShortWrites) {
  TIKBitmap source;
  FillColorBlocks(source, 20, 20, 5);
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    bool shortStream;
  };
  const Case cases[] = {
      {"no size", {}, false},
      {"a side of 257", {{16, 16}, {257, 257}}, false},
      {"a side of 0", {{0, 16}}, false},
      {"a short write", {{16, 16}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShortWriteStream shortStream;
    rtl::TMemoryStream full;
    rtl::TStream& s = c.shortStream ? static_cast<rtl::TStream&>(shortStream) : full;
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    WriteIcoImages(s, &source, p, pr, c.sizes, std::vector<int32_t>(c.sizes.size(), 24));
    EXPECT_TRUE(abort);
    if (!c.shortStream) {
      EXPECT_EQ(full.Size(), 0);
    }
  }
}

TEST(IconWriter, EightBitEntriesSay255ColoursAndKeepTheirColours) {
  TIKBitmap source;
  FillColorBlocks(source, 16, 16, 6);
  rtl::TMemoryStream s;
  TIOParamsVals p;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  WriteIcoImages(s, &source, p, pr, {{16, 16}}, {8});
  ASSERT_FALSE(abort);
  EXPECT_EQ(s.Memory()[8], 255);
  s.SetPosition(0);
  TIKBitmap back;
  std::unique_ptr<TIKMask> mask;
  ReadIcoImage(s, &back, p, false, mask, pr, false);
  ASSERT_FALSE(abort);
  EXPECT_EQ(MaxColorDifference(back, ToRgba(source)), 0);
  EXPECT_FALSE(mask);
}

}  // namespace
}  // namespace imaging
