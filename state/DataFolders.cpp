/*
 * Derives the recording and alarm folders from one storage root, creates them on disk and measures
 * the space there. The Form functions only build strings: the root and alarm folders come from
 * StoragePath, and today's alarm folders from the alarm roots, so that order matters.
 * CreateDataFolders then makes what the strings name, and ChangeStorageRootFolders runs the whole
 * sequence for a new base. Folder strings end with "/", which lets names be joined by plain
 * concatenation. RestoreAlarmQueues separately refills the mail and upload queues from their
 * folders.
 */
#include "state/DataFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SpecialFolders.h"
#include "capture/VcTypes.h"
#include "state/AlarmQueues.h"
#include "state/ResStr.h"

namespace state {

namespace {

// A user folder as the desktop names it, or "" when the user has none: the
// desktop reports an unset or disabled folder as the home folder.
String ConfiguredUserFolder(const String& folder) {
  if (folder.empty()) return String();
  // Both sides lose their closing "/" first, so "/home/u/" and "/home/u" count as the same folder.
  if (rtl::ExcludeTrailingPathDelimiter(folder) == rtl::ExcludeTrailingPathDelimiter(rtl::HomeFolder()))
    return String();
  return IncludeBackslash(folder);
}

}  // namespace

String IncludeBackslash(const String& Path) {
  if (Path.empty() || Path.back() == '/') return Path;
  return Path + "/";
}

// Counts drive letters from a = 1, in either case, so "D:" gives 4. A path that starts with
// something else, such as "/", gives 3, the number of c.
int32_t GetDriveNumber(const String& Path, const String& StoragePath) {
  const String& p = Path.empty() ? StoragePath : Path;
  if (p.empty()) return 3;
  char c = p[0];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  return 3;
}

// Takes the videos folder if it exists, then the documents folder with an extra "My Video/" level.
// The fallback is returned as it is, without kDataRootName.
String FindDataRoot(const String& fallback) {
  String video = ConfiguredUserFolder(rtl::VideosFolder());
  if (!video.empty() && rtl::DirectoryExists(video)) return video + kDataRootName;
  String documents = ConfiguredUserFolder(rtl::DocumentsFolder());
  if (!documents.empty() && rtl::DirectoryExists(documents)) return documents + "My Video/" + kDataRootName;
  return IncludeBackslash(fallback);
}

void FormRootFolders(TGlobalVarsFields& g) {
  g.DVRootPath = g.StoragePath + "DV/";
  g.DVDefaultPath = g.DVRootPath + "Default/";
  g.TVRootPath = g.StoragePath + "TV/";
  g.TVDefaultPath = g.TVRootPath + "Default/";
  g.ODRootPath = g.StoragePath + "OtherDevices/";
  g.ODDefaultPath = g.ODRootPath + "Default/";
}

void FormAlarmRoots(TGlobalVarsFields& g) {
  g.AlarmPictureSavePath = g.StoragePath + "AlarmImags/";
  g.AlarmVideoSavePath = g.StoragePath + "AlarmVideos/";
}

void FormTodayAlarmFolders(TGlobalVarsFields& g, const String& dateStamp) {
  g.TodayAlarmPicturePath = g.AlarmPictureSavePath + dateStamp + "/";
  g.TodayAlarmVideoPath = g.AlarmVideoSavePath + dateStamp + "/";
}

String DateStampOf(TDateTime when, bool WithTime) {
  uint16_t y, m, d, h, n, s, ms;
  rtl::DecodeDateTime(when, y, m, d, h, n, s, ms);
  // Numbers are not padded: month 3, day 5 ends in "-3-5", so sorting these names as text does not
  // sort them by date.
  String out = rtl::Format("%d-%d-%d", {int(y), int(m), int(d)});
  if (WithTime) out += rtl::Format("-%d-%d-%d-%d", {int(h), int(n), int(s), int(ms)});
  return out;
}

String DateStamp(bool WithTime) { return DateStampOf(rtl::Now(), WithTime); }

bool MakeFolder(const String& folder, String* reason) {
  if (rtl::DirectoryExists(folder)) return true;
  // Cleared so that an error left by an earlier call is not reported as the reason here.
  errno = 0;
  bool made = false;
  try {
    made = rtl::ForceDirectories(folder);
  } catch (const std::exception&) {
  }
  if (made && rtl::DirectoryExists(folder)) return true;
  int err = errno;
  // mkdir says "File exists" when a file holds the name of a folder on the
  // way; name what is really wrong.
  for (String p = rtl::ExcludeTrailingPathDelimiter(folder); !p.empty() && p != "/"; p = rtl::ExtractFileDir(p)) {
    // Climbs to the nearest name that exists. For "/a/b/c" where "/a/b" is a file, stat fails on
    // c, then finds b, and the reason becomes ENOTDIR.
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
      break;
    }
    // A name that is its own parent would keep the loop running for ever.
    if (rtl::ExtractFileDir(p) == p) break;
  }
  if (reason) *reason = err ? String(std::strerror(err)) : String("unknown error");
  return false;
}

bool FolderWritable(const String& folder, String* reason) {
  int err = 0;
  struct stat st {};
  if (folder.empty()) {
    err = ENOENT;
  } else if (::stat(folder.c_str(), &st) != 0) {
    err = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
  } else {
    String probe = IncludeBackslash(folder) + ".vorix-probe.XXXXXX";
    // Creating a real file also reveals a read-only mount or a missing permission. mkstemp
    // replaces the X's in place, so probe then holds the name to unlink.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
      err = errno;
    } else {
      ::close(fd);
      ::unlink(probe.c_str());
    }
  }
  if (err == 0) return true;
  if (reason) *reason = std::strerror(err);
  return false;
}

bool CreateDataFolders(const TGlobalVarsFields& g, String* failed, String* reason) {
  const String* folders[] = {&g.DVRootPath,
                             &g.TVRootPath,
                             &g.ODRootPath,
                             &g.DVDefaultPath,
                             &g.TVDefaultPath,
                             &g.ODDefaultPath,
                             &g.TodayAlarmPicturePath,
                             &g.TodayAlarmVideoPath};
  bool ok = true;
  for (const String* folder : folders) {
    if (folder->empty()) continue;
    String why;
    // MakeFolder stands before the test of ok, so the remaining folders are still tried after a
    // failure, while failed and reason keep the first one.
    if (!MakeFolder(*folder, &why) && ok) {
      ok = false;
      if (failed) *failed = *folder;
      if (reason) *reason = why;
    }
  }
  return ok;
}

void RestoreAlarmQueues(TGlobalVars& g, const String& exeFolder) {
  const String exe = IncludeBackslash(exeFolder);
  // Held for both queues, scan included, so other holders of SharedLock never see them half
  // filled.
  std::lock_guard lock(g.SharedLock);
  for (auto [list, folder] :
       {std::pair{&g.MailQueue, MailQueueFolder(exe)}, std::pair{&g.UploadQueue, UploadQueueFolder(exe)}}) {
    if (!*list) *list = std::make_unique<rtl::TStringList>();
    rtl::TStringList& queue = **list;
    for (const std::string& path : QueuedPictures(folder)) {
      bool queued = false;
      // Pictures already queued are not added twice. The match is on the exact path text.
      for (int32_t i = 0; i < queue.Count() && !queued; ++i) queued = queue.Get(i) == path;
      if (!queued) queue.Add(path);
    }
  }
}

void CreateLogFolder(const TGlobalVarsFields& g) {
  if (!g.LogPath.empty() && !rtl::DirectoryExists(g.LogPath)) rtl::ForceDirectories(g.LogPath);
}

int64_t FreeSpaceMB(const String& path) {
  int64_t bytes = rtl::DiskFree(path);
  // Fractions are dropped: 1,572,864 bytes, one and a half MB, count as 1.
  return bytes / 1024 / 1024;
}

TRecordingSpace MeasureRecordingSpace(const String& folder, int64_t minFreeMB, int64_t reserveMB) {
  constexpr int64_t kMB = 1024 * 1024;
  TRecordingSpace space;
  space.folder = folder;
  // A folder not made yet lies where its nearest parent that is.
  String measured = folder;
  // The inner loop strips the closing "/", without which ExtractFilePath would return the same
  // folder again. With only "/data" present, "/data/new/x/" becomes "/data/new/" and then
  // "/data/".
  while (measured.size() > 1 && !rtl::DirectoryExists(measured)) {
    while (measured.size() > 1 && measured.back() == '/') measured.pop_back();
    measured = rtl::ExtractFilePath(measured);
  }
  space.freeMB = FreeSpaceMB(measured.empty() ? folder : measured);
  // Below its own floor the component refuses the start, or ends the
  // recording, as a full disk: a minimum under it would promise a
  // recording the component then refuses.
  space.keptFreeMB = std::max<int64_t>(minFreeMB, (capture::kMinRecordingFreeBytes + kMB - 1) / kMB);
  space.reserveMB = std::max<int64_t>(0, reserveMB);
  return space;
}

String NotEnoughSpaceText(const TRecordingSpace& space) {
  String text = String(IDS_MOTIONDETECTION_NOSPACE()) + " " +
                FormatLanguageText(
                    IDS_MOTIONDETECTION_NOSPACEDETAIL(),
                    {space.folder, static_cast<long long>(space.freeMB), static_cast<long long>(space.NeededMB())});
  if (space.reserveMB > 0)
    text += " " + FormatLanguageText(IDS_MOTIONDETECTION_NOSPACERESERVE(), {static_cast<long long>(space.keptFreeMB),
                                                                            static_cast<long long>(space.reserveMB)});
  return text;
}

bool IsFileSystemFolder(const String& path) { return !path.empty() && path.front() == '/'; }

bool ChangeStorageRootFolders(TGlobalVarsFields& g, const String& Base, const String& dateStamp, String* failed,
                              String* reason) {
  // A refusal leaves g, failed and reason untouched. The base must be an absolute path and differ
  // from the present StoragePath.
  if (!IsFileSystemFolder(Base) || IncludeBackslash(Base) == g.StoragePath) return false;
  g.StoragePath = IncludeBackslash(Base) + kDataRootName;
  FormRootFolders(g);
  FormAlarmRoots(g);
  FormTodayAlarmFolders(g, dateStamp);
  // The return value says that the root changed, not that the folders exist; a folder that could
  // not be made shows only in failed and reason.
  CreateDataFolders(g, failed, reason);
  // The current folders still point below the old root, so they go back to the defaults under the
  // new one.
  g.DV_Path = g.DVDefaultPath;
  g.TV_Path = g.TVDefaultPath;
  g.OD_Path = g.ODDefaultPath;
  g.DV_PathIndex = 0;
  g.TV_PathIndex = 0;
  g.OD_PathIndex = 0;
  g.FreeSpaceMB = FreeSpaceMB(g.StoragePath);
  return true;
}

std::vector<String> ListAlbumFolders(const String& rootPath) {
  std::vector<String> albums;
  rtl::TSearchRec f;
  if (rtl::FindFirst(IncludeBackslash(rootPath) + "*", rtl::faDirectory, f) == 0) {
    do {
      // The search can also return plain files, so the attribute is tested again for each entry.
      if ((f.Attr & rtl::faDirectory) == 0) continue;
      if (f.Name == "." || f.Name == ".." || f.Name == "Default") continue;
      albums.push_back(f.Name);
    } while (rtl::FindNext(f) == 0);
    // Reached only after a successful FindFirst, which is when there is a search to close.
    rtl::FindClose(f);
  }
  // Plain character order: capitals come before small letters, and "10" before "2".
  std::sort(albums.begin(), albums.end());
  return albums;
}

}  // namespace state
