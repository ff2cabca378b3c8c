#pragma once
// The capture control's published properties that are one stored value
// each, in two tables. Every line makes the settings field (VcTypes.h), the
// control's getter and setter declarations (VidCap.h) and the getter's body
// (VcProperties.cpp), so a property cannot drift between them.
//
// VC_PLAIN_PROPERTIES: the setter only stores, after its range check.
//   P(type, name, value after construction, values the setter takes)
// The check reads the new value as `Value`; a value it refuses is ignored
// without a word, as the control's setters do.
//
// VC_EFFECT_PROPERTIES: the getter reads the stored value; the setter does
// more than store (rebuilds the preview, retunes, reaches the detector or a
// window...) and is written by hand in VcProperties.cpp or
// VcPropertiesSpecial.cpp.
//   P(type, name, value after construction)
//
// Properties whose getter is not the stored value (BurstMode, the
// deinterlacing, the motion grid, the frame rates kept in hundredths, the
// overlay switches read by the streaming thread) are written by hand
// throughout; the video windows' options have a table of their own below.
#include <type_traits>

namespace capture {

// How a setter takes its value: class types by reference, the rest by value.
template <class T>
using TVcArg = std::conditional_t<std::is_class_v<T>, const T&, T>;

}  // namespace capture

// clang-format off
#define VC_PLAIN_PROPERTIES(P) \
  /* Devices, sources and device settings */ \
  P(bool, AssociateAudioAndVideoDevices, false, true) \
  P(bool, AutoConnectRelatedPins, true, true) \
  P(bool, StoreDeviceSettingsInRegistry, true, true) \
  P(TVideoSource, VideoSource, vs_VideoCaptureDevice, Value >= 0 && Value <= 5) \
  P(String, VideoSource_FileOrURL, kSampleClipAddress, true) \
  P(int64_t, VideoSource_FileOrURL_StartTime, -1, true) \
  P(int64_t, VideoSource_FileOrURL_StopTime, -1, true) \
  P(String, VideoFromImages_SourceDirectory, {}, true) \
  P(String, VideoFromImages_TemporaryFile, "SetOfBitmaps01.dat", true) \
  P(TFileSort, VideoFromImages_BitmapsSortedBy, fs_TimeAsc, true) \
  P(bool, VideoFromImages_RepeatIndefinitely, false, true) \
  P(int32_t, UniqueID, -1, true) \
  P(bool, Synchronized, false, true) \
  P(TMultiplexedRole, MultiplexedRole, mr_NotMultiplexed, true) \
  P(bool, CameraControlSettings, true, true) \
  P(bool, VideoQualitySettings, true, true) \
  P(bool, VideoControlSettings, true, true) \
  P(bool, DVRgb219, false, true) \
  /* Preview, display and cursors */ \
  P(bool, AutoStartPreview, false, true) \
  P(bool, AutoRefreshPreview, true, true) \
  P(bool, AutoStartPlayer, true, true) \
  P(bool, TranslateMouseCoordinates, true, true) \
  P(TLogoLayout, LogoLayout, lg_Stretched, true) \
  P(forms::TCursor, NormalCursor, forms::crDefault, true) \
  P(forms::TCursor, BusyCursor, forms::crHourGlass, true) \
  /* Frame grabber, snapshots and samples */ \
  P(int32_t, FrameCaptureZoomSize, 100, true) \
  P(int32_t, BurstCount, 3, Value >= 0) \
  P(int32_t, BurstInterval, 0, Value >= 0) \
  P(TFrameCaptureDest, BurstType, fc_TBitmap, Value >= 0 && Value <= 2) \
  P(forms::TJPEGPerformance, JPEGPerformance, forms::jpBestQuality, Value >= 0 && Value <= 1) \
  P(bool, JPEGProgressiveDisplay, false, true) \
  P(int32_t, JPEGQuality, 100, Value >= 1 && Value <= 100) \
  P(TSampleCapture, SampleCapture_Audio, sc_Disabled, Value >= 0 && Value <= 4) \
  P(TSampleCapture, SampleCapture_Video, sc_Disabled, Value >= 0 && Value <= 4) \
  P(bool, SampleCaptureAsyncEvent, true, true) \
  /* Overlays */ \
  P(int32_t, TextOverlay_Left, 0, true) \
  P(int32_t, TextOverlay_Top, 0, true) \
  P(int32_t, TextOverlay_Right, 320, true) \
  P(forms::TColor, TextOverlay_BkColor, 0xFFFFFF, true) \
  P(TTextOverlayAlign, TextOverlay_Align, tf_Left, Value >= 0 && Value <= 2) \
  P(bool, TextOverlay_Transparent, true, true) \
  /* Recording, files and audio */ \
  P(bool, RecordingInNativeFormat, false, true) \
  P(TAutoFileName, AutoFileName, fn_Sequential, Value >= 0 && Value <= 1) \
  P(String, CaptureFileExt, {}, true) \
  P(bool, HoldRecording, false, true) \
  P(TCompressionMode, CompressionMode, cm_NoCompression, Value >= 0 && Value <= 2) \
  P(TCompressionType, CompressionType, ct_Video, Value >= 0 && Value <= 2) \
  P(bool, AVIFormatOpenDML, true, true) \
  P(int32_t, VideoCompression_KeyFrameRate, 15, true) \
  P(int32_t, VideoCompression_PFramesPerKeyFrame, 0, true) \
  P(double, VideoCompression_Quality, 1.0, true) \
  P(int32_t, VideoCompression_WindowSize, -1, true) \
  P(bool, PreallocCapFileEnabled, false, true) \
  P(bool, PreallocCapFileCopiedAfterRecording, true, true) \
  P(String, PreallocCapFileName, {}, true) \
  P(int32_t, PreallocCapFileSizeInMB, 100, Value >= 1) \
  P(bool, RecordingOnMotion_Enabled, false, true) \
  P(double, RecordingOnMotion_MotionThreshold, 0.001, true) \
  P(int32_t, RecordingOnMotion_NoMotionPauseDelayMs, 2000, Value >= 0) \
  P(bool, AudioRecording, false, true) \
  /* ASF, Windows Media and network streaming */ \
  P(int32_t, ASFProfile, -1, true) \
  P(String, ASFProfileFromCustomFile, {}, true) \
  P(int32_t, ASFAudioBitRate, -1, true) \
  P(int32_t, ASFAudioChannels, -1, Value == 1 || Value == 2 || Value == -1) \
  P(int32_t, ASFVideoBitRate, -1, Value != 0 && Value >= -1) \
  P(int32_t, ASFVideoQuality, -1, Value >= -1) \
  P(int32_t, ASFVideoMaxKeyFrameSpacing, -1, Value >= -1) \
  P(int32_t, ASFVideoWidth, 320, Value != 0 && Value >= -1) \
  P(int32_t, ASFVideoHeight, 240, Value != 0 && Value >= -1) \
  P(TASFDeinterlaceMode, ASFDeinterlaceMode, adm_NotInterlaced, true) \
  P(int32_t, ASFNetworkPort, 0, Value >= 0) \
  P(int32_t, ASFNetworkMaxUsers, 5, Value >= 0) \
  /* Player */ \
  P(String, PlayerFileName, {}, true) \
  P(TDVSize, PlayerDVSize, dvFull, Value >= 0 && Value <= 3) \
  P(int32_t, PlayerFastSeekSpeedRatio, 4, Value >= 1) \
  P(bool, PlayerRefreshPausedDisplay, true, true) \
  /* Re-encoding */ \
  P(String, Reencoding_SourceVideoClip, {}, true) \
  P(String, Reencoding_NewVideoClip, {}, true) \
  P(int64_t, Reencoding_StartTime, -1, true) \
  P(int64_t, Reencoding_StopTime, -1, true) \
  P(bool, Reencoding_IncludeVideoStream, true, true) \
  P(bool, Reencoding_IncludeAudioStream, true, true) \
  P(TRecordingMethod, Reencoding_Method, rm_AVI, true) \
  P(bool, Reencoding_UseFrameGrabber, true, true) \
  P(bool, Reencoding_UseVideoCompressor, false, true) \
  P(bool, Reencoding_UseAudioCompressor, false, true) \
  P(bool, Reencoding_WMVOutput, true, true) \
  /* Notification */ \
  P(bool, EventNotificationSynchrone, false, true)

#define VC_EFFECT_PROPERTIES(P) \
  /* Devices, sources and device settings */ \
  P(int32_t, VideoDevice, 0) \
  P(int32_t, AudioDevice, 0) \
  P(forms::TComponent*, PropertyPageSaver, nullptr) \
  P(bool, TVUseFrequencyOverrides, true) \
  P(bool, DVReduceFrameRate, false) \
  /* Preview, display and cursors */ \
  P(TVideoRenderer, VideoRenderer, vr_AutoSelect) \
  P(int32_t, PreviewZoomSize, 100) \
  P(forms::TColor, BackgroundColor, 0) \
  P(bool, ColorKeyEnabled, false) \
  P(bool, LogoDisplayed, false) \
  /* Frame grabber, snapshots and samples */ \
  P(TFrameGrabber, FrameGrabber, fg_PreviewStream) \
  P(TFrameGrabberRGBFormat, FrameGrabberRGBFormat, fgf_Default) \
  P(bool, FrameCaptureWithoutOverlay, false) \
  /* Overlays */ \
  P(String, TextOverlay_String, kSampleTextOverlay) \
  P(forms::TControl*, ShapeOverlay, nullptr) \
  /* Video processing */ \
  P(int32_t, VideoProcessing_Brightness, 0) \
  P(int32_t, VideoProcessing_Contrast, 0) \
  P(int32_t, VideoProcessing_Saturation, 0) \
  P(int32_t, VideoProcessing_Hue, 0) \
  P(bool, VideoProcessing_GrayScale, false) \
  P(bool, VideoProcessing_InvertColors, false) \
  P(bool, VideoProcessing_FlipHorizontal, false) \
  P(bool, VideoProcessing_FlipVertical, false) \
  P(TVideoRotation, VideoProcessing_Rotation, rt_0_deg) \
  /* Motion detector */ \
  P(bool, MotionDetector_Enabled, false) \
  P(bool, MotionDetector_CompareRed, true) \
  P(bool, MotionDetector_CompareGreen, true) \
  P(bool, MotionDetector_CompareBlue, true) \
  P(bool, MotionDetector_GreyScale, false) \
  P(bool, MotionDetector_ReduceVideoNoise, false) \
  P(int32_t, MotionDetector_ReduceCPULoad, 1) \
  P(double, MotionDetector_MaxDetectionsPerSecond, 0) \
  /* Recording, files and audio */ \
  P(TRecordingMethod, RecordingMethod, rm_AVI) \
  P(String, RecordingFileName, {}) \
  P(String, AutoFilePrefix, "vg") \
  P(String, StoragePath, {}) \
  P(TAudioFormat, AudioFormat, af_default) \
  P(bool, AudioDeviceRendering, false) \
  P(bool, MuteAudioRendering, false) \
  P(bool, SpeakerControl, false) \
  /* ASF, Windows Media and network streaming */ \
  P(String, ASFMediaServerPublishingPoint, kSamplePublishingPoint) \
  P(TNetworkStreaming, NetworkStreaming, ns_Disabled) \
  /* Player */ \
  P(bool, PlayerAudioRendering, true) \
  P(String, PlayerForcedCodec, {}) \
  P(double, PlayerSpeedRatio, 1.0) \
  P(forms::TTrackBar*, PlayerTrackBar, nullptr) \
  /* Notification */ \
  P(TNotificationMethod, NotificationMethod, nm_Timer) \
  P(rtl::TThreadPriority, NotificationPriority, rtl::tpNormal) \
  P(int32_t, NotificationSleepTime, -1)

// The options of one video window (TVideoWindowOptions), each published
// twice: Display_<name> for the main window, DualDisplay_<name> for the
// dual one. Every change goes to the displays (VcProperties.cpp).
//   O(type, name)
#define VC_WINDOW_OPTIONS(O) \
  O(bool, Active) \
  O(bool, AutoSize) \
  O(bool, Embedded) \
  O(bool, FullScreen) \
  O(bool, KeepAspectRatio) \
  O(bool, StayOnTop) \
  O(bool, MouseMovesWindow) \
  O(bool, VideoPortEnabled) \
  O(int32_t, Monitor) \
  O(int32_t, Width) \
  O(int32_t, Height) \
  O(int32_t, Left) \
  O(int32_t, Top)
// clang-format on
