// The capture control's public methods: list and count queries, selection
// setters with their index checks, device controls, TV tuning, the DV
// transport, dialogs, profiles, snapshots, the motion grid, the extra
// filters and the clip player. Work that needs a built graph or a device
// interface is done where those are built; here are the checks, the
// messages and the results.
#include <cmath>
#include <cstring>

#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcTuner.h"
#include "capture/VcWorker.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VcRegistry.h"
#include "capture/VcProperties.h"
#include "capture/VidCap.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/mg/WmProfiles.h"
#include "platform/rtl/Registry.h"
#include "platform/rtl/StringUtils.h"

namespace capture {

namespace {

// A plain message box with the application's title and one OK button.
void ControlMessage(const String& text) {
  forms::Application->MessageBox(text, forms::Application->Title(), forms::MB_OK);
}

// The lines of a list joined as the class library's string lists do.
String LineList(const std::vector<String>& lines) {
  // Each line gets its own ending, the last one too: two entries a and b give "a\r\nb\r\n", and an
  // empty list gives an empty text.
  String text;
  for (const String& l : lines) text += l + "\r\n";
  return text;
}

// Counts by '\n', so both line endings work, and a text whose last line has no ending still counts
// that line: "a\nb" and "a\nb\n" both give 2, an empty text gives 0. Index checks below rest on
// this count.
int32_t LineCountOf(const String& text) {
  int32_t n = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t eol = text.find('\n', pos);
    ++n;
    if (eol == String::npos) break;
    pos = eol + 1;
  }
  return n;
}

// The lines of a list whose first entry stands for "the device's own
// choice", shown under the application's "Default" text.
String FormatList(const TVcEngine& e, const rtl::TStringList& list, int32_t deviceCount, bool subtypes) {
  // An empty list has to leave here, since lines[0] is written below. Before the engine is
  // initialized, or without a video device, the answer is empty too.
  if (!e.Initialized() || deviceCount == 0 || list.Count() == 0) return String();
  std::vector<String> lines;
  for (int32_t i = 0; i < list.Count(); ++i) lines.push_back(subtypes ? SubtypeEntryName(list[i]) : rtl::Trim(list[i]));
  // The first entry's text is replaced, not pushed down, so line numbers stay equal to the indexes
  // SetVideoSize and SetVideoSubtype take.
  lines[0] = LookupText("IDS_MAIN_COMBO_PATH_1", "Default");
  return LineList(lines);
}

bool Has(const TVcEngine& e, TVideoDeviceSetting s) { return e.DeviceSettings().Video[s].BoolValue; }

// Works on a table kept as raw bytes: N divided by the record size gives the number of controls,
// and an index past it is refused. The record is read as a copy, so the new value counts only
// after PutControlRecord. Both limits are allowed, so with Min 0 and Max 10 the values 0 and 10
// pass and 11 is refused; a control whose Available has a zero low byte takes nothing.
template <size_t N>
bool SetControlValue(std::array<uint8_t, N>& table, int32_t index, int32_t value) {
  if (index < 0 || static_cast<size_t>(index) >= N / sizeof(TDeviceControl)) return false;
  TDeviceControl c = ControlRecord(table, index);
  if ((c.Available & 0xFF) == 0 || value < c.Min || value > c.Max) return false;
  c.Value = value;
  PutControlRecord(table, index, c);
  return true;
}

}  // namespace

bool TVidCap::ResumeRecording() {
  // Two kinds of recording can be resumed: one held back since its start, handled first, and one
  // paused after it had begun.
  TVcEngine& e = *engine_;
  if (e.ReportIf(e.State() != es_Recording, SEV_ERROR, "not recording", e_not_recording)) return false;
  if (e.Latched().HoldRecording && e.GraphState() == gs_Running) {
    // The held recording starts writing now.
    e.SetGraphState(gs_Paused, "rr");
    // The hold ends and the streams are switched on while the graph is paused, so picture and
    // sound start together when it runs again.
    e.EndRecordingHold();
    e.RecordingStartedPostProcessing();
    e.Recorder().SwitchStream(e.Builder().VideoStreamControlPin(), "video", true);
    e.Recorder().SwitchStream(e.Builder().AudioStreamControlPin(), "audio", true);
    e.SetGraphState(gs_Running, "rr2");
    return true;
  }
  // RecordingStarted is tested before the pause flag, so a recording not yet started gets the
  // first message and one that is not paused the second.
  if (e.ReportIf(!e.RecordingStarted(), SEV_ERROR, "not recording", e_recording_cannot_pause)) return false;
  if (e.ReportIf(!e.Settings().Sel.PausedByNoMotion, SEV_ERROR, "Recording not paused", e_recording_cannot_pause))
    return false;
  e.Grabbing().ResumeRecordingStreams();
  e.Settings().Sel.PausedByNoMotion = false;
  return true;
}

// ---- devices and lists ------------------------------------------------------

int32_t TVidCap::GetVideoDeviceCount() const { return engine_->VideoDeviceCount(); }
int32_t TVidCap::GetAudioDeviceCount() const { return engine_->AudioDeviceCount(); }
int32_t TVidCap::GetVideoCompressorCount() const { return DeviceCount(*engine_, dev_VideoCompressor); }
int32_t TVidCap::GetAudioCompressorCount() const { return DeviceCount(*engine_, dev_AudioCompressor); }
String TVidCap::GetVideoDeviceName() const {
  return DeviceName(*engine_, dev_VideoCapture, engine_->Settings().VideoDevice);
}
String TVidCap::GetAudioDeviceName() const {
  return DeviceName(*engine_, dev_AudioCapture, engine_->Settings().AudioDevice);
}
String TVidCap::GetVideoCompressorName() const {
  return DeviceName(*engine_, dev_VideoCompressor, engine_->Settings().Sel.VideoCompressor);
}
String TVidCap::GetAudioCompressorName() const {
  return DeviceName(*engine_, dev_AudioCompressor, engine_->Settings().Sel.AudioCompressor);
}
String TVidCap::GetVideoCompressors() const { return DeviceNames(*engine_, dev_VideoCompressor); }
String TVidCap::GetAudioCompressors() const { return DeviceNames(*engine_, dev_AudioCompressor); }
int32_t TVidCap::FindVideoDevice(const String& Name) const { return FindDevice(*engine_, dev_VideoCapture, Name); }
int32_t TVidCap::FindAudioDevice(const String& Name) const { return FindDevice(*engine_, dev_AudioCapture, Name); }

int32_t TVidCap::GetVideoCompressor() const { return engine_->Settings().Sel.VideoCompressor; }

void TVidCap::SetVideoCompressor(int32_t Index) {
  TVcEngine& e = *engine_;
  // The current index returns at once, without a check or a report. A refused index leaves the old
  // choice in place.
  if (Index == e.Settings().Sel.VideoCompressor) return;
  if (!e.CheckIndex(Index, DeviceCount(e, dev_VideoCompressor), "video compressor"))
    e.Settings().Sel.VideoCompressor = Index;
}

int32_t TVidCap::GetAudioCompressor() const { return engine_->Settings().Sel.AudioCompressor; }

void TVidCap::SetAudioCompressor(int32_t Index) {
  TVcEngine& e = *engine_;
  if (Index == e.Settings().Sel.AudioCompressor) return;
  if (!e.CheckIndex(Index, DeviceCount(e, dev_AudioCompressor), "audio compressor"))
    e.Settings().Sel.AudioCompressor = Index;
}

String TVidCap::GetVideoInputs() const { return VideoInputNames(*engine_); }
// There is no stored count: the name list is built and its lines are counted, so 0 means an empty
// list.
int32_t TVidCap::GetVideoInputCount() const { return LineCountOf(GetVideoInputs()); }
int32_t TVidCap::GetVideoInput() const { return engine_->Vds(vds_VideoInput).IntValue; }

void TVidCap::SetVideoInput(int32_t Index) {
  TVcEngine& e = *engine_;
  const String inputs = GetVideoInputs();
  // The bound comes from the same text the name is cut from below, so the line search cannot run
  // past the list.
  if (Index < 0 || Index >= LineCountOf(inputs)) {
    ControlMessage("Video input index out of range");
    e.ReportIf(true, SEV_ERROR, "Video input index out of range", e_index_out_of_range);
    return;
  }
  // Compared before the write, which would otherwise hide the change from the event below.
  const bool changed = Index != e.Vds(vds_VideoInput).IntValue;
  e.Vds(vds_VideoInput).IntValue = Index;
  size_t pos = 0;
  // Steps over Index line ends. For "A\r\nBc\r\n" and index 1 the first '\n' is at 2, so pos
  // becomes 3; the cut takes "Bc\r" and Trim removes the '\r'. A last line without an ending works
  // too, because substr stops at the end of the text.
  for (int32_t i = 0; i < Index; ++i) pos = inputs.find('\n', pos) + 1;
  e.Vds(vds_VideoInputName).StrValue = rtl::Trim(inputs.substr(pos, inputs.find('\n', pos) - pos));
  RouteVideoInput(e);
  if (changed && e.CanRaiseEventLight(OnVideoDeviceSelected)) OnVideoDeviceSelected(this);
}

String TVidCap::GetAudioInputs() const { return AudioInputNames(*engine_); }

int32_t TVidCap::GetAudioInput() const {
  TVcEngine& e = *engine_;
  // Sound tied to the video device keeps its input among that device's settings, other sound among
  // the audio device's. The setter and the level and balance methods make the same choice.
  return e.IsAudioAssociated() ? e.Vds(vds_AudioInputAssociated).IntValue : e.Ads(ads_AudioInput).IntValue;
}

void TVidCap::SetAudioInput(int32_t Index) {
  TVcEngine& e = *engine_;
  if (Index < 0) return;
  // A reference, so the comparison and the write reach the same one of the two settings.
  int32_t& input = e.IsAudioAssociated() ? e.Vds(vds_AudioInputAssociated).IntValue : e.Ads(ads_AudioInput).IntValue;
  const bool changed = input != Index;
  input = Index;
  e.SelectAudioInput();
  if (changed && e.CanRaiseEventLight(OnAudioDeviceSelected)) OnAudioDeviceSelected(this);
}

int32_t TVidCap::GetAudioInputLevel() const {
  TVcEngine& e = *engine_;
  return e.IsAudioAssociated() ? e.Vds(vds_AudioInputLevelAssociated).IntValue : e.Ads(ads_AudioInputLevel).IntValue;
}

void TVidCap::SetAudioInputLevel(int32_t Value) {
  TVcEngine& e = *engine_;
  // The range is that of an unsigned 16-bit number, ends included. A value outside leaves the
  // stored level and the device as they are.
  if (Value < 0 || Value > 65535) {
    ControlMessage("Audio level value out of range");
    e.ReportIf(true, SEV_ERROR, "Audio level value out of range", e_value_out_of_range);
    return;
  }
  (e.IsAudioAssociated() ? e.Vds(vds_AudioInputLevelAssociated) : e.Ads(ads_AudioInputLevel)).IntValue = Value;
  e.ApplyInputLevels();
}

int32_t TVidCap::GetAudioInputBalance() const {
  TVcEngine& e = *engine_;
  return e.IsAudioAssociated() ? e.Vds(vds_AudioInputBalanceAssociated).IntValue
                               : e.Ads(ads_AudioInputBalance).IntValue;
}

void TVidCap::SetAudioInputBalance(int32_t Value) {
  TVcEngine& e = *engine_;
  if (Value < -32768 || Value > 32767) {
    ControlMessage("Audio Balance value out of range");
    e.ReportIf(true, SEV_ERROR, "Audio Balance value out of range", e_value_out_of_range);
    return;
  }
  (e.IsAudioAssociated() ? e.Vds(vds_AudioInputBalanceAssociated) : e.Ads(ads_AudioInputBalance)).IntValue = Value;
  e.ApplyInputLevels();
}

// ---- formats ------------------------------------------------------------------

String TVidCap::GetVideoSizes() const {
  return FormatList(*engine_, engine_->Settings().Sel.VideoSizes, engine_->VideoDeviceCount(), false);
}
int32_t TVidCap::GetVideoSize() const { return engine_->Vds(vds_VideoSize).IntValue; }

void TVidCap::SetVideoSize(int32_t Index) {
  TVcEngine& e = *engine_;
  if (Index < 0 || Index >= e.Settings().Sel.VideoSizes.Count()) return;
  const bool changed = Index != e.Vds(vds_VideoSize).IntValue;
  e.Vds(vds_VideoSize).IntValue = Index;
  int32_t w = 0, h = 0;
  // Only an idle engine takes the new width and height at once; in other states the index is
  // stored and the refresh below is asked for.
  if (e.State() == es_Idle && SizeOfListEntry(e, Index, w, h)) {
    e.SetVideoSize(w, h);
  }
  if (changed && e.CanRaiseEventLight(OnVideoDeviceSelected)) OnVideoDeviceSelected(this);
  e.RequestPreviewRefresh("dsvsz");
}

String TVidCap::GetVideoSubtypes() const {
  return FormatList(*engine_, engine_->Settings().Sel.VideoSubtypes, engine_->VideoDeviceCount(), true);
}
int32_t TVidCap::GetVideoSubtype() const { return engine_->Vds(vds_VideoSubtype).IntValue; }

void TVidCap::SetVideoSubtype(int32_t Index) {
  TVcEngine& e = *engine_;
  if (Index < 0 || Index >= e.Settings().Sel.VideoSubtypes.Count()) return;
  const bool changed = Index != e.Vds(vds_VideoSubtype).IntValue;
  e.Vds(vds_VideoSubtype).IntValue = Index;
  if (changed && e.CanRaiseEventLight(OnVideoDeviceSelected)) OnVideoDeviceSelected(this);
  e.RequestPreviewRefresh("dsvsty");
}

int32_t TVidCap::GetVideoWidth() const { return engine_->VideoWidth(); }
int32_t TVidCap::GetVideoHeight() const { return engine_->VideoHeight(); }
double TVidCap::GetFrameRate() const { return engine_->Settings().FrameRate100 / 100.0; }

void TVidCap::SetFrameRate(double Value) {
  TVcEngine& e = *engine_;
  if (Value < 0 || Value == e.Settings().FrameRate100 / 100.0) return;
  // Kept in hundredths of a frame per second, which bounds the precision: 29.97 is stored as 2997
  // and reads back the same, while 23.976 becomes 2398 and reads back as 23.98. Setting 23.976
  // again therefore does not count as equal above and is handled as a new value.
  e.Settings().FrameRate100 = static_cast<int32_t>(std::nearbyint(Value * 100));
  if (!e.Initialized()) return;
  // The value is already stored at this point; for DV only the refresh is left out, and the user
  // is told.
  if (ChosenDeviceIsDV(e)) {
    ControlMessage("does not apply to DV");
    e.ReportIf(true, SEV_WARNING, "does not apply to DV", w_does_not_apply_to_dv);
    return;
  }
  if (e.State() == es_Idle || e.State() == es_Preview) e.RequestPreviewRefresh("dsfr");
}

String TVidCap::GetAudioFormats() const { return AudioFormatNames(); }
String TVidCap::GetAnalogVideoStandards() const { return AnalogStandardNames(engine_->Vds(vds_ANTVFormats).IntValue); }

int32_t TVidCap::GetAnalogVideoStandard() const {
  // The setting holds a value, not an index, so it is turned into its name and that name is looked
  // up in the list of standards.
  const String current = AnalogStandardNames(engine_->Vds(vds_ANTVFormat).IntValue);
  const String first = current.substr(0, current.find("\r\n"));
  const String list = GetAnalogVideoStandards();
  size_t pos = 0;
  // With the list "A\r\nB\r\n" and the name B, the first pass compares A, pos moves to 3 and the
  // second pass returns 1. An empty name skips the loop; it and a name not found give 0, the same
  // as the first entry.
  for (int32_t i = 0; !first.empty() && pos < list.size(); ++i) {
    const size_t eol = list.find("\r\n", pos);
    if (list.substr(pos, eol - pos) == first) return i;
    if (eol == String::npos) break;
    pos = eol + 2;
  }
  return 0;
}

void TVidCap::SetAnalogVideoStandard(int32_t Index) {
  TVcEngine& e = *engine_;
  const String list = GetAnalogVideoStandards();
  const int32_t count = LineCountOf(list);
  // When the list of standards is empty the stored value is cleared, and the check below then
  // refuses every index.
  if (count == 0) e.Vds(vds_ANTVFormat).IntValue = 0;
  if (e.ReportIf(Index < 0 || Index >= count, SEV_ERROR, "analog video standard index out of range",
                 e_index_out_of_range))
    return;
  size_t pos = 0;
  // Each step adds 2 for "\r\n". The index was checked against the line count, so there are enough
  // endings to step over.
  for (int32_t i = 0; i < Index; ++i) pos = list.find("\r\n", pos) + 2;
  e.Vds(vds_ANTVFormat).IntValue = AnalogStandardFromName(list.substr(pos, list.find("\r\n", pos) - pos));
  // The decoder takes the standard when the refreshed graph is built.
  e.RequestPreviewRefresh("savs");
}

bool TVidCap::IsAnalogVideoDecoderAvailable() const { return Has(*engine_, vds_IsAnalogVideoDecoderAvail); }
// The chosen device may be DV while the source is something else, so both are tested.
bool TVidCap::IsDVDevice() const { return engine_->UsesCaptureDevice() && ChosenDeviceIsDV(*engine_); }
bool TVidCap::IsVideoCrossbarAvailable() const { return Has(*engine_, vds_IsVideoCrossbarAvail); }
bool TVidCap::IsTVTunerAvailable() const { return Has(*engine_, vds_IsTVTunerAvail); }
bool TVidCap::IsTVAudioAvailable() const { return Has(*engine_, vds_IsTVAudioAvail); }
bool TVidCap::IsCameraControlAvailable() const { return Has(*engine_, vds_IsCameraControlAvail); }
bool TVidCap::IsVideoQualityAvailable() const { return Has(*engine_, vds_IsVideoQualityAvail); }

// ---- camera control and video quality ------------------------------------------

#define VC_CONTROL_GETTERS(Group, Table)                                                  \
  int32_t TVidCap::Get##Group##Value(int32_t Index) const {                               \
    return ControlRecord(engine_->DeviceSettings().Table, Index).Value;                   \
  }                                                                                       \
  int32_t TVidCap::Get##Group##Min(int32_t Index) const {                                 \
    return ControlRecord(engine_->DeviceSettings().Table, Index).Min;                     \
  }                                                                                       \
  int32_t TVidCap::Get##Group##Max(int32_t Index) const {                                 \
    return ControlRecord(engine_->DeviceSettings().Table, Index).Max;                     \
  }                                                                                       \
  int32_t TVidCap::Get##Group##Step(int32_t Index) const {                                \
    return ControlRecord(engine_->DeviceSettings().Table, Index).Step;                    \
  }                                                                                       \
  int32_t TVidCap::Get##Group##Default(int32_t Index) const {                             \
    return ControlRecord(engine_->DeviceSettings().Table, Index).Default;                 \
  }                                                                                       \
  bool TVidCap::Is##Group##PropertyAvailable(int32_t Index) const {                       \
    return (ControlRecord(engine_->DeviceSettings().Table, Index).Available & 0xFF) != 0; \
  }

// Each use makes six getters that read one record from the stored table, not from the device.
// Availability looks at the low byte alone, as SetControlValue does.
VC_CONTROL_GETTERS(CameraControl, CameraControlTable)
VC_CONTROL_GETTERS(VideoQuality, VideoQualityTable)
#undef VC_CONTROL_GETTERS

// A value set by hand is manual even while the table is in Auto mode.
bool TVidCap::SetCameraControlValue(int32_t Index, int32_t Value) {
  // The table decides first: a value it refuses never reaches the device.
  if (!SetControlValue(engine_->DeviceSettings().CameraControlTable, Index, Value)) return false;
  // Without a device interface the value is still stored and the call succeeds.
  if (engine_->CameraControl()) engine_->CameraControl()->Set(Index, Value, mg::CameraControl_Flags_Manual);
  return true;
}

bool TVidCap::SetVideoQualityValue(int32_t Index, int32_t Value) {
  if (!SetControlValue(engine_->DeviceSettings().VideoQualityTable, Index, Value)) return false;
  if (engine_->VideoProcAmp()) engine_->VideoProcAmp()->Set(Index, Value, mg::VideoProcAmp_Flags_Manual);
  return true;
}

bool TVidCap::GetCameraControlAuto() const { return Has(*engine_, vds_CameraControlAuto); }
void TVidCap::SetCameraControlAuto(bool Value) {
  if (Has(*engine_, vds_CameraControlAuto) == Value) return;
  engine_->Vds(vds_CameraControlAuto).BoolValue = Value;
  engine_->ApplyCameraControl();
}
bool TVidCap::GetVideoQualityAuto() const { return Has(*engine_, vds_VideoQualityAuto); }
void TVidCap::SetVideoQualityAuto(bool Value) {
  if (Has(*engine_, vds_VideoQualityAuto) == Value) return;
  engine_->Vds(vds_VideoQualityAuto).BoolValue = Value;
  engine_->ApplyVideoQuality();
}

// ---- TV tuner -------------------------------------------------------------------

bool TVidCap::StartTVChannelScan() {
  TVcEngine& e = *engine_;
  if (e.Tuner().ScanRunning()) return false;
  if (!e.CheckPreconditions({es_Idle, es_Preview}, SEV_ERROR, true)) return false;
  if (!Has(e, vds_IsTVTunerAvail)) {
    ControlMessage("no TV tuner!");
    e.ReportIf(true, SEV_ERROR, "no TV tuner!", e_no_tv_tuner);
    return false;
  }
  // Without a preview the tuner is reached through a graph of the scan's
  // own; the routed input is known only once that graph is built.
  if (e.State() == es_Idle && !e.GraphActive() && e.VideoDeviceReady() &&
      e.BoundVideoDevice() == e.Settings().VideoDevice)
    e.Tuner().OpenScanGraph();
  if (!e.Settings().Sel.TunerInputSelected) {
    // Closed before the message box, which waits for the user; otherwise a graph opened just above
    // would stay open meanwhile.
    e.Tuner().CloseScanGraph();
    ControlMessage("TV tuner input not selected!");
    e.ReportIf(true, SEV_ERROR, "TV tuner input not selected!", e_tuner_input_not_selected);
    return false;
  }
  // True means the scan was posted as a task, not that it has finished.
  e.PostTask(TASK_START_CHANNEL_SCAN);
  return true;
}

bool TVidCap::StopTVChannelScan() {
  TVcEngine& e = *engine_;
  // A device that has a tuner but no tuner interface at the moment gives False quietly; only a
  // missing tuner is reported.
  if (!e.Tuner().TVTuner() && Has(e, vds_IsTVTunerAvail)) return false;
  if (!Has(e, vds_IsTVTunerAvail)) {
    ControlMessage("no TV tuner!");
    e.ReportIf(true, SEV_ERROR, "no TV tuner!", e_no_tv_tuner);
    return false;
  }
  if (!e.Tuner().TVTuner() || !e.Tuner().ScanRunning()) return false;
  e.Tuner().RequestScanStop();
  return true;
}

int32_t TVidCap::GetTVChannel() const { return engine_->Vds(vds_TVChannel).IntValue; }
int32_t TVidCap::GetTVCountryCode() const { return engine_->Vds(vds_TVCountryCode).IntValue; }
int32_t TVidCap::GetTVInputType() const { return engine_->Vds(vds_TVInputType).IntValue; }

void TVidCap::SetTVChannel(int32_t Value) {
  engine_->Vds(vds_TVChannel).IntValue = Value;
  TuneCurrentChannel(*engine_);
}

void TVidCap::SetTVCountryCode(int32_t Value) {
  engine_->Vds(vds_TVCountryCode).IntValue = Value;
  TuneCurrentChannel(*engine_);
}

void TVidCap::SetTVInputType(int32_t Value) {
  // Only 0 and 1 may be stored: FrequencyOverrideKey below subtracts the value from 1 to form the
  // key name.
  if (Value != 0 && Value != 1) return;
  engine_->Vds(vds_TVInputType).IntValue = Value;
  TuneCurrentChannel(*engine_);
}

namespace {
// The per-country, per-input key the tuner reads user frequencies from.
String FrequencyOverrideKey(const TVidCap& v) {
  // The input part is turned round: tuning space 31 with input type 0 ends in "TS31-1\", with
  // input type 1 in "TS31-0\".
  return "\\Software\\Microsoft\\TV System Services\\TVAutoTune\\TS" +
         std::to_string(TVCountryTuningSpace(v.GetTVCountryCode())) + "-" + std::to_string(1 - v.GetTVInputType()) +
         "\\";
}
}  // namespace

bool TVidCap::ClearTVFrequencyOverrides() {
  TVcEngine& e = *engine_;
  rtl::TRegistry reg;
  reg.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  const String key = FrequencyOverrideKey(*this);
  // DeleteKey runs only for a key that exists, so False covers both nothing to delete and a failed
  // deletion.
  const bool deleted = reg.KeyExists(key) && reg.DeleteKey(key);
  // Only a tuning that used an override needs the graph rebuilt without it.
  if (e.Tuner().OverridesInUse()) e.RequestPreviewRefresh("scf");
  return deleted;
}

void TVidCap::SetTVFrequencyOverride(int32_t Channel, int32_t Frequency) {
  TVcEngine& e = *engine_;
  if (!Has(e, vds_IsTVTunerAvail)) return;
  auto reg = OpenAutoTuneKey(TVCountryTuningSpace(GetTVCountryCode()), GetTVInputType());
  if (!reg) return;
  const String name = std::to_string(Channel);
  // A lost override would leave the user tuning to the table's frequency
  // without a word, so a write the registry refuses is reported.
  bool written = true;
  try {
    // A frequency of -1 stands for no override. A value that is already absent counts as written,
    // so nothing is reported.
    if (Frequency == -1) {
      if (reg->ValueExists(name)) written = reg->Registry().DeleteValue(name);
    } else {
      reg->Registry().WriteInteger(name, Frequency);
    }
  } catch (const std::exception&) {
    // Turned into the same result as a refused deletion, so both end in the one report below.
    written = false;
  }
  e.ReportIf(!written, SEV_ERROR, "cannot write TV frequency override for channel " + name, e_failed);
  // The key is released before the channel is tuned again, and the tuning runs even after a failed
  // write.
  reg.reset();
  TuneCurrentChannel(e);
}

// ---- DV, dialogs, profiles --------------------------------------------------------

bool TVidCap::DVCommand(int32_t Command) { return engine_->SendDVCommand(Command); }

int32_t TVidCap::DVTransportMode() { return engine_->ReadDVTransportMode(); }

bool TVidCap::ShowDialog(int32_t Kind) {
  // An unknown kind shows nothing, but a running preview is restarted all
  // the same, as for the kinds that stop it.
  return ShowDeviceDialog(*engine_, Kind);
}

String TVidCap::GetASFProfiles() {
  TVcEngine& e = *engine_;
  capture::SetBusyCursor(&e, true);
  String names;
  int32_t count = 0;
  std::shared_ptr<mg::wm::ProfileManager> manager;
  // The tests run left to right: without the runtime the manager is never created, and the answer
  // is an empty text with no message.
  if (e.BindWMFormatRuntime() && mg::wm::WMCreateProfileManager(&manager) == mg::S_OK && manager) {
    manager->SetSystemProfileVersion(mg::WMT_VER_8_0);
    mg::DWORD n = 0;
    manager->GetSystemProfileCount(&n);
    for (mg::DWORD i = 0; i < n; ++i) {
      std::shared_ptr<mg::wm::Profile> profile;
      std::string name;
      // A profile that does not load is skipped and not counted, so one bad entry does not end the
      // list.
      if (manager->LoadSystemProfile(i, &profile) != mg::S_OK || !profile) continue;
      profile->GetName(&name);
      names += name + "\n";
      ++count;
    }
    if (count == 0) {
      ControlMessage("no ASF profiles available. Perhaps the Windows Media Encoder 9 is not installed.");
      e.ReportIf(true, SEV_ERROR, "no ASF profiles available. Perhaps the Windows Media Encoder 9 is not installed.",
                 e_failed_to_load_ASF_profile);
    }
  }
  // Nothing above returns early, so the failed cases reach this line too.
  capture::SetBusyCursor(&e, false);
  return names;
}

// ---- snapshots, motion grid, extra filters ---------------------------------------

bool TVidCap::CaptureFrameTo(TFrameCaptureDest Dest, const String& FileName) {
  TVcEngine& e = *engine_;
  // A re-encoding's frames never reach the per-frame step: a request
  // accepted then would never be served.
  if (e.Latched().FrameGrabber == fg_Disabled || !e.GraphActive() || e.State() == es_Reencoding ||
      e.Grabbing().CaptureRequestPending())
    return false;
  // RequestCapture takes no arguments, so the target is left in the settings for the later frame.
  // The pending test above keeps a second request from overwriting it before then.
  e.Settings().Sel.SnapshotDest = Dest;
  e.Settings().Sel.SnapshotFileName = FileName;
  // A paused graph sends no next frame: the frame held now is taken.
  if (e.GraphState() == gs_Paused)
    e.Grabbing().TakeSnapshot(Dest, FileName, true);
  else
    e.Grabbing().RequestCapture();
  return true;
}

void TVidCap::MotionDetector_SetGlobalSensitivity(int32_t Value) {
  if (Value < 0 || Value > 9) return;
  TVcEngine& e = *engine_;
  e.MotionDetector()->SetGlobalSensitivity(Value);
  // The grid is copied back from the detector after the change, so the setting stays in step with
  // it.
  e.Settings().MotionDetector_Grid = e.MotionDetector()->Grid;
}

bool TVidCap::MotionDetector_SetGridSize(int32_t Columns, int32_t Rows) {
  if (Columns <= 0 || Rows <= 0) return false;
  TVcEngine& e = *engine_;
  // An unchanged size counts as success and leaves the grid's present contents alone.
  if (Columns == e.MotionDetector()->GridColumns && Rows == e.MotionDetector()->GridRows) return true;
  e.MotionDetector()->SetGridSize(Columns, Rows);
  // The detector, the two size settings and the grid text must agree, so all are renewed together.
  e.Settings().Sel.GridColumns = Columns;
  e.Settings().Sel.GridRows = Rows;
  e.Settings().MotionDetector_Grid = e.MotionDetector()->Grid;
  return true;
}

bool TVidCap::ThirdPartyFilter_ClearList(TThirdPartyFilterList Location) {
  // The value is used as an array index below, and a caller may cast a plain integer to it, as the
  // constructor does, so the range is checked first.
  if (Location < tpf_VideoSource || Location > tpf_AudioRecording) return false;
  // By reference: the slots are reset in place and their number stays the same.
  for (TThirdPartyFilter& f : engine_->Settings().Sel.ThirdPartyFilters[Location]) f = TThirdPartyFilter{};
  return true;
}

}  // namespace capture
