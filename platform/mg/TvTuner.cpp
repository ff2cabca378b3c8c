/*
 * Answers the tuner interface from settings kept under one mutex and hands the hardware work to
 * the card's virtual methods. Calls that depend on the settings pass the card a copy taken by
 * CurrentTuning, so the mutex is free again while card code runs. AutoTune tunes a channel, asks
 * for the signal and notes a hit in a map; StoreAutoTune later writes that map to the registry, so
 * it has to follow the scan.
 */
#include "platform/mg/TvTuner.h"

#include <vector>

#include "platform/mg/TvChannels.h"
#include "platform/rtl/Registry.h"

namespace mg {

namespace {
// The sound carrier sits this far above the vision carrier.
constexpr LONG kSoundCarrierOffset = 4'500'000;
}  // namespace

AM_MEDIA_TYPE AnalogMediaType(bool video) {
  AM_MEDIA_TYPE mt;
  mt.majortype = video ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio;
  mt.subtype = video ? MEDIASUBTYPE_AnalogVideo_NTSC_M : MEDIATYPE_AnalogAudio;
  mt.formattype = FORMAT_None;
  return mt;
}

bool IsAnalogMediaType(const AM_MEDIA_TYPE& mt, bool video) {
  return mt.majortype == (video ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio);
}

// The video pin must be added first: CheckMediaType and GetMediaTypes recognise it as pin 0 and
// treat every other pin as audio.
TvTunerFilter::TvTunerFilter(const CLSID& clsid, LONG channel, bool audioOutput)
    : BaseFilter(clsid), channel_(channel) {
  AddPin(std::make_shared<Pin>(this, "Analog Video", PINDIR_OUTPUT));
  if (audioOutput) AddPin(std::make_shared<Pin>(this, "Analog Audio", PINDIR_OUTPUT));
}

HRESULT TvTunerFilter::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  // A refusal is S_FALSE, which SUCCEEDED accepts, so a caller has to compare with S_OK.
  return IsAnalogMediaType(mt, &pin == PinAt(0).get()) ? S_OK : S_FALSE;
}

std::vector<AM_MEDIA_TYPE> TvTunerFilter::GetMediaTypes(const Pin& pin) const {
  return {AnalogMediaType(&pin == PinAt(0).get())};
}

TvTunerFilter::Tuning TvTunerFilter::CurrentTuning() const {
  std::lock_guard lock(tuningMutex_);
  return tuning_;
}

void TvTunerFilter::RememberFound(LONG channel, LONG hz) {
  std::lock_guard lock(tuningMutex_);
  // Finding a channel again replaces its earlier frequency.
  found_[channel] = hz;
}

HRESULT TvTunerFilter::put_Channel(LONG ch, LONG, LONG) {
  // The lock is taken only after the card has tuned, and a failure leaves channel_ at its previous
  // value. The two subchannel arguments are ignored.
  const HRESULT hr = TuneChannel(ch, CurrentTuning());
  if (FAILED(hr)) return hr;
  std::lock_guard lock(tuningMutex_);
  channel_ = ch;
  return S_OK;
}

HRESULT TvTunerFilter::get_Channel(LONG* ch, LONG* video, LONG* audio) {
  if (!ch) return E_POINTER;
  std::lock_guard lock(tuningMutex_);
  *ch = channel_;
  if (video) *video = AMTUNER_SUBCHAN_DEFAULT;
  if (audio) *audio = AMTUNER_SUBCHAN_DEFAULT;
  return S_OK;
}

HRESULT TvTunerFilter::ChannelMinMax(LONG* lo, LONG* hi) {
  if (!lo || !hi) return E_POINTER;
  ChannelRange(CurrentTuning(), lo, hi);
  return S_OK;
}

HRESULT TvTunerFilter::put_CountryCode(LONG code) {
  if (code <= 0) return E_INVALIDARG;
  std::lock_guard lock(tuningMutex_);
  // This only stores the value and does not retune; the card sees the new country with the next
  // call that is passed a Tuning.
  tuning_.country = code;
  return S_OK;
}

HRESULT TvTunerFilter::get_CountryCode(LONG* code) {
  if (!code) return E_POINTER;
  std::lock_guard lock(tuningMutex_);
  *code = tuning_.country;
  return S_OK;
}

HRESULT TvTunerFilter::put_TuningSpace(LONG space) {
  std::lock_guard lock(tuningMutex_);
  tuning_.tuningSpace = space;
  return S_OK;
}

HRESULT TvTunerFilter::get_TuningSpace(LONG* space) {
  if (!space) return E_POINTER;
  std::lock_guard lock(tuningMutex_);
  *space = tuning_.tuningSpace;
  return S_OK;
}

HRESULT TvTunerFilter::SignalPresent(LONG* strength) {
  if (!strength) return E_POINTER;
  bool present = false;
  const HRESULT hr = ReadSignal(&present);
  if (FAILED(hr)) return hr;
  *strength = present ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL;
  return S_OK;
}

HRESULT TvTunerFilter::get_AvailableTVFormats(LONG* formats) {
  if (!formats) return E_POINTER;
  *formats = Standards();
  return S_OK;
}

HRESULT TvTunerFilter::AutoTune(LONG ch, LONG* found) {
  if (!found) return E_POINTER;
  // Going through put_Channel makes this the current channel even if no signal is then found.
  HRESULT hr = put_Channel(ch, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT);
  if (FAILED(hr)) return hr;
  bool present = false;
  hr = ReadSignal(&present);
  if (FAILED(hr)) return hr;
  *found = present ? 1 : 0;
  if (present) {
    // A card that cannot say where it is tuned still found the channel.
    LONG hz = 0;
    // The result is ignored on purpose. If the card fails without writing hz, 0 is remembered, and
    // StoreAutoTune passes that 0 to StoredFrequency.
    ReadFrequency(CurrentTuning(), &hz);
    RememberFound(ch, hz);
  }
  return S_OK;
}

HRESULT TvTunerFilter::StoreAutoTune() {
  std::map<LONG, LONG> found;
  Tuning tuning;
  {
    // Both copies are made under one lock so the channels and the settings belong to the same
    // moment.
    std::lock_guard lock(tuningMutex_);
    found = found_;
    tuning = tuning_;
  }
  // Channel and frequency pairs, by channel.
  std::vector<int32_t> pairs;
  // The map iterates in ascending channel order. Channels 2 and 4 found at 55250000 and 67250000
  // Hz give {2, 55250000, 4, 67250000}, 16 bytes if StoredFrequency is not overridden.
  for (const auto& [ch, hz] : found) {
    pairs.push_back(ch);
    pairs.push_back(StoredFrequency(ch, hz, tuning));
  }
  rtl::TRegistry reg;
  reg.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  // The key is named by country, not tuning space, because TunedChannelFrequency looks for the
  // AutoTune table there.
  if (!reg.OpenKey(AutoTuneKey(tuning.country, tuning.input), true)) return E_FAIL;
  reg.WriteBinaryData("AutoTune", pairs.data(), static_cast<int32_t>(pairs.size() * sizeof(int32_t)));
  return S_OK;
}

HRESULT TvTunerFilter::get_NumInputConnections(LONG* n) {
  if (!n) return E_POINTER;
  *n = 1;
  return S_OK;
}

HRESULT TvTunerFilter::put_InputType(LONG index, TunerInputType type) {
  if (index != 0 || (type != TunerInputCable && type != TunerInputAntenna)) return E_INVALIDARG;
  std::lock_guard lock(tuningMutex_);
  tuning_.input = type;
  return S_OK;
}

HRESULT TvTunerFilter::get_InputType(LONG index, TunerInputType* type) {
  if (!type) return E_POINTER;
  if (index != 0) return E_INVALIDARG;
  std::lock_guard lock(tuningMutex_);
  *type = tuning_.input;
  return S_OK;
}

HRESULT TvTunerFilter::put_ConnectInput(LONG index) { return index == 0 ? S_OK : E_INVALIDARG; }

HRESULT TvTunerFilter::get_ConnectInput(LONG* index) {
  if (!index) return E_POINTER;
  *index = 0;
  return S_OK;
}

HRESULT TvTunerFilter::get_VideoFrequency(LONG* freq) {
  if (!freq) return E_POINTER;
  LONG hz = 0;
  // The frequency is handed out even when hr is a failure; it is 0 if the card wrote nothing.
  const HRESULT hr = ReadFrequency(CurrentTuning(), &hz);
  *freq = hz;
  return hr;
}

HRESULT TvTunerFilter::get_AudioFrequency(LONG* freq) {
  if (!freq) return E_POINTER;
  LONG hz = 0;
  const HRESULT hr = ReadFrequency(CurrentTuning(), &hz);
  // Unlike get_VideoFrequency, a failure leaves the caller's value untouched. On success a vision
  // carrier of 55250000 Hz gives 59750000.
  if (FAILED(hr)) return hr;
  *freq = hz + kSoundCarrierOffset;
  return S_OK;
}

}  // namespace mg
