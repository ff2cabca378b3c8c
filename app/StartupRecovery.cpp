// The start's recovery of recordings the program's end cut off: what the
// note of recordings under way names is finished, kept under its stamped
// name with its picture, and compressed again as a stop would have.
#include "app/StartupRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "capture/VcDevices.h"
#include "capture/VcRegistry.h"
#include "capture/VidCap.h"
#include "platform/forms/Graphics.h"
#include "platform/forms/Jpeg.h"
#include "platform/mg/ffmpeg/FfAsfFinish.h"
#include "platform/mg/ffmpeg/FfAviFinish.h"
#include "platform/mg/ffmpeg/FfFirstPicture.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Threads.h"
#include "state/DataFolders.h"
#include "state/RecordingNotes.h"
#include "state/ResStr.h"

namespace app {

using state::IncludeBackslash;

namespace {

// A name's last four characters (".avi") and what stands before them.
String WithoutExtension(const String& name) { return name.size() < 4 ? name : name.substr(0, name.size() - 4); }
String ExtensionOf(const String& name) { return name.size() < 4 ? String() : name.substr(name.size() - 4); }

}  // namespace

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

String ContainerExtension(const String& file) {
  unsigned char head[16] = {};
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) return ".avi";
    static constexpr unsigned char kAsf[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    if (n == sizeof head && std::memcmp(head, kAsf, sizeof kAsf) == 0) return ".asf";
    // An encoder card's program stream starts with a pack.
    if (n >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA) return ".mpg";
  }
  return ExtensionOf(file);
}

// A name a finished recording has: "-yymmdd_hhnnss" before its extension.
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

namespace {

// The folder `path` names, its links resolved; empty when it is not there.
String RealFolder(const String& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return String();
  String folder = IncludeBackslash(real);
  std::free(real);
  return folder;
}

bool InsideFolders(const String& file, const std::vector<String>& realRoots) {
  const String folder = RealFolder(rtl::ExtractFilePath(file));
  if (folder.empty()) return false;
  return std::any_of(realRoots.begin(), realRoots.end(),
                     [&folder](const String& root) { return !root.empty() && folder.rfind(root, 0) == 0; });
}

// The stamp the component gives a recording's name, and nothing else: the
// date and time "yymmdd_hhnnss_zzz", or a sequence number written with six
// digits at least (zeros before a shorter one).
bool IsRecordingStamp(std::string_view stamp) {
  auto digits = [stamp](size_t from, size_t count) {
    return from + count <= stamp.size() && std::all_of(stamp.begin() + static_cast<std::ptrdiff_t>(from),
                                                       stamp.begin() + static_cast<std::ptrdiff_t>(from + count),
                                                       [](char c) { return c >= '0' && c <= '9'; });
  };
  auto number = [stamp](size_t from, size_t count) {
    int n = 0;
    for (size_t i = from; i < from + count; ++i) n = n * 10 + (stamp[i] - '0');
    return n;
  };
  if (stamp.size() == 17 && digits(0, 6) && stamp[6] == '_' && digits(7, 6) && stamp[13] == '_' && digits(14, 3)) {
    const int month = number(2, 2), day = number(4, 2), hour = number(7, 2), minute = number(9, 2),
              second = number(11, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59;
  }
  return stamp.size() >= 6 && digits(0, stamp.size()) && (stamp.size() == 6 || stamp[0] != '0') &&
         std::any_of(stamp.begin(), stamp.end(), [](char c) { return c != '0'; });
}

// Seconds since the epoch of a file's last write, and of its making when
// the file system keeps that (else its last write).
bool FileTimes(const String& file, double& written, double& made) {
  struct statx st {};
  if (::statx(AT_FDCWD, file.c_str(), 0, STATX_MTIME | STATX_BTIME, &st) != 0) return false;
  written = static_cast<double>(st.stx_mtime.tv_sec) + st.stx_mtime.tv_nsec / 1e9;
  made = (st.stx_mask & STATX_BTIME) ? static_cast<double>(st.stx_btime.tv_sec) + st.stx_btime.tv_nsec / 1e9 : written;
  return true;
}

// How long after its note a recording's file is made as the recording
// starts: the component makes it as it posts the start the note answers.
constexpr int64_t kMadeAsItStartsSeconds = 60;
// How long after its capture file's last write the compressed recording
// is made: its compression starts on the Stop that ended the capture.
constexpr double kMadeAsItsCaptureEndedSeconds = 120;

}  // namespace

// A name noted by an earlier version, which noted no identity, is taken
// only in the shape the program gives its own files: a single name (no
// second link that a repair in place would change too), a recording's
// name as the component makes it from the prefixes the program gives it,
// and what a recording holds, an AVI or ASF container. A video of the
// user's own named so by hand in an album is all it could be mistaken for;
// a phone's "VID_20240101_123456.avi" is not.
bool ShapedAsTheProgramsRecording(const String& file, const std::vector<String>& prefixes) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  const String name = rtl::ExtractFileName(file);
  String base = WithoutExtension(name), ext = ExtensionOf(name);
  // A capture file: the recording's name with ".rec" for its extension, or
  // added to a recording named ".rec" itself.
  if (rtl::SameText(ext, ".rec") && rtl::SameText(ExtensionOf(base), ".rec")) base = WithoutExtension(base);
  if (!rtl::SameText(ext, ".rec") && !rtl::SameText(ext, ".avi") && !rtl::SameText(ext, ".asf")) return false;
  const bool named = std::any_of(prefixes.begin(), prefixes.end(), [&base](const String& prefix) {
    return !prefix.empty() && base.size() > prefix.size() && base.compare(0, prefix.size(), prefix) == 0 &&
           IsRecordingStamp(std::string_view(base).substr(prefix.size()));
  });
  const String kind = ContainerExtension(file);
  return named && (kind == ".avi" || kind == ".asf");
}

std::vector<String> NotedRecordingsToFinish(const std::vector<state::RecordingNote>& notes,
                                            const std::vector<String>& dataFolders, const std::vector<String>& prefixes,
                                            std::vector<String>* leftAlone) {
  std::vector<String> roots;
  for (const String& folder : dataFolders)
    if (String real = RealFolder(folder); !real.empty()) roots.push_back(std::move(real));
  auto still = [](const state::RecordingNote& note) {
    return state::MatchNotedFile(note) == state::NotedFileMatch::Same;
  };
  std::vector<String> files;
  for (const state::RecordingNote& note : notes) {
    // Ended, kept under its stamp or gone: the note has served.
    if (!StillToRecover(note.file)) continue;
    int64_t madeAt = 0;
    const state::NotedFileMatch match = state::MatchNotedFile(note, &madeAt);
    bool ours = match == state::NotedFileMatch::Same ||
                (match == state::NotedFileMatch::NameOnly && ShapedAsTheProgramsRecording(note.file, prefixes));
    if (match == state::NotedFileMatch::MadeSince) {
      // Noted before it was made, it is the program's only when it was made
      // while its recording lived: as the recording started, or, the
      // compressed recording, as the capture file noted with it (still
      // the one noted) was last written.
      ours = madeAt <= note.notedAt + kMadeAsItStartsSeconds;
      const String capture = CaptureFileOf(note.file);
      double written = 0, made = 0;
      for (const state::RecordingNote& other : notes)
        if (!ours && other.file == capture && still(other) && FileTimes(capture, written, made))
          ours = madeAt >= written - 2 && madeAt <= written + kMadeAsItsCaptureEndedSeconds;
    }
    if (ours && InsideFolders(note.file, roots))
      files.push_back(note.file);
    else if (leftAlone)
      leftAlone->push_back(note.file);
  }
  return files;
}

namespace {

// A JPEG file written to its end: its start of image and, last, its end of
// image. A program killed while writing it leaves no end.
bool WholeJpeg(const String& file) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  unsigned char head[2] = {}, tail[2] = {};
  const bool whole = std::fread(head, 1, 2, f) == 2 && std::fseek(f, -2, SEEK_END) == 0 &&
                     std::fread(tail, 1, 2, f) == 2 && head[0] == 0xFF && head[1] == 0xD8 && tail[0] == 0xFF &&
                     tail[1] == 0xD9;
  std::fclose(f);
  return whole;
}

}  // namespace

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

namespace {

// The capture file a recording under its own name was being compressed
// from when the program died: compression after recording starts on the
// stop, so its file was made in the capture file's folder just as the
// capture file was last written. Empty when there is none.
String CompressionSourceOf(const String& file, const std::vector<String>& files) {
  double written = 0, made = 0;
  if (!FileTimes(file, written, made)) return String();
  for (const String& other : files) {
    if (!rtl::SameText(ExtensionOf(other), ".rec") || rtl::ExtractFilePath(other) != rtl::ExtractFilePath(file))
      continue;
    double captureWritten = 0, captureMade = 0;
    if (!FileTimes(other, captureWritten, captureMade)) continue;
    if (made >= captureWritten - 2 && made <= captureWritten + 120) return other;
  }
  return String();
}

// Gives `video` (under its final name) the picture of `from` when that is
// whole, else one of its first frame.
void PictureFollows(const String& from, const String& video, int32_t pictureQuality) {
  const String picture = CompanionPictureOf(video);
  if (rtl::FileExists(CompanionPictureOf(from)) && !rtl::SameText(CompanionPictureOf(from), picture))
    rtl::RenameFile(CompanionPictureOf(from), picture);
  // Killed before its picture was taken, or while it was written.
  if (!WholeJpeg(picture)) {
    rtl::DeleteFile(picture);
    PictureOfFirstFrame(video, picture, pictureQuality);
  }
}

}  // namespace

// A recording the program never ended (it was killed, the machine lost
// power) lacks the muxer's ending (sizes, index, the ASF header's length
// and packet count), so players show no length, and it has no stamp: a
// capture file's name, which the column does not list, or the recording's
// own name unstamped. Each is ended with what it holds and kept as a stop
// would have kept it: under the recording's name stamped with the time of
// its last frame (its last write, read before it is mended), its picture
// beside it. Killed while a stop compressed the capture file, the program
// leaves the whole capture file and the compressed file cut short, or, cut
// just before it could take its name, whole: the whole recording is kept,
// once.
std::vector<String> RecoverCutRecordings(const std::vector<String>& noted, int32_t pictureQuality,
                                         std::vector<RecoveredCapture>* toCompress) {
  std::vector<String> files;
  for (const String& file : noted)
    if (StillToRecover(file)) files.push_back(file);
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  std::map<String, rtl::TDateTime> lastWrite;
  for (const String& file : files) {
    rtl::TDateTime at = rtl::Now();
    rtl::FileAge(file, at);
    lastWrite[file] = at;
  }
  std::set<String> done;
  std::vector<String> kept;
  for (const String& file : files) {
    if (rtl::SameText(ExtensionOf(file), ".rec")) continue;
    const String source = CompressionSourceOf(file, files);
    if (source.empty() || done.count(source)) continue;
    const CutFile finished = FinishCut(file, ContainerExtension(file));
    done.insert(file);
    // A capture file named after its recording shares its picture: that
    // picture is the recording's, whichever of the two is kept.
    const bool onePicture = rtl::SameText(CompanionPictureOf(file), CompanionPictureOf(source));
    if (!finished.whole) {
      // Part of what the capture file holds in full (cut, or killed before
      // the compression had written a container: empty or a part of its
      // header): the capture file is compressed again below; the picture
      // goes with it.
      rtl::DeleteFile(file);
      if (onePicture) continue;
      if (!WholeJpeg(CompanionPictureOf(source)) && WholeJpeg(CompanionPictureOf(file)))
        rtl::RenameFile(CompanionPictureOf(file), CompanionPictureOf(source));
      else
        rtl::DeleteFile(CompanionPictureOf(file));
      continue;
    }
    // Compressed to its end: the capture file is no longer needed.
    done.insert(source);
    const String video = StampedFileName(file, lastWrite[source]);
    if (rtl::FileExists(video) || !rtl::RenameFile(file, video)) continue;
    if (!onePicture && !WholeJpeg(CompanionPictureOf(file)) && WholeJpeg(CompanionPictureOf(source)))
      rtl::RenameFile(CompanionPictureOf(source), CompanionPictureOf(file));
    rtl::DeleteFile(source);
    if (!onePicture) rtl::DeleteFile(CompanionPictureOf(source));
    PictureFollows(file, video, pictureQuality);
    kept.push_back(video);
  }
  for (const String& file : files) {
    if (done.count(file)) continue;
    const bool capture = rtl::SameText(ExtensionOf(file), ".rec");
    // What a compression of it cut off by the program's end left.
    if (capture) rtl::DeleteFile(WithoutExtension(file) + ".compressing");
    const String kind = ContainerExtension(file);
    const CutFile finished = FinishCut(file, kind);
    // A recording under its own name that was finished is the user's.
    if (!capture && !finished.cut) continue;
    if (finished.empty || (capture && rtl::FileSize(file) == 0)) {
      // Cut before its first frame: nothing to keep.
      rtl::DeleteFile(file);
      rtl::DeleteFile(CompanionPictureOf(file));
      continue;
    }
    // A kind the column cannot list stays as it is.
    if (rtl::SameText(kind, ".rec")) continue;
    const String video = StampedFileName(capture ? WithoutExtension(file) + kind : file, lastWrite[file]);
    if (capture && toCompress && kind == ".avi") {
      // Uncompressed, as a stop would never have kept it: it stays the
      // capture file, found again at the next start should its
      // compression not end, and keeps its picture until the compressed
      // recording takes it.
      if (rtl::FileExists(video)) continue;
      const String picture = CompanionPictureOf(file);
      if (!WholeJpeg(picture)) {
        rtl::DeleteFile(picture);
        PictureOfFirstFrame(file, picture, pictureQuality);
      }
      // Told finished only once its compression has made it so.
      toCompress->push_back({file, video});
      continue;
    }
    if (rtl::FileExists(video) || !rtl::RenameFile(file, video)) continue;
    PictureFollows(file, video, pictureQuality);
    kept.push_back(video);
  }
  return kept;
}

namespace {
constexpr std::string_view kUncompressedMark = ".uncompressed";
}  // namespace

String UncompressedMarkOf(const String& video) { return WithoutExtension(video) + String(kUncompressedMark); }

namespace {

state::UncompressedMark ReadMark(const String& mark) {
  char text[128];
  size_t n = 0;
  if (FILE* f = std::fopen(mark.c_str(), "rb")) {
    n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
  }
  return state::ParseUncompressedMark(std::string_view(text, n));
}

}  // namespace

int64_t MarkUncompressed(const String& video, int64_t minFreeMB) {
  // What it had was not enough, or the disk was full: it waits for more
  // than is free now, and at least the minimum a recording keeps free.
  const int64_t neededMB =
      std::max<int64_t>(minFreeMB, MeasureRecordingSpace(rtl::ExtractFilePath(video), 0).freeMB + 1);
  state::FileIdentity id;
  if (!state::IdentityOf(video, id)) return 0;
  const String mark = UncompressedMarkOf(video);
  FILE* f = std::fopen(mark.c_str(), "wb");
  if (!f) return 0;
  const String text = state::UncompressedMarkText({neededMB, id});
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) == 0 && written) return neededMB;
  // A full disk takes no line, but an empty file needs no room: the mark
  // stays, and waits for what an empty one waits for.
  if (FILE* empty = std::fopen(mark.c_str(), "wb"); empty && std::fclose(empty) == 0)
    return std::max<int64_t>(minFreeMB, 1);
  rtl::DeleteFile(mark);
  return 0;
}

std::vector<RecoveredCapture> UncompressedRecordingsWithRoom(const std::vector<String>& roots, int64_t minFreeMB) {
  std::vector<String> found;
  for (const String& root : roots) {
    std::error_code ec;
    if (root.empty() || !std::filesystem::is_directory(root, ec)) continue;
    std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const String mark = it->path().string();
      if (!it->is_regular_file(ec) || !mark.ends_with(kUncompressedMark)) continue;
      const String video = mark.substr(0, mark.size() - kUncompressedMark.size()) + ".avi";
      if (rtl::FileExists(video))
        found.push_back(video);
      else
        rtl::DeleteFile(mark);
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<RecoveredCapture> jobs;
  for (const String& video : found) {
    const state::UncompressedMark mark = ReadMark(UncompressedMarkOf(video));
    // Replaced only while it is the recording the mark was left for.
    state::FileIdentity now;
    if (mark.video.Known() && (!state::IdentityOf(video, now) || now.device != mark.video.device ||
                               now.inode != mark.video.inode || now.madeNs != mark.video.madeNs)) {
      rtl::DeleteFile(UncompressedMarkOf(video));
      continue;
    }
    // The compressed file is mostly a small part of the capture: tried
    // once the disk has the minimum, or the room a failed try lacked.
    if (MeasureRecordingSpace(rtl::ExtractFilePath(video), std::max(minFreeMB, mark.neededMB)).Enough())
      jobs.push_back({video, video});
  }
  return jobs;
}

bool CompressRecoveredRecording(const RecoveredCapture& job, const mg::ff::FileCompression& with,
                                const std::atomic<bool>* cancel, String* why) {
  auto fail = [why](const String& text) {
    if (why) *why = text;
    return false;
  };
  // Not a recording's extension: a start finding it left by a job that
  // never ended takes it for nothing, and the next job writes over it.
  const String temp = WithoutExtension(job.raw) + ".compressing";
  std::string reason;
  if (!mg::ff::CompressAviFile(job.raw, temp, with, cancel, &reason)) {
    // What was written of it would only take the room the next try needs.
    rtl::DeleteFile(temp);
    return fail(reason);
  }
  // Whole is what opens and plays as long as what it was made from.
  const double expected = mg::ff::MediaFileSeconds(job.raw), got = mg::ff::MediaFileSeconds(temp);
  if (expected <= 0 || got < 0 || std::fabs(got - expected) > 0.5 + 0.02 * expected) {
    rtl::DeleteFile(temp);
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.2f s of %.2f s", got, expected);
    return fail(String("the compressed recording plays ") + figures);
  }
  // On the disk before the capture file goes, so a power cut after it
  // leaves one of the two whole.
  if (const int fd = ::open(temp.c_str(), O_RDONLY); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  if (job.raw == job.video) {
    // In the place of the uncompressed recording, which stays whole until
    // the compressed one takes its name; one the user deleted meanwhile
    // stays deleted.
    if (!rtl::FileExists(job.raw) || std::rename(temp.c_str(), job.video.c_str()) != 0) {
      rtl::DeleteFile(temp);
      return fail("it cannot be kept as " + job.video);
    }
    rtl::DeleteFile(UncompressedMarkOf(job.video));
    return true;
  }
  if (rtl::FileExists(job.video) || !rtl::RenameFile(temp, job.video)) {
    rtl::DeleteFile(temp);
    return fail("it cannot be kept as " + job.video);
  }
  if (rtl::FileExists(CompanionPictureOf(job.raw)))
    rtl::RenameFile(CompanionPictureOf(job.raw), CompanionPictureOf(job.video));
  rtl::DeleteFile(job.raw);
  return true;
}

String KeepRecoveredCapture(const RecoveredCapture& job) {
  // Left a capture file, the next start would compress it again and fail
  // again; kept as a stop without compressors keeps it, it plays and the
  // column lists it.
  if (job.raw == job.video || rtl::FileExists(job.video) || !rtl::RenameFile(job.raw, job.video)) return job.raw;
  if (rtl::FileExists(CompanionPictureOf(job.raw)))
    rtl::RenameFile(CompanionPictureOf(job.raw), CompanionPictureOf(job.video));
  return job.video;
}

mg::ff::FileCompression CompressionOfAStop(const capture::TVidCap& vidCap) {
  mg::ff::FileCompression with;
  const capture::TCompressionType type = vidCap.CompressionType();
  if (type == capture::ct_Video || type == capture::ct_AudioVideo)
    with.videoCompressor = vidCap.GetVideoCompressorName();
  if (type == capture::ct_Audio || type == capture::ct_AudioVideo)
    with.audioCompressor = vidCap.GetAudioCompressorName();
  // Read where the compressor's settings dialog wrote them, under the
  // entry the stop compresses with.
  const capture::TDevices* list = capture::VideoCompressors();
  const String key =
      list && !with.videoCompressor.empty() ? list->GetRegistryKey(vidCap.GetVideoCompressor()) : String();
  if (!key.empty())
    with.restoreVideoSettings = [key](const std::shared_ptr<mg::BaseFilter>& compressor) {
      capture::ReadFilterStateFromRegistry(compressor, key);
    };
  return with;
}

// At start, before anything records, and only while this process holds

TStartupRecovery::TStartupRecovery(TRecoveryNotices notices) : notices_(std::move(notices)) {}

TStartupRecovery::~TStartupRecovery() {
  *alive_ = false;
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void TStartupRecovery::Run(const TRecoverySettings& settings) {
  std::vector<RecoveredCapture> jobs;
  // Only what this program noted as it recorded, and still the files it
  // noted, in its data folders: a video of the user's own, in an album or
  // anywhere else, cut short or not, is the user's.
  String setAside;
  std::vector<state::RecordingNote> notes = state::ReadRecordingNotes(&setAside);
  if (!setAside.empty() && notices_.StartupProblem) notices_.StartupProblem(setAside);
  std::vector<String> leftAlone;
  const std::vector<String> ours = NotedRecordingsToFinish(notes, settings.dataFolders, settings.prefixes, &leftAlone);
  const std::vector<String> kept =
      RecoverCutRecordings(ours, settings.pictureQuality, settings.compress ? &jobs : nullptr);
  // What is left noted is what the jobs below still compress, noted as
  // the files they are now; the others are told once, below, and their
  // notes go.
  std::vector<state::RecordingNote> left;
  for (state::RecordingNote& note : notes)
    if (std::find(ours.begin(), ours.end(), note.file) != ours.end() && StillToRecover(note.file)) {
      note.nameOnly = false;
      state::IdentityOf(note.file, note.identity);
      state::IdentityOf(rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFilePath(note.file)), note.folder);
      left.push_back(std::move(note));
    }
  state::ReplaceRecordingNotes(left);
  if (!leftAlone.empty() && notices_.StartupProblem) {
    // A note another copy of the settings brought, or one that outlived
    // its files: named, so the user knows nothing was done to them.
    constexpr size_t kMostNamed = 10;
    String list;
    for (size_t i = 0; i < leftAlone.size() && i < kMostNamed; ++i) list += (i ? "\r" : "") + leftAlone[i];
    if (leftAlone.size() > kMostNamed)
      list += "\r" + state::FormatLanguageText(state::MSG_MAIN_MOREFILESLEFTALONE(),
                                               {std::to_string(leftAlone.size() - kMostNamed)});
    notices_.StartupProblem(
        state::FormatLanguageText(state::MSG_MAIN_NOTEDFILESLEFTALONE(), {state::RecordingNotesFileName(), list}));
  }
  for (const RecoveredCapture& job : jobs)
    if (job.raw != job.video) ++compressing_;
  // A recording a full disk left uncompressed, once its disk has room.
  if (settings.compress)
    for (RecoveredCapture& job : UncompressedRecordingsWithRoom(settings.dataFolders, settings.minFreeMB))
      jobs.push_back(std::move(job));
  finished_.insert(finished_.end(), kept.begin(), kept.end());
  if (!jobs.empty()) Compress(std::move(jobs), settings);
}

namespace {

// Whether a compression that failed met a full disk: what is left free
// beside the capture file, once the cut output is gone again, is less than
// a recording keeps free, or than the capture file the compressed one
// could grow to.
bool NoRoomToCompress(const String& capture, int64_t minFreeMB) {
  const state::TRecordingSpace space = state::MeasureRecordingSpace(rtl::ExtractFilePath(capture), minFreeMB);
  return !space.Enough() || space.freeMB < (std::max<int64_t>(0, rtl::FileSize(capture)) >> 20);
}

}  // namespace

// One after another, away from the GUI thread and the component's graph;
// given up when this goes.
void TStartupRecovery::Compress(std::vector<RecoveredCapture> jobs, const TRecoverySettings& settings) {
  if (thread_.joinable()) thread_.join();
  threadDone_ = false;
  thread_ = std::jthread([this, jobs = std::move(jobs), with = settings.with, minFreeMB = settings.minFreeMB,
                          alive = alive_](std::stop_token) {
    for (const RecoveredCapture& job : jobs) {
      String why;
      const bool done = CompressRecoveredRecording(job, with, &stop_, &why);
      if (stop_) break;
      // Cut by the program's end, the recording is kept whole whatever
      // happens; one a full disk left uncompressed before keeps its name.
      const bool diskFull = !done && NoRoomToCompress(job.raw, minFreeMB);
      const String kept = done ? job.video : KeepRecoveredCapture(job);
      // A try that failed for room waits for more than it had, told once
      // with that figure; one a compressor refused is kept as it is.
      const bool cut = job.raw != job.video;
      const int64_t neededMB = !done && (!cut || diskFull) ? MarkUncompressed(kept, minFreeMB) : 0;
      rtl::TThread::Queue(nullptr, [this, alive, job, done, why, kept, neededMB, diskFull] {
        if (*alive) Compressed(job, done, why, kept, neededMB, diskFull);
      });
    }
    threadDone_ = true;
  });
}

void TStartupRecovery::Compressed(const RecoveredCapture& job, bool done, const String& why, const String& kept,
                                  int64_t neededMB, bool diskFull) {
  state::KeepNotedRecordings(&StillToRecover);
  if (notices_.FilesChanged) notices_.FilesChanged();
  const bool cut = job.raw != job.video;
  if (done && cut) {
    finished_.push_back(kept);
  } else if (!done && notices_.Problem) {
    // A recording a full disk left uncompressed was told when it was
    // stopped; of one the program's end cut the user hears now, as of a
    // full disk after a stop: where it is kept, as it was captured, and
    // the room its compression waits for.
    String text;
    if (cut && diskFull)
      text = state::FormatLanguageText(state::MSG_MAIN_DISKFULLCOMPRESSING(),
                                       {rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFilePath(kept)), kept}) +
             " " +
             state::FormatLanguageText(state::MSG_MAIN_KEPTUNCOMPRESSED(),
                                       {std::to_string(std::max<int64_t>(0, rtl::FileSize(kept)) >> 20)});
    else
      text = state::FormatLanguageText(state::MSG_MAIN_RECORDINGKEPT(), {ReasonInSentence(why), kept});
    if (neededMB > 0)
      text += " " + state::FormatLanguageText(state::MSG_MAIN_COMPRESSEDATNEXTSTART(), {std::to_string(neededMB)});
    notices_.Problem(text);
  }
  // News, no problem, told as the start-up's news is told: every recording
  // this start finished, in one message, once the last of them is.
  if (cut && --compressing_ == 0 && !finished_.empty() && notices_.AllFinished) notices_.AllFinished();
}

std::vector<String> TStartupRecovery::TakeFinished() {
  if (compressing_ != 0) return {};
  return std::exchange(finished_, {});
}

bool TStartupRecovery::WaitCompressed(uint32_t ms) {
  // Real time, for the test that waits: a virtual clock never gets there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // What the thread queued is told on this thread.
    rtl::CheckSynchronize(10);
    if (threadDone_ && !rtl::SynchronizePending()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace app
