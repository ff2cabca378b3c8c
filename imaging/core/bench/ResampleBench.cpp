// Reducing a 6000x4000 photograph to 1224x816 with the Lanczos-3 kernel,
// with the triangle kernel (the image view's fitted, filtered repaint)
// and with the bilinear (area) filter. The resampler splits a large picture into
// bands that run on a few threads, so the CPU time counted is the whole
// process's (all threads), beside the real time the caller waits for; the
// calling thread's own CPU would leave the bands' work out. Names end in
// /process_time/real_time. VORIX_RESAMPLE_PICTURE names a
// binary PPM to use (the comparison script hands the same picture to its
// peer); without it a synthetic picture of that size is made.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "imaging/core/bench/BenchPictures.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitprocResample.h"

namespace {

using namespace imaging;
using bench::Prepare;

constexpr int32_t kWidth = 6000, kHeight = 4000, kTargetWidth = 1224, kTargetHeight = 816;

TIKBitmap& Source() {
  static TIKBitmap picture;
  if (picture.IsEmpty()) {
    bench::PictureFromEnv("VORIX_RESAMPLE_PICTURE", picture, [](TIKBitmap& p) {
      Prepare(p, kWidth, kHeight);
      for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = static_cast<uint8_t*>(p.ScanLine(y));
        for (int32_t i = 0; i < kWidth * 3; ++i) row[i] = static_cast<uint8_t>((i * 7) ^ (y * 3) ^ (i * y >> 9));
      }
    });
  }
  return picture;
}

void Resample(benchmark::State& state, TResampleFilter filter) {
  TIKBitmap& src = Source();
  TIKBitmap dst;
  Prepare(dst, kTargetWidth, kTargetHeight);
  for (auto _ : state) {
    Resample24(&src, &dst, filter);
    benchmark::ClobberMemory();
  }
  state.counters["source_pixels"] = static_cast<double>(src.Width()) * src.Height();
}

void BM_ResampleLanczos3(benchmark::State& state) { Resample(state, rfLanczos3); }
void BM_ResampleTriangle(benchmark::State& state) { Resample(state, rfTriangle); }
void BM_ResampleBilinear(benchmark::State& state) { Resample(state, rfBilinear); }
BENCHMARK(BM_ResampleLanczos3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ResampleTriangle)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ResampleBilinear)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
