// The video formats of a bound device: discovery on the simulated camera
// and its cache, the list rules, the format steps as the renderer sees
// them, and the picture and camera control tables on a running camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcRegistry.h"
#include "capture/tests/VidCapTestUtil.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/sim/SimDevices.h"

namespace {

using namespace capture;
using captest::LogEntry;

class VcFormats : public captest::VidCapFixture {
protected:
  void SetUp() override {
    VidCapFixture::SetUp();
    SetGraphSchedulerFactory([this] {
      scheduler = std::make_shared<mg::ManualScheduler>();
      return scheduler;
    });
  }
  // A control bound to the device plugged in last, with no frame grabber.
  TVidCap* BoundControl() {
    TVidCap* vc = MakeControl();
    vc->SetFrameGrabber(fg_Disabled);
    vc->Engine()->Settings().VideoDevice = VideoCaptureDevices()->Count() - 1;
    vc->Engine()->BindVideoDevice();
    return vc;
  }
  int Discoveries() const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [](const LogEntry& l) {
      return l.type == i_begin_discovering_device && l.msg.rfind("one-time video", 0) == 0;
    }));
  }
  // The index of a size in the control's size list, -1 when it is not listed.
  static int32_t SizeIndex(TVidCap* vc, const std::string& size) {
    const std::string list = vc->GetVideoSizes();
    int32_t i = 0;
    for (size_t at = 0; at < list.size(); ++i) {
      const size_t end = list.find("\r\n", at);
      if (list.substr(at, end - at) == size) return i;
      if (end == std::string::npos) break;
      at = end + 2;
    }
    return -1;
  }
  static std::vector<std::string> Lines(const rtl::TStringList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list[i]);
    return out;
  }
  static std::shared_ptr<mg::VideoRenderer> Renderer(const TVcEngine& e) {
    return std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[da_Main].Renderer);
  }
  // The size and duration of the frames the renderer's input is connected with.
  struct ShownFrames {
    int32_t w = 0, h = 0;
    int64_t duration = 0;
  };
  static void ReadShownFrames(const TVcEngine& e, ShownFrames& out) {
    mg::AM_MEDIA_TYPE shown;
    ASSERT_EQ(Renderer(e)->Input()->ConnectionMediaType(&shown), mg::S_OK);
    uint32_t rate = 0;
    ASSERT_TRUE(GetVideoFrameInfo(shown, rate, out.duration, out.w, out.h));
  }
  static std::shared_ptr<mg::sim::SimCamera> Camera(const TVcEngine& e) {
    return std::dynamic_pointer_cast<mg::sim::SimCamera>(e.Graph().VideoDeviceFilter);
  }
  // The mean luma of the renderer's next frame (RGB24 or RGB32, any row order).
  double NextFrameLuma(const TVcEngine& e) {
    scheduler->Pump(1);
    mg::AM_MEDIA_TYPE mt;
    Renderer(e)->Input()->ConnectionMediaType(&mt);
    const int bytes = mt.BitmapHeader()->biBitCount / 8;
    const std::vector<uint8_t> frame = Renderer(e)->LastFrame();
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i + 2 < frame.size(); i += static_cast<size_t>(bytes), ++n)
      sum += 0.114 * frame[i] + 0.587 * frame[i + 1] + 0.299 * frame[i + 2];
    return n ? sum / static_cast<double>(n) : -1;
  }
  std::shared_ptr<mg::ManualScheduler> scheduler;
};

// The camera is set to 320x240: that is its Default entry, ahead of the
// sizes its capabilities list from the smallest up.
const std::vector<std::string> kCameraSizes = {"    320x240", " 160x120", " 176x144", " 320x240",
                                               " 352x288",    " 640x480", " 800x600", "1280x720"};

TEST_F(VcFormats, CameraDiscoveryFillsAndCachesTheListsAndTheNextBindingReadsTheCache) {
  PlugCameras(1);
  TVidCap* vc = BoundControl();
  TVcEngine& e = *vc->Engine();
  EXPECT_EQ(Discoveries(), 1);
  EXPECT_TRUE(e.DeviceSettings().Video[vds_DeviceDiscovered].BoolValue);
  EXPECT_EQ(Lines(e.Settings().Sel.VideoSizes), kCameraSizes);
  const std::vector<std::string> subtypes = {mg::MEDIASUBTYPE_YUY2.ToString(),  mg::MEDIASUBTYPE_YUY2.ToString(),
                                             mg::MEDIASUBTYPE_RGB24.ToString(), mg::MEDIASUBTYPE_RGB32.ToString(),
                                             mg::MEDIASUBTYPE_I420.ToString(),  mg::MEDIASUBTYPE_MJPG.ToString()};
  EXPECT_EQ(Lines(e.Settings().Sel.VideoSubtypes), subtypes);
  EXPECT_EQ(vc->GetVideoSizes(),
            "Default\r\n160x120\r\n176x144\r\n320x240\r\n352x288\r\n640x480\r\n800x600\r\n1280x720\r\n");
  EXPECT_EQ(vc->GetVideoSubtypes(), "Default\r\nYUY2\r\nRGB24\r\nRGB32\r\nI420\r\nMJPG\r\n");
  EXPECT_EQ(vc->GetVideoWidth(), 320);
  EXPECT_EQ(vc->GetVideoHeight(), 240);
  // The camera's controls and flags were read while the lists were made.
  EXPECT_TRUE(vc->IsVideoQualityAvailable());
  EXPECT_TRUE(vc->IsCameraControlAvailable());
  EXPECT_FALSE(vc->IsTVTunerAvailable());
  EXPECT_FALSE(vc->IsDVDevice());
  EXPECT_EQ(vc->GetVideoQualityMin(0), -64);
  EXPECT_EQ(vc->GetVideoQualityMax(0), 64);
  EXPECT_EQ(vc->GetCameraControlMax(3), 400);
  EXPECT_EQ(e.Graph().FilterGraph, nullptr) << "discovery leaves no graph";
  EXPECT_FALSE(VideoCaptureDevices()->Info(0)->InUse);

  rtl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(e.BoundVideoDeviceKey(), false));
  for (size_t i = 0; i < kCameraSizes.size(); ++i)
    EXPECT_EQ(reg.ReadString(FormatCacheName("FMT", int32_t(i))), kCameraSizes[i]);
  for (size_t i = 0; i < subtypes.size(); ++i)
    EXPECT_EQ(reg.ReadString(FormatCacheName("SUB", int32_t(i))), subtypes[i]);
  EXPECT_FALSE(reg.ValueExists(FormatCacheName("FMT", int32_t(kCameraSizes.size()))));

  // A second control, and a second binding of the first: the cache answers.
  TVidCap* other = BoundControl();
  e.BindVideoDevice();
  EXPECT_EQ(Discoveries(), 1);
  EXPECT_EQ(Lines(other->Engine()->Settings().Sel.VideoSizes), kCameraSizes);
  EXPECT_EQ(Lines(other->Engine()->Settings().Sel.VideoSubtypes), subtypes);
}

// The Default entry is the size the device is set to, whatever its list
// starts with, and stays so however large it is; the program's own
// simulated camera is set to VGA.
TEST_F(VcFormats, TheDefaultSizeIsTheDevicesOwnFormat) {
  struct Case {
    const char* name;
    int w, h;  // the camera's current size; 0 for the program's camera
    std::string entry;
  };
  const Case cases[] = {
      {"the program's camera", 0, 0, "    640x480"},
      {"set to 176x144", 176, 144, "    176x144"},
      {"set to 352x288", 352, 288, "    352x288"},
      {"set wider than 400", 1280, 720, "   1280x720"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnplugAll();
    ClearRegistry();  // each camera is discovered anew, not read from a cache
    if (c.w == 0) {
      mg::sim::SimDeviceProvider::Instance()->Reset();
      if (VideoCaptureDevices()) capture::RebuildCaptureDeviceLists();
    } else {
      mg::sim::CameraOptions o;
      o.width = c.w;
      o.height = c.h;
      PlugIn(o);
    }
    TVidCap* vc = MakeControl();
    int32_t index = VideoCaptureDevices()->Count() - 1;
    for (int32_t i = 0; c.w == 0 && i < VideoCaptureDevices()->Count(); ++i)
      if (VideoCaptureDevices()->GetName(i).rfind("Sim Camera", 0) == 0) index = i;
    ASSERT_GE(index, 0);
    vc->SetFrameGrabber(fg_Disabled);
    vc->Engine()->Settings().VideoDevice = index;
    ASSERT_TRUE(vc->Engine()->BindVideoDevice());
    const TVcEngine& e = *vc->Engine();
    ASSERT_GT(e.Settings().Sel.VideoSizes.Count(), 1);
    EXPECT_EQ(e.Settings().Sel.VideoSizes[0], c.entry);
    EXPECT_EQ(e.Settings().Sel.VideoSizes[1], " 160x120") << "the listed sizes keep their order";
    EXPECT_EQ(vc->GetVideoSize(), 0);
    const int want_w = c.w ? c.w : 640, want_h = c.h ? c.h : 480;
    EXPECT_EQ(vc->GetVideoWidth(), want_w);
    EXPECT_EQ(vc->GetVideoHeight(), want_h);
    ASSERT_TRUE(vc->StartPreview());
    ShownFrames shown;
    ASSERT_NO_FATAL_FAILURE(ReadShownFrames(e, shown));
    EXPECT_EQ(std::make_pair(shown.w, shown.h), std::make_pair(want_w, want_h));
    EXPECT_TRUE(vc->Stop());
    delete vc;
  }
}

TEST_F(VcFormats, DiscoverySortsTheDVCamcorderAndTheTVCardIntoTheirKinds) {
  PlugIn(mg::sim::DvOptions{});
  TVidCap* dv = BoundControl();
  EXPECT_TRUE(dv->IsDVDevice());
  EXPECT_FALSE(dv->IsTVTunerAvailable());
  EXPECT_EQ(Lines(dv->Engine()->Settings().Sel.VideoSizes),
            (std::vector<std::string>{"    half", "   dc", "  quarter", " half", "full"}));
  EXPECT_EQ(dv->GetVideoWidth(), 360) << "half of a 525-line picture";

  PlugIn(mg::sim::TvOptions{});
  TVidCap* tv = BoundControl();
  EXPECT_FALSE(tv->IsDVDevice());
  EXPECT_TRUE(tv->IsTVTunerAvailable());
  EXPECT_TRUE(tv->IsAnalogVideoDecoderAvailable());
  EXPECT_TRUE(tv->IsVideoCrossbarAvailable());
  EXPECT_NE(tv->GetAnalogVideoStandards(), "");
  // An analog decoder's card set to NTSC starts at the standard's Default.
  EXPECT_EQ(std::make_pair(tv->GetVideoWidth(), tv->GetVideoHeight()), std::make_pair(352, 240));
}

// Where the card tells no capabilities, sizes are walked around each type
// its pin offers, within 80x60 and 2048x1536; a card with an analog decoder
// also gets the broadcast sizes 176x144 to 720x576. Each of these is
// offered only where the card's scaler takes it: set to NTSC it gives
// 48x32 up to 720x480, so 704x574, 720x576 and the walk's 1024x768 and up
// are left out. The 720x576 a card lists among its own capabilities is
// listed as it lists it. On NTSC the Default is 352x240, and a preview
// shows that.
TEST_F(VcFormats, TheWalkAndTheDecoderSizesAreOfferedWhereTheCardTakesThem) {
  struct Case {
    const char* name;
    bool listsCapabilities;
    std::string sizes;
  };
  const Case cases[] = {
      {"with capabilities", true,
       "Default\r\n176x144\r\n320x240\r\n352x240\r\n352x288\r\n480x288\r\n480x480\r\n640x480\r\n704x480\r\n"
       "720x480\r\n720x576\r\n"},
      {"without capabilities", false,
       "Default\r\n80x60\r\n90x60\r\n90x72\r\n128x96\r\n160x120\r\n176x144\r\n180x120\r\n180x144\r\n256x192\r\n"
       "320x240\r\n352x240\r\n352x288\r\n360x240\r\n360x288\r\n480x288\r\n480x480\r\n512x384\r\n640x480\r\n"
       "704x480\r\n720x480\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnplugAll();
    ClearRegistry();
    mg::sim::TvOptions o;
    o.listsCapabilities = c.listsCapabilities;
    PlugIn(o);
    TVidCap* tv = BoundControl();
    EXPECT_EQ(tv->GetVideoSizes(), c.sizes);
    EXPECT_EQ(tv->GetVideoSize(), 0);
    EXPECT_EQ(std::make_pair(tv->GetVideoWidth(), tv->GetVideoHeight()), std::make_pair(352, 240));
    log.clear();
    ASSERT_TRUE(tv->StartPreview());
    ShownFrames shown;
    ASSERT_NO_FATAL_FAILURE(ReadShownFrames(*tv->Engine(), shown));
    EXPECT_EQ(std::make_pair(shown.w, shown.h), std::make_pair(352, 240));
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const LogEntry& l) { return l.type == e_set_format; }));
    EXPECT_TRUE(tv->Stop());
    delete tv;
  }
}

// A size the device lists but refuses leaves it on the size it had: the
// selection then names that size, with a warning, so the size shown is
// the size in use; a size it takes stays chosen. The TV card refuses a
// picture taller than its standard's lines.
TEST_F(VcFormats, ARefusedSizeGivesWayToTheSizeInUse) {
  mg::sim::CameraOptions camera;
  camera.sizes = {{320, 240}, {640, 480}, {1280, 720}};
  camera.refusedSizes = {{1280, 720}};
  PlugIn(camera, "Small Camera");
  TVidCap* cam = BoundControl();
  EXPECT_EQ(cam->GetVideoSizes(), "Default\r\n320x240\r\n640x480\r\n1280x720\r\n");
  PlugIn(mg::sim::TvOptions{}, "Sim TV");
  TVidCap* tv = BoundControl();
  struct Case {
    const char* name;
    TVidCap* vc;
    int32_t standard;  // index in the card's standards, -1 none
    int32_t chosen, inUse;
    int32_t w, h;
  };
  const int32_t tv320 = SizeIndex(tv, "320x240"), tv720x480 = SizeIndex(tv, "720x480"),
                tv720x576 = SizeIndex(tv, "720x576");
  ASSERT_GT(tv320, 0);
  ASSERT_GT(tv720x480, 0);
  ASSERT_GT(tv720x576, 0);
  const Case cases[] = {
      {"camera, refused", cam, -1, 3, 1, 320, 240},
      {"camera, taken", cam, -1, 2, 2, 640, 480},
      {"TV, 576 lines on NTSC", tv, 0, tv720x576, tv320, 320, 240},
      {"TV, 480 lines on NTSC", tv, 0, tv720x480, tv720x480, 720, 480},
      {"TV, 576 lines on PAL", tv, 1, tv720x576, tv720x576, 720, 576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.standard >= 0) c.vc->SetAnalogVideoStandard(c.standard);
    c.vc->SetVideoSize(c.chosen);
    log.clear();
    ASSERT_TRUE(c.vc->StartPreview());
    const TVcEngine& e = *c.vc->Engine();
    ShownFrames shown;
    ASSERT_NO_FATAL_FAILURE(ReadShownFrames(e, shown));
    EXPECT_EQ(std::make_pair(shown.w, shown.h), std::make_pair(c.w, c.h));
    EXPECT_EQ(c.vc->GetVideoSize(), c.inUse);
    EXPECT_EQ(std::make_pair(c.vc->GetVideoWidth(), c.vc->GetVideoHeight()), std::make_pair(c.w, c.h));
    const bool refused = c.chosen != c.inUse;
    EXPECT_EQ(std::any_of(log.begin(), log.end(),
                          [](const LogEntry& l) {
                            return l.type == e_set_format && l.severity == "WARNING" &&
                                   l.msg.find("not taken by the device") != std::string::npos;
                          }),
              refused);
    EXPECT_TRUE(c.vc->Stop());
  }
}

// A device chosen while a preview runs is bound before its graph is built:
// the graph runs on that device's own formats, and what its pins show goes
// to its own key. Camera, DV, camera again (each switch made during a
// preview, as the main window's modes do): the camera's key never says DV,
// its preview shows its frames, and the camcorder's key does say DV.
TEST_F(VcFormats, ADeviceChosenDuringAPreviewKeepsItsOwnSettings) {
  PlugIn(mg::sim::CameraOptions{}, "Webcam");
  PlugIn(mg::sim::DvOptions{}, "Camcorder");
  TVidCap* vc = MakeControl();
  vc->SetFrameGrabber(fg_Disabled);
  TVcEngine& e = *vc->Engine();
  const int32_t camera = vc->FindVideoDevice("Webcam*"), dv = vc->FindVideoDevice("Camcorder*");
  ASSERT_GE(camera, 0) << VideoCaptureDevices()->GetNamesText();
  ASSERT_GE(dv, 0);
  auto isDVInKey = [&](int32_t device) {
    rtl::TRegistry reg;
    if (!reg.OpenKey(VideoCaptureDevices()->GetRegistryKey(device), false)) return false;
    return reg.ValueExists("_IsDigitalVideoIn") && reg.ReadBool("_IsDigitalVideoIn");
  };
  auto settle = [&] {
    for (int i = 0; i < 5; ++i) {
      forms::Application->ProcessMessages();
      clock.Advance(20);
    }
  };
  e.Settings().VideoDevice = camera;
  ASSERT_TRUE(e.BindVideoDevice());
  ASSERT_TRUE(vc->StartPreview());
  for (const int32_t next : {dv, camera, dv, camera}) {
    SCOPED_TRACE(next == dv ? "to the camcorder" : "to the camera");
    vc->SetVideoDevice(next);  // during the preview: refreshed, not bound at once
    settle();
    EXPECT_EQ(e.State(), es_Preview);
    EXPECT_EQ(e.BoundVideoDevice(), next);
    EXPECT_EQ(e.Builder().UsesDVSource(), next == dv);
    EXPECT_EQ(vc->IsDVDevice(), next == dv);
    if (next == camera) {
      scheduler->Pump(2);
      EXPECT_EQ(Renderer(e)->FramesDrawn(), 2) << "the camera's preview shows its frames";
      EXPECT_EQ(std::make_pair(e.VideoWidth(), e.VideoHeight()), std::make_pair(320, 240));
    }
  }
  EXPECT_TRUE(vc->Stop());
  delete vc;  // the engine stores the bound device's values as it goes
  EXPECT_FALSE(isDVInKey(camera));
  EXPECT_TRUE(isDVInKey(dv));

  // A new control (a restart of the program) finds each device as it is.
  TVidCap* again = MakeControl();
  again->SetFrameGrabber(fg_Disabled);
  for (const int32_t device : {camera, dv}) {
    again->Engine()->Settings().VideoDevice = device;
    again->Engine()->BindVideoDevice();
    EXPECT_EQ(again->IsDVDevice(), device == dv);
  }
}

// A key that already carries a DV flag its cached formats contradict (a
// store written before the binding was mended) is corrected on the next
// binding and stored so; a DV device's flag is restored the same way.
TEST_F(VcFormats, AStoredDVFlagThatTheFormatsContradictIsCorrected) {
  PlugIn(mg::sim::CameraOptions{}, "Webcam");
  PlugIn(mg::sim::DvOptions{}, "Camcorder");
  {
    TVidCap* first = MakeControl();
    for (const char* name : {"Webcam*", "Camcorder*", "Webcam*"}) {
      first->Engine()->Settings().VideoDevice = first->FindVideoDevice(name);
      ASSERT_TRUE(first->Engine()->BindVideoDevice());
    }
    delete first;
  }
  struct Case {
    const char* device;
    bool stored, expected;
  };
  const Case cases[] = {{"Webcam*", true, false}, {"Camcorder*", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    TVidCap* vc = MakeControl();
    vc->SetFrameGrabber(fg_Disabled);
    const int32_t index = vc->FindVideoDevice(c.device);
    ASSERT_GE(index, 0);
    const String key = VideoCaptureDevices()->GetRegistryKey(index);
    {
      rtl::TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(key, false));
      ASSERT_TRUE(reg.ValueExists(FormatCacheName("FMT", 0))) << "the formats are cached";
      reg.WriteBool("_IsDigitalVideoIn", c.stored);
    }
    const int before = Discoveries();
    vc->Engine()->Settings().VideoDevice = index;
    vc->Engine()->BindVideoDevice();
    EXPECT_EQ(Discoveries(), before) << "the cache answers";
    EXPECT_EQ(vc->IsDVDevice(), c.expected);
    ASSERT_TRUE(vc->StartPreview());
    EXPECT_EQ(vc->Engine()->Builder().UsesDVSource(), c.expected);
    EXPECT_TRUE(vc->Stop());
    delete vc;
    rtl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, false));
    EXPECT_EQ(reg.ReadBool("_IsDigitalVideoIn"), c.expected);
  }
}

TEST_F(VcFormats, SizeListRules) {
  TVcEngine& e = *MakeControl()->Engine();
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> added;
    std::vector<std::string> finished;
  };
  const Case cases[] = {
      {"first size is the Default", {{320, 240}, {640, 480}, {640, 480}}, {"    320x240", " 320x240", " 640x480"}},
      {"wide first size gives way to 352x288",
       {{720, 480}, {176, 144}, {352, 288}},
       {"   352x288", " 176x144", " 352x288", " 720x480"}},
      {"352x288 right behind the Default does not", {{720, 480}, {352, 288}}, {"    720x480", " 352x288", " 720x480"}},
      {"narrow sizes keep their blanks", {{88, 72}, {1280, 720}}, {"     88x72", "  88x72", "1280x720"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.Settings().Sel.VideoSizes.Clear();
    e.Settings().Sel.VideoSubtypes.Clear();
    for (auto [w, h] : c.added) e.Formats().AddVideoSize(w, h);
    e.Formats().FinishFormatLists();
    EXPECT_EQ(Lines(e.Settings().Sel.VideoSizes), c.finished);
  }
  // Walks from capabilities stop at their bounds and at zero sizes.
  e.Settings().Sel.VideoSizes.Clear();
  e.Formats().WalkSizesFromCaps(640, 480, 160, 120, 1280, 960);
  EXPECT_EQ(Lines(e.Settings().Sel.VideoSizes),
            (std::vector<std::string>{"    640x480", " 160x120", " 320x240", " 640x480", "1280x960"}));
  // A start taller than wide (two fields stacked) walks from half its
  // height: 320x480 gives the 4:3 ladder, not 160x240 and 640x960.
  e.Settings().Sel.VideoSizes.Clear();
  e.Formats().WalkSizesFromCaps(320, 480, 160, 120, 640, 480);
  EXPECT_EQ(Lines(e.Settings().Sel.VideoSizes),
            (std::vector<std::string>{"    320x240", " 160x120", " 320x240", " 640x480"}));
  // A walk by one side leaves out a size whose other side falls outside
  // the range: 160x90 and 1280x960 are no sizes of a 160x120 to 1280x720
  // capability.
  e.Settings().Sel.VideoSizes.Clear();
  e.Formats().WalkSizesFromCaps(640, 360, 160, 120, 1280, 720);
  EXPECT_EQ(Lines(e.Settings().Sel.VideoSizes),
            (std::vector<std::string>{"    640x360", " 160x120", " 320x180", " 320x240", " 640x360", " 640x480",
                                      "1280x720"}));
  e.Settings().Sel.VideoSizes.Clear();
  e.Formats().WalkSizesFromCaps(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(e.Settings().Sel.VideoSizes.Count(), 0);
}

TEST_F(VcFormats, SubtypeOrderAndTheEffectiveSubtype) {
  TVcEngine& e = *MakeControl()->Engine();
  auto type = [](const mg::GUID& g) {
    mg::AM_MEDIA_TYPE mt;
    mt.majortype = mg::MEDIATYPE_Video;
    mt.subtype = g;
    return mt;
  };
  for (const mg::GUID* g : {&mg::MEDIASUBTYPE_MJPG, &mg::MEDIASUBTYPE_RGB32, &mg::MEDIASUBTYPE_UYVY,
                            &mg::MEDIASUBTYPE_RGB555, &mg::MEDIASUBTYPE_I420, &mg::MEDIASUBTYPE_RGB32})
    e.Formats().AddVideoSubtype(type(*g));
  e.Formats().FinishFormatLists();
  std::vector<std::string> names;
  for (int32_t i = 0; i < e.Settings().Sel.VideoSubtypes.Count(); ++i)
    names.push_back(SubtypeEntryName(e.Settings().Sel.VideoSubtypes[i]));
  EXPECT_EQ(names, (std::vector<std::string>{"RGB555", "RGB555", "UYVY", "RGB32", "I420", "MJPG"}));

  e.Settings().Sel.VideoSubtypes.Clear();
  for (const mg::GUID* g : {&mg::MEDIASUBTYPE_YUY2, &mg::MEDIASUBTYPE_RGB24, &mg::MEDIASUBTYPE_RGB32})
    e.Settings().Sel.VideoSubtypes.Add(g->ToString());
  e.Settings().Sel.VideoSubtypes.Insert(0, e.Settings().Sel.VideoSubtypes[0]);
  struct Case {
    int32_t index;
    TFrameGrabber grabber;
    mg::GUID expected;
  };
  for (const Case& c : {Case{0, fg_BothStreams, mg::MEDIASUBTYPE_RGB24}, Case{0, fg_Disabled, mg::MEDIASUBTYPE_YUY2},
                        Case{3, fg_BothStreams, mg::MEDIASUBTYPE_RGB32}, Case{9, fg_Disabled, mg::MEDIASUBTYPE_YUY2}}) {
    e.Formats().SetActiveSubtypeIndex(c.index);
    e.StageLatchedForTest().FrameGrabber = c.grabber;
    mg::GUID g;
    EXPECT_TRUE(e.Formats().GetEffectiveSubtype(g));
    EXPECT_EQ(g, c.expected) << c.index << " " << c.grabber;
  }
  e.Settings().Sel.VideoSubtypes.Clear();
  mg::GUID g;
  EXPECT_FALSE(e.Formats().GetEffectiveSubtype(g));
}

// A driver of the old model lists nothing: it is asked format after
// format, the thirteen sizes in their order, then the seventeen colour
// formats at the size it was set to. The sizes it takes stand padded in
// order; its Default is 352x288 (found at index 2); its format names keep
// the order they were asked in, under a Default copying the first.
TEST_F(VcFormats, AVfwDriverIsAskedFormatAfterFormat) {
  auto driver = std::make_shared<mg::sim::VfwDriverLog>();
  mg::sim::VfwCameraOptions o;  // 160x120, 320x240, 352x288, 640x480; YUY2, I420, RGB555, RGB24; set to RGB24 320x240
  o.log = driver;
  PlugIn(o);
  TVidCap* vc = BoundControl();
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(e.DeviceSettings().Video[vds_IsVfw].BoolValue);
  const std::vector<std::string> sizes = {"   352x288", " 160x120", " 320x240", " 352x288", " 640x480"};
  const std::vector<std::string> subtypes = {"YUY2", "YUY2", "I420", "RGB555", "RGB24"};
  EXPECT_EQ(Lines(e.Settings().Sel.VideoSizes), sizes);
  EXPECT_EQ(Lines(e.Settings().Sel.VideoSubtypes), subtypes);
  EXPECT_EQ(vc->GetVideoSizes(), "Default\r\n160x120\r\n320x240\r\n352x288\r\n640x480\r\n");
  EXPECT_EQ(vc->GetVideoSubtypes(), "Default\r\nYUY2\r\nI420\r\nRGB555\r\nRGB24\r\n");
  EXPECT_EQ(std::make_pair(vc->GetVideoWidth(), vc->GetVideoHeight()), std::make_pair(352, 288));
  // It has the format and source dialogs, not the display one.
  EXPECT_TRUE(e.DeviceSettings().Video[vds_VfwCaptureDialogFormat].BoolValue);
  EXPECT_TRUE(e.DeviceSettings().Video[vds_VfwCaptureDialogSource].BoolValue);
  EXPECT_FALSE(e.DeviceSettings().Video[vds_VfwCaptureDialogDisplay].BoolValue);

  struct Probe {
    uint32_t compression;
    uint16_t bits;
    int32_t w, h;
    bool taken;
  };
  const uint32_t kRgb = mg::BI_RGB, kBitf = mg::BI_BITFIELDS;
  auto fourcc = [](const char* c) { return mg::MAKEFOURCC(c[0], c[1], c[2], c[3]); };
  const Probe probes[] = {
      {kRgb, 24, 96, 72, false},
      {kRgb, 24, 120, 90, false},
      {kRgb, 24, 128, 96, false},
      {kRgb, 24, 160, 120, true},
      {kRgb, 24, 192, 144, false},
      {kRgb, 24, 240, 180, false},
      {kRgb, 24, 256, 192, false},
      {kRgb, 24, 320, 240, true},
      {kRgb, 24, 352, 288, true},
      {kRgb, 24, 384, 288, false},
      {kRgb, 24, 640, 480, true},
      {kRgb, 24, 720, 576, false},
      {kRgb, 24, 768, 576, false},
      // RLE4, RLE8, RGB4, RGB8, BITF16, BITF24, BITF32, UYVY, YUY2, YUV9,
      // I420, IYUV, YV12, RGB555, RGB565, RGB24, RGB32 at 320x240.
      {2, 4, 320, 240, false},
      {1, 8, 320, 240, false},
      {kRgb, 4, 320, 240, false},
      {kRgb, 8, 320, 240, false},
      {kBitf, 16, 320, 240, false},
      {kBitf, 24, 320, 240, false},
      {kBitf, 32, 320, 240, false},
      {fourcc("UYVY"), 16, 320, 240, false},
      {fourcc("YUY2"), 16, 320, 240, true},
      {fourcc("YUV9"), 9, 320, 240, false},
      {fourcc("I420"), 12, 320, 240, true},
      {fourcc("IYUV"), 12, 320, 240, false},
      {fourcc("YV12"), 12, 320, 240, false},
      {kRgb, 16, 320, 240, true},
      {kBitf, 16, 320, 240, false},
      {kRgb, 24, 320, 240, true},
      {kRgb, 32, 320, 240, false},
  };
  const std::vector<mg::sim::VfwFormatRequest> asked = driver->Requests();
  ASSERT_EQ(asked.size(), std::size(probes));
  for (size_t i = 0; i < asked.size(); ++i) {
    const mg::BITMAPINFOHEADER& h = asked[i].header;
    const Probe& p = probes[i];
    EXPECT_EQ(std::make_tuple(h.biCompression, h.biBitCount, h.biWidth, h.biHeight, asked[i].taken),
              std::make_tuple(p.compression, p.bits, p.w, p.h, p.taken))
        << "probe " << i;
    EXPECT_EQ(h.biSizeImage, static_cast<uint32_t>((p.bits * p.w + 31) / 32 * 4 * p.h)) << "probe " << i;
  }

  rtl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(e.BoundVideoDeviceKey(), false));
  for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(reg.ReadString(FormatCacheName("FMT", int32_t(i))), sizes[i]);
  for (size_t i = 0; i < subtypes.size(); ++i)
    EXPECT_EQ(reg.ReadString(FormatCacheName("SUB", int32_t(i))), subtypes[i]);
  EXPECT_FALSE(reg.ValueExists(FormatCacheName("SUB", int32_t(subtypes.size()))));

  // Whether a device is such a driver comes from its class, not from what
  // its key says.
  PlugCameras(1);
  for (int32_t device : {1, 0}) {
    e.Settings().VideoDevice = device;
    e.BindVideoDevice();
  }
  const String cameraKey = VideoCaptureDevices()->GetRegistryKey(1);
  ASSERT_TRUE(reg.OpenKey(cameraKey, false));
  reg.WriteBool("_IsVfw", true);
  e.Settings().VideoDevice = 1;
  e.BindVideoDevice();
  EXPECT_FALSE(e.DeviceSettings().Video[vds_IsVfw].BoolValue);
}

// The Default size of a driver: 352x288, or 320x240 without it, and only
// where that entry stands at index 2 or later; a size no probe asks for is
// never seen.
TEST_F(VcFormats, AVfwDriversDefaultSize) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {"Vfw 352x288 at index 2",
       {{160, 120}, {320, 240}, {352, 288}, {640, 480}},
       {"   352x288", " 160x120", " 320x240", " 352x288", " 640x480"}},
      {"Vfw 320x240 without 352x288",
       {{96, 72}, {128, 96}, {320, 240}, {640, 480}},
       {"   320x240", "  96x72", " 128x96", " 320x240", " 640x480"}},
      {"Vfw 352x288 at index 1", {{320, 240}, {352, 288}, {640, 480}}, {" 320x240", " 352x288", " 640x480"}},
      {"Vfw 320x240 at index 1", {{160, 120}, {320, 240}, {640, 480}}, {" 160x120", " 320x240", " 640x480"}},
      {"Vfw neither size", {{160, 120}, {640, 480}, {768, 576}}, {" 160x120", " 640x480", " 768x576"}},
      {"Vfw one size", {{352, 288}}, {" 352x288"}},
      {"Vfw a size never asked", {{176, 144}, {352, 288}}, {" 352x288"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetComponent();
    UnplugAll();
    mg::sim::VfwCameraOptions o;
    o.sizes = c.sizes;
    o.width = c.sizes.back().first;
    o.height = c.sizes.back().second;
    PlugIn(o, c.name);
    TVidCap* vc = BoundControl();
    EXPECT_EQ(Lines(vc->Engine()->Settings().Sel.VideoSizes), c.list);
    EXPECT_EQ(vc->Engine()->Settings().Sel.VideoSubtypes.Count(), 5);
    delete vc;
  }
}

// What reaches a driver when a graph is built: the header of the chosen
// format, with the size of the selected entry, the compression and bit
// count of the format the subtype rule chose (the first RGB one for the
// Default with a frame grabber), the plain header fields and the image
// size; the steps by capabilities never run for it.
TEST_F(VcFormats, AVfwDriverIsSetByTheHeaderOfTheChosenFormat) {
  auto driver = std::make_shared<mg::sim::VfwDriverLog>();
  mg::sim::VfwCameraOptions o;
  o.log = driver;
  PlugIn(o);
  TVidCap* vc = BoundControl();
  TVcEngine& e = *vc->Engine();
  struct Case {
    const char* name;
    int32_t size, subtype;
    TFrameGrabber grabber;
    int32_t w, h;
    uint32_t compression;
    uint16_t bits;
    mg::GUID delivered;
  };
  const Case cases[] = {
      {"Default size and format", 0, 0, fg_Disabled, 352, 288, mg::MAKEFOURCC('Y', 'U', 'Y', '2'), 16,
       mg::MEDIASUBTYPE_YUY2},
      {"Default format with a frame grabber", 0, 0, fg_BothStreams, 352, 288, mg::BI_RGB, 16, mg::MEDIASUBTYPE_RGB555},
      {"chosen entries", 4, 4, fg_Disabled, 640, 480, mg::BI_RGB, 24, mg::MEDIASUBTYPE_RGB24},
      {"a chosen format with a frame grabber", 1, 2, fg_BothStreams, 160, 120, mg::MAKEFOURCC('I', '4', '2', '0'), 12,
       mg::MEDIASUBTYPE_I420},
  };
  SetTraceOn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vc->SetVideoSize(c.size);
    vc->SetVideoSubtype(c.subtype);
    vc->SetFrameGrabber(c.grabber);
    driver->Clear();
    const int traced = TraceLog() ? TraceLog()->Lines().Count() : 0;
    ASSERT_TRUE(vc->StartPreview());
    const std::vector<mg::sim::VfwFormatRequest> asked = driver->Requests();
    ASSERT_FALSE(asked.empty());
    const mg::BITMAPINFOHEADER& h = asked[0].header;
    EXPECT_TRUE(asked[0].taken);
    EXPECT_EQ(std::make_tuple(h.biWidth, h.biHeight, h.biCompression, h.biBitCount),
              std::make_tuple(c.w, c.h, c.compression, c.bits));
    EXPECT_EQ(std::make_tuple(h.biSize, h.biPlanes, h.biXPelsPerMeter, h.biYPelsPerMeter),
              std::make_tuple(40u, uint16_t{1}, 0, 0));
    EXPECT_EQ(h.biSizeImage, static_cast<uint32_t>((c.bits * c.w + 31) / 32 * 4 * c.h));
    const std::vector<std::string> trace = TraceTexts(traced);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "video stream config 1"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "video stream config 2"), 1);
    mg::AM_MEDIA_TYPE source;
    ASSERT_EQ(e.Graph().VideoDeviceFilter->Pins().at(0)->ConnectionMediaType(&source), mg::S_OK);
    EXPECT_EQ(source.subtype, c.delivered);
    EXPECT_EQ(source.BitmapHeader()->biWidth, c.w);
    scheduler->Pump(2);
    EXPECT_EQ(Renderer(e)->FramesDrawn(), 2);
    EXPECT_TRUE(vc->Stop());
  }
  // By capabilities a driver is never set.
  e.Formats().SetStreamConfig(std::make_shared<mg::sim::SimVfwCamera>(std::make_shared<mg::sim::DevicePresence>(), o)
                                  ->Output()
                                  ->QueryInterface<mg::IAMStreamConfig>());
  driver->Clear();
  EXPECT_FALSE(e.Formats().ApplyVideoFormatByCaps(nullptr));
  EXPECT_TRUE(driver->Requests().empty());
  e.Formats().SetStreamConfig(nullptr);
}

TEST_F(VcFormats, EntrySizesOfDVDevicesAndOutOfRangeSelections) {
  PlugIn(mg::sim::DvOptions{});
  TVidCap* vc = BoundControl();
  TVcEngine& e = *vc->Engine();
  struct Case {
    int32_t index;
    bool pal, ok;
    int32_t w, h;
  };
  for (const Case& c : {Case{4, true, true, 720, 576}, Case{4, false, true, 720, 480}, Case{1, true, true, 88, 72},
                        Case{5, true, false, -1, -1}}) {
    e.DeviceSettings().Video[vds_IsDVPal].BoolValue = c.pal;
    int32_t w = 0, h = 0;
    EXPECT_EQ(e.Formats().GetVideoSizeAt(c.index, w, h), c.ok) << c.index;
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.h)) << c.index;
  }

  log.clear();
  e.Formats().SetStreamConfig(
      std::make_shared<mg::sim::SimCamera>(std::make_shared<mg::sim::DevicePresence>(), mg::sim::CameraOptions{})
          ->Output()
          ->QueryInterface<mg::IAMStreamConfig>());
  e.DeviceSettings().Video[vds_VideoSize].IntValue = 9;
  EXPECT_FALSE(e.Formats().ApplyVideoFormatByCaps(nullptr));
  EXPECT_EQ(e.DeviceSettings().Video[vds_VideoSize].IntValue, 0);
  EXPECT_EQ(
      log, (std::vector<LogEntry>{{e_index_out_of_range, "ERROR", "VideoSize index out of range, default size used"}}));
  e.Formats().SetStreamConfig(nullptr);
}

TEST_F(VcFormats, BlockHelpers) {
  struct FourCC {
    const char* name;
    uint32_t compression;
    uint16_t bits;
  };
  for (const FourCC& c :
       {FourCC{"BITF32", mg::BI_BITFIELDS, 32}, FourCC{"RGB24", mg::BI_RGB, 24}, FourCC{"RLE4", 2, 4},
        FourCC{"RGB555", mg::BI_RGB, 16}, FourCC{"RGB565", mg::BI_BITFIELDS, 16}, FourCC{"RGB5550", mg::BI_RGB, 5550},
        FourCC{"YV12", mg::MAKEFOURCC('Y', 'V', '1', '2'), 12}, FourCC{"YUV9", mg::MAKEFOURCC('Y', 'U', 'V', '9'), 9},
        FourCC{"rgb24", 77, 7}, FourCC{"RGB", 77, 7}}) {
    uint32_t compression = 77;
    uint16_t bits = 7;
    ParseFourCCName(c.name, compression, bits);
    EXPECT_EQ(std::make_pair(compression, bits), std::make_pair(c.compression, c.bits)) << c.name;
  }
  struct Size {
    const char* text;
    bool ok;
    int32_t w, h;
  };
  for (const Size& c : {Size{" 352x288", true, 352, 288}, Size{"x288", false, 0, 0}, Size{"352x0", false, 352, 0},
                        Size{" 64 x 48 ", true, 64, 48}, Size{"half", false, 0, 0}}) {
    int32_t w = 0, h = 0;
    EXPECT_EQ(ParseSizeText(c.text, w, h), c.ok) << c.text;
    if (std::string(c.text).find('x') != std::string::npos && c.text[0] != 'x') {
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.h)) << c.text;
    }
  }
  mg::BITMAPINFOHEADER bih;
  bih.biWidth = 33;
  bih.biHeight = -10;
  bih.biBitCount = 24;
  EXPECT_EQ(DibImageSize(&bih), 100 * 10);
  EXPECT_EQ(DibImageSize(nullptr), 0);

  struct Kind {
    mg::GUID major, format;
    int32_t kind;
  };
  for (const Kind& k :
       {Kind{mg::MEDIATYPE_Video, mg::FORMAT_VideoInfo, 0}, Kind{mg::MEDIATYPE_Video, mg::FORMAT_VideoInfo2, 1},
        Kind{mg::MEDIATYPE_Interleaved, mg::FORMAT_DvInfo, 2}, Kind{mg::MEDIATYPE_Stream, mg::FORMAT_MPEGVideo, 3},
        Kind{mg::MEDIATYPE_Stream, mg::FORMAT_MPEG2Video, 4}, Kind{mg::MEDIATYPE_Stream, mg::FORMAT_MPEGStreams, 5},
        Kind{mg::MEDIATYPE_Stream, mg::FORMAT_WaveFormatEx, 6}, Kind{mg::MEDIATYPE_Audio, mg::FORMAT_WaveFormatEx, 7},
        Kind{mg::MEDIATYPE_Video, mg::FORMAT_DvInfo, 8}}) {
    mg::AM_MEDIA_TYPE mt;
    mt.majortype = k.major;
    mt.formattype = k.format;
    EXPECT_EQ(GetVideoFormatKind(mt), k.kind);
  }

  // Frame durations from the frame rate; a rate of 0 becomes 15 a second.
  TVcEngine& e = *MakeControl()->Engine();
  mg::AM_MEDIA_TYPE mt = mg::MakeCaptureVideoType(mg::MEDIASUBTYPE_RGB24, 320, 240, 0);
  for (auto [rate, duration] : {std::pair{2997, 333667}, std::pair{2500, 400000}, std::pair{0, 666667}}) {
    e.Formats().SetActiveFrameRate(rate);
    EXPECT_TRUE(e.Formats().SetFrameDuration(0, mt));
    EXPECT_EQ(mt.FormatAs<mg::VIDEOINFOHEADER>()->AvgTimePerFrame, duration) << rate;
  }
  EXPECT_EQ(e.Formats().ActiveFrameRate(), 1500);
  EXPECT_FALSE(e.Formats().SetFrameDuration(2, mt));
}

TEST_F(VcFormats, ForcedFoldersAreMadeWithTheirParents) {
  const std::string base = (dir_ / "a").string();
  EXPECT_TRUE(ForceFolders(""));
  EXPECT_TRUE(ForceFolders(base + "/b/c/"));
  EXPECT_TRUE(FolderExists(base + "/b/c"));
  EXPECT_TRUE(ForceFolders(base + "/b"));
  ForceFileFolder(base + "/d/e/clip.avi");
  EXPECT_TRUE(FolderExists(base + "/d/e"));
  EXPECT_FALSE(FolderExists(base + "/d/e/clip.avi"));
  std::FILE* f = std::fopen((base + "/file").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(ForceFolders(base + "/file/sub")) << "a file stands where a folder should";
}

TEST_F(VcFormats, ACacheSkipsEmptyValuesAndStopsAtAMissingOne) {
  PlugCameras(1);
  TVidCap* vc = BoundControl();
  TVcEngine& e = *vc->Engine();
  const String key = e.BoundVideoDeviceKey();
  struct Case {
    const char* name;
    bool sizeMissing;
    int32_t sizes;
  };
  for (const Case& c : {Case{"empty value", false, 4}, Case{"missing value", true, 2}}) {
    WriteFormatCache(key, {"    320x240", " 320x240", "", " 640x480", " 800x600"}, {"A", "B", "C"});
    if (c.sizeMissing) {
      rtl::TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(key, false));
      reg.DeleteValue("FMT002");
    }
    EXPECT_TRUE(e.LoadFormatCache()) << c.name;
    EXPECT_EQ(e.Settings().Sel.VideoSizes.Count(), c.sizes) << c.name;
    EXPECT_EQ(e.Settings().Sel.VideoSubtypes.Count(), 3) << c.name;
  }
}

TEST_F(VcFormats, TheDevicesCurrentFormatSelectsItsEntries) {
  PlugCameras(1);
  TVidCap* vc = BoundControl();
  TVcEngine& e = *vc->Engine();
  auto camera =
      std::make_shared<mg::sim::SimCamera>(std::make_shared<mg::sim::DevicePresence>(), mg::sim::CameraOptions{});
  e.Formats().SetStreamConfig(camera->Output()->QueryInterface<mg::IAMStreamConfig>());
  mg::AM_MEDIA_TYPE chosen = mg::MakeCaptureVideoType(mg::MEDIASUBTYPE_RGB32, 640, 480, 400000);
  ASSERT_EQ(e.Formats().StreamConfig()->SetFormat(&chosen), mg::S_OK);
  e.Formats().ReadCurrentVideoFormat();
  EXPECT_EQ(vc->GetVideoSubtype(), 3);
  EXPECT_EQ(vc->GetVideoSize(), 5);
  int32_t rate = 0;
  EXPECT_TRUE(e.Formats().ReadFormatFrameRate(rate));
  EXPECT_EQ(rate, 2500);
  e.Formats().SetStreamConfig(nullptr);
  EXPECT_FALSE(e.Formats().ReadFormatFrameRate(rate));
}

TEST_F(VcFormats, SizeSubtypeAndFrameRateReachTheRenderer) {
  PlugCameras(1);
  TVidCap* vc = BoundControl();
  TVcEngine& e = *vc->Engine();
  struct Case {
    int32_t size, subtype;
    double rate;
    int32_t w, h;
    mg::GUID expected;
    mg::REFERENCE_TIME duration;
  };
  const Case cases[] = {
      {0, 0, 29.97, 320, 240, mg::MEDIASUBTYPE_YUY2, 333667},
      {5, 3, 10, 640, 480, mg::MEDIASUBTYPE_RGB32, 1000000},
      {7, 2, 25, 1280, 720, mg::MEDIASUBTYPE_RGB24, 400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    vc->SetVideoSize(c.size);
    vc->SetVideoSubtype(c.subtype);
    vc->SetFrameRate(c.rate);
    ASSERT_TRUE(vc->StartPreview());
    mg::AM_MEDIA_TYPE source;
    ASSERT_EQ(Camera(e)->Output()->ConnectionMediaType(&source), mg::S_OK);
    EXPECT_EQ(source.subtype, c.expected);
    ShownFrames shown;
    ASSERT_NO_FATAL_FAILURE(ReadShownFrames(e, shown));
    EXPECT_EQ(std::make_pair(shown.w, shown.h), std::make_pair(c.w, c.h));
    EXPECT_EQ(shown.duration, c.duration);
    EXPECT_EQ(e.VideoWidth(), c.w);
    scheduler->Pump(2);
    EXPECT_EQ(Renderer(e)->FramesDrawn(), 2);
    EXPECT_TRUE(vc->Stop());
  }
}

TEST_F(VcFormats, OneDeviceFamilyGetsNoFormatStep) {
  struct Case {
    const char* name;
    bool applied;
  };
  for (const Case& c : {Case{"PINNACLE MovieBox Deluxe", false}, Case{"Pinnacle PCTV", true}}) {
    SCOPED_TRACE(c.name);
    ResetComponent();
    UnplugAll();
    PlugIn(mg::sim::CameraOptions{}, c.name);
    TVidCap* vc = BoundControl();
    vc->SetVideoSize(5);  // 640x480
    vc->SetVideoSubtype(2);
    ASSERT_TRUE(vc->StartPreview());
    mg::AM_MEDIA_TYPE mt;
    ASSERT_EQ(Camera(*vc->Engine())->Output()->ConnectionMediaType(&mt), mg::S_OK);
    EXPECT_EQ(mt.BitmapHeader()->biWidth == 640 && mt.subtype == mg::MEDIASUBTYPE_RGB24, c.applied);
    delete vc;
  }
}

TEST_F(VcFormats, PictureControlsChangeThePixelsAndAutoPutsTheDefaultsBack) {
  PlugCameras(1);
  TVidCap* vc = BoundControl();
  TVcEngine& e = *vc->Engine();
  vc->SetVideoSubtype(2);  // RGB24 at the renderer
  ASSERT_TRUE(vc->StartPreview());
  ASSERT_NE(e.VideoProcAmp(), nullptr);
  auto procAmp = [&](mg::LONG property) {
    mg::LONG value = 0, flags = 0;
    Camera(e)->Get(property, &value, &flags);
    return std::make_pair(value, flags);
  };
  auto camera = [&](mg::LONG property) {
    mg::LONG value = 0, flags = 0;
    e.CameraControl()->Get(property, &value, &flags);
    return std::make_pair(value, flags);
  };
  constexpr mg::LONG kAuto = mg::VideoProcAmp_Flags_Auto, kManual = mg::VideoProcAmp_Flags_Manual;
  EXPECT_EQ(procAmp(mg::VideoProcAmp_WhiteBalance), std::make_pair(4600, kAuto)) << "Auto is the default";
  const double base = NextFrameLuma(e);

  EXPECT_TRUE(vc->SetVideoQualityValue(0, 64));
  EXPECT_EQ(procAmp(mg::VideoProcAmp_Brightness), std::make_pair(64, kManual));
  EXPECT_GT(NextFrameLuma(e), base + 20);
  EXPECT_TRUE(vc->SetVideoQualityValue(0, -64));
  EXPECT_LT(NextFrameLuma(e), base - 20);
  EXPECT_EQ(vc->GetVideoQualityValue(0), -64);
  EXPECT_TRUE(vc->SetVideoQualityValue(7, 2800));
  EXPECT_EQ(procAmp(mg::VideoProcAmp_WhiteBalance), std::make_pair(2800, kManual)) << "by hand even in Auto mode";

  // Refusals leave value and device alone.
  for (auto [index, v] : {std::pair{10, 0}, std::pair{-1, 0}, std::pair{0, 65}, std::pair{0, -65}})
    EXPECT_FALSE(vc->SetVideoQualityValue(index, v)) << index << " " << v;
  EXPECT_EQ(vc->GetVideoQualityValue(0), -64);
  EXPECT_EQ(vc->GetVideoQualityValue(99), 0) << "outside the table reads nothing";

  // Auto on puts the defaults on with the auto flag where the device has
  // one; Auto off puts the stored values back by hand.
  vc->SetVideoQualityAuto(false);
  EXPECT_EQ(procAmp(mg::VideoProcAmp_Brightness), std::make_pair(-64, kManual));
  vc->SetVideoQualityAuto(true);
  EXPECT_EQ(procAmp(mg::VideoProcAmp_WhiteBalance), std::make_pair(4600, kAuto));
  vc->SetVideoQualityAuto(false);
  EXPECT_EQ(procAmp(mg::VideoProcAmp_WhiteBalance), std::make_pair(2800, kManual));
  EXPECT_TRUE(vc->SetVideoQualityValue(0, 0));
  EXPECT_TRUE(vc->SetVideoQualityValue(7, 4600));
  EXPECT_NEAR(NextFrameLuma(e), base, 1.0);

  // Camera control: exposure by hand, then Auto.
  ASSERT_NE(e.CameraControl(), nullptr);
  EXPECT_TRUE(vc->SetCameraControlValue(4, -2));
  EXPECT_EQ(camera(mg::CameraControl_Exposure), std::make_pair(-2, mg::CameraControl_Flags_Manual));
  EXPECT_FALSE(vc->SetCameraControlValue(7, 0));
  vc->SetCameraControlAuto(false);
  vc->SetCameraControlAuto(true);
  EXPECT_EQ(camera(mg::CameraControl_Exposure), std::make_pair(-6, mg::CameraControl_Flags_Auto));

  // With the settings off, neither Auto nor a new graph touches the device.
  vc->SetVideoQualityAuto(false);
  vc->SetVideoQualitySettings(false);
  vc->SetVideoQualityAuto(true);
  EXPECT_EQ(procAmp(mg::VideoProcAmp_WhiteBalance), std::make_pair(4600, kManual));
  EXPECT_TRUE(vc->Stop());
  vc->SetVideoQualityAuto(false);
  EXPECT_TRUE(vc->SetVideoQualityValue(0, 40));
  ASSERT_TRUE(vc->StartPreview());
  EXPECT_EQ(procAmp(mg::VideoProcAmp_Brightness).first, 0) << "a fresh camera, left as it starts";
  EXPECT_TRUE(vc->Stop());
  vc->SetVideoQualitySettings(true);
  vc->SetVideoQualityValue(0, 40);
  ASSERT_TRUE(vc->StartPreview());
  EXPECT_EQ(procAmp(mg::VideoProcAmp_Brightness), std::make_pair(40, kManual));
}

}  // namespace
