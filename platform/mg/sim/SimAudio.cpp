/*
 * Generates PCM audio in buffers of a tenth of a second by summing one sine tone per enabled
 * input, scaled by that input's mixer settings and by the card's own. The format is chosen through
 * the output pin or by a connection, and both paths end in ApplyFormat. PushOne then takes the
 * next buffer number, has RenderBuffer compute the samples from that number alone, and delivers
 * them with the caller's time. Stopping sets the number back to zero. Each set of mixer settings
 * has its own mutex and is read by copy, while the current format is guarded by the filter's
 * mutex.
 */
#include "platform/mg/sim/SimAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mg::sim {

namespace {

constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kAmplitude = 0.5;  // of full scale, for one input at level 1

bool IsPcmType(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx) return false;
  const WAVEFORMATEX* wf = mt.FormatAs<WAVEFORMATEX>();
  return wf && wf->wFormatTag == WAVE_FORMAT_PCM;
}

// Compares only tag, channels, rate and bit depth. Block alignment and subtype are not looked at,
// so a caller that cares about the subtype must compare it separately. False when either type has
// no wave format.
bool SameWave(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  const WAVEFORMATEX* x = a.FormatAs<WAVEFORMATEX>();
  const WAVEFORMATEX* y = b.FormatAs<WAVEFORMATEX>();
  return x && y && x->wFormatTag == y->wFormatTag && x->nChannels == y->nChannels &&
         x->nSamplesPerSec == y->nSamplesPerSec && x->wBitsPerSample == y->wBitsPerSample;
}

// Sample frames in buffer `index` (rates that are not a multiple of ten
// share the remainder out, so no sample is lost or repeated).
int64_t FirstSample(int64_t index, uint32_t rate) { return index * rate / 10; }

}  // namespace

const std::vector<AudioInputSpec>& AudioInputs() {
  static const std::vector<AudioInputSpec> list = {
      {"Line", 440.0}, {"Microphone", 880.0}, {"CD", 1320.0}, {"Aux", 1760.0}, {"Video", 2200.0}};
  return list;
}

// ---- the mixer ------------------------------------------------------------------------------------

HRESULT MixerControl::put_Enable(BOOL f) {
  {
    // The lock ends before OnEnabled runs, because that hook locks the other inputs' mutexes.
    // Holding this one meanwhile could deadlock two threads that enable different inputs.
    std::lock_guard lock(mutex_);
    s_.enable = f != 0;
  }
  if (f) OnEnabled();
  return S_OK;
}
HRESULT MixerControl::get_Enable(BOOL* f) {
  if (!f) return E_POINTER;
  std::lock_guard lock(mutex_);
  *f = s_.enable ? 1 : 0;
  return S_OK;
}
HRESULT MixerControl::put_Mono(BOOL f) {
  std::lock_guard lock(mutex_);
  s_.mono = f != 0;
  return S_OK;
}
HRESULT MixerControl::get_Mono(BOOL* f) {
  if (!f) return E_POINTER;
  std::lock_guard lock(mutex_);
  *f = s_.mono ? 1 : 0;
  return S_OK;
}
HRESULT MixerControl::put_MixLevel(double level) {
  // -1 asks for automatic gain, which the card settles at full level.
  if (level != -1.0 && (level < 0.0 || level > 1.0)) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  // The automatic value -1 is stored as given, so get_MixLevel returns -1; RenderBuffer turns it
  // into a gain of 1.
  s_.level = level;
  return S_OK;
}
HRESULT MixerControl::get_MixLevel(double* level) {
  if (!level) return E_POINTER;
  std::lock_guard lock(mutex_);
  *level = s_.level;
  return S_OK;
}
HRESULT MixerControl::put_Pan(double pan) {
  if (pan < -1.0 || pan > 1.0) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  s_.pan = pan;
  return S_OK;
}
HRESULT MixerControl::get_Pan(double* pan) {
  if (!pan) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pan = s_.pan;
  return S_OK;
}
HRESULT MixerControl::put_Loudness(BOOL f) {
  std::lock_guard lock(mutex_);
  s_.loudness = f != 0;
  return S_OK;
}
HRESULT MixerControl::get_Loudness(BOOL* f) {
  if (!f) return E_POINTER;
  std::lock_guard lock(mutex_);
  *f = s_.loudness ? 1 : 0;
  return S_OK;
}
HRESULT MixerControl::put_Treble(double v) {
  std::lock_guard lock(mutex_);
  s_.treble = v;
  return S_OK;
}
HRESULT MixerControl::get_Treble(double* v) {
  if (!v) return E_POINTER;
  std::lock_guard lock(mutex_);
  *v = s_.treble;
  return S_OK;
}
HRESULT MixerControl::put_Bass(double v) {
  std::lock_guard lock(mutex_);
  s_.bass = v;
  return S_OK;
}
HRESULT MixerControl::get_Bass(double* v) {
  if (!v) return E_POINTER;
  std::lock_guard lock(mutex_);
  *v = s_.bass;
  return S_OK;
}
// Returns a copy, so the renderer works from one consistent set of values without holding the lock
// while it computes.
MixerSettings MixerControl::Snapshot() const {
  std::lock_guard lock(mutex_);
  return s_;
}
// Skips OnEnabled, so SelectOnly can switch inputs off and the constructor can set the starting
// state without setting off another selection.
void MixerControl::SetEnabledQuietly(bool enable) {
  std::lock_guard lock(mutex_);
  s_.enable = enable;
}

// ---- pins ------------------------------------------------------------------------------------------

SimAudioInputPin::SimAudioInputPin(SimAudioCard* card, std::string name, double frequency)
    : Pin(card, std::move(name), PINDIR_INPUT), card_(card), frequency_(frequency) {}

void SimAudioInputPin::OnEnabled() {
  if (OwnerFilter()) card_->SelectOnly(this);
}

SimAudioOutputPin::SimAudioOutputPin(SimAudioCard* card) : ControlledOutputPin(card, "Capture"), card_(card) {
  SetCategory(PIN_CATEGORY_CAPTURE);
}

HRESULT SimAudioOutputPin::SetFormat(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  // RenderBuffer reads the format afresh for each buffer, so a change is accepted only while
  // nothing is being streamed.
  if (card_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  return SetFormatReconnecting(*this, *pmt, [this](const AM_MEDIA_TYPE& mt) { return card_->ApplyFormat(mt); });
}

HRESULT SimAudioOutputPin::GetFormat(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  *pmt = card_->CurrentFormat();
  return S_OK;
}

HRESULT SimAudioOutputPin::GetNumberOfCapabilities(int* count, int* size) { return AudioFormatCount(count, size); }

HRESULT SimAudioOutputPin::GetStreamCaps(int index, AM_MEDIA_TYPE* pmt, uint8_t* scc) {
  return AudioFormatCaps(index, pmt, scc);
}

// ---- the card --------------------------------------------------------------------------------------

SimAudioCard::SimAudioCard(std::shared_ptr<DevicePresence> presence, const AudioOptions& o)
    : BaseFilter(CLSID_SimAudio),
      presence_(std::move(presence)),
      current_(o.initial ? *o.initial : MakePcmAudioType(44100, 2, 16)),
      configured_(current_) {
  // The output pin must be added first, since Output() takes the pin at index 0.
  AddPin(std::make_shared<SimAudioOutputPin>(this));
  const auto& inputs = AudioInputs();
  // The four-input variant leaves out the last entry, "Video".
  const size_t n = o.fourInputs ? 4 : inputs.size();
  for (size_t i = 0; i < n; ++i) {
    auto pin = std::make_shared<SimAudioInputPin>(this, inputs[i].name, inputs[i].frequency);
    pin->SetEnabledQuietly(i == 0);
    AddPin(pin);
  }
  // This is the card's own master switch. It is off by default, and RenderBuffer writes silence
  // while it is off, whatever the inputs say.
  SetEnabledQuietly(true);
}

std::shared_ptr<Pin> SimAudioCard::Output() const { return PinAt(0); }

// Keeps the order in which the pins were added, so an index here matches AudioInputs() and the
// choices on the property page. The output pin drops out at the cast.
std::vector<std::shared_ptr<SimAudioInputPin>> SimAudioCard::InputPins() const {
  std::vector<std::shared_ptr<SimAudioInputPin>> list;
  for (auto& p : Pins())
    if (auto in = std::dynamic_pointer_cast<SimAudioInputPin>(p)) list.push_back(in);
  return list;
}

// Only switches the others off; the chosen input was already enabled by put_Enable.
void SimAudioCard::SelectOnly(const SimAudioInputPin* chosen) {
  for (auto& p : InputPins())
    if (p.get() != chosen) p->SetEnabledQuietly(false);
}

AM_MEDIA_TYPE SimAudioCard::CurrentFormat() const {
  std::lock_guard lock(filterMutex_);
  return current_;
}

HRESULT SimAudioCard::ApplyFormat(const AM_MEDIA_TYPE& mt) {
  // The starting format is accepted even if AudioFormats() does not list it, which is how a
  // non-PCM card can return to its own format. Any other request must match a listed PCM format,
  // and then the listed entry is stored rather than the caller's, so fields SameWave ignores come
  // from the list. configured_ is set only in the constructor and is read without the lock.
  bool ok = SameWave(mt, configured_) && mt.subtype == configured_.subtype;
  AM_MEDIA_TYPE chosen = configured_;
  if (!ok && IsPcmType(mt))
    for (auto& f : AudioFormats())
      if (SameWave(f, mt)) {
        ok = true;
        chosen = f;
      }
  if (!ok) return VFW_E_INVALIDMEDIATYPE;
  std::lock_guard lock(filterMutex_);
  current_ = chosen;
  return S_OK;
}

HRESULT SimAudioCard::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  if (pin.Direction() != PINDIR_OUTPUT) return S_FALSE;  // the inputs are the card's own connectors
  if (mt.majortype != MEDIATYPE_Audio) return S_FALSE;
  if (SameWave(mt, configured_)) return S_OK;
  if (!IsPcmType(mt)) return S_FALSE;
  for (auto& f : AudioFormats())
    if (SameWave(f, mt)) return S_OK;
  return S_FALSE;
}

std::vector<AM_MEDIA_TYPE> SimAudioCard::GetMediaTypes(const Pin& pin) const {
  if (pin.Direction() != PINDIR_OUTPUT) return {};
  // The current format goes first so that a peer trying the types in order meets it before the
  // others; the loop then leaves out its duplicate.
  std::vector<AM_MEDIA_TYPE> list{CurrentFormat()};
  for (auto& f : AudioFormats())
    if (!SameWave(f, list[0])) list.push_back(f);
  return list;
}

HRESULT SimAudioCard::OnConnect(Pin& pin) {
  // The type agreed with the peer becomes the card's format, so RenderBuffer writes what the
  // connection expects.
  if (&pin == Output().get()) return ApplyFormat(pin.CurrentType());
  return S_OK;
}

ALLOCATOR_PROPERTIES SimAudioCard::DecideBufferSize(const Pin& pin) const {
  ALLOCATOR_PROPERTIES p;
  p.cBuffers = 4;
  const WAVEFORMATEX* wf = pin.CurrentType().FormatAs<WAVEFORMATEX>();
  const uint32_t block = wf && wf->nBlockAlign ? wf->nBlockAlign : 4;
  const uint32_t rate = wf && wf->nSamplesPerSec ? wf->nSamplesPerSec : 48000;
  // The extra frame covers rates that ten does not divide: at 11025 Hz, rate / 10 is 1102, but
  // every second buffer holds 1103 frames. RenderBuffer writes nothing when the room is too small.
  p.cbBuffer = static_cast<LONG>((rate / 10 + 1) * block);
  return p;
}

HRESULT SimAudioCard::Stop() {
  const HRESULT hr = BaseFilter::Stop();
  // The next run starts at buffer 0 again, with the tones at phase zero and the first sample
  // marked as a discontinuity.
  buffers_.store(0);
  return hr;
}

HRESULT SimAudioCard::GetPages(std::vector<PropertyPage>* pages) {
  if (!pages) return E_POINTER;
  auto self = std::static_pointer_cast<SimAudioCard>(shared_from_this());
  const LONG inputs = static_cast<LONG>(InputPins().size());
  PropertyPage page;
  page.title = "Audio Input";
  PropertyDescriptor input = ControlDescriptor<SimAudioCard>(
      self, "Input", ControlRange{0, inputs - 1, 1, 0, 0},
      [](SimAudioCard& c) {
        const auto pins = c.InputPins();
        // Gives the first enabled input, or -1 when none is, which can happen because switching an
        // input off does not select another.
        for (size_t i = 0; i < pins.size(); ++i)
          if (pins[i]->Snapshot().enable) return static_cast<LONG>(i);
        return LONG{-1};
      },
      [](SimAudioCard& c, LONG i) {
        const auto pins = c.InputPins();
        // Uses put_Enable rather than the quiet setter, so the previously selected input is
        // switched off through OnEnabled.
        if (i >= 0 && i < static_cast<LONG>(pins.size())) pins[static_cast<size_t>(i)]->put_Enable(1);
      });
  input.kind = PropertyDescriptor::Kind::Choice;
  for (auto& p : InputPins()) input.choices.push_back(p->Name());
  page.properties.push_back(std::move(input));
  // This is the card's master level, not that of the selected input. Percent 29 is stored as 0.29,
  // and reading it back needs the rounding, since 0.29 * 100 falls just below 29 in floating
  // point.
  page.properties.push_back(ControlDescriptor<SimAudioCard>(
      self, "Level", ControlRange{0, 100, 1, 100, 0},
      [](SimAudioCard& c) {
        double level = 0;
        c.get_MixLevel(&level);
        return static_cast<LONG>(std::lround(std::max(0.0, level) * 100));
      },
      [](SimAudioCard& c, LONG v) { c.put_MixLevel(v / 100.0); }));
  pages->push_back(std::move(page));
  return S_OK;
}

uint32_t SimAudioCard::RenderBuffer(int64_t index, uint8_t* out, uint32_t room) const {
  const AM_MEDIA_TYPE mt = CurrentFormat();
  const WAVEFORMATEX* wf = mt.FormatAs<WAVEFORMATEX>();
  if (!wf || wf->nSamplesPerSec == 0 || wf->nBlockAlign == 0) return 0;
  const int64_t first = FirstSample(index, wf->nSamplesPerSec);
  // The count is the difference of two rounded-down positions. At 11025 Hz the buffers start at 0,
  // 1102 and 2205, so they hold 1102 and 1103 frames in turn.
  const int64_t count = FirstSample(index + 1, wf->nSamplesPerSec) - first;
  const uint32_t bytes = static_cast<uint32_t>(count) * wf->nBlockAlign;
  if (bytes > room) return 0;
  if (!IsPcmType(mt)) {
    std::memset(out, 0, bytes);
    return bytes;
  }
  struct Voice {
    double freq, left, right;
    bool mono;
  };
  const MixerSettings master = Snapshot();
  std::vector<Voice> voices;
  auto gain = [](double level) { return level < 0 ? 1.0 : level; };
  // Pan only lowers the far side and never raises the near one: 0.5 gives left 0.5 and right 1.0,
  // and -1 silences the right.
  auto sides = [](double pan, double* l, double* r) {
    *l = pan > 0 ? 1.0 - pan : 1.0;
    *r = pan < 0 ? 1.0 + pan : 1.0;
  };
  // Settings are read once per buffer, so a change made during rendering is heard from the next
  // buffer on.
  if (master.enable)
    for (auto& p : InputPins()) {
      const MixerSettings s = p->Snapshot();
      if (!s.enable) continue;
      double l, r, ml, mr;
      sides(s.pan, &l, &r);
      sides(master.pan, &ml, &mr);
      // Levels and pans of input and card multiply: an input at level 0.5 under a master at 1
      // peaks at 0.25, and two pans of 0.5 leave a quarter of that on the left.
      const double a = kAmplitude * gain(s.level) * gain(master.level);
      voices.push_back({p->Frequency(), a * l * ml, a * r * mr, s.mono || master.mono});
    }
  const int channels = wf->nChannels;
  const bool eight = wf->wBitsPerSample == 8;
  for (int64_t k = 0; k < count; ++k) {
    // Counting from the start of the run, not of the buffer, lets the sine continue without a jump
    // across buffers.
    const int64_t n = first + k;
    double left = 0, right = 0;
    for (const Voice& v : voices) {
      // The phase is taken modulo one period so long runs keep full precision.
      const double phase = kTwoPi * std::fmod(v.freq * static_cast<double>(n), wf->nSamplesPerSec) / wf->nSamplesPerSec;
      const double s = std::sin(phase);
      double l = s * v.left, r = s * v.right;
      // Averages after panning, so a mono input panned fully left peaks at 0.25 on both sides
      // instead of 0.5 on one.
      if (v.mono) l = r = (l + r) / 2;
      left += l;
      right += r;
    }
    if (channels == 1) left = (left + right) / 2;
    for (int c = 0; c < channels; ++c) {
      // Clamping keeps the integer conversions below in range if several voices add up beyond full
      // scale. Channels after the first all carry the right side.
      const double x = std::clamp(c == 0 ? left : right, -1.0, 1.0);
      uint8_t* at = out + static_cast<size_t>(k) * wf->nBlockAlign + static_cast<size_t>(c) * (eight ? 1 : 2);
      // 8-bit PCM is unsigned around 128, so 0.5 becomes 192; 16-bit is signed and written low
      // byte first, so 0.5 becomes 16384.
      if (eight) {
        *at = static_cast<uint8_t>(std::lround(128 + x * 127));
      } else {
        const int16_t v = static_cast<int16_t>(std::lround(x * 32767));
        at[0] = static_cast<uint8_t>(v & 0xFF);
        at[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
      }
    }
  }
  return bytes;
}

HRESULT SimAudioCard::PushOne(REFERENCE_TIME t) {
  if (State() == State_Stopped) return VFW_E_WRONG_STATE;
  if (presence_->Gone(lostSent_, [this] { NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<intptr_t>(this), 0); }))
    return S_FALSE;
  // The number is taken before the connection and allocator checks, so a buffer that cannot be
  // delivered leaves a gap in the tone instead of delaying what follows.
  const int64_t index = buffers_.fetch_add(1);
  auto out = Output();
  if (!out->IsConnected()) return S_OK;
  std::shared_ptr<MediaSample> sample;
  HRESULT hr = out->Allocator().GetBuffer(sample);
  if (FAILED(hr)) return hr;
  const uint32_t used = RenderBuffer(index, sample->GetPointer(), static_cast<uint32_t>(sample->GetSize()));
  sample->SetActualDataLength(static_cast<LONG>(used));
  // Times come from the caller and span exactly a tenth of a second, even where the frame count
  // varies by one between buffers.
  REFERENCE_TIME start = t, stop = t + kBufferPeriod;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(true);
  sample->SetDiscontinuity(index == 0);
  hr = out->Deliver(*sample);
  // Only a wrong-state result reaches the caller; other delivery failures are reported as S_OK.
  return hr == VFW_E_WRONG_STATE ? hr : S_OK;
}

}  // namespace mg::sim
