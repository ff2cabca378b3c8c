// The build of a graph between the latch and the activation: the
// predicates every builder consults, the graph itself, the output, the
// preview branch with its display, the audio path and the finishing
// steps.
#include <cstring>
#include <vector>

#include "capture/VcDeviceManager.h"
#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"

namespace capture {

namespace {
TGraphSchedulerFactory schedulerFactory;
}  // namespace

void SetGraphSchedulerFactory(TGraphSchedulerFactory Factory) { schedulerFactory = std::move(Factory); }

std::shared_ptr<mg::Scheduler> NewGraphScheduler() { return schedulerFactory ? schedulerFactory() : nullptr; }

// ---- predicates -------------------------------------------------------------------

// The pins of the running graph tell, and so does what discovery saw of the
// device before any graph exists.
bool TVcGraphBuilder::UsesDVSource() const {
  return e_.UsesCaptureDevice() && (dvFlag_ || e_.DeviceSettings().Video[vds_IsDigitalVideoIn].BoolValue);
}
bool TVcGraphBuilder::PreviewStreamGrabbed() const {
  return e_.Latched().FrameGrabber == fg_PreviewStream ||
         (e_.Latched().FrameGrabber == fg_BothStreams && e_.Latched().RecordingInNativeFormat);
}
bool TVcGraphBuilder::UsesMPEGSource() const { return e_.UsesCaptureDevice() && mpegFlag_; }

bool TVcGraphBuilder::CompressesVideoOnTheFly() const {
  return e_.Latched().CompressionMode == cm_CompressOnTheFly &&
         (e_.Latched().CompressionType == ct_Video || e_.Latched().CompressionType == ct_AudioVideo);
}

bool TVcGraphBuilder::RecordsNativeStream() const {
  if (e_.State() != es_Recording) return false;
  // The ASF writer encodes pictures and sound and takes no DV stream: a
  // camcorder recorded to ASF is decoded, as one recorded in another
  // subtype is, whatever the native choice says.
  if (e_.Latched().RecordingMethod != rm_AVI && UsesDVSource()) return false;
  if (e_.Latched().RecordingInNativeFormat) return true;
  return (e_.Latched().FrameGrabber == fg_PreviewStream || e_.Latched().FrameGrabber == fg_Disabled) &&
         !CompressesVideoOnTheFly() && (!dvFlag_ || e_.ChosenVideoSubtype() <= 0);
}

bool TVcGraphBuilder::RecordsNativeMPEG() const { return RecordsNativeStream() && UsesMPEGSource(); }

bool TVcGraphBuilder::NativeRecordingWithPreview() const {
  return RecordsNativeStream() &&
         (e_.Latched().FrameGrabber == fg_PreviewStream || e_.Latched().VideoRenderer != vr_None);
}

bool TVcGraphBuilder::PreviewStreamNeeded() const {
  return NativeRecordingWithPreview() || e_.Latched().VideoRenderer != vr_None ||
         e_.Latched().FrameGrabber != fg_Disabled;
}

bool TVcGraphBuilder::ASFWriterNeeded() const {
  return e_.Latched().NetworkStreaming != ns_Disabled ||
         ((e_.State() == es_Recording || e_.State() == es_Reencoding) &&
          (e_.Latched().RecordingMethod == rm_ASF || e_.Latched().RecordingMethod == rm_Stream));
}

bool TVcGraphBuilder::VideoCompressorNeeded() const {
  const bool onTheFly =
      e_.Latched().CompressionMode == cm_CompressOnTheFly && (e_.State() == es_Recording || e_.State() == es_Preview);
  return (onTheFly || e_.State() == es_Reencoding) &&
         (e_.Latched().CompressionType == ct_Video || e_.Latched().CompressionType == ct_AudioVideo) &&
         e_.Latched().RecordingMethod == rm_AVI;
}

bool TVcGraphBuilder::AudioCompressorNeeded() const {
  const bool onTheFly =
      e_.Latched().CompressionMode == cm_CompressOnTheFly && (e_.State() == es_Recording || e_.State() == es_Preview);
  return (onTheFly || e_.State() == es_Reencoding) &&
         (e_.Latched().CompressionType == ct_Audio || e_.Latched().CompressionType == ct_AudioVideo) &&
         e_.Latched().RecordingMethod == rm_AVI;
}

// ---- the graph --------------------------------------------------------------------

bool TVcGraphBuilder::CreateFilterGraph() {
  e_.SyncStartBuilding();
  TraceLine(CF_DEFAULT, "creating filter graph");
  if (!e_.SettingsLatched()) {
    e_.ReportIf(true, SEV_ERROR, "current params not set", e_set_filter_graph);
    return false;
  }
  if (e_.Settings().Display.Active && e_.Settings().DualDisplay.Active && e_.Settings().ColorKeyEnabled)
    e_.ReportIf(true, SEV_ERROR, "window transparency incompatible with dual display", e_incompatible_options);
  e_.Graph().CaptureGraphBuilder = mg::CaptureGraphBuilder::Create();
  TraceYesNo(true, CF_GREY, "instance: capture graph builder");
  e_.Graph().FilterGraph = mg::FilterGraph::Create();
  TraceYesNo(e_.Graph().FilterGraph != nullptr, CF_GREY, "instance: filter graph");
  if (!e_.Graph().FilterGraph) return false;
  if (schedulerFactory) e_.Graph().FilterGraph->SetScheduler(schedulerFactory());
  if (!e_.Report(e_.Graph().CaptureGraphBuilder->SetFiltergraph(e_.Graph().FilterGraph), SEV_ERROR, "set filter graph",
                 e_set_filter_graph))
    return false;
  e_.Graph().FilterGraph2 = e_.Graph().FilterGraph;
  TraceLine(CF_DEFAULT, "filter graph created");
  return true;
}

bool TVcGraphBuilder::SetUpOutput() {
  const bool needed = (e_.State() == es_Recording && !RecordsNativeMPEG()) || e_.State() == es_Reencoding ||
                      (e_.State() == es_Preview && e_.Latched().NetworkStreaming != ns_Disabled);
  if (!needed) return true;
  if (!e_.Graph().CaptureGraphBuilder) return false;
  const bool toFile = e_.State() == es_Recording || e_.State() == es_Reencoding;
  mg::HRESULT hr = mg::S_OK;
  if (toFile && e_.Latched().RecordingMethod == rm_ASF) {
    hr = e_.Recorder().CreateWriter(mg::MEDIASUBTYPE_Asf, e_.Recorder().OutputFile());
    if (mg::SUCCEEDED(hr) && !e_.ConfigureASFWriter()) return false;
  } else if (ASFWriterNeeded()) {
    // The writer only feeds its network sink; its file is a scratch one.
    TSyncManager* manager = SyncManager();
    const String scratch = manager ? manager->GetTempFile("v~a") : String();
    hr = scratch.empty() ? mg::E_FAIL : e_.Recorder().CreateWriter(mg::MEDIASUBTYPE_Asf, scratch);
    if (mg::SUCCEEDED(hr) && !e_.ConfigureASFWriter()) return false;
  }
  if (toFile && e_.Latched().RecordingMethod == rm_AVI)
    hr = e_.Recorder().CreateWriter(mg::MEDIASUBTYPE_Avi, e_.Recorder().OutputFile());
  if (!e_.Report(hr, SEV_ERROR, "set outputfilename (mux/sink", e_set_output_file_name)) return false;
  std::shared_ptr<mg::FilterGraph> graph;
  if (!e_.Report(e_.Graph().CaptureGraphBuilder->GetFiltergraph(&graph), SEV_ERROR, "filter graph 1",
                 e_set_filter_graph))
    return false;
  e_.Graph().FilterGraph = graph;
  return true;
}

void TVcGraphBuilder::MarkGraphBuilt() { e_.SyncStartBuilt(); }

bool TVcGraphBuilder::FinishGraph(bool SetNoGrabberFlag, bool CapturesAudio) {
  if (e_.State() == es_Recording && e_.Latched().HoldRecording) e_.Recorder().PlaceHoldPoints();
  if (e_.State() != es_Reencoding) {
    // The sound card's speaker and the audio input while the graph runs.
    e_.SetUpAudioMonitoring();
    e_.Formats().ReadDeviceFrameRate();
    ApplyVideoCompressionSettings();
  }
  if (e_.State() != es_Reencoding && e_.Graph().CaptureGraphBuilder && e_.Graph().VideoDeviceFilter) {
    std::shared_ptr<mg::IAMDroppedFrames> dropped;
    if (e_.Graph().CaptureGraphBuilder->FindInterface(nullptr, nullptr, e_.Graph().VideoDeviceFilter, &dropped) !=
            mg::S_OK ||
        !dropped)
      TraceLine(CF_RED, "find dropped frames interface");
    e_.Graph().DroppedFrames = dropped;
    e_.SetFrameCounters(dropped);
  }
  e_.Graph().MediaControl = mg::QueryInterface<mg::IMediaControl>(e_.Graph().FilterGraph);
  if (!e_.Graph().MediaControl) {
    e_.ReportIf(true, SEV_ERROR, "get control interface", e_get_interface);
    return false;
  }
  if (!e_.Graph().MediaEvents) {
    e_.Graph().MediaEvents = mg::QueryInterface<mg::IMediaEventEx>(e_.Graph().FilterGraph);
    if (!e_.Graph().MediaEvents) e_.ReportIf(true, SEV_ERROR, "get Event ex interface", e_get_interface);
  }
  if (e_.Graph().MediaEvents) {
    e_.Graph().MediaEvents->SetNotifyFlags(0);
    e_.Graph().MediaEvents->SetNotifyWindow(
        e_.Owner() && e_.Owner()->HandleAllocated() ? e_.Owner()->Handle() : nullptr,
        static_cast<mg::LONG>(GraphEventMessage()), 1);
    e_.Graph().MediaEvents->CancelDefaultHandling(mg::EC_REPAINT);
  }
  e_.SetUpGraphClock();
  if (e_.State() != es_Reencoding) {
    TraceGraphTree();
    if (auto window = mg::QueryInterface<mg::IVideoWindow>(e_.Graph().FilterGraph)) window->put_AutoShow(mg::OAFALSE);
  }
  ApplyPictureAspect();
  e_.Recorder().ConfigureAviMux(CapturesAudio);
  e_.Grabbing().ReadGrabberMediaType();
  if (SetNoGrabberFlag)
    noFrameGrabber_ = !e_.Grabbing().GrabberIn(grs_Notify) && e_.Latched().FrameGrabber == fg_Disabled;
  // Without a grabber frame progress follows the device's delivered count.
  e_.SetFrameGrabberDisabled(noFrameGrabber_);
  if (e_.State() == es_Recording) ReportRecordingSubtype();
  return true;
}

bool TVcGraphBuilder::SourcePictureAspect(mg::LONG& X, mg::LONG& Y) const {
  X = Y = 0;
  const auto state = e_.State();
  if (state == es_Reencoding || state == es_PlayerOpen) {
    const std::vector<std::shared_ptr<mg::BaseFilter>> filters =
        e_.Graph().FilterGraph ? e_.Graph().FilterGraph->Filters() : std::vector<std::shared_ptr<mg::BaseFilter>>{};
    // DV read as DV states its shape in its own stream, as the camcorder
    // does; the container's claim (often none, or square pixels) gives way.
    for (const auto& f : filters) {
      for (const auto& pin : f->Pins()) {
        mg::AM_MEDIA_TYPE mt;
        if (pin->Direction() != mg::PINDIR_INPUT || pin->ConnectionMediaType(&mt) != mg::S_OK) continue;
        if (mt.formattype == mg::FORMAT_DvInfo && mt.format.size() >= sizeof(mg::DVINFO)) {
          mg::DVINFO info;
          std::memcpy(&info, mt.format.data(), sizeof info);
          mg::DvPictureAspect(info, &X, &Y);
        } else if (IsDVSubtypeName(SubtypeName(mt.subtype.ToString()))) {
          mg::DvPictureAspect(mg::DVINFO{}, &X, &Y);
        }
        if (X > 0 && Y > 0) return true;
      }
    }
    // Otherwise the file states it; the writers are not told before this.
    for (const auto& f : filters)
      if (auto aspect = mg::QueryInterface<mg::IPictureAspect>(f);
          aspect && aspect->GetPictureAspect(&X, &Y) == mg::S_OK)
        break;
  } else if (UsesDVSource() && e_.Graph().VideoDeviceFilter) {
    // A DV picture never has square pixels: 4:3 unless its stream says
    // 16:9.
    mg::DVINFO info;
    for (const auto& pin : e_.Graph().VideoDeviceFilter->Pins()) {
      if (pin->Direction() != mg::PINDIR_OUTPUT) continue;
      for (const auto& mt : e_.Graph().VideoDeviceFilter->GetMediaTypes(*pin))
        if (mt.formattype == mg::FORMAT_DvInfo && mt.format.size() >= sizeof info) {
          std::memcpy(&info, mt.format.data(), sizeof info);
          break;
        }
    }
    mg::DvPictureAspect(info, &X, &Y);
  } else if (e_.UsesCaptureDevice() && !UsesMPEGSource() && e_.Vds(vds_IsAnalogVideoDecoderAvail).BoolValue) {
    // An analog picture is 4:3 whatever its pixel count: 720 x 480 and
    // 720 x 576 alike are a 4:3 frame sampled at the standard's rate.
    X = 4;
    Y = 3;
  }
  if (X > 0 && Y > 0) return true;
  X = Y = 0;
  return false;
}

void TVcGraphBuilder::ApplyPictureAspect() {
  mg::LONG x = 0, y = 0;
  const bool known = SourcePictureAspect(x, y);
  // The windows show the picture in that shape too.
  if (e_.State() != es_Reencoding) e_.SetPictureAspect(x, y);
  if (!known || (e_.State() != es_Recording && e_.State() != es_Reencoding && !ASFWriterNeeded())) return;
  for (const auto& f : {e_.Recorder().VideoCompressorFilter(), e_.Recorder().AviMux(), e_.Recorder().AsfWriter()})
    if (auto aspect = mg::QueryInterface<mg::IPictureAspect>(f)) aspect->SetPictureAspect(x, y);
}

// What a recording costs and writes: the grabber on the recorded stream
// works on every frame and decides the file's subtype.
void TVcGraphBuilder::ReportRecordingSubtype() {
  const bool onRecording = e_.Latched().FrameGrabber == fg_BothStreams || e_.Latched().FrameGrabber == fg_CaptureStream;
  e_.ReportIf(
      onRecording, SEV_WARNING,
      "The frame grabber requires CPU and can cause dropped frames or jerky preview. If you do not need graphics "
      "overlays or video processing in the video clip, disable it or set it on the preview stream only.",
      w_frame_grabber_requires_CPU);
  String selected;
  if (!e_.GetSelectedSubtypeText(selected)) return;
  e_.ReportIf(true, SEV_INFO, "selected subtype: " + selected, i_recording_videosubtype);
  e_.ReportIf(true, SEV_INFO, "recording subtype: " + SubtypeName(RecordingSubtype().ToString()),
              i_recording_videosubtype);
  e_.ReportIf(onRecording, SEV_INFO,
              "(the subtype has been overridden because frame grabber is used on the recording stream, it must be set "
              "to \"fg_Disabled\" or \"fg_PreviewStream\" to record in the desired video subtype)",
              i_recording_videosubtype);
}

// ---- branches ---------------------------------------------------------------------
// The preview branch: the source stream to the display, through the extra
// filters, the picture transforms and the frame grabber.

bool TVcGraphBuilder::BuildPreview() {
  TraceLine(CF_DEFAULT, "BEGIN build preview");
  bool ok = false;
  if (!mainVideoPin_) {
    e_.ReportIf(true, SEV_TRACE_ONLY, "preview pin not assigned", e_pin_not_found);
  } else {
    std::shared_ptr<mg::Pin> pin = mainVideoPin_;
    InsertThirdPartyFilters(tpf_VideoSource, pin);
    ok = InsertTransforms(pin) && e_.Grabbing().InsertMainFrameGrabber(pin);
    if (ok) InsertThirdPartyFilters(tpf_VideoPreview, pin);
    ok = ok && SplitForNetworkStream(pin);
    // The display's stream passes a grabber of its own; a graph without it
    // still shows the picture, so its outcome does not count.
    if (ok) e_.Grabbing().InsertPassThroughGrabber(pin);
    ok = ok && InsertVideoDisplay(pin);
    if (ok) TraceLine(CF_DEFAULT, "END build preview");
  }
  TraceLine(CF_DEFAULT, "building preview ended");
  return ok;
}

bool TVcGraphBuilder::BuildNonNativeDVPreview() {
  TraceLine(CF_DEFAULT, "BEGIN build not native DV preview");
  if (!mainVideoPin_) {
    e_.ReportIf(true, SEV_TRACE_ONLY, "preview pin not assigned", e_pin_not_found);
    return false;
  }
  std::shared_ptr<mg::Pin> pin = mainVideoPin_;
  InsertThirdPartyFilters(tpf_VideoSource, pin);
  if (e_.Latched().FrameGrabber == fg_CaptureStream &&
      !e_.Grabbing().InsertTeeFrameGrabber(&mg::CLSID_DVVideoCodec, pin))
    return false;
  const bool fullSize = e_.DeviceSettings().Video[vds_VideoSize].IntValue == 4;
  const bool noDecoder =
      (e_.Latched().FrameGrabber == fg_CaptureStream || e_.Latched().FrameGrabber == fg_Disabled) && fullSize;
  if (!noDecoder) {
    std::shared_ptr<mg::BaseFilter> decoder;
    if (!InsertFilterInline(mg::CLSID_DVVideoCodec, UniqueFilterName("DV Codec"), pin, &mg::MEDIATYPE_Video, decoder))
      return false;
    e_.ApplyDVDecoderSettings(
        decoder, e_.Latched().FrameGrabber == fg_BothStreams || e_.Latched().FrameGrabber == fg_PreviewStream);
    e_.Formats().ApplyDVSubtype();
  }
  if (!InsertTransforms(pin)) return false;
  if ((e_.Latched().FrameGrabber == fg_BothStreams || e_.Latched().FrameGrabber == fg_PreviewStream) &&
      !e_.Grabbing().InsertRGBGrabber(pin, e_.EffectivePixelFormat()))
    return false;
  InsertThirdPartyFilters(tpf_VideoPreview, pin);
  if (!SplitForNetworkStream(pin)) return false;
  // A native DV recording has its pass-through grabber on the recording
  // stream already; the one slot keeps it.
  if (!e_.Grabbing().GrabberIn(grs_Dummy)) e_.Grabbing().InsertPassThroughGrabber(pin);
  if (!InsertVideoDisplay(pin)) return false;
  TraceLine(CF_DEFAULT, "END build not native DV preview");
  return true;
}

// The decoded picture of a preview goes to the network stream as well: a
// Smart Tee's capture output is kept for the writer and the display goes
// on from its preview output. Without a writer there is no tee: its
// preview output drops the frames' times, which the frame records need.
bool TVcGraphBuilder::SplitForNetworkStream(std::shared_ptr<mg::Pin>& Pin) {
  return !e_.Recorder().AsfWriter() ||
         InsertFilter2(mg::CLSID_SmartTee, UniqueFilterName("Smart Tee"), Pin, secondVideoPin_, Pin);
}

bool TVcGraphBuilder::RenderVideoIntoNetworkStream() {
  if (e_.Latched().NetworkStreaming == ns_Disabled || !e_.Recorder().AsfWriter() || !secondVideoPin_ ||
      secondVideoPin_->IsConnected())
    return true;
  const bool ok = e_.Graph().CaptureGraphBuilder &&
                  e_.Graph().CaptureGraphBuilder->RenderStream(nullptr, &mg::MEDIATYPE_Video, secondVideoPin_, nullptr,
                                                               e_.Recorder().AsfWriter()) >= 0;
  TraceYesNo(ok, CF_DEFAULT, "video rendered into the network stream");
  return ok;
}

bool TVcGraphBuilder::BuildAudioPath() {
  if (!audioPin_) return true;
  if (e_.State() == es_Preview && e_.Settings().SampleCapture_Audio == sc_Native &&
      !e_.Grabbing().InsertSampleGrabber(audioPin_, false))
    return false;
  // A recording put the source's extra filters on the stream already.
  if (e_.State() == es_Preview) InsertThirdPartyFilters(tpf_AudioSource, audioPin_);
  InsertThirdPartyFilters(tpf_AudioRender, audioPin_);
  std::shared_ptr<mg::BaseFilter> tee;
  std::shared_ptr<mg::Pin> input;
  if (!AddFilterGetInput(e_, mg::CLSID_InfTee, UniqueFilterName("ATee"), tee, input) || !ConnectPins(audioPin_, input))
    return true;
  audioPin_ = FirstFreePin(tee, mg::PINDIR_OUTPUT);
  if (e_.Latched().AudioDeviceRendering) {
    if (e_.State() == es_Recording)
      e_.ReportIf(true, SEV_WARNING,
                  "AUDIO RENDERING DURING Recording CAN INCREASE DROPPED FRAMES AND CAUSE AUDIO SYNC PROBLEMS",
                  w_player_audio_should_be_disabled);
    audioRendered_ = RenderAudioPin(e_, audioPin_, UniqueFilterName("Audio Renderer"));
    if (audioRendered_)
      audioPin_ = FirstFreePin(tee, mg::PINDIR_OUTPUT);
    else
      TerminateWithNullRenderer(audioPin_, false);
  }
  // The sound of a network stream; where the capture branch has given the
  // writer its sound already, the writer has no free input left for it.
  if (e_.Recorder().AsfWriter() && audioPin_ && !audioPin_->IsConnected() && e_.Graph().CaptureGraphBuilder) {
    const bool streamed = e_.Graph().CaptureGraphBuilder->RenderStream(nullptr, &mg::MEDIATYPE_Audio, audioPin_,
                                                                       nullptr, e_.Recorder().AsfWriter()) >= 0;
    TraceYesNo(streamed, CF_DEFAULT, "audio rendered into the ASF writer");
  }
  return true;
}

}  // namespace capture
