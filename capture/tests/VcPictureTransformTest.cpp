// The picture turned, halved and adjusted on the simulated camera: the
// recorded files, decoded by ffmpeg, hold what ImageMagick makes of the
// same frame recorded plain.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "capture/VcEngine.h"
#include "capture/VcTransformFilter.h"
#include "capture/tests/VcManualGraphFixture.h"

namespace {

using namespace capture;
using captest::Shell;

class VcPictureTransform : public captest::ManualGraphFixture {
protected:
  // Records a few frames with the settings `set` makes and gives the
  // file's first frame as a PNG.
  template <class Set>
  std::string RecordFirstFrame(const std::string& name, TFrameGrabber where, Set set) {
    TVidCap* vc = MakePlainRecorder(where, name);
    set(*vc);
    TVcEngine& e = *vc->Engine();
    EXPECT_TRUE(vc->StartRecording()) << name;
    for (int i = 0; i < 3; ++i)
      if (auto s = Scheduler(e)) {
        s->Pump(1);
        e.PeriodicWork();
      }
    vc->StopRecording();
    delete vc;
    const std::string avi = storage + "/" + name + "000001.avi", png = storage + "/" + name + ".png";
    Shell("ffmpeg -v error -y -i '" + avi + "' -frames:v 1 '" + png + "'");
    return png;
  }
  static std::string Size(const std::string& png) { return Shell("identify -format '%wx%h' '" + png + "'"); }
  // Pixels that differ by more than `fuzz` percent between the two.
  static long Differing(const std::string& a, const std::string& b, int fuzz = 0) {
    const std::string out =
        Shell("compare -fuzz " + std::to_string(fuzz) + "% -metric AE '" + a + "' '" + b + "' null: 2>&1");
    return std::atol(out.c_str());
  }
};

TEST_F(VcPictureTransform, TurnedAndHalvedRecordings) {
  PlugIn(mg::sim::CameraOptions{});
  const std::string plain = RecordFirstFrame("plain", fg_BothStreams, [](TVidCap&) {});
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(Size(plain).c_str(), "%dx%d", &w, &h), 2);
  const std::string same = Size(plain), swapped = std::to_string(h) + "x" + std::to_string(w),
                    halved = std::to_string(w / 2) + "x" + std::to_string(h / 2);
  ASSERT_GT(std::stod(Shell("identify -format '%[fx:standard_deviation]' '" + plain + "'")), 0.05)
      << "the camera's test picture, not an empty frame";
  struct Case {
    const char* name;
    TVideoRotation rotation;
    bool halve;
    const char* im;
    std::string size;
  };
  const Case cases[] = {
      {"quarter", rt_90_deg, false, "-rotate 90", swapped},
      {"half", rt_180_deg, false, "-rotate 180", same},
      {"threequarters", rt_270_deg, false, "-rotate 270", swapped},
      {"mirrored", rt_0_deg_mirror, false, "-flop", same},
      {"quartermirrored", rt_90_deg_mirror, false, "-rotate 90 -flop", swapped},
      // The first field's lines, each pair of pixels averaged.
      {"halved", rt_0_deg, true, "-sample 100%x50% -scale 50%x100%", halved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The preview-stream grabber leaves the recorded stream to the
    // transform alone.
    const std::string turned = RecordFirstFrame(c.name, fg_PreviewStream, [&](TVidCap& vc) {
      vc.SetVideoProcessing_Rotation(c.rotation);
      if (c.halve) vc.SetVideoProcessing_Deinterlacing(di_HalfSize);
    });
    ASSERT_EQ(Size(turned), c.size);
    const std::string expected = storage + "/expected-" + c.name + ".png";
    Shell("convert '" + plain + "' " + c.im + " '" + expected + "'");
    EXPECT_EQ(Differing(turned, expected, c.halve ? 2 : 0), 0);
  }
}

// The adjustments reach the file when the grabber is on the recorded
// stream, and frames on the preview stream alone leave the file plain.
TEST_F(VcPictureTransform, AdjustmentsReachTheRecordedPixels) {
  PlugIn(mg::sim::CameraOptions{});
  const std::string plain = RecordFirstFrame("plainfile", fg_BothStreams, [](TVidCap&) {});
  auto adjust = [](TVidCap& vc) {
    vc.SetVideoProcessing_InvertColors(true);
    vc.SetVideoProcessing_FlipHorizontal(true);
    vc.SetVideoProcessing_Brightness(-64);
  };
  const std::string adjusted = RecordFirstFrame("adjusted", fg_BothStreams, adjust);
  const std::string expected = storage + "/expected-adjusted.png";
  Shell("convert '" + plain + "' -modulate 50,100,100 -negate -flop '" + expected + "'");
  EXPECT_EQ(Differing(adjusted, expected, 1), 0);
  const std::string previewOnly = RecordFirstFrame("previewonly", fg_PreviewStream, adjust);
  EXPECT_EQ(Differing(previewOnly, plain), 0);
}

TEST(VcTransformMapping, TurnsAsImageMagickDoes) {
  // A 3 x 2 picture: where pixel (0, 0) of the turned picture comes from.
  struct Case {
    TVideoRotation r;
    int32_t x, y, sx, sy;
  };
  const Case cases[] = {
      {rt_0_deg, 0, 0, 0, 0},          {rt_90_deg, 0, 0, 0, 1},         {rt_180_deg, 0, 0, 2, 1},
      {rt_270_deg, 0, 0, 2, 0},        {rt_0_deg_mirror, 0, 0, 2, 0},   {rt_90_deg_mirror, 0, 0, 0, 0},
      {rt_180_deg_mirror, 0, 0, 0, 1}, {rt_270_deg_mirror, 0, 0, 2, 1}, {rt_90_deg, 1, 2, 2, 0},
  };
  for (const Case& c : cases) {
    int32_t sx = -1, sy = -1;
    RotatedSource(c.r, 3, 2, c.x, c.y, sx, sy);
    EXPECT_EQ(sx, c.sx) << c.r << " " << c.x << "," << c.y;
    EXPECT_EQ(sy, c.sy) << c.r << " " << c.x << "," << c.y;
  }
}

}  // namespace
