// The JPEG 2000 filter against OpenJPEG's own tools and Pillow: their files
// read within the tolerance, ours decode in opj_decompress, and opj_dump
// shows the progression order we set.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikj2000.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/tests/IkFormatTestIO.h"
#include "imaging/core/tests/IkTestFolder.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

const std::string J2kData = std::string(VORIX_TEST_DATA) + "/j2kraw/";

class J2kFilter : public TempFolderTest {
protected:
  TImgKitIO io_{nullptr};
  // What a tool's command leaves in a PNM file, or an empty picture
  // (netpbm drops the comment OpenJPEG writes into the header).
  RgbaImage Decoded(const std::string& command, const std::string& pnm) {
    if (!RunTool(command) || !RunTool("pamtopnm " + pnm + " > " + pnm + ".plain")) return RgbaImage{};
    return ReadPnm(pnm + ".plain");
  }
  std::string Dump(const std::string& file) {
    const std::string out = folder_ + "dump.txt";
    EXPECT_TRUE(RunTool("opj_dump -i " + file + " > " + out));
    return ReadAll(out);
  }
};

TEST_F(J2kFilter, ReadsOpenJpegAndPillowFilesByContent) {
  struct Case {
    const char* file;
    const char* reference;
    int32_t formatId;
    int32_t samples;
    double meanTolerance;  // lossy files only
    int maxTolerance;
  };
  const Case cases[] = {
      {"opj-rgb.jp2", "ref-rgb.ppm", ioJP2, 3, 0, 0},
      {"opj-rgb.j2k", "ref-rgb.ppm", ioJ2K, 3, 0, 0},
      {"opj-gray.jp2", "ref-gray.pgm", ioJP2, 1, 0, 0},
      // A bare code stream whose signed samples centre on zero.
      {"opj-signed.j2k", "ref-gray.pgm", ioJ2K, 1, 0, 0},
      // Chroma at half resolution both ways, each sample over 2 x 2
      // pixels; the references' colours change every 2 x 2, so only the
      // YCbCr rounding differs.
      {"opj-sub420.j2k", "ref-rgb.ppm", ioJ2K, 3, 0, 3},
      // The alpha component is not part of the picture.
      {"pillow-rgba.jp2", "ref-rgb.ppm", ioJP2, 3, 0, 0},
      {"pillow-rgb.j2k", "ref-rgb.ppm", ioJ2K, 3, 0, 0},
      {"pillow-lossy.jp2", "ref-rgb.ppm", ioJP2, 3, 12, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = J2kData + c.file;
    const RgbaImage ref = ReadPnm(J2kData + c.reference);
    TIKBitmap b;
    // By name and content, then from a stream by content alone.
    ASSERT_TRUE(LoadPicture(path, b, io_));
    EXPECT_EQ(io_.Params().FileType, c.formatId);
    EXPECT_EQ(io_.Params().SamplesPerPixel, c.samples);
    EXPECT_EQ(io_.Params().BitsPerSample, 8);
    EXPECT_LE(MaxColorDifference(b, ref), c.maxTolerance);
    EXPECT_LE(MeanColorDifference(b, ref), c.meanTolerance + c.maxTolerance);
    rtl::TFileStream file(path, rtl::fmOpenRead);
    TIKBitmap fromStream;
    io_.AttachIKBitmap(&fromStream);
    io_.LoadFromStream(file);
    EXPECT_FALSE(io_.Aborting);
    EXPECT_EQ(MaxColorDifference(fromStream, ToRgba(b)), 0);
  }
}

TEST_F(J2kFilter, TwelveBitSamplesKeepTheirTopEightBits) {
  TIKBitmap b;
  ASSERT_TRUE(LoadPicture(J2kData + "opj-gray12.j2k", b, io_));
  EXPECT_EQ(io_.Params().BitsPerSample, 12);
  EXPECT_EQ(io_.Params().SamplesPerPixel, 1);
  EXPECT_EQ(b.PixelFormat(), ikRGB24);
  ASSERT_EQ(b.Width(), 16);
  // The reference's 16-bit samples, after its 15-byte header.
  const std::string pgm = ReadAll(J2kData + "ref-gray12.pgm");
  const size_t header = std::string("P5\n16 12\n4095\n").size();
  ASSERT_EQ(pgm.size(), header + 16 * 12 * 2);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const size_t at = header + 2 * static_cast<size_t>(y * 16 + x);
      const int v = static_cast<uint8_t>(pgm[at]) << 8 | static_cast<uint8_t>(pgm[at + 1]);
      ASSERT_EQ(b.GetPixelRGB(x, y).g, v >> 4) << x << "," << y;
    }
}

TEST(J2kProbes, RecognizeTheSignatureBoxAndSocWithSiz) {
  struct Case {
    std::string bytes;
    bool jp2, j2k;
  };
  const Case cases[] = {
      {std::string("\0\0\0\x0CjP  \r\n\x87\n", 12), true, false},
      {std::string("\0\0\0\x0CjP  \r\n\x87\x0B", 12), false, false},
      {"\xFF\x4F\xFF\x51", false, true},
      // SOC without SIZ is no code stream.
      {"\xFF\x4F\xFF\x52", false, false},
      {"\xFF\x4F", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    TIKMemStream s(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(IsJp2Stream(s), c.jp2);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(IsJ2kStream(s), c.j2k);
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(J2kOptions, TextAndWhatItAsksOfTheEncoder) {
  struct Case {
    double rate;
    uint8_t order;
    const char* text;
    double ratio;
    TJ2kProgression progression;
  };
  const Case cases[] = {
      {0.5, 1, "rate=0.5 prg=rlcp", 2.0, j2kRLCP},
      {1.0, 0, "rate=1 prg=lrcp", 0.0, j2kLRCP},
      {0.125, 0, "rate=0.125 prg=lrcp", 8.0, j2kLRCP},
      // Other orders add nothing: the encoder's default.
      {0.25, 7, "rate=0.25", 4.0, j2kLRCP},
      // Nothing is left at a rate of 0: everything is kept instead.
      {0.0, 1, "rate=0 prg=rlcp", 0.0, j2kRLCP},
      {2.0, 1, "rate=2 prg=rlcp", 0.0, j2kRLCP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(J2kOptionsText(c.rate, c.order), c.text);
    const TJ2kEncoderSettings s = J2kEncoderSettingsFromText(c.text);
    EXPECT_DOUBLE_EQ(s.Ratio, c.ratio);
    EXPECT_EQ(s.Progression, c.progression);
  }
}

TEST_F(J2kFilter, OurFilesDecodeInOpenJpegWithTheOrderWeSet) {
  TIKBitmap src;
  ASSERT_TRUE(LoadPicture(J2kData + "ref-rgb.ppm", src, io_));
  src.SetPixelFormat(ikRGB24);
  const RgbaImage ref = ToRgba(src);
  struct Case {
    const char* name;
    uint8_t order;
    const char* dumped;
  };
  // opj_dump gives the order as a number ("%#x"): 0 LRCP, 1 RLCP.
  const Case cases[] = {{"ours.jp2", 0, "prg=0\n"}, {"ours.j2k", 1, "prg=0x1\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap b;
    b.Assign(&src);
    io_.AttachIKBitmap(&b);
    io_.Params().J2kProgressionOrder = c.order;
    io_.Params().J2kRate = 1.0;
    io_.Params().BitsPerSample = 8;
    const std::string path = folder_ + c.name;
    io_.SaveImageByFileName(path);
    ASSERT_FALSE(io_.Aborting);
    // Lossless at rate 1: OpenJPEG's decoder gives back every pixel.
    const RgbaImage back =
        Decoded("opj_decompress -i " + path + " -o " + folder_ + "back.ppm >/dev/null", folder_ + "back.ppm");
    EXPECT_EQ(MaxColorDifference(src, back), 0);
    const std::string dump = Dump(path);
    EXPECT_NE(dump.find(c.dumped), std::string::npos) << dump;
    // Read back by us, with the default resolution whatever the buffer had.
    TIKBitmap again;
    ASSERT_TRUE(LoadPicture(path, again, io_));
    EXPECT_EQ(MaxColorDifference(again, ref), 0);
    EXPECT_EQ(io_.Params().DpiX(), DefaultDpiX.load());
  }
}

TEST_F(J2kFilter, GrayAndBlackAndWhiteWritesAndARateThatShrinks) {
  TIKBitmap src;
  ASSERT_TRUE(LoadPicture(J2kData + "ref-rgb.ppm", src, io_));
  src.SetPixelFormat(ikRGB24);
  // Gray: the component's gray weights, scaled to the sample's range.
  TIKBitmap b;
  b.Assign(&src);
  io_.AttachIKBitmap(&b);
  io_.Params().J2kColorSpace = 0;
  io_.Params().J2kRate = 1.0;
  io_.Params().BitsPerSample = 8;
  io_.SaveImageByFileName(folder_ + "gray.j2k");
  ASSERT_FALSE(io_.Aborting);
  const RgbaImage gray =
      Decoded("opj_decompress -i " + folder_ + "gray.j2k -o " + folder_ + "gray.pgm >/dev/null", folder_ + "gray.pgm");
  ASSERT_EQ(gray.width, 16);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const TRGB c = src.GetPixelRGB(x, y);
      ASSERT_EQ(gray.At(x, y)[0], (c.r * 21 + c.g * 71 + c.b * 8) / 100) << x << "," << y;
    }

  // Black and white: one bit a sample, read back as the same picture.
  TIKBitmap mono;
  mono.Allocate(21, 5, ikMono1);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 21; ++x)
      SetBit(static_cast<uint8_t*>(mono.ScanLine(y)), static_cast<uint32_t>(x), x % 5 == y);
  const RgbaImage monoRef = ToRgba(mono);
  io_.AttachIKBitmap(&mono);
  io_.Params().J2kColorSpace = 1;
  io_.SaveImageByFileName(folder_ + "mono.jp2");
  ASSERT_FALSE(io_.Aborting);
  EXPECT_EQ(io_.Params().BitsPerSample, 1);
  TIKBitmap monoBack;
  ASSERT_TRUE(LoadPicture(folder_ + "mono.jp2", monoBack, io_));
  EXPECT_EQ(monoBack.PixelFormat(), ikMono1);
  EXPECT_EQ(MaxColorDifference(monoBack, monoRef), 0);

  // A rate of a tenth gives a smaller file than lossless.
  TIKBitmap big;
  big.Allocate(128, 96, ikRGB24);
  for (int32_t y = 0; y < 96; ++y)
    for (int32_t x = 0; x < 128; ++x)
      big.SetPixelRGB24(
          x, y,
          CreateRGB(static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 3 ^ x), static_cast<uint8_t>((x * y) & 255)));
  io_.AttachIKBitmap(&big);
  io_.Params().BitsPerSample = 8;
  io_.Params().J2kColorSpace = 1;
  rtl::TMemoryStream lossless, lossy;
  io_.Params().J2kRate = 1.0;
  io_.SaveToStream(lossless, ioJ2K);
  io_.Params().J2kRate = 0.1;
  io_.SaveToStream(lossy, ioJ2K);
  EXPECT_FALSE(io_.Aborting);
  EXPECT_LT(lossy.Size(), lossless.Size() / 2);
}

TEST_F(J2kFilter, AShortWriteFailsTheSave) {
  TIKBitmap b;
  FillColorBlocks(b, 40, 30, 9);
  io_.AttachIKBitmap(&b);
  for (int32_t id : {ioJP2, ioJ2K}) {
    ShortWriteStream s;
    io_.SaveToStream(s, id);
    EXPECT_TRUE(io_.Aborting) << id;
  }
}

TEST(J2kReader, DamagedDataAbortsWithoutAPicture) {
  const std::string good = ReadAll(J2kData + "opj-rgb.j2k");
  ASSERT_GT(good.size(), 100u);
  for (size_t keep : {size_t{4}, size_t{40}, good.size() / 2}) {
    SCOPED_TRACE(keep);
    const std::string cut = good.substr(0, keep);
    TIKMemStream s(cut.data(), static_cast<int64_t>(cut.size()));
    TIKBitmap b;
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    ReadJ2kStream(s, &b, p, false, pr);
    EXPECT_TRUE(abort);
  }
}

// A JP2 file with `box` added at the end of its header box.
std::string WithHeaderBox(const std::string& jp2, const std::string& box) {
  const auto be32 = [](const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at]) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
                                 static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]));
  };
  for (size_t at = 0; at + 8 <= jp2.size();) {
    const uint32_t length = be32(jp2, at);
    if (length < 8) break;
    if (jp2.compare(at + 4, 4, "jp2h") == 0) {
      std::string out = jp2.substr(0, at + length) + box + jp2.substr(at + length);
      const uint32_t grown = length + static_cast<uint32_t>(box.size());
      for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>(grown >> (24 - 8 * i));
      return out;
    }
    at += length;
  }
  return "";
}

// A palette box with no component mapping beside it is one the decoder
// does not apply: the three components stay the picture, as OpenJPEG's
// own tool decodes it, though the header alone (with a palette of one
// channel) would say gray.
TEST_F(J2kFilter, APaletteLeftUnmappedLeavesTheComponentsThePicture) {
  // One 8-bit channel of two entries.
  const std::string pclr("\x00\x00\x00\x0Epclr\x00\x02\x01\x07\x10\xF0", 14);
  const std::string path = folder_ + "unmapped.jp2";
  std::ofstream(path, std::ios::binary) << WithHeaderBox(ReadAll(J2kData + "opj-rgb.jp2"), pclr);
  const RgbaImage want =
      Decoded("opj_decompress -i " + path + " -o " + folder_ + "d.ppm >/dev/null", folder_ + "d.ppm");
  ASSERT_GT(want.width, 0);
  TIKBitmap b;
  ASSERT_TRUE(LoadPicture(path, b, io_));
  EXPECT_EQ(io_.Params().SamplesPerPixel, 3);
  EXPECT_EQ(MaxColorDifference(b, want), 0);
}

// Under a thumbnail's raster cap the picture is decoded at the resolution
// that halves it most while it still covers the box: the samples are
// OpenJPEG's own at that resolution, and the picture's own size stays
// known. Without the cap, and for its parameters alone, it is whole.
TEST_F(J2kFilter, AThumbnailIsDecodedReducedToItsBox) {
  TIKBitmap src;
  src.Allocate(1000, 750, ikRGB24);
  for (int32_t y = 0; y < 750; ++y)
    for (int32_t x = 0; x < 1000; ++x)
      src.SetPixelRGB24(x, y,
                        CreateRGB(static_cast<uint8_t>(x / 4), static_cast<uint8_t>(y / 3),
                                  static_cast<uint8_t>((x * y / 97) & 255)));
  io_.AttachIKBitmap(&src);
  io_.Params().BitsPerSample = 8;
  io_.Params().J2kColorSpace = 1;
  io_.Params().J2kRate = 1.0;
  const std::string path = folder_ + "big.j2k";
  io_.SaveImageByFileName(path);
  ASSERT_FALSE(io_.Aborting);
  // OpenJPEG's own decoder at two halvings.
  const RgbaImage reduced =
      Decoded("opj_decompress -r 2 -i " + path + " -o " + folder_ + "r2.ppm >/dev/null", folder_ + "r2.ppm");
  ASSERT_EQ(reduced.width, 250);

  TIKBitmap b;
  io_.AttachIKBitmap(&b);
  io_.Params().MetafileFitWidth = 160;
  io_.Params().MetafileFitHeight = 120;
  {
    TIKRasterCap cap(int64_t{256} << 20);  // a thumbnail's
    io_.LoadFromFile(path);
    ASSERT_FALSE(io_.Aborting);
    // 1000 x 750 halves twice to 250 x 188; a third time would leave
    // 125 x 94, inside the box.
    EXPECT_EQ(io_.Params().J2kReduceUsed, 2);
    ASSERT_EQ(b.Width(), 250);
    ASSERT_EQ(b.Height(), 188);
    EXPECT_EQ(io_.Params().Width, 250);
    EXPECT_EQ(MaxColorDifference(b, reduced), 0);
    int32_t w = 0, h = 0;
    LoadedImageOriginalSize(io_.Params(), w, h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 750);
    // Its parameters alone: the picture's own size.
    io_.ParamsFromFile(path);
    EXPECT_EQ(io_.Params().Width, 1000);
    EXPECT_EQ(io_.Params().Height, 750);
  }
  io_.LoadFromFile(path);
  ASSERT_FALSE(io_.Aborting);
  EXPECT_EQ(b.Width(), 1000);
  EXPECT_EQ(io_.Params().J2kReduceUsed, 0);
  EXPECT_EQ(MaxColorDifference(b, ToRgba(src)), 0);
}

}  // namespace
