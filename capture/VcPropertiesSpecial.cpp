// The property setters with rules of their own: device selection, the
// recording method and file name, the trace switches, the text-overlay
// template, deinterlacing, the player's rate and audio, and the border.
#include <cmath>
#include <mutex>

#include "capture/VcLog.h"
#include "capture/VcProperties.h"
#include "capture/VidCap.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/StringUtils.h"
#include "platform/win/Metrics.h"

namespace capture {

namespace {

// Guards textLookup. LookupText runs the installed function while holding this mutex, which is not
// recursive, so that function must not call LookupText or SetTextLookup itself.
std::mutex lookupMutex;
TTextLookup textLookup;

// The device selection shared by VideoDevice and AudioDevice.
void SelectDevice(TVidCap& vc, int32_t& published, int32_t bound, int32_t count, int32_t value, const char* what,
                  const char* code, bool (TVcEngine::*bind)()) {
  TVcEngine& e = *vc.Engine();
  // The property keeps the value even when the checks below end the call, for instance when it is
  // set before the device lists exist.
  published = value;
  if (value == -1 || DeviceListsState() != 2) return;
  if (e.CheckIndex(value, count, what) || count == 0 || value == bound || !e.Initialized()) return;
  // Outside idle nothing is bound here; only a preview refresh is requested, with the property's
  // own code.
  if (e.State() != es_Idle) {
    e.RequestPreviewRefresh(code);
    return;
  }
  // While the form is read, the binding waits for the first idle moment.
  if (vc.ComponentState().Contains(forms::csLoading)) return;
  // The binding saves the settings of the device left behind.
  (e.*bind)();
}

}  // namespace

void SetTextLookup(TTextLookup Lookup) {
  std::lock_guard<std::mutex> lock(lookupMutex);
  textLookup = std::move(Lookup);
}

String LookupText(const String& Key, const String& English) {
  std::lock_guard<std::mutex> lock(lookupMutex);
  return textLookup ? textLookup(Key, English) : English;
}

String AudioFormatNames() {
  static const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
  String text = LookupText("IDS_MAIN_COMBO_PATH_1", "Default") + "\r\n";
  for (int rate : rates) {
    for (int bits : {8, 16}) {
      for (const char* channels : {"Mono", "Stereo"})
        text += std::to_string(rate) + " Hz, " + std::to_string(bits) + "-bit " + channels + "\r\n";
    }
  }
  return text;
}

void UpdateOverlayActive(TVcEngine& e, bool DCHandlerAssigned) {
  // The handler belongs to the control and not to the settings, so the caller has to say whether
  // one is assigned. Call this again after changing any of the three inputs, or the flag goes
  // stale.
  e.Settings().Sel.OverlayActive =
      e.Settings().ShapeOverlayEnabled || e.Settings().TextOverlay_Enabled || DCHandlerAssigned;
}

bool ParseTextOverlay(TVcEngine& e, const String& Value) {
  int32_t target = 0;
  {
    // The lock is held only to claim the buffer. The parsing below runs without it, with Writing
    // keeping a second call off the same buffer.
    std::lock_guard lock(e.Settings().Sel.OverlayLock);
    // There are two buffers, 0 and 1, so this picks the one that is not current and leaves the
    // current template untouched during parsing.
    target = 1 - e.Settings().Sel.CurrentOverlay.load();
    TOverlayTemplate& t = e.Settings().Sel.Overlay[target];
    if (t.Writing.load() || t.Reading.load()) return false;
    t.Writing = true;
  }
  TOverlayTemplate& t = e.Settings().Sel.Overlay[target];
  int32_t count = 0;
  // Each percent sign flips between literal text and token. "Cam %frame_count% ok" gives the
  // segments "Cam " (kind 0), kind 2 and " ok" (kind 0).
  bool inToken = false;
  String text;
  auto tokenSegment = [](const String& token) {
    TOverlaySegment s;
    static const std::pair<const char*, int32_t> fixed[] = {
        {"time_code", 1}, {"frame_count", 2}, {"time_100ns", 3}, {"time_sec", 4}, {"time_full", 5}};
    for (const auto& [name, kind] : fixed)
      if (token == name) {
        s.Kind = kind;
        return s;
      }
    // The format sits between the bracket and the token's last character.
    if (token.rfind("sys_time[", 0) == 0) {
      // "sys_time[hh:nn]" has 15 characters: 9 are the prefix and one is the closing character,
      // which leaves 5 for "hh:nn". If the token stops right after the bracket, the length wraps
      // to a huge value and substr returns an empty format.
      s.Kind = 6;
      s.Text = token.substr(9, token.size() - 10);
    } else if (token.rfind("dv_time[", 0) == 0) {
      s.Kind = 7;
      s.Text = token.substr(8, token.size() - 9);
    } else if (token.size() == 7 && token.rfind("custom", 0) == 0 && token[6] >= '0' && token[6] <= '9') {
      // The digit selects the kind: custom0 becomes 8 and custom9 becomes 17.
      s.Kind = 8 + (token[6] - '0');
    } else {
      // An unknown token stays visible as typed, with its percent signs restored. Two adjacent
      // percent signs form an empty token and so come out as "%%".
      s.Text = "%" + token + "%";
    }
    return s;
  };
  for (char c : Value) {
    if (c != '%') {
      text += c;
      continue;
    }
    // Literals fall on even positions and tokens on odd ones. A template that begins with a token
    // therefore starts with an empty literal segment.
    t.Segments[count] = inToken ? tokenSegment(text) : TOverlaySegment{0, text};
    text.clear();
    inToken = !inToken;
    // Parsing stops at 40 segments and ignores the rest. The text was cleared just before, so the
    // line after the loop cannot add a 41st.
    if (++count == 40) break;
  }
  // Only a trailing literal is added here. Text after a percent sign that has no partner is left
  // out.
  if (!inToken && !text.empty()) t.Segments[count++] = TOverlaySegment{0, text};
  std::lock_guard lock(e.Settings().Sel.OverlayLock);
  // The segments are complete before the switch. Count has to be set before CurrentOverlay names
  // this buffer, or a reader could pair the new segments with the old count.
  t.Count = count;
  t.Writing = false;
  e.Settings().Sel.CurrentOverlay = target;
  e.Settings().TextOverlay_String = Value;
  return true;
}

std::vector<TOverlaySegment> CurrentOverlaySegments(const TVcEngine& e) {
  const TOverlayTemplate& t = e.Settings().Sel.Overlay[e.Settings().Sel.CurrentOverlay.load()];
  return std::vector<TOverlaySegment>(t.Segments, t.Segments + t.Count.load());
}

void TVidCap::SetVideoDevice(int32_t Value) {
  TVcEngine& e = *engine_;
  SelectDevice(*this, e.Settings().VideoDevice, e.BoundVideoDevice(), e.VideoDeviceCount(), Value,
               "video capture device", "dsvdev", &TVcEngine::BindVideoDevice);
}

void TVidCap::SetAudioDevice(int32_t Value) {
  TVcEngine& e = *engine_;
  SelectDevice(*this, e.Settings().AudioDevice, e.BoundAudioDevice(), e.AudioDeviceCount(), Value,
               "audio capture device", "dsadev", &TVcEngine::BindAudioDevice);
}

void TVidCap::SetPropertyPageSaver(forms::TComponent* Value) {
  TVcEngine& e = *engine_;
  if (Value == e.Settings().PropertyPageSaver) return;
  // The old saver's notification is withdrawn while its pointer is still at hand, before the field
  // is overwritten.
  if (e.Settings().PropertyPageSaver) e.Settings().PropertyPageSaver->RemoveFreeNotification(this);
  // Only the saver companion is taken; anything else clears the property.
  if (Value && Value->ClassName().compare(0, 18, "TPropertyPageSaver") == 0) {
    // Only the first 18 characters of the class name are compared, so a class whose name merely
    // begins this way is accepted too.
    e.Settings().PropertyPageSaver = Value;
    Value->FreeNotification(this);
  } else {
    e.Settings().PropertyPageSaver = nullptr;
  }
}

double TVidCap::MultiplexedSlaveFrameRate() const { return engine_->Settings().MultiplexedSlaveFrameRate100 / 100.0; }

void TVidCap::SetMultiplexedSlaveFrameRate(double Value) {
  TVcEngine& e = *engine_;
  if (Value < 0 || Value == e.Settings().MultiplexedSlaveFrameRate100 / 100.0) return;
  // The rate is kept in hundredths: 29.97 is stored as 2997. Rounding matters because the product
  // can fall just below the whole number, and truncation would then lose a hundredth.
  e.Settings().MultiplexedSlaveFrameRate100 = static_cast<int32_t>(std::nearbyint(Value * 100));
}

int32_t TVidCap::MultiplexedSlaveID(int32_t Index) const {
  // Valid indexes are 0 to 3. Any other index reads as -1, and the setter ignores it.
  return Index >= 0 && Index <= 3 ? engine_->Settings().MultiplexedSlaveID[Index] : -1;
}

void TVidCap::SetMultiplexedSlaveID(int32_t Index, int32_t Value) {
  if (Index >= 0 && Index <= 3) engine_->Settings().MultiplexedSlaveID[Index] = Value;
}

void TVidCap::SetLogoDisplayed(bool Value) {
  TVcEngine& e = *engine_;
  if (e.Settings().LogoDisplayed == Value) return;
  e.Settings().LogoDisplayed = Value;
  if (!e.Destroying()) Invalidate();
}

void TVidCap::SetFrameGrabberRGBFormat(TFrameGrabberRGBFormat Value) {
  TVcEngine& e = *engine_;
  if (Value < fgf_Default || Value > fgf_RGB8 || e.Settings().FrameGrabberRGBFormat == Value) return;
  e.Settings().FrameGrabberRGBFormat = Value;
  // With the grabber disabled the format is only stored, and no refresh is requested.
  if (e.Settings().FrameGrabber != fg_Disabled) e.RequestPreviewRefresh("dsfgf");
}

void TVidCap::SetBurstMode(bool Value) {
  // Switching bursts on starts the count again.
  engine_->Grabbing().SetBurstMode(Value);
}

void TVidCap::SetTextOverlay_String(const String& Value) { ParseTextOverlay(*engine_, Value); }

void TVidCap::SetShapeOverlay(forms::TControl* Value) {
  engine_->Settings().ShapeOverlay = Value;
  // The shape only describes the overlay; it is not shown on its form.
  if (Value) Value->SetVisible(false);
}

void TVidCap::SetOnFrameOverlayUsingDC(TOnFrameOverlayUsingDC Handler) {
  onFrameOverlayUsingDC_ = std::move(Handler);
  // The member is tested and not the parameter, which has been moved from.
  UpdateOverlayActive(*engine_, static_cast<bool>(onFrameOverlayUsingDC_));
}

void TVidCap::SetVideoProcessing_Rotation(TVideoRotation Value) {
  TVcEngine& e = *engine_;
  if (e.Settings().VideoProcessing_Rotation == Value) return;
  e.Settings().VideoProcessing_Rotation = Value;
  e.UpdateProcessingFlags();
  e.RequestPreviewRefresh("spr");
}

TVideoDeinterlacing TVidCap::VideoProcessing_Deinterlacing() const {
  // Two flags hold the three choices, and full size wins if both are set. The setter below sets at
  // most one.
  return engine_->Settings().DeinterlaceFullSize   ? di_FullSize
         : engine_->Settings().DeinterlaceHalfSize ? di_HalfSize
                                                   : di_Disabled;
}

void TVidCap::SetVideoProcessing_Deinterlacing(TVideoDeinterlacing Value) {
  TVcEngine& e = *engine_;
  // Remembered before the switch overwrites it. Going from disabled to full size leaves this flag
  // false and requests no refresh, while going from half to full size clears it and does.
  const bool halfBefore = e.Settings().DeinterlaceHalfSize;
  switch (Value) {
    case di_Disabled: e.Settings().DeinterlaceHalfSize = e.Settings().DeinterlaceFullSize = false; break;
    case di_HalfSize:
      e.Settings().DeinterlaceHalfSize = true;
      e.Settings().DeinterlaceFullSize = false;
      break;
    case di_FullSize:
      e.Settings().DeinterlaceHalfSize = false;
      e.Settings().DeinterlaceFullSize = true;
      break;
    // An unknown value leaves both flags as they were.
    default: break;
  }
  e.UpdateProcessingFlags();
  // Full-size deinterlacing keeps the picture's size: no rebuild for it.
  if (e.Settings().DeinterlaceHalfSize != halfBefore) e.RequestPreviewRefresh("spdi");
}

void TVidCap::SetMotionDetector_Enabled(bool Value) {
  TVcEngine& e = *engine_;
  // The comparison is with the detector's own state and not with the stored setting; both are then
  // updated together.
  if (Value == e.MotionDetector()->Enabled) return;
  e.Settings().MotionDetector_Enabled = Value;
  e.MotionDetector()->Enabled = Value;
  if (e.State() == es_Idle || !e.SettingsLatched()) return;
  // The detector compares 24- and 32-bit pixels only: a graph whose grabber
  // delivers fewer bits is rebuilt.
  const TFrameGrabberRGBFormat f = e.EffectivePixelFormat();
  if (Value && (f == fgf_RGB565 || f == fgf_RGB555 || f == fgf_RGB8))
    e.RequestPreviewRefresh("scf");
  else
    e.SetMotionActive(Value);
}

void TVidCap::SetMotionDetector_Grid(const String& Value) {
  TVcEngine& e = *engine_;
  e.MotionDetector()->SetGridString(Value);
  // The setting is read back from the detector, so it holds the grid the detector ended up with
  // and not necessarily the text passed in.
  e.Settings().MotionDetector_Grid = e.MotionDetector()->Grid;
}

void TVidCap::SetRecordingMethod(TRecordingMethod Value) {
  TVcEngine& e = *engine_;
  if (e.Settings().RecordingMethod == Value) return;
  e.Settings().RecordingMethod = Value;
  // The recording under way is not switched to the new method. The message box holds up the call
  // until it is answered, and the warning is reported after that.
  if (e.State() == es_Recording) {
    forms::Application->MessageBox("Recording needs to be restarted", forms::Application->Title(), forms::MB_OK);
    e.ReportIf(true, SEV_WARNING, "Recording needs to be restarted", e_graph_must_be_restarted);
  }
}

void TVidCap::SetRecordingFileName(const String& Value) {
  TVcEngine& e = *engine_;
  if (Value == e.Settings().RecordingFileName) return;
  e.Settings().RecordingFileName = Value;
  if (e.State() == es_Recording && e.GraphActive() && e.Latched().PreallocCapFileEnabled)
    e.ReportIf(true, SEV_ERROR, "renew not allowed when the preallocated file is used",
               e_failed_to_renew_recording_file);
  // "RENEW" only asks for a new file; it is no file name.
  if (e.Settings().RecordingFileName == "RENEW") e.Settings().RecordingFileName.clear();
  // Any new name given while recording starts a new file. Because "RENEW" was cleared above, a
  // second "RENEW" differs from the stored name and passes the equality test again.
  if (e.State() == es_Recording && e.GraphActive()) e.Recorder().StartNewRecordingFile();
}

void TVidCap::SetAutoFilePrefix(const String& Value) {
  TVcEngine& e = *engine_;
  // At run time this word turns the trace on and leaves the prefix unchanged. At design time it is
  // stored like any other prefix.
  if (!DesignTime() && Value == "vidcaplog") {
    SetTraceOn();
    return;
  }
  e.Settings().AutoFilePrefix = Value;
}

void TVidCap::SetAudioFormat(TAudioFormat Value) {
  TVcEngine& e = *engine_;
  if (Value < af_default || Value > af_48000_16b_2ch || e.Settings().AudioFormat == Value) return;
  e.Settings().AudioFormat = Value;
  // A bound device of -1 means none, and then the format is only stored.
  if (e.BoundAudioDevice() != -1) e.RequestPreviewRefresh("saf");
}

void TVidCap::SetAudioDeviceRendering(bool Value) {
  TVcEngine& e = *engine_;
  if (e.Settings().AudioDeviceRendering == Value) return;
  e.Settings().AudioDeviceRendering = Value;
  if (e.BoundAudioDevice() != -1) e.RequestPreviewRefresh("dsar");
}

void TVidCap::SetSpeakerControl(bool Value) {
  TVcEngine& e = *engine_;
  if (e.Settings().SpeakerControl == Value) return;
  e.Settings().SpeakerControl = Value;
  // Only the messages: the speaker follows at the next graph.
  e.CheckPreconditions({es_Idle}, SEV_WARNING, false);
}

bool TVidCap::ASFFixedFrameRate() const { return engine_->Settings().ASFFixedFrameRate != 0; }
// The field is a number: the setter writes -1 for true, and the getter takes any nonzero value as
// true.
void TVidCap::SetASFFixedFrameRate(bool Value) { engine_->Settings().ASFFixedFrameRate = Value ? -1 : 0; }

void TVidCap::SetASFMediaServerPublishingPoint(const String& Value) {
  engine_->Settings().ASFMediaServerPublishingPoint = Value;
  // Unlike in SetAutoFilePrefix, the word is also stored here, and it works at design time too.
  if (Value == "vidcaplog") SetTraceOn();
}

void TVidCap::SetPlayerAudioRendering(bool Value) {
  TVcEngine& e = *engine_;
  if (e.Settings().PlayerAudioRendering == Value) return;
  e.Settings().PlayerAudioRendering = Value;
  e.CheckPreconditions({es_Idle, es_Preview, es_Recording}, SEV_WARNING, true);
  // With the player open, the value latched for its graph counts, so turning the audio off now
  // does not silence the warning for that clip.
  const bool inEffect = e.State() == es_PlayerOpen ? e.Latched().PlayerAudioRendering : Value;
  if (e.Settings().PlayerSpeedRatio != 1.0 && inEffect)
    e.ReportIf(true, SEV_WARNING, "disable PlayerAudioRendering if the clip freezes when speed ratio < 1",
               w_player_audio_should_be_disabled);
}

void TVidCap::SetPlayerForcedCodec(const String& Value) { engine_->Settings().PlayerForcedCodec = rtl::Trim(Value); }

void TVidCap::SetPlayerSpeedRatio(double Value) {
  TVcEngine& e = *engine_;
  // Zero and negative rates are ignored, so the stored ratio stays positive.
  if (Value <= 0 || Value == e.Settings().PlayerSpeedRatio) return;
  e.Settings().PlayerSpeedRatio = Value;
  // A running graph takes the new rate when it runs again.
  if (e.GraphState() == gs_Running) {
    e.SetGraphState(gs_Paused, "spsr1");
    e.SetGraphState(gs_Running, "spsr2");
  }
}

forms::TBorderStyle TVidCap::BorderStyle() const { return engine_->Settings().BorderStyle; }

void TVidCap::SetBorderStyle(forms::TBorderStyle Value) {
  TVcEngine& e = *engine_;
  if (DesignTime()) {
    forms::TCustomPanel::SetBorderStyle(Value);
    e.Settings().BorderStyle = Value;
    return;
  }
  // At run time only styles up to bsSingle are accepted; a later one changes nothing.
  if (Value > forms::bsSingle) return;
  e.Settings().BorderStyle = Value;
  forms::TCustomPanel::SetBorderStyle(Value);
  // BorderSize is twice the system's edge width: an edge of 2 pixels gives 4, and no border gives
  // 0.
  e.Settings().Sel.BorderSize = Value == forms::bsSingle ? 2 * win::GetSystemMetrics(win::SM_CXEDGE) : 0;
}

String TVidCap::Version() const { return kVidCapVersion; }
// Assignments are ignored, and Version goes on answering the constant.
void TVidCap::SetVersion(const String&) {}

// The settings own the font. The caller may use the pointer but must not delete it.
forms::TFont* TVidCap::TextOverlay_Font() const { return engine_->Settings().Sel.TextOverlayFont.get(); }

void TVidCap::SetTextOverlay_Font(forms::TFont* Value) {
  // The font's attributes are copied into the font already held, so the caller keeps its own
  // object and pointers handed out earlier stay valid. Null is ignored.
  if (Value) engine_->Settings().Sel.TextOverlayFont->Assign(Value);
}

}  // namespace capture
