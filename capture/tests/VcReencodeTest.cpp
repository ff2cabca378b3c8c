// Re-encoding after a recording on the simulated devices: the capture file
// compressed into the final file with the chosen compressors, the events
// in their order, the checks of a job, its times, and what is left when a
// job does not finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "capture/VcDeviceManager.h"
#include "capture/VcEngine.h"
#include "capture/VcRegistry.h"
#include "capture/tests/CompressorStateChecks.h"
#include "capture/tests/VcManualGraphFixture.h"
#include "platform/mg/Graph.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfCompressor.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimVfwCodec.h"
#include "platform/rtl/Registry.h"

namespace {

using namespace capture;
using captest::Shell;
namespace fs = std::filesystem;

std::string ProbeReencoded(const std::string& file, const std::string& stream, const std::string& entries) {
  return Shell("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
               " -of default=noprint_wrappers=1:nokey=1 '" + file + "' 2>&1");
}

int32_t DeviceIndexOf(const TDevices* list, const std::string& name) {
  for (int32_t i = 0; list && i < list->Count(); ++i)
    if (list->GetName(i) == name) return i;
  return -1;
}

class VcReencode : public captest::ManualGraphFixture {
protected:
  // A control that records the camera (and the sound card) and compresses
  // afterwards with the given compressors.
  TVidCap* Control(bool audio) {
    TVidCap* vc = MakeControl();
    vc->SetName("VidCap1");
    vc->SetFrameGrabber(fg_Disabled);
    vc->SetCompressionMode(cm_CompressAfterRecording);
    vc->SetCompressionType(ct_AudioVideo);
    vc->SetAudioRecording(audio);
    vc->SetAudioDeviceRendering(false);
    vc->SetStoragePath(storage);
    vc->SetAutoFileName(fn_Sequential);
    vc->SetAutoFilePrefix("vg");
    vc->SetVideoDevice(VideoCaptureDevices()->Count() - 1);
    vc->SetVideoCompressor(DeviceIndexOf(VideoCompressors(), "MPEG-4 Part 2 Video Encoder"));
    vc->SetAudioCompressor(DeviceIndexOf(AudioCompressors(), "MPEG Layer-2"));
    vc->OnRecordingStarted = [this](TObject*, const String& f) { events.push_back("recording started " + f); };
    vc->OnRecordingCompleted = [this](TObject*, const String& f, bool ok) {
      events.push_back("recording completed " + f + (ok ? " ok" : " failed"));
    };
    vc->OnReencodingStarted = [this](TObject*, const String& s, const String& d) {
      events.push_back("reencoding started " + s + " -> " + d);
    };
    vc->OnReencodingProgress = [this](TObject*, const TProgressInfo& p) { percents.push_back(p.Percent); };
    vc->OnReencodingCompleted = [this](TObject*, const String& s, const String& d, bool ok) {
      events.push_back("reencoding completed " + s + " -> " + d + (ok ? " ok" : " failed"));
    };
    return vc;
  }
  // Feeds the re-encoding graph a frame at a time, letting the periodic
  // work and the events run in between, until the job is over.
  void RunJob(TVcEngine& e) {
    for (int guard = 0; e.State() == es_Reencoding && guard < 2000; ++guard) {
      if (auto s = Scheduler(e)) s->Pump(1);
      Settle();
    }
    Settle();
  }
  // Records `frames` frames and stops.
  void Record(TVidCap* vc, int frames) {
    ASSERT_TRUE(vc->StartRecording());
    if (auto s = Scheduler(*vc->Engine())) s->Pump(frames);
    vc->StopRecording();
  }
  // Plays the simulated tape, records a while from it and lets the
  // compression after the recording run.
  void RecordPlayingTape(TVidCap* vc) {
    TVcEngine& e = *vc->Engine();
    ASSERT_TRUE(vc->StartPreview());
    ASSERT_TRUE(vc->DVCommand(0));
    Scheduler(e)->Pump(5);
    Settle();
    ASSERT_TRUE(vc->StartRecording());
    for (int i = 0; i < 6; ++i) {
      Scheduler(e)->Pump(5);
      Settle();
    }
    vc->StopRecording();
    RunJob(e);
  }
  std::vector<std::string> events;
  std::vector<int32_t> percents;
};

TEST_F(VcReencode, RecordingEndsAsTheChosenCompressorsOutputAfterTheJobsEvents) {
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  TVidCap* vc = Control(true);
  TVcEngine& e = *vc->Engine();
  ASSERT_GE(DeviceIndexOf(VideoCompressors(), "MPEG-4 Part 2 Video Encoder"), 0);
  ASSERT_GE(DeviceIndexOf(AudioCompressors(), "MPEG Layer-2"), 0);
  Record(vc, 40);
  // The capture file is named after the recording, never after the component.
  const std::string rec = storage + "/vg000001.rec";
  const std::string file = storage + "/vg000001.avi";
  EXPECT_EQ(e.State(), es_Reencoding);
  RunJob(e);
  EXPECT_EQ(e.State(), es_Idle);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events, (std::vector<std::string>{"recording started " + file, "reencoding started " + rec + " -> " + file,
                                              "reencoding completed " + rec + " -> " + file + " ok",
                                              "recording completed " + file + " ok"}));
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  EXPECT_GT(percents.size(), 2u) << "progress is reported while the job runs";
  EXPECT_EQ(ProbeReencoded(file, "v:0", "codec_name,nb_frames"), "mpeg4\n40\n");
  EXPECT_EQ(ProbeReencoded(file, "a:0", "codec_name"), "mp2\n");
  // The component leaves its capture file to the application.
  EXPECT_TRUE(fs::exists(rec));
  delete vc;
}

// The job's frames never reach the per-frame step: a picture asked for
// while it runs (a recording's start reported late) is refused, so the
// caller knows to ask again, rather than accepted and never taken.
TEST_F(VcReencode, APictureAskedForWhileTheJobRunsIsRefused) {
  PlugCameras(1);
  TVidCap* vc = Control(false);
  vc->SetFrameGrabber(fg_BothStreams);
  TVcEngine& e = *vc->Engine();
  Record(vc, 10);
  ASSERT_EQ(e.State(), es_Reencoding);
  ASSERT_TRUE(e.GraphActive());
  EXPECT_FALSE(vc->CaptureFrameTo(fc_JpegFile, storage + "/late.jpg"));
  RunJob(e);
  EXPECT_EQ(e.State(), es_Idle);
  ASSERT_TRUE(vc->StartPreview());
  EXPECT_TRUE(vc->CaptureFrameTo(fc_JpegFile, storage + "/late.jpg")) << "nothing is left pending";
  delete vc;
}

TEST_F(VcReencode, CompressionTypeChoosesWhichStreamsAreCompressed) {
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  struct Case {
    TCompressionType type;
    const char* video;
    const char* audio;
  };
  // Without a video compressor the video goes as the decoders deliver it.
  for (const Case c : {Case{ct_Video, "mpeg4", "pcm_s16le"}, Case{ct_Audio, "rawvideo", "mp2"}}) {
    SCOPED_TRACE(c.video);
    TVidCap* vc = Control(true);
    vc->SetCompressionType(c.type);
    Record(vc, 10);
    const std::string file = vc->Engine()->Settings().Sel.FinalRecordingPath;
    RunJob(*vc->Engine());
    EXPECT_EQ(ProbeReencoded(file, "v:0", "codec_name"), std::string(c.video) + "\n");
    EXPECT_EQ(ProbeReencoded(file, "a:0", "codec_name"), std::string(c.audio) + "\n");
    delete vc;
  }
}

TEST_F(VcReencode, AStoppedJobKeepsTheCaptureFileAndSaysWhereTheRecordingIs) {
  PlugCameras(1);
  TVidCap* vc = Control(false);
  TVcEngine& e = *vc->Engine();
  Record(vc, 30);
  const std::string rec = storage + "/vg000001.rec";
  const std::string file = storage + "/vg000001.avi";
  ASSERT_EQ(e.State(), es_Reencoding);
  Scheduler(e)->Pump(5);
  vc->Stop();
  Settle();
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_EQ(events.back(), "recording completed " + rec + " failed");
  EXPECT_EQ(events[events.size() - 2], "reencoding completed " + rec + " -> " + file + " failed");
  EXPECT_TRUE(Logged("re-encoding did not complete, the recording is kept in " + rec));
  EXPECT_EQ(ProbeReencoded(rec, "v:0", "nb_frames"), "30\n");
  delete vc;
}

TEST_F(VcReencode, AsfRecordingWithCompressionAfterwardsWritesItsFinalFileAtOnce) {
  PlugCameras(1);
  TVidCap* vc = Control(false);
  vc->SetRecordingMethod(rm_ASF);
  Record(vc, 10);
  Settle();
  const std::string file = storage + "/vg000001.asf";
  EXPECT_EQ(vc->Engine()->State(), es_Idle);
  EXPECT_EQ(events, (std::vector<std::string>{"recording started " + file, "recording completed " + file + " ok"}));
  EXPECT_FALSE(fs::exists(storage + "/vg000001.rec"));
  EXPECT_EQ(ProbeReencoded(file, "v:0", "codec_name"), "wmv2\n");
  delete vc;
}

// What the user set in a compressor's dialog is stored under its key and
// comes back when a recording is compressed after it is made, the
// control's own compression values left at -1: the Motion JPEG quality
// reaches the bound compressor and shows in the file's size, a Video for
// Windows codec gets its whole state back (black and white: grey
// pictures), and a stored value that is damaged or of another size is
// refused, the recording still compressed at the compressor's own defaults.
TEST_F(VcReencode, CompressionAfterwardsRestoresTheCompressorsSavedSettings) {
  PlugCameras(1);
  // Ten frames recorded and compressed afterwards: the compressor's
  // quality is read while the compression job runs.
  auto record = [&](int32_t index, double* quality) {
    TVidCap* vc = Control(false);
    TVcEngine& e = *vc->Engine();
    captest::LeaveCompressionToStoredState(vc, index);
    std::string file;
    if (vc->StartRecording()) {
      file = e.Settings().Sel.FinalRecordingPath;
      if (auto s = Scheduler(e)) s->Pump(10);
      vc->StopRecording();
      *quality = -1;
      if (e.State() == es_Reencoding)
        if (auto c = mg::QueryInterface<mg::IAMVideoCompression>(e.Recorder().VideoCompressorFilter()))
          c->get_Quality(quality);
      RunJob(e);
    }
    delete vc;
    return file;
  };
  auto frames = [](const std::string& file) { return std::atoi(ProbeReencoded(file, "v:0", "nb_frames").c_str()); };
  captest::ExpectCompressorStatesRestored([&] { delete Control(false); }, record, frames, 10);
}

// ---- jobs started directly ------------------------------------------------------------

class VcReencodeJob : public VcReencode {
protected:
  void SetUp() override {
    VcReencode::SetUp();
    clip = (dir_ / "clip.avi").string();
    // Three seconds at 25 frames per second, with sound.
    Shell(
        "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=22050 "
        "-t 3 -c:v mjpeg -c:a pcm_s16le '" +
        clip + "'");
    PlugCameras(1);
    vc = Control(false);
    vc->SetRecordingMethod(rm_AVI);
  }
  void TearDown() override {
    delete vc;
    VcReencode::TearDown();
  }
  TReencodingSettings Job(const std::string& dest) const {
    TReencodingSettings s;
    s.SourceVideoClip = clip;
    s.NewVideoClip = dest;
    s.UseFrameGrabber = false;
    return s;
  }
  std::string clip;
  TVidCap* vc = nullptr;
};

TEST_F(VcReencodeJob, ChecksRefuseAJobThatCannotBeDone) {
  fs::create_symlink(clip, dir_ / "link.avi");
  fs::create_directories(dir_ / "sub");
  struct Case {
    std::string source, dest;
    bool video, audio;
    std::string message;
  };
  const std::vector<Case> cases{
      {"", "out.avi", true, true, "source video clip not specified"},
      {clip, "  ", true, true, "new video clip not specified"},
      {clip, clip, true, true, "source and destination files must not be identical"},
      {clip, (dir_ / "link.avi").string(), true, true, "source and destination files must not be identical"},
      {clip, (dir_ / "sub" / ".." / "clip.avi").string(), true, true,
       "source and destination files must not be identical"},
      {clip, (dir_ / "out.avi").string(), false, false,
       "specify either the video stream, the audio stream or both streams"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    log.clear();
    TReencodingSettings s = Job(c.dest);
    s.SourceVideoClip = c.source;
    s.IncludeVideoStream = c.video;
    s.IncludeAudioStream = c.audio;
    EXPECT_FALSE(vc->Engine()->Reencode(s, false));
    EXPECT_TRUE(Logged(c.message));
  }
  // Nothing was written over the source.
  EXPECT_EQ(ProbeReencoded(clip, "v:0", "nb_frames"), "75\n");
  // Names that differ only in letter case are two files here.
  log.clear();
  EXPECT_TRUE(vc->Engine()->Reencode(Job((dir_ / "CLIP.avi").string()), false));
  EXPECT_FALSE(Logged("source and destination files must not be identical"));
}

// A destination the system will not take is named with the system's
// reason; the job does not run.
TEST_F(VcReencodeJob, ADestinationThatCannotBeWrittenIsNamedWithTheSystemsReason) {
  std::ofstream(dir_ / "plain") << "a file, not a folder";
  const std::string dest = (dir_ / "plain" / "out.avi").string();
  EXPECT_FALSE(vc->Engine()->Reencode(Job(dest), false));
  EXPECT_TRUE(Logged("cannot write " + dest + ": Not a directory"));
  Settle();
  EXPECT_EQ(vc->Engine()->State(), es_Idle);
}

TEST_F(VcReencodeJob, TimesAreCheckedAgainstTheClipsDuration) {
  struct Case {
    int64_t start, stop;
    bool ok;
    std::string message;
  };
  const std::vector<Case> cases{
      {10'000'000, 10'000'000, true, ""},
      {10'000'000, 9'999'999, false, "stop time must be higher than start time"},
      {50'000'000, -1, false, "start time exceeds duration (30000000)"},
      {-5, 10, false, "start time and stop time must have positive values"},
      {0, 40'000'000, true, "stop time exceeds duration  (30000000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    log.clear();
    TReencodingSettings s = Job((dir_ / "cut.avi").string());
    s.StartTime = c.start;
    s.StopTime = c.stop;
    EXPECT_EQ(vc->Engine()->Reencode(s, false), c.ok);
    if (!c.message.empty()) {
      EXPECT_TRUE(Logged(c.message));
    }
    vc->Engine()->StopAll();
    Settle();
  }
}

TEST_F(VcReencodeJob, AClipIsCutToItsTimesAndAMissingSoundIsNoError) {
  // A second of the clip, from the first second on.
  TReencodingSettings s = Job((dir_ / "cut.avi").string());
  s.StartTime = 10'000'000;
  s.StopTime = 20'000'000;
  s.UseVideoCompressor = true;
  ASSERT_TRUE(vc->Engine()->Reencode(s, false));
  RunJob(*vc->Engine());
  const int frames = std::atoi(ProbeReencoded(s.NewVideoClip, "v:0", "nb_frames").c_str());
  EXPECT_NEAR(frames, 25, 1);
  EXPECT_EQ(percents.back(), 100);

  const std::string silent = (dir_ / "silent.avi").string();
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v mjpeg '" + silent + "'");
  log.clear();
  TReencodingSettings v = Job((dir_ / "video-only.avi").string());
  v.SourceVideoClip = silent;
  v.UseVideoCompressor = true;
  ASSERT_TRUE(vc->Engine()->Reencode(v, false));
  RunJob(*vc->Engine());
  EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + v.NewVideoClip + "'"), "mpeg4\n");
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const captest::LogEntry& l) { return l.severity == "ERROR"; }));
}

// An MPEG card's capture file holds its program stream under the capture
// file's name: it is told by its first pack, not by the name.
TEST_F(VcReencodeJob, AProgramStreamCaptureFileIsReadByItsContent) {
  const std::string rec = (dir_ / "card.rec").string();
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 "
      "-c:v mpeg2video -c:a mp2 -f vob '" +
      rec + "'");
  TReencodingSettings s = Job((dir_ / "card.avi").string());
  s.SourceVideoClip = rec;
  s.UseVideoCompressor = true;
  ASSERT_TRUE(vc->Engine()->Reencode(s, false));
  RunJob(*vc->Engine());
  EXPECT_NEAR(std::atoi(ProbeReencoded(s.NewVideoClip, "v:0", "nb_frames").c_str()), 25, 2);
  EXPECT_FALSE(Logged("source not found or not suitable: " + rec));
}

TEST_F(VcReencodeJob, AMissingSourceEndsTheJobWithItsCompletion) {
  TReencodingSettings s = Job((dir_ / "out.avi").string());
  s.SourceVideoClip = (dir_ / "missing.avi").string();
  EXPECT_FALSE(vc->Engine()->Reencode(s, false));
  Settle();
  EXPECT_TRUE(Logged("source not found or not suitable: " + s.SourceVideoClip));
  EXPECT_EQ(events, (std::vector<std::string>{"reencoding completed " + s.SourceVideoClip + " -> " + s.NewVideoClip +
                                              " failed"}));
  EXPECT_EQ(vc->Engine()->State(), es_Idle);
}

}  // namespace

namespace {

using namespace capture;

TEST_F(VcReencode, APreallocatedCaptureFileIsCopiedOutIntoTheRecordingFile) {
  PlugCameras(1);
  TVidCap* vc = Control(false);
  TVcEngine& e = *vc->Engine();
  vc->SetCompressionMode(cm_NoCompression);
  const std::string prealloc = (dir_ / "capture.dat").string();
  vc->SetPreallocCapFileName(prealloc);
  vc->SetPreallocCapFileSizeInMB(1);
  vc->SetPreallocCapFileEnabled(true);
  std::vector<std::string> copy;
  vc->OnCopyPreallocDataStarted = [&](TObject*, const String& s, const String& d) { copy.push_back(s + " -> " + d); };
  vc->OnCopyPreallocDataCompleted = [&](TObject*, const String&, const String&, bool ok) {
    copy.push_back(ok ? "copied" : "not copied");
  };
  Record(vc, 20);
  const std::string file = storage + "/vg000001.avi";
  RunJob(e);
  EXPECT_EQ(copy, (std::vector<std::string>{prealloc + " -> " + file, "copied"}));
  EXPECT_EQ(events.back(), "recording completed " + file + " ok");
  // The frames go over as they were recorded.
  EXPECT_EQ(ProbeReencoded(file, "v:0", "codec_name,nb_frames"),
            ProbeReencoded(prealloc, "v:0", "codec_name,nb_frames"));
  EXPECT_EQ(ProbeReencoded(file, "v:0", "nb_frames"), "20\n");
  delete vc;
}

}  // namespace

// ---- a DV camcorder ------------------------------------------------------------

// A camcorder's deck sends frames only while its tape plays. A recording
// started with the tape already playing, or with it stopped and played
// afterwards, ends as a file with the tape's frames either way.
TEST_F(VcReencode, DVRecordingWhileTheTapePlaysGivesAFileWithFrames) {
  mg::sim::DvOptions dv;
  dv.tapeFrames = 400;
  PlugIn(dv);
  for (const bool playFirst : {true, false}) {
    SCOPED_TRACE(playFirst ? "tape playing at the start" : "tape played after the start");
    events.clear();
    TVidCap* vc = Control(false);
    vc->SetCompressionType(ct_Video);
    TVcEngine& e = *vc->Engine();
    ASSERT_TRUE(vc->StartPreview());
    if (playFirst) {
      ASSERT_TRUE(vc->DVCommand(0));
      Scheduler(e)->Pump(5);
    }
    ASSERT_TRUE(vc->StartRecording());
    if (!playFirst) {
      ASSERT_TRUE(vc->DVCommand(0));
    }
    Scheduler(e)->Pump(30);
    Settle();
    vc->StopRecording();
    RunJob(e);
    EXPECT_EQ(e.State(), es_Idle);
    const std::string file = e.Settings().Sel.FinalRecordingPath;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "recording completed " + file + " ok");
    EXPECT_EQ(ProbeReencoded(file, "v:0", "codec_name"), "mpeg4\n");
    const std::string frames = Shell(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 '" +
        file + "' 2>&1");
    EXPECT_GT(std::atoi(frames.c_str()), 20) << frames;
    vc->DVCommand(1);
    delete vc;
    fs::remove_all(storage);
  }
}

// A camcorder's sound travels in its DV frames: compressed afterwards, the
// recording keeps it beside the pictures, as loud as the tape's tone.
TEST_F(VcReencode, ADVRecordingWithSoundKeepsItsSoundWhenCompressed) {
  mg::sim::DvOptions dv;
  dv.tapeFrames = 400;
  PlugIn(dv);
  TVidCap* vc = Control(true);
  vc->SetRecordingInNativeFormat(true);
  TVcEngine& e = *vc->Engine();
  RecordPlayingTape(vc);
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "recording completed " + file + " ok");
  EXPECT_EQ(ProbeReencoded(file, "v:0", "codec_name"), "mpeg4\n");
  EXPECT_EQ(ProbeReencoded(file, "a:0", "codec_name,sample_rate"), "mp2\n48000\n");
  const std::string volume = Shell("ffmpeg -v info -i '" + file + "' -map 0:a -af volumedetect -f null - 2>&1");
  const size_t at = volume.find("max_volume: ");
  ASSERT_NE(at, std::string::npos) << volume;
  EXPECT_GT(std::atof(volume.c_str() + at + 12), -30.0) << volume.substr(at, 40);
  vc->DVCommand(1);
  delete vc;
}

// A recording that got no frame (a camcorder whose tape never played) still
// ends its job: the completion comes, the recording ends failed with its
// reason, and neither an empty final file nor the empty capture file stays
// behind as if it were a recording.
TEST_F(VcReencode, ARecordingWithoutFramesEndsItsJobAndLeavesNoEmptyFile) {
  mg::sim::DvOptions dv;
  dv.tapeFrames = 400;
  PlugIn(dv);
  TVidCap* vc = Control(false);
  vc->SetCompressionType(ct_Video);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  ASSERT_TRUE(vc->StartRecording());
  Scheduler(e)->Pump(30);
  Settle();
  const std::string rec = e.Settings().Sel.CaptureFilePath;
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  vc->StopRecording();
  RunJob(e);
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_EQ(events, (std::vector<std::string>{"recording started " + file, "reencoding started " + rec + " -> " + file,
                                              "reencoding completed " + rec + " -> " + file + " failed",
                                              "recording completed " + file + " failed"}));
  EXPECT_TRUE(Logged("no frame reached the capture file " + rec));
  EXPECT_FALSE(fs::exists(rec));
  EXPECT_FALSE(fs::exists(file));
  // The next recording starts: no job is left waiting.
  events.clear();
  ASSERT_TRUE(vc->DVCommand(0));
  ASSERT_TRUE(vc->StartRecording());
  Scheduler(e)->Pump(30);
  Settle();
  vc->StopRecording();
  RunJob(e);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "recording completed " + e.Settings().Sel.FinalRecordingPath + " ok");
  vc->DVCommand(1);
  delete vc;
}

// The capture file takes the recording's own name, so no two recordings
// share it and it is never a hidden file; a name the user gave with the
// capture file's own extension keeps it for the final file.
TEST(VcCaptureFileName, NamedAfterTheRecording) {
  struct Case {
    const char* recording;
    const char* capture;
  };
  for (const Case c :
       {Case{"/v/vg000001.avi", "/v/vg000001.rec"}, Case{"/v/261211_140509_123.asf", "/v/261211_140509_123.rec"},
        Case{"/v/clip.rec", "/v/clip.rec.rec"}, Case{"/v/clip.REC", "/v/clip.REC.rec"},
        Case{"/v/noext", "/v/noext.rec"}, Case{"/v.d/take", "/v.d/take.rec"}}) {
    EXPECT_EQ(TVcRecorder::CaptureFileNameFor(c.recording), c.capture);
  }
}

// A DV recording gets the picture the application asks for as it starts
// (its thumbnail in the album), whether the camcorder's stream is compressed
// afterwards or as it is written, like any other recording. The program's
// settings: the native stream recorded, frames grabbed on both streams.
TEST_F(VcReencode, ADVRecordingGetsThePictureAskedForAtItsStart) {
  mg::sim::DvOptions dv;
  dv.tapeFrames = 400;
  PlugIn(dv);
  struct Case {
    TCompressionMode mode;
    const char* name;
  };
  for (const Case c : {Case{cm_CompressAfterRecording, "after"}, Case{cm_CompressOnTheFly, "while"}}) {
    SCOPED_TRACE(c.name);
    events.clear();
    TVidCap* vc = Control(false);
    vc->SetFrameGrabber(fg_BothStreams);
    vc->SetCompressionMode(c.mode);
    vc->SetCompressionType(ct_Video);
    vc->SetRecordingInNativeFormat(true);
    const std::string picture = storage + "/" + c.name + ".jpg";
    bool asked = false;
    vc->OnRecordingStarted = [&](TObject*, const String&) { asked = vc->CaptureFrameTo(fc_JpegFile, picture); };
    RecordPlayingTape(vc);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(fs::exists(picture)) << picture;
    vc->DVCommand(1);
    delete vc;
    fs::remove_all(storage);
  }
}
