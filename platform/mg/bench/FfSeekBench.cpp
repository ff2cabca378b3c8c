// One paused seek into a clip, as the player's slider, frame stepping and
// a click in the browser make: the file source, the decoder (brought by
// intelligent connection) and a null renderer, paused, then positioned.
// The clip and the position come from VORIX_SEEK_CLIP and
// VORIX_SEEK_SECONDS; tools/seek-bench.sh runs this process once per clip
// beside `ffmpeg -ss` on the same file and compares the whole processes'
// CPU time and peak memory. The counters say what the seek showed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/mg/CaptureGraphBuilder.h"
#include "platform/mg/Scheduler.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/ffmpeg/FfRegister.h"

namespace {

using namespace mg;

void PausedSeek(benchmark::State& state) {
  const char* clip = std::getenv("VORIX_SEEK_CLIP");
  const char* seconds = std::getenv("VORIX_SEEK_SECONDS");
  if (!clip || !seconds) {
    state.SkipWithError("VORIX_SEEK_CLIP and VORIX_SEEK_SECONDS name the clip and the position");
    return;
  }
  ff::RegisterFfmpegFilters();
  for (auto _ : state) {
    auto graph = FilterGraph::Create();
    graph->SetScheduler(std::make_shared<ManualScheduler>());
    std::shared_ptr<BaseFilter> source;
    if (FAILED(graph->AddSourceFilter(clip, "Source", &source))) {
      state.SkipWithError("the clip does not open");
      return;
    }
    // The grabber takes pictures, which brings the decoder, as the
    // player's grabber and renderer do.
    auto grabber = std::make_shared<SampleGrabber>();
    AM_MEDIA_TYPE want;
    want.majortype = MEDIATYPE_Video;
    want.subtype = MEDIASUBTYPE_RGB32;
    grabber->SetMediaType(&want);
    auto sink = std::make_shared<NullRenderer>();
    graph->AddFilter(grabber, "Grabber");
    graph->AddFilter(sink, "Sink");
    std::shared_ptr<Pin> video;
    for (auto& p : source->Pins())
      if (p->Direction() == PINDIR_OUTPUT && PinHasMajorType(*p, MEDIATYPE_Video)) video = p;
    if (!video || FAILED(graph->Connect(video, grabber->Input())) ||
        FAILED(graph->ConnectDirect(grabber->Output(), sink->Input(), nullptr))) {
      state.SkipWithError("no video to decode");
      return;
    }
    auto seek = QueryInterface<IMediaSeeking>(graph);
    graph->Pause();
    int64_t pos = static_cast<int64_t>(std::atof(seconds) * 10'000'000.0);
    seek->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    int64_t shown = -1;
    seek->GetCurrentPosition(&shown);
    state.counters["shown_s"] = static_cast<double>(shown) / 1e7;
    state.counters["pictures"] = static_cast<double>(sink->Samples());
    graph->Stop();
  }
}
BENCHMARK(PausedSeek)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
