// Scanners and cameras: the acquisition object with and without a device
// manager (a folder camera of libgphoto2's), the scanner parameters with their connection clean-up and log,
// and the print-preview page layout.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "imaging/core/iktwain.h"
#include "imaging/core/ikwia.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "platform/mg/still/StillImageDevices.h"
#include "platform/mg/still/StillLibraries.h"
#include "platform/win/Api.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolCheck.h"

namespace imaging {
namespace {

using testing::ReadAll;

// Each case chooses the device manager the acquisition object finds; the
// system's is put back afterwards.
class Acquisition : public ::testing::Test {
protected:
  // The source returns an empty pointer, so an object made now finds no device manager; that
  // differs from the null source in TearDown, which removes the override itself. A test that wants
  // a manager sets its own source before its first GetWia call.
  void SetUp() override {
    SetWiaDeviceManagerSource([] { return std::shared_ptr<mg::still::StillImageDeviceManager>(); });
  }
  void TearDown() override { SetWiaDeviceManagerSource(nullptr); }
};

TEST_F(Acquisition, WithoutADeviceManagerNothingIsRegisteredAndEventsStillReport) {
  TImgKitIO io(nullptr);
  TIKWia* wia = io.GetWia();
  ASSERT_NE(wia, nullptr);
  EXPECT_EQ(io.GetWia(), wia);  // made once
  EXPECT_EQ(wia->Owner(), &io);
  EXPECT_FALSE(wia->HasDeviceManager());
  EXPECT_EQ(wia->RegisteredEvents(), 0);
  EXPECT_EQ(wia->DeviceCount(), 0);
  EXPECT_TRUE(wia->TakePicture);
  EXPECT_FALSE(wia->DeleteTakenPicture);
  EXPECT_EQ(wia->LastEvent(), ikWiaEventNone);

  struct Case {
    TIKWiaEventId id;
    uint8_t code;
    int notifies;
  };
  // Row order matters: Other must neither notify nor change the stored code, so its expected code
  // is the one left by the ItemTreeUpdated row just before it.
  for (const Case& c :
       {Case{TIKWiaEventId::ItemCreated, ikWiaItemCreated, 1}, Case{TIKWiaEventId::ItemDeleted, ikWiaItemDeleted, 1},
        Case{TIKWiaEventId::ItemTreeUpdated, ikWiaItemsTreeUpdated, 1},
        Case{TIKWiaEventId::Other, ikWiaItemsTreeUpdated, 0}}) {
    int notifies = 0;
    TIKWia* sender = nullptr;
    // Set anew on each pass because it captures that pass's counter and sender by reference.
    wia->OnItemsTreeUpdated = [&](TIKWia* s) {
      ++notifies;
      sender = s;
    };
    EXPECT_EQ(wia->EventSink().ImageEventCallback(c.id), 0);
    EXPECT_EQ(notifies, c.notifies);
    EXPECT_EQ(wia->LastEvent(), c.code);
    EXPECT_EQ(sender, c.notifies ? wia : nullptr);
  }
}

// The device manager reports on a thread of its own while the owner asks
// for the last event on its thread; under the thread sanitizer an
// unguarded code is a reported race.
TEST_F(Acquisition, TheLastEventReadsSafelyWhileTheDeviceThreadReports) {
  TImgKitIO io(nullptr);
  TIKWia* wia = io.GetWia();
  // Holds the reader back until the device thread runs, so that the two really overlap.
  std::atomic<bool> started{false};
  std::thread device([&] {
    started = true;
    for (int i = 0; i < 2000; ++i)
      wia->EventSink().ImageEventCallback(i % 2 ? TIKWiaEventId::ItemCreated : TIKWiaEventId::ItemDeleted);
    // Sent last as the end mark: the 2000 events before it alternate between deleted and created,
    // so the reader can't meet this code early.
    wia->EventSink().ImageEventCallback(TIKWiaEventId::ItemTreeUpdated);
  });
  while (!started) std::this_thread::yield();
  // Bounds the polling, so a lost final event fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  uint8_t seen = ikWiaEventNone;
  bool onlyKnown = true;
  // The end mark leaves the loop before the range check. The check relies on the none, created and
  // deleted codes being no greater than ikWiaItemDeleted.
  while ((seen = wia->LastEvent()) != ikWiaItemsTreeUpdated && std::chrono::steady_clock::now() < deadline)
    onlyKnown = onlyKnown && seen <= ikWiaItemDeleted;
  // Joined before the checks and before io goes out of scope, since the thread still uses wia and
  // the locals captured by reference.
  device.join();
  EXPECT_TRUE(onlyKnown);
  EXPECT_EQ(seen, ikWiaItemsTreeUpdated);
}

TEST_F(Acquisition, ProgressGoesToTheComponentAndStopsOnceAborting) {
  TImgKitIO io(nullptr);
  std::vector<int32_t> seen;
  io.OnProgress = [&](forms::TObject*, int32_t per) { seen.push_back(per); };
  TIKWia* wia = io.GetWia();
  EXPECT_TRUE(wia->ProgressCallback(30));
  io.Aborting = true;
  // Aborting doesn't silence the report: 60 still reaches OnProgress, and only the false result
  // tells the caller to stop.
  EXPECT_FALSE(wia->ProgressCallback(60));
  EXPECT_EQ(seen, (std::vector<int32_t>{30, 60}));
}

TEST_F(Acquisition, TheDeviceManagersEventsReachTheNotifyEventWithTheirCodes) {
  // A folder shown as a camera by libgphoto2's directory driver.
  std::string why;
  auto libraries = mg::still::SystemStillLibraries(&why);
  VORIX_NEED_TOOL(libraries && libraries->HasCameras(), "libgphoto2 (" + why + ")");
  testsupport::TempFolder folder{"vorix-wia"};
  const std::filesystem::path root = folder.Path();
  mg::still::StillImageOptions options;
  // With scanners and camera detection off, devices attached to the test machine can't add events;
  // the temporary folder is the one camera configured.
  options.scanners = false;
  options.detectCameras = false;
  options.folderCameras = {folder.Path()};
  options.watchIntervalMs = 0;
  auto manager = mg::still::StillImageDeviceManager::Create(libraries, options);
  ASSERT_TRUE(manager);
  manager->Rescan();
  // Must come before GetWia, which makes the acquisition object once. The lambda holds its own
  // shared pointer, so the manager stays alive until TearDown drops the source.
  SetWiaDeviceManagerSource([manager] { return manager; });

  // Held by pointer so that the component can be freed midway while the manager lives on.
  auto io = std::make_unique<TImgKitIO>(nullptr);
  TIKWia* wia = io->GetWia();
  EXPECT_TRUE(wia->HasDeviceManager());
  EXPECT_EQ(wia->RegisteredEvents(), 3);
  EXPECT_EQ(manager->RegistrationCount(), 3);
  int notifies = 0;
  wia->OnItemsTreeUpdated = [&](TIKWia* sender) {
    EXPECT_EQ(sender, wia);
    ++notifies;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    uint8_t code;
  };
  // The steps build on each other: the second removes the picture that the first one wrote.
  const Step steps[] = {
      {"a picture taken",
       [&] {
         // The temporary stream closes at the end of this statement, so the file is complete
         // before the manager looks for changes.
         std::ofstream(root / "IMG_0001.JPG") << "picture";
         manager->CheckCameraFiles();
       },
       ikWiaItemCreated},
      {"a picture deleted",
       [&] {
         std::filesystem::remove(root / "IMG_0001.JPG");
         manager->CheckCameraFiles();
       },
       ikWiaItemDeleted},
      {"a camera plugged in",
       [&] {
         mg::still::DispatchUsbDeviceEvent({"add", "/devices/pci0000:00/usb1/1-2", true, false});
         // The rescan has to finish before the count is read. A failed ASSERT here leaves only the
         // lambda, so the loop still runs its own checks.
         ASSERT_TRUE(manager->WaitForRescans(std::chrono::seconds(60)));
       },
       ikWiaItemsTreeUpdated},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Cleared for each step, so the check below demands exactly one notification per change, not a
    // running total.
    notifies = 0;
    s.change();
    EXPECT_EQ(notifies, 1);
    EXPECT_EQ(wia->LastEvent(), s.code);
  }
  // Freeing the component frees the object, which unregisters all three.
  io.reset();
  EXPECT_EQ(manager->RegistrationCount(), 0);
  notifies = 0;
  // A new picture would have notified before; now the count must stay 0. The wia pointer is
  // dangling from here on and must not be used.
  std::ofstream(root / "IMG_0002.JPG") << "picture";
  manager->CheckCameraFiles();
  EXPECT_EQ(notifies, 0);
}

class ScannerLog : public testing::TempFolderTest {
protected:
  // The base class goes first because the log path is built from its folder_. The log name is
  // global, so TearDown clears it before the folder goes, and later tests don't inherit it.
  void SetUp() override {
    TempFolderTest::SetUp();
    IKTwainLogFileName = folder_ + "twain.log";
  }
  void TearDown() override {
    IKTwainLogFileName.clear();
    TempFolderTest::TearDown();
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(IKTwainLogFileName));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // "<date> <time> : <message>"
  static std::string Message(const std::string& line) {
    // Only the first separator after the time is cut off. A line stamped 9:03:07 that ends in "
    // DestroyProxyWindow : destroyed" keeps its two leading spaces and its inner colon.
    static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2} \d{1,2}:\d{2}:\d{2} : (.*)$)");
    std::smatch m;
    return std::regex_match(line, m, stamped) ? m[1].str() : "<unstamped: " + line + ">";
  }
};

TEST_F(ScannerLog, AComponentThatNeverScannedLogsNothing) {
  { TImgKitIO io(nullptr); }
  EXPECT_FALSE(std::filesystem::exists(IKTwainLogFileName));
}

TEST_F(ScannerLog, EndingAConnectionDestroysTheProxyWindowAndUnloadsTheLibrary) {
  // Static, so the class is registered once per process; registering the same name again would
  // fail if the test were repeated.
  static const bool registered = [] {
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = win::DefWindowProcA;
    wc.lpszClassName = "VorixScannerProxy";
    return win::RegisterClassA(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  const win::HWND proxy =
      win::CreateWindowExA(0, "VorixScannerProxy", "", win::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(win::IsWindow(proxy));
  // Any real shared library will do. Its handle passes to the shared state below, so the test
  // doesn't close it itself.
  void* library = dlopen("libz.so.1", RTLD_NOW);
  ASSERT_NE(library, nullptr);
  {
    TImgKitIO io(nullptr);
    // A reference to the component's own state: the clean-up under test runs when io is destroyed
    // at the end of this block.
    TIKTwainShared& shared = io.TwainParams().TwainShared;
    shared.ProxyWindow = proxy;
    shared.SourceManagerState = 2;
    shared.LibraryHandle = library;
  }
  EXPECT_FALSE(win::IsWindow(proxy));
  std::vector<std::string> messages;
  for (const auto& line : Lines()) messages.push_back(Message(line));
  // The order is part of the check: the window is destroyed before the library is unloaded.
  EXPECT_EQ(messages, (std::vector<std::string>{"DestroyProxyWindow", "  DestroyProxyWindow : destroyed",
                                                "IKTW_UnloadSourceManager", "  IKTW_UnloadSourceManager : Unload OK"}));
}

TEST_F(ScannerLog, ALoadedStateWithoutALibraryIsKeptForLaterUse) {
  TIKTwainShared shared;
  shared.SourceManagerState = 2;
  IKTW_EndConnection(shared, nullptr);
  // The state drops from 2 to 1 even though there was no library handle to unload.
  EXPECT_EQ(shared.SourceManagerState, 1);
  std::vector<std::string> messages;
  for (const auto& line : Lines()) messages.push_back(Message(line));
  EXPECT_EQ(messages, (std::vector<std::string>{"IKTW_UnloadSourceManager",
                                                "  IKTW_UnloadSourceManager not Unloaded, for future uses"}));
  // Ended once, the state logs no more.
  IKTW_EndConnection(shared, nullptr);
  // The first call wrote two lines, so a total of three means the second call added just one.
  EXPECT_EQ(Lines().size(), 3u);
}

TEST(ScannerParams, ResetRestoresTheSettingsAndEmptiesTheLists) {
  for (bool multi : {false, true}) {
    // The multi flag isn't a setting that Reset clears: it must survive, and it also decides the
    // feeder and duplex defaults checked below.
    TIKTWainParams p(nullptr, multi);
    // These values differ from the expected defaults, so a field that Reset forgets shows up.
    p.AcquireCount = 9;
    p.SourceNames.push_back("Flatbed");
    p.XResolution.Add(300.0);
    p.PixelType.Add(2);
    p.Gamma = 1.0;
    p.VisibleDialog = true;
    p.AcquireFrame[3] = 7;
    p.Reset();
    EXPECT_EQ(p.AcquireCount, 1);
    EXPECT_TRUE(p.SourceNames.empty());
    EXPECT_EQ(p.XResolution.Count(), 0);
    EXPECT_EQ(p.PixelType.Count(), 0);
    EXPECT_DOUBLE_EQ(p.Gamma, 2.2);
    EXPECT_FALSE(p.VisibleDialog);
    EXPECT_EQ(p.AcquireFrame[3], 0);
    EXPECT_TRUE(p.ProgressIndicators);
    EXPECT_TRUE(p.BufferedTransfer);
    EXPECT_EQ(p.MultiImageOwner, multi);
    EXPECT_EQ(p.FeederEnabled, multi);
    EXPECT_EQ(p.DuplexEnabled, multi);
  }
}

TEST(PrintPreview, NewParamsHaveTheDefaultLayout) {
  TImgKitIO io(nullptr);
  // Read straight from a new component, with nothing set in between. Gamma starts at 1.0 here,
  // unlike the 2.2 of the scanner parameters.
  const TIOPrintPreviewParams& p = io.PrintPreviewParams();
  for (double margin : {p.MarginTop, p.MarginLeft, p.MarginRight, p.MarginBottom}) EXPECT_DOUBLE_EQ(margin, 1.0);
  EXPECT_EQ(p.Position, 4);
  EXPECT_EQ(p.Size, 1);
  EXPECT_DOUBLE_EQ(p.Width, -1.0);
  EXPECT_DOUBLE_EQ(p.Height, -1.0);
  EXPECT_DOUBLE_EQ(p.Gamma, 1.0);
}

}  // namespace
}  // namespace imaging
