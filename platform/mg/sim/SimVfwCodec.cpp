/*
 * Copies 24-bit RGB frames from one input pin to one output pin, greying them when a
 * black-and-white flag is set, and lists that filter as a video compressor. The flag is the
 * codec's one setting, shared by the configuration page, the state block and the frame path. State
 * goes in and out either by GetState and SetState or by driver messages, and both routes end in
 * the same building and checking code. The input has to be connected before the output, whose type
 * is taken from it.
 */
#include "platform/mg/sim/SimVfwCodec.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/mg/Guids.h"
#include "platform/mg/MediaType.h"
#include "platform/mg/sim/SimVfw.h"

namespace mg::sim {

namespace {

// The state's fields, in this order from its start: a mark, the size the
// codec wrote it at, the colour mode, and a check over the three.
constexpr uint32_t kStateMark = MAKEFOURCC('S', 'V', 'C', 'S');
constexpr uint32_t kCheckSeed = 0x5EC0DEC5;
// Bytes, not a number of fields: four 32-bit words. It is also the smallest state the constructor
// allows, which keeps the fixed offsets 0, 4, 8 and 12 inside the block.
constexpr int kStateFields = 16;

uint32_t Check(uint32_t mark, uint32_t size, uint32_t mode) { return (mark ^ size ^ mode) + kCheckSeed; }

// Copies instead of casting the pointer, since a caller's block may lie at any alignment. Words
// are in the machine's own byte order.
uint32_t Word(const uint8_t* at) {
  uint32_t v = 0;
  std::memcpy(&v, at, sizeof v);
  return v;
}

void PutWord(uint8_t* at, uint32_t v) { std::memcpy(at, &v, sizeof v); }

bool IsPlainRgb24(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_RGB24 || mt.formattype != FORMAT_VideoInfo)
    return false;
  const BITMAPINFOHEADER* h = mt.BitmapHeader();
  // A negative height (rows stored top down) passes, zero does not; OnReceive relies on this when
  // it works out its row count.
  return h && h->biCompression == BI_RGB && h->biBitCount == 24 && h->biWidth > 0 && h->biHeight != 0;
}

}  // namespace

SimVfwCodec::SimVfwCodec(const VfwCodecOptions& options)
    : BaseFilter(CLSID_AVICo), stateSize_(std::max(options.stateSize, kStateFields)) {
  // The order matters: Input() and Output() are PinAt(0) and PinAt(1).
  AddPin(std::make_shared<Pin>(this, "Input", PINDIR_INPUT));
  AddPin(std::make_shared<Pin>(this, "Output", PINDIR_OUTPUT));
}

// ---- state -------------------------------------------------------------------------------------------

std::vector<uint8_t> SimVfwCodec::StateBytes() const {
  // Bytes past the four fields stay zero, and TakeState insists on that. With the default 24
  // bytes, the last 8 are zero.
  std::vector<uint8_t> bytes(static_cast<size_t>(stateSize_), 0);
  const uint32_t mode = BlackAndWhite() ? 1 : 0;
  const uint32_t size = static_cast<uint32_t>(stateSize_);
  PutWord(&bytes[0], kStateMark);
  PutWord(&bytes[4], size);
  PutWord(&bytes[8], mode);
  PutWord(&bytes[12], Check(kStateMark, size, mode));
  return bytes;
}

// Every test comes before the one write, so a refused block leaves the colour mode as it was. The
// exact size test comes first because the reads after it depend on it.
bool SimVfwCodec::TakeState(const uint8_t* bytes, int size) {
  if (!bytes || size != stateSize_) return false;
  const uint32_t mark = Word(bytes), written = Word(bytes + 4), mode = Word(bytes + 8);
  if (mark != kStateMark || written != static_cast<uint32_t>(size) || mode > 1) return false;
  if (Word(bytes + 12) != Check(mark, written, mode)) return false;
  if (std::any_of(bytes + kStateFields, bytes + size, [](uint8_t b) { return b != 0; })) return false;
  SetBlackAndWhite(mode == 1);
  return true;
}

HRESULT SimVfwCodec::GetState(void* pState, int* pcbState) {
  if (!pcbState) return E_POINTER;
  // A null buffer asks only for the size to allocate.
  if (!pState) {
    *pcbState = stateSize_;
    return S_OK;
  }
  // The count goes both ways: on entry the room in the buffer, on success the bytes written. When
  // the room is too small nothing is written.
  if (*pcbState < stateSize_) return E_INVALIDARG;
  const std::vector<uint8_t> bytes = StateBytes();
  std::memcpy(pState, bytes.data(), bytes.size());
  *pcbState = stateSize_;
  return S_OK;
}

HRESULT SimVfwCodec::SetState(const void* pState, int cbState) {
  // A null state is refused here, while ICM_SETSTATE with a zero address resets the codec.
  return TakeState(static_cast<const uint8_t*>(pState), cbState) ? S_OK : E_INVALIDARG;
}

HRESULT SimVfwCodec::SendDriverMessage(int uMsg, intptr_t dw1, intptr_t dw2) {
  if (static_cast<uint32_t>(uMsg) == ICM_GETSTATE) {
    // The size itself is the answer, not a status code: 24 for the default state. For this message
    // dw1 is the buffer's address and dw2 its room.
    if (dw1 == 0) return stateSize_;
    if (dw2 < stateSize_) return ICERR_BADSIZE;
    const std::vector<uint8_t> bytes = StateBytes();
    std::memcpy(reinterpret_cast<void*>(dw1), bytes.data(), bytes.size());
    return ICERR_OK;
  }
  if (static_cast<uint32_t>(uMsg) == ICM_SETSTATE) {
    if (dw1 == 0) {
      // No state: the codec goes back to its defaults.
      SetBlackAndWhite(false);
      return ICERR_OK;
    }
    // The range is tested before dw2 is narrowed to int, so a large 64-bit value cannot wrap into
    // a valid size. Smaller sizes pass here and fail in TakeState. The answer is the number of
    // bytes taken, so 0 means refused even though S_OK has the same value.
    if (dw2 < 0 || dw2 > stateSize_) return 0;
    return TakeState(reinterpret_cast<const uint8_t*>(dw1), static_cast<int>(dw2)) ? stateSize_ : 0;
  }
  return ICERR_UNSUPPORTED;
}

// ---- dialogs -----------------------------------------------------------------------------------------

HRESULT SimVfwCodec::ShowDialog(int iDialog, win::HWND hwnd) {
  // The two queries answer without showing anything.
  if (iDialog == VfwCompressDialog_QueryConfig) return S_OK;
  if (iDialog == VfwCompressDialog_QueryAbout || iDialog == VfwCompressDialog_About) return S_FALSE;
  if (iDialog != VfwCompressDialog_Config) return E_INVALIDARG;
  // The page's functions hold the codec weakly, so an open page does not keep it alive. Once it is
  // gone, reading gives 0 and setting does nothing.
  std::weak_ptr<SimVfwCodec> weak = std::static_pointer_cast<SimVfwCodec>(shared_from_this());
  PropertyPage page;
  page.title = "Sim VfW Codec Configuration";
  PropertyDescriptor mode;
  mode.name = "Compress to";
  mode.kind = PropertyDescriptor::Kind::Choice;
  mode.choices = {"Colour", "Black and White"};
  mode.get = [weak] {
    auto c = weak.lock();
    return c && c->BlackAndWhite() ? 1 : 0;
  };
  mode.set = [weak](int v) {
    if (auto c = weak.lock(); c && (v == 0 || v == 1)) c->SetBlackAndWhite(v == 1);
  };
  page.properties.push_back(std::move(mode));
  const HRESULT hr = ShowDriverPage(hwnd, std::move(page));
  // Counts an exact S_OK only; S_FALSE is a success code too, but does not count.
  if (hr == S_OK) ++dialogsShown_;
  return hr;
}

// ---- frames ------------------------------------------------------------------------------------------

HRESULT SimVfwCodec::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  if (!IsPlainRgb24(mt)) return S_FALSE;
  if (pin.Direction() == PINDIR_INPUT) return S_OK;
  const std::shared_ptr<Pin> in = Input();
  if (!in->IsConnected()) return S_FALSE;
  const BITMAPINFOHEADER* a = in->CurrentType().BitmapHeader();
  const BITMAPINFOHEADER* b = mt.BitmapHeader();
  // Heights are compared with their sign, so 320x240 does not match 320x-240: OnReceive copies
  // rows in their stored order and never flips them.
  return a && a->biWidth == b->biWidth && a->biHeight == b->biHeight ? S_OK : S_FALSE;
}

std::vector<AM_MEDIA_TYPE> SimVfwCodec::GetMediaTypes(const Pin& pin) const {
  const std::shared_ptr<Pin> in = Input();
  if (pin.Direction() != PINDIR_OUTPUT || !in->IsConnected()) return {};
  return {in->CurrentType()};
}

HRESULT SimVfwCodec::OnReceive(Pin&, MediaSample& sample) {
  const std::shared_ptr<Pin> out = Output();
  if (!out->IsConnected()) return VFW_E_NOT_CONNECTED;
  const BITMAPINFOHEADER* h = Input()->CurrentType().BitmapHeader();
  if (!h) return VFW_E_TYPE_NOT_ACCEPTED;
  const int width = h->biWidth, rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  // Bitmap rows are padded to four bytes: a width of 322 gives 966 bytes, rounded up to 968.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const size_t frame = stride * static_cast<size_t>(rows);
  std::shared_ptr<MediaSample> target;
  HRESULT hr = out->Allocator().GetBuffer(target);
  if (FAILED(hr)) return hr;
  // Both buffers must hold a whole frame before the copy below touches either.
  if (static_cast<size_t>(sample.GetActualDataLength()) < frame || static_cast<size_t>(target->GetSize()) < frame)
    return VFW_E_BUFFER_OVERFLOW;
  uint8_t* dst = target->GetPointer();
  std::memcpy(dst, sample.GetPointer(), frame);
  if (BlackAndWhite()) {
    // The copy is greyed in place, leaving the input sample and the row padding alone. The weights
    // add up to 256, so white stays 255: (256 * 255 + 128) >> 8. The 128 rounds to nearest.
    for (int y = 0; y < rows; ++y) {
      uint8_t* p = dst + stride * static_cast<size_t>(y);
      for (int x = 0; x < width; ++x, p += 3) {
        // BT.601 luma of the blue, green, red triple.
        const uint8_t grey = static_cast<uint8_t>((29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8);
        p[0] = p[1] = p[2] = grey;
      }
    }
  }
  target->CopyPropertiesFrom(sample);
  // Set after the properties are copied, so the cleared type and the frame length stand whatever
  // the copy brought over.
  target->SetMediaType(nullptr);
  target->SetActualDataLength(static_cast<LONG>(frame));
  return out->Deliver(*target);
}

HRESULT SimVfwCodec::OnEndOfStream(Pin&) {
  const std::shared_ptr<Pin> out = Output();
  return out->IsConnected() ? out->DeliverEndOfStream() : S_OK;
}

// ---- the list ----------------------------------------------------------------------------------------

SimVfwCodecProvider::SimVfwCodecProvider(std::string friendlyName, VfwCodecOptions options)
    : friendlyName_(std::move(friendlyName)), options_(std::move(options)) {}

std::vector<std::shared_ptr<Moniker>> SimVfwCodecProvider::Enumerate(const GUID& category) {
  if (category != CLSID_VideoCompressorCategory) return {};
  const VfwCodecOptions options = options_;
  std::string code = options.handler;
  // Pads a short code with spaces and cuts a long one, so the four characters read below exist:
  // "AB" becomes "AB" and two spaces. Only the device name is lowered; FccHandler keeps the case.
  code.resize(4, ' ');
  std::string lower = code;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Codecs are named by their handler code in the compressor category.
  // A moniker may outlive the provider in a device list: what it records
  // lives as long as either.
  const std::shared_ptr<Made> made = made_;
  auto m = std::make_shared<Moniker>("@device:cm:" + category.ToString() + "\\" + lower, [made, options] {
    auto codec = std::make_shared<SimVfwCodec>(options);
    // Binding and LastMade may run on different threads. Each bind replaces the codec remembered
    // before.
    std::lock_guard lock(made->mutex);
    made->last = codec;
    return std::static_pointer_cast<BaseFilter>(codec);
  });
  m->Properties().Write("FriendlyName", friendlyName_);
  m->Properties().Write("CLSID", CLSID_AVICo.ToString());
  m->Properties().Write("FccHandler", static_cast<int32_t>(MAKEFOURCC(code[0], code[1], code[2], code[3])));
  return {m};
}

// Null until the first bind.
std::shared_ptr<SimVfwCodec> SimVfwCodecProvider::LastMade() const {
  std::lock_guard lock(made_->mutex);
  return made_->last;
}

}  // namespace mg::sim
