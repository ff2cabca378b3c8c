// libFuzzer driver for the still-image device manager: what comes from
// outside it are udev's events about USB devices (their properties, from
// any device plugged in) and what the scanner and camera libraries answer
// (device lists, cameras' folders and file names, failures). The bytes are
// lines of text:
//   KEY=VALUE        a property of the next udev event (as `udevadm monitor
//                    --property` prints them); a blank line dispatches it
//   s N|V|M|T        a scanner SANE lists (name, vendor, model, type)
//   c MODEL|PORT     a camera libgphoto2 detects
//   n TEXT           a model or port libgphoto2 does not know
//   f FOLDER|NAME    a file in a camera folder ("*": every folder not named)
//   g FOLDER|NAME    a folder in one
//   x FOLDER         listing the folder fails
//   z                the cameras hold nothing
//   o PATH           a folder shown as a camera
//   q / w            no scanners / no camera detection
//   a / b            SANE / camera detection fail from now on (toggles)
//   r / k            list the devices again / compare the cameras' files
//   h ID             unregister a handler
// A field "~" is a null pointer from the library. The libraries are a
// stand-in (StillFakeLibraries.cpp) loaded by path as the real ones are.
//
// Whatever the bytes, nothing may crash, hang or leak what the libraries
// handed out, and:
//  - the event of a device coming or going is raised once (by the
//    manager's thread, once it has listed) for an "add" or "remove" of a
//    device marked as a camera or scanner, never otherwise;
//  - Rescan says the list changed exactly when the devices' ids did, and
//    no two cameras share an id;
//  - comparing the cameras' files again when nothing changed on them
//    raises nothing.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mg/still/StillImageDevices.h"
#include "platform/mg/still/StillLibraries.h"
#include "tools/fuzz/StillFakeLibraries.h"

namespace {

using namespace mg::still;

void Check(bool ok) {
  if (!ok) std::abort();
}

stillfake::Text Field(std::string_view f) {
  if (f == "~") return std::nullopt;
  return std::string(f);
}

std::vector<stillfake::Text> Fields(std::string_view text, size_t count) {
  std::vector<stillfake::Text> out;
  while (out.size() + 1 < count) {
    const size_t bar = text.find('|');
    if (bar == std::string_view::npos) break;
    out.push_back(Field(text.substr(0, bar)));
    text.remove_prefix(bar + 1);
  }
  out.push_back(Field(text));
  while (out.size() < count) out.push_back(std::string());
  return out;
}

std::vector<std::string> Ids(StillImageDeviceManager& m) {
  std::vector<std::string> ids;
  for (const StillImageDevice& d : m.Devices()) {
    Check(d.id.rfind(d.camera ? "gphoto2:" : "sane:", 0) == 0);
    ids.push_back(d.id);
  }
  return ids;
}

void CheckDevices(StillImageDeviceManager& m) {
  std::set<std::string> cameras;
  for (const StillImageDevice& d : m.Devices())
    if (d.camera) Check(cameras.insert(d.id).second);
}

bool Marked(const std::map<std::string, std::string>& p, const char* key, const char* yes) {
  const auto it = p.find(key);
  return it != p.end() && it->second == yes;
}

std::vector<std::string_view> StillFuzzLines(const uint8_t* data, size_t size) {
  std::vector<std::string_view> lines;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A command is a letter alone or followed by a space; every other line is
// a udev property.
bool IsStillFuzzCommand(std::string_view l) { return l.size() == 1 || (l.size() > 1 && l[1] == ' '); }

// The options the manager is made with come from the commands wherever
// they stand.
StillImageOptions StillFuzzOptions(const std::vector<std::string_view>& lines) {
  StillImageOptions options;
  options.watchIntervalMs = 0;
  // Events come from the driver alone.
  options.hearUdev = false;
  for (std::string_view l : lines) {
    if (!IsStillFuzzCommand(l)) continue;
    if (l[0] == 'o') options.folderCameras.emplace_back(l.substr(std::min<size_t>(2, l.size())));
    if (l[0] == 'q') options.scanners = false;
    if (l[0] == 'w') options.detectCameras = false;
  }
  return options;
}

std::shared_ptr<StillLibraries> StandInLibraries() {
  static std::shared_ptr<StillLibraries> libraries = [] {
    StillLibraryNames names{VORIX_STILL_FAKE, VORIX_STILL_FAKE, VORIX_STILL_FAKE};
    std::string why;
    auto l = LoadStillLibraries(names, &why);
    Check(l && l->HasScanners() && l->HasCameras());
    return l;
  }();
  return libraries;
}

stillfake::State* StandInState() {
  static stillfake::State* state = [] {
    void* lib = dlopen(VORIX_STILL_FAKE, RTLD_NOW | RTLD_NOLOAD);
    Check(lib != nullptr);
    auto get = reinterpret_cast<stillfake::State* (*)()>(dlsym(lib, "vorix_still_fake_state"));
    Check(get != nullptr);
    return get();
  }();
  return state;
}

// One input's run of a manager over the stand-in libraries: each line is
// fed in turn and checked as it takes effect.
class StillFuzzRun {
public:
  StillFuzzRun(std::shared_ptr<StillImageDeviceManager> manager, stillfake::State* state)
      : manager_(std::move(manager)), state_(state) {
    Check(manager_ != nullptr);
    for (StillImageEvent e :
         {StillImageEvent::ItemTreeUpdated, StillImageEvent::ItemCreated, StillImageEvent::ItemDeleted}) {
      const int32_t id = manager_->RegisterEventCallback(e, [this](StillImageEvent got) { ++seen_[got]; });
      if (e == StillImageEvent::ItemTreeUpdated) treeCounter_ = id;
      // A handler that asks for the devices while the event is raised.
      manager_->RegisterEventCallback(e, [m = manager_.get()](StillImageEvent) { m->Devices(); });
    }
  }

  void Feed(std::string_view l) {
    if (l.empty()) {
      Dispatch();
    } else if (!IsStillFuzzCommand(l)) {
      AddProperty(l);
    } else {
      Command(l[0], l.substr(std::min<size_t>(2, l.size())));
    }
  }

  // Raises the udev event the properties so far make, if any.
  void Dispatch() {
    if (properties_.empty()) return;
    const std::string action = properties_.count("ACTION") ? properties_["ACTION"] : std::string();
    const std::string devpath = properties_.count("DEVPATH") ? properties_["DEVPATH"] : std::string();
    const UsbDeviceEvent e = UsbEventFromProperties(action, devpath, [this](const char* key) {
      const auto it = properties_.find(key);
      return it == properties_.end() ? nullptr : it->second.c_str();
    });
    const bool camera = Marked(properties_, "ID_GPHOTO2", "1");
    const bool scanner = Marked(properties_, "libsane_matched", "yes");
    Check(e.camera == camera && e.scanner == scanner && e.action == action && e.devpath == devpath);
    const int64_t before = seen_[StillImageEvent::ItemTreeUpdated];
    DispatchUsbDeviceEvent(e);
    // The manager lists on its own thread; a listing that never ends is a hang.
    Check(manager_->WaitForRescans(std::chrono::seconds(60)));
    const bool raised = (camera || scanner) && (action == "add" || action == "remove");
    if (!unregistered_.count(treeCounter_)) Check(seen_[StillImageEvent::ItemTreeUpdated] - before == (raised ? 1 : 0));
    CheckDevices(*manager_);
    properties_.clear();
  }

private:
  void AddProperty(std::string_view l) {
    const size_t eq = l.find('=');
    // udev's properties are C strings: nothing of a line past a NUL.
    if (eq != std::string_view::npos && l[0] != '#')
      properties_[std::string(l.substr(0, eq)).c_str()] = std::string(l.substr(eq + 1)).c_str();
  }

  void Command(char kind, std::string_view arg) {
    switch (kind) {
      case 's': AddScanner(arg); break;
      case 'c': AddCamera(arg); break;
      case 'n': state_->unknown.emplace(arg); break;
      case 'f':
      case 'g': AddFolderEntry(kind == 'f', arg); break;
      case 'x': FailListing(arg); break;
      case 'z': EmptyCameras(); break;
      case 'a': state_->saneFails = !state_->saneFails; break;
      case 'b': state_->detectFails = !state_->detectFails; break;
      case 'r': Rescan(); break;
      case 'k': CompareCameraFiles(); break;
      case 'h': Unregister(arg); break;
      default: break;
    }
  }

  void AddScanner(std::string_view arg) {
    const auto f = Fields(arg, 4);
    state_->scanners.push_back({f[0], f[1], f[2], f[3]});
  }

  void AddCamera(std::string_view arg) {
    const auto f = Fields(arg, 2);
    state_->detected.push_back({f[0], f[1]});
  }

  void AddFolderEntry(bool file, std::string_view arg) {
    const auto f = Fields(arg, 2);
    const std::string folder = f[0].value_or("/");
    stillfake::Folder& into = folder == "*" ? state_->everyOther : state_->folders[folder];
    (file ? into.files : into.folders).push_back(f[1]);
    settled_ = false;
  }

  void FailListing(std::string_view arg) {
    (arg == "*" ? state_->everyOther : state_->folders[std::string(arg)]).fails = true;
    settled_ = false;
  }

  void EmptyCameras() {
    state_->folders.clear();
    state_->everyOther = {};
    settled_ = false;
  }

  void Rescan() {
    const std::vector<std::string> before = Ids(*manager_);
    const bool changed = manager_->Rescan();
    Check(changed == (before != Ids(*manager_)));
    CheckDevices(*manager_);
  }

  void CompareCameraFiles() {
    const int64_t failed = state_->failedListings;
    const int64_t created = seen_[StillImageEvent::ItemCreated];
    const int64_t deleted = seen_[StillImageEvent::ItemDeleted];
    manager_->CheckCameraFiles();
    if (settled_)
      Check(seen_[StillImageEvent::ItemCreated] == created && seen_[StillImageEvent::ItemDeleted] == deleted);
    settled_ = state_->failedListings == failed;
  }

  void Unregister(std::string_view arg) {
    int32_t id = 0;
    for (char ch : arg)
      if (ch >= '0' && ch <= '9' && id < 1000000) id = id * 10 + (ch - '0');
    manager_->UnregisterEventCallback(id);
    unregistered_.insert(id);
  }

  std::shared_ptr<StillImageDeviceManager> manager_;
  stillfake::State* state_;
  std::map<StillImageEvent, int64_t> seen_;
  int32_t treeCounter_ = 0;
  std::set<int32_t> unregistered_;
  std::map<std::string, std::string> properties_;
  // Whether every camera's files were listed whole at the last
  // comparison, with no change to the folders since.
  bool settled_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::shared_ptr<StillLibraries> libraries = StandInLibraries();
  stillfake::State* state = StandInState();
  *state = stillfake::State{};
  const std::vector<std::string_view> lines = StillFuzzLines(data, size);
  {
    StillFuzzRun run(StillImageDeviceManager::Create(libraries, StillFuzzOptions(lines)), state);
    for (std::string_view l : lines) run.Feed(l);
    run.Dispatch();
  }
  // Everything the libraries handed out was given back once the manager
  // and its cameras were gone.
  Check(state->liveCameras == 0 && state->liveContexts == 0 && state->liveLists == 0 && state->liveAbilities == 0 &&
        state->livePorts == 0 && state->saneInits == 0);
  return 0;
}
