// The component's grabber filter. One class serves the modes the engine
// uses: the main RGB grabber, which copies each frame into a DIB section
// the engine (and the application) may draw on before the frame goes on;
// the sample grabber; the pass-through stage; and the frame notifier.
// The pause grabbers: lock-and-shift, and the clear grabber in front of a
// compressor. The DV data grabber reads the recording date from each DV
// frame it passes on.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/VcDvPacks.h"
#include "capture/VcGrabbers.h"
#include "capture/VcPictureAdjust.h"
#include "platform/mg/Guids.h"
#include "platform/win/Dc.h"
#include "platform/win/GdiObject.h"
#include "platform/win/PenBrush.h"

namespace capture {

const mg::CLSID CLSID_VcFrameGrabber =
    mg::MakeGuid(0x5C2E61B4, 0x7A0D, 0x4F5E, 0x9B, 0x33, 0x1D, 0x42, 0x7E, 0x0A, 0x6C, 0x18);

String GrabberModeName(int32_t Mode) {
  switch (Mode) {
    case gm_Sample: return "GRB_Sample";
    case gm_Dummy: return "GRB_Dummy";
    case gm_Notify: return "GRB_Notify";
    case gm_Lock: return "GRB_Lock";
    case gm_LockAndShift: return "GRB_LockAndShift";
    case gm_DvData: return "GRB_DvData";
    case gm_Clear: return "GRB_Clear";
    case gm_RGB: return "GRB_RGB";
    default: return {};
  }
}

namespace {

// The RGB subtypes the main grabber takes for each pixel format, best
// first; the intelligent connection puts a converter in front when the
// stream has none of them.
std::vector<mg::GUID> AcceptedSubtypes(int32_t Format) {
  switch (Format) {
    case fgf_RGB32: return {mg::MEDIASUBTYPE_RGB32};
    case fgf_RGB24: return {mg::MEDIASUBTYPE_RGB24};
    case fgf_RGB565: return {mg::MEDIASUBTYPE_RGB565};
    case fgf_RGB555: return {mg::MEDIASUBTYPE_RGB555};
    case fgf_RGB8: return {mg::MEDIASUBTYPE_RGB8};
    default: return {mg::MEDIASUBTYPE_RGB32, mg::MEDIASUBTYPE_RGB24};
  }
}

class TVcGrabberFilter : public mg::BaseFilter, public IVcGrabberControl {
public:
  TVcGrabberFilter() : BaseFilter(CLSID_VcFrameGrabber) {
    AddPin(std::make_shared<mg::Pin>(this, "Input", mg::PINDIR_INPUT));
    AddPin(std::make_shared<mg::Pin>(this, "Output", mg::PINDIR_OUTPUT));
  }
  ~TVcGrabberFilter() override { FreeDib(); }

  bool WithLastFrame(const std::function<void(const TGrabbedFrame&)>& use) override {
    std::shared_ptr<TDib> dib;
    TGrabbedFrame frame;
    {
      std::lock_guard lock(dibLock_);
      dib = lastDib_;
      frame = lastFrame_;
    }
    // Held here, the picture counts as lent: the next frame goes into
    // another one.
    if (!dib) return false;
    frame.Dib = dib->dib;
    frame.Dc = dib->dc;
    frame.Section = &dib->section;
    frame.Bits = dib->bits;
    use(frame);
    return true;
  }

  TGrabberBlock* Init(int32_t Mode) override {
    switch (Mode) {
      case gm_Sample:
      case gm_Dummy:
      case gm_Notify:
      case gm_RGB:
      case gm_LockAndShift:
      case gm_Clear:
      case gm_DvData: block_.Mode = Mode; return &block_;
      default: return nullptr;
    }
  }

  mg::HRESULT CheckMediaType(const mg::Pin& pin, const mg::AM_MEDIA_TYPE& mt) const override {
    if (pin.Direction() == mg::PINDIR_OUTPUT) {
      auto in = PinAt(0);
      if (!in->IsConnected()) return mg::VFW_E_NOT_CONNECTED;
      return in->CurrentType().Equals(mt) ? mg::S_OK : mg::S_FALSE;
    }
    if (block_.Mode != gm_RGB) return mg::S_OK;
    const mg::BITMAPINFOHEADER* bih = mt.BitmapHeader();
    if (mt.majortype != mg::MEDIATYPE_Video || !bih || bih->biWidth <= 0 || bih->biHeight == 0) return mg::S_FALSE;
    for (const mg::GUID& s : AcceptedSubtypes(block_.PixelFormat.load()))
      if (mt.subtype == s) return mg::S_OK;
    return mg::S_FALSE;
  }

  std::vector<mg::AM_MEDIA_TYPE> GetMediaTypes(const mg::Pin& pin) const override {
    auto in = PinAt(0);
    if (pin.Direction() == mg::PINDIR_OUTPUT && in->IsConnected()) return {in->CurrentType()};
    return {};
  }

  mg::HRESULT OnConnect(mg::Pin& pin) override {
    if (pin.Direction() == mg::PINDIR_INPUT) FreeDib();
    return mg::S_OK;
  }
  // The stream's end goes on to what follows: kept here, the renderer
  // behind never finished, a clip's graph never completed and the player
  // never heard of its end.
  mg::HRESULT OnEndOfStream(mg::Pin&) override {
    auto out = PinAt(1);
    return out->IsConnected() ? out->DeliverEndOfStream() : mg::S_OK;
  }
  void OnDisconnect(mg::Pin& pin) override {
    if (pin.Direction() == mg::PINDIR_INPUT) FreeDib();
  }

  mg::HRESULT OnReceive(mg::Pin& pin, mg::MediaSample& sample) override {
    if (block_.Mode == gm_LockAndShift) return LockAndShift(sample);
    if (block_.Mode == gm_Clear) {
      if (block_.ResumeMark.exchange(false)) sample.SetDiscontinuity(true);
      return Pass(sample);
    }
    if (block_.Mode == gm_DvData) {
      // The date goes with every frame, also while no stream is on: the
      // player's frames carry it from the first one.
      if (block_.DVDateCallback) {
        TDVDateRecord date;
        ReadDVRecordingDate(sample.GetPointer(),
                            static_cast<size_t>(std::max<mg::LONG>(sample.GetActualDataLength(), 0)), date);
        block_.DVDateCallback(block_, date);
      }
      return Pass(sample);
    }
    if (!block_.Streams[0] && !block_.Streams[1] && !block_.Streams[2]) return Pass(sample);
    switch (block_.Mode) {
      case gm_Sample:
        if (block_.SampleCallback) {
          const bool video = pin.CurrentType().majortype == mg::MEDIATYPE_Video;
          block_.SampleCallback(block_, video, sample, pin.CurrentType(), sample.StartTime(), sample.StopTime());
        }
        return Pass(sample);
      case gm_Notify:
        if (block_.FrameNotifyCallback) block_.FrameNotifyCallback(block_, sample, sample.StartTime());
        return Pass(sample);
      case gm_RGB: return GrabFrame(sample);
      default: return Pass(sample);
    }
  }

private:
  mg::HRESULT Pass(mg::MediaSample& sample) {
    auto out = PinAt(1);
    if (!out->IsConnected()) return mg::S_OK;
    return out->Deliver(sample);
  }

  // Paused: the sample is dropped. Otherwise its times move back by the
  // time spent paused, so the file shows no gap.
  mg::HRESULT LockAndShift(mg::MediaSample& sample) {
    mg::REFERENCE_TIME start = 0, stop = 0;
    const bool timed = sample.GetTime(&start, &stop) >= 0;
    if (timed) block_.LatestTime = start;
    if (block_.Paused) return mg::S_OK;
    if (block_.AwaitSyncPoint) {
      // A compressed frame that leans on one dropped in the pause would
      // show as a smeared picture: such frames are left out too.
      if (sample.IsSyncPoint() != mg::S_OK) return mg::S_OK;
      block_.AwaitSyncPoint = false;
    }
    const int64_t shift = block_.Shift;
    if (!timed || shift == 0) return Pass(sample);
    // The sample may go to other branches too: the shifted times go on a
    // copy of it.
    auto out = PinAt(1);
    if (!out->IsConnected()) return mg::S_OK;
    std::shared_ptr<mg::MediaSample> target;
    const mg::HRESULT hr = out->Allocator().GetBuffer(target);
    if (mg::FAILED(hr)) return hr;
    // The pool's buffers are sized from the media type, which for sound
    // is one block: a sound buffer holds many, and cut to the pool's size
    // most of the sound after a pause was lost.
    const size_t length = static_cast<size_t>(std::max<mg::LONG>(sample.GetActualDataLength(), 0));
    if (static_cast<size_t>(target->GetSize()) < length) target->Resize(length);
    std::memcpy(target->GetPointer(), sample.GetPointer(), length);
    target->CopyPropertiesFrom(sample);
    target->SetActualDataLength(static_cast<mg::LONG>(length));
    start -= shift;
    stop -= shift;
    target->SetTime(&start, &stop);
    return out->Deliver(*target);
  }

  // A DIB section the frames are copied into and drawn on. Its pixels go
  // on to the next filter as they are, shared rather than copied: the
  // display keeps the picture it shows, and a still photo of tens of
  // megapixels would otherwise be held once more by every filter behind.
  struct TDib {
    win::HDC dc = nullptr;
    win::HBITMAP dib = nullptr;
    uint8_t* bits = nullptr;
    size_t size = 0;
    win::DIBSECTION section{};
    ~TDib() {
      if (dc) win::DeleteDC(dc);
      if (dib) win::DeleteObject(dib);
    }
  };
  // Pictures larger than this (a 4K frame) are not kept for a later frame
  // once nobody shows them: video flips between two, while a still photo,
  // sent again only when sought, would hold a spare as large as itself.
  static constexpr size_t kLargestSpare = size_t{3840} * 2160 * 4;

  // A picture nobody else holds, for the next frame: the one shown and
  // one lent for a snapshot are not written over.
  std::shared_ptr<TDib> FreeDibForFrame() {
    std::lock_guard lock(dibLock_);
    for (const auto& d : dibs_)
      if (d != lastDib_ && d.use_count() == 1) return d;
    TDibInfo info;
    if (!DibInfoOfType(PinAt(0)->CurrentType(), info)) return nullptr;
    auto d = std::make_shared<TDib>();
    d->dc = win::CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    d->dib = win::CreateDIBSection(d->dc, reinterpret_cast<const win::BITMAPINFO*>(&info), win::DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
    if (!d->dib || !bits) return nullptr;
    d->bits = static_cast<uint8_t*>(bits);
    win::GetObject(d->dib, sizeof d->section, &d->section);
    const int32_t stride = ((info.header.biWidth * info.header.biBitCount + 31) / 32) * 4;
    d->size = static_cast<size_t>(stride) * static_cast<size_t>(std::abs(info.header.biHeight));
    dibs_.push_back(d);
    return d;
  }

  // `dib` holds the frame passed on last.
  void MarkLastDib(const std::shared_ptr<TDib>& dib, const TGrabbedFrame& frame) {
    std::lock_guard lock(dibLock_);
    lastDib_ = dib;
    lastFrame_ = frame;
    lastFrame_.Sample = nullptr;
  }

  // Spares nobody holds are let go when large or more than one; looked at
  // once the frame has gone on, when the display has let go of the one
  // before.
  void DropSpareDibs() {
    std::vector<std::shared_ptr<TDib>> dropped;
    std::lock_guard lock(dibLock_);
    size_t spares = 0;
    for (auto it = dibs_.begin(); it != dibs_.end();) {
      const bool spare = *it != lastDib_ && it->use_count() == 1;
      if (spare && ((*it)->size > kLargestSpare || ++spares > 1)) {
        dropped.push_back(std::move(*it));
        it = dibs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void FreeDib() {
    std::lock_guard lock(dibLock_);
    // A picture still shown or lent goes when its last holder lets go.
    dibs_.clear();
    lastDib_.reset();
    lastFrame_ = TGrabbedFrame{};
  }

  // The frame goes into the DIB, the callback may read and draw on it, and
  // what the DIB then holds is what the next filter gets.
  mg::HRESULT GrabFrame(mg::MediaSample& sample) {
    const std::shared_ptr<TDib> dib = FreeDibForFrame();
    if (!dib) return Pass(sample);
    // A sample larger than the picture the connection describes would run
    // past the DIB; only the picture's bytes are taken.
    const size_t length = std::min(static_cast<size_t>(std::max<mg::LONG>(sample.GetActualDataLength(), 0)), dib->size);
    std::memcpy(dib->bits, sample.GetPointer(), length);
    // The adjustments go on the grabber's own copy, so the callback, the
    // display and the file behind it all see the adjusted picture.
    if (length == dib->size) AdjustPicture(*dib);
    TGrabbedFrame frame;
    frame.StartTime = sample.StartTime();
    frame.StopTime = sample.StopTime();
    frame.Sample = &sample;
    frame.Length = static_cast<int32_t>(length);
    frame.Dib = dib->dib;
    frame.Dc = dib->dc;
    frame.Section = &dib->section;
    frame.Bits = dib->bits;
    if (block_.FrameCallback && block_.Deliver) {
      block_.FrameCallback(block_, frame);
      win::GdiFlush();
    }
    MarkLastDib(dib, frame);
    auto out = PinAt(1);
    if (!out->IsConnected()) {
      DropSpareDibs();
      return mg::S_OK;
    }
    auto target = std::make_shared<mg::MediaSample>();
    target->ShareBuffer(std::shared_ptr<uint8_t>(dib, dib->bits), dib->size);
    target->CopyPropertiesFrom(sample);
    target->SetActualDataLength(static_cast<mg::LONG>(length));
    const mg::HRESULT hr = out->Deliver(*target);
    target.reset();
    DropSpareDibs();
    return hr;
  }

  void AdjustPicture(TDib& dib) {
    adjuster_.Prepare(block_.Processing);
    if (adjuster_.Idle()) return;
    const win::BITMAP& bm = dib.section.dsBm;
    const int32_t height = std::abs(bm.bmHeight);
    const bool bottomUp = dib.section.dsBmih.biHeight > 0;
    uint8_t* top =
        bottomUp ? dib.bits + static_cast<size_t>(height - 1) * static_cast<size_t>(bm.bmWidthBytes) : dib.bits;
    const ptrdiff_t stride = bottomUp ? -static_cast<ptrdiff_t>(bm.bmWidthBytes) : bm.bmWidthBytes;
    adjuster_.Apply(top, bm.bmWidth, height, stride, bm.bmBitsPixel / 8);
  }

  TGrabberBlock block_;
  TPictureAdjuster adjuster_;
  std::mutex dibLock_;  // the pictures' list and which was passed on last
  std::vector<std::shared_ptr<TDib>> dibs_;
  std::shared_ptr<TDib> lastDib_;
  TGrabbedFrame lastFrame_;
};

}  // namespace

bool DibInfoOfType(const mg::AM_MEDIA_TYPE& Type, TDibInfo& Info) {
  const mg::BITMAPINFOHEADER* bih = Type.BitmapHeader();
  if (!bih) return false;
  static_assert(sizeof(mg::BITMAPINFOHEADER) == sizeof(win::BITMAPINFOHEADER));
  std::memcpy(static_cast<void*>(&Info.header), bih, sizeof Info.header);
  if (Type.subtype == mg::MEDIASUBTYPE_RGB565) {
    Info.header.biCompression = win::BI_BITFIELDS;
    Info.table[0] = 0xF800;
    Info.table[1] = 0x07E0;
    Info.table[2] = 0x001F;
  } else if (Type.subtype == mg::MEDIASUBTYPE_RGB8) {
    Info.header.biCompression = win::BI_RGB;
    Info.header.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) Info.table[i] = mg::Rgb8Colour(static_cast<uint8_t>(i));
  }
  return true;
}

std::shared_ptr<mg::BaseFilter> CreateGrabberFilter() { return std::make_shared<TVcGrabberFilter>(); }

}  // namespace capture
