/*
 * Compresses incoming audio and video by a profile and writes them as ASF to a file, to other
 * sinks, or to both. Settings are only stored, under configMutex_. Pause out of the stopped state
 * turns a copy of them into a private chain of filters: relay, compressors, a tee where two muxers
 * are fed, muxers, then the file writer or the sink feed. Samples enter through OnReceive, which
 * hands them to the relay's pins, and video may be put on a fixed grid of periods on the way. Stop
 * drains the chain from the relay downwards and discards it, so each start builds a new one.
 */
#include "platform/mg/ffmpeg/FfAsfWriter.h"

#include <algorithm>
#include <atomic>

#include "platform/mg/ErrnoResult.h"
#include "platform/mg/Events.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfCompressor.h"
#include "platform/mg/ffmpeg/FfFileWriter.h"
#include "platform/mg/ffmpeg/FfMux.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/WmSinks.h"

namespace mg::ff {

// ---- the inner chain --------------------------------------------------------------------------------

namespace {
// Hands the writer's input samples on to the chain's compressors.
class Relay : public BaseFilter {
public:
  // The order of the pins is relied on: BuildChain, OnReceive and OnEndOfStream take Out(0) for
  // audio and Out(1) for video, and types uses the same indexes.
  Relay() : BaseFilter(GUID{}) {
    AddPin(std::make_shared<Pin>(this, "Audio", PINDIR_OUTPUT));
    AddPin(std::make_shared<Pin>(this, "Video", PINDIR_OUTPUT));
  }
  // BuildChain fills an entry before it connects the pin of that index, since GetMediaTypes offers
  // the entry as the pin's one type.
  AM_MEDIA_TYPE types[2];
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override {
    const size_t i = &pin == PinAt(0).get() ? 0 : 1;
    return {types[i]};
  }
  std::shared_ptr<Pin> Out(size_t i) const { return PinAt(i); }
};

// Hands the streamable form of the file to the writer's other sinks: the
// header blocks first (the muxer marks them as preroll), then the data.
class SinkFeed : public BaseFilter {
public:
  // The feed holds its own references to the sinks, so a RemoveSink during a recording changes the
  // writer's list but not what this chain feeds.
  explicit SinkFeed(std::vector<std::shared_ptr<wm::WriterSink>> sinks) : BaseFilter(GUID{}), sinks_(std::move(sinks)) {
    AddPin(std::make_shared<Pin>(this, "In", PINDIR_INPUT));
  }
  std::shared_ptr<Pin> Input() const { return PinAt(0); }
  HRESULT CheckMediaType(const Pin&, const AM_MEDIA_TYPE& mt) const override {
    return mt.majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
  }
  HRESULT OnReceive(Pin&, MediaSample& sample) override {
    const uint8_t* data = sample.GetPointer();
    const auto size = static_cast<size_t>(sample.GetActualDataLength());
    // The preroll mark is the one thing that tells header blocks from data here, so it has to
    // survive from the muxer to this pin.
    const bool header = sample.IsPreroll() == S_OK;
    for (auto& s : sinks_) header ? s->OnHeader(data, size) : s->OnDataUnit(data, size);
    return S_OK;
  }
  // The state is tested before the base class's Stop, because the sinks are to hear of the end
  // only if the feed had been started. The muxer has to be finished by then, or its last blocks
  // would come after OnEndWriting.
  HRESULT Stop() override {
    if (State() != State_Stopped)
      for (auto& s : sinks_) s->OnEndWriting();
    return BaseFilter::Stop();
  }
  bool IsRenderer() const override { return true; }

private:
  std::vector<std::shared_ptr<wm::WriterSink>> sinks_;
};

// The muxer in its ASF form: the file's, or the streamed one the network
// and push sinks read front to back.
class FfAsfMux final : public FfMux {
public:
  explicit FfAsfMux(bool streamed) : FfMux(CLSID_WMAsfWriter, "asf", streamed) {}
};

}  // namespace

// One recording's filters and counters. BuildChain creates it, Stop destroys it, and the shared
// pointers here keep the filters alive, as no graph holds them. A pointer left null means that
// this recording has no such part.
struct FfAsfWriter::Chain {
  std::shared_ptr<Relay> relay = std::make_shared<Relay>();
  std::shared_ptr<VideoCompressor> video;
  std::shared_ptr<AudioCompressor> audio;
  std::shared_ptr<InfTee> videoTee, audioTee;
  std::shared_ptr<FfMux> mux;
  std::shared_ptr<FfFileWriter> writer;
  std::shared_ptr<FfMux> streamMux;
  std::shared_ptr<SinkFeed> feed;
  // The connected inputs, and how many of them have reached their end. OnEndOfStream compares the
  // two.
  int streams = 0, ended = 0;
  // The chain's filters are in no graph: a write they could not make is
  // told to the graph by the writer, once.
  std::atomic<bool> writeFailureTold{false};

  // Video goes out on the profile's frame rate: one frame per period from
  // the first, a frame for a period already served dropped; with a fixed
  // frame rate a period the source skipped is served by the next frame.
  REFERENCE_TIME period = 0;
  // Copied from the "FixedFrameRate" input setting. It matters only while period is above 0, as
  // frames are not paced otherwise.
  bool fixedRate = false;
  // False until the first timed frame has set origin.
  bool paced = false;
  // The source time at which period 0 starts, or would have started after a break has moved it.
  REFERENCE_TIME origin = 0;
  // The number of the last period served. The -1 makes the first frame open period 0, with origin
  // equal to its own time.
  int64_t lastSlot = -1;
  HRESULT DeliverPaced(Pin& out, MediaSample& sample);

  // Downstream first, so nothing reaches a filter that is still stopped.
  std::vector<BaseFilter*> Order() const {
    // The pointers are borrowed from the chain and are good only while it lives. Pause and Run
    // walk the list as it stands, Stop walks it backwards.
    std::vector<BaseFilter*> list;
    for (BaseFilter* f : {static_cast<BaseFilter*>(writer.get()), static_cast<BaseFilter*>(mux.get()),
                          static_cast<BaseFilter*>(feed.get()), static_cast<BaseFilter*>(streamMux.get()),
                          static_cast<BaseFilter*>(videoTee.get()), static_cast<BaseFilter*>(audioTee.get()),
                          static_cast<BaseFilter*>(video.get()), static_cast<BaseFilter*>(audio.get()),
                          static_cast<BaseFilter*>(relay.get())})
      if (f) list.push_back(f);
    return list;
  }
};

// Needs a period above 0, which OnReceive checks, as the code divides by it. The sample's times
// are overwritten with those of the period it serves.
HRESULT FfAsfWriter::Chain::DeliverPaced(Pin& out, MediaSample& sample) {
  const REFERENCE_TIME t = sample.StartTime();
  // The first frame, and the first after a break (a paused recording that
  // goes on), open the next period: a break is not filled in.
  if (!paced || sample.IsDiscontinuity() == S_OK) {
    // Moves the grid so that this frame falls exactly on the next unused period. With period
    // 400000, lastSlot 9 and t 10000000, origin becomes 6000000; the frame then gets slot 10,
    // which starts at 10000000, its own time.
    origin = t - (lastSlot + 1) * period;
    paced = true;
  }
  // A frame a little early for its period still serves it.
  const REFERENCE_TIME offset = t - origin + period / 2;
  // Division rounds towards zero, so a small negative offset would otherwise be taken for slot 0.
  if (offset < 0) return S_OK;
  // Half a period was added, so this picks the nearest period. With origin 0 and period 400000, a
  // frame at 350000 gives 550000 and serves slot 1, while one at 150000 gives 350000 and stays in
  // slot 0.
  const int64_t slot = offset / period;
  if (slot <= lastSlot) return S_OK;
  HRESULT hr = S_OK;
  // With lastSlot 3 and slot 6, a fixed rate delivers the same picture for 4, 5 and 6; otherwise
  // it goes out once, for 6. The first failed delivery ends the loop.
  for (int64_t k = fixedRate ? lastSlot + 1 : slot; k <= slot && SUCCEEDED(hr); ++k) {
    const REFERENCE_TIME start = origin + k * period, stop = start + period;
    sample.SetTime(&start, &stop);
    hr = out.Deliver(sample);
  }
  // Moves on even after a failed delivery, so those periods are not tried again with a later
  // frame.
  lastSlot = slot;
  return hr;
}

FfAsfWriter::FfAsfWriter() : BaseFilter(CLSID_WMAsfWriter) {
  InitLibrary();
  AddPin(std::make_shared<ControlledInputPin>(this, "Audio Input 01"));
  AddPin(std::make_shared<ControlledInputPin>(this, "Video Input 01"));
  // The writer starts with this one sink, at index 0. Callers who want no file take it out with
  // RemoveSink.
  sinks_.push_back(std::make_shared<wm::FileSink>());
}

// Defined here because Chain is only complete in this source file.
FfAsfWriter::~FfAsfWriter() = default;

HRESULT FfAsfWriter::SetFileName(const std::string& name, const AM_MEDIA_TYPE*) {
  if (name.empty()) return E_INVALIDARG;
  // The path is read when the chain is built, so a change is accepted only between recordings. The
  // media type argument is ignored.
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  std::lock_guard lock(configMutex_);
  path_ = name;
  return S_OK;
}

HRESULT FfAsfWriter::GetCurFile(std::string* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  std::lock_guard lock(configMutex_);
  *name = path_;
  if (mt) *mt = AM_MEDIA_TYPE{};
  // An unset path is still handed out, as an empty string, along with the failure code.
  return path_.empty() ? E_FAIL : S_OK;
}

HRESULT FfAsfWriter::ConfigureFilterUsingProfileId(DWORD) { return E_NOTIMPL; }
HRESULT FfAsfWriter::GetCurrentProfileId(DWORD*) { return E_NOTIMPL; }
HRESULT FfAsfWriter::ConfigureFilterUsingProfileGuid(const GUID&) { return E_NOTIMPL; }
HRESULT FfAsfWriter::GetCurrentProfileGuid(GUID*) { return E_NOTIMPL; }

// The text is parsed and checked in a local copy first, so a refused profile leaves the current
// one in force.
HRESULT FfAsfWriter::ConfigureFilterUsingProfile(const WMProfile& wm) {
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  AsfProfile p;
  if (!wm::ProfileFromXml(wm.text, p)) return E_INVALIDARG;
  // A codec must be known and of the right kind. BuildChain dereferences what FindEncoder returns
  // without a test, so an unknown name has to be refused here.
  auto usable = [](const std::string& enc, bool video) {
    const EncoderEntry* e = FindEncoder(enc);
    return e && e->video == video;
  };
  if ((p.hasVideo && !usable(p.videoCodec, true)) || (p.hasAudio && !usable(p.audioCodec, false))) return E_INVALIDARG;
  // A name given beside the text wins over the one within it.
  if (!wm.name.empty()) p.name = wm.name;
  std::lock_guard lock(configMutex_);
  profile_ = p;
  return S_OK;
}

HRESULT FfAsfWriter::GetCurrentProfile(WMProfile* wm) {
  if (!wm) return E_POINTER;
  std::lock_guard lock(configMutex_);
  wm->name = profile_.name;
  wm->text = wm::ProfileToXml(profile_);
  return S_OK;
}

HRESULT FfAsfWriter::SetIndexMode(BOOL index) {
  std::lock_guard lock(configMutex_);
  indexMode_ = index ? 1 : 0;
  return S_OK;
}

HRESULT FfAsfWriter::GetIndexMode(BOOL* index) {
  if (!index) return E_POINTER;
  std::lock_guard lock(configMutex_);
  *index = indexMode_;
  return S_OK;
}

HRESULT FfAsfWriter::QueryService(const GUID&, std::shared_ptr<Object>* service) {
  if (!service) return E_POINTER;
  *service = shared_from_this();
  return S_OK;
}

HRESULT FfAsfWriter::GetSinkCount(DWORD* count) {
  if (!count) return E_POINTER;
  std::lock_guard lock(configMutex_);
  *count = static_cast<DWORD>(sinks_.size());
  return S_OK;
}

HRESULT FfAsfWriter::GetSink(DWORD index, std::shared_ptr<Object>* sink) {
  if (!sink) return E_POINTER;
  std::lock_guard lock(configMutex_);
  if (index >= sinks_.size()) return E_INVALIDARG;
  *sink = sinks_[index];
  return S_OK;
}

// Any object is accepted, but BuildChain uses only those that are a wm::WriterSink. A sink added
// twice is listed twice.
HRESULT FfAsfWriter::AddSink(const std::shared_ptr<Object>& sink) {
  if (!sink) return E_POINTER;
  std::lock_guard lock(configMutex_);
  sinks_.push_back(sink);
  return S_OK;
}

HRESULT FfAsfWriter::RemoveSink(const std::shared_ptr<Object>& sink) {
  std::lock_guard lock(configMutex_);
  // Erases every entry equal to the sink, so one call also undoes repeated adds.
  const auto n = std::erase(sinks_, sink);
  return n ? S_OK : E_INVALIDARG;
}

HRESULT FfAsfWriter::SetLiveSource(BOOL live) {
  std::lock_guard lock(configMutex_);
  live_ = live ? 1 : 0;
  return S_OK;
}

HRESULT FfAsfWriter::IsRealTime(BOOL* realTime) {
  if (!realTime) return E_POINTER;
  std::lock_guard lock(configMutex_);
  *realTime = live_;
  return S_OK;
}

HRESULT FfAsfWriter::SetInputSetting(DWORD input, const std::string& name, WMT_ATTR_DATATYPE type, const uint8_t* value,
                                     uint16_t length) {
  // A null value with length 0 is allowed and stores an empty setting.
  if (!value && length) return E_POINTER;
  if (input > 1) return E_INVALIDARG;
  std::lock_guard lock(configMutex_);
  // Removing the old entry first keeps one value per input and name, so GetInputSetting can stop
  // at its first match.
  std::erase_if(settings_, [&](const Setting& s) { return s.input == input && s.name == name; });
  settings_.push_back({input, name, type, std::vector<uint8_t>(value, value + length)});
  return S_OK;
}

HRESULT FfAsfWriter::GetInputSetting(DWORD input, const std::string& name, WMT_ATTR_DATATYPE* type, uint8_t* value,
                                     uint16_t* length) {
  if (!type || !length) return E_POINTER;
  std::lock_guard lock(configMutex_);
  for (const Setting& s : settings_)
    if (s.input == input && s.name == name) {
      *type = s.type;
      // A null value asks for the size alone. A buffer that is too small fails with length left as
      // the caller set it.
      if (value && *length < s.value.size()) return E_INVALIDARG;
      if (value) std::copy(s.value.begin(), s.value.end(), value);
      *length = static_cast<uint16_t>(s.value.size());
      return S_OK;
    }
  return E_INVALIDARG;
}

HRESULT FfAsfWriter::SetPictureAspect(LONG x, LONG y) {
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  std::lock_guard lock(configMutex_);
  // Negative numbers become 0, and a 0 on either side means that no shape is set: BuildChain then
  // takes it from the input.
  aspectX_ = std::max<LONG>(x, 0);
  aspectY_ = std::max<LONG>(y, 0);
  return S_OK;
}

HRESULT FfAsfWriter::GetPictureAspect(LONG* x, LONG* y) {
  if (!x || !y) return E_POINTER;
  std::lock_guard lock(configMutex_);
  *x = aspectX_;
  *y = aspectY_;
  // The stored numbers are written in both cases; S_FALSE says that they do not form a shape.
  return aspectX_ > 0 && aspectY_ > 0 ? S_OK : S_FALSE;
}

namespace {

// The shape a video input's picture is shown in: the one its type states,
// else its pixels' (a camera's or a tuner's pixels are square).
bool InputPictureAspect(const AM_MEDIA_TYPE& mt, LONG* x, LONG* y) {
  if (const auto* v2 = mt.FormatAs<VIDEOINFOHEADER2>();
      v2 && mt.formattype == FORMAT_VideoInfo2 && v2->dwPictAspectRatioX > 0 && v2->dwPictAspectRatioY > 0) {
    *x = static_cast<LONG>(v2->dwPictAspectRatioX);
    *y = static_cast<LONG>(v2->dwPictAspectRatioY);
    return true;
  }
  const BITMAPINFOHEADER* bih = mt.BitmapHeader();
  // A negative height marks a top-down picture and is valid, so only zero is refused and the sign
  // is dropped below.
  if (!bih || bih->biWidth <= 0 || bih->biHeight == 0) return false;
  *x = bih->biWidth;
  *y = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
  return true;
}

}  // namespace

// Whether a type fits is asked of a throwaway compressor of the profile's codec, so the answer
// matches what the real one will say in BuildChain. The profile is copied so that the lock is not
// held while probing.
HRESULT FfAsfWriter::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  AsfProfile p;
  {
    std::lock_guard lock(const_cast<std::mutex&>(configMutex_));
    p = profile_;
  }
  // A profile without a stream of this kind takes no input for it.
  if (&pin == VideoInput().get()) {
    const EncoderEntry* e = p.hasVideo ? FindEncoder(p.videoCodec) : nullptr;
    if (!e) return S_FALSE;
    VideoCompressor probe(*e);
    return probe.CheckMediaType(*probe.Input(), mt);
  }
  const EncoderEntry* e = p.hasAudio ? FindEncoder(p.audioCodec) : nullptr;
  if (!e) return S_FALSE;
  AudioCompressor probe(*e);
  return probe.CheckMediaType(*probe.Input(), mt);
}

std::vector<AM_MEDIA_TYPE> FfAsfWriter::GetMediaTypes(const Pin& pin) const {
  AM_MEDIA_TYPE mt;
  // Only the major type is offered; CheckMediaType judges the details.
  mt.majortype = &pin == VideoInput().get() ? MEDIATYPE_Video : MEDIATYPE_Audio;
  return {mt};
}

HRESULT FfAsfWriter::OnConnect(Pin&) { return S_OK; }

void FfAsfWriter::OnDisconnect(Pin&) {}

// Works from the sinks up: muxers and their outputs first, then each connected input's compressor.
// The result reaches chain_ only at the very end, so a failure on the way drops the half-built
// chain.
HRESULT FfAsfWriter::BuildChain() {
  AsfProfile p;
  std::string path;
  bool toFile = false;
  // Any non-zero byte in the setting turns it on, whatever its length: 01 00 00 00 counts as true,
  // four zero bytes as false.
  bool fixedRate = false;
  LONG aspectX = 0, aspectY = 0;
  std::vector<std::shared_ptr<wm::WriterSink>> others;
  {
    std::lock_guard lock(configMutex_);
    p = profile_;
    path = path_;
    aspectX = aspectX_;
    aspectY = aspectY_;
    // The inputs are numbered as the profile's streams: video first.
    for (const Setting& s : settings_)
      if (p.hasVideo && s.input == 0 && s.name == "FixedFrameRate")
        fixedRate = std::any_of(s.value.begin(), s.value.end(), [](uint8_t b) { return b != 0; });
    for (auto& s : sinks_) {
      // The cast gives null for objects of another kind, which are passed over. Several file sinks
      // still make one file, as they only set a flag.
      auto sink = std::dynamic_pointer_cast<wm::WriterSink>(s);
      if (sink && sink->IsFileSink())
        toFile = true;
      else if (sink)
        others.push_back(sink);
    }
  }
  if (toFile && path.empty()) return E_FAIL;
  auto c = std::make_unique<Chain>();
  HRESULT hr = S_OK;
  if (toFile) {
    c->mux = std::make_shared<FfAsfMux>(false);
    c->writer = std::make_shared<FfFileWriter>();
    c->writer->SetFileName(path, nullptr);
    if (FAILED(hr = c->mux->Output()->Connect(c->writer->Pins()[0], nullptr))) return hr;
  }
  if (!others.empty()) {
    c->streamMux = std::make_shared<FfAsfMux>(true);
    c->feed = std::make_shared<SinkFeed>(others);
    if (FAILED(hr = c->streamMux->Output()->Connect(c->feed->Input(), nullptr))) return hr;
  }
  // Looks for an unconnected input anew on each call, so video, joined first, takes an earlier one
  // than audio.
  auto freeMuxInput = [](const std::shared_ptr<FfMux>& mux) {
    for (auto& in : mux->Inputs())
      if (!in->IsConnected()) return in;
    return std::shared_ptr<Pin>();
  };
  // A compressor's output goes to each muxer there is, through a tee when
  // there are two.
  auto toMuxers = [&](const std::shared_ptr<Pin>& out, std::shared_ptr<InfTee>& tee) -> HRESULT {
    // The tee is stored in the chain through the reference, which keeps it alive and brings it
    // into Order.
    if (c->mux && c->streamMux) {
      tee = std::make_shared<InfTee>();
      HRESULT r = out->Connect(tee->Input(), nullptr);
      if (SUCCEEDED(r)) r = tee->FreeOutput()->Connect(freeMuxInput(c->mux), nullptr);
      if (SUCCEEDED(r)) r = tee->FreeOutput()->Connect(freeMuxInput(c->streamMux), nullptr);
      return r;
    }
    if (c->mux) return out->Connect(freeMuxInput(c->mux), nullptr);
    if (c->streamMux) return out->Connect(freeMuxInput(c->streamMux), nullptr);
    return S_OK;
  };
  // Without a usable sink the inputs are still counted but get no compressor. OnReceive then
  // discards their samples, and the end of stream is still reported.
  const bool writes = c->mux || c->streamMux;
  if (VideoInput()->IsConnected()) {
    ++c->streams;
    if (writes) {
      c->video = std::make_shared<VideoCompressor>(*FindEncoder(p.videoCodec));
      c->video->SetOutputSize(p.width, p.height);
      c->video->SetBitRate(p.videoBitRate);
      // The profile's picture size seldom has the source's shape: the
      // stream and the file state the shape to show it in.
      if ((aspectX <= 0 || aspectY <= 0) && !InputPictureAspect(VideoInput()->CurrentType(), &aspectX, &aspectY))
        aspectX = aspectY = 0;
      // A shape from SetPictureAspect comes first, the input's own second. With neither, both
      // numbers are 0 and no shape is stated.
      if (aspectX > 0 && aspectY > 0) {
        c->video->SetPictureAspect(aspectX, aspectY);
        for (const auto& mux : {c->mux, c->streamMux})
          if (mux) mux->SetPictureAspect(aspectX, aspectY);
      }
      // The spacing is a time and the compressor wants frames: 80000000 at 25 frames per second
      // gives 80000000 * 25 / 10000000 = 200. The lower bound of 1 covers spacings shorter than a
      // frame.
      if (p.maxKeyFrameSpacing > 0 && p.fps > 0)
        c->video->put_KeyFrameRate(static_cast<LONG>(std::max<int64_t>(1, p.maxKeyFrameSpacing * p.fps / UNITS)));
      c->relay->types[1] = VideoInput()->CurrentType();
      if (p.fps > 0) {
        // At 25 frames per second this is 400000. Without a rate it stays 0 and OnReceive passes
        // frames on with their own times.
        c->period = UNITS / p.fps;
        c->fixedRate = fixedRate;
        // The compressor must be told the paced rate, not the source's. AvgTimePerFrame lies at
        // the same offset in VIDEOINFOHEADER and VIDEOINFOHEADER2, so one cast serves both.
        if (auto* vih = c->relay->types[1].BitmapHeader() ? c->relay->types[1].FormatAs<VIDEOINFOHEADER>() : nullptr)
          vih->AvgTimePerFrame = c->period;
      }
      if (FAILED(hr = c->relay->Out(1)->Connect(c->video->Input(), nullptr)) ||
          FAILED(hr = toMuxers(c->video->Output(), c->videoTee)))
        return hr;
    }
  }
  if (AudioInput()->IsConnected()) {
    ++c->streams;
    if (writes) {
      c->audio = std::make_shared<AudioCompressor>(*FindEncoder(p.audioCodec));
      c->audio->SetBitRate(p.audioBitRate);
      c->audio->SetOutputChannels(p.channels);
      c->relay->types[0] = AudioInput()->CurrentType();
      if (FAILED(hr = c->relay->Out(0)->Connect(c->audio->Input(), nullptr)) ||
          FAILED(hr = toMuxers(c->audio->Output(), c->audioTee)))
        return hr;
    }
  }
  if (c->streams == 0) return VFW_E_NOT_CONNECTED;
  chain_ = std::move(c);
  return S_OK;
}

HRESULT FfAsfWriter::Pause() {
  // Only a start from the stopped state builds a chain. Going from running to paused keeps it, and
  // with it the open file and the frame grid.
  if (State() == State_Stopped) {
    HRESULT hr = BuildChain();
    if (FAILED(hr)) return hr;
    for (BaseFilter* f : chain_->Order())
      if (FAILED(hr = f->Pause())) return hr;
  }
  // The writer's own state changes last, once the whole chain is ready for samples.
  return BaseFilter::Pause();
}

HRESULT FfAsfWriter::Run(REFERENCE_TIME start) {
  if (State() == State_Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (chain_)
    for (BaseFilter* f : chain_->Order()) f->Run(start);
  return BaseFilter::Run(start);
}

HRESULT FfAsfWriter::Stop() {
  BaseFilter::Stop();
  if (chain_) {
    // Upstream first now: the compressors flush into the muxer, the muxer
    // completes the file through the writer, then the writer closes it.
    auto order = chain_->Order();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      // Finish comes after the compressors above have stopped and flushed, and before the file
      // writer stops, because completing the file still writes through it.
      if (*it == chain_->mux.get()) chain_->mux->Finish();
      // The feed is still running at this point, so it can pass on the last blocks before its own
      // Stop tells the sinks of the end.
      if (*it == chain_->streamMux.get()) chain_->streamMux->Finish();
      (*it)->Stop();
    }
    // The next start builds a new chain, with fresh counters and the settings of that time.
    chain_.reset();
  }
  return S_OK;
}

HRESULT FfAsfWriter::OnReceive(Pin& pin, MediaSample& sample) {
  if (!chain_) return VFW_E_WRONG_STATE;
  const bool video = &pin == VideoInput().get();
  auto out = chain_->relay->Out(video ? 1 : 0);
  // The relay's pin is left unconnected when there is nothing to write to; the sample is then
  // accepted and dropped, so the source keeps running.
  if (!out->IsConnected()) return S_OK;
  // Pacing needs a start time, so samples without one go through as they are, as does all audio.
  const HRESULT hr =
      video && chain_->period > 0 && sample.HasTime() ? chain_->DeliverPaced(*out, sample) : out->Deliver(sample);
  // Only results that carry an errno are reported to the graph. The exchange lets one caller
  // through, even if both inputs fail at once, while each still gets hr back.
  if (ErrnoOf(hr) != 0 && !chain_->writeFailureTold.exchange(true)) NotifyEvent(EC_ERRORABORT, hr, 0);
  return hr;
}

HRESULT FfAsfWriter::OnEndOfStream(Pin& pin) {
  if (!chain_) return S_OK;
  auto out = chain_->relay->Out(&pin == VideoInput().get() ? 1 : 0);
  if (out->IsConnected()) out->DeliverEndOfStream();
  // The end is passed on once the last connected input has ended. With two inputs the first call
  // makes ended 1 and returns S_OK, and the second reaches the base class.
  if (++chain_->ended == chain_->streams) return BaseFilter::OnEndOfStream(pin);
  return S_OK;
}

}  // namespace mg::ff
