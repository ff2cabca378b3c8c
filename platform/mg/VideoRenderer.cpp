/*
 * Receives RGB video frames on one input pin, keeps the newest and answers for it and for the
 * window it belongs to. OnConnect takes over the picture's format; OnReceive then fills a free one
 * of three slots and publishes it through last_, where LastFrame, GetCurrentImage and LendFrame
 * find it. A painter borrows the bytes with LendFrame and gives them back with ReturnFrame.
 * Window, rectangle and colour key settings are recorded in window_. dataMutex_ guards the format,
 * the slot indexes and window_, while the step and frame counters are atomic.
 */
#include <algorithm>
#include <cstring>

#include "platform/mg/SystemFilters.h"

namespace mg {

namespace {
bool IsRgbSubtype(const GUID& s) {
  return s == MEDIASUBTYPE_RGB32 || s == MEDIASUBTYPE_RGB24 || s == MEDIASUBTYPE_RGB565 || s == MEDIASUBTYPE_RGB555 ||
         s == MEDIASUBTYPE_ARGB32;
}
}  // namespace

VideoRenderer::VideoRenderer(const CLSID& clsid) : BaseFilter(clsid) {
  AddPin(std::make_shared<Pin>(this, "Input", PINDIR_INPUT));
}

HRESULT VideoRenderer::CheckMediaType(const Pin&, const AM_MEDIA_TYPE& mt) const {
  // S_FALSE is a success code, so a caller has to compare with S_OK to learn that the type was
  // accepted. A type without a bitmap header is refused because sizes and images are worked out
  // from that header.
  if (mt.majortype != MEDIATYPE_Video || !IsRgbSubtype(mt.subtype)) return S_FALSE;
  return mt.BitmapHeader() ? S_OK : S_FALSE;
}

std::vector<AM_MEDIA_TYPE> VideoRenderer::GetMediaTypes(const Pin&) const { return {}; }

HRESULT VideoRenderer::OnConnect(Pin& pin) {
  const AM_MEDIA_TYPE& mt = pin.CurrentType();
  std::lock_guard lock(dataMutex_);
  // A video type's header says BI_RGB for 5-6-5 frames too (the subtype
  // tells them apart), while a DIB of 16 bits without masks is 5-5-5.
  bitFields_ = mt.subtype == MEDIASUBTYPE_RGB565;
  if (const BITMAPINFOHEADER* bih = mt.BitmapHeader()) {
    header_ = *bih;
    // A negative biHeight marks a top-down picture; the rectangles need the plain height, so -240
    // becomes 240.
    const LONG h = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    window_.source = win::RECT{0, 0, bih->biWidth, h};
    window_.destination = window_.source;
    // A window that already has a width keeps its place across a new connection; width 0 counts as
    // not placed yet.
    if (window_.position.Width() == 0) window_.position = win::RECT{0, 0, bih->biWidth, h};
  }
  if (auto* vih = mt.FormatAs<VIDEOINFOHEADER>(); vih && mt.formattype == FORMAT_VideoInfo)
    avgTimePerFrame_ = vih->AvgTimePerFrame;
  return S_OK;
}

HRESULT VideoRenderer::OnReceive(Pin&, MediaSample& sample) {
  const FILTER_STATE state = State();
  if (state == State_Stopped) return S_OK;
  // Paused, a frame comes only when the source is positioned (the player's
  // seeks and steps): it is the picture the paused window shows, whatever
  // an earlier frame step left behind.
  const bool paused = state == State_Paused;
  // While stepping, frames past the step are held back as in a pause.
  bool stepDone = false;
  // stepLeft_ carries the step state: 0 is normal running, above 0 is the number of frames still
  // to show, and below 0 means the step is over and running frames are counted but not kept.
  if (!paused && stepLeft_.load() < 0) {
    notDrawn_.fetch_add(1);
    return S_OK;
  }
  // The frame that takes the counter from 1 to 0 ends the step. After BeginStep(2) the first frame
  // turns 2 into 1 and the second 1 into 0, so stepDone is set on the second. Paused frames leave
  // the counter alone.
  if (!paused && stepLeft_.load() > 0) stepDone = stepLeft_.fetch_sub(1) == 1;
  {
    // Held until the frame is published, so that a second caller cannot pick the same slot while
    // this one fills it. It is taken before dataMutex_, and code needing both must keep that
    // order.
    std::lock_guard receiving(receiveMutex_);
    int free = 0;
    const size_t length = static_cast<size_t>(std::max<LONG>(sample.GetActualDataLength(), 0));
    {
      // last_ and lent_ occupy at most two of the three slots, so the search stops at index 2 at
      // the latest, for example with last_ 1 and lent_ 0.
      std::lock_guard lock(dataMutex_);
      while (free == last_ || free == lent_) ++free;
      // The slot's shared bytes change only under the lock: a paint
      // returning its frame lets go of those of the other slots.
      frames_[free].shared.reset();
      frames_[free].sharedSize = 0;
    }
    Frame& f = frames_[free];
    std::shared_ptr<uint8_t> shared = sample.SharedBuffer();
    if (shared) {
      // Kept, not copied; a buffer of this slot's own is given back
      // rather than kept beside it.
      std::vector<uint8_t>().swap(f.own);
    } else {
      // The copy runs without dataMutex_, so readers are not held up by it. They read the bytes of
      // the last_ and lent_ slots, and this slot is neither.
      f.own.assign(sample.GetPointer(), sample.GetPointer() + length);
    }
    // Attaching the buffer and moving last_ happen under one lock. Were the buffer attached
    // earlier, a ReturnFrame in between would see a slot neither newest nor lent and drop its
    // bytes.
    std::lock_guard lock(dataMutex_);
    if (shared) {
      f.shared = std::move(shared);
      f.sharedSize = length;
    }
    last_ = free;
    // -1 stands for a frame that came without a time stamp.
    lastStart_ = sample.HasTime() ? sample.StartTime() : -1;
    DropUnusedSharedFrames();
  }
  drawn_.fetch_add(1);
  if (stepDone) {
    // Further frames are held back only once this one is in place. The event goes out with neither
    // mutex held, so a handler asking for the picture does not wait on this thread.
    stepLeft_.store(-1);
    NotifyEvent(EC_STEP_COMPLETE, 0, 0);
  }
  return S_OK;
}

// A count of 0 means normal running, the same state CancelStep sets.
void VideoRenderer::BeginStep(DWORD frames) { stepLeft_.store(static_cast<int64_t>(frames)); }
void VideoRenderer::CancelStep() { stepLeft_.store(0); }

// Hands out a copy, which later frames cannot change. start is written even when no frame has come
// yet and the result is empty.
std::vector<uint8_t> VideoRenderer::LastFrame(REFERENCE_TIME* start) const {
  std::lock_guard lock(dataMutex_);
  if (start) *start = lastStart_;
  if (last_ < 0) return {};
  const Frame& f = frames_[last_];
  return std::vector<uint8_t>(f.Data(), f.Data() + f.Size());
}

// Call with dataMutex_ held. Only shared buffers are let go; a slot's own bytes stay for the next
// copy.
void VideoRenderer::DropUnusedSharedFrames() {
  for (int i = 0; i < 3; ++i)
    if (i != last_ && i != lent_ && frames_[i].shared) {
      frames_[i].shared.reset();
      frames_[i].sharedSize = 0;
    }
}

namespace {
constexpr uint32_t kMasks565[3] = {0xF800, 0x07E0, 0x001F};
}  // namespace

// Lends the newest frame without copying it. The pointer holds until ReturnFrame, since OnReceive
// passes over the lent slot. lent_ names a single slot, so one loan must end before the next
// begins. masks is written only for 5-6-5 frames; nullptr means there was nothing to lend and no
// loan was made.
const uint8_t* VideoRenderer::LendFrame(BITMAPINFOHEADER* header, uint32_t masks[3]) {
  std::lock_guard lock(dataMutex_);
  if (last_ < 0 || frames_[last_].Size() == 0) return nullptr;
  lent_ = last_;
  *header = header_;
  header->biSizeImage = static_cast<uint32_t>(frames_[lent_].Size());
  if (bitFields_) {
    header->biCompression = BI_BITFIELDS;
    std::memcpy(masks, kMasks565, sizeof kMasks565);
  }
  return frames_[lent_].Data();
}

// If a newer frame arrived during the loan, the returned slot is no longer last_ and its shared
// buffer is released here.
void VideoRenderer::ReturnFrame() {
  std::lock_guard lock(dataMutex_);
  lent_ = -1;
  DropUnusedSharedFrames();
}

// Defines the setter and getter of one LONG field of window_. The setter stores the value as
// given, and the getter tests its pointer before locking.
#define VR_PUT(name, field)                    \
  HRESULT VideoRenderer::put_##name(LONG v) {  \
    std::lock_guard lock(dataMutex_);          \
    window_.field = v;                         \
    return S_OK;                               \
  }                                            \
  HRESULT VideoRenderer::get_##name(LONG* v) { \
    if (!v) return E_POINTER;                  \
    std::lock_guard lock(dataMutex_);          \
    *v = window_.field;                        \
    return S_OK;                               \
  }
VR_PUT(WindowStyle, style)
VR_PUT(WindowStyleEx, styleEx)
VR_PUT(AutoShow, autoShow)
VR_PUT(WindowState, state)
VR_PUT(Visible, visible)
VR_PUT(BorderColor, borderColor)
VR_PUT(FullScreenMode, fullScreen)
#undef VR_PUT

HRESULT VideoRenderer::put_Caption(const std::string& caption) {
  std::lock_guard lock(dataMutex_);
  window_.caption = caption;
  return S_OK;
}
HRESULT VideoRenderer::get_Caption(std::string* caption) {
  if (!caption) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *caption = window_.caption;
  return S_OK;
}

HRESULT VideoRenderer::put_Left(LONG v) {
  std::lock_guard lock(dataMutex_);
  // Moving keeps the size: with edges 10 and 330, put_Left(50) gives 50 and 370. The width must be
  // read before left changes, as it depends on both edges.
  const LONG w = window_.position.Width();
  window_.position.left = v;
  window_.position.right = v + w;
  return S_OK;
}
HRESULT VideoRenderer::get_Left(LONG* v) {
  if (!v) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *v = window_.position.left;
  return S_OK;
}
HRESULT VideoRenderer::put_Top(LONG v) {
  std::lock_guard lock(dataMutex_);
  const LONG h = window_.position.Height();
  window_.position.top = v;
  window_.position.bottom = v + h;
  return S_OK;
}
HRESULT VideoRenderer::get_Top(LONG* v) {
  if (!v) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *v = window_.position.top;
  return S_OK;
}
HRESULT VideoRenderer::put_Width(LONG v) {
  if (v < 0) return E_INVALIDARG;
  std::lock_guard lock(dataMutex_);
  // Resizing moves the right edge and leaves the left one. A width of 0 is accepted, and the next
  // OnConnect then places the window anew at the video's size.
  window_.position.right = window_.position.left + v;
  return S_OK;
}
HRESULT VideoRenderer::get_Width(LONG* v) {
  if (!v) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *v = window_.position.Width();
  return S_OK;
}
HRESULT VideoRenderer::put_Height(LONG v) {
  if (v < 0) return E_INVALIDARG;
  std::lock_guard lock(dataMutex_);
  window_.position.bottom = window_.position.top + v;
  return S_OK;
}
HRESULT VideoRenderer::get_Height(LONG* v) {
  if (!v) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *v = window_.position.Height();
  return S_OK;
}
HRESULT VideoRenderer::put_Owner(win::HWND owner) {
  std::lock_guard lock(dataMutex_);
  window_.owner = owner;
  return S_OK;
}
HRESULT VideoRenderer::get_Owner(win::HWND* owner) {
  if (!owner) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *owner = window_.owner;
  return S_OK;
}
HRESULT VideoRenderer::put_MessageDrain(win::HWND drain) {
  std::lock_guard lock(dataMutex_);
  window_.drain = drain;
  return S_OK;
}
HRESULT VideoRenderer::get_MessageDrain(win::HWND* drain) {
  if (!drain) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *drain = window_.drain;
  return S_OK;
}
HRESULT VideoRenderer::SetWindowForeground(LONG) { return S_OK; }
HRESULT VideoRenderer::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
  if (width < 0 || height < 0) return E_INVALIDARG;
  std::lock_guard lock(dataMutex_);
  window_.position = win::RECT{left, top, left + width, top + height};
  return S_OK;
}
HRESULT VideoRenderer::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *left = window_.position.left;
  *top = window_.position.top;
  *width = window_.position.Width();
  *height = window_.position.Height();
  return S_OK;
}
HRESULT VideoRenderer::HideCursor(LONG hide) {
  std::lock_guard lock(dataMutex_);
  // Any nonzero argument is stored as OATRUE, so IsCursorHidden does not echo the caller's number.
  window_.cursorHidden = hide ? OATRUE : OAFALSE;
  return S_OK;
}
HRESULT VideoRenderer::IsCursorHidden(LONG* hidden) {
  if (!hidden) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *hidden = window_.cursorHidden;
  return S_OK;
}

HRESULT VideoRenderer::get_AvgTimePerFrame(REFERENCE_TIME* t) {
  if (!t) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *t = avgTimePerFrame_;
  return S_OK;
}
HRESULT VideoRenderer::get_VideoWidth(LONG* w) {
  if (!w) return E_POINTER;
  // header_ gets its size in OnConnect and cannot tell whether the pin is connected now, so the
  // pin is asked first.
  if (!Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  std::lock_guard lock(dataMutex_);
  *w = header_.biWidth;
  return S_OK;
}
HRESULT VideoRenderer::get_VideoHeight(LONG* h) {
  if (!h) return E_POINTER;
  if (!Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  std::lock_guard lock(dataMutex_);
  *h = header_.biHeight < 0 ? -header_.biHeight : header_.biHeight;
  return S_OK;
}
HRESULT VideoRenderer::GetVideoSize(LONG* width, LONG* height) {
  HRESULT hr = get_VideoWidth(width);
  return SUCCEEDED(hr) ? get_VideoHeight(height) : hr;
}

namespace {
// Unlike SetWindowPosition, this refuses a zero size as well as a negative one, and r then keeps
// its old value. Neither helper locks; their callers hold dataMutex_.
HRESULT PutRect(win::RECT& r, LONG left, LONG top, LONG width, LONG height) {
  if (width <= 0 || height <= 0) return E_INVALIDARG;
  r = win::RECT{left, top, left + width, top + height};
  return S_OK;
}
HRESULT GetRect(const win::RECT& r, LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  *left = r.left;
  *top = r.top;
  *width = r.Width();
  *height = r.Height();
  return S_OK;
}
}  // namespace

HRESULT VideoRenderer::SetSourcePosition(LONG left, LONG top, LONG width, LONG height) {
  std::lock_guard lock(dataMutex_);
  // Checked under the lock because a new connection replaces header_. For a picture 320 wide, left
  // 100 with width 220 just fits and width 221 is refused.
  if (left < 0 || top < 0 || left + width > header_.biWidth) return E_INVALIDARG;
  return PutRect(window_.source, left, top, width, height);
}
HRESULT VideoRenderer::GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  std::lock_guard lock(dataMutex_);
  return GetRect(window_.source, left, top, width, height);
}
HRESULT VideoRenderer::SetDefaultSourcePosition() {
  std::lock_guard lock(dataMutex_);
  window_.source = win::RECT{0, 0, header_.biWidth, header_.biHeight < 0 ? -header_.biHeight : header_.biHeight};
  return S_OK;
}
HRESULT VideoRenderer::SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) {
  std::lock_guard lock(dataMutex_);
  return PutRect(window_.destination, left, top, width, height);
}
HRESULT VideoRenderer::GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  std::lock_guard lock(dataMutex_);
  return GetRect(window_.destination, left, top, width, height);
}
HRESULT VideoRenderer::SetDefaultDestinationPosition() {
  std::lock_guard lock(dataMutex_);
  // The default covers the whole window whatever the video's size, and starts at 0,0 rather than
  // at the window's own corner.
  window_.destination = win::RECT{0, 0, window_.position.Width(), window_.position.Height()};
  return S_OK;
}

HRESULT VideoRenderer::GetCurrentImage(LONG* size, uint8_t* dib) {
  if (!size) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  if (last_ < 0 || frames_[last_].Size() == 0) return E_UNEXPECTED;
  const Frame& frame = frames_[last_];
  // 5-6-5 frames carry their masks after the header, as a packed DIB of
  // BI_BITFIELDS does: whoever draws it reads the pixels as they are.
  const size_t masks = bitFields_ ? sizeof kMasks565 : 0;
  // A 320x240 frame in 5-6-5 needs 40 + 12 + 153,600 = 153,652 bytes.
  const LONG need = static_cast<LONG>(sizeof(BITMAPINFOHEADER) + masks + frame.Size());
  // A null dib only asks for the size. The caller comes back with a buffer and its length in size,
  // which is tested again because another frame may have arrived.
  if (!dib) {
    *size = need;
    return S_OK;
  }
  if (*size < need) return E_OUTOFMEMORY;
  BITMAPINFOHEADER bih = header_;
  bih.biSizeImage = static_cast<uint32_t>(frame.Size());
  if (bitFields_) bih.biCompression = BI_BITFIELDS;
  std::memcpy(dib, &bih, sizeof bih);
  // For other formats masks is 0, so nothing is copied here and the pixels follow the header
  // directly.
  std::memcpy(dib + sizeof bih, kMasks565, masks);
  std::memcpy(dib + sizeof bih + masks, frame.Data(), frame.Size());
  *size = need;
  return S_OK;
}

HRESULT VideoRenderer::get_FramesDroppedInRenderer(int* n) {
  if (!n) return E_POINTER;
  *n = static_cast<int>(notDrawn_.load());
  return S_OK;
}
HRESULT VideoRenderer::get_FramesDrawn(int* n) {
  if (!n) return E_POINTER;
  *n = static_cast<int>(drawn_.load());
  return S_OK;
}
// The rate is in frames per 100 seconds: 400,000 units per frame give 100 * 10,000,000 / 400,000 =
// 2500, which is 25 fps. An unknown frame time gives 0 instead of a division by zero.
HRESULT VideoRenderer::get_AvgFrameRate(int* rate) {
  if (!rate) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *rate = avgTimePerFrame_ > 0 ? static_cast<int>(100 * UNITS / avgTimePerFrame_) : 0;
  return S_OK;
}
// No timing is measured here, so jitter and both sync offsets are reported as 0.
HRESULT VideoRenderer::get_Jitter(int* v) {
  if (!v) return E_POINTER;
  *v = 0;
  return S_OK;
}
HRESULT VideoRenderer::get_AvgSyncOffset(int* v) { return get_Jitter(v); }
HRESULT VideoRenderer::get_DevSyncOffset(int* v) { return get_Jitter(v); }

HRESULT VideoRenderer::SetSwitches(DWORD switches) {
  std::lock_guard lock(dataMutex_);
  window_.switches = switches;
  return S_OK;
}
HRESULT VideoRenderer::GetSwitches(DWORD* switches) {
  if (!switches) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  *switches = window_.switches;
  return S_OK;
}
HRESULT VideoRenderer::GetColorKey(COLORKEY* key) {
  if (!key) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  // A key is reported only after SetColorKey has stored one; the flag is needed because the key's
  // value alone would not show that.
  if (!window_.hasKey) return VFW_E_NO_COLOR_KEY_SET;
  *key = window_.key;
  return S_OK;
}
HRESULT VideoRenderer::SetColorKey(COLORKEY* key) {
  if (!key) return E_POINTER;
  std::lock_guard lock(dataMutex_);
  window_.key = *key;
  window_.hasKey = true;
  return S_OK;
}

}  // namespace mg
