// A card with a video port: the port's own path (its overlay mixer, its
// renderer and the picture size read from the connection) beside the
// capture pin's, and the display windows laid out around the port.
#include <gtest/gtest.h>

#include "capture/VcDisplay.h"
#include "capture/VcEngine.h"
#include "capture/tests/VidCapTestUtil.h"
#include "platform/mg/OverlayMixer.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/sim/SimVideoPort.h"
#include "platform/win/Display.h"
#include "platform/win/Monitors.h"

namespace {

using namespace capture;

class VcVideoPort : public captest::VidCapFixture {
protected:
  void SetUp() override {
    VidCapFixture::SetUp();
    SetDiscoveryHooks({[](TVcEngine&) { return true; }, {}, {}, {}});
    SetGraphSchedulerFactory([this] {
      scheduler = std::make_shared<mg::ManualScheduler>();
      return scheduler;
    });
    win::SetScreenSize(1024, 768);
  }
  TVidCap* Control() {
    TVidCap* vc = MakeControl();
    vc->SetFrameGrabber(fg_Disabled);
    vc->SetBorderStyle(forms::bsNone);
    vc->SetBounds(0, 0, 400, 200);
    vc->SetDisplay_AutoSize(false);
    return vc;
  }
  static std::vector<std::shared_ptr<mg::BaseFilter>> FiltersOf(TVcEngine& e, const mg::CLSID& clsid) {
    std::vector<std::shared_ptr<mg::BaseFilter>> list;
    if (!e.Graph().FilterGraph) return list;
    for (const auto& f : e.Graph().FilterGraph->Filters())
      if (f->ClassId() == clsid) list.push_back(f);
    return list;
  }
  static std::shared_ptr<mg::VideoRenderer> RendererOf(TVcEngine& e, int32_t attachment) {
    return std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[attachment].Renderer);
  }
  std::shared_ptr<mg::ManualScheduler> scheduler;
};

mg::sim::VideoPortOptions PortCard(const mg::GUID& format, int w, int h, bool topDown = false) {
  mg::sim::VideoPortOptions o;
  o.portFormat = format;
  o.portWidth = w;
  o.portHeight = h;
  o.topDown = topDown;
  return o;
}

TEST_F(VcVideoPort, ThePortPathIsBuiltOnlyOnAPortItCanShowAndReadsThePortsSize) {
  auto uncategorised = PortCard(mg::FORMAT_VideoInfo2, 720, 576);
  uncategorised.videoPortCategory = false;
  auto unknownCode = PortCard(mg::FORMAT_VideoInfo2, 720, 576);
  unknownCode.portCompression = mg::MAKEFOURCC('A', 'B', 'C', 'D');
  unknownCode.portBitCount = 16;
  // A layout the mixer names but neither the renderer nor a converter takes.
  auto unrenderable = PortCard(mg::FORMAT_VideoInfo2, 720, 576);
  unrenderable.portCompression = mg::MAKEFOURCC('Y', 'V', 'U', '9');
  unrenderable.portBitCount = 9;
  struct Case {
    const char* what;
    mg::sim::DeviceOptions device;
    bool port;
    int32_t width, height;
  };
  const Case cases[] = {
      // No output carries the port's stream.
      {"a camera", mg::sim::CameraOptions{}, false, 0, 0},
      // The stream is there, but no output of the port's category.
      {"port without its category", uncategorised, false, 0, 0},
      // The mixer cannot take the port's picture.
      {"port of an unknown code", unknownCode, false, 0, 0},
      // The mixer goes in, the renderer cannot follow: both go out again.
      {"port no renderer shows", unrenderable, false, 0, 0},
      {"video info", PortCard(mg::FORMAT_VideoInfo, 640, 480), true, 640, 480},
      {"video info 2", PortCard(mg::FORMAT_VideoInfo2, 768, 576), true, 768, 576},
      {"video info, top-down", PortCard(mg::FORMAT_VideoInfo, 704, 480, true), true, 704, 480},
      {"video info 2, top-down", PortCard(mg::FORMAT_VideoInfo2, 720, 480, true), true, 720, 480},
  };
  for (const Case& c : cases) PlugIn(c.device, c.what);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    TVidCap* vc = Control();
    TVcEngine& e = *vc->Engine();
    // The list names each device with its kind after it.
    const int32_t device = vc->FindVideoDevice(std::string(c.what) + " (*");
    ASSERT_GE(device, 0);
    vc->SetVideoDevice(device);
    ASSERT_TRUE(vc->StartPreview());
    EXPECT_EQ(e.Builder().ThroughVideoPort(), c.port);
    const TDisplayAttachment& port = e.Attachments()[da_VideoPort];
    EXPECT_EQ(port.UsesVideoPort, c.port);
    // The capture pin's preview is there either way.
    ASSERT_NE(RendererOf(e, da_Main), nullptr);
    const auto mixers = FiltersOf(e, mg::CLSID_OverlayMixer);
    if (!c.port) {
      EXPECT_TRUE(mixers.empty()) << "a mixer that led nowhere is taken out";
      EXPECT_EQ(port.Renderer, nullptr);
      EXPECT_EQ(FiltersOf(e, mg::CLSID_VideoRenderer).size(), 1u) << "only the preview's renderer";
    } else {
      EXPECT_EQ(e.Builder().VideoPortFrameWidth(), c.width);
      EXPECT_EQ(e.Builder().VideoPortFrameHeight(), c.height);
      ASSERT_EQ(mixers.size(), 1u);
      EXPECT_EQ(mixers[0]->Name(), "ovy mix");
      // Card's port -> mixer -> the port's own renderer, not a mixing one.
      auto card = std::dynamic_pointer_cast<mg::sim::SimVideoPortCard>(e.Graph().VideoDeviceFilter);
      ASSERT_NE(card, nullptr);
      const auto mixer = std::dynamic_pointer_cast<mg::OverlayMixer>(mixers[0]);
      EXPECT_EQ(card->PortOutput()->ConnectedTo(), mixer->Input());
      ASSERT_NE(RendererOf(e, da_VideoPort), nullptr);
      EXPECT_EQ(RendererOf(e, da_VideoPort)->ClassId(), mg::CLSID_VideoRenderer);
      EXPECT_EQ(RendererOf(e, da_VideoPort)->Name(), "renderer");
      EXPECT_EQ(mixer->Output()->ConnectedTo(), RendererOf(e, da_VideoPort)->Input());
      // Both paths carry pictures while the preview runs.
      scheduler->Pump(2);
      EXPECT_GT(RendererOf(e, da_VideoPort)->FramesDrawn(), 0);
      EXPECT_GT(RendererOf(e, da_Main)->FramesDrawn(), 0);
    }
    EXPECT_FALSE(
        Logged("window transparency failed, try FrameGrabber = fg_Disabled or FrameGrabber = "
               "fg_CaptureStream"));
    vc->Stop();
    delete vc;
  }
}

// Each build reads the port's size anew: a control moved from a port of
// 768 x 576 to one whose block gives no size (an MPEG-labelled block the
// size is not read from) has the usual 720 x 576, not the last port's;
// back on the first port it has its 768 x 576 again.
TEST_F(VcVideoPort, EachBuildStartsFromTheUsualPortSize) {
  PlugIn(PortCard(mg::FORMAT_VideoInfo2, 768, 576), "wide port");
  PlugIn(PortCard(mg::FORMAT_MPEGVideo, 640, 480), "port without a size");
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  struct Step {
    const char* device;
    int32_t width, height;
  };
  for (const Step& step :
       {Step{"wide port", 768, 576}, Step{"port without a size", 720, 576}, Step{"wide port", 768, 576}}) {
    SCOPED_TRACE(step.device);
    const int32_t device = vc->FindVideoDevice(std::string(step.device) + " (*");
    ASSERT_GE(device, 0);
    vc->SetVideoDevice(device);
    ASSERT_TRUE(vc->StartPreview());
    ASSERT_TRUE(e.Builder().ThroughVideoPort()) << "the port path is built";
    EXPECT_EQ(e.Builder().VideoPortFrameWidth(), step.width);
    EXPECT_EQ(e.Builder().VideoPortFrameHeight(), step.height);
    scheduler->Pump(2);
    EXPECT_GT(RendererOf(e, da_VideoPort)->FramesDrawn(), 0);
    vc->Stop();
  }
  delete vc;
}

TEST_F(VcVideoPort, TheWindowWithThePortShowsItAtThePortsShape) {
  // The capture pin at 4:3, the port at 5:4: each attachment's window fits
  // its own picture.
  PlugIn(PortCard(mg::FORMAT_VideoInfo2, 720, 576));
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  // The dual window floats at 400 x 400, the main one fills the control
  // (400 x 200).
  vc->SetDualDisplay_AutoSize(false);
  vc->SetDualDisplay_Width(400);
  vc->SetDualDisplay_Height(400);
  vc->SetDualDisplay_Active(true);
  ASSERT_TRUE(vc->StartPreview());
  ASSERT_TRUE(e.Builder().ThroughVideoPort());
  ASSERT_EQ(e.VideoWidth() * 3, e.VideoHeight() * 4);
  // A window on the port leaves no second renderer: the dual display is
  // not allowed, and says nothing of it.
  EXPECT_FALSE(e.Displays().DualDisplayAllowed());
  EXPECT_EQ(e.Attachments()[da_Second].Renderer, nullptr);

  const TVideoRect mainArea4x3 = FitVideoRect(400, 200, 4, 3, true);
  const TVideoRect mainArea5x4 = FitVideoRect(400, 200, 720, 576, true);
  const TVideoRect dualArea4x3 = FitVideoRect(400, 400, 4, 3, true);
  const TVideoRect dualArea5x4 = FitVideoRect(400, 400, 720, 576, true);
  ASSERT_NE(mainArea4x3, mainArea5x4);
  ASSERT_NE(dualArea4x3, dualArea5x4);

  struct Case {
    const char* what;
    bool mainPort, dualPort;
    int32_t portWindow, mainWindow;
    // The port's form's video rectangle, and the preview's when shown.
    TVideoRect portRect, mainRect;
  };
  const Case cases[] = {
      // Both take the port (as they start): the main window gets it, the
      // preview goes to the dual window.
      {"both windows on the port", true, true, 0, 1, mainArea5x4, dualArea4x3},
      {"only the dual window on the port", false, true, 1, 0, dualArea5x4, mainArea4x3},
      // The port's picture is shown once in the main window's form, then
      // left unbound; the preview takes the main window.
      {"neither", false, false, -1, 0, mainArea4x3, mainArea4x3},
      {"only the main window on the port", true, false, 0, 1, mainArea5x4, dualArea4x3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Turning one window's port on turns the other's off: set the one
    // that stays off first.
    if (c.mainPort) {
      vc->SetDualDisplay_VideoPortEnabled(c.dualPort);
      vc->SetDisplay_VideoPortEnabled(true);
    } else {
      vc->SetDisplay_VideoPortEnabled(false);
      vc->SetDualDisplay_VideoPortEnabled(c.dualPort);
    }
    ASSERT_EQ(vc->Display_VideoPortEnabled(), c.mainPort);
    ASSERT_EQ(vc->DualDisplay_VideoPortEnabled(), c.dualPort);
    EXPECT_EQ(e.Displays().DualDisplayAllowed(), !c.mainPort && !c.dualPort);
    const TDisplayAttachment& port = e.Attachments()[da_VideoPort];
    const TDisplayAttachment& main = e.Attachments()[da_Main];
    EXPECT_EQ(port.Window, c.portWindow);
    EXPECT_EQ(main.Window, c.mainWindow);
    TDisplayForm* portForm = e.Displays().Form(da_VideoPort);
    ASSERT_NE(portForm, nullptr);
    EXPECT_EQ(portForm->VideoRect, c.portRect) << portForm->VideoRect.Left << "," << portForm->VideoRect.Top << " "
                                               << portForm->VideoRect.Width << "x" << portForm->VideoRect.Height;
    if (c.mainWindow >= 0) {
      EXPECT_TRUE(e.Displays().Runtime(c.mainWindow).Bound);
      TDisplayForm* mainForm = e.Displays().Form(da_Main);
      ASSERT_NE(mainForm, nullptr);
      EXPECT_EQ(mainForm->VideoRect, c.mainRect);
    }
    if (c.portWindow >= 0) {
      EXPECT_TRUE(e.Displays().Runtime(c.portWindow).Bound);
      // The port's renderer window sits at that rectangle in its form.
      mg::LONG l = 0, t = 0, w = 0, h = 0;
      ASSERT_EQ(RendererOf(e, da_VideoPort)->GetWindowPosition(&l, &t, &w, &h), mg::S_OK);
      EXPECT_EQ((TVideoRect{l, t, w, h}), c.portRect);
    }
  }
  vc->Stop();
}

}  // namespace
