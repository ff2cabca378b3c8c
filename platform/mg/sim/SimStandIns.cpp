/*
 * Replaces the speaker mixer, monitor list, disk-space query and drive kinds with test values for
 * as long as a scope object lives. The mixer and monitor scopes save what was installed and put it
 * back, so nested ones must end in reverse order. The disk-space and drive-kind scopes save
 * nothing and simply clear their settings at the end. Disk-space queries look for the longest
 * matching folder first and fall back to the file system.
 */
#include "platform/mg/sim/SimStandIns.h"

#include <sys/statvfs.h>

namespace mg::sim {

namespace {

// Whether `path` lies in `folder` (same text, or a '/' follows the folder).
size_t FolderMatch(const rtl::String& path, const rtl::String& folder) {
  rtl::String f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (path.compare(0, f.size(), f) != 0) return 0;
  // The extra 1 keeps a match nonzero even for an empty folder. Folder "/data/" is trimmed to
  // "/data" and gives 6 for "/data/a", but 0 for "/database".
  if (path.size() == f.size() || f == "/" || path[f.size()] == '/') return f.size() + 1;
  return 0;
}

template <class V>
const V* LongestMatch(const std::map<rtl::String, V>& table, const rtl::String& path) {
  const V* best = nullptr;
  size_t bestLen = 0;
  for (auto& [folder, v] : table) {
    const size_t len = FolderMatch(path, folder);
    // Strictly greater, so of "/a" and "/a/", which tie, the first in map order wins.
    if (len > bestLen) {
      bestLen = len;
      best = &v;
    }
  }
  return best;
}

// Climbs to the nearest ancestor statvfs accepts, so a file not yet created still gets its
// volume's figures. On failure the outputs stay untouched.
bool RealSpace(const rtl::String& path, int64_t& freeBytes, int64_t& totalBytes) {
  rtl::String probe = path;
  struct statvfs st {};
  while (!probe.empty()) {
    if (::statvfs(probe.c_str(), &st) == 0) {
      freeBytes = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
      totalBytes = static_cast<int64_t>(st.f_blocks) * static_cast<int64_t>(st.f_frsize);
      return true;
    }
    const size_t slash = probe.find_last_of('/');
    if (slash == rtl::String::npos) break;
    probe = slash == 0 ? rtl::String("/") : probe.substr(0, slash);
    // The parent of "/" is "/" again, so without this exit a failing root would loop forever.
    if (probe == "/" && ::statvfs("/", &st) != 0) break;
  }
  return false;
}

}  // namespace

bool SimSpeakerMixer::GetVolume(uint32_t* left, uint32_t* right) {
  std::lock_guard lock(mutex_);
  if (!present_ || !left || !right) return false;
  *left = left_;
  *right = right_;
  return true;
}

bool SimSpeakerMixer::SetVolume(uint32_t left, uint32_t right) {
  std::lock_guard lock(mutex_);
  if (!present_) return false;
  left_ = std::min<uint32_t>(left, 65535);
  right_ = std::min<uint32_t>(right, 65535);
  // History holds the clamped values: setting 70000 records 65535.
  history_.emplace_back(left_, right_);
  return true;
}

void SimSpeakerMixer::SetPresent(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}

std::vector<std::pair<uint32_t, uint32_t>> SimSpeakerMixer::History() const {
  std::lock_guard lock(mutex_);
  return history_;
}

ScopedSpeakerMixer::ScopedSpeakerMixer(std::shared_ptr<SimSpeakerMixer> mixer)
    : mixer_(std::move(mixer)), previous_(shell::GetSpeakerMixer()) {
  shell::SetSpeakerMixer(mixer_);
}

ScopedSpeakerMixer::~ScopedSpeakerMixer() { shell::SetSpeakerMixer(previous_); }

std::vector<win::MonitorLayout> SimMonitorLayout() {
  // Edges are left, top, right, bottom: the second spans 1280 to 2304, hence 1024 wide.
  return {{{0, 0, 1280, 1024}, {0, 0, 1280, 1024}}, {{1280, 0, 2304, 768}, {1280, 0, 2304, 768}}};
}

ScopedMonitors::ScopedMonitors(std::vector<win::MonitorLayout> monitors) : previous_(win::GetMonitorLayout()) {
  win::SetMonitorLayout(monitors);
}

ScopedMonitors::~ScopedMonitors() { win::SetMonitorLayout(previous_); }

struct ScopedDiskSpace::State {
  std::mutex mutex;
  std::map<rtl::String, std::pair<int64_t, int64_t>> table;
};

ScopedDiskSpace::ScopedDiskSpace() : state_(std::make_shared<State>()) {
  // The hook shares ownership of the table, so it never depends on this object's lifetime.
  std::shared_ptr<State> st = state_;
  rtl::SetDiskSpaceQuery([st](const rtl::String& path, int64_t& freeBytes, int64_t& totalBytes) {
    {
      // The lock covers copying the figures out, since the match points into the table, and is
      // released before the file system is asked.
      std::lock_guard lock(st->mutex);
      if (auto* v = LongestMatch(st->table, path)) {
        freeBytes = v->first;
        totalBytes = v->second;
        return true;
      }
    }
    return RealSpace(path, freeBytes, totalBytes);
  });
}

ScopedDiskSpace::~ScopedDiskSpace() { rtl::SetDiskSpaceQuery(nullptr); }

void ScopedDiskSpace::Set(const rtl::String& folder, int64_t freeBytes, int64_t totalBytes) {
  std::lock_guard lock(state_->mutex);
  state_->table[folder] = {freeBytes, totalBytes};
}

ScopedDriveKinds::ScopedDriveKinds() = default;

ScopedDriveKinds::~ScopedDriveKinds() { ClearDriveKindOverrides(); }

void ScopedDriveKinds::Set(const rtl::String& folder, rtl::TDriveKind kind) { SetDriveKindOverride(folder, kind); }

}  // namespace mg::sim
