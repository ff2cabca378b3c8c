// The stand-in for SANE and libgphoto2 that the still-image fuzz driver
// loads in their place: the calls the device manager makes, answered from
// the state the driver sets (StillFakeLibraries.h). Only the fuzz driver
// uses it; no hostile camera or scanner can be plugged in here.
#include "tools/fuzz/StillFakeLibraries.h"

#include <gphoto2/gphoto2.h>
#include <sane/sane.h>

#include <cstring>
#include <memory>

// Answers scanner and camera calls from one shared state record, which the driver reaches through
// vorix_still_fake_state. Device and camera searches read that record, and both kinds of folder
// listing go through ListFolder, which also counts calls and failures. The new and free calls
// raise and lower its live counters, so balanced use brings each back to where it started. A model
// or port lookup succeeds only on a list that was loaded first, and a port's info can be fetched
// only by the index an earlier path lookup returned.
struct _GPContext {
  int refs = 1;
};
// Each entry pairs a name with a value; either may be absent, which callers see as a null pointer.
struct _CameraList {
  std::vector<std::pair<stillfake::Text, stillfake::Text>> entries;
};
struct _CameraAbilitiesList {
  bool loaded = false;
};
struct _GPPortInfo {
  std::string path;
};
struct _GPPortInfoList {
  bool loaded = false;
  // Held by pointer so that an info already handed out keeps its address when later lookups grow
  // the vector.
  std::vector<std::unique_ptr<_GPPortInfo>> looked;
};

namespace {

stillfake::State& S() {
  static stillfake::State state;
  return state;
}

// Absent text gives null, distinct from an empty string. The pointer is borrowed, so it holds only
// while the text is unchanged.
const char* Pointer(const stillfake::Text& t) { return t ? t->c_str() : nullptr; }

// SANE's list lives until the next call, as the library's does.
std::vector<SANE_Device> saneDevices;
std::vector<const SANE_Device*> saneList;

void FillList(CameraList* list, const std::vector<stillfake::Text>& names) {
  list->entries.clear();
  for (const stillfake::Text& n : names) list->entries.emplace_back(n, std::nullopt);
}

// A path with no entry of its own gets everyOther. If that names a subfolder "a", then "/a",
// "/a/a" and so on all list another "a", a tree without end.
int ListFolder(CameraList* list, const char* folder, bool folders) {
  stillfake::State& s = S();
  ++s.folderListings;
  if (!list || !folder) return GP_ERROR_BAD_PARAMETERS;
  const auto it = s.folders.find(folder);
  const stillfake::Folder& f = it == s.folders.end() ? s.everyOther : it->second;
  // A failed listing leaves the caller's list as it was, old entries included.
  if (f.fails) {
    ++s.failedListings;
    return GP_ERROR_IO;
  }
  FillList(list, folders ? f.folders : f.files);
  return GP_OK;
}

}  // namespace

extern "C" {

stillfake::State* vorix_still_fake_state() { return &S(); }

// ---------------------------------------------------------------- SANE

SANE_Status sane_init(SANE_Int* version, SANE_Auth_Callback) {
  // A refused start leaves saneInits alone, so only a successful one has to be matched by
  // sane_exit.
  if (S().saneFails) return SANE_STATUS_IO_ERROR;
  if (version) *version = SANE_VERSION_CODE(1, 0, 0);
  ++S().saneInits;
  return SANE_STATUS_GOOD;
}

SANE_Status sane_get_devices(const SANE_Device*** list, SANE_Bool) {
  saneDevices.clear();
  saneList.clear();
  for (const stillfake::Scanner& d : S().scanners)
    saneDevices.push_back({Pointer(d.name), Pointer(d.vendor), Pointer(d.model), Pointer(d.type)});
  // Addresses are taken only once saneDevices is complete, since growing it could move the
  // elements and leave earlier pointers dangling.
  for (const SANE_Device& d : saneDevices) saneList.push_back(&d);
  // The null marks the end; with no scanners it is the only element.
  saneList.push_back(nullptr);
  *list = saneList.data();
  return SANE_STATUS_GOOD;
}

void sane_exit(void) { --S().saneInits; }

// ---------------------------------------------------------------- libgphoto2

GPContext* gp_context_new(void) {
  ++S().liveContexts;
  return new GPContext;
}

void gp_context_unref(GPContext* context) {
  // A context starts with one reference, so the first unref of a new one deletes it.
  if (context && --context->refs == 0) {
    --S().liveContexts;
    delete context;
  }
}

int gp_list_new(CameraList** list) {
  ++S().liveLists;
  *list = new CameraList;
  return GP_OK;
}

int gp_list_free(CameraList* list) {
  --S().liveLists;
  delete list;
  return GP_OK;
}

int gp_list_count(CameraList* list) { return list ? static_cast<int>(list->entries.size()) : GP_ERROR_BAD_PARAMETERS; }

int gp_list_get_name(CameraList* list, int i, const char** name) {
  // With two entries, indexes 0 and 1 pass and 2 is refused. An entry without text still succeeds,
  // handing back null.
  if (!list || i < 0 || static_cast<size_t>(i) >= list->entries.size()) return GP_ERROR_BAD_PARAMETERS;
  *name = Pointer(list->entries[static_cast<size_t>(i)].first);
  return GP_OK;
}

int gp_list_get_value(CameraList* list, int i, const char** value) {
  if (!list || i < 0 || static_cast<size_t>(i) >= list->entries.size()) return GP_ERROR_BAD_PARAMETERS;
  *value = Pointer(list->entries[static_cast<size_t>(i)].second);
  return GP_OK;
}

int gp_camera_autodetect(CameraList* list, GPContext*) {
  if (S().detectFails) return GP_ERROR_IO;
  list->entries.clear();
  for (const stillfake::DetectedCamera& c : S().detected) list->entries.emplace_back(c.model, c.port);
  // Success is the number of cameras, not GP_OK: two detected cameras return 2, none returns 0,
  // and failures are negative.
  return static_cast<int>(list->entries.size());
}

int gp_camera_new(Camera** camera) {
  ++S().liveCameras;
  *camera = new Camera{};
  return GP_OK;
}

int gp_camera_unref(Camera* camera) {
  --S().liveCameras;
  delete camera;
  return GP_OK;
}

int gp_camera_exit(Camera*, GPContext*) { return GP_OK; }

int gp_camera_set_abilities(Camera*, CameraAbilities) { return GP_OK; }

int gp_camera_set_port_info(Camera*, GPPortInfo info) { return info ? GP_OK : GP_ERROR_BAD_PARAMETERS; }

int gp_camera_folder_list_files(Camera*, const char* folder, CameraList* list, GPContext*) {
  return ListFolder(list, folder, false);
}

int gp_camera_folder_list_folders(Camera*, const char* folder, CameraList* list, GPContext*) {
  return ListFolder(list, folder, true);
}

int gp_abilities_list_new(CameraAbilitiesList** list) {
  ++S().liveAbilities;
  *list = new CameraAbilitiesList;
  return GP_OK;
}

int gp_abilities_list_load(CameraAbilitiesList* list, GPContext*) {
  list->loaded = true;
  return GP_OK;
}

int gp_abilities_list_lookup_model(CameraAbilitiesList* list, const char* model) {
  if (!list->loaded || !model || S().unknown.count(model)) return GP_ERROR_MODEL_NOT_FOUND;
  // Every known model shares index 0, the one index gp_abilities_list_get_abilities accepts.
  return 0;
}

int gp_abilities_list_get_abilities(CameraAbilitiesList*, int index, CameraAbilities* abilities) {
  if (index != 0) return GP_ERROR_BAD_PARAMETERS;
  std::memset(abilities, 0, sizeof *abilities);
  return GP_OK;
}

int gp_abilities_list_free(CameraAbilitiesList* list) {
  --S().liveAbilities;
  delete list;
  return GP_OK;
}

int gp_port_info_list_new(GPPortInfoList** list) {
  ++S().livePorts;
  *list = new GPPortInfoList;
  return GP_OK;
}

int gp_port_info_list_load(GPPortInfoList* list) {
  list->loaded = true;
  return GP_OK;
}

int gp_port_info_list_lookup_path(GPPortInfoList* list, const char* path) {
  if (!list->loaded || !path || S().unknown.count(path)) return GP_ERROR_UNKNOWN_PORT;
  list->looked.push_back(std::make_unique<_GPPortInfo>(_GPPortInfo{path}));
  // Each lookup appends, even for a repeated path, so the first returns 0 and the second 1.
  return static_cast<int>(list->looked.size()) - 1;
}

int gp_port_info_list_get_info(GPPortInfoList* list, int n, GPPortInfo* info) {
  if (n < 0 || static_cast<size_t>(n) >= list->looked.size()) return GP_ERROR_BAD_PARAMETERS;
  *info = list->looked[static_cast<size_t>(n)].get();
  return GP_OK;
}

int gp_port_info_list_free(GPPortInfoList* list) {
  --S().livePorts;
  // The list owns its port infos, so pointers obtained from gp_port_info_list_get_info end here
  // too.
  delete list;
  return GP_OK;
}

}  // extern "C"
