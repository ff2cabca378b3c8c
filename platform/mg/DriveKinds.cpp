/*
 * Answers which kind of drive a path is on from a mutex-guarded map of folder overrides, falling
 * back to the file system when no folder matches.
 */
#include "platform/mg/DriveKinds.h"

#include <map>
#include <mutex>

namespace mg {

namespace {

std::mutex& DriveOverrideMutex() {
  static std::mutex m;
  return m;
}

std::map<rtl::String, rtl::TDriveKind>& DriveOverrides() {
  static std::map<rtl::String, rtl::TDriveKind> t;
  return t;
}

// The length that ranks a folder holding `path` (same text, or a '/'
// follows the folder); 0 when it does not hold it.
size_t HoldingFolderRank(const rtl::String& path, const rtl::String& folder) {
  // Trailing slashes go, so "/net/" ranks like "/net"; a lone "/" stays.
  rtl::String f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (path.compare(0, f.size(), f) != 0) return 0;
  // "/net" holds "/net" and "/net/a" with rank 5, but not "/network". Adding one keeps a match
  // above 0.
  if (path.size() == f.size() || f == "/" || path[f.size()] == '/') return f.size() + 1;
  return 0;
}

}  // namespace

rtl::TDriveKind DriveKindFor(const rtl::String& path) {
  {
    std::lock_guard lock(DriveOverrideMutex());
    const rtl::TDriveKind* best = nullptr;
    size_t bestRank = 0;
    for (auto& [folder, kind] : DriveOverrides()) {
      const size_t rank = HoldingFolderRank(path, folder);
      if (rank > bestRank) {
        bestRank = rank;
        best = &kind;
      }
    }
    // Returns a copy of the kind while the lock still protects the map entry.
    if (best) return *best;
  }
  return rtl::DriveKindOf(path);
}

void SetDriveKindOverride(const rtl::String& folder, rtl::TDriveKind kind) {
  std::lock_guard lock(DriveOverrideMutex());
  DriveOverrides()[folder] = kind;
}

void ClearDriveKindOverrides() {
  std::lock_guard lock(DriveOverrideMutex());
  DriveOverrides().clear();
}

}  // namespace mg
