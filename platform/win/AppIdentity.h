#pragma once
// How the desktop names and pictures the program's top-level windows: the
// instance and class names that task bars and window managers group them
// by (WM_CLASS), and the program's icon at several sizes (_NET_WM_ICON).
// Process-wide; every top-level window shown after a change carries it.
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Surface.h"

namespace win {

struct AppIdentity {
  std::string instanceName;  // "vorix"
  std::string className;     // "Vorix"
  // Straight-alpha 0xAARRGGBB pictures, smallest first.
  std::vector<std::shared_ptr<const Surface>> icons;
  // The same as NetWmIconData gives them, laid out once for every window.
  std::shared_ptr<const std::vector<unsigned long>> netWmIcon;
};

// Without a call: the executable's file name as the instance name, the
// same with its first letter in capitals as the class, and no icon.
void SetAppIdentity(const std::string& instanceName, const std::string& className);
// Reads the icon's pictures (PNG files, any size); files that cannot be
// read are left out. Returns how many were taken.
int SetAppIcons(const std::vector<std::string>& pngFiles);
AppIdentity CurrentAppIdentity();

// The icons in the layout of _NET_WM_ICON: for each picture its width,
// its height, then its pixels row by row, one value per pixel.
std::vector<unsigned long> NetWmIconData(const AppIdentity& identity);

}  // namespace win
