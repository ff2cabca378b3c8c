#include "platform/mg/still/StillLibraries.h"

#include <dlfcn.h>
#include <gphoto2/gphoto2.h>
#include <sane/sane.h>
#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <set>

#if defined(__SANITIZE_ADDRESS__)
#define VORIX_STILL_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORIX_STILL_LSAN 1
#endif
#endif
#ifdef VORIX_STILL_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace mg::still {

namespace {

// SANE's backends and libgphoto2's drivers (and the libraries those load)
// keep what they allocate in these calls for the process's life, some of
// it in libraries unloaded again, which leaves the leak checker of
// sanitizer builds nothing to name. It is told these are theirs.
#ifdef VORIX_STILL_LSAN
struct LibrariesOwnTheirAllocations {
  LibrariesOwnTheirAllocations() { __lsan_disable(); }
  ~LibrariesOwnTheirAllocations() { __lsan_enable(); }
  LibrariesOwnTheirAllocations(const LibrariesOwnTheirAllocations&) = delete;
  LibrariesOwnTheirAllocations& operator=(const LibrariesOwnTheirAllocations&) = delete;
};
#else
struct LibrariesOwnTheirAllocations {
  LibrariesOwnTheirAllocations() {}  // user-provided: a guard, not an unused value
  ~LibrariesOwnTheirAllocations() {}
};
#endif

// The headers give the calls' types; the calls themselves are looked up
// in the libraries loaded at run time.
#define VORIX_STILL_CALL(name) decltype(&::name) name = nullptr

struct SaneCalls {
  VORIX_STILL_CALL(sane_init);
  VORIX_STILL_CALL(sane_get_devices);
  VORIX_STILL_CALL(sane_exit);
};

struct GphotoCalls {
  VORIX_STILL_CALL(gp_context_new);
  VORIX_STILL_CALL(gp_context_unref);
  VORIX_STILL_CALL(gp_camera_new);
  VORIX_STILL_CALL(gp_camera_unref);
  VORIX_STILL_CALL(gp_camera_exit);
  VORIX_STILL_CALL(gp_camera_set_abilities);
  VORIX_STILL_CALL(gp_camera_set_port_info);
  VORIX_STILL_CALL(gp_camera_folder_list_files);
  VORIX_STILL_CALL(gp_camera_folder_list_folders);
  VORIX_STILL_CALL(gp_camera_autodetect);
  VORIX_STILL_CALL(gp_abilities_list_new);
  VORIX_STILL_CALL(gp_abilities_list_load);
  VORIX_STILL_CALL(gp_abilities_list_lookup_model);
  VORIX_STILL_CALL(gp_abilities_list_get_abilities);
  VORIX_STILL_CALL(gp_abilities_list_free);
  VORIX_STILL_CALL(gp_list_new);
  VORIX_STILL_CALL(gp_list_free);
  VORIX_STILL_CALL(gp_list_count);
  VORIX_STILL_CALL(gp_list_get_name);
  VORIX_STILL_CALL(gp_list_get_value);
  VORIX_STILL_CALL(gp_port_info_list_new);
  VORIX_STILL_CALL(gp_port_info_list_load);
  VORIX_STILL_CALL(gp_port_info_list_lookup_path);
  VORIX_STILL_CALL(gp_port_info_list_get_info);
  VORIX_STILL_CALL(gp_port_info_list_free);
};

#undef VORIX_STILL_CALL

template <typename F>
bool FindCall(void* lib, const char* name, F& slot, std::string* why) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  if (!slot && why) *why = std::string("the call ") + name + " is missing";
  return slot != nullptr;
}

#define VORIX_FIND(lib, calls, name) FindCall(lib, #name, calls.name, why)

bool FindSane(void* lib, SaneCalls& c, std::string* why) {
  return VORIX_FIND(lib, c, sane_init) && VORIX_FIND(lib, c, sane_get_devices) && VORIX_FIND(lib, c, sane_exit);
}

bool FindGphoto(void* lib, void* port, GphotoCalls& c, std::string* why) {
  return VORIX_FIND(lib, c, gp_context_new) && VORIX_FIND(lib, c, gp_context_unref) &&
         VORIX_FIND(lib, c, gp_camera_new) && VORIX_FIND(lib, c, gp_camera_unref) &&
         VORIX_FIND(lib, c, gp_camera_exit) && VORIX_FIND(lib, c, gp_camera_set_abilities) &&
         VORIX_FIND(lib, c, gp_camera_set_port_info) && VORIX_FIND(lib, c, gp_camera_folder_list_files) &&
         VORIX_FIND(lib, c, gp_camera_folder_list_folders) && VORIX_FIND(lib, c, gp_camera_autodetect) &&
         VORIX_FIND(lib, c, gp_abilities_list_new) && VORIX_FIND(lib, c, gp_abilities_list_load) &&
         VORIX_FIND(lib, c, gp_abilities_list_lookup_model) && VORIX_FIND(lib, c, gp_abilities_list_get_abilities) &&
         VORIX_FIND(lib, c, gp_abilities_list_free) && VORIX_FIND(lib, c, gp_list_new) &&
         VORIX_FIND(lib, c, gp_list_free) && VORIX_FIND(lib, c, gp_list_count) &&
         VORIX_FIND(lib, c, gp_list_get_name) && VORIX_FIND(lib, c, gp_list_get_value) &&
         VORIX_FIND(port, c, gp_port_info_list_new) && VORIX_FIND(port, c, gp_port_info_list_load) &&
         VORIX_FIND(port, c, gp_port_info_list_lookup_path) && VORIX_FIND(port, c, gp_port_info_list_get_info) &&
         VORIX_FIND(port, c, gp_port_info_list_free);
}

#undef VORIX_FIND

// SANE keeps one state per process and is not reentrant: every use, by
// any set of loaded libraries, takes this lock.
std::mutex& SaneLock() {
  static std::mutex m;
  return m;
}

// Text from a library, which may give none.
std::string LibraryText(const char* s) { return s ? std::string(s) : std::string(); }

class GphotoList {
public:
  explicit GphotoList(const GphotoCalls& c) : c_(c) { c_.gp_list_new(&list_); }
  ~GphotoList() {
    if (list_) c_.gp_list_free(list_);
  }
  GphotoList(const GphotoList&) = delete;
  GphotoList& operator=(const GphotoList&) = delete;
  CameraList* get() { return list_; }
  int Count() { return list_ ? c_.gp_list_count(list_) : 0; }
  std::string Name(int i) {
    const char* s = nullptr;
    return c_.gp_list_get_name(list_, i, &s) < GP_OK ? std::string() : LibraryText(s);
  }
  std::string Value(int i) {
    const char* s = nullptr;
    return c_.gp_list_get_value(list_, i, &s) < GP_OK ? std::string() : LibraryText(s);
  }

private:
  const GphotoCalls& c_;
  CameraList* list_ = nullptr;
};

// The folder of the machine a camera's port names when it is a folder
// shown as a camera ("disk:/path"); empty for a real camera.
std::string FolderOfPort(const std::string& port) {
  static const std::string kDisk = "disk:";
  return port.rfind(kDisk, 0) == 0 ? port.substr(kDisk.size()) : std::string();
}

// Folders whose last change is this recent may change again within the
// same tick of the file system's clock, unseen in their times: they are
// listed again until they have been still for longer.
constexpr time_t kSettledSeconds = 2;

class GphotoCamera final : public CameraSession {
public:
  GphotoCamera(std::shared_ptr<const GphotoCalls> calls, std::shared_ptr<void> keep, Camera* camera, GPContext* context,
               std::string folder)
      : c_(std::move(calls)), keep_(std::move(keep)), camera_(camera), context_(context), folder_(std::move(folder)) {}
  ~GphotoCamera() override {
    c_->gp_camera_exit(camera_, context_);
    c_->gp_camera_unref(camera_);
    c_->gp_context_unref(context_);
  }

  bool ListFiles(std::vector<std::string>& files) override {
    const LibrariesOwnTheirAllocations theirs;
    // The library keeps the folders it listed; closing the connection drops
    // them, so the listing is the camera's as it is now.
    c_->gp_camera_exit(camera_, context_);
    std::vector<std::string> walked;
    const bool answered = ListCameraFiles(
        [this, &walked](const std::string& folder, bool folders, std::vector<std::string>& names) {
          GphotoList list(*c_);
          if (!list.get()) return false;
          if (!folders) walked.push_back(folder);
          const int answer = folders ? c_->gp_camera_folder_list_folders(camera_, folder.c_str(), list.get(), context_)
                                     : c_->gp_camera_folder_list_files(camera_, folder.c_str(), list.get(), context_);
          if (answer < GP_OK) return false;
          for (int i = 0, n = list.Count(); i < n; ++i) names.push_back(list.Name(i));
          return true;
        },
        files);
    if (answered) walked_ = std::move(walked);
    return answered;
  }

  // A folder shown as a camera changes as its folders do: a file or folder
  // coming, going or renamed changes the time and the identity of the
  // folder holding it, which one stat of each folder the last listing
  // walked tells, where libgphoto2 has to be asked for every name again
  // (and takes time growing with the square of a folder's files to answer
  // afresh). A real camera gives nothing as trustworthy: it is listed.
  std::string ListingStamp() override {
    if (folder_.empty()) return {};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::string stamp;
    for (const std::string& f : walked_) {
      struct stat st {};
      if (::stat((folder_ + f).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
      // The change time is part of the signal, not of this test: it moves
      // when the modification time is set back, which then tells as much.
      if (st.st_mtim.tv_sec + kSettledSeconds >= now.tv_sec) return {};
      stamp += f + '\n' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
               std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
               std::to_string(st.st_ctim.tv_sec) + '.' + std::to_string(st.st_ctim.tv_nsec) + '\n';
    }
    return stamp;
  }

private:
  std::shared_ptr<const GphotoCalls> c_;
  std::shared_ptr<void> keep_;  // the library handles, open while the camera is
  Camera* camera_;
  GPContext* context_;
  const std::string folder_;                 // the machine's folder of a folder camera
  std::vector<std::string> walked_ = {"/"};  // the folders the last listing walked
};

class LoadedLibraries final : public StillLibraries, public std::enable_shared_from_this<LoadedLibraries> {
public:
  ~LoadedLibraries() override {
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) dlclose(*it);
  }
  bool HasScanners() const override { return sane != nullptr; }
  bool HasCameras() const override { return gphoto != nullptr; }

  std::vector<ScannerInfo> ListScanners() override {
    std::vector<ScannerInfo> out;
    if (!sane) return out;
    std::lock_guard lock(SaneLock());
    const LibrariesOwnTheirAllocations theirs;
    SANE_Int version = 0;
    if (sane->sane_init(&version, nullptr) != SANE_STATUS_GOOD) return out;
    const SANE_Device** list = nullptr;
    if (sane->sane_get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD && list) {
      for (size_t i = 0; list[i]; ++i) {
        const SANE_Device* d = list[i];
        if (!d->name || !*d->name) continue;
        out.push_back({LibraryText(d->name), LibraryText(d->vendor), LibraryText(d->model), LibraryText(d->type)});
      }
    }
    sane->sane_exit();
    return out;
  }

  std::vector<CameraInfo> DetectCameras() override {
    std::vector<CameraInfo> out;
    if (!gphoto) return out;
    const LibrariesOwnTheirAllocations theirs;
    GPContext* context = gphoto->gp_context_new();
    if (!context) return out;
    {
      GphotoList list(*gphoto);
      if (list.get() && gphoto->gp_camera_autodetect(list.get(), context) >= GP_OK)
        for (int i = 0, n = list.Count(); i < n; ++i) out.push_back({list.Name(i), list.Value(i)});
    }
    gphoto->gp_context_unref(context);
    return out;
  }

  std::unique_ptr<CameraSession> OpenCamera(const CameraInfo& camera) override {
    if (!gphoto) return nullptr;
    const GphotoCalls& c = *gphoto;
    const LibrariesOwnTheirAllocations theirs;
    GPContext* context = c.gp_context_new();
    if (!context) return nullptr;
    Camera* cam = nullptr;
    CameraAbilitiesList* abilities = nullptr;
    GPPortInfoList* ports = nullptr;
    bool ok = c.gp_camera_new(&cam) >= GP_OK && c.gp_abilities_list_new(&abilities) >= GP_OK &&
              c.gp_abilities_list_load(abilities, context) >= GP_OK && c.gp_port_info_list_new(&ports) >= GP_OK &&
              c.gp_port_info_list_load(ports) >= GP_OK;
    if (ok) {
      const int model = c.gp_abilities_list_lookup_model(abilities, camera.model.c_str());
      const int port = c.gp_port_info_list_lookup_path(ports, camera.port.c_str());
      CameraAbilities a;
      GPPortInfo info;
      ok = model >= 0 && port >= 0 && c.gp_abilities_list_get_abilities(abilities, model, &a) >= GP_OK &&
           c.gp_camera_set_abilities(cam, a) >= GP_OK && c.gp_port_info_list_get_info(ports, port, &info) >= GP_OK &&
           c.gp_camera_set_port_info(cam, info) >= GP_OK;
    }
    if (ports) c.gp_port_info_list_free(ports);
    if (abilities) c.gp_abilities_list_free(abilities);
    if (!ok) {
      if (cam) c.gp_camera_unref(cam);
      c.gp_context_unref(context);
      return nullptr;
    }
    return std::make_unique<GphotoCamera>(gphoto, shared_from_this(), cam, context, FolderOfPort(camera.port));
  }

  std::vector<void*> handles;
  std::unique_ptr<SaneCalls> sane;
  std::shared_ptr<GphotoCalls> gphoto;
};

// `walked` counts the folders whose files were listed, across the walk.
bool WalkCameraFolder(const CameraFolderLister& list, const std::string& folder, int depth, size_t& walked,
                      std::vector<std::string>& files) {
  ++walked;
  const std::string prefix = folder == "/" ? folder : folder + "/";
  std::vector<std::string> names;
  if (!list(folder, false, names)) return false;
  for (const std::string& name : names) {
    if (files.size() >= kMaxCameraFiles) break;
    files.push_back(prefix + name);
  }
  if (depth >= kMaxCameraFolderDepth || files.size() >= kMaxCameraFiles) return true;
  names.clear();
  if (!list(folder, true, names)) return false;
  std::vector<std::string> folders;
  std::set<std::string> named;
  for (const std::string& name : names) {
    // A name that would climb or repeat the path, or that the folder gave
    // already, is not a folder to enter.
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        named.insert(name).second)
      folders.push_back(prefix + name);
  }
  for (const std::string& f : folders) {
    // The depth alone bounds nothing when every folder answers with more
    // folders: the walk ends once it has listed as many as a camera holds,
    // or has kept as many files.
    if (walked >= kMaxCameraFolders || files.size() >= kMaxCameraFiles) break;
    if (!WalkCameraFolder(list, f, depth + 1, walked, files)) return false;
  }
  return true;
}

}  // namespace

bool ListCameraFiles(const CameraFolderLister& list, std::vector<std::string>& files) {
  files.clear();
  size_t walked = 0;
  return WalkCameraFolder(list, "/", 0, walked, files);
}

std::shared_ptr<StillLibraries> LoadStillLibraries(const StillLibraryNames& names, std::string* why) {
  auto libs = std::make_shared<LoadedLibraries>();
  std::string saneWhy, gphotoWhy;
  auto open = [&](const std::string& file, std::string& reason) -> void* {
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      reason = "the library " + file + " is not installed";
      return nullptr;
    }
    libs->handles.push_back(h);
    return h;
  };
  if (void* lib = open(names.sane, saneWhy)) {
    auto calls = std::make_unique<SaneCalls>();
    if (FindSane(lib, *calls, &saneWhy)) libs->sane = std::move(calls);
  }
  void* port = open(names.gphoto2Port, gphotoWhy);
  void* lib = port ? open(names.gphoto2, gphotoWhy) : nullptr;
  if (lib) {
    auto calls = std::make_shared<GphotoCalls>();
    if (FindGphoto(lib, port, *calls, &gphotoWhy)) libs->gphoto = std::move(calls);
  }
  if (!libs->sane && !libs->gphoto) {
    if (why) *why = saneWhy + "; " + gphotoWhy;
    return nullptr;
  }
  return libs;
}

std::shared_ptr<StillLibraries> SystemStillLibraries(std::string* why) {
  static std::mutex m;
  static std::shared_ptr<StillLibraries> libs;
  static std::string reason;
  static bool tried = false;
  std::lock_guard lock(m);
  if (!tried) {
    tried = true;
    libs = LoadStillLibraries(StillLibraryNames{}, &reason);
  }
  if (why) *why = reason;
  return libs;
}

}  // namespace mg::still
