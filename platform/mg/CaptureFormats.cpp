/*
 * Moves a capture pin to a new format and lists what such pins offer. A format change on a
 * connected pin passes through the peer's check, the caller's apply step and a graph reconnect.
 * The property page's closures share one weak pin reference and read the live format again at each
 * call, while the choice lists stay as they were when the page was built. Its setters pick an
 * offer, fit the frame interval to it and hand it to SetFormat. The audio functions answer from
 * one fixed, ordered list, so an index means the same format in each of them.
 */
#include "platform/mg/CaptureFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/mg/Graph.h"
#include "platform/mg/Guids.h"

namespace mg {

HRESULT SetFormatReconnecting(Pin& pin, const AM_MEDIA_TYPE& mt,
                              const std::function<HRESULT(const AM_MEDIA_TYPE&)>& apply) {
  if (!pin.IsConnected()) return apply(mt);
  // This test comes before the graph lookup, so asking for the type already in use succeeds even
  // for a pin outside a graph and breaks no connection.
  if (mt.Equals(pin.CurrentType())) return S_OK;
  // A connected pin changes its format by reconnecting, when the other
  // side takes the new type.
  auto other = pin.ConnectedTo();
  FilterGraph* graph = pin.OwnerFilter() ? pin.OwnerFilter()->Graph() : nullptr;
  if (!graph) return VFW_E_NOT_IN_GRAPH;
  // The peer is asked before anything changes, so a refusal leaves both pins as they were. S_FALSE
  // is a success code but means no here, hence the comparison with S_OK.
  if (other->QueryAccept(mt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
  // A full copy, taken before apply and the reconnect can replace the pin's type; the rollback
  // below needs it.
  const AM_MEDIA_TYPE old = pin.CurrentType();
  HRESULT hr = apply(mt);
  if (FAILED(hr)) return hr;
  hr = graph->ReconnectEx(std::static_pointer_cast<Pin>(pin.shared_from_this()), &mt);
  // Hands the old type back to apply, so the pin does not keep a type its graph could not connect.
  // The caller still gets the reconnect's error.
  if (FAILED(hr)) apply(old);
  return hr;
}

// ---- the stream format page ---------------------------------------------------------------------

namespace {

struct StreamCap {
  AM_MEDIA_TYPE type;
  VIDEO_STREAM_CONFIG_CAPS caps;
};

std::vector<StreamCap> ReadCaps(IAMStreamConfig& config) {
  std::vector<StreamCap> list;
  int count = 0, size = 0;
  // GetStreamCaps fills a buffer of the size announced here, so any other size than the video
  // structure's gives an empty list instead of a misread one.
  if (config.GetNumberOfCapabilities(&count, &size) != S_OK || size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) return list;
  for (int i = 0; i < count; ++i) {
    StreamCap c;
    uint8_t bytes[sizeof(VIDEO_STREAM_CONFIG_CAPS)] = {};
    // An offer that fails or has no bitmap header is left out, so list positions can differ from
    // the device's indices. Each offer kept has a header to read a size from.
    if (config.GetStreamCaps(i, &c.type, bytes) != S_OK || !c.type.BitmapHeader()) continue;
    std::memcpy(&c.caps, bytes, sizeof bytes);
    list.push_back(std::move(c));
  }
  return list;
}

// A negative height marks a top-down image, so 640 x -480 counts as the same size as 640 x 480.
// Without a bitmap header the size is 0 x 0.
std::pair<int, int> SizeOf(const AM_MEDIA_TYPE& mt) {
  const BITMAPINFOHEADER* bih = mt.BitmapHeader();
  return bih ? std::pair{static_cast<int>(bih->biWidth), std::abs(static_cast<int>(bih->biHeight))} : std::pair{0, 0};
}

// Time per frame in 100 ns units, 333333 for about 30 frames per second; 0 means unknown.
REFERENCE_TIME IntervalOf(const AM_MEDIA_TYPE& mt) {
  const auto* vih = mt.BitmapHeader() ? mt.FormatAs<VIDEOINFOHEADER>() : nullptr;
  return vih ? vih->AvgTimePerFrame : 0;
}

std::string SubtypeLabel(const GUID& subtype) {
  static const std::pair<GUID, const char*> kNamed[] = {
      {MEDIASUBTYPE_RGB1, "RGB1"},     {MEDIASUBTYPE_RGB4, "RGB4"},     {MEDIASUBTYPE_RGB8, "RGB8"},
      {MEDIASUBTYPE_RGB565, "RGB565"}, {MEDIASUBTYPE_RGB555, "RGB555"}, {MEDIASUBTYPE_RGB24, "RGB24"},
      {MEDIASUBTYPE_RGB32, "RGB32"},   {MEDIASUBTYPE_ARGB32, "ARGB32"}};
  for (const auto& [guid, name] : kNamed)
    if (guid == subtype) return name;
  // A FourCC subtype keeps its four characters in Data1, lowest byte first: 0x32595559 reads 59 55
  // 59 32, which is YUY2. The RGB subtypes are not FourCCs and need the table above; anything else
  // shows as its GUID.
  if (!subtype.IsFourCC()) return subtype.ToString();
  std::string code;
  for (int i = 0; i < 4; ++i) code += static_cast<char>((subtype.Data1 >> (8 * i)) & 0xFF);
  return code;
}

// The pin's stream configuration with its offers and current format;
// empty when the pin is gone or answers nothing.
struct StreamState {
  // Null marks the whole state as unusable, so callers test this one field before they trust the
  // rest.
  std::shared_ptr<IAMStreamConfig> config;
  std::vector<StreamCap> caps;
  AM_MEDIA_TYPE current;
};

// The page's pin and the filter that owns it: a pin kept past its filter
// answers for nothing.
struct PinRef {
  std::weak_ptr<Object> pin, owner;
};

StreamState ReadState(const PinRef& ref) {
  StreamState s;
  auto object = ref.pin.lock();
  auto owner = ref.owner.lock();
  s.config = object && owner ? QueryInterface<IAMStreamConfig>(object) : nullptr;
  // A failed GetFormat also drops the interface already found, so a state never carries a config
  // without a current format.
  if (!s.config || s.config->GetFormat(&s.current) != S_OK) return {};
  s.caps = ReadCaps(*s.config);
  return s;
}

// Asks for the offer `cap` at the frame interval `interval`, brought into
// the offer's range.
HRESULT SetOffer(IAMStreamConfig& config, StreamCap cap, REFERENCE_TIME interval) {
  // The range counts only when its minimum is positive and its maximum not below that, as
  // std::clamp needs ordered bounds. With a range of 333333 to 2000000, a request for 60 fps
  // (166667) becomes 333333, about 30 fps. The offer came by value, so the caller's list stays
  // unchanged.
  if (cap.caps.MinFrameInterval > 0 && cap.caps.MaxFrameInterval >= cap.caps.MinFrameInterval)
    interval = std::clamp<REFERENCE_TIME>(interval, cap.caps.MinFrameInterval, cap.caps.MaxFrameInterval);
  // Without a usable interval the offer keeps its own frame time.
  if (interval > 0)
    if (auto* vih = cap.type.FormatAs<VIDEOINFOHEADER>()) vih->AvgTimePerFrame = interval;
  return config.SetFormat(&cap.type);
}

// The offer of this subtype and size, else the first one with the value
// the user just chose: the subtype when `keepSubtype`, else the size.
const StreamCap* FindOffer(const std::vector<StreamCap>& caps, const GUID& subtype, std::pair<int, int> size,
                           bool keepSubtype) {
  // With YUY2 at 640 x 480 current and MJPG chosen, an MJPG offer of 640 x 480 wins; if there is
  // none, the second loop takes the first MJPG offer of any size. The result points into `caps`
  // and lives only as long as that list.
  for (const StreamCap& c : caps)
    if (c.type.subtype == subtype && SizeOf(c.type) == size) return &c;
  for (const StreamCap& c : caps)
    if (keepSubtype ? c.type.subtype == subtype : SizeOf(c.type) == size) return &c;
  return nullptr;
}

}  // namespace

PropertyPage StreamFormatPage(const std::shared_ptr<Object>& pin) {
  PropertyPage page;
  page.title = "Stream Format";
  PinRef weak;
  weak.pin = pin;
  // A pin without an owning filter leaves the owner reference empty; ReadState then finds nothing
  // and the page has empty choice lists.
  if (auto* p = dynamic_cast<Pin*>(pin.get()); p && p->OwnerFilter()) weak.owner = p->OwnerFilter()->weak_from_this();
  const StreamState state = ReadState(weak);
  std::vector<GUID> subtypes;
  std::vector<std::pair<int, int>> sizes;
  // Each value is listed once in the order first offered, so YUY2 at two sizes gives one colour
  // space and two sizes. The closures capture these lists, which keeps an index tied to the text
  // shown for it.
  for (const StreamCap& c : state.caps) {
    if (std::find(subtypes.begin(), subtypes.end(), c.type.subtype) == subtypes.end())
      subtypes.push_back(c.type.subtype);
    if (std::find(sizes.begin(), sizes.end(), SizeOf(c.type)) == sizes.end()) sizes.push_back(SizeOf(c.type));
  }

  PropertyDescriptor colour;
  colour.name = "Color Space / Compression";
  colour.kind = PropertyDescriptor::Kind::Choice;
  for (const GUID& g : subtypes) colour.choices.push_back(SubtypeLabel(g));
  colour.get = [weak, subtypes] {
    const StreamState s = ReadState(weak);
    const auto it = std::find(subtypes.begin(), subtypes.end(), s.current.subtype);
    // -1 means no selection: the pin is gone or its current subtype was not among the offers.
    return s.config && it != subtypes.end() ? static_cast<int>(it - subtypes.begin()) : -1;
  };
  colour.set = [weak, subtypes](int index) {
    const StreamState s = ReadState(weak);
    if (!s.config || index < 0 || index >= static_cast<int>(subtypes.size())) return;
    if (const StreamCap* c = FindOffer(s.caps, subtypes[static_cast<size_t>(index)], SizeOf(s.current), true))
      SetOffer(*s.config, *c, IntervalOf(s.current));
  };
  page.properties.push_back(std::move(colour));

  PropertyDescriptor size;
  size.name = "Output Size";
  size.kind = PropertyDescriptor::Kind::Choice;
  for (const auto& [w, h] : sizes) size.choices.push_back(std::to_string(w) + " x " + std::to_string(h));
  size.get = [weak, sizes] {
    const StreamState s = ReadState(weak);
    const auto it = std::find(sizes.begin(), sizes.end(), SizeOf(s.current));
    return s.config && it != sizes.end() ? static_cast<int>(it - sizes.begin()) : -1;
  };
  size.set = [weak, sizes](int index) {
    const StreamState s = ReadState(weak);
    if (!s.config || index < 0 || index >= static_cast<int>(sizes.size())) return;
    if (const StreamCap* c = FindOffer(s.caps, s.current.subtype, sizes[static_cast<size_t>(index)], false))
      SetOffer(*s.config, *c, IntervalOf(s.current));
  };
  page.properties.push_back(std::move(size));

  // Frames per second as text, as a device's page takes a rate it lists
  // or one typed in; a rate the offer cannot give is brought into its range.
  PropertyDescriptor rate;
  rate.name = "Frame Rate";
  rate.kind = PropertyDescriptor::Kind::Text;
  rate.getText = [weak] {
    const StreamState s = ReadState(weak);
    const REFERENCE_TIME interval = s.config ? IntervalOf(s.current) : 0;
    if (interval <= 0) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 10'000'000.0 / static_cast<double>(interval));
    return std::string(text);
  };
  rate.setText = [weak](const std::string& text) {
    std::string number = text;
    // Takes a decimal comma as well, so "29,97" is read as 29.97.
    std::replace(number.begin(), number.end(), ',', '.');
    char* end = nullptr;
    const double fps = std::strtod(number.c_str(), &end);
    // strtod also accepts "inf" and "nan", and zero would divide by zero below; such input leaves
    // the format alone.
    if (end == number.c_str() || !std::isfinite(fps) || fps <= 0.0) return;
    const StreamState s = ReadState(weak);
    if (!s.config) return;
    // 29.97 fps becomes an interval of 333667. If no offer has the current size, the first one of
    // the current subtype is used.
    if (const StreamCap* c = FindOffer(s.caps, s.current.subtype, SizeOf(s.current), true))
      SetOffer(*s.config, *c, static_cast<REFERENCE_TIME>(std::llround(10'000'000.0 / fps)));
  };
  page.properties.push_back(std::move(rate));
  return page;
}

// The nesting order fixes the index: four entries per rate, 8 bits before 16, mono before stereo,
// 28 in all. 44100 Hz, 16 bits, stereo is 5 * 4 + 2 + 1 = 23.
std::vector<AM_MEDIA_TYPE> AudioFormats() {
  static const uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
  std::vector<AM_MEDIA_TYPE> list;
  for (uint32_t rate : kRates)
    for (uint16_t bits : {uint16_t{8}, uint16_t{16}})
      for (uint16_t ch : {uint16_t{1}, uint16_t{2}}) list.push_back(MakePcmAudioType(rate, ch, bits));
  return list;
}

HRESULT AudioFormatCount(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = static_cast<int>(AudioFormats().size());
  *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT AudioFormatCaps(int index, AM_MEDIA_TYPE* pmt, uint8_t* scc) {
  if (!pmt || !scc) return E_POINTER;
  const auto formats = AudioFormats();
  // S_FALSE ends an enumeration but passes SUCCEEDED, so callers must compare with S_OK, as
  // ReadCaps does.
  if (index < 0 || index >= static_cast<int>(formats.size())) return S_FALSE;
  *pmt = formats[static_cast<size_t>(index)];
  const WAVEFORMATEX* wf = pmt->FormatAs<WAVEFORMATEX>();
  AUDIO_STREAM_CONFIG_CAPS c;
  c.guid = MEDIATYPE_Audio;
  // Each entry stands for exactly one format, so minimum and maximum are equal throughout.
  c.MinimumChannels = c.MaximumChannels = wf->nChannels;
  c.ChannelsGranularity = 1;
  c.MinimumBitsPerSample = c.MaximumBitsPerSample = wf->wBitsPerSample;
  c.BitsPerSampleGranularity = 8;
  c.MinimumSampleFrequency = c.MaximumSampleFrequency = wf->nSamplesPerSec;
  c.SampleFrequencyGranularity = 1;
  // The caller's buffer must hold a whole AUDIO_STREAM_CONFIG_CAPS, the size AudioFormatCount
  // reports.
  std::memcpy(scc, &c, sizeof c);
  return S_OK;
}

}  // namespace mg
