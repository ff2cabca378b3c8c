// The rules an ordinary stop keeps with a recording's files: its stamped
// name, its picture, its capture file, the ending of a cut file and the
// mark a full disk leaves. The start's recovery keeps them too.
#include "app/RecordingFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/forms/Graphics.h"
#include "platform/forms/Jpeg.h"
#include "platform/mg/ffmpeg/FfAsfFinish.h"
#include "platform/mg/ffmpeg/FfAviFinish.h"
#include "platform/mg/ffmpeg/FfFirstPicture.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringUtils.h"
#include "state/DataFolders.h"
#include "state/RecordingNotes.h"

namespace app {

String WithoutExtension(const String& name) { return name.size() < 4 ? name : name.substr(0, name.size() - 4); }
String ExtensionOf(const String& name) { return name.size() < 4 ? String() : name.substr(name.size() - 4); }

String CompanionPictureOf(const String& video) { return WithoutExtension(video) + ".jpg"; }

// A reason the messages end with their own full stop: the component's
// ends with "!" or "." at times ("disk full!"), which read doubled there.
String ReasonInSentence(const String& why) {
  size_t end = why.size();
  while (end > 0 && (why[end - 1] == '.' || why[end - 1] == '!' || why[end - 1] == ' ')) --end;
  return end == 0 ? String("?") : why.substr(0, end);
}

String StampedFileName(const String& file, rtl::TDateTime when) {
  return WithoutExtension(file) + "-" + rtl::FormatDateTime("yymmdd_hhnnss", when) + ExtensionOf(file);
}

// Read only from a regular file: a link is not followed, and a pipe or a
// device put under a recording's name never keeps the reader waiting.
String ContainerOf(const String& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return String();
  unsigned char head[16] = {};
  struct stat st {};
  ssize_t n = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    while ((n = ::read(fd, head, sizeof head)) < 0 && errno == EINTR) {
    }
  ::close(fd);
  if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) return ".avi";
  static constexpr unsigned char kAsf[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  if (n == sizeof head && std::memcmp(head, kAsf, sizeof kAsf) == 0) return ".asf";
  // An encoder card's program stream starts with a pack.
  if (n >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA) return ".mpg";
  return String();
}

String ContainerExtension(const String& file) {
  const String kind = ContainerOf(file);
  return kind.empty() ? ExtensionOf(file) : kind;
}

bool IsStampedName(const String& file) {
  const String base = WithoutExtension(rtl::ExtractFileName(file));
  if (base.size() < 14) return false;
  const String tail = base.substr(base.size() - 14);
  for (size_t i = 1; i < tail.size(); ++i)
    if (i != 7 && (tail[i] < '0' || tail[i] > '9')) return false;
  return tail[0] == '-' && tail[7] == '_';
}

namespace {

// A recording written straight under its own name (compressed while it is
// recorded, or ASF): only a stop stamps it, so one still without its stamp
// may be what a crash left.
bool IsUnstampedRecording(const String& file) {
  const String ext = ExtensionOf(file);
  return (rtl::SameText(ext, ".avi") || rtl::SameText(ext, ".asf") || rtl::SameText(ext, ".wmv")) &&
         !IsStampedName(file);
}

}  // namespace

// `whole` tells a file finished before: neither cut nor a file its writer
// died in before it made a container of it.
CutFile FinishCut(const String& file, const String& kind) {
  CutFile done;
  if (kind == ".avi") {
    const mg::ff::AviFinishOutcome outcome = mg::ff::FinishCutAvi(file);
    done.cut = outcome.result == mg::ff::AviFinish::Finished;
    done.empty = done.cut && outcome.chunks == 0;
    done.whole = outcome.result == mg::ff::AviFinish::Whole;
  } else if (kind == ".asf") {
    const mg::ff::AsfFinishOutcome outcome = mg::ff::FinishCutAsf(file);
    done.cut = outcome.result == mg::ff::AsfFinish::Finished;
    done.empty = done.cut && outcome.packets == 0;
    done.whole = outcome.result == mg::ff::AsfFinish::Whole;
  }
  return done;
}

bool StillToRecover(const String& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) &&
         (rtl::SameText(ExtensionOf(file), ".rec") || IsUnstampedRecording(file));
}

String CaptureFileOf(const String& recording) {
  // As the component names it: the recording's extension made ".rec", or
  // ".rec" added to a recording named so itself.
  const String rec = rtl::ChangeFileExt(recording, ".rec");
  return rtl::SameText(rec, recording) ? recording + ".rec" : rec;
}

// The column lists a video by its picture.
bool PictureOfFirstFrame(const String& video, const String& picture, int32_t quality) {
  mg::ff::DecodedPicture decoded;
  if (!mg::ff::DecodeFirstPicture(video, decoded)) return false;
  forms::TBitmap bitmap;
  bitmap.SetPixelFormat(forms::pf24bit);
  bitmap.SetSize(decoded.width, decoded.height);
  const size_t stride = static_cast<size_t>(decoded.width) * 3;
  for (int y = 0; y < decoded.height; ++y)
    std::memcpy(bitmap.ScanLine(y), decoded.bgr.data() + stride * static_cast<size_t>(y), stride);
  forms::TJPEGImage image;
  image.Assign(&bitmap);
  image.SetCompressionQuality(quality);
  try {
    image.SaveToFile(picture);
    return true;
  } catch (...) {
    rtl::DeleteFile(picture);
    return false;
  }
}

String UncompressedMarkOf(const String& video) { return WithoutExtension(video) + ".uncompressed"; }

int64_t MarkUncompressed(const String& video, int64_t minFreeMB) {
  // What it had was not enough, or the disk was full: it waits for more
  // than is free now, and at least the minimum a recording keeps free.
  const int64_t neededMB =
      std::max<int64_t>(minFreeMB, state::MeasureRecordingSpace(rtl::ExtractFilePath(video), 0).freeMB + 1);
  state::FileIdentity id;
  if (!state::IdentityOf(video, id)) return 0;
  const String mark = UncompressedMarkOf(video);
  // Written as a file of its own, made new beside the mark and then put
  // in its place: nothing under the mark's name (a link, a pipe, a second
  // name of another file) is ever written through.
  const String made = mark + ".new";
  ::unlink(made.c_str());
  const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  const String text = state::UncompressedMarkText({neededMB, id});
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  struct stat opened {
  }, named{};
  written = ::fstat(fd, &opened) == 0 && ::close(fd) == 0 && written;
  // Put in place only while the name made still holds this file.
  written = written && ::lstat(made.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino && std::rename(made.c_str(), mark.c_str()) == 0;
  if (written) return neededMB;
  // A full disk that takes no line leaves no mark: one that cannot name
  // its recording would claim whatever later stands under that name.
  if (::lstat(made.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
    ::unlink(made.c_str());
  return 0;
}

}  // namespace app
