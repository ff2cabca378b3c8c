#pragma once
// udev's events made as the udev daemon makes them: the "libudev" netlink
// message broadcast to the monitors' group, which libudev in the monitor
// reads as it reads a device plugged in. Root may send to that group (the
// receiving end trusts nothing else); a network namespace of the test's own
// keeps these events from every other process's monitor, and theirs from
// the test.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace udevtest {

// The hash libudev's socket filters match the subsystem and device type by.
inline uint32_t UdevHash(const std::string& text) {
  const uint32_t m = 0x5bd1e995;
  uint32_t h = static_cast<uint32_t>(text.size());
  const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data());
  size_t len = text.size();
  for (; len >= 4; data += 4, len -= 4) {
    uint32_t k;
    std::memcpy(&k, data, 4);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h = (h * m) ^ k;
  }
  switch (len) {
    case 3: h ^= static_cast<uint32_t>(data[2]) << 16; [[fallthrough]];
    case 2: h ^= static_cast<uint32_t>(data[1]) << 8; [[fallthrough]];
    case 1: h ^= data[0]; h *= m;
  }
  h ^= h >> 13;
  h *= m;
  return h ^ (h >> 15);
}

class UdevEventSender {
public:
  UdevEventSender() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl me{};
    me.nl_family = AF_NETLINK;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~UdevEventSender() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdevEventSender(const UdevEventSender&) = delete;
  UdevEventSender& operator=(const UdevEventSender&) = delete;

  // ACTION, DEVPATH and SUBSYSTEM at least; SEQNUM is added. False when
  // the system refuses the broadcast (not root).
  bool Send(std::map<std::string, std::string> properties) {
    if (fd_ < 0) return false;
    properties["SEQNUM"] = std::to_string(++seqnum_);
    std::string text;
    for (const auto& [key, value] : properties) text += key + "=" + value + '\0';
    struct Header {
      char prefix[8];
      uint32_t magic, headerSize, propertiesOffset, propertiesLength, subsystemHash, devtypeHash, tagsHigh, tagsLow;
    } header{};
    std::memcpy(header.prefix, "libudev", 8);
    header.magic = htonl(0xfeedcafe);
    header.headerSize = sizeof header;
    header.propertiesOffset = sizeof header;
    header.propertiesLength = static_cast<uint32_t>(text.size());
    header.subsystemHash = htonl(UdevHash(properties["SUBSYSTEM"]));
    if (properties.count("DEVTYPE")) header.devtypeHash = htonl(UdevHash(properties["DEVTYPE"]));
    std::string message(reinterpret_cast<const char*>(&header), sizeof header);
    message += text;
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_groups = 2;  // udev's monitors
    return ::sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(message.size());
  }

private:
  int fd_ = -1;
  uint64_t seqnum_ = 0;
};

// A camera or scanner as libgphoto2's and SANE's udev rules mark them.
inline std::map<std::string, std::string> UsbStillDevice(const std::string& action, const std::string& devpath,
                                                         bool camera) {
  std::map<std::string, std::string> p = {
      {"ACTION", action}, {"DEVPATH", devpath}, {"SUBSYSTEM", "usb"}, {"DEVTYPE", "usb_device"}};
  p[camera ? "ID_GPHOTO2" : "libsane_matched"] = camera ? "1" : "yes";
  return p;
}

inline std::map<std::string, std::string> VideoNode(const std::string& action, const std::string& node) {
  return {{"ACTION", action},
          {"DEVPATH", "/devices/virtual/video4linux/" + node.substr(node.rfind('/') + 1)},
          {"SUBSYSTEM", "video4linux"},
          {"DEVNAME", node}};
}

// Runs `body` on a thread in a network namespace of its own, where the
// system gives one (else in the process's), and waits for it. Sockets made
// on that thread, and threads it starts, stay in that namespace.
inline void RunInOwnNetwork(const std::function<void()>& body) {
  std::thread([&body] {
    [[maybe_unused]] const int isolated = ::unshare(CLONE_NEWNET);
    body();
  }).join();
}

}  // namespace udevtest
