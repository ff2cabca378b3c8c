#include "platform/mg/OverlayMixer.h"

#include "platform/mg/Guids.h"

namespace mg {

namespace {

// Key types a colour key may name: a palette index, a colour range, or both.
constexpr DWORD kKeyIndex = 1;
constexpr DWORD kKeyRgb = 2;
// How far down the line a key is carried: a converter or two, not a
// whole branch.
constexpr int kMostFiltersToRenderer = 4;

// The subtype a bitmap header describes: BI_RGB by its bit count (16 bits
// is 5-5-5), a four-character code as that code's subtype when it is a
// picture layout we know; the null GUID otherwise.
GUID SubtypeOfHeader(const BITMAPINFOHEADER& h) {
  if (h.biCompression == BI_RGB) {
    switch (h.biBitCount) {
      case 32: return MEDIASUBTYPE_RGB32;
      case 24: return MEDIASUBTYPE_RGB24;
      case 16: return MEDIASUBTYPE_RGB555;
      default: return GUID_NULL;
    }
  }
  const GUID code = FourCCGuid(h.biCompression);
  return BitsPerPixel(code) == h.biBitCount ? code : GUID_NULL;
}

bool ShowableSize(const BITMAPINFOHEADER& h) { return h.biWidth > 0 && h.biHeight != 0; }

}  // namespace

// ---- the input pin --------------------------------------------------------------------------------

OverlayMixerInputPin::OverlayMixerInputPin(OverlayMixer* owner) : Pin(owner, "Input0", PINDIR_INPUT), mixer_(owner) {}

HRESULT OverlayMixerInputPin::GetColorKey(COLORKEY* key) { return mixer_->ReadColorKey(key); }

HRESULT OverlayMixerInputPin::SetColorKey(COLORKEY* key) {
  if (!key) return E_POINTER;
  return mixer_->KeepColorKey(*key);
}

// ---- the filter -----------------------------------------------------------------------------------

OverlayMixer::OverlayMixer() : BaseFilter(CLSID_OverlayMixer) {
  AddPin(std::make_shared<OverlayMixerInputPin>(this));
  AddPin(std::make_shared<Pin>(this, "Output", PINDIR_OUTPUT));
}

bool OverlayMixer::OutputTypeFor(const AM_MEDIA_TYPE& input, AM_MEDIA_TYPE* output) {
  if (input.majortype != MEDIATYPE_Video) return false;
  const BITMAPINFOHEADER* header = input.BitmapHeader();
  if (!header || !ShowableSize(*header)) return false;
  if (input.subtype == KSDATAFORMAT_SUBTYPE_VPVideo) {
    // The port's stream is opaque to the rest of the graph; what leaves the
    // mixer is the picture its header describes, in the same format block.
    const GUID subtype = SubtypeOfHeader(*header);
    if (subtype.IsNull()) return false;
    if (output) {
      *output = input;
      output->subtype = subtype;
      output->bFixedSizeSamples = true;
      output->bTemporalCompression = false;
    }
    return true;
  }
  if (BitsPerPixel(input.subtype) == 0) return false;
  if (output) *output = input;
  return true;
}

HRESULT OverlayMixer::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  if (pin.Direction() == PINDIR_INPUT) return OutputTypeFor(mt, nullptr) ? S_OK : S_FALSE;
  const auto input = Input();
  if (!input->IsConnected()) return VFW_E_NOT_CONNECTED;
  AM_MEDIA_TYPE out;
  return OutputTypeFor(input->CurrentType(), &out) && out.Equals(mt) ? S_OK : S_FALSE;
}

std::vector<AM_MEDIA_TYPE> OverlayMixer::GetMediaTypes(const Pin& pin) const {
  const auto input = Input();
  if (pin.Direction() != PINDIR_OUTPUT || !input->IsConnected()) return {};
  AM_MEDIA_TYPE out;
  if (!OutputTypeFor(input->CurrentType(), &out)) return {};
  return {out};
}

HRESULT OverlayMixer::OnConnect(Pin& pin) {
  // A renderer connected after the key was set still gets it.
  if (&pin == Output().get()) PassColorKeyDown();
  return S_OK;
}

HRESULT OverlayMixer::OnReceive(Pin&, MediaSample& sample) {
  samples_.fetch_add(1);
  const auto out = Output();
  if (!out->IsConnected()) return S_OK;
  // The frames are the picture already: handed on as they are.
  const HRESULT hr = out->Deliver(sample);
  return hr == VFW_E_WRONG_STATE ? hr : S_OK;
}

HRESULT OverlayMixer::OnEndOfStream(Pin&) {
  const auto out = Output();
  if (out->IsConnected()) return out->DeliverEndOfStream();
  return S_OK;
}

HRESULT OverlayMixer::KeepColorKey(const COLORKEY& key) {
  if ((key.KeyType & (kKeyIndex | kKeyRgb)) == 0 || (key.KeyType & ~(kKeyIndex | kKeyRgb)) != 0) return E_INVALIDARG;
  {
    std::lock_guard lock(keyMutex_);
    key_ = key;
    hasKey_ = true;
  }
  PassColorKeyDown();
  return S_OK;
}

HRESULT OverlayMixer::ReadColorKey(COLORKEY* key) const {
  if (!key) return E_POINTER;
  std::lock_guard lock(keyMutex_);
  if (!hasKey_) return VFW_E_NO_COLOR_KEY_SET;
  *key = key_;
  return S_OK;
}

void OverlayMixer::PassColorKeyDown() {
  COLORKEY key;
  {
    std::lock_guard lock(keyMutex_);
    if (!hasKey_) return;
    key = key_;
  }
  // The renderer may sit behind a converter the connection put in: the
  // key goes to the first filter down the line that has an overlay.
  std::shared_ptr<Pin> next = Output()->ConnectedTo();
  for (int hops = 0; next && hops < kMostFiltersToRenderer; ++hops) {
    std::shared_ptr<IOverlay> overlay = mg::QueryInterface<IOverlay>(next);
    const std::shared_ptr<BaseFilter> filter = next->Owner();
    if (!overlay) overlay = mg::QueryInterface<IOverlay>(filter);
    if (overlay) {
      overlay->SetColorKey(&key);
      return;
    }
    std::shared_ptr<Pin> onward;
    if (filter)
      for (const auto& p : filter->Pins())
        if (p->Direction() == PINDIR_OUTPUT && p->IsConnected()) {
          onward = p->ConnectedTo();
          break;
        }
    next = onward;
  }
}

}  // namespace mg
