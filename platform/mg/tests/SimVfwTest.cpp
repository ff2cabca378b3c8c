// The simulated Video for Windows camera: a format judged by its bitmap
// header, the record of what the driver was asked, its dialogs as property
// frames, its frames, and how the device list and the driver names show it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

  // The format cannot change under a running stream.
  DeviceRun run(cam, cam->Output());
  ASSERT_EQ(run.connected, S_OK);
  ASSERT_EQ(run.graph->Run(), S_OK);
  EXPECT_EQ(cam->ShowDialog(VfwCaptureDialog_Format, nullptr), VFW_E_NOT_STOPPED);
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
