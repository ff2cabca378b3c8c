/*
 * Checks the simulated capture devices from the outside, through enumeration, monikers, window
 * messages, a running graph and property pages. The fixture's tests share one provider, reset and
 * refilled around each of them, so they can compare whole device lists. Names lists a category,
 * and Find fetches one moniker from it, which a test then binds to a filter. The tests without the
 * fixture cover when simulated devices are wanted, the scoped replacements for mixer, monitors,
 * disk space and drive kind, and the pages that drive the device controls.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/mg/tests/SimTestSupport.h"
#include "platform/mg/sim/SimStandIns.h"
#include "platform/win/Api.h"

using namespace mg;
using namespace mg::sim;
using namespace mg::simtest;

namespace {

// The simulated provider installed with its standard set, for one test.
class SimDevicesTest : public ::testing::Test {
protected:
  // The provider outlives a test, so it is reset before the standard set goes in; a leftover
  // device would upset the exact name lists.
  void SetUp() override {
    SimDeviceProvider::Instance()->Reset();
    InstallSimDevices();
  }
  // Runs even when a fatal assertion has left the test body early, so a device still plugged in
  // then does not reach the next test.
  void TearDown() override {
    UninstallSimDevices();
    SimDeviceProvider::Instance()->Reset();
  }

  // Keeps the enumeration order, which tests rely on when they compare the list or take back() as
  // the newest device. One entry is added per moniker whether or not its name could be read, so
  // the size is the device count.
  static std::vector<std::string> Names(const GUID& category) {
    SystemDeviceEnum devEnum;
    IEnumMoniker e;
    devEnum.CreateClassEnumerator(category, &e, 0);
    std::vector<std::string> names;
    for (auto& m : e.Items()) {
      std::string name;
      m->Properties().Read("FriendlyName", &name);
      names.push_back(name);
    }
    return names;
  }
  // Returns the first moniker with exactly this name, or null when there is none. The pointer is
  // shared, so a test can hold it after the enumerator is gone and even after the device is
  // unplugged.
  static std::shared_ptr<Moniker> Find(const GUID& category, const std::string& name) {
    SystemDeviceEnum devEnum;
    IEnumMoniker e;
    devEnum.CreateClassEnumerator(category, &e, 0);
    for (auto& m : e.Items()) {
      std::string n;
      m->Properties().Read("FriendlyName", &n);
      if (n == name) return m;
    }
    return nullptr;
  }
};

// The static initialiser registers the window class once per process, because a second
// registration of the same name fails. The window is never shown and only serves as a target for
// messages; the caller destroys it.
win::HWND MakeListenerWindow() {
  static const bool registered = [] {
    win::WNDCLASSA wc;
    wc.lpfnWndProc = win::DefWindowProcA;
    wc.lpszClassName = "SimDeviceChangeTest";
    return win::RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return win::CreateWindowExA(0, "SimDeviceChangeTest", "", win::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
}

// WM_DEVICECHANGE messages waiting for the window, taken off its queue.
std::vector<win::WPARAM> TakeSimDeviceChanges(win::HWND hwnd) {
  std::vector<win::WPARAM> list;
  win::MSG msg;
  // Both filter bounds are WM_DEVICECHANGE, so other messages stay queued. PM_REMOVE lets the loop
  // end, and a second call reports only what has arrived since the first.
  while (win::PeekMessageA(&msg, hwnd, win::WM_DEVICECHANGE, win::WM_DEVICECHANGE, win::PM_REMOVE))
    list.push_back(msg.wParam);
  return list;
}

}  // namespace

TEST_F(SimDevicesTest, StandardSetIsEnumeratedAndBindsToItsFilters) {
  EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory), (std::vector<std::string>{"Sim Camera", "Sim TV", "Sim DV"}));
  EXPECT_EQ(Names(CLSID_AudioInputDeviceCategory), (std::vector<std::string>{"Sim Audio"}));
  struct Case {
    GUID category;
    const char* name;
    CLSID clsid;
  };
  for (const Case& c : {Case{CLSID_VideoInputDeviceCategory, "Sim Camera", CLSID_SimCamera},
                        Case{CLSID_VideoInputDeviceCategory, "Sim TV", CLSID_SimTvCapture},
                        Case{CLSID_VideoInputDeviceCategory, "Sim DV", CLSID_SimDv},
                        Case{CLSID_AudioInputDeviceCategory, "Sim Audio", CLSID_SimAudio}}) {
    // The class id is read twice, from the moniker's property before binding and from the filter
    // afterwards, and both must agree with the table.
    auto m = Find(c.category, c.name);
    ASSERT_TRUE(m) << c.name;
    std::string clsid;
    ASSERT_EQ(m->Properties().Read("CLSID", &clsid), S_OK);
    EXPECT_EQ(GUID::FromText(clsid), c.clsid);
    std::shared_ptr<BaseFilter> f;
    ASSERT_EQ(m->BindToObject(&f), S_OK);
    EXPECT_EQ(f->ClassId(), c.clsid);
  }
  // The camcorder's path is the AV/C unit form.
  std::string name;
  Find(CLSID_VideoInputDeviceCategory, "Sim DV")->GetDisplayName(&name);
  // With the escapes resolved, the text looked for is \\?\avc#simvendor&simdv-0001#. It may stand
  // anywhere in the display name.
  EXPECT_NE(name.find("\\\\?\\avc#simvendor&simdv-0001#"), std::string::npos) << name;
  PropertyValue waveIn;
  EXPECT_EQ(Find(CLSID_AudioInputDeviceCategory, "Sim Audio")->Properties().Read("WaveInID", &waveIn), S_OK);
}

// The program's stand-in camcorder holds an hour's cassette: a user who
// watches the tape for a while and then records does not run into its end.
TEST_F(SimDevicesTest, TheStandInCamcorderHoldsAnHoursTape) {
  std::shared_ptr<BaseFilter> f;
  ASSERT_EQ(Find(CLSID_VideoInputDeviceCategory, "Sim DV")->BindToObject(&f), S_OK);
  auto dv = std::dynamic_pointer_cast<SimDvCamcorder>(f);
  ASSERT_TRUE(dv);
  // 60 * 60 * 25 is 90,000 frames, one hour at 25 frames a second. The seek below to 88,500,
  // minute 59, shows that the head can really go there.
  EXPECT_EQ(dv->Options().tapeFrames, 60 * 60 * 25);
  dv->SetPosition(59 * 60 * 25);
  EXPECT_EQ(dv->Position(), 59 * 60 * 25);
  dv->SetPosition(0);
}

// Two windows exist but one is registered, which shows that the notice is not sent to every
// window. TakeSimDeviceChanges empties the queue, so each expectation covers just the step before
// it.
TEST_F(SimDevicesTest, PlugAndUnplugReachTheRegisteredWindow) {
  win::HWND hwnd = MakeListenerWindow();
  ASSERT_TRUE(hwnd);
  win::HWND other = MakeListenerWindow();
  RegisterDeviceChangeWindow(hwnd);
  auto& provider = *SimDeviceProvider::Instance();
  CameraOptions preview;
  preview.previewOnly = true;
  const int id = provider.PlugIn(preview, "Desk Camera");
  EXPECT_EQ(TakeSimDeviceChanges(hwnd), (std::vector<win::WPARAM>{DBT_DEVNODES_CHANGED}));
  EXPECT_TRUE(TakeSimDeviceChanges(other).empty());
  EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory).back(), "Desk Camera");
  // Fetched while the camera is present, because enumeration no longer offers it when the binding
  // is tried below.
  const auto moniker = Find(CLSID_VideoInputDeviceCategory, "Desk Camera");

  EXPECT_TRUE(provider.Unplug(id));
  // An id is good for one unplug. The second call must return false and post nothing, so the queue
  // holds one message and not two.
  EXPECT_FALSE(provider.Unplug(id));
  EXPECT_EQ(TakeSimDeviceChanges(hwnd), (std::vector<win::WPARAM>{DBT_DEVNODES_CHANGED}));
  EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory).size(), 3u);
  std::shared_ptr<BaseFilter> f;
  EXPECT_EQ(moniker->BindToObject(&f), E_FAIL);  // the device is gone

  // Unregistering comes before the next PlugIn, so an empty queue proves that notices have
  // stopped. The windows live until after that check, which still peeks at hwnd.
  UnregisterDeviceChangeWindow(hwnd);
  provider.PlugIn(AudioOptions{});
  EXPECT_TRUE(TakeSimDeviceChanges(hwnd).empty());
  win::DestroyWindow(hwnd);
  win::DestroyWindow(other);
}

TEST_F(SimDevicesTest, UnpluggingAStreamingDeviceReportsItLost) {
  auto& provider = *SimDeviceProvider::Instance();
  const int id = provider.PlugIn(CameraOptions{}, "Unplugged Camera");
  std::shared_ptr<BaseFilter> f;
  ASSERT_EQ(Find(CLSID_VideoInputDeviceCategory, "Unplugged Camera")->BindToObject(&f), S_OK);
  auto cam = SimFilterAs<SimCamera>(f);
  ASSERT_TRUE(cam);
  DeviceRun run(cam, cam->Output());
  ASSERT_EQ(run.graph->Run(), S_OK);
  run.scheduler->Pump(2);
  provider.Unplug(id);
  // These three periods come after the unplug and must deliver nothing, so the sink stays at the
  // two samples from before.
  run.scheduler->Pump(3);
  EXPECT_EQ(run.sink->Samples().size(), 2u);
  long code = 0;
  intptr_t p1 = 0, p2 = 0;
  // Other events may be queued around the loss, so the loop drains them all with a zero timeout
  // and remembers whether the code was seen.
  bool lost = false;
  while (run.graph->GetEvent(&code, &p1, &p2, 0) == S_OK) lost |= code == EC_DEVICE_LOST;
  EXPECT_TRUE(lost);
}

TEST(SimDevices, ProgramUsesThemWhenAskedOrWhenNothingRealIsThere) {
  struct Case {
    const char* env;
    bool real, wanted;
  };
  // "1" asks for simulated devices even beside real ones, and "0" refuses them even when nothing
  // real is there. Unset, the answer is the opposite of real. "yes" is not taken as asking: with a
  // real device present it gives false.
  const Case cases[] = {
      {nullptr, false, true}, {nullptr, true, false}, {"1", true, true}, {"0", false, false}, {"yes", true, false}};
  for (const Case& c : cases) {
    if (c.env)
      ::setenv("VORIX_SIM_DEVICES", c.env, 1);
    else
      ::unsetenv("VORIX_SIM_DEVICES");
    EXPECT_EQ(SimDevicesWanted(c.real), c.wanted) << (c.env ? c.env : "unset") << " " << c.real;
  }
  ::unsetenv("VORIX_SIM_DEVICES");
}

// Each replacement lives in its own block, and a query after the block shows that leaving it
// brings the former answer back.
TEST(SimStandIns, MixerMonitorsDiskSpaceAndDriveKindAreInjectable) {
  EXPECT_EQ(shell::GetSpeakerMixer(), nullptr);
  {
    ScopedSpeakerMixer scope(std::make_shared<SimSpeakerMixer>(30000, 40000));
    auto mixer = shell::GetSpeakerMixer();
    ASSERT_TRUE(mixer);
    uint32_t l = 0, r = 0;
    ASSERT_TRUE(mixer->GetVolume(&l, &r));
    EXPECT_EQ(l, 30000u);
    EXPECT_EQ(r, 40000u);
    // 70000 exceeds the 16-bit range, so the right channel is recorded as 65535 while the left
    // keeps 1000. The levels given to the constructor do not appear in the history.
    ASSERT_TRUE(mixer->SetVolume(1000, 70000));
    EXPECT_EQ(scope.mixer().History(), (std::vector<std::pair<uint32_t, uint32_t>>{{1000, 65535}}));
    // The mixer pointer is still held when the device goes away, so the loss has to show in
    // GetVolume's return value.
    scope.mixer().SetPresent(false);
    EXPECT_FALSE(mixer->GetVolume(&l, &r));
  }
  EXPECT_EQ(shell::GetSpeakerMixer(), nullptr);

  const auto before = win::GetMonitorLayout();
  {
    ScopedMonitors monitors;
    int count = 0;
    // A lambda without captures converts to the plain callback type, so the counter travels
    // through the LPARAM. Returning 1 continues the enumeration; 0 would stop it after the first
    // monitor.
    win::EnumDisplayMonitors(
        nullptr, nullptr,
        [](win::HMONITOR, win::HDC, win::RECT*, win::LPARAM data) -> win::BOOL {
          ++*reinterpret_cast<int*>(data);
          return 1;
        },
        reinterpret_cast<win::LPARAM>(&count));
    EXPECT_EQ(count, 2);
  }
  EXPECT_EQ(win::GetMonitorLayout().size(), before.size());

  const std::string tmp = ::testing::TempDir();
  {
    ScopedDiskSpace space;
    space.Set("/captures", 24'999'999, 1'000'000'000);
    space.Set("/captures/big", 5'000'000'000, 9'000'000'000);
    EXPECT_EQ(rtl::DiskFree("/captures/clip.avi"), 24'999'999);
    // This path lies under both folders that were set, and the longer match wins: 5,000,000,000
    // and not 24,999,999.
    EXPECT_EQ(rtl::DiskFree("/captures/big/clip.avi"), 5'000'000'000);
    EXPECT_EQ(rtl::DiskSize("/captures"), 1'000'000'000);
    EXPECT_GT(rtl::DiskFree(tmp), 0);  // elsewhere the real file system answers
    // Matching goes by whole path components: /capturesX starts with the same letters but is not
    // inside /captures.
    EXPECT_NE(rtl::DiskFree("/capturesX"), 24'999'999);
  }
  {
    ScopedDriveKinds kinds;
    kinds.Set("/mnt/share", rtl::TDriveKind::Remote);
    EXPECT_EQ(DriveKindFor("/mnt/share/clip.avi"), rtl::TDriveKind::Remote);
    EXPECT_EQ(DriveKindFor(tmp), rtl::DriveKindOf(tmp));
  }
  EXPECT_EQ(DriveKindFor("/mnt/share/clip.avi"), rtl::DriveKindOf("/mnt/share/clip.avi"));
}

TEST(SimPropertyPages, PagesReadAndDriveTheDeviceControls) {
  std::map<std::string, int> wanted;
  std::vector<std::string> titles;
  // Takes the place of the dialog: it notes each page's title, then sets and reads back the
  // properties named in wanted. The lambda captures by reference, so refilling wanted and titles
  // steers the next OleCreatePropertyFrame call.
  SetPropertyFramePresenter([&](win::HWND, const std::string&, std::vector<PropertyPage>& pages) {
    for (auto& page : pages) {
      titles.push_back(page.title);
      for (auto& d : page.properties) {
        auto it = wanted.find(d.name);
        // A wanted name that no page offers goes unnoticed here, so the queries on the device
        // itself after each call are what prove the value arrived.
        if (it == wanted.end()) continue;
        EXPECT_GE(it->second, d.min) << d.name;
        EXPECT_LE(it->second, d.max) << d.name;
        d.set(it->second);
        EXPECT_EQ(d.get(), it->second) << d.name;
      }
    }
    return S_OK;
  });
  auto presence = std::make_shared<DevicePresence>();
  auto cam = std::make_shared<SimCamera>(presence, CameraOptions{});
  wanted = {{"Brightness", 30}, {"Zoom", 200}, {"Flip Horizontal", 1}};
  ASSERT_EQ(OleCreatePropertyFrame(nullptr, "Sim Camera", {cam}), S_OK);
  EXPECT_EQ(titles, (std::vector<std::string>{"Video Proc Amp", "Camera Control", "Video Control"}));
  LONG v = 0, flags = 0;
  cam->Get(VideoProcAmp_Brightness, &v, &flags);
  EXPECT_EQ(v, 30);
  cam->GetCamera(CameraControl_Zoom, &v, &flags);
  EXPECT_EQ(v, 200);
  cam->GetMode(cam->Output().get(), &v);
  // The mode is a set of flag bits, so equality also shows that the vertical flip stayed off.
  EXPECT_EQ(v, VideoControlFlag_FlipHorizontal);

  auto tv = SimTvCapture::Create(presence, TvOptions{});
  titles.clear();
  wanted = {{"Channel", 10}, {"0: Video Decoder Out", 3}};
  ASSERT_EQ(OleCreatePropertyFrame(nullptr, "Sim TV", {tv->Tuner(), tv->VideoCrossbar()}), S_OK);
  EXPECT_EQ(titles, (std::vector<std::string>{"TV Tuner", "Crossbar"}));
  tv->Tuner()->get_Channel(&v, nullptr, nullptr);
  EXPECT_EQ(v, 10);
  tv->VideoCrossbar()->get_IsRoutedTo(0, &v);
  EXPECT_EQ(v, 3);

  auto card = std::make_shared<SimAudioCard>(presence, AudioOptions{});
  // Input is an index into InputPins, and Level is a percentage that the card reports as a
  // fraction: 40 becomes 0.4.
  wanted = {{"Input", 2}, {"Level", 40}};
  ASSERT_EQ(OleCreatePropertyFrame(nullptr, "Sim Audio", {card}), S_OK);
  BOOL on = 0;
  card->InputPins()[2]->get_Enable(&on);
  EXPECT_TRUE(on);
  double level = 0;
  card->get_MixLevel(&level);
  EXPECT_DOUBLE_EQ(level, 0.4);
  // The presenter refers to this function's locals, so it has to be removed before they go out of
  // scope.
  SetPropertyFramePresenter(nullptr);
}
