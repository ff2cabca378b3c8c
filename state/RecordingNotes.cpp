#include "state/RecordingNotes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/rtl/Files.h"
#include "state/DataFolders.h"
#include "state/Globals.h"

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

bool Fail(String* reason, int error) {
  if (reason) *reason = rtl::SysErrorMessage(error);
  return false;
}

// Writes the note whole through a file renamed over the old one, each on
// the disk before the next step: a power cut leaves the old note or the
// new one, never a part.
bool WriteNotes(const std::vector<String>& files, String* reason) {
  const String name = RecordingNotesFileName();
  if (files.empty()) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) return Fail(reason, errno);
    return true;
  }
  String text;
  for (const String& f : files) text += Escaped(f) + "\n";
  const String temp = name + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
  if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
  if (!error && ::rename(temp.c_str(), name.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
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

String RecordingNotesFileName() { return IncludeBackslash(ConfigFolder()) + "RecordingsUnderWay.txt"; }

std::vector<String> NotedRecordings() {
  std::vector<String> files;
  const int fd = ::open(RecordingNotesFileName().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return files;
  String text;
  char block[4096];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(block, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != String::npos; start = end + 1) {
    const String file = Unescaped(text.substr(start, end - start));
    // Only whole lines count: one cut by a crash as it was written is not.
    if (!file.empty() && file[0] == '/' && std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(file);
  }
  return files;
}

bool NoteRecordingFiles(const std::vector<String>& files, String* reason) {
  std::vector<String> noted = NotedRecordings();
  const size_t before = noted.size();
  for (const String& f : files)
    if (!f.empty() && std::find(noted.begin(), noted.end(), f) == noted.end()) noted.push_back(f);
  return noted.size() == before || WriteNotes(noted, reason);
}

bool KeepNotedRecordings(bool (*keep)(const String& file), String* reason) {
  std::vector<String> noted = NotedRecordings();
  const size_t before = noted.size();
  noted.erase(std::remove_if(noted.begin(), noted.end(), [keep](const String& f) { return !keep(f); }), noted.end());
  if (noted.size() == before && (before != 0 || !rtl::FileExists(RecordingNotesFileName()))) return true;
  return WriteNotes(noted, reason);
}

}  // namespace state
