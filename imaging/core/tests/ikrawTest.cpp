// The camera RAW filter on a DNG made by our script (no camera file from
// elsewhere): identified as LibRaw's raw-identify does, decoded to the
// colours of its quadrants, and unknown data refused.
#include <gtest/gtest.h>

#include <string>

#include "imaging/core/ikraw.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/tests/IkFormatTestIO.h"
#include "imaging/core/tests/IkTestFolder.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

const std::string RawData = std::string(VORIX_TEST_DATA) + "/j2kraw/";

// What raw-identify printed when the fixture was made: "<file> is a
// <camera> image."
std::string IdentifiedCamera() {
  const std::string text = ReadAll(RawData + "tiny-identify.txt");
  const size_t from = text.find(" is a ");
  const size_t to = text.rfind(" image.");
  if (from == std::string::npos || to == std::string::npos) return "";
  return text.substr(from + 6, to - from - 6);
}

bool ReadRaw(const std::string& bytes, TIKBitmap& b, TIOParamsVals& p, bool paramsOnly) {
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  ReadRawStream(s, &b, p, paramsOnly, pr);
  return !abort;
}

class RawFilter : public TempFolderTest {
protected:
  TImgKitIO io_{nullptr};
};

TEST_F(RawFilter, IdentifiesTheDngAsRawIdentifyDoes) {
  const std::string camera = IdentifiedCamera();
  ASSERT_EQ(camera, "Vorix Test Camera");
  TIKBitmap b;
  io_.AttachIKBitmap(&b);
  io_.ParamsFromFile(RawData + "tiny.dng");
  EXPECT_FALSE(io_.Aborting);
  EXPECT_EQ(io_.Params().FileType, ioRAW);
  EXPECT_EQ(io_.Params().RawCamera.rfind(camera + " ", 0), 0u) << io_.Params().RawCamera;
  // Two less than the sensor's 32 x 24: the interpolated border goes.
  EXPECT_EQ(io_.Params().Width, 30);
  EXPECT_EQ(io_.Params().Height, 22);
  EXPECT_TRUE(b.IsEmpty());
}

TEST_F(RawFilter, DecodesTheQuadrantsAtEachSizeAndDepth) {
  struct Case {
    bool halfSize, native;
    int32_t width, height;
    TIKPixelFormat format;
  };
  const Case cases[] = {
      {false, false, 30, 22, ikRGB24},
      {false, true, 30, 22, ikRGB48},
      // One pixel a colour-filter cell: nothing to interpolate, no border.
      {true, false, 16, 12, ikRGB24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.halfSize << c.native);
    TIKBitmap b;
    io_.AttachIKBitmap(&b);
    io_.Params().RawHalfSize = c.halfSize;
    io_.Params().NativePixelFormat = c.native;
    io_.LoadFromFile(RawData + "tiny.dng");
    ASSERT_FALSE(io_.Aborting);
    EXPECT_EQ(io_.Params().FileType, ioRAW);
    ASSERT_EQ(b.Width(), c.width);
    ASSERT_EQ(b.Height(), c.height);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(io_.Params().Width, c.width);
    EXPECT_EQ(io_.Params().BitsPerSample, c.native ? 16 : 8);
    if (c.native) b.SetPixelFormat(ikRGB24);
    // Away from the edges between them: red, green, blue, white.
    const int32_t qx = c.width / 4, qy = c.height / 4;
    const TRGB red = b.GetPixelRGB(qx, qy), green = b.GetPixelRGB(3 * qx, qy), blue = b.GetPixelRGB(qx, 3 * qy),
               white = b.GetPixelRGB(3 * qx, 3 * qy);
    EXPECT_GT(red.r, red.g + 100);
    EXPECT_GT(red.r, red.b + 60);
    EXPECT_GT(green.g, green.r + 100);
    EXPECT_GT(green.g, green.b + 100);
    EXPECT_GT(blue.b, blue.r + 100);
    EXPECT_GT(blue.b, blue.g + 60);
    // The white quadrant is 0.9 of the sensor's white: light and gray.
    EXPECT_GT(std::min({white.r, white.g, white.b}), 150);
    EXPECT_LT(std::max({white.r, white.g, white.b}) - std::min({white.r, white.g, white.b}), 50);
  }
}

TEST_F(RawFilter, UnknownDataAbortsAndTheProbeSaysNo) {
  const std::string dng = ReadAll(RawData + "tiny.dng");
  std::string noise(5000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  // The last: a DNG the fuzzer changed into data the decoder takes for a
  // Hasselblad camera's, whose model name overflows a buffer inside it.
  const std::string cases[] = {noise, ReadAll(RawData + "ref-rgb.ppm"), dng.substr(0, 64), "",
                               ReadAll(RawData + "fuzz-hassy-model.bin").substr(1)};
  for (const std::string& bytes : cases) {
    TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_FALSE(IsRawStream(s));
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_FALSE(ReadRaw(bytes, b, p, false));
    EXPECT_TRUE(b.IsEmpty());
  }
  TIKMemStream s(dng.data(), static_cast<int64_t>(dng.size()));
  EXPECT_TRUE(IsRawStream(s));
  // A stream named as camera RAW by id reads it too.
  TIKBitmap b;
  io_.AttachIKBitmap(&b);
  s.SetPosition(0);
  io_.LoadFromStreamRAW(s);
  EXPECT_FALSE(io_.Aborting);
  EXPECT_EQ(b.Width(), 30);
}

TEST(RawOutputStage, WhitePointFromTheTopOfTheHistogram) {
  struct Case {
    std::vector<uint16_t> brightness;
    double fraction;
    int32_t white;
  };
  std::vector<uint16_t> ramp;
  for (int32_t i = 0; i < 1000; ++i) ramp.push_back(static_cast<uint16_t>(i * 64));
  const Case cases[] = {
      // 1% of 1000 is 10: the sum passes 10 at the 11th pixel from the
      // top, value 989 x 64, in bin 989 x 8.
      {ramp, 0.01, 16 * (989 * 8)},
      // Half a percent: 5, passed at the 6th from the top.
      {ramp, 0.005, 16 * (994 * 8)},
      // Bin 0 never counts: a black picture has no white point.
      {std::vector<uint16_t>(100, 3), 0.01, 1},
      {{65535, 65535, 0, 0}, 0.01, 16 * 8191},
  };
  for (const Case& c : cases) EXPECT_EQ(RawWhitePoint(c.brightness, c.fraction), c.white);
}

TEST(RawOutputStage, GammaCurveMapsHalfTheWhitePointTo221) {
  const std::vector<double> lut8 = RawGammaCurve(1000, 0.6, 1.0, false);
  ASSERT_EQ(lut8.size(), 65536u);
  EXPECT_EQ(lut8[0], 0.0);
  // A pixel at half the white point: 500 x (1)^(-0.4) x 442 / 1000.
  EXPECT_DOUBLE_EQ(500 * lut8[500], 221.0);
  EXPECT_GT(1000 * lut8[1000], 255.0);
  const std::vector<double> lut16 = RawGammaCurve(1000, 0.6, 1.0, true);
  EXPECT_DOUBLE_EQ(lut16[500], lut8[500] * 65535.0 / 255.0);
  // The brightness scales the curve.
  EXPECT_DOUBLE_EQ(RawGammaCurve(1000, 0.6, 0.5, false)[700], lut8[700] / 2);
}

}  // namespace
