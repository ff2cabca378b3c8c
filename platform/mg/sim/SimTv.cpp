/*
 * Simulates the filters of an analog TV card: a tuner, a TV audio filter, two crossbars and the
 * capture filter. Create makes one TvState and hands it to each of them, then connects their pins
 * into a chain. Tuning a channel, routing the video crossbar's first output or setting the
 * standard writes to that state under its mutex, and the capture filter reads it when it draws,
 * captions or sizes a picture. The mutex isn't recursive, so code holding it must not call a
 * method that locks it.
 */
#include "platform/mg/sim/SimTv.h"

#include <algorithm>
#include <cstdio>

namespace mg::sim {

namespace {

// The PhysConn codes number the video connectors below PhysConn_Audio_Tuner, the first audio one,
// so a single comparison separates the two kinds.
bool IsVideoConnector(LONG type) { return type < PhysConn_Audio_Tuner; }

// f & (f - 1) clears the lowest set bit, so nothing is left when just one was set. Zero has no bit
// at all and is ruled out first.
bool SingleStandard(LONG f) { return f != 0 && (f & (f - 1)) == 0; }

}  // namespace

// ---- crossbar -------------------------------------------------------------------------------------

SimCrossbar::SimCrossbar(std::vector<PinSpec> inputs, std::vector<PinSpec> outputs, std::vector<LONG> routes,
                         std::shared_ptr<TvState> state, bool drivesPicture)
    : BaseFilter(CLSID_SimCrossbar),
      inputs_(std::move(inputs)),
      outputs_(std::move(outputs)),
      routes_(std::move(routes)),
      state_(std::move(state)),
      drivesPicture_(drivesPicture) {
  // Inputs go in before outputs: OutputPin, CheckMediaType and GetMediaTypes all take an output's
  // position to be inputs_.size() plus its index.
  for (auto& p : inputs_) AddPin(std::make_shared<Pin>(this, p.name, PINDIR_INPUT));
  for (auto& p : outputs_) AddPin(std::make_shared<Pin>(this, p.name, PINDIR_OUTPUT));
  // Keeps one route per output, so a checked output index is also valid in routes_. Outputs
  // without an initial route start at -1, unrouted.
  routes_.resize(outputs_.size(), -1);
}

HRESULT SimCrossbar::get_PinCounts(LONG* outputs, LONG* inputs) {
  if (!outputs || !inputs) return E_POINTER;
  *outputs = static_cast<LONG>(outputs_.size());
  *inputs = static_cast<LONG>(inputs_.size());
  return S_OK;
}

HRESULT SimCrossbar::CanRoute(LONG out, LONG in) {
  if (out < 0 || out >= static_cast<LONG>(outputs_.size())) return E_INVALIDARG;
  if (in == -1) return S_OK;  // disconnecting is always possible
  if (in < 0 || in >= static_cast<LONG>(inputs_.size())) return E_INVALIDARG;
  // A mix of picture and sound is S_FALSE rather than an error, as both indices exist. On the
  // card's video crossbar, output 0 (video decoder) with input 4 (audio tuner) ends here.
  return IsVideoConnector(inputs_[in].physicalType) == IsVideoConnector(outputs_[out].physicalType) ? S_OK : S_FALSE;
}

HRESULT SimCrossbar::Route(LONG out, LONG in) {
  const HRESULT hr = CanRoute(out, in);
  // S_FALSE is a success code, so it is turned into E_FAIL; otherwise a caller testing with FAILED
  // would take a refused route as made.
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  // filterMutex_ is taken before the state mutex below. Code that needs both must keep this order,
  // or two threads could block each other.
  std::lock_guard lock(filterMutex_);
  routes_[out] = in;
  // Only the crossbar that feeds the decoder may change what the picture shows. The constructor
  // doesn't publish its initial routes, so the first route of output 0 has to agree with the
  // default of TvState::videoInput, which is 0.
  if (drivesPicture_ && out == 0) {
    std::lock_guard s(state_->mutex);
    state_->videoInput = in;
  }
  return S_OK;
}

HRESULT SimCrossbar::get_IsRoutedTo(LONG out, LONG* in) {
  if (!in) return E_POINTER;
  if (out < 0 || out >= static_cast<LONG>(outputs_.size())) return E_INVALIDARG;
  std::lock_guard lock(filterMutex_);
  *in = routes_[out];
  return S_OK;
}

HRESULT SimCrossbar::get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* type) {
  if (!related || !type) return E_POINTER;
  // Input and output indices are counted separately, each from 0, so the flag has to pick the
  // table before the index is checked.
  const auto& list = isInput ? inputs_ : outputs_;
  if (index < 0 || index >= static_cast<LONG>(list.size())) return E_INVALIDARG;
  *related = list[index].related;
  *type = list[index].physicalType;
  return S_OK;
}

HRESULT SimCrossbar::GetPages(std::vector<PropertyPage>* pages) {
  if (!pages) return E_POINTER;
  auto self = std::static_pointer_cast<SimCrossbar>(shared_from_this());
  PropertyPage page;
  page.title = "Crossbar";
  for (LONG out = 0; out < static_cast<LONG>(outputs_.size()); ++out) {
    // The range starts at -1 so that a disconnected output can be shown and set. The output index
    // is captured by value because the accessors outlive the loop.
    PropertyDescriptor d = ControlDescriptor<SimCrossbar>(
        self, outputs_[out].name, ControlRange{-1, static_cast<LONG>(inputs_.size()) - 1, 1, -1, 0},
        [out](SimCrossbar& x) {
          LONG in = -1;
          x.get_IsRoutedTo(out, &in);
          return in;
        },
        [out](SimCrossbar& x, LONG in) { x.Route(out, in); });
    d.kind = PropertyDescriptor::Kind::Choice;
    // Names are added in input order, so a choice's position is the input index that Route
    // expects.
    for (auto& in : inputs_) d.choices.push_back(in.name);
    page.properties.push_back(std::move(d));
  }
  pages->push_back(std::move(page));
  return S_OK;
}

HRESULT SimCrossbar::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  const auto pins = Pins();
  for (size_t i = 0; i < pins.size(); ++i)
    if (pins[i].get() == &pin) {
      // Turns the pin's position back into its table row. With the video crossbar's six inputs,
      // position 7 is outputs_[7 - 6], the audio decoder output.
      const PinSpec& row = i < inputs_.size() ? inputs_[i] : outputs_[i - inputs_.size()];
      return IsAnalogMediaType(mt, IsVideoConnector(row.physicalType)) ? S_OK : S_FALSE;
    }
  return S_FALSE;
}

// Offers the one analog type that CheckMediaType accepts for the same row; a pin that isn't this
// filter's gets an empty list.
std::vector<AM_MEDIA_TYPE> SimCrossbar::GetMediaTypes(const Pin& pin) const {
  const auto pins = Pins();
  for (size_t i = 0; i < pins.size(); ++i)
    if (pins[i].get() == &pin) {
      const PinSpec& row = i < inputs_.size() ? inputs_[i] : outputs_[i - inputs_.size()];
      return {AnalogMediaType(IsVideoConnector(row.physicalType))};
    }
  return {};
}

// ---- tuner ----------------------------------------------------------------------------------------

SimTvTuner::SimTvTuner(std::shared_ptr<TvState> state)
    : TvTunerFilter(CLSID_SimTvTuner, state->channel, true), state_(std::move(state)) {}

HRESULT SimTvTuner::GetPages(std::vector<PropertyPage>* pages) {
  if (!pages) return E_POINTER;
  auto self = std::static_pointer_cast<SimTvTuner>(shared_from_this());
  PropertyPage page;
  page.title = "TV Tuner";
  // The bounds and the starting value repeat the defaults of TvOptions and TvState as plain
  // numbers, so a change to those defaults has to be made here too.
  page.properties.push_back(ControlDescriptor<SimTvTuner>(
      self, "Channel", ControlRange{2, 69, 1, 3, 0},
      [](SimTvTuner& t) {
        LONG ch = 0;
        t.get_Channel(&ch, nullptr, nullptr);
        return ch;
      },
      [](SimTvTuner& t, LONG ch) { t.put_Channel(ch, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT); }));
  page.properties.push_back(ControlDescriptor<SimTvTuner>(
      self, "Country", ControlRange{1, 999, 1, 1, 0},
      [](SimTvTuner& t) {
        LONG c = 0;
        t.get_CountryCode(&c);
        return c;
      },
      [](SimTvTuner& t, LONG c) { t.put_CountryCode(c); }));
  // The value is cast straight to and from TunerInputType, so the choices below must stay in the
  // enum's order: cable 0, antenna 1.
  PropertyDescriptor input = ControlDescriptor<SimTvTuner>(
      self, "Input", ControlRange{0, 1, 1, 0, 0},
      [](SimTvTuner& t) {
        TunerInputType type = TunerInputCable;
        t.get_InputType(0, &type);
        return static_cast<LONG>(type);
      },
      [](SimTvTuner& t, LONG v) { t.put_InputType(0, static_cast<TunerInputType>(v)); });
  input.kind = PropertyDescriptor::Kind::Choice;
  input.choices = {"Cable", "Antenna"};
  page.properties.push_back(std::move(input));
  pages->push_back(std::move(page));
  return S_OK;
}

// A channel within the range is tuned even when it carries no signal; only one outside it fails,
// and then the old channel stays.
HRESULT SimTvTuner::TuneChannel(LONG ch, const Tuning&) {
  bool signal;
  {
    // The channel is stored and its signal looked up under one lock, so the two agree. The block
    // ends before RememberFound, which keeps base class code from running with the state mutex
    // held.
    std::lock_guard lock(state_->mutex);
    if (ch < state_->options.minChannel || ch > state_->options.maxChannel) return E_INVALIDARG;
    state_->channel = ch;
    signal = state_->options.signalChannels.count(ch) > 0;
  }
  // Like a real tuner, it remembers where it found a picture; StoreAutoTune
  // writes those channels out.
  if (signal) RememberFound(ch, 0);
  return S_OK;
}

// The limits come from the options alone; country and input type don't change them.
void SimTvTuner::ChannelRange(const Tuning&, LONG* lo, LONG* hi) {
  std::lock_guard lock(state_->mutex);
  *lo = state_->options.minChannel;
  *hi = state_->options.maxChannel;
}

// Depends on the channel only, not on the crossbar: a tuner on channel 3 still reports its signal
// while a composite input is being shown.
HRESULT SimTvTuner::ReadSignal(bool* present) {
  std::lock_guard lock(state_->mutex);
  *present = state_->options.signalChannels.count(state_->channel) > 0;
  return S_OK;
}

// The frequency is worked out on each call from the channel and the tuning passed in, so a new
// country or input type shows up without tuning again.
HRESULT SimTvTuner::ReadFrequency(const Tuning& tuning, LONG* hz) {
  std::lock_guard lock(state_->mutex);
  *hz = TunedChannelFrequency(state_->channel, tuning.country, tuning.tuningSpace, tuning.input);
  return S_OK;
}

// The unnamed argument is the frequency noted when the channel was found. TuneChannel notes 0
// there, so the value is taken from the channel plan instead.
LONG SimTvTuner::StoredFrequency(LONG ch, LONG, const Tuning& tuning) const {
  return TvChannelFrequency(tuning.country, tuning.input, ch);
}

// Reads the same field that SimTvCapture::put_TVFormat sets, so tuner and decoder report one
// standard.
HRESULT SimTvTuner::get_TVFormat(LONG* format) {
  if (!format) return E_POINTER;
  std::lock_guard lock(state_->mutex);
  *format = state_->tvFormat;
  return S_OK;
}

// ---- TV audio --------------------------------------------------------------------------------------

SimTvAudio::SimTvAudio(std::shared_ptr<TvState> state) : BaseFilter(CLSID_SimTvAudio), state_(std::move(state)) {
  // Create finds these pins by position, input at 0 and output at 1, so their order matters.
  AddPin(std::make_shared<Pin>(this, "TVAudio In", PINDIR_INPUT));
  AddPin(std::make_shared<Pin>(this, "TVAudio Out", PINDIR_OUTPUT));
}

HRESULT SimTvAudio::CheckMediaType(const Pin&, const AM_MEDIA_TYPE& mt) const {
  return IsAnalogMediaType(mt, false) ? S_OK : S_FALSE;
}

std::vector<AM_MEDIA_TYPE> SimTvAudio::GetMediaTypes(const Pin&) const { return {AnalogMediaType(false)}; }

// This set is fixed and is what put_TVAudioMode checks against; what the current channel offers is
// a separate question, answered by GetAvailableTVAudioModes.
HRESULT SimTvAudio::GetHardwareSupportedTVAudioModes(LONG* modes) {
  if (!modes) return E_POINTER;
  *modes = AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B;
  return S_OK;
}

// Tuning changes this answer but not the chosen mode. With the default options, going from channel
// 3 to 5 leaves audioMode at stereo while only mono is available.
HRESULT SimTvAudio::GetAvailableTVAudioModes(LONG* modes) {
  if (!modes) return E_POINTER;
  std::lock_guard lock(state_->mutex);
  // Only a channel with a signal carries stereo and a second language.
  *modes = state_->options.signalChannels.count(state_->channel)
               ? AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B
               : AMTVAUDIO_MODE_MONO;
  return S_OK;
}

HRESULT SimTvAudio::get_TVAudioMode(LONG* mode) {
  if (!mode) return E_POINTER;
  std::lock_guard lock(state_->mutex);
  *mode = state_->audioMode;
  return S_OK;
}

HRESULT SimTvAudio::put_TVAudioMode(LONG mode) {
  LONG hw = 0;
  GetHardwareSupportedTVAudioModes(&hw);
  // The mask test refuses a bit outside the hardware set. Zero would pass that test, so it is
  // refused separately.
  if (mode == 0 || (mode & ~hw)) return E_INVALIDARG;
  std::lock_guard lock(state_->mutex);
  state_->audioMode = mode;
  return S_OK;
}

// ---- the capture filter ----------------------------------------------------------------------------

namespace {
// Pairs both subtypes with each of the four sizes, eight entries in all. ScalesTo later uses the
// list only to learn which subtypes exist.
std::vector<VideoCapability> TvCapabilities() {
  std::vector<VideoCapability> caps;
  for (const GUID& s : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24})
    for (auto [w, h] : {std::pair{320, 240}, std::pair{640, 480}, std::pair{720, 480}, std::pair{720, 576}})
      caps.push_back({s, w, h});
  return caps;
}
}  // namespace

SimTvCapture::SimTvCapture(std::shared_ptr<DevicePresence> presence, std::shared_ptr<TvState> state)
    : SimVideoSource(CLSID_SimTvCapture, std::move(presence), TvCapabilities(),
                     mg::MakeCaptureVideoType(MEDIASUBTYPE_YUY2, 320, 240, kMinFrameInterval), "Capture",
                     PIN_CATEGORY_CAPTURE),
      state_(std::move(state)) {
  // AnalogInput looks this pin up at index 1, so it has to come right after the base class's
  // capture pin.
  AddPin(std::make_shared<Pin>(this, "Analog Video In", PINDIR_INPUT));
}

SimTvCapture::~SimTvCapture() {
  // The chain holds the pins of both ends; break it so neither keeps the other.
  for (const auto& f : std::vector<std::shared_ptr<BaseFilter>>{videoCrossbar_, audioCrossbar_, tuner_, tvAudio_})
    if (f)
      for (auto& p : f->Pins()) p->Disconnect();
  AnalogInput()->Disconnect();
}

std::shared_ptr<SimTvCapture> SimTvCapture::Create(std::shared_ptr<DevicePresence> presence, const TvOptions& o) {
  // The options are filled in before any filter can see the state, so no lock is needed yet.
  auto state = std::make_shared<TvState>();
  state->options = o;
  auto card = std::make_shared<SimTvCapture>(std::move(presence), state);
  using Spec = SimCrossbar::PinSpec;
  // Each row gives a name, a connector type and the index of the related pin on the same side: the
  // tuner's picture goes with input 4, the other video inputs with the line input 5. The routes
  // {0, 4} start with the tuner's picture on output 0 and its sound on output 1. DrawScene, Locked
  // and Caption rely on these input numbers.
  card->videoCrossbar_ =
      std::make_shared<SimCrossbar>(std::vector<Spec>{{"0: Video Tuner In", PhysConn_Video_Tuner, 4},
                                                      {"1: Video Composite In", PhysConn_Video_Composite, 5},
                                                      {"2: Video Composite In", PhysConn_Video_Composite, 5},
                                                      {"3: Video SVideo In", PhysConn_Video_SVideo, 5},
                                                      {"4: Audio Tuner In", PhysConn_Audio_Tuner, 0},
                                                      {"5: Audio Line In", PhysConn_Audio_Line, 1}},
                                    std::vector<Spec>{{"0: Video Decoder Out", PhysConn_Video_VideoDecoder, 1},
                                                      {"1: Audio Decoder Out", PhysConn_Audio_AudioDecoder, 0}},
                                    std::vector<LONG>{0, 4}, state, true);
  // Passing false matters because this crossbar also has an output 0: with true, routing its sound
  // would overwrite the video input in the shared state.
  card->audioCrossbar_ = std::make_shared<SimCrossbar>(
      std::vector<Spec>{{"0: Audio Tuner In", PhysConn_Audio_Tuner, -1}, {"1: Audio Line In", PhysConn_Audio_Line, -1}},
      std::vector<Spec>{{"0: Audio Out", PhysConn_Audio_AudioDecoder, -1}}, std::vector<LONG>{0}, state, false);
  card->tuner_ = std::make_shared<SimTvTuner>(state);
  card->tvAudio_ = std::make_shared<SimTvAudio>(state);
  // The sound takes the longer way: tuner, TV audio filter, audio crossbar, then input 4 of the
  // video crossbar. The picture goes straight to input 0 and from output 0 to the decoder. The
  // indices must match the pin tables above.
  card->Tuner()->Pins()[0]->Connect(card->videoCrossbar_->InputPin(0), nullptr);
  card->Tuner()->Pins()[1]->Connect(card->tvAudio_->Pins()[0], nullptr);
  card->tvAudio_->Pins()[1]->Connect(card->audioCrossbar_->InputPin(0), nullptr);
  card->audioCrossbar_->OutputPin(0)->Connect(card->videoCrossbar_->InputPin(4), nullptr);
  card->videoCrossbar_->OutputPin(0)->Connect(card->AnalogInput(), nullptr);
  if (!o.listsCapabilities) card->HideCapabilities();
  return card;
}

// Only the decoder's input carries analog video; the output pin's digital formats are left to the
// base class.
HRESULT SimTvCapture::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  if (pin.Direction() == PINDIR_INPUT) return IsAnalogMediaType(mt, true) ? S_OK : S_FALSE;
  return SimVideoSource::CheckMediaType(pin, mt);
}

std::vector<AM_MEDIA_TYPE> SimTvCapture::GetMediaTypes(const Pin& pin) const {
  if (pin.Direction() == PINDIR_INPUT) return {AnalogMediaType(true)};
  return SimVideoSource::GetMediaTypes(pin);
}

bool SimTvCapture::Locked() const {
  std::lock_guard lock(state_->mutex);
  if (state_->videoInput < 0) return false;
  // Input 0 is the tuner and needs a channel with a signal. The composite and S-Video inputs count
  // as always having a picture.
  if (state_->videoInput == 0) return state_->options.signalChannels.count(state_->channel) > 0;
  return true;
}

void SimTvCapture::DrawScene(int64_t index, const PictureSettings& settings, RgbImage& image) {
  // Both values are copied out and the lock released before anything is drawn, since Locked takes
  // the same mutex.
  LONG input, channel;
  {
    std::lock_guard lock(state_->mutex);
    input = state_->videoInput;
    channel = state_->channel;
  }
  if (input < 0) {
    image.FillRect(0, 0, image.width, image.height, 0);
  } else if (!Locked()) {
    // The seed differs from frame to frame, so the snow moves, yet the same frame and channel give
    // the same seed. Frame 2 on channel 5 gives 2 * 131 + 5 = 267.
    DrawNoise(image, static_cast<uint64_t>(index) * 131 + static_cast<uint64_t>(channel));
  } else {
    DrawColourBars(image, settings);
  }
}

std::string SimTvCapture::Caption() const {
  std::lock_guard lock(state_->mutex);
  switch (state_->videoInput) {
    // A tuner channel without a signal gets no caption over its snow.
    case 0: return state_->options.signalChannels.count(state_->channel) ? "CH " + std::to_string(state_->channel) : "";
    case 1: return "COMPOSITE 1";
    case 2: return "COMPOSITE 2";
    case 3: return "SVIDEO";
    default: return "";
  }
}

HRESULT SimTvCapture::get_AvailableTVFormats(LONG* formats) {
  if (!formats) return E_POINTER;
  *formats = kSimTvFormats;
  return S_OK;
}

HRESULT SimTvCapture::put_TVFormat(LONG format) {
  // Exactly one standard may be set. NTSC_M | PAL_B is refused by the first test although both are
  // supported; a single standard the card lacks is refused by the second.
  if (!SingleStandard(format) || (format & ~kSimTvFormats)) return E_INVALIDARG;
  std::lock_guard lock(state_->mutex);
  state_->tvFormat = format;
  return S_OK;
}

HRESULT SimTvCapture::get_TVFormat(LONG* format) {
  if (!format) return E_POINTER;
  std::lock_guard lock(state_->mutex);
  *format = state_->tvFormat;
  return S_OK;
}

// This can refuse a size that the capability list holds: 720x576 is listed but not taken while the
// standard is NTSC_M. The base class is asked before the state mutex is locked.
bool SimTvCapture::RefusesSize(int width, int height) const {
  if (SimVideoSource::RefusesSize(width, height)) return true;
  std::lock_guard lock(state_->mutex);
  // Its one 525-line standard, as get_NumberOfLines tells.
  return height > (state_->tvFormat == AnalogVideo_NTSC_M ? 480 : 576);
}

// Here the height limit is 576 whatever the standard; the lower NTSC limit is kept in RefusesSize.
// A width of 353 is possible in RGB24 but not in YUY2.
bool SimTvCapture::ScalesTo(const GUID& subtype, int width, int height) const {
  const auto& caps = Capabilities();
  if (std::none_of(caps.begin(), caps.end(), [&](const VideoCapability& c) { return c.subtype == subtype; }))
    return false;
  if (subtype == MEDIASUBTYPE_YUY2 && width % 2 != 0) return false;
  return width >= 48 && width <= 720 && height >= 32 && height <= 576;
}

HRESULT SimTvCapture::get_HorizontalLocked(LONG* locked) {
  if (!locked) return E_POINTER;
  *locked = Locked() ? 1 : 0;
  return S_OK;
}

// Any nonzero value is stored as 1. The flag belongs to this filter alone, so filterMutex_ guards
// it rather than the shared state's mutex.
HRESULT SimTvCapture::put_VCRHorizontalLocking(LONG v) {
  std::lock_guard lock(filterMutex_);
  vcrLocking_ = v ? 1 : 0;
  return S_OK;
}

HRESULT SimTvCapture::get_VCRHorizontalLocking(LONG* v) {
  if (!v) return E_POINTER;
  std::lock_guard lock(filterMutex_);
  *v = vcrLocking_;
  return S_OK;
}

// PAL_B and SECAM_L both have 625 lines, so testing for NTSC_M is enough.
HRESULT SimTvCapture::get_NumberOfLines(LONG* lines) {
  if (!lines) return E_POINTER;
  std::lock_guard lock(state_->mutex);
  *lines = state_->tvFormat == AnalogVideo_NTSC_M ? 525 : 625;
  return S_OK;
}

// Stored as 0 or 1 for the getter; DrawScene doesn't look at it.
HRESULT SimTvCapture::put_OutputEnable(LONG v) {
  std::lock_guard lock(filterMutex_);
  outputEnable_ = v ? 1 : 0;
  return S_OK;
}

HRESULT SimTvCapture::get_OutputEnable(LONG* v) {
  if (!v) return E_POINTER;
  std::lock_guard lock(filterMutex_);
  *v = outputEnable_;
  return S_OK;
}

}  // namespace mg::sim
