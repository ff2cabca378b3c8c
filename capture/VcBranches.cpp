// The recording branches: the common capture-and-preview branch that
// splits the source into the file's stream and the display's, the native
// DV branch, and the audio that goes to the file beside the video.
#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"

namespace capture {

bool TVcGraphBuilder::InsertCommonGrabber(std::shared_ptr<mg::Pin>& Capture) {
  if (UsesDVSource()) {
    std::shared_ptr<mg::BaseFilter> decoder;
    if (!InsertFilterInline(mg::CLSID_DVVideoCodec, UniqueFilterName("DV Codec"), Capture, &mg::MEDIATYPE_Video,
                            decoder))
      return false;
    e_.ApplyDVDecoderSettings(decoder, true);
  }
  return e_.Grabbing().InsertRGBGrabber(Capture, e_.EffectivePixelFormat());
}

bool TVcGraphBuilder::DecodeDVBranches(std::shared_ptr<mg::Pin>& Capture, std::shared_ptr<mg::Pin>& Preview,
                                       mg::AM_MEDIA_TYPE& MuxType, bool& HaveMuxType) {
  String subtype;
  // The ASF writer takes pictures, never the DV stream.
  const bool toAsf = e_.Latched().RecordingMethod != rm_AVI;
  if (toAsf || (e_.GetSelectedSubtypeText(subtype) && !IsDVSubtypeName(subtype))) {
    // The file gets the decoded picture in the chosen subtype.
    std::shared_ptr<mg::BaseFilter> decoder;
    if (!InsertFilterInline(mg::CLSID_DVVideoCodec, UniqueFilterName("DV Codec rec"), Capture, &mg::MEDIATYPE_Video,
                            decoder))
      return false;
    e_.ApplyDVDecoderSettings(decoder);
    HaveMuxType = e_.Formats().FindPinMediaType(Capture, &mg::FORMAT_VideoInfo, MuxType);
  }
  if (Preview) {
    std::shared_ptr<mg::BaseFilter> decoder;
    if (!InsertFilterInline(mg::CLSID_DVVideoCodec, UniqueFilterName("DV Codec pre"), Preview, &mg::MEDIATYPE_Video,
                            decoder))
      return false;
    e_.ApplyDVDecoderSettings(decoder, PreviewStreamGrabbed());
  }
  return true;
}

bool TVcGraphBuilder::EnsureVideoStreamControl(std::shared_ptr<mg::Pin>& Capture) {
  if (mg::QueryInterface<mg::IAMStreamControl>(Capture)) return true;
  std::shared_ptr<mg::Pin> unused;
  if (!InsertFilter2(mg::CLSID_SmartTee, UniqueFilterName("Smart Tee 2"), unused, Capture, Capture)) return false;
  videoControlPin_ = Capture;
  return true;
}

bool TVcGraphBuilder::FinishPreviewBranch(std::shared_ptr<mg::Pin>& Preview, std::shared_ptr<mg::Pin>& Capture) {
  const bool previewGrabber = PreviewStreamGrabbed();
  if (Preview && previewGrabber && !e_.Grabbing().InsertRGBGrabber(Preview, e_.EffectivePixelFormat())) return false;
  if (Preview) InsertThirdPartyFilters(tpf_VideoPreview, Preview);
  InsertThirdPartyFilters(tpf_VideoCapture, Capture);
  if (Preview && e_.Latched().VideoRenderer != vr_None && !InsertVideoDisplay(Preview)) return false;
  if (Preview && e_.Latched().VideoRenderer == vr_None) TerminateWithNullRenderer(Preview, true);
  return true;
}

bool TVcGraphBuilder::TeeToStreamWriter(std::shared_ptr<mg::Pin>& Pin, const mg::GUID& MajorType, const char* Label) {
  std::shared_ptr<mg::BaseFilter> tee;
  if (!InsertFilterInline(mg::CLSID_InfTee, UniqueFilterName(Label), Pin, &MajorType, tee) ||
      !ConnectToInput(true, Pin, MajorType, e_.Recorder().AsfWriter()))
    return false;
  Pin = FirstFreePin(tee, mg::PINDIR_OUTPUT);
  return Pin != nullptr;
}

bool TVcGraphBuilder::InsertVideoCompressorBranch(std::shared_ptr<mg::Pin>& Capture) {
  TraceLine(CF_DEFAULT, "inserting video compressor");
  // A recording that can pause (on motion) is compressed as well: its
  // lock-and-shift grabber below holds the compressed stream, and a
  // clear grabber in front makes the compressor start afresh on resume.
  if (e_.Latched().RecordingCanPause && !e_.Grabbing().InsertClearGrabber(Capture, true)) return false;
  int32_t index = e_.Settings().Sel.VideoCompressor;
  TDevices* list = VideoCompressors();
  if (!e_.Recorder().BindVideoCompressor(list, index)) return false;
  std::shared_ptr<mg::Pin> input = FirstFreePin(e_.Recorder().VideoCompressorFilter(), mg::PINDIR_INPUT);
  if (!input || !ConnectPins(Capture, input)) {
    e_.ReportIf(true, SEV_ERROR, "video compressor " + (list ? list->GetName(index) : String()) + " not suitable",
                e_video_compressor_not_suitable);
    return false;
  }
  // Each bind opens the compressor afresh, at its own defaults: what the
  // user set in its dialog (a quality, a codec's whole state) is stored
  // under its key and handed back now, connected, before the first frame.
  // A state it cannot take leaves it at its defaults; the recording goes on.
  if (list) ReadFilterStateFromRegistry(e_.Recorder().VideoCompressorFilter(), list->GetRegistryKey(index));
  Capture = FirstFreePin(e_.Recorder().VideoCompressorFilter(), mg::PINDIR_OUTPUT);
  return e_.Settings().SampleCapture_Video != sc_AfterCompression || e_.Grabbing().InsertSampleGrabber(Capture, true);
}

bool TVcGraphBuilder::ConnectVideoToFile(std::shared_ptr<mg::Pin>& Capture, const mg::AM_MEDIA_TYPE* MuxType) {
  // A recording that can pause holds its stream at a lock-and-shift
  // grabber right before the file.
  if (e_.Latched().RecordingCanPause && !e_.Grabbing().InsertLockShiftGrabber(Capture, true)) return false;
  bool connected = false;
  std::shared_ptr<mg::Pin> control;
  if (e_.Latched().RecordingMethod == rm_AVI)
    connected = ConnectToMux(false, Capture, MuxType, control, mg::MEDIATYPE_Video, e_.Recorder().AviMux());
  else
    // Streaming without a file goes to the writer too: its file is a
    // scratch one, so only its network sink carries the recording.
    connected = ConnectToMux(true, Capture, nullptr, control, mg::MEDIATYPE_Video, e_.Recorder().AsfWriter());
  if (!connected) return false;
  if (!videoControlPin_) videoControlPin_ = control;
  return true;
}

bool TVcGraphBuilder::TapAudioSource(std::shared_ptr<mg::BaseFilter>& AudioTee) {
  if (e_.Settings().SampleCapture_Audio == sc_Native && !e_.Grabbing().InsertSampleGrabber(audioPin_, false))
    return false;
  InsertThirdPartyFilters(tpf_AudioSource, audioPin_);
  if (e_.Latched().AudioRecording && e_.Latched().AudioDeviceRendering) {
    std::shared_ptr<mg::Pin> input;
    if (!AddFilterGetInput(e_, mg::CLSID_InfTee, UniqueFilterName("Audio Tee"), AudioTee, input) ||
        !ConnectPins(audioPin_, input))
      return false;
    audioPin_ = FirstFreePin(AudioTee, mg::PINDIR_OUTPUT);
  }
  return true;
}

bool TVcGraphBuilder::InsertAudioCompressorBranch() {
  TraceLine(CF_DEFAULT, "inserting audio compressor");
  if (e_.Latched().RecordingCanPause && !e_.Grabbing().InsertClearGrabber(audioPin_, false)) return false;
  int32_t index = e_.Settings().Sel.AudioCompressor;
  if (!e_.Recorder().BindAudioCompressor(AudioCompressors(), index)) return false;
  std::shared_ptr<mg::Pin> input = FirstFreePin(e_.Recorder().AudioCompressorFilter(), mg::PINDIR_INPUT);
  if (!input || !ConnectPins(audioPin_, input)) {
    const TDevices* list = AudioCompressors();
    e_.ReportIf(true, SEV_ERROR, "audio compressor " + (list ? list->GetName(index) : String()) + " not suitable",
                e_audio_compressor_not_suitable);
    return false;
  }
  audioPin_ = FirstFreePin(e_.Recorder().AudioCompressorFilter(), mg::PINDIR_OUTPUT);
  return e_.Settings().SampleCapture_Audio != sc_AfterCompression ||
         e_.Grabbing().InsertSampleGrabber(audioPin_, false);
}

bool TVcGraphBuilder::PrepareRecordedAudio() {
  InsertThirdPartyFilters(tpf_AudioRecording, audioPin_);
  if (e_.Latched().RecordingMethod == rm_AVI && e_.Recorder().AsfWriter() &&
      !TeeToStreamWriter(audioPin_, mg::MEDIATYPE_Audio, "Str Aud Inf Tee"))
    return false;
  if (AudioCompressorNeeded() && !InsertAudioCompressorBranch()) return false;
  if (!UsesDVSource()) e_.Recorder().SetMasterStreamKind(1);
  // The pause holds the stream as it goes to the file, after the
  // compressor: held in front of it, the compressor saw a gap.
  return !e_.Latched().RecordingCanPause || e_.Grabbing().InsertLockShiftGrabber(audioPin_, false);
}

bool TVcGraphBuilder::ConnectAudioToFile() {
  if (e_.Latched().RecordingMethod == rm_AVI)
    return ConnectToMux(false, audioPin_, nullptr, audioControlPin_, mg::MEDIATYPE_Audio, e_.Recorder().AviMux());
  return ConnectToMux(true, audioPin_, nullptr, audioControlPin_, mg::MEDIATYPE_Audio, e_.Recorder().AsfWriter());
}

bool TVcGraphBuilder::BuildCaptureAndPreview() {
  TraceLine(CF_DEFAULT, "BEGIN build capture and preview");
  e_.SetRecordingStarted(false);
  if (!mainVideoPin_) {
    e_.ReportIf(true, SEV_TRACE_ONLY, "Capture pin not assigned", e_pin_not_found);
    return false;
  }
  std::shared_ptr<mg::Pin> capture = mainVideoPin_;
  InsertThirdPartyFilters(tpf_VideoSource, capture);
  if (!InsertTransforms(capture)) return false;
  const bool commonGrabber =
      (e_.Latched().FrameGrabber == fg_BothStreams || e_.Latched().FrameGrabber == fg_CaptureStream) &&
      !e_.Latched().RecordingInNativeFormat;
  if (commonGrabber && !InsertCommonGrabber(capture)) return false;
  std::shared_ptr<mg::Pin> preview;
  if (!InsertFilter2(mg::CLSID_SmartTee, UniqueFilterName("Smart Tee"), preview, capture, capture)) return false;

  mg::AM_MEDIA_TYPE muxType;
  bool haveMuxType = false;
  // Past the common grabber both streams are decoded pictures already: a
  // second decoder there found no DV to take and failed the whole build.
  if (UsesDVSource() && !commonGrabber && !DecodeDVBranches(capture, preview, muxType, haveMuxType)) return false;
  if (!EnsureVideoStreamControl(capture) || !FinishPreviewBranch(preview, capture)) return false;

  // Streamed while recorded: a tee gives the writer the same pictures the
  // file gets, before any compressor.
  if (e_.Latched().RecordingMethod == rm_AVI && e_.Recorder().AsfWriter() &&
      !TeeToStreamWriter(capture, mg::MEDIATYPE_Video, "Str Inf Tee"))
    return false;
  if (VideoCompressorNeeded()) {
    haveMuxType = false;
    if (!InsertVideoCompressorBranch(capture)) return false;
  }
  if (!ConnectVideoToFile(capture, haveMuxType ? &muxType : nullptr)) return false;

  bool audioToMux = false;
  bool ok = true;
  if (audioPin_) {
    std::shared_ptr<mg::BaseFilter> audioTee;
    if (!TapAudioSource(audioTee)) return false;
    if (e_.Latched().AudioRecording) {
      if (!PrepareRecordedAudio()) return false;
      ok = ConnectAudioToFile();
      audioToMux = ok;
    }
    if (ok && audioTee && e_.Latched().AudioDeviceRendering) audioPin_ = FirstFreePin(audioTee, mg::PINDIR_OUTPUT);
  }
  if (!audioToMux) e_.Recorder().SetMasterStreamKind(2);
  if (ok) TraceLine(CF_DEFAULT, "END build capture and preview");
  return ok;
}

bool TVcGraphBuilder::BuildDVCapture() {
  TraceLine(CF_DEFAULT, "BEGIN build capture DV mode 1");
  // The camcorder's frames stand each on its own: the lock-and-shift
  // grabber alone pauses them.
  if (e_.Latched().RecordingCanPause && secondVideoPin_ && !e_.Grabbing().InsertLockShiftGrabber(secondVideoPin_, true))
    return false;
  bool connected = false;
  if (secondVideoPin_) {
    const mg::AM_MEDIA_TYPE* type = nullptr;
    if (e_.Latched().RecordingMethod == rm_AVI)
      connected = ConnectToMux(false, secondVideoPin_, type, videoControlPin_, mg::MEDIATYPE_Interleaved,
                               e_.Recorder().AviMux());
    else if (e_.Recorder().AsfWriter())
      connected = ConnectToMux(true, secondVideoPin_, type, videoControlPin_, mg::MEDIATYPE_Interleaved,
                               e_.Recorder().AsfWriter());
  }
  if (!connected) {
    TraceLine(CF_RED, "ERROR: video connection to file mux failed");
    return false;
  }
  e_.Recorder().SetMasterStreamKind(2);
  TraceLine(CF_DEFAULT, "END build capture DV mode 1");
  return true;
}

bool TVcGraphBuilder::BuildRawRecording() {
  TraceLine(CF_DEFAULT, "BEGIN build raw recording");
  if (e_.Recorder().OutputFile().empty()) return false;
  if (!secondVideoPin_ && mainVideoPin_ && NativeRecordingWithPreview() &&
      !InsertFilter2(mg::CLSID_SmartTee, UniqueFilterName("RecTee"), mainVideoPin_, secondVideoPin_, mainVideoPin_))
    return false;
  if (e_.Latched().RecordingCanPause && !e_.Grabbing().InsertLockShiftGrabber(secondVideoPin_, true)) return false;
  // The card's stream goes to the file as it comes: the writer takes any
  // stream and changes no byte of it.
  std::shared_ptr<mg::BaseFilter> writer;
  if (!e_.CreateLocalFilterOrReport(UniqueFilterName("RwCapFilter"), writer, "CreateLocalCFrwInstance") ||
      !AddFilterToGraph(writer, UniqueFilterName("FGrabberHandlers[gh_RwCap].Grabber")))
    return false;
  const auto sink = mg::QueryInterface<mg::IFileSinkFilter>(writer);
  if (!sink || sink->SetFileName(e_.Recorder().OutputFile(), nullptr) < 0) return false;
  if (!ConnectPins(secondVideoPin_, FirstFreePin(writer, mg::PINDIR_INPUT))) return false;
  TraceLine(CF_DEFAULT, "END build raw recording");
  return true;
}

void TVcGraphBuilder::ApplyVideoCompressionSettings() {
  if ((e_.State() != es_Recording && e_.State() != es_Reencoding) || !e_.Graph().FilterGraph) return;
  // Anywhere in the graph: the first filter that offers it.
  std::shared_ptr<mg::IAMVideoCompression> compression;
  for (const auto& f : e_.Graph().FilterGraph->Filters())
    if ((compression = mg::QueryInterface<mg::IAMVideoCompression>(f))) break;
  if (!compression) return;
  mg::LONG keyFrameRate = 15, pFrames = 0, caps = 0;
  double quality = 1.0;
  compression->GetInfo(nullptr, nullptr, &keyFrameRate, &pFrames, &quality, &caps);
  const bool canQuality = caps & 1, canKeyFrame = caps & 4, canBFrame = caps & 8, canWindow = caps & 16;
  if (e_.CanRaiseEvent(e_.Owner()->OnVideoCompressionSettings))
    e_.Owner()->OnVideoCompressionSettings(e_.Owner(), canKeyFrame, canBFrame, canQuality, canWindow, keyFrameRate,
                                           pFrames, quality);
  if (canKeyFrame && e_.Settings().VideoCompression_KeyFrameRate != -1)
    compression->put_KeyFrameRate(e_.Settings().VideoCompression_KeyFrameRate);
  if (canBFrame && e_.Settings().VideoCompression_PFramesPerKeyFrame != -1)
    compression->put_PFramesPerKeyFrame(e_.Settings().VideoCompression_PFramesPerKeyFrame);
  if (canQuality && e_.Settings().VideoCompression_Quality != -1)
    compression->put_Quality(e_.Settings().VideoCompression_Quality);
  if (canWindow && e_.Settings().VideoCompression_WindowSize != -1)
    compression->put_WindowSize(static_cast<uint64_t>(e_.Settings().VideoCompression_WindowSize));
}

}  // namespace capture
