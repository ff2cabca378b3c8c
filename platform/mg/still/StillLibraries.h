#pragma once
// The still-image device libraries: SANE for scanners and libgphoto2 for
// cameras, loaded when first asked for, so the program runs on machines
// without them. Only listing is built here: the devices present, and the
// files a camera holds.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mg::still {

struct ScannerInfo {
  std::string name;  // SANE's device name, "backend:address"
  std::string vendor, model, type;
};

struct CameraInfo {
  std::string model;  // libgphoto2's model name ("Directory Browse" for a folder)
  std::string port;   // "usb:001,004", "disk:/path"
};

class StillLibraries;

// One listing of a camera folder as its library answers it: the names of
// the files (`folders` false) or of the folders directly in `folder`;
// false when the camera did not answer.
using CameraFolderLister =
    std::function<bool(const std::string& folder, bool folders, std::vector<std::string>& names)>;
// Every file under the camera's root as "/folder/name", folder by folder
// through `list`; false when a listing failed. What a camera answers is
// not trusted: folders nest at most kMaxCameraFolderDepth deep, at most
// kMaxCameraFolders are walked and kMaxCameraFiles files kept (a device
// that answers every folder with more folders would otherwise be walked
// for ever), and a name that would climb or repeat the path is not a
// folder to enter.
constexpr int kMaxCameraFolderDepth = 16;
constexpr size_t kMaxCameraFolders = 10000;
constexpr size_t kMaxCameraFiles = 200000;
bool ListCameraFiles(const CameraFolderLister& list, std::vector<std::string>& files);

// An open camera; it lists the files the camera holds now.
class CameraSession {
public:
  virtual ~CameraSession() = default;
  // Every file under the camera's root as "/folder/name"; false when the
  // camera did not answer (gone, busy).
  virtual bool ListFiles(std::vector<std::string>& files) = 0;
  // A cheap signal of the listing: the same text while the files are the
  // same, read without listing them. Empty when the camera gives none or
  // cannot tell now; the files are then listed again.
  virtual std::string ListingStamp() { return {}; }
};

class StillLibraries {
public:
  virtual ~StillLibraries() = default;
  virtual bool HasScanners() const = 0;
  virtual bool HasCameras() const = 0;
  // The scanners SANE finds (its backends as configured for the process).
  virtual std::vector<ScannerInfo> ListScanners() = 0;
  // The cameras libgphoto2 detects on USB and serial ports.
  virtual std::vector<CameraInfo> DetectCameras() = 0;
  // Opens a camera by model and port; nullptr when the model or port is
  // unknown to libgphoto2.
  virtual std::unique_ptr<CameraSession> OpenCamera(const CameraInfo& camera) = 0;
};

// The library files, in the order they are loaded.
struct StillLibraryNames {
  std::string sane = "libsane.so.1";
  std::string gphoto2 = "libgphoto2.so.6";
  std::string gphoto2Port = "libgphoto2_port.so.12";
};

// Loads what is there: SANE, libgphoto2, or both. nullptr with the reason
// when neither loads (or misses a call).
std::shared_ptr<StillLibraries> LoadStillLibraries(const StillLibraryNames& names, std::string* why);
// The libraries of the system, loaded once and kept; nullptr when absent.
std::shared_ptr<StillLibraries> SystemStillLibraries(std::string* why = nullptr);

}  // namespace mg::still
