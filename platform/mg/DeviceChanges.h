#pragma once
// Device arrival and removal as the windows of the program hear of it: a
// window registers once, and every change any device provider reports
// (the udev monitor of the real devices, the simulated provider's plug and
// unplug) reaches it as WM_DEVICECHANGE, as a hot-plugged device does.
#include <cstdint>

#include "platform/win/Types.h"

namespace mg {

// WM_DEVICECHANGE's event: something was added to or removed from the system.
inline constexpr uintptr_t DBT_DEVNODES_CHANGED = 0x0007;

// Windows told of device changes (the program's hidden device window).
void RegisterDeviceChangeWindow(win::HWND hwnd);
void UnregisterDeviceChangeWindow(win::HWND hwnd);
// Posts WM_DEVICECHANGE (DBT_DEVNODES_CHANGED) to every registered window;
// any thread may call it.
void NotifyDeviceChange();

}  // namespace mg
