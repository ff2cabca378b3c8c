// The overlay mixer: which streams it shows, the frames it hands to the
// renderer, the colour key kept on its input and passed down; and the
// simulated video-port card feeding it.
#include <gtest/gtest.h>

#include "platform/mg/OverlayMixer.h"
#include "platform/mg/sim/SimVideoPort.h"
#include "platform/mg/tests/TestSupport.h"

using namespace mg;
using namespace mg::test;

namespace {

// A video port's type around a bitmap header, in either format block.
AM_MEDIA_TYPE PortType(const GUID& formatType, uint32_t compression, uint16_t bits, int w, int h) {
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = KSDATAFORMAT_SUBTYPE_VPVideo;
  BITMAPINFOHEADER bih;
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biBitCount = bits;
  bih.biCompression = compression;
  // Any other format GUID leaves the type without a format block, and the header filled in above
  // is dropped; the table's last case relies on that.
  if (formatType == FORMAT_VideoInfo2) {
    VIDEOINFOHEADER2 v;
    v.bmiHeader = bih;
    mt.SetFormat(FORMAT_VideoInfo2, v);
  } else if (formatType == FORMAT_VideoInfo) {
    VIDEOINFOHEADER v;
    v.bmiHeader = bih;
    mt.SetFormat(FORMAT_VideoInfo, v);
  }
  return mt;
}

TEST(OverlayMixer, ShowsUncompressedVideoAndPortsWhosePictureItKnows) {
  struct Case {
    const char* what;
    AM_MEDIA_TYPE input;
    bool shown;
    GUID outputSubtype;
  };
  AM_MEDIA_TYPE audio = MakePcmAudioType(48000, 2, 16);
  AM_MEDIA_TYPE mjpg = MakeCaptureVideoType(MEDIASUBTYPE_MJPG, 320, 240, kPeriod);
  AM_MEDIA_TYPE noSize = MakeVideoType(MEDIASUBTYPE_RGB32, 320, 240, kPeriod);
  // Zeroed in the finished type, so the missing height is the sole difference from the RGB32 entry
  // that is shown.
  noSize.BitmapHeader()->biHeight = 0;
  const Case cases[] = {
      {"RGB32", MakeVideoType(MEDIASUBTYPE_RGB32, 320, 240, kPeriod), true, MEDIASUBTYPE_RGB32},
      {"YUY2", MakeVideoType(MEDIASUBTYPE_YUY2, 320, 240, kPeriod), true, MEDIASUBTYPE_YUY2},
      {"I420", MakeVideoType(MEDIASUBTYPE_I420, 320, 240, kPeriod), true, MEDIASUBTYPE_I420},
      {"MJPG: compressed", mjpg, false, GUID_NULL},
      {"sound", audio, false, GUID_NULL},
      {"no height", noSize, false, GUID_NULL},
      {"port, video info, RGB32", PortType(FORMAT_VideoInfo, BI_RGB, 32, 720, 576), true, MEDIASUBTYPE_RGB32},
      {"port, video info 2, RGB24", PortType(FORMAT_VideoInfo2, BI_RGB, 24, 768, 576), true, MEDIASUBTYPE_RGB24},
      {"port, top-down", PortType(FORMAT_VideoInfo2, BI_RGB, 32, 720, -576), true, MEDIASUBTYPE_RGB32},
      {"port, YUY2", PortType(FORMAT_VideoInfo2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, 720, 576), true,
       MEDIASUBTYPE_YUY2},
      {"port, YUY2 at the wrong depth", PortType(FORMAT_VideoInfo2, MAKEFOURCC('Y', 'U', 'Y', '2'), 24, 720, 576),
       false, GUID_NULL},
      {"port, unknown code", PortType(FORMAT_VideoInfo2, MAKEFOURCC('A', 'B', 'C', 'D'), 16, 720, 576), false,
       GUID_NULL},
      {"port, 8-bit palette", PortType(FORMAT_VideoInfo, BI_RGB, 8, 720, 576), false, GUID_NULL},
      {"port without a format block", PortType(GUID_NULL, BI_RGB, 32, 720, 576), false, GUID_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AM_MEDIA_TYPE out;
    ASSERT_EQ(OverlayMixer::OutputTypeFor(c.input, &out), c.shown);
    if (!c.shown) continue;
    // A port comes in as KSDATAFORMAT_SUBTYPE_VPVideo and must go out under the subtype its header
    // describes: BI_RGB at 24 bits becomes RGB24, at 32 bits RGB32, and the YUY2 code counts only
    // together with 16 bits.
    EXPECT_EQ(out.subtype, c.outputSubtype);
    EXPECT_EQ(out.majortype, MEDIATYPE_Video);
    // The format block, and so the picture's size, goes on as it came.
    EXPECT_EQ(out.formattype, c.input.formattype);
    // The whole block is compared, so a top-down port's height of -576 has to keep its sign.
    EXPECT_EQ(out.format, c.input.format);
  }
}

// Adds the three filters but connects none, since the tests below depend on when each connection
// is made.
struct MixerGraph : ManualGraph {
  std::shared_ptr<CallbackSource> src = MakeSource(MEDIASUBTYPE_RGB32, 16, 8);
  std::shared_ptr<OverlayMixer> mixer = std::make_shared<OverlayMixer>();
  std::shared_ptr<VideoRenderer> renderer = std::make_shared<VideoRenderer>();
  MixerGraph() {
    graph->AddFilter(src, "src");
    graph->AddFilter(mixer, "ov mix");
    graph->AddFilter(renderer, "rndr");
  }
  std::shared_ptr<IOverlay> Overlay() { return QueryInterface<IOverlay>(mixer->Input()); }
};

TEST(OverlayMixer, HandsEveryFrameToTheRendererAsItCame) {
  MixerGraph g;
  // Its output has nothing to offer until its input knows the stream.
  EXPECT_EQ(g.graph->ConnectDirect(g.mixer->Output(), g.renderer->Input(), nullptr), VFW_E_NO_TYPES);
  // The input goes first: it gives the output a type to offer, so the connection that has just
  // failed succeeds on the next line.
  ASSERT_EQ(g.graph->ConnectDirect(g.src->Output(), g.mixer->Input(), nullptr), S_OK);
  ASSERT_EQ(g.graph->ConnectDirect(g.mixer->Output(), g.renderer->Input(), nullptr), S_OK);
  // Equal as a whole type, so the renderer got from the mixer just what the source had agreed with
  // it.
  EXPECT_TRUE(g.renderer->Input()->CurrentType().Equals(g.src->Output()->CurrentType()));
  g.graph->Run();
  EXPECT_EQ(g.scheduler->Pump(3), 3);
  EXPECT_EQ(g.mixer->Samples(), 3);
  EXPECT_EQ(g.renderer->FramesDrawn(), 3);
  const std::vector<uint8_t> frame = g.renderer->LastFrame();
  ASSERT_EQ(frame.size(), 16u * 8u * 4u);
  // The source fills frame k with the byte k, so after frames 0, 1 and 2 the last picture shows 2
  // in its first byte and in its 512th.
  EXPECT_EQ(frame.front(), 2);
  EXPECT_EQ(frame.back(), 2);
  g.graph->Stop();
}

TEST(OverlayMixer, ColourKeyIsKeptOnTheInputAndReachesTheRenderer) {
  MixerGraph g;
  const std::shared_ptr<IOverlay> overlay = g.Overlay();
  ASSERT_NE(overlay, nullptr) << "the input pin answers for the overlay";
  EXPECT_EQ(QueryInterface<IOverlay>(g.mixer), nullptr) << "the filter itself does not";
  COLORKEY read;
  // With no key set, reading one gives an error code of its own, so a caller can tell this from a
  // key made of zeros.
  EXPECT_EQ(overlay->GetColorKey(&read), VFW_E_NO_COLOR_KEY_SET);
  EXPECT_EQ(overlay->GetColorKey(nullptr), E_POINTER);
  EXPECT_EQ(overlay->SetColorKey(nullptr), E_POINTER);

  // Keys the display may set, and keys no overlay takes.
  struct Case {
    DWORD type;
    HRESULT answer;
  };
  // KeyType is a set of flags, of which 1 and 2 are taken. 0 has neither and 4 is outside them; 3
  // | 8 is 11, refused for its extra bit although 3 alone is accepted. The accepted types come
  // last, so the loop ends with type 3 as the key that is kept.
  for (const Case c : {Case{0, E_INVALIDARG}, Case{4, E_INVALIDARG}, Case{3 | 8, E_INVALIDARG}, Case{1, S_OK},
                       Case{2, S_OK}, Case{3, S_OK}}) {
    // The low and high bounds are the same, so the key is a single colour, magenta, and not a
    // range.
    COLORKEY key{c.type, 0, win::RGB(255, 0, 255), win::RGB(255, 0, 255)};
    EXPECT_EQ(overlay->SetColorKey(&key), c.answer) << c.type;
  }
  ASSERT_EQ(overlay->GetColorKey(&read), S_OK);
  EXPECT_EQ(read.KeyType, 3u) << "a refused key leaves the one before";

  // Set before the renderer was there: it gets the key when connected.
  EXPECT_EQ(g.renderer->GetColorKey(&read), VFW_E_NO_COLOR_KEY_SET);
  ASSERT_EQ(g.graph->ConnectDirect(g.src->Output(), g.mixer->Input(), nullptr), S_OK);
  ASSERT_EQ(g.graph->ConnectDirect(g.mixer->Output(), g.renderer->Input(), nullptr), S_OK);
  ASSERT_EQ(g.renderer->GetColorKey(&read), S_OK);
  EXPECT_EQ(read.LowColorValue, win::RGB(255, 0, 255));

  // Set while connected: handed down at once.
  COLORKEY green{2, 0, win::RGB(0, 255, 0), win::RGB(0, 255, 0)};
  ASSERT_EQ(overlay->SetColorKey(&green), S_OK);
  ASSERT_EQ(g.renderer->GetColorKey(&read), S_OK);
  // The new key replaces the old one whole: type 2 is not merged into the earlier 3.
  EXPECT_EQ(read.KeyType, 2u);
  EXPECT_EQ(read.HighColorValue, win::RGB(0, 255, 0));
}

TEST(OverlayMixer, IsMadeByItsClass) {
  std::shared_ptr<BaseFilter> f;
  ASSERT_EQ(ClassFactory::CreateInstance(CLSID_OverlayMixer, &f), S_OK);
  // The factory hands out a BaseFilter, so it takes the cast to show which class was made.
  ASSERT_NE(std::dynamic_pointer_cast<OverlayMixer>(f), nullptr);
  // Only asked for by class: an intelligent connection never picks it.
  FilterRegistration reg;
  ASSERT_TRUE(ClassFactory::Find(CLSID_OverlayMixer, &reg));
  EXPECT_EQ(reg.merit, MERIT_DO_NOT_USE);
}

// ---- the simulated video-port card -------------------------------------------------------------

TEST(SimVideoPortCard, PortStreamsThePictureItsHeaderDescribes) {
  struct Case {
    const char* what;
    GUID format;
    bool topDown;
    int w, h;
  };
  // Covers both format blocks and both row orders, each at a size of its own, so a card that
  // ignored the options for a fixed picture would fail.
  for (const Case c :
       {Case{"video info", FORMAT_VideoInfo, false, 720, 576}, Case{"video info 2", FORMAT_VideoInfo2, false, 768, 576},
        Case{"video info 2, top-down", FORMAT_VideoInfo2, true, 640, 480}}) {
    SCOPED_TRACE(c.what);
    sim::VideoPortOptions o;
    o.portFormat = c.format;
    o.topDown = c.topDown;
    o.portWidth = c.w;
    o.portHeight = c.h;
    ManualGraph g;
    auto card = std::make_shared<sim::SimVideoPortCard>(std::make_shared<sim::DevicePresence>(), o);
    auto mixer = std::make_shared<OverlayMixer>();
    auto renderer = std::make_shared<VideoRenderer>();
    g.graph->AddFilter(card, "card");
    g.graph->AddFilter(mixer, "ovy mix");
    g.graph->AddFilter(renderer, "renderer");
    const auto port = card->PortOutput();
    EXPECT_EQ(port->Category(), PIN_CATEGORY_VIDEOPORT);
    EXPECT_EQ(card->Output()->Category(), PIN_CATEGORY_CAPTURE);
    // The capture pin offers no port stream, the port nothing else.
    EXPECT_EQ(card->Output()->QueryAccept(card->PortType()), S_FALSE);
    EXPECT_EQ(port->QueryAccept(MakeVideoType(MEDIASUBTYPE_RGB32, c.w, c.h, kPeriod)), S_FALSE);
    ASSERT_EQ(g.graph->ConnectDirect(port, mixer->Input(), nullptr), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(mixer->Output(), renderer->Input(), nullptr), S_OK);
    AM_MEDIA_TYPE shown;
    ASSERT_EQ(renderer->Input()->ConnectionMediaType(&shown), S_OK);
    EXPECT_EQ(shown.formattype, c.format);
    EXPECT_EQ(shown.subtype, MEDIASUBTYPE_RGB32);
    EXPECT_EQ(shown.BitmapHeader()->biWidth, c.w);
    // The sign of the height carries the row order: 640 x 480 top-down shows up here as -480,
    // while GetVideoSize below still answers 480.
    EXPECT_EQ(shown.BitmapHeader()->biHeight, c.topDown ? -c.h : c.h);
    LONG vw = 0, vh = 0;
    renderer->GetVideoSize(&vw, &vh);
    EXPECT_EQ(std::make_pair(vw, vh), std::make_pair(LONG{c.w}, LONG{c.h}));

    g.graph->Run();
    // The card's capture pin is left unconnected, so both frames drawn have come through the port.
    ASSERT_EQ(g.scheduler->Pump(2), 2);
    EXPECT_EQ(card->PortFrames(), 2);
    EXPECT_EQ(renderer->FramesDrawn(), 2);
    // The colour bars, blue in the seventh above a grey ramp below: the
    // picture's top row lies first in memory when stored top-down, last
    // otherwise.
    const std::vector<uint8_t> frame = renderer->LastFrame();
    // Four bytes a pixel and no padding between rows: 720 x 576 gives 1,658,880 bytes.
    ASSERT_EQ(frame.size(), static_cast<size_t>(c.w) * c.h * 4);
    const size_t row = static_cast<size_t>(c.w) * 4;
    // The middle of the seventh of eight equal bars, which spans 12/16 to 14/16 of the width. For
    // 720 that is column 585, byte 2340 of the row. The division comes before the factor 4, so the
    // offset falls on the first byte of a pixel.
    const size_t x = static_cast<size_t>(c.w) * 13 / 16 * 4;
    // At 720 x 576 stored bottom-up the top row starts at byte 575 * 2880 = 1,656,000. With the
    // two row orders mixed up, this would point into the grey ramp and bottom into the blue bar,
    // so the colour checks below test the row order too.
    const uint8_t* top = frame.data() + (c.topDown ? 0 : (c.h - 1) * row) + x;
    const uint8_t* bottom = frame.data() + (c.topDown ? (c.h - 1) * row : 0) + x;
    EXPECT_GT(top[0], 200);  // blue, green, red in memory
    EXPECT_LT(top[1], 50);
    EXPECT_LT(top[2], 50);
    EXPECT_LT(bottom[0], 80);
    EXPECT_EQ(bottom[0], bottom[2]) << "grey";
    g.graph->Stop();
  }
}

}  // namespace
