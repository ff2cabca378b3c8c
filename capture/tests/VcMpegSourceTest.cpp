// An MPEG encoder card as the video source: its program stream recorded as
// it comes, checked byte for byte against what the card sent and read back
// by ffprobe.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "capture/VcEngine.h"
#include "capture/VcLog.h"
#include "capture/tests/VcManualGraphFixture.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/sim/SimMpeg.h"

namespace {

using namespace capture;
using captest::Shell;

// Records from a simulated MPEG card and holds the file against the card's own byte count and
// hash. CardRecorder plugs the card in and configures the control; each test starts it, pumps the
// graph's scheduler by hand, reads the card's totals, stops, and only then reads the file. Reports
// and Trace supply text for failure messages.
class VcMpegSource : public captest::ManualGraphFixture {
protected:
  // A control on the MPEG card recording its own stream, without preview.
  TVidCap* CardRecorder() {
    PlugIn(mg::sim::MpegOptions{});
    TVidCap* vc = MakeControl();
    vc->SetFrameGrabber(fg_Disabled);
    vc->SetVideoRenderer(vr_None);
    vc->SetCompressionMode(cm_NoCompression);
    vc->SetRecordingInNativeFormat(true);
    vc->SetAudioRecording(false);
    vc->SetAudioDeviceRendering(false);
    vc->SetStoragePath(storage);
    // Sequential naming with this prefix and extension gives mp000001.mpg for the first recording,
    // the name both tests open.
    vc->SetAutoFileName(fn_Sequential);
    vc->SetAutoFilePrefix("mp");
    vc->SetCaptureFileExt("mpg");
    // Selects the last device in the list, so the card has to be plugged in before this and be
    // listed last.
    vc->SetVideoDevice(VideoCaptureDevices()->Count() - 1);
    return vc;
  }
  static std::string Trace() { return TraceLog() ? TraceLog()->Lines().Text() : String(); }
  std::string Reports() const {
    std::string all;
    for (const auto& l : log) all += l.msg + "\n";
    return all;
  }
  // A file that can't be opened yields an empty vector, which the tests' size comparison then
  // reports.
  static std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
};

TEST_F(VcMpegSource, RecordingWritesTheCardsStreamUnchanged) {
  TVidCap* vc = CardRecorder();
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartRecording()) << Reports() << Trace();
  EXPECT_TRUE(e.Builder().UsesMPEGSource());
  auto card = mg::sim::SimFilterAs<mg::sim::SimMpegCard>(e.Graph().VideoDeviceFilter);
  ASSERT_NE(card, nullptr);
  Scheduler(e)->Pump(50);
  // Taken before the stop, so the equality below also fails if stopping loses buffered bytes or
  // appends some.
  const int64_t sent = card->DeliveredBytes();
  const uint64_t hash = card->DeliveredHash();
  vc->StopRecording();
  Settle();
  const std::string file = storage + "/mp000001.mpg";
  const std::vector<uint8_t> written = ReadAll(file);
  // Without this floor, a card that sent nothing and an empty file would match as 0 == 0.
  ASSERT_GT(sent, 10'000);
  ASSERT_EQ(static_cast<int64_t>(written.size()), sent);
  EXPECT_EQ(mg::sim::SimMpegCard::ContinueHash(mg::sim::SimMpegCard::kHashStart, written.data(), written.size()), hash);
  // Error output is merged into the result so that a failed probe explains itself in the messages
  // below.
  const std::string probe = Shell(
      "ffprobe -v error -show_entries format=format_name:stream=codec_name,width,height "
      "-of compact '" +
      file + "' 2>&1");
  EXPECT_NE(probe.find("codec_name=mpeg2video|width=720|height=576"), std::string::npos) << probe;
  // The sound stays in the file although SetAudioRecording is false, because the card's
  // multiplexed stream is written whole.
  EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("format_name=mpeg"), std::string::npos) << probe;
  delete vc;
}

// With the preview on, the card's stream is split: the demultiplexer's
// pictures reach the renderer while the file still takes the stream as it
// comes.
TEST_F(VcMpegSource, ThePreviewShowsTheDemultiplexedPicturesWhileTheStreamIsRecorded) {
  TVidCap* vc = CardRecorder();
  // Replaces the vr_None from CardRecorder; it has to come before StartPreview.
  vc->SetVideoRenderer(vr_AutoSelect);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview()) << Reports();
  EXPECT_NE(e.Builder().MainBranchPin(), nullptr);
  EXPECT_EQ(e.Builder().AudioBranchPin(), nullptr) << "no sound is wanted, so the demultiplexer's is let go";
  auto renderer = std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[da_Main].Renderer);
  ASSERT_NE(renderer, nullptr);
  Scheduler(e)->Pump(30);
  EXPECT_GE(renderer->FramesDrawn(), 20);
  vc->StopPreview();

  ASSERT_TRUE(vc->StartRecording()) << Reports();
  // Looked up again, since the renderer held from the preview need not be the one recording uses.
  renderer = std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[da_Main].Renderer);
  ASSERT_NE(renderer, nullptr);
  auto card = mg::sim::SimFilterAs<mg::sim::SimMpegCard>(e.Graph().VideoDeviceFilter);
  ASSERT_NE(card, nullptr);
  Scheduler(e)->Pump(40);
  EXPECT_GE(renderer->FramesDrawn(), 25);
  // Compared with the whole file, so this count must not include bytes delivered during the
  // earlier preview.
  const int64_t sent = card->DeliveredBytes();
  const uint64_t hash = card->DeliveredHash();
  vc->StopRecording();
  Settle();
  const std::vector<uint8_t> written = ReadAll(storage + "/mp000001.mpg");
  ASSERT_GT(sent, 10'000);
  ASSERT_EQ(static_cast<int64_t>(written.size()), sent);
  EXPECT_EQ(mg::sim::SimMpegCard::ContinueHash(mg::sim::SimMpegCard::kHashStart, written.data(), written.size()), hash);
  delete vc;
}

}  // namespace
