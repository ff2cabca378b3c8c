#pragma once
// TIKWia connects an input/output component to the still-image device
// manager (scanners through SANE, cameras through libgphoto2, their coming
// and going through udev) and reports the manager's item events. Without
// either library the object is made without a device manager and
// registers nothing. It acquires nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/core/ikdefs.h"

namespace mg::still {
class StillImageDeviceManager;
}

namespace imaging {

class TImgKitIO;
class TIKBitmap;
class TIKWia;

// Last device event codes.
enum : uint8_t {
  ikWiaEventNone = 0,
  ikWiaItemsTreeUpdated = 1,
  ikWiaItemCreated = 2,
  ikWiaItemDeleted = 3,
};

// The device manager's events, as it names them.
enum class TIKWiaEventId { ItemTreeUpdated, ItemCreated, ItemDeleted, Other };

// Receives the device manager's events for its owner.
class TWiaEventCallBack {
public:
  explicit TWiaEventCallBack(TIKWia* owner) : owner_(owner) {}
  // Always reports success, whatever the event.
  int32_t ImageEventCallback(TIKWiaEventId eventId);
  void ForgetOwner() { owner_ = nullptr; }

private:
  TIKWia* owner_;
};

// Where a new TIKWia finds its device manager: the system's unless
// replaced (tests give one of their own, or none). nullptr: no manager.
using TIKWiaDeviceManagerSource = std::function<std::shared_ptr<mg::still::StillImageDeviceManager>()>;
void SetWiaDeviceManagerSource(TIKWiaDeviceManagerSource source);

class TIKWia {
public:
  explicit TIKWia(TImgKitIO* owner);
  ~TIKWia();
  TIKWia(const TIKWia&) = delete;
  TIKWia& operator=(const TIKWia&) = delete;

  // Fired after every registered device event, with this object as sender.
  std::function<void(TIKWia* Sender)> OnItemsTreeUpdated;
  // Called for each acquired image; unused until acquisition exists.
  std::function<void(TIKBitmap* bitmap)> OnAcquireBitmap;
  // (percent) -> continue; set by the owner.
  std::function<bool(int32_t percent)> ProgressCallback;

  TImgKitIO* Owner() const { return owner_; }
  // True when a device manager was reached (SANE or libgphoto2 loaded).
  bool HasDeviceManager() const { return deviceManager_ != nullptr; }
  std::shared_ptr<mg::still::StillImageDeviceManager> DeviceManager() const { return deviceManager_; }
  // Registered event callbacks (none without a device manager).
  int32_t RegisteredEvents() const;
  int32_t DeviceCount() const { return static_cast<int32_t>(devices_.size()); }
  void ClearDevices();
  uint8_t LastEvent() const { return lastEvent_; }

  bool TakePicture = true;
  bool DeleteTakenPicture = false;
  String SaveTransferBufferAs;
  uint8_t TransferFormat = 0;
  int32_t DeviceIndex = 0;

  // The entry the device manager calls; tests call it in its place.
  TWiaEventCallBack& EventSink() { return *sink_; }

private:
  friend class TWiaEventCallBack;
  struct DeviceInfo {
    String Id, Name;
  };

  TImgKitIO* owner_;
  TIKBitmap* processing_ = nullptr;
  std::vector<std::unique_ptr<DeviceInfo>> devices_;
  std::shared_ptr<void> rootItem_;
  std::shared_ptr<mg::still::StillImageDeviceManager> deviceManager_;
  // One per registered event: the callback and the manager's id for it.
  struct Registration {
    std::shared_ptr<TWiaEventCallBack> callback;
    int32_t id = 0;
  };
  Registration registrations_[3];
  std::unique_ptr<TWiaEventCallBack> sink_;
  // Written on the device manager's thread, read on the owner's.
  std::atomic<uint8_t> lastEvent_{ikWiaEventNone};
};

}  // namespace imaging
