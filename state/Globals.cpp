#include "state/Globals.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SpecialFolders.h"
#include "state/DataFolders.h"
#include "state/ResStr.h"
#include "state/SettingsStore.h"

namespace state {

String ExeFolder;
String SkinFolder;
String LangFolder;
String LanguageFileName = "english.ini";
String CurrentLanguagePath;

TGlobalVars& GlobalVars() {
  static TGlobalVars vars;
  return vars;
}

int32_t ChooseDevice(const String& deviceNames, const String& storedName, int32_t storedIndex) {
  rtl::TStringList names;
  names.SetText(deviceNames);
  if (names.Count() == 0) return -1;
  if (!storedName.empty()) {
    for (int32_t i = 0; i < names.Count(); ++i)
      if (names[i] == storedName) return i;
    return 0;  // that device is gone; its old index may name another one now
  }
  return storedIndex >= 0 && storedIndex < names.Count() ? storedIndex : 0;
}

TProgramFolders ProgramFolders;

namespace {

bool HoldsProgramFolders(const String& folder) {
  return rtl::DirectoryExists(folder + "skin") || rtl::DirectoryExists(folder + "Lang");
}

String OrExe(const String& folder) { return folder.empty() ? ExeFolder : folder; }

}  // namespace

TProgramFolders FindProgramFolders(const String& exeFolder) {
  const String exe = IncludeBackslash(exeFolder);
  TProgramFolders places;
  // <prefix>/bin/vorix finds its folders in <prefix>/share/vorix/.
  const String installed = rtl::ExpandFileName(exe + "../share/vorix/");
  const bool beside = HoldsProgramFolders(exe) || !HoldsProgramFolders(installed);
  if (!beside) places.Share = IncludeBackslash(installed);
  // Beside a copy the user can write, as ever; an installed program keeps
  // the user's files in the user's places even when run by someone who
  // could write the installation (root, or a prefix in the home folder).
  if (beside && FolderWritable(exe, nullptr)) return places;
  places.Config = IncludeBackslash(rtl::ConfigFolder()) + "vorix/";
  places.State = IncludeBackslash(rtl::StateFolder()) + "vorix/";
  places.Data = IncludeBackslash(rtl::DataFolder()) + "vorix/";
  return places;
}

String ShareFolder() { return OrExe(ProgramFolders.Share); }
String ConfigFolder() { return OrExe(ProgramFolders.Config); }
String StateFolder() { return OrExe(ProgramFolders.State); }
String DataFallbackFolder() { return OrExe(ProgramFolders.Data); }
bool FilesInXdgPlaces() { return !ProgramFolders.Config.empty(); }

void InitDataPaths(const String& exeFolder) {
  ExeFolder = IncludeBackslash(exeFolder);
  ProgramFolders = FindProgramFolders(ExeFolder);
  SkinFolder = ShareFolder() + "skin/skin.ini";
  GlobalVars().SkinPath = SkinFolder;
  LangFolder = ShareFolder() + "Lang/";
}

namespace {
// The lock's descriptor while this process holds the folders.
int heldLock = -1;
}  // namespace

bool ProgramFoldersClaimed() { return heldLock >= 0; }

bool ClaimProgramFolders(int* holder) {
  int& held = heldLock;
  if (held >= 0) return true;
  const String folder = IncludeBackslash(ConfigFolder());
  rtl::ForceDirectories(folder);
  const String path = folder + ".vorix.lock";
  // Not inherited by the programs the alarms run, which would hold it on
  // after this one ended.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool taken = errno == EWOULDBLOCK;
    if (taken && holder) {
      char text[32] = {};
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      *holder = n > 0 ? std::atoi(text) : 0;
    }
    ::close(fd);
    return !taken;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds without the number; a later start just cannot name us.
  }
  held = fd;
  return true;
}

void ReleaseProgramFolders() {
  if (heldLock < 0) return;
  ::close(heldLock);
  heldLock = -1;
}

void SetDefaultSettings(TGlobalVars& g, capture::TVidCap* vidCap) {
  {
    std::lock_guard<std::mutex> guard(g.SharedLock);
    static_cast<TGlobalVarsFields&>(g) = TGlobalVarsFields{};
  }

  g.StoragePath = FindDataRoot(DataFallbackFolder());
  FormRootFolders(g);

  SkinFolder = IncludeBackslash(rtl::ExtractFilePath(ShareFolder() + "skin/skin.ini"));
  g.SkinPath = SkinFolder;
  g.LanguageFile = ShareFolder() + "Lang/" + LanguageFileName;
  // The language shown until a settings file names another: a first run,
  // which has no file, ticks it in the Help button's Language menu.
  CurrentLanguagePath = g.LanguageFile;

  // The capture settings live in the component; these are its defaults.
  if (vidCap) {
    TCaptureSettings defaults;
    defaults.AutoFilePrefix = IDS_SETTING_SHOTFRAME_FILEPREFIX();
    ApplyCaptureSettings(*vidCap, defaults, g);
  }

  g.AlarmPictureSavePath = g.StoragePath + "AlarmImags/";
  g.AlarmVideoSavePath = g.StoragePath + "AlarmVideos/";
  // English whatever language is loaded: no language file is read yet.
  g.Mail.body = FindLanguageText(IDS_MOTIONDETECTION_BODY())->English;
  g.MailQueue = std::make_unique<rtl::TStringList>();
  g.AlarmTimes = std::make_unique<rtl::TStringList>();
  g.UploadQueue = std::make_unique<rtl::TStringList>();
  g.PlaySoundFullFileName = ShareFolder() + "AlarmSound/AlarmSound.wav";
  g.LogPath = StateFolder() + "Log/";
}

}  // namespace state
