/*
 * Moves capture settings between a TCaptureSettings record and a live TVidCap, in both directions.
 * Loading seeds the record with the component's present values, lets the file loader work on it,
 * pushes it into the component setter by setter, then reads the component back to name what it did
 * not take. Saving mutes audio rendering, reads the component, lays the lent user values on top
 * and hands the record to the file writer. The component may be null in either direction; the
 * record then starts from its defaults.
 */
#include <exception>

#include "capture/VidCap.h"
#include "platform/rtl/Files.h"
#include "state/SettingsStore.h"

// The link between the settings file and the capture component's
// properties: what the loader gives the component and what the saver reads
// back from it.

namespace state {

using namespace capture;

namespace {

// One setter at a time: a setter that raises costs its own value only.
template <typename F>
void Guarded(F&& set) {
  // Only exceptions derived from std::exception stop here; anything else thrown still leaves the
  // caller. Nothing is logged or returned, so a caller that wants to know whether a value was
  // taken has to read it back, as LoadSettings does.
  try {
    set();
  } catch (const std::exception&) {
  }
}

}  // namespace

// Each property has a Guarded call of its own; merging two setters into one call would let a raise
// in the first skip the second. A property added here belongs in ReadCaptureSettings too, or it is
// neither saved nor checked after loading.
void ApplyCaptureSettings(TVidCap& vc, const TCaptureSettings& cs, const TGlobalVarsFields& g) {
  Guarded([&] { vc.SetFrameRate(cs.FrameRate); });
  Guarded([&] { vc.SetAudioInputLevel(cs.AudioInputLevel); });
  Guarded([&] { vc.SetAudioInputBalance(cs.AudioInputBalance); });
  Guarded([&] { vc.SetTVInputType(cs.TVInputType); });
  Guarded([&] { vc.SetTVCountryCode(cs.TVCountryCode); });
  Guarded([&] { vc.SetTVChannel(cs.TVChannel); });
  Guarded([&] {
    // The channel is asked of the component, not taken from cs: if SetTVChannel raised, the
    // frequency goes to the channel the component really has. Channel 0 counts, a negative one
    // gets no override. The frequency is the one value here that comes from g.
    const int32_t channel = vc.GetTVChannel();
    if (channel >= 0) vc.SetTVFrequencyOverride(channel, g.TVFrequency);
  });
  Guarded([&] { vc.SetTVUseFrequencyOverrides(cs.TVUseFrequencyOverrides); });

  // The cast checks no range, so an unknown number reaches the setter as it is. This holds for the
  // other enumerations below as well.
  Guarded([&] { vc.SetRecordingMethod(static_cast<TRecordingMethod>(cs.RecordingMethod)); });
  // An index past the end of the device's compressor list means the first.
  Guarded([&] { vc.SetVideoCompressor(cs.VideoCompressor < vc.GetVideoCompressorCount() ? cs.VideoCompressor : 0); });
  // With three compressors index 2 is kept and 3 becomes 0. With none, 0 is passed all the same.
  // The count is asked inside the guard, so a raise there costs this value only.
  Guarded([&] { vc.SetAudioCompressor(cs.AudioCompressor < vc.GetAudioCompressorCount() ? cs.AudioCompressor : 0); });
  Guarded([&] { vc.SetCompressionMode(static_cast<TCompressionMode>(cs.CompressionMode)); });
  Guarded([&] { vc.SetCompressionType(static_cast<TCompressionType>(cs.CompressionType)); });

  Guarded([&] { vc.SetAutoFilePrefix(cs.AutoFilePrefix); });
  // A fixed mode, not a setting: ReadCaptureSettings does not read it back, and each apply sets it
  // again.
  Guarded([&] { vc.SetAutoFileName(fn_DateTime); });
  Guarded([&] { vc.SetBurstCount(cs.BurstCount); });
  Guarded([&] { vc.SetBurstInterval(cs.BurstInterval); });
  Guarded([&] { vc.SetFrameGrabberRGBFormat(static_cast<TFrameGrabberRGBFormat>(cs.FrameGrabberRGBFormat)); });
  Guarded([&] { vc.SetFrameCaptureZoomSize(cs.FrameCaptureZoomSize); });

  Guarded([&] { vc.SetTextOverlay_String(cs.TextOverlay_String); });
  Guarded([&] { vc.SetTextOverlay_Left(cs.TextOverlay_Left); });
  Guarded([&] { vc.SetTextOverlay_Top(cs.TextOverlay_Top); });
  Guarded([&] { vc.SetTextOverlay_Right(cs.TextOverlay_Right); });
  Guarded([&] { vc.SetTextOverlay_Transparent(cs.TextOverlay_Transparent); });
  Guarded([&] { vc.SetTextOverlay_Align(static_cast<TTextOverlayAlign>(cs.TextOverlay_Align)); });
  // Switched on last in its group, when text, position and alignment have already been handed
  // over.
  Guarded([&] { vc.SetTextOverlay_Enabled(cs.TextOverlay_Enabled); });

  Guarded([&] { vc.SetVideoProcessing_Rotation(static_cast<TVideoRotation>(cs.VideoProcessing_Rotation)); });
  Guarded(
      [&] { vc.SetVideoProcessing_Deinterlacing(static_cast<TVideoDeinterlacing>(cs.VideoProcessing_Deinterlacing)); });
  Guarded([&] { vc.SetVideoProcessing_FlipVertical(cs.VideoProcessing_FlipVertical); });
  Guarded([&] { vc.SetVideoProcessing_FlipHorizontal(cs.VideoProcessing_FlipHorizontal); });
  Guarded([&] { vc.SetVideoProcessing_GrayScale(cs.VideoProcessing_GrayScale); });
  Guarded([&] { vc.SetVideoProcessing_InvertColors(cs.VideoProcessing_InvertColors); });
  Guarded([&] { vc.SetVideoProcessing_Brightness(cs.VideoProcessing_Brightness); });
  Guarded([&] { vc.SetVideoProcessing_Contrast(cs.VideoProcessing_Contrast); });
  Guarded([&] { vc.SetVideoProcessing_Saturation(cs.VideoProcessing_Saturation); });
  Guarded([&] { vc.SetVideoProcessing_Hue(cs.VideoProcessing_Hue); });

  Guarded([&] { vc.SetASFVideoWidth(cs.ASFVideoWidth); });
  Guarded([&] { vc.SetASFVideoHeight(cs.ASFVideoHeight); });
  Guarded([&] { vc.SetASFVideoBitRate(cs.ASFVideoBitRate); });
  Guarded([&] { vc.SetASFVideoQuality(cs.ASFVideoQuality); });
  Guarded([&] { vc.SetASFVideoMaxKeyFrameSpacing(cs.ASFVideoMaxKeyFrameSpacing); });
  Guarded([&] { vc.SetASFAudioChannels(cs.ASFAudioChannels); });
  Guarded([&] { vc.SetASFProfile(cs.ASFProfile); });
  Guarded([&] { vc.SetASFFixedFrameRate(cs.ASFFixedFrameRate); });
  Guarded([&] { vc.SetASFDeinterlaceMode(static_cast<TASFDeinterlaceMode>(cs.ASFDeinterlaceMode)); });

  Guarded([&] { vc.SetAudioRecording(cs.AudioRecording); });
  Guarded([&] { vc.SetAudioDeviceRendering(cs.AudioDeviceRendering); });
  Guarded([&] { vc.SetMuteAudioRendering(cs.MuteAudioRendering); });
  Guarded([&] { vc.SetRecordingInNativeFormat(cs.RecordingInNativeFormat); });
}

// The getters run unguarded, unlike the setters above: one that raises ends the read, and the
// exception reaches the caller of LoadSettings or SaveSettings.
TCaptureSettings ReadCaptureSettings(TVidCap& vc) {
  TCaptureSettings cs;
  cs.FrameRate = vc.GetFrameRate();
  cs.AudioInputLevel = vc.GetAudioInputLevel();
  cs.AudioInputBalance = vc.GetAudioInputBalance();
  cs.TVInputType = vc.GetTVInputType();
  cs.TVCountryCode = vc.GetTVCountryCode();
  cs.TVChannel = vc.GetTVChannel();
  cs.TVUseFrequencyOverrides = vc.TVUseFrequencyOverrides();
  cs.RecordingMethod = vc.RecordingMethod();
  cs.VideoCompressor = vc.GetVideoCompressor();
  cs.AudioCompressor = vc.GetAudioCompressor();
  cs.CompressionMode = vc.CompressionMode();
  cs.CompressionType = vc.CompressionType();
  cs.AutoFilePrefix = vc.AutoFilePrefix();
  cs.BurstCount = vc.BurstCount();
  cs.BurstInterval = vc.BurstInterval();
  cs.FrameGrabberRGBFormat = vc.FrameGrabberRGBFormat();
  cs.FrameCaptureZoomSize = vc.FrameCaptureZoomSize();
  cs.TextOverlay_Enabled = vc.TextOverlay_Enabled();
  cs.TextOverlay_String = vc.TextOverlay_String();
  cs.TextOverlay_Left = vc.TextOverlay_Left();
  cs.TextOverlay_Top = vc.TextOverlay_Top();
  cs.TextOverlay_Right = vc.TextOverlay_Right();
  cs.TextOverlay_Transparent = vc.TextOverlay_Transparent();
  cs.TextOverlay_Align = vc.TextOverlay_Align();
  cs.VideoProcessing_Rotation = vc.VideoProcessing_Rotation();
  cs.VideoProcessing_Deinterlacing = vc.VideoProcessing_Deinterlacing();
  cs.VideoProcessing_FlipVertical = vc.VideoProcessing_FlipVertical();
  cs.VideoProcessing_FlipHorizontal = vc.VideoProcessing_FlipHorizontal();
  cs.VideoProcessing_GrayScale = vc.VideoProcessing_GrayScale();
  cs.VideoProcessing_InvertColors = vc.VideoProcessing_InvertColors();
  cs.VideoProcessing_Brightness = vc.VideoProcessing_Brightness();
  cs.VideoProcessing_Contrast = vc.VideoProcessing_Contrast();
  cs.VideoProcessing_Saturation = vc.VideoProcessing_Saturation();
  cs.VideoProcessing_Hue = vc.VideoProcessing_Hue();
  cs.ASFVideoWidth = vc.ASFVideoWidth();
  cs.ASFVideoHeight = vc.ASFVideoHeight();
  cs.ASFVideoBitRate = vc.ASFVideoBitRate();
  cs.ASFVideoQuality = vc.ASFVideoQuality();
  cs.ASFVideoMaxKeyFrameSpacing = vc.ASFVideoMaxKeyFrameSpacing();
  cs.ASFAudioChannels = vc.ASFAudioChannels();
  cs.ASFProfile = vc.ASFProfile();
  cs.ASFFixedFrameRate = vc.ASFFixedFrameRate();
  cs.ASFDeinterlaceMode = vc.ASFDeinterlaceMode();
  cs.AudioRecording = vc.AudioRecording();
  cs.AudioDeviceRendering = vc.AudioDeviceRendering();
  cs.MuteAudioRendering = vc.MuteAudioRendering();
  cs.RecordingInNativeFormat = vc.RecordingInNativeFormat();
  return cs;
}

bool LoadSettings(TGlobalVars& g, TVidCap* vidCap, std::vector<String>* reset, String* refused) {
  TCaptureSettings cs = vidCap ? ReadCaptureSettings(*vidCap) : TCaptureSettings{};
  // Asked before the inner loader runs, so the answer describes the file as it was found, whatever
  // that call does.
  const bool fileExisted = rtl::FileExists(SettingsFileName());
  const bool result = LoadSettings(static_cast<TGlobalVarsFields&>(g), cs, reset, refused);
  // Without a file the component is left as it is and no refused values are named.
  if (vidCap && fileExisted) {
    ApplyCaptureSettings(*vidCap, cs, g);
    // The sensitivity is held in g, not in the capture record, so neither ApplyCaptureSettings nor
    // the read back below covers it.
    Guarded([&] { vidCap->MotionDetector_SetGlobalSensitivity(g.Sensitivity); });
    // A value the component would not take is put back as silently as one
    // the file could not give: the user hears of both alike.
    if (reset) NameCaptureValuesNotTaken(ReadCaptureSettings(*vidCap), *reset);
  }
  // The loader's own answer: values the component refused show up in reset, not here.
  return result;
}

// Lends nothing, so the file prefix and the native format flag are written as the component
// reports them.
bool SaveSettings(const TGlobalVars& g, TVidCap* vidCap, String* reason) {
  return SaveSettings(g, vidCap, TUserCaptureValues{}, reason);
}

bool SaveSettings(const TGlobalVars& g, TVidCap* vidCap, const TUserCaptureValues& lent, String* reason) {
  // Without a component the record keeps its defaults, and these go to the writer, apart from lent
  // values.
  TCaptureSettings cs;
  if (vidCap) {
    // Audio rendering is written muted, as the capture settings dialog
    // leaves it.
    Guarded([&] { vidCap->SetMuteAudioRendering(true); });
    // Read after the mute, so that the record carries it. If that setter raised, the component's
    // own mute state is written instead.
    cs = ReadCaptureSettings(*vidCap);
  }
  // Laid on top after the read, which replaces the whole record. Presence decides, not content: a
  // lent false or an empty prefix also replaces the component's value.
  if (lent.AutoFilePrefix) cs.AutoFilePrefix = *lent.AutoFilePrefix;
  if (lent.RecordingInNativeFormat) cs.RecordingInNativeFormat = *lent.RecordingInNativeFormat;
  return SaveSettings(static_cast<const TGlobalVarsFields&>(g), cs, reason);
}

}  // namespace state
