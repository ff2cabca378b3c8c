/*
 * Opens the three FireWire shared libraries at run time and fills one table of function pointers
 * from them, all or nothing. Each opened handle is stored in the table itself, and the table's
 * destructor closes them, so a caller must hold the shared_ptr for as long as it uses a pointer
 * taken from it. The system-wide entry point runs the loader once per process and hands later
 * callers the same table or the same failure reason.
 */
#include "platform/mg/firewire/FwLibraries.h"

#include <dlfcn.h>

#include <mutex>

namespace mg::firewire {

FireWireApi::~FireWireApi() {
  // Closes in reverse of the load order, so libraw1394, which the other two build on, goes last.
  for (auto it = handles.rbegin(); it != handles.rend(); ++it) dlclose(*it);
}

namespace {

template <typename F>
bool Find(void* lib, const char* name, F& slot, std::string* why) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  if (!slot && why) *why = std::string("the FireWire call ") + name + " is missing";
  return slot != nullptr;
}

}  // namespace

std::shared_ptr<FireWireApi> LoadFireWireLibraries(const FireWireLibraryNames& names, std::string* why) {
  auto api = std::make_shared<FireWireApi>();
  auto open = [&](const std::string& file) -> void* {
    // RTLD_NOW makes an unresolved symbol fail here rather than at some later call. RTLD_LOCAL
    // keeps the symbols out of the global scope, so Find has to be given the handle of the right
    // library.
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      if (why) *why = "the FireWire library " + file + " is not installed";
      return nullptr;
    }
    // From here the table owns the handle: if a later library fails to open, the early return
    // drops the table and its destructor closes what was opened.
    api->handles.push_back(h);
    return h;
  };
  void* raw = open(names.raw1394);
  if (!raw) return nullptr;
  void* avc = open(names.avc1394);
  if (!avc) return nullptr;
  void* iec = open(names.iec61883);
  if (!iec) return nullptr;
  FireWireApi& a = *api;
  // The && chain stops at the first failed lookup, so the reason names that call and is not
  // overwritten by a later one.
  const bool ok = Find(raw, "raw1394_new_handle", a.raw1394_new_handle, why) &&
                  Find(raw, "raw1394_destroy_handle", a.raw1394_destroy_handle, why) &&
                  Find(raw, "raw1394_get_port_info", a.raw1394_get_port_info, why) &&
                  Find(raw, "raw1394_set_port", a.raw1394_set_port, why) &&
                  Find(raw, "raw1394_get_nodecount", a.raw1394_get_nodecount, why) &&
                  Find(raw, "raw1394_get_fd", a.raw1394_get_fd, why) &&
                  Find(raw, "raw1394_loop_iterate", a.raw1394_loop_iterate, why) &&
                  Find(raw, "raw1394_read", a.raw1394_read, why) &&
                  Find(avc, "avc1394_transaction_block", a.avc1394_transaction_block, why) &&
                  Find(avc, "avc1394_transaction_block_close", a.avc1394_transaction_block_close, why) &&
                  Find(avc, "avc1394_check_subunit_type", a.avc1394_check_subunit_type, why) &&
                  Find(iec, "iec61883_dv_fb_init", a.iec61883_dv_fb_init, why) &&
                  Find(iec, "iec61883_dv_fb_start", a.iec61883_dv_fb_start, why) &&
                  Find(iec, "iec61883_dv_fb_stop", a.iec61883_dv_fb_stop, why) &&
                  Find(iec, "iec61883_dv_fb_close", a.iec61883_dv_fb_close, why) &&
                  Find(iec, "iec61883_cmp_connect", a.iec61883_cmp_connect, why) &&
                  Find(iec, "iec61883_cmp_disconnect", a.iec61883_cmp_disconnect, why);
  return ok ? api : nullptr;
}

std::shared_ptr<FireWireApi> SystemFireWireLibraries(std::string* why) {
  static std::once_flag once;
  static std::shared_ptr<FireWireApi> api;
  static std::string reason;
  // A failed load is remembered as well: the reason is kept in a static so later callers get it
  // too, and libraries installed afterwards are not noticed until the process restarts.
  std::call_once(once, [] { api = LoadFireWireLibraries(FireWireLibraryNames{}, &reason); });
  if (!api && why) *why = reason;
  return api;
}

}  // namespace mg::firewire
