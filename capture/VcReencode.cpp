// Re-encoding: the second job on a finished recording, which copies a
// preallocated capture file out or compresses the native recording into
// the final file, and the general job behind it that reads a clip and
// writes an AVI or ASF file, with progress and completion events.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "capture/VcDeviceManager.h"
#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VcRegistry.h"
#include "capture/VidCap.h"
#include "platform/mg/Devices.h"
#include "platform/mg/Interfaces.h"
#include "platform/rtl/StringUtils.h"

namespace capture {

namespace {

namespace fs = std::filesystem;

// Stands where a renderer would end a decoded stream, so that rendering
// the clip into it brings in the splitter and the decoders; it takes only
// uncompressed pictures or PCM sound.
class DecodedStreamEnd : public mg::BaseFilter {
public:
  // SplitSource relies on this being the filter's one pin: it reaches it as Pins()[0].
  explicit DecodedStreamEnd(const mg::GUID& Major) : BaseFilter(mg::GUID{}), major_(Major) {
    AddPin(std::make_shared<mg::Pin>(this, "In", mg::PINDIR_INPUT));
  }
  // The check is what forces decoding. A compressed type gets S_FALSE, so a connection can only be
  // made once some filter upstream offers a plain format.
  mg::HRESULT CheckMediaType(const mg::Pin&, const mg::AM_MEDIA_TYPE& mt) const override {
    if (mt.majortype != major_) return mg::S_FALSE;
    // Sound has to pass twice, by subtype and by the format tag 1 in its wave header. A type with
    // no wave header is refused too.
    if (major_ == mg::MEDIATYPE_Audio) {
      const auto* wfx = mt.FormatAs<mg::WAVEFORMATEX>();
      return mt.subtype == mg::MEDIASUBTYPE_PCM && wfx && wfx->wFormatTag == 1 ? mg::S_OK : mg::S_FALSE;
    }
    const mg::BITMAPINFOHEADER* bih = mt.BitmapHeader();
    const bool rgb = mt.subtype == mg::MEDIASUBTYPE_RGB24 || mt.subtype == mg::MEDIASUBTYPE_RGB32;
    const bool planar = mt.subtype == mg::MEDIASUBTYPE_YUY2 || mt.subtype == mg::MEDIASUBTYPE_I420 ||
                        mt.subtype == mg::MEDIASUBTYPE_UYVY || mt.subtype == mg::MEDIASUBTYPE_YV12;
    // A picture type without a bitmap header is refused even when its subtype is on the list.
    return bih && (rgb || planar) ? mg::S_OK : mg::S_FALSE;
  }
  bool IsRenderer() const override { return true; }

private:
  mg::GUID major_;
};

// The same file under another spelling (a link, "..", "./") is the same
// file: writing one would destroy the other.
bool SameFile(const String& A, const String& B) {
  std::error_code ec;
  // The file system can compare two spellings only when both files exist. This catches hard and
  // symbolic links that no comparison of names would show.
  if (fs::exists(A, ec) && fs::exists(B, ec) && fs::equivalent(A, B, ec)) return true;
  // With a destination not yet written, the names are compared instead: the part of each path that
  // exists is resolved and the rest is tidied as text, so "/v/a/../x.avi" and "/v/x.avi" come out
  // equal.
  const fs::path a = fs::weakly_canonical(fs::absolute(A, ec), ec);
  const fs::path b = fs::weakly_canonical(fs::absolute(B, ec), ec);
  return a == b;
}

// The clip's source filter. The media graph picks a source by the file's
// name; a capture file carries the ".rec" extension and not its
// kind, which its first bytes tell: an AVI (RIFF) or an ASF header.
mg::HRESULT AddClipSource(mg::FilterGraph& Graph, const String& Path, const String& Name,
                          std::shared_ptr<mg::BaseFilter>& Filter) {
  // Only an unknown file type goes on to the look at the first bytes. A success or another failure
  // is the caller's answer as it stands.
  mg::HRESULT hr = Graph.AddSourceFilter(Path, Name, &Filter);
  if (hr != mg::VFW_E_UNKNOWN_FILE_TYPE) return hr;
  unsigned char head[16] = {};
  std::ifstream in(Path, std::ios::binary);
  // A file that cannot be opened or has fewer than 16 bytes keeps the unknown-type error.
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return hr;
  static constexpr unsigned char kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  // A RIFF file holds its size in bytes 4 to 7, so the two marks at 0 and 8 are compared apart.
  // The names chosen here stand for no file: their extension only looks up the registered source,
  // which then loads the real path.
  const char* kind = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0 ? "clip.avi"
                     : std::memcmp(head, kAsfHeader, sizeof kAsfHeader) == 0                    ? "clip.asf"
                     // An MPEG card's capture file: its program stream starts with a pack.
                     : head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA ? "clip.mpg"
                                                                                       : nullptr;
  mg::FilterRegistration reg;
  if (!kind || !mg::ClassFactory::FindSourceFor(kind, &reg) || !reg.create) return hr;
  std::shared_ptr<mg::BaseFilter> source = reg.create();
  auto loader = mg::QueryInterface<mg::IFileSourceFilter>(source);
  // The steps run in order and stop at the first that is not S_OK. Without a loader, hr still
  // holds the unknown-type error from above; a success code other than S_OK is turned into E_FAIL,
  // so the caller never takes it for a source that was added.
  if (!loader || (hr = loader->Load(Path, nullptr)) != mg::S_OK || (hr = Graph.AddFilter(source, Name)) != mg::S_OK)
    return hr < 0 ? hr : mg::E_FAIL;
  // Handed out only after loading and adding both worked, so a failure on this path gives the
  // caller no half-made source.
  Filter = source;
  return mg::S_OK;
}

}  // namespace

// Only tells the user where the recording is; the capture file itself is not touched here.
void TVcEngine::ReportKeptCaptureFile(const String& Path) {
  ReportIf(true, SEV_WARNING, "re-encoding did not complete, the recording is kept in " + Path, e_reencoding);
}

// Chooses between a plain copy, a compression and nothing at all. True means a job's graph is
// running and its completion event is still to come; false covers both a refused job and a
// recording that needs no second step.
bool TVcEngine::StartAfterRecordingJob() {
  TReencodingSettings s;
  s.SourceVideoClip = Sel.CaptureFilePath;
  s.NewVideoClip = Sel.FinalRecordingPath;
  s.IncludeVideoStream = true;
  s.IncludeAudioStream = latched_.AudioRecording;
  s.UseFrameGrabber = false;
  s.Method = latched_.RecordingMethod;
  // The choices of the recording just ended are read before Reencode is called, because Reencode
  // latches the settings afresh and overrides some of them.
  const TCompressionType type = latched_.CompressionType;
  bool announced = false, copy = false, started = false;
  eventData_.CopySourceFile = s.SourceVideoClip;
  eventData_.CopyDestFile = s.NewVideoClip;
  // Cleared here as well as in Reencode, which can return before its own clearing when the device
  // lists are not ready. A value left from an earlier job would then suppress the completion event
  // below.
  completionPosted_ = false;
  // Compression wins when both are asked for: it reads the capture file itself and writes the
  // final one, so a separate copy is not needed.
  if (latched_.PreallocCapFileEnabled && !Recorder().CompressAfterRecording() &&
      latched_.PreallocCapFileCopiedAfterRecording) {
    announced = copy = true;
    PostEvent(qe_CopyPreallocDataStarted);
    started = Reencode(s, true);
  } else if (Recorder().CompressAfterRecording()) {
    announced = true;
    PostEvent(qe_ReencodingStarted);
    // The type maps to two independent switches: ct_Video sets only the first, ct_AudioVideo sets
    // both.
    s.UseVideoCompressor = type == ct_Video || type == ct_AudioVideo;
    s.UseAudioCompressor = type == ct_Audio || type == ct_AudioVideo;
    started = Reencode(s, false);
  }
  // Every start event gets its end: a job refused before it built a graph
  // has not said so yet.
  if (announced && !started && !completionPosted_) {
    // Filled in again because Reencode may have put its trimmed paths into the shared event data
    // in the meantime.
    eventData_.CopySourceFile = s.SourceVideoClip;
    eventData_.CopyDestFile = s.NewVideoClip;
    eventData_.CopySuccess = false;
    PostEvent(copy ? qe_CopyPreallocDataCompleted : qe_ReencodingCompleted);
  }
  // The request holds for one recording, so it is dropped whether or not the job started.
  Recorder().SetCompressAfterRecording(false);
  return started;
}

// The common end of a job: tears the graph down first, then posts the completion. It marks the
// completion as posted, which keeps StartAfterRecordingJob from sending a second one when a job
// fails while being built.
void TVcEngine::EndReencoding(bool Success) {
  ClearGraph(true);
  completionPosted_ = true;
  eventData_.CopySourceFile = reencodingSource_;
  eventData_.CopyDestFile = reencodingDest_;
  eventData_.CopySuccess = Success;
  // Queued behind the start event, so a handler sees start before end.
  PostEvent(reencodingIsCopy_ ? qe_CopyPreallocDataCompleted : qe_ReencodingCompleted);
}

// Builds and starts one job, and returns while it is still running. Refusals come in two kinds:
// those before the state becomes es_Reencoding return false without a completion event, while
// later ones go through failJob, which posts it by way of EndReencoding.
bool TVcEngine::Reencode(const TReencodingSettings& Settings, bool IsCopy) {
  if (DeviceListsState() != 2) return false;
  reencodingIsCopy_ = IsCopy;
  reencodingEnded_ = false;
  reencodingSourceEmpty_ = false;
  completionPosted_ = false;
  SetCopyingPreallocData(IsCopy);
  const String source = rtl::Trim(Settings.SourceVideoClip);
  const String dest = rtl::Trim(Settings.NewVideoClip);
  // For the checks made before the old graph is cleared. It reports the reason but has no output
  // name to put back and no graph to tear down.
  auto fail = [&](const String& msg) { return !ReportIf(true, SEV_ERROR, msg, e_reencoding); };
  if (source.empty()) return fail("source video clip not specified");
  if (dest.empty()) return fail("new video clip not specified");
  // This has to come before the old destination is deleted below, or a job naming one file twice
  // would delete its own source.
  if (SameFile(source, dest)) return fail("source and destination files must not be identical");
  if (!Settings.IncludeVideoStream && !Settings.IncludeAudioStream)
    return fail("specify either the video stream, the audio stream or both streams");
  std::error_code ec;
  // The old file goes before anything is built, so it is gone even when the job fails later on.
  if (fs::exists(dest, ec) && !fs::remove(dest, ec))
    return fail("can't delete old destination file: " + dest + ": " + ec.message());

  ForceFileFolder(dest);
  ClearGraph(true);
  reencodingSource_ = source;
  reencodingDest_ = dest;
  eventData_.CopySourceFile = source;
  eventData_.CopyDestFile = dest;
  buildingFor_ = es_Idle;
  // Takes the published settings first; the assignments below then replace some of them for this
  // job, so the order matters.
  LatchSettings(false);
  if (Settings.Method != rm_AVI && Settings.Method != rm_ASF) return false;
  // The job's own choices over the published ones.
  latched_.RecordingMethod = Settings.Method;
  latched_.NetworkStreaming = ns_Disabled;
  latched_.RecordingOnMotion_Enabled = false;
  latched_.RecordingCanPause = false;
  // A time of -1 means not given. Either time being set makes this a held recording, whose limits
  // ApplyReencodingTimes later puts on the writer's pins.
  latched_.HoldRecording = Settings.StartTime != -1 || Settings.StopTime != -1;
  latched_.AudioRecording = Settings.IncludeAudioStream;
  // The recorder's output name is borrowed for the job, since the writer is built from it; failJob
  // puts the kept name back.
  keptRecordingFileName_ = Recorder().OutputFile();
  Recorder().SetOutputFile(dest);
  state_ = es_Reencoding;

  // Local copies, because what was asked for may shrink to what the clip really holds.
  bool includeVideo = Settings.IncludeVideoStream;
  bool includeAudio = Settings.IncludeAudioStream;
  // Once the state has changed, each failure has to leave by this way. An empty message adds no
  // report of its own, but the name is still restored and the completion posted.
  auto failJob = [&](const String& msg, TLogType type) {
    if (!msg.empty()) ReportIf(true, SEV_ERROR, msg, type);
    Recorder().SetOutputFile(keptRecordingFileName_);
    EndReencoding(false);
    return false;
  };
  // The output is set up before the source is added, so that the writer fetched next exists for
  // the streams to be rendered into.
  if (!Builder().CreateFilterGraph() || !Builder().SetUpOutput()) return failJob("", e_reencoding);
  const std::shared_ptr<mg::BaseFilter> writer =
      Settings.Method == rm_ASF ? Recorder().AsfWriter() : Recorder().AviMux();
  std::shared_ptr<mg::BaseFilter> sourceFilter;
  if (AddClipSource(*graph_.FilterGraph, source, UniqueFilterName("Source"), sourceFilter) != mg::S_OK || !sourceFilter)
    return failJob("source not found or not suitable: " + source, e_add_source_filter);

  // An AVI job with no compressor and no frame grabber needs no decoding, so its streams go from
  // the source to the multiplexer as they are. An ASF job always takes the decoding path.
  const bool transcode = Settings.Method != rm_AVI || Settings.UseVideoCompressor || Settings.UseAudioCompressor ||
                         Settings.UseFrameGrabber;
  if (transcode) {
    std::shared_ptr<mg::Pin> video, audio;
    // The result is not needed, as each pin is looked at by itself: a clip without sound only
    // loses its audio part and can still go on with the pictures.
    SplitSource(sourceFilter, video, audio);
    if (!video) includeVideo = false;
    if (!audio) includeAudio = false;
    latched_.AudioRecording = includeAudio;
    ConfigureASFWriter();
    bool videoDone = false, audioDone = false;
    if (video && includeVideo) {
      if (Settings.UseFrameGrabber) {
        if (!Builder().InsertTransforms(video)) return failJob("cannot connect the transform filter", e_reencoding);
        if (latched_.FrameGrabber != fg_Disabled && !Grabbing().InsertRGBGrabber(video, effectivePixelFormat_))
          return failJob("can't insert the frame grabber. Disable it and try again", e_failed_to_bind_frame_grabber);
      }
      // The chosen video compressor is used for AVI only. For ASF the decoded pictures go straight
      // to the writer, even when the setting asks for a compressor.
      if (!Settings.UseVideoCompressor || Settings.Method != rm_AVI) {
        if (graph_.CaptureGraphBuilder->RenderStream(nullptr, &mg::MEDIATYPE_Video, video, nullptr, writer) != mg::S_OK)
          return failJob("render Video stream", e_render_video_stream);
      } else {
        // A copy, because binding takes the index by reference; the user's selection stays as it
        // was.
        int32_t index = Sel.VideoCompressor;
        TDevices* list = VideoCompressors();
        const bool bound = Recorder().BindVideoCompressor(list, index);
        if (!bound || graph_.CaptureGraphBuilder->RenderStream(nullptr, &mg::MEDIATYPE_Video, video,
                                                               Recorder().VideoCompressorFilter(), writer) != mg::S_OK)
          return failJob("video compressor " + (list ? list->GetName(index) : String()) + " not suitable",
                         e_video_compressor_not_suitable);
        ReadFilterStateFromRegistry(Recorder().VideoCompressorFilter(), list->GetRegistryKey(index));
      }
      videoDone = true;
    }
    if (audio && includeAudio) {
      const bool compress = Settings.UseAudioCompressor && Settings.Method == rm_AVI;
      int32_t index = Sel.AudioCompressor;
      TDevices* list = AudioCompressors();
      auto renderThroughCompressor = [&]() {
        // Bound at most once: a compressor already in the graph is used again.
        if (!Recorder().AudioCompressorFilter() && !Recorder().BindAudioCompressor(list, index)) return false;
        return graph_.CaptureGraphBuilder->RenderStream(nullptr, &mg::MEDIATYPE_Audio, audio,
                                                        Recorder().AudioCompressorFilter(), writer) == mg::S_OK;
      };
      bool ok = compress ? renderThroughCompressor()
                         : graph_.CaptureGraphBuilder->RenderStream(nullptr, &mg::MEDIATYPE_Audio, audio, nullptr,
                                                                    writer) == mg::S_OK;
      // When the writer does not accept the plain sound, one more try goes through the selected
      // audio compressor, although none was asked for.
      if (!ok && !compress) ok = renderThroughCompressor();
      if (!ok)
        return compress ? failJob("audio compressor " + (list ? list->GetName(index) : String()) + " not suitable",
                                  e_audio_compressor_not_suitable)
                        : failJob("cannot reencode audio stream", e_render_audio_stream);
      audioDone = true;
    }
    // Reached when the wanted stream is not in the clip, for example pictures only from a file
    // that holds only sound.
    if (!videoDone && !audioDone)
      return failJob("incompatible settings: no audio or video stream selected!", e_reencoding);
    includeAudio = audioDone;
  } else {
    bool any = false;
    // One stream is enough here: a failed video rendering is passed over as long as the audio
    // connects, and the other way round.
    if (includeVideo)
      any |= graph_.CaptureGraphBuilder->RenderStream(nullptr, &mg::MEDIATYPE_Video, sourceFilter, nullptr, writer) ==
             mg::S_OK;
    if (includeAudio) {
      // Narrowed to what really connected, since FinishGraph is told below whether there is audio.
      includeAudio = graph_.CaptureGraphBuilder->RenderStream(nullptr, &mg::MEDIATYPE_Audio, sourceFilter, nullptr,
                                                              writer) == mg::S_OK;
      any |= includeAudio;
    }
    if (!any) return failJob("incompatible settings: no audio or video stream selected!", e_reencoding);
  }

  // Read after the streams are connected, because the graph answers seeking through its filters,
  // and before the times are applied, which are checked against this duration.
  if (!ReadReencodingDuration()) return failJob("find Media seeking", e_reencoding);
  // A clip of no length is a recording that got no frame (a camcorder
  // whose tape never played): there is nothing to encode, and a file
  // written from it would only look like a recording.
  if (eventData_.ProgressInfo.Duration <= 0) {
    // Set before failJob, so it already holds when the completion event is posted.
    reencodingSourceEmpty_ = true;
    return failJob("no frame reached the capture file " + source, e_reencoding);
  }
  if (!Builder().FinishGraph(false, includeAudio)) return failJob("", e_reencoding);
  SetGraphState(gs_Stopped, "recom");
  // The limits go on the writer's pins while the graph is stopped, before the first sample flows.
  if (!ApplyReencodingTimes(Settings)) return failJob("", e_reencoding);
  // A file job has no clock to keep: it runs as fast as it can.
  graph_.FilterGraph->SetSyncSource(nullptr);
  // A destination that cannot be written (its folder turned read-only)
  // is named with the system's reason.
  if (!SetGraphState(gs_Running, "recom"))
    return failJob(RunRefusalReason().empty() ? String() : "cannot write " + dest + RunRefusalReason(), e_reencoding);
  return true;
}

// Finds the pins that deliver decoded pictures and sound. Each stream is rendered into a temporary
// end, the pin feeding that end is kept, and the connection is undone. The splitter and decoders
// brought in stay in the graph, ready to be joined to the writer.
bool TVcEngine::SplitSource(const std::shared_ptr<mg::BaseFilter>& Source, std::shared_ptr<mg::Pin>& VideoPin,
                            std::shared_ptr<mg::Pin>& AudioPinOut) {
  VideoPin.reset();
  AudioPinOut.reset();
  auto videoEnd = std::make_shared<DecodedStreamEnd>(mg::MEDIATYPE_Video);
  auto audioEnd = std::make_shared<DecodedStreamEnd>(mg::MEDIATYPE_Audio);
  graph_.FilterGraph->AddFilter(videoEnd, "DummyVideo");
  graph_.FilterGraph->AddFilter(audioEnd, "DummyAudio");
  auto take = [&](const std::shared_ptr<DecodedStreamEnd>& end, const mg::GUID& type, std::shared_ptr<mg::Pin>& out) {
    if (graph_.CaptureGraphBuilder->RenderStream(nullptr, &type, Source, nullptr, end) != mg::S_OK) return;
    const std::shared_ptr<mg::Pin> in = end->Pins()[0];
    // The pin on the other side is the last decoder's output, or an earlier filter's when the
    // stream was already uncompressed.
    out = in->ConnectedTo();
    if (!out) return;
    // Each pin holds its own side of a connection, so both have to let go before the kept pin can
    // be connected again.
    out->Disconnect();
    in->Disconnect();
  };
  take(videoEnd, mg::MEDIATYPE_Video, VideoPin);
  take(audioEnd, mg::MEDIATYPE_Audio, AudioPinOut);
  // The temporary ends are removed so that the running graph has only the writer to feed.
  graph_.FilterGraph->RemoveFilter(videoEnd);
  graph_.FilterGraph->RemoveFilter(audioEnd);
  return VideoPin || AudioPinOut;
}

bool TVcEngine::ReadReencodingDuration() {
  auto seeking = mg::QueryInterface<mg::IMediaSeeking>(graph_.FilterGraph);
  if (!seeking) return false;
  // Media time counts units of 100 ns, so a clip of 10 seconds gives 100000000. The start and stop
  // times are compared with this number and so use the same unit.
  seeking->SetTimeFormat(&mg::TIME_FORMAT_MEDIA_TIME);
  int64_t duration = 0;
  // Only a failure code counts as an error. A length of zero passes here, and Reencode deals with
  // it.
  if (seeking->GetDuration(&duration) < 0) return false;
  StartProgress(duration);
  FollowProgressOf(seeking);
  return true;
}

bool TVcEngine::ApplyReencodingTimes(const TReencodingSettings& Settings) {
  const int64_t duration = eventData_.ProgressInfo.Duration;
  // Set before the early return, so a job without limits ends at the clip's full length.
  reencodingEndPosition_ = duration;
  if (Settings.StartTime == -1 && Settings.StopTime == -1) return true;
  const int64_t start = Settings.StartTime == -1 ? 0 : Settings.StartTime;
  // A missing stop becomes the largest value, which passes the comparisons below and later means
  // that no stop is set on the pins.
  const int64_t stop = Settings.StopTime == -1 ? INT64_MAX : Settings.StopTime;
  auto fail = [&](const String& msg) { return !ReportIf(true, SEV_ERROR, msg, e_reencoding); };
  // The -1 of a missing time has been replaced by now, so any negative value left was given as
  // one.
  if (start < 0 || stop < 0) return fail("start time and stop time must have positive values");
  if (stop < start) return fail("stop time must be higher than start time");
  if (start > duration) return fail("start time exceeds duration (" + std::to_string(duration) + ")");
  // A stop past the end is only a warning: the job goes on and ends with the clip.
  if (Settings.StopTime != -1 && stop > duration)
    ReportIf(true, SEV_WARNING, "stop time exceeds duration  (" + std::to_string(duration) + ")", e_reencoding);
  // With a duration of 100000000, a stop of 60000000 moves the end there, while one of 150000000
  // leaves it at 100000000.
  if (stop < reencodingEndPosition_) reencodingEndPosition_ = stop;
  const std::shared_ptr<mg::BaseFilter> writer =
      latched_.RecordingMethod == rm_ASF ? Recorder().AsfWriter() : Recorder().AviMux();
  if (!writer) return true;
  const mg::REFERENCE_TIME startAt = start, stopAt = stop;
  for (const mg::GUID& type : {mg::MEDIATYPE_Video, mg::MEDIATYPE_Audio}) {
    for (const auto& pin : writer->Pins()) {
      // Only connected inputs of the wanted kind are given limits; a multiplexer may also have a
      // free input waiting for another stream.
      if (pin->Direction() != mg::PINDIR_INPUT || !pin->IsConnected() || pin->CurrentType().majortype != type) continue;
      // A pin without stream control is passed over, and the job still counts as set up.
      if (auto control = mg::QueryInterface<mg::IAMStreamControl>(pin)) {
        control->StartAt(&startAt, 0);
        // With a start of 20000000 and no stop, the pin gets a start at 2 seconds and then runs to
        // the clip's end.
        if (stopAt != INT64_MAX) control->StopAt(&stopAt, 0, 0);
      }
    }
  }
  return true;
}

}  // namespace capture
