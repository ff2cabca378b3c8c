// The still-image device manager on real libraries without hardware:
// libgphoto2's directory driver shows a folder as a camera, whose files
// coming and going become items created and deleted; SANE's test backend
// gives the scanners; udev events in udevadm's form tell devices' arrival
// and removal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/mg/still/StillImageDevices.h"
#include "platform/mg/still/StillLibraries.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolCheck.h"

namespace {

using namespace mg::still;

// Counts each event as the manager raises it, on whichever thread.
struct EventCounts {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<StillImageEvent, int> seen;
  void Watch(StillImageDeviceManager& m) {
    for (StillImageEvent e :
         {StillImageEvent::ItemTreeUpdated, StillImageEvent::ItemCreated, StillImageEvent::ItemDeleted})
      m.RegisterEventCallback(e, [this](StillImageEvent got) {
        std::lock_guard lock(mutex);
        ++seen[got];
        changed.notify_all();
      });
  }
  std::map<StillImageEvent, int> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(seen, {});
  }
  // Waits for `count` events of the kind, up to a deadline.
  bool WaitFor(StillImageEvent e, int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen[e] >= count; });
  }
};

using Seen = std::map<StillImageEvent, int>;
constexpr StillImageEvent kTree = StillImageEvent::ItemTreeUpdated;
constexpr StillImageEvent kCreated = StillImageEvent::ItemCreated;
constexpr StillImageEvent kDeleted = StillImageEvent::ItemDeleted;

void PutCameraFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class StillImageDevices : public ::testing::Test {
protected:
  void SetUp() override {
    libraries = SystemStillLibraries(&why);
    VORIX_NEED_TOOL(libraries && libraries->HasCameras() && libraries->HasScanners(),
                    "SANE and libgphoto2 (" + why + ")");
  }
  // A manager of the folder camera alone, driven by hand.
  std::shared_ptr<StillImageDeviceManager> FolderCamera(int watchMs = 0) {
    StillImageOptions options;
    options.scanners = false;
    options.detectCameras = false;
    options.folderCameras = {camera.Path()};
    options.watchIntervalMs = watchMs;
    return StillImageDeviceManager::Create(libraries, options);
  }
  std::string why;
  std::shared_ptr<StillLibraries> libraries;
  testsupport::TempFolder camera{"vorix-camera"};
};

TEST_F(StillImageDevices, AFolderCamerasFilesComingAndGoingAreItemsCreatedAndDeleted) {
  const std::filesystem::path root = camera.Path();
  PutCameraFile(root / "IMG_0001.JPG", "first");
  auto manager = FolderCamera();
  ASSERT_TRUE(manager);
  EventCounts events;
  events.Watch(*manager);
  EXPECT_EQ(manager->RegistrationCount(), 3);
  EXPECT_TRUE(manager->Rescan());
  const auto devices = manager->Devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, "gphoto2:disk:" + camera.Path());
  EXPECT_TRUE(devices[0].camera);
  // What the camera held when it was found is no news: the first change
  // is one file, not two.

  struct Step {
    const char* what;
    std::function<void()> change;
    Seen expect;
  };
  const Step steps[] = {
      {"a file added", [&] { PutCameraFile(root / "IMG_0002.JPG", "second"); }, Seen{{kCreated, 1}}},
      {"two in a new folder",
       [&] {
         std::filesystem::create_directory(root / "DCIM");
         PutCameraFile(root / "DCIM" / "a.jpg", "a");
         PutCameraFile(root / "DCIM" / "b.jpg", "b");
       },
       Seen{{kCreated, 2}}},
      {"nothing changed", [] {}, Seen{}},
      {"one removed, one added",
       [&] {
         std::filesystem::remove(root / "IMG_0001.JPG");
         PutCameraFile(root / "IMG_0003.JPG", "third");
       },
       Seen{{kCreated, 1}, {kDeleted, 1}}},
      {"a folder removed", [&] { std::filesystem::remove_all(root / "DCIM"); }, Seen{{kDeleted, 2}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    manager->CheckCameraFiles();
    EXPECT_EQ(events.Take(), s.expect);
  }
  // Unregistered handlers hear nothing more.
  for (int32_t id = 1; id <= 3; ++id) manager->UnregisterEventCallback(id);
  EXPECT_EQ(manager->RegistrationCount(), 0);
  PutCameraFile(root / "IMG_0004.JPG", "fourth");
  manager->CheckCameraFiles();
  EXPECT_EQ(events.Take(), Seen{});
}

TEST_F(StillImageDevices, TheWatchingThreadNoticesANewFileByItself) {
  PutCameraFile(std::filesystem::path(camera.Path()) / "old.jpg", "old");
  auto manager = FolderCamera(20);
  EventCounts events;
  events.Watch(*manager);
  // The thread's first listing has happened once the device is listed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (manager->Devices().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(manager->Devices().size(), 1u);
  PutCameraFile(std::filesystem::path(camera.Path()) / "new.jpg", "new");
  EXPECT_TRUE(events.WaitFor(kCreated, 1));
  manager.reset();  // stops and joins the thread
  EXPECT_EQ(events.Take()[kDeleted], 0);
}

// Each event of the udevadm listing, its properties by name.
std::vector<std::map<std::string, std::string>> RecordedUdevEvents() {
  std::ifstream in(std::string(VORIX_SOURCE_DIR) + "/platform/mg/tests/data/udev/still-image-events.txt");
  std::vector<std::map<std::string, std::string>> events;
  std::map<std::string, std::string> current;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') {
      if (!current.empty()) events.push_back(std::exchange(current, {}));
      continue;
    }
    const size_t eq = line.find('=');
    if (line.rfind("UDEV ", 0) == 0 || eq == std::string::npos) continue;
    current[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (!current.empty()) events.push_back(current);
  return events;
}

TEST_F(StillImageDevices, UdevArrivalAndRemovalOfScannersAndCamerasUpdateTheTree) {
  auto manager = FolderCamera();
  EventCounts events;
  events.Watch(*manager);
  const auto recorded = RecordedUdevEvents();
  ASSERT_EQ(recorded.size(), 6u);
  // camera added, scanner added, hub added, camera bound, camera removed,
  // scanner removed.
  const int expected[] = {1, 1, 0, 0, 1, 1};
  const bool cameras[] = {true, false, false, true, true, false};
  for (size_t i = 0; i < recorded.size(); ++i) {
    const auto& p = recorded[i];
    SCOPED_TRACE(p.at("SEQNUM"));
    const UsbDeviceEvent e = UsbEventFromProperties(p.at("ACTION"), p.at("DEVPATH"), [&p](const char* key) {
      const auto it = p.find(key);
      return it == p.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(e.camera, cameras[i]);
    DispatchUsbDeviceEvent(e);
    ASSERT_TRUE(manager->WaitForRescans(std::chrono::seconds(60)));
    EXPECT_EQ(events.Take(), (expected[i] ? Seen{{kTree, 1}} : Seen{}));
  }
  // Every manager alive hears an event; one that is gone does not.
  auto second = FolderCamera();
  EventCounts more;
  more.Watch(*second);
  manager.reset();
  DispatchUsbDeviceEvent({"add", "/devices/x", true, false});
  ASSERT_TRUE(second->WaitForRescans(std::chrono::seconds(60)));
  EXPECT_EQ(more.Take(), (Seen{{kTree, 1}}));
  EXPECT_EQ(events.Take(), Seen{});
}

TEST_F(StillImageDevices, ScannersAreSanesDevicesAndCamerasComeFromLibgphoto2) {
  // SANE's backends as the process configures them: its test backend only.
  testsupport::TempFolder config{"vorix-sane"};
  PutCameraFile(std::filesystem::path(config.Path()) / "dll.conf", "test\n");
  const char* old = std::getenv("SANE_CONFIG_DIR");
  const std::string saved = old ? old : "";
  ::setenv("SANE_CONFIG_DIR", config.Path().c_str(), 1);
  StillImageOptions options;
  options.detectCameras = false;
  options.folderCameras = {camera.Path()};
  options.watchIntervalMs = 0;
  auto manager = StillImageDeviceManager::Create(libraries, options);
  manager->Rescan();
  if (old)
    ::setenv("SANE_CONFIG_DIR", saved.c_str(), 1);
  else
    ::unsetenv("SANE_CONFIG_DIR");
  std::vector<std::string> ids;
  for (const StillImageDevice& d : manager->Devices()) ids.push_back(d.id + (d.camera ? " camera" : " scanner"));
  EXPECT_EQ(ids, (std::vector<std::string>{"sane:test:0 scanner", "sane:test:1 scanner",
                                           "gphoto2:disk:" + camera.Path() + " camera"}));
  // Listing again finds the same: no change to report.
  ::setenv("SANE_CONFIG_DIR", config.Path().c_str(), 1);
  EXPECT_FALSE(manager->Rescan());
  if (old)
    ::setenv("SANE_CONFIG_DIR", saved.c_str(), 1);
  else
    ::unsetenv("SANE_CONFIG_DIR");
}

// A camera that answers each listing from a rule, counting the listings.
// Past a budget it answers no more, so a walk that would not end fails the
// checks instead of running for hours.
struct AnsweringCamera {
  using Rule = std::function<bool(const std::string& folder, bool folders, std::vector<std::string>& names)>;
  static constexpr int64_t kBudget = 2000000;
  Rule rule;
  int64_t listings = 0;
  CameraFolderLister Lister() {
    return [this](const std::string& folder, bool folders, std::vector<std::string>& names) {
      return ++listings <= kBudget && rule(folder, folders, names);
    };
  }
};

std::vector<std::string> Names(const char* prefix, size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

TEST(StillCameraFiles, AWalkOfWhatACameraAnswersEndsAndEntersOnlyFoldersOfItsOwn) {
  const std::string deepest = [] {
    std::string path;
    for (int i = 0; i < kMaxCameraFolderDepth; ++i) path += "/d";
    return path + "/f.jpg";
  }();
  struct Case {
    const char* what;
    AnsweringCamera::Rule rule;
    bool answered;
    // What the walk must find (size, then some of the files), and at most
    // how many listings it may take.
    size_t files;
    std::vector<std::string> some;
    int64_t listings;
  } cases[] = {
      {"every folder holds the same three folders",
       [](const std::string&, bool folders, std::vector<std::string>& names) {
         names = folders ? std::vector<std::string>{"A", "B", "C"} : std::vector<std::string>{"f.jpg"};
         return true;
       },
       true,
       kMaxCameraFolders,
       {"/f.jpg", "/A/f.jpg", "/A/A/f.jpg"},
       2 * static_cast<int64_t>(kMaxCameraFolders)},
      {"names that would climb or repeat the path",
       [](const std::string& folder, bool folders, std::vector<std::string>& names) {
         if (folder == "/")
           names = folders ? std::vector<std::string>{".", "..", "", "a/b", "/", "sub"} : std::vector<std::string>{"f"};
         else if (folder == "/sub")
           names = folders ? std::vector<std::string>{"."} : std::vector<std::string>{"x"};
         else
           return false;
         return true;
       },
       true,
       2,
       {"/f", "/sub/x"},
       4},
      {"a folder named twice",
       [](const std::string& folder, bool folders, std::vector<std::string>& names) {
         if (folder == "/" && folders) names = {"a", "b", "a"};
         if (folder == "/a" && !folders) names = {"f"};
         return true;
       },
       true,
       1,
       {"/a/f"},
       6},
      {"a chain of folders deeper than a camera's",
       [](const std::string&, bool folders, std::vector<std::string>& names) {
         names = {folders ? "d" : "f.jpg"};
         return true;
       },
       true,
       static_cast<size_t>(kMaxCameraFolderDepth) + 1,
       {"/f.jpg", deepest},
       2 * kMaxCameraFolderDepth + 1},
      {"more files than a camera holds, in many folders",
       [](const std::string& folder, bool folders, std::vector<std::string>& names) {
         if (folders)
           names = Names("folder", 4);
         else if (folder == "/" || folder == "/folder0")
           names = Names("IMG_", 150000);
         return true;
       },
       true,
       kMaxCameraFiles,
       {"/IMG_0", "/folder0/IMG_49999"},
       4},
      {"a folder that does not answer",
       [](const std::string& folder, bool folders, std::vector<std::string>& names) {
         if (folder == "/") names = folders ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"f"};
         return folder != "/b";
       },
       false,
       0,
       {},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnsweringCamera camera{c.rule};
    std::vector<std::string> files;
    EXPECT_EQ(ListCameraFiles(camera.Lister(), files), c.answered);
    EXPECT_LE(camera.listings, c.listings);
    if (!c.answered) continue;
    EXPECT_EQ(files.size(), c.files);
    for (const std::string& f : c.some) EXPECT_NE(std::find(files.begin(), files.end(), f), files.end()) << f;
  }
}

// A camera of many files, simulated: its folders answer from memory and
// count every name they hand out, which is what a check walks; its signal
// is a change count, as a camera's storage figures would be, or none.
struct SimulatedCamera {
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> files;  // by folder
  int64_t changes = 0;
  bool signals = true;
  int64_t walked = 0;  // names handed out
  int64_t Walked() {
    std::lock_guard lock(mutex);
    return std::exchange(walked, 0);
  }
  void Add(const std::string& folder, const std::string& name) {
    std::lock_guard lock(mutex);
    files[folder].push_back(name);
    ++changes;
  }
};

class SimulatedSession final : public CameraSession {
public:
  explicit SimulatedSession(SimulatedCamera& camera) : camera_(camera) {}
  bool ListFiles(std::vector<std::string>& files) override {
    return ListCameraFiles(
        [this](const std::string& folder, bool folders, std::vector<std::string>& names) {
          std::lock_guard lock(camera_.mutex);
          if (folders) {
            for (const auto& [f, list] : camera_.files)
              if (f != folder && f.rfind(folder == "/" ? folder : folder + "/", 0) == 0 &&
                  f.find('/', folder == "/" ? 1 : folder.size() + 1) == std::string::npos)
                names.push_back(f.substr(f.rfind('/') + 1));
          } else if (auto it = camera_.files.find(folder); it != camera_.files.end()) {
            names = it->second;
          }
          camera_.walked += static_cast<int64_t>(names.size());
          return true;
        },
        files);
  }
  std::string ListingStamp() override {
    std::lock_guard lock(camera_.mutex);
    return camera_.signals ? "changes " + std::to_string(camera_.changes) : std::string();
  }

private:
  SimulatedCamera& camera_;
};

class SimulatedCameraLibraries final : public StillLibraries {
public:
  explicit SimulatedCameraLibraries(SimulatedCamera& camera) : camera_(camera) {}
  bool HasScanners() const override { return false; }
  bool HasCameras() const override { return true; }
  std::vector<ScannerInfo> ListScanners() override { return {}; }
  std::vector<CameraInfo> DetectCameras() override { return {{"Camera", "usb:001,004"}}; }
  std::unique_ptr<CameraSession> OpenCamera(const CameraInfo&) override {
    return std::make_unique<SimulatedSession>(camera_);
  }

private:
  SimulatedCamera& camera_;
};

TEST(StillCameraChecks, AnUnchangedListingIsNotWalkedAgainAndAChangedOneOnce) {
  constexpr int64_t kFiles = 50000;
  SimulatedCamera camera;
  camera.files["/"] = {};
  camera.files["/DCIM"] = {};
  for (int64_t i = 0; i < kFiles; ++i) camera.files["/DCIM/100CANON"].push_back("IMG_" + std::to_string(i) + ".JPG");
  StillImageOptions options;
  options.scanners = false;
  options.watchIntervalMs = 0;
  options.hearUdev = false;
  auto manager = StillImageDeviceManager::Create(std::make_shared<SimulatedCameraLibraries>(camera), options);
  EventCounts events;
  events.Watch(*manager);
  manager->Rescan();
  EXPECT_EQ(camera.Walked(), kFiles + 2);  // the files, and the folders' names

  struct Step {
    const char* what;
    std::function<void()> change;
    int64_t walked;
    Seen expect;
  };
  const Step steps[] = {
      {"unchanged", [] {}, 0, Seen{}},
      {"unchanged again", [] {}, 0, Seen{}},
      {"a picture taken", [&] { camera.Add("/DCIM/100CANON", "IMG_NEW.JPG"); }, kFiles + 3, Seen{{kCreated, 1}}},
      {"unchanged after it", [] {}, 0, Seen{}},
      {"a camera with no signal is walked each time, once through",
       [&] {
         std::lock_guard lock(camera.mutex);
         camera.signals = false;
       },
       kFiles + 3, Seen{}},
      {"and finds its changes", [&] { camera.Add("/DCIM", "IMG_TOP.JPG"); }, kFiles + 4, Seen{{kCreated, 1}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    manager->CheckCameraFiles();
    EXPECT_EQ(camera.Walked(), s.walked);
    EXPECT_EQ(events.Take(), s.expect);
  }
}

// Sets a folder's modification time `ago` seconds back, as if it had been
// still since (0: changed just now).
void AgeFolder(const std::filesystem::path& folder, int ago) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= ago;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0) << folder;
}

TEST_F(StillImageDevices, AFolderCamerasSignalFollowsTheFoldersItWalked) {
  const std::filesystem::path root = camera.Path();
  std::filesystem::create_directory(root / "DCIM");
  PutCameraFile(root / "DCIM" / "a.jpg", "a");
  auto session = libraries->OpenCamera({"Directory Browse", "disk:" + camera.Path()});
  ASSERT_TRUE(session);
  std::vector<std::string> files;
  ASSERT_TRUE(session->ListFiles(files));
  EXPECT_EQ(files, std::vector<std::string>{"/DCIM/a.jpg"});
  // Folders just changed may change again unseen in their times: no signal.
  // Opening the camera may take seconds on a busy machine, so the folders
  // are changed again now rather than when they were made.
  AgeFolder(root, 0);
  AgeFolder(root / "DCIM", 0);
  EXPECT_EQ(session->ListingStamp(), "");
  AgeFolder(root, 3600);
  AgeFolder(root / "DCIM", 3600);
  const std::string still = session->ListingStamp();
  EXPECT_NE(still, "");
  EXPECT_EQ(session->ListingStamp(), still);

  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a file added in a folder below", [&] { PutCameraFile(root / "DCIM" / "b.jpg", "b"); }},
      {"a file removed", [&] { std::filesystem::remove(root / "DCIM" / "a.jpg"); }},
      {"a folder added at the top", [&] { std::filesystem::create_directory(root / "MISC"); }},
      {"a file renamed", [&] { std::filesystem::rename(root / "DCIM" / "b.jpg", root / "DCIM" / "c.jpg"); }},
  };
  std::string before = still;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(session->ListingStamp(), "");
    // Still again, an hour later: another signal than before the change,
    // even though the times were set back to the same distance.
    AgeFolder(root, 3600);
    AgeFolder(root / "DCIM", 3600);
    const std::string after = session->ListingStamp();
    EXPECT_NE(after, "");
    EXPECT_NE(after, before);
    before = after;
  }
  // A folder the last listing walked is gone: no signal.
  std::filesystem::remove_all(root / "DCIM");
  AgeFolder(root, 3600);
  EXPECT_EQ(session->ListingStamp(), "");
}

TEST(StillImageLibraries, MissingLibrariesGiveNoManagerAndSayWhy) {
  std::string why;
  StillLibraryNames names;
  names.sane = "libsane-not-here.so.1";
  names.gphoto2 = "libgphoto2-not-here.so.6";
  EXPECT_EQ(LoadStillLibraries(names, &why), nullptr);
  EXPECT_NE(why.find("libsane-not-here.so.1"), std::string::npos) << why;
  EXPECT_NE(why.find("libgphoto2-not-here.so.6"), std::string::npos) << why;
  EXPECT_EQ(StillImageDeviceManager::Create(nullptr, {}), nullptr);
  // One library is enough: cameras without scanners.
  names.gphoto2 = StillLibraryNames{}.gphoto2;
  auto cameras = LoadStillLibraries(names, &why);
  if (cameras) {
    EXPECT_TRUE(cameras->HasCameras());
    EXPECT_FALSE(cameras->HasScanners());
    EXPECT_TRUE(cameras->ListScanners().empty());
  }
}

}  // namespace
