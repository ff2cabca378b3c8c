#pragma once
// The graph-building part of an engine: the predicates every builder
// consults, the base graph with the device and its source pins, the
// preview, capture, DV and audio branches, filter insertion and
// connection, the renderers, the transforms and the user's extra filters.
// The graph and the filters in it are the engine's (its lifecycle runs and
// tears them down); this part owns what only a build uses: the pins the
// branches start from, what the source pins told of the device, the pin
// category of later lookups, the video port's size and whether the main
// graph renders sound. The teardown forgets it with the graph.
#include <cstdint>
#include <memory>

#include "capture/VcDisplay.h"
#include "capture/VcTypes.h"
#include "platform/mg/Filter.h"
#include "platform/mg/Guids.h"
#include "platform/mg/Interfaces.h"
#include "platform/rtl/StringList.h"

namespace capture {

class TVcEngine;

// A renderer of one display: the filter, and whether it is in the graph;
// the window it is bound to (-1 none, 0 main, 1 dual), where its form was
// put last and the renderer's own window.
struct TDisplayAttachment {
  std::shared_ptr<mg::BaseFilter> Renderer;
  bool Shown = false;
  bool UsesVideoPort = false;
  int32_t Window = -1;
  TVideoRect Placement;
  std::shared_ptr<mg::IVideoWindow> RendererWindow;
  win::HWND RendererHandle = nullptr;
};
inline constexpr int32_t da_Main = 0;
inline constexpr int32_t da_Second = 1;
inline constexpr int32_t da_VideoPort = 2;

// The names of the device side of a graph, kept around a risky insertion
// so the graph can be put back: the list holds the filter names; the two
// fields name the filter and the pin the insertion started from.
class TSaveFilterState : public rtl::TStringList {
public:
  String PinFilterName;
  String PinName;
};

class TVcGraphBuilder {
public:
  explicit TVcGraphBuilder(TVcEngine& Engine) : e_(Engine) {}
  TVcGraphBuilder(const TVcGraphBuilder&) = delete;
  TVcGraphBuilder& operator=(const TVcGraphBuilder&) = delete;

  // ---- predicates -----------------------------------------------------------
  bool UsesDVSource() const;
  // The main frame grabber sits on the preview stream of a capture graph.
  bool PreviewStreamGrabbed() const;
  bool UsesMPEGSource() const;
  bool CompressesVideoOnTheFly() const;
  bool RecordsNativeStream() const;
  bool RecordsNativeMPEG() const;
  bool NativeRecordingWithPreview() const;
  bool PreviewStreamNeeded() const;
  bool ASFWriterNeeded() const;
  bool VideoCompressorNeeded() const;
  bool AudioCompressorNeeded() const;

  // ---- the graph, its source and its branches -----------------------------
  bool CreateFilterGraph();
  bool CreateBaseGraph();
  // The base graph a device dialog works on: no binding reports, no stored
  // picture settings, no audio format.
  bool CreateBaseGraphForDialog();
  bool CreateDeviceGraph();
  bool RetrieveSourcePins();
  // An MPEG card's stream: the tees, the demultiplexer for the preview
  // and the recording's control point.
  bool RetrieveMPEGSourcePins();
  bool InsertMPEG2Demultiplexer(const std::shared_ptr<mg::FilterGraph>& Graph, const std::shared_ptr<mg::Pin>& InputPin,
                                std::shared_ptr<mg::Pin>& AudioOut, std::shared_ptr<mg::Pin>& VideoOut);
  bool CreateDemuxOutputPin(const std::shared_ptr<mg::BaseFilter>& Demux, const mg::AM_MEDIA_TYPE& MediaType,
                            std::shared_ptr<mg::Pin>& Pin, uint32_t StreamId, const String& Name);
  void AddAudioSource();
  bool IsHauppaugePVR() const;
  bool ConnectToNamedInput(std::shared_ptr<mg::Pin>& OutPin, const std::shared_ptr<mg::BaseFilter>& Filter,
                           const String& Name);
  bool SetUpOutput();
  bool FinishGraph(bool SetNoGrabberFlag, bool CapturesAudio);
  void MarkGraphBuilt();
  bool BuildPreview();
  bool BuildNonNativeDVPreview();
  bool BuildAudioPath();
  bool BuildVideoPortPath();
  bool BuildCaptureAndPreview();
  bool BuildDVCapture();
  bool BuildRawRecording();
  // The preview's split for the network stream when a writer exists.
  bool SplitForNetworkStream(std::shared_ptr<mg::Pin>& Pin);
  // The picture kept for the network stream, rendered into the writer.
  bool RenderVideoIntoNetworkStream();
  void ApplyVideoCompressionSettings();
  // The warning and the INFO lines a finished recording build gives.
  void ReportRecordingSubtype();
  // The shape the source's picture is shown in (false for square pixels):
  // a DV camcorder's as its stream gives it, an analog TV picture's 4:3, a
  // played or re-encoded file's as the file states it.
  bool SourcePictureAspect(mg::LONG& X, mg::LONG& Y) const;
  // That shape for the windows, and for the compressor and the writers to
  // state in the file.
  void ApplyPictureAspect();

  // ---- filter insertion and connection -------------------------------------
  bool AddFilterToGraph(const std::shared_ptr<mg::BaseFilter>& Filter, const String& Label);
  bool ConnectPins(const std::shared_ptr<mg::Pin>& OutPin, const std::shared_ptr<mg::Pin>& InPin);
  bool ConnectToInput(bool ByMediaType, std::shared_ptr<mg::Pin>& Pin, const mg::GUID& MajorType,
                      const std::shared_ptr<mg::BaseFilter>& Filter);
  bool ConnectToMux(bool ByMediaType, std::shared_ptr<mg::Pin>& Pin, const mg::AM_MEDIA_TYPE* MediaType,
                    std::shared_ptr<mg::Pin>& ControlPin, const mg::GUID& MajorType,
                    const std::shared_ptr<mg::BaseFilter>& Mux);
  bool InsertFilterInline(const mg::CLSID& Class, const String& Label, std::shared_ptr<mg::Pin>& Pin,
                          const mg::GUID* OutputType, std::shared_ptr<mg::BaseFilter>& Filter);
  bool InsertFilterInline(const mg::CLSID& Class, const String& Label, std::shared_ptr<mg::Pin>& Pin,
                          const mg::GUID* OutputType);
  bool InsertFilter2(const mg::CLSID& Class, const String& Label, std::shared_ptr<mg::Pin>& Output2,
                     std::shared_ptr<mg::Pin>& Output1, std::shared_ptr<mg::Pin>& Pin);
  bool AddDisplayRenderer(const String& Label, TDisplayAttachment& Attachment, bool AllowMixingRenderer);
  bool AddDisplayRendererGetInput(const String& Label, TDisplayAttachment& Attachment, bool AllowMixingRenderer,
                                  std::shared_ptr<mg::Pin>& InputPin);
  void ReadVideoSizeFromPin(const std::shared_ptr<mg::Pin>& Pin);
  bool TerminateWithNullRenderer(std::shared_ptr<mg::Pin>& Pin, bool ReadSize);
  void InsertOverlayMixer(std::shared_ptr<mg::Pin>& Pin);
  bool InsertRendererWithRestore(std::shared_ptr<mg::Pin>& Pin);
  std::unique_ptr<TSaveFilterState> SaveFilterState(const std::shared_ptr<mg::Pin>& Pin);
  bool RestoreFilterState(const TSaveFilterState& State, std::shared_ptr<mg::Pin>& Pin);
  void TraceGraphTree();
  // The display stage: the renderer chosen for the source, the pin
  // rendered into it.
  bool InstallDisplay(std::shared_ptr<mg::Pin>& Pin, bool AllowMixingRenderer);
  bool InsertVideoDisplay(std::shared_ptr<mg::Pin>& Pin);
  void ReleaseAttachment(TDisplayAttachment& Attachment);
  // The transform filter in line on Pin: half-size deinterlacing, or the
  // turn; InsertTransforms puts in what the settings ask, in that order.
  bool CreateTransformFilter(std::shared_ptr<mg::BaseFilter>& Filter, bool ForRotation);
  bool InsertTransformFilter(std::shared_ptr<mg::Pin>& Pin, bool ForRotation);
  bool InsertTransforms(std::shared_ptr<mg::Pin>& Pin);
  // The user's extra filters of one location, in line on the pin; a
  // filter that cannot be used is reported and left out.
  void InsertThirdPartyFilters(int32_t Location, std::shared_ptr<mg::Pin>& Pin);

  // ---- what a build leaves for the rest of the engine ------------------------
  // The pins the main video and the audio branch go on from: the player's
  // and the pushed sources' graphs start their branches there too.
  std::shared_ptr<mg::Pin>& MainBranchPin() { return mainVideoPin_; }
  const std::shared_ptr<mg::Pin>& MainBranchPin() const { return mainVideoPin_; }
  std::shared_ptr<mg::Pin>& AudioBranchPin() { return audioPin_; }
  // The pins whose stream control holds and releases a recording's video
  // and audio (null when the writer's inputs have none).
  std::shared_ptr<mg::Pin>& VideoStreamControlPin() { return videoControlPin_; }
  std::shared_ptr<mg::Pin>& AudioStreamControlPin() { return audioControlPin_; }
  // The device delivers through a video port, of this size.
  bool ThroughVideoPort() const { return videoPortFlag_; }
  int32_t VideoPortFrameWidth() const { return videoPortWidth_; }
  int32_t VideoPortFrameHeight() const { return videoPortHeight_; }
  // The category the source's video pin was found under.
  const mg::GUID& SourcePinCategory() const { return pinCategory_; }
  // No grabber delivers frames in the graph built.
  bool WithoutFrameGrabber() const { return noFrameGrabber_; }
  // The main graph renders the device's sound itself.
  bool RendersAudio() const { return audioRendered_; }
  // The teardown's parts: the pins go with the filters, what the source
  // told and whether sound was rendered go with the graph.
  void ReleaseBranchPins() {
    mainVideoPin_.reset();
    secondVideoPin_.reset();
    audioPin_.reset();
    videoControlPin_.reset();
    audioControlPin_.reset();
  }
  void ForgetSource() {
    audioRendered_ = false;
    dvFlag_ = mpegFlag_ = wdmFlag_ = videoPortFlag_ = dvFramePath_ = noFrameGrabber_ = false;
  }
  // The subtype of the video that reached the multiplexer or the writer
  // in this build; null until one did.
  const mg::GUID& RecordingSubtype() const { return recordingSubtype_; }
  void ForgetRecordingSubtype() { recordingSubtype_ = mg::GUID{}; }

private:
  // The steps of the capture-and-preview branch, in the order it takes
  // them; each gives false where the build stops.
  bool InsertCommonGrabber(std::shared_ptr<mg::Pin>& Capture);
  // DV decoders for the file (when it wants pictures; MuxType is then the
  // decoded type) and for the preview.
  bool DecodeDVBranches(std::shared_ptr<mg::Pin>& Capture, std::shared_ptr<mg::Pin>& Preview,
                        mg::AM_MEDIA_TYPE& MuxType, bool& HaveMuxType);
  bool EnsureVideoStreamControl(std::shared_ptr<mg::Pin>& Capture);
  bool FinishPreviewBranch(std::shared_ptr<mg::Pin>& Preview, std::shared_ptr<mg::Pin>& Capture);
  // An infinite tee feeding the ASF writer; Pin goes on from its free output.
  bool TeeToStreamWriter(std::shared_ptr<mg::Pin>& Pin, const mg::GUID& MajorType, const char* Label);
  bool InsertVideoCompressorBranch(std::shared_ptr<mg::Pin>& Capture);
  bool ConnectVideoToFile(std::shared_ptr<mg::Pin>& Capture, const mg::AM_MEDIA_TYPE* MuxType);
  bool TapAudioSource(std::shared_ptr<mg::BaseFilter>& AudioTee);
  bool PrepareRecordedAudio();
  bool InsertAudioCompressorBranch();
  bool ConnectAudioToFile();

  TVcEngine& e_;
  // The pins the branches start from; builders consume them and put the
  // next pin of the chain back.
  std::shared_ptr<mg::Pin> mainVideoPin_;
  std::shared_ptr<mg::Pin> secondVideoPin_;
  std::shared_ptr<mg::Pin> audioPin_;
  std::shared_ptr<mg::Pin> videoControlPin_;
  std::shared_ptr<mg::Pin> audioControlPin_;
  // What the source pins told of the device.
  bool dvFlag_ = false;
  bool mpegFlag_ = false;
  bool wdmFlag_ = false;
  bool videoPortFlag_ = false;
  bool dvFramePath_ = false;
  // Set while a device dialog builds a graph of its own.
  bool deviceDialogMode_ = false;
  // The pin category of later lookups.
  mg::GUID pinCategory_ = mg::PIN_CATEGORY_CAPTURE;
  // No grabber delivers frames in this graph.
  bool noFrameGrabber_ = false;
  bool interlaced_ = false;
  static constexpr int32_t kDefaultVideoPortWidth = 720;
  static constexpr int32_t kDefaultVideoPortHeight = 576;
  int32_t videoPortWidth_ = kDefaultVideoPortWidth;
  int32_t videoPortHeight_ = kDefaultVideoPortHeight;
  bool audioRendered_ = false;
  mg::GUID recordingSubtype_;
};

}  // namespace capture
