// The real-device providers together: what a udev event does to the
// device list, the filters and the windows told of device changes, the
// program's choice between real and simulated devices, the udev monitor's
// start and stop, and, with VORIX_REAL_DEVICES=1, the machine's own
// camera, sound card and speaker line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "FakeV4l2.h"
#include "SimTestSupport.h"
#include "platform/mg/RealDevices.h"
#include "platform/mg/alsa/AlsaSpeakerMixer.h"
#include "platform/mg/udev/UdevMonitor.h"
#include "platform/mg/v4l2/V4l2Capture.h"
#include "platform/win/Api.h"

namespace {

using namespace mg;

win::HWND MakeWindow() {
  static const bool registered = [] {
    win::WNDCLASSA wc;
    wc.lpfnWndProc = win::DefWindowProcA;
    wc.lpszClassName = "RealDeviceChangeTest";
    return win::RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return win::CreateWindowExA(0, "RealDeviceChangeTest", "", win::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
}

int TakeDeviceChanges(win::HWND hwnd) {
  int n = 0;
  win::MSG msg;
  while (win::PeekMessageA(&msg, hwnd, win::WM_DEVICECHANGE, win::WM_DEVICECHANGE, win::PM_REMOVE)) ++n;
  return n;
}

bool RealDevicesAsked() {
  const char* v = std::getenv("VORIX_REAL_DEVICES");
  return v && std::string(v) == "1";
}

class RealDevices : public ::testing::Test {
protected:
  void SetUp() override {
    fake = std::make_shared<fakev4l2::FakeV4l2>(VORIX_TEST_DATA "/v4l2/uvc-webcam.txt");
    RealDeviceOptions o;
    o.io = fake;
    o.cards = [] { return std::vector<alsa::CaptureCard>{{"null", "hw:2,0", "USB Microphone", ""}}; };
    o.monitor = false;
    o.speakerMixer = false;
    InstallRealDevices(o);
    hwnd = MakeWindow();
    RegisterDeviceChangeWindow(hwnd);
  }
  void TearDown() override {
    UnregisterDeviceChangeWindow(hwnd);
    win::DestroyWindow(hwnd);
    UninstallRealDevices();
  }
  static std::shared_ptr<Moniker> First(const GUID& category) {
    SystemDeviceEnum devEnum;
    IEnumMoniker e;
    devEnum.CreateClassEnumerator(category, &e, 0);
    return e.Items().empty() ? nullptr : e.Items()[0];
  }
  std::shared_ptr<fakev4l2::FakeV4l2> fake;
  win::HWND hwnd = nullptr;
};

TEST_F(RealDevices, HotplugEventsTellTheProvidersAndTheWindows) {
  ASSERT_NE(First(CLSID_VideoInputDeviceCategory), nullptr);
  ASSERT_NE(First(CLSID_AudioInputDeviceCategory), nullptr);
  EXPECT_TRUE(AnyRealVideoDevice());
  std::shared_ptr<BaseFilter> camera, mic;
  ASSERT_EQ(First(CLSID_VideoInputDeviceCategory)->BindToObject(&camera), S_OK);
  ASSERT_EQ(First(CLSID_AudioInputDeviceCategory)->BindToObject(&mic), S_OK);
  auto node = std::dynamic_pointer_cast<v4l2::V4l2CaptureFilter>(camera)->Node();

  struct Case {
    HotplugEvent event;
    int messages;
  };
  const Case cases[] = {
      {{"change", "video4linux", "/dev/video0"}, 0},
      {{"add", "usb", "/dev/bus/usb/001/004"}, 0},
      {{"remove", "sound", "/dev/snd/pcmC1D0c"}, 1},  // another card
      {{"add", "video4linux", "/dev/video2"}, 1},
  };
  for (const Case& c : cases) {
    DispatchHotplugEvent(c.event);
    EXPECT_EQ(TakeDeviceChanges(hwnd), c.messages) << c.event.action << " " << c.event.devnode;
  }
  EXPECT_TRUE(node->Present());

  // The camera's node goes: its filter is gone, and a new binding fails
  // until the node is back.
  fake->Unplug("/dev/video0");
  DispatchHotplugEvent({"remove", "video4linux", "/dev/video0"});
  EXPECT_EQ(TakeDeviceChanges(hwnd), 1);
  EXPECT_FALSE(node->Present());
  EXPECT_EQ(First(CLSID_VideoInputDeviceCategory), nullptr);
  EXPECT_FALSE(AnyRealVideoDevice());
  fake->Replug("/dev/video0");
  DispatchHotplugEvent({"add", "video4linux", "/dev/video0"});
  std::shared_ptr<BaseFilter> again;
  ASSERT_EQ(First(CLSID_VideoInputDeviceCategory)->BindToObject(&again), S_OK);
  EXPECT_TRUE(std::dynamic_pointer_cast<v4l2::V4l2CaptureFilter>(again)->Node()->Present());

  // The sound card's control node goes: card 2's capture is gone.
  auto monikerOfMic = First(CLSID_AudioInputDeviceCategory);
  DispatchHotplugEvent({"remove", "sound", "/dev/snd/controlC2"});
  std::shared_ptr<BaseFilter> none;
  EXPECT_EQ(monikerOfMic->BindToObject(&none), E_FAIL);
  EXPECT_EQ(TakeDeviceChanges(hwnd), 2);
}

TEST(RealDeviceChoice, SimulatedDevicesOnlyWhenAskedOrWithoutARealCamera) {
  struct Case {
    const char* env;
    bool real;
    bool simWithCamera, simWithout;
  };
  const char* old = std::getenv("VORIX_SIM_DEVICES");
  const std::string saved = old ? old : "";
  for (const Case& c :
       {Case{nullptr, true, false, true}, Case{"1", false, true, true}, Case{"0", true, false, false}}) {
    if (c.env)
      ::setenv("VORIX_SIM_DEVICES", c.env, 1);
    else
      ::unsetenv("VORIX_SIM_DEVICES");
    EXPECT_EQ(RealDevicesWanted(), c.real) << (c.env ? c.env : "unset");
    EXPECT_EQ(sim::SimDevicesWanted(true), c.simWithCamera) << (c.env ? c.env : "unset");
    EXPECT_EQ(sim::SimDevicesWanted(false), c.simWithout) << (c.env ? c.env : "unset");
  }
  if (old)
    ::setenv("VORIX_SIM_DEVICES", saved.c_str(), 1);
  else
    ::unsetenv("VORIX_SIM_DEVICES");
}

// The process's open descriptors, each with what it refers to, but for
// the one the listing reads them through.
std::map<int, std::string> OpenDescriptors() {
  const std::string listing = "/proc/" + std::to_string(::getpid()) + "/fd";
  std::map<int, std::string> open;
  for (const auto& entry : std::filesystem::directory_iterator(listing)) {
    std::error_code e;
    const auto target = std::filesystem::read_symlink(entry.path(), e);
    if (e || target == listing) continue;
    open[std::stoi(entry.path().filename().string())] = target.string();
  }
  return open;
}

// Far beyond what waking one thread and joining it takes on any machine:
// a stop that has not returned by then never will.
constexpr auto kStopBound = std::chrono::seconds(30);

// Lets go of `hold` on a thread of its own, which looks at once, before
// anything else runs on it, which of `descriptors` are still open. False
// when letting go has not returned within the bound (the thread is then
// left behind, stuck, for the process's exit to end).
bool LetGoAndLook(std::unique_ptr<udev::MonitorHold> hold, const std::map<int, std::string>& descriptors,
                  std::vector<std::string>& stillOpen) {
  std::promise<std::vector<std::string>> looked;
  auto result = looked.get_future();
  std::thread([hold = std::move(hold), descriptors, looked = std::move(looked)]() mutable {
    hold.reset();
    std::vector<std::string> open;
    for (const auto& [fd, what] : descriptors)
      if (::fcntl(fd, F_GETFD) != -1) open.push_back(std::to_string(fd) + " (" + what + ")");
    looked.set_value(std::move(open));
  }).detach();
  if (result.wait_for(kStopBound) != std::future_status::ready) return false;
  stillOpen = result.get();
  return true;
}

TEST(UdevMonitor, RunsWhileAnyHoldIsKeptAndStopsWithTheLast) {
  ASSERT_FALSE(udev::MonitorRunning()) << "a monitor of an earlier case still runs";
  // Started again by the next hold, round after round. A stop that let its
  // thread run on would be seen in most rounds, if not in every one.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto before = OpenDescriptors();
    auto first = udev::HoldMonitor();
    if (!first && round == 0) GTEST_SKIP() << "udev cannot be watched here (no netlink socket)";
    ASSERT_TRUE(first) << "the monitor did not start again";
    // What the monitor watches with: udev's socket and the descriptor that
    // wakes its thread to end.
    std::map<int, std::string> monitors;
    for (const auto& [fd, what] : OpenDescriptors())
      if (!before.count(fd)) monitors[fd] = what;
    ASSERT_FALSE(monitors.empty());

    auto second = udev::HoldMonitor();
    ASSERT_TRUE(second) << "a second hold shares the running monitor";
    EXPECT_EQ(OpenDescriptors().size(), before.size() + monitors.size()) << "the second hold opened a monitor";
    first.reset();
    EXPECT_TRUE(udev::MonitorRunning());
    for (const auto& [fd, what] : monitors) EXPECT_NE(::fcntl(fd, F_GETFD), -1) << fd << " (" << what << ") closed";

    // The last hold stops the monitor before it is let go of: its thread
    // has ended and closed all it watched with, so no event reaches anyone
    // after.
    std::vector<std::string> stillOpen;
    ASSERT_TRUE(LetGoAndLook(std::move(second), monitors, stillOpen)) << "letting go of the last hold never returned";
    EXPECT_TRUE(stillOpen.empty()) << "still open once the monitor stopped: " << ::testing::PrintToString(stillOpen);
    EXPECT_FALSE(udev::MonitorRunning());
  }
}

// The machine's own devices, with VORIX_REAL_DEVICES=1.
TEST(OwnDevices, TheFirstCameraStreamsFrames) {
  if (!RealDevicesAsked()) GTEST_SKIP() << "the machine's own devices are tried only with VORIX_REAL_DEVICES=1";
  v4l2::V4l2DeviceProvider provider(v4l2::SystemV4l2Io());
  auto list = provider.Enumerate(CLSID_VideoInputDeviceCategory);
  if (list.empty()) GTEST_SKIP() << "VORIX_REAL_DEVICES=1, but there is no /dev/video* capture device";
  std::shared_ptr<BaseFilter> f;
  ASSERT_EQ(list[0]->BindToObject(&f), S_OK);
  auto camera = std::dynamic_pointer_cast<v4l2::V4l2CaptureFilter>(f);
  simtest::DeviceRun run(camera, camera->Output());
  ASSERT_EQ(run.connected, S_OK);
  ASSERT_EQ(run.graph->Run(), S_OK);
  // Each round waits for the camera's next frame (half a second at most).
  for (int i = 0; i < 40 && run.sink->Samples().size() < 5; ++i) run.scheduler->Pump(1);
  EXPECT_GE(run.sink->Samples().size(), 5u);
}

TEST(OwnDevices, TheFirstSoundCardCapturesAndTheSpeakerLineKeepsItsVolume) {
  if (!RealDevicesAsked()) GTEST_SKIP() << "the machine's own devices are tried only with VORIX_REAL_DEVICES=1";
  alsa::AlsaDeviceProvider provider;
  auto list = provider.Enumerate(CLSID_AudioInputDeviceCategory);
  if (list.empty()) GTEST_SKIP() << "VORIX_REAL_DEVICES=1, but there is no sound card with a capture PCM";
  std::shared_ptr<BaseFilter> f;
  ASSERT_EQ(list[0]->BindToObject(&f), S_OK);
  auto card = std::dynamic_pointer_cast<alsa::AlsaCaptureFilter>(f);
  {
    simtest::DeviceRun run(card, card->Output());
    ASSERT_EQ(run.graph->Run(), S_OK);
    run.scheduler->Pump(3);
    ASSERT_EQ(run.sink->Samples().size(), 3u);
    EXPECT_EQ(run.sink->Samples()[0].bytes.size(), 44100u / 10 * 4);
  }
  alsa::AlsaSpeakerMixer mixer;
  uint32_t l = 0, r = 0;
  if (!mixer.GetVolume(&l, &r)) GTEST_SKIP() << "the default card has no Master or PCM playback volume";
  ASSERT_TRUE(mixer.SetVolume(30000, 20000));
  uint32_t l2 = 0, r2 = 0;
  ASSERT_TRUE(mixer.GetVolume(&l2, &r2));
  EXPECT_NEAR(l2, 30000, 2000);
  EXPECT_LE(r2, l2);
  mixer.SetVolume(l, r);
}

}  // namespace
