// A DV camcorder as the capture source: the recording date its frames
// carry reaches the frame records, and the native AVI recording goes
// through the pass-through grabber.
#include <gtest/gtest.h>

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
    if (auto dv = mg::sim::SimFilterAs<mg::sim::SimDvCamcorder>(e.VideoDeviceFilter)) dv->put_Mode(mg::ED_MODE_PLAY);
  }
  static bool HasFilterNamed(const TVcEngine& e, const std::string& prefix) {
    for (const auto& f : e.FilterGraph->Filters())
      if (f->Name().rfind(prefix, 0) == 0) return true;
    return false;
  }
};

TEST_F(VcDvCapture, TheTapesRecordingDateReachesTheFrameRecords) {
  TVidCap* vc = DvControl(false);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  EXPECT_TRUE(HasFilterNamed(e, "GRB_DvData"));
  EXPECT_FALSE(e.Grabbing.Frames().Current.Info.DVDateValid);
  Play(e);
  Scheduler(e)->Pump(3);
  const TFrameInfo& i = e.Grabbing.Frames().Current.Info;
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
    EXPECT_TRUE(e.UsesDVSource());
    EXPECT_NE(e.Grabbing.Frames().DummyGrabber, nullptr);
    EXPECT_TRUE(HasFilterNamed(e, "GRB_Dummy"));
    EXPECT_EQ(HasFilterNamed(e, "GRB_DvData"), c.dateGrabber);
    Play(e);
    Scheduler(e)->Pump(10);
    const std::string file = e.Sel.FinalRecordingPath;
    vc->StopRecording();
    Settle();
    const std::string probe = captest::Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                             "stream=codec_name,nb_read_frames -of csv=p=0 '" + file + "' 2>&1");
    EXPECT_EQ(probe, "dvvideo,10\n") << file;
    delete vc;
    UnplugAll();
  }
}

}  // namespace
