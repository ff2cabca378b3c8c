/*
 * Simulates a Video for Windows camera whose driver has one current format and is asked about
 * others one at a time. Formats are judged by their bitmap header, and each request that carries
 * one can be recorded in a log with its answer. The driver's dialogs are built as property pages
 * whose accessors read the current format and change it through SetDriverFormat. Changing the
 * format that way and opening the dialogs both need a stopped filter.
 */
#include "platform/mg/sim/SimVfw.h"

#include <algorithm>

#include "platform/mg/CaptureFormats.h"

namespace mg::sim {

namespace {

// Used when the options name no sizes or subtypes. The order shows in the dialogs, where a choice
// is an index into the list.
const std::vector<std::pair<int, int>> kDriverSizes = {{160, 120}, {320, 240}, {352, 288}, {640, 480}};
const std::vector<GUID> kDriverSubtypes = {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_I420, MEDIASUBTYPE_RGB555,
                                           MEDIASUBTYPE_RGB24};

// Gives every subtype at every size, grouped by subtype.
std::vector<VideoCapability> DriverFormats(const std::vector<GUID>& subtypes,
                                           const std::vector<std::pair<int, int>>& sizes) {
  std::vector<VideoCapability> caps;
  for (const GUID& s : subtypes)
    for (auto [w, h] : sizes) caps.push_back({s, w, h});
  return caps;
}

// The name a driver's format dialog gives a colour format.
std::string FormatName(const GUID& subtype) {
  static const std::pair<GUID, const char*> kNames[] = {
      {MEDIASUBTYPE_RGB555, "RGB555"}, {MEDIASUBTYPE_RGB565, "RGB565"}, {MEDIASUBTYPE_RGB24, "RGB24"},
      {MEDIASUBTYPE_RGB32, "RGB32"},   {MEDIASUBTYPE_RGB8, "RGB8"},     {MEDIASUBTYPE_RGB4, "RGB4"}};
  for (const auto& [g, name] : kNames)
    if (g == subtype) return name;
  std::string code;
  // Outside the RGB table the name is the four-character code in Data1, lowest byte first:
  // 0x32595559 gives 59 55 59 32 in hex, which reads YUY2.
  for (int i = 0; i < 4; ++i) code += static_cast<char>((subtype.Data1 >> (8 * i)) & 0xFF);
  return code;
}

}  // namespace

// ---- the record of requests ----------------------------------------------------------------------

void VfwDriverLog::Add(const BITMAPINFOHEADER& header, bool taken) {
  // The log has its own mutex, so requests can be added while another thread reads them.
  std::lock_guard lock(mutex_);
  requests_.push_back({header, taken});
}

// Returns a copy made under the lock, so the caller can go through it while new requests arrive.
std::vector<VfwFormatRequest> VfwDriverLog::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void VfwDriverLog::Clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// ---- reading a header ------------------------------------------------------------------------------

GUID VfwHeaderSubtype(const BITMAPINFOHEADER& h) {
  // Without compression the bit count alone names the format, and 16 bits means 5-5-5. An empty
  // GUID stands for a header that names no known format.
  if (h.biCompression == BI_RGB) {
    switch (h.biBitCount) {
      case 1: return MEDIASUBTYPE_RGB1;
      case 4: return MEDIASUBTYPE_RGB4;
      case 8: return MEDIASUBTYPE_RGB8;
      case 16: return MEDIASUBTYPE_RGB555;
      case 24: return MEDIASUBTYPE_RGB24;
      case 32: return MEDIASUBTYPE_RGB32;
      default: return GUID{};
    }
  }
  // The depth decides here too; the colour masks themselves aren't read, so 16 bits is taken as
  // 5-6-5.
  if (h.biCompression == BI_BITFIELDS) {
    if (h.biBitCount == 16) return MEDIASUBTYPE_RGB565;
    if (h.biBitCount == 32) return MEDIASUBTYPE_RGB32;
    return GUID{};
  }
  // Codes 1 and 2 are the run-length formats, which no capture driver
  // delivers; a four-character code names its subtype at its own depth.
  if (h.biCompression <= 2) return GUID{};
  const GUID code = FourCCGuid(h.biCompression);
  // A code with the wrong depth is refused: YUY2 passes with 16 bits per pixel but not with 24.
  return BitsPerPixel(code) == h.biBitCount ? code : GUID{};
}

// ---- the camera ------------------------------------------------------------------------------------

SimVfwCamera::SimVfwCamera(std::shared_ptr<DevicePresence> presence, const VfwCameraOptions& o)
    : SimVideoSource(
          CLSID_VfwCapture, std::move(presence),
          DriverFormats(o.subtypes.empty() ? kDriverSubtypes : o.subtypes, o.sizes.empty() ? kDriverSizes : o.sizes),
          mg::MakeCaptureVideoType(o.subtype, o.width, o.height, kMinFrameInterval), "Capture", PIN_CATEGORY_CAPTURE),
      sizes_(o.sizes.empty() ? kDriverSizes : o.sizes),
      subtypes_(o.subtypes.empty() ? kDriverSubtypes : o.subtypes),
      dialogs_(o.dialogs),
      log_(o.log) {
  // A driver answers format by format; it has no list to give.
  HideCapabilities();
  // While the base constructor runs, virtual calls can't reach this class's overrides, so the
  // starting format is applied once more from here.
  ApplyFormat(CurrentFormat());  // with the driver's own header fields
}

void SimVfwCamera::OwnHeaderFields(BITMAPINFOHEADER& header) const {
  // Only the resolution fields are changed; size and colour format stay as they were asked for.
  header.biXPelsPerMeter = header.biYPelsPerMeter = 2835;
}

// The media type's own subtype field is ignored and the header decides, as a driver is handed only
// the header. Any other format block than FORMAT_VideoInfo gives an empty GUID.
GUID SimVfwCamera::SubtypeOf(const AM_MEDIA_TYPE& mt) const {
  const BITMAPINFOHEADER* h = mt.formattype == FORMAT_VideoInfo ? mt.BitmapHeader() : nullptr;
  return h ? VfwHeaderSubtype(*h) : GUID{};
}

// Without a log, or without a header to record, nothing is noted. Any success code counts as
// taken.
void SimVfwCamera::FormatAsked(const AM_MEDIA_TYPE& mt, HRESULT answer) {
  const BITMAPINFOHEADER* h = mt.formattype == FORMAT_VideoInfo ? mt.BitmapHeader() : nullptr;
  if (log_ && h) log_->Add(*h, SUCCEEDED(answer));
}

// Offers just the format in force, so the answer changes after a dialog has set another one.
std::vector<AM_MEDIA_TYPE> SimVfwCamera::GetMediaTypes(const Pin& pin) const {
  if (pin.Direction() != PINDIR_OUTPUT) return {};
  return {CurrentFormat()};
}

void SimVfwCamera::DrawScene(int64_t, const PictureSettings& settings, RgbImage& image) {
  DrawColourBars(image, settings);
}

bool SimVfwCamera::SetDriverFormat(const GUID& subtype, int width, int height) {
  if (State() != State_Stopped) return false;
  const AM_MEDIA_TYPE current = CurrentFormat();
  // The frame interval is carried over, so picking a size or colour format in a dialog doesn't
  // alter the frame rate.
  const REFERENCE_TIME interval = current.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame;
  return SUCCEEDED(ApplyFormat(mg::MakeCaptureVideoType(subtype, width, height, interval)));
}

// The argument must be one dialog, not a combination: source and format together (1 | 2 = 3) give
// S_FALSE even if the camera has both.
HRESULT SimVfwCamera::HasDialog(int iDialog) {
  const bool one =
      iDialog == VfwCaptureDialog_Source || iDialog == VfwCaptureDialog_Format || iDialog == VfwCaptureDialog_Display;
  return one && (dialogs_ & iDialog) != 0 ? S_OK : S_FALSE;
}

PropertyPage SimVfwCamera::DialogPage(int dialog) {
  // The accessors hold the camera weakly, so an open page doesn't keep it alive. Once it is gone,
  // the getters return a fallback and the setters do nothing.
  std::weak_ptr<SimVfwCamera> weak = std::static_pointer_cast<SimVfwCamera>(shared_from_this());
  PropertyPage page;
  if (dialog == VfwCaptureDialog_Source) {
    // The picture controls, as a driver's source dialog has them.
    std::vector<PropertyPage> pages;
    // The base class is named on purpose: a plain GetPages would call this class's version, which
    // calls DialogPage again without end.
    SimVideoSource::GetPages(&pages);
    page = pages.empty() ? PropertyPage{} : pages.front();
    page.title = "Video Source";
    return page;
  }
  if (dialog == VfwCaptureDialog_Display) {
    page.title = "Video Display";
    PropertyDescriptor number;
    number.name = "Frame Number";
    number.kind = PropertyDescriptor::Kind::Bool;
    number.min = 0;
    number.max = 1;
    number.def = 1;
    number.get = [weak] {
      auto c = weak.lock();
      return c && c->showsNumber_ ? 1 : 0;
    };
    number.set = [weak](int v) {
      if (auto c = weak.lock()) {
        c->showsNumber_ = v != 0;
        // showsNumber_ is what the getter reads back; this call passes the same choice on to the
        // frame drawing.
        c->SetShowFrameNumber(v != 0);
      }
    };
    page.properties.push_back(std::move(number));
    return page;
  }
  // Whatever isn't the source or display dialog ends up here, so callers check the number with
  // HasDialog first.
  page.title = "Video Format";
  auto sizeOf = [](const AM_MEDIA_TYPE& mt) {
    const BITMAPINFOHEADER* h = mt.BitmapHeader();
    // A top-down bitmap has a negative height, so -240 is read as 240. Without a header the size
    // is 0 x 0.
    return h ? std::make_pair(static_cast<int>(h->biWidth), std::abs(static_cast<int>(h->biHeight)))
             : std::make_pair(0, 0);
  };
  PropertyDescriptor size;
  size.name = "Image Size";
  size.kind = PropertyDescriptor::Kind::Choice;
  for (auto [w, h] : sizes_) size.choices.push_back(std::to_string(w) + " x " + std::to_string(h));
  size.get = [weak, sizeOf] {
    auto c = weak.lock();
    if (!c) return -1;
    const auto it = std::find(c->sizes_.begin(), c->sizes_.end(), sizeOf(c->CurrentFormat()));
    // -1 means the current size isn't among the choices. With the default sizes, 320 x 240 is
    // index 1.
    return it == c->sizes_.end() ? -1 : static_cast<int>(it - c->sizes_.begin());
  };
  size.set = [weak](int index) {
    auto c = weak.lock();
    if (!c || index < 0 || index >= static_cast<int>(c->sizes_.size())) return;
    const auto [w, h] = c->sizes_[static_cast<size_t>(index)];
    // Only the size changes and the colour format is kept. If the driver refuses, the old format
    // stays and the getter goes on showing it.
    c->SetDriverFormat(c->CurrentFormat().subtype, w, h);
  };
  page.properties.push_back(std::move(size));
  PropertyDescriptor format;
  format.name = "Image Format";
  format.kind = PropertyDescriptor::Kind::Choice;
  for (const GUID& g : subtypes_) format.choices.push_back(FormatName(g));
  format.get = [weak] {
    auto c = weak.lock();
    if (!c) return -1;
    const auto it = std::find(c->subtypes_.begin(), c->subtypes_.end(), c->CurrentFormat().subtype);
    return it == c->subtypes_.end() ? -1 : static_cast<int>(it - c->subtypes_.begin());
  };
  // The counterpart of the size setter: it takes a new colour format and keeps the current width
  // and height.
  format.set = [weak, sizeOf](int index) {
    auto c = weak.lock();
    if (!c || index < 0 || index >= static_cast<int>(c->subtypes_.size())) return;
    const auto [w, h] = sizeOf(c->CurrentFormat());
    c->SetDriverFormat(c->subtypes_[static_cast<size_t>(index)], w, h);
  };
  page.properties.push_back(std::move(format));
  return page;
}

HRESULT SimVfwCamera::GetPages(std::vector<PropertyPage>* pages) {
  if (!pages) return E_POINTER;
  // The pages are the driver's dialogs, which it opens only while stopped.
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  // The pages come in this order, not by dialog number, and dialogs the camera lacks are left out.
  // With none at all the list stays as it was and the call still succeeds.
  for (int dialog : {VfwCaptureDialog_Format, VfwCaptureDialog_Source, VfwCaptureDialog_Display})
    if (HasDialog(dialog) == S_OK) pages->push_back(DialogPage(dialog));
  return S_OK;
}

namespace {

// One page, handed to the property frame.
class DialogPages : public Object, public ISpecifyPropertyPages {
public:
  // ShowDriverPage needs an object to give to the property frame, which asks for pages through
  // ISpecifyPropertyPages. The page is held by value and copied out on each request, so it can be
  // asked for again.
  explicit DialogPages(PropertyPage page) : page_(std::move(page)) {}
  HRESULT GetPages(std::vector<PropertyPage>* pages) override {
    if (!pages) return E_POINTER;
    pages->push_back(page_);
    return S_OK;
  }

private:
  PropertyPage page_;
};

}  // namespace

HRESULT ShowDriverPage(win::HWND hwnd, PropertyPage page) {
  // The title is copied first because the page is moved away in the call below, which would leave
  // its title unspecified.
  const std::string caption = page.title;
  return OleCreatePropertyFrame(hwnd, caption, {std::make_shared<DialogPages>(std::move(page))});
}

HRESULT SimVfwCamera::ShowDialog(int iDialog, win::HWND hwnd) {
  // Tested before the state, so a dialog the camera lacks gives E_INVALIDARG even while it runs.
  // DialogPage relies on this check.
  if (HasDialog(iDialog) != S_OK) return E_INVALIDARG;
  // A driver's dialogs talk to the hardware the stream is using: none of
  // them opens under a running stream, not only the format one.
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  return ShowDriverPage(hwnd, DialogPage(iDialog));
}

HRESULT SimVfwCamera::SendDriverMessage(int, int, intptr_t, intptr_t) {
  // The driver takes no messages of its own.
  return E_NOTIMPL;
}

}  // namespace mg::sim
