#include "state/RecordingNotes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "platform/rtl/Files.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Format.h"
#include "state/DataFolders.h"
#include "state/Globals.h"
#include "state/ResStr.h"
#include "state/SettingsStore.h"

namespace state {

namespace {

// One file a line. A path may hold any byte but NUL: a line break and the
// escape itself are written as "%" and two hex digits.
String Escaped(const String& path) {
  String out;
  for (char ch : path) {
    if (ch == '\n' || ch == '\r' || ch == '%') {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[(static_cast<unsigned char>(ch) >> 4) & 15];
      out += kHex[static_cast<unsigned char>(ch) & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

String Unescaped(const String& line) {
  String out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%' && i + 2 < line.size() && HexDigit(line[i + 1]) >= 0 && HexDigit(line[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(line[i + 1]) * 16 + HexDigit(line[i + 2]));
      i += 2;
    } else {
      out += line[i];
    }
  }
  return out;
}

int64_t MadeNs(const struct statx& st) {
  return (st.stx_mask & STATX_BTIME) ? int64_t(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec : 0;
}

bool Fail(String* reason, int error) {
  if (reason) *reason = rtl::SysErrorMessage(error);
  return false;
}

// Writes the note whole through a file renamed over the old one, each on
// the disk before the next step: a power cut leaves the old note or the
// new one, never a part.
bool WriteNotes(const std::vector<RecordingNote>& notes, String* reason) {
  const String name = RecordingNotesFileName();
  if (notes.empty()) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) return Fail(reason, errno);
    return true;
  }
  String text;
  for (const RecordingNote& n : notes) text += RecordingNoteLine(n);
  const String temp = name + ".new";
  // Made new, as the program's own: what an earlier write left goes as a
  // name, and nothing under it (a link, a pipe, a second name of another
  // file) is written through.
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(reason, errno);
  size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  struct stat made {
  }, named{};
  if (::fstat(fd, &made) != 0 && !error) error = errno;
  if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
  // Only the file written takes the note's place, while its name holds it.
  const bool stillNamed = ::lstat(temp.c_str(), &named) == 0 && named.st_dev == made.st_dev &&
                          named.st_ino == made.st_ino && S_ISREG(named.st_mode);
  if (!error && !stillNamed) error = EEXIST;
  if (!error && ::rename(temp.c_str(), name.c_str()) != 0) error = errno;
  if (error) {
    if (stillNamed) ::unlink(temp.c_str());
    return Fail(reason, error);
  }
  // The rename itself reaches the disk with its folder.
  if (const int dir = ::open(ConfigFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

// A line of the note: "@", the file's device, inode and time of making,
// its folder's device and inode, the time of the note, then the path.
// An earlier version wrote the path alone; such a line starts with "/".
String RecordingNoteLine(const RecordingNote& n) {
  if (n.nameOnly) return Escaped(n.file) + "\n";
  char fields[160];
  std::snprintf(fields, sizeof fields, "@%" PRIu64 " %" PRIu64 " %" PRId64 " %" PRIu64 " %" PRIu64 " %" PRId64 " ",
                n.identity.device, n.identity.inode, n.identity.madeNs, n.folder.device, n.folder.inode, n.notedAt);
  return fields + Escaped(n.file) + "\n";
}

bool ParseRecordingNoteLine(std::string_view line, RecordingNote& note) {
  note = RecordingNote();
  if (line.empty()) return false;
  size_t at = 0;
  if (line[0] == '@') {
    uint64_t u[4] = {};
    int64_t made = 0, noted = 0;
    int used = 0;
    // The fields are short: a copy bounds what sscanf looks at.
    char fields[160];
    const size_t n = std::min(line.size(), sizeof fields - 1);
    std::memcpy(fields, line.data(), n);
    fields[n] = 0;
    if (std::sscanf(fields, "@%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %n", &u[0], &u[1],
                    &made, &u[2], &u[3], &noted, &used) != 6 ||
        used <= 0 || static_cast<size_t>(used) >= n || fields[used - 1] != ' ')
      return false;
    note.identity = {u[0], u[1], made};
    note.folder = {u[2], u[3], 0};
    note.notedAt = noted;
    at = static_cast<size_t>(used);
  } else {
    note.nameOnly = true;
  }
  note.file = Unescaped(String(line.substr(at)));
  return !note.file.empty() && note.file[0] == '/';
}

String RecordingNotesFileName() { return IncludeBackslash(ConfigFolder()) + "RecordingsUnderWay.txt"; }

bool IdentityOf(const String& path, FileIdentity& identity) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0) return false;
  identity.device = (uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor;
  identity.inode = st.stx_ino;
  identity.madeNs = MadeNs(st);
  return true;
}

namespace {

// Tells the user why the note was not read and where it now is.
String SetNotesAside(const String& name, bool tooLarge, int64_t bytes) {
  const String aside = SetAside(name, tooLarge ? ".too-large" : ".not-a-file");
  const String kept = aside.empty() ? name : aside;
  if (tooLarge)
    return FormatLanguageText(MSG_MAIN_RECORDINGNOTESTOOLARGE(),
                              {name, rtl::Format("%d MB", {int(std::min<int64_t>(bytes >> 20, INT32_MAX))}), kept});
  return FormatLanguageText(MSG_MAIN_RECORDINGNOTESNOTAFILE(), {name, kept});
}

}  // namespace

std::vector<RecordingNote> ReadRecordingNotes(String* setAside) {
  std::vector<RecordingNote> notes;
  const String name = RecordingNotesFileName();
  // A link is not followed (to a device it may never end) and a pipe does
  // not keep the start waiting for a writer.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) {
      const String told = SetNotesAside(name, false, 0);
      if (setAside) *setAside = told;
    }
    return notes;
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular || st.st_size > kMaxRecordingNotesBytes) {
    ::close(fd);
    const String told = SetNotesAside(name, regular, regular ? st.st_size : 0);
    if (setAside) *setAside = told;
    return notes;
  }
  String text;
  text.reserve(static_cast<size_t>(st.st_size));
  // One byte past the bound tells a file that grew since it was looked at.
  char block[16384];
  for (ssize_t n;
       text.size() <= static_cast<size_t>(kMaxRecordingNotesBytes) && (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(block, static_cast<size_t>(n));
  }
  ::close(fd);
  if (text.size() > static_cast<size_t>(kMaxRecordingNotesBytes)) {
    const String told = SetNotesAside(name, true, static_cast<int64_t>(text.size()));
    if (setAside) *setAside = told;
    return notes;
  }
  std::unordered_set<String> seen;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != String::npos; start = end + 1) {
    // Only whole lines count: one cut by a crash as it was written is not.
    RecordingNote note;
    if (ParseRecordingNoteLine(std::string_view(text).substr(start, end - start), note) &&
        seen.insert(note.file).second)
      notes.push_back(std::move(note));
  }
  return notes;
}

std::vector<String> NotedRecordings() {
  std::vector<String> files;
  for (RecordingNote& n : ReadRecordingNotes()) files.push_back(std::move(n.file));
  return files;
}

NotedFileMatch MatchNotedFile(const RecordingNote& note, int64_t* madeAt) {
  if (note.nameOnly) return NotedFileMatch::NameOnly;
  struct statx st {};
  if (::statx(AT_FDCWD, note.file.c_str(), AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_INO | STATX_NLINK | STATX_BTIME | STATX_CTIME, &st) != 0 ||
      !S_ISREG(st.stx_mode))
    return NotedFileMatch::Other;
  // A second name for the file is a name the program never gave it: what
  // is done to this one would change that one's file.
  if (st.stx_nlink != 1) return NotedFileMatch::Other;
  // The file moved with its name into another folder put where the noted
  // one was is no longer where the program made it.
  FileIdentity folder;
  if (!IdentityOf(rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFilePath(note.file)), folder) ||
      folder.device != note.folder.device || folder.inode != note.folder.inode)
    return NotedFileMatch::Other;
  const uint64_t device = (uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor;
  // An inode freed is given to the next file made: only the time of
  // making tells that file from the one noted.
  if (note.identity.Known())
    return device == note.identity.device && st.stx_ino == note.identity.inode && MadeNs(st) == note.identity.madeNs
               ? NotedFileMatch::Same
               : NotedFileMatch::Other;
  // Noted before it was made: made since, by the time the file system
  // keeps, else by its last change of status (a file older than the note
  // and left alone since shows an older one). Two seconds for a clock
  // that steps. A note without a time says nothing of when its file was
  // to be made, and claims none.
  if (note.notedAt <= 0) return NotedFileMatch::Other;
  const int64_t made = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
  if (made + 2 < note.notedAt) return NotedFileMatch::Other;
  if (madeAt) *madeAt = made;
  return NotedFileMatch::MadeSince;
}

namespace {

// A note of `file` as it is now: its identity when it is there, its
// folder's in any case.
RecordingNote NoteOf(const String& file) {
  RecordingNote note;
  note.file = file;
  IdentityOf(file, note.identity);
  IdentityOf(rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFilePath(file)), note.folder);
  note.notedAt = static_cast<int64_t>(std::time(nullptr));
  return note;
}

}  // namespace

bool NoteRecordingFiles(const std::vector<String>& files, String* reason) {
  std::vector<RecordingNote> noted = ReadRecordingNotes();
  bool changed = false;
  for (const String& f : files) {
    if (f.empty()) continue;
    auto it = std::find_if(noted.begin(), noted.end(), [&f](const RecordingNote& n) { return n.file == f; });
    if (it == noted.end()) {
      noted.push_back(NoteOf(f));
      changed = true;
    } else if (!it->nameOnly && !it->identity.Known() && IdentityOf(f, it->identity)) {
      // Made since it was noted.
      changed = true;
    }
  }
  return !changed || WriteNotes(noted, reason);
}

bool KeepNotedRecordings(bool (*keep)(const String& file), String* reason) {
  std::vector<RecordingNote> noted = ReadRecordingNotes();
  const size_t before = noted.size();
  noted.erase(std::remove_if(noted.begin(), noted.end(), [keep](const RecordingNote& n) { return !keep(n.file); }),
              noted.end());
  if (noted.size() == before && (before != 0 || !rtl::FileExists(RecordingNotesFileName()))) return true;
  return WriteNotes(noted, reason);
}

String UncompressedMarkText(const UncompressedMark& mark) {
  char text[128];
  std::snprintf(text, sizeof text, "%" PRId64 " %" PRIu64 " %" PRIu64 " %" PRId64 "\n", mark.neededMB,
                mark.video.device, mark.video.inode, mark.video.madeNs);
  return text;
}

UncompressedMark ParseUncompressedMark(std::string_view text) {
  UncompressedMark m;
  // A mark the program wrote is a short line: a copy of its start bounds
  // what sscanf looks at.
  char line[128] = {};
  const size_t n = std::min(text.size(), sizeof line - 1);
  std::memcpy(line, text.data(), n);
  int64_t needed = 0, made = 0;
  uint64_t device = 0, inode = 0;
  const int got = std::sscanf(line, "%" SCNd64 " %" SCNu64 " %" SCNu64 " %" SCNd64, &needed, &device, &inode, &made);
  if (got >= 1 && needed > 0) m.neededMB = needed;
  if (got == 4) m.video = {device, inode, made};
  return m;
}

bool ReplaceRecordingNotes(const std::vector<RecordingNote>& notes, String* reason) {
  if (notes.empty() && !rtl::FileExists(RecordingNotesFileName())) return true;
  return WriteNotes(notes, reason);
}

}  // namespace state
