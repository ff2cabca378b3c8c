// The audio side of a capture device: the PCM format put on its pin, the
// one-time look at its inputs, the input selection with its level, balance
// and mono mode, and the speaker levels set while a graph runs and given
// back when it ends.
#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "platform/rtl/StringUtils.h"

namespace capture {

namespace {

// Accepts both "\n" and "\r\n". Blank lines inside the text are kept, so an index into the result
// matches the line's position, but a final line break adds no empty entry: "Mic\r\nLine\r\n" gives
// two lines.
std::vector<String> LinesOf(const String& text) {
  std::vector<String> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    String line = text.substr(pos, eol == String::npos ? String::npos : eol - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (eol == String::npos) break;
    pos = eol + 1;
  }
  return lines;
}

}  // namespace

// ---- formats ---------------------------------------------------------------------

void TVcEngine::ApplyAudioFormat(const std::shared_ptr<mg::Pin>& Pin) {
  // With af_default the pin keeps the format it already has.
  if (AudioFormat == af_default || !Pin) return;
  auto config = mg::QueryInterface<mg::IAMStreamConfig>(Pin);
  mg::AM_MEDIA_TYPE mt;
  // The current type is read and edited rather than built anew, so the fields not touched here go
  // back to the pin as they were.
  if (!config || config->GetFormat(&mt) != mg::S_OK) {
    ReportIf(true, SEV_ERROR, "get audio format", e_get_audio_format);
    return;
  }
  mg::WAVEFORMATEX* wave = mt.formattype == mg::FORMAT_WaveFormatEx ? mt.FormatAs<mg::WAVEFORMATEX>() : nullptr;
  if (!wave) return;
  if (wave->wFormatTag != mg::WAVE_FORMAT_PCM) {
    ReportIf(true, SEV_WARNING, "audio format applies only to PCM", w_set_audio_format);
    return;
  }
  // Writes through wave into the format block of mt, which is why SetFormat below needs only mt.
  FillWaveFormat(AudioFormat, *wave);
  // The sample size follows the block so the type stays consistent.
  mt.lSampleSize = wave->nBlockAlign;
  // A refusal is only a warning; the caller is not told and carries on.
  if (config->SetFormat(&mt) != mg::S_OK) ReportIf(true, SEV_WARNING, "set audio format", w_set_audio_format);
}

// ---- discovery -------------------------------------------------------------------

int32_t TVcEngine::CountAudioInputPins() const {
  // Stays 0 when no audio device filter is bound.
  int32_t n = 0;
  if (graph_.AudioDeviceFilter)
    for (const auto& p : graph_.AudioDeviceFilter->Pins())
      if (p->Direction() == mg::PINDIR_INPUT) ++n;
  return n;
}

// Builds a throwaway graph around the device, stores what it learns in the audio settings and
// tears the graph down again. A device already bound takes precedence over the AudioDevice
// setting.
bool TVcEngine::RunAudioDiscovery() {
  const TDevices* list = AudioCaptureDevices();
  const String name = list ? list->GetName(boundAudioDevice_ >= 0 ? boundAudioDevice_ : AudioDevice) : String();
  TraceLine(CF_DEFAULT, "BEGIN Discovering " + name);
  ReportIf(true, SEV_INFO, "one-time audio device discovery:\r\n" + name + "\r\nplease wait...",
           i_begin_discovering_device);
  // Whatever graph existed before is gone after a discovery, successful or not.
  ClearGraph(false);
  bool result = false;
  int32_t index = boundAudioDevice_ >= 0 ? boundAudioDevice_ : AudioDevice;
  TCapDeviceInfo* unused = nullptr;
  // The order matters: the settings are latched before the graph is created, and the graph must
  // exist before the device can be bound into it. The first failure skips the rest and goes
  // straight to the cleanup.
  if (DeviceManagerExists() && list && LatchSettings(false) && Builder().CreateFilterGraph() &&
      BindDevice(graph_.FilterGraph2, AudioCaptureDevices(), String(), false, unused, false, graph_.AudioDeviceFilter,
                 String(), index)) {
    // Five input pins or more count as a sound card, four do not.
    Ads(ads_AIsSoundCard).BoolValue = CountAudioInputPins() > 4;
    std::shared_ptr<mg::IAMCrossbar> crossbar;
    if (graph_.CaptureGraphBuilder)
      graph_.CaptureGraphBuilder->FindInterface(&mg::PIN_CATEGORY_CAPTURE, nullptr, graph_.AudioDeviceFilter,
                                                &crossbar);
    audioCrossbar_ = crossbar;
    // Without a capture graph builder the pointer stays null, which is recorded as no crossbar.
    Ads(ads_AIsAudioCrossbarAvail).BoolValue =
        TraceYesNo(crossbar != nullptr, CF_DEFAULT, "audio crossbar available on audio device");
    const String pins = GetPinNames(mg::PINDIR_INPUT, graph_.AudioDeviceFilter);
    // One pin name per line; RunSelectAudioInput splits this text again and uses the input index
    // as a line number.
    Ads(ads_AudioInputs).StrValue = pins;
    // An index chosen earlier referred to the previous list, so the selection starts again at the
    // first input.
    Ads(ads_AudioInput).IntValue = 0;
    TraceLine(CF_DEFAULT, "Audio pin list");
    for (const String& line : LinesOf(pins)) TraceLine(CF_DEFAULT, line);
    TraceLine(CF_DEFAULT, "END Discovering " + name);
    result = true;
  }
  // Runs on failure too, and lets go of the crossbar before the graph that holds its filter is
  // cleared.
  audioCrossbar_.reset();
  ClearGraph(false);
  ReportIf(true, SEV_INFO, "end of device discovery", i_end_discovering_device);
  return result;
}

// ---- the input mixer ---------------------------------------------------------------

String TVcEngine::GetSelectedAudioInputName() const {
  // IsAudioAssociated decides whether the name is kept with the video device's settings or with
  // the audio device's.
  return IsAudioAssociated() ? deviceSettings_.Video[vds_AudioInputNameAssociated].StrValue
                             : deviceSettings_.Audio[ads_AudioInputName].StrValue;
}

// Index and name are references into the settings, so corrections made here are stored. Pins are
// then matched by name, not by position.
void TVcEngine::RunSelectAudioInput() {
  const bool associated = IsAudioAssociated();
  int32_t& index = associated ? Vds(vds_AudioInputAssociated).IntValue : Ads(ads_AudioInput).IntValue;
  String& name = associated ? Vds(vds_AudioInputNameAssociated).StrValue : Ads(ads_AudioInputName).StrValue;
  const std::vector<String> lines = LinesOf(Ads(ads_AudioInputs).StrValue);
  if (!lines.empty()) {
    // With three lines an index of 3 or -1 falls back to 0. An empty list leaves both index and
    // name as they were.
    if (index < 0 || index >= static_cast<int32_t>(lines.size())) index = 0;
    name = lines[static_cast<size_t>(index)];
  }
  if (!graph_.AudioDeviceFilter) return;
  // If no pin matches, the mixer stays null and no levels are applied, instead of going to the
  // input selected before.
  graph_.InputMixer.reset();
  for (const auto& pin : graph_.AudioDeviceFilter->Pins()) {
    if (pin->Direction() != mg::PINDIR_INPUT) continue;
    auto mixer = mg::QueryInterface<mg::IAMAudioInputMixer>(pin);
    mg::PIN_INFO info;
    if (!mixer || pin->QueryPinInfo(&info) != mg::S_OK) continue;
    if (info.achName != name) {
      // The inputs not chosen are both disabled and turned down to zero. Should several pins share
      // the chosen name, all are enabled and the last one receives the levels.
      mixer->put_Enable(mg::OAFALSE);
      mixer->put_MixLevel(0.0);
    } else {
      mixer->put_Enable(mg::OATRUE);
      graph_.InputMixer = mixer;
    }
  }
  if (graph_.InputMixer) ApplyInputLevels();
}

// Each of the three values is offered to the selected pin's mixer first, and SourceInputMixer gets
// just those it did not take. If put_Mono fails while level and pan succeed, only the mono mode is
// passed on.
void TVcEngine::ApplyInputLevels() {
  const bool associated = IsAudioAssociated();
  const int32_t level = associated ? Vds(vds_AudioInputLevelAssociated).IntValue : Ads(ads_AudioInputLevel).IntValue;
  const int32_t balance =
      associated ? Vds(vds_AudioInputBalanceAssociated).IntValue : Ads(ads_AudioInputBalance).IntValue;
  const bool mono = associated ? Vds(vds_AudioInputMonoAssociated).BoolValue : Ads(ads_AudioInputMono).BoolValue;
  bool monoTaken = false, levelTaken = false, panTaken = false;
  if (graph_.InputMixer) {
    monoTaken = graph_.InputMixer->put_Mono(mono ? mg::OATRUE : mg::OAFALSE) == mg::S_OK;
    levelTaken = graph_.InputMixer->put_MixLevel(MixLevelOf(level)) == mg::S_OK;
    panTaken = graph_.InputMixer->put_Pan(PanOf(balance)) == mg::S_OK;
  }
  if (graph_.SourceInputMixer) {
    if (!monoTaken) graph_.SourceInputMixer->put_Mono(mono ? mg::OATRUE : mg::OAFALSE);
    if (!levelTaken) graph_.SourceInputMixer->put_MixLevel(MixLevelOf(level));
    if (!panTaken) graph_.SourceInputMixer->put_Pan(PanOf(balance));
  }
}

// ---- the speaker line ------------------------------------------------------------------

void TVcEngine::ApplySpeakerLevels() {
  // Outside these three states the call does nothing, so changed settings wait for the next call
  // made in one of them.
  if (!latched_.SpeakerControl || (state_ != es_Preview && state_ != es_Recording && state_ != es_PlayerOpen)) return;
  int32_t volume = 0, balance = 0;
  // Muting sends zeros but leaves the stored volume and balance alone, so a call after unmuting
  // brings them back.
  if (!MuteAudioRendering) {
    const bool associated = IsAudioAssociated();
    volume = associated ? Vds(vds_SpeakerVolumeAssociated).IntValue : Ads(ads_SpeakerVolume).IntValue;
    balance = associated ? Vds(vds_SpeakerBalanceAssociated).IntValue : Ads(ads_SpeakerBalance).IntValue;
  }
  SetSpeakerLevels(volume, balance);
}

// Has to run before ApplySpeakerLevels, or the levels kept for later would be the engine's own.
// When the levels cannot be read, the saved ones stay unchanged.
void TVcEngine::SaveSpeakerLevels() {
  if (!latched_.SpeakerControl) return;
  int32_t volume = 0, balance = 0;
  if (!GetSpeakerLevels(volume, balance)) return;
  savedSpeakerVolume_ = volume;
  savedSpeakerBalance_ = balance;
}

void TVcEngine::RestoreSpeakerLevels() {
  // -1 marks that nothing is saved; a volume of 0 is a real level and is restored.
  if (savedSpeakerVolume_ == -1) return;
  SetSpeakerLevels(savedSpeakerVolume_, savedSpeakerBalance_);
  // Makes the restore happen once: a second call leaves alone any change the user has made since.
  savedSpeakerVolume_ = -1;
  savedSpeakerBalance_ = -1;
}

}  // namespace capture
