/*
 * Keeps the list of simulated devices and turns each into a moniker that the system enumerator can
 * hand out. A device's option type picks its name, class id, device path and the filter built when
 * its moniker is bound. The list entry, its monikers and their filters share one DevicePresence,
 * and clearing its flag is how an unplugged device reaches filters that are already running.
 * mutex_ guards the list and the id counter, while a separate mutex guards registration. Text
 * commands read from a FIFO go through the same PlugIn and Unplug calls that tests use.
 */
#include "platform/mg/sim/SimDevices.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace mg::sim {

namespace {

const char* DefaultName(const DeviceOptions& o) {
  // The case numbers are positions in the DeviceOptions variant, from camera 0 to video port 6, so
  // a new kind must go at its end or these switches go wrong. The default differs between them:
  // here and in ClassOf it is MPEG (4), in DisplayNameOf and MakeFilter it is DV (3).
  switch (o.index()) {
    case 0: return std::get<CameraOptions>(o).previewOnly ? "Sim Camera (Preview)" : "Sim Camera";
    case 1: return std::get<AudioOptions>(o).fourInputs ? "Sim Audio (4 inputs)" : "Sim Audio";
    case 2: return "Sim TV";
    case 3: return "Sim DV";
    case 5: return "Sim VfW Camera";
    case 6: return "Sim Video Port";
    default: return "Sim MPEG";
  }
}

CLSID ClassOf(const DeviceOptions& o) {
  switch (o.index()) {
    case 0: return CLSID_SimCamera;
    case 1: return CLSID_SimAudio;
    case 2: return CLSID_SimTvCapture;
    case 3: return CLSID_SimDv;
    // A driver is reached through the Video for Windows capture filter.
    case 5: return CLSID_VfwCapture;
    case 6: return CLSID_SimVideoPortCard;
    default: return CLSID_SimMpeg;
  }
}

// Device paths in the form the platform gives them; the camcorder's is the
// AV/C unit form with vendor, model and unit id.
std::string DisplayNameOf(const DeviceOptions& o, int id) {
  char unit[32];
  // The id as 16 hex digits makes each path distinct: device 10 gives 000000000000000A.
  std::snprintf(unit, sizeof unit, "%016X", id);
  switch (o.index()) {
    case 0:
      return "@device:pnp:\\\\?\\sim#camera#" + std::string(unit) + "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    case 1: return "@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\sim audio " + std::to_string(id);
    case 2: return "@device:pnp:\\\\?\\sim#tv#" + std::string(unit) + "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    case 6:
      return "@device:pnp:\\\\?\\sim#vport#" + std::string(unit) + "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    case 4:
      return "@device:pnp:\\\\?\\sim#mpeg#" + std::string(unit) + "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    // Drivers are named by their index in the video capture category.
    case 5: {
      // A negative driver index falls back to 10 plus the id, so device 5 is named 15.
      const int index = std::get<VfwCameraOptions>(o).driverIndex;
      return "@device:cm:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\" + std::to_string(index >= 0 ? index : 10 + id);
    }
    default:
      return "@device:pnp:\\\\?\\avc#simvendor&simdv-0001#" + std::string(unit) +
             "#{6994ad05-93ef-11d0-a3cc-00a0c9223196}\\global";
  }
}

std::shared_ptr<BaseFilter> MakeFilter(const DeviceOptions& o, const std::shared_ptr<DevicePresence>& presence) {
  // A moniker can outlive its device, so binding one after the unplug gives no filter.
  if (!presence->present.load()) return nullptr;
  switch (o.index()) {
    case 0: return std::make_shared<SimCamera>(presence, std::get<CameraOptions>(o));
    case 1: return std::make_shared<SimAudioCard>(presence, std::get<AudioOptions>(o));
    case 2: return SimTvCapture::Create(presence, std::get<TvOptions>(o));
    case 4: return std::make_shared<SimMpegCard>(presence, std::get<MpegOptions>(o));
    case 5: return std::make_shared<SimVfwCamera>(presence, std::get<VfwCameraOptions>(o));
    case 6: return std::make_shared<SimVideoPortCard>(presence, std::get<VideoPortOptions>(o));
    default: return std::make_shared<SimDvCamcorder>(presence, std::get<DvOptions>(o));
  }
}

std::mutex& InstallMutex() {
  static std::mutex m;
  return m;
}
// Read and written only with InstallMutex held.
bool& Installed() {
  static bool installed = false;
  return installed;
}

}  // namespace

std::shared_ptr<SimDeviceProvider> SimDeviceProvider::Instance() {
  // The standard set is filled in before the pointer is published, and a static's initialiser runs
  // once even when threads race here.
  static const std::shared_ptr<SimDeviceProvider> provider = [] {
    auto p = std::make_shared<SimDeviceProvider>();
    p->Reset();
    return p;
  }();
  return provider;
}

// The caller holds mutex_. Ids are not reused, even after Reset: the first standard set gets 1 to
// 4, and a Reset straight after gives 5 to 8. The DV deck hangs on the presence, so all filters
// made for one camcorder share one tape.
int SimDeviceProvider::AddLocked(const DeviceOptions& options, const std::string& name) {
  SimDevice d;
  d.id = nextId_++;
  d.friendlyName = name.empty() ? DefaultName(options) : name;
  d.displayName = DisplayNameOf(options, d.id);
  d.options = options;
  d.presence = std::make_shared<DevicePresence>();
  if (std::holds_alternative<DvOptions>(options)) d.presence->dvDeck = std::make_shared<DvDeck>();
  devices_.push_back(d);
  return d.id;
}

int SimDeviceProvider::PlugIn(const DeviceOptions& options, const std::string& name) {
  int id;
  {
    std::lock_guard lock(mutex_);
    id = AddLocked(options, name);
  }
  // Announced after the lock is released, so that a listener may call Devices or Enumerate, which
  // take the same mutex.
  mg::NotifyDeviceChange();
  return id;
}

bool SimDeviceProvider::Unplug(int id) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(), [id](const SimDevice& d) { return d.id == id; });
    if (it == devices_.end()) return false;
    // The flag is cleared before the entry goes, because filters see the unplug through their
    // shared presence and not through this list.
    it->presence->present.store(false);
    devices_.erase(it);
  }
  mg::NotifyDeviceChange();
  return true;
}

void SimDeviceProvider::Clear() {
  std::lock_guard lock(mutex_);
  for (auto& d : devices_) d.presence->present.store(false);
  devices_.clear();
}

void SimDeviceProvider::Reset() {
  // Clear takes mutex_ itself, and a std::mutex cannot be locked twice by one thread, so it must
  // run before the lock below.
  Clear();
  std::lock_guard lock(mutex_);
  // The camera starts at VGA, as webcams are set out of the box.
  CameraOptions camera;
  camera.width = 640;
  camera.height = 480;
  AddLocked(camera, {});
  AddLocked(TvOptions{}, {});
  // The camcorder holds a full hour's cassette, as real ones do: a user
  // who watches the tape a while and then records it does not run into
  // its end within seconds.
  DvOptions dv;
  // 90000 frames, an hour at 25 a second.
  dv.tapeFrames = 60 * 60 * 25;
  AddLocked(dv, {});
  AddLocked(AudioOptions{}, {});
}

std::vector<SimDevice> SimDeviceProvider::Devices() const {
  // The caller gets a copy and can walk it without the lock, but the presences in it are still the
  // live ones.
  std::lock_guard lock(mutex_);
  return devices_;
}

std::vector<std::shared_ptr<Moniker>> SimDeviceProvider::Enumerate(const GUID& category) {
  const bool audio = category == CLSID_AudioInputDeviceCategory;
  if (!audio && category != CLSID_VideoInputDeviceCategory) return {};
  std::vector<std::shared_ptr<Moniker>> list;
  int waveIn = 0;
  for (const SimDevice& d : Devices()) {
    if (d.IsAudio() != audio) continue;
    const DeviceOptions options = d.options;
    const std::shared_ptr<DevicePresence> presence = d.presence;
    // The maker captures options and presence by value, so it needs neither the list nor the
    // provider, and each call builds a new filter.
    auto m = std::make_shared<Moniker>(d.displayName, [options, presence] { return MakeFilter(options, presence); });
    m->Properties().Write("FriendlyName", d.friendlyName);
    m->Properties().Write("CLSID", ClassOf(d.options).ToString());
    if (audio) {
      // Counted over the audio devices in list order, so the number is not tied to the device:
      // with two cards, unplugging the first turns the second from 1 into 0 at the next
      // enumeration.
      m->Properties().Write("WaveInID", static_cast<int32_t>(waveIn++));
    } else if (const auto* vfw = std::get_if<VfwCameraOptions>(&d.options)) {
      if (vfw->driverIndex >= 0) m->Properties().Write("VFWIndex", static_cast<int32_t>(vfw->driverIndex));
    } else {
      // Drops the "@device:pnp:" prefix, so the path starts at the two backslashes and question
      // mark.
      const size_t at = d.displayName.find("\\\\?\\");
      m->Properties().Write("DevicePath", at == std::string::npos ? d.displayName : d.displayName.substr(at));
    }
    list.push_back(std::move(m));
  }
  return list;
}

std::string SimDeviceProvider::VfwDriverName(int index) {
  for (const SimDevice& d : Devices())
    if (const auto* vfw = std::get_if<VfwCameraOptions>(&d.options); vfw && vfw->driverIndex == index)
      return d.friendlyName;
  return {};
}

void InstallSimDevices() {
  std::lock_guard lock(InstallMutex());
  if (Installed()) return;
  Installed() = true;
  SystemDeviceEnum::AddProvider(SimDeviceProvider::Instance());
}

void UninstallSimDevices() {
  // Only the registration ends here; the provider is static and keeps its devices for a later
  // install.
  std::lock_guard lock(InstallMutex());
  if (!Installed()) return;
  Installed() = false;
  SystemDeviceEnum::RemoveProvider(SimDeviceProvider::Instance());
}

bool SimDevicesWanted(bool realDevicePresent) {
  // Any value other than exactly "1" or "0" counts as unset.
  const char* v = std::getenv("VORIX_SIM_DEVICES");
  if (v && std::strcmp(v, "1") == 0) return true;
  if (v && std::strcmp(v, "0") == 0) return false;
  return !realDevicePresent;
}

bool RunSimDeviceCommand(const std::string& line) {
  if (line == "plug mpeg") return SimDeviceProvider::Instance()->PlugIn(MpegOptions{}) > 0;
  const std::string verb = "unplug ";
  if (line.rfind(verb, 0) != 0) return false;
  const std::string name = line.substr(verb.size());
  // The name must match in full, and of two devices with the same name the one plugged in first
  // goes.
  for (const SimDevice& d : SimDeviceProvider::Instance()->Devices())
    if (d.friendlyName == name) return SimDeviceProvider::Instance()->Unplug(d.id);
  return false;
}

bool StartSimDeviceControl() {
  const char* path = std::getenv("VORIX_SIM_CONTROL");
  if (!path || !*path) return false;
  // Opened for writing too, so the channel never reads an end while no
  // test holds it open.
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  std::thread([fd] {
    std::string pending;
    char chunk[256];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
      pending.append(chunk, static_cast<size_t>(n));
      // A read may end inside a command or hold several, so only whole lines are run and the rest
      // waits: "unplug Sim" stays pending until " TV" and a newline arrive. A line that is no
      // command is dropped.
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        RunSimDeviceCommand(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    ::close(fd);
  }).detach();
  return true;
}

}  // namespace mg::sim
