// The analog side of a V4L2 capture card: inputs as a crossbar, the tuner,
// and the decoder's standards.
#include <linux/videodev2.h>

#include <cctype>
#include <cerrno>

#include "platform/mg/TvChannels.h"
#include "platform/mg/v4l2/V4l2Capture.h"

namespace mg::v4l2 {

namespace {

// A match anywhere in the name counts, whatever its case. "television" holds neither "tuner" nor
// "tv", so it needs a test of its own.
bool IsAudioTunerName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("tuner") != std::string::npos || lower.find("tv") != std::string::npos ||
         lower.find("television") != std::string::npos;
}

}  // namespace

// ---- the crossbar ---------------------------------------------------------------------------------

V4l2Crossbar::V4l2Crossbar(std::shared_ptr<DeviceNode> node, const DeviceInfo& info)
    : BaseFilter(CLSID_V4l2Crossbar), node_(std::move(node)) {
  // Video inputs first, then audio inputs; each video input is related to
  // the first audio input it can be heard with.
  for (uint32_t i = 0; i < info.inputs.size(); ++i) {
    const InputInfo& in = info.inputs[i];
    // -1 means no related input and stays when the card has no audio inputs or the audioset mask
    // names none of them. The mask has 32 bits, so indexes of 32 and up are passed over before the
    // shift, which would be undefined for them.
    LONG related = -1;
    for (size_t a = 0; a < info.audioInputs.size(); ++a)
      if (info.audioInputs[a].index < 32 && (in.audioset & (1u << info.audioInputs[a].index))) {
        // Audio rows follow the video rows, so with 3 video inputs the first audio input is row 3.
        related = static_cast<LONG>(info.inputs.size() + a);
        break;
      }
    // The tuner flag wins over S-Video, and whatever is neither counts as composite.
    const LONG type = in.tuner ? PhysConn_Video_Tuner : in.sVideo ? PhysConn_Video_SVideo : PhysConn_Video_Composite;
    // The position in info.inputs is later handed to VIDIOC_S_INPUT, so that list must keep the
    // driver's numbering without gaps. Audio rows below carry the driver's own index instead.
    inputs_.push_back({type, related, i, true});
  }
  // Taken before the audio rows are added: from here on, audio input a is row videoInputs_ + a.
  videoInputs_ = inputs_.size();
  for (size_t a = 0; a < info.audioInputs.size(); ++a) {
    const LONG type = IsAudioTunerName(info.audioInputs[a].name) ? PhysConn_Audio_Tuner : PhysConn_Audio_Line;
    // The relation seen from the audio side: the first video row that points here. With two video
    // inputs both heard through audio input 0, their rows hold 2 and row 2 holds 0. An audio input
    // that is no video input's first choice keeps -1.
    LONG related = -1;
    for (size_t v = 0; v < videoInputs_; ++v)
      if (inputs_[v].related == static_cast<LONG>(videoInputs_ + a)) {
        related = static_cast<LONG>(v);
        break;
      }
    inputs_.push_back({type, related, info.audioInputs[a].index, false});
  }
  inputCount_ = inputs_.size();
  const bool audio = !info.audioInputs.empty();
  // The two outputs are related to each other, 1 and 0; without audio inputs the video output
  // stands alone with -1.
  outputs_.push_back({PhysConn_Video_VideoDecoder, audio ? 1 : -1, 0, true});
  if (audio) outputs_.push_back({PhysConn_Audio_AudioDecoder, 0, 0, false});
  // Pins are added in row order, inputs before outputs. TunerInputPin, CheckMediaType and
  // GetMediaTypes turn a pin's position into a row and depend on this order.
  for (size_t i = 0; i < inputs_.size(); ++i) {
    const std::string name = inputs_[i].video ? info.inputs[i].name : info.audioInputs[i - videoInputs_].name;
    AddPin(std::make_shared<Pin>(this, std::to_string(i) + ": " + name, PINDIR_INPUT));
  }
  AddPin(std::make_shared<Pin>(this, "0: Video Decoder Out", PINDIR_OUTPUT));
  if (audio) AddPin(std::make_shared<Pin>(this, "1: Audio Decoder Out", PINDIR_OUTPUT));
}

// Only the video rows are searched, and a row number is also its pin's number. The answer is null
// when no input is a tuner.
std::shared_ptr<Pin> V4l2Crossbar::TunerInputPin() const {
  for (size_t i = 0; i < videoInputs_; ++i)
    if (inputs_[i].physicalType == PhysConn_Video_Tuner) return PinAt(i);
  return nullptr;
}

HRESULT V4l2Crossbar::get_PinCounts(LONG* outputs, LONG* inputs) {
  if (!outputs || !inputs) return E_POINTER;
  *outputs = static_cast<LONG>(outputs_.size());
  *inputs = static_cast<LONG>(inputs_.size());
  return S_OK;
}

// Video goes only to the video output and audio only to the audio output. A pair that exists but
// mixes the two gives S_FALSE, while a number out of range is an error.
HRESULT V4l2Crossbar::CanRoute(LONG out, LONG in) {
  if (out < 0 || in < 0 || out >= static_cast<LONG>(outputs_.size()) || in >= static_cast<LONG>(inputs_.size()))
    return E_INVALIDARG;
  return inputs_[static_cast<size_t>(in)].video == outputs_[static_cast<size_t>(out)].video ? S_OK : S_FALSE;
}

HRESULT V4l2Crossbar::Route(LONG out, LONG in) {
  const HRESULT hr = CanRoute(out, in);
  // S_FALSE passes as success with SUCCEEDED, so a mismatched pair is turned into a real failure
  // code here.
  if (hr != S_OK) return hr == S_FALSE ? VFW_E_CANNOT_CONNECT : hr;
  // Only the input asked for is switched. The related audio input is not moved along with a video
  // one; that takes a second call with the audio output.
  const Row& row = inputs_[static_cast<size_t>(in)];
  if (row.video) {
    int index = static_cast<int>(row.v4l2Index);
    return node_->Ioctl(VIDIOC_S_INPUT, &index) == 0 ? S_OK : E_FAIL;
  }
  v4l2_audio a{};
  a.index = row.v4l2Index;
  return node_->Ioctl(VIDIOC_S_AUDIO, &a) == 0 ? S_OK : E_FAIL;
}

// Asks the driver instead of remembering the last Route, so a switch made elsewhere on the device
// shows too.
HRESULT V4l2Crossbar::get_IsRoutedTo(LONG out, LONG* in) {
  if (!in) return E_POINTER;
  if (out < 0 || out >= static_cast<LONG>(outputs_.size())) return E_INVALIDARG;
  uint32_t current = 0;
  const bool video = outputs_[static_cast<size_t>(out)].video;
  if (video) {
    int index = 0;
    if (node_->Ioctl(VIDIOC_G_INPUT, &index) != 0) return E_FAIL;
    current = static_cast<uint32_t>(index);
  } else {
    v4l2_audio a{};
    if (node_->Ioctl(VIDIOC_G_AUDIO, &a) != 0) return E_FAIL;
    current = a.index;
  }
  // Video and audio inputs are numbered apart, so both can have an index 0 and the kind must match
  // as well. An index that no row has ends in -1 and S_FALSE.
  for (size_t i = 0; i < inputs_.size(); ++i)
    if (inputs_[i].video == video && inputs_[i].v4l2Index == current) {
      *in = static_cast<LONG>(i);
      return S_OK;
    }
  *in = -1;
  return S_FALSE;
}

// The related number counts within the same side: an input's points into the inputs, an output's
// into the outputs.
HRESULT V4l2Crossbar::get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* type) {
  if (!related || !type) return E_POINTER;
  const auto& rows = isInput ? inputs_ : outputs_;
  if (index < 0 || index >= static_cast<LONG>(rows.size())) return E_INVALIDARG;
  *related = rows[static_cast<size_t>(index)].related;
  *type = rows[static_cast<size_t>(index)].physicalType;
  return S_OK;
}

HRESULT V4l2Crossbar::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  const auto pins = Pins();
  for (size_t i = 0; i < pins.size(); ++i)
    if (pins[i].get() == &pin) {
      // With 3 video inputs and 1 audio input, inputCount_ is 4, so pin 4 is outputs_[0].
      const bool video = i < inputCount_ ? inputs_[i].video : outputs_[i - inputCount_].video;
      return IsAnalogMediaType(mt, video) ? S_OK : S_FALSE;
    }
  return S_FALSE;
}

std::vector<AM_MEDIA_TYPE> V4l2Crossbar::GetMediaTypes(const Pin& pin) const {
  const auto pins = Pins();
  for (size_t i = 0; i < pins.size(); ++i)
    if (pins[i].get() == &pin)
      return {AnalogMediaType(i < inputCount_ ? inputs_[i].video : outputs_[i - inputCount_].video)};
  return {};
}

// ---- the decoder ------------------------------------------------------------------------------------

HRESULT V4l2CaptureFilter::DecoderAvailableFormats(LONG* formats) {
  if (!formats) return E_POINTER;
  *formats = AnalogStandardsOf(info_.standards);
  return S_OK;
}

// The driver is set first and the choice is remembered only when that succeeds, so
// DecoderGetFormat never prefers a standard the driver refused.
HRESULT V4l2CaptureFilter::DecoderPutFormat(LONG format) {
  // One standard at a time, and one the card knows.
  if (format == 0 || (format & (format - 1)) || !(format & AnalogStandardsOf(info_.standards))) return E_INVALIDARG;
  v4l2_std_id id = V4l2StandardOf(format);
  if (node_->Ioctl(VIDIOC_S_STD, &id) != 0) return E_FAIL;
  std::lock_guard lock(filterMutex_);
  analogStandard_ = format;
  return S_OK;
}

HRESULT V4l2CaptureFilter::DecoderGetFormat(LONG* format) {
  if (!format) return E_POINTER;
  v4l2_std_id id = 0;
  if (node_->Ioctl(VIDIOC_G_STD, &id) != 0) return E_FAIL;
  // all & -all keeps the lowest set bit: 0x30 gives 0x10. When the driver reports no standard,
  // both branches come to 0, returned with S_OK.
  const LONG all = AnalogStandardsOf(id);
  std::lock_guard lock(filterMutex_);
  // A driver reports a group (all PAL flavours); the one set wins, else
  // the first of the group.
  *format = (analogStandard_ & all) ? analogStandard_ : (all & -all);
  return S_OK;
}

// The status flags come with the enumeration of an input, so the current input is looked up first.
// No signal or no power counts as not locked, just as a missing horizontal lock does.
HRESULT V4l2CaptureFilter::DecoderHorizontalLocked(LONG* locked) {
  if (!locked) return E_POINTER;
  int index = 0;
  if (node_->Ioctl(VIDIOC_G_INPUT, &index) != 0) return E_FAIL;
  v4l2_input in{};
  in.index = static_cast<uint32_t>(index);
  if (node_->Ioctl(VIDIOC_ENUMINPUT, &in) != 0) return E_FAIL;
  *locked = (in.status & (V4L2_IN_ST_NO_H_LOCK | V4L2_IN_ST_NO_SIGNAL | V4L2_IN_ST_NO_POWER)) ? 0 : 1;
  return S_OK;
}

HRESULT V4l2CaptureFilter::DecoderNumberOfLines(LONG* lines) {
  if (!lines) return E_POINTER;
  v4l2_std_id id = 0;
  if (node_->Ioctl(VIDIOC_G_STD, &id) != 0) return E_FAIL;
  *lines = (id & V4L2_STD_525_60) ? 525 : 625;
  return S_OK;
}

// ---- the tuner ---------------------------------------------------------------------------------------

V4l2Tuner::V4l2Tuner(std::shared_ptr<DeviceNode> node, const DeviceInfo& info)
    : TvTunerFilter(CLSID_V4l2Tuner, 0, false), node_(std::move(node)), info_(info) {}

// The frequency is refused here when it lies outside the tuner's range, which is held in the same
// units as the count. A range whose high end is not above its low end is taken as unknown and not
// checked.
HRESULT V4l2Tuner::TuneTo(LONG hz) {
  if (hz <= 0) return E_INVALIDARG;
  // Tuners count in 62.5 kHz steps, or 62.5 Hz with the low-range flag.
  const bool low = (info_.tunerCapability & V4L2_TUNER_CAP_LOW) != 0;
  // 55,250,000 Hz becomes 884 steps of 62.5 kHz, or 884,000 of 62.5 Hz. The 64-bit product
  // matters: twice a frequency above about 1.07 GHz no longer fits a LONG.
  const uint64_t units = low ? uint64_t(hz) * 2 / 125 : uint64_t(hz) / 62'500;
  if (info_.rangeHigh > info_.rangeLow && (units < info_.rangeLow || units > info_.rangeHigh)) return E_INVALIDARG;
  v4l2_frequency f{};
  f.tuner = info_.tunerIndex;
  f.type = V4L2_TUNER_ANALOG_TV;
  f.frequency = static_cast<uint32_t>(units);
  return node_->Ioctl(VIDIOC_S_FREQUENCY, &f) == 0 ? S_OK : E_FAIL;
}

// The inverse of TuneTo's conversion: 884 steps give 55,250,000 Hz again. 0 stands for a failed
// query, which ReadFrequency turns into E_FAIL.
LONG V4l2Tuner::TunedFrequency() {
  v4l2_frequency f{};
  f.tuner = info_.tunerIndex;
  if (node_->Ioctl(VIDIOC_G_FREQUENCY, &f) != 0) return 0;
  const bool low = (info_.tunerCapability & V4L2_TUNER_CAP_LOW) != 0;
  return static_cast<LONG>(low ? uint64_t(f.frequency) * 125 / 2 : uint64_t(f.frequency) * 62'500);
}

// A result of zero or less from the channel lookup means there is nothing to tune to, and the
// tuner is left where it was.
HRESULT V4l2Tuner::TuneChannel(LONG ch, const Tuning& tuning) {
  const LONG hz = TunedChannelFrequency(ch, tuning.country, tuning.tuningSpace, tuning.input);
  if (hz <= 0) return E_INVALIDARG;
  return TuneTo(hz);
}

void V4l2Tuner::ChannelRange(const Tuning& tuning, LONG* lo, LONG* hi) {
  TvPlanRange(TvChannelPlan(tuning.country, tuning.input), lo, hi);
}

// Any signal strength above zero counts as present. On failure the caller's flag is left
// unwritten.
HRESULT V4l2Tuner::ReadSignal(bool* present) {
  v4l2_tuner t{};
  t.index = info_.tunerIndex;
  if (node_->Ioctl(VIDIOC_G_TUNER, &t) != 0) return E_FAIL;
  *present = t.signal > 0;
  return S_OK;
}

// The tuning passed in is ignored: the answer is where the hardware stands, not where a channel
// should be.
HRESULT V4l2Tuner::ReadFrequency(const Tuning&, LONG* hz) {
  *hz = TunedFrequency();
  return *hz > 0 ? S_OK : E_FAIL;
}

LONG V4l2Tuner::Standards() const { return AnalogStandardsOf(info_.standards); }

// Unlike DecoderGetFormat, no chosen standard is remembered here, so for a group the lowest bit is
// the answer and the two can differ.
HRESULT V4l2Tuner::get_TVFormat(LONG* format) {
  if (!format) return E_POINTER;
  v4l2_std_id id = 0;
  if (node_->Ioctl(VIDIOC_G_STD, &id) != 0) return E_FAIL;
  const LONG all = AnalogStandardsOf(id);
  *format = all & -all;
  return S_OK;
}

// ---- TV sound --------------------------------------------------------------------------------------

namespace {
// Pairs a V4L2 mode, a plain number, with its AMTVAUDIO flag. get_TVAudioMode searches by the
// first, put_TVAudioMode by the second.
struct AudioModePair {
  uint32_t v4l2;
  LONG mode;
};
constexpr AudioModePair kAudioModes[] = {
    {V4L2_TUNER_MODE_MONO, AMTVAUDIO_MODE_MONO},
    {V4L2_TUNER_MODE_STEREO, AMTVAUDIO_MODE_STEREO},
    {V4L2_TUNER_MODE_LANG1, AMTVAUDIO_MODE_LANG_A},
    {V4L2_TUNER_MODE_LANG2, AMTVAUDIO_MODE_LANG_B},
};
}  // namespace

// Answers from the capabilities stored at construction, whatever is on air;
// GetAvailableTVAudioModes asks the driver about the current reception.
HRESULT V4l2Tuner::GetHardwareSupportedTVAudioModes(LONG* modes) {
  if (!modes) return E_POINTER;
  const uint32_t cap = info_.tunerCapability;
  *modes = AMTVAUDIO_MODE_MONO | ((cap & V4L2_TUNER_CAP_STEREO) ? AMTVAUDIO_MODE_STEREO : 0) |
           ((cap & V4L2_TUNER_CAP_LANG1) ? AMTVAUDIO_MODE_LANG_A : 0) |
           ((cap & V4L2_TUNER_CAP_LANG2) ? AMTVAUDIO_MODE_LANG_B : 0);
  return S_OK;
}

HRESULT V4l2Tuner::GetAvailableTVAudioModes(LONG* modes) {
  if (!modes) return E_POINTER;
  v4l2_tuner t{};
  t.index = info_.tunerIndex;
  if (node_->Ioctl(VIDIOC_G_TUNER, &t) != 0) return E_FAIL;
  // What the station sends now; mono is always there to choose.
  *modes = AMTVAUDIO_MODE_MONO | ((t.rxsubchans & V4L2_TUNER_SUB_STEREO) ? AMTVAUDIO_MODE_STEREO : 0) |
           ((t.rxsubchans & V4L2_TUNER_SUB_LANG1) ? AMTVAUDIO_MODE_LANG_A : 0) |
           ((t.rxsubchans & V4L2_TUNER_SUB_LANG2) ? AMTVAUDIO_MODE_LANG_B : 0);
  return S_OK;
}

// Reports the mode selected for listening, not the one being received.
HRESULT V4l2Tuner::get_TVAudioMode(LONG* mode) {
  if (!mode) return E_POINTER;
  v4l2_tuner t{};
  t.index = info_.tunerIndex;
  if (node_->Ioctl(VIDIOC_G_TUNER, &t) != 0) return E_FAIL;
  for (const AudioModePair& p : kAudioModes)
    if (p.v4l2 == t.audmode) {
      *mode = p.mode;
      return S_OK;
    }
  // Both languages at once has no single mode: the first one is heard.
  *mode = AMTVAUDIO_MODE_LANG_A;
  return S_OK;
}

// The mode must equal one table entry, so two flags combined are refused, as is a mode the
// hardware lacks.
HRESULT V4l2Tuner::put_TVAudioMode(LONG mode) {
  LONG supported = 0;
  GetHardwareSupportedTVAudioModes(&supported);
  for (const AudioModePair& p : kAudioModes)
    if (p.mode == mode) {
      if (!(supported & mode)) return E_INVALIDARG;
      v4l2_tuner t{};
      t.index = info_.tunerIndex;
      // The tuner's state is read first so that only audmode differs in what is written back.
      if (node_->Ioctl(VIDIOC_G_TUNER, &t) != 0) return E_FAIL;
      t.audmode = p.v4l2;
      return node_->Ioctl(VIDIOC_S_TUNER, &t) == 0 ? S_OK : E_FAIL;
    }
  return E_INVALIDARG;
}

}  // namespace mg::v4l2
