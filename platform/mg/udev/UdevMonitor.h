#pragma once
// Watches udev for video and sound devices coming and going, on a thread
// of its own, and hands each event to DispatchHotplugEvent; USB devices go
// to the still-image device managers (DispatchUsbDeviceEvent). One monitor
// serves every user: the real capture devices and the still-image device
// managers each hold it, whichever comes first starts it, and it stops when
// the last hold goes, so no user deafens another.
#include <memory>

namespace mg::udev {

// One user's hold on the monitor; letting it go stops the monitor when no
// other hold is left.
class MonitorHold {
public:
  ~MonitorHold();
  MonitorHold(const MonitorHold&) = delete;
  MonitorHold& operator=(const MonitorHold&) = delete;

private:
  MonitorHold() = default;
  friend std::unique_ptr<MonitorHold> HoldMonitor();
};

// A hold on the monitor, started when none runs; nullptr when udev cannot
// be watched (no netlink socket, as in some containers): devices are then
// found at start and on each listing only.
std::unique_ptr<MonitorHold> HoldMonitor();
// Whether the monitor's thread runs now.
bool MonitorRunning();

}  // namespace mg::udev
