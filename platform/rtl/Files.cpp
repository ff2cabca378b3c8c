/*
 * Carries out file and folder operations through POSIX calls, mostly reporting failure by a false,
 * -1 or code result, often with errno describing the cause. File times pass through a broken-down
 * local time on their way to and from TDateTime and the packed 32-bit file date. A directory
 * search reads its matching names once in FindFirst, then FindNext examines them one at a time
 * until FindClose drops the list. Disk queries climb to the nearest existing folder, and the
 * replaceable space query and program folder share one mutex.
 */
#include "platform/rtl/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"

namespace rtl {

String SysErrorMessage(int errorCode) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be `buffer`.
  return String(strerror_r(errorCode, buffer, sizeof buffer));
}

namespace {

// Follows symbolic links, so a link whose target is gone counts as missing in the callers that
// rely on this alone.
bool statPath(const String& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

// Closes a descriptor on every way out.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

private:
  int fd_;
};

}  // namespace

// Anything that is not a folder counts, including devices and pipes.
bool FileExists(const String& fileName) {
  struct stat st {};
  return statPath(fileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const String& directory) {
  struct stat st {};
  return statPath(directory, st) && S_ISDIR(st.st_mode);
}

// The mode is the widest one; the process umask takes bits away from it.
bool CreateDir(const String& dir) { return !dir.empty() && ::mkdir(dir.c_str(), 0777) == 0; }

// Works from the deepest folder upwards by recursion, then creates on the way back: for "/a/b/c"
// with only "/a" present, "/a/b" is made first and "/a/b/c" after it. Stops at the first level
// that cannot be made, leaving the levels already created.
bool ForceDirectories(const String& dir) {
  if (dir.empty()) throw EInOutError("Unable to create directory", ENOENT);
  const String path = ExcludeTrailingPathDelimiter(ExpandFileName(dir));
  // The root becomes "" once its delimiter is stripped, and it needs no creating; this is also
  // what ends the recursion.
  if (path.empty() || DirectoryExists(path)) return true;
  const String parent = ExtractFileDir(path);
  if (parent != path && !ForceDirectories(parent)) return false;
  // Another process may have made it meanwhile; that is success too.
  return CreateDir(path) || DirectoryExists(path);
}

bool DeleteFile(const String& fileName) {
  struct stat st {};
  // lstat looks at the name itself, so a link to a folder is removed as a link while a real folder
  // is refused.
  if (!fileName.empty() && ::lstat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return !fileName.empty() && ::unlink(fileName.c_str()) == 0;
}

bool RemoveDir(const String& dir) { return !dir.empty() && ::rmdir(dir.c_str()) == 0; }

// The source is opened and every refusal decided before the target is opened, since opening it may
// already empty it. Data goes across in blocks, then mode and times follow. A copy that fails
// midway removes the target and keeps the errno of the failure.
bool CopyFile(const String& existingName, const String& newName, bool failIfExists) {
  Fd source(::open(existingName.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat from {};
  if (!source.ok() || ::fstat(source.get(), &from) != 0) return false;
  if (S_ISDIR(from.st_mode)) {
    errno = EISDIR;
    return false;
  }
  struct stat to {};
  const bool targetExists = statPath(newName, to);
  if (targetExists) {
    if (failIfExists) {
      errno = EEXIST;
      return false;
    }
    // Truncating the target would destroy the source.
    if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
      // Device and inode together identify a file, so this also catches hard links and symbolic
      // links to the source under another name.
      errno = EBUSY;
      return false;
    }
    // A read-only file is not overwritten, even by a user who could.
    if ((to.st_mode & S_IWUSR) == 0) {
      errno = EACCES;
      return false;
    }
  }
  // O_EXCL makes the open itself fail if the target appeared after the check above. That mode
  // needs no O_TRUNC, as the file is then new.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
  Fd target(::open(newName.c_str(), flags, from.st_mode & 07777));
  if (!target.ok()) return false;

  std::vector<char> buffer(256 * 1024);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
    // A signal interrupted the call before any data moved, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    // write may accept fewer bytes than asked; `done` makes the next call resume after them.
    while (done < n) {
      const ssize_t w = ::write(target.get(), buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  if (ok) {
    ::fchmod(target.get(), from.st_mode & 07777);
    // Set last, because the writes above would move the modification time again. Access time comes
    // first in the array, modification time second.
    const timespec times[2] = {from.st_atim, from.st_mtim};
    ::futimens(target.get(), times);
    return true;
  }
  // Leave no half copy behind.
  const int error = errno;
  ::unlink(newName.c_str());
  // unlink may overwrite errno, and the caller should see why the copy failed.
  errno = error;
  return false;
}

// Tries an atomic rename that refuses an existing target, then check-and-rename where that is
// unsupported, and copy-and-delete when the two names lie on different file systems. Callers get
// false with EEXIST if the new name is taken.
bool MoveFile(const String& existingName, const String& newName) {
  if (existingName.empty() || newName.empty()) {
    errno = ENOENT;
    return false;
  }
  int result = ::renameat2(AT_FDCWD, existingName.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without the no-replace flag: check first, then rename.
    struct stat st {};
    // lstat lets a dangling link count as taken too; stat would report it as missing and rename
    // would replace it.
    if (::lstat(newName.c_str(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
    result = ::rename(existingName.c_str(), newName.c_str());
  }
  if (result == 0) return true;
  if (errno != EXDEV) return false;
  struct stat st {};
  if (::lstat(existingName.c_str(), &st) != 0) return false;
  // Only regular files are moved by copying. Folders, links and devices keep the cross-device
  // error.
  if (!S_ISREG(st.st_mode)) {
    errno = EXDEV;
    return false;
  }
  // Passing true guarantees the target was created by this call, which is what allows deleting it
  // again below.
  if (!CopyFile(existingName, newName, true)) return false;
  if (::unlink(existingName.c_str()) != 0) {
    // If the source cannot be removed, the copy is withdrawn so that the file does not end up in
    // both places.
    const int error = errno;
    ::unlink(newName.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool RenameFile(const String& oldName, const String& newName) { return MoveFile(oldName, newName); }

bool DeleteFolderTree(const String& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link can be deleted. remove_all likewise
  // removes a link itself and not what it points to.
  if (path.empty() || !fs::exists(fs::symlink_status(path, ec))) {
    errno = ENOENT;
    return false;
  }
  fs::remove_all(path, ec);
  if (ec) {
    errno = ec.value();
    return false;
  }
  return true;
}

// O_APPEND puts each write at the current end of the file, even when others append meanwhile.
// Empty text still creates the file. After a failure the bytes already written stay.
bool AppendToFile(const String& fileName, const String& bytes) {
  Fd file(::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (!file.ok()) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int64_t FileSize(const String& fileName) {
  struct stat st {};
  // -1 keeps a missing file or a folder apart from an empty file, whose size is 0.
  if (!statPath(fileName, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// --- Dates ---------------------------------------------------------------

namespace {

struct CivilTime {
  int year, month, day, hour, minute, second;
};

// Whole seconds, rounded to the nearest so 23:59:59.9996 does not become
// 23:59:59 on one side and the next day on the other.
CivilTime civilFromDateTime(TDateTime dt) {
  auto seconds = static_cast<int64_t>(std::llround(dt * 86400.0));
  int64_t days = seconds / 86400;
  int64_t secOfDay = seconds % 86400;
  // Division rounds towards zero, so times before day 0 need a borrow: -0.25 gives -21600 seconds,
  // which becomes 64800 (18:00) on day -1. dateTimeFromCivil turns that back into -1 + 0.75.
  if (secOfDay < 0) {
    secOfDay += 86400;
    --days;
  }
  // TDateTime and the civil-date helpers count days from different origins; kDateDelta is the
  // distance, subtracted here and added in dateTimeFromCivil.
  const detail::CivilDate date = detail::CivilFromDays(days - detail::kDateDelta);
  CivilTime c{};
  c.year = static_cast<int>(date.year);
  c.month = static_cast<int>(date.month);
  c.day = static_cast<int>(date.day);
  c.hour = static_cast<int>(secOfDay / 3600);
  c.minute = static_cast<int>(secOfDay / 60 % 60);
  c.second = static_cast<int>(secOfDay % 60);
  return c;
}

TDateTime dateTimeFromCivil(const CivilTime& c) {
  const int64_t days =
      detail::DaysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) + detail::kDateDelta;
  return static_cast<double>(days) + ((c.hour * 60.0 + c.minute) * 60.0 + c.second) / 86400.0;
}

// The result is local time in whole seconds; the nanoseconds are dropped. tm counts years from
// 1900 and months from 0, hence the two corrections.
TDateTime dateTimeFromTimespec(const timespec& ts) {
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return dateTimeFromCivil(
      {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec});
}

int32_t fileDateFromTimespec(const timespec& ts) { return DateTimeToFileDate(dateTimeFromTimespec(ts)); }

// Takes local time and returns 0 or the errno value, unlike the routines that return bool.
int setModificationTime(const String& fileName, const CivilTime& c) {
  tm local{};
  local.tm_year = c.year - 1900;
  local.tm_mon = c.month - 1;
  local.tm_mday = c.day;
  local.tm_hour = c.hour;
  local.tm_min = c.minute;
  local.tm_sec = c.second;
  // A negative value makes mktime work out itself whether daylight saving applies on that date.
  local.tm_isdst = -1;
  const time_t t = mktime(&local);
  // UTIME_OMIT leaves the access time untouched; only the second entry, the modification time, is
  // set.
  const timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
  return ::utimensat(AT_FDCWD, fileName.c_str(), times, 0) == 0 ? 0 : errno;
}

}  // namespace

int32_t DateTimeToFileDate(TDateTime dateTime) {
  CivilTime c = civilFromDateTime(dateTime);
  // The year has seven bits counted from 1980, so 1980 + 127 = 2107 is the last one. Dates outside
  // are clamped to the nearest end instead of spilling into other fields.
  if (c.year < 1980) c = {1980, 1, 1, 0, 0, 0};
  if (c.year > 2107) c = {2107, 12, 31, 23, 59, 58};
  // For 2024-03-15 10:30:45 the date half is 44, 3, 15, packed to 22639, and the time half 10, 30,
  // 22, packed to 21462. Seconds are halved to fit five bits, so 45 reads back as 44.
  const uint32_t date = static_cast<uint32_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
  const uint32_t time = static_cast<uint32_t>((c.hour << 11) | (c.minute << 5) | (c.second / 2));
  return static_cast<int32_t>((date << 16) | time);
}

TDateTime FileDateToDateTime(int32_t fileDate) {
  // From 2044 on the top bit is set and the file date is negative; shifting it unsigned keeps the
  // year from being sign-extended.
  const auto packed = static_cast<uint32_t>(fileDate);
  const CivilTime c{static_cast<int>(packed >> 25) + 1980, static_cast<int>((packed >> 21) & 15),
                    static_cast<int>((packed >> 16) & 31), static_cast<int>((packed >> 11) & 31),
                    static_cast<int>((packed >> 5) & 63),  static_cast<int>(packed & 31) * 2};
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = c.year % 4 == 0 && (c.year % 100 != 0 || c.year % 400 == 0);
  // The month is checked before it indexes kDays, as its four bits can hold 0 or 13 to 15. The
  // century rule matters inside the range: 2100 has no 29 February.
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > kDays[c.month - 1] + (c.month == 2 && leap ? 1 : 0))
    throw EConvertError("Invalid argument to date encode");
  if (c.hour > 23 || c.minute > 59 || c.second > 59) throw EConvertError("Invalid argument to time encode");
  return dateTimeFromCivil(c);
}

int32_t FileAge(const String& fileName) {
  struct stat st {};
  // -1 cannot be mistaken for a real date: all bits set would mean month 15. Negative values other
  // than -1 are valid dates from 2044 on.
  if (!statPath(fileName, st) || S_ISDIR(st.st_mode)) return -1;
  return fileDateFromTimespec(st.st_mtim);
}

bool FileAge(const String& fileName, TDateTime& dateTime) {
  struct stat st {};
  if (!statPath(fileName, st) || S_ISDIR(st.st_mode)) return false;
  dateTime = dateTimeFromTimespec(st.st_mtim);
  return true;
}

int FileSetDate(const String& fileName, int32_t fileDate) {
  // An invalid packed date raises EConvertError here, before the file is touched; file errors come
  // back as a code.
  return FileSetDateTime(fileName, FileDateToDateTime(fileDate));
}

int FileSetDateTime(const String& fileName, TDateTime dateTime) {
  return setModificationTime(fileName, civilFromDateTime(dateTime));
}

// --- Current folder --------------------------------------------------------

String GetCurrentDir() {
  std::error_code ec;
  const auto path = std::filesystem::current_path(ec);
  return ec ? String() : path.string();
}

// The current folder belongs to the whole process, so a change affects relative names in every
// thread, including those given to ExpandFileName.
bool SetCurrentDir(const String& dir) { return !dir.empty() && ::chdir(dir.c_str()) == 0; }

String ExpandFileName(const String& fileName) { return ExpandFileNameFrom(fileName, GetCurrentDir()); }

// --- The directory search --------------------------------------------------

namespace detail {
// A snapshot of the matching names, taken by FindFirst. `next` is the index of the first name not
// yet examined.
struct FindState {
  String folder;  // with a trailing delimiter, or "" for the current folder
  std::vector<String> names;
  size_t next = 0;
};
}  // namespace detail

namespace {

int32_t attributesOf(const String& name, const struct stat& st) {
  int32_t attr = 0;
  if (S_ISDIR(st.st_mode))
    attr |= faDirectory;
  else if (S_ISREG(st.st_mode))
    attr |= faArchive;
  else
    attr |= faSysFile;
  // Reflects the owner's write bit only, not whether the current user may write.
  if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
  // "." and ".." are excluded from the dot-file rule, so a search for folders lists them without
  // asking for hidden entries.
  if (name.size() > 1 && name[0] == '.' && name != "..") attr |= faHidden;
  return attr;
}

}  // namespace

int32_t FileGetAttr(const String& fileName) {
  struct stat st {};
  if (!statPath(fileName, st)) return -1;
  // The trailing delimiter is removed first, or "/x/.cfg/" would have an empty name part and lose
  // its hidden mark.
  return attributesOf(ExtractFileName(ExcludeTrailingPathDelimiter(fileName)), st);
}

namespace {

// Steps to the next entry that still exists and passes the attribute filter.
int findMatch(TSearchRec& f) {
  detail::FindState& state = *f.FindHandle;
  while (state.next < state.names.size()) {
    // Advances before any test, so a skipped entry is not looked at again and the next call
    // carries on after the one returned.
    const String& name = state.names[state.next++];
    const String full = (state.folder.empty() ? String("./") : state.folder) + name;
    struct stat st {};
    // A dangling link still shows up, as the link itself.
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
    const int32_t attr = attributesOf(name, st);
    if ((attr & f.ExcludeAttr) != 0) continue;
    f.Name = name;
    f.Attr = attr;
    f.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    f.TimeStamp = dateTimeFromTimespec(st.st_mtim);
    f.Time = DateTimeToFileDate(f.TimeStamp);
    return 0;
  }
  return kFindNoMoreFiles;
}

}  // namespace

// Reads the folder completely before returning, so files the caller creates, renames or deletes
// between steps do not disturb the listing. Wildcards work in the name part only; the folder part
// is taken literally.
int FindFirst(const String& path, int32_t attr, TSearchRec& f) {
  FindClose(f);
  auto state = std::make_shared<detail::FindState>();
  state->folder = ExtractFilePath(path);
  const String spec = ExtractFileName(path);
  DIR* dir = ::opendir(state->folder.empty() ? "." : state->folder.c_str());
  if (dir == nullptr) return kFindPathNotFound;
  std::vector<String> dots;
  while (const dirent* entry = ::readdir(dir)) {
    const String name = entry->d_name;
    if (!MatchesFileSpec(name, spec)) continue;
    (name == "." || name == ".." ? dots : state->names).push_back(name);
  }
  ::closedir(dir);
  // "." and ".." go in front in that order; the other names stay in the order the system delivers
  // them.
  std::sort(dots.begin(), dots.end());
  state->names.insert(state->names.begin(), dots.begin(), dots.end());

  // Only hidden, system and folder entries need asking for; each of these bits missing from `attr`
  // becomes a reason to skip. Plain and read-only files are listed whatever `attr` says.
  f.ExcludeAttr = ~attr & (faHidden | faSysFile | faDirectory);
  f.FindHandle = std::move(state);
  if (findMatch(f) != 0) {
    // Dropping the list makes a later FindNext answer kFindNoMoreFiles.
    FindClose(f);
    return kFindNoMatch;
  }
  return 0;
}

int FindNext(TSearchRec& f) {
  if (!f.FindHandle) return kFindNoMoreFiles;
  return findMatch(f);
}

void FindClose(TSearchRec& f) { f.FindHandle.reset(); }

// --- Names that ignore case ----------------------------------------------

namespace {

// The entry of `folder` named `part` ignoring case, or "" when none.
String findEntryIgnoringCase(const String& folder, const String& part) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return String();
  const String folded = FoldFileNameCase(part);
  String best;
  while (const dirent* entry = ::readdir(dir)) {
    const String name = entry->d_name;
    // When several entries differ only in case, the smallest in byte order wins, so the answer
    // does not depend on the listing order: "README" is chosen over "Readme".
    if (FoldFileNameCase(name) == folded && (best.empty() || name < best)) best = name;
  }
  ::closedir(dir);
  return best;
}

// Resolves `path` part by part; `exists` tells whether every part was found.
String resolveIgnoringCase(const String& path, bool& exists) {
  exists = false;
  if (path.empty()) return String();
  String resolved = path.front() == PathDelim ? String(1, PathDelim) : String();
  size_t i = resolved.size();
  bool found = true;
  while (i < path.size()) {
    size_t j = path.find(PathDelim, i);
    if (j == String::npos) j = path.size();
    const String part = path.substr(i, j - i);
    const String delimiter = j < path.size() ? String(1, PathDelim) : String();
    i = j + 1;
    if (part.empty()) continue;  // a repeated delimiter
    struct stat st {};
    // An exact name wins over one differing in case and avoids reading the folder. Once a part is
    // missing, nothing below it can exist, so later parts are only appended.
    if (!found || part == "." || part == ".." || ::lstat((resolved + part).c_str(), &st) == 0) {
      resolved += part + delimiter;
      continue;
    }
    const String match = findEntryIgnoringCase(resolved, part);
    found = !match.empty();
    resolved += (found ? match : part) + delimiter;
  }
  // access follows links and also tests the "." and ".." parts, which the loop passed on
  // unchecked.
  exists = found && (::access(resolved.c_str(), F_OK) == 0);
  return resolved;
}

}  // namespace

String FindFileIgnoringCase(const String& path) {
  bool exists = false;
  String resolved = resolveIgnoringCase(path, exists);
  return exists ? resolved : String();
}

// Gives a usable name even for a file yet to be created; FindFileIgnoringCase returns "" in that
// case.
String ResolvePathIgnoringCase(const String& path) {
  bool exists = false;
  return resolveIgnoringCase(path, exists);
}

// --- Disk space ------------------------------------------------------------

namespace {

// Guards both settings below. As function-local statics they are built on first use, so they work
// even during the start-up of other static objects.
std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

DiskSpaceQuery& diskSpaceQuery() {
  static DiskSpaceQuery query;
  return query;
}

String& programFolderOverride() {
  static String folder;
  return folder;
}

// Runs `query` on `path` or, while it is missing, on its nearest parent: a
// folder not made yet counts on the file system that will hold it.
template <class Query>
bool queryNearestExisting(const String& path, Query query) {
  if (path.empty()) return false;
  String probe = ExpandFileName(path);
  for (;;) {
    if (query(probe)) return true;
    // Only a missing name or a non-folder in the middle of the path justifies trying the parent;
    // other errors, such as denied access, end the search, and so does failure at the root.
    if ((errno != ENOENT && errno != ENOTDIR) || probe == "/") return false;
    probe = ExtractFileDir(ExcludeTrailingPathDelimiter(probe));
    if (probe.empty()) return false;
  }
}

bool statvfsQuery(const String& path, int64_t& freeBytes, int64_t& totalBytes) {
  return queryNearestExisting(path, [&](const String& probe) {
    struct statvfs vfs {};
    if (::statvfs(probe.c_str(), &vfs) != 0) return false;
    // f_bavail leaves out blocks reserved for the superuser. Counts are in units of f_frsize: 1000
    // blocks of 4096 bytes make 4096000. Both factors are widened before multiplying.
    freeBytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    totalBytes = static_cast<int64_t>(vfs.f_blocks) * static_cast<int64_t>(vfs.f_frsize);
    return true;
  });
}

bool querySpace(const String& path, int64_t& freeBytes, int64_t& totalBytes) {
  DiskSpaceQuery query;
  {
    std::lock_guard lock(settingsMutex());
    // The query is copied under the lock and called after releasing it, so a slow one blocks
    // nobody and it may itself call SetDiskSpaceQuery without a deadlock.
    query = diskSpaceQuery();
  }
  return query ? query(path, freeBytes, totalBytes) : statvfsQuery(path, freeBytes, totalBytes);
}

}  // namespace

int64_t DiskFree(const String& path) {
  int64_t freeBytes = 0, totalBytes = 0;
  // -1 means the query failed; 0 is a real answer, a full disk.
  return querySpace(path, freeBytes, totalBytes) ? freeBytes : -1;
}

int64_t DiskSize(const String& path) {
  int64_t freeBytes = 0, totalBytes = 0;
  return querySpace(path, freeBytes, totalBytes) ? totalBytes : -1;
}

// An empty query brings back the built-in statvfs one.
void SetDiskSpaceQuery(DiskSpaceQuery query) {
  std::lock_guard lock(settingsMutex());
  diskSpaceQuery() = std::move(query);
}

// Climbs while the parent is on the same device and returns the last folder before the device
// changes. With a disk mounted at "/mnt/usb", "/mnt/usb/a/b" gives "/mnt/usb".
String MountPointOf(const String& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  // A missing path is shortened to its nearest existing parent. `st` then describes that folder,
  // and its device is the one compared all the way up.
  while (!p.empty() && ::stat(p.c_str(), &st) != 0) {
    const size_t slash = p.find_last_of('/');
    p = slash == std::string::npos ? "" : slash == 0 ? "/" : p.substr(0, slash);
  }
  if (p.empty()) return "";
  for (;;) {
    if (p == "/") return p;
    const size_t slash = p.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : slash == std::string::npos ? "" : p.substr(0, slash);
    struct stat up {};
    if (parent.empty() || ::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) return p;
    p = parent;
  }
}

TDriveKind DriveKindOfFileSystemType(int64_t fsType) {
  // The cast drops a possible sign extension, without which values with the top bit set, such as
  // 0xFF534D42, might not match their case.
  switch (static_cast<uint32_t>(fsType)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x5346414F:  // AFS
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x47504653:  // GPFS
    case 0x013111A8:  // IBRIX
      return TDriveKind::Remote;
    case 0x9660:      // ISO 9660
    case 0x15013346:  // UDF
      return TDriveKind::CDRom;
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
      return TDriveKind::RamDisk;
    // Types not listed, the ordinary local file systems among them, count as fixed disks.
    default: return TDriveKind::Fixed;
  }
}

TDriveKind DriveKindOf(const String& path) {
  int64_t type = 0;
  const bool ok = queryNearestExisting(path, [&](const String& probe) {
    struct statfs fs {};
    if (::statfs(probe.c_str(), &fs) != 0) return false;
    type = static_cast<int64_t>(fs.f_type);
    return true;
  });
  // NoRootDir means that neither the path nor any parent tried could be queried.
  return ok ? DriveKindOfFileSystemType(type) : TDriveKind::NoRootDir;
}

// --- The program's own files ---------------------------------------------

namespace {

String executablePath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? String() : path.string();
}

}  // namespace

// Both sources end with a delimiter, which ProgramFileName relies on when it appends the name. The
// override is returned as a copy made under the lock.
String ProgramFolder() {
  {
    std::lock_guard lock(settingsMutex());
    if (!programFolderOverride().empty()) return programFolderOverride();
  }
  return ExtractFilePath(executablePath());
}

// The name comes from the running executable even when the folder is overridden, so the combined
// path need not exist.
String ProgramFileName() { return ProgramFolder() + ExtractFileName(executablePath()); }

void SetProgramFolder(const String& folder) {
  std::lock_guard lock(settingsMutex());
  // An empty folder removes the override. It must not get a delimiter added, or it would turn into
  // the root "/".
  programFolderOverride() = folder.empty() ? String() : IncludeTrailingPathDelimiter(folder);
}

}  // namespace rtl
