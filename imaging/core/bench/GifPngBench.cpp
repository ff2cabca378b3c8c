// Decoding and encoding a photo-like and a screenshot-like picture as PNG
// and GIF through our filters, from and to memory on one thread.
// VORIX_GIFPNG_DIR names a folder holding photo.ppm, screen.ppm and their
// .png and .gif twins (the comparison script hands the same files to the
// other tools); without it the benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/core/bench/BenchPictures.h"
#include "imaging/core/giffilter.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/pngfilt.h"
#include "platform/rtl/Streams.h"

namespace {

using namespace imaging;

const char* const Names[] = {"photo", "screen"};

std::string PathOf(int64_t picture, const char* extension) {
  const char* dir = std::getenv("VORIX_GIFPNG_DIR");
  return dir ? std::string(dir) + "/" + Names[picture] + extension : std::string();
}

template <bool Png>
void Decode(benchmark::State& state) {
  const std::vector<uint8_t> bytes = bench::FileBytes(PathOf(state.range(0), Png ? ".png" : ".gif"));
  if (bytes.empty()) {
    state.SkipWithError("no picture: set VORIX_GIFPNG_DIR");
    return;
  }
  for (auto _ : state) {
    TIKMemStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIKBitmap b;
    b.SetLocation(ikMemory);
    b.SetMemoryThreshold(INT64_MAX);
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.AbortFlag = &abort;
    if constexpr (Png) {
      ReadPngStream(in, &b, params, false, progress);
    } else {
      int32_t found = 0;
      std::unique_ptr<TIKMask> mask;
      ReadGifImage(in, &b, found, false, mask, false, progress, params);
    }
    if (abort || b.IsEmpty()) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}

template <bool Png>
void Encode(benchmark::State& state) {
  TIKBitmap src;
  if (!bench::LoadPpm(PathOf(state.range(0), ".ppm").c_str(), src)) {
    state.SkipWithError("no picture: set VORIX_GIFPNG_DIR");
    return;
  }
  for (auto _ : state) {
    rtl::TMemoryStream out;
    TIOParamsVals params;
    params.BitsPerSample = 8;
    TProgressRec progress;
    if constexpr (Png)
      WritePngStream(out, &src, params, nullptr, progress);
    else
      WriteGifImage(out, &src, params, progress);
    benchmark::DoNotOptimize(out.Memory());
  }
}

void BM_PngDecode(benchmark::State& s) { Decode<true>(s); }
void BM_GifDecode(benchmark::State& s) { Decode<false>(s); }
void BM_PngEncode(benchmark::State& s) { Encode<true>(s); }
void BM_GifEncode(benchmark::State& s) { Encode<false>(s); }

// Argument 0: the photo-like picture; 1: the screenshot-like one.
BENCHMARK(BM_PngDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GifDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GifEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
