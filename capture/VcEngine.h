#pragma once
// The engine behind one capture control: every published value, what runs
// (the engine state) and how far its graph runs (the graph state), the
// preconditions of the start and stop operations, the reports, the latch
// of the settings a graph uses and the teardown of that graph.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "capture/VcDVTransport.h"
#include "capture/VcDisplay.h"
#include "capture/VcFormats.h"
#include "capture/VcFrameGrab.h"
#include "capture/VcGrabbers.h"
#include "capture/VcGraphBuilder.h"
#include "capture/VcMotion.h"
#include "capture/VcPushSources.h"
#include "capture/VcPeriodic.h"
#include "capture/VcPlayer.h"
#include "capture/VcRecording.h"
#include "capture/VcRegistry.h"
#include "capture/VcTuner.h"
#include "capture/VcTypes.h"
#include "capture/VcWorker.h"
#include "platform/mg/CaptureGraphBuilder.h"
#include "platform/mg/Graph.h"
#include "platform/mg/Types.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Threads.h"

namespace mg {
class IConfigAsfWriter;
class IWMWriterAdvanced2;
namespace wm {
class ProfileManager;
class PushSink;
}  // namespace wm
}  // namespace mg

namespace capture {

class TVidCap;
class TDevices;
class TCapDeviceInfo;
class TCrossbarTree;

// The graph of one engine and what the builders hold of it; all released by
// the teardown. FilterGraph2 is the same graph, used to add device filters.
struct TVcGraphObjects {
  std::shared_ptr<mg::FilterGraph> FilterGraph;
  std::shared_ptr<mg::IFilterGraph2> FilterGraph2;
  std::shared_ptr<mg::CaptureGraphBuilder> CaptureGraphBuilder;
  std::shared_ptr<mg::IMediaControl> MediaControl;
  std::shared_ptr<mg::IMediaEventEx> MediaEvents;
  std::shared_ptr<mg::BaseFilter> VideoDeviceFilter;
  std::shared_ptr<mg::BaseFilter> AudioDeviceFilter;
  std::shared_ptr<mg::IAMDroppedFrames> DroppedFrames;
  std::shared_ptr<mg::IAMAudioInputMixer> InputMixer;
  std::shared_ptr<mg::IOverlay> OverlayInterface;
  // The audio input mixer of the audio source's filter (the video device's
  // own audio, or the audio device).
  std::shared_ptr<mg::IAMAudioInputMixer> SourceInputMixer;
};

// What the queued events carry besides their kind: read when an event is
// raised, not when it is posted.
struct TVcEventData {
  String CurrentRecordingFile;
  bool RecordingSuccess = false;
  TProgressInfo ProgressInfo;
  String CopySourceFile;
  String CopyDestFile;
  bool CopySuccess = false;
  String PreallocFileName;
  bool PreallocFileCreated = false;
  String HostUrl;
  String HostName;
  int32_t HostPort = 0;
};

// The published values are a private base: the engine's own code reads
// them by name, the control and the parts through Settings().
class TVcEngine : private TVcSettings {
public:
  explicit TVcEngine(TVidCap* Owner);
  ~TVcEngine();
  TVcEngine(const TVcEngine&) = delete;
  TVcEngine& operator=(const TVcEngine&) = delete;

  // The value of every published property and what the public methods
  // selected: the control writes them, every part reads them.
  TVcSettings& Settings() { return *this; }
  const TVcSettings& Settings() const { return *this; }

  // ---- state -------------------------------------------------------------
  TVidCap* Owner() const { return owner_; }
  // What runs: a TEngineState value.
  int32_t State() const { return state_; }
  // How the graph runs: a TGraphState value, changed only by SetGraphState.
  int32_t GraphState() const { return graphState_; }
  // Set while the graph is paused or running; cleared when it stops and at
  // the start of every teardown.
  bool GraphActive() const { return graphActive_; }
  // A graph run outside RestartGraph (the channel scan's, a recording's
  // stopped for a switch) counts as running, so its end goes through the
  // teardown.
  void MarkGraphActive() { graphActive_ = true; }
  bool PausedWithVMR7() const { return pausedWithVMR7_; }
  // Set once the run-time part of the control's constructor finished;
  // reports do nothing before.
  bool Initialized() const { return initialized_; }
  void MarkInitialized() { initialized_ = true; }
  // Set by the control's destructor before anything is released; from then
  // on no event passes its guard.
  bool Destroying() const { return destroying_; }
  void BeginDestruction() { destroying_ = true; }
  // A preview is wanted: a later preview refresh restarts it from idle.
  bool PreviewPending() const { return previewPending_; }
  void CancelPendingPreview() { previewPending_ = false; }
  // A dialog that tore the preview down puts back the state it noted, so
  // the preview refresh that follows brings it back.
  void RestoreState(int32_t Noted) { state_ = Noted; }
  // The player opens a clip: the engine runs the player from now on.
  void MarkPlayerOpen() { state_ = es_PlayerOpen; }
  bool SettingsLatched() const { return settingsLatched_; }
  const TLatchedSettings& Latched() const { return latched_; }
  // What a build finds it cannot do as latched: the renderer it settles
  // on, a frame grabber, a sound stream or a preallocated file it goes
  // without; a held recording that starts writing.
  void SettleVideoRenderer(TVideoRenderer Value) { latched_.VideoRenderer = Value; }
  void DisableFrameGrabber() { latched_.FrameGrabber = fg_Disabled; }
  void DisablePlayerAudioRendering() { latched_.PlayerAudioRendering = false; }
  void SetAudioRecording(bool Value) { latched_.AudioRecording = Value; }
  void DisablePreallocatedFile() { latched_.PreallocCapFileEnabled = false; }
  void EndRecordingHold() { latched_.HoldRecording = false; }
  // Set by the latch: the video subtype chosen for the frame grabber (-1
  // none), whether the ASF writer takes video, and the grabber's pixel
  // format.
  int32_t ChosenVideoSubtype() const { return chosenVideoSubtype_; }

private:
  TVidCap* const owner_;
  // Written by the worker, read by the streaming thread's frame callback
  // too.
  std::atomic<int32_t> state_{es_Idle};
  int32_t graphState_ = gs_Stopped;
  // Atomic: the frame callbacks test it on the streaming threads.
  std::atomic<bool> graphActive_{false};
  bool pausedWithVMR7_ = false;
  bool initialized_ = false;
  // Atomic: a worker thread reads it while the GUI thread destroys.
  std::atomic<bool> destroying_{false};
  bool previewPending_ = false;
  bool settingsLatched_ = false;
  TLatchedSettings latched_;
  int32_t chosenVideoSubtype_ = -1;

public:
  // The subtype the grabber's work needs of the device (an index into the
  // subtype list, -1 none) and the pixel format a subtype name stands for.
  int32_t ChooseMotionRGBSubtype();
  int32_t ChooseRGBSubtype(TFrameGrabberRGBFormat Format) const;
  TFrameGrabberRGBFormat PixelFormatOfSubtype(const String& Name) const;
  bool GetSelectedSubtypeText(String& Text) const;
  bool IncludeVideo() const { return includeVideo_; }
  TFrameGrabberRGBFormat EffectivePixelFormat() const { return effectivePixelFormat_; }

private:
  bool includeVideo_ = true;
  TFrameGrabberRGBFormat effectivePixelFormat_ = fgf_Default;

public:
  // Derived from the video-processing settings: the frames' colours or
  // their geometry change on the way.
  bool ColorProcessing() const { return colorProcessing_; }
  bool GeometryProcessing() const { return geometryProcessing_; }
  // Set once the recording's file receives what the graph records (a held
  // recording sets it when released); cleared by the teardown.
  bool RecordingStarted() const { return recordingStarted_; }
  void SetRecordingStarted(bool Value) { recordingStarted_ = Value; }
  // Where a start stands: 0 none, 1 the graph is being built, 2 built and
  // waiting for the synchronized start, 3 free to run, 4 being run, 5
  // running.
  int32_t SyncStartState() const { return syncStartState_; }
  void SyncStartBuilding() { syncStartState_ = 1; }
  void SyncStartBuilt() { syncStartState_ = Synchronized ? 2 : 3; }
  // A built graph waiting for the synchronized start may run now.
  void ReleaseSyncStart() {
    if (syncStartState_ == 2) syncStartState_ = 3;
  }
  // True once for a graph free to run: the caller runs it.
  bool ClaimSyncStart() {
    int32_t waiting = 3;
    return syncStartState_.compare_exchange_strong(waiting, 4);
  }
  // The bound devices (-1 none).
  int32_t BoundVideoDevice() const { return boundVideoDevice_; }
  int32_t BoundAudioDevice() const { return boundAudioDevice_; }
  int32_t AssociatedAudioDevice() const { return associatedAudioDevice_; }

private:
  bool recordingStarted_ = false;
  // Atomic: the device manager's timer releases a synchronized start while
  // a worker thread may be looking.
  std::atomic<int32_t> syncStartState_{0};
  int32_t boundVideoDevice_ = -1;
  int32_t boundAudioDevice_ = -1;
  int32_t associatedAudioDevice_ = -1;

public:
  // ---- device lists, binding, per-device settings, device dialogs --------
  // Whether a binding is under way or completed.
  bool VideoDeviceBinding() const { return videoDeviceBinding_; }
  bool VideoDeviceReady() const { return videoDeviceReady_; }
  bool AudioDeviceReady() const { return audioDeviceReady_; }

private:
  // Re-entry guards of the two bindings, and whether a binding completed.
  bool videoDeviceBinding_ = false;
  bool audioDeviceBinding_ = false;
  bool videoDeviceReady_ = false;
  bool audioDeviceReady_ = false;
  bool firstIdleDone_ = false;
  int32_t videoWidth_ = 320;
  int32_t videoHeight_ = 240;
  int32_t pictureAspectX_ = 0;
  int32_t pictureAspectY_ = 0;
  TCapDeviceInfo* inUseRef_ = nullptr;
  TDeviceSettingsRecords deviceSettings_;

public:
  // The bound device's selected size; 320 x 240 until one is known.
  int32_t VideoWidth() const { return videoWidth_; }
  int32_t VideoHeight() const { return videoHeight_; }
  void SetVideoSize(int32_t Width, int32_t Height) {
    videoWidth_ = Width;
    videoHeight_ = Height;
  }
  // The shape the running graph's picture is shown in; 0 x 0 when its
  // pixels are square, so that its size gives the shape.
  void SetPictureAspect(int32_t X, int32_t Y) {
    pictureAspectX_ = X > 0 && Y > 0 ? X : 0;
    pictureAspectY_ = X > 0 && Y > 0 ? Y : 0;
  }
  int32_t PictureAspectX() const { return pictureAspectX_; }
  int32_t PictureAspectY() const { return pictureAspectY_; }
  // The list entry this engine holds for exclusive use; the teardown
  // clears its InUse flag and forgets it.
  TCapDeviceInfo* InUseRef() const { return inUseRef_; }
  void HoldInUse(TCapDeviceInfo* Entry) { inUseRef_ = Entry; }
  // The settings of the bound devices, loaded, saved and edited in place.
  TDeviceSettingsRecords& DeviceSettings() { return deviceSettings_; }
  const TDeviceSettingsRecords& DeviceSettings() const { return deviceSettings_; }
  // One setting of the bound video (vds_...) or audio (ads_...) device.
  TSetting& Vds(TVideoDeviceSetting s) { return deviceSettings_.Video[s]; }
  TSetting& Ads(TAudioDeviceSetting s) { return deviceSettings_.Audio[s]; }
  int32_t FindDeviceIndex(const String& NamesText, const String& Name);
  bool BindDevice(const std::shared_ptr<mg::IFilterGraph2>& Graph, TDevices* List, const String& InputName, bool LogIt,
                  TCapDeviceInfo*& InUseRef, bool ExclusiveUse, std::shared_ptr<mg::BaseFilter>& Filter,
                  const String& FilterName, int32_t& Index);
  bool BindListEntry(const std::shared_ptr<mg::IFilterGraph2>& Graph, TDevices* List, bool LogIt,
                     std::shared_ptr<mg::BaseFilter>& Filter, const String& FilterName, int32_t& Index);
  bool BindByName(const mg::GUID& Category, const String& Name, std::shared_ptr<mg::BaseFilter>& Filter, int32_t Mode);
  bool BindVideoDevice();
  bool BindAudioDevice();
  // Binds what is not bound yet; the audio binding's result.
  bool BindChosenDevices();
  void PrepareAtFirstIdle();
  bool DiscoverVideoDevice();
  bool DiscoverAudioDevice();
  bool GetSelectedVideoSize(int32_t Index, int32_t& Width, int32_t& Height);
  void ResetVideoDeviceSettings();
  void ResetAudioDeviceSettings();
  void ResetGlobalSettings();
  bool LoadVideoDeviceSettings();
  bool LoadAudioDeviceSettings();
  bool LoadGlobalSettings();
  void SaveVideoDeviceSettings();
  void SaveAudioDeviceSettings();
  void SaveGlobalSettings();
  bool LoadFormatCache();
  String BoundVideoDeviceKey() const;
  String BoundAudioDeviceKey() const;
  // Dialog kinds 0 to 11; false for any other kind.
  bool ShowDialog(int32_t Kind);

  // Multiplexing: the slaves of a master (0 to 3) and the master of a
  // slave, null when none.
  TVcEngine* Slave(int32_t Index) const { return slave_[Index]; }
  TVcEngine* Master() const { return master_; }
  // Makes Engine this master's slave at Index.
  void LinkSlave(int32_t Index, TVcEngine* Engine);
  // Leaves every link: this engine's slaves and its master forget it.
  void UnlinkMultiplexing();
  // Another engine goes away: any link to it is dropped.
  void ForgetMultiplexedEngine(const TVcEngine* Gone);

private:
  TVcEngine* slave_[4] = {nullptr, nullptr, nullptr, nullptr};
  TVcEngine* master_ = nullptr;

public:
  // The graph and what the builders hold of it: the builder, the player,
  // the displays and the grabbers work on these objects themselves.
  TVcGraphObjects& Graph() { return graph_; }
  const TVcGraphObjects& Graph() const { return graph_; }

private:
  TVcGraphObjects graph_;

public:
  // The first frame's time, -1 until set; the first frame's time after a
  // reset sets it.
  int64_t FrameTimeBase() const { return frameTimeBase_; }
  void SetFrameTimeBase(int64_t Time) { frameTimeBase_ = Time; }
  void ResetFrameTimeBase() { frameTimeBase_ = -1; }
  // The renderers of the main display, the second display and the video
  // port (indexed by da_...): the builder adds them, the displays show them.
  std::array<TDisplayAttachment, 3>& Attachments() { return attachments_; }
  const std::array<TDisplayAttachment, 3>& Attachments() const { return attachments_; }

private:
  // Atomic: the graph build and a recording start reset it while the
  // streaming thread counts frames.
  std::atomic<int64_t> frameTimeBase_{-1};
  std::array<TDisplayAttachment, 3> attachments_;

public:
  // ---- graph building -----------------------------------------------------
  TVcGraphBuilder& Builder() { return builder_; }
  const TVcGraphBuilder& Builder() const { return builder_; }

private:
  // Where it stands among the fields sets when it is built and freed.
  TVcGraphBuilder builder_{*this};

public:
  // ---- video formats -------------------------------------------------------
  TVcFormats& Formats() { return formats_; }
  const TVcFormats& Formats() const { return formats_; }

private:
  // Where it stands among the fields sets when it is built and freed.
  TVcFormats formats_{*this};

public:
  // ---- device control interfaces --------------------------------------------
  // The tuner and the analog decoder are the tuner's, the stream
  // configuration the formats'; the control sets picture values by hand on
  // these two.
  const std::shared_ptr<mg::IAMVideoProcAmp>& VideoProcAmp() const { return videoProcAmp_; }
  const std::shared_ptr<mg::IAMCameraControl>& CameraControl() const { return cameraControl_; }

private:
  // The device's picture controls, tape transport, time code reader and
  // video crossbar: found with the source pin, released with it.
  std::shared_ptr<mg::IAMVideoProcAmp> videoProcAmp_;
  std::shared_ptr<mg::IAMCameraControl> cameraControl_;
  std::shared_ptr<mg::IAMExtTransport> extTransport_;
  std::shared_ptr<mg::IAMTimecodeReader> timecodeReader_;
  std::shared_ptr<mg::IAMCrossbar> videoCrossbar_;
  // Interfaces only the engine's own code uses.
  std::shared_ptr<mg::IAMVideoControl> videoControl_;
  std::shared_ptr<mg::IAMTVAudio> tvAudio_;
  std::shared_ptr<mg::IAMCrossbar> audioCrossbar_;

public:
  // The video output the interfaces were found on.
  const std::shared_ptr<mg::Pin>& SourcePin() const { return sourcePin_; }
  bool DiscoverControlInterfaces(const std::shared_ptr<mg::Pin>& Pin);
  void ReadVideoQualityRanges();
  void ReadCameraControlRanges();
  void ApplyVideoQuality();
  void ApplyCameraControl();
  void ReadVideoControlCaps(const std::shared_ptr<mg::Pin>& Pin);
  void ApplyVideoControlMode();
  void ReleaseControlInterfaces();

  // ---- crossbars, TV tuner and DV transport ----------------------------------
  // The route tree of the two crossbars, made when both exist and
  // AutoConnectRelatedPins is on; null otherwise.
  const std::shared_ptr<TCrossbarTree>& CrossbarTree() const { return crossbarTree_; }
  // Tests stage what no simulated device offers: a scripted crossbar or
  // time code reader in place of the device's (null forgets it), and a
  // graph routed by the related pins alone, as if no route tree were made.
  void StageVideoCrossbarForTest(std::shared_ptr<mg::IAMCrossbar> Crossbar) { videoCrossbar_ = std::move(Crossbar); }
  void StageTimecodeReaderForTest(std::shared_ptr<mg::IAMTimecodeReader> Reader) {
    timecodeReader_ = std::move(Reader);
  }
  void DropCrossbarTreeForTest() { crossbarTree_.reset(); }

private:
  std::shared_ptr<TCrossbarTree> crossbarTree_;

public:
  String ListVideoInputs();
  int32_t GetRoutedVideoInput();
  void SelectVideoInput(int32_t Index);
  void RouteAudioForVideo();
  void ProcessCrossbars();
  void ReadBackCrossbarRouting();
  // Tuning, the channel scan and the tuner state.
  TVcTuner& Tuner() { return tuner_; }
  const TVcTuner& Tuner() const { return tuner_; }

private:
  // Where it stands among the fields sets when it is built and freed.
  TVcTuner tuner_{*this};

public:
  bool SendDVCommand(int32_t Command);
  // The tape transport's mode as it is now, -1 without a transport; from
  // any thread.
  int32_t ReadDVTransportMode();
  // Runs `Work` between two cycles of the worker, which polls the tape's
  // transport and keeps the mode it last told: callers on other threads
  // touch them only so. The cycle lock is recursive, so the worker's own
  // tasks may call it too.
  template <class F>
  auto InWorkerCycle(F&& Work) {
    TTaskThread* worker = worker_.get();
    if (!worker) return Work();
    worker->EnterCycle();
    struct Leave {
      TTaskThread& w;
      ~Leave() { w.LeaveCycle(); }
    } leave{*worker};
    return Work();
  }
  // True when a valid time code differing from the last one was read.
  bool ReadTimeCode(TFrameInfo& Info);
  bool ReadDVSignalStandard(int64_t& FrameDuration);
  // The DV decoder's output size from the size list, and its RGB range.
  // FeedsGrabber: the decoder's frames reach the frame grabber, whose
  // snapshots, overlays and motion detection want the tape's whole picture;
  // the chosen resolution then only sizes what a grabber-less preview shows.
  void ApplyDVDecoderSettings(const std::shared_ptr<mg::BaseFilter>& Filter, bool FeedsGrabber = false);

private:
  TDVTimecode lastTimeCode_;

public:
  // ---- audio formats, audio discovery and levels ----------------------------
private:
  // The speaker levels found when the graph started; -1 when none saved.
  int32_t savedSpeakerVolume_ = -1;
  int32_t savedSpeakerBalance_ = -1;

public:
  void ApplyAudioFormat(const std::shared_ptr<mg::Pin>& Pin);
  bool RunAudioDiscovery();
  int32_t CountAudioInputPins() const;
  void SelectAudioInput();
  void RunSelectAudioInput();
  String GetSelectedAudioInputName() const;
  void ApplyInputLevels();
  void ApplySpeakerLevels();
  // Reads the speaker levels into the saved pair when SpeakerControl is on.
  void SaveSpeakerLevels();
  void RestoreSpeakerLevels();
  // The speaker line and the audio input of a new graph; a recording that
  // renders sound without carrying it gets the monitor graph.
  void SetUpAudioMonitoring();
  bool StartAudioMonitorGraph();
  void ReleaseAudioMonitorGraph();
  // The second graph that plays the audio device while the main one records;
  // null when none plays.
  const std::shared_ptr<mg::FilterGraph>& MonitorGraph() const { return monitorGraph_; }

private:
  std::shared_ptr<mg::FilterGraph> monitorGraph_;

public:
  // Set while frame progress is raised or a frame is being delivered.
  bool FrameBusy() const { return frameBusy_; }
  // The picture Paint shows while no graph runs, when one is supplied.
  const forms::TPicture* Logo() const { return logo_.get(); }

private:
  bool frameBusy_ = false;
  std::unique_ptr<forms::TPicture> logo_;

public:
  // Data the queued events carry, read when they are raised.
  const TVcEventData& EventData() const { return eventData_; }
  // What the recorder tells of the recording it writes and of the file it
  // set aside for it.
  void SetRecordingFile(const String& File) { eventData_.CurrentRecordingFile = File; }
  void SetRecordingSuccess(bool Success) { eventData_.RecordingSuccess = Success; }
  void SetPreallocFile(const String& File, bool Created) {
    eventData_.PreallocFileName = File;
    eventData_.PreallocFileCreated = Created;
  }
  // A job's progress starts afresh: its length known, nothing done yet.
  void StartProgress(int64_t Duration) {
    eventData_.ProgressInfo = TProgressInfo{};
    eventData_.ProgressInfo.Duration = Duration;
  }
  // What the events raised next carry, for a test that raises them without
  // the work that would have left it.
  void StageEventDataForTest(const TVcEventData& Data) { eventData_ = Data; }

private:
  TVcEventData eventData_;

  // Per-run counters, reset by ResetRunCounters.
  int64_t lastFrameTime_ = -1;
  int32_t droppedBaseline_ = 0;
  TFrameInfo currentFrameInfo_;

public:
  // What frame progress reports: the frame handed over last, its dropped
  // count and time code.
  const TFrameInfo& CurrentFrameInfo() const { return currentFrameInfo_; }
  void SetCurrentFrameInfo(const TFrameInfo& Info) { currentFrameInfo_ = Info; }

private:
  uint32_t runTick_ = 0;
  bool firstFrame_ = true;

public:
  // ---- reports -----------------------------------------------------------
  // True when Hr is a success code; a failure with severity 1..3 raises
  // OnLog. Before initialization every report counts as a failure.
  bool Report(mg::HRESULT Hr, int32_t Severity, const String& Msg, TLogType LogType);
  // True when a failure was reported.
  bool ReportIf(bool Failed, int32_t Severity, const String& Msg, TLogType LogType);
  // A build step that gives up without an error report of its own says
  // what it could not do ("the ASF writer takes no ... stream"); the first
  // such note of a build is the cause a failed start names, so no start
  // fails with a bare "failed to start Recording".
  void NoteBuildFailure(const String& Cause);
  // "the AVI writer" or "the ASF writer", as the latched method writes.
  String RecordingWriterName() const;

private:
  // Error reports raised so far (from any thread).
  std::atomic<int32_t> errorReports_{0};
  String buildFailure_;

public:
  // ---- preconditions and the start/stop frame ----------------------------
  bool CheckPreconditions(TEngineStates Allowed, int32_t Severity, bool DeviceCheck);
  // True when the index is refused.
  bool CheckIndex(int32_t Index, int32_t Count, const String& What);
  void StopAll();
  void RequestPreviewRefresh(const String& Code);
  bool IsAudioAssociated() const;
  bool UsesCaptureDevice() const;
  // The full guard: a handler, a window and no destruction under way.
  template <class H>
  bool CanRaiseEvent(const H& Handler) const {
    return static_cast<bool>(Handler) && !destroying_ && OwnerHandleAllocated();
  }
  template <class H>
  bool CanRaiseEventLight(const H& Handler) const {
    return static_cast<bool>(Handler) && !destroying_;
  }
  // The number of video and audio capture devices in the device lists.
  int32_t VideoDeviceCount() const;
  int32_t AudioDeviceCount() const;
  // Binds the chosen devices when they are not bound yet.
  void EnsureDevicesBound();

  // ---- graph lifecycle ---------------------------------------------------
  bool SetGraphState(int32_t NewState, const String& Reason);
  // Why the graph last refused to run, when the system said why (a writer
  // that cannot open its file): ": Read-only file system", else empty.
  String RunRefusalReason() const;
  void ClearGraph(bool ResetState);
  void ReadBackDeviceSettings();
  // The same from a device filter of a graph of a dialog's own: its
  // control interfaces are lent to the engine for the reading only.
  void ReadBackDeviceSettingsFrom(mg::CaptureGraphBuilder& Builder, const std::shared_ptr<mg::BaseFilter>& Device);
  bool LatchSettings(bool AtCreation);
  void ResetRunCounters();
  void UpdateProcessingFlags();
  // The processing flags after a colour adjustment changed; rebuilds a
  // preview whose grabber could not make the change.
  void ColourSettingChanged();
  // Rebuilds the graph for preview (task 9) or recording (task 11) and runs
  // it; true only when the graph runs.
  // Target 1 (preview) or 2 (recording).
  bool RestartGraph(int32_t Target);
  // Builds the graph of the target on top of the latched settings; false
  // when it could not be built.
  bool BuildGraph(int32_t Target);
  // Runs the built graph; true only when it runs.
  bool ActivateGraph();
  void RecordingStartedPostProcessing();
  // Ends what runs: the teardown, the completion events and OnInactive.
  void EndGraphActivity();

private:
  // Re-entrancy guards of RestartGraph and EndGraphActivity, and the target
  // of the graph being built (es_Idle when none).
  bool restartRunning_ = false;
  bool endingActivity_ = false;
  int32_t buildingFor_ = es_Idle;

public:
  // ---- worker and queues (defined with the notification worker) ----------
  // Codes 5 and above run at once in the caller's thread; 0 to 4 are queued.
  void PostTask(int32_t Code);
  void RunTask(int32_t Code);
  // RunTask inside the worker's cycle lock, for a task run outside a cycle.
  void RunTaskInCycle(int32_t Code);
  bool RunNextTask();
  // Posts a queued event; its data is read when it is raised.
  void PostEvent(TVcQueuedEvent Event);
  // The same with the file name fixed now rather than read when raised.
  void PostRecordingEvent(TVcQueuedEvent Event, const String& FileName);
  bool RaiseNextEvent();
  void ApplyNotificationPeriod();
  // Creates the worker "task" and starts it (the control's constructor).
  void StartWorker();
  // Ends the worker and frees what the queues still hold, unrun.
  void EndWorker();
  void RaiseEvent(const TVcEventRecord& Record);
  bool EventHandlerAssigned(TVcQueuedEvent Event) const;
  // The notification settings' setters: the worker follows at once.
  void SetNotificationMethod(TNotificationMethod Value);
  void SetNotificationPriority(rtl::TThreadPriority Value);
  // -1 or 1..10000; other values are ignored.
  void SetNotificationSleepTime(int32_t Value);
  // The worker; null before StartWorker and after EndWorker.
  TTaskThread* Worker() const { return worker_.get(); }
  // What waits in the queues: the worker takes one task and one event per
  // cycle.
  int32_t QueuedTaskCount() { return taskQueue_.Count(); }
  bool TaskQueued(int32_t Code);
  int32_t QueuedEventCount() { return eventQueue_.Count(); }
  // Takes the oldest queued event without raising it; false when none
  // waits.
  bool TakeQueuedEvent(TVcEventRecord& Record) { return eventQueue_.TakeFirst(Record); }
  // Drops what a queue holds without running or raising it.
  void DropQueuedTasks() { taskQueue_.TakeAll(); }
  void DropQueuedEvents() { eventQueue_.TakeAll(); }
  // The worker's period: 15 for NotificationSleepTime -1.
  int32_t NotificationPeriod() const { return notificationPeriod_; }
  // Whether this engine holds the busy cursor; set and cleared with the
  // cursor's count.
  bool Busy() const { return busy_; }
  void SetBusy(bool Value) { busy_ = Value; }

private:
  std::unique_ptr<TTaskThread> worker_;
  TCSList<int32_t> taskQueue_;
  TCSList<TVcEventRecord> eventQueue_;
  int32_t notificationPeriod_ = 15;
  // Keeps one worker from running a task inside another.
  bool taskBusy_ = false;
  // Set while this engine holds the busy cursor.
  bool busy_ = false;

public:
  // ---- periodic work of an active graph -----------------------------------
  void PeriodicWork();
  bool PollDVTransport();
  bool HasDVTransport() const;
  void ReportProgress();
  void RaiseFrameProgress();
  void RaiseDVCommandCompleted();
  // What the other parts tell the periodic work: the capture filter's frame
  // counters (null: none), that no frame reaches a grabber in this graph,
  // that the frame callback left a new frame, that the frame times start
  // again (the next pass takes the dropped count as its baseline).
  void SetFrameCounters(std::shared_ptr<mg::IAMDroppedFrames> Counters) {
    periodic_.DroppedFrames = std::move(Counters);
  }
  void SetFrameGrabberDisabled(bool Value) { periodic_.FrameGrabberDisabled = Value; }
  void SignalNewFrame() { periodic_.NewFrame = true; }
  bool NewFramePending() const { return periodic_.NewFrame; }
  // Takes the new-frame signal: true when one was left.
  bool TakeNewFrame() { return periodic_.NewFrame.exchange(false); }
  void TakeDroppedBaselineAtNextPass() { periodic_.TakeDroppedBaseline = true; }
  // The periodic counts and trackers back to their start (a new file).
  void ResetPeriodicCounters() { periodic_.ResetRunCounters(); }
  // The graph whose position the job's percentage follows, and whether the
  // job copies preallocated data.
  void FollowProgressOf(std::shared_ptr<mg::IMediaSeeking> Seeking) { periodic_.ProgressSeeking = std::move(Seeking); }
  void SetCopyingPreallocData(bool Value) { periodic_.CopyingPreallocData = Value; }
  // A tape transport to poll, for a test that has no DV device to find one
  // on.
  void StageDVTransportForTest(std::shared_ptr<mg::IAMExtTransport> Transport) {
    periodic_.ExtTransport = std::move(Transport);
  }

private:
  TPeriodicState periodic_;

public:
  // ---- recording: output, branches, files, graph events ------------------
  // The clock the graph runs on; the player sets its rate.
  const std::shared_ptr<mg::ReferenceClock>& GraphClock() const { return graphClock_; }
  // The graph reached its end (a clip, a source, a stepped run): task 4
  // acts on it.
  void PostGraphComplete();
  // An end reported before a new run belongs to the run before.
  void DropGraphComplete() { flagComplete_ = false; }

private:
  std::shared_ptr<mg::ReferenceClock> graphClock_;
  // The graph-event flags, set by the event loop and acted on by task 4.
  // Atomic: the GUI thread sets them while the worker thread takes them.
  std::atomic<bool> flagComplete_{false};
  std::atomic<bool> flagDeviceLost_{false};
  std::atomic<bool> flagDiskFull_{false};
  // A file the recording or the job writes was refused by the system (not
  // for want of space); the first refusal's error number.
  std::atomic<bool> flagWriteFailed_{false};
  std::atomic<int> writeFailureErrno_{0};
  std::atomic<bool> flagStreamControlStopped_{false};
  std::atomic<bool> flagBufferingStarted_{false};
  std::atomic<bool> flagBufferingEnded_{false};
  std::atomic<bool> flagLoading_{false};

public:
  TVcRecorder& Recorder() { return recorder_; }
  const TVcRecorder& Recorder() const { return recorder_; }

private:
  // Where it stands among the fields sets when it is built and freed.
  TVcRecorder recorder_{*this};

public:
  void ProcessGraphEvents();
  void HandleGraphNotifications();
  void ClearGraphNotificationFlags();
  bool CreateLocalFilterOrReport(const String& Label, std::shared_ptr<mg::BaseFilter>& Obj, const String& ExportName);
  void SetUpGraphClock();

private:
  // The one-shot timer, owned by the component, that says a held
  // recording is ready once its graph runs.
  forms::TTimer* readyTimer_ = nullptr;

public:
  void StartReadyTimer();
  // Reports and gives True when network streaming is active: the player's
  // backward and fast runs cannot be streamed.
  bool RefuseDuringNetworkStreaming();

  // ---- display windows ------------------------------------------------------
  TVcDisplays& Displays() { return displays_; }
  const TVcDisplays& Displays() const { return displays_; }

private:
  // Where it stands among the fields sets when it is built and freed.
  TVcDisplays displays_{*this};

public:
  // ---- clip player -------------------------------------------------------------
  TVcPlayer& Player() { return player_; }
  const TVcPlayer& Player() const { return player_; }

private:
  // Where it stands among the fields sets when it is built and freed.
  TVcPlayer player_{*this};

public:
  // ---- frame grabbers, frame records, overlays and snapshots -------------
  TVcFrameGrabbing& Grabbing() { return grabbing_; }
  const TVcFrameGrabbing& Grabbing() const { return grabbing_; }

private:
  // Where it stands among the fields sets when it is built and freed.
  TVcFrameGrabbing grabbing_{*this};

public:
  // ASF writer configuration and its network sinks.
  // The push sink while one is connected, for a host that shows its state.
  const std::shared_ptr<mg::Object>& AsfPushSink() const { return asfPushSink_; }

  // True while a graph build waits for a publishing point to answer. The
  // build's thread goes on serving its messages meanwhile (on the GUI
  // thread its windows keep painting and taking input); what would run
  // into the half-made graph from there waits or is left out.
  bool AwaitingServer() const { return awaitingServer_; }
  // Gives up that wait: the build then fails and clears what it made.
  // True when a wait was going on. Any thread may call it.
  bool CancelServerWait();
  // Says, once per push, that a push to a publishing point ended in the
  // middle of its graph's run (the server went away or refused to go on).
  void TellPushBrokenOff();

private:
  std::shared_ptr<mg::Object> asfPushSink_;
  String pushPoint_;  // where asfPushSink_ pushes to
  bool pushEndTold_ = false;
  std::atomic<bool> awaitingServer_{false};
  std::mutex serverWaitLock_;
  std::shared_ptr<mg::wm::PushSink> connectingPush_;  // under serverWaitLock_
  bool serverWaitCancelled_ = false;                  // under serverWaitLock_
  // Connects the push sink on a thread of its own while this thread waits
  // serving its messages; E_ABORT when the wait was given up.
  mg::HRESULT ConnectPushSinkWaiting(const std::shared_ptr<mg::wm::PushSink>& Push, const String& Point);
  // The steps of ConfigureASFWriter. The profile chosen (by file, the
  // writer's own, or by index) as text and name; false, reported, when
  // none loaded.
  bool LoadAsfProfile(mg::wm::ProfileManager& Manager, mg::IConfigAsfWriter& Config, std::string& Text,
                      std::string& Name);
  // The user's values put into the profile, which the writer then takes.
  void EditAsfProfile(mg::wm::ProfileManager& Manager, mg::IConfigAsfWriter& Config, const std::string& Text,
                      const std::string& Name);
  void ApplyAsfInputSettings(mg::IWMWriterAdvanced2& Advanced);
  // False when the publishing point refused the connection.
  bool ConnectAsfPushSink(mg::IWMWriterAdvanced2& Advanced);
  bool OpenAsfNetworkSink(mg::IWMWriterAdvanced2& Advanced);
  // The host's address and port as the streaming event gives them.
  void PublishAsfHostUrl(const std::string& Url);

public:
  bool BindWMFormatRuntime();
  bool ConfigureASFWriter();
  void ReleaseAsfSinks();

private:
  // Re-encoding after recording.
  String reencodingSource_;
  String reencodingDest_;
  bool reencodingIsCopy_ = false;
  bool reencodingEnded_ = false;
  // The last job's clip held nothing to encode (a recording that got no
  // frame): nothing was recorded, and there is nothing to keep.
  bool reencodingSourceEmpty_ = false;
  bool completionPosted_ = false;
  bool recordingWaitsForJob_ = false;
  // Set when a full disk stopped the recording: what it wrote is kept in
  // its capture file, which the end of the recording names.
  bool recordingCutShort_ = false;
  // The result the graph last refused to run with.
  mg::HRESULT lastRunResult_ = mg::S_OK;
  String waitingRecordingFile_;
  int64_t reencodingEndPosition_ = 0;
  String keptRecordingFileName_;

public:
  bool StartAfterRecordingJob();
  bool Reencode(const TReencodingSettings& Settings, bool IsCopy);
  bool SplitSource(const std::shared_ptr<mg::BaseFilter>& Source, std::shared_ptr<mg::Pin>& VideoPin,
                   std::shared_ptr<mg::Pin>& AudioPin);
  bool ReadReencodingDuration();
  bool ApplyReencodingTimes(const TReencodingSettings& Settings);
  void EndReencoding(bool Success);
  void ReportKeptCaptureFile(const String& Path);

  // ---- motion detection and pushed video sources ---------------------------
  // The detector lives as long as the engine; the published properties
  // reach it at once.
  TImplMotionDetector* MotionDetector() const { return motionDetector_.get(); }
  // The latched MotionDetector_Enabled of the graph in force; switching
  // the detector changes it at once.
  bool MotionActive() const { return motionActive_; }
  void SetMotionActive(bool Value) { motionActive_ = Value; }

private:
  std::unique_ptr<TImplMotionDetector> motionDetector_;
  // Atomic: the frame callback reads it on the streaming thread.
  std::atomic<bool> motionActive_{false};
  // Tick count after which a quiet recording pauses, and whether the
  // motion step paused it.
  uint32_t noMotionDeadline_ = 0;
  // The frame the next one is compared with; its bitmap is the engine's.
  TFrameRecord previousFrame_;

public:
  // The motion detector forgets the frame it compares the next one with.
  void ForgetPreviousFrame();
  // A graph starts the detector afresh: geometry from its first frame.
  void ResetMotionForGraph();
  // After a frame's snapshots: compare, raise the motion events and pause
  // or resume a recording on motion.
  void MotionStep();
  // What the application's format bitmap told of the frames it pushes.
  const TRecordingFromBitmap& RecordingFromBitmap() const { return recordingFromBitmap_; }
  // The images file of a video-from-images graph (opened by the build,
  // closed by the teardown) and its kept 4-byte header; null without one.
  const TImagesFile* ImagesFile() const { return imagesFile_.get(); }

private:
  TRecordingFromBitmap recordingFromBitmap_;
  std::unique_ptr<TImagesFile> imagesFile_;
  // Frames handed to the push source without a frame grabber; -1 until
  // the first.
  std::atomic<int32_t> deliveredFrames_{-1};

public:
  // The push source's callbacks, by source: a failed result means no data.
  bool BitmapMediaType(mg::AM_MEDIA_TYPE& MediaType, bool& Flag);
  bool NextBitmapFrame(uint8_t* Buffer, int32_t Length, bool& EndOfStream);
  bool ImagesFileFormat(std::vector<uint8_t>& Format);
  bool NextImagesFileFrame(uint8_t* Buffer, int32_t Length, bool& EndOfStream);
  bool SlaveMediaType(mg::AM_MEDIA_TYPE& MediaType, bool& Flag);
  bool NextSlaveFrame(uint8_t* Buffer, int32_t Length);
  bool ExternalMediaType(mg::AM_MEDIA_TYPE& MediaType, bool& Flag);
  bool NextExternalFrame(uint8_t* Buffer, int32_t Length, bool& EndOfStream);
  // The push source with these callbacks, added to the graph as "PushSrc";
  // its output becomes Pin. The base graph of each pushed source.
  bool AddPushSource(std::shared_ptr<mg::Pin>& Pin, TPushSourceContext Context);
  bool CreatePushedSourceGraph();

  // ---- staging for tests ---------------------------------------------------
  // Put the engine where only a device, a running graph or a control's
  // teardown would take it, for tests that check what depends on it.
  void StageStateForTest(int32_t Value) { state_ = Value; }
  void StageGraphStateForTest(int32_t Value) { graphState_ = Value; }
  void StageGraphActiveForTest(bool Value) { graphActive_ = Value; }
  void StagePreviewPendingForTest(bool Value) { previewPending_ = Value; }
  void StageInitializedForTest(bool Value) { initialized_ = Value; }
  void StageDestroyingForTest(bool Value) { destroying_ = Value; }
  void StageSettingsLatchedForTest() { settingsLatched_ = true; }
  void StagePixelFormatForTest(TFrameGrabberRGBFormat Value) { effectivePixelFormat_ = Value; }
  TLatchedSettings& StageLatchedForTest() { return latched_; }
  void StageSyncStartForTest(int32_t Value) { syncStartState_ = Value; }
  void StageBoundVideoDeviceForTest(int32_t Value) { boundVideoDevice_ = Value; }
  void StageBoundAudioDeviceForTest(int32_t Value) { boundAudioDevice_ = Value; }
  void StageDevicesReadyForTest() { videoDeviceReady_ = audioDeviceReady_ = true; }

private:
  std::shared_ptr<mg::Pin> sourcePin_;
  bool colorProcessing_ = false;
  bool geometryProcessing_ = false;
  bool OwnerHandleAllocated() const;
  void PeriodicFrameProgress();
};

// Task codes.
inline constexpr int32_t TASK_DEVICE_LOST = 0;
inline constexpr int32_t TASK_STOP_PLAYER = 3;
inline constexpr int32_t TASK_GRAPH_NOTIFICATIONS = 4;
inline constexpr int32_t TASK_SEEK_PLAYER = 5;
inline constexpr int32_t TASK_START_CHANNEL_SCAN = 6;
inline constexpr int32_t TASK_STEP_CHANNEL_SCAN = 7;
inline constexpr int32_t TASK_END_ACTIVITY = 8;
inline constexpr int32_t TASK_START_PREVIEW = 9;
inline constexpr int32_t TASK_PLAYER_STEP = 10;
inline constexpr int32_t TASK_START_RECORDING = 11;
inline constexpr int32_t TASK_OPEN_PLAYER = 13;

// The builder of the graphs behind RestartGraph: it builds the graph of the
// target (1 preview, 2 recording) on top of the latched settings, leaves it
// in the engine's Graph() objects and answers whether it could.
// Without one installed no graph can be built.
using TGraphBuildHook = std::function<bool(TVcEngine& Engine, int32_t Target)>;
void SetGraphBuildHook(TGraphBuildHook Hook);
// Where the graphs the engines build get their scheduler: the media
// graph's threaded one unless a test installs the manual one.
using TGraphSchedulerFactory = std::function<std::shared_ptr<mg::Scheduler>()>;
void SetGraphSchedulerFactory(TGraphSchedulerFactory Factory);
// A scheduler from the factory; null for the graph's own threaded one.
std::shared_ptr<mg::Scheduler> NewGraphScheduler();

// The input and output pins of a filter.
void CountPins(const std::shared_ptr<mg::BaseFilter>& Filter, int32_t& Inputs, int32_t& Outputs);

// ---- the process-wide device manager (defined with it) --------------------
// Creates the manager when none exists, appends the engine to its list and
// answers the engine's index there.
int32_t AttachEngineToDeviceManager(TVcEngine* Engine);
void DetachEngineFromDeviceManager(TVcEngine* Engine);
bool DeviceManagerExists();
// Whether the media runtime behind the ASF writer is there; a build or a
// test can take it away to see the component without it.
void SetWMFormatRuntimePresent(bool Present);
// The manager's hidden form, a parent of last resort; null without one.
forms::TWinControl* DeviceManagerForm();
// The registered message that carries the graph's events to the control.
win::UINT GraphEventMessage();
// 2 once the device lists are built.
int32_t DeviceListsState();

}  // namespace capture
