/*
 * Simulates a video capture device: it keeps a format, draws numbered frames, converts or encodes
 * them and delivers them through one output pin. A format request passes from the pin through
 * AcceptsFormat and ApplyFormat into the current format, which drawing and time stamps then read.
 * Each PushOne call takes the next frame index, and that index decides the motion, the scripted
 * drops and the media time. filterMutex_ guards the format; settingsMutex_ guards the picture
 * settings, the motion script and the drop list.
 */
#include "platform/mg/sim/SimVideo.h"

#include "platform/mg/Graph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <sys/stat.h>

namespace mg::sim {

namespace {

// The camera table uses these flags too: CameraControl's automatic and manual bits have the same
// values.
constexpr LONG kManual = VideoProcAmp_Flags_Manual;
constexpr LONG kBoth = VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual;

// Sharpness and backlight compensation are kept but do not change the picture.
constexpr ControlRange kProcAmp[10] = {
    {-64, 64, 1, 0, kManual},       // brightness
    {0, 100, 1, 50, kManual},       // contrast
    {-180, 180, 1, 0, kManual},     // hue
    {0, 200, 1, 100, kManual},      // saturation
    {0, 10, 1, 0, kManual},         // sharpness
    {100, 300, 1, 100, kManual},    // gamma
    {0, 1, 1, 1, kManual},          // colour enable
    {2800, 6500, 10, 4600, kBoth},  // white balance
    {0, 2, 1, 0, kManual},          // backlight compensation
    {0, 100, 1, 0, kBoth},          // gain
};
// Roll, iris and focus are kept but do not change the picture.
constexpr ControlRange kCamera[7] = {
    {-180, 180, 1, 0, kManual},   // pan
    {-180, 180, 1, 0, kManual},   // tilt
    {-180, 180, 1, 0, kManual},   // roll
    {100, 400, 1, 100, kManual},  // zoom
    {-13, -1, 1, -6, kBoth},      // exposure
    {0, 10, 1, 5, kManual},       // iris
    {0, 250, 5, 0, kBoth},        // focus
};

// Null for any format block but FORMAT_VideoInfo. AcceptsFormat's test of this result is what lets
// it and ApplyFormat read the block as a VIDEOINFOHEADER.
const BITMAPINFOHEADER* HeaderOf(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_VideoInfo) return nullptr;
  return mt.BitmapHeader();
}

}  // namespace

// The property number is the table index, and null means there is no such property. Set and Get
// lean on this test before they index their own arrays.
const ControlRange* ProcAmpRange(LONG p) { return p >= 0 && p < 10 ? &kProcAmp[p] : nullptr; }
const ControlRange* CameraControlRange(LONG p) { return p >= 0 && p < 7 ? &kCamera[p] : nullptr; }

// ---- the pin --------------------------------------------------------------------------------------

SimVideoPin::SimVideoPin(SimVideoSource* owner, std::string name, const GUID& category)
    : ControlledOutputPin(owner, std::move(name)), source_(owner) {
  SetCategory(category);
}

HRESULT SimVideoPin::SetFormat(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  if (source_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  // The function passed in does the actual change. FormatAsked hears of refusals as well as
  // successes, with the final result.
  return SetFormatReconnecting(*this, *pmt, [this](const AM_MEDIA_TYPE& mt) {
    HRESULT hr = source_->AcceptsFormat(mt);
    if (SUCCEEDED(hr)) hr = source_->ApplyFormat(mt);
    // Only a format that was applied narrows later connections to itself; a refused request leaves
    // the choice as it was.
    if (SUCCEEDED(hr)) source_->MarkFormatSet();
    source_->FormatAsked(mt, hr);
    return hr;
  });
}

HRESULT SimVideoPin::GetFormat(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  *pmt = source_->CurrentFormat();
  return S_OK;
}

HRESULT SimVideoPin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = source_->CapabilitiesHidden() ? 0 : static_cast<int>(source_->Capabilities().size());
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT SimVideoPin::GetStreamCaps(int index, AM_MEDIA_TYPE* pmt, uint8_t* scc) {
  if (!pmt || !scc) return E_POINTER;
  const auto& caps = source_->Capabilities();
  // S_FALSE marks an index outside the list. Hidden capabilities answer the same way, in step with
  // the count of 0 from GetNumberOfCapabilities.
  if (source_->CapabilitiesHidden() || index < 0 || index >= static_cast<int>(caps.size())) return S_FALSE;
  const VideoCapability& c = caps[static_cast<size_t>(index)];
  *pmt = mg::MakeCaptureVideoType(c.subtype, c.width, c.height, kMinFrameInterval);
  VIDEO_STREAM_CONFIG_CAPS v;
  v.guid = FORMAT_VideoInfo;
  v.InputSize = {c.width, c.height};
  // Input, cropping and output sizes are all one size, so each capability stands for a single
  // fixed picture size.
  v.MinCroppingSize = v.MaxCroppingSize = v.InputSize;
  v.CropGranularityX = v.CropGranularityY = 1;
  v.CropAlignX = v.CropAlignY = 1;
  v.MinOutputSize = v.MaxOutputSize = v.InputSize;
  v.OutputGranularityX = v.OutputGranularityY = 1;
  v.MinFrameInterval = kMinFrameInterval;
  v.MaxFrameInterval = kMaxFrameInterval;
  const uint32_t frameBits =
      pmt->format.size() >= sizeof(VIDEOINFOHEADER) ? pmt->FormatAs<VIDEOINFOHEADER>()->bmiHeader.biSizeImage * 8u : 0u;
  v.MinBitsPerSecond = static_cast<int32_t>(frameBits * 5u);
  // Bit rates are the frame's bits at 5 and 30 frames a second: an image of 230,400 bytes gives
  // 9,216,000 and 55,296,000. The larger product is made in 64 bits and capped, as the field is a
  // signed 32-bit number.
  v.MaxBitsPerSecond = static_cast<int32_t>(std::min<uint64_t>(uint64_t{frameBits} * 30u, INT32_MAX));
  std::memcpy(scc, &v, sizeof v);
  return S_OK;
}

HRESULT SimVideoPin::GetPages(std::vector<PropertyPage>* pages) {
  if (!pages) return E_POINTER;
  pages->push_back(StreamFormatPage(shared_from_this()));
  return S_OK;
}

// ---- the filter -----------------------------------------------------------------------------------

SimVideoSource::SimVideoSource(const CLSID& clsid, std::shared_ptr<DevicePresence> presence,
                               std::vector<VideoCapability> caps, const AM_MEDIA_TYPE& initial,
                               const std::string& pinName, const GUID& category)
    : BaseFilter(clsid), presence_(std::move(presence)), caps_(std::move(caps)), current_(initial) {
  // Every control starts in manual mode at its default, even white balance and gain, which also
  // have an automatic mode.
  for (int i = 0; i < 10; ++i) {
    procAmpValues_[i] = kProcAmp[i].def;
    procAmpFlags_[i] = VideoProcAmp_Flags_Manual;
  }
  AddPin(std::make_shared<SimVideoPin>(this, pinName, category));
}

AM_MEDIA_TYPE SimVideoSource::CurrentFormat() const {
  std::lock_guard lock(filterMutex_);
  return current_;
}

// Judges a format without changing anything, so connection checks can call it freely. The size and
// subtype must be in the capability list or be ones ScalesTo allows, and a refused size overrules
// both.
HRESULT SimVideoSource::AcceptsFormat(const AM_MEDIA_TYPE& mt) const {
  if (mt.majortype != MEDIATYPE_Video) return VFW_E_INVALIDMEDIATYPE;
  const BITMAPINFOHEADER* bih = HeaderOf(mt);
  if (!bih) return VFW_E_INVALIDMEDIATYPE;
  // The sign of the height only tells the row order, so both orders are judged alike.
  const int w = bih->biWidth, h = std::abs(bih->biHeight);
  const GUID subtype = SubtypeOf(mt);
  const bool known = std::any_of(caps_.begin(), caps_.end(), [&](const VideoCapability& c) {
    return c.subtype == subtype && c.width == w && c.height == h;
  });
  if (!known && !ScalesTo(subtype, w, h)) return VFW_E_INVALIDMEDIATYPE;
  if (RefusesSize(w, h)) return VFW_E_INVALIDMEDIATYPE;
  const REFERENCE_TIME t = mt.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame;
  // An interval of 0 means none was stated; ApplyFormat then keeps the current one.
  if (t != 0 && (t < kMinFrameInterval || t > kMaxFrameInterval)) return VFW_E_INVALIDMEDIATYPE;
  return S_OK;
}

HRESULT SimVideoSource::ApplyFormat(const AM_MEDIA_TYPE& mt) {
  const HRESULT hr = AcceptsFormat(mt);
  if (FAILED(hr)) return hr;
  const BITMAPINFOHEADER* bih = HeaderOf(mt);
  REFERENCE_TIME t = mt.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame;
  std::lock_guard lock(filterMutex_);
  // Has to be read before current_ is replaced on the next line.
  if (t == 0) t = current_.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame;
  // Builds a fresh type from the subtype, size and interval instead of keeping the caller's block,
  // so the stored height is passed as positive whatever row order was asked for. OwnHeaderFields
  // then adjusts the new header.
  current_ = mg::MakeCaptureVideoType(SubtypeOf(mt), bih->biWidth, std::abs(bih->biHeight), t);
  OwnHeaderFields(*current_.BitmapHeader());
  return S_OK;
}

HRESULT SimVideoSource::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  if (pin.Direction() != PINDIR_OUTPUT) return S_FALSE;
  if (AcceptsFormat(mt) != S_OK) return S_FALSE;
  // Once a format was asked for, the pin connects with that one only.
  std::lock_guard lock(filterMutex_);
  if (!formatSet_) return S_OK;
  // Not null here, because AcceptsFormat has already passed this type.
  const BITMAPINFOHEADER* a = HeaderOf(mt);
  const BITMAPINFOHEADER* b = HeaderOf(current_);
  return SubtypeOf(mt) == current_.subtype && a->biWidth == b->biWidth && std::abs(a->biHeight) == std::abs(b->biHeight)
             ? S_OK
             : S_FALSE;
}

void SimVideoSource::RefuseSizes(std::vector<std::pair<int, int>> sizes) { refused_ = std::move(sizes); }

bool SimVideoSource::RefusesSize(int width, int height) const {
  return std::find(refused_.begin(), refused_.end(), std::make_pair(width, height)) != refused_.end();
}

void SimVideoSource::MarkFormatSet() {
  std::lock_guard lock(filterMutex_);
  formatSet_ = true;
}

std::vector<AM_MEDIA_TYPE> SimVideoSource::GetMediaTypes(const Pin& pin) const {
  if (pin.Direction() != PINDIR_OUTPUT) return {};
  // The current format heads the list. CurrentFormat takes filterMutex_ itself, so it is called
  // before the lock below.
  std::vector<AM_MEDIA_TYPE> list{CurrentFormat()};
  {
    std::lock_guard lock(filterMutex_);
    if (formatSet_) return list;
  }
  const REFERENCE_TIME t = list[0].FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame;
  for (const VideoCapability& c : caps_) {
    AM_MEDIA_TYPE mt = mg::MakeCaptureVideoType(c.subtype, c.width, c.height, t);
    // Leaves out the capability that equals the current format, which would otherwise be offered
    // twice.
    if (!mt.Equals(list[0])) list.push_back(std::move(mt));
  }
  return list;
}

HRESULT SimVideoSource::OnConnect(Pin& pin) {
  // The agreed type becomes the current format, but MarkFormatSet is not called, so a later
  // connection may still settle on another one.
  if (&pin == Output().get()) return ApplyFormat(pin.CurrentType());
  return S_OK;
}

namespace {

// Hold files a device of this process has seen go. The program makes its
// camera anew, or starts it again, when it starts a recording: once the
// run has let the motion go, the motion goes on through that at once
// instead of standing still for the script's first second again, so the
// run still knows when the motion began.
std::mutex releasedHoldsMutex;
// Reach the set only with releasedHoldsMutex held. It is shared by all sources in the process, and
// nothing here takes a path out again.
std::set<std::string>& ReleasedHolds() {
  static std::set<std::string> released;
  return released;
}

}  // namespace

// Callers hold settingsMutex_, which guards holdFile_ and written_. releasedHoldsMutex is taken
// second, the same order as in ApplyMotionHold; reversing it in one place could deadlock.
MotionScript SimVideoSource::StartingScript() const {
  {
    std::lock_guard lock(releasedHoldsMutex);
    if (holdFile_.empty() || !ReleasedHolds().count(holdFile_)) return written_;
  }
  return written_.ResumedAt(0, 0);
}

HRESULT SimVideoSource::Stop() {
  const HRESULT hr = BaseFilter::Stop();
  frames_.store(0);
  // The frames count from 0 again: a script resumed after a hold would
  // pause until the old count came round, so it starts again as a newly
  // made device's does.
  std::lock_guard lock(settingsMutex_);
  // While a hold is in force the frozen script stays, and ApplyMotionHold resumes it when the file
  // goes.
  if (!held_) script_ = StartingScript();
  return hr;
}

REFERENCE_TIME SimVideoSource::FramePeriod() const {
  std::lock_guard lock(filterMutex_);
  return current_.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame;
}

void SimVideoSource::DropFrames(const std::vector<int64_t>& indexes) {
  std::lock_guard lock(settingsMutex_);
  // The set merges repeated indexes and keeps them sorted, which GetDroppedInfo depends on.
  drops_.insert(indexes.begin(), indexes.end());
}

void SimVideoSource::SetMotionScript(MotionScript script) {
  std::lock_guard lock(settingsMutex_);
  // written_ keeps the script as given, since held and resumed scripts are made from it each time.
  // Clearing held_ lets a hold file that still exists freeze the new script at the next frame.
  written_ = script;
  script_ = std::move(script);
  held_ = false;
}

void SimVideoSource::SetMotionHoldFile(std::string path) {
  std::lock_guard lock(settingsMutex_);
  holdFile_ = std::move(path);
  if (!held_) script_ = StartingScript();
}

// Called once for each frame drawn, with settingsMutex_ held. Only the file's existence counts,
// not its contents. If it appears while script frame 50 shows and goes at index 80, the script
// becomes ResumedAt(50, 80), so the motion carries on from where it stood.
void SimVideoSource::ApplyMotionHold(int64_t index) {
  if (holdFile_.empty()) return;
  struct stat st;
  const bool hold = ::stat(holdFile_.c_str(), &st) == 0;
  if (hold == held_) return;
  if (hold) {
    // Asks the running script, before it is replaced, because after an earlier hold its frames no
    // longer match the plain index.
    heldFrame_ = script_.WrittenFrame(index);
    script_ = written_.HeldAt(heldFrame_);
  } else {
    script_ = written_.ResumedAt(heldFrame_, index);
    std::lock_guard released(releasedHoldsMutex);
    ReleasedHolds().insert(holdFile_);
  }
  held_ = hold;
}

void SimVideoSource::SetShowFrameNumber(bool show) {
  std::lock_guard lock(settingsMutex_);
  showFrameNumber_ = show;
}

PictureSettings SimVideoSource::Settings() const {
  std::lock_guard lock(settingsMutex_);
  return settings_;
}

RgbImage SimVideoSource::RenderPicture(int64_t index) {
  const AM_MEDIA_TYPE mt = CurrentFormat();
  const BITMAPINFOHEADER* bih = mt.BitmapHeader();
  RgbImage img(bih->biWidth, std::abs(bih->biHeight));
  PictureSettings s;
  MotionScript script;
  bool number;
  {
    // Takes one consistent copy of the settings and script, then draws without the lock, so a
    // caller changing a control does not wait for the drawing.
    std::lock_guard lock(settingsMutex_);
    ApplyMotionHold(index);
    s = settings_;
    script = script_;
    number = showFrameNumber_;
  }
  DrawScene(index, s, img);
  const int scale = CaptionScale(img.height);
  int y = scale * 2;
  if (number) {
    DrawText(img, scale * 2, y, std::to_string(index), scale, Rgb(0, 0, 0), Rgb(255, 255, 255));
    // Moves the caption below the number: at scale 2 the number is at 4 and the caption at 24.
    // Without a number the caption takes the place at 4.
    y += scale * 10;
  }
  const std::string caption = Caption();
  if (!caption.empty()) DrawText(img, scale * 2, y, caption, scale, Rgb(255, 255, 255), Rgb(0, 0, 0));
  script.Draw(img, index);
  // Comes last, so brightness, hue and the rest act on the texts and the moving parts as well as
  // on the scene.
  ApplyPictureSettings(img, s);
  return img;
}

HRESULT SimVideoSource::PushOne(REFERENCE_TIME t) {
  auto out = Output();
  if (State() == State_Stopped) return VFW_E_WRONG_STATE;
  // Tested before an index is taken, so a lost device does not advance the frame count.
  if (presence_->Gone(lostSent_, [this] { NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<intptr_t>(this), 0); }))
    return S_FALSE;
  // A dropped frame still uses up its index: if 5 is dropped, the next delivered frame is 6, and
  // its media time shows the gap.
  const int64_t index = frames_.fetch_add(1);
  bool drop;
  {
    std::lock_guard lock(settingsMutex_);
    drop = drops_.count(index) > 0;
  }
  if (drop || !out->IsConnected()) {
    dropped_.fetch_add(1);
    return S_OK;
  }
  std::shared_ptr<MediaSample> sample;
  HRESULT hr = out->Allocator().GetBuffer(sample);
  if (FAILED(hr)) {
    dropped_.fetch_add(1);
    return hr;
  }
  const AM_MEDIA_TYPE mt = CurrentFormat();
  uint8_t* const buffer = sample->GetPointer();
  const uint32_t room = static_cast<uint32_t>(sample->GetSize());
  const bool mjpg = mt.subtype == MEDIASUBTYPE_MJPG;
  RgbImage rendered;
  const RgbImage* img = &rendered;
  uint32_t used = 0;
  // A still scene goes through the composer, which is given the sample's buffer to fill directly.
  // Other scenes are drawn whole by RenderPicture, which applies the motion hold itself. For MJPG
  // neither route fills the buffer; the encoder below does that from the finished picture.
  if (StillScene()) {
    FrameComposer::Layers layers;
    layers.width = mt.BitmapHeader()->biWidth;
    layers.height = std::abs(mt.BitmapHeader()->biHeight);
    layers.subtype = mt.subtype;
    {
      std::lock_guard lock(settingsMutex_);
      ApplyMotionHold(index);
      layers.settings = settings_;
      layers.script = script_;
      layers.number = showFrameNumber_;
    }
    layers.caption = Caption();
    const PictureSettings& s = layers.settings;
    used = composer_.Compose(
        index, layers, [&](RgbImage& image) { DrawScene(index, s, image); }, mjpg ? nullptr : buffer, room);
    img = &composer_.Picture();
  } else {
    rendered = RenderPicture(index);
    if (!mjpg) used = ConvertPicture(rendered, mt.subtype, buffer, room);
  }
  if (mjpg) {
    // The encoder is kept from frame to frame and remade only when the picture size changes.
    if (!mjpeg_ || mjpeg_->Width() != img->width || mjpeg_->Height() != img->height)
      mjpeg_ = std::make_unique<MjpegEncoder>(img->width, img->height);
    used = mjpeg_->Encode(*img, buffer, room);
  }
  // No bytes means there is nothing to send: the frame counts as dropped, yet the call reports
  // S_OK.
  if (used == 0) {
    dropped_.fetch_add(1);
    return S_OK;
  }
  sample->SetActualDataLength(static_cast<LONG>(used));
  const REFERENCE_TIME period = FramePeriod();
  // A rate of exactly 1 skips the floating-point step and keeps the time exact. At a rate of 2, a
  // time of 10,000,000 becomes 20,000,000; the frame's length is not scaled.
  REFERENCE_TIME start = stampRate_ == 1.0 ? t : static_cast<REFERENCE_TIME>(std::llround(t * stampRate_));
  REFERENCE_TIME stop = start + period;
  sample->SetTime(&start, &stop);
  const int64_t mediaStart = index, mediaStop = index + 1;
  sample->SetMediaTime(&mediaStart, &mediaStop);
  sample->SetSyncPoint(true);
  // Set on index 0 only, the first frame after the source is made or stopped, and not after a
  // drop.
  sample->SetDiscontinuity(index == 0);
  bytes_.fetch_add(used);
  hr = out->Deliver(*sample);
  // Handed back to the caller and not counted as a drop. Other delivery failures are counted and
  // answered with S_OK.
  if (hr == VFW_E_WRONG_STATE) return hr;
  if (FAILED(hr)) dropped_.fetch_add(1);
  return S_OK;
}

// The scene goes on while nobody takes its frames: the missed ones count
// as made and dropped, and the next frame shows the scene of its own time.
void SimVideoSource::FramesMissed(int64_t count) {
  // Both counts rise by the same amount, so the number of frames not dropped stays the same while
  // the next index jumps ahead.
  frames_.fetch_add(count);
  dropped_.fetch_add(count);
}

HRESULT SimVideoSource::GetNumDropped(LONG* n) {
  if (!n) return E_POINTER;
  *n = static_cast<LONG>(dropped_.load());
  return S_OK;
}

HRESULT SimVideoSource::GetNumNotDropped(LONG* n) {
  if (!n) return E_POINTER;
  *n = static_cast<LONG>(frames_.load() - dropped_.load());
  return S_OK;
}

HRESULT SimVideoSource::GetDroppedInfo(LONG size, LONG* array, LONG* copied) {
  if (!array || !copied) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  LONG n = 0;
  const int64_t made = frames_.load();
  for (int64_t i : drops_) {
    // Lists scripted drops only, and being sorted they can stop at the first index not reached
    // yet. With drops 3, 7 and 20, ten frames made and room for eight, it gives 3 and 7.
    if (n >= size || i >= made) break;
    array[n++] = static_cast<LONG>(i);
  }
  *copied = n;
  return S_OK;
}

HRESULT SimVideoSource::GetAverageFrameSize(LONG* size) {
  if (!size) return E_POINTER;
  // Averages over the frames not dropped; with none, the answer is 0 and no division takes place.
  const int64_t n = frames_.load() - dropped_.load();
  *size = n > 0 ? static_cast<LONG>(bytes_.load() / n) : 0;
  return S_OK;
}

// ---- proc amp -------------------------------------------------------------------------------------

HRESULT SimVideoSource::GetRange(LONG p, LONG* pMin, LONG* pMax, LONG* pStep, LONG* pDefault, LONG* pCaps) {
  const ControlRange* r = ProcAmpRange(p);
  // The property is checked before the pointers, so an unknown one gets this answer even when
  // pointers are null.
  if (!r) return E_PROP_ID_UNSUPPORTED;
  if (!pMin || !pMax || !pStep || !pDefault || !pCaps) return E_POINTER;
  *pMin = r->min, *pMax = r->max, *pStep = r->step, *pDefault = r->def, *pCaps = r->caps;
  return S_OK;
}

HRESULT SimVideoSource::Set(LONG p, LONG value, LONG flags) {
  const ControlRange* r = ProcAmpRange(p);
  if (!r) return E_PROP_ID_UNSUPPORTED;
  // Exactly one mode must be given; both bits together are refused. The next test then refuses
  // automatic mode for controls that lack it, such as brightness.
  if (flags != VideoProcAmp_Flags_Auto && flags != VideoProcAmp_Flags_Manual) return E_INVALIDARG;
  if ((r->caps & flags) == 0) return E_INVALIDARG;
  // In automatic mode the value is ignored, so it is not checked: automatic white balance stores
  // 4600 whatever was passed.
  if (flags == VideoProcAmp_Flags_Manual && (value < r->min || value > r->max)) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  procAmpFlags_[p] = flags;
  // Automatic control settles on the default.
  procAmpValues_[p] = flags == VideoProcAmp_Flags_Auto ? r->def : value;
  // Has to follow each change to the values, since drawing reads settings_ and not the arrays.
  SyncProcAmp();
  return S_OK;
}

HRESULT SimVideoSource::Get(LONG p, LONG* value, LONG* flags) {
  if (!ProcAmpRange(p)) return E_PROP_ID_UNSUPPORTED;
  if (!value || !flags) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *value = procAmpValues_[p];
  *flags = procAmpFlags_[p];
  return S_OK;
}

HRESULT SimVideoSource::GetPages(std::vector<PropertyPage>* pages) {
  if (!pages) return E_POINTER;
  // Names stand in property number order, because the loop below uses one index for both the name
  // and the range.
  static const char* kNames[10] = {"Brightness",  "Contrast",     "Hue",
                                   "Saturation",  "Sharpness",    "Gamma",
                                   "ColorEnable", "WhiteBalance", "BacklightCompensation",
                                   "Gain"};
  auto self = std::static_pointer_cast<SimVideoSource>(shared_from_this());
  PropertyPage page;
  page.title = "Video Proc Amp";
  // Setting a control from the page passes the manual flag, which ends automatic mode for that
  // control.
  for (LONG p = 0; p < 10; ++p)
    page.properties.push_back(ControlDescriptor<SimVideoSource>(
        self, kNames[p], *ProcAmpRange(p),
        [p](SimVideoSource& s) {
          LONG v = 0, f = 0;
          s.Get(p, &v, &f);
          return v;
        },
        [p](SimVideoSource& s, LONG v) { s.Set(p, v, VideoProcAmp_Flags_Manual); }));
  pages->push_back(std::move(page));
  return S_OK;
}

// Needs settingsMutex_ held by the caller, as Set does. Sharpness and backlight compensation are
// not copied; their values can be read back through Get.
void SimVideoSource::SyncProcAmp() {
  settings_.brightness = procAmpValues_[VideoProcAmp_Brightness];
  settings_.contrast = procAmpValues_[VideoProcAmp_Contrast];
  settings_.hue = procAmpValues_[VideoProcAmp_Hue];
  settings_.saturation = procAmpValues_[VideoProcAmp_Saturation];
  settings_.gamma = procAmpValues_[VideoProcAmp_Gamma];
  settings_.colorEnable = procAmpValues_[VideoProcAmp_ColorEnable];
  settings_.whiteBalance = procAmpValues_[VideoProcAmp_WhiteBalance];
  settings_.gain = procAmpValues_[VideoProcAmp_Gain];
}

}  // namespace mg::sim
