// A DV camcorder as the capture source: the recording date its frames
// carry reaches the frame records, and the native AVI recording goes
// through the pass-through grabber.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "capture/VcEngine.h"
#include "capture/tests/VcManualGraphFixture.h"
#include "platform/mg/sim/SimDv.h"

namespace {

using namespace capture;

class VcDvCapture : public captest::ManualGraphFixture {
protected:
  TVidCap* DvControl(bool audio) {
    mg::sim::DvOptions o;
    o.tapeFrames = 100;
    PlugIn(o);
    TVidCap* vc = MakePlainRecorder(fg_Disabled, "dv");
    vc->SetAudioRecording(audio);
    vc->SetRecordingInNativeFormat(true);
    return vc;
  }
  static void Play(TVcEngine& e) {
    if (auto dv = mg::sim::SimFilterAs<mg::sim::SimDvCamcorder>(e.Graph().VideoDeviceFilter))
      dv->put_Mode(mg::ED_MODE_PLAY);
  }
  // Records `frames` of the playing tape through the MPEG-4 compressor (used
  // where the mode compresses) and waits out a re-encoding; the file made.
  std::string RecordFromTheTape(TVidCap* vc, int frames) {
    TVcEngine& e = *vc->Engine();
    int32_t mpeg4 = -1;
    for (int32_t i = 0; i < VideoCompressors()->Count(); ++i)
      if (VideoCompressors()->GetName(i) == "MPEG-4 Part 2 Video Encoder") mpeg4 = i;
    EXPECT_GE(mpeg4, 0);
    vc->SetVideoCompressor(mpeg4);
    const bool started = vc->StartRecording();
    EXPECT_TRUE(started);
    if (!started) return {};
    Play(e);
    Scheduler(e)->Pump(frames);
    const std::string file = e.Settings().Sel.FinalRecordingPath;
    vc->StopRecording();
    for (int guard = 0; e.State() == es_Reencoding && guard < 2000; ++guard) {
      Scheduler(e)->Pump(1);
      Settle();
    }
    Settle();
    return file;
  }
  static bool HasFilterNamed(const TVcEngine& e, const std::string& prefix) {
    for (const auto& f : e.Graph().FilterGraph->Filters())
      if (f->Name().rfind(prefix, 0) == 0) return true;
    return false;
  }
};

TEST_F(VcDvCapture, TheTapesRecordingDateReachesTheFrameRecords) {
  TVidCap* vc = DvControl(false);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  EXPECT_TRUE(HasFilterNamed(e, "GRB_DvData"));
  EXPECT_FALSE(e.Grabbing().CurrentFrame().Info.DVDateValid);
  Play(e);
  Scheduler(e)->Pump(3);
  const TFrameInfo& i = e.Grabbing().CurrentFrame().Info;
  EXPECT_TRUE(i.DVDateValid);
  const mg::sim::DvRecordingDate d;
  EXPECT_EQ((std::vector<int32_t>{i.DVYear, i.DVMonth, i.DVDay, i.DVHour, i.DVMinute, i.DVSecond}),
            (std::vector<int32_t>{d.year, d.month, d.day, d.hour, d.minute, d.second}));
  vc->StopPreview();
  delete vc;
}

// The native recording's stream passes the pass-through grabber into the
// AVI file; with sound the interleaved stream has no DV video pin, so no
// date grabber goes in.
TEST_F(VcDvCapture, ANativeAviRecordingPassesThePassThroughGrabber) {
  struct Case {
    bool audio;
    bool dateGrabber;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.audio ? "with sound" : "without sound");
    TVidCap* vc = DvControl(c.audio);
    TVcEngine& e = *vc->Engine();
    ASSERT_TRUE(vc->StartRecording());
    EXPECT_TRUE(e.Builder().UsesDVSource());
    EXPECT_NE(e.Grabbing().GrabberIn(grs_Dummy), nullptr);
    EXPECT_TRUE(HasFilterNamed(e, "GRB_Dummy"));
    EXPECT_EQ(HasFilterNamed(e, "GRB_DvData"), c.dateGrabber);
    Play(e);
    Scheduler(e)->Pump(10);
    const std::string file = e.Settings().Sel.FinalRecordingPath;
    vc->StopRecording();
    Settle();
    const std::string probe = captest::Shell(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,nb_read_frames -of csv=p=0 '" +
        file + "' 2>&1");
    EXPECT_EQ(probe, "dvvideo,10\n") << file;
    delete vc;
    UnplugAll();
  }
}

// A camcorder recorded through the frame grabber, not in its own format,
// and compressed: the picture is decoded once, before the grabber, and the
// recording starts and gives a playable file, compressed while or after
// recording.
TEST_F(VcDvCapture, ADecodedRecordingThroughTheGrabberStartsAndPlays) {
  for (const TCompressionMode mode : {cm_CompressAfterRecording, cm_CompressOnTheFly}) {
    SCOPED_TRACE(mode == cm_CompressAfterRecording ? "compressed after recording" : "compressed while recording");
    TVidCap* vc = DvControl(true);
    TVcEngine& e = *vc->Engine();
    vc->SetRecordingInNativeFormat(false);
    vc->SetFrameGrabber(fg_BothStreams);
    vc->SetCompressionMode(mode);
    vc->SetCompressionType(ct_Video);
    const std::string file = RecordFromTheTape(vc, 10);
    EXPECT_EQ(e.State(), es_Idle);
    const std::string probe = captest::Shell(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,nb_read_frames -of csv=p=0 '" +
        file + "' 2>&1");
    EXPECT_EQ(probe, "mpeg4,10\n") << file;
    EXPECT_EQ(captest::Shell("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "");
    delete vc;
    UnplugAll();
  }
}

// A camcorder's picture (720 x 576, shown 4:3) keeps its shape in every
// file made from it: players read the shape from the file, and a file
// that left it out was shown squeezed.
TEST_F(VcDvCapture, EveryFileMadeFromTheCamcorderIsShownAtItsAspect) {
  struct Case {
    const char* name;
    TCompressionMode mode;
    bool native;
    const char* codec;
  };
  const Case cases[] = {
      {"compressed while recording", cm_CompressOnTheFly, false, "mpeg4"},
      {"compressed after recording", cm_CompressAfterRecording, false, "mpeg4"},
      {"native, compressed after recording", cm_CompressAfterRecording, true, "mpeg4"},
      {"decoded, not compressed", cm_NoCompression, false, "rawvideo"},
      {"native", cm_NoCompression, true, "dvvideo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVidCap* vc = DvControl(false);
    vc->SetRecordingInNativeFormat(c.native);
    vc->SetFrameGrabber(fg_BothStreams);
    vc->SetCompressionMode(c.mode);
    vc->SetCompressionType(ct_Video);
    const std::string file = RecordFromTheTape(vc, 5);
    const std::string probe = captest::Shell(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,display_aspect_ratio -of csv=p=0 '" +
        file + "' 2>&1");
    EXPECT_EQ(probe, std::string(c.codec) + ",720,576,4:3\n") << file;
    delete vc;
    UnplugAll();
  }
}

// A decoded recording's preview has a decoder of its own: it shows the
// size chosen for the preview; left at Default, the tape's whole picture
// where the frame grabber sits on the preview and takes its pictures from
// it, so a snapshot at 100 % is not the preview's half size.
TEST_F(VcDvCapture, TheDecodedRecordingsPreviewIsDecodedAtItsOwnSize) {
  struct Case {
    const char* name;
    TFrameGrabber grabber;
    int32_t sizeIndex;  // 0 Default (half), 2 quarter
    int32_t width, height;
  };
  const Case cases[] = {
      {"no grabber, quarter size", fg_Disabled, 2, 180, 144},
      {"grabber on the preview, quarter size", fg_PreviewStream, 2, 180, 144},
      {"no grabber, default size", fg_Disabled, 0, 360, 288},
      {"grabber on the preview, default size", fg_PreviewStream, 0, 720, 576},
  };
  SetDiscoveryHooks({});  // the camcorder's own resolution list
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVidCap* vc = DvControl(false);
    TVcEngine& e = *vc->Engine();
    vc->SetRecordingInNativeFormat(false);
    vc->SetFrameGrabber(c.grabber);
    vc->SetVideoSize(c.sizeIndex);
    // The ASF writer takes no DV stream: the file's picture is decoded too.
    vc->SetRecordingMethod(rm_ASF);
    ASSERT_TRUE(vc->StartRecording());
    const auto renderer = e.Attachments()[da_Main].Renderer;
    ASSERT_NE(renderer, nullptr);
    // The size the renderer was given: its connected input's picture.
    const mg::VIDEOINFOHEADER* shown = nullptr;
    mg::AM_MEDIA_TYPE mt;
    for (const auto& pin : renderer->Pins())
      if (pin->Direction() == mg::PINDIR_INPUT && pin->ConnectionMediaType(&mt) == mg::S_OK)
        shown = mt.FormatAs<mg::VIDEOINFOHEADER>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->bmiHeader.biWidth, c.width);
    EXPECT_EQ(std::abs(shown->bmiHeader.biHeight), c.height);
    vc->StopRecording();
    Settle();
    delete vc;
    UnplugAll();
  }
}

// The ASF writer encodes pictures and sound: a camcorder recorded to ASF,
// native choice or not, with or without its sound, gives a whole ASF file
// that decodes to its end and shows 4:3, as any other device's does.
TEST_F(VcDvCapture, ACamcorderRecordsToAsfWithOrWithoutTheNativeChoice) {
  struct Case {
    bool native, audio;
  };
  for (const Case& c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(std::string(c.native ? "native" : "decoded") + (c.audio ? ", with sound" : ", without sound"));
    TVidCap* vc = DvControl(c.audio);
    vc->SetRecordingInNativeFormat(c.native);
    vc->SetFrameGrabber(fg_BothStreams);
    vc->SetCompressionMode(cm_NoCompression);
    vc->SetRecordingMethod(rm_ASF);
    const std::string file = RecordFromTheTape(vc, 10);
    ASSERT_FALSE(file.empty());
    for (const captest::LogEntry& l : log) EXPECT_NE(l.severity, "ERROR") << l.msg;
    EXPECT_EQ(file.substr(file.size() - 4), ".asf");
    EXPECT_EQ(captest::Shell("ffprobe -v error -select_streams v:0 -show_entries "
                             "stream=codec_name,display_aspect_ratio -of csv=p=0 '" +
                             file + "' 2>&1"),
              "wmv2,4:3\n")
        << file;
    EXPECT_EQ(captest::Shell("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 '" + file +
                             "' 2>&1"),
              c.audio ? "wmav2\n" : "")
        << file;
    EXPECT_EQ(captest::Shell("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "") << file;
    delete vc;
    UnplugAll();
  }
}

}  // namespace

namespace {

using namespace capture;

// The recording's report of its subtypes needs the device's subtype list,
// which only the device's own discovery fills (the stand-in discovery of
// the other recording tests leaves it empty, and the lines are not given).
// The list holds GUID texts; the report names the subtype.
class VcRecordingSubtypeReport : public captest::ManualGraphFixture {
protected:
  void SetUp() override {
    ManualGraphFixture::SetUp();
    SetDiscoveryHooks({});
  }
};

TEST_F(VcRecordingSubtypeReport, TheSelectedAndTheRecordedSubtypeAreReported) {
  struct Case {
    TFrameGrabber grabber;
    std::string recorded;
    bool overridden;
  };
  PlugCameras(1);
  for (const Case& c : {Case{fg_PreviewStream, "YUY2", false}, Case{fg_CaptureStream, "RGB24", true}}) {
    SCOPED_TRACE(c.recorded);
    TVidCap* vc = MakePlainRecorder(c.grabber, "st");
    // The grabber on the recorded stream hands the file its own format.
    if (c.overridden) vc->SetFrameGrabberRGBFormat(fgf_RGB24);
    const std::vector<std::string> subtypes = [&] {
      std::vector<std::string> v;
      std::istringstream in(vc->GetVideoSubtypes());
      for (std::string line; std::getline(in, line);) v.push_back(line.substr(0, line.find_last_not_of(" \r") + 1));
      return v;
    }();
    const auto yuy2 = std::find(subtypes.begin(), subtypes.end(), "YUY2");
    ASSERT_NE(yuy2, subtypes.end()) << vc->GetVideoSubtypes();
    vc->SetVideoSubtype(static_cast<int32_t>(yuy2 - subtypes.begin()));
    log.clear();
    ASSERT_TRUE(vc->StartRecording());
    EXPECT_TRUE(Logged("selected subtype: YUY2"));
    EXPECT_TRUE(Logged("recording subtype: " + c.recorded));
    EXPECT_EQ(Logged("(the subtype has been overridden because frame grabber is used on the recording stream, it must "
                     "be set to \"fg_Disabled\" or \"fg_PreviewStream\" to record in the desired video subtype)"),
              c.overridden);
    vc->StopRecording();
    Settle();
    delete vc;
  }
}

}  // namespace
