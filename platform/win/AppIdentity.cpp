#include "platform/win/AppIdentity.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "platform/win/ImageFiles.h"

namespace win {

namespace {

std::mutex lock;

std::string ExecutableName() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "program";
  const std::string full(path, static_cast<size_t>(n));
  return full.substr(full.rfind('/') + 1);
}

AppIdentity& Identity() {
  static AppIdentity identity = [] {
    AppIdentity first;
    first.instanceName = first.className = ExecutableName();
    if (first.className[0] >= 'a' && first.className[0] <= 'z')
      first.className[0] = static_cast<char>(first.className[0] - 'a' + 'A');
    return first;
  }();
  return identity;
}

}  // namespace

void SetAppIdentity(const std::string& instanceName, const std::string& className) {
  std::lock_guard guard(lock);
  Identity().instanceName = instanceName;
  Identity().className = className;
}

int SetAppIcons(const std::vector<std::string>& pngFiles) {
  std::vector<std::shared_ptr<const Surface>> icons;
  for (const std::string& file : pngFiles)
    if (std::shared_ptr<const Surface> icon = LoadPng(file); icon && !icon->Empty()) icons.push_back(icon);
  std::sort(icons.begin(), icons.end(), [](const auto& a, const auto& b) { return a->Width() < b->Width(); });
  AppIdentity laidOut;
  laidOut.icons = icons;
  auto data = std::make_shared<const std::vector<unsigned long>>(NetWmIconData(laidOut));
  std::lock_guard guard(lock);
  Identity().icons = icons;
  Identity().netWmIcon = std::move(data);
  return static_cast<int>(icons.size());
}

AppIdentity CurrentAppIdentity() {
  std::lock_guard guard(lock);
  return Identity();
}

std::vector<unsigned long> NetWmIconData(const AppIdentity& identity) {
  // Sized once: grown row by row, a few hundred kilobytes would be moved
  // into fresh, yet untouched pages at each doubling.
  size_t size = 0;
  for (const auto& icon : identity.icons)
    size += 2 + static_cast<size_t>(icon->Width()) * static_cast<size_t>(icon->Height());
  std::vector<unsigned long> data;
  data.reserve(size);
  for (const auto& icon : identity.icons) {
    data.push_back(static_cast<unsigned long>(icon->Width()));
    data.push_back(static_cast<unsigned long>(icon->Height()));
    for (int32_t y = 0; y < icon->Height(); ++y) {
      const uint32_t* row = icon->Row(y);
      data.insert(data.end(), row, row + icon->Width());
    }
  }
  return data;
}

}  // namespace win
