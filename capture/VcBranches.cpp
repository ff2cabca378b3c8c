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
  if (commonGrabber) {
    if (UsesDVSource()) {
      std::shared_ptr<mg::BaseFilter> decoder;
      if (!InsertFilterInline(mg::CLSID_DVVideoCodec, UniqueFilterName("DV Codec"), capture, &mg::MEDIATYPE_Video,
                              decoder))
        return false;
      e_.ApplyDVDecoderSettings(decoder, true);
    }
    if (!e_.Grabbing().InsertRGBGrabber(capture, e_.EffectivePixelFormat())) return false;
  }
  std::shared_ptr<mg::Pin> preview;
  if (!InsertFilter2(mg::CLSID_SmartTee, UniqueFilterName("Smart Tee"), preview, capture, capture)) return false;

  mg::AM_MEDIA_TYPE muxType;
  bool haveMuxType = false;
  // Past the common grabber both streams are decoded pictures already: a
  // second decoder there found no DV to take and failed the whole build.
  if (UsesDVSource() && !commonGrabber) {
    String subtype;
    // The ASF writer takes pictures, never the DV stream.
    const bool toAsf = e_.Latched().RecordingMethod != rm_AVI;
    if (toAsf || (e_.GetSelectedSubtypeText(subtype) && !IsDVSubtypeName(subtype))) {
      // The file gets the decoded picture in the chosen subtype.
      std::shared_ptr<mg::BaseFilter> decoder;
      if (!InsertFilterInline(mg::CLSID_DVVideoCodec, UniqueFilterName("DV Codec rec"), capture, &mg::MEDIATYPE_Video,
                              decoder))
        return false;
      e_.ApplyDVDecoderSettings(decoder);
      haveMuxType = e_.Formats().FindPinMediaType(capture, &mg::FORMAT_VideoInfo, muxType);
    }
    if (preview) {
      std::shared_ptr<mg::BaseFilter> decoder;
      if (!InsertFilterInline(mg::CLSID_DVVideoCodec, UniqueFilterName("DV Codec pre"), preview, &mg::MEDIATYPE_Video,
                              decoder))
        return false;
      e_.ApplyDVDecoderSettings(decoder, PreviewStreamGrabbed());
    }
  }
  if (!mg::QueryInterface<mg::IAMStreamControl>(capture)) {
    std::shared_ptr<mg::Pin> unused;
    if (!InsertFilter2(mg::CLSID_SmartTee, UniqueFilterName("Smart Tee 2"), unused, capture, capture)) return false;
    videoControlPin_ = capture;
  }
  const bool previewGrabber = PreviewStreamGrabbed();
  if (preview && previewGrabber && !e_.Grabbing().InsertRGBGrabber(preview, e_.EffectivePixelFormat())) return false;
  if (preview) InsertThirdPartyFilters(tpf_VideoPreview, preview);
  InsertThirdPartyFilters(tpf_VideoCapture, capture);
  if (preview && e_.Latched().VideoRenderer != vr_None && !InsertVideoDisplay(preview)) return false;
  if (preview && e_.Latched().VideoRenderer == vr_None) TerminateWithNullRenderer(preview, true);

  if (e_.Latched().RecordingMethod == rm_AVI && e_.Recorder().AsfWriter()) {
    // Streamed while recorded: a tee gives the writer the same pictures
    // the file gets, before any compressor.
    std::shared_ptr<mg::BaseFilter> tee;
    if (!InsertFilterInline(mg::CLSID_InfTee, UniqueFilterName("Str Inf Tee"), capture, &mg::MEDIATYPE_Video, tee) ||
        !ConnectToInput(true, capture, mg::MEDIATYPE_Video, e_.Recorder().AsfWriter()))
      return false;
    capture = FirstFreePin(tee, mg::PINDIR_OUTPUT);
    if (!capture) return false;
  }
  if (VideoCompressorNeeded()) {
    TraceLine(CF_DEFAULT, "inserting video compressor");
    // A recording that can pause (on motion) is compressed as well: its
    // lock-and-shift grabber below holds the compressed stream, and a
    // clear grabber in front makes the compressor start afresh on resume.
    if (e_.Latched().RecordingCanPause && !e_.Grabbing().InsertClearGrabber(capture, true)) return false;
    int32_t index = e_.Settings().Sel.VideoCompressor;
    if (!e_.Recorder().BindVideoCompressor(VideoCompressors(), index)) return false;
    std::shared_ptr<mg::Pin> input = FirstFreePin(e_.Recorder().VideoCompressorFilter(), mg::PINDIR_INPUT);
    if (!input || !ConnectPins(capture, input)) {
      const TDevices* list = VideoCompressors();
      e_.ReportIf(true, SEV_ERROR, "video compressor " + (list ? list->GetName(index) : String()) + " not suitable",
                  e_video_compressor_not_suitable);
      return false;
    }
    capture = FirstFreePin(e_.Recorder().VideoCompressorFilter(), mg::PINDIR_OUTPUT);
    haveMuxType = false;
    if (e_.Settings().SampleCapture_Video == sc_AfterCompression && !e_.Grabbing().InsertSampleGrabber(capture, true))
      return false;
  }
  // A recording that can pause holds its stream at a lock-and-shift
  // grabber right before the file.
  if (e_.Latched().RecordingCanPause && !e_.Grabbing().InsertLockShiftGrabber(capture, true)) return false;
  bool connected = false;
  std::shared_ptr<mg::Pin> control;
  if (e_.Latched().RecordingMethod == rm_AVI)
    connected = ConnectToMux(false, capture, haveMuxType ? &muxType : nullptr, control, mg::MEDIATYPE_Video,
                             e_.Recorder().AviMux());
  else
    // Streaming without a file goes to the writer too: its file is a
    // scratch one, so only its network sink carries the recording.
    connected = ConnectToMux(true, capture, nullptr, control, mg::MEDIATYPE_Video, e_.Recorder().AsfWriter());
  if (!connected) return false;
  if (!videoControlPin_) videoControlPin_ = control;

  bool audioToMux = false;
  bool ok = true;
  if (audioPin_) {
    if (e_.Settings().SampleCapture_Audio == sc_Native && !e_.Grabbing().InsertSampleGrabber(audioPin_, false))
      return false;
    InsertThirdPartyFilters(tpf_AudioSource, audioPin_);
    std::shared_ptr<mg::BaseFilter> audioTee;
    if (e_.Latched().AudioRecording && e_.Latched().AudioDeviceRendering) {
      std::shared_ptr<mg::Pin> input;
      if (!AddFilterGetInput(e_, mg::CLSID_InfTee, UniqueFilterName("Audio Tee"), audioTee, input) ||
          !ConnectPins(audioPin_, input))
        return false;
      audioPin_ = FirstFreePin(audioTee, mg::PINDIR_OUTPUT);
    }
    if (e_.Latched().AudioRecording) {
      InsertThirdPartyFilters(tpf_AudioRecording, audioPin_);
      if (e_.Latched().RecordingMethod == rm_AVI && e_.Recorder().AsfWriter()) {
        std::shared_ptr<mg::BaseFilter> tee;
        if (!InsertFilterInline(mg::CLSID_InfTee, UniqueFilterName("Str Aud Inf Tee"), audioPin_, &mg::MEDIATYPE_Audio,
                                tee) ||
            !ConnectToInput(true, audioPin_, mg::MEDIATYPE_Audio, e_.Recorder().AsfWriter()))
          return false;
        audioPin_ = FirstFreePin(tee, mg::PINDIR_OUTPUT);
        if (!audioPin_) return false;
      }
      if (AudioCompressorNeeded()) {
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
        if (e_.Settings().SampleCapture_Audio == sc_AfterCompression &&
            !e_.Grabbing().InsertSampleGrabber(audioPin_, false))
          return false;
      }
      if (!UsesDVSource()) e_.Recorder().SetMasterStreamKind(1);
      // The pause holds the stream as it goes to the file, after the
      // compressor: held in front of it, the compressor saw a gap.
      if (e_.Latched().RecordingCanPause && !e_.Grabbing().InsertLockShiftGrabber(audioPin_, false)) return false;
      if (e_.Latched().RecordingMethod == rm_AVI)
        ok = ConnectToMux(false, audioPin_, nullptr, audioControlPin_, mg::MEDIATYPE_Audio, e_.Recorder().AviMux());
      else
        ok = ConnectToMux(true, audioPin_, nullptr, audioControlPin_, mg::MEDIATYPE_Audio, e_.Recorder().AsfWriter());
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
