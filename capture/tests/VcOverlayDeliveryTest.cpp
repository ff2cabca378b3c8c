// The text overlay reaches the pictures the user keeps, in the font's own
// colour: a frame of the recording as ffmpeg decodes it and the BMP
// snapshot as ImageMagick reads it, alpha included, with the grabber's
// 24-bit frames and with the 32-bit frames the motion detector asks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "capture/VcEngine.h"
#include "capture/tests/VcManualGraphFixture.h"

namespace {

using namespace capture;
using captest::Shell;

// Where the text is drawn: "HHHHHHHH" on an opaque black box at (8, 8),
// over the camera's white, yellow and cyan bars, where no black is.
constexpr int kTextLeft = 8, kTextTop = 8, kTextRight = 70, kTextBottom = 19;

// What the text's box holds in a decoded RGBA picture.
struct TextBox {
  int cyan = 0;        // opaque pixels of the font's colour ($FFFF00: cyan)
  int black = 0;       // opaque pixels of the box's background
  int seeThrough = 0;  // pixels whose alpha is not full
};

TextBox ReadTextBox(const std::string& rgba, int w, int h) {
  TextBox t;
  for (int y = kTextTop; y < std::min(kTextBottom, h); ++y)
    for (int x = kTextLeft; x < std::min(kTextRight, w); ++x) {
      const size_t p = (static_cast<size_t>(y) * w + x) * 4;
      if (p + 3 >= rgba.size()) return t;
      const auto r = static_cast<uint8_t>(rgba[p]), g = static_cast<uint8_t>(rgba[p + 1]),
                 b = static_cast<uint8_t>(rgba[p + 2]), a = static_cast<uint8_t>(rgba[p + 3]);
      if (a != 255) {
        ++t.seeThrough;
        continue;
      }
      if (r < 60 && g > 200 && b > 200) ++t.cyan;
      if (r < 40 && g < 40 && b < 40) ++t.black;
    }
  return t;
}

bool OverlaySize(const std::string& file, int* w, int* h) {
  const std::string out = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                                file + "' 2>/dev/null");
  return std::sscanf(out.c_str(), "%d,%d", w, h) == 2 && *w > 0 && *h > 0;
}

::testing::AssertionResult CyanTextIn(const std::string& what, const std::string& rgba, int w, int h) {
  const TextBox t = ReadTextBox(rgba, w, h);
  if (t.cyan > 40 && t.black > 100 && t.seeThrough == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": " << t.cyan << " cyan, " << t.black << " black and "
                                       << t.seeThrough << " see-through pixels in the text's box";
}

class VcOverlayDelivery : public captest::ManualGraphFixture {
protected:
  static void Frames(TVcEngine& e, int n) {
    for (int i = 0; i < n; ++i) {
      if (auto s = Scheduler(e)) s->Pump(1);
      e.PeriodicWork();
    }
  }
};

TEST_F(VcOverlayDelivery, TextIsInTheRecordingAndTheSnapshotInItsColour) {
  PlugIn(mg::sim::CameraOptions{});
  for (const bool motion : {false, true}) {
    SCOPED_TRACE(motion ? "32-bit frames for the motion detector" : "the grabber's 24-bit frames");
    const std::string prefix = motion ? "motion" : "plain";
    TVidCap* vc = MakePlainRecorder(fg_BothStreams, prefix);
    vc->SetMotionDetector_Enabled(motion);
    vc->SetTextOverlay_String("HHHHHHHH");
    vc->SetTextOverlay_Left(kTextLeft);
    vc->SetTextOverlay_Top(kTextTop);
    vc->SetTextOverlay_Right(300);
    vc->SetTextOverlay_Transparent(false);
    vc->SetTextOverlay_BkColor(forms::clBlack);
    vc->SetTextOverlay_Enabled(true);
    TVcEngine& e = *vc->Engine();
    ASSERT_TRUE(vc->StartRecording());
    Frames(e, 3);
    const std::string shot = storage + "/" + prefix + "-shot.bmp";
    ASSERT_TRUE(vc->CaptureFrameTo(fc_BmpFile, shot));
    Frames(e, 3);
    vc->StopRecording();
    delete vc;

    const std::string clip = storage + "/" + prefix + "000001.avi";
    int w = 0, h = 0;
    ASSERT_TRUE(OverlaySize(clip, &w, &h)) << clip;
    const std::string frame = Shell("ffmpeg -v error -i '" + clip +
                                    "' -vf 'select=eq(n\\,2)' -frames:v 1 -f rawvideo -pix_fmt rgba - 2>/dev/null");
    ASSERT_EQ(frame.size(), static_cast<size_t>(w) * h * 4) << clip;
    EXPECT_TRUE(CyanTextIn("recorded frame", frame, w, h));

    int sw = 0, sh = 0;
    ASSERT_TRUE(OverlaySize(shot, &sw, &sh)) << shot;
    const std::string picture = Shell("convert '" + shot + "' -depth 8 rgba:- 2>/dev/null");
    ASSERT_EQ(picture.size(), static_cast<size_t>(sw) * sh * 4) << shot;
    EXPECT_TRUE(CyanTextIn("snapshot", picture, sw, sh));
  }
}

}  // namespace
