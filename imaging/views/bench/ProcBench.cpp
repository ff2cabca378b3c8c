// The processing component's work on a 4000x3000 picture: a Lanczos-3
// reduction to 1000x750, a quarter turn, the gray conversion and a Gaussian
// blur (sigma 2). Each runs on the calling thread. VORIX_PROC_PICTURE names
// a binary PPM to use (the comparison script hands the same picture to its
// peers); without it a synthetic picture of that size is made. Undo
// snapshots are off: they measure the disk, not the operation.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "imaging/core/bench/BenchPictures.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitprocGeometry.h"
#include "imaging/views/imgkitproc.h"
#include "imaging/views/imgkitprocShadow.h"

namespace {

using namespace imaging;
using bench::Prepare;

constexpr int32_t kWidth = 4000, kHeight = 3000;

const TIKBitmap& Source() {
  static TIKBitmap picture;
  if (picture.IsEmpty()) {
    bench::PictureFromEnv("VORIX_PROC_PICTURE", picture, [](TIKBitmap& p) {
      Prepare(p, kWidth, kHeight);
      for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = static_cast<uint8_t*>(p.ScanLine(y));
        for (int32_t i = 0; i < kWidth * 3; ++i) row[i] = static_cast<uint8_t>((i * 7) ^ (y * 3) ^ (i * y >> 9));
      }
    });
  }
  return picture;
}

// A component working on its own in-memory copy of the picture.
struct BenchProc {
  BenchProc() : proc(nullptr) {
    proc.AutoUndo = false;
    Prepare(*proc.IKBitmap(), 1, 1);
    proc.IKBitmap()->Assign(const_cast<TIKBitmap*>(&Source()));
  }
  TImgKitProc proc;
};

void BM_ProcResize(benchmark::State& state) {
  BenchProc b;
  TIKBitmap target;
  Prepare(target, 1, 1);
  for (auto _ : state) {
    b.proc.ResampleInto(&target, 1000, 750, rfLanczos3);
    benchmark::ClobberMemory();
  }
}

void BM_ProcRotate90(benchmark::State& state) {
  BenchProc b;
  TIKBitmap target;
  Prepare(target, 1, 1);
  for (auto _ : state) {
    Rotate90CW(b.proc.IKBitmap(), &target);
    benchmark::ClobberMemory();
  }
}

void BM_ProcGray(benchmark::State& state) {
  BenchProc b;
  for (auto _ : state) {
    b.proc.ConvertToGray();
    benchmark::ClobberMemory();
  }
}

void BM_ProcBlur(benchmark::State& state) {
  BenchProc b;
  for (auto _ : state) {
    GaussianBlur(b.proc.IKBitmap(), &b.proc, nullptr, nullptr, 2.0);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_ProcResize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcRotate90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcGray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
