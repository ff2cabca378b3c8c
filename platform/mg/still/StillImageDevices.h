#pragma once
// The still-image device manager: the scanners SANE lists and the cameras
// libgphoto2 finds, with three events for those who register: the device
// list changed (a scanner or camera came or went, as udev reports it), and
// an item was created on or deleted from a camera (its file list compared
// with the last one). The manager has a thread of its own: udev's events
// only ask it for a listing, which it makes there (a burst of events gives
// one), so the udev thread goes on with cameras and sound cards while
// SANE's backends probe. Events are raised on that thread, or on the
// owner's when it lists or compares by hand.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mg/still/StillLibraries.h"

namespace mg::udev {
class MonitorHold;
}

namespace mg::still {

enum class StillImageEvent { ItemTreeUpdated, ItemCreated, ItemDeleted };

struct StillImageDevice {
  std::string id;    // "sane:<device>" or "gphoto2:<port>"
  std::string name;  // vendor and model
  bool camera = false;
};

// A USB device coming or going, as udev tells it. The still-image device
// rules of SANE and libgphoto2 mark the devices their libraries can drive.
struct UsbDeviceEvent {
  std::string action;  // "add", "remove", ...
  std::string devpath;
  bool camera = false;   // ID_GPHOTO2 set
  bool scanner = false;  // libsane_matched set
};
// Reads an event from the device's udev properties; `property` answers a
// property's value or nullptr.
UsbDeviceEvent UsbEventFromProperties(const std::string& action, const std::string& devpath,
                                      const std::function<const char*(const char*)>& property);

struct StillImageOptions {
  bool scanners = true;       // SANE's device list
  bool detectCameras = true;  // libgphoto2's auto-detected cameras
  // Folders shown as cameras through libgphoto2's directory driver.
  std::vector<std::string> folderCameras;
  // How often the manager's thread compares the cameras' files, after a
  // first listing there; 0 leaves both to the owner (Rescan and
  // CheckCameraFiles), and the thread lists only when udev asks.
  int watchIntervalMs = 3000;
  // Holds the udev monitor while the manager lives (the one the capture
  // devices hold, or started for it), so scanners and cameras coming and
  // going are heard whether or not those run.
  bool hearUdev = true;
};

class StillImageDeviceManager {
public:
  using Handler = std::function<void(StillImageEvent)>;

  // nullptr without libraries.
  static std::shared_ptr<StillImageDeviceManager> Create(std::shared_ptr<StillLibraries> libraries,
                                                         StillImageOptions options);
  ~StillImageDeviceManager();
  StillImageDeviceManager(const StillImageDeviceManager&) = delete;
  StillImageDeviceManager& operator=(const StillImageDeviceManager&) = delete;

  // The devices found by the last listing.
  std::vector<StillImageDevice> Devices();
  // A handler for one event; the id unregisters it. Unregistering waits
  // for a call of the handler running on another thread.
  int32_t RegisterEventCallback(StillImageEvent event, Handler handler);
  void UnregisterEventCallback(int32_t id);
  int32_t RegistrationCount();

  // Lists the devices again and opens cameras new to the list; true when
  // the list changed.
  bool Rescan();
  // Compares each camera's files with the last listing and raises item
  // created and item deleted, one per file. A camera whose cheap signal
  // (CameraSession::ListingStamp) says its listing is unchanged is not
  // listed again.
  void CheckCameraFiles();
  // A scanner or camera came or went: the manager's thread makes the list
  // again and raises the item tree updated. Events that come while a
  // listing waits share it; those that come while one runs give one more.
  // Other devices change nothing. Returns at once.
  void UsbDeviceChanged(const UsbDeviceEvent& event);
  // Waits until the listings the events so far asked for have run and
  // raised their event; false when `within` passed first.
  bool WaitForRescans(std::chrono::milliseconds within);

private:
  struct Camera {
    StillImageDevice device;
    std::unique_ptr<CameraSession> session;
    std::vector<std::string> files;  // sorted, once listed
    bool listed = false;
    std::string stamp;  // the session's signal when `files` was listed
  };

  StillImageDeviceManager(std::shared_ptr<StillLibraries> libraries, StillImageOptions options);
  // Lists the camera's files into `camera` when its signal says they may
  // have changed; counts the names that came and went.
  static void ListCamera(Camera& camera, int& created, int& deleted);
  void Raise(StillImageEvent event, int count);
  void Work();

  const std::shared_ptr<StillLibraries> libraries_;
  const StillImageOptions options_;
  // Listing and comparing run one at a time.
  std::mutex work_;
  std::vector<StillImageDevice> scanners_;
  std::map<std::string, Camera> cameras_;
  std::mutex devicesLock_;
  std::vector<StillImageDevice> devices_;
  // Registrations; raising holds `raising_`, so unregistering waits for it.
  std::recursive_mutex raising_;
  std::mutex handlersLock_;
  std::map<int32_t, std::pair<StillImageEvent, std::shared_ptr<Handler>>> handlers_;
  int32_t nextId_ = 1;
  // The manager's thread and what it is asked: `asked_` counts the
  // events that want a listing, `served_` those whose listing is done.
  std::mutex lock_;
  std::condition_variable wanted_;
  std::condition_variable servedChanged_;
  bool stop_ = false;
  bool rescanWanted_ = false;
  uint64_t asked_ = 0;
  uint64_t served_ = 0;
  std::thread worker_;
  std::unique_ptr<udev::MonitorHold> udev_;
};

// Hands a USB event to every manager alive; the udev monitor calls it and
// tests replay recorded events through it.
void DispatchUsbDeviceEvent(const UsbDeviceEvent& event);

// The system's manager, made on the first call with the system's libraries
// and kept; nullptr with the reason when neither library is installed.
std::shared_ptr<StillImageDeviceManager> SystemStillImageDevices(std::string* why = nullptr);

}  // namespace mg::still
