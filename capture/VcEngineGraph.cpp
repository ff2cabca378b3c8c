// The graph lifecycle: the latch of the settings a graph uses, the change
// of the graph state, the teardown, and the frame of the rebuild that the
// start operations run.
#include <cmath>
#include <cstdio>

#include "capture/VcDeviceManager.h"
#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VcWorker.h"
#include "platform/mg/ErrnoResult.h"
#include "platform/rtl/Files.h"
#include "capture/VidCap.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringUtils.h"
#include "platform/win/Dc.h"
#include "platform/rtl/Format.h"

namespace capture {

bool TVcEngine::SetGraphState(int32_t NewState, const String& Reason) {
  if (!graph_.MediaControl) return false;
  if (NewState != gs_Stopped && timecodeReader_) ReadTimeCode(currentFrameInfo_);
  switch (NewState) {
    case gs_Stopped: {
      graphActive_ = false;
      TraceLine(CF_BLUE, "ch graph state stopped " + Reason);
      const mg::HRESULT hr = graph_.MediaControl->Stop();
      graphState_ = gs_Stopped;
      return hr >= 0;
    }
    case gs_Paused: {
      TraceLine(CF_BLUE, "ch graph state paused " + Reason);
      const mg::HRESULT hr = graph_.MediaControl->Pause();
      if (state_ == es_PlayerOpen && latched_.PlayerAudioRendering) Player().SetPlaybackRate(1.0);
      graphState_ = gs_Paused;
      pausedWithVMR7_ = latched_.VideoRenderer == vr_VMR7;
      graphActive_ = true;
      return hr >= 0;
    }
    case gs_Running: {
      TraceLine(CF_BLUE, "ch graph state running " + Reason);
      if (state_ == es_PlayerOpen) Player().SetPlaybackRate(PlayerSpeedRatio);
      // A paused graph that streams to the network runs on from where it
      // is: a stop would end the writer's stream, and with it the stream of
      // every client that joined while it was paused.
      if (graphState_ != gs_Paused || latched_.NetworkStreaming == ns_Disabled) graph_.MediaControl->Stop();
      lastRunResult_ = graph_.MediaControl->Run();
      bool ran = lastRunResult_ >= 0;
      if (!ran) {
        graph_.MediaControl->Stop();
        lastRunResult_ = graph_.MediaControl->Run();
        ran = lastRunResult_ >= 0;
        if (ran) {
          TraceLine(CF_BLUE, "successfully restarted " + Reason);
        } else {
          TraceLine(CF_RED, "ERROR: failed to run " + Reason);
          graph_.MediaControl->Stop();
        }
      }
      // A graph that would not run is left stopped and inactive, so that no
      // one counts it, stops it or announces it as started.
      graphState_ = ran ? gs_Running : gs_Stopped;
      graphActive_ = ran;
      return ran;
    }
    default: return false;
  }
}

String TVcEngine::RunRefusalReason() const {
  const int err = lastRunResult_ < 0 ? mg::ErrnoOf(lastRunResult_) : 0;
  return err != 0 ? ": " + rtl::SysErrorMessage(err) : String();
}

void TVcEngine::ClearGraph(bool ResetState) {
  const bool deviceWasRunning =
      UsesCaptureDevice() && (state_ == es_Preview || state_ == es_Recording) && graphState_ != gs_Stopped;
  graphActive_ = false;
  Tuner().ForgetScan();
  Player().StopSteppedPlayback();
  TraceLine(CF_PURPLE, "begin clear");

  SetGraphState(gs_Stopped, "clear");
  if (MultiplexedRole == mr_MultiplexedMaster) {
    for (TVcEngine* slave : slave_)
      if (slave && !slave->Destroying()) slave->SetGraphState(gs_Stopped, "clearslaver");
  }
  TraceLine(CF_BLUE, "stopped");
  // No frame moves any more: what was asked of the last ones is served now.
  Grabbing().ServeCaptureRequestAtStop();

  if (state_ == es_Recording) {
    // A recording that never started gives its sequence number back, unless
    // a later recording took the next one, and leaves no empty file.
    TSyncManager* manager = SyncManager();
    if (Recorder().SequenceNumber() != -1 && !recordingStarted_ && manager &&
        manager->GetSequenceCount(Sel.SequenceKeyIndex) == Recorder().SequenceNumber()) {
      manager->ReleaseSequenceNumber(Sel.SequenceKeyIndex);
      if (Sel.CaptureFilePath == Sel.FinalRecordingPath) std::remove(Sel.CaptureFilePath.c_str());
    }
    Recorder().ForgetSequenceNumber();
  }

  if (ResetState) {
    state_ = es_Idle;
    settingsLatched_ = false;
  }
  recordingStarted_ = false;
  TraceLine(CF_BLUE, "cleared");

  ResetRunCounters();
  if (deviceWasRunning) ReadBackDeviceSettings();
  TraceLine(CF_BLUE, "saved");

  if (graph_.FilterGraph) {
    graph_.FilterGraph->SetNotifyWindow(nullptr, 0, 0);
    for (TDisplayAttachment& a : Attachments()) Builder().ReleaseAttachment(a);
    RemoveAllFilters(*this);
  }
  Builder().ReleaseBranchPins();
  graph_.VideoDeviceFilter.reset();
  graph_.AudioDeviceFilter.reset();
  graph_.DroppedFrames.reset();
  graph_.InputMixer.reset();
  graph_.SourceInputMixer.reset();
  ReleaseControlInterfaces();
  graph_.OverlayInterface.reset();
  Grabbing().ClearFrameGrab();
  // The images file is opened by each build and closed with its graph.
  imagesFile_.reset();
  graph_.MediaEvents.reset();
  graph_.MediaControl.reset();
  Player().ReleasePlayer();
  Recorder().ReleaseWriters();
  ReleaseAsfSinks();
  periodic_.ProgressSeeking.reset();
  Recorder().ReleaseCompressors();
  graphClock_.reset();
  Builder().ForgetRecordingSubtype();
  Recorder().SetMasterStreamKind(1);
  ReleaseAudioMonitorGraph();
  ClearGraphNotificationFlags();
  graph_.FilterGraph2.reset();
  graph_.FilterGraph.reset();
  graph_.CaptureGraphBuilder.reset();
  Builder().ForgetSource();
  // A device this graph held for its own use is free again.
  if (inUseRef_) {
    inUseRef_->InUse = false;
    inUseRef_ = nullptr;
  }
  TraceLine(CF_GREY, "interfaces cl");

  if (!destroying_ && owner_) owner_->Invalidate();
  TraceLine(CF_BLUE, "all cleared");
  RestoreSpeakerLevels();

  syncStartState_ = 0;
  TraceLine(CF_PURPLE, "end clear");
}

void TVcEngine::UpdateProcessingFlags() {
  colorProcessing_ = VideoProcessing_Brightness != 0 || VideoProcessing_Contrast != 0 ||
                     VideoProcessing_Saturation != 0 || VideoProcessing_Hue != 0 || VideoProcessing_GrayScale ||
                     VideoProcessing_InvertColors;
  const bool quarterTurn = VideoProcessing_Rotation == rt_90_deg || VideoProcessing_Rotation == rt_270_deg ||
                           VideoProcessing_Rotation == rt_90_deg_mirror ||
                           VideoProcessing_Rotation == rt_270_deg_mirror;
  geometryProcessing_ = quarterTurn || DeinterlaceHalfSize;
}

// A 16- or 8-bit main grabber cannot change colours itself: the graph
// puts a converting 24-bit grabber in front of it, but only when it is
// built with colour processing on. A colour setting switched on while the
// running preview lacks that grabber (the graph was rebuilt for another
// setting a moment before, as a dialog writing its page in turn does)
// would otherwise show only after some later rebuild.
void TVcEngine::ColourSettingChanged() {
  UpdateProcessingFlags();
  if (!colorProcessing_ || state_ != es_Preview || latched_.MotionDetector_Enabled) return;
  const TFrameGrabberRGBFormat f = effectivePixelFormat_;
  if ((f == fgf_RGB565 || f == fgf_RGB555 || f == fgf_RGB8) && Grabbing().GrabberIn(grs_Main) &&
      !Grabbing().GrabberIn(grs_Extra))
    RequestPreviewRefresh("spcol");
}

bool TVcEngine::LatchSettings(bool AtCreation) {
  if (AtCreation) {
    boundAudioDevice_ = -1;
    associatedAudioDevice_ = -1;
    return true;
  }
  ClearGraph(false);
  TLatchedSettings& l = latched_;
  l.FrameCaptureWithoutOverlay = FrameCaptureWithoutOverlay;
  l.FrameGrabber = FrameGrabber;
  l.FrameGrabberRGBFormat = FrameGrabberRGBFormat;
  // An ASF or streamed recording is compressed by its writer as it is
  // made; its capture file is the final file.
  l.CompressionMode =
      CompressionMode == cm_CompressAfterRecording && RecordingMethod != rm_AVI ? cm_NoCompression : CompressionMode;
  l.CompressionType = CompressionType;
  l.BurstCount = BurstCount;
  l.BurstInterval = BurstInterval;
  l.RecordingCanPause = false;
  l.RecordingInNativeFormat = RecordingInNativeFormat;
  l.AudioDeviceRendering = AudioDeviceRendering;
  l.PlayerAudioRendering = PlayerAudioRendering;
  l.VideoSource = VideoSource;
  l.SpeakerControl = SpeakerControl;
  l.AudioRecording = AudioRecording;
  l.VideoRenderer = VideoRenderer;
  l.MotionDetector_Enabled = MotionDetector_Enabled;
  l.RecordingMethod = RecordingMethod;
  l.NetworkStreaming = NetworkStreaming;
  l.HoldRecording = HoldRecording;
  l.PreallocCapFileEnabled = PreallocCapFileEnabled;
  l.PreallocCapFileCopiedAfterRecording = PreallocCapFileCopiedAfterRecording;
  l.FrameRate100 = FrameRate100;
  l.MultiplexedSlaveFrameRate100 = MultiplexedSlaveFrameRate100;
  l.RecordingOnMotion_MotionThreshold = RecordingOnMotion_MotionThreshold;
  l.RecordingOnMotion_Enabled = RecordingOnMotion_Enabled;
  l.RecordingOnMotion_NoMotionPauseDelayMs = RecordingOnMotion_NoMotionPauseDelayMs;
  chosenVideoSubtype_ = -1;
  includeVideo_ = true;

  if (l.RecordingOnMotion_Enabled) {
    if (l.RecordingMethod != rm_AVI) {
      ReportIf(true, SEV_ERROR, "recording on motion not compatible with ASF, change to RecordingMethod = rm_AVI",
               e_recording_on_motion_failed);
      return false;
    }
    l.RecordingCanPause = true;
    l.HoldRecording = false;
  }
  UpdateProcessingFlags();
  if (buildingFor_ == es_Preview && l.NetworkStreaming != ns_Disabled) l.AudioRecording = l.AudioDeviceRendering;

  bool result = true;
  effectivePixelFormat_ = fgf_Default;
  if (l.FrameGrabber != fg_Disabled) {
    bool slaveMotion = false;
    if (MultiplexedRole == mr_MultiplexedMaster)
      for (TVcEngine* slave : slave_) slaveMotion |= slave && slave->Settings().MotionDetector_Enabled;
    if (MultiplexedRole == mr_MultiplexedSlave) {
      if (master_ && (master_->State() == es_Preview || master_->State() == es_Recording)) {
        effectivePixelFormat_ = master_->EffectivePixelFormat();
      } else {
        ReportIf(true, SEV_ERROR, "settings changed, the master component must be restarted", e_must_restart_master);
        result = false;
      }
    } else if (l.MotionDetector_Enabled || colorProcessing_ || geometryProcessing_ || slaveMotion) {
      chosenVideoSubtype_ = ChooseMotionRGBSubtype();
    } else if (l.FrameGrabberRGBFormat != fgf_Default) {
      effectivePixelFormat_ = l.FrameGrabberRGBFormat;
      chosenVideoSubtype_ = ChooseRGBSubtype(effectivePixelFormat_);
    } else {
      String name;
      if (GetSelectedSubtypeText(name)) effectivePixelFormat_ = PixelFormatOfSubtype(name);
    }
  }
  // The subtype the grabber needs wins over the user's choice.
  Formats().SetActiveFrameRate(l.FrameRate100);
  Formats().SetActiveSubtypeIndex(chosenVideoSubtype_ >= 0 ? chosenVideoSubtype_
                                                           : deviceSettings_.Video[vds_VideoSubtype].IntValue);
  settingsLatched_ = true;
  ResetRunCounters();
  ResetMotionForGraph();
  return result;
}

namespace {

int32_t FirstListed(const rtl::TStringList& list, std::initializer_list<const char*> names) {
  for (const char* name : names)
    for (int32_t i = 0; i < list.Count(); ++i)
      if (SubtypeEntryName(list[i]) == name) return i;
  return -1;
}

}  // namespace

TFrameGrabberRGBFormat TVcEngine::PixelFormatOfSubtype(const String& Name) const {
  const String n = rtl::Trim(Name);
  if (n == "RGB32") return fgf_RGB32;
  if (n == "RGB24") return fgf_RGB24;
  if (n == "RGB565") return fgf_RGB565;
  if (n == "RGB555") return fgf_RGB555;
  return ScreenColorDepth() == 24 ? fgf_RGB24 : fgf_RGB32;
}

bool TVcEngine::GetSelectedSubtypeText(String& Text) const {
  const int32_t index = deviceSettings_.Video[vds_VideoSubtype].IntValue;
  if (index < 0 || index >= Sel.VideoSubtypes.Count()) return false;
  // A device's list holds GUID texts; what the callers compare and report
  // is the subtype's name ("YUY2", "DIVX"), as the public list shows it.
  Text = SubtypeEntryName(Sel.VideoSubtypes[index]);
  return true;
}

// Processing and the motion detector work on 24- or 32-bit frames; the
// subtype asked of the device follows the display's depth so the renderer
// needs no conversion of its own.
int32_t TVcEngine::ChooseMotionRGBSubtype() {
  int32_t depth = ScreenColorDepth();
  if (latched_.FrameGrabberRGBFormat == fgf_RGB32) depth = 32;
  if (latched_.FrameGrabberRGBFormat == fgf_RGB24) depth = 24;
  const rtl::TStringList& list = Sel.VideoSubtypes;
  struct Rule {
    int32_t depth;
    const char* name;
    TFrameGrabberRGBFormat format;
  };
  for (const Rule& r : {Rule{24, "RGB24", fgf_RGB24}, Rule{32, "RGB32", fgf_RGB32}, Rule{16, "RGB565", fgf_RGB32},
                        Rule{16, "RGB555", fgf_RGB32}}) {
    if (depth != r.depth) continue;
    const int32_t index = FirstListed(list, {r.name});
    if (index >= 0) {
      effectivePixelFormat_ = r.format;
      return index;
    }
  }
  effectivePixelFormat_ = depth == 24 ? fgf_RGB24 : fgf_RGB32;
  return FirstListed(list, {"RGB24", "RGB32", "RGB565", "RGB555"});
}

int32_t TVcEngine::ChooseRGBSubtype(TFrameGrabberRGBFormat Format) const {
  const rtl::TStringList& list = Sel.VideoSubtypes;
  switch (Format) {
    case fgf_RGB24: return FirstListed(list, {"RGB24", "RGB32", "RGB565", "RGB555"});
    case fgf_RGB32: return FirstListed(list, {"RGB32", "RGB24", "RGB565", "RGB555"});
    case fgf_RGB565: return FirstListed(list, {"RGB565", "RGB32", "RGB24"});
    case fgf_RGB555: return FirstListed(list, {"RGB555", "RGB565", "RGB32", "RGB24"});
    case fgf_RGB8: return FirstListed(list, {"RGB8", "RGB24", "RGB32", "RGB555", "RGB565"});
    default: return -1;
  }
}

void TVcEngine::ResetRunCounters() {
  Grabbing().ForgetCaptureRequests();
  Player().ResetRunCounters(static_cast<int32_t>(std::nearbyint(100.0 / NotificationPeriod())));
  lastFrameTime_ = -1;
  deliveredFrames_ = 0;
  droppedBaseline_ = 0;
  currentFrameInfo_ = TFrameInfo{};
  runTick_ = rtl::GetTickCount();
  Player().StopSteppedPlayback();
  firstFrame_ = true;
  periodic_.ResetRunCounters();
}

namespace {
TGraphBuildHook graphBuildHook;
}  // namespace

void SetGraphBuildHook(TGraphBuildHook Hook) { graphBuildHook = std::move(Hook); }

bool TVcEngine::BuildGraph(int32_t Target) {
  if (graphBuildHook) return graphBuildHook(*this, Target);
  // The base graph: the source and its pins.
  Recorder().ForgetSequenceNumber();
  const TDevices* devices = VideoCaptureDevices();
  const String device = UsesCaptureDevice() && devices && VideoDevice >= 0 && VideoDevice < devices->Count()
                            ? "the video device " + devices->GetName(VideoDevice)
                            : String("the video source");
  if (!Builder().CreateBaseGraph()) {
    NoteBuildFailure(device + " gave no picture stream");
    return false;
  }
  // The branches.
  state_ = Target;
  bool branches = false;
  if (Target == es_Preview) {
    branches = latched_.NetworkStreaming == ns_Disabled || Builder().SetUpOutput();
    if (!branches) NoteBuildFailure("the network stream's ASF writer could not be set up");
    if (branches && Builder().PreviewStreamNeeded())
      branches = Builder().UsesDVSource() ? Builder().BuildNonNativeDVPreview() : Builder().BuildPreview();
  } else if (!Recorder().PrepareOutputFile()) {
    NoteBuildFailure("no recording file could be prepared in " + Recorder().StorageFolder());
  } else if (Builder().UsesMPEGSource() && Builder().RecordsNativeStream()) {
    branches = Builder().BuildRawRecording() && (!Builder().PreviewStreamNeeded() || Builder().BuildPreview());
  } else if (!Builder().SetUpOutput()) {
    NoteBuildFailure(RecordingWriterName() + " could not be set up for " + Recorder().OutputFile());
  } else if (!Builder().UsesDVSource()) {
    branches = Builder().BuildCaptureAndPreview();
  } else if (Builder().RecordsNativeStream()) {
    branches = Builder().BuildDVCapture() && (!Builder().PreviewStreamNeeded() || Builder().BuildNonNativeDVPreview());
  } else {
    branches = Builder().BuildCaptureAndPreview();
  }
  if (branches) branches = Builder().RenderVideoIntoNetworkStream();
  if (!branches) {
    ReportIf(true, SEV_TRACE_ONLY, "build graph failed", e_failed);
    NoteBuildFailure("the picture of " + device + " could not be connected to " +
                     (Target == es_Preview ? String("the display") : RecordingWriterName()));
    return false;
  }
  if (!Builder().BuildAudioPath() || !Builder().FinishGraph(true, latched_.AudioRecording)) {
    NoteBuildFailure("the sound could not be connected to " +
                     (Target == es_Preview ? String("the speakers") : RecordingWriterName()));
    return false;
  }
  Builder().TraceGraphTree();
  TraceLine(CF_DEFAULT, "Preview BUILDOWN END");
  ResetFrameTimeBase();
  Builder().MarkGraphBuilt();
  if (MultiplexedRole == mr_MultiplexedSlave) Displays().UpdateDisplayVisibility();
  if (MultiplexedRole == mr_MultiplexedMaster)
    for (TVcEngine* slave : slave_)
      if (slave) {
        // The slave's first frames after the master's rebuild are no motion.
        if (slave->MotionDetector()) slave->MotionDetector()->SkipNextResult = true;
        slave->RestartGraph(Target);
      }
  return true;
}

bool TVcEngine::ActivateGraph() {
  TraceLine(CF_BLUE, "begin activate graph");
  bool ok = false;
  if (state_ == es_Preview) {
    ok = SetGraphState(gs_Running, "bprev");
  } else if (state_ == es_Recording) {
    if (!UsesCaptureDevice() || latched_.RecordingOnMotion_Enabled || !latched_.HoldRecording) {
      ok = SetGraphState(gs_Running, "bldcapnor");
      // A recording on motion that begins quiet pauses at the first quiet
      // frame the motion step sees.
      if (ok && latched_.RecordingOnMotion_Enabled) noMotionDeadline_ = rtl::GetTickCount() - 1000;
      // Only a recording whose graph runs has started.
      if (ok) RecordingStartedPostProcessing();
    } else {
      // Held: the graph runs with both streams stopped until
      // ResumeRecording releases them.
      Recorder().SwitchStream(Builder().VideoStreamControlPin(), "video", false);
      Recorder().SwitchStream(Builder().AudioStreamControlPin(), "audio", false);
      ok = SetGraphState(gs_Running, "bldcapnor");
      if (ok && CanRaiseEvent(owner_->OnRecordingReadyToStart)) StartReadyTimer();
    }
  }
  TraceLine(CF_BLUE, "end activate graph");
  if (ok) syncStartState_ = 5;
  return ok;
}

// The handler runs from the message loop a moment after the activation,
// never inside the StartRecording call that built the graph.
void TVcEngine::StartReadyTimer() {
  if (!readyTimer_) {
    readyTimer_ = new forms::TTimer(owner_);
    readyTimer_->SetInterval(1);
    readyTimer_->OnTimer = [this](forms::TObject*) {
      readyTimer_->SetEnabled(false);
      if (!destroying_ && owner_ && CanRaiseEvent(owner_->OnRecordingReadyToStart))
        owner_->OnRecordingReadyToStart(owner_);
    };
  }
  readyTimer_->SetEnabled(false);
  readyTimer_->SetEnabled(true);
}

void TVcEngine::RecordingStartedPostProcessing() {
  TraceLine(CF_BLUE, "BEGIN recording started post processing");
  recordingStarted_ = true;
  Grabbing().TimeFramesOn(graphClock_);
  ResetFrameTimeBase();
  PostRecordingEvent(qe_RecordingStarted, Sel.FinalRecordingPath);
  TraceLine(CF_BLUE, "END recording started post processing");
}

namespace {

// Traces the device of a list the engine uses now.
void TraceCurrentDevice(int32_t Index, const TDevices* List) {
  if (!List) return;
  if (Index >= 0 && Index < List->Count())
    TraceLine(CF_DEFAULT, "current " + List->Label + ": " + List->GetName(Index));
  else
    TraceLine(CF_DEFAULT, "no " + List->Label + " available.");
}

}  // namespace

bool TVcEngine::RestartGraph(int32_t Target) {
  if (!DeviceManagerExists() || (Target != es_Preview && Target != es_Recording) || !owner_) return false;
  if (UsesCaptureDevice() && VideoDevice >= VideoDeviceCount()) return false;
  if (UsesCaptureDevice() && VideoDeviceCount() == 0) {
    ReportIf(true, SEV_ERROR, "no video capture device", e_no_video_input_device);
    return false;
  }
  // A nested restart leaves the running build alone.
  if (restartRunning_) return false;
  restartRunning_ = true;
  bool result = false;
  const int32_t errorsBefore = errorReports_;
  buildFailure_.clear();
  TraceLine(CF_DEFAULT, "BEGIN RestartGraph " + rtl::IntToStr(Target));
  EndGraphActivity();
  LinkMultiplexedSlaves(this);
  bool go = true;
  if (UsesCaptureDevice()) {
    // A device chosen while a graph ran is bound only now: the graph is
    // built from the chosen device's own settings and formats, and what it
    // learns about the device goes to that device's key, never to the one
    // bound before.
    if (boundVideoDevice_ != VideoDevice && !BindVideoDevice()) {
      TraceLine(CF_RED, "video device not selected");
      go = false;
    }
    if (go && boundAudioDevice_ != AudioDevice) BindAudioDevice();
    // The chosen devices not bound yet are bound now.
    if (go) EnsureDevicesBound();
    // The graph is built for a device whose formats are known.
    if (go && !deviceSettings_.Video[vds_DeviceDiscovered].BoolValue) {
      TraceLine(CF_RED, "device not discovered");
      go = false;
    }
  }
  if (go) {
    if (CanRaiseEvent(owner_->OnReinitializing)) owner_->OnReinitializing(owner_);
    SetBusyCursor(this, true);
    state_ = Target;
    ApplyNotificationPeriod();
    if (Target != es_Preview) previewPending_ = false;
    buildingFor_ = Target;
    if (LatchSettings(false)) {
      state_ = Target;
      if (TraceOn() && UsesCaptureDevice()) {
        TraceCurrentDevice(VideoDevice, VideoCaptureDevices());
        TraceCurrentDevice(AudioDevice, AudioCaptureDevices());
        TraceCurrentDevice(Sel.VideoCompressor, VideoCompressors());
        TraceCurrentDevice(Sel.AudioCompressor, AudioCompressors());
        TraceYesNo(latched_.AudioRecording, CF_DEFAULT, "capture audio");
        TraceYesNo(latched_.AudioDeviceRendering, CF_DEFAULT, "render audio");
        TraceYesNo(ColorKeyEnabled, CF_DEFAULT, "transparency");
        TraceYesNo(DVReduceFrameRate, CF_DEFAULT, "DV reduce frame rate");
        TraceYesNo(latched_.CompressionMode == cm_CompressOnTheFly, CF_DEFAULT, "Compress on the fly");
        TraceYesNo(latched_.CompressionMode == cm_CompressAfterRecording, CF_DEFAULT, "Compress after recording");
      }
      result = BuildGraph(Target);
      if (result) Displays().ShowDisplays();
      // A graph built without a synchronized start runs at once.
      if (result && syncStartState_ <= 1) syncStartState_ = 3;
    }
    buildingFor_ = es_Idle;
    SetBusyCursor(this, false);
  }

  TraceLine(CF_DEFAULT, "END RestartGraph");
  // The graph is activated before the outcome is judged: a graph built but
  // not running is a failed start, not a started one.
  const bool built = result;
  if (result && syncStartState_ == 3) {
    syncStartState_ = 4;
    result = ActivateGraph();
  }
  if (!result) {
    // Nothing of a failed build stays: no half-built graph runs and the
    // device is free for the next start.
    ClearGraph(true);
    if (Target == es_Preview) {
      previewPending_ = true;
      ReportIf(true, SEV_ERROR, "failed to start preview", e_failed_to_start_preview);
    } else {
      recordingStarted_ = false;
      // The start names its cause: the errors reported on the way do, else
      // the system's refusal to run, else the step that gave up.
      String why = RunRefusalReason();
      if (why.empty() && errorReports_ == errorsBefore)
        why = ": " + (!buildFailure_.empty() ? buildFailure_
                      : built                ? String("the recording graph did not run")
                                             : String("the recording graph could not be built"));
      ReportIf(true, SEV_ERROR, "failed to start Recording" + why, e_failed_to_start_recording);
      if (latched_.CompressionMode == cm_CompressOnTheFly)
        ReportIf(true, SEV_WARNING, "compressor possibly not suited", e_compressor_possibly_not_suited);
    }
    String subtype;
    if (Target == es_Recording && GetSelectedSubtypeText(subtype) && rtl::LowerCase(subtype) == "divx")
      ReportIf(true, SEV_WARNING, "perhaps the DIVX codec is required but not installed on this platform.",
               w_divx_codec_not_installed);
    state_ = es_Idle;
  }
  restartRunning_ = false;
  return result;
}

void TVcEngine::EndGraphActivity() {
  if (!graphActive_ || endingActivity_) return;
  endingActivity_ = true;
  graphActive_ = false;
  SetBusyCursor(this, true);
  if (MultiplexedRole == mr_MultiplexedMaster && (state_ == es_Preview || state_ == es_Recording))
    for (TVcEngine* slave : slave_)
      if (slave) slave->EndGraphActivity();
  const int32_t ended = state_;
  switch (ended) {
    case es_Preview: ClearGraph(true); break;
    case es_PlayerOpen:
      ClearGraph(true);
      // The closed clip has no position left to show.
      if (PlayerTrackBar) PlayerTrackBar->SetPosition(0);
      break;
    case es_Recording: {
      recordingWaitsForJob_ = false;
      const bool started = recordingStarted_;
      const String file = Sel.FinalRecordingPath;
      // The method the recording was made with decides, not one chosen
      // while it ran: its capture file is what waits for the job.
      const bool afterJob = latched_.RecordingMethod == rm_AVI;
      const bool compress = latched_.CompressionMode == cm_CompressAfterRecording && !Sel.CaptureFilePath.empty() &&
                            Sel.CaptureFilePath != file;
      const bool cutShort = recordingCutShort_;
      recordingCutShort_ = false;
      ClearGraph(true);
      eventData_.RecordingSuccess = started;
      if (cutShort && compress && rtl::FileExists(Sel.CaptureFilePath)) {
        // No job runs on a full disk: the recording is only in its
        // capture file, which is named as what was kept.
        ReportKeptCaptureFile(Sel.CaptureFilePath);
        PostRecordingEvent(qe_RecordingCompleted, Sel.CaptureFilePath);
        break;
      }
      if (started && afterJob && latched_.RecordingMethod != rm_Stream) {
        eventData_.CurrentRecordingFile = file;
        waitingRecordingFile_ = file;
        Recorder().SetCompressAfterRecording(compress);
        recordingWaitsForJob_ = StartAfterRecordingJob();
        if (!recordingWaitsForJob_ && compress && reencodingSourceEmpty_) {
          // Nothing was recorded: the empty capture file goes, and the
          // recording ends failed under its final name, never written.
          rtl::DeleteFile(Sel.CaptureFilePath);
          eventData_.RecordingSuccess = false;
          PostRecordingEvent(qe_RecordingCompleted, file);
          break;
        }
        if (!recordingWaitsForJob_ && compress) {
          // The job never ran: the recording is only in its capture file.
          ReportKeptCaptureFile(Sel.CaptureFilePath);
          eventData_.RecordingSuccess = false;
          PostRecordingEvent(qe_RecordingCompleted, Sel.CaptureFilePath);
          break;
        }
      }
      if (!recordingWaitsForJob_) PostRecordingEvent(qe_RecordingCompleted, file);
      break;
    }
    case es_Reencoding: {
      const bool ended = reencodingEnded_;
      ClearGraph(true);
      Recorder().SetOutputFile(keptRecordingFileName_);
      eventData_.ProgressInfo.Percent = 100;
      eventData_.ProgressInfo.Position = eventData_.ProgressInfo.Duration;
      if (ended) PostEvent(reencodingIsCopy_ ? qe_CopyPreallocDataProgress : qe_ReencodingProgress);
      eventData_.CopySourceFile = reencodingSource_;
      eventData_.CopyDestFile = reencodingDest_;
      eventData_.CopySuccess = ended;
      PostEvent(reencodingIsCopy_ ? qe_CopyPreallocDataCompleted : qe_ReencodingCompleted);
      if (recordingWaitsForJob_) {
        recordingWaitsForJob_ = false;
        eventData_.RecordingSuccess = ended;
        // A job stopped before its end leaves the recording where it was.
        if (!ended) ReportKeptCaptureFile(reencodingSource_);
        PostRecordingEvent(qe_RecordingCompleted, ended ? waitingRecordingFile_ : reencodingSource_);
      }
      break;
    }
    default: break;
  }
  SetBusyCursor(this, false);
  if (ended != es_Idle) PostEvent(qe_Inactive);
  endingActivity_ = false;
}

}  // namespace capture
