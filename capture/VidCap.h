#pragma once
// The capture control. A panel that a form places like any other control;
// all capture work lives in its engine. The control paints a background or
// a logo, forwards its mouse and click events, routes the graph-event
// message to the engine and keeps the video windows attached when it moves
// to another parent.
#include <cstdint>
#include <memory>

#include "capture/VcEngine.h"
#include "capture/VcWorkerEvent.h"
#include "capture/VcTypes.h"
#include "platform/forms/ExtCtrls.h"

namespace capture {

class TVidCap : public forms::TCustomPanel {
public:
  explicit TVidCap(forms::TComponent* AOwner);
  ~TVidCap() override;

  TVcEngine* Engine() const { return engine_.get(); }
  bool Constructed() const { return constructed_; }

  // ---- start and stop ----------------------------------------------------
  // True when the engine previews afterwards.
  bool StartPreview();
  // True when the engine records afterwards.
  bool StartRecording();
  // False when the engine was idle.
  bool Stop();
  void StopPreview();
  void StopRecording();
  bool IsFrameBusy() const;

  // ---- published properties -----------------------------------------------
  // Each value lives in the engine. Setters ignore values out of their range
  // without a word; those of settings a built graph uses ask for a preview
  // refresh with a short code. The properties that are one stored value are
  // listed in VcPropertyList.h; the rest follow.
#define VC_DECLARE_PROPERTY(Type, Name, ...) \
  Type Name() const;                         \
  void Set##Name(TVcArg<Type> Value);
  VC_PLAIN_PROPERTIES(VC_DECLARE_PROPERTY)
  VC_EFFECT_PROPERTIES(VC_DECLARE_PROPERTY)
#undef VC_DECLARE_PROPERTY
  double MultiplexedSlaveFrameRate() const;
  void SetMultiplexedSlaveFrameRate(double Value);
  bool BurstMode() const;
  void SetBurstMode(bool Value);
  bool TextOverlay_Enabled() const;
  void SetTextOverlay_Enabled(bool Value);
  bool ShapeOverlayEnabled() const;
  void SetShapeOverlayEnabled(bool Value);
  TVideoDeinterlacing VideoProcessing_Deinterlacing() const;
  void SetVideoProcessing_Deinterlacing(TVideoDeinterlacing Value);
  String MotionDetector_Grid() const;
  void SetMotionDetector_Grid(const String& Value);
  // The space, in MB, that the next recording's capture file takes before
  // its first frame (0 when none is set aside): a check of the free space
  // before a start counts it.
  int64_t CaptureFileReserveMB() const;
  bool ASFFixedFrameRate() const;
  void SetASFFixedFrameRate(bool Value);
  // Slave 1..4 of a multiplexed master, by index 0..3.
  int32_t MultiplexedSlaveID(int32_t Index) const;
  void SetMultiplexedSlaveID(int32_t Index, int32_t Value);
  forms::TBorderStyle BorderStyle() const;
  void SetBorderStyle(forms::TBorderStyle Value);
  String Version() const;
  void SetVersion(const String& Value);
  // The engine keeps its own font; setting copies the given one's attributes.
  forms::TFont* TextOverlay_Font() const;
  void SetTextOverlay_Font(forms::TFont* Value);
  // The video windows' options: Display_* for the main window, DualDisplay_*
  // for the dual one.
#define VC_DECLARE_WINDOW_OPTION(Type, Name) \
  Type Display_##Name() const;               \
  void SetDisplay_##Name(Type Value);        \
  Type DualDisplay_##Name() const;           \
  void SetDualDisplay_##Name(Type Value);
  VC_WINDOW_OPTIONS(VC_DECLARE_WINDOW_OPTION)
#undef VC_DECLARE_WINDOW_OPTION

  // ---- public methods ----------------------------------------------------
  bool ResumeRecording();
  int32_t GetVideoDeviceCount() const;
  int32_t GetAudioDeviceCount() const;
  int32_t GetVideoCompressorCount() const;
  int32_t GetAudioCompressorCount() const;
  String GetVideoDeviceName() const;
  String GetAudioDeviceName() const;
  String GetVideoCompressorName() const;
  String GetAudioCompressorName() const;
  String GetVideoCompressors() const;
  String GetAudioCompressors() const;
  int32_t FindVideoDevice(const String& Name) const;
  int32_t FindAudioDevice(const String& Name) const;
  int32_t GetVideoCompressor() const;
  void SetVideoCompressor(int32_t Index);
  int32_t GetAudioCompressor() const;
  void SetAudioCompressor(int32_t Index);
  String GetVideoInputs() const;
  int32_t GetVideoInputCount() const;
  int32_t GetVideoInput() const;
  void SetVideoInput(int32_t Index);
  String GetAudioInputs() const;
  int32_t GetAudioInput() const;
  void SetAudioInput(int32_t Index);
  int32_t GetAudioInputLevel() const;
  void SetAudioInputLevel(int32_t Value);
  int32_t GetAudioInputBalance() const;
  void SetAudioInputBalance(int32_t Value);

  String GetVideoSizes() const;
  int32_t GetVideoSize() const;
  void SetVideoSize(int32_t Index);
  String GetVideoSubtypes() const;
  int32_t GetVideoSubtype() const;
  void SetVideoSubtype(int32_t Index);
  int32_t GetVideoWidth() const;
  int32_t GetVideoHeight() const;
  double GetFrameRate() const;
  void SetFrameRate(double Value);
  String GetAudioFormats() const;
  String GetAnalogVideoStandards() const;
  int32_t GetAnalogVideoStandard() const;
  void SetAnalogVideoStandard(int32_t Index);
  bool IsAnalogVideoDecoderAvailable() const;

  bool IsDVDevice() const;
  bool IsVideoCrossbarAvailable() const;
  bool IsTVTunerAvailable() const;
  bool IsTVAudioAvailable() const;
  bool IsCameraControlAvailable() const;
  bool IsVideoQualityAvailable() const;

  // Camera controls 0..6 (Pan .. Focus) and video-quality controls 0..9
  // (Brightness .. Gain); an index outside the table reads 0 (or False).
  int32_t GetCameraControlValue(int32_t Index) const;
  int32_t GetCameraControlMin(int32_t Index) const;
  int32_t GetCameraControlMax(int32_t Index) const;
  int32_t GetCameraControlStep(int32_t Index) const;
  int32_t GetCameraControlDefault(int32_t Index) const;
  bool IsCameraControlPropertyAvailable(int32_t Index) const;
  bool SetCameraControlValue(int32_t Index, int32_t Value);
  bool GetCameraControlAuto() const;
  void SetCameraControlAuto(bool Value);
  int32_t GetVideoQualityValue(int32_t Index) const;
  int32_t GetVideoQualityMin(int32_t Index) const;
  int32_t GetVideoQualityMax(int32_t Index) const;
  int32_t GetVideoQualityStep(int32_t Index) const;
  int32_t GetVideoQualityDefault(int32_t Index) const;
  bool IsVideoQualityPropertyAvailable(int32_t Index) const;
  bool SetVideoQualityValue(int32_t Index, int32_t Value);
  bool GetVideoQualityAuto() const;
  void SetVideoQualityAuto(bool Value);

  bool StartTVChannelScan();
  bool StopTVChannelScan();
  int32_t GetTVChannel() const;
  int32_t GetTVCountryCode() const;
  int32_t GetTVInputType() const;
  void SetTVChannel(int32_t Value);
  void SetTVCountryCode(int32_t Value);
  void SetTVInputType(int32_t Value);
  bool ClearTVFrequencyOverrides();
  void SetTVFrequencyOverride(int32_t Channel, int32_t Frequency);

  bool DVCommand(int32_t Command);
  // The DV tape's transport mode now (an ED_MODE_ value), -1 when the
  // device has no transport or its graph is not built.
  int32_t DVTransportMode();
  bool ShowDialog(int32_t Kind);
  String GetASFProfiles();
  bool CaptureFrameTo(TFrameCaptureDest Dest, const String& FileName);
  void MotionDetector_SetGlobalSensitivity(int32_t Value);
  bool MotionDetector_SetGridSize(int32_t Columns, int32_t Rows);
  bool ThirdPartyFilter_ClearList(TThirdPartyFilterList Location);

  bool OpenPlayer();
  void RunPlayer();
  void PausePlayer();
  void StopPlayer();
  void RunPlayerBackwards();
  void FastBackwardPlayer();
  void FastForwardPlayer();
  void SetPlayerPosition(int64_t Position);

  // ---- events ------------------------------------------------------------
  // The control's own click and mouse events hide the panel's: the panel's
  // are bound to the engine, which raises these. The events the worker
  // posts or its cycle raises may be asked about and called on another
  // thread than the one that assigns them (see VcWorkerEvent.h).
  TWorkerEvent<TEventNotification> OnAudioDeviceSelected;
  TEventNotification OnBacktimedFramesCountReached;  // published, never raised
  TOnProgress OnBitmapsLoadingProgress;              // published, never raised
  TEventNotification OnClick;
  TOnColorKeyChange OnColorKeyChange;
  TWorkerEvent<TOnSourceFileToDestFileStarted> OnCopyPreallocDataStarted;
  TWorkerEvent<TOnProgress> OnCopyPreallocDataProgress;
  TWorkerEvent<TOnSourceFileToDestFileCompleted> OnCopyPreallocDataCompleted;
  TWorkerEvent<TOnFileNotification> OnCreatePreallocFileStarted;  // published, never raised
  TOnProgress OnCreatePreallocFileProgress;
  TWorkerEvent<TOnCreatePreallocatedFileCompleted> OnCreatePreallocFileCompleted;
  TEventNotification OnDblClick;
  TOnDeviceArrivalOrRemoval OnDeviceArrivalOrRemoval;
  TWorkerEvent<TEventNotification> OnDeviceLost;
  TWorkerEvent<TOnDirectNetworkStreamingHostUrl> OnDirectNetworkStreamingHostUrl;
  TWorkerEvent<TEventNotification> OnDiskFull;
  TWorkerEvent<TOnDVCommandCompleted> OnDVCommandCompleted;
  TWorkerEvent<TOnFrameCaptureCompleted> OnFrameCaptureCompleted;
  TOnFrameOverlayUsingDIB OnFrameOverlayUsingDIB;
  TOnFrameOverlayUsingVIDEOHDR OnFrameOverlayUsingVIDEOHDR;
  TWorkerEvent<TOnFrameProgress> OnFrameProgress;
  TWorkerEvent<TEventNotification> OnInactive;
  TOnVideoKeyPress OnKeyPress;
  TWorkerEvent<TOnLog> OnLog;
  TWorkerEvent<TOnMotionDetected> OnMotionDetected;
  TWorkerEvent<TOnMotionNotDetected> OnMotionNotDetected;
  TOnVideoMouseUpDown OnMouseDown;
  TOnVideoMouseMove OnMouseMove;
  TOnVideoMouseUpDown OnMouseUp;
  TWorkerEvent<TEventNotification> OnNoVideoDevices;
  TWorkerEvent<TOnPlayerBufferingData> OnPlayerBufferingData;
  TWorkerEvent<TEventNotification> OnPlayerEndOfStream;
  TWorkerEvent<TEventNotification> OnPlayerOpened;
  TWorkerEvent<TEventNotification> OnPreviewStarted;
  TWorkerEvent<TOnRecordingCompleted> OnRecordingCompleted;
  TEventNotification OnRecordingReadyToStart;
  TWorkerEvent<TOnFileNotification> OnRecordingStarted;
  TWorkerEvent<TOnSourceFileToDestFileStarted> OnReencodingStarted;
  TWorkerEvent<TOnProgress> OnReencodingProgress;
  TWorkerEvent<TOnSourceFileToDestFileCompleted> OnReencodingCompleted;
  TWorkerEvent<TEventNotification> OnReinitializing;
  TOnResizeVideo OnResizeVideo;
  TOnSampleCapture OnSampleCapture_Audio;
  TOnSampleCapture OnSampleCapture_Video;
  TOnThirdPartyFilterConnected OnThirdPartyFilterConnected;
  TWorkerEvent<TOnTVChannelSelected> OnTVChannelSelected;
  TWorkerEvent<TOnTVChannelScanStarted> OnTVChannelScanStarted;
  TWorkerEvent<TEventNotification> OnTVChannelScanCompleted;
  TOnVideoCompressionSettings OnVideoCompressionSettings;
  TWorkerEvent<TEventNotification> OnVideoDeviceSelected;
  TOnVideoFromBitmaps_FormatNeeded OnVideoFromBitmaps_FormatNeeded;
  TOnVideoFromBitmaps_NextFrameNeeded OnVideoFromBitmaps_NextFrameNeeded;

  // Assigning it re-evaluates whether the frame grabber draws overlays.
  const TOnFrameOverlayUsingDC& OnFrameOverlayUsingDC() const { return onFrameOverlayUsingDC_; }
  void SetOnFrameOverlayUsingDC(TOnFrameOverlayUsingDC Handler);

  void SetParent(forms::TWinControl* AParent) override;
  void WndProc(forms::TMessage& Message) override;

protected:
  void Loaded() override;
  void Notification(forms::TComponent* AComponent, forms::TOperation Operation) override;
  void Paint() override;
  void Dispatch(forms::TMessage& Message) override;

private:
  void WMEraseBkgnd(forms::TMessage& Message);

  std::unique_ptr<TVcEngine> engine_;
  bool constructed_ = false;
  TOnFrameOverlayUsingDC onFrameOverlayUsingDC_;
};

// Set, for good, when the first control is created in a form designer.
bool DesignTime();

}  // namespace capture
