#include "platform/mg/still/StillImageDevices.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/mg/udev/UdevMonitor.h"

namespace mg::still {

namespace {

// Every manager alive, for the udev events. A manager takes itself off
// before it goes, so the udev thread never holds one: it would otherwise
// be the last owner now and then, and wait for the manager's listing to
// end before going on with the next event.
struct ManagerList {
  std::mutex mutex;
  std::vector<StillImageDeviceManager*> managers;
};

// Never destroyed: the system's manager, a static, goes at exit after it.
ManagerList& Managers() {
  static ManagerList* list = new ManagerList;
  return *list;
}

bool PropertySet(const char* value, const char* yes) { return value && std::strcmp(value, yes) == 0; }

// A listing as the manager keeps it: sorted, each name once.
void SortListing(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

// Names in `now` and not in `before` (created), and the reverse (deleted),
// in one pass over both sorted listings.
void CountChanges(const std::vector<std::string>& before, const std::vector<std::string>& now, int& created,
                  int& deleted) {
  auto b = before.begin(), n = now.begin();
  while (b != before.end() || n != now.end()) {
    if (n == now.end() || (b != before.end() && *b < *n)) {
      ++deleted;
      ++b;
    } else if (b == before.end() || *n < *b) {
      ++created;
      ++n;
    } else {
      ++b;
      ++n;
    }
  }
}

}  // namespace

UsbDeviceEvent UsbEventFromProperties(const std::string& action, const std::string& devpath,
                                      const std::function<const char*(const char*)>& property) {
  UsbDeviceEvent e;
  e.action = action;
  e.devpath = devpath;
  e.camera = PropertySet(property("ID_GPHOTO2"), "1");
  e.scanner = PropertySet(property("libsane_matched"), "yes");
  return e;
}

StillImageDeviceManager::StillImageDeviceManager(std::shared_ptr<StillLibraries> libraries, StillImageOptions options)
    : libraries_(std::move(libraries)), options_(std::move(options)) {}

std::shared_ptr<StillImageDeviceManager> StillImageDeviceManager::Create(std::shared_ptr<StillLibraries> libraries,
                                                                         StillImageOptions options) {
  if (!libraries) return nullptr;
  std::shared_ptr<StillImageDeviceManager> m(new StillImageDeviceManager(std::move(libraries), std::move(options)));
  {
    ManagerList& list = Managers();
    std::lock_guard lock(list.mutex);
    list.managers.push_back(m.get());
  }
  m->worker_ = std::thread([raw = m.get()] { raw->Work(); });
  // Without udev the devices are still listed at start and by the owner.
  if (m->options_.hearUdev) m->udev_ = udev::HoldMonitor();
  return m;
}

StillImageDeviceManager::~StillImageDeviceManager() {
  {
    ManagerList& list = Managers();
    std::lock_guard lock(list.mutex);
    std::erase(list.managers, this);
  }
  udev_.reset();
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  wanted_.notify_all();
  servedChanged_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void StillImageDeviceManager::Work() {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(options_.watchIntervalMs);
  // The first listing runs here, not in the caller: SANE's backends may
  // probe the network for a while.
  if (interval.count() > 0) Rescan();
  auto nextCheck = Clock::now() + interval;
  std::unique_lock lock(lock_);
  while (!stop_) {
    if (rescanWanted_) {
      // Every event asked for so far is served by this listing; one that
      // comes while it runs asks for the next.
      rescanWanted_ = false;
      const uint64_t serving = asked_;
      lock.unlock();
      Rescan();
      // Raised even when the libraries do not list the change yet (a
      // scanner still starting): the device came or went all the same.
      Raise(StillImageEvent::ItemTreeUpdated, 1);
      lock.lock();
      served_ = serving;
      servedChanged_.notify_all();
      continue;
    }
    const auto wakeful = [this] { return stop_ || rescanWanted_; };
    if (interval.count() <= 0) {
      wanted_.wait(lock, wakeful);
      continue;
    }
    if (wanted_.wait_until(lock, nextCheck, wakeful)) continue;
    lock.unlock();
    CheckCameraFiles();
    lock.lock();
    nextCheck = Clock::now() + interval;
  }
}

std::vector<StillImageDevice> StillImageDeviceManager::Devices() {
  std::lock_guard lock(devicesLock_);
  return devices_;
}

bool StillImageDeviceManager::Rescan() {
  std::lock_guard work(work_);
  std::vector<StillImageDevice> scanners;
  if (options_.scanners && libraries_->HasScanners()) {
    for (const ScannerInfo& s : libraries_->ListScanners())
      scanners.push_back({"sane:" + s.name, s.vendor.empty() ? s.model : s.vendor + " " + s.model, false});
  }
  std::vector<CameraInfo> found;
  if (libraries_->HasCameras()) {
    if (options_.detectCameras) found = libraries_->DetectCameras();
    for (const std::string& folder : options_.folderCameras) found.push_back({"Directory Browse", "disk:" + folder});
  }
  std::map<std::string, Camera> cameras;
  for (const CameraInfo& c : found) {
    const std::string id = "gphoto2:" + c.port;
    if (cameras.count(id)) continue;
    if (auto old = cameras_.find(id); old != cameras_.end()) {
      cameras.emplace(id, std::move(old->second));
      continue;
    }
    Camera& camera = cameras[id];
    camera.device = {id, c.model, true};
    camera.session = libraries_->OpenCamera(c);
    // What the camera holds when it arrives is no news: only later
    // changes become items created or deleted.
    int created = 0, deleted = 0;
    ListCamera(camera, created, deleted);
  }
  cameras_ = std::move(cameras);
  scanners_ = std::move(scanners);
  std::vector<StillImageDevice> devices = scanners_;
  for (const auto& [id, camera] : cameras_) devices.push_back(camera.device);
  std::lock_guard lock(devicesLock_);
  const auto key = [](const StillImageDevice& d) { return d.id; };
  std::vector<std::string> before, after;
  std::transform(devices_.begin(), devices_.end(), std::back_inserter(before), key);
  std::transform(devices.begin(), devices.end(), std::back_inserter(after), key);
  devices_ = std::move(devices);
  return before != after;
}

void StillImageDeviceManager::ListCamera(Camera& camera, int& created, int& deleted) {
  if (!camera.session) return;
  // The signal is read before the listing, so a change made while the
  // listing runs shows as a new signal next time.
  std::string stamp = camera.session->ListingStamp();
  if (camera.listed && !stamp.empty() && stamp == camera.stamp) return;
  std::vector<std::string> now;
  if (!camera.session->ListFiles(now)) {
    camera.stamp.clear();
    return;
  }
  SortListing(now);
  if (camera.listed) CountChanges(camera.files, now, created, deleted);
  camera.files = std::move(now);
  camera.listed = true;
  camera.stamp = std::move(stamp);
}

void StillImageDeviceManager::CheckCameraFiles() {
  int created = 0, deleted = 0;
  {
    std::lock_guard work(work_);
    for (auto& [id, camera] : cameras_) ListCamera(camera, created, deleted);
  }
  // Raised outside the work lock: a handler may ask for the devices.
  Raise(StillImageEvent::ItemCreated, created);
  Raise(StillImageEvent::ItemDeleted, deleted);
}

void StillImageDeviceManager::UsbDeviceChanged(const UsbDeviceEvent& event) {
  if (!event.camera && !event.scanner) return;
  if (event.action != "add" && event.action != "remove") return;
  {
    std::lock_guard lock(lock_);
    rescanWanted_ = true;
    ++asked_;
  }
  wanted_.notify_one();
}

bool StillImageDeviceManager::WaitForRescans(std::chrono::milliseconds within) {
  std::unique_lock lock(lock_);
  const uint64_t target = asked_;
  return servedChanged_.wait_for(lock, within, [&] { return stop_ || served_ >= target; });
}

int32_t StillImageDeviceManager::RegisterEventCallback(StillImageEvent event, Handler handler) {
  std::lock_guard lock(handlersLock_);
  const int32_t id = nextId_++;
  handlers_[id] = {event, std::make_shared<Handler>(std::move(handler))};
  return id;
}

void StillImageDeviceManager::UnregisterEventCallback(int32_t id) {
  std::lock_guard raising(raising_);
  std::lock_guard lock(handlersLock_);
  handlers_.erase(id);
}

int32_t StillImageDeviceManager::RegistrationCount() {
  std::lock_guard lock(handlersLock_);
  return static_cast<int32_t>(handlers_.size());
}

void StillImageDeviceManager::Raise(StillImageEvent event, int count) {
  if (count <= 0) return;
  std::lock_guard raising(raising_);
  for (int i = 0; i < count; ++i) {
    std::vector<std::pair<int32_t, std::shared_ptr<Handler>>> calls;
    {
      std::lock_guard lock(handlersLock_);
      for (const auto& [id, h] : handlers_)
        if (h.first == event) calls.emplace_back(id, h.second);
    }
    for (const auto& [id, handler] : calls) {
      // A handler unregistered by an earlier one in this round is not called.
      {
        std::lock_guard lock(handlersLock_);
        if (!handlers_.count(id)) continue;
      }
      try {
        (*handler)(event);
      } catch (...) {
        // The thread that noticed the change goes on whatever a handler does.
      }
    }
  }
}

void DispatchUsbDeviceEvent(const UsbDeviceEvent& event) {
  // Under the list's lock: a manager only takes note, and none goes meanwhile.
  ManagerList& list = Managers();
  std::lock_guard lock(list.mutex);
  for (StillImageDeviceManager* m : list.managers) m->UsbDeviceChanged(event);
}

std::shared_ptr<StillImageDeviceManager> SystemStillImageDevices(std::string* why) {
  static std::mutex m;
  static std::shared_ptr<StillImageDeviceManager> manager;
  std::lock_guard lock(m);
  if (!manager)
    manager = StillImageDeviceManager::Create(SystemStillLibraries(why), StillImageOptions{});
  else if (why)
    why->clear();
  return manager;
}

}  // namespace mg::still
