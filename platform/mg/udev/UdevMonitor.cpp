#include "platform/mg/udev/UdevMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "platform/mg/RealDevices.h"
#include "platform/mg/still/StillImageDevices.h"

namespace mg::udev {

namespace {

struct Monitor {
  std::mutex mutex;
  int holds = 0;
  std::thread thread;
  int wake = -1;  // an eventfd that ends the thread's wait
};

// Never destroyed: a hold let go while the process exits (the system's
// still-image manager is a static) still finds it.
Monitor& TheMonitor() {
  static Monitor* m = new Monitor;
  return *m;
}

void Deliver(udev_device* d) {
  if (const char* s = udev_device_get_subsystem(d); s && std::strcmp(s, "usb") == 0) {
    // Scanners and cameras: their libraries' udev rules mark them. The
    // managers only take note here; they list the devices on threads of
    // their own, so this thread goes on with the cameras and sound cards.
    const char* a = udev_device_get_action(d);
    const char* p = udev_device_get_devpath(d);
    const still::UsbDeviceEvent e = still::UsbEventFromProperties(
        a ? a : "", p ? p : "", [d](const char* key) { return udev_device_get_property_value(d, key); });
    udev_device_unref(d);
    still::DispatchUsbDeviceEvent(e);
    return;
  }
  HotplugEvent e;
  if (const char* a = udev_device_get_action(d)) e.action = a;
  if (const char* s = udev_device_get_subsystem(d)) e.subsystem = s;
  if (const char* n = udev_device_get_devnode(d)) e.devnode = n;
  udev_device_unref(d);
  // Nodes without a device file (a card's parent) say nothing we use.
  if (!e.devnode.empty()) DispatchHotplugEvent(e);
}

// The thread owns what it watches with and closes it when it ends: it may
// be let go without a join (below).
void Run(struct udev* u, udev_monitor* mon, int wake) {
  const int fd = udev_monitor_get_fd(mon);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      // Taken, so the stopper's write is seen to come before the close.
      uint64_t ending = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake, &ending, sizeof ending);
      break;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    if (udev_device* d = udev_monitor_receive_device(mon)) Deliver(d);
  }
  ::close(wake);
  udev_monitor_unref(mon);
  udev_unref(u);
}

bool Start(Monitor& m) {
  struct udev* u = udev_new();
  if (!u) return false;
  udev_monitor* mon = udev_monitor_new_from_netlink(u, "udev");
  if (!mon || udev_monitor_filter_add_match_subsystem_devtype(mon, "video4linux", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(mon, "sound", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(mon, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(mon) < 0) {
    if (mon) udev_monitor_unref(mon);
    udev_unref(u);
    return false;
  }
  m.wake = ::eventfd(0, EFD_CLOEXEC);
  if (m.wake < 0) {
    udev_monitor_unref(mon);
    udev_unref(u);
    return false;
  }
  m.thread = std::thread(Run, u, mon, m.wake);
  // Named before anyone can look for it.
  pthread_setname_np(m.thread.native_handle(), "vorix-udev");
  return true;
}

// Wakes the thread to end; the caller joins what this answers outside the
// lock, so an event being delivered meanwhile may still take a hold.
std::thread Stop(Monitor& m) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(m.wake, &one, sizeof one);
  m.wake = -1;
  return std::move(m.thread);
}

}  // namespace

MonitorHold::~MonitorHold() {
  Monitor& m = TheMonitor();
  std::thread ending;
  {
    std::lock_guard lock(m.mutex);
    if (--m.holds == 0) ending = Stop(m);
  }
  if (!ending.joinable()) return;
  // The last hold may go on the monitor's own thread (let go by what an
  // event it delivers calls): that thread ends by itself once the event is
  // delivered.
  if (ending.get_id() == std::this_thread::get_id())
    ending.detach();
  else
    ending.join();
}

std::unique_ptr<MonitorHold> HoldMonitor() {
  Monitor& m = TheMonitor();
  std::lock_guard lock(m.mutex);
  if (m.holds == 0 && !Start(m)) return nullptr;
  ++m.holds;
  return std::unique_ptr<MonitorHold>(new MonitorHold);
}

bool MonitorRunning() {
  Monitor& m = TheMonitor();
  std::lock_guard lock(m.mutex);
  return m.thread.joinable();
}

}  // namespace mg::udev
