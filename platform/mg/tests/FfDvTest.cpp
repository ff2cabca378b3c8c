// The DV splitter on the simulated camcorder's interleaved stream, and DV
// written to AVI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mg/DvFrames.h"
#include "platform/mg/ffmpeg/FfDecoder.h"
#include "platform/mg/ffmpeg/FfDvSplitter.h"
#include "platform/mg/ffmpeg/FfTimeBase.h"
#include "platform/mg/sim/SimDv.h"
#include "platform/mg/tests/FfTestSupport.h"

namespace mg {
namespace {

// Runs a simulated camcorder's interleaved DV through the splitter, and checks DV picture aspect
// against FFmpeg's own tools. The graph here holds the camcorder and the splitter unconnected, so
// each test that uses it chooses what hangs behind the splitter: grabbers that inspect the decoded
// picture and the sound, or an AVI muxer whose file is then probed. Those tests connect the pins,
// put the camcorder in play mode, run the graph and pump its scheduler by hand. The aspect test
// needs no graph and works on single frames encoded by ffmpeg.
struct DvGraph {
  test::ManualGraph g;
  std::shared_ptr<sim::SimDvCamcorder> cam =
      std::make_shared<sim::SimDvCamcorder>(std::make_shared<sim::DevicePresence>(), sim::DvOptions{});
  std::shared_ptr<ff::FfDvSplitter> split = std::make_shared<ff::FfDvSplitter>();
  DvGraph() {
    ff::RegisterFfmpegFilters();
    g.graph->AddFilter(cam, "Camcorder");
    g.graph->AddFilter(split, "DV Splitter");
  }
};

TEST(FfDv, DvSplitterGivesPictureAndSoundOfTheCamcordersFrames) {
  DvGraph d;
  ASSERT_EQ(d.g.graph->ConnectDirect(d.cam->InterleavedPin(), d.split->Input(), nullptr), S_OK);
  auto video = std::make_shared<SampleGrabber>();
  auto audio = std::make_shared<SampleGrabber>();
  auto vsink = std::make_shared<NullRenderer>(), asink = std::make_shared<NullRenderer>();
  // Without buffering the grabber would keep no copy, and GetCurrentBuffer below would have
  // nothing to return.
  video->SetBufferSamples(1);
  audio->SetBufferSamples(1);
  for (auto& [f, n] : std::vector<std::pair<std::shared_ptr<BaseFilter>, const char*>>{
           {video, "V"}, {audio, "A"}, {vsink, "VS"}, {asink, "AS"}})
    d.g.graph->AddFilter(f, n);
  // Video reaches the grabber through the DV decoder, found by connection.
  ASSERT_EQ(d.g.graph->Connect(d.split->VideoOutput(), video->Input()), S_OK);
  ASSERT_EQ(d.g.graph->Connect(d.split->AudioOutput(), audio->Input()), S_OK);
  d.g.graph->ConnectDirect(video->Output(), vsink->Input(), nullptr);
  d.g.graph->ConnectDirect(audio->Output(), asink->Input(), nullptr);
  AM_MEDIA_TYPE vt, at;
  video->GetConnectedMediaType(&vt);
  audio->GetConnectedMediaType(&at);
  ASSERT_TRUE(vt.BitmapHeader());
  // 720x576 is the PAL frame size, which also sets the 1/25 s of sound expected per frame further
  // down.
  EXPECT_EQ(vt.BitmapHeader()->biWidth, 720);
  EXPECT_EQ(vt.BitmapHeader()->biHeight, 576);
  ASSERT_TRUE(at.FormatAs<WAVEFORMATEX>());
  EXPECT_EQ(at.FormatAs<WAVEFORMATEX>()->nSamplesPerSec, 48000u);
  EXPECT_EQ(at.FormatAs<WAVEFORMATEX>()->nChannels, 2);

  ASSERT_EQ(d.cam->put_Mode(ED_MODE_PLAY), S_OK);
  d.g.graph->Run();
  d.g.scheduler->Pump(10);
  d.g.graph->Stop();
  // Ten pumps may yield up to two pictures fewer. The sound must match the pictures exactly, one
  // audio sample for each video frame.
  EXPECT_GE(video->Samples(), 8);
  EXPECT_EQ(audio->Samples(), video->Samples());
  // A PAL frame holds 1/25 s of 48 kHz stereo: 1920 samples, give or take
  // the locked-audio cycle.
  LONG bytes = 0;
  // The call with a null buffer only asks for the size; the second call fills a vector made to
  // that size.
  audio->GetCurrentBuffer(&bytes, nullptr);
  // 1920 stereo samples of 4 bytes make 7680 bytes, and the margin of 64 samples is 256 bytes
  // either way.
  EXPECT_NEAR(bytes, 1920 * 4, 64 * 4);
  std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
  audio->GetCurrentBuffer(&bytes, pcm.data());
  EXPECT_TRUE(std::any_of(pcm.begin(), pcm.end(), [](uint8_t b) { return b != 0; })) << "the tone is there";

  // Dropping alternate frames halves the video but keeps all the sound.
  const int64_t v0 = video->Samples(), a0 = audio->Samples();
  d.split->DiscardAlternateVideoFrames(1);
  d.g.graph->Run();
  d.g.scheduler->Pump(10);
  d.g.graph->Stop();
  // The sound is not thinned, so its count tells how many frames went through: ten audio samples
  // call for four to six pictures.
  EXPECT_NEAR(static_cast<double>(video->Samples() - v0), (audio->Samples() - a0) / 2.0, 1.0);
}

TEST(FfDv, DvFromTheCamcorderRecordsToAviThatFfprobeReads) {
  fftest::TempDir dir;
  const std::string file = dir / "dv.avi";
  DvGraph d;
  auto builder = CaptureGraphBuilder::Create();
  builder->SetFiltergraph(d.g.graph);
  std::shared_ptr<BaseFilter> mux;
  ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file, &mux, nullptr), S_OK);
  ASSERT_EQ(d.g.graph->ConnectDirect(d.cam->InterleavedPin(), d.split->Input(), nullptr), S_OK);
  // Gives the first input pin still free, or an empty pointer when there is none. It is asked
  // again for each stream, since the pin it gave before is connected by then.
  auto muxIn = [&] {
    for (auto& p : mux->Pins())
      if (p->Direction() == PINDIR_INPUT && !p->IsConnected()) return p;
    return std::shared_ptr<Pin>();
  };
  // A direct connection puts no decoder in between, so the file receives the DV frames as they are
  // and the probe below can expect dvvideo.
  ASSERT_EQ(d.g.graph->ConnectDirect(d.split->VideoOutput(), muxIn(), nullptr), S_OK);
  ASSERT_EQ(d.g.graph->ConnectDirect(d.split->AudioOutput(), muxIn(), nullptr), S_OK);
  ASSERT_EQ(d.cam->put_Mode(ED_MODE_PLAY), S_OK);
  d.g.graph->Run();
  d.g.scheduler->Pump(25);
  d.g.graph->Stop();
  auto v = fftest::Probe(file, "v:0");
  EXPECT_EQ(v["codec_name"], "dvvideo");
  EXPECT_EQ(v["width"], "720");
  EXPECT_EQ(v["height"], "576");
  // std::stoi throws on an empty string; a missing count is read as 0 instead, so the expectation
  // fails with a message. Of the 25 frames in a second of PAL, two may be missing.
  EXPECT_GE(std::stoi(v["nb_read_frames"].empty() ? "0" : v["nb_read_frames"]), 23);
  EXPECT_EQ(fftest::Probe(file, "a:0")["codec_name"], "pcm_s16le");
  EXPECT_GT(fftest::AudioSeconds(file, 48000), 0.9);
}

}  // namespace
}  // namespace mg

namespace mg {
namespace {

// A DV frame's own flags give its picture aspect, and the pixel shape
// written into files from it is the one FFmpeg's DV decoder reports for
// such frames: PAL 16:15 and 64:45, NTSC 8:9 and 32:27.
TEST(FfDv, TheStreamsAspectFlagGivesThePixelShapeTheDecoderReports) {
  fftest::TempDir dir;
  struct Case {
    const char* size;
    const char* rate;
    const char* pixels;
    const char* aspect;
    int x, y;
  };
  for (const Case& c : {Case{"720x576", "25", "yuv420p", "4:3", 4, 3}, Case{"720x576", "25", "yuv420p", "16:9", 16, 9},
                        Case{"720x480", "30000/1001", "yuv411p", "4:3", 4, 3},
                        Case{"720x480", "30000/1001", "yuv411p", "16:9", 16, 9}}) {
    SCOPED_TRACE(std::string(c.size) + " at " + c.aspect);
    const std::string file = dir / "frame.dv";
    bool ok = false;
    // Every case writes the same file name, and -y lets ffmpeg replace the frame of the case
    // before.
    fftest::Run(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + c.size + ":rate=" + c.rate +
                    " -frames:v 1 -aspect " + c.aspect + " -pix_fmt " + c.pixels + " -c:v dvvideo -f dv '" + file + "'",
                &ok);
    ASSERT_TRUE(ok);
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> frame((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(frame.empty());
    int32_t x = 0, y = 0;
    // The aspect comes from the frame's bytes alone; neither the case's size nor its aspect is
    // passed in.
    DvPictureAspect(DvInfoOf(frame), &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    // Skipping the four characters of "720x" leaves the height, 576 or 480.
    const int height = std::atoi(c.size + 4);
    // The pixel shape is the picture's aspect times height over width: 16/9 x 576/720 is 64/45,
    // and 4/3 x 480/720 is 8/9.
    const AVRational sar = ff::SampleAspectOf(x, y, 720, height);
    const std::string reported =
        fftest::Run("ffprobe -v error -show_entries stream=sample_aspect_ratio -of csv=p=0 '" + file + "'");
    // The comparison is by text, so the fraction must be in lowest terms: 128:90 would fail
    // against 64:45 though the ratio is equal. The newline is the one that ends ffprobe's output.
    EXPECT_EQ(reported, std::to_string(sar.num) + ":" + std::to_string(sar.den) + "\n");
  }
}

}  // namespace
}  // namespace mg
