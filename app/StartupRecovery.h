#pragma once
// Recordings the program's end cut off, finished at the next start. A start reads
// the note of the recordings under way, finishes those still as the
// program noted them in its data folders, keeps each under its stamped
// name with its picture, and compresses again, on a thread of its own,
// what a stop would have compressed; so it does, once their disk has room,
// the recordings a full disk left uncompressed. It tells the user through
// what the main window lends it (its start-up message, its message boxes,
// its browser), and is driven without that window by its tests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/RecordingFiles.h"
#include "platform/mg/ffmpeg/FfCompressFile.h"
#include "platform/rtl/Types.h"
#include "state/RecordingNotes.h"

namespace capture {
class TVidCap;
}

namespace app {

using rtl::String;

// A recovered capture file waiting to be compressed as a stop would have
// compressed it (FinishCutRecordings). "raw" and "video" are one name for
// a recording kept uncompressed under its stamped name: the compressed
// recording takes its place.
struct RecoveredCapture {
  String raw;    // the capture file
  String video;  // the stamped name the compressed recording takes
};

// Finishes what a recording cut off by the program's end left among the
// files the program noted as its recordings under way (`noted`): capture
// files (".rec") and recordings written under their own name still
// unstamped (AVI compressed while recording, ASF) whose muxer never wrote
// its ending. A file not noted is never looked at, whatever it holds. Keeps
// each under its stamped name with its companion picture (made from its
// first frame when it has none), deletes those that hold nothing, and
// answers the names kept. Finished files without a stamp are left as they
// are.
//
// With `toCompress` (a stop would have compressed the recording), a
// capture file holding an AVI stays as it is, its picture beside it, and
// is answered there with the name its compressed recording takes, not
// among the names kept until CompressRecoveredRecording has finished it.
std::vector<String> FinishCutRecordings(const std::vector<String>& noted, int32_t pictureQuality,
                                        std::vector<RecoveredCapture>* toCompress = nullptr);
// The marked recordings below `roots` whose disk has room for their
// compression, by the rule a recording's start keeps: `minFreeMB` stays
// free with the compressed file written beside the recording, which is at
// most as large as the recording as it was captured. Each is answered as a
// job compressing it in its place; the others wait for a later start. A
// mark acts only on the recording it names (its identity, judged as a
// note's line is: a regular file of one link, never through a link): one
// whose recording is gone or replaced goes; a file under a mark's name
// that names no recording claims nothing and is left as it is.
std::vector<RecoveredCapture> UncompressedRecordingsWithRoom(const std::vector<String>& roots, int64_t minFreeMB);
// Of the noted files a start would finish (StillToRecover), those it may:
// still the files the program noted (state::MatchNotedFile; one noted
// before it was made only as the compression of a capture file noted with
// it, made as that capture ended), or, noted by an earlier version, named
// as the program names its recordings (ShapedAsTheProgramsRecording), and
// in one of `dataFolders` or below. The others go to `leftAlone`.
std::vector<String> NotedRecordingsToFinish(const std::vector<state::RecordingNote>& notes,
                                            const std::vector<String>& dataFolders, const std::vector<String>& prefixes,
                                            std::vector<String>* leftAlone);
// Whether `file` is what the program writes for a recording: a single
// name, one of `prefixes` followed by the component's stamp (the date and
// time "yymmdd_hhnnss_zzz", or a sequence number of six digits or more)
// and a recording's extension, or its capture file, holding an AVI or ASF
// container.
bool ShapedAsTheProgramsRecording(const String& file, const std::vector<String>& prefixes);
// Compresses a recovered capture file as a stop would have: into a
// temporary file beside it, which must open and play as long as the
// capture file, then under the stamped name with the capture file's
// picture; only then is the capture file deleted. It reads the capture
// file only as the regular file it was judged to be, so no pipe or device
// put under its name can hold the compression, nor the program's end that
// waits for it. On failure (`why` says
// it) the capture file and its picture stay as they were: cancelled by the
// program's end, for the next start; else for KeepRecoveredCapture. A
// marked recording (raw and video one name) is replaced by its compressed
// self, and its mark goes. The compressed file is made new beside the
// recording and written only through its descriptor; only that file, while
// its name still holds it, takes the recording's place. When its name was
// taken by something else, before it was made or before it took that
// place, `nameTaken` is set: the failure is no compressor's.
bool CompressRecoveredRecording(const RecoveredCapture& job, const mg::ff::FileCompression& with,
                                const std::atomic<bool>* cancel, String* why, bool* nameTaken = nullptr);
// Keeps a capture file whose compression failed as the recording, under
// its stamped name with its picture; the name it is kept under.
String KeepRecoveredCapture(const RecoveredCapture& job);
// The compressors a stop of `vidCap` compresses with, and the settings its
// video compressor's dialog stored.
mg::ff::FileCompression CompressionOfAStop(const capture::TVidCap& vidCap);

// What the main window lends the recovery to tell the user. Each is called
// on the GUI thread.
struct TRecoveryNotices {
  // A problem found as the start reads the note, told with the start's
  // other problems in one message once the window is up.
  std::function<void(const String& text)> StartupProblem;
  // A problem found while the recovered recordings are compressed, told
  // in a message box of its own.
  std::function<void(const String& text)> Problem;
  // The recordings on the disk changed (one compressed, one kept): the
  // browser lists them again.
  std::function<void()> FilesChanged;
  // Every recording this start finished is done: TakeFinished has them.
  std::function<void()> AllFinished;
};

// What a start recovers with.
struct TRecoverySettings {
  // The album roots and the alarm-video folder: only files below them are
  // finished.
  std::vector<String> dataFolders;
  // The prefixes the program names its recordings with.
  std::vector<String> prefixes;
  int32_t pictureQuality = 90;
  int64_t minFreeMB = 0;
  // A stop compresses after recording, with `with`.
  bool compress = false;
  mg::ff::FileCompression with;
};

class TStartupRecovery {
public:
  explicit TStartupRecovery(TRecoveryNotices notices);
  // Gives up a compression under way (its capture file stays whole for the
  // next start) and waits for its thread; what it queued for the GUI
  // thread then tells nothing.
  ~TStartupRecovery();
  TStartupRecovery(const TStartupRecovery&) = delete;
  TStartupRecovery& operator=(const TStartupRecovery&) = delete;

  // Once, at start, before anything records: finishes the noted
  // recordings, writes the note again with what is left to compress, and
  // starts compressing those and the marked recordings whose disk has room.
  void Run(const TRecoverySettings& settings);
  // The recordings this start finished, once none is still compressed;
  // handed over once.
  std::vector<String> TakeFinished();
  // How many finished recordings are still compressed.
  int Compressing() const { return compressing_; }
  // Waits until the compressions have ended (tests); false at the deadline.
  bool WaitCompressed(uint32_t ms);

private:
  void Compress(std::vector<RecoveredCapture> jobs, const TRecoverySettings& settings);
  void Compressed(const RecoveredCapture& job, bool done, const String& why, const String& kept, int64_t neededMB,
                  bool diskFull);

  TRecoveryNotices notices_;
  std::vector<String> finished_;
  int compressing_ = 0;
  // Cleared when this goes: what the thread queued for the GUI thread
  // then finds nothing to tell.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::atomic<bool> stop_{false};
  std::atomic<bool> threadDone_{true};
  std::jthread thread_;
};

}  // namespace app
