// File playback: clips made by ffmpeg, played through the graph, compared
// with ffmpeg's own decode of the same clips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/mg/StillPictures.h"
#include "platform/mg/WmProfiles.h"
#include "platform/mg/ffmpeg/FfAsfWriter.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfDecoder.h"
#include "platform/mg/ffmpeg/FfSource.h"
#include "platform/mg/tests/FfTestSupport.h"

namespace mg {
namespace {

using fftest::TempDir;

// Every buffer the grabber sees, with its time.
struct Collector : ISampleGrabberCB {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<double> times;
  HRESULT SampleCB(double, MediaSample*) override { return S_OK; }
  HRESULT BufferCB(double t, uint8_t* p, LONG n) override {
    frames.emplace_back(p, p + n);
    times.push_back(t);
    return S_OK;
  }
};

// ffmpeg's decode of a clip as top-down BGR24 frames.
std::vector<std::vector<uint8_t>> ReferenceFrames(const std::string& file, int w, int h) {
  const std::string raw =
      fftest::Run("ffmpeg -v error -i '" + file + "' -map 0:v:0 -vsync passthrough -f rawvideo -pix_fmt bgr24 -");
  const size_t size = static_cast<size_t>(w) * h * 3;
  std::vector<std::vector<uint8_t>> list;
  for (size_t off = 0; off + size <= raw.size(); off += size)
    list.emplace_back(raw.begin() + static_cast<long>(off), raw.begin() + static_cast<long>(off + size));
  return list;
}

// ffmpeg's frames first to last of a clip, each picked by its number (a
// long clip need not be decoded whole into memory); a frame ffmpeg does
// not give ends the list there.
std::vector<std::vector<uint8_t>> FramesOf(const std::string& file, int64_t first, int64_t last, int w, int h) {
  std::vector<std::vector<uint8_t>> list;
  for (int64_t n = first; n <= last; ++n) {
    const std::string raw = fftest::Run("ffmpeg -v error -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(n) +
                                        ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
    if (raw.size() != static_cast<size_t>(w) * h * 3) break;
    list.emplace_back(raw.begin(), raw.end());
  }
  return list;
}

// Mean absolute difference of a bottom-up RGB24 bitmap from a top-down frame.
double MeanDiff(const std::vector<uint8_t>& bottomUp, const std::vector<uint8_t>& topDown, int w, int h) {
  const int stride = (w * 3 + 3) & ~3;
  if (bottomUp.size() < static_cast<size_t>(stride) * h || topDown.size() < static_cast<size_t>(w) * h * 3) return 1e9;
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x)
      sum +=
          std::abs(bottomUp[static_cast<size_t>(h - 1 - y) * stride + x] - topDown[static_cast<size_t>(y) * w * 3 + x]);
  return sum / (static_cast<double>(w) * h * 3);
}

// Which of ffmpeg's frames a bitmap is: the test source's neighbouring
// frames differ by little, so the nearest, not one near enough.
size_t NearestFrame(const std::vector<uint8_t>& bottomUp, const std::vector<std::vector<uint8_t>>& ref, int w, int h) {
  size_t nearest = ref.size();
  double least = 1e9;
  for (size_t i = 0; i < ref.size(); ++i)
    if (const double d = MeanDiff(bottomUp, ref[i], w, h); d < least) {
      least = d;
      nearest = i;
    }
  return nearest;
}

// A source, a grabber asking for RGB24 and a null renderer, joined by
// intelligent connection (which brings the decoder).
struct GrabGraph {
  test::ManualGraph g;
  std::shared_ptr<BaseFilter> source;
  std::shared_ptr<SampleGrabber> grabber = std::make_shared<SampleGrabber>();
  std::shared_ptr<NullRenderer> sink = std::make_shared<NullRenderer>();
  std::shared_ptr<Collector> collector = std::make_shared<Collector>();
  HRESULT hr = E_FAIL;

  explicit GrabGraph(const std::string& file) {
    ff::RegisterFfmpegFilters();
    if (FAILED(hr = g.graph->AddSourceFilter(file, "Source", &source))) return;
    AM_MEDIA_TYPE want;
    want.majortype = MEDIATYPE_Video;
    want.subtype = MEDIASUBTYPE_RGB24;
    grabber->SetMediaType(&want);
    grabber->SetBufferSamples(1);
    grabber->SetCallback(collector, 1);
    g.graph->AddFilter(grabber, "Grabber");
    g.graph->AddFilter(sink, "Sink");
    std::shared_ptr<Pin> video;
    for (auto& p : source->Pins())
      if (p->Direction() == PINDIR_OUTPUT && PinHasMajorType(*p, MEDIATYPE_Video)) video = p;
    if (!video) {
      hr = VFW_E_NOT_FOUND;
      return;
    }
    if (FAILED(hr = g.graph->Connect(video, grabber->Input()))) return;
    hr = g.graph->ConnectDirect(grabber->Output(), sink->Input(), nullptr);
  }
  // Pumps until the stream ends (or `limit` rounds).
  void PlayToEnd(int limit = 1000) {
    for (int i = 0; i < limit && sink->Samples() >= 0; ++i) {
      if (g.scheduler->Pump(1) == 0) break;
      bool done = false;
      for (auto& e : test::DrainEvents(*g.graph)) {
        events.push_back(e);
        done = done || e.code == EC_COMPLETE || e.code == EC_ERRORABORT;
      }
      if (done) break;
    }
  }
  std::vector<test::Event> events;
  bool Saw(long code) const {
    return std::any_of(events.begin(), events.end(), [&](auto& e) { return e.code == code; });
  }
};

struct ClipCase {
  const char* name;
  const char* args;  // ffmpeg output options
  int w, h, frames;
};

class FfPlay : public ::testing::Test {
protected:
  void SetUp() override { ff::RegisterFfmpegFilters(); }
  TempDir dir;
  std::string Clip(const std::string& name, const std::string& args) {
    const std::string file = dir / name;
    EXPECT_TRUE(fftest::MakeClip(file, args)) << args;
    return file;
  }

  // Paused seeks in frames, back and forth, onto key pictures and next to
  // them and onto the last frames (which a decoder holding pictures back
  // gives only when the clip's end drains it): each shows ffmpeg's frame
  // n and reports position n.
  static void ExpectPausedSeeksShowFrameN(const std::string& file, int w, int h) {
    static const std::vector<int64_t> positions = {0, 13, 12, 11, 1,  2,  3,  47, 46, 48, 24, 23, 25, 36, 35, 37,
                                                   5, 29, 30, 31, 56, 55, 17, 40, 7,  53, 59, 28, 58, 27, 57, 20};
    const auto ref = ReferenceFrames(file, w, h);
    ASSERT_GE(ref.size(), 30u);
    GrabGraph gg(file);
    ASSERT_EQ(gg.hr, S_OK);
    auto seek = QueryInterface<IMediaSeeking>(gg.g.graph);
    ASSERT_EQ(seek->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(gg.g.graph->Pause(), S_OK);
    int wrong = 0;
    for (int64_t n : positions) {
      if (n >= static_cast<int64_t>(ref.size())) continue;
      SCOPED_TRACE(n);
      const size_t before = gg.collector->frames.size();
      int64_t pos = n;
      ASSERT_EQ(seek->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
      ASSERT_EQ(gg.collector->frames.size(), before + 1);
      const size_t shown = NearestFrame(gg.collector->frames.back(), ref, w, h);
      int64_t cur = -1;
      seek->GetCurrentPosition(&cur);
      EXPECT_EQ(shown, static_cast<size_t>(n));
      EXPECT_EQ(cur, n);
      wrong += shown != static_cast<size_t>(n);
    }
    EXPECT_EQ(wrong, 0);
    gg.g.graph->Stop();
  }
};

const std::string kTestSrc = "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 ";

TEST_F(FfPlay, ClipsOfEachContainerDecodeLikeFfmpeg) {
  for (const ClipCase& c : {
           ClipCase{"a.avi", "-c:v mpeg4 -g 5", 160, 120, 25},
           ClipCase{"b.avi", "-c:v mjpeg", 160, 120, 25},
           ClipCase{"c.wmv", "-c:v wmv2", 160, 120, 25},
           ClipCase{"d.mpg", "-c:v mpeg1video -f mpeg", 160, 120, 25},
           ClipCase{"e.mp4", "-c:v libx264 -pix_fmt yuv420p", 160, 120, 25},
           ClipCase{"f.dv", "-vf scale=720:576 -c:v dvvideo -pix_fmt yuv420p -r 25", 720, 576, 25},
           ClipCase{"g.avi", "-c:v rawvideo -pix_fmt bgr24", 160, 120, 25},
       }) {
    SCOPED_TRACE(c.name);
    const std::string file = Clip(c.name, kTestSrc + c.args);
    GrabGraph gg(file);
    ASSERT_EQ(gg.hr, S_OK);
    ASSERT_EQ(gg.g.graph->Run(), S_OK);
    gg.PlayToEnd();
    gg.g.graph->Stop();
    EXPECT_TRUE(gg.Saw(EC_COMPLETE));
    EXPECT_FALSE(gg.Saw(EC_ERRORABORT));
    const auto ref = ReferenceFrames(file, c.w, c.h);
    ASSERT_EQ(ref.size(), static_cast<size_t>(c.frames));
    ASSERT_EQ(gg.collector->frames.size(), ref.size());
    for (size_t i = 0; i < ref.size(); i += 6) EXPECT_LT(MeanDiff(gg.collector->frames[i], ref[i], c.w, c.h), 3.0) << i;
    // Times run from 0 at the frame rate.
    EXPECT_NEAR(gg.collector->times[10], 0.4, 0.001);
  }
}

TEST_F(FfPlay, RenderFileBuildsSourceDecoderAndRendererAndPlaysToCompletion) {
  const std::string file = Clip("r.avi", kTestSrc + "-f lavfi -i sine=d=1 -c:v mpeg4 -c:a mp2");
  test::ManualGraph g;
  const HRESULT hr = g.graph->RenderFile(file, "");
  ASSERT_TRUE(SUCCEEDED(hr)) << HResultText(hr);
  std::shared_ptr<VideoRenderer> renderer;
  bool decoder = false;
  for (auto& f : g.graph->Filters()) {
    if (auto r = std::dynamic_pointer_cast<VideoRenderer>(f)) renderer = r;
    decoder = decoder || f->ClassId() == ff::CLSID_FfVideoDecoder;
  }
  ASSERT_TRUE(renderer);
  EXPECT_TRUE(decoder);
  int64_t frames = 0;
  ASSERT_EQ(g.graph->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(g.graph->GetDuration(&frames), S_OK);
  EXPECT_EQ(frames, 25);
  g.graph->Run();
  g.scheduler->Pump(40);
  EXPECT_EQ(renderer->FramesDrawn(), 25);
  long code = 0;
  EXPECT_EQ(g.graph->WaitForCompletion(0, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  g.graph->Stop();
}

// A picture file plays as a clip of one frame; a paused renderer shows the
// frame a seek brings, as the player shows a still or a stopped clip.
TEST_F(FfPlay, PicturesPlayAsOneFrameAndAPausedRendererShowsTheSeekedFrame) {
  struct Case {
    const char* name;
    const char* make;  // ImageMagick's options before the file
  };
  for (const Case& c :
       {Case{"red.jpg", "-size 64x48 xc:'#e01010'"}, Case{"red.bmp", "-size 64x48 xc:'#e01010' -type truecolor"}}) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / c.name;
    bool ok = false;
    fftest::Run(std::string("convert ") + c.make + " '" + file + "'", &ok);
    ASSERT_TRUE(ok);
    test::ManualGraph g;
    const HRESULT hr = g.graph->RenderFile(file, "");
    ASSERT_TRUE(SUCCEEDED(hr)) << HResultText(hr);
    std::shared_ptr<VideoRenderer> renderer;
    for (auto& f : g.graph->Filters())
      if (auto r = std::dynamic_pointer_cast<VideoRenderer>(f)) renderer = r;
    ASSERT_TRUE(renderer);
    int64_t duration = 0;
    EXPECT_EQ(g.graph->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 400'000) << "one frame of the default rate";
    // Paused and positioned: the picture is there before anything runs.
    ASSERT_EQ(g.graph->Pause(), S_OK);
    int64_t zero = 0;
    ASSERT_EQ(g.graph->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    std::vector<uint8_t> frame = renderer->LastFrame();
    ASSERT_GE(frame.size(), 3u);
    // Bottom-up BGR: red dominates.
    EXPECT_GT(int(frame[2]), 180);
    EXPECT_LT(int(frame[1]), 60);
    // Run: the one frame, then the end.
    g.graph->Run();
    g.scheduler->Pump(3);
    long code = 0;
    EXPECT_EQ(g.graph->WaitForCompletion(0, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    frame = renderer->LastFrame();
    ASSERT_GE(frame.size(), 3u);
    EXPECT_GT(int(frame[2]), 180);
    g.graph->Stop();
  }
  // A clip paused after running: a seek shows the frame it reaches.
  const std::string clip = Clip("p.avi", kTestSrc + "-c:v mpeg4 -g 8");
  test::ManualGraph g;
  ASSERT_TRUE(SUCCEEDED(g.graph->RenderFile(clip, "")));
  std::shared_ptr<VideoRenderer> renderer;
  for (auto& f : g.graph->Filters())
    if (auto r = std::dynamic_pointer_cast<VideoRenderer>(f)) renderer = r;
  ASSERT_TRUE(renderer);
  g.graph->Run();
  g.scheduler->Pump(5);
  ASSERT_EQ(g.graph->Pause(), S_OK);
  const std::vector<uint8_t> running = renderer->LastFrame();
  std::map<int64_t, std::vector<uint8_t>> shown;
  for (int64_t frameNo : {13, 0, 20, 13}) {
    SCOPED_TRACE(frameNo);
    int64_t pos = frameNo * 400'000;
    ASSERT_EQ(g.graph->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    const std::vector<uint8_t> f = renderer->LastFrame();
    if (shown.count(frameNo)) {
      EXPECT_EQ(f, shown[frameNo]);
    }
    shown[frameNo] = f;
  }
  // Each position shows its own frame, not the one running left behind.
  EXPECT_NE(shown[13], running);
  EXPECT_NE(shown[13], shown[0]);
  EXPECT_NE(shown[0], shown[20]);
  g.graph->Stop();
}

// The picture reader's frame goes down the graph as it is: each sample the
// source sends of it, at the first showing and at every positioning after,
// carries the reader's own pixels, so the window holds the one frame the
// reader made (a photo's frame is tens of megabytes).
TEST_F(FfPlay, APicturesFrameIsSharedByEverySampleNotCopied) {
  struct Restore {
    ~Restore() { SetStillPictureReader(nullptr); }
  } restore;
  const uint32_t* pixels = nullptr;
  SetStillPictureReader([&pixels](const std::string&, StillPicture& picture) {
    picture.Allocate(6, 4);
    std::fill_n(picture.Pixels.get(), picture.PixelCount, 0x0000FFu);
    pixels = picture.Pixels.get();
    return true;
  });
  const std::string file = dir / "shared.jpg";
  bool ok = false;
  fftest::Run("convert -size 64x48 xc:'#e01010' '" + file + "'", &ok);
  ASSERT_TRUE(ok);
  test::ManualGraph g;
  ASSERT_TRUE(SUCCEEDED(g.graph->RenderFile(file, "")));
  std::shared_ptr<VideoRenderer> renderer;
  for (auto& f : g.graph->Filters())
    if (auto r = std::dynamic_pointer_cast<VideoRenderer>(f)) renderer = r;
  ASSERT_TRUE(renderer);
  ASSERT_NE(pixels, nullptr);
  auto lent = [&] {
    BITMAPINFOHEADER header{};
    uint32_t masks[3] = {};
    const uint8_t* p = renderer->LendFrame(&header, masks);
    renderer->ReturnFrame();
    return static_cast<const void*>(p);
  };
  ASSERT_EQ(g.graph->Pause(), S_OK);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const int64_t drawn = renderer->FramesDrawn();
    int64_t zero = 0;
    ASSERT_EQ(g.graph->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_EQ(renderer->FramesDrawn(), drawn + 1);
    EXPECT_EQ(lent(), static_cast<const void*>(pixels)) << "the frame was copied";
  }
  g.graph->Stop();
}

// With the program's picture reader installed, a picture plays as the
// frame the reader decoded, in the reader's size, and one the reader
// refuses does not open; clips never reach the reader. A GIF of one
// picture is a picture too, also cut short (its demuxer gives no packet
// for it then); an animated GIF is a clip. (GIFs bear the name of a kind
// the source opens, as the browser lists them; the source reads them by
// their content.)
TEST_F(FfPlay, PicturesPlayAsTheInstalledReaderDecodesThem) {
  struct Restore {
    ~Restore() { SetStillPictureReader(nullptr); }
  } restore;
  std::vector<std::string> asked;
  // A 6 x 4 picture: its top two rows blue, its bottom two yellow; the
  // file's own red never shows.
  SetStillPictureReader([&asked](const std::string& file, StillPicture& picture) {
    asked.push_back(file);
    if (file.find("refused") != std::string::npos) return false;
    picture.Allocate(6, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) picture.Row(y)[x] = y < 2 ? 0x0000FFu : 0xFFFF00u;
    return true;
  });
  struct Case {
    const char* name;
    const char* make;  // ImageMagick's options before the file
    bool opens;
    bool cut = false;     // to its first 40 % with head -c
    const char* as = "";  // the kind ImageMagick writes, when not the name's
  };
  for (const Case& c : {Case{"red.jpg", "-size 64x48 xc:'#e01010'", true},
                        Case{"red.bmp", "-size 64x48 xc:'#e01010' -type truecolor", true},
                        Case{"refused.jpg", "-size 64x48 xc:'#e01010'", false},
                        Case{"plasma-gif.jpg", "-seed 3 -size 160x120 plasma:", true, false, "gif:"},
                        Case{"cut-plasma-gif.jpg", "-seed 3 -size 160x120 plasma:", true, true, "gif:"},
                        Case{"cut-refused-gif.jpg", "-seed 3 -size 160x120 plasma:", false, true, "gif:"}}) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / c.name;
    bool ok = false;
    fftest::Run(std::string("convert ") + c.make + " '" + c.as + file + "'", &ok);
    ASSERT_TRUE(ok);
    if (c.cut) {
      fftest::Run("head -c $(($(stat -c %s '" + file + "') * 2 / 5)) '" + file + "' > '" + file + ".cut' && mv '" +
                      file + ".cut' '" + file + "'",
                  &ok);
      ASSERT_TRUE(ok);
    }
    asked.clear();
    test::ManualGraph g;
    const HRESULT hr = g.graph->RenderFile(file, "");
    EXPECT_EQ(asked, std::vector<std::string>{file});
    if (!c.opens) {
      EXPECT_TRUE(FAILED(hr)) << HResultText(hr);
      continue;
    }
    ASSERT_TRUE(SUCCEEDED(hr)) << HResultText(hr);
    std::shared_ptr<VideoRenderer> renderer;
    for (auto& f : g.graph->Filters())
      if (auto r = std::dynamic_pointer_cast<VideoRenderer>(f)) renderer = r;
    ASSERT_TRUE(renderer);
    const BITMAPINFOHEADER* bih = renderer->Input()->CurrentType().BitmapHeader();
    ASSERT_TRUE(bih);
    EXPECT_EQ(bih->biWidth, 6);
    EXPECT_EQ(std::abs(bih->biHeight), 4);
    int64_t duration = 0;
    EXPECT_EQ(g.graph->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 400'000) << "one frame of the default rate";
    // The first and last pixels of the frame as the renderer got it, from
    // the top, as 0xRRGGBB.
    auto corners = [&](const std::vector<uint8_t>& frame) {
      const int bpp = bih->biBitCount / 8;
      const size_t stride = (static_cast<size_t>(bih->biWidth) * bpp + 3) & ~size_t{3};
      std::pair<uint32_t, uint32_t> out{0xFFFFFFFF, 0xFFFFFFFF};
      if (bpp < 3 || frame.size() < stride * 4) return out;
      auto at = [&](size_t offset) {
        return uint32_t(frame[offset + 2]) << 16 | uint32_t(frame[offset + 1]) << 8 | frame[offset];
      };
      const size_t first = 0, last = stride * 3 + static_cast<size_t>(5 * bpp);
      return bih->biHeight > 0 ? std::pair{at(last), at(first)} : std::pair{at(first), at(last)};
    };
    ASSERT_EQ(g.graph->Pause(), S_OK);
    int64_t zero = 0;
    ASSERT_EQ(g.graph->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_EQ(corners(renderer->LastFrame()), (std::pair<uint32_t, uint32_t>{0x0000FF, 0xFFFF00}));
    g.graph->Run();
    g.scheduler->Pump(3);
    long code = 0;
    EXPECT_EQ(g.graph->WaitForCompletion(0, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(corners(renderer->LastFrame()), (std::pair<uint32_t, uint32_t>{0x0000FF, 0xFFFF00}));
    g.graph->Stop();
  }
  // A clip is the media library's own to decode, an animated GIF too.
  bool ok = false;
  const std::string animation = dir / "anim-gif.jpg";
  fftest::Run("convert -delay 10 -size 32x24 xc:red xc:blue xc:green 'gif:" + animation + "'", &ok);
  ASSERT_TRUE(ok);
  for (const std::string& clip : {Clip("c.avi", kTestSrc + "-c:v mpeg4"), animation}) {
    SCOPED_TRACE(clip);
    asked.clear();
    test::ManualGraph g;
    EXPECT_TRUE(SUCCEEDED(g.graph->RenderFile(clip, "")));
    EXPECT_TRUE(asked.empty());
  }
}

TEST_F(FfPlay, RenderFileUsesADecoderAlreadyInTheGraph) {
  const std::string file = Clip("pre.avi", kTestSrc + "-c:v mpeg4");
  test::ManualGraph g;
  std::shared_ptr<BaseFilter> mine;
  ASSERT_EQ(ClassFactory::CreateInstance(ff::CLSID_FfVideoDecoder, &mine), S_OK);
  ASSERT_EQ(g.graph->AddFilter(mine, "Mine"), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.graph->RenderFile(file, "")));
  int decoders = 0;
  for (auto& f : g.graph->Filters()) decoders += f->ClassId() == ff::CLSID_FfVideoDecoder;
  EXPECT_EQ(decoders, 1);
  bool connected = false;
  for (auto& p : mine->Pins()) connected = connected || p->IsConnected();
  EXPECT_TRUE(connected);
}

TEST_F(FfPlay, SeekingToFrameNShowsFrameNInFramesAndMediaTime) {
  const std::string file = Clip("s.avi", kTestSrc + "-c:v mpeg4 -g 8");
  const auto ref = ReferenceFrames(file, 160, 120);
  ASSERT_EQ(ref.size(), 25u);
  GrabGraph gg(file);
  ASSERT_EQ(gg.hr, S_OK);
  auto seek = QueryInterface<IMediaSeeking>(gg.g.graph);
  ASSERT_EQ(seek->IsFormatSupported(&TIME_FORMAT_FRAME), S_OK);
  ASSERT_EQ(seek->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  int64_t duration = 0;
  EXPECT_EQ(seek->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 25);
  int64_t t = 0;
  EXPECT_EQ(seek->ConvertTimeFormat(&t, &TIME_FORMAT_MEDIA_TIME, 13, &TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(t, 13 * 400'000);

  // Paused: the frame at the new position comes through as a still.
  ASSERT_EQ(gg.g.graph->Pause(), S_OK);
  for (int64_t n : {13, 3, 22, 0}) {
    SCOPED_TRACE(n);
    const size_t before = gg.collector->frames.size();
    int64_t pos = n;
    ASSERT_EQ(seek->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_EQ(gg.collector->frames.size(), before + 1);
    EXPECT_LT(MeanDiff(gg.collector->frames.back(), ref[static_cast<size_t>(n)], 160, 120), 3.0);
    int64_t cur = -1;
    seek->GetCurrentPosition(&cur);
    EXPECT_EQ(cur, n);
  }
  // Running from a media-time position goes on from that frame.
  ASSERT_EQ(seek->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  int64_t pos = 17 * 400'000;
  seek->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  gg.g.graph->Run();
  gg.collector->frames.clear();
  gg.g.scheduler->Pump(3);
  ASSERT_GE(gg.collector->frames.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_LT(MeanDiff(gg.collector->frames[i], ref[18 + i], 160, 120), 3.0) << i;
  gg.g.graph->Stop();
}

// Paused, a seek shows the picture at its position at once, also from a
// decoder that holds pictures back until later ones come (MPEG-2's and
// H.264's B-pictures): the position's picture, one picture, and running
// from there goes on with the next. An AVI stores no presentation times:
// its pictures are timed from the order they are decoded in.
TEST_F(FfPlay, PausedSeekShowsThePositionsPictureFromEveryCodec) {
  struct Case {
    const char* name;
    const char* args;
    bool exact;
  };
  for (const Case& c : {
           Case{"mpeg4.avi", "-c:v mpeg4 -g 8", true},
           Case{"mpeg2.mpg", "-c:v mpeg2video -bf 2 -g 8 -f vob", true},
           Case{"mpeg2.ts", "-c:v mpeg2video -bf 2 -g 8", true},
           Case{"mpeg2.avi", "-c:v mpeg2video -bf 2 -g 8", true},
           Case{"h264.mp4", "-c:v libx264 -bf 3 -g 8 -pix_fmt yuv420p", true},
           Case{"h264.mkv", "-c:v libx264 -bf 3 -g 8 -pix_fmt yuv420p", true},
       }) {
    SCOPED_TRACE(c.name);
    const std::string file = Clip(c.name, kTestSrc + c.args);
    const auto ref = ReferenceFrames(file, 160, 120);
    ASSERT_EQ(ref.size(), 25u);
    GrabGraph gg(file);
    ASSERT_EQ(gg.hr, S_OK);
    auto seek = QueryInterface<IMediaSeeking>(gg.g.graph);
    ASSERT_EQ(seek->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(gg.g.graph->Pause(), S_OK);
    for (int64_t n : {0, 13, 3, 22, 17}) {
      SCOPED_TRACE(n);
      const size_t before = gg.collector->frames.size();
      int64_t pos = n;
      ASSERT_EQ(seek->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
      ASSERT_EQ(gg.collector->frames.size(), before + 1);
      if (!c.exact && n > 0) continue;
      EXPECT_EQ(NearestFrame(gg.collector->frames.back(), ref, 160, 120), static_cast<size_t>(n));
      int64_t cur = -1;
      seek->GetCurrentPosition(&cur);
      EXPECT_EQ(cur, n);
    }
    if (!c.exact) continue;
    // A position near the end is reached by draining the decoder at the
    // clip's end, which the renderer told then: that is read before Run.
    test::DrainEvents(*gg.g.graph);
    gg.collector->frames.clear();
    gg.g.graph->Run();
    gg.PlayToEnd();
    gg.g.graph->Stop();
    ASSERT_EQ(gg.collector->frames.size(), ref.size() - 18);
    for (size_t i = 0; i < gg.collector->frames.size(); ++i)
      EXPECT_EQ(NearestFrame(gg.collector->frames[i], ref, 160, 120), 18 + i);
  }
}

// In frames, a paused seek to frame n shows ffmpeg's frame n, at rates
// whose frames fall between a container's milliseconds (30, 29.97 and
// 15 a second), in containers that store presentation times in
// milliseconds (ASF, FLV, Matroska, WebM), in ticks of their own (MP4,
// MPEG) and none (AVI, whose B-pictures come out timed by their decoding
// order), and with groups whose B-pictures refer to the group before
// (MPEG-2 and MPEG-4 Part 2 leave them open): a seek to one of those
// starts from the key picture of the group before. The positions come in
// an order that goes back and forth, onto key pictures and next to them,
// and onto the last frames, which a decoder holding pictures back gives
// only when the clip's end drains it.
TEST_F(FfPlay, PausedSeeksInFramesShowFfmpegsFrameNInEveryContainer) {
  struct Case {
    const char* name;
    const char* rate;
    const char* args;
  };
  const Case cases[] = {
      {"wmv2-30.wmv", "30", "-c:v wmv2 -g 12"},
      {"wmv2-2997.asf", "30000/1001", "-c:v wmv2 -g 12"},
      {"wmv2-15.wmv", "15", "-c:v wmv2 -g 10"},
      {"flv-30.flv", "30", "-c:v flv1 -g 12"},
      {"h264-30.mkv", "30", "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p"},
      {"vp8-30.webm", "30", "-c:v libvpx -g 12 -b:v 300k"},
      {"h264-2997.mp4", "30000/1001", "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p"},
      {"mpeg4-15.avi", "15", "-c:v mpeg4 -g 10"},
      {"mjpeg-2997.avi", "30000/1001", "-c:v mjpeg"},
      {"xvid-30.avi", "30", "-c:v mpeg4 -vtag xvid -bf 1 -g 12"},
      {"mpeg2-30.avi", "30", "-c:v mpeg2video -bf 2 -g 12"},
      {"h264-30.avi", "30", "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p"},
      {"mpeg2-2997.mpg", "30000/1001", "-c:v mpeg2video -bf 2 -g 12 -f vob"},
      {"mpeg2-30.ts", "30", "-c:v mpeg2video -bf 2 -g 12"},
      {"mpeg2-2997.ts", "30000/1001", "-c:v mpeg2video -bf 2 -g 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPausedSeeksShowFrameN(
        Clip(c.name, std::string("-f lavfi -i testsrc=size=160x120:duration=2:rate=") + c.rate + " " + c.args), 160,
        120);
  }
}

// The program's own recordings, written by its AVI mux and its ASF writer
// from a camera at 30, 29.97, 25 and 15 frames a second, are positioned
// as exactly as ffmpeg's. The ASF writer stores milliseconds, which puts
// a frame just before its multiple of the period at 30 fps; a 29.97 fps
// camera recorded into the 30 fps profile keeps its own times.
TEST_F(FfPlay, PausedSeeksInFramesShowFfmpegsFrameNInOurOwnRecordings) {
  struct Case {
    const char* name;
    const char* encoder;  // empty: the ASF writer with a WMV profile
    REFERENCE_TIME period;
    int profileFps;
  };
  constexpr REFERENCE_TIME kNtsc = 333'667;
  const Case cases[] = {
      {"own-mjpeg-30.avi", "mjpeg", UNITS / 30, 0}, {"own-mjpeg-2997.avi", "mjpeg", kNtsc, 0},
      {"own-mpeg4-25.avi", "mpeg4", UNITS / 25, 0}, {"own-mpeg4-15.avi", "mpeg4", UNITS / 15, 0},
      {"own-wmv-30.wmv", "", UNITS / 30, 30},       {"own-wmv-2997.wmv", "", kNtsc, 30},
      {"own-wmv-25.asf", "", UNITS / 25, 25},       {"own-wmv-15.wmv", "", UNITS / 15, 15},
  };
  // The box of the camera's picture moves 3 pixels a frame, so 320
  // pixels keep two seconds of frames apart.
  constexpr int kW = 320, kH = 240;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / c.name;
    const AM_MEDIA_TYPE type = MakeVideoType(MEDIASUBTYPE_RGB24, kW, kH, c.period);
    auto cam = std::make_shared<CallbackSource>(type, c.period, fftest::PictureFill(kW, kH));
    if (*c.encoder) {
      const ff::EncoderEntry* e = ff::FindEncoder(c.encoder);
      ASSERT_TRUE(e);
      std::shared_ptr<BaseFilter> compressor;
      ASSERT_EQ(ClassFactory::CreateInstance(e->clsid, &compressor), S_OK);
      fftest::RecordAvi(file, cam, compressor, nullptr, [](ManualScheduler& s) { s.AdvanceTo(2 * UNITS); });
    } else {
      fftest::AsfGraph a(file);
      ASSERT_EQ(a.made, S_OK);
      ff::AsfProfile p;
      p.hasAudio = false;
      p.width = kW;
      p.height = kH;
      p.fps = c.profileFps;
      p.videoBitRate = 1'000'000;
      ASSERT_EQ(a.config->ConfigureFilterUsingProfile({"Own", wm::ProfileToXml(p)}), S_OK);
      ASSERT_EQ(a.g.graph->AddFilter(cam, "Camera"), S_OK);
      ASSERT_EQ(a.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cam, nullptr, a.writer), S_OK);
      ASSERT_EQ(a.g.graph->Run(), S_OK);
      a.g.scheduler->AdvanceTo(2 * UNITS);
      ASSERT_EQ(a.g.graph->Stop(), S_OK);
    }
    ExpectPausedSeeksShowFrameN(file, kW, kH);
  }
}

// A paused seek far into a group of pictures (20 s between key pictures,
// in a transport stream, which has no index) decodes from its key picture
// with a packet at a time: the source's blocks hold a few packets, not one
// picture-sized block for each packet before the position.
TEST_F(FfPlay, APausedSeekFarIntoAGroupHoldsAFewPackets) {
  const std::string file =
      Clip("long.ts",
           "-f lavfi -i testsrc=size=320x240:rate=30:duration=24 -c:v libx264 -preset ultrafast -bf 2 "
           "-g 600 -keyint_min 600 -sc_threshold 0 -pix_fmt yuv420p");
  constexpr int64_t kFrame = 571;
  const auto ref = FramesOf(file, kFrame - 1, kFrame + 1, 320, 240);
  ASSERT_EQ(ref.size(), 3u);
  GrabGraph gg(file);
  ASSERT_EQ(gg.hr, S_OK);
  auto seek = QueryInterface<IMediaSeeking>(gg.g.graph);
  ASSERT_EQ(seek->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  ASSERT_EQ(gg.g.graph->Pause(), S_OK);
  int64_t pos = kFrame;
  ASSERT_EQ(seek->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_EQ(gg.collector->frames.size(), 1u);
  EXPECT_EQ(NearestFrame(gg.collector->frames.back(), ref, 320, 240), 1u);
  int64_t cur = -1;
  seek->GetCurrentPosition(&cur);
  EXPECT_EQ(cur, kFrame);
  std::shared_ptr<Pin> video;
  for (auto& p : gg.source->Pins())
    if (PinHasMajorType(*p, MEDIATYPE_Video)) video = p;
  ASSERT_TRUE(video);
  // A picture is 230 KB; the packets here are a few KB each, the key
  // picture's some tens.
  EXPECT_LE(video->Allocator().PoolSize(), 4u);
  EXPECT_LE(video->Allocator().PoolBytes(), 320u * 240 * 3);
  gg.g.graph->Stop();
}

// A paused display is refreshed by seeking to where it stands. On a
// picture far from its key picture (a group of 300 here) that seek hands
// on the picture shown again and decodes nothing; a seek one frame back
// decodes as any seek does and shows that frame.
TEST_F(FfPlay, APausedRefreshHandsOnThePictureShownWithoutDecodingAndAStepBackShowsTheFrameBefore) {
  const std::string file =
      Clip("gop300.mkv",
           "-f lavfi -i testsrc=size=320x240:rate=25:duration=12 -c:v libx264 -preset ultrafast -bf 2 "
           "-g 300 -keyint_min 300 -sc_threshold 0 -pix_fmt yuv420p");
  constexpr int64_t kFrame = 280;
  const auto ref = FramesOf(file, kFrame - 2, kFrame, 320, 240);  // frames kFrame - 2 to kFrame
  ASSERT_EQ(ref.size(), 3u);
  GrabGraph gg(file);
  ASSERT_EQ(gg.hr, S_OK);
  std::shared_ptr<ff::FfVideoDecoder> decoder;
  for (auto& f : gg.g.graph->Filters())
    if (auto d = std::dynamic_pointer_cast<ff::FfVideoDecoder>(f)) decoder = d;
  ASSERT_TRUE(decoder);
  auto seek = QueryInterface<IMediaSeeking>(gg.g.graph);
  ASSERT_EQ(gg.g.graph->Pause(), S_OK);
  auto seekTo = [&](int64_t pos) {
    return seek->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  };
  // Each seek in media time, as the player gives them; `shown` is the
  // index into `ref` every picture handed on must be.
  auto refreshes = [&](size_t shown) {
    const int64_t decoded = decoder->FramesDecoded();
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE(i);
      int64_t cur = -1;
      ASSERT_EQ(seek->GetCurrentPosition(&cur), S_OK);
      const size_t before = gg.collector->frames.size();
      ASSERT_EQ(seekTo(cur), S_OK);
      ASSERT_EQ(gg.collector->frames.size(), before + 1) << "the picture goes on again";
      EXPECT_EQ(NearestFrame(gg.collector->frames.back(), ref, 320, 240), shown);
      EXPECT_EQ(decoder->FramesDecoded(), decoded) << "nothing decoded for a refresh";
    }
  };
  const int64_t period = UNITS / 25;
  ASSERT_EQ(seekTo(kFrame * period), S_OK);
  ASSERT_EQ(gg.collector->frames.size(), 1u);
  EXPECT_EQ(NearestFrame(gg.collector->frames.back(), ref, 320, 240), 2u);
  refreshes(2);
  // One frame back, then refreshed there.
  const int64_t decoded = decoder->FramesDecoded();
  ASSERT_EQ(seekTo((kFrame - 1) * period), S_OK);
  EXPECT_GT(decoder->FramesDecoded(), decoded) << "another position is decoded";
  EXPECT_EQ(NearestFrame(gg.collector->frames.back(), ref, 320, 240), 1u);
  int64_t cur = -1;
  seek->GetCurrentPosition(&cur);
  EXPECT_EQ(cur, (kFrame - 1) * period);
  refreshes(1);
  // Played on from there, the frames follow the one shown.
  const size_t before = gg.collector->frames.size();
  gg.g.graph->Run();
  gg.PlayToEnd(3);
  gg.g.graph->Stop();
  ASSERT_GT(gg.collector->frames.size(), before);
  EXPECT_EQ(NearestFrame(gg.collector->frames[before], ref, 320, 240), 2u);
}

TEST_F(FfPlay, NegativeRatePlaysBackwardsFrameByFrame) {
  const std::string file = Clip("b.avi", kTestSrc + "-c:v mpeg4 -g 6");
  const auto ref = ReferenceFrames(file, 160, 120);
  GrabGraph gg(file);
  ASSERT_EQ(gg.hr, S_OK);
  auto seek = QueryInterface<IMediaSeeking>(gg.g.graph);
  DWORD caps = AM_SEEKING_CanPlayBackwards;
  EXPECT_EQ(seek->CheckCapabilities(&caps), S_OK);
  seek->SetTimeFormat(&TIME_FORMAT_FRAME);
  int64_t pos = 11;
  seek->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  ASSERT_EQ(seek->SetRate(-1.0), S_OK);
  gg.g.graph->Run();
  gg.PlayToEnd(30);
  gg.g.graph->Stop();
  ASSERT_EQ(gg.collector->frames.size(), 12u);  // 11 down to 0
  for (size_t i = 0; i < 12; ++i) EXPECT_LT(MeanDiff(gg.collector->frames[i], ref[11 - i], 160, 120), 3.0) << i;
  for (size_t i = 1; i < 12; ++i) EXPECT_GT(gg.collector->times[i], gg.collector->times[i - 1]);
  EXPECT_TRUE(gg.Saw(EC_COMPLETE));
}

TEST_F(FfPlay, FrameStepShowsOneFrameAtATime) {
  const std::string file = Clip("st.avi", kTestSrc + "-c:v mjpeg");
  test::ManualGraph g;
  ASSERT_EQ(g.graph->RenderFile(file, ""), S_OK);
  std::shared_ptr<VideoRenderer> renderer;
  for (auto& f : g.graph->Filters())
    if (auto r = std::dynamic_pointer_cast<VideoRenderer>(f)) renderer = r;
  ASSERT_TRUE(renderer);
  ASSERT_EQ(g.graph->CanStep(0, nullptr), S_OK);
  g.graph->Pause();
  ASSERT_EQ(g.graph->Step(1, nullptr), S_OK);
  g.scheduler->Pump(3);
  EXPECT_EQ(renderer->FramesDrawn(), 1);
  auto events = test::DrainEvents(*g.graph);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](auto& e) { return e.code == EC_STEP_COMPLETE; }));
  g.graph->Stop();
}

TEST_F(FfPlay, DvDecoderGivesFullHalfQuarterAndDcSizes) {
  const std::string file = Clip("dv.dv", kTestSrc + "-vf scale=720:576 -c:v dvvideo -pix_fmt yuv420p -r 25");
  for (const auto& [res, w, h] : std::vector<std::tuple<int, int, int>>{{DVRESOLUTION_FULL, 720, 576},
                                                                        {DVRESOLUTION_HALF, 360, 288},
                                                                        {DVRESOLUTION_QUARTER, 180, 144},
                                                                        {DVRESOLUTION_DC, 90, 72}}) {
    SCOPED_TRACE(res);
    test::ManualGraph g;
    std::shared_ptr<BaseFilter> src;
    ASSERT_EQ(g.graph->AddSourceFilter(file, "DV", &src), S_OK);
    auto dec = std::make_shared<ff::FfVideoDecoder>(CLSID_DVVideoCodec, true);
    ASSERT_EQ(dec->put_IPDisplay(res), S_OK);
    EXPECT_EQ(dec->put_IPDisplay(999), E_INVALIDARG);
    auto grab = std::make_shared<SampleGrabber>();
    auto sink = std::make_shared<NullRenderer>();
    grab->SetBufferSamples(1);
    g.graph->AddFilter(dec, "DV Video Decoder");
    g.graph->AddFilter(grab, "Grabber");
    g.graph->AddFilter(sink, "Sink");
    ASSERT_EQ(src->Pins()[0]->Name(), "DVVidOut0");
    ASSERT_EQ(g.graph->ConnectDirect(src->Pins()[0], dec->Input(), nullptr), S_OK);
    ASSERT_EQ(g.graph->Connect(dec->Output(), grab->Input()), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(grab->Output(), sink->Input(), nullptr), S_OK);
    AM_MEDIA_TYPE mt;
    grab->GetConnectedMediaType(&mt);
    ASSERT_TRUE(mt.BitmapHeader());
    EXPECT_EQ(mt.BitmapHeader()->biWidth, w);
    EXPECT_EQ(mt.BitmapHeader()->biHeight, h);
    g.graph->Run();
    g.scheduler->Pump(2);
    LONG size = 0;
    EXPECT_EQ(grab->GetCurrentBuffer(&size, nullptr), S_OK);
    EXPECT_EQ(size, static_cast<LONG>(FrameSize(MEDIASUBTYPE_RGB24, w, h)));
    g.graph->Stop();
  }
}

TEST_F(FfPlay, BadClipsFailCleanly) {
  // Not a clip at all: the source refuses it.
  {
    const std::string junk = dir / "junk.avi";
    std::ofstream(junk, std::ios::binary) << std::string(5000, '\x5a');
    test::ManualGraph g;
    const HRESULT hr = g.graph->RenderFile(junk, "");
    EXPECT_TRUE(FAILED(hr)) << HResultText(hr);
    EXPECT_TRUE(g.graph->Filters().empty());
    EXPECT_EQ(g.graph->RenderFile(dir / "missing.avi", ""), HRESULT_FILE_NOT_FOUND);
  }
  const std::string good = Clip("good.avi", kTestSrc + "-c:v mpeg4 -g 5");
  const auto bytes = fftest::ReadFile(good);
  // Cut short: plays what is there, then reports the error.
  {
    const std::string cut = dir / "cut.avi";
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size() * 6 / 10));
    GrabGraph gg(cut);
    if (SUCCEEDED(gg.hr)) {
      gg.g.graph->Run();
      gg.PlayToEnd(100);
      gg.g.graph->Stop();
      EXPECT_TRUE(gg.Saw(EC_ERRORABORT));
      EXPECT_LT(gg.collector->frames.size(), 25u);
    }
  }
  // Damaged in the middle: never a crash or a hang, and the stream ends.
  {
    std::vector<uint8_t> damaged = bytes;
    std::srand(7);
    for (size_t i = damaged.size() / 3; i < damaged.size() * 2 / 3; i += 7)
      damaged[i] = static_cast<uint8_t>(std::rand());
    const std::string bad = dir / "bad.avi";
    std::ofstream(bad, std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()), static_cast<long>(damaged.size()));
    GrabGraph gg(bad);
    if (SUCCEEDED(gg.hr)) {
      gg.g.graph->Run();
      gg.PlayToEnd(200);
      gg.g.graph->Stop();
      EXPECT_TRUE(gg.Saw(EC_COMPLETE) || gg.Saw(EC_ERRORABORT));
    }
  }
}

}  // namespace
}  // namespace mg
