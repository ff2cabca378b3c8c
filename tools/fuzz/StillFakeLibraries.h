#pragma once
// What the still-image fuzz driver's stand-in for the scanner and camera
// libraries answers: a device hostile or broken in any way the libraries'
// calls can express (null texts, names that climb or repeat a path,
// folders without end, calls that fail). The driver sets it before each
// input and reads back what the library saw.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace stillfake {

// nullopt: the library hands back a null pointer.
using Text = std::optional<std::string>;

struct Scanner {
  Text name, vendor, model, type;
};

struct DetectedCamera {
  Text model, port;
};

struct Folder {
  std::vector<Text> files, folders;
  bool fails = false;  // listing the folder answers an error
};

struct State {
  bool saneFails = false;
  bool detectFails = false;
  std::vector<Scanner> scanners;
  std::vector<DetectedCamera> detected;
  // Models and ports the libraries do not know: opening such a camera fails.
  std::set<std::string> unknown;
  // Every camera holds the same folders, by the path the caller asks for;
  // a folder not named here answers as `everyOther`.
  std::map<std::string, Folder> folders;
  Folder everyOther;

  // What the caller did.
  int64_t folderListings = 0;
  int64_t failedListings = 0;
  // Objects handed out and not yet given back.
  int64_t liveCameras = 0, liveContexts = 0, liveLists = 0, liveAbilities = 0, livePorts = 0;
  int saneInits = 0;  // sane_init without sane_exit
};

}  // namespace stillfake

// Exported by the stand-in library; the driver finds it with dlsym.
extern "C" stillfake::State* vorix_still_fake_state();
