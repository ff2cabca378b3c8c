// The GIF filter and its LZW codec against ImageMagick, Pillow and netpbm:
// their files read with the right frame, delay, disposal, transparency,
// interlace and comments and the pixels giftopnm gives; our files decode
// in giftopnm and Pillow to the indices we wrote; the codec's framing; and
// files that lie or stop short.
#include "imaging/core/giffilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <utility>

#include "imaging/core/giflzw.h"
#include "imaging/core/imgkitioParams.h"
#include "imaging/core/ikquantizer.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "platform/rtl/Streams.h"
#include "tests/support/ToolCheck.h"

namespace imaging {
namespace {

using namespace testing;

const std::string GifData = std::string(VORIX_TEST_DATA) + "/gifpng/";

struct GifRead {
  bool aborted = false;
  int32_t found = 0;
  std::unique_ptr<TIKMask> mask;
};

GifRead ReadGifBytes(const std::vector<uint8_t>& bytes, TIKBitmap& b, TIOParamsVals& p, bool paramsOnly = false) {
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  GifRead r;
  ReadGifImage(s, &b, r.found, false, r.mask, paramsOnly, pr, p);
  r.aborted = abort;
  return r;
}

std::vector<uint8_t> WriteGifBytes(TIKBitmap& b, TIOParamsVals& p, bool* aborted = nullptr) {
  rtl::TMemoryStream s;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  WriteGifImage(s, &b, p, pr);
  if (aborted) *aborted = abort;
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

class GifFilter : public TempFolderTest {
protected:
  std::string Path(const std::string& n) const { return folder_ + n; }
  // The pixels giftopnm decodes (the first image of the file).
  RgbaImage Oracle(const std::string& gif) {
    const std::string out = Path("oracle.ppm");
    EXPECT_TRUE(RunTool("giftopnm " + gif + " | ppmtoppm > " + out));
    return ReadPnm(out);
  }
  // The indices Pillow decodes, one byte per pixel.
  std::vector<uint8_t> PillowIndices(const std::string& gif) {
    return PillowBytes(gif, "bytes(im.getdata())", Path("indices.bin"));
  }
};

// ---------------------------------------------------------------------------
// the codec

TEST(GifLzw, RoundTripsEveryIndexWidthSizeAndRowOrder) {
  struct Case {
    int32_t bits, w, h;
    bool interlaced;
    bool noise;
  };
  const Case cases[] = {
      {1, 1, 1, false, false}, {1, 17, 5, true, true},     {2, 9, 3, true, true},     {3, 5, 2, true, false},
      {4, 31, 4, true, true},  {8, 300, 200, false, true}, {8, 300, 201, true, true}, {8, 64, 1, true, false},
      {5, 40, 9, false, true}, {7, 3, 17, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bits << " bits " << c.w << "x" << c.h
                                      << (c.interlaced ? " interlaced" : ""));
    std::mt19937 rng(static_cast<uint32_t>(c.w * 131 + c.h));
    std::vector<uint8_t> in(static_cast<size_t>(c.w) * c.h);
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<uint8_t>((c.noise ? rng() : i / 7) & ((1u << c.bits) - 1));
    rtl::TMemoryStream s;
    GifLzwEncode(&s, c.h, c.w, c.bits, in.data(), c.interlaced);
    // The code size byte is at least 2; the first sub-block holds at most
    // 254 bytes.
    ASSERT_GE(s.Size(), 3);
    EXPECT_EQ(s.Memory()[0], std::max(c.bits, 2));
    EXPECT_LE(s.Memory()[1], 254);
    if (s.Size() > 300) {
      EXPECT_EQ(s.Memory()[1], 254);
    }
    EXPECT_EQ(s.Memory()[s.Size() - 1], 0);
    std::vector<uint8_t> out(in.size(), 0xEE);
    s.SetPosition(0);
    GifLzwDecode(&s, c.h, c.w, out.data(), c.interlaced);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(out, in);
  }
}

TEST(GifLzw, RefusalsLeaveTheStreamWhereTheyFoundIt) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  // Code size 2: clear 4, end 5, 3-bit codes packed from the low bits.
  const Case cases[] = {
      {"code size 1", {1, 1, 0x00, 0}},
      {"code size 10", {10, 1, 0x00, 0}},
      // clear, index 0, then code 7 while 6 is the next free code
      {"code beyond the table", {2, 2, 0xC4, 0x01, 0}},
      // clear, end, with a byte of data left behind the end code
      {"end after clear with data left", {2, 2, 0x2C, 0xFF, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = {0xAA};
    bytes.insert(bytes.end(), c.data.begin(), c.data.end());
    TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(1);
    std::vector<uint8_t> out(4, 9);
    GifLzwDecode(&s, 2, 2, out.data(), false);
    EXPECT_EQ(s.Position(), 1);
  }
}

TEST_F(GifFilter, DeferredClearCodesAreRefusedCleanly) {
  // A legal file (giftopnm reads it) whose table fills without a clear
  // code following: this reader refuses such data, and says so by the
  // abort flag, with no image and the header's parameters kept.
  const std::string f = GifData + "deferred-clear.gif";
  ASSERT_TRUE(RunTool("giftopnm " + f + " > /dev/null"));
  TIKBitmap b;
  TIOParamsVals p;
  const GifRead r = ReadGifBytes(FileBytes(f), b, p);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(p.GifScreenWidth, 64);
  EXPECT_EQ(p.GifVersion, "GIF89a");
}

// ---------------------------------------------------------------------------
// reading the tools' files

TEST_F(GifFilter, ToolFilesReadAsGiftopnmDecodesThem) {
  struct Case {
    const char* file;
    TIKPixelFormat format;
    bool interlaced;
    bool mask;
  };
  const Case cases[] = {
      {"im-interlaced.gif", ikRGB24, true, false},  {"im-transparent.gif", ikRGB24, false, true},
      {"im-bw.gif", ikMono1, false, false},         {"im-redblue.gif", ikRGB24, false, false},
      {"pam-interlaced.gif", ikRGB24, true, false}, {"pam-transparent.gif", ikRGB24, false, true},
      {"pil-interlaced.gif", ikRGB24, true, false}, {"pil-transparent.gif", ikRGB24, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string f = GifData + c.file;
    TIKBitmap b;
    TIOParamsVals p;
    const GifRead r = ReadGifBytes(FileBytes(f), b, p);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(p.GifInterlaced, c.interlaced);
    EXPECT_EQ(MaxColorDifference(b, Oracle(f)), 0);
    ASSERT_EQ(r.mask != nullptr, c.mask);
    if (c.mask) {
      const std::string alpha = Path("alpha.pgm");
      ASSERT_TRUE(RunTool("giftopnm -alphaout=" + Path("alpha.pbm") + " " + f + " > /dev/null && pamdepth 255 " +
                          Path("alpha.pbm") + " > " + alpha));
      const RgbaImage a = ReadPnm(alpha);
      int transparent = 0;
      for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
          ASSERT_EQ(r.mask->GetPixel(x, y), a.At(x, y)[0]) << x << "," << y;
          transparent += a.At(x, y)[0] == 0;
        }
      EXPECT_GT(transparent, 0);
      EXPECT_TRUE(p.GifTransparent);
    }
  }
}

TEST_F(GifFilter, AnimationFramesCarryTheirOwnDelayAndDisposal) {
  const std::vector<uint8_t> bytes = FileBytes(GifData + "im-anim.gif");
  struct Frame {
    TRGB color;
    int32_t delay;
    uint8_t disposal;
  };
  const Frame frames[] = {{CreateRGB(255, 0, 0), 10, 1}, {CreateRGB(0, 128, 0), 25, 2}, {CreateRGB(0, 0, 255), 40, 3}};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TIKBitmap b;
    TIOParamsVals p;
    p.GifImageIndex = i;
    const GifRead r = ReadGifBytes(bytes, b, p);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.found, 3);
    EXPECT_EQ(p.GifImageCount, 3);
    EXPECT_EQ(b.GetPixelRGB(5, 5), frames[i].color);
    EXPECT_EQ(p.GifDelay, frames[i].delay);
    EXPECT_EQ(p.GifDisposal, frames[i].disposal);
  }
  // An index past the last image decodes nothing and leaves the buffer.
  TIKBitmap b;
  b.Allocate(2, 2, ikGray8);
  TIOParamsVals p;
  p.GifImageIndex = 7;
  const GifRead r = ReadGifBytes(bytes, b, p);
  EXPECT_EQ(r.found, 3);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(p.GifScreenWidth, 20);
}

TEST_F(GifFilter, CommentsDurationAndTransparencyFromPillowAndNetpbm) {
  struct Case {
    const char* file;
    const char* comment;
    int32_t delay;
  };
  const Case cases[] = {{"pil-interlaced.gif", "made by Pillow", 7},
                        {"pil-transparent.gif", nullptr, 12},
                        {"pam-interlaced.gif", "made by pamtogif", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TIKBitmap b;
    TIOParamsVals p;
    const GifRead r = ReadGifBytes(FileBytes(GifData + c.file), b, p, true);
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(p.Width, 29);
    EXPECT_EQ(p.GifDelay, c.delay);
    if (c.comment) {
      ASSERT_EQ(p.GifComments.Count(), 1);
      EXPECT_EQ(p.GifComments.Get(0), c.comment);
    }
  }
  // Pillow's transparency=3 marks exactly the pixels of index 3.
  TIKBitmap b;
  TIOParamsVals p;
  p.NativePixelFormat = true;
  const GifRead r = ReadGifBytes(FileBytes(GifData + "pil-transparent.gif"), b, p);
  ASSERT_EQ(b.PixelFormat(), ikPalette8);
  ASSERT_TRUE(r.mask);
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      ASSERT_EQ(r.mask->GetPixel(x, y) == 0, b.GetPixelByte(x, y) == 3) << x << "," << y;
}

TEST_F(GifFilter, CutAndLyingFilesStopSafely) {
  const std::vector<uint8_t> whole = FileBytes(GifData + "pil-interlaced.gif");
  TIKBitmap full;
  TIOParamsVals fp;
  ASSERT_FALSE(ReadGifBytes(whole, full, fp).aborted);
  // Cut inside the image data: the rows decoded are the picture, read
  // without complaint, as a file without its trailer is.
  {
    std::vector<uint8_t> cut(whole.begin(), whole.end() - 200);
    TIKBitmap b;
    TIOParamsVals p;
    const GifRead r = ReadGifBytes(cut, b, p);
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.found, 1);
    ASSERT_EQ(b.Width(), 29);
    EXPECT_EQ(b.GetPixelRGB(0, 0), full.GetPixelRGB(0, 0));
    EXPECT_EQ(b.GetPixelRGB(28, 8), full.GetPixelRGB(28, 8));
  }
  // A descriptor claiming 65535 x 65535 pixels in a file of a few dozen
  // bytes is refused before anything is allocated for it.
  {
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', 1,    0,    1,    0,    0x80, 0, 0, 0,    0,    0, 255, 255,
                              255, ',', 0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0,    2, 2, 0x4C, 0x01, 0, ';'};
    TIKBitmap b;
    TIOParamsVals p;
    const GifRead r = ReadGifBytes(f, b, p);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(p.Width, 65535);
  }
  // An index beyond the two-entry table is black.
  {
    const std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0,    0, 0,  0xFF,
                                    0,   ',', 0,   0,   0,   0,   2, 0, 1, 0, 0,    2, 2, 0xC4, 0x0A, 0, ';'};
    TIKBitmap b;
    TIOParamsVals p;
    ASSERT_FALSE(ReadGifBytes(f, b, p).aborted);
    ASSERT_EQ(b.PixelFormat(), ikRGB24);
    EXPECT_EQ(b.GetPixelRGB(0, 0), CreateRGB(255, 0, 0));
    EXPECT_EQ(b.GetPixelRGB(1, 0), CreateRGB(0, 0, 0));
  }
  // Not a GIF, and a file that stops after its header.
  for (const std::vector<uint8_t>& f : {std::vector<uint8_t>{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0},
                                        std::vector<uint8_t>(whole.begin(), whole.begin() + 13)}) {
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(ReadGifBytes(f, b, p).aborted);
  }
}

// A side near the format's limit is no sign of a lie: a strip one pixel
// wide and 65524 high, as our writer makes it, is a valid GIF that giflib
// decodes, and reads back whole. Sizes the bytes behind them cannot
// describe are still refused before anything is allocated.
TEST_F(GifFilter, TallStripsReadBackAndAreasTheirBytesCannotHoldAreRefused) {
  TIKBitmap src;
  FillColorBlocks(src, 1, 65524, 16);
  TIOParamsVals wp;
  wp.BitsPerSample = 4;
  bool aborted = true;
  const std::vector<uint8_t> bytes = WriteGifBytes(src, wp, &aborted);
  ASSERT_FALSE(aborted);
  ASSERT_LT(bytes.size(), 65524u) << "a strip of 16 repeating colours compresses";
  const std::string f = Path("strip.gif");
  WriteBytes(f, bytes);
  EXPECT_TRUE(RunTool("giftext " + f + " | grep -q 'Width = 1, Height = 65524'"));
  ASSERT_TRUE(RunTool("gif2rgb -1 -o " + Path("strip.rgb") + " " + f));
  const std::vector<uint8_t> rgb = FileBytes(Path("strip.rgb"));
  ASSERT_EQ(rgb.size(), 65524u * 3u);
  TIKBitmap back;
  TIOParamsVals rp;
  ASSERT_FALSE(ReadGifBytes(bytes, back, rp).aborted);
  ASSERT_EQ(back.Width(), 1);
  ASSERT_EQ(back.Height(), 65524);
  int32_t wrong = 0;
  for (int32_t y = 0; y < 65524; ++y) {
    const TRGB c = back.GetPixelRGB(0, y);
    const uint8_t* g = &rgb[static_cast<size_t>(y) * 3];
    wrong += c != CreateRGB(g[0], g[1], g[2]) || c != src.GetPixelRGB(0, y);
  }
  EXPECT_EQ(wrong, 0);

  // The same strip lying about its area: 65535 x 65535 over the strip's
  // own data, whole or cut, and over 3000 bytes of codes.
  const auto lying = [&](std::vector<uint8_t> data, bool cut) {
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,    0,    0, 0,
                              0,   255, 255, 255, ',', 0,   0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0, 2};
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t n = std::min<size_t>(255, data.size() - at);
      f.push_back(static_cast<uint8_t>(n));
      f.insert(f.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    if (!cut) f.insert(f.end(), {0, ';'});
    return f;
  };
  for (const auto& [data, cut] :
       {std::pair{std::vector<uint8_t>(3000, 0x55), false}, std::pair{std::vector<uint8_t>(3000, 0x55), true},
        std::pair{std::vector<uint8_t>(200, 0x55), true}}) {
    SCOPED_TRACE(::testing::Message() << data.size() << (cut ? " bytes, cut" : " bytes"));
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(ReadGifBytes(lying(data, cut), b, p).aborted);
    EXPECT_EQ(b.Width(), 0);
  }
  // 20000 x 20000 in 35 bytes: an area whose 24-bit raster would still be
  // allowed (1.2 GB), so only its bytes refuse it.
  {
    const std::vector<uint8_t> f = {'G',  'I',  'F',  '8',  '9', 'a', 1,   0,    1,    0, 0x80, 0,
                                    0,    0,    0,    0,    255, 255, 255, ',',  0,    0, 0,    0,
                                    0x20, 0x4E, 0x20, 0x4E, 0,   2,   2,   0x4C, 0x01, 0, ';'};
    ASSERT_EQ(f.size(), 35u);
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(ReadGifBytes(f, b, p).aborted);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(p.Width, 20000);
  }
}

// ---------------------------------------------------------------------------
// writing

TEST_F(GifFilter, OurFilesDecodeInGiftopnmAndPillowToTheIndicesWeWrote) {
  struct Case {
    int32_t bits;
    int32_t colors;
    bool interlaced;
  };
  const Case cases[] = {{8, 200, false}, {8, 200, true}, {4, 16, false}, {3, 8, true}, {1, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bits << " bits" << (c.interlaced ? " interlaced" : ""));
    TIKBitmap src;
    FillColorBlocks(src, 41, 23, c.colors);
    TIOParamsVals p;
    p.BitsPerSample = c.bits;
    p.GifInterlaced = c.interlaced;
    bool aborted = true;
    const std::vector<uint8_t> bytes = WriteGifBytes(src, p, &aborted);
    ASSERT_FALSE(aborted);
    const std::string f = Path("ours.gif");
    WriteBytes(f, bytes);
    // Read back keeping indices, and compare with Pillow's.
    TIKBitmap back;
    TIOParamsVals bp;
    bp.NativePixelFormat = true;
    ASSERT_FALSE(ReadGifBytes(bytes, back, bp).aborted);
    EXPECT_EQ(bp.GifInterlaced, c.interlaced);
    const std::vector<uint8_t> pil = PillowIndices(f);
    ASSERT_EQ(pil.size(), 41u * 23u);
    for (int32_t y = 0; y < 23; ++y)
      for (int32_t x = 0; x < 41; ++x) {
        const uint8_t ours =
            back.PixelFormat() == ikMono1 ? (back.GetPixelRGB(x, y).r ? 1 : 0) : back.GetPixelByte(x, y);
        ASSERT_EQ(ours, pil[static_cast<size_t>(y) * 41 + x]) << x << "," << y;
      }
    // Fewer colours than the depth holds: giftopnm sees the very colours.
    if (c.bits > 1) {
      EXPECT_EQ(MaxColorDifference(src, Oracle(f)), 0);
    }
  }
}

TEST_F(GifFilter, ColoursThatDifferInOneChannelAloneEachGetTheirOwnIndex) {
  // Rows of colours in which red, green or blue alone changes: 240 colours
  // are written exactly; 767 go through the quantizer, and every pixel
  // still takes the index the quantizer gives its own colour.
  for (const int32_t width : {80, 256}) {
    SCOPED_TRACE(::testing::Message() << width << " steps per channel");
    const int32_t step = 256 / width == 3 ? 3 : 1;
    TIKBitmap src;
    src.Allocate(width, 6, ikRGB24);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t c[3] = {100, 100, 100};
        c[y / 2] = static_cast<uint8_t>(x * step);
        src.SetPixelRGB24(x, y, CreateRGB(c[0], c[1], c[2]));
      }
    TIOParamsVals p;
    p.BitsPerSample = 8;
    const std::vector<uint8_t> bytes = WriteGifBytes(src, p);
    TIKBitmap back;
    TIOParamsVals bp;
    bp.NativePixelFormat = true;
    ASSERT_FALSE(ReadGifBytes(bytes, back, bp).aborted);
    TRGB palette[256] = {};
    const TIKQuantizer quantizer(&src, 256, palette);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < width; ++x)
        ASSERT_EQ(back.GetPixelByte(x, y), std::max(0, quantizer.ColorIndex(src.GetPixelRGB(x, y)))) << x << "," << y;
    if (width == 80) {
      const std::string f = Path("channels.gif");
      WriteBytes(f, bytes);
      EXPECT_EQ(MaxColorDifference(src, Oracle(f)), 0);
    }
  }
}

TEST_F(GifFilter, AlphaTakesTheLastEntryAndCommentsAreKept) {
  TIKBitmap src;
  FillColorBlocks(src, 20, 10, 12);
  for (int32_t x = 0; x < 20; ++x) src.SetAlphaPixel(x, 4, 0);
  TIOParamsVals p;
  p.BitsPerSample = 8;
  const String longComment(300, 'c');
  p.GifComments.Add("first");
  p.GifComments.Add("");
  p.GifComments.Add(longComment);
  const std::vector<uint8_t> bytes = WriteGifBytes(src, p);
  EXPECT_TRUE(p.GifTransparent);
  TIKBitmap back;
  TIOParamsVals bp;
  bp.NativePixelFormat = true;
  const GifRead r = ReadGifBytes(bytes, back, bp);
  ASSERT_FALSE(r.aborted);
  ASSERT_TRUE(r.mask);
  EXPECT_EQ(back.GetPixelByte(3, 4), 255);
  EXPECT_EQ(r.mask->GetPixel(3, 4), 0);
  EXPECT_EQ(r.mask->GetPixel(3, 5), 255);
  // Every colour but the transparent row comes back exactly.
  for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(back.GetPaletteColor(back.GetPixelByte(x, 0)), src.GetPixelRGB(x, 0));
  // Comments: the empty one is left out (its length 0 would end the
  // block), the long one is split over sub-blocks.
  ASSERT_EQ(bp.GifComments.Count(), 3);
  EXPECT_EQ(bp.GifComments.Get(0), "first");
  EXPECT_EQ(bp.GifComments.Get(1) + bp.GifComments.Get(2), longComment);
  const std::string f = Path("c.gif");
  WriteBytes(f, bytes);
  // giftopnm names each sub-block of a comment extension on its own line.
  const std::string seen = Path("comment.txt");
  ASSERT_TRUE(std::system(("giftopnm -comments " + f + " 2>" + seen + " >/dev/null").c_str()) == 0);
  EXPECT_EQ(ReadAll(seen), "giftopnm: gif comment: first\ngiftopnm: gif comment: " + longComment.substr(0, 255) +
                               "\ngiftopnm: gif comment: " + longComment.substr(255) + "\n");
  // One bit per index leaves no entry for transparency: the alpha is not
  // applied, rather than making every white pixel transparent.
  TIOParamsVals one;
  one.BitsPerSample = 1;
  const std::vector<uint8_t> mono = WriteGifBytes(src, one);
  EXPECT_FALSE(one.GifTransparent);
  TIKBitmap monoBack;
  TIOParamsVals mp;
  const GifRead mr = ReadGifBytes(mono, monoBack, mp);
  EXPECT_FALSE(mr.aborted);
  EXPECT_FALSE(mr.mask);
  // No comments: no comment extension at all, since one needs a data
  // sub-block; giflib refuses a file with an empty one. Both files pass
  // giflib's own reader.
  TIOParamsVals none;
  const std::vector<uint8_t> plain = WriteGifBytes(src, none);
  ASSERT_GE(plain.size(), 4u);
  EXPECT_EQ(plain.back(), 0x3B);
  const uint8_t commentIntroducer[2] = {0x21, 0xFE};
  EXPECT_EQ(std::search(plain.begin(), plain.end(), commentIntroducer, commentIntroducer + 2), plain.end());
  VORIX_NEED_TOOL(::testtools::OnPath("giftext"), "giftext (giflib-tools)");
  const std::string p0 = Path("plain.gif");
  WriteBytes(p0, plain);
  for (const std::string& gif : {f, p0}) {
    const std::string text = Path("giftext.txt");
    EXPECT_EQ(std::system(("giftext " + gif + " >" + text + " 2>&1").c_str()), 0) << gif << ": " << ReadAll(text);
    if (gif == f) {
      EXPECT_NE(ReadAll(text).find("first"), std::string::npos) << ReadAll(text);
    }
  }
}

TEST_F(GifFilter, BuffersOfEveryLayoutAreWrittenFromTheirColours) {
  const TIKPixelFormat formats[] = {ikRGB48, ikCMYK, ikGray16, ik32f, ikCIELab, ikGray8, ikPalette8};
  for (const TIKPixelFormat f : formats) {
    SCOPED_TRACE(static_cast<int>(f));
    TIKBitmap src, conv, expected;
    FillColorBlocks(src, 13, 7, 6);
    InLayout(src, f, conv, expected);
    TIOParamsVals p;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    const std::vector<uint8_t> bytes = WriteGifBytes(conv, p);
    EXPECT_EQ(conv.PixelFormat(), f);
    const std::string file = Path("layout.gif");
    WriteBytes(file, bytes);
    // Gray pictures go through the quantizer's gray ramp of 255 levels,
    // which may land one level off.
    const bool gray = f == ikGray16 || f == ik32f || f == ikGray8;
    EXPECT_LE(MaxColorDifference(expected, Oracle(file)), gray ? 1 : 0);
  }
}

}  // namespace
}  // namespace imaging
