// libFuzzer driver for the MPEG-2 program stream demultiplexer: the bytes
// arrive as a card's stream in pieces of varying size, with a video and a
// sound pin mapped, each ending in a sink that only counts. Whatever the
// bytes, this must neither crash nor hang.
#include <cstdint>
#include <cstring>

#include "platform/mg/Graph.h"
#include "platform/mg/Scheduler.h"
#include "platform/mg/ffmpeg/FfMpegDemux.h"

namespace {

using namespace mg;

// Stands in for the card. It has no thread of its own: the driver fills samples from the pin's
// allocator and delivers them, so the demultiplexer is fed at the pace of the driver's loop.
class StreamOut : public BaseFilter {
public:
  StreamOut() : BaseFilter(GUID_NULL) { AddPin(std::make_shared<Pin>(this, "Out", PINDIR_OUTPUT)); }
  std::shared_ptr<Pin> Out() const { return PinAt(0); }
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin&) const override {
    AM_MEDIA_TYPE mt;
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
    mt.formattype = FORMAT_None;
    return {mt};
  }
  // 4096 bytes hold the largest piece the driver cuts, 1 + 255 * 16 = 4081.
  ALLOCATOR_PROPERTIES DecideBufferSize(const Pin&) const override {
    ALLOCATOR_PROPERTIES p;
    p.cBuffers = 2;
    p.cbBuffer = 4096;
    return p;
  }
};

class CountSink : public BaseFilter {
public:
  CountSink() : BaseFilter(GUID_NULL) { AddPin(std::make_shared<Pin>(this, "In", PINDIR_INPUT)); }
  std::shared_ptr<Pin> In() const { return PinAt(0); }
  // Takes any sample with S_OK and looks only at its length, never at the payload.
  HRESULT OnReceive(Pin&, MediaSample& s) override {
    bytes += static_cast<size_t>(s.GetActualDataLength());
    return S_OK;
  }
  size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte sets the piece size, from 1 to 4081, so packet headers can be split at many
  // different places. With a first byte of 1, pieces are 17 bytes, and 40 bytes of stream arrive
  // as 17, 17 and 6.
  const size_t piece = 1 + data[0] * 16;
  ++data;
  --size;
  auto graph = FilterGraph::Create();
  graph->SetScheduler(std::make_shared<ManualScheduler>());
  auto source = std::make_shared<StreamOut>();
  auto demux = std::make_shared<ff::FfMpeg2Demux>();
  auto video = std::make_shared<CountSink>(), audio = std::make_shared<CountSink>();
  graph->AddFilter(source, "Source");
  graph->AddFilter(demux, "Demux");
  graph->AddFilter(video, "Video");
  graph->AddFilter(audio, "Audio");
  AM_MEDIA_TYPE v, a;
  v.majortype = MEDIATYPE_Video;
  v.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
  v.SetFormat(FORMAT_MPEG2Video, MPEG2VIDEOINFO{});
  a.majortype = MEDIATYPE_Audio;
  a.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
  a.SetFormat(FORMAT_WaveFormatEx, MPEG1WAVEFORMAT{});
  std::shared_ptr<Pin> vout, aout;
  demux->CreateOutputPin(&v, "Video Out", &vout);
  demux->CreateOutputPin(&a, "Audio Out", &aout);
  // In MPEG program streams 0xE0 is the first video stream id and 0xC0 the first MPEG audio one;
  // each pin is mapped to one id.
  vout->QueryInterface<IMPEG2StreamIdMap>()->MapStreamId(0xE0, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0);
  aout->QueryInterface<IMPEG2StreamIdMap>()->MapStreamId(0xC0, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0);
  graph->ConnectDirect(source->Out(), demux->Input(), nullptr);
  graph->ConnectDirect(vout, video->In(), nullptr);
  graph->ConnectDirect(aout, audio->In(), nullptr);
  graph->Run();
  // Times count units of 100 ns, so each piece spans 40 ms and starts where the last one stopped.
  REFERENCE_TIME t = 0;
  for (size_t at = 0; at < size; at += piece, t += 400'000) {
    std::shared_ptr<MediaSample> sample;
    if (FAILED(source->Out()->Allocator().GetBuffer(sample))) break;
    // The last piece may be shorter than the rest, and a copy never exceeds the buffer received.
    const size_t n = std::min({piece, size - at, static_cast<size_t>(sample->GetSize())});
    std::memcpy(sample->GetPointer(), data + at, n);
    sample->SetActualDataLength(static_cast<LONG>(n));
    REFERENCE_TIME stop = t + 400'000;
    sample->SetTime(&t, &stop);
    source->Out()->Deliver(*sample);
  }
  // Reached also when no bytes were left to send or no buffer came, and sent while the graph still
  // runs.
  source->Out()->DeliverEndOfStream();
  graph->Stop();
  return 0;
}
