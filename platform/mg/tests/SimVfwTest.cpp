// The simulated Video for Windows camera: a format judged by its bitmap
// header, the record of what the driver was asked, its dialogs as property
// frames, its frames, and how the device list and the driver names show it.
// The simulated codec: its state asked, handed out and refused, and its
// frames in colour and in black and white.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mg/sim/SimVfwCodec.h"
#include "platform/mg/tests/SimTestSupport.h"

using namespace mg;
using namespace mg::sim;
using namespace mg::simtest;

namespace {

std::shared_ptr<SimVfwCamera> MakeVfwCamera(VfwCameraOptions o = {}) {
  return std::make_shared<SimVfwCamera>(std::make_shared<DevicePresence>(), o);
}

// A VideoInfo block whose header says one thing; its subtype says another,
// which a driver never reads.
AM_MEDIA_TYPE HeaderBlock(uint32_t compression, uint16_t bits, int w, int h) {
  AM_MEDIA_TYPE mt = MakeCaptureVideoType(MEDIASUBTYPE_MJPG, 320, 240, kMinFrameInterval);
  BITMAPINFOHEADER* bih = mt.BitmapHeader();
  bih->biCompression = compression;
  bih->biBitCount = bits;
  bih->biWidth = w;
  bih->biHeight = h;
  return mt;
}

// Answers property frames by a script; keeps the page titles shown.
struct FrameScript {
  std::vector<std::string> shown;
  std::function<void(std::vector<PropertyPage>&)> edit;
  FrameScript() {
    SetPropertyFramePresenter([this](win::HWND, const std::string&, std::vector<PropertyPage>& pages) {
      for (const PropertyPage& p : pages) shown.push_back(p.title);
      if (edit) edit(pages);
      return S_OK;
    });
  }
  ~FrameScript() { SetPropertyFramePresenter(nullptr); }
};

const PropertyDescriptor* Setting(const PropertyPage& page, const std::string& name) {
  for (const PropertyDescriptor& d : page.properties)
    if (d.name == name) return &d;
  return nullptr;
}

}  // namespace

TEST(SimVfwCamera, JudgesAFormatByItsHeaderAndTakesOnlySomeSizesAndColourFormats) {
  auto log = std::make_shared<VfwDriverLog>();
  VfwCameraOptions o;
  o.log = log;
  auto cam = MakeVfwCamera(o);
  auto config = QueryInterface<IAMStreamConfig>(cam->Output());
  ASSERT_TRUE(config);
  int count = -1, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 0) << "a driver lists nothing";

  struct Case {
    const char* name;
    uint32_t compression;
    uint16_t bits;
    int w, h;
    GUID taken;  // null: refused
  };
  const uint32_t yuy2 = MAKEFOURCC('Y', 'U', 'Y', '2'), i420 = MAKEFOURCC('I', '4', '2', '0');
  const Case cases[] = {
      {"RGB24", BI_RGB, 24, 320, 240, MEDIASUBTYPE_RGB24},
      {"16-bit RGB is RGB555", BI_RGB, 16, 352, 288, MEDIASUBTYPE_RGB555},
      {"YUY2", yuy2, 16, 160, 120, MEDIASUBTYPE_YUY2},
      {"I420 upside down", i420, 12, 640, -480, MEDIASUBTYPE_I420},
      {"RGB565 it has not", BI_BITFIELDS, 16, 320, 240, GUID{}},
      {"a palette", BI_RGB, 8, 320, 240, GUID{}},
      {"run-length", 1, 8, 320, 240, GUID{}},
      {"24-bit bit fields", BI_BITFIELDS, 24, 320, 240, GUID{}},
      {"YUY2 at the wrong depth", yuy2, 12, 320, 240, GUID{}},
      {"IYUV, I420 under another code", MAKEFOURCC('I', 'Y', 'U', 'V'), 12, 320, 240, GUID{}},
      {"a size it lacks", BI_RGB, 24, 176, 144, GUID{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AM_MEDIA_TYPE asked = HeaderBlock(c.compression, c.bits, c.w, c.h);
    EXPECT_EQ(SUCCEEDED(config->SetFormat(&asked)), !c.taken.IsNull());
    if (c.taken.IsNull()) continue;
    AM_MEDIA_TYPE now;
    ASSERT_EQ(config->GetFormat(&now), S_OK);
    EXPECT_EQ(now.subtype, c.taken);
    EXPECT_EQ(now.BitmapHeader()->biWidth, c.w);
    EXPECT_EQ(now.BitmapHeader()->biXPelsPerMeter, 2835) << "the driver's own resolution";
    // The pin offers the format it is set to, and nothing else.
    const std::vector<AM_MEDIA_TYPE> offered = cam->Output()->MediaTypes();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].subtype, c.taken);
  }
  // Every request reached the driver as it was asked, with its answer.
  const std::vector<VfwFormatRequest> requests = log->Requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].taken, !cases[i].taken.IsNull()) << cases[i].name;
    EXPECT_EQ(requests[i].header.biCompression, cases[i].compression) << cases[i].name;
    EXPECT_EQ(requests[i].header.biHeight, cases[i].h) << cases[i].name;
  }
}

TEST(SimVfwCamera, DeliversTheColourFormatItIsSetTo) {
  for (const GUID& subtype : {MEDIASUBTYPE_RGB555, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2}) {
    VfwCameraOptions o;
    o.subtype = subtype;
    o.width = 160;
    o.height = 120;
    auto cam = MakeVfwCamera(o);
    cam->SetShowFrameNumber(false);
    DeviceRun run(cam, cam->Output());
    ASSERT_EQ(run.connected, S_OK);
    ASSERT_EQ(run.graph->Run(), S_OK);
    run.scheduler->Pump(1);
    const auto samples = run.sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    const std::vector<uint8_t>& bytes = samples[0].bytes;
    EXPECT_EQ(bytes.size(), ImageBytes(subtype, 160, 120));
    RgbImage got;
    ASSERT_TRUE(ReadPicture(bytes.data(), static_cast<uint32_t>(bytes.size()), subtype, 160, 120, &got));
    RgbImage bars(160, 120);
    DrawColourBars(bars, PictureSettings{});
    // Each bar's middle comes back within what the format keeps of it.
    for (int bar = 0; bar < 8; ++bar) {
      const int x = bar * 20 + 10;
      const uint32_t a = got.At(x, 60), b = bars.At(x, 60);
      for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((a >> shift) & 255), static_cast<int>((b >> shift) & 255), 12)
            << subtype.ToString() << " bar " << bar;
    }
  }
}

TEST(SimVfwCamera, DialogsAreTheDriversPagesAndOneIsMissing) {
  auto cam = MakeVfwCamera();
  struct Has {
    int dialog;
    HRESULT answer;
  };
  for (const Has& h : {Has{VfwCaptureDialog_Format, S_OK}, Has{VfwCaptureDialog_Source, S_OK},
                       Has{VfwCaptureDialog_Display, S_FALSE}, Has{8, S_FALSE}, Has{3, S_FALSE}})
    EXPECT_EQ(cam->HasDialog(h.dialog), h.answer) << h.dialog;
  // Without anything to show frames, nothing is shown.
  EXPECT_EQ(cam->ShowDialog(VfwCaptureDialog_Format, nullptr), S_FALSE);

  FrameScript frames;
  frames.edit = [](std::vector<PropertyPage>& pages) {
    const PropertyDescriptor* size = Setting(pages[0], "Image Size");
    const PropertyDescriptor* format = Setting(pages[0], "Image Format");
    ASSERT_TRUE(size && format);
    EXPECT_EQ(size->choices, (std::vector<std::string>{"160 x 120", "320 x 240", "352 x 288", "640 x 480"}));
    EXPECT_EQ(format->choices, (std::vector<std::string>{"YUY2", "I420", "RGB555", "RGB24"}));
    EXPECT_EQ(size->get(), 1);
    EXPECT_EQ(format->get(), 3);
    size->set(3);
    format->set(0);
  };
  EXPECT_EQ(cam->ShowDialog(VfwCaptureDialog_Format, nullptr), S_OK);
  const AM_MEDIA_TYPE now = cam->CurrentFormat();
  EXPECT_EQ(now.subtype, MEDIASUBTYPE_YUY2);
  EXPECT_EQ(now.BitmapHeader()->biWidth, 640);

  frames.edit = [](std::vector<PropertyPage>& pages) { EXPECT_TRUE(Setting(pages[0], "Brightness")); };
  EXPECT_EQ(cam->ShowDialog(VfwCaptureDialog_Source, nullptr), S_OK);
  EXPECT_EQ(cam->ShowDialog(VfwCaptureDialog_Display, nullptr), E_INVALIDARG);
  EXPECT_EQ(frames.shown, (std::vector<std::string>{"Video Format", "Video Source"}));

  // The filter's own pages are the dialogs it has; a driver given all
  // three shows the display one too.
  std::vector<PropertyPage> pages;
  ASSERT_EQ(cam->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.size(), 2u);
  VfwCameraOptions all;
  all.dialogs = VfwCaptureDialog_Format | VfwCaptureDialog_Source | VfwCaptureDialog_Display;
  auto full = MakeVfwCamera(all);
  frames.edit = [](std::vector<PropertyPage>& p) {
    const PropertyDescriptor* number = Setting(p[0], "Frame Number");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->get(), 1);
    number->set(0);
    EXPECT_EQ(number->get(), 0);
  };
  EXPECT_EQ(full->ShowDialog(VfwCaptureDialog_Display, nullptr), S_OK);
  EXPECT_EQ(frames.shown.back(), "Video Display");

  // No dialog of the driver opens under a running stream, nor do the
  // filter's pages, which are those dialogs; stopped, they open again.
  auto running = MakeVfwCamera(all);
  DeviceRun run(running, running->Output());
  ASSERT_EQ(run.connected, S_OK);
  ASSERT_EQ(run.graph->Run(), S_OK);
  const size_t shownBefore = frames.shown.size();
  for (int dialog : {VfwCaptureDialog_Format, VfwCaptureDialog_Source, VfwCaptureDialog_Display})
    EXPECT_EQ(running->ShowDialog(dialog, nullptr), VFW_E_NOT_STOPPED) << dialog;
  pages.clear();
  EXPECT_EQ(running->GetPages(&pages), VFW_E_NOT_STOPPED);
  EXPECT_TRUE(pages.empty());
  EXPECT_EQ(frames.shown.size(), shownBefore);
  ASSERT_EQ(run.graph->Stop(), S_OK);
  frames.edit = nullptr;
  EXPECT_EQ(running->ShowDialog(VfwCaptureDialog_Source, nullptr), S_OK);
  ASSERT_EQ(running->GetPages(&pages), S_OK);
  EXPECT_EQ(pages.size(), 3u);
}

// Only a test plugs the driver in; the device list gives it the capture
// filter's class and its driver index, and the system's driver names carry
// it at that index.
TEST(SimVfwCamera, ListedUnderTheCaptureFiltersClassAndItsDriverIndex) {
  auto provider = std::make_shared<SimDeviceProvider>();
  SystemDeviceEnum::AddProvider(provider);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(VfwDriverDescription(i), "") << i;
  VfwCameraOptions o;
  o.driverIndex = 2;
  provider->PlugIn(o);
  provider->PlugIn(CameraOptions{});
  SystemDeviceEnum devEnum;
  IEnumMoniker e;
  ASSERT_EQ(devEnum.CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &e, 0), S_OK);
  ASSERT_EQ(e.Items().size(), 2u);
  const std::shared_ptr<Moniker>& m = e.Items()[0];
  std::string name, clsid;
  PropertyValue index;
  m->Properties().Read("FriendlyName", &name);
  m->Properties().Read("CLSID", &clsid);
  EXPECT_EQ(name, "Sim VfW Camera");
  EXPECT_EQ(GUID::FromText(clsid), CLSID_VfwCapture);
  ASSERT_EQ(m->Properties().Read("VFWIndex", &index), S_OK);
  EXPECT_EQ(std::get<int32_t>(index), 2);
  std::shared_ptr<BaseFilter> f;
  ASSERT_EQ(m->BindToObject(&f), S_OK);
  EXPECT_EQ(f->ClassId(), CLSID_VfwCapture);
  EXPECT_TRUE(QueryInterface<IAMVfwCaptureDialogs>(f));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(VfwDriverDescription(i), i == 2 ? "Sim VfW Camera" : "") << i;
  SystemDeviceEnum::RemoveProvider(provider);
  EXPECT_EQ(VfwDriverDescription(2), "");
}

// The codec's state through its driver messages: its size asked without a
// buffer, a buffer too small refused, a state taken back only whole.
TEST(SimVfwCodec, StateThroughTheDriverMessages) {
  VfwCodecOptions o;
  o.stateSize = 32;
  auto codec = std::make_shared<SimVfwCodec>(o);
  codec->SetBlackAndWhite(true);
  EXPECT_EQ(codec->SendDriverMessage(ICM_GETSTATE, 0, 0), 32);
  std::vector<uint8_t> state(32, 0xEE);
  EXPECT_EQ(codec->SendDriverMessage(ICM_GETSTATE, reinterpret_cast<intptr_t>(state.data()), 31), ICERR_BADSIZE);
  ASSERT_EQ(codec->SendDriverMessage(ICM_GETSTATE, reinterpret_cast<intptr_t>(state.data()), 32), ICERR_OK);
  int size = 0;
  ASSERT_EQ(codec->GetState(nullptr, &size), S_OK);
  EXPECT_EQ(size, 32);
  std::vector<uint8_t> same(32);
  ASSERT_EQ(codec->GetState(same.data(), &size), S_OK);
  EXPECT_EQ(same, state);

  auto other = std::make_shared<SimVfwCodec>(o);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    intptr_t size;
    HRESULT answer;  // bytes taken, 0 refused
  };
  std::vector<uint8_t> flipped = state, tail = state;
  flipped[8] ^= 1;  // the mode without its check
  tail[31] = 7;
  for (const Case& c :
       {Case{"its own", state, 32, 32}, Case{"a mode its check does not cover", flipped, 32, 0},
        Case{"a tail not zero", tail, 32, 0}, Case{"short", state, 31, 0}, Case{"long", state, 33, 0}}) {
    SCOPED_TRACE(c.what);
    other->SetBlackAndWhite(false);
    std::vector<uint8_t> bytes = c.bytes;
    bytes.resize(std::max<size_t>(bytes.size(), 33));
    EXPECT_EQ(other->SendDriverMessage(ICM_SETSTATE, reinterpret_cast<intptr_t>(bytes.data()), c.size), c.answer);
    EXPECT_EQ(other->BlackAndWhite(), c.answer > 0);
  }
  EXPECT_EQ(other->SendDriverMessage(ICM_SETSTATE, 0, 0), ICERR_OK);  // back to its start
  EXPECT_FALSE(other->BlackAndWhite());
  EXPECT_EQ(other->SendDriverMessage(0x4000, 0, 0), ICERR_UNSUPPORTED);
  EXPECT_EQ(other->ShowDialog(VfwCompressDialog_QueryConfig, nullptr), S_OK);
  EXPECT_EQ(other->ShowDialog(VfwCompressDialog_QueryAbout, nullptr), S_FALSE);
}

// Frames pass as they came in colour and grey in black and white; its
// configuration dialog is the page that switches between them.
TEST(SimVfwCodec, CompressesToColourOrBlackAndWhite) {
  FrameScript frames;
  for (const bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "black and white" : "colour");
    VfwCameraOptions o;
    o.width = 160;
    o.height = 120;
    auto cam = MakeVfwCamera(o);  // RGB24
    cam->SetShowFrameNumber(false);
    auto codec = std::make_shared<SimVfwCodec>();
    frames.edit = [grey](std::vector<PropertyPage>& pages) {
      const PropertyDescriptor* mode = Setting(pages[0], "Compress to");
      ASSERT_TRUE(mode);
      EXPECT_EQ(mode->choices, (std::vector<std::string>{"Colour", "Black and White"}));
      EXPECT_EQ(mode->get(), 0);
      mode->set(grey ? 1 : 0);
    };
    ASSERT_EQ(codec->ShowDialog(VfwCompressDialog_Config, nullptr), S_OK);
    EXPECT_EQ(codec->ConfigDialogsShown(), 1);
    EXPECT_EQ(codec->BlackAndWhite(), grey);

    // The run's graph with the codec put between the camera and the sink.
    DeviceRun run(cam, cam->Output());
    ASSERT_EQ(run.connected, S_OK);
    run.graph->Disconnect(cam->Output());
    run.graph->Disconnect(run.sink->Input());
    ASSERT_EQ(run.graph->AddFilter(codec, "Codec"), S_OK);
    ASSERT_EQ(run.graph->ConnectDirect(cam->Output(), codec->Input(), nullptr), S_OK);
    ASSERT_EQ(run.graph->ConnectDirect(codec->Output(), run.sink->Input(), nullptr), S_OK);
    ASSERT_EQ(run.graph->Run(), S_OK);
    run.scheduler->Pump(1);
    const auto samples = run.sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    const std::vector<uint8_t>& bytes = samples[0].bytes;
    ASSERT_EQ(bytes.size(), 160u * 120 * 3);
    RgbImage bars(160, 120);
    DrawColourBars(bars, PictureSettings{});
    for (int bar = 0; bar < 8; ++bar) {
      const int x = bar * 20 + 10;
      const uint8_t* p = &bytes[(60 * 160 + x) * 3];  // bottom-up: row 59 from the top, a bar all the same
      const uint32_t want = bars.At(x, 59);
      const int b = want & 255, g = (want >> 8) & 255, r = (want >> 16) & 255;
      if (grey) {
        EXPECT_EQ(p[0], p[1]) << bar;
        EXPECT_EQ(p[1], p[2]) << bar;
        EXPECT_NEAR(p[0], (29 * b + 150 * g + 77 * r) / 256, 2) << bar;
      } else {
        EXPECT_NEAR(p[0], b, 2) << bar;
        EXPECT_NEAR(p[1], g, 2) << bar;
        EXPECT_NEAR(p[2], r, 2) << bar;
      }
    }
  }
}
