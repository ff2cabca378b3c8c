/*
 * Keeps one process-wide list of window handles behind a mutex and posts a device change message
 * to each handle on it.
 */
#include "platform/mg/DeviceChanges.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/win/MessageIds.h"
#include "platform/win/Messages.h"

namespace mg {

namespace {

std::mutex& ChangeWindowsMutex() {
  static std::mutex m;
  return m;
}

std::vector<win::HWND>& ChangeWindows() {
  static std::vector<win::HWND> list;
  return list;
}

}  // namespace

void RegisterDeviceChangeWindow(win::HWND hwnd) {
  std::lock_guard lock(ChangeWindowsMutex());
  auto& list = ChangeWindows();
  // A handle already listed is not added again, so one change posts one message per window.
  if (std::find(list.begin(), list.end(), hwnd) == list.end()) list.push_back(hwnd);
}

void UnregisterDeviceChangeWindow(win::HWND hwnd) {
  std::lock_guard lock(ChangeWindowsMutex());
  std::erase(ChangeWindows(), hwnd);
}

void NotifyDeviceChange() {
  std::vector<win::HWND> list;
  {
    // The lock covers only the copy; posting runs after it is released.
    std::lock_guard lock(ChangeWindowsMutex());
    list = ChangeWindows();
  }
  // Posted, so a change found on any thread reaches each window on its own.
  for (win::HWND h : list) win::PostMessage(h, win::WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

}  // namespace mg
