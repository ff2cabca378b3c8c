// Device dialogs and bindings on the simulated devices with real graphs:
// the windows laid out at the size a binding or a dialog chose, what the
// user set on a device's own pages kept with the device's values, and a
// Video for Windows driver's pages shown on a stopped graph of their own
// while its preview waits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "capture/VcDialogs.h"
#include "capture/VcEngine.h"
#include "capture/tests/VidCapTestUtil.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/forms/StdCtrls.h"
#include "platform/mg/Scheduler.h"
#include "platform/mg/sim/SimDevices.h"
#include "platform/rtl/Registry.h"

namespace {

using namespace capture;

// Answers the property frames by a script and keeps their page titles.
class DevicePageScript : public forms::TDialogPresenter {
public:
  int ShowDialog(forms::TCustomForm* dialog) override {
    auto* frame = dynamic_cast<TPropertyFrameForm*>(dialog);
    if (!frame) return forms::mrCancel;
    std::vector<std::string> titles;
    for (const mg::PropertyPage& p : frame->Pages()) titles.push_back(p.title);
    shown.push_back(titles);
    return script ? script(*frame) : forms::mrCancel;
  }
  std::function<int(TPropertyFrameForm&)> script;
  std::vector<std::vector<std::string>> shown;
};

// Picks an item of a choice on the shown pages; false when it is not there.
bool Choose(TPropertyFrameForm& f, const std::string& setting, const std::string& item) {
  auto* combo = dynamic_cast<forms::TComboBox*>(f.EditorOf(setting));
  const int index = combo ? combo->Items()->IndexOf(item) : -1;
  if (index < 0) return false;
  combo->SetItemIndex(index);
  return true;
}

class VcDeviceDialogs : public captest::VidCapFixture {
protected:
  void SetUp() override {
    VidCapFixture::SetUp();
    SetGraphSchedulerFactory([this] {
      scheduler = std::make_shared<mg::ManualScheduler>();
      return scheduler;
    });
    forms::SetDialogPresenter(&pages);
    InstallPropertyFrameDialog();
  }
  void TearDown() override {
    mg::SetPropertyFramePresenter(nullptr);
    forms::SetDialogPresenter(nullptr);
    VidCapFixture::TearDown();
  }
  // A control of 200 x 150 on the device plugged in last, not yet bound,
  // counting its selections and keeping the sizes it announced.
  TVidCap* Control() {
    TVidCap* vc = MakeControl();
    vc->SetFrameGrabber(fg_Disabled);
    vc->SetBounds(0, 0, 200, 150);
    vc->OnVideoDeviceSelected = [this](forms::TObject*) { ++selected; };
    vc->OnResizeVideo = [this](forms::TObject*, int32_t w, int32_t h) { resized.emplace_back(w, h); };
    vc->Engine()->Settings().VideoDevice = VideoCaptureDevices()->Count() - 1;
    return vc;
  }
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      forms::Application->ProcessMessages();
      clock.Advance(20);
    }
  }
  DevicePageScript pages;
  std::shared_ptr<mg::ManualScheduler> scheduler;
  int selected = 0;
  std::vector<std::pair<int32_t, int32_t>> resized;
};

}  // namespace

// The driver's Default size is 352 x 288: binding brings an idle
// auto-sized control to it at once and tells the host; a control of a
// fixed size keeps its size but hears of the video's.
TEST_F(VcDeviceDialogs, BindingLaysTheIdleWindowsOutAtTheDevicesSize) {
  PlugIn(mg::sim::VfwCameraOptions{});
  struct Case {
    const char* name;
    bool autoSize;
    int32_t width, height;  // the control's, without its border
  };
  for (const Case c : {Case{"auto-sized", true, 352, 288}, Case{"of a fixed size", false, 200, 150}}) {
    SCOPED_TRACE(c.name);
    TVidCap* vc = Control();
    vc->SetDisplay_AutoSize(c.autoSize);
    vc->SetBounds(0, 0, 200, 150);
    TVcEngine& e = *vc->Engine();
    const int32_t border = c.autoSize ? e.Settings().Sel.BorderSize : 0;
    resized.clear();
    selected = 0;
    ASSERT_TRUE(e.BindVideoDevice());
    EXPECT_EQ(std::make_pair(e.VideoWidth(), e.VideoHeight()), std::make_pair(352, 288));
    EXPECT_EQ(std::make_pair(vc->Width(), vc->Height()), std::make_pair(c.width + border, c.height + border));
    ASSERT_FALSE(resized.empty());
    EXPECT_EQ(resized.back(), std::make_pair(352, 288));
    EXPECT_EQ(selected, 1);
    delete vc;
  }
}

// Device Settings (kind 0) and Stream Setting (kind 3) outside a preview:
// the size chosen on the device's pages becomes the video size and the
// idle control is laid out at it, for a driver's dialogs and for a
// camera's stream format page alike.
TEST_F(VcDeviceDialogs, DeviceAndStreamDialogsLayTheWindowsOutAtTheChosenSize) {
  PlugIn(mg::sim::CameraOptions{}, "Cam");
  PlugIn(mg::sim::VfwCameraOptions{}, "Old Camera");
  struct Case {
    const char* device;
    int kind;
    const char* setting;
    const char* item;
    int32_t width, height;
  };
  for (const Case c : {Case{"Old Camera", 0, "Image Size", "640 x 480", 640, 480},
                       Case{"Old Camera", 3, "Image Size", "160 x 120", 160, 120},
                       Case{"Cam", 3, "Output Size", "640 x 480", 640, 480}}) {
    SCOPED_TRACE(std::string(c.device) + " kind " + std::to_string(c.kind));
    TVidCap* vc = Control();
    TVcEngine& e = *vc->Engine();
    // Listed under its name, with what the list adds after it.
    e.Settings().VideoDevice = -1;
    for (int32_t i = 0; i < VideoCaptureDevices()->Count(); ++i)
      if (VideoCaptureDevices()->GetName(i).rfind(c.device, 0) == 0) e.Settings().VideoDevice = i;
    ASSERT_GE(e.Settings().VideoDevice, 0);
    ASSERT_TRUE(e.BindVideoDevice());
    const int32_t border = e.Settings().Sel.BorderSize;
    ASSERT_NE(std::make_pair(e.VideoWidth(), e.VideoHeight()), std::make_pair(c.width, c.height));
    resized.clear();
    bool chosen = false;
    pages.script = [&](TPropertyFrameForm& f) {
      chosen = Choose(f, c.setting, c.item);
      return forms::mrOk;
    };
    EXPECT_TRUE(e.ShowDialog(c.kind));
    EXPECT_TRUE(chosen);
    EXPECT_EQ(std::make_pair(e.VideoWidth(), e.VideoHeight()), std::make_pair(c.width, c.height));
    EXPECT_EQ(std::make_pair(vc->Width(), vc->Height()), std::make_pair(c.width + border, c.height + border));
    ASSERT_FALSE(resized.empty());
    EXPECT_EQ(resized.back(), std::make_pair(c.width, c.height));
    EXPECT_EQ(e.State(), es_Idle);
    delete vc;
  }
}

// A picture control moved on a camera's own pages outside a preview is
// read from the dialog's graph into the device's values before the host
// is told, and kept with the device's stored values.
TEST_F(VcDeviceDialogs, PictureControlsSetOnTheDevicesPagesAreKeptWithItsValues) {
  PlugIn(mg::sim::CameraOptions{}, "Cam");
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(e.BindVideoDevice());
  const auto brightness = [&e] { return ControlRecord(e.DeviceSettings().VideoQualityTable, 0); };
  ASSERT_NE(brightness().Value, 20);
  int32_t seenBySelection = -1;
  vc->OnVideoDeviceSelected = [&](forms::TObject*) { seenBySelection = brightness().Value; };
  pages.script = [](TPropertyFrameForm& f) {
    auto* bar = dynamic_cast<forms::TTrackBar*>(f.EditorOf("Brightness"));
    if (bar) bar->SetPosition(20);
    return bar ? forms::mrOk : forms::mrCancel;
  };
  ASSERT_TRUE(e.ShowDialog(0));
  EXPECT_EQ(brightness().Available, 1);
  EXPECT_EQ(brightness().Value, 20);
  EXPECT_EQ(seenBySelection, 20);

  // Stored with the device's values when it is left.
  const String key = e.BoundVideoDeviceKey();
  std::remove_cvref_t<decltype(e.DeviceSettings().VideoQualityTable)> stored{};
  delete vc;
  rtl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(key, false));
  ASSERT_EQ(reg.ReadBinaryData("VideoQualityValues", stored.data(), static_cast<int32_t>(stored.size())),
            static_cast<int32_t>(stored.size()));
  EXPECT_EQ(ControlRecord(stored, 0).Value, 20);
}

// Device Settings on a Video for Windows camera whose preview runs: its
// pages are the driver's dialogs, which open only on a stopped graph, so
// the preview makes way for a graph of the dialog's own, the chosen format
// is read back, and the preview comes back afterwards at that size.
TEST_F(VcDeviceDialogs, AVfwDriversPagesWaitForTheirOwnStoppedGraph) {
  PlugIn(mg::sim::VfwCameraOptions{}, "Old Camera");
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(e.BindVideoDevice());
  ASSERT_TRUE(vc->StartPreview());
  const std::shared_ptr<mg::BaseFilter> running = e.Graph().VideoDeviceFilter;
  ASSERT_NE(running, nullptr);
  ASSERT_EQ(running->State(), mg::State_Running);
  selected = 0;
  mg::FILTER_STATE whileShown = mg::State_Running;
  pages.script = [&](TPropertyFrameForm& f) {
    whileShown = running->State();
    Choose(f, "Image Size", "640 x 480");
    return forms::mrOk;
  };
  EXPECT_TRUE(e.ShowDialog(0));
  ASSERT_EQ(pages.shown.size(), 1u);
  EXPECT_EQ(pages.shown[0], (std::vector<std::string>{"Video Format", "Video Source"}));
  EXPECT_EQ(whileShown, mg::State_Stopped);
  EXPECT_EQ(selected, 1);  // the format was read back
  Settle();
  ASSERT_EQ(e.State(), es_Preview);
  ASSERT_NE(e.Graph().VideoDeviceFilter, nullptr);
  EXPECT_NE(e.Graph().VideoDeviceFilter, running);
  mg::AM_MEDIA_TYPE source;
  ASSERT_EQ(e.Graph().VideoDeviceFilter->Pins().at(0)->ConnectionMediaType(&source), mg::S_OK);
  EXPECT_EQ(source.BitmapHeader()->biWidth, 640);
  EXPECT_TRUE(vc->Stop());
  delete vc;
}
