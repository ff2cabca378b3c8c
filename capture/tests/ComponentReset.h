#pragma once

#include "capture/VcDeviceManager.h"
#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcWorker.h"

namespace captest {

// The capture component's manager, device lists and hooks belong to the
// process: a case that runs after another must find them as a new program
// would, with none, and build its own from the devices it plugs in.
inline void ResetComponentToNewProcess() {
  capture::FreeSyncManager();
  capture::FreeDeviceLists();
  capture::ResetDeviceListsState();
  capture::ResetDeviceListHooks();
  capture::SetDiscoveryHooks({});
  capture::SetGraphBuildHook(nullptr);
  capture::SetGraphSchedulerFactory(nullptr);
  capture::ResetBusyCursorCount();
}

}  // namespace captest
