// Time per 640x480 and per 1280x720 frame of the frame grabber's picture
// adjustments, on one core, for the settings the program offers one at a time and all
// together (the colour changes alone, then with the flips and
// deinterlacing), on 24- and 32-bit frames, on each path the processor
// has (the fastest is the one the program uses; "sse4.1" is what a
// processor without AVX2 and AVX-512 runs, "portable" what one without
// SSE4.1 runs). Goal: at most 1 ms per 640x480 frame on every path but
// the portable one.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "capture/VcGrabbers.h"
#include "capture/VcPictureAdjust.h"

using namespace capture;

namespace {

constexpr int32_t kSizes[][2] = {{640, 480}, {1280, 720}};

void Run(benchmark::State& state, const TGrabberProcessing& settings, int32_t bpp, int32_t kWidth, int32_t kHeight) {
  const int32_t stride = ((kWidth * bpp * 8 + 31) / 32) * 4;
  std::vector<uint8_t> frame(static_cast<size_t>(stride) * kHeight);
  std::mt19937 rng(11);
  for (uint8_t& v : frame) v = static_cast<uint8_t>(rng());
  TPictureAdjuster adjuster;
  for (auto _ : state) {
    adjuster.Prepare(settings);
    adjuster.Apply(frame.data() + static_cast<size_t>(kHeight - 1) * stride, kWidth, kHeight, -stride, bpp);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stride * kHeight);
}

TGrabberProcessing Settings(int32_t which) {
  TGrabberProcessing s;
  switch (which) {
    case 0: s.Brightness = -40; break;
    case 1: s.Contrast = -30; break;
    case 2: s.Saturation = 20; break;
    case 3: s.Hue = 45; break;
    case 4: s.GrayScale = true; break;
    case 5: s.InvertColors = true; break;
    case 6: s.FlipHorizontal = s.FlipVertical = true; break;
    case 7: s.Deinterlace = true; break;
    case 8:
      s.Brightness = -40, s.Contrast = -30, s.Saturation = 20, s.Hue = 45;
      s.InvertColors = true;
      break;
    default:
      s.Brightness = -40, s.Contrast = -30, s.Saturation = 20, s.Hue = 45;
      s.InvertColors = s.FlipHorizontal = s.FlipVertical = s.Deinterlace = true;
      break;
  }
  return s;
}

const char* const kNames[] = {"brightness", "contrast", "saturation",  "hue",     "grey",
                              "invert",     "flips",    "deinterlace", "colours", "all"};

const TPictureAdjuster::TPath kPaths[] = {TPictureAdjuster::TPath::Avx512, TPictureAdjuster::TPath::Avx2,
                                          TPictureAdjuster::TPath::Sse41, TPictureAdjuster::TPath::Portable};
const char* const kPathNames[] = {"avx512", "avx2", "sse4.1", "portable"};

void BM_Adjust(benchmark::State& state) {
  if (!TPictureAdjuster::UsePath(kPaths[state.range(2)])) {
    state.SkipWithError("this processor lacks the path");
    for (auto _ : state) {
    }
    return;
  }
  const int32_t* size = kSizes[state.range(3)];
  state.SetLabel(std::string(kNames[state.range(0)]) + " " + kPathNames[state.range(2)] + " " +
                 std::to_string(size[0]) + "x" + std::to_string(size[1]));
  Run(state, Settings(static_cast<int32_t>(state.range(0))), static_cast<int32_t>(state.range(1)), size[0], size[1]);
  TPictureAdjuster::UsePath(TPictureAdjuster::TPath::Best);
}

}  // namespace

BENCHMARK(BM_Adjust)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 4}, {0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
