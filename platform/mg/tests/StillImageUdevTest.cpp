// The still-image device manager and udev: it hears scanners and cameras
// by itself, through the one udev monitor it shares with the capture
// devices, and lists the devices on a thread of its own, once for a burst
// of events, so the udev thread goes on with cameras and sound cards. The
// events come through libudev from netlink (UdevEvents.h); the libraries
// are a stand-in whose listing waits at a gate and counts itself, since no
// scanner or camera can be plugged in here.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "FakeV4l2.h"
#include "UdevEvents.h"
#include "platform/mg/DeviceChanges.h"
#include "platform/mg/RealDevices.h"
#include "platform/mg/still/StillImageDevices.h"
#include "platform/mg/udev/UdevMonitor.h"
#include "platform/win/Api.h"

namespace {

using namespace mg::still;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

// Scanners and cameras as a machine would list them: a camera is there
// once plugged; each listing counts itself and waits while the gate is shut.
class GatedLibraries final : public StillLibraries {
public:
  bool HasScanners() const override { return true; }
  bool HasCameras() const override { return true; }
  std::vector<ScannerInfo> ListScanners() override {
    std::unique_lock lock(mutex_);
    ++listings_;
    waiting_ = !open_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    waiting_ = false;
    return {};
  }
  std::vector<CameraInfo> DetectCameras() override {
    std::lock_guard lock(mutex_);
    if (!plugged_) return {};
    return {{"Camera", "usb:001,004"}};
  }
  std::unique_ptr<CameraSession> OpenCamera(const CameraInfo&) override { return nullptr; }

  void Plug() {
    std::lock_guard lock(mutex_);
    plugged_ = true;
  }
  void Shut() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int Listings() {
    std::lock_guard lock(mutex_);
    return listings_;
  }
  // Until a listing waits at the shut gate.
  bool WaitForListingAtGate() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return waiting_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true, waiting_ = false, plugged_ = false;
  int listings_ = 0;
};

// The gate opens however the test ends, so the manager's thread ends too.
struct OpenAtEnd {
  GatedLibraries& libraries;
  ~OpenAtEnd() { libraries.Open(); }
};

struct TreeUpdates {
  std::mutex mutex;
  std::condition_variable changed;
  int seen = 0;
  void Watch(StillImageDeviceManager& m) {
    m.RegisterEventCallback(StillImageEvent::ItemTreeUpdated, [this](StillImageEvent) {
      std::lock_guard lock(mutex);
      ++seen;
      changed.notify_all();
    });
  }
  bool WaitFor(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return seen >= count; });
  }
  int Seen() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

std::shared_ptr<StillImageDeviceManager> HandDriven(std::shared_ptr<GatedLibraries> libraries) {
  StillImageOptions options;
  options.watchIntervalMs = 0;
  return StillImageDeviceManager::Create(std::move(libraries), options);
}

// The threads of this process named as the udev monitor's.
int UdevMonitorThreads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "vorix-udev") ++n;
  }
  return n;
}

// One monitor thread, once a monitor let go of by an earlier case has
// ended its thread (a detached one may take a moment).
bool OneMonitorThread() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (UdevMonitorThreads() != 1) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

win::HWND DeviceChangeWindow() {
  static const bool registered = [] {
    win::WNDCLASSA wc;
    wc.lpfnWndProc = win::DefWindowProcA;
    wc.lpszClassName = "StillImageUdevTest";
    return win::RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  const win::HWND hwnd = win::CreateWindowExA(0, "StillImageUdevTest", "", win::WS_POPUP, 0, 0, 10, 10, nullptr,
                                              nullptr, nullptr, nullptr);
  mg::RegisterDeviceChangeWindow(hwnd);
  return hwnd;
}

bool WaitForDeviceChange(win::HWND hwnd) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  win::MSG msg;
  while (!win::PeekMessageA(&msg, hwnd, win::WM_DEVICECHANGE, win::WM_DEVICECHANGE, win::PM_REMOVE)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The monitor stops once its last holder is gone; the last may be the
// udev thread itself, handing the manager an event as the test lets go.
bool MonitorStops() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (mg::udev::MonitorRunning()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

void CloseDeviceChangeWindow(win::HWND hwnd) {
  mg::UnregisterDeviceChangeWindow(hwnd);
  win::DestroyWindow(hwnd);
}

// The capture devices' side, on the recorded webcam, watching udev.
void InstallCaptureDevices() {
  mg::RealDeviceOptions o;
  o.io = std::make_shared<fakev4l2::FakeV4l2>(VORIX_TEST_DATA "/v4l2/uvc-webcam.txt");
  o.cards = [] { return std::vector<mg::alsa::CaptureCard>{}; };
  o.speakerMixer = false;
  o.firewire = false;
  mg::InstallRealDevices(o);
}

TEST(StillImageRescans, ABurstOfEventsGivesOneListingAndOneMoreForThoseDuringIt) {
  auto libraries = std::make_shared<GatedLibraries>();
  StillImageOptions options;
  options.watchIntervalMs = 0;
  options.hearUdev = false;
  auto manager = StillImageDeviceManager::Create(libraries, options);
  TreeUpdates tree;
  tree.Watch(*manager);
  const UsbDeviceEvent camera{"add", "/devices/pci0000:00/usb1/1-2", true, false};

  // Events while a listing runs: one more after it, whatever their number.
  // They come from a thread of their own, as udev's do, which hands them
  // all over while the listing still waits: it is not the thread that lists.
  libraries->Shut();
  std::mutex mutex;
  std::condition_variable changed;
  bool handedOver = false;
  std::jthread udev([&] {
    DispatchUsbDeviceEvent(camera);
    if (!libraries->WaitForListingAtGate()) return;
    for (int i = 0; i < 100; ++i) DispatchUsbDeviceEvent(camera);
    std::lock_guard lock(mutex);
    handedOver = true;
    changed.notify_all();
  });
  // However the case ends: the gate opens, then the thread is joined, then
  // the manager goes.
  OpenAtEnd opens{*libraries};
  ASSERT_TRUE(libraries->WaitForListingAtGate());
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, kPatience, [&] { return handedOver; }));
  }
  EXPECT_EQ(libraries->Listings(), 1);
  libraries->Open();
  udev.join();
  ASSERT_TRUE(manager->WaitForRescans(kPatience));
  EXPECT_EQ(libraries->Listings(), 2);
  EXPECT_EQ(tree.Seen(), 2);

  // Devices other than scanners and cameras, and other actions, ask for none.
  const int before = libraries->Listings();
  for (const UsbDeviceEvent& e :
       {UsbDeviceEvent{"add", "/devices/x", false, false}, UsbDeviceEvent{"bind", "/devices/x", true, false},
        UsbDeviceEvent{"change", "/devices/x", false, true}})
    manager->UsbDeviceChanged(e);
  ASSERT_TRUE(manager->WaitForRescans(kPatience));
  EXPECT_EQ(libraries->Listings(), before);
}

class StillImageUdev : public ::testing::Test {
protected:
  void SetUp() override {
    if (mg::udev::MonitorRunning()) GTEST_FAIL() << "a udev monitor of an earlier case still runs";
    auto probe = mg::udev::HoldMonitor();
    if (!probe) GTEST_SKIP() << "udev cannot be watched here (no netlink socket)";
  }
  void TearDown() override { EXPECT_TRUE(MonitorStops()); }
  // Whether udev's events can be sent here (root only).
  static bool CanSend(udevtest::UdevEventSender& sender) {
    return sender.Send(udevtest::UsbStillDevice("change", "/devices/probe", false));
  }
};

TEST_F(StillImageUdev, WithoutTheCaptureDevicesTheManagerHearsACameraPluggedIn) {
  udevtest::RunInOwnNetwork([] {
    auto libraries = std::make_shared<GatedLibraries>();
    auto manager = HandDriven(libraries);
    TreeUpdates tree;
    tree.Watch(*manager);
    EXPECT_TRUE(mg::udev::MonitorRunning());
    udevtest::UdevEventSender udev;
    if (!CanSend(udev)) GTEST_SKIP() << "udev's events cannot be sent here (not root)";
    libraries->Plug();
    ASSERT_TRUE(udev.Send(udevtest::UsbStillDevice("add", "/devices/pci0000:00/usb1/1-4", true)));
    ASSERT_TRUE(tree.WaitFor(1));
    const auto devices = manager->Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, "gphoto2:usb:001,004");
    // The udev thread never owns a manager: letting go of it stops the
    // monitor here and now.
    manager.reset();
    EXPECT_FALSE(mg::udev::MonitorRunning());
  });
}

TEST_F(StillImageUdev, OneMonitorServesBothAndEitherLettingGoLeavesTheOtherHearing) {
  udevtest::RunInOwnNetwork([] {
    udevtest::UdevEventSender udev;
    const win::HWND window = DeviceChangeWindow();
    auto libraries = std::make_shared<GatedLibraries>();
    {
      // The capture devices first: the manager shares their monitor.
      InstallCaptureDevices();
      auto manager = HandDriven(libraries);
      TreeUpdates tree;
      tree.Watch(*manager);
      EXPECT_TRUE(OneMonitorThread());
      mg::UninstallRealDevices();
      EXPECT_TRUE(mg::udev::MonitorRunning());
      if (!CanSend(udev)) {
        CloseDeviceChangeWindow(window);
        GTEST_SKIP() << "udev's events cannot be sent here (not root)";
      }
      ASSERT_TRUE(udev.Send(udevtest::UsbStillDevice("add", "/devices/pci0000:00/usb1/1-4", false)));
      EXPECT_TRUE(tree.WaitFor(1)) << "the manager was deafened by the capture devices letting go";

      // The manager first: the capture devices share its monitor, and hear
      // a webcam once it is gone.
      InstallCaptureDevices();
      EXPECT_TRUE(OneMonitorThread());
    }
    EXPECT_TRUE(mg::udev::MonitorRunning());
    ASSERT_TRUE(udev.Send(udevtest::VideoNode("add", "/dev/video7")));
    EXPECT_TRUE(WaitForDeviceChange(window)) << "the capture devices were deafened by the manager going";
    mg::UninstallRealDevices();
    CloseDeviceChangeWindow(window);
  });
}

TEST_F(StillImageUdev, WebcamsAreHeardWhileAListingOfScannersAndCamerasRuns) {
  udevtest::RunInOwnNetwork([] {
    const win::HWND window = DeviceChangeWindow();
    auto libraries = std::make_shared<GatedLibraries>();
    auto manager = HandDriven(libraries);
    // Opened before the manager goes, whatever fails.
    OpenAtEnd opens{*libraries};
    TreeUpdates tree;
    tree.Watch(*manager);
    udevtest::UdevEventSender udev;
    if (!CanSend(udev)) {
      CloseDeviceChangeWindow(window);
      GTEST_SKIP() << "udev's events cannot be sent here (not root)";
    }
    libraries->Shut();
    ASSERT_TRUE(udev.Send(udevtest::UsbStillDevice("add", "/devices/pci0000:00/usb1/1-4", true)));
    ASSERT_TRUE(libraries->WaitForListingAtGate());
    // The listing waits; the udev thread delivers a burst of scanners and
    // then a webcam, in the order sent.
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(udev.Send(udevtest::UsbStillDevice(i % 2 ? "remove" : "add", "/devices/pci0000:00/usb1/1-5", false)));
    ASSERT_TRUE(udev.Send(udevtest::VideoNode("add", "/dev/video7")));
    EXPECT_TRUE(WaitForDeviceChange(window));
    EXPECT_EQ(libraries->Listings(), 1);
    libraries->Open();
    ASSERT_TRUE(manager->WaitForRescans(kPatience));
    EXPECT_EQ(libraries->Listings(), 2);
    EXPECT_EQ(tree.Seen(), 2);
    CloseDeviceChangeWindow(window);
  });
}

}  // namespace
