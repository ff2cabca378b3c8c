// The engine's side of the frame grabbers: making and inserting them, the
// callbacks on the streaming thread, the frame records and their hand-over
// to the periodic work, frame numbers and times, the burst rule and the
// per-frame step.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture/VcEngine.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"
#include "platform/mg/Guids.h"
#include "platform/mg/SystemFilters.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Dc.h"
#include "platform/win/PenBrush.h"

namespace capture {

// ---- records ---------------------------------------------------------------------

void TFrameRecord::TakeFrom(TFrameRecord& Other) {
  Bitmap = std::move(Other.Bitmap);
  Data = Other.Data;
  Info = Other.Info;
  RawFrameCount = Other.RawFrameCount;
  SampleTime = Other.SampleTime;
  PlayerTime = Other.PlayerTime;
  Other.Data.Bitmap = nullptr;
  Other.Data.DIBSection = win::DIBSECTION{};
}

void TFrameRecord::FreeBitmap() {
  Bitmap.reset();
  Data.Bitmap = nullptr;
  Data.DIBSection = win::DIBSECTION{};
}

// Signed 64-bit division truncates toward zero, so a negative time (a
// frame stamped before the base) splits into negative parts.
void SplitFrameTimeParts(TFrameInfo& i) {
  i.TotalHundredths = i.FrameTime / 100'000;
  i.TotalSeconds = i.TotalHundredths / 100;
  i.Hundredths = static_cast<int32_t>(i.TotalHundredths % 100);
  i.TotalMinutes = static_cast<int32_t>(i.TotalSeconds / 60);
  i.Seconds = static_cast<int32_t>(i.TotalSeconds % 60);
  i.Hours = i.TotalMinutes / 60;
  i.Minutes = i.TotalMinutes % 60;
}

// ---- grabbers in the graph ----------------------------------------------------------

namespace {

// Each frame takes the picture adjustments in force when it arrives.
void TakePictureAdjustments(const TVcEngine& e, TGrabberProcessing& p) {
  p.Brightness = e.Settings().VideoProcessing_Brightness;
  p.Contrast = e.Settings().VideoProcessing_Contrast;
  p.Saturation = e.Settings().VideoProcessing_Saturation;
  p.Hue = e.Settings().VideoProcessing_Hue;
  p.GrayScale = e.Settings().VideoProcessing_GrayScale;
  p.InvertColors = e.Settings().VideoProcessing_InvertColors;
  p.Deinterlace = e.Settings().DeinterlaceFullSize;
  p.FlipHorizontal = e.Settings().VideoProcessing_FlipHorizontal;
  p.FlipVertical = e.Settings().VideoProcessing_FlipVertical;
}

// The converting first grabber of a 16- or 8-bit frame grabber makes the
// adjustments on its 24-bit frames but delivers nothing, so its block
// takes the settings from the delivering grabber's callback.
void TakePictureAdjustments(const TVcEngine& e, const std::shared_ptr<mg::BaseFilter>& Grabber) {
  if (auto control = mg::QueryInterface<IVcGrabberControl>(Grabber))
    if (TGrabberBlock* b = control->Init(gm_RGB)) TakePictureAdjustments(e, b->Processing);
}

}  // namespace

bool TVcFrameGrabbing::CreateFrameGrabber(std::shared_ptr<mg::BaseFilter>& Slot, int32_t Mode,
                                          TFrameGrabberRGBFormat Format) {
  if (Slot && e_.Graph().FilterGraph) e_.Graph().FilterGraph->RemoveFilter(Slot);
  Slot.reset();
  auto fail = [&] {
    if (Slot && e_.Graph().FilterGraph) e_.Graph().FilterGraph->RemoveFilter(Slot);
    Slot.reset();
    e_.ReportIf(true, SEV_ERROR, "insert grabber filter", e_failed);
    return false;
  };
  if (!e_.Graph().FilterGraph) return fail();
  std::shared_ptr<mg::BaseFilter> filter;
  if (!e_.CreateLocalFilterOrReport(
          GrabberModeName(Mode), filter,
          Mode == gm_RGB ? "CreateLocalGrabberInstance" : "CreateLocalGrabberInstanceNoModify"))
    return fail();
  auto control = mg::QueryInterface<IVcGrabberControl>(filter);
  TGrabberBlock* block = control ? control->Init(Mode) : nullptr;
  if (!block) return fail();
  for (auto& s : block->Streams) s = true;
  block->Deliver = true;
  if (block->Version != kGrabberBlockVersion) {
    e_.ReportIf(true, SEV_ERROR, "TVidCap Dx filter obsolete", e_TVidCap_Filter_obsolete);
    return false;
  }
  block->Engine = &e_;
  if (e_.Settings().MultiplexedRole == mr_MultiplexedMaster && (e_.State() == es_Preview || e_.State() == es_Recording))
    block->FrameCallback = [this](TGrabberBlock& b, TGrabbedFrame& f) { MasterFrameCallback(b, f); };
  else
    block->FrameCallback = [this](TGrabberBlock& b, TGrabbedFrame& f) { FrameCallback(b, f); };
  block->FrameNotifyCallback = [this](TGrabberBlock&, mg::MediaSample& s, int64_t t) { FrameNotifyCallback(s, t); };
  block->DVDateCallback = [this](TGrabberBlock&, TDVDateRecord& d) { DVDateCallback(d); };
  if (e_.Settings().SampleCaptureAsyncEvent)
    block->SampleCallback = [this](TGrabberBlock&, bool v, mg::MediaSample& s, const mg::AM_MEDIA_TYPE& t, int64_t a,
                                   int64_t b) { BufferedSampleCallback(v, s, t, a, b); };
  else
    block->SampleCallback = [this](TGrabberBlock&, bool v, mg::MediaSample& s, const mg::AM_MEDIA_TYPE& t, int64_t a,
                                   int64_t b) { SampleCallback(v, s, t, a, b); };
  block->PixelFormat = Format;
  TakePictureAdjustments(e_, block->Processing);
  Slot = filter;
  if (!e_.Builder().AddFilterToGraph(filter, UniqueFilterName(GrabberModeName(Mode)))) return fail();
  return true;
}

bool TVcFrameGrabbing::InsertFrameGrabber(std::shared_ptr<mg::Pin>& Pin, int32_t Mode,
                                          const mg::AM_MEDIA_TYPE* MediaType, std::shared_ptr<mg::BaseFilter>& Slot,
                                          TFrameGrabberRGBFormat Format) {
  if (!Pin) return false;
  if (Mode == gm_RGB && !e_.Latched().MotionDetector_Enabled) {
    e_.UpdateProcessingFlags();
    if ((e_.ColorProcessing() || e_.GeometryProcessing()) &&
        (Format == fgf_RGB565 || Format == fgf_RGB555 || Format == fgf_RGB8)) {
      // The adjustments work on 24-bit frames; a first grabber makes them
      // and only the second, in the asked format, delivers.
      if (!InsertFrameGrabber(Pin, gm_RGB, MediaType, grab_.ExtraGrabber, fgf_RGB24)) return false;
      if (auto control = mg::QueryInterface<IVcGrabberControl>(grab_.ExtraGrabber))
        if (TGrabberBlock* b = control->Init(gm_RGB)) b->Deliver = false;
      MediaType = nullptr;
    }
  }
  auto fail = [&] {
    if (Slot && e_.Graph().FilterGraph) e_.Graph().FilterGraph->RemoveFilter(Slot);
    Slot.reset();
    e_.ReportIf(true, SEV_ERROR, "insert grabber filter", e_failed);
    return false;
  };
  if (!CreateFrameGrabber(Slot, Mode, Format)) return false;
  std::shared_ptr<mg::Pin> input = FirstFreePin(Slot, mg::PINDIR_INPUT);
  std::shared_ptr<mg::Pin> output = FirstFreePin(Slot, mg::PINDIR_OUTPUT);
  if (!input || !output) return fail();
  bool connected = false;
  if (MediaType)
    connected = e_.Graph().FilterGraph->ConnectDirect(Pin, input, MediaType) >= 0;
  else
    connected = e_.Builder().ConnectPins(Pin, input);
  if (!connected) return fail();
  Pin = output;
  if (Mode == gm_RGB && e_.Settings().SampleCapture_Video == sc_AfterOnDraw) return InsertSampleGrabber(Pin, true);
  return true;
}

bool TVcFrameGrabbing::InsertTeeFrameGrabber(const mg::CLSID* Intermediate, std::shared_ptr<mg::Pin>& Pin) {
  if (!Pin) return false;
  std::shared_ptr<mg::BaseFilter> tee;
  std::shared_ptr<mg::Pin> input;
  if (!AddFilterGetInput(e_, mg::CLSID_InfTee, "Inf Tee Vid", tee, input) || !e_.Builder().ConnectPins(Pin, input)) {
    if (tee) e_.Graph().FilterGraph->RemoveFilter(tee);
    return false;
  }
  std::shared_ptr<mg::Pin> branch = FirstFreePin(tee, mg::PINDIR_OUTPUT);
  if (Intermediate && !e_.Builder().InsertFilterInline(*Intermediate, "Interm Filter", branch, &mg::MEDIATYPE_Video))
    return false;
  if (!InsertFrameGrabber(branch, gm_RGB, nullptr, grab_.MainGrabber, e_.EffectivePixelFormat())) return false;
  if (!e_.Builder().TerminateWithNullRenderer(branch, false)) return false;
  Pin = FirstFreePin(tee, mg::PINDIR_OUTPUT);
  return Pin != nullptr;
}

bool TVcFrameGrabbing::InsertMainFrameGrabber(std::shared_ptr<mg::Pin>& Pin) {
  if (e_.Latched().FrameGrabber == fg_Disabled) return true;
  if (e_.Latched().FrameGrabber == fg_CaptureStream) return InsertTeeFrameGrabber(nullptr, Pin);
  return InsertFrameGrabber(Pin, gm_RGB, nullptr, grab_.MainGrabber, e_.EffectivePixelFormat());
}

void TVcFrameGrabbing::ReadGrabberMediaType() {
  grab_.HaveGrabberType = false;
  if (!grab_.MainGrabber) return;
  std::shared_ptr<mg::Pin> input;
  for (const auto& p : grab_.MainGrabber->Pins())
    if (p->Direction() == mg::PINDIR_INPUT && p->IsConnected()) input = p;
  if (input && input->ConnectionMediaType(&grab_.GrabberType) >= 0 && grab_.GrabberType.BitmapHeader())
    grab_.HaveGrabberType = true;
}

void TVcFrameGrabbing::ClearFrameGrab() {
  {
    std::lock_guard lock(frameLock_);
    grab_.Working.FreeBitmap();
    grab_.Pending.FreeBitmap();
    grab_.Working = TFrameRecord{};
    grab_.Pending = TFrameRecord{};
  }
  grab_.Current.FreeBitmap();
  grab_.Current = TFrameRecord{};
  e_.ForgetPreviousFrame();
  grab_.NewFramePublished = false;
  grab_.CaptureRequested = false;
  grab_.BurstCaptureRequested = false;
  grab_.FirstRawFrame = 0;
  grab_.PausedDuration = 0;
  grab_.RecordingPaused = false;
  grab_.LastRecordedFrameTime = 0;
  grab_.LastNotifyTick = 0;
  TimeFramesOn(nullptr);
  e_.SetFrameCounters(nullptr);
  grab_.MainGrabber.reset();
  grab_.ExtraGrabber.reset();
  grab_.NotifyGrabber.reset();
  grab_.DummyGrabber.reset();
  grab_.VideoSampleGrabber.reset();
  grab_.VideoLockShift.reset();
  grab_.AudioLockShift.reset();
  grab_.VideoClear.reset();
  grab_.AudioClear.reset();
  grab_.PauseStart = 0;
  for (auto& location : e_.Settings().Sel.ThirdPartyFilters)
    for (TThirdPartyFilter& f : location) f.Filter.reset();
  grab_.AudioSampleGrabber.reset();
  ResetSampleRecord(grab_.VideoSample);
  ResetSampleRecord(grab_.AudioSample);
  grab_.HaveGrabberType = false;
}

// ---- frame numbers and times ---------------------------------------------------------

void TVcFrameGrabbing::UpdateFrameRecord(TFrameRecord& Record, int64_t SampleTime) {
  if (e_.State() == es_PlayerOpen) {
    // A clip's frames are numbered by where they stand in the clip, which
    // a seek or a backward run makes jump; the callback put the position
    // into the record just before.
    const int32_t d = e_.Player().FrameDuration() > 0 ? e_.Player().FrameDuration() : TVcPlayer::kDefaultFrameDuration;
    Record.SampleTime = Record.PlayerTime;
    Record.RawFrameCount = static_cast<int32_t>(std::nearbyint(static_cast<double>(Record.SampleTime) / d)) + 1;
    SplitFrameTime(Record);
    return;
  }
  int64_t t = SampleTime;
  std::shared_ptr<mg::ReferenceClock> clock;
  {
    std::lock_guard lock(grab_.RecordingClockLock);
    clock = grab_.RecordingClock;
  }
  mg::REFERENCE_TIME now = 0;
  if (clock && clock->GetTime(&now) >= 0) t = now;
  if (e_.FrameTimeBase() == -1) {
    e_.SetFrameTimeBase(t);
    grab_.FirstRawFrame = Record.RawFrameCount;
    e_.TakeDroppedBaselineAtNextPass();
  }
  if (!grab_.RecordingPaused) {
    ++Record.RawFrameCount;
    const int64_t paused = grab_.PausedDuration;
    Record.SampleTime = paused > 0 ? t - paused : t;
  }
  SplitFrameTime(Record);
}

void TVcFrameGrabbing::TimeFramesOn(std::shared_ptr<mg::ReferenceClock> Clock) {
  std::lock_guard lock(grab_.RecordingClockLock);
  grab_.RecordingClock = std::move(Clock);
}

void TVcFrameGrabbing::SplitFrameTime(TFrameRecord& Record) {
  TFrameInfo& i = Record.Info;
  if (e_.State() == es_PlayerOpen) {
    i.FrameNumber = Record.RawFrameCount;
    i.FrameTime = Record.SampleTime;
  } else {
    i.FrameNumber = Record.RawFrameCount - grab_.FirstRawFrame;
    i.FrameTime = Record.SampleTime - e_.FrameTimeBase();
    if (e_.State() == es_Recording) grab_.LastRecordedFrameTime = i.FrameTime;
  }
  SplitFrameTimeParts(i);
}

// ---- callbacks on the streaming thread ---------------------------------------------

bool TVcFrameGrabbing::ApplyBurstRule() {
  std::lock_guard lock(grab_.BurstLock);
  if (!e_.Settings().BurstMode) return false;
  bool due = false;
  if (grab_.BurstInterval == 0) {
    due = true;
  } else if (grab_.BurstCountdown == 0) {
    due = true;
    grab_.BurstCountdown = grab_.BurstInterval;
  } else {
    --grab_.BurstCountdown;
  }
  if (!due) return false;
  if (e_.Settings().BurstCount <= 0) {
    grab_.BurstCaptureRequested = true;
  } else if (grab_.BurstRemaining == 0) {
    // A burst frame not yet taken (an explicit picture asked at the same
    // time went first) is taken only while the burst is on: ending it now
    // lost the picture the user asked for, without file or event.
    if (!grab_.BurstCaptureRequested) e_.Settings().BurstMode = false;
  } else {
    --grab_.BurstRemaining;
    grab_.BurstCaptureRequested = true;
  }
  return true;
}

namespace {

// A copy of the grabber's frame as a bitmap of its own, from the grabber's
// connection type; null when no DIB section could be made.
std::unique_ptr<forms::TBitmap> CopyFrame(const mg::AM_MEDIA_TYPE& Type, const TGrabbedFrame& Frame) {
  TDibInfo info;
  if (!DibInfoOfType(Type, info)) return nullptr;
  void* bits = nullptr;
  win::HBITMAP dib = win::CreateDIBSection(Frame.Dc, reinterpret_cast<const win::BITMAPINFO*>(&info),
                                           win::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    if (dib) win::DeleteObject(dib);
    return nullptr;
  }
  win::DIBSECTION section{};
  win::GetObject(dib, sizeof section, &section);
  const size_t size = static_cast<size_t>(section.dsBm.bmWidthBytes) * static_cast<size_t>(section.dsBm.bmHeight);
  std::memcpy(bits, Frame.Bits, std::min(size, static_cast<size_t>(std::max(Frame.Length, 0))));
  auto bitmap = std::make_unique<forms::TBitmap>();
  bitmap->SetHandle(dib);
  return bitmap;
}

}  // namespace

bool TVcFrameGrabbing::CopyLastGrabbedPicture() {
  auto control = grab_.MainGrabber ? mg::QueryInterface<IVcGrabberControl>(grab_.MainGrabber) : nullptr;
  if (!control || !grab_.HaveGrabberType) return false;
  std::unique_ptr<forms::TBitmap> copy;
  control->WithLastFrame([&](const TGrabbedFrame& frame) { copy = CopyFrame(grab_.GrabberType, frame); });
  if (!copy) return false;
  TFrameRecord& r = grab_.Current;
  r.FreeBitmap();
  r.Bitmap = std::move(copy);
  r.Data.Bitmap = r.Bitmap.get();
  win::GetObject(r.Bitmap->Handle(), sizeof r.Data.DIBSection, &r.Data.DIBSection);
  r.Data.FrameNumber = r.Info.FrameNumber;
  r.Data.FrameTime = r.Info.FrameTime;
  return true;
}

void TVcFrameGrabbing::FrameCallback(TGrabberBlock& Block, TGrabbedFrame& Frame) {
  if (e_.Destroying() || !e_.GraphActive() || !Frame.Dib || !Frame.Section) return;
  grab_.CallbackBusy = true;
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{grab_.CallbackBusy};
  TakePictureAdjustments(e_, Block.Processing);
  if (grab_.ExtraGrabber) TakePictureAdjustments(e_, grab_.ExtraGrabber);

  TFrameRecord& working = grab_.Working;
  if (e_.State() == es_PlayerOpen) working.PlayerTime = e_.Player().StreamingPosition();
  UpdateFrameRecord(working, Frame.StartTime);
  // Switching the detector on or off applies from the next frame.
  const bool motion = e_.MotionActive();
  bool wanted = !grab_.NewFramePublished && Block.Deliver;
  bool capture = false;
  bool burstDue = false;
  if (wanted) {
    burstDue = ApplyBurstRule();
    capture =
        burstDue || motion || grab_.CaptureRequested || grab_.BurstCaptureRequested || e_.State() == es_PlayerOpen;
  } else if (Block.Deliver && grab_.CaptureRequested && PublishedFrameLacksPicture()) {
    // The frame waiting for the periodic work was published before the
    // picture was asked for. Were it left to wait, no later frame would be
    // kept until the periodic work came round, and a graph stopped first
    // would leave the request unserved though frames kept coming: this one
    // takes its place, with its picture.
    wanted = true;
    capture = true;
  }
  // Snapshots carry the overlays unless the clean frame is wanted (for
  // them, or for the motion detector, which must not see the text).
  const bool overlaysAfterCopy = e_.Latched().FrameCaptureWithoutOverlay || motion;
  if (!overlaysAfterCopy) RaiseOverlays(working.Info, Frame.Dib, *Frame.Section);
  // A clip's frames are all published, each with its time, but a picture
  // of one is copied only when something asked for it: a photo shown in
  // the player is one frame of tens of megabytes, and its copy, made for
  // every frame before the last was freed, stood beside it unasked. A
  // paused player's snapshot copies the grabber's picture when asked
  // (TakeSnapshot); only a clean picture, whose overlays the grabber's
  // picture then carries, is still copied with each frame.
  const bool asked = burstDue || motion || grab_.CaptureRequested || grab_.BurstCaptureRequested ||
                     (e_.State() == es_PlayerOpen && overlaysAfterCopy);
  if (wanted) {
    if (capture && asked && grab_.HaveGrabberType) {
      working.Bitmap = CopyFrame(grab_.GrabberType, Frame);
      if (working.Bitmap) {
        working.Data.Bitmap = working.Bitmap.get();
        win::GetObject(working.Bitmap->Handle(), sizeof working.Data.DIBSection, &working.Data.DIBSection);
        working.Data.FrameNumber = working.Info.FrameNumber;
        working.Data.FrameTime = working.Info.FrameTime;
      }
    }
    std::lock_guard lock(frameLock_);
    grab_.Pending.FreeBitmap();
    grab_.Pending.TakeFrom(working);
  }
  if (overlaysAfterCopy) RaiseOverlays(working.Info, Frame.Dib, *Frame.Section);
  win::GdiFlush();
  if (e_.State() == es_Reencoding) return;
  if (wanted && e_.GraphActive()) {
    grab_.NewFramePublished = true;
    e_.SignalNewFrame();
  }
}

namespace {

// A multiplexer card sends solid blue (0, 0, 192) on a channel without
// signal; nine probes across the picture tell such a frame. Rows are
// addressed with the section's true stride, so widths whose rows are
// padded probe the pixels they mean.
bool IsNoSignalFrame(const win::DIBSECTION& s, const uint8_t* bits) {
  const int32_t bpp = s.dsBm.bmBitsPixel / 8;
  const int32_t w = s.dsBm.bmWidth, h = s.dsBm.bmHeight < 0 ? -s.dsBm.bmHeight : s.dsBm.bmHeight;
  if ((bpp != 3 && bpp != 4) || w < 20 || h < 20 || !bits) return false;
  const size_t stride = static_cast<size_t>(s.dsBm.bmWidthBytes);
  for (int32_t row : {h - 10, h - h / 2, 10})
    for (int32_t col : {10, w / 2, w - 10}) {
      const uint8_t* p = bits + static_cast<size_t>(row) * stride + static_cast<size_t>(col) * bpp;
      if (p[0] != 192 || p[1] != 0 || p[2] != 0) return false;
    }
  return true;
}

}  // namespace

void TVcFrameGrabbing::MasterFrameCallback(TGrabberBlock& Block, TGrabbedFrame& Frame) {
  if (e_.Destroying() || !grab_.MainGrabber || !e_.GraphActive() || !Frame.Section) return;
  TakePictureAdjustments(e_, Block.Processing);
  UpdateFrameRecord(grab_.Working, Frame.StartTime);
  const uint8_t* data = Frame.Sample && Frame.Sample->GetActualDataLength() > 0 ? Frame.Sample->GetPointer() : nullptr;
  int32_t channel = data ? data[0] : 0;
  if (channel > 3) channel = 0;
  if (IsNoSignalFrame(*Frame.Section, Frame.Bits)) return;
  TVcEngine* slave = e_.Slave(channel);
  if (slave) slave->Grabbing().HandOverSlaveFrame(Frame.Bits, Frame.Length);
}

void TVcFrameGrabbing::FrameNotifyCallback(mg::MediaSample&, int64_t StartTime) {
  const uint32_t now = rtl::GetTickCount();
  if (now - grab_.LastNotifyTick <= 66) return;
  grab_.LastNotifyTick = now;
  std::lock_guard lock(frameLock_);
  UpdateFrameRecord(grab_.Pending, StartTime);
  grab_.NewFramePublished = true;
  e_.SignalNewFrame();
}

void TVcFrameGrabbing::DVDateCallback(TDVDateRecord& Date) {
  TFrameRecord& record = e_.Latched().FrameGrabber == fg_Disabled ? grab_.Current : grab_.Working;
  TFrameInfo& i = record.Info;
  i.DVDateValid = Date.Valid;
  i.DVYear = Date.Year;
  i.DVMonth = Date.Month;
  i.DVDay = Date.Day;
  i.DVHour = Date.Hour;
  i.DVMinute = Date.Minute;
  i.DVSecond = Date.Second;
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (Date.Year % 4 == 0 && Date.Year % 100 != 0) || Date.Year % 400 == 0;
  bool ok = Date.Year >= 1 && Date.Year <= 9999 && Date.Month >= 1 && Date.Month <= 12 && Date.Day >= 1;
  if (ok) ok = Date.Day <= kDays[Date.Month - 1] + (Date.Month == 2 && leap ? 1 : 0);
  if (!ok) {
    i.DVDateValid = false;
    i.DVYear = i.DVMonth = i.DVDay = i.DVHour = i.DVMinute = i.DVSecond = 0;
    Date.Valid = false;
  }
}

bool TVcFrameGrabbing::PublishedFrameLacksPicture() const {
  std::lock_guard lock(frameLock_);
  return grab_.NewFramePublished && !grab_.Pending.Bitmap;
}

// ---- the periodic work's side ------------------------------------------------------

bool TVcFrameGrabbing::TakePendingFrame() {
  std::lock_guard lock(frameLock_);
  if (!grab_.NewFramePublished) return false;
  grab_.Current.FreeBitmap();
  grab_.Current.TakeFrom(grab_.Pending);
  grab_.NewFramePublished = false;
  const int32_t dropped = e_.CurrentFrameInfo().DroppedFrames;
  grab_.Current.Info.DroppedFrames = dropped;
  e_.SetCurrentFrameInfo(grab_.Current.Info);
  return true;
}

void TVcFrameGrabbing::CountDeliveredFrames(int32_t Delivered) {
  std::lock_guard lock(frameLock_);
  grab_.Current.RawFrameCount = Delivered;
  // No sample carries a time: a recording's frames are timed on the
  // graph's clock, a preview's stay at 0.
  UpdateFrameRecord(grab_.Current, 0);
  // The dropped count and the time code were read into the reported
  // information by the periodic work; the rest comes from the record.
  TFrameInfo info = grab_.Current.Info;
  const TFrameInfo& was = e_.CurrentFrameInfo();
  info.DroppedFrames = was.DroppedFrames;
  info.DVTimecodeValid = was.DVTimecodeValid;
  info.DVTimecodeHours = was.DVTimecodeHours;
  info.DVTimecodeMinutes = was.DVTimecodeMinutes;
  info.DVTimecodeSeconds = was.DVTimecodeSeconds;
  info.DVTimecodeFrames = was.DVTimecodeFrames;
  e_.SetCurrentFrameInfo(info);
}

// A request still pending when the graph stops is served from the newest
// frame the grabber holds a picture of, instead of being dropped with the
// graph: a short recording on a busy machine, whose frames reached the
// grabber before the periodic work came round to one, still gets the
// picture asked for beside it. Without such a frame the request fails
// visibly, as any snapshot that could not be taken.
void TVcFrameGrabbing::ServeCaptureRequestAtStop() {
  if (e_.Destroying() || (!grab_.CaptureRequested && !grab_.BurstCaptureRequested)) return;
  {
    std::lock_guard lock(frameLock_);
    if (grab_.NewFramePublished && grab_.Pending.Bitmap) {
      grab_.Current.FreeBitmap();
      grab_.Current.TakeFrom(grab_.Pending);
      grab_.NewFramePublished = false;
    }
  }
  if (grab_.CaptureRequested.exchange(false))
    TakeSnapshot(e_.Settings().Sel.SnapshotDest, e_.Settings().Sel.SnapshotFileName, true);
  // A burst frame counted off the burst but not yet taken: the graph being
  // rebuilt (a recording starting or stopping) would otherwise drop it, and
  // the burst end on the next graph's first frame with the picture missing.
  if (grab_.BurstCaptureRequested.exchange(false)) {
    bool on;
    {
      std::lock_guard lock(grab_.BurstLock);
      on = e_.Settings().BurstMode;
      // Its last picture taken, the burst is over here rather than on the
      // next graph's first frame.
      if (e_.Settings().BurstCount > 0 && grab_.BurstRemaining == 0) e_.Settings().BurstMode = false;
    }
    TakeSnapshot(e_.Settings().BurstType, String(), on);
  }
}

void TVcFrameGrabbing::ProcessFrame() {
  if (grab_.Current.Bitmap) {
    if (grab_.CaptureRequested.exchange(false)) {
      TakeSnapshot(e_.Settings().Sel.SnapshotDest, e_.Settings().Sel.SnapshotFileName, true);
    } else if (grab_.BurstCaptureRequested.exchange(false)) {
      bool finish;
      {
        std::lock_guard lock(grab_.BurstLock);
        finish = e_.Settings().BurstMode;
      }
      TakeSnapshot(e_.Settings().BurstType, String(), finish);
    }
    if (e_.MotionActive() && e_.MotionDetector()) e_.MotionStep();
  }
  if (grab_.VideoSample.NewSample) RaiseBufferedSample(grab_.VideoSample, true);
  if (grab_.AudioSample.NewSample) RaiseBufferedSample(grab_.AudioSample, false);
}

// ---- what the rest of the engine asks of the grabbers -------------------------------

std::shared_ptr<mg::BaseFilter> TVcFrameGrabbing::GrabberIn(TGrabberSlot Slot) const {
  switch (Slot) {
    case grs_Main: return grab_.MainGrabber;
    case grs_Extra: return grab_.ExtraGrabber;
    case grs_Notify: return grab_.NotifyGrabber;
    case grs_Dummy: return grab_.DummyGrabber;
    case grs_VideoSample: return grab_.VideoSampleGrabber;
    case grs_AudioSample: return grab_.AudioSampleGrabber;
    case grs_VideoClear: return grab_.VideoClear;
    case grs_AudioClear: return grab_.AudioClear;
    case grs_VideoLockShift: return grab_.VideoLockShift;
    case grs_AudioLockShift: return grab_.AudioLockShift;
  }
  return nullptr;
}

bool TVcFrameGrabbing::BurstModeOn() const {
  std::lock_guard lock(grab_.BurstLock);
  return e_.Settings().BurstMode;
}

void TVcFrameGrabbing::SetBurstMode(bool Value) {
  std::lock_guard lock(grab_.BurstLock);
  // The first due frame of a new burst is taken at once.
  if (Value) {
    grab_.BurstRemaining = e_.Settings().BurstCount;
    grab_.BurstInterval = e_.Settings().BurstInterval;
    grab_.BurstCountdown = 0;
  }
  e_.Settings().BurstMode = Value;
}

TVcFrameGrabbing::TBurstCounters TVcFrameGrabbing::BurstCounters() const {
  std::lock_guard lock(grab_.BurstLock);
  return {grab_.BurstRemaining, grab_.BurstCountdown, grab_.BurstInterval};
}

// The master writes the frame only while the slave waits, and the slave
// reads it only once it is marked ready: the two flags keep the sides
// apart without a lock.
bool TVcFrameGrabbing::HandOverSlaveFrame(const uint8_t* Bits, int32_t Length) {
  if (!grab_.SlaveWaiting) return false;
  grab_.SlaveWaiting = false;
  grab_.SlaveFrame.assign(Bits, Bits + std::max(Length, 0));
  grab_.SlaveFrameReady = true;
  return true;
}

bool TVcFrameGrabbing::TakeSlaveFrame(std::vector<uint8_t>& Frame) {
  if (!grab_.SlaveFrameReady) return false;
  grab_.SlaveFrameReady = false;
  Frame = std::move(grab_.SlaveFrame);
  grab_.SlaveFrame.clear();
  grab_.SlaveWaiting = true;
  return true;
}

}  // namespace capture
