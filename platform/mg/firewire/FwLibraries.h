#pragma once
// The FireWire libraries (libraw1394 for the bus, libavc1394 for AV/C
// commands, libiec61883 for the DV stream), loaded when first asked for,
// so the program runs on machines without them. Only the few calls the
// camcorder needs are looked up.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mg::firewire {

using raw1394handle = void*;
using quadlet = uint32_t;
using nodeid = uint16_t;
// The DV frame receiver's callback: a frame's bytes, their length, and
// whether the frame arrived whole.
using DvFrameCallback = int (*)(unsigned char* data, int length, int complete, void* context);

struct Raw1394PortInfo {
  int nodes;
  char name[32];
};

struct FireWireApi {
  // libraw1394
  raw1394handle (*raw1394_new_handle)() = nullptr;
  void (*raw1394_destroy_handle)(raw1394handle) = nullptr;
  int (*raw1394_get_port_info)(raw1394handle, Raw1394PortInfo*, int) = nullptr;
  int (*raw1394_set_port)(raw1394handle, int) = nullptr;
  int (*raw1394_get_nodecount)(raw1394handle) = nullptr;
  int (*raw1394_get_fd)(raw1394handle) = nullptr;
  int (*raw1394_loop_iterate)(raw1394handle) = nullptr;
  int (*raw1394_read)(raw1394handle, nodeid, uint64_t, size_t, quadlet*) = nullptr;
  // libavc1394
  quadlet* (*avc1394_transaction_block)(raw1394handle, nodeid, quadlet*, int, int) = nullptr;
  void (*avc1394_transaction_block_close)(raw1394handle) = nullptr;
  int (*avc1394_check_subunit_type)(raw1394handle, int, int) = nullptr;
  // libiec61883
  void* (*iec61883_dv_fb_init)(raw1394handle, DvFrameCallback, void*) = nullptr;
  int (*iec61883_dv_fb_start)(void*, int) = nullptr;
  void (*iec61883_dv_fb_stop)(void*) = nullptr;
  void (*iec61883_dv_fb_close)(void*) = nullptr;
  int (*iec61883_cmp_connect)(raw1394handle, nodeid, int*, nodeid, int*, int*) = nullptr;
  int (*iec61883_cmp_disconnect)(raw1394handle, nodeid, int, nodeid, int, unsigned int, unsigned int) = nullptr;

  std::vector<void*> handles;
  ~FireWireApi();
};

// The library files, in the order they are loaded.
struct FireWireLibraryNames {
  std::string raw1394 = "libraw1394.so.11";
  std::string avc1394 = "libavc1394.so.0";
  std::string iec61883 = "libiec61883.so.0";
};

// Loads the libraries and looks up every call; nullptr with the reason
// (the library or the call that is missing) when any is not there.
std::shared_ptr<FireWireApi> LoadFireWireLibraries(const FireWireLibraryNames& names, std::string* why);
// The libraries of the system, loaded once and kept; nullptr when absent.
std::shared_ptr<FireWireApi> SystemFireWireLibraries(std::string* why = nullptr);

}  // namespace mg::firewire
