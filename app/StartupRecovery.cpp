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
#include "capture/VcRecording.h"
#include "capture/VcRegistry.h"
#include "capture/VidCap.h"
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
           capture::IsAutoFileStamp(std::string_view(base).substr(prefix.size()));
  });
  // Judged by its bytes alone: a name of that shape on a file of anything
  // else says nothing.
  const String kind = ContainerOf(file);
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
    if (made >= captureWritten - 2 && made <= captureWritten + kMadeAsItsCaptureEndedSeconds) return other;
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
std::vector<String> FinishCutRecordings(const std::vector<String>& noted, int32_t pictureQuality,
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

constexpr std::string_view kMarkExtension = ".uncompressed";

// A mark's text, read only from a regular file: a link is not followed,
// and a pipe put under a mark's name never keeps the start waiting.
bool ReadMark(const String& mark, state::UncompressedMark& read) {
  const int fd = ::open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128];
  ssize_t n = -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    while ((n = ::read(fd, text, sizeof text)) < 0 && errno == EINTR) {
    }
  ::close(fd);
  if (n < 0) return false;
  read = state::ParseUncompressedMark(std::string_view(text, static_cast<size_t>(n)));
  return true;
}

// The recording a mark was left for is where the mark lies, as the file it
// names: a regular file of one link, the same device, inode and time of
// making, as a note's line is judged.
bool MarkedRecordingIsThere(const String& video, const state::FileIdentity& marked) {
  state::RecordingNote note;
  note.file = video;
  note.identity = marked;
  return state::IdentityOf(rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFilePath(video)), note.folder) &&
         state::MatchNotedFile(note) == state::NotedFileMatch::Same;
}

}  // namespace

std::vector<RecoveredCapture> UncompressedRecordingsWithRoom(const std::vector<String>& roots, int64_t minFreeMB) {
  std::vector<RecoveredCapture> jobs;
  for (const String& root : roots) {
    std::error_code ec;
    if (root.empty() || !std::filesystem::is_directory(root, ec)) continue;
    std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const String mark = it->path().string();
      if (!std::filesystem::is_regular_file(it->symlink_status(ec)) || !mark.ends_with(kMarkExtension)) continue;
      // A file of that name that names no recording (empty, or anything
      // else) is not the program's: it claims nothing and stays as it is.
      state::UncompressedMark read;
      if (!ReadMark(mark, read) || !read.video.Known()) continue;
      const String video = mark.substr(0, mark.size() - kMarkExtension.size()) + ".avi";
      // Its recording deleted by the user, or another file in its place:
      // the mark has served.
      if (!MarkedRecordingIsThere(video, read.video)) {
        rtl::DeleteFile(mark);
        continue;
      }
      // The compressed file is mostly a small part of the capture: tried
      // once the disk has the minimum, or the room a failed try lacked.
      if (state::MeasureRecordingSpace(rtl::ExtractFilePath(video), std::max(minFreeMB, read.neededMB)).Enough())
        jobs.push_back({video, video});
    }
  }
  std::sort(jobs.begin(), jobs.end(),
            [](const RecoveredCapture& a, const RecoveredCapture& b) { return a.raw < b.raw; });
  return jobs;
}

namespace {

// A recording the start compresses, opened as the regular file it was
// judged to be. The compressor reads it through the descriptor, so a pipe,
// a device or a link put under its name since is never opened, and nothing
// it reads can keep the program's end waiting.
class RecordingOpened {
public:
  explicit RecordingOpened(const String& file)
      : fd_(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) {
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
  }
  ~RecordingOpened() {
    if (fd_ >= 0) ::close(fd_);
  }
  RecordingOpened(const RecordingOpened&) = delete;
  RecordingOpened& operator=(const RecordingOpened&) = delete;

  bool Opened() const { return fd_ >= 0; }
  String Path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  // Whether `file` still names what was opened, and nothing else besides.
  bool StillAt(const String& file) const {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_dev == device_ &&
           st.st_ino == inode_;
  }

private:
  int fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// The file a compression writes beside the recording, made new as the
// program's own and written only through its descriptor: whatever stands
// under its name before or after (a link, a pipe, a file of someone
// else's) is never opened.
class CompressedFileMade {
public:
  explicit CompressedFileMade(const String& name) : name_(name) {
    // A file an earlier job left goes, as a link goes: its target is
    // never touched. A name put there again before the file is made fails
    // the making.
    ::unlink(name.c_str());
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    error_ = fd_ < 0 ? errno : 0;
  }
  ~CompressedFileMade() {
    // Not kept: removed only while its name still holds it.
    if (fd_ >= 0 && !kept_ && StillNamed()) ::unlink(name_.c_str());
    if (fd_ >= 0) ::close(fd_);
  }
  CompressedFileMade(const CompressedFileMade&) = delete;
  CompressedFileMade& operator=(const CompressedFileMade&) = delete;

  int Fd() const { return fd_; }
  int Error() const { return error_; }
  String Path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  bool StillNamed() const { return mg::ff::NamesFile(name_, fd_); }
  void Kept() { kept_ = true; }

private:
  String name_;
  int fd_ = -1;
  int error_ = 0;
  bool kept_ = false;
};

}  // namespace

bool CompressRecoveredRecording(const RecoveredCapture& job, const mg::ff::FileCompression& with,
                                const std::atomic<bool>* cancel, String* why, bool* nameTaken) {
  auto fail = [why](const String& text) {
    if (why) *why = text;
    return false;
  };
  if (nameTaken) *nameTaken = false;
  auto taken = [&](const String& text) {
    if (nameTaken) *nameTaken = true;
    return fail(text);
  };
  const RecordingOpened source(job.raw);
  if (!source.Opened()) return fail(job.raw + " is no recording of the program's");
  // Not a recording's extension: a start finding it left by a job that
  // never ended takes it for nothing, and the next job makes it anew.
  const String temp = WithoutExtension(job.raw) + ".compressing";
  CompressedFileMade out(temp);
  if (out.Fd() < 0)
    return taken("its compressed file " + temp + " cannot be made (" + rtl::SysErrorMessage(out.Error()) + ")");
  std::string reason;
  if (!mg::ff::CompressAviFile(source.Path(), out.Fd(), temp, with, cancel, &reason)) {
    // Told by the name the user knows.
    for (size_t at; (at = reason.find(source.Path())) != std::string::npos;)
      reason.replace(at, source.Path().size(), job.raw);
    return fail(reason);
  }
  // Whole is what opens and plays as long as what it was made from.
  const double expected = mg::ff::MediaFileSeconds(source.Path()), got = mg::ff::MediaFileSeconds(out.Path());
  if (expected <= 0 || got < 0 || std::fabs(got - expected) > 0.5 + 0.02 * expected) {
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.2f s of %.2f s", got, expected);
    return fail(String("the compressed recording plays ") + figures);
  }
  // On the disk before the capture file goes, so a power cut after it
  // leaves one of the two whole.
  ::fsync(out.Fd());
  if (!source.StillAt(job.raw)) return fail("it cannot be kept as " + job.video);
  // Only the file written takes the recording's place, judged last before
  // it moves: a name that no longer holds it holds someone else's file,
  // which is left as it is.
  if (!out.StillNamed())
    return taken("its compressed file " + temp + " was replaced before it could take the recording's place");
  if (job.raw == job.video) {
    // In the place of the uncompressed recording, which stays whole until
    // the compressed one takes its name; one the user deleted or replaced
    // meanwhile stays as the user left it.
    if (std::rename(temp.c_str(), job.video.c_str()) != 0) return fail("it cannot be kept as " + job.video);
    out.Kept();
    rtl::DeleteFile(UncompressedMarkOf(job.video));
    return true;
  }
  // Never over a file that took the stamped name meanwhile.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, job.video.c_str(), RENAME_NOREPLACE) != 0)
    return fail("it cannot be kept as " + job.video);
  out.Kept();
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
      FinishCutRecordings(ours, settings.pictureQuality, settings.compress ? &jobs : nullptr);
  // What is left noted is what the jobs below still compress, as the
  // files they were noted; the others are told once, below, and their
  // notes go. A noted file the start took but left as it was (a whole
  // video under its own name, a kind it cannot list, a stamped name taken
  // already) is the user's to look at, not the next start's.
  std::vector<state::RecordingNote> left;
  for (state::RecordingNote& note : notes) {
    if (std::find(ours.begin(), ours.end(), note.file) == ours.end() || !StillToRecover(note.file)) continue;
    const bool compressed = std::any_of(jobs.begin(), jobs.end(), [&note](const RecoveredCapture& job) {
      return job.raw == note.file && job.raw != job.video;
    });
    if (compressed)
      left.push_back(std::move(note));
    else
      leftAlone.push_back(note.file);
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
      bool nameTaken = false;
      const bool done = CompressRecoveredRecording(job, with, &stop_, &why, &nameTaken);
      if (stop_) break;
      // Cut by the program's end, the recording is kept whole whatever
      // happens; one a full disk left uncompressed before keeps its name.
      const bool diskFull = !done && NoRoomToCompress(job.raw, minFreeMB);
      const String kept = done ? job.video : KeepRecoveredCapture(job);
      // A try that failed for room waits for more than it had, told once
      // with that figure; one a compressor refused is kept as it is, its
      // mark gone: the next start would be refused again. One whose file
      // beside it was not the program's to write keeps its mark: a later
      // start tries again.
      const int64_t neededMB = diskFull ? MarkUncompressed(kept, minFreeMB) : 0;
      if (!done && !diskFull && !nameTaken && job.raw == job.video) rtl::DeleteFile(UncompressedMarkOf(kept));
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
