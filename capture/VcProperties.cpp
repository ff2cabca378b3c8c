// The property accessors of the capture control that the tables of
// VcPropertyList.h make, the video windows' options, and the setters of
// one stored value that do more than store it.
#include "capture/VcProperties.h"
#include "capture/VidCap.h"
#include "capture/VcEngine.h"

namespace capture {

namespace {

// A change of a video window's option. Embedding, full screen and the
// video port are for one window at a time: switching one on switches it off
// on the other. The engine then binds, places and shows the windows anew (a
// window switched active without a renderer asks for the preview to be
// rebuilt so that it gets one).
template <class T>
void SetWindowOption(TVcEngine& e, int32_t window, T TVideoWindowOptions::*field, TVideoWindowProperty index, T value) {
  // Window 0 means Display and any other number DualDisplay; `other` is the opposite one. With
  // window 1, for example, `w` is DualDisplay and `other` is Display.
  TVideoWindowOptions& w = window == 0 ? e.Settings().Display : e.Settings().DualDisplay;
  TVideoWindowOptions& other = window == 0 ? e.Settings().DualDisplay : e.Settings().Display;
  // An unchanged value ends here, so assigning true again to an option that is already on neither
  // clears the other window's flag nor reaches the displays.
  if (w.*field == value) return;
  w.*field = value;
  if constexpr (std::is_same_v<T, bool>) {
    // Exclusion works one way: switching an option on clears it on the other window, while
    // switching it off leaves the other as it was, so both may be off at once. If Display is
    // embedded and DualDisplay gets Embedded = true, the settings end as false and true.
    if (value && (index == vwp_Embedded || index == vwp_FullScreen || index == vwp_VideoPortEnabled))
      other.*field = false;
    // A window that changes its host ends the drag that moved it.
    if (index == vwp_Embedded || index == vwp_FullScreen) e.Displays().Runtime(window).DragAnchor.x = -1;
  }
  // Called after both windows' settings are written, because the call names just the changed
  // window; a flag cleared on the other one can be learned from the settings alone. A bool arrives
  // here as 0 or 1.
  e.Displays().VideoWindowChanged(window, index, static_cast<int32_t>(value));
}

}  // namespace

// The trailing `...` swallows the table columns a getter has no use for, such as the default and
// the acceptance test, so one macro serves both tables.
#define VC_DEFINE_GETTER(Type, Name, ...) \
  Type TVidCap::Name() const { return engine_->Settings().Name; }
// Both tables get their getters here, but the setter macro further down runs over the plain table
// alone. A property added to the effect table therefore needs a setter written by hand. In a plain
// setter, a value that fails its Accepts expression is dropped silently and the old one stays.
VC_PLAIN_PROPERTIES(VC_DEFINE_GETTER)
VC_EFFECT_PROPERTIES(VC_DEFINE_GETTER)
#undef VC_DEFINE_GETTER

#define VC_DEFINE_PLAIN_SETTER(Type, Name, Default, Accepts) \
  void TVidCap::Set##Name(TVcArg<Type> Value) {              \
    if (Accepts) engine_->Settings().Name = Value;           \
  }
VC_PLAIN_PROPERTIES(VC_DEFINE_PLAIN_SETTER)
#undef VC_DEFINE_PLAIN_SETTER

#define VC_DEFINE_WINDOW_OPTION(Type, Name)                                                 \
  Type TVidCap::Display_##Name() const { return engine_->Settings().Display.Name; }         \
  Type TVidCap::DualDisplay_##Name() const { return engine_->Settings().DualDisplay.Name; } \
  void TVidCap::SetDisplay_##Name(Type Value) {                                             \
    SetWindowOption(*engine_, 0, &TVideoWindowOptions::Name, vwp_##Name, Value);            \
  }                                                                                         \
  void TVidCap::SetDualDisplay_##Name(Type Value) {                                         \
    SetWindowOption(*engine_, 1, &TVideoWindowOptions::Name, vwp_##Name, Value);            \
  }
VC_WINDOW_OPTIONS(VC_DEFINE_WINDOW_OPTION)
#undef VC_DEFINE_WINDOW_OPTION

// The setters below do more than store.

void TVidCap::SetTVUseFrequencyOverrides(bool Value) {
  // The new value is compared with what the tuner has in use, not with the previous setting.
  // Assigning the same value twice can thus retune twice if the tuner has not taken it over yet.
  // Without a TV tuner the value is just stored.
  TVcEngine& e = *engine_;
  e.Settings().TVUseFrequencyOverrides = Value;
  // Retuned even during a scan: the overrides change what the channel means.
  if (Value != e.Tuner().OverridesInUse() && e.Tuner().TVTuner())
    e.Tuner().TuneChannel(e.DeviceSettings().Video[vds_TVChannel].IntValue, mg::AMTUNER_SUBCHAN_DEFAULT);
}
void TVidCap::SetDVReduceFrameRate(bool Value) {
  // The equality test spares the preview a refresh when nothing changes; the setters below that
  // call RequestPreviewRefresh follow the same pattern.
  if (engine_->Settings().DVReduceFrameRate == Value) return;
  engine_->Settings().DVReduceFrameRate = Value;
  engine_->RequestPreviewRefresh("dvrfr");
}
void TVidCap::SetVideoRenderer(TVideoRenderer Value) {
  // Accepted values run from 0 to 4. A 5 cast to the enum is ignored without an error and the
  // current renderer stays.
  if (Value < 0 || Value > 4 || engine_->Settings().VideoRenderer == Value) return;
  engine_->Settings().VideoRenderer = Value;
  engine_->RequestPreviewRefresh("prvpr");
}
void TVidCap::SetPreviewZoomSize(int32_t Value) {
  // Zero and negative sizes are ignored. A new size needs a fresh layout of the displays, not a
  // preview refresh.
  if (Value < 1 || engine_->Settings().PreviewZoomSize == Value) return;
  engine_->Settings().PreviewZoomSize = Value;
  engine_->Displays().LayoutDisplays();
}
void TVidCap::SetBackgroundColor(forms::TColor Value) {
  // There is no equality test here, so assigning the same colour again still recolours the forms.
  engine_->Settings().BackgroundColor = Value;
  engine_->Displays().ColorDisplayForms();
}
void TVidCap::SetColorKeyEnabled(bool Value) {
  if (engine_->Settings().ColorKeyEnabled == Value) return;
  engine_->Settings().ColorKeyEnabled = Value;
  engine_->RequestPreviewRefresh("scke");
}
void TVidCap::SetFrameGrabber(TFrameGrabber Value) {
  if (Value < 0 || Value > 3 || engine_->Settings().FrameGrabber == Value) return;
  engine_->Settings().FrameGrabber = Value;
  engine_->RequestPreviewRefresh("dsfg");
}
void TVidCap::SetFrameCaptureWithoutOverlay(bool Value) {
  if (engine_->Settings().FrameCaptureWithoutOverlay == Value) return;
  engine_->Settings().FrameCaptureWithoutOverlay = Value;
  engine_->RequestPreviewRefresh("sfwo");
}
// Answered from the grabbing part instead of the settings, so it can turn false without the setter
// having been called.
bool TVidCap::BurstMode() const {
  // The frame callback switches a finished burst off on its own thread.
  return engine_->Grabbing().BurstModeOn();
}
bool TVidCap::TextOverlay_Enabled() const { return engine_->Settings().TextOverlay_Enabled; }
void TVidCap::SetTextOverlay_Enabled(bool Value) {
  // Stored before the update, which is handed the engine and not the new value. The second
  // argument tells whether a frame overlay handler is assigned, since that counts beside the two
  // overlay settings.
  engine_->Settings().TextOverlay_Enabled = Value;
  UpdateOverlayActive(*engine_, static_cast<bool>(onFrameOverlayUsingDC_));
}
bool TVidCap::ShapeOverlayEnabled() const { return engine_->Settings().ShapeOverlayEnabled; }
void TVidCap::SetShapeOverlayEnabled(bool Value) {
  engine_->Settings().ShapeOverlayEnabled = Value;
  UpdateOverlayActive(*engine_, static_cast<bool>(onFrameOverlayUsingDC_));
}
void TVidCap::SetVideoProcessing_Brightness(int32_t Value) {
  // ColourSettingChanged takes no argument, so the setting has to be in place before the call. The
  // same order holds for the other colour setters and for the flips, which go through
  // UpdateProcessingFlags instead.
  engine_->Settings().VideoProcessing_Brightness = Value;
  engine_->ColourSettingChanged();
}
void TVidCap::SetVideoProcessing_Contrast(int32_t Value) {
  engine_->Settings().VideoProcessing_Contrast = Value;
  engine_->ColourSettingChanged();
}
void TVidCap::SetVideoProcessing_Saturation(int32_t Value) {
  engine_->Settings().VideoProcessing_Saturation = Value;
  engine_->ColourSettingChanged();
}
void TVidCap::SetVideoProcessing_Hue(int32_t Value) {
  engine_->Settings().VideoProcessing_Hue = Value;
  engine_->ColourSettingChanged();
}
void TVidCap::SetVideoProcessing_GrayScale(bool Value) {
  engine_->Settings().VideoProcessing_GrayScale = Value;
  engine_->ColourSettingChanged();
}
void TVidCap::SetVideoProcessing_InvertColors(bool Value) {
  engine_->Settings().VideoProcessing_InvertColors = Value;
  engine_->ColourSettingChanged();
}
void TVidCap::SetVideoProcessing_FlipHorizontal(bool Value) {
  engine_->Settings().VideoProcessing_FlipHorizontal = Value;
  engine_->UpdateProcessingFlags();
}
void TVidCap::SetVideoProcessing_FlipVertical(bool Value) {
  engine_->Settings().VideoProcessing_FlipVertical = Value;
  engine_->UpdateProcessingFlags();
}
// Read from the detector itself, not from the settings.
String TVidCap::MotionDetector_Grid() const { return engine_->MotionDetector()->Grid; }
void TVidCap::SetMotionDetector_CompareRed(bool Value) {
  // The value lives twice, in the settings and in the running detector. Both are written together;
  // leaving out either would let them disagree.
  engine_->Settings().MotionDetector_CompareRed = Value;
  engine_->MotionDetector()->CompareRed = Value;
}
void TVidCap::SetMotionDetector_CompareGreen(bool Value) {
  engine_->Settings().MotionDetector_CompareGreen = Value;
  engine_->MotionDetector()->CompareGreen = Value;
}
void TVidCap::SetMotionDetector_CompareBlue(bool Value) {
  engine_->Settings().MotionDetector_CompareBlue = Value;
  engine_->MotionDetector()->CompareBlue = Value;
}
void TVidCap::SetMotionDetector_GreyScale(bool Value) {
  // The next comparison would mix a treated and an untreated frame.
  if (Value != engine_->MotionDetector()->GreyScale) engine_->MotionDetector()->SkipNextResult = true;
  engine_->Settings().MotionDetector_GreyScale = Value;
  engine_->MotionDetector()->GreyScale = Value;
}
void TVidCap::SetMotionDetector_ReduceVideoNoise(bool Value) {
  // The test must come before the stores, as afterwards the two values would be equal and the skip
  // never requested. An unchanged value leaves SkipNextResult as it is and does not clear it.
  if (Value != engine_->MotionDetector()->ReduceVideoNoise) engine_->MotionDetector()->SkipNextResult = true;
  engine_->Settings().MotionDetector_ReduceVideoNoise = Value;
  engine_->MotionDetector()->ReduceVideoNoise = Value;
}
void TVidCap::SetMotionDetector_ReduceCPULoad(int32_t Value) {
  // The smallest accepted value is 1; zero and negatives leave both copies untouched.
  if (Value < 1) return;
  engine_->Settings().MotionDetector_ReduceCPULoad = Value;
  engine_->MotionDetector()->ReduceCPULoad = Value;
  // Raised for an accepted value even when it equals the old one.
  engine_->MotionDetector()->FrameSizeChanged = true;
}
void TVidCap::SetMotionDetector_MaxDetectionsPerSecond(double Value) {
  // Zero is accepted, unlike in the setter above. The detector takes this limit through a method,
  // not by a plain field store.
  if (Value < 0) return;
  engine_->Settings().MotionDetector_MaxDetectionsPerSecond = Value;
  engine_->MotionDetector()->SetMaxDetectionsPerSecond(Value);
}
void TVidCap::SetStoragePath(const String& Value) {
  engine_->Settings().StoragePath = Value;
  // The recorder is told on each assignment, even when the path is the same text as before.
  engine_->Recorder().StorageFolderMayHaveChanged();
}
int64_t TVidCap::CaptureFileReserveMB() const { return engine_->Recorder().CaptureFileReserveMB(); }
void TVidCap::SetMuteAudioRendering(bool Value) {
  engine_->Settings().MuteAudioRendering = Value;
  engine_->ApplySpeakerLevels();
}
void TVidCap::SetNetworkStreaming(TNetworkStreaming Value) {
  if (engine_->Settings().NetworkStreaming == Value) return;
  engine_->Settings().NetworkStreaming = Value;
  engine_->RequestPreviewRefresh("snstr");
}
void TVidCap::SetPlayerTrackBar(forms::TTrackBar* Value) {
  forms::TTrackBar* old = engine_->Settings().PlayerTrackBar;
  // Returning early for the same bar keeps its change handler and its free notification; going on
  // would clear the handler without putting it back.
  if (old == Value) return;
  // The bar may go before the control: it says so, and is forgotten then.
  if (old) {
    // The old bar outlives this call, so its handler is cut and the notification withdrawn before
    // the pointer is replaced. The bar is not deleted here.
    old->OnChange = nullptr;
    old->RemoveFreeNotification(this);
  }
  engine_->Settings().PlayerTrackBar = Value;
  // Null is a valid value and simply leaves the player without a track bar.
  if (Value) Value->FreeNotification(this);
}
// This setter and the next two neither check nor store the value; they hand it to the engine.
void TVidCap::SetNotificationMethod(TNotificationMethod Value) { engine_->SetNotificationMethod(Value); }
void TVidCap::SetNotificationPriority(rtl::TThreadPriority Value) { engine_->SetNotificationPriority(Value); }
void TVidCap::SetNotificationSleepTime(int32_t Value) { engine_->SetNotificationSleepTime(Value); }

}  // namespace capture
