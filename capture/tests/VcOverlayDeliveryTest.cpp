// The text overlay reaches the pictures the user keeps, in the font's own
// colour: a frame of the recording as ffmpeg decodes it and the BMP
// snapshot as ImageMagick reads it, alpha included, with the grabber's
// 24-bit frames and with the 32-bit frames the motion detector asks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "capture/VcEngine.h"
#include "capture/tests/VcManualGraphFixture.h"
#include "tests/support/ToolCheck.h"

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

// The opaque box of an overlay text in the left, white bar of a snapshot,
// as djpeg decodes it: its first and last rows and its rightmost column.
struct TextBlock {
  int top = -1, bottom = -1, right = -1;
  int width = 0, height = 0;
};

TextBlock ReadTextBlock(const std::string& jpeg) {
  TextBlock t;
  const std::string pnm = Shell("djpeg -pnm '" + jpeg + "' 2>/dev/null");
  int maxval = 0, offset = 0;
  if (std::sscanf(pnm.c_str(), "P6 %d %d %d%n", &t.width, &t.height, &maxval, &offset) != 3 || maxval != 255) return t;
  const size_t start = static_cast<size_t>(offset) + 1;
  if (pnm.size() < start + static_cast<size_t>(t.width) * t.height * 3) return t;
  // The white bar is the picture's first eighth; the box's black and the
  // cyan of its letters stand out on it. The camera's frame counter stands
  // in its top eighth.
  const int bar = t.width / 8;
  for (int y = t.height / 8; y < t.height; ++y) {
    int ink = 0;
    for (int x = 0; x < bar; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(pnm.data() + start + (static_cast<size_t>(y) * t.width + x) * 3);
      if (p[0] >= 120) continue;
      ++ink;
      t.right = std::max(t.right, x);
    }
    if (ink < 3) continue;
    if (t.top < 0) t.top = y;
    t.bottom = y;
  }
  return t;
}

// A snapshot at half the frame's size shows the text overlay as the frame
// (and so the preview) carries it, shrunk with the picture: the same lines,
// each word where the frame wraps it, whether the frame kept its overlays or
// was kept clean for the motion detector and has them drawn for the
// snapshot.
TEST_F(VcOverlayDelivery, AHalfSizeSnapshotWrapsTheTextAsTheFrameDoes) {
  VORIX_NEED_TOOL(testtools::OnPath("djpeg"), "djpeg");
  mg::sim::CameraOptions camera;
  camera.width = 640;
  camera.height = 480;
  camera.sizes = {{640, 480}};
  PlugIn(camera);
  std::map<bool, TextBlock> shots;
  for (const bool motion : {false, true}) {
    SCOPED_TRACE(motion ? "frames kept clean for the motion detector" : "frames with their overlays");
    TVidCap* vc = MakePlainRecorder(fg_PreviewStream, motion ? "motion" : "plain");
    vc->SetMotionDetector_Enabled(motion);
    // Each word on a line of its own in the frame, whose font is twice
    // the snapshot's size.
    vc->SetTextOverlay_String("alpha beta gamma delta");
    vc->SetTextOverlay_Left(4);
    vc->SetTextOverlay_Top(80);
    vc->SetTextOverlay_Right(74);
    vc->SetTextOverlay_Transparent(false);
    vc->SetTextOverlay_BkColor(forms::clBlack);
    vc->SetTextOverlay_Enabled(true);
    vc->SetFrameCaptureZoomSize(50);
    TVcEngine& e = *vc->Engine();
    ASSERT_TRUE(vc->StartPreview());
    Frames(e, 3);
    const std::string shot = storage + "/half-" + (motion ? "motion" : "plain") + ".jpg";
    ASSERT_TRUE(vc->CaptureFrameTo(fc_JpegFile, shot));
    Frames(e, 2);
    vc->Stop();
    delete vc;
    shots[motion] = ReadTextBlock(shot);
    ASSERT_EQ(shots[motion].width, 320) << shot;
    ASSERT_EQ(shots[motion].height, 240) << shot;
  }
  const TextBlock& plain = shots[false];
  const TextBlock& motion = shots[true];
  // Four lines of the frame's font, about 13 rows each once halved.
  EXPECT_GE(plain.bottom - plain.top + 1, 40) << "the frame wraps a word a line";
  EXPECT_NEAR(plain.top, 40, 2);
  EXPECT_NEAR(motion.top, plain.top, 1);
  EXPECT_NEAR(motion.bottom, plain.bottom, 1) << "the snapshot laid the text out anew, in its own pixels";
  EXPECT_NEAR(motion.right, plain.right, 2);
}

}  // namespace
