// Recordings on the simulated devices, read back by ffprobe and ffmpeg:
// the written files, their names and numbers, the free-space refusal, the
// hold, the switch to a new file, and the graph's events while recording.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "capture/VcDeviceManager.h"
#include "capture/VcEngine.h"
#include "capture/VcRegistry.h"
#include "capture/tests/CompressorStateChecks.h"
#include "capture/tests/VcManualGraphFixture.h"
#include "platform/mg/ErrnoResult.h"
#include "platform/mg/Events.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfCompressor.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimVfwCodec.h"
#include "platform/mg/sim/SimVideo.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Registry.h"
#include "tests/support/ToolCheck.h"

namespace {

using namespace capture;

using captest::Shell;

// "key=value" lines of ffprobe's flat output for one stream.
std::string Probe(const std::string& file, const std::string& stream, const std::string& entries) {
  return Shell("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries stream=" + entries +
               " -of default=noprint_wrappers=1 '" + file + "' 2>&1");
}

std::string Md5Hex(const std::vector<uint8_t>& bytes) {
  char name[] = "/tmp/vcrec-md5-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string out = Shell(std::string("md5sum ") + name);
  std::remove(name);
  return out.substr(0, 32);
}

// The media type on the device's connected output: what it sends.
bool FirstConnectedOutput(const std::shared_ptr<mg::BaseFilter>& f, mg::AM_MEDIA_TYPE* mt) {
  for (const auto& p : f ? f->Pins() : std::vector<std::shared_ptr<mg::Pin>>{})
    if (p->Direction() == mg::PINDIR_OUTPUT && p->IsConnected()) return p->ConnectionMediaType(mt) >= 0;
  return false;
}

// The tag ffprobe shows for the format's compression: its four characters,
// or four zero bytes for plain RGB.
std::string NativeTag(mg::AM_MEDIA_TYPE& mt) {
  const auto* vih = mt.FormatAs<mg::VIDEOINFOHEADER>();
  const uint32_t c = vih ? vih->bmiHeader.biCompression : 0;
  if (c == 0) return "[0][0][0][0]";
  std::string tag;
  for (int i = 0; i < 4; ++i) tag += static_cast<char>((c >> (8 * i)) & 0xFF);
  return tag;
}

class VcRecording : public captest::ManualGraphFixture {
protected:
  void TearDown() override {
    rtl::SetDiskSpaceQuery(nullptr);
    ManualGraphFixture::TearDown();
  }
  // A control recording the last camera (and the sound card when plugged)
  // into the storage folder under numbered names.
  TVidCap* RecordingControl(bool audio) {
    TVidCap* vc = MakeControl();
    vc->SetFrameGrabber(fg_Disabled);
    vc->SetCompressionMode(cm_NoCompression);
    vc->SetAudioRecording(audio);
    vc->SetAudioDeviceRendering(false);
    vc->SetStoragePath(storage);
    vc->SetAutoFileName(fn_Sequential);
    vc->SetAutoFilePrefix("vg");
    vc->SetVideoDevice(VideoCaptureDevices()->Count() - 1);
    vc->OnRecordingStarted = [this](TObject*, const String& f) { events.push_back("started " + f); };
    vc->OnRecordingCompleted = [this](TObject*, const String& f, bool ok) {
      events.push_back("completed " + f + (ok ? " ok" : " failed"));
    };
    vc->OnDeviceLost = [this](TObject*) { events.push_back("device lost"); };
    vc->OnDiskFull = [this](TObject*) { events.push_back("disk full"); };
    vc->OnInactive = [this](TObject*) { events.push_back("inactive"); };
    return vc;
  }
  // n rounds of one sample from each source: n video frames.
  static void PushFrames(TVcEngine& e, int n) {
    if (auto s = Scheduler(e)) s->Pump(n);
  }
  static int VideoFrames(const std::string& file) {
    const std::string out = Shell(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 '" +
        file + "' 2>&1");
    return out.empty() ? -1 : std::atoi(out.c_str());
  }
  // Decodes the whole file; the decoder's complaints, empty when clean.
  static std::string DecodeErrors(const std::string& file) {
    return Shell("ffmpeg -v error -i '" + file + "' -f null - 2>&1");
  }
  // Compression while recording with the named compressors; false when
  // one is not in its list.
  static bool CompressWhileRecording(TVidCap* vc, const char* video, const char* audio) {
    auto indexOf = [](const TDevices* list, const char* name) {
      for (int32_t i = 0; list && i < list->Count(); ++i)
        if (list->GetName(i) == name) return i;
      return -1;
    };
    const int32_t v = indexOf(VideoCompressors(), video), a = indexOf(AudioCompressors(), audio);
    vc->SetVideoCompressor(v);
    vc->SetAudioCompressor(a);
    vc->SetCompressionMode(cm_CompressOnTheFly);
    vc->SetCompressionType(ct_AudioVideo);
    return v >= 0 && a >= 0;
  }
  // Records `duration` (100 ns) of the camera and the sound card through
  // Motion JPEG and the named sound compressor; the file, or empty when a
  // compressor is not listed or the recording did not start.
  std::string RecordThroughSoundCompressor(TVidCap* vc, const char* audio, int64_t duration) {
    if (!CompressWhileRecording(vc, "Motion JPEG Compressor", audio) || !vc->StartRecording()) return {};
    TVcEngine& e = *vc->Engine();
    const std::string file = e.Settings().Sel.FinalRecordingPath;
    auto s = Scheduler(e);
    s->AdvanceTo(s->StreamTime() + duration);
    vc->StopRecording();
    Settle();
    return file;
  }
  // The seconds from the first to the last loud sample that a player
  // plays: the sound card's tone runs from the start of the recording to
  // its end, and silence (an encoder's delay, a last frame filled out)
  // does not count.
  static double HeardSeconds(const std::string& file) {
    return LoudSeconds(Shell("ffmpeg -v quiet -i '" + file + "' -map 0:a:0 -ac 1 -ar 44100 -f s16le -"));
  }
  // The same of sound decoded as 16-bit samples at 44.1 kHz, one channel.
  static double LoudSeconds(const std::string& pcm) {
    const size_t n = pcm.size() / 2;
    auto loud = [&](size_t i) {
      const int v = static_cast<int16_t>(static_cast<uint8_t>(pcm[2 * i]) | static_cast<uint8_t>(pcm[2 * i + 1]) << 8);
      return std::abs(v) > 1000;
    };
    size_t first = 0, last = n;
    while (first < n && !loud(first)) ++first;
    while (last > first && !loud(last - 1)) --last;
    return static_cast<double>(last - first) / 44100;
  }
  // One decoding of the whole file: what the decoder complained of (empty
  // when clean) and the seconds of tone heard, as DecodeErrors and
  // HeardSeconds tell them in two runs. A start of ffmpeg costs seconds on
  // a busy machine.
  static std::pair<std::string, double> DecodedAndHeard(const std::string& file) {
    const std::string complaints = file + ".complaints";
    const std::string pcm =
        Shell("ffmpeg -v error -i '" + file +
              "' -map 0:a:0 -ac 1 -ar 44100 -f s16le - -map '0:v:0?' -f null /dev/null 2>'" + complaints + "'");
    std::ifstream in(complaints);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(complaints);
    return {said, LoudSeconds(pcm)};
  }
  // The codec of the file's first sound stream and where its headers put
  // that stream's end, as SoundEndSeconds, in one run of ffprobe.
  static std::pair<std::string, double> SoundCodecAndEnd(const std::string& file) {
    std::istringstream rows(
        Shell("ffprobe -v error -select_streams a:0 -show_entries "
              "stream=codec_name:packet=pts_time,duration_time -of csv '" +
              file + "' 2>/dev/null"));
    std::string codec;
    double end = 0;
    for (std::string row; std::getline(rows, row);) {
      double pts = 0, duration = 0;
      if (row.rfind("stream,", 0) == 0)
        codec = row.substr(7);
      else if (row.rfind("packet,", 0) == 0 && std::sscanf(row.c_str() + 7, "%lf,%lf", &pts, &duration) >= 1)
        end = std::max(end, pts + duration);
    }
    return {codec, end};
  }
  // Where the file's headers put the end of its first sound stream: the
  // end of its last packet, in seconds.
  static double SoundEndSeconds(const std::string& file) {
    std::istringstream rows(
        Shell("ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time "
              "-of csv=p=0 '" +
              file + "' 2>/dev/null"));
    double end = 0;
    for (std::string row; std::getline(rows, row);) {
      double pts = 0, duration = 0;
      if (std::sscanf(row.c_str(), "%lf,%lf", &pts, &duration) >= 1) end = std::max(end, pts + duration);
    }
    return end;
  }
  // Records until `pause` (stream time from the start, 100 ns), pauses
  // until `resume`, records until `end`, stops; false when a step refused.
  static bool RecordWithAPause(TVidCap* vc, int64_t pause, int64_t resume, int64_t end) {
    TVcEngine& e = *vc->Engine();
    auto s = Scheduler(e);
    if (!s) return false;
    const mg::REFERENCE_TIME start = s->StreamTime();
    s->AdvanceTo(start + pause);
    const bool paused = e.Grabbing().PauseRecordingStreams();
    s->AdvanceTo(start + resume);
    const bool resumed = e.Grabbing().ResumeRecordingStreams();
    s->AdvanceTo(start + end);
    vc->StopRecording();
    return paused && resumed;
  }
  std::vector<std::string> events;
};

TEST_F(VcRecording, CameraAndSoundCardRecordAnAviWithTheFramesPushedAndPcmSound) {
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  TVidCap* vc = RecordingControl(true);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartRecording());
  EXPECT_EQ(e.State(), es_Recording);
  ASSERT_NE(e.Recorder().AviMux(), nullptr);
  // Sound reached the file, so it leads; the OpenDML form has no legacy
  // index of its own.
  auto config = mg::QueryInterface<mg::IConfigAviMux>(e.Recorder().AviMux());
  ASSERT_NE(config, nullptr);
  mg::LONG master = 0;
  mg::BOOL oldIndex = 1;
  config->GetMasterStream(&master);
  config->GetOutputCompatibilityIndex(&oldIndex);
  EXPECT_EQ(master, 1);
  EXPECT_EQ(oldIndex, 0);
  const std::string file = storage + "/vg000001.avi";
  EXPECT_EQ(e.Settings().Sel.FinalRecordingPath, file);
  auto renderer = std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[da_Main].Renderer);
  ASSERT_NE(renderer, nullptr) << "the preview is shown while recording";
  // The sound and the pictures go in time order; each picture is kept as
  // the preview showed it.
  const int frames = 30;
  std::vector<std::string> hashes;
  for (mg::REFERENCE_TIME t = 100'000; renderer->FramesDrawn() < frames; t += 100'000) {
    const int64_t before = renderer->FramesDrawn();
    Scheduler(e)->AdvanceTo(t);
    if (renderer->FramesDrawn() != before) {
      // The renderer holds a bottom-up DIB; ffmpeg hands the picture over
      // top row first.
      std::vector<uint8_t> frame = renderer->LastFrame();
      const size_t rows = static_cast<size_t>(e.VideoHeight()), stride = rows ? frame.size() / rows : 0;
      std::vector<uint8_t> topDown(frame.size());
      for (size_t r = 0; r < rows; ++r)
        std::copy_n(frame.begin() + static_cast<long>(r * stride), stride,
                    topDown.begin() + static_cast<long>((rows - 1 - r) * stride));
      hashes.push_back(Md5Hex(topDown));
    }
  }
  mg::AM_MEDIA_TYPE native;
  ASSERT_TRUE(FirstConnectedOutput(e.Graph().VideoDeviceFilter, &native));
  vc->StopRecording();
  Settle();
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_EQ(events, (std::vector<std::string>{"started " + file, "completed " + file + " ok", "inactive"}));

  const std::string video = Probe(file, "v:0", "codec_tag_string,width,height,nb_read_frames");
  EXPECT_NE(video.find("codec_tag_string=" + NativeTag(native)), std::string::npos) << video;
  EXPECT_NE(video.find("width=" + std::to_string(e.VideoWidth())), std::string::npos) << video;
  EXPECT_NE(video.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << video;
  const std::string audio = Probe(file, "a:0", "codec_name,sample_rate,channels");
  EXPECT_NE(audio.find("codec_name=pcm_s16le"), std::string::npos) << audio;
  EXPECT_NE(audio.find("sample_rate=44100"), std::string::npos) << audio;
  // The frames at 29.97 per second last about a second.
  const std::string duration =
      Shell("ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '" + file + "'");
  EXPECT_NEAR(std::stod(duration), frames / 29.97, 0.01) << duration;
  // Every written frame is the frame the camera sent.
  std::istringstream md5(Shell("ffmpeg -v error -i '" + file + "' -map 0:v -f framemd5 - 2>&1"));
  std::vector<std::string> written;
  for (std::string line; std::getline(md5, line);)
    if (!line.empty() && line[0] != '#') written.push_back(line.substr(line.rfind(',') + 1));
  for (auto& h : written) h.erase(0, h.find_first_not_of(' '));
  EXPECT_EQ(written, hashes);
  delete vc;
}

TEST_F(VcRecording, NumberedNamesContinueFromTheFolderAndRefusedRecordingsGiveTheirNumberBack) {
  PlugCameras(1);
  std::filesystem::create_directories(storage);
  for (const char* name : {"vg000007.avi", "vg000012.avi", "vgabc.avi", "vg000020.jpg", "other000099.avi"})
    std::ofstream(storage + "/" + name) << "x";
  TVidCap* vc = RecordingControl(false);
  TVcEngine& e = *vc->Engine();
  int64_t freeBytes = 24'999'999;
  rtl::SetDiskSpaceQuery([&](const String&, int64_t& free, int64_t& total) {
    free = freeBytes;
    total = 1'000'000'000;
    return true;
  });
  // Below the minimum nothing is built and the number is free again.
  EXPECT_FALSE(vc->StartRecording());
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_TRUE(Logged("disk full!"));
  EXPECT_TRUE(Logged("failed to start Recording"));
  Settle();
  EXPECT_EQ(events, (std::vector<std::string>{"disk full"}));
  EXPECT_FALSE(std::filesystem::exists(storage + "/vg000013.avi"));
  freeBytes = 25'000'000;
  ASSERT_TRUE(vc->StartRecording());
  EXPECT_EQ(e.Settings().Sel.FinalRecordingPath, storage + "/vg000013.avi");
  PushFrames(e, 3);
  vc->StopRecording();
  EXPECT_EQ(VideoFrames(storage + "/vg000013.avi"), 3);
  // Pictures are counted apart from recordings.
  String path;
  int32_t key = -1;
  e.Recorder().MakeAutoFileName(1, "avi", path, key);
  EXPECT_EQ(path, storage + "/vg000021.jpg");
  e.Recorder().MakeAutoFileName(2, "avi", path, key);
  EXPECT_EQ(path, storage + "/vg000014.avi");
  // Named by the time instead, down to the millisecond, so that pictures
  // taken within one second keep apart.
  vc->SetAutoFileName(fn_DateTime);
  e.Recorder().MakeAutoFileName(1, "avi", path, key);
  const std::filesystem::path stamped(path);
  EXPECT_EQ(stamped.parent_path(), std::filesystem::path(storage));
  EXPECT_TRUE(std::regex_match(stamped.filename().string(), std::regex(R"(vg\d{6}_\d{6}_\d{3}\.jpg)"))) << path;
  // Each stamp the component gives is one the program takes for its own
  // when a crash left the file; a number past six digits too.
  EXPECT_TRUE(IsAutoFileStamp(stamped.stem().string().substr(2))) << path;
  for (const int32_t number : {14, 21, 1234567}) EXPECT_TRUE(IsAutoFileStamp(SequenceFileStamp(number))) << number;
  delete vc;
}

TEST_F(VcRecording, UnpluggedCameraEndsTheRecordingWithAPlayableFileAndReportsTheLoss) {
  const int camera = PlugIn(mg::sim::CameraOptions{});
  PlugIn(mg::sim::AudioOptions{});
  TVidCap* vc = RecordingControl(true);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartRecording());
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  PushFrames(e, 12);
  ASSERT_TRUE(mg::sim::SimDeviceProvider::Instance()->Unplug(camera));
  PushFrames(e, 3);
  Settle();
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_EQ(events,
            (std::vector<std::string>{"started " + file, "completed " + file + " ok", "inactive", "device lost"}));
  EXPECT_EQ(VideoFrames(file), 12);
  EXPECT_EQ(DecodeErrors(file), "");
  delete vc;
}

TEST_F(VcRecording, GraphEventsDuringARecording) {
  PlugCameras(1);
  TVidCap* vc = RecordingControl(false);
  TVcEngine& e = *vc->Engine();
  int64_t freeBytes = 30'000'000;
  rtl::SetDiskSpaceQuery([&](const String&, int64_t& free, int64_t& total) {
    free = freeBytes;
    total = 1'000'000'000;
    return true;
  });
  ASSERT_TRUE(vc->StartRecording());
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  PushFrames(e, 2);
  // A capture device's stream does not end by an end of stream or a
  // stream-control stop; a pause with enough space left is no disk full.
  for (long code : {mg::EC_COMPLETE, mg::EC_STREAM_CONTROL_STOPPED, mg::EC_PAUSED})
    e.Graph().FilterGraph->Notify(code, 0, 0);
  Settle();
  EXPECT_EQ(e.State(), es_Recording);
  EXPECT_EQ(events, (std::vector<std::string>{"started " + file}));
  // A loss seen just before the recording stops is not announced after it.
  e.Graph().FilterGraph->Notify(mg::EC_DEVICE_LOST, 0, 0);
  e.ProcessGraphEvents();
  vc->StopRecording();
  Settle();
  EXPECT_EQ(events, (std::vector<std::string>{"started " + file, "completed " + file + " ok", "inactive"}));
  // Short of space, a pause stops the recording and says so.
  events.clear();
  ASSERT_TRUE(vc->StartRecording());
  const std::string second = e.Settings().Sel.FinalRecordingPath;
  PushFrames(e, 4);
  freeBytes = 20'000'000;
  e.Graph().FilterGraph->Notify(mg::EC_PAUSED, 0, 0);
  Settle();
  EXPECT_EQ(e.State(), es_Idle);
  // The disk-full event is raised at once; the queued ones follow.
  EXPECT_EQ(events, (std::vector<std::string>{"started " + second, "disk full", "completed " + second + " failed",
                                              "inactive"}));
  EXPECT_EQ(VideoFrames(second), 4) << "the file written so far stays";
  delete vc;
}

// Compressed after recording, a recording cut short by a full disk is only
// in its capture file: the end of the recording names that file, which
// holds what was recorded, and the log says why.
TEST_F(VcRecording, AFullDiskKeepsTheCaptureFileAndNamesIt) {
  PlugCameras(1);
  TVidCap* vc = RecordingControl(false);
  vc->SetCompressionMode(cm_CompressAfterRecording);
  std::vector<std::string> errors;
  vc->OnLog = [&](TObject*, TLogType, const String& severity, const String& msg) {
    if (severity == "ERROR") errors.push_back(msg);
  };
  TVcEngine& e = *vc->Engine();
  int64_t freeBytes = 30'000'000;
  rtl::SetDiskSpaceQuery([&](const String&, int64_t& free, int64_t& total) {
    free = freeBytes;
    total = 1'000'000'000;
    return true;
  });
  ASSERT_TRUE(vc->StartRecording());
  const std::string final = e.Settings().Sel.FinalRecordingPath, capture = e.Settings().Sel.CaptureFilePath;
  ASSERT_NE(final, capture);
  PushFrames(e, 5);
  Settle();
  freeBytes = 20'000'000;
  e.Graph().FilterGraph->Notify(mg::EC_ERRORABORT, mg::E_FAIL, 0);
  Settle();
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_EQ(events, (std::vector<std::string>{"started " + final, "disk full", "completed " + capture + " failed",
                                              "inactive"}));
  EXPECT_EQ(VideoFrames(capture), 5) << "what was recorded";
  EXPECT_NE(std::find(errors.begin(), errors.end(), "disk full!"), errors.end());
  delete vc;
}

// A write the system refused for another reason than space (its file
// system turned read-only, a failing disk) ends the recording as one that
// failed, and the log gives the system's own reason with the file. The
// real writers are refused by a pipe where the file should be (a pipe
// cannot be written at an offset); the capture file of a recording
// compressed afterwards gets the refusal the writer sends.
TEST_F(VcRecording, AWriteTheSystemRefusesEndsTheRecordingWithTheSystemsReason) {
  PlugCameras(1);
  struct Case {
    TRecordingMethod method;
    TCompressionMode mode;
    const char* pipe;  // the recording's own name, a pipe; none: the writer's refusal is sent
    const char* reason;
  };
  const Case cases[] = {
      {rm_AVI, cm_NoCompression, "refused.avi", "Illegal seek"},
      {rm_ASF, cm_NoCompression, "refused.asf", "Illegal seek"},
      {rm_AVI, cm_CompressAfterRecording, nullptr, "Read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason + std::string(" ") + (c.pipe ? c.pipe : "capture file"));
    events.clear();
    TVidCap* vc = RecordingControl(false);
    vc->SetRecordingMethod(c.method);
    vc->SetCompressionMode(c.mode);
    std::vector<std::string> errors;
    vc->OnLog = [&](TObject*, TLogType, const String& severity, const String& msg) {
      if (severity == "ERROR") errors.push_back(msg);
    };
    if (c.pipe) {
      std::filesystem::create_directories(storage);
      const std::string pipe = storage + "/" + c.pipe;
      ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
      vc->SetRecordingFileName(pipe);
    }
    TVcEngine& e = *vc->Engine();
    ASSERT_TRUE(vc->StartRecording());
    const std::string final = e.Settings().Sel.FinalRecordingPath, written = e.Settings().Sel.CaptureFilePath;
    PushFrames(e, 5);
    if (!c.pipe) e.Graph().FilterGraph->Notify(mg::EC_ERRORABORT, mg::HResultFromErrno(EROFS), 0);
    Settle();
    EXPECT_EQ(e.State(), es_Idle) << "the recording goes on";
    EXPECT_EQ(events, (std::vector<std::string>{"started " + final, "completed " + written + " failed", "inactive"}));
    EXPECT_NE(std::find(errors.begin(), errors.end(), "cannot write " + written + ": " + c.reason), errors.end())
        << ::testing::PrintToString(errors);
    if (!c.pipe) {
      EXPECT_EQ(VideoFrames(written), 5) << "what was recorded";
    }
    delete vc;
  }
}

// The storage folder deleted while recording: the file written so far is
// put back in its place when the recording ends, whole.
TEST_F(VcRecording, AFolderDeletedWhileRecordingGetsItsRecordingBack) {
  PlugCameras(1);
  TVidCap* vc = RecordingControl(false);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartRecording());
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  PushFrames(e, 6);
  std::filesystem::remove_all(storage);
  ASSERT_FALSE(std::filesystem::exists(file));
  PushFrames(e, 4);
  vc->StopRecording();
  Settle();
  EXPECT_EQ(events, (std::vector<std::string>{"started " + file, "completed " + file + " ok", "inactive"}));
  EXPECT_EQ(VideoFrames(file), 10);
  EXPECT_EQ(DecodeErrors(file), "");
  delete vc;
}

TEST_F(VcRecording, RenewalAnnouncesTheOldFileAndContinuesInANewOne) {
  PlugCameras(1);
  TVidCap* vc = RecordingControl(false);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartRecording());
  const std::string first = e.Settings().Sel.FinalRecordingPath;
  PushFrames(e, 5);
  vc->SetRecordingFileName("RENEW");
  const std::string second = e.Settings().Sel.FinalRecordingPath;
  EXPECT_NE(first, second);
  PushFrames(e, 7);
  vc->StopRecording();
  Settle();
  EXPECT_EQ(events, (std::vector<std::string>{"started " + first, "completed " + first + " ok", "started " + second,
                                              "completed " + second + " ok", "inactive"}));
  EXPECT_EQ(VideoFrames(first), 5);
  EXPECT_EQ(VideoFrames(second), 7);
  // No space for a new file: the renewal is refused, the recording ends
  // and the finished file is left as it was.
  events.clear();
  ASSERT_TRUE(vc->StartRecording());
  const std::string third = e.Settings().Sel.FinalRecordingPath;
  PushFrames(e, 3);
  rtl::SetDiskSpaceQuery([](const String&, int64_t& free, int64_t& total) {
    free = 1000;
    total = 1'000'000'000;
    return true;
  });
  vc->SetRecordingFileName("RENEW");
  Settle();
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_EQ(VideoFrames(third), 3);
  EXPECT_EQ(DecodeErrors(third), "");
  EXPECT_TRUE(Logged("failed to create a new recording file"));
  delete vc;
}

TEST_F(VcRecording, HeldRecordingWritesNothingUntilResumed) {
  PlugCameras(1);
  TVidCap* vc = RecordingControl(false);
  TVcEngine& e = *vc->Engine();
  vc->SetHoldRecording(true);
  bool ready = false;
  vc->OnRecordingReadyToStart = [&](TObject*) { ready = true; };
  ASSERT_TRUE(vc->StartRecording());
  // The handler comes from a 1 ms timer, not from inside StartRecording.
  EXPECT_FALSE(ready);
  Settle();
  EXPECT_TRUE(ready);
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  PushFrames(e, 5);
  Settle();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(vc->ResumeRecording());
  PushFrames(e, 6);
  EXPECT_FALSE(vc->ResumeRecording());
  EXPECT_TRUE(Logged("Recording not paused"));
  vc->StopRecording();
  Settle();
  EXPECT_EQ(events, (std::vector<std::string>{"started " + file, "completed " + file + " ok", "inactive"}));
  EXPECT_EQ(VideoFrames(file), 6);
  delete vc;
}

// An analog TV picture is 4:3 whatever its pixel count: 720 x 480 (NTSC)
// and 720 x 576 (PAL) alike are a 4:3 frame. The files say so (a player
// shows a 720 x 480 picture stated as square pixels 3:2, stretched), and
// the window shows it in that shape, not letterboxed as 3:2 or 5:4.
TEST_F(VcRecording, ATVCardsPictureIsRecordedAndShownAtFourToThree) {
  struct Case {
    const char* standard;
    const char* size;
    TRecordingMethod method;
    const char* shape;  // width,height,display aspect as ffprobe tells them
  };
  const Case cases[] = {
      {"NTSC M", " 720x480", rm_AVI, "720,480,4:3"},
      {"PAL B", " 720x576", rm_AVI, "720,576,4:3"},
      {"NTSC M", " 720x480", rm_ASF, "320,240,4:3"},
      {"NTSC M", " 640x480", rm_AVI, "640,480,4:3"},
  };
  // The card's own discovery lists its sizes and standards.
  SetDiscoveryHooks({});
  PlugIn(mg::sim::TvOptions{});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.standard) + c.size + (c.method == rm_ASF ? " ASF" : " AVI"));
    TVidCap* vc = RecordingControl(false);
    TVcEngine& e = *vc->Engine();
    vc->SetBounds(0, 0, 400, 400);
    vc->SetDisplay_AutoSize(false);
    vc->SetRecordingMethod(c.method);
    ASSERT_TRUE(e.BindVideoDevice());
    std::vector<std::string> standards;
    std::istringstream names(vc->GetAnalogVideoStandards());
    for (std::string line; std::getline(names, line);) standards.push_back(line.substr(0, line.find('\r')));
    const auto standard = std::find(standards.begin(), standards.end(), c.standard);
    ASSERT_NE(standard, standards.end()) << vc->GetAnalogVideoStandards();
    vc->SetAnalogVideoStandard(static_cast<int32_t>(standard - standards.begin()));
    const int32_t size = e.Settings().Sel.VideoSizes.IndexOf(c.size);
    ASSERT_GE(size, 1);
    vc->SetVideoSize(size);
    ASSERT_TRUE(vc->StartRecording());
    const std::string file = e.Settings().Sel.FinalRecordingPath;
    PushFrames(e, 5);
    const TDisplayForm* form = e.Displays().Form(da_Main);
    ASSERT_NE(form, nullptr);
    const TVideoWindowRuntime& area = e.Displays().Runtime(0);
    ASSERT_GT(area.AreaWidth, 300);
    EXPECT_EQ(form->VideoRect, FitVideoRect(area.AreaWidth, area.AreaHeight, 4, 3, true))
        << e.VideoWidth() << "x" << e.VideoHeight();
    vc->StopRecording();
    Settle();
    EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,display_aspect_ratio "
                    "-of csv=p=0 '" +
                    file + "' 2>&1"),
              std::string(c.shape) + "\n")
        << file;
    delete vc;
  }
}

TEST_F(VcRecording, NativeDVRecordingIsATypeOneAviOfTheCamcordersFrames) {
  PlugIn(mg::sim::DvOptions{});
  TVidCap* vc = RecordingControl(true);
  TVcEngine& e = *vc->Engine();
  vc->SetRecordingInNativeFormat(true);
  ASSERT_TRUE(vc->StartRecording());
  if (auto t = mg::QueryInterface<mg::IAMExtTransport>(e.Graph().VideoDeviceFilter)) t->put_Mode(mg::ED_MODE_PLAY);
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  ASSERT_NE(e.Recorder().AviMux(), nullptr);
  const mg::AM_MEDIA_TYPE dvType = e.Recorder().AviMux()->Pins()[1]->CurrentType();
  EXPECT_EQ(dvType.majortype, mg::MEDIATYPE_Interleaved);
  PushFrames(e, 10);
  vc->StopRecording();
  const std::string probe = Probe(file, "v:0", "codec_name,width,height,nb_read_frames,display_aspect_ratio");
  EXPECT_NE(probe.find("codec_name=dvvideo"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=720"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=10"), std::string::npos) << probe;
  EXPECT_NE(probe.find("display_aspect_ratio=4:3"), std::string::npos) << probe;
  // One interleaved stream, the type-1 form: its header names it so and
  // holds the camcorder's DVINFO block, and a reader finds the sound the
  // frames carry.
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const std::string header(head.begin(), head.end());
  const size_t strh = header.find("strh");
  ASSERT_NE(strh, std::string::npos);
  EXPECT_EQ(header.substr(strh + 8, 8), "iavsdvsd");
  EXPECT_EQ(header.find("strh", strh + 4), std::string::npos) << "a second stream";
  const size_t strf = header.find("strf");
  ASSERT_NE(strf, std::string::npos);
  EXPECT_EQ(head[strf + 4], sizeof(mg::DVINFO));
  ASSERT_GE(dvType.format.size(), sizeof(mg::DVINFO));
  EXPECT_TRUE(std::equal(dvType.format.begin(), dvType.format.begin() + sizeof(mg::DVINFO), head.begin() + strf + 8));
  const std::string sound = Probe(file, "a:0", "codec_name,sample_rate,channels");
  EXPECT_EQ(sound, "codec_name=pcm_s16le\nsample_rate=48000\nchannels=2\n");
  EXPECT_EQ(DecodeErrors(file), "");
  delete vc;
}

// Compressed as it is recorded, also when the recording can pause (a
// recording on motion, as the alarms make).
TEST_F(VcRecording, CompressionOnTheFlyWritesTheChosenCodecWithItsSettings) {
  PlugCameras(1);
  for (const bool onMotion : {false, true}) {
    SCOPED_TRACE(onMotion ? "recording on motion" : "plain recording");
    TVidCap* vc = RecordingControl(false);
    TVcEngine& e = *vc->Engine();
    const TDevices* list = VideoCompressors();
    ASSERT_NE(list, nullptr);
    int32_t mjpeg = -1;
    for (int32_t i = 0; i < list->Count(); ++i)
      if (list->GetName(i) == "Motion JPEG Compressor") mjpeg = i;
    ASSERT_GE(mjpeg, 0);
    vc->SetVideoCompressor(mjpeg);
    vc->SetCompressionMode(cm_CompressOnTheFly);
    vc->SetCompressionType(ct_Video);
    vc->SetRecordingOnMotion_Enabled(onMotion);
    bool offered = false;
    vc->OnVideoCompressionSettings = [&](TObject*, bool, bool, bool canQuality, bool, int32_t, int32_t, double) {
      offered = canQuality;
    };
    ASSERT_TRUE(vc->StartRecording());
    EXPECT_TRUE(offered);
    const std::string file = e.Settings().Sel.FinalRecordingPath;
    PushFrames(e, 6);
    vc->StopRecording();
    const std::string probe = Probe(file, "v:0", "codec_name,nb_read_frames");
    EXPECT_NE(probe.find("codec_name=mjpeg"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=6"), std::string::npos) << probe;
    delete vc;
  }
}

// What the user set in a compressor's dialog is stored under its key and
// comes back with each recording compressed as it is made, the control's
// own compression values left at -1: the Motion JPEG quality reaches the
// bound compressor and shows in the file's size, a Video for Windows codec
// gets its whole state back (black and white: grey pictures), and a stored
// value that is damaged or of another size is refused, the recording made
// at the compressor's own defaults.
TEST_F(VcRecording, CompressionOnTheFlyRestoresTheCompressorsSavedSettings) {
  PlugCameras(1);
  // Six frames through the compressor, its quality read once the
  // recording runs.
  auto record = [&](int32_t index, double* quality) {
    TVidCap* vc = RecordingControl(false);
    TVcEngine& e = *vc->Engine();
    vc->SetCompressionMode(cm_CompressOnTheFly);
    captest::LeaveCompressionToStoredState(vc, index);
    std::string file;
    if (vc->StartRecording()) {
      file = e.Settings().Sel.FinalRecordingPath;
      *quality = -1;
      if (auto c = mg::QueryInterface<mg::IAMVideoCompression>(e.Recorder().VideoCompressorFilter()))
        c->get_Quality(quality);
      PushFrames(e, 6);
      vc->StopRecording();
    }
    delete vc;
    return file;
  };
  auto frames = [](const std::string& file) { return static_cast<int>(VideoFrames(file)); };
  captest::ExpectCompressorStatesRestored([&] { delete RecordingControl(false); }, record, frames, 6);
}

// A recording that can pause (on motion) keeps its whole sound across a
// pause: after the resume each sound buffer reaches the file whole, as
// plain PCM and through the sound compressor alike, so the sound lasts as
// long as the pictures.
TEST_F(VcRecording, SoundOfARecordingThatPausedLastsAsLongAsItsPictures) {
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  struct Case {
    const char* name;
    const char* videoCompressor;  // null: no compression
    const char* audioCompressor;
  };
  const Case cases[] = {{"PCM sound", nullptr, nullptr},
                        {"compressed as recorded", "MPEG-4 Part 2 Video Encoder", "Windows Media Audio V2"}};
  auto duration = [](const std::string& file, const char* stream) {
    // Decoded to the end: what a player gives, not what a header claims.
    const std::string out = Shell("ffmpeg -v error -i '" + file + "' -map 0:" + stream +
                                  " -f null - -progress pipe:1 2>&1 | grep '^out_time_us=' | tail -n 1");
    const size_t eq = out.find('=');
    return eq == std::string::npos ? -1.0 : std::atof(out.c_str() + eq + 1) / 1e6;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVidCap* vc = RecordingControl(true);
    TVcEngine& e = *vc->Engine();
    if (c.videoCompressor) {
      ASSERT_TRUE(CompressWhileRecording(vc, c.videoCompressor, c.audioCompressor));
    }
    vc->SetRecordingOnMotion_Enabled(true);
    ASSERT_TRUE(vc->StartRecording());
    const std::string file = e.Settings().Sel.FinalRecordingPath;
    // One second, a second paused, two more: three seconds recorded.
    ASSERT_TRUE(RecordWithAPause(vc, 10'000'000, 20'000'000, 40'000'000));
    Settle();
    const double pictures = duration(file, "v:0"), sound = duration(file, "a:0");
    EXPECT_NEAR(pictures, 3.0, 0.2);
    EXPECT_NEAR(sound, pictures, 0.25) << "pictures " << pictures << " s, sound " << sound << " s";
    EXPECT_EQ(DecodeErrors(file), "");
    delete vc;
  }
}

// A compressed recording on motion goes on after a pause at a key frame:
// a frame that leant on one dropped in the pause showed a smeared picture
// until the next key frame. The sound compressor gets its own clear
// grabber, and the pause holds the sound behind it.
TEST_F(VcRecording, ACompressedRecordingResumesAtAKeyFrame) {
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  TVidCap* vc = RecordingControl(true);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(CompressWhileRecording(vc, "MPEG-4 Part 2 Video Encoder", "Windows Media Audio V2"));
  vc->SetRecordingOnMotion_Enabled(true);
  ASSERT_TRUE(vc->StartRecording());
  ASSERT_NE(e.Grabbing().GrabberIn(grs_VideoClear), nullptr);
  ASSERT_NE(e.Grabbing().GrabberIn(grs_AudioClear), nullptr);
  // The sound is held after its compressor, as the pictures are.
  auto fed = [&](const std::shared_ptr<mg::BaseFilter>& f) {
    for (const auto& p : f->Pins()) {
      std::shared_ptr<mg::Pin> from;
      if (p->Direction() == mg::PINDIR_INPUT && p->ConnectedTo(&from) == mg::S_OK) return from->Owner();
    }
    return std::shared_ptr<mg::BaseFilter>();
  };
  EXPECT_EQ(fed(e.Grabbing().GrabberIn(grs_AudioLockShift)), e.Recorder().AudioCompressorFilter());
  EXPECT_EQ(fed(e.Recorder().AudioCompressorFilter()), e.Grabbing().GrabberIn(grs_AudioClear));
  EXPECT_EQ(fed(e.Recorder().VideoCompressorFilter()), e.Grabbing().GrabberIn(grs_VideoClear));
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  // 1.2 s, 1.4 s paused, 1.2 s more: the joint falls between the key
  // frames the compressor makes on its own, every half second.
  ASSERT_TRUE(RecordWithAPause(vc, 12'000'000, 26'000'000, 38'000'000));
  Settle();
  // The packets' times and flags: the first at or after the joint (1.2 s,
  // the pause taken out) is a key frame.
  const std::string packets =
      Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 '" + file + "'");
  std::istringstream lines(packets);
  std::string line, joint;
  int before = 0, after = 0;
  while (std::getline(lines, line)) {
    const double t = std::atof(line.c_str());
    if (t < 1.19) {
      ++before;
    } else {
      if (joint.empty()) joint = line;
      ++after;
    }
  }
  ASSERT_FALSE(joint.empty()) << packets;
  EXPECT_NE(joint.find('K'), std::string::npos) << "the frame at the joint: " << joint;
  // The compressor started afresh at once: no frame of the second after
  // the pause waited for the next key frame of the old picture group.
  EXPECT_GE(after, before - 1) << packets;
  EXPECT_EQ(DecodeErrors(file), "");
  delete vc;
}

// A camcorder's recording on motion records and pauses: its frames are
// whole pictures each, held by the lock-and-shift grabber alone.
TEST_F(VcRecording, NativeDVRecordingOnMotionPausesAndResumes) {
  PlugIn(mg::sim::DvOptions{});
  TVidCap* vc = RecordingControl(true);
  TVcEngine& e = *vc->Engine();
  vc->SetRecordingInNativeFormat(true);
  vc->SetRecordingOnMotion_Enabled(true);
  ASSERT_TRUE(vc->StartRecording());
  if (auto t = mg::QueryInterface<mg::IAMExtTransport>(e.Graph().VideoDeviceFilter)) t->put_Mode(mg::ED_MODE_PLAY);
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  PushFrames(e, 5);
  ASSERT_TRUE(e.Grabbing().PauseRecordingStreams());
  PushFrames(e, 7);
  ASSERT_TRUE(e.Grabbing().ResumeRecordingStreams());
  PushFrames(e, 5);
  vc->StopRecording();
  const std::string probe = Probe(file, "v:0", "codec_name,nb_read_frames");
  EXPECT_NE(probe.find("codec_name=dvvideo"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=10"), std::string::npos) << "the paused frames are left out: " << probe;
  delete vc;
}

TEST_F(VcRecording, OwnFiltersComeFromTheProgramAndAnUnknownOneIsReported) {
  PlugCameras(1);
  TVidCap* vc = RecordingControl(false);
  TVcEngine& e = *vc->Engine();
  std::shared_ptr<mg::BaseFilter> writer;
  ASSERT_TRUE(e.CreateLocalFilterOrReport("RwCapFilter1", writer, "CreateLocalCFrwInstance"));
  EXPECT_NE(mg::QueryInterface<mg::IFileSinkFilter>(writer), nullptr);
  std::shared_ptr<mg::BaseFilter> transform;
  EXPECT_TRUE(e.CreateLocalFilterOrReport("", transform, "CreateLocalTransformInstance"));
  EXPECT_NE(transform, nullptr);
  std::shared_ptr<mg::BaseFilter> none;
  EXPECT_FALSE(e.CreateLocalFilterOrReport("", none, "CreateLocalUnknownInstance"));
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(Logged("cannot load filter"));
  // Nothing was put into the temporary folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "private"));
  delete vc;
}

TEST_F(VcRecording, PreallocatedFileIsKeptWhenLargeEnoughAndRewrittenOtherwise) {
  PlugCameras(1);
  TVidCap* vc = RecordingControl(false);
  TVcEngine& e = *vc->Engine();
  vc->SetPreallocCapFileSizeInMB(2);
  std::vector<int32_t> percents;
  vc->OnCreatePreallocFileProgress = [&](TObject*, const TProgressInfo& p) { percents.push_back(p.Percent); };
  const std::string file = (dir_ / "cap.rec").string();
  struct Case {
    int64_t existing;
    int64_t expected;
    bool rewritten;
  };
  for (const Case c : {Case{3 * 1048576 + 5, 3 * 1048576 + 5, false}, Case{2 * 1048576, 2 * 1048576, false},
                       Case{1048576, 3 * 1048576, true}}) {
    SCOPED_TRACE(c.existing);
    std::ofstream(file).close();
    std::filesystem::resize_file(file, static_cast<uintmax_t>(c.existing));
    percents.clear();
    EXPECT_TRUE(e.Recorder().PreallocateCaptureFile(file));
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file)), c.expected);
    if (c.rewritten)
      EXPECT_EQ(percents, (std::vector<int32_t>{50, 100}));
    else
      EXPECT_TRUE(percents.empty());
  }
  EXPECT_FALSE(e.Recorder().PreallocateCaptureFile((dir_ / "missing" / "cap.rec").string()));
  // With the system's reason.
  EXPECT_TRUE(Logged("failed to create preallocated file \"" + (dir_ / "missing" / "cap.rec").string() +
                     "\": No such file or directory"));
  delete vc;
}

TEST_F(VcRecording, PreallocatedFileCutShortByAFullDriveIsRemoved) {
  PlugCameras(1);
  TVidCap* vc = RecordingControl(false);
  TVcEngine& e = *vc->Engine();
  vc->SetPreallocCapFileSizeInMB(4);
  const std::string file = (dir_ / "cap.rec").string();
  // The drive fills after one block: writes beyond the file-size limit
  // fail as they fail on a full drive (the signal ignored, they answer EFBIG).
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1048576 + 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool made = e.Recorder().PreallocateCaptureFile(file);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(made);
  EXPECT_TRUE(Logged("failed to create preallocated file \"" + file + "\": File too large"));
  // Nothing is left taking the space.
  EXPECT_FALSE(std::filesystem::exists(file));
  delete vc;
}

}  // namespace

namespace {

using namespace capture;
using captest::Shell;

// Where a stream's pictures or sound end for a player: the end of its
// last packet as ffprobe reads them, in seconds.
double StreamEnd(const std::string& file, const char* stream) {
  // An AVI file gives H.264 packets no presentation time: their decoding
  // time is it (no reordering).
  std::istringstream lines(Shell("ffprobe -v error -select_streams " + std::string(stream) +
                                 " -show_entries packet=pts_time,dts_time,duration_time -of csv=p=0 '" + file +
                                 "' 2>&1"));
  double end = -1;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
    if (f.size() != 3) continue;
    const std::string& at = f[0] == "N/A" ? f[1] : f[0];
    end = std::max(end, std::atof(at.c_str()) + std::atof(f[2].c_str()));
  }
  return end;
}

// A live source drops the frames the graph could not take in time; the
// file keeps each frame at its time, so its pictures last as long as its
// sound and stay in step with it: the AVI writer leaves an empty chunk
// where a frame is missing. An encoder's look-ahead reaches the file too.
TEST_F(VcRecording, DroppedFramesKeepTheirPlaceAndThePicturesLastAsLongAsTheSound) {
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  struct Case {
    const char* name;
    TCompressionMode mode;
    const char* videoCompressor;  // null: no compression
  };
  const Case cases[] = {
      {"uncompressed", cm_NoCompression, nullptr},
      {"compressed as recorded", cm_CompressOnTheFly, "libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"},
      {"compressed after recording", cm_CompressAfterRecording, "libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"}};
  const double frame = 333'667 / 1e7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVidCap* vc = RecordingControl(true);
    TVcEngine& e = *vc->Engine();
    if (c.videoCompressor) {
      ASSERT_TRUE(CompressWhileRecording(vc, c.videoCompressor, "PCM"));
      vc->SetCompressionMode(c.mode);
    }
    ASSERT_TRUE(vc->StartRecording());
    auto camera = std::dynamic_pointer_cast<mg::sim::SimVideoSource>(e.Graph().VideoDeviceFilter);
    ASSERT_NE(camera, nullptr);
    std::vector<int64_t> everyThird;
    for (int64_t i = 2; i < 200; i += 3) everyThird.push_back(i);
    camera->DropFrames(everyThird);
    const std::string file = e.Settings().Sel.FinalRecordingPath;
    auto s = Scheduler(e);
    s->AdvanceTo(s->StreamTime() + 30'000'000);
    mg::LONG dropped = 0;
    camera->GetNumDropped(&dropped);
    EXPECT_GE(dropped, 29) << "the source counts what it dropped";
    vc->StopRecording();
    for (int guard = 0; e.State() == es_Reencoding && guard < 2000; ++guard) {
      if (auto job = Scheduler(e)) job->Pump(1);
      Settle();
    }
    Settle();
    const double pictures = StreamEnd(file, "v:0"), sound = StreamEnd(file, "a:0");
    EXPECT_NEAR(sound, 3.0, 0.05) << file;
    EXPECT_NEAR(pictures, sound, frame + 0.001) << "pictures " << pictures << " s, sound " << sound << " s";
    // Two frames in three hold a picture.
    EXPECT_NEAR(VideoFrames(file), 60, 1) << file;
    EXPECT_EQ(DecodeErrors(file), "");
    delete vc;
  }
}

// A busy machine loses the camera's last frames before the stop while the
// sound card goes on to it: the sound must not play on past the pictures,
// and no picture taken may be lost to keep them together. They end within
// a frame of the camera; a compressed sound's last frame may run on by its
// own length, filled out (or its encoder's delay put in front).
TEST_F(VcRecording, SoundEndsWithThePicturesWhenTheCamerasLastFramesWereLost) {
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  struct Case {
    const char* name;
    const char* videoCompressor;  // null: no compression
    const char* soundCompressor;
    double soundFrame;  // seconds one frame of the sound lasts; 0 for PCM
  };
  const Case cases[] = {{"uncompressed", nullptr, "PCM", 0},
                        {"H.264 and PCM", "libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10", "PCM", 0},
                        {"Motion JPEG and MPEG Layer-3", "Motion JPEG Compressor", "MPEG Layer-3", 1152 / 44100.0}};
  const double frame = 333'667 / 1e7;
  const int64_t taken = 80;  // frames before the lost ones; three seconds hold 90
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVidCap* vc = RecordingControl(true);
    TVcEngine& e = *vc->Engine();
    if (c.videoCompressor) {
      ASSERT_TRUE(CompressWhileRecording(vc, c.videoCompressor, c.soundCompressor));
    }
    ASSERT_TRUE(vc->StartRecording());
    auto camera = std::dynamic_pointer_cast<mg::sim::SimVideoSource>(e.Graph().VideoDeviceFilter);
    ASSERT_NE(camera, nullptr);
    std::vector<int64_t> lost = {0, 1, 2, 3, 4};
    for (int64_t i = taken; i < 200; ++i) lost.push_back(i);
    camera->DropFrames(lost);
    const std::string file = e.Settings().Sel.FinalRecordingPath;
    auto s = Scheduler(e);
    s->AdvanceTo(s->StreamTime() + 30'000'000);
    vc->StopRecording();
    Settle();
    const double pictures = StreamEnd(file, "v:0"), sound = StreamEnd(file, "a:0");
    EXPECT_NEAR(pictures, static_cast<double>(taken) * frame, frame + 0.001) << file;
    EXPECT_EQ(VideoFrames(file), taken - 5) << file;
    EXPECT_GE(sound - pictures, -frame) << "pictures " << pictures << " s, sound " << sound << " s";
    EXPECT_LE(sound - pictures, c.soundFrame + frame) << "pictures " << pictures << " s, sound " << sound << " s";
    EXPECT_EQ(DecodeErrors(file), "");
    delete vc;
  }
}

}  // namespace

namespace {

using namespace capture;

// A sound compressor holds the samples short of a whole frame and its own
// delay; they reach the file when the recording stops, so its sound lasts
// as long as what was recorded.
TEST_F(VcRecording, TheSoundCompressorsLastSamplesReachTheFile) {
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  // Encoders that are drained at the end (MPEG Layer-3, AAC) and those
  // that are not (MPEG Layer-2, AC-3).
  for (const char* audio : {"MPEG Layer-3", "MPEG Layer-2", "AAC (Advanced Audio Coding)", "ATSC A/52A (AC-3)"}) {
    SCOPED_TRACE(audio);
    TVidCap* vc = RecordingControl(true);
    const std::string file = RecordThroughSoundCompressor(vc, audio, 30'000'000);
    ASSERT_FALSE(file.empty());
    // The tone is heard for the three seconds recorded, whatever the
    // encoder's delay put in front of it.
    EXPECT_NEAR(HeardSeconds(file), 3.0, 0.002) << file;
    EXPECT_EQ(DecodeErrors(file), "");
    delete vc;
  }
}

// An AVI file keeps no time for its sound packets: a reader counts them,
// or counts bytes when the stream states a block size. Each packet starts
// where the ones before it end, and the file decodes cleanly.
TEST_F(VcRecording, InAnAviEachSoundPacketStartsWhereTheOnesBeforeItEnd) {
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  // Packets of their own length (MPEG audio, AAC, AC-3) and of a stated
  // block size (ADPCM, WMA).
  for (const char* audio : {"MPEG Layer-2", "MPEG Layer-3", "AAC (Advanced Audio Coding)", "ATSC A/52A (AC-3)",
                            "Microsoft ADPCM", "Windows Media Audio V2"}) {
    SCOPED_TRACE(audio);
    TVidCap* vc = RecordingControl(true);
    const std::string file = RecordThroughSoundCompressor(vc, audio, 10'000'000);
    ASSERT_FALSE(file.empty());
    std::istringstream packets(
        Shell("ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time "
              "-of csv=p=0 '" +
              file + "' 2>&1"));
    // The first packet out of place, with the time it should have had.
    int count = 0, wrong = -1;
    double previous = -1, end = 0;  // where the packets so far end; NaN when a length is not known
    std::string misplaced;
    for (std::string line; std::getline(packets, line); ++count) {
      const size_t comma = line.find(',');
      ASSERT_NE(comma, std::string::npos) << line;
      const double at = std::stod(line.substr(0, comma));
      const std::string length = line.substr(comma + 1);
      const bool inPlace = std::isnan(end) ? at > previous : std::abs(at - end) < 0.0005;
      if (!inPlace && wrong < 0) {
        wrong = count;
        misplaced = line + " after " + std::to_string(previous) + ", ending " + std::to_string(end);
      }
      previous = at;
      end = length == "N/A" ? std::nan("") : at + std::stod(length);
    }
    EXPECT_EQ(wrong, -1) << "packet " << wrong << " at " << misplaced << " in " << file;
    EXPECT_GT(count, 10) << file;
    EXPECT_NEAR(HeardSeconds(file), 1.0, 0.1) << file;
    EXPECT_EQ(DecodeErrors(file), "");
    delete vc;
  }
}

}  // namespace

namespace {

using namespace capture;

// What ffmpeg calls the codec of each of its encoders, from its own codec
// table: "(encoders: a b)" names them, and an encoding codec without that
// list has one encoder of its own name.
std::map<std::string, std::string> CodecOfEncoder() {
  std::map<std::string, std::string> codecs;
  std::istringstream table(Shell("ffmpeg -hide_banner -codecs 2>/dev/null"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    std::string flags, codec;
    if (!(words >> flags >> codec) || flags.size() != 6 || flags[1] != 'E' || flags[2] != 'A') continue;
    const size_t list = line.find("(encoders:");
    if (list == std::string::npos) {
      codecs[codec] = codec;
      continue;
    }
    std::istringstream encoders(line.substr(list + 10, line.find(')', list) - list - 10));
    for (std::string encoder; encoders >> encoder;) codecs[encoder] = codec;
  }
  return codecs;
}

// Every sound compressor the lists offer records: a second of the sound
// card's tone compressed while recording, and the same recorded plain and
// compressed after, give an AVI whose sound stream is the chosen codec,
// decodes cleanly and plays the tone for the second recorded.
// A suite of its own, a case per way of compressing: every compressor
// recorded with costs a graph and runs of ffmpeg and ffprobe, and with the
// other recordings in one suite they took many minutes on a busy machine.
// Most of its time is the start of those tools, one after another, so a
// file is read by them while the next compressor records, a few files at
// once: on a busy machine each run waits for its share of a processor.
class VcSoundCompressors : public VcRecording {
protected:
  // What ffprobe and ffmpeg read of one recording.
  struct Read {
    std::string codec, complaints;
    double end = 0, heard = 0;
  };
  struct Pending {
    std::string trace, file, codec;
    std::future<Read> read;
  };
  static void ExpectRecorded(Pending& p) {
    SCOPED_TRACE(p.trace);
    const Read r = p.read.get();
    EXPECT_EQ(r.codec, p.codec) << p.file;
    EXPECT_EQ(r.complaints, "") << p.file;
    EXPECT_NEAR(r.heard, 1.0, 0.1) << p.file;
    // The headers' rate and block size time the packets: stated wrong,
    // the sound plays too fast, too slow or ends early.
    EXPECT_NEAR(r.end, 1.0, 0.1) << p.file;
    std::filesystem::remove(p.file);
  }
  void ExpectEveryListedSoundCompressorRecords(TCompressionMode mode) {
    VORIX_NEED_TOOL(testtools::OnPath("ffprobe") && testtools::OnPath("ffmpeg"), "ffmpeg");
    // The smallest picture: the pictures go into every file uncompressed
    // and are read back with the sound, and only the sound is judged.
    mg::sim::CameraOptions smallest;
    smallest.width = 160;
    smallest.height = 120;
    PlugIn(smallest);
    PlugIn(mg::sim::AudioOptions{});
    const std::map<std::string, std::string> codecs = CodecOfEncoder();
    // A file stays until it is read, so the next recording's sequential
    // name is another.
    std::deque<Pending> pending;
    constexpr size_t kReadAtOnce = 4;
    int32_t count = 1;  // known once a control made the lists
    for (int32_t i = 0; i < count; ++i) {
      TVidCap* vc = RecordingControl(true);
      const TDevices* list = AudioCompressors();
      ASSERT_NE(list, nullptr);
      count = list->Count();
      ASSERT_GT(count, 0);
      const std::string name = list->GetName(i);
      // The moniker's display name ends in the library's encoder name.
      String friendly;
      std::shared_ptr<mg::Moniker> moniker;
      ASSERT_TRUE(FindDeviceMoniker(mg::CLSID_AudioCompressorCategory, list->Info(i)->Key, 3, friendly, moniker));
      const std::string encoder = moniker->DisplayName().substr(moniker->DisplayName().rfind('\\') + 1);
      const std::string trace =
          name + " (" + encoder + ")" + (mode == cm_CompressOnTheFly ? " while recording" : " after recording");
      SCOPED_TRACE(trace);
      TVcEngine& e = *vc->Engine();
      vc->SetVideoCompressor(0);
      vc->SetAudioCompressor(i);
      vc->SetCompressionMode(mode);
      vc->SetCompressionType(ct_Audio);
      EXPECT_TRUE(vc->StartRecording());
      if (e.State() != es_Recording) {
        delete vc;
        continue;
      }
      const std::string file = e.Settings().Sel.FinalRecordingPath;
      auto s = Scheduler(e);
      s->AdvanceTo(s->StreamTime() + 10'000'000);
      vc->StopRecording();
      for (int guard = 0; e.State() == es_Reencoding && guard < 4000; ++guard) {
        if (auto job = Scheduler(e)) job->Pump(1);
        Settle();
      }
      Settle();
      EXPECT_EQ(e.State(), es_Idle);
      const auto codec = codecs.find(encoder);
      ASSERT_NE(codec, codecs.end()) << "ffmpeg lists no codec for " << encoder;
      delete vc;
      if (pending.size() == kReadAtOnce) {
        ExpectRecorded(pending.front());
        pending.pop_front();
      }
      pending.push_back({trace, file, codec->second, std::async(std::launch::async, [file] {
                           Read r;
                           std::tie(r.codec, r.end) = SoundCodecAndEnd(file);
                           std::tie(r.complaints, r.heard) = DecodedAndHeard(file);
                           return r;
                         })});
    }
    for (Pending& p : pending) ExpectRecorded(p);
  }
};

TEST_F(VcSoundCompressors, EveryListedSoundCompressorRecordsWhileRecording) {
  ExpectEveryListedSoundCompressorRecords(cm_CompressOnTheFly);
}

TEST_F(VcSoundCompressors, EveryListedSoundCompressorRecordsAfterRecording) {
  ExpectEveryListedSoundCompressorRecords(cm_CompressAfterRecording);
}

// Sound in frames of one length but of varying size, compressed as it is
// recorded into a preallocated capture file and copied out of it at the
// end: read back, the capture file states no frame length and a block
// size of its own, yet the copy keeps the sound's timing.
TEST_F(VcRecording, SoundInFramesKeepsItsTimingWhenCopiedOutOfTheCaptureFile) {
  VORIX_NEED_TOOL(testtools::OnPath("ffprobe") && testtools::OnPath("ffmpeg"), "ffmpeg");
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  for (const char* audio : {"ATSC A/52 E-AC-3", "libspeex Speex"}) {
    SCOPED_TRACE(audio);
    TVidCap* vc = RecordingControl(true);
    TVcEngine& e = *vc->Engine();
    const std::string capture = (dir_ / "cap.rec").string();
    vc->SetPreallocCapFileName(capture);
    vc->SetPreallocCapFileSizeInMB(1);
    vc->SetPreallocCapFileEnabled(true);
    vc->SetPreallocCapFileCopiedAfterRecording(true);
    const std::string file = RecordThroughSoundCompressor(vc, audio, 10'000'000);
    ASSERT_FALSE(file.empty());
    for (int guard = 0; e.State() == es_Reencoding && guard < 4000; ++guard) {
      if (auto job = Scheduler(e)) job->Pump(1);
      Settle();
    }
    Settle();
    ASSERT_EQ(e.State(), es_Idle);
    EXPECT_NE(file, capture);
    EXPECT_NEAR(SoundEndSeconds(file), 1.0, 0.1) << file;
    EXPECT_NEAR(HeardSeconds(file), 1.0, 0.1) << file;
    EXPECT_EQ(DecodeErrors(file), "") << file;
    delete vc;
  }
}

}  // namespace
