// The V4L2 backend over recorded driver answers: which nodes are capture
// devices, the formats, sizes and rates the drivers' answers become, the
// controls, the inputs and tuner of a TV card, and streaming with its
// dropped frames and a device that goes away.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <tuple>

#include "FakeV4l2.h"
#include "SimTestSupport.h"
#include "platform/mg/CaptureGraphBuilder.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfDecoder.h"
#include "platform/mg/sim/SimTv.h"
#include "platform/mg/v4l2/V4l2Capture.h"
#include "platform/mg/v4l2/V4l2Provider.h"
#include "tests/support/ToolCheck.h"

namespace {

using namespace mg;
using namespace mg::v4l2;
using fakev4l2::FakeV4l2;
using fakev4l2::Frame;

std::string Fixture(const char* name) { return std::string(VORIX_TEST_DATA "/v4l2/") + name; }

struct Bound {
  std::shared_ptr<FakeV4l2> fake;
  std::shared_ptr<V4l2DeviceProvider> provider;
  std::shared_ptr<V4l2CaptureFilter> filter;
};

Bound Bind(const char* fixture) {
  Bound b;
  b.fake = std::make_shared<FakeV4l2>(Fixture(fixture));
  b.provider = std::make_shared<V4l2DeviceProvider>(b.fake);
  auto list = b.provider->Enumerate(CLSID_VideoInputDeviceCategory);
  std::shared_ptr<BaseFilter> f;
  if (!list.empty() && list[0]->BindToObject(&f) == S_OK) b.filter = std::dynamic_pointer_cast<V4l2CaptureFilter>(f);
  return b;
}

std::string Describe(const AM_MEDIA_TYPE& mt) {
  const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
  const uint32_t fcc = mt.subtype == MEDIASUBTYPE_RGB24    ? MAKEFOURCC('R', 'G', 'B', '3')
                       : mt.subtype == MEDIASUBTYPE_RGB32  ? MAKEFOURCC('R', 'G', 'B', '4')
                       : mt.subtype == MEDIASUBTYPE_RGB565 ? MAKEFOURCC('R', '5', '6', '5')
                       : mt.subtype == MEDIASUBTYPE_RGB555 ? MAKEFOURCC('R', '5', '5', '5')
                                                           : mt.subtype.Data1;
  std::string s(reinterpret_cast<const char*>(&fcc), 4);
  return s + " " + std::to_string(vih->bmiHeader.biWidth) + "x" + std::to_string(vih->bmiHeader.biHeight);
}

// "FOURCC WxH min-max" for every capability of the pin.
std::vector<std::string> Capabilities(Pin& pin) {
  auto config = QueryInterface<IAMStreamConfig>(pin.shared_from_this());
  int count = 0, size = 0;
  config->GetNumberOfCapabilities(&count, &size);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE mt;
    VIDEO_STREAM_CONFIG_CAPS caps;
    config->GetStreamCaps(i, &mt, reinterpret_cast<uint8_t*>(&caps));
    out.push_back(Describe(mt) + " " + std::to_string(caps.MinFrameInterval) + "-" +
                  std::to_string(caps.MaxFrameInterval));
  }
  return out;
}

TEST(V4l2Devices, CaptureNodesAreListedWithTheirCardNamesAndBus) {
  struct Case {
    const char* fixture;
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
  };
  const Case cases[] = {
      // The camera's metadata node is no capture device.
      {"uvc-webcam.txt", {"HD Pro Webcam C920"}, {"@v4l2:/dev/video0:usb-0000:00:14.0-1"}},
      {"bttv-tuner.txt", {"BT878 video (Hauppauge (bt878))"}, {"@v4l2:/dev/video0:PCI:0000:05:00.0"}},
  };
  for (const Case& c : cases) {
    auto fake = std::make_shared<FakeV4l2>(Fixture(c.fixture));
    V4l2DeviceProvider provider(fake);
    std::vector<std::string> names, displays;
    for (auto& m : provider.Enumerate(CLSID_VideoInputDeviceCategory)) {
      std::string name;
      m->Properties().Read("FriendlyName", &name);
      names.push_back(name);
      displays.push_back(m->DisplayName());
    }
    EXPECT_EQ(names, c.names) << c.fixture;
    EXPECT_EQ(displays, c.displayNames) << c.fixture;
    EXPECT_TRUE(provider.Enumerate(CLSID_AudioInputDeviceCategory).empty());
    EXPECT_TRUE(provider.AnyDevice());
    EXPECT_EQ(fake->OpenDescriptors(), 0) << "listing leaves no node open";
  }
}

TEST(V4l2Devices, TheCamerasListsBecomeStreamCapsWithoutItsBrokenEntries) {
  Bound b = Bind("uvc-webcam.txt");
  ASSERT_NE(b.filter, nullptr);
  // Sizes smallest first per format; the zero size and the 0/0 and
  // 100000-fps intervals are gone.
  EXPECT_EQ(Capabilities(*b.filter->Output()), (std::vector<std::string>{
                                                   "YUY2 160x120 333333-666667",
                                                   "YUY2 320x240 333333-666667",
                                                   "YUY2 640x480 333333-2000000",
                                                   "YUY2 1280x720 1000000-2000000",
                                                   "YUY2 1920x1080 2000000-2000000",
                                                   "MJPG 320x240 333333-333333",
                                                   "MJPG 640x480 333333-666667",
                                                   "MJPG 1280x720 333333-666667",
                                                   "MJPG 1920x1080 333333-333333",
                                               }));
  // It starts with what the device was set to.
  AM_MEDIA_TYPE mt;
  QueryInterface<IAMStreamConfig>(b.filter->Output())->GetFormat(&mt);
  EXPECT_EQ(Describe(mt), "YUY2 640x480");
  EXPECT_EQ(mt.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame, 333333);
}

TEST(V4l2Devices, ACardWithoutSizeListsOffersTheSizesItsDriverKeeps) {
  Bound b = Bind("bttv-tuner.txt");
  ASSERT_NE(b.filter, nullptr);
  const auto caps = Capabilities(*b.filter->Output());
  // Eight formats we carry (grey is not one) at the eight ladder sizes
  // within 924x576, all at the PAL frame period G_PARM gives.
  ASSERT_EQ(caps.size(), 64u);
  EXPECT_EQ(caps.front(), "R555 160x120 400000-400000");
  EXPECT_EQ(caps[7], "R555 768x576 400000-400000");
  EXPECT_EQ(caps.back(), "YV12 768x576 400000-400000");
  for (const auto& c : caps) EXPECT_EQ(c.find("800x600"), std::string::npos) << c;
  AM_MEDIA_TYPE mt;
  QueryInterface<IAMStreamConfig>(b.filter->Output())->GetFormat(&mt);
  EXPECT_EQ(Describe(mt), "RGB3 320x240");
  EXPECT_GT(mt.BitmapHeader()->biHeight, 0) << "RGB is bottom-up";
}

// The card's scaler gives sizes its driver lists no frame sizes for: a
// size TRY_FMT keeps is taken and set, one it changes is not, and which
// sizes it keeps follows the standard (480 lines under NTSC).
TEST(V4l2Devices, ACardTakesTheSizesItsScalerKeepsUnderItsStandard) {
  Bound b = Bind("bttv-tuner.txt");
  ASSERT_NE(b.filter, nullptr);
  const std::string dev = "/dev/video0";
  auto pin = b.filter->Output();
  auto decoder = QueryInterface<IAMAnalogVideoDecoder>(b.filter);
  ASSERT_NE(decoder, nullptr);
  struct Case {
    LONG standard;
    int w, h;
    bool taken;
  };
  const Case cases[] = {
      {AnalogVideo_PAL_B, 352, 240, true},   {AnalogVideo_PAL_B, 704, 574, true},
      {AnalogVideo_PAL_B, 720, 576, true},   {AnalogVideo_PAL_B, 1024, 768, false},
      {AnalogVideo_PAL_B, 40, 30, false},    {AnalogVideo_NTSC_M, 352, 240, true},
      {AnalogVideo_NTSC_M, 720, 480, true},  {AnalogVideo_NTSC_M, 704, 574, false},
      {AnalogVideo_NTSC_M, 720, 576, false}, {AnalogVideo_NTSC_M, 924, 480, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.standard) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    ASSERT_EQ(decoder->put_TVFormat(c.standard), S_OK);
    const AM_MEDIA_TYPE mt = MakeCaptureVideoType(MEDIASUBTYPE_RGB24, c.w, c.h, 0);
    EXPECT_EQ(pin->QueryAccept(mt) == S_OK, c.taken);
  }
  // A scaled size is set on the device and is the pin's format.
  ASSERT_EQ(decoder->put_TVFormat(AnalogVideo_NTSC_M), S_OK);
  auto config = QueryInterface<IAMStreamConfig>(pin);
  AM_MEDIA_TYPE wanted = MakeCaptureVideoType(MEDIASUBTYPE_YUY2, 352, 240, 0);
  ASSERT_EQ(config->SetFormat(&wanted), S_OK);
  const v4l2_pix_format set = b.fake->CurrentFormat(dev);
  EXPECT_EQ(std::make_tuple(set.pixelformat, set.width, set.height),
            std::make_tuple(uint32_t{V4L2_PIX_FMT_YUYV}, 352u, 240u));
  AM_MEDIA_TYPE got;
  config->GetFormat(&got);
  EXPECT_EQ(Describe(got), "YUY2 352x240");
  wanted = MakeCaptureVideoType(MEDIASUBTYPE_YUY2, 720, 576, 0);
  EXPECT_NE(config->SetFormat(&wanted), S_OK);
  EXPECT_EQ(b.fake->CurrentFormat(dev).height, 240u) << "a refused size leaves the device as it was";
}

TEST(V4l2Devices, ACameraWithSizeAndRateRangesOffersTheUsualSizesWithinThem) {
  Bound b = Bind("pi-camera.txt");
  ASSERT_NE(b.filter, nullptr);
  const auto caps = Capabilities(*b.filter->Output());
  // I420, NV12, YUY2, RGB24 (from red-first RGB3) and MJPG (from JPEG),
  // each at the fourteen usual sizes within 32..2592 x 32..1944 and the
  // largest, then H.264 at the thirteen within 32..1920 x 32..1080 and
  // 1920x1080, at 1/90 to 1 s a frame.
  ASSERT_EQ(caps.size(), 89u);
  EXPECT_EQ(caps.front(), "I420 160x120 111111-10000000");
  EXPECT_EQ(caps[13], "I420 1920x1080 111111-10000000");
  EXPECT_EQ(caps[14], "I420 2592x1944 111111-10000000");
  EXPECT_EQ(caps[15], "NV12 160x120 111111-10000000");
  EXPECT_EQ(caps[45], "RGB3 160x120 111111-10000000");
  EXPECT_EQ(caps[74], "MJPG 2592x1944 111111-10000000");
  EXPECT_EQ(caps[75], "H264 160x120 111111-10000000");
  EXPECT_EQ(caps.back(), "H264 1920x1080 111111-10000000");
  AM_MEDIA_TYPE now;
  QueryInterface<IAMStreamConfig>(b.filter->Output())->GetFormat(&now);
  EXPECT_EQ(Describe(now), "I420 1024x768");
  // Any rate inside the range is the driver's to take.
  const AM_MEDIA_TYPE mjpg = mg::MakeCaptureVideoType(MEDIASUBTYPE_MJPG, 1280, 720, 400'000);
  ASSERT_EQ(QueryInterface<IAMStreamConfig>(b.filter->Output())->SetFormat(&mjpg), S_OK);
  EXPECT_EQ(b.fake->CurrentFormat("/dev/video0").pixelformat, V4L2_PIX_FMT_JPEG);
  EXPECT_EQ(b.fake->CurrentInterval("/dev/video0"), std::make_pair(1u, 25u));
  LONG caps2 = 0;
  b.filter->GetCaps(b.filter->Output().get(), &caps2);
  EXPECT_EQ(caps2, VideoControlFlag_FlipHorizontal | VideoControlFlag_FlipVertical);
  ASSERT_EQ(b.filter->SetMode(b.filter->Output().get(), VideoControlFlag_FlipVertical), S_OK);
  EXPECT_EQ(b.fake->ControlValue("/dev/video0", V4L2_CID_VFLIP), 1);
  EXPECT_EQ(b.fake->ControlValue("/dev/video0", V4L2_CID_HFLIP), 0);
  // Colour on and off is the colour-effects menu's none and black-and-white.
  LONG v = -1, flags = 0;
  ASSERT_EQ(b.filter->Get(VideoProcAmp_ColorEnable, &v, &flags), S_OK);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(b.filter->Set(VideoProcAmp_ColorEnable, 0, VideoProcAmp_Flags_Manual), S_OK);
  EXPECT_EQ(b.fake->ControlValue("/dev/video0", V4L2_CID_COLORFX), V4L2_COLORFX_BW);
}

TEST(V4l2Devices, SetFormatSetsTheDeviceAndRefusesWhatItDoesNotOffer) {
  Bound b = Bind("uvc-webcam.txt");
  auto config = QueryInterface<IAMStreamConfig>(b.filter->Output());
  const AM_MEDIA_TYPE mjpg = mg::MakeCaptureVideoType(MEDIASUBTYPE_MJPG, 1280, 720, 666'667);
  ASSERT_EQ(config->SetFormat(&mjpg), S_OK);
  const v4l2_pix_format cur = b.fake->CurrentFormat("/dev/video0");
  EXPECT_EQ(cur.pixelformat, V4L2_PIX_FMT_MJPEG);
  EXPECT_EQ(cur.width, 1280u);
  EXPECT_EQ(cur.height, 720u);
  EXPECT_EQ(b.fake->CurrentInterval("/dev/video0"), std::make_pair(1u, 15u));
  AM_MEDIA_TYPE now;
  config->GetFormat(&now);
  EXPECT_EQ(Describe(now), "MJPG 1280x720");
  EXPECT_EQ(now.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame, 666'666) << "the driver's own 1/15";
  // Only the format set is offered from now on, as capture pins do.
  EXPECT_EQ(b.filter->Output()->MediaTypes().size(), 1u);

  for (const AM_MEDIA_TYPE& bad : {mg::MakeCaptureVideoType(MEDIASUBTYPE_MJPG, 800, 600, 333'333),
                                   mg::MakeCaptureVideoType(MEDIASUBTYPE_RGB24, 640, 480, 333'333),
                                   mg::MakeCaptureVideoType(MEDIASUBTYPE_YUY2, 1920, 1080, 333'333)})
    EXPECT_EQ(config->SetFormat(&bad), VFW_E_INVALIDMEDIATYPE) << Describe(bad);
}

// The capture pin's own page sets the device: a size the colour format
// lacks takes one that has it, a rate the size cannot give is brought into
// its range.
TEST(V4l2Devices, TheStreamFormatPageSetsTheDevice) {
  Bound b = Bind("uvc-webcam.txt");
  ASSERT_NE(b.filter, nullptr);
  std::vector<PropertyPage> pages;
  ASSERT_EQ(QueryInterface<ISpecifyPropertyPages>(b.filter->Output())->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.size(), 1u);
  const auto& colour = pages[0].properties.at(0);
  const auto& size = pages[0].properties.at(1);
  const auto& rate = pages[0].properties.at(2);
  EXPECT_EQ(colour.choices, (std::vector<std::string>{"YUY2", "MJPG"}));
  EXPECT_EQ(size.choices,
            (std::vector<std::string>{"160 x 120", "320 x 240", "640 x 480", "1280 x 720", "1920 x 1080"}));
  EXPECT_EQ(colour.get(), 0);
  EXPECT_EQ(size.get(), 2);
  EXPECT_EQ(rate.getText(), "30.00");
  colour.set(1);
  size.set(3);
  rate.setText("5");
  const v4l2_pix_format cur = b.fake->CurrentFormat("/dev/video0");
  EXPECT_EQ(cur.pixelformat, V4L2_PIX_FMT_MJPEG);
  EXPECT_EQ(cur.width, 1280u);
  EXPECT_EQ(b.fake->CurrentInterval("/dev/video0"), std::make_pair(1u, 15u));
  size.set(0);  // no MJPG at 160 x 120: the YUY2 one
  EXPECT_EQ(b.fake->CurrentFormat("/dev/video0").pixelformat, V4L2_PIX_FMT_YUYV);
  EXPECT_EQ(b.fake->CurrentFormat("/dev/video0").width, 160u);
}

TEST(V4l2Devices, ProcAmpAndCameraControlMapOntoTheDriversControls) {
  Bound b = Bind("uvc-webcam.txt");
  const std::string dev = "/dev/video0";
  struct Range {
    LONG property;
    HRESULT hr;
    LONG min, max, step, def, caps;
  };
  constexpr LONG M = VideoProcAmp_Flags_Manual, A = VideoProcAmp_Flags_Auto;
  const Range procAmp[] = {
      {VideoProcAmp_Brightness, S_OK, 0, 255, 1, 128, M},
      {VideoProcAmp_Hue, E_PROP_ID_UNSUPPORTED, 0, 0, 0, 0, 0},
      {VideoProcAmp_WhiteBalance, S_OK, 2000, 6500, 1, 4000, M | A},
      {VideoProcAmp_BacklightCompensation, S_OK, 0, 1, 1, 0, M},
      {VideoProcAmp_Gain, S_OK, 0, 255, 1, 0, M},
  };
  for (const Range& r : procAmp) {
    LONG mn = 0, mx = 0, st = 0, df = 0, cp = 0;
    EXPECT_EQ(b.filter->GetRange(r.property, &mn, &mx, &st, &df, &cp), r.hr) << r.property;
    if (r.hr == S_OK) {
      EXPECT_EQ(std::vector<LONG>({mn, mx, st, df, cp}), std::vector<LONG>({r.min, r.max, r.step, r.def, r.caps}))
          << r.property;
    }
  }
  auto camera = QueryInterface<IAMCameraControl>(b.filter);
  ASSERT_NE(camera, nullptr);
  // Pan and tilt in degrees, exposure as log2 seconds (3..2047 x 100 us).
  const Range cameraRanges[] = {
      {CameraControl_Pan, S_OK, -10, 10, 1, 0, M},      {CameraControl_Roll, E_PROP_ID_UNSUPPORTED, 0, 0, 0, 0, 0},
      {CameraControl_Zoom, S_OK, 100, 500, 1, 100, M},  {CameraControl_Exposure, S_OK, -12, -2, 1, -5, M | A},
      {CameraControl_Focus, S_OK, 0, 250, 5, 0, M | A},
  };
  for (const Range& r : cameraRanges) {
    LONG mn = 0, mx = 0, st = 0, df = 0, cp = 0;
    EXPECT_EQ(camera->GetRange(r.property, &mn, &mx, &st, &df, &cp), r.hr) << r.property;
    if (r.hr == S_OK) {
      EXPECT_EQ(std::vector<LONG>({mn, mx, st, df, cp}), std::vector<LONG>({r.min, r.max, r.step, r.def, r.caps}))
          << r.property;
    }
  }

  // A manual value turns the automatic switch off first (the driver
  // refuses the value otherwise); automatic turns it back on.
  LONG v = 0, flags = 0;
  ASSERT_EQ(b.filter->Get(VideoProcAmp_WhiteBalance, &v, &flags), S_OK);
  EXPECT_EQ(flags, A);
  ASSERT_EQ(b.filter->Set(VideoProcAmp_WhiteBalance, 5000, M), S_OK);
  EXPECT_EQ(b.fake->ControlValue(dev, V4L2_CID_AUTO_WHITE_BALANCE), 0);
  EXPECT_EQ(b.fake->ControlValue(dev, V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
  ASSERT_EQ(b.filter->Get(VideoProcAmp_WhiteBalance, &v, &flags), S_OK);
  EXPECT_EQ(std::make_pair(v, flags), std::make_pair(LONG{5000}, M));
  ASSERT_EQ(b.filter->Set(VideoProcAmp_WhiteBalance, 0, A), S_OK);
  EXPECT_EQ(b.fake->ControlValue(dev, V4L2_CID_AUTO_WHITE_BALANCE), 1);
  EXPECT_EQ(b.filter->Set(VideoProcAmp_Brightness, 256, M), E_INVALIDARG);
  EXPECT_EQ(b.filter->Set(VideoProcAmp_Brightness, 10, A), E_INVALIDARG) << "no automatic brightness";

  ASSERT_EQ(camera->Set(CameraControl_Pan, -5, M), S_OK);
  EXPECT_EQ(b.fake->ControlValue(dev, V4L2_CID_PAN_ABSOLUTE), -18000);
  ASSERT_EQ(camera->Set(CameraControl_Exposure, -6, M), S_OK);
  EXPECT_EQ(b.fake->ControlValue(dev, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
  EXPECT_EQ(b.fake->ControlValue(dev, V4L2_CID_EXPOSURE_ABSOLUTE), 156);
  ASSERT_EQ(camera->Get(CameraControl_Exposure, &v, &flags), S_OK);
  EXPECT_EQ(std::make_pair(v, flags), std::make_pair(LONG{-6}, M));
  ASSERT_EQ(camera->Set(CameraControl_Exposure, 0, A), S_OK);
  EXPECT_EQ(b.fake->ControlValue(dev, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);

  // No flips on this camera, and a webcam is no analog decoder or crossbar.
  LONG vcaps = -1;
  EXPECT_EQ(b.filter->GetCaps(b.filter->Output().get(), &vcaps), S_OK);
  EXPECT_EQ(vcaps, 0);
  EXPECT_EQ(QueryInterface<IAMAnalogVideoDecoder>(b.filter), nullptr);
  EXPECT_EQ(b.filter->Crossbar(), nullptr);
  EXPECT_EQ(b.filter->Pins().size(), 1u);
}

TEST(V4l2Devices, TheTvCardsInputsTunerAndStandards) {
  Bound b = Bind("bttv-tuner.txt");
  const std::string dev = "/dev/video0";
  ASSERT_NE(b.filter->Crossbar(), nullptr);
  ASSERT_NE(b.filter->Tuner(), nullptr);
  EXPECT_EQ(QueryInterface<IAMCameraControl>(b.filter), nullptr);
  auto crossbar = b.filter->Crossbar();
  LONG outs = 0, ins = 0;
  crossbar->get_PinCounts(&outs, &ins);
  EXPECT_EQ(std::make_pair(outs, ins), std::make_pair(LONG{1}, LONG{4}));
  std::vector<LONG> types;
  for (LONG i = 0; i < ins; ++i) {
    LONG related = 0, type = 0;
    crossbar->get_CrossbarPinInfo(1, i, &related, &type);
    types.push_back(type);
  }
  EXPECT_EQ(types, (std::vector<LONG>{PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo,
                                      PhysConn_Video_Composite}));
  ASSERT_EQ(crossbar->Route(0, 2), S_OK);
  EXPECT_EQ(b.fake->Input(dev), 2);
  LONG routed = -1;
  crossbar->get_IsRoutedTo(0, &routed);
  EXPECT_EQ(routed, 2);
  EXPECT_EQ(crossbar->Route(0, 7), E_INVALIDARG);
  // The graph builder finds the tuner upstream of the crossbar, and the
  // crossbar upstream of the capture filter.
  EXPECT_TRUE(b.filter->Pins()[1]->IsConnected());
  EXPECT_TRUE(b.filter->Tuner()->Pins()[0]->IsConnected());

  // US cable: channel 3 is 61.25 MHz (980 x 62.5 kHz) and carries a station.
  auto tuner = b.filter->Tuner();
  ASSERT_EQ(crossbar->Route(0, 0), S_OK);
  tuner->put_CountryCode(1);
  tuner->put_InputType(0, TunerInputCable);
  LONG signal = -1, found = -1, freq = 0, locked = -1;
  ASSERT_EQ(tuner->put_Channel(3, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT), S_OK);
  EXPECT_EQ(b.fake->Frequency(dev), 980u);
  tuner->SignalPresent(&signal);
  EXPECT_EQ(signal, AMTUNER_SIGNALPRESENT);
  tuner->get_VideoFrequency(&freq);
  EXPECT_EQ(freq, 61'250'000);
  auto decoder = QueryInterface<IAMAnalogVideoDecoder>(b.filter);
  ASSERT_NE(decoder, nullptr);
  decoder->get_HorizontalLocked(&locked);
  EXPECT_EQ(locked, 1);
  // The station sends stereo; the tuner's sound mode is the card's.
  LONG modes = 0, mode = 0;
  tuner->GetHardwareSupportedTVAudioModes(&modes);
  EXPECT_EQ(modes, AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B);
  tuner->GetAvailableTVAudioModes(&modes);
  EXPECT_EQ(modes, AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO);
  tuner->get_TVAudioMode(&mode);
  EXPECT_EQ(mode, AMTVAUDIO_MODE_STEREO);
  ASSERT_EQ(tuner->put_TVAudioMode(AMTVAUDIO_MODE_LANG_B), S_OK);
  EXPECT_EQ(b.fake->AudioMode(dev), uint32_t(V4L2_TUNER_MODE_LANG2));
  EXPECT_EQ(tuner->put_TVAudioMode(AMTVAUDIO_MODE_LANG_C), E_INVALIDARG);
  ASSERT_EQ(tuner->AutoTune(4, &found), S_OK);
  EXPECT_EQ(found, 0);
  decoder->get_HorizontalLocked(&locked);
  EXPECT_EQ(locked, 0);

  LONG formats = 0, format = 0, lines = 0;
  decoder->get_AvailableTVFormats(&formats);
  EXPECT_EQ(formats & (AnalogVideo_NTSC_M | AnalogVideo_PAL_B | AnalogVideo_PAL_I | AnalogVideo_SECAM_L),
            AnalogVideo_NTSC_M | AnalogVideo_PAL_B | AnalogVideo_PAL_I | AnalogVideo_SECAM_L);
  decoder->get_TVFormat(&format);
  EXPECT_EQ(format, AnalogVideo_PAL_B) << "the first of the PAL group the driver reports";
  ASSERT_EQ(decoder->put_TVFormat(AnalogVideo_NTSC_M), S_OK);
  EXPECT_EQ(b.fake->Standard(dev), V4L2_STD_NTSC_M);
  decoder->get_TVFormat(&format);
  EXPECT_EQ(format, AnalogVideo_NTSC_M);
  decoder->get_NumberOfLines(&lines);
  EXPECT_EQ(lines, 525);
  EXPECT_EQ(decoder->put_TVFormat(AnalogVideo_NTSC_M | AnalogVideo_PAL_B), E_INVALIDARG);
  ASSERT_EQ(decoder->put_VCRHorizontalLocking(1), S_OK);
  LONG vcr = 0;
  QueryInterface<IAMAnalogVideoDecoder>(b.filter)->get_VCRHorizontalLocking(&vcr);
  EXPECT_EQ(vcr, 1) << "kept by the filter, not by one answer to a query";
}

// YUYV frames of 320x240 whose bytes tell them apart.
std::vector<uint8_t> YuyvFrame(uint8_t tag, size_t size = 320 * 240 * 2) { return std::vector<uint8_t>(size, tag); }

struct V4l2Streaming : ::testing::Test {
  void Start(const char* fixture, const AM_MEDIA_TYPE& type) {
    b = Bind(fixture);
    ASSERT_NE(b.filter, nullptr);
    ASSERT_EQ(QueryInterface<IAMStreamConfig>(b.filter->Output())->SetFormat(&type), S_OK);
    run = std::make_unique<simtest::DeviceRun>(b.filter, b.filter->Output());
    ASSERT_EQ(run->connected, S_OK);
    ASSERT_EQ(run->graph->Run(), S_OK);
  }
  std::vector<long> Events() {
    std::vector<long> codes;
    long code;
    intptr_t p1, p2;
    while (run->graph->GetEvent(&code, &p1, &p2, 0) == S_OK) codes.push_back(code);
    return codes;
  }
  Bound b;
  std::unique_ptr<simtest::DeviceRun> run;
};

TEST_F(V4l2Streaming, FramesArriveInOrderAndOddBuffersCountAsDropped) {
  Start("uvc-webcam.txt", mg::MakeCaptureVideoType(MEDIASUBTYPE_YUY2, 320, 240, 333'333));
  const std::string dev = "/dev/video0";
  EXPECT_TRUE(b.fake->Streaming(dev));
  b.fake->QueueFrame(dev, {YuyvFrame(1)});
  b.fake->QueueFrame(dev, {YuyvFrame(2)});
  b.fake->QueueFrame(dev, {YuyvFrame(3), 2});              // the driver lost two before it
  b.fake->QueueFrame(dev, {YuyvFrame(4), 0, -1, true});    // flagged bad
  b.fake->QueueFrame(dev, {YuyvFrame(5, 1000)});           // short
  b.fake->QueueFrame(dev, {YuyvFrame(6), 0, 10'000'000});  // claims more than its buffer
  b.fake->QueueFrame(dev, {YuyvFrame(7)});
  run->scheduler->Pump(9);  // two rounds find no frame ready
  const auto samples = run->sink->Samples();
  std::vector<int> tags;
  std::vector<int64_t> indexes;
  for (auto& s : samples) {
    ASSERT_EQ(s.bytes.size(), 320u * 240 * 2);
    tags.push_back(s.bytes[0]);
    indexes.push_back(s.mediaStart);
  }
  EXPECT_EQ(tags, (std::vector<int>{1, 2, 3, 6, 7}));
  EXPECT_EQ(indexes, (std::vector<int64_t>{0, 1, 4, 7, 8})) << "frame numbers count the lost ones";
  LONG dropped = 0, notDropped = 0, copied = 0, avg = 0;
  b.filter->GetNumDropped(&dropped);
  b.filter->GetNumNotDropped(&notDropped);
  b.filter->GetAverageFrameSize(&avg);
  EXPECT_EQ(dropped, 4);
  EXPECT_EQ(notDropped, 5);
  EXPECT_EQ(avg, 320 * 240 * 2);
  LONG which[8] = {};
  b.filter->GetDroppedInfo(8, which, &copied);
  EXPECT_EQ(std::vector<LONG>(which, which + copied), (std::vector<LONG>{2, 3, 5, 6}));
  run->graph->Stop();
  EXPECT_FALSE(b.fake->Streaming(dev));
  EXPECT_EQ(b.fake->MappedBuffers(), 0);
}

TEST_F(V4l2Streaming, RgbFramesAreTurnedBottomUpWithPaddedRows) {
  // 24-bit at 160x120: rows of 480 bytes, already a multiple of four.
  Start("bttv-tuner.txt", mg::MakeCaptureVideoType(MEDIASUBTYPE_RGB24, 160, 120, 400'000));
  std::vector<uint8_t> frame(160 * 3 * 120);
  for (size_t y = 0; y < 120; ++y) std::memset(frame.data() + y * 480, static_cast<int>(y), 480);
  b.fake->QueueFrame("/dev/video0", {frame});
  run->scheduler->Pump(1);
  const auto samples = run->sink->Samples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].bytes[0], 119) << "the bottom row comes first";
  EXPECT_EQ(samples[0].bytes[119 * 480], 0);
}

// Frames are stamped when the driver took them: one this thread came to
// late is stamped back by the time it waited, by the driver's monotonic
// stamp. Stamps of another kind, or that cannot be right, leave the
// arrival time; times never go backwards.
TEST_F(V4l2Streaming, FrameTimesComeFromTheDriversBufferStamps) {
  Start("uvc-webcam.txt", mg::MakeCaptureVideoType(MEDIASUBTYPE_YUY2, 320, 240, 333'333));
  const std::string dev = "/dev/video0";
  constexpr int64_t kBoot = 5'000 * 10'000'000LL;  // the monotonic clock 5000 s after boot
  struct Case {
    int64_t waited;  // between the driver's stamp and the dequeue; -1: no stamp
    int64_t expected;
  };
  // The manual clock pushes frame i at i x 333,333.
  const Case cases[] = {
      {50'000, 0},                     // the first push is at 0 and cannot go before it
      {50'000, 333'333 - 50'000},      // 5 ms late
      {200'000, 666'666 - 200'000},    // 20 ms late: a busy machine
      {-1, 999'999},                   // no stamp: stamped on arrival
      {20 * 10'000'000LL, 1'333'332},  // twenty seconds old: not believed
      {1'500'000, 1'333'333},          // would go before the frame before it
      {0, 1'999'998},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    fakev4l2::Frame f{YuyvFrame(static_cast<uint8_t>(i))};
    f.takenAt = kBoot + static_cast<int64_t>(i) * 10'000'000;
    f.stamp = cases[i].waited < 0 ? 0 : f.takenAt - cases[i].waited;
    b.fake->QueueFrame(dev, std::move(f));
    run->scheduler->Pump(1);
  }
  const auto samples = run->sink->Samples();
  ASSERT_EQ(samples.size(), std::size(cases));
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].start, cases[i].expected);
  }

  struct AgeCase {
    uint32_t flags;
    int64_t sec, usec, now, age;
  };
  const uint32_t mono = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
  for (const AgeCase& c : {AgeCase{mono, 100, 500'000, 1'005'100'000, 100'000}, AgeCase{mono, 100, 0, 1'000'000'000, 0},
                           AgeCase{V4L2_BUF_FLAG_TIMESTAMP_COPY, 100, 0, 1'000'100'000, -1},
                           AgeCase{V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN, 100, 0, 1'000'100'000, -1},
                           AgeCase{mono, 100, 0, 999'000'000, -1},  // after now
                           AgeCase{mono, 0, 0, 1'000'000, -1}, AgeCase{mono, 1, 1'000'000, 20'000'000, -1},
                           AgeCase{mono, INT64_MAX / 10, 0, INT64_MAX, -1}}) {
    SCOPED_TRACE(c.sec);
    EXPECT_EQ(mg::v4l2::FrameAge(c.flags, c.sec, c.usec, c.now), c.age);
  }
}

// Red-first RGB comes out blue-first, NV12's chroma plane keeps its
// interleaved pairs without the driver's row padding, and H.264 frames
// pass whole, each as long as the driver filled it.
TEST_F(V4l2Streaming, RedFirstRgbNv12AndH264Frames) {
  {
    Start("pi-camera.txt", mg::MakeCaptureVideoType(MEDIASUBTYPE_RGB24, 160, 120, 400'000));
    EXPECT_EQ(b.fake->CurrentFormat("/dev/video0").pixelformat, V4L2_PIX_FMT_RGB24);
    std::vector<uint8_t> frame(160 * 3 * 120);
    for (size_t p = 0; p < frame.size(); p += 3) frame[p] = 200, frame[p + 1] = 100, frame[p + 2] = 10;
    b.fake->QueueFrame("/dev/video0", {frame});
    run->scheduler->Pump(1);
    const auto samples = run->sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ((std::vector<int>{samples[0].bytes[0], samples[0].bytes[1], samples[0].bytes[2]}),
              (std::vector<int>{10, 100, 200}));
    run->graph->Stop();
  }
  {
    Start("pi-camera.txt", mg::MakeCaptureVideoType(MEDIASUBTYPE_NV12, 160, 120, 400'000));
    EXPECT_EQ(b.fake->CurrentFormat("/dev/video0").pixelformat, V4L2_PIX_FMT_NV12);
    std::vector<uint8_t> frame(160 * 120 * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i < 160 * 120 ? 16 : i % 2 ? 240 : 128);
    b.fake->QueueFrame("/dev/video0", {frame});
    run->scheduler->Pump(1);
    const auto samples = run->sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].bytes, frame);
    run->graph->Stop();
  }
  {
    Start("pi-camera.txt", mg::MakeCaptureVideoType(MEDIASUBTYPE_H264, 640, 480, 400'000));
    EXPECT_EQ(b.fake->CurrentFormat("/dev/video0").pixelformat, V4L2_PIX_FMT_H264);
    const std::vector<uint8_t> nal = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1e, 1, 2, 3};
    b.fake->QueueFrame("/dev/video0", {nal});
    run->scheduler->Pump(1);
    const auto samples = run->sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].bytes, nal);
    run->graph->Stop();
  }
}

// A camera that sends only H.264: its frames, made by ffmpeg's x264 and
// cut at their access unit delimiters as a UVC camera sends them, are
// decoded into pictures by FFmpeg's decoder behind the capture filter.
TEST_F(V4l2Streaming, H264FramesDecodeToPictures) {
  const std::string file = testing::TempDir() + "/v4l2-camera.h264";
  // Not an earlier run's stream: one that ffmpeg could not make is missing.
  std::remove(file.c_str());
  simtest::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc=s=320x240:r=25:d=0.4 -pix_fmt yuv420p -c:v libx264 "
      "-x264-params aud=1:keyint=5 -f h264 '" +
      file + "'");
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  VORIX_NEED_INSTALLED(!stream.empty(), "ffmpeg made no H.264 stream: it or its libx264 encoder is missing");
  std::vector<std::vector<uint8_t>> units;
  const uint8_t aud[] = {0, 0, 0, 1, 9};
  auto at = std::search(stream.begin(), stream.end(), std::begin(aud), std::end(aud));
  while (at != stream.end()) {
    auto next = std::search(at + 5, stream.end(), std::begin(aud), std::end(aud));
    units.emplace_back(at, next);
    at = next;
  }
  ASSERT_EQ(units.size(), 10u);

  b = Bind("pi-camera.txt");
  ASSERT_NE(b.filter, nullptr);
  const AM_MEDIA_TYPE h264 = mg::MakeCaptureVideoType(MEDIASUBTYPE_H264, 320, 240, 400'000);
  ASSERT_EQ(QueryInterface<IAMStreamConfig>(b.filter->Output())->SetFormat(&h264), S_OK);
  auto graph = FilterGraph::Create();
  auto scheduler = std::make_shared<ManualScheduler>();
  graph->SetScheduler(scheduler);
  auto decoder = std::make_shared<ff::FfVideoDecoder>(ff::CLSID_FfVideoDecoder, false);
  auto sink = std::make_shared<simtest::KeepSink>();
  graph->AddFilter(b.filter, "Camera");
  graph->AddFilter(decoder, "Decoder");
  graph->AddFilter(sink, "Sink");
  ASSERT_GE(graph->ConnectDirect(b.filter->Output(), decoder->Pins()[0], nullptr), 0);
  ASSERT_GE(graph->ConnectDirect(decoder->Pins()[1], sink->Input(), nullptr), 0);
  ASSERT_EQ(graph->Run(), S_OK);
  for (const auto& u : units) b.fake->QueueFrame("/dev/video0", {u});
  scheduler->Pump(static_cast<int>(units.size()));
  graph->Stop();
  const auto pictures = sink->Samples();
  ASSERT_GE(pictures.size(), 5u) << "the decoder may hold a few frames back";
  const AM_MEDIA_TYPE out = decoder->Pins()[1]->CurrentType();
  ASSERT_NE(out.BitmapHeader(), nullptr);
  EXPECT_EQ(out.BitmapHeader()->biWidth, 320);
  EXPECT_EQ(std::abs(out.BitmapHeader()->biHeight), 240);
  // The test pattern's colour bars: a picture, not a grey or black frame.
  const auto& p = pictures.front().bytes;
  ASSERT_EQ(p.size(), static_cast<size_t>(mg::FrameSize(out.subtype, 320, 240)));
  int coloured = 0;
  const size_t bpp = out.subtype == MEDIASUBTYPE_RGB32 ? 4 : 3;
  for (size_t i = 0; i + 2 < p.size(); i += bpp * 37)
    coloured += std::max({p[i], p[i + 1], p[i + 2]}) - std::min({p[i], p[i + 1], p[i + 2]}) > 100;
  EXPECT_GT(coloured, 100);
}

// An MPEG encoder card's node offers its stream, not pictures: byte-stream
// types without a picture header at every size its driver keeps, the
// frame period of its standard.
TEST(V4l2Devices, AnEncoderCardOffersItsProgramStream) {
  Bound b = Bind("ivtv-pvr150.txt");
  ASSERT_NE(b.filter, nullptr) << "a node that is only read is a capture device too";
  auto config = QueryInterface<IAMStreamConfig>(b.filter->Output());
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  std::vector<std::string> sizes;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE mt;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<uint8_t*>(&caps)), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MPEG2_PROGRAM);
    EXPECT_EQ(mt.formattype, FORMAT_None);
    EXPECT_EQ(caps.guid, FORMAT_None);
    EXPECT_EQ(caps.MinFrameInterval, 400'000);
    sizes.push_back(std::to_string(caps.InputSize.cx) + "x" + std::to_string(caps.InputSize.cy));
  }
  EXPECT_EQ(sizes,
            (std::vector<std::string>{"160x120", "176x144", "320x240", "352x288", "640x480", "720x480", "720x576"}));
  AM_MEDIA_TYPE current;
  ASSERT_EQ(config->GetFormat(&current), S_OK);
  EXPECT_EQ(current.majortype, MEDIATYPE_Stream);
  EXPECT_EQ(b.filter->FramePeriod(), 400'000);
  // The graph builder finds the card's output by the stream type.
  auto builder = CaptureGraphBuilder::Create();
  auto graph = FilterGraph::Create();
  builder->SetFiltergraph(graph);
  graph->AddFilter(b.filter, "Card");
  std::shared_ptr<Pin> pin;
  EXPECT_EQ(builder->FindPin(b.filter, PINDIR_OUTPUT, nullptr, &MEDIATYPE_Stream, true, 0, &pin), S_OK);
  EXPECT_EQ(pin, b.filter->Output());
  EXPECT_NE(builder->FindPin(b.filter, PINDIR_OUTPUT, nullptr, &MEDIATYPE_Video, true, 0, &pin), S_OK);
  // A picture type is no format of this card.
  const AM_MEDIA_TYPE yuy2 = mg::MakeCaptureVideoType(MEDIASUBTYPE_YUY2, 720, 576, 400'000);
  EXPECT_NE(config->SetFormat(&yuy2), S_OK);
}

// The card is switched to a program stream and read as it comes: the
// pieces, put together, are the stream the encoder sent, which FFmpeg
// reads back as MPEG-2 video with MPEG audio; stopping stops the encoder.
TEST_F(V4l2Streaming, AnEncoderCardsStreamIsReadAsItComes) {
  const std::string file = testing::TempDir() + "/v4l2-card.mpg";
  simtest::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25:d=2 -f lavfi -i sine=r=48000:d=2 "
      "-c:v mpeg2video -b:v 4M -c:a mp2 -f vob '" +
      file + "'");
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(stream.size(), 200'000u);
  const std::string dev = "/dev/video0";
  AM_MEDIA_TYPE program;
  program.majortype = MEDIATYPE_Stream;
  program.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
  program.formattype = FORMAT_None;
  Start("ivtv-pvr150.txt", program);
  EXPECT_EQ(b.fake->ControlValue(dev, V4L2_CID_MPEG_STREAM_TYPE), V4L2_MPEG_STREAM_TYPE_MPEG2_PS)
      << "the card was left on a transport stream";
  EXPECT_EQ(b.fake->CurrentFormat(dev).pixelformat, uint32_t(V4L2_PIX_FMT_MPEG));
  b.fake->QueueStream(dev, stream);
  const int pieces = static_cast<int>((stream.size() + 32 * 1024 - 1) / (32 * 1024));
  run->scheduler->Pump(pieces + 2);
  const auto samples = run->sink->Samples();
  ASSERT_EQ(samples.size(), static_cast<size_t>(pieces));
  std::vector<uint8_t> got;
  for (size_t i = 0; i < samples.size(); ++i) {
    got.insert(got.end(), samples[i].bytes.begin(), samples[i].bytes.end());
    if (i > 0) {
      EXPECT_GT(samples[i].start, samples[i - 1].start);
    }
  }
  ASSERT_TRUE(got == stream) << "the stream is handed on as it comes";
  const std::string copy = testing::TempDir() + "/v4l2-card-read.mpg";
  std::ofstream(copy, std::ios::binary)
      .write(reinterpret_cast<const char*>(got.data()), static_cast<std::streamsize>(got.size()));
  const std::string probe = "ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 '" + copy + "'";
  EXPECT_EQ(simtest::RunCommand(probe), "mpeg2video\nmp2\n");
  run->graph->Stop();
  EXPECT_EQ(b.fake->EncoderStops(dev), 1);
  // A card that goes away while it is read is reported lost.
  ASSERT_EQ(run->graph->Run(), S_OK);
  b.fake->Unplug(dev);
  run->scheduler->Pump(2);
  const auto codes = Events();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_DEVICE_LOST), 1);
}

TEST_F(V4l2Streaming, ADeviceThatGoesAwayIsReportedLostOnce) {
  struct Case {
    const char* how;
    bool byUdev;
  };
  for (const Case c : {Case{"driver answers ENODEV", false}, Case{"udev removal", true}}) {
    Start("uvc-webcam.txt", mg::MakeCaptureVideoType(MEDIASUBTYPE_YUY2, 320, 240, 333'333));
    b.fake->QueueFrame("/dev/video0", {YuyvFrame(1)});
    run->scheduler->Pump(1);
    if (c.byUdev)
      b.provider->NodeRemoved("/dev/video0");
    else
      b.fake->Unplug("/dev/video0");
    run->scheduler->Pump(3);
    const auto codes = Events();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_DEVICE_LOST), 1) << c.how;
    EXPECT_EQ(run->sink->Samples().size(), 1u) << c.how;
    run->graph->Stop();
    // A gone device cannot be bound again.
    if (c.byUdev) {
      std::shared_ptr<BaseFilter> f;
      auto list = b.provider->Enumerate(CLSID_VideoInputDeviceCategory);
      ASSERT_EQ(list.size(), 1u) << "the node is still there";
      EXPECT_EQ(list[0]->BindToObject(&f), S_OK) << "a replugged node is a new device";
    } else {
      EXPECT_TRUE(b.provider->Enumerate(CLSID_VideoInputDeviceCategory).empty());
    }
    run.reset();
  }
}

}  // namespace

namespace {

// Counts samples and lets a test wait for a number of them.
class V4l2CountingSink : public mg::BaseFilter {
public:
  V4l2CountingSink() : BaseFilter(mg::GUID_NULL) { AddPin(std::make_shared<mg::Pin>(this, "In", mg::PINDIR_INPUT)); }
  std::shared_ptr<mg::Pin> Input() const { return PinAt(0); }
  mg::HRESULT OnReceive(mg::Pin&, mg::MediaSample&) override {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
    return mg::S_OK;
  }
  bool WaitFor(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= n; });
  }
  int Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// The streaming thread dequeues while the test's thread queues frames and
// then stops the graph: no frame is delivered after Stop returns, and the
// buffers are given back.
TEST(V4l2Threaded, StreamingThreadAndStopShareTheDeviceSafely) {
  Bound b = Bind("uvc-webcam.txt");
  ASSERT_NE(b.filter, nullptr);
  const mg::AM_MEDIA_TYPE mt = mg::MakeCaptureVideoType(mg::MEDIASUBTYPE_YUY2, 160, 120, 333'333);
  ASSERT_EQ(mg::QueryInterface<mg::IAMStreamConfig>(b.filter->Output())->SetFormat(&mt), mg::S_OK);
  auto graph = mg::FilterGraph::Create();
  graph->SetScheduler(std::make_shared<mg::ThreadedScheduler>());
  auto sink = std::make_shared<V4l2CountingSink>();
  graph->AddFilter(b.filter, "Camera");
  graph->AddFilter(sink, "Sink");
  ASSERT_EQ(graph->ConnectDirect(b.filter->Output(), sink->Input(), nullptr), mg::S_OK);
  ASSERT_EQ(graph->Run(), mg::S_OK);
  for (int i = 0; i < 10; ++i) b.fake->QueueFrame("/dev/video0", {std::vector<uint8_t>(160 * 120 * 2, uint8_t(i))});
  EXPECT_TRUE(sink->WaitFor(10));
  for (int i = 0; i < 5; ++i) b.fake->QueueFrame("/dev/video0", {std::vector<uint8_t>(160 * 120 * 2, 1)});
  graph->Stop();
  const int atStop = sink->Count();
  EXPECT_FALSE(b.fake->Streaming("/dev/video0"));
  EXPECT_EQ(b.fake->MappedBuffers(), 0);
  EXPECT_EQ(sink->Count(), atStop);
}

}  // namespace
