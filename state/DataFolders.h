#pragma once
// The data folders: the storage root and the folder tree below it, the
// daily alarm folders, the queue and log folders (beside the executable,
// or in the XDG state folder: StateFolder()), free space, and the small
// path functions they share.
//
//   root/DV/Default/, root/TV/Default/, root/OtherDevices/Default/
//   root/AlarmImags/<date>/, root/AlarmVideos/<date>/
//   StateFolder()/SendMailtempFile/, StateFolder()/UploadTempFile/, StateFolder()/Log/
#include <cstdint>
#include <vector>

#include "platform/rtl/Types.h"
#include "state/Globals.h"

namespace state {

using rtl::String;
using rtl::TDateTime;

// `Path` with a trailing "/" (an empty path stays empty).
String IncludeBackslash(const String& Path);

// The drive number a path would have on a system with drive letters:
// "a" 1, "b" 2, "d" 4 ... "z" 26 by the first character ignoring case;
// "c", any other character and an empty text give 3. An empty `Path`
// stands for `StoragePath`. Kept for the alarm log and for files that
// record it; free space itself comes from the file system holding a path.
int32_t GetDriveNumber(const String& Path, const String& StoragePath);

// The folder below a chosen base that holds the program's data.
inline constexpr const char* kDataRootName = "VorixVideoCapture/";

// The data root of a new installation: the user's videos folder +
// "VorixVideoCapture/" when that folder exists, else the documents folder
// + "My Video/VorixVideoCapture/" when the documents folder exists, else
// `fallback` (the executable's folder, or the XDG data folder of an
// installed program: DataFallbackFolder()).
String FindDataRoot(const String& fallback);

// The three album roots and Default albums from `g.StoragePath`.
void FormRootFolders(TGlobalVarsFields& g);
// The alarm roots from `g.StoragePath`.
void FormAlarmRoots(TGlobalVarsFields& g);
// The alarm folders of the day: each alarm root + `dateStamp` + "/".
void FormTodayAlarmFolders(TGlobalVarsFields& g, const String& dateStamp);

// The local date as "year-month-day" without leading zeros, with
// "-hour-minute-second-milliseconds" appended when `WithTime` is set.
String DateStamp(bool WithTime);
String DateStampOf(TDateTime when, bool WithTime);

// Creates the missing album roots, Default albums and daily alarm folders
// (with their parents). The current albums are left alone. Answers false
// when one of them is still missing, with the first such folder and the
// system's reason in `failed` and `reason` when given.
bool CreateDataFolders(const TGlobalVarsFields& g, String* failed = nullptr, String* reason = nullptr);
// Creates `folder` with its missing parents; false with the reason (for
// example "Not a directory" where a file stands in the way) when it is
// still missing afterwards.
bool MakeFolder(const String& folder, String* reason);
// Whether a new file can be made in `folder` now: false with the system's
// reason ("Permission denied", "Read-only file system", "No such file or
// directory", "Not a directory") when it cannot. The probe file is removed
// at once.
bool FolderWritable(const String& folder, String* reason);
// Rebuilds the mail and upload queues of `g` from the pictures left in
// "SendMailtempFile/" and "UploadTempFile/" in `exeFolder` (StateFolder()), oldest
// first, after what the queues already hold: pictures a stopped program
// had not yet sent or uploaded go out after a restart.
void RestoreAlarmQueues(TGlobalVars& g, const String& exeFolder);
// Creates `g.LogPath` when it is missing.
void CreateLogFolder(const TGlobalVarsFields& g);

// Free megabytes of the file system holding `path` (bytes div 1024 div
// 1024; 0 when it cannot be measured).
int64_t FreeSpaceMB(const String& path);
// The free space a recording needs, one rule wherever it is asked (the
// start, the watch while it records, a compression waiting for room): on
// the file system of the folder it is written to, the settings' minimum
// stays free, never less than the capture component keeps free for itself,
// once what the job writes at once (a capture file set aside before the
// first frame) is taken.
struct TRecordingSpace {
  String folder;
  int64_t freeMB = 0;
  int64_t keptFreeMB = 0;
  int64_t reserveMB = 0;
  int64_t NeededMB() const { return keptFreeMB + reserveMB; }
  // Free space equal to the need is enough.
  bool Enough() const { return freeMB >= NeededMB(); }
};
// Measures `folder` (its nearest existing parent when it is not made yet)
// against `minFreeMB` and `reserveMB`.
TRecordingSpace MeasureRecordingSpace(const String& folder, int64_t minFreeMB, int64_t reserveMB = 0);
// "Do not have enough space!" with the folder and the figures: the free
// megabytes, those needed, and, when something is set aside at once, how
// the need is made up.
String NotEnoughSpaceText(const TRecordingSpace& space);

// Whether `path` names a folder of this machine's file system by its whole
// path, as the data root needs. The folder picker also gives names of
// places that have no such path, such as a server or share of the network
// not mounted here (\\server\share); taken as a path, such a name would be
// a folder of that name below the working folder.
bool IsFileSystemFolder(const String& path);

// Moves the data root below `Base` (ending with "/"): the root, the album
// roots and the alarm roots are formed again, the day's alarm folders with
// `dateStamp`, the folders created, the current albums reset to Default and
// the free space measured again. Returns false, changing nothing, when
// `Base` already is the root or is no folder of the file system (empty, a
// relative path, a network name: the root would follow the working
// folder). Giving the capture component the mode's folder and
// refilling the album list are the main window's part. A folder that could
// not be created is named in `failed` with its reason; the root moves all
// the same, as at start-up.
bool ChangeStorageRootFolders(TGlobalVarsFields& g, const String& Base, const String& dateStamp,
                              String* failed = nullptr, String* reason = nullptr);

// The user's albums below an album root: its sub-folders except "Default",
// sorted by name. The album list shows "All", "Default" and then these, so
// a stored album index names the same album from one run to the next.
std::vector<String> ListAlbumFolders(const String& rootPath);

}  // namespace state
