#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/mg/CaptureGraphBuilder.h"
#include "platform/mg/tests/SimTestSupport.h"
#include "tests/support/TempFolder.h"

using namespace mg;
using namespace mg::sim;
using namespace mg::simtest;

namespace {

std::shared_ptr<SimCamera> MakeCamera(CameraOptions o = {}) {
  return std::make_shared<SimCamera>(std::make_shared<DevicePresence>(), o);
}

CameraOptions Rgb32(int w = 320, int h = 240) {
  CameraOptions o;
  o.subtype = MEDIASUBTYPE_RGB32;
  o.width = w;
  o.height = h;
  return o;
}

// Runs the camera for `frames` frames and reads each delivered frame back.
std::vector<RgbImage> Capture(const std::shared_ptr<SimCamera>& cam, int frames) {
  DeviceRun run(cam, cam->Output());
  EXPECT_EQ(run.connected, S_OK);
  EXPECT_EQ(run.graph->Run(), S_OK);
  run.scheduler->Pump(frames);
  const AM_MEDIA_TYPE mt = cam->CurrentFormat();
  const BITMAPINFOHEADER* bih = mt.BitmapHeader();
  std::vector<RgbImage> out;
  for (auto& s : run.sink->Samples()) {
    RgbImage img;
    EXPECT_TRUE(ReadPicture(s.bytes.data(), static_cast<uint32_t>(s.bytes.size()), mt.subtype, bih->biWidth,
                            std::abs(bih->biHeight), &img));
    out.push_back(std::move(img));
  }
  return out;
}

// The grid cells (8 x 6) in which two pictures differ.
std::set<int> ChangedCells(const RgbImage& a, const RgbImage& b, const MotionScript& grid) {
  std::set<int> cells;
  for (int c = 0; c < grid.Cols() * grid.Rows(); ++c) {
    int x, y, w, h;
    grid.CellRect(c, a.width, a.height, &x, &y, &w, &h);
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (a.At(xx, yy) != b.At(xx, yy)) cells.insert(c);
  }
  return cells;
}

int BarCentre(int bar, int width) { return bar * width / 8 + width / 16; }

}  // namespace

TEST(SimCamera, OffersEveryFormatAndSizeThroughStreamConfig) {
  auto cam = MakeCamera();
  auto config = mg::QueryInterface<IAMStreamConfig>(cam->Output());
  ASSERT_TRUE(config);
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
  std::set<GUID> subtypes;
  int minArea = INT32_MAX, maxArea = 0;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE mt;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<uint8_t*>(&caps)), S_OK);
    subtypes.insert(mt.subtype);
    EXPECT_EQ(caps.MinFrameInterval, 333'333);
    EXPECT_EQ(caps.MaxFrameInterval, 2'000'000);
    EXPECT_EQ(caps.MaxOutputSize.cx, mt.BitmapHeader()->biWidth);
    minArea = std::min(minArea, caps.MaxOutputSize.cx * caps.MaxOutputSize.cy);
    maxArea = std::max(maxArea, caps.MaxOutputSize.cx * caps.MaxOutputSize.cy);
  }
  EXPECT_EQ(subtypes, (std::set<GUID>{MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_I420,
                                      MEDIASUBTYPE_MJPG}));
  EXPECT_EQ(minArea, 160 * 120);
  EXPECT_EQ(maxArea, 1280 * 720);
  AM_MEDIA_TYPE dummy;
  EXPECT_EQ(config->GetStreamCaps(count, &dummy, reinterpret_cast<uint8_t*>(&dummy)), S_FALSE);

  // Setting a format: a listed size at 5 to 30 frames a second only.
  struct Case {
    GUID subtype;
    int w, h;
    REFERENCE_TIME interval;
    bool ok;
  };
  const Case cases[] = {
      {MEDIASUBTYPE_RGB24, 640, 480, 2'000'000, true}, {MEDIASUBTYPE_I420, 1280, 720, 333'333, true},
      {MEDIASUBTYPE_MJPG, 160, 120, 400'000, true},    {MEDIASUBTYPE_RGB24, 100, 100, 400'000, false},
      {MEDIASUBTYPE_YUY2, 320, 240, 200'000, false},   {MEDIASUBTYPE_YUY2, 320, 240, 2'500'000, false},
      {MEDIASUBTYPE_RGB565, 320, 240, 400'000, false},
  };
  for (const Case& c : cases) {
    const AM_MEDIA_TYPE mt = mg::MakeCaptureVideoType(c.subtype, c.w, c.h, c.interval);
    EXPECT_EQ(SUCCEEDED(config->SetFormat(&mt)), c.ok) << c.w << "x" << c.h << " " << c.interval;
    if (!c.ok) continue;
    AM_MEDIA_TYPE now;
    ASSERT_EQ(config->GetFormat(&now), S_OK);
    EXPECT_EQ(now.subtype, c.subtype);
    EXPECT_EQ(now.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame, c.interval);
    EXPECT_EQ(cam->FramePeriod(), c.interval);
  }
}

// A camera given its own sizes, by its options or by a whole-program
// run's environment, lists those alone in every format, and one it refuses
// stays listed while a format of it is refused and the current one kept.
TEST(SimCamera, ItsOwnSizesAndTheOnesItRefuses) {
  EXPECT_EQ(ParseSimSizeList("320x240,1280x720"), (std::vector<std::pair<int, int>>{{320, 240}, {1280, 720}}));
  EXPECT_EQ(ParseSimSizeList("x,0x5,320x240y,640x480,"), (std::vector<std::pair<int, int>>{{640, 480}}));
  EXPECT_TRUE(ParseSimSizeList("").empty());
  CameraOptions given;
  given.sizes = {{320, 240}, {1280, 720}};
  given.refusedSizes = {{1280, 720}};
  for (const bool byEnvironment : {false, true}) {
    SCOPED_TRACE(byEnvironment ? "environment" : "options");
    if (byEnvironment) {
      ::setenv("VORIX_SIM_CAMERA_SIZES", "320x240,1280x720", 1);
      ::setenv("VORIX_SIM_CAMERA_REFUSED_SIZES", "1280x720", 1);
    }
    auto cam = MakeCamera(byEnvironment ? CameraOptions{} : given);
    ::unsetenv("VORIX_SIM_CAMERA_SIZES");
    ::unsetenv("VORIX_SIM_CAMERA_REFUSED_SIZES");
    auto config = mg::QueryInterface<IAMStreamConfig>(cam->Output());
    ASSERT_TRUE(config);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 10) << "two sizes in five formats";
    std::set<std::pair<int, int>> listed;
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE mt;
      VIDEO_STREAM_CONFIG_CAPS caps;
      ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<uint8_t*>(&caps)), S_OK);
      listed.insert({caps.MaxOutputSize.cx, caps.MaxOutputSize.cy});
    }
    EXPECT_EQ(listed, (std::set<std::pair<int, int>>{{320, 240}, {1280, 720}}));
    const AM_MEDIA_TYPE refused = mg::MakeCaptureVideoType(MEDIASUBTYPE_YUY2, 1280, 720, 400'000);
    EXPECT_FALSE(SUCCEEDED(config->SetFormat(&refused)));
    const AM_MEDIA_TYPE taken = mg::MakeCaptureVideoType(MEDIASUBTYPE_RGB24, 320, 240, 400'000);
    EXPECT_TRUE(SUCCEEDED(config->SetFormat(&taken)));
    AM_MEDIA_TYPE now;
    ASSERT_EQ(config->GetFormat(&now), S_OK);
    EXPECT_EQ(now.BitmapHeader()->biWidth, 320);
  }
}

// The capture pin's own page: it lists what the stream configuration
// offers, shows the pin's format, and writes a choice through SetFormat
// with the other two settings kept (a rate out of range is brought in).
TEST(SimCamera, StreamFormatPageEditsThePinsFormat) {
  auto cam = MakeCamera();
  auto specify = mg::QueryInterface<ISpecifyPropertyPages>(cam->Output());
  ASSERT_TRUE(specify);
  std::vector<PropertyPage> pages;
  ASSERT_EQ(specify->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "Stream Format");
  auto setting = [&](const std::string& name) -> const PropertyDescriptor& {
    for (const PropertyDescriptor& d : pages[0].properties)
      if (d.name == name) return d;
    ADD_FAILURE() << name;
    return pages[0].properties.front();
  };
  const PropertyDescriptor& colour = setting("Color Space / Compression");
  const PropertyDescriptor& size = setting("Output Size");
  const PropertyDescriptor& rate = setting("Frame Rate");
  EXPECT_EQ(colour.choices, (std::vector<std::string>{"YUY2", "RGB24", "RGB32", "I420", "MJPG"}));
  EXPECT_EQ(size.choices, (std::vector<std::string>{"160 x 120", "176 x 144", "320 x 240", "352 x 288", "640 x 480",
                                                    "800 x 600", "1280 x 720"}));
  auto now = [&] {
    const AM_MEDIA_TYPE mt = cam->CurrentFormat();
    return std::tuple{mt.subtype, static_cast<int>(mt.BitmapHeader()->biWidth),
                      mt.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame};
  };
  // The camera starts as YUY2, 320 x 240 at 30 frames a second.
  ASSERT_EQ(now(), std::tuple(MEDIASUBTYPE_YUY2, 320, kMinFrameInterval));
  EXPECT_EQ(colour.get(), 0);
  EXPECT_EQ(size.get(), 2);
  EXPECT_EQ(rate.getText(), "30.00");

  colour.set(1);
  EXPECT_EQ(now(), std::tuple(MEDIASUBTYPE_RGB24, 320, kMinFrameInterval));
  size.set(4);
  EXPECT_EQ(now(), std::tuple(MEDIASUBTYPE_RGB24, 640, kMinFrameInterval));
  rate.setText("12,5");
  EXPECT_EQ(now(), std::tuple(MEDIASUBTYPE_RGB24, 640, REFERENCE_TIME{800'000}));
  EXPECT_EQ(rate.getText(), "12.50");
  rate.setText("100");  // faster than the camera goes
  EXPECT_EQ(std::get<2>(now()), kMinFrameInterval);
  rate.setText("fast");  // not a number: nothing
  EXPECT_EQ(std::get<2>(now()), kMinFrameInterval);
  EXPECT_EQ(colour.get(), 1);
  EXPECT_EQ(size.get(), 4);

  // The page outliving its camera does nothing, though the pin be kept.
  cam.reset();
  EXPECT_EQ(colour.get(), -1);
  EXPECT_EQ(rate.getText(), "");
  size.set(0);
}

TEST(SimCamera, DeliversFramesOfTheConnectedFormatStampedByFrame) {
  for (const GUID& subtype : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_I420}) {
    CameraOptions o = Rgb32(176, 144);
    o.subtype = subtype;
    o.interval = 400'000;
    auto cam = MakeCamera(o);
    DeviceRun run(cam, cam->Output());
    ASSERT_EQ(run.connected, S_OK);
    ASSERT_EQ(run.graph->Run(), S_OK);
    run.scheduler->Pump(3);
    const auto samples = run.sink->Samples();
    ASSERT_EQ(samples.size(), 3u);
    for (size_t k = 0; k < samples.size(); ++k) {
      EXPECT_EQ(samples[k].bytes.size(), FrameSize(subtype, 176, 144));
      EXPECT_EQ(samples[k].start, static_cast<REFERENCE_TIME>(k) * 400'000);
      EXPECT_EQ(samples[k].mediaStart, static_cast<int64_t>(k));
    }
    // The white bar survives every conversion.
    RgbImage img;
    ASSERT_TRUE(
        ReadPicture(samples[0].bytes.data(), static_cast<uint32_t>(samples[0].bytes.size()), subtype, 176, 144, &img));
    const uint32_t p = img.At(BarCentre(0, 176), 100);
    EXPECT_GE((p >> 16) & 255, 250u) << subtype.ToString();
    EXPECT_GE(p & 255, 250u);
  }
}

TEST(SimCamera, PatternIsColourBarsWithTheFrameNumber) {
  auto cam = MakeCamera(Rgb32());
  const auto frames = Capture(cam, 8);
  ASSERT_EQ(frames.size(), 8u);
  for (int bar = 0; bar < 8; ++bar) EXPECT_EQ(frames[0].At(BarCentre(bar, 320), 120), kBarColours[bar]) << bar;
  // Only the caption in the top-left cell tells one frame from the next.
  MotionScript grid;
  EXPECT_EQ(ChangedCells(frames[6], frames[7], grid), (std::set<int>{0}));
  // Without the number, frames are identical.
  cam = MakeCamera(Rgb32());
  cam->SetShowFrameNumber(false);
  const auto plain = Capture(cam, 2);
  EXPECT_EQ(plain[0].pixels, plain[1].pixels);
}

TEST(SimCamera, ProcAmpChangesThePixelsAsDocumented) {
  const RgbImage base = MakeCamera(Rgb32())->RenderPicture(0);
  struct Case {
    LONG property, value;
    uint32_t (*expect)(uint32_t);
  };
  const Case cases[] = {
      {VideoProcAmp_Brightness, 40,
       [](uint32_t p) {
         return Rgb(std::min(255u, ((p >> 16) & 255) + 40), std::min(255u, ((p >> 8) & 255) + 40),
                    std::min(255u, (p & 255) + 40));
       }},
      {VideoProcAmp_Contrast, 25,  // half the swing around 128
       [](uint32_t p) {
         auto f = [](int v) { return static_cast<int>(std::lround((v - 128) * 0.5 + 128)); };
         return Rgb(f((p >> 16) & 255), f((p >> 8) & 255), f(p & 255));
       }},
      {VideoProcAmp_ColorEnable, 0,
       [](uint32_t p) {
         const int y =
             static_cast<int>(std::lround(0.299 * ((p >> 16) & 255) + 0.587 * ((p >> 8) & 255) + 0.114 * (p & 255)));
         return Rgb(y, y, y);
       }},
  };
  for (const Case& c : cases) {
    auto cam = MakeCamera(Rgb32());
    ASSERT_EQ(cam->Set(c.property, c.value, VideoProcAmp_Flags_Manual), S_OK);
    const RgbImage img = cam->RenderPicture(0);
    for (int bar = 0; bar < 8; ++bar) {
      const int x = BarCentre(bar, 320);
      const uint32_t want = c.expect(base.At(x, 120));
      const uint32_t got = img.At(x, 120);
      for (int s : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((got >> s) & 255), static_cast<int>((want >> s) & 255), 1)
            << "property " << c.property << " bar " << bar;
    }
  }
}

TEST(SimCamera, ControlsReportTheirRangesAndRefuseWhatIsOutside) {
  auto cam = MakeCamera();
  auto camera = mg::QueryInterface<IAMCameraControl>(std::static_pointer_cast<BaseFilter>(cam));
  auto procAmp = mg::QueryInterface<IAMVideoProcAmp>(std::static_pointer_cast<BaseFilter>(cam));
  ASSERT_TRUE(camera && procAmp);
  LONG lo, hi, step, def, caps, v, flags;
  for (LONG p = 0; p < 10; ++p) {
    ASSERT_EQ(procAmp->GetRange(p, &lo, &hi, &step, &def, &caps), S_OK);
    ASSERT_EQ(procAmp->Get(p, &v, &flags), S_OK);
    EXPECT_EQ(v, def);
    EXPECT_EQ(procAmp->Set(p, hi + 1, VideoProcAmp_Flags_Manual), E_INVALIDARG);
    EXPECT_EQ(procAmp->Set(p, hi, VideoProcAmp_Flags_Manual), S_OK);
  }
  for (LONG p = 0; p < 7; ++p) {
    ASSERT_EQ(camera->GetRange(p, &lo, &hi, &step, &def, &caps), S_OK);
    EXPECT_EQ(camera->Set(p, lo - 1, CameraControl_Flags_Manual), E_INVALIDARG);
  }
  EXPECT_EQ(procAmp->GetRange(10, &lo, &hi, &step, &def, &caps), E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(camera->Get(7, &v, &flags), E_PROP_ID_UNSUPPORTED);
  // Automatic control only where the range says so; it settles on the default.
  EXPECT_EQ(procAmp->Set(VideoProcAmp_Brightness, 0, VideoProcAmp_Flags_Auto), E_INVALIDARG);
  ASSERT_EQ(procAmp->Set(VideoProcAmp_Gain, 0, VideoProcAmp_Flags_Auto), S_OK);
  ASSERT_EQ(procAmp->Get(VideoProcAmp_Gain, &v, &flags), S_OK);
  EXPECT_EQ(flags, VideoProcAmp_Flags_Auto);
  EXPECT_EQ(v, ProcAmpRange(VideoProcAmp_Gain)->def);
}

TEST(SimCamera, CameraAndVideoControlMoveThePattern) {
  const RgbImage base = MakeCamera(Rgb32())->RenderPicture(0);
  auto panned = MakeCamera(Rgb32());
  ASSERT_EQ(panned->SetCamera(CameraControl_Pan, 45, CameraControl_Flags_Manual), S_OK);  // an eighth of the width
  auto flipped = MakeCamera(Rgb32());
  ASSERT_EQ(flipped->SetMode(flipped->Output().get(), VideoControlFlag_FlipHorizontal), S_OK);
  auto exposed = MakeCamera(Rgb32());
  ASSERT_EQ(exposed->SetCamera(CameraControl_Exposure, -7, CameraControl_Flags_Manual), S_OK);  // half the light
  const RgbImage p = panned->RenderPicture(0), f = flipped->RenderPicture(0), e = exposed->RenderPicture(0);
  for (int bar = 0; bar < 8; ++bar) {
    const int x = BarCentre(bar, 320);
    EXPECT_EQ(p.At(x, 120), base.At(BarCentre((bar + 7) % 8, 320), 120)) << bar;
    EXPECT_EQ(f.At(x, 120), base.At(319 - x, 120)) << bar;
    const uint32_t b = base.At(x, 120);
    for (int s : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((e.At(x, 120) >> s) & 255), static_cast<int>((b >> s) & 255) / 2, 1) << bar;
  }
  LONG caps = 0, mode = 0;
  ASSERT_EQ(flipped->GetCaps(flipped->Output().get(), &caps), S_OK);
  EXPECT_EQ(caps, VideoControlFlag_FlipHorizontal | VideoControlFlag_FlipVertical);
  ASSERT_EQ(flipped->GetMode(flipped->Output().get(), &mode), S_OK);
  EXPECT_EQ(mode, VideoControlFlag_FlipHorizontal);
  EXPECT_EQ(flipped->SetMode(flipped->Output().get(), VideoControlFlag_Trigger), E_INVALIDARG);
  EXPECT_EQ(flipped->SetMode(nullptr, 0), E_INVALIDARG);
}

TEST(SimCamera, ScriptedBoxChangesExactlyTheExpectedCells) {
  auto cam = MakeCamera(Rgb32());  // 320 x 240: cells of 40 x 40
  cam->SetShowFrameNumber(false);
  MotionScript script;
  script.Still(2).MoveBox(40, 80, 120, 80, 3).Still(2).Flash(47, 1).MoveBox(120, 80, 140, 100, 2).HideBox();
  cam->SetMotionScript(script);
  const auto frames = Capture(cam, 11);
  ASSERT_EQ(frames.size(), 11u);
  const std::vector<std::set<int>> expected = {
      {},                // 0 -> 1: still, nothing shown
      {17},              // 1 -> 2: the box appears in cell (1, 2)
      {17, 18},          // 2 -> 3: one cell to the right
      {18, 19},          // 3 -> 4
      {},                // 4 -> 5: still
      {},                // 5 -> 6
      {47},              // 6 -> 7: the bottom-right cell flashes
      {47},              // 7 -> 8: and is back; the box has not moved yet (first frame of the move)
      {19, 20, 27, 28},  // 8 -> 9: half a cell right and down straddles four cells
      {19, 20, 27, 28},  // 9 -> 10: hidden
  };
  for (size_t k = 0; k + 1 < frames.size(); ++k)
    EXPECT_EQ(ChangedCells(frames[k], frames[k + 1], script), expected[k]) << "frames " << k << " -> " << k + 1;
}

// The whole-program motion test: the box moves after a still second, and
// nothing else in the picture changes from frame to frame (no counter), so
// the still frames are equal and the scene can be quiet. While the hold
// file exists the box stands where it is; once it is gone the box moves on
// with the next frame, so a run that removes the file knows when the
// motion began: a camera made while the file exists stands still past its
// still second, and moves at once when the file goes, and so do the
// cameras made or started after that.
TEST(SimCamera, TheMotionTestChangesOnlyTheBoxAndHoldsWhileItsFileExists) {
  const testsupport::TempFolder dir("vorix-simhold");
  const std::string hold = dir / "still";
  const auto same = [](const RgbImage& a, const RgbImage& b) { return a.pixels == b.pixels; };
  const auto make = [&hold] {
    setenv("VORIX_SIM_CAMERA_MOTION", "box", 1);
    setenv("VORIX_SIM_CAMERA_MOTION_HOLD_FILE", hold.c_str(), 1);
    auto cam = MakeCamera(Rgb32());
    unsetenv("VORIX_SIM_CAMERA_MOTION");
    unsetenv("VORIX_SIM_CAMERA_MOTION_HOLD_FILE");
    return cam;
  };
  {
    SCOPED_TRACE("held while moving");
    auto cam = make();
    // Frames 0-29 are the still second.
    for (int64_t i = 1; i < 30; ++i) EXPECT_TRUE(same(cam->RenderPicture(0), cam->RenderPicture(i))) << i;
    EXPECT_FALSE(same(cam->RenderPicture(40), cam->RenderPicture(41))) << "the box moves";
    { std::ofstream(hold) << "x"; }
    const RgbImage held = cam->RenderPicture(42);
    for (int64_t i = 43; i < 60; ++i) EXPECT_TRUE(same(held, cam->RenderPicture(i))) << i;
    std::remove(hold.c_str());
    RgbImage before = cam->RenderPicture(60);
    EXPECT_FALSE(same(held, before)) << "the box stood on after the file went";
    for (int64_t i = 61; i < 70; ++i) {
      const RgbImage now = cam->RenderPicture(i);
      EXPECT_FALSE(same(before, now)) << "the box paused at " << i;
      before = now;
    }
  }
  {
    SCOPED_TRACE("held from the start");
    { std::ofstream(hold) << "x"; }
    auto cam = make();
    const RgbImage still = cam->RenderPicture(0);
    for (int64_t i = 1; i < 90; ++i) EXPECT_TRUE(same(still, cam->RenderPicture(i))) << i;
    std::remove(hold.c_str());
    EXPECT_FALSE(same(still, cam->RenderPicture(90))) << "the still second came again after the hold";
    EXPECT_FALSE(same(cam->RenderPicture(90), cam->RenderPicture(91))) << "the box does not move";
    // The program starts its camera again, or makes it anew, for a
    // recording: the motion let go goes on at once, without the still
    // second.
    cam->Stop();
    EXPECT_FALSE(same(cam->RenderPicture(0), cam->RenderPicture(1))) << "started again, the box stands";
    auto another = make();
    EXPECT_FALSE(same(another->RenderPicture(0), another->RenderPicture(1))) << "made anew, the box stands";
  }
  {
    SCOPED_TRACE("another hold file");
    const std::string other = dir / "other";
    setenv("VORIX_SIM_CAMERA_MOTION", "box", 1);
    setenv("VORIX_SIM_CAMERA_MOTION_HOLD_FILE", other.c_str(), 1);
    auto cam = MakeCamera(Rgb32());
    unsetenv("VORIX_SIM_CAMERA_MOTION");
    unsetenv("VORIX_SIM_CAMERA_MOTION_HOLD_FILE");
    for (int64_t i = 1; i < 30; ++i) EXPECT_TRUE(same(cam->RenderPicture(0), cam->RenderPicture(i))) << i;
  }
}

// The motion test's box covers the same share of the picture whatever
// size the camera runs at, so the motion level a user sees does not shrink
// with a larger default size.
TEST(SimCamera, TheMotionTestsShareOfThePictureIsTheSameAtAnySize) {
  setenv("VORIX_SIM_CAMERA_MOTION", "box", 1);
  std::vector<double> shares;
  for (const auto& [w, h] : {std::pair{160, 120}, {320, 240}, {640, 480}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    auto cam = MakeCamera(Rgb32(w, h));
    const RgbImage a = cam->RenderPicture(40), b = cam->RenderPicture(41);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    size_t changed = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) changed += a.pixels[i] != b.pixels[i];
    ASSERT_GT(changed, 0u);
    shares.push_back(static_cast<double>(changed) / static_cast<double>(a.pixels.size()));
  }
  unsetenv("VORIX_SIM_CAMERA_MOTION");
  for (size_t i = 1; i < shares.size(); ++i) EXPECT_NEAR(shares[i], shares[0], shares[0] * 0.15) << i;
}

// The motion detector of a busy program compares frames that lie several
// apart (it takes the newest frame whenever it comes round): any two
// frames of the moving box within ten seconds of each other differ, or
// such a comparison would see a still scene and end the run of motion
// that an alarm check is watching. From one frame to the next the box
// changes at least four pixels in a hundred, so the alarm line of 40 that
// the help page gives for it is reached.
TEST(SimCamera, TheMovingBoxNeverShowsTheSamePictureTwiceWithinSeconds) {
  setenv("VORIX_SIM_CAMERA_MOTION", "box", 1);
  auto cam = MakeCamera(Rgb32(160, 120));
  unsetenv("VORIX_SIM_CAMERA_MOTION");
  constexpr int64_t kStill = 30, kMoving = 2000, kWithin = 300;
  const auto hashOf = [](const RgbImage& img) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(img.pixels.data()), img.pixels.size() * sizeof img.pixels[0]));
  };
  std::vector<size_t> hashes;
  RgbImage before = cam->RenderPicture(kStill);
  double leastShare = 1;
  for (int64_t i = kStill; i < kStill + kMoving; ++i) {
    RgbImage img = cam->RenderPicture(i);
    hashes.push_back(hashOf(img));
    if (i > kStill) {
      size_t changed = 0;
      for (size_t p = 0; p < img.pixels.size(); ++p) changed += img.pixels[p] != before.pixels[p];
      leastShare = std::min(leastShare, static_cast<double>(changed) / static_cast<double>(img.pixels.size()));
    }
    before = std::move(img);
  }
  EXPECT_GE(leastShare, 0.04);
  int repeats = 0;
  for (size_t a = 0; a < hashes.size(); ++a)
    for (size_t b = a + 1; b < std::min(hashes.size(), a + kWithin); ++b) {
      if (hashes[a] != hashes[b]) continue;
      const int64_t fa = kStill + static_cast<int64_t>(a), fb = kStill + static_cast<int64_t>(b);
      if (cam->RenderPicture(fa).pixels == cam->RenderPicture(fb).pixels && ++repeats <= 5)
        ADD_FAILURE() << "frames " << fa << " and " << fb << " show the same picture";
    }
  EXPECT_EQ(repeats, 0);
}

TEST(SimCamera, ScriptedDropsAreCountedAndSkipped) {
  auto cam = MakeCamera(Rgb32(160, 120));
  cam->DropFrames({2, 5});
  DeviceRun run(cam, cam->Output());
  ASSERT_EQ(run.graph->Run(), S_OK);
  run.scheduler->Pump(8);
  std::vector<int64_t> indexes;
  for (auto& s : run.sink->Samples()) indexes.push_back(s.mediaStart);
  EXPECT_EQ(indexes, (std::vector<int64_t>{0, 1, 3, 4, 6, 7}));
  auto dropped = mg::QueryInterface<IAMDroppedFrames>(std::static_pointer_cast<BaseFilter>(cam));
  LONG n = 0, ok = 0, list[4] = {}, copied = 0, avg = 0;
  ASSERT_EQ(dropped->GetNumDropped(&n), S_OK);
  ASSERT_EQ(dropped->GetNumNotDropped(&ok), S_OK);
  ASSERT_EQ(dropped->GetDroppedInfo(4, list, &copied), S_OK);
  ASSERT_EQ(dropped->GetAverageFrameSize(&avg), S_OK);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(ok, 6);
  EXPECT_EQ(copied, 2);
  EXPECT_EQ(list[1], 5);
  EXPECT_EQ(avg, 160 * 120 * 4);
}

TEST(SimCamera, PreviewOnlyVariantHasNoCapturePin) {
  CameraOptions o;
  o.previewOnly = true;
  auto cam = MakeCamera(o);
  auto builder = CaptureGraphBuilder::Create();
  std::shared_ptr<Pin> pin;
  EXPECT_EQ(builder->FindPin(cam, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, 0, 0, &pin), E_FAIL);
  ASSERT_EQ(builder->FindPin(cam, PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, 0, 0, &pin), S_OK);
  EXPECT_EQ(pin->Name(), "Preview");
  EXPECT_TRUE(mg::QueryInterface<IAMStreamConfig>(pin));
}

TEST(SimCamera, MjpgFramesDecodeToThePattern) {
  CameraOptions o;
  o.subtype = MEDIASUBTYPE_MJPG;
  auto cam = MakeCamera(o);
  DeviceRun run(cam, cam->Output());
  ASSERT_EQ(run.connected, S_OK);
  ASSERT_EQ(run.graph->Run(), S_OK);
  run.scheduler->Pump(2);
  const auto samples = run.sink->Samples();
  ASSERT_EQ(samples.size(), 2u);
  const auto& jpeg = samples[1].bytes;
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_LT(jpeg.size(), 320u * 240u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // ffmpeg decodes it; the bars come back close to their colours.
  const std::string path = ::testing::TempDir() + "/sim_camera_frame_" + std::to_string(::getpid()) + ".jpg";
  WriteFile(path, jpeg);
  const std::string raw = RunCommand("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  ASSERT_EQ(raw.size(), 320u * 240u * 3u);
  for (int bar = 0; bar < 8; ++bar) {
    const size_t at = (static_cast<size_t>(120) * 320 + static_cast<size_t>(BarCentre(bar, 320))) * 3;
    const uint32_t want = kBarColours[bar];
    EXPECT_NEAR(static_cast<uint8_t>(raw[at]), (want >> 16) & 255, 12) << bar;
    EXPECT_NEAR(static_cast<uint8_t>(raw[at + 1]), (want >> 8) & 255, 12) << bar;
    EXPECT_NEAR(static_cast<uint8_t>(raw[at + 2]), want & 255, 12) << bar;
  }
}

TEST(SimCamera, SetFormatOnAConnectedPinReconnects) {
  auto cam = MakeCamera();
  DeviceRun run(cam, cam->Output());
  ASSERT_EQ(run.connected, S_OK);
  auto config = mg::QueryInterface<IAMStreamConfig>(cam->Output());
  const AM_MEDIA_TYPE rgb = mg::MakeCaptureVideoType(MEDIASUBTYPE_RGB24, 160, 120, 1'000'000);
  ASSERT_EQ(config->SetFormat(&rgb), S_OK);
  EXPECT_EQ(run.sink->Input()->CurrentType().subtype, MEDIASUBTYPE_RGB24);
  ASSERT_EQ(run.graph->Run(), S_OK);
  EXPECT_EQ(config->SetFormat(&rgb), VFW_E_NOT_STOPPED);
  run.scheduler->Pump(2);
  const auto samples = run.sink->Samples();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].bytes.size(), 160u * 120u * 3u);
  EXPECT_EQ(samples[1].start, 1'000'000);
}
