// The PNG filter against ImageMagick, Pillow and netpbm: every colour type
// and depth they write reads as pngtopam decodes it (two-colour palettes
// with their colours), the resolution, interlace and text chunks come
// through, our files pass pngcheck and read back identically in Pillow
// from buffers of every layout, and cut files keep what they had.
#include "imaging/core/pngfilt.h"

#include <gtest/gtest.h>

#include <cmath>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "platform/forms/Graphics.h"
#include "platform/rtl/Streams.h"

namespace imaging {
namespace {

using namespace testing;

const std::string PngData = std::string(VORIX_TEST_DATA) + "/gifpng/";

bool ReadPngBytes(const std::vector<uint8_t>& bytes, TIKBitmap& b, TIOParamsVals& p, bool paramsOnly = false) {
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  ReadPngStream(s, &b, p, paramsOnly, pr);
  return abort;
}

std::vector<uint8_t> WritePngBytes(TIKBitmap& b, TIOParamsVals& p, TIKMask* mask = nullptr, bool* aborted = nullptr) {
  rtl::TMemoryStream s;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  WritePngStream(s, &b, p, mask, pr);
  if (aborted) *aborted = abort;
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

class PngFilter : public TempFolderTest {
protected:
  std::string Path(const std::string& n) const { return folder_ + n; }
  // pngtopam's colours (16-bit samples scaled to 8) and alpha.
  RgbaImage Oracle(const std::string& png) {
    const std::string rgb = Path("o.ppm"), alpha = Path("o.pgm");
    EXPECT_TRUE(RunTool("pngtopam " + png + " | ppmtoppm | pamdepth 255 > " + rgb));
    RgbaImage img = ReadPnm(rgb);
    if (RunTool("pngtopam -alpha " + png + " | pamdepth 255 > " + alpha)) {
      const RgbaImage a = ReadPnm(alpha);
      if (a.width == img.width && a.height == img.height)
        for (size_t i = 0; i < img.rgba.size() / 4; ++i) img.rgba[4 * i + 3] = a.rgba[4 * i];
    }
    return img;
  }
  // Pillow's RGBA bytes of a file.
  std::vector<uint8_t> PillowRgba(const std::string& png) {
    return PillowBytes(png, "im.convert('RGBA').tobytes()", Path("pil.rgba"));
  }
};

// ---------------------------------------------------------------------------
// reading the tools' files

TEST_F(PngFilter, EveryKindTheToolsWriteReadsAsPngtopamDecodesIt) {
  struct Case {
    const char* file;
    TIKPixelFormat format;
    int32_t bits, samples;
    bool alpha;  // an alpha plane comes back (and is compared)
    int tolerance;
  };
  const Case cases[] = {
      {"im-rgb8.png", ikRGB24, 8, 3, false, 0},
      {"im-rgb8-interlaced.png", ikRGB24, 8, 3, false, 0},
      {"im-rgb16.png", ikRGB24, 16, 3, false, 1},
      {"im-rgba8.png", ikRGB24, 8, 4, true, 0},
      {"im-rgba8-interlaced.png", ikRGB24, 8, 4, true, 0},
      {"im-rgba16.png", ikRGB24, 16, 4, true, 1},
      {"im-pal8.png", ikRGB24, 8, 1, false, 0},
      {"im-gray1.png", ikMono1, 1, 1, false, 0},
      {"im-gray2.png", ikRGB24, 2, 1, false, 0},
      {"im-gray4.png", ikRGB24, 4, 1, false, 0},
      {"im-gray8.png", ikRGB24, 8, 1, false, 0},
      {"im-gray16.png", ikRGB24, 16, 1, false, 1},
      {"im-graya8.png", ikRGB24, 8, 2, true, 0},
      {"pil-gray8.png", ikRGB24, 8, 1, false, 0},
      {"pil-gray16.png", ikRGB24, 16, 1, false, 1},
      {"pil-mono1.png", ikMono1, 1, 1, false, 0},
      {"pil-graya8.png", ikRGB24, 8, 2, true, 0},
      {"pil-rgba8.png", ikRGB24, 8, 4, true, 0},
      {"pil-pal1.png", ikRGB24, 1, 1, false, 0},
      {"pil-pal2.png", ikRGB24, 2, 1, false, 0},
      {"pil-pal4.png", ikRGB24, 4, 1, false, 0},
      {"pil-pal-trns.png", ikRGB24, 4, 1, true, 0},
      {"pil-rgb-trns.png", ikRGB24, 8, 3, false, 0},
      {"pil-rgb8-text.png", ikRGB24, 8, 3, false, 0},
      {"pnm-rgb-interlaced.png", ikRGB24, 8, 3, false, 0},
      // Two-colour palettes keep their colours; black and white stays
      // one bit per pixel whichever comes first.
      {"pnm-pal1-redblue.png", ikRGB24, 1, 1, false, 0},
      {"pnm-pal1-whitenavy.png", ikRGB24, 1, 1, false, 0},
      {"pil-pal1-whiteblack.png", ikMono1, 1, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string f = PngData + c.file;
    TIKBitmap b;
    TIOParamsVals p;
    ASSERT_FALSE(ReadPngBytes(FileBytes(f), b, p));
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(p.BitsPerSample, c.bits);
    EXPECT_EQ(p.SamplesPerPixel, c.samples);
    const RgbaImage o = Oracle(f);
    EXPECT_LE(MaxColorDifference(b, o), c.tolerance);
    EXPECT_GE(MaxColorDifference(b, o), 0);
    ASSERT_EQ(b.HasAlphaChannel(), c.alpha);
    if (c.alpha) {
      int worst = 0;
      for (int32_t y = 0; y < o.height; ++y)
        for (int32_t x = 0; x < o.width; ++x) worst = std::max(worst, std::abs(b.GetAlphaPixel(x, y) - o.At(x, y)[3]));
      EXPECT_LE(worst, c.tolerance);
    }
  }
}

TEST_F(PngFilter, ResolutionInterlaceTextAndPaletteReachTheParameters) {
  struct Case {
    const char* file;
    int32_t dpiX, dpiY;
    bool interlaced;
    int32_t paletteCount;
  };
  // Pillow's 72 x 300 file has a tall pixel: each direction keeps its own.
  const Case cases[] = {{"im-rgb8.png", 300, 300, false, 0},
                        {"pil-rgb8-text.png", 72, 72, false, 0},
                        {"pil-rgb8-dpi72x300.png", 72, 300, false, 0},
                        {"pil-gray8.png", DefaultDpiX.load(), DefaultDpiY.load(), false, 0},
                        {"im-rgba8-interlaced.png", DefaultDpiX.load(), DefaultDpiY.load(), true, 0},
                        {"pil-pal4.png", DefaultDpiX.load(), DefaultDpiY.load(), false, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_FALSE(ReadPngBytes(FileBytes(PngData + c.file), b, p, true));
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(p.Width, 29);
    EXPECT_EQ(p.Height, 19);
    EXPECT_EQ(p.DpiX(), c.dpiX);
    EXPECT_EQ(p.DpiY(), c.dpiY);
    EXPECT_EQ(p.PngInterlaced, c.interlaced);
    if (c.paletteCount) {
      EXPECT_EQ(p.PaletteCount(), c.paletteCount);
    }
  }
  // Text chunks in file order, and written back in that order.
  TIKBitmap b;
  TIOParamsVals p;
  ASSERT_FALSE(ReadPngBytes(FileBytes(PngData + "pil-rgb8-text.png"), b, p));
  ASSERT_EQ(p.PngTextKeys.Count(), 3);
  EXPECT_EQ(p.PngTextKeys.Get(0), "Title");
  EXPECT_EQ(p.PngTextValues.Get(0), "Pillow fixture");
  EXPECT_EQ(p.PngTextKeys.Get(2), "Comment");
  const std::vector<uint8_t> bytes = WritePngBytes(b, p);
  TIKBitmap back;
  TIOParamsVals bp;
  ASSERT_FALSE(ReadPngBytes(bytes, back, bp));
  ASSERT_EQ(bp.PngTextKeys.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bp.PngTextKeys.Get(i), p.PngTextKeys.Get(i));
    EXPECT_EQ(bp.PngTextValues.Get(i), p.PngTextValues.Get(i));
  }
  EXPECT_EQ(bp.DpiX(), 72);
}

TEST_F(PngFilter, InterlacedTwinsReadTheSameAndNativeKeepsIndices) {
  TIKBitmap a, b;
  TIOParamsVals pa, pb;
  ASSERT_FALSE(ReadPngBytes(FileBytes(PngData + "im-rgba8.png"), a, pa));
  ASSERT_FALSE(ReadPngBytes(FileBytes(PngData + "im-rgba8-interlaced.png"), b, pb));
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      ASSERT_EQ(a.GetPixelRGB(x, y), b.GetPixelRGB(x, y));
      ASSERT_EQ(a.GetAlphaPixel(x, y), b.GetAlphaPixel(x, y));
    }
  // NativePixelFormat keeps 8-bit palette and gray files as they are.
  struct Case {
    const char* file;
    TIKPixelFormat format;
  };
  for (const Case& c :
       {Case{"im-pal8.png", ikPalette8}, Case{"pil-gray8.png", ikGray8}, Case{"pil-pal4.png", ikRGB24}}) {
    SCOPED_TRACE(c.file);
    TIKBitmap n;
    TIOParamsVals p;
    p.NativePixelFormat = true;
    ASSERT_FALSE(ReadPngBytes(FileBytes(PngData + c.file), n, p));
    EXPECT_EQ(n.PixelFormat(), c.format);
    EXPECT_EQ(MaxColorDifference(n, Oracle(PngData + c.file)), 0);
  }
}

TEST_F(PngFilter, CutAndDamagedFilesKeepTheRowsTheyHad) {
  const std::vector<uint8_t> whole = FileBytes(PngData + "im-rgb8.png");
  TIKBitmap full;
  TIOParamsVals fp;
  ASSERT_FALSE(ReadPngBytes(whole, full, fp));
  {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3));
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(ReadPngBytes(cut, b, p));
    ASSERT_EQ(b.Width(), 29);
    EXPECT_EQ(b.GetPixelRGB(5, 0), full.GetPixelRGB(5, 0));
  }
  // A text chunk whose length field claims a gigabyte, in a short file:
  // neither allocated nor read as zeros.
  {
    std::vector<uint8_t> lying(whole.begin(), whole.begin() + 33);
    const uint8_t chunk[] = {0x40, 0x00, 0x00, 0x14, 't', 'E', 'X', 't', 'T', 'i', 'd', 0, 'x'};
    lying.insert(lying.end(), std::begin(chunk), std::end(chunk));
    lying.insert(lying.end(), whole.begin() + 33, whole.end());
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(ReadPngBytes(lying, b, p));
    EXPECT_EQ(b.Width(), 0);
  }
  // A header that claims a picture far larger than its bytes could hold.
  {
    std::vector<uint8_t> big = whole;
    big[16] = 0x00;
    big[17] = 0x00;
    big[18] = 0x7F;
    big[19] = 0xFF;
    // The header's CRC must still match, or libpng refuses it first.
    const std::string f = Path("big.png");
    WriteBytes(f, big);
    ASSERT_TRUE(RunTool("pngfix --quiet --strip=none --out=" + Path("big2.png") + " " + f) ||
                std::filesystem::exists(Path("big2.png")));
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(ReadPngBytes(FileBytes(Path("big2.png")), b, p));
    EXPECT_EQ(b.Width(), 0);
  }
  // The probe takes the first four signature bytes.
  {
    const std::vector<uint8_t> sig = {0x89, 'P', 'N', 'G', 0, 0, 0, 0, 1};
    TIKMemStream s(sig.data(), static_cast<int64_t>(sig.size()));
    EXPECT_TRUE(IsPngStream(s));
    EXPECT_EQ(s.Position(), 0);
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(ReadPngBytes(sig, b, p));
  }
}

// A memory stream that notes whether it was ever asked for bytes beyond its
// end.
class OverrunWatch : public TIKMemStream {
public:
  using TIKMemStream::TIKMemStream;
  int64_t Read(void* buffer, int64_t count) override {
    if (count > Size() - Position()) overran = true;
    return TIKMemStream::Read(buffer, count);
  }
  bool overran = false;
};

// A chunk other than the image data whose length runs past the end of the
// stream, by its whole data or by only a byte of its CRC, ends the read at
// its header: its data is neither allocated nor read, so the stream is
// never asked for a byte it does not hold, and the chunk stays unread.
// The picture's own chunks, up to the last CRC, are read without that.
TEST_F(PngFilter, AChunkRunningPastTheEndEndsTheReadAtItsHeader) {
  const std::vector<uint8_t> whole = FileBytes(PngData + "im-rgb8.png");
  // Whether the read gave up.
  const auto read = [](OverrunWatch& s, TIKBitmap& b) {
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    ReadPngStream(s, &b, p, false, pr);
    return abort.load();
  };
  {
    OverrunWatch s(whole.data(), static_cast<int64_t>(whole.size()));
    TIKBitmap b;
    ASSERT_FALSE(read(s, b));
    EXPECT_FALSE(s.overran) << "a sound file read past its end";
    EXPECT_EQ(s.Position(), static_cast<int64_t>(whole.size()));
  }
  // A text chunk after the header, followed by the file's own chunks: what
  // follows its length field is all the stream still holds.
  constexpr int64_t kAt = 33;
  const int64_t after = static_cast<int64_t>(whole.size()) - kAt;  // behind the text chunk's header
  struct Case {
    const char* what;
    int64_t claim;
  };
  for (const Case& c : {Case{"its CRC one byte short", after - 3}, Case{"no room for its CRC", after},
                        Case{"its data past the end", after + 8}, Case{"8 MiB", int64_t{8} << 20}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> lying(whole.begin(), whole.begin() + kAt);
    const auto n = static_cast<uint32_t>(c.claim);
    const uint8_t header[] = {static_cast<uint8_t>(n >> 24),
                              static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 8),
                              static_cast<uint8_t>(n),
                              't',
                              'E',
                              'X',
                              't'};
    lying.insert(lying.end(), std::begin(header), std::end(header));
    lying.insert(lying.end(), whole.begin() + kAt, whole.end());
    OverrunWatch s(lying.data(), static_cast<int64_t>(lying.size()));
    TIKBitmap b;
    EXPECT_TRUE(read(s, b));
    EXPECT_EQ(b.Width(), 0);
    EXPECT_FALSE(s.overran) << "the chunk's length was believed";
    EXPECT_EQ(s.Position(), kAt + 8) << "read on past the chunk's header";
  }
}

// ---------------------------------------------------------------------------
// writing

TEST_F(PngFilter, OurFilesPassPngcheckAndReadBackInPillow) {
  struct Case {
    const char* name;
    int32_t samples, bits;
    bool alpha, interlaced;
    uint8_t filter;
    const char* type;  // what pngcheck reports
  };
  const Case cases[] = {
      {"rgb", 3, 8, false, false, 0, "24-bit RGB"},
      {"rgb interlaced paeth", 3, 8, false, true, 2, "24-bit RGB"},
      {"rgba", 3, 8, true, false, 1, "32-bit RGB+alpha"},
      {"rgba interlaced", 3, 8, true, true, 0, "32-bit RGB+alpha"},
      {"palette 8", 1, 8, false, false, 0, "8-bit palette"},
      {"palette 4", 1, 4, false, true, 0, "4-bit palette"},
      {"palette 2", 1, 2, false, false, 0, "2-bit palette"},
      {"palette with alpha", 1, 8, true, false, 0, "8-bit palette+trns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap src;
    FillColorBlocks(src, 23, 17, c.bits == 2 ? 4 : c.bits == 4 ? 16 : 40);
    TIKMask mask;
    if (c.alpha) {
      mask.AllocateBits(23, 17, 8);
      mask.Fill(255);
      for (int32_t x = 0; x < 23; ++x) mask.SetPixel(x, 3, 0);
      if (c.samples == 3)
        for (int32_t x = 0; x < 23; ++x) mask.SetPixel(x, 9, x * 11);
    }
    TIOParamsVals p;
    p.SamplesPerPixel = c.samples;
    p.BitsPerSample = c.bits;
    p.PngInterlaced = c.interlaced;
    p.PngFilter = c.filter;
    p.PngBackgroundColor = CreateRGB(1, 2, 3);
    bool aborted = true;
    const std::vector<uint8_t> bytes = WritePngBytes(src, p, c.alpha ? &mask : nullptr, &aborted);
    ASSERT_FALSE(aborted);
    const std::string f = Path("ours.png");
    WriteBytes(f, bytes);
    const std::string report = Path("check.txt");
    ASSERT_EQ(std::system(("pngcheck " + f + " > " + report).c_str()), 0) << ReadAll(report);
    EXPECT_NE(ReadAll(report).find(c.type), std::string::npos) << ReadAll(report);
    EXPECT_NE(ReadAll(report).find(c.interlaced ? ", interlaced" : "non-interlaced"), std::string::npos);
    const std::vector<uint8_t> pil = PillowRgba(f);
    ASSERT_EQ(pil.size(), 23u * 17u * 4u);
    for (int32_t y = 0; y < 17; ++y)
      for (int32_t x = 0; x < 23; ++x) {
        const uint8_t* px = &pil[(static_cast<size_t>(y) * 23 + x) * 4];
        const uint8_t a = c.alpha ? static_cast<uint8_t>(mask.GetPixel(x, y)) : 255;
        // Palette files keep only opaque or transparent pixels.
        const uint8_t expectA = c.samples == 1 ? (a == 255 ? 255 : 0) : a;
        ASSERT_EQ(px[3], expectA) << x << "," << y;
        if (expectA == 0) continue;
        const TRGB s = src.GetPixelRGB(x, y);
        ASSERT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), (std::array<int, 3>{s.r, s.g, s.b})) << x << "," << y;
      }
  }
}

// A scanner's or a fax's picture has unequal resolutions; each goes to
// its own field of the file, as an outside reader finds them.
TEST_F(PngFilter, UnequalResolutionsAreWrittenEachToItsOwnField) {
  TIKBitmap src;
  FillColorBlocks(src, 8, 8, 40);
  TIOParamsVals p;
  p.SamplesPerPixel = 3;
  p.BitsPerSample = 8;
  p.SetDpiX(300);
  p.SetDpiY(150);
  bool aborted = true;
  const std::string f = Path("dpi.png");
  WriteBytes(f, WritePngBytes(src, p, nullptr, &aborted));
  ASSERT_FALSE(aborted);
  const std::string report = Path("dpi.txt");
  ASSERT_EQ(std::system(("pngcheck -v " + f + " > " + report).c_str()), 0) << ReadAll(report);
  // 300 and 150 dots per inch are 11811 and 5906 pixels per metre.
  EXPECT_NE(ReadAll(report).find("11811x5906 pixels/meter"), std::string::npos) << ReadAll(report);
}

TEST_F(PngFilter, PaletteWithAlphaPutsTheBackgroundTransparentInFront) {
  TIKBitmap src;
  FillColorBlocks(src, 16, 16, 300);
  TIKMask mask;
  mask.AllocateBits(16, 16, 8);
  mask.Fill(255);
  mask.SetPixel(0, 0, 0);
  TIOParamsVals p;
  p.SamplesPerPixel = 1;
  p.BitsPerSample = 8;
  p.PngBackgroundColor = CreateRGB(10, 20, 30);
  const std::string f = Path("pa.png");
  WriteBytes(f, WritePngBytes(src, p, &mask));
  const std::string out = Path("pal.txt");
  ASSERT_TRUE(
      RunTool("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
              "pal = im.getpalette(); open(sys.argv[2], 'w').write('%d %d %d %d %d %d' % "
              "(len(pal) // 3, pal[0], pal[1], pal[2], im.info['transparency'], im.getpixel((0, 0))))\" " +
              f + " " + out));
  EXPECT_EQ(ReadAll(out), "256 10 20 30 0 0");
}

TEST_F(PngFilter, BuffersOfEveryLayoutAreWrittenFromTheirColours) {
  const TIKPixelFormat formats[] = {ikRGB48, ikCMYK, ikGray16, ik32f, ikCIELab, ikGray8, ikPalette8, ikMono1};
  for (const int32_t samples : {3, 1}) {
    for (const TIKPixelFormat f : formats) {
      SCOPED_TRACE(::testing::Message() << "format " << static_cast<int>(f) << ", samples " << samples);
      TIKBitmap src, conv, expected;
      FillColorBlocks(src, 13, 7, 6);
      InLayout(src, f, conv, expected);
      TIOParamsVals p;
      p.SamplesPerPixel = samples;
      p.BitsPerSample = 8;
      const std::vector<uint8_t> bytes = WritePngBytes(conv, p);
      EXPECT_EQ(conv.PixelFormat(), f);
      const std::string file = Path("layout.png");
      WriteBytes(file, bytes);
      EXPECT_TRUE(RunTool("pngcheck -q " + file));
      EXPECT_EQ(MaxColorDifference(expected, Oracle(file)), 0);
    }
  }
}

TEST_F(PngFilter, GrayBelowEightBitsKeepsTheLevelsOfItsScale) {
  // A d-bit gray sample means value x 255 / (2^d - 1): every level of an
  // 8-bit gray ramp goes to the nearest of those, whether the buffer is
  // gray, 24-bit gray or a gray palette.
  TIKBitmap ramp;
  ramp.Allocate(256, 2, ikRGB24);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 256; ++x)
      ramp.SetPixelRGB24(x, y, CreateRGB(static_cast<uint8_t>(x), static_cast<uint8_t>(x), static_cast<uint8_t>(x)));
  for (const TIKPixelFormat layout : {ikGray8, ikRGB24, ikPalette8}) {
    for (const int32_t bits : {2, 4}) {
      SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(layout) << ", " << bits << " bits");
      TIKBitmap b;
      b.Assign(&ramp);
      b.SetPixelFormat(layout);
      TIOParamsVals p;
      p.SamplesPerPixel = 1;
      p.BitsPerSample = bits;
      const std::string file = Path("gray.png");
      WriteBytes(file, WritePngBytes(b, p));
      const std::string report = Path("check.txt");
      ASSERT_EQ(std::system(("pngcheck " + file + " > " + report).c_str()), 0) << ReadAll(report);
      EXPECT_NE(ReadAll(report).find(std::to_string(bits) + "-bit grayscale"), std::string::npos) << ReadAll(report);
      const RgbaImage o = Oracle(file);
      ASSERT_EQ(o.width, 256);
      const int32_t top = (1 << bits) - 1;
      for (int32_t x = 0; x < 256; ++x) {
        const TRGB shown = b.GetPixelRGB(x, 0);
        const int want = static_cast<int>(std::lround(std::lround(shown.r * top / 255.0) * 255.0 / top));
        ASSERT_EQ(o.At(x, 1)[0], want) << "level " << int{shown.r};
      }
    }
  }
}

TEST_F(PngFilter, OneBitAskedWithThreeSamplesWritesBlackAndWhiteRgb) {
  TIKBitmap src;
  src.Allocate(19, 5, ikRGB24);
  const TRGB dark = CreateRGB(20, 20, 120), light = CreateRGB(240, 230, 20);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 19; ++x) src.SetPixelRGB24(x, y, (x + y) % 3 == 0 ? dark : light);
  TIOParamsVals p;
  p.SamplesPerPixel = 3;
  p.BitsPerSample = 1;
  const std::string file = Path("bw.png");
  WriteBytes(file, WritePngBytes(src, p));
  const std::string report = Path("check.txt");
  ASSERT_EQ(std::system(("pngcheck " + file + " > " + report).c_str()), 0) << ReadAll(report);
  EXPECT_NE(ReadAll(report).find("24-bit RGB"), std::string::npos) << ReadAll(report);
  const RgbaImage o = Oracle(file);
  ASSERT_EQ(o.width, 19);
  // The darker of the two colours is black, the lighter white.
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 19; ++x) {
      const uint8_t v = src.GetPixelRGB(x, y) == light ? 255 : 0;
      ASSERT_EQ((std::array<int, 3>{o.At(x, y)[0], o.At(x, y)[1], o.At(x, y)[2]}), (std::array<int, 3>{v, v, v}));
    }
}

TEST_F(PngFilter, TheComponentLoadsAndSavesByNameAndContent) {
  // A PNG named as a JPEG still loads by its content, and a save by the
  // extension writes PNG.
  const std::string disguised = Path("photo.jpg");
  WriteBytes(disguised, FileBytes(PngData + "im-rgba8.png"));
  TIKBitmap b;
  TImgKitIO io(nullptr);
  io.AttachIKBitmap(&b);
  io.LoadFromFile(disguised);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioPNG);
  EXPECT_TRUE(b.HasAlphaChannel());
  const std::string saved = Path("again.png");
  io.SaveImageByFileName(saved);
  ASSERT_FALSE(io.Aborting);
  EXPECT_TRUE(RunTool("pngcheck -q " + saved));
  EXPECT_EQ(MaxColorDifference(b, Oracle(saved)), 0);
  const std::string gif = Path("again.gif");
  io.SaveImageByFileName(gif);
  ASSERT_FALSE(io.Aborting);
  TIKBitmap g;
  io.AttachIKBitmap(&g);
  io.LoadFromFile(gif);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioGIF);
  EXPECT_EQ(g.Width(), 29);
}

}  // namespace
}  // namespace imaging
