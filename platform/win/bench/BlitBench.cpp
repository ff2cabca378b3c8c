// Blits of a 1920x1080 32-bit picture against a plain memcpy of the same
// bytes and against pixman doing the same operation on the same buffers.
// The pairs run interleaved over several repetitions; the ratios printed
// at the end are of the medians.
// Goals: BitBlt copy <= 1.1x memcpy; AlphaBlend and StretchBlt <= 1.2x pixman.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win/Bitmap.h"
#include "platform/win/Blit.h"
#include "platform/win/Dc.h"
#include "platform/win/GdiObject.h"
#include "platform/win/PixelOps.h"

namespace {

using namespace win;

// Times win's blits and their pixman or memcpy counterparts, then prints how the medians compare.
// Each benchmark function builds and fills its buffers before its loop, so the loop times the
// operation alone. The pixman side goes through one helper, PixmanComposite, which works on Dib
// memory filled with the same pattern. Results flow from the loops into RatioReporter, which files
// them by function name, and main prints the ratios once every run is over.
constexpr int kWidth = 1920, kHeight = 1080;

// A top-down 32-bit section selected into its own memory DC, with `bits` pointing at its first
// row. It owns both handles, so it is passed by reference: a copy's destructor would delete them a
// second time.
struct Dib {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  uint32_t* bits = nullptr;
  Dib(int w, int h) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    SelectObject(dc, bitmap);
    // The multiplication wraps at 32 bits and gives neighbouring pixels unlike values; the OR
    // keeps alpha at 128 or more. Pixel 1 is 0x9E3779B1, pixel 2 wraps to 0x3C6EF362 and becomes
    // 0xBC6EF362. Writing every pixel here also keeps the first touch of the memory out of the
    // timed loop.
    for (int i = 0; i < w * h; ++i) bits[i] = static_cast<uint32_t>(i * 2654435761u) | 0x80000000u;
  }
  ~Dib() {
    // The DC goes first because the bitmap is still selected into it.
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

// The baseline for a copy: 1920 * 1080 * 4 = 8,294,400 bytes per iteration. Both vectors are
// written when they are built, so no page is touched for the first time inside the loop.
void Memcpy(benchmark::State& state) {
  std::vector<uint32_t> a(static_cast<size_t>(kWidth) * kHeight, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    // Nothing reads `b`, so without these two calls the compiler could drop the copy.
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}

void BitBltSrcCopy(benchmark::State& state) {
  Dib src(kWidth, kHeight), dst(kWidth, kHeight);
  for (auto _ : state) {
    BitBlt(dst.dc, 0, 0, kWidth, kHeight, src.dc, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
}

// Each source pixel of 960x540 lands on a 2x2 block. COLORONCOLOR picks pixels without averaging,
// which makes nearest-neighbour pixman the like-for-like peer.
void StretchBltHalfToFull(benchmark::State& state) {
  Dib src(kWidth / 2, kHeight / 2), dst(kWidth, kHeight);
  SetStretchBltMode(dst.dc, COLORONCOLOR);
  for (auto _ : state) {
    StretchBlt(dst.dc, 0, 0, kWidth, kHeight, src.dc, 0, 0, kWidth / 2, kHeight / 2, SRCCOPY);
    benchmark::ClobberMemory();
  }
}

void StretchBltHalftoneFullToHalf(benchmark::State& state) {
  Dib src(kWidth, kHeight), dst(kWidth / 2, kHeight / 2);
  // HALFTONE averages the source area under each destination pixel, here 2x2 pixels, so the peer
  // is pixman's box filter and not its nearest one.
  SetStretchBltMode(dst.dc, HALFTONE);
  for (auto _ : state) {
    StretchBlt(dst.dc, 0, 0, kWidth / 2, kHeight / 2, src.dc, 0, 0, kWidth, kHeight, SRCCOPY);
    benchmark::ClobberMemory();
  }
}

void AlphaBlendPerPixel(benchmark::State& state) {
  Dib src(kWidth, kHeight), dst(kWidth, kHeight);
  // A constant alpha of 255 leaves the source pixel's own alpha in sole charge, the same work as
  // PIXMAN_OP_OVER. The destination is not reset between iterations, here or in PixmanOver.
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  for (auto _ : state) {
    AlphaBlend(dst.dc, 0, 0, kWidth, kHeight, src.dc, 0, 0, kWidth, kHeight, blend);
    benchmark::ClobberMemory();
  }
}

// A 1280x720 video frame painted into a preview panel of another shape,
// as the video window paints it: a packed 32-bit DIB through
// StretchDIBits in HALFTONE. With the fast paths off it runs the general
// float area average and the copy of the DIB into a bitmap.
constexpr int kFrameW = 1280, kFrameH = 720, kPanelW = 617, kPanelH = 347;

// The panel is about 1/2.07 of the frame in both directions (1280 / 617, 720 / 347), so the
// averaged areas have edges inside source pixels, unlike the even 2:1 case above.
void FrameToPanel(benchmark::State& state, bool fast) {
  std::vector<uint32_t> frame(static_cast<size_t>(kFrameW) * kFrameH);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint32_t>(i * 2654435761u) | 0xFF000000u;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kFrameW;
  info.bmiHeader.biHeight = kFrameH;  // bottom-up, as frames come
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  Dib panel(kPanelW, kPanelH);
  SetStretchBltMode(panel.dc, HALFTONE);
  gdi::SetFastPathsEnabled(fast);
  for (auto _ : state) {
    StretchDIBits(panel.dc, 0, 0, kPanelW, kPanelH, 0, 0, kFrameW, kFrameH, frame.data(), &info, DIB_RGB_COLORS,
                  SRCCOPY);
    benchmark::ClobberMemory();
  }
  // The switch belongs to no DC and outlives this function. Left off, it would slow or change the
  // benchmarks that run after this one, in an order that is random by default.
  gdi::SetFastPathsEnabled(true);
}
void StretchDIBitsFrameToPanel(benchmark::State& state) { FrameToPanel(state, true); }
void StretchDIBitsFrameToPanelGeneral(benchmark::State& state) { FrameToPanel(state, false); }

// The same operations through pixman on the DIBs' own memory.
pixman_image_t* Wrap(const Dib& d, int w, int h) {
  // The stride is in bytes, and 32-bit rows have no padding, hence w * 4. The image only borrows
  // the pixels, so the Dib must outlive it.
  return pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, w, h, d.bits, w * 4);
}

// Runs one pixman operation from an sw x sh source to a dw x dh destination. `box` selects the
// area average and leaves `filter` unread; with equal sizes neither is used.
void PixmanComposite(benchmark::State& state, pixman_op_t op, int sw, int sh, int dw, int dh, pixman_filter_t filter,
                     bool box) {
  Dib src(sw, sh), dst(dw, dh);
  pixman_image_t* s = Wrap(src, sw, sh);
  pixman_image_t* d = Wrap(dst, dw, dh);
  if (sw != dw || sh != dh) {
    pixman_transform_t t;
    // Pixman's transform maps destination positions back to the source, so the scale is source
    // over destination: 1920 to 960 gives 2.0, 960 to 1920 gives 0.5.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(sw) / dw),
                                pixman_double_to_fixed(static_cast<double>(sh) / dh));
    pixman_image_set_transform(s, &t);
    if (box) {
      // The area average: a box the size of one destination pixel.
      int n = 0;
      pixman_fixed_t* params = pixman_filter_create_separable_convolution(
          &n, pixman_double_to_fixed(static_cast<double>(sw) / dw),
          pixman_double_to_fixed(static_cast<double>(sh) / dh), PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
          PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1);
      pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
      // Pixman keeps its own copy of the parameters, so the array can go as soon as the filter is
      // set.
      free(params);
    } else {
      pixman_image_set_filter(s, filter, nullptr, 0);
    }
  }
  for (auto _ : state) {
    pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh);
    benchmark::ClobberMemory();
  }
  // The images are released while `src` and `dst`, whose memory they use, are still alive.
  pixman_image_unref(s);
  pixman_image_unref(d);
}

void PixmanCopy(benchmark::State& state) {
  PixmanComposite(state, PIXMAN_OP_SRC, kWidth, kHeight, kWidth, kHeight, PIXMAN_FILTER_NEAREST, false);
}
void PixmanNearestHalfToFull(benchmark::State& state) {
  PixmanComposite(state, PIXMAN_OP_SRC, kWidth / 2, kHeight / 2, kWidth, kHeight, PIXMAN_FILTER_NEAREST, false);
}
void PixmanBoxFullToHalf(benchmark::State& state) {
  PixmanComposite(state, PIXMAN_OP_SRC, kWidth, kHeight, kWidth / 2, kHeight / 2, PIXMAN_FILTER_NEAREST, true);
}
// A second peer for the halftone: at exactly 2:1 the centre of destination pixel 0 maps to 1.0,
// midway between source centres 0.5 and 1.5, so bilinear weighs four pixels equally, as the box
// does.
void PixmanBilinearFullToHalf(benchmark::State& state) {
  PixmanComposite(state, PIXMAN_OP_SRC, kWidth, kHeight, kWidth / 2, kHeight / 2, PIXMAN_FILTER_BILINEAR, false);
}
void PixmanBoxFrameToPanel(benchmark::State& state) {
  PixmanComposite(state, PIXMAN_OP_SRC, kFrameW, kFrameH, kPanelW, kPanelH, PIXMAN_FILTER_NEAREST, true);
}
void PixmanOver(benchmark::State& state) {
  PixmanComposite(state, PIXMAN_OP_OVER, kWidth, kHeight, kWidth, kHeight, PIXMAN_FILTER_NEAREST, false);
}

// The function names registered here are the keys PrintRatios looks up; a renamed function
// silently loses its ratio lines until the table follows. The unit matters too, as the printed
// heading says ms.
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BitBltSrcCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanNearestHalfToFull)->Unit(benchmark::kMillisecond);
BENCHMARK(StretchBltHalfToFull)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanBoxFullToHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanBilinearFullToHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(StretchBltHalftoneFullToHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanOver)->Unit(benchmark::kMillisecond);
BENCHMARK(StretchDIBitsFrameToPanel)->Unit(benchmark::kMillisecond);
BENCHMARK(StretchDIBitsFrameToPanelGeneral)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanBoxFrameToPanel)->Unit(benchmark::kMillisecond);
BENCHMARK(AlphaBlendPerPixel)->Unit(benchmark::kMillisecond);

// Keeps every repetition's time per iteration and prints the ratios of
// the medians at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // Passes the runs on to the console table first, then files them. The function name is the same
  // for every repetition, so repetitions gather under one key.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
      else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
  // Prefers the library's own median, which exists only with more than one repetition, and
  // otherwise works it out from the kept times. Returns 0 for a name that was not measured.
  double Median(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // Seven times give v[3]; four times such as 1, 2, 4, 9 give (2 + 4) / 2 = 3.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  void PrintRatios() const {
    struct Pair {
      const char *ours, *peer;
      // The highest ratio that meets the goal; 0 prints the ratio without a verdict.
      double goal;
    } pairs[] = {
        {"BitBltSrcCopy", "Memcpy", 1.1},
        {"BitBltSrcCopy", "PixmanCopy", 0},
        {"StretchBltHalfToFull", "PixmanNearestHalfToFull", 1.2},
        {"StretchBltHalftoneFullToHalf", "PixmanBoxFullToHalf", 1.2},
        {"StretchBltHalftoneFullToHalf", "PixmanBilinearFullToHalf", 0},
        {"AlphaBlendPerPixel", "PixmanOver", 1.2},
        {"StretchDIBitsFrameToPanel", "PixmanBoxFrameToPanel", 0},
        {"StretchDIBitsFrameToPanel", "StretchDIBitsFrameToPanelGeneral", 0},
    };
    std::printf("\nmedians (ms) and ratios:\n");
    for (const Pair& p : pairs) {
      const double a = Median(p.ours), b = Median(p.peer);
      // A command-line filter can leave out either side; such a pair is skipped, which also rules
      // out dividing by 0.
      if (a <= 0 || b <= 0) continue;
      std::printf("%-30s %8.3f  %-26s %8.3f  ratio %5.2f", p.ours, a, p.peer, b, a / b);
      // The verdict uses the unrounded ratio: 1.204 prints as 1.20 yet does not meet 1.2.
      if (p.goal > 0) std::printf("  (goal <= %.1f: %s)", p.goal, a / b <= p.goal ? "met" : "not met");
      std::printf("\n");
    }
  }

private:
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Several repetitions in random order, so ours and the peers share the
  // machine's moods; flags given on the command line come later and win.
  std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=7"),
                          const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                          const_cast<char*>("--benchmark_min_time=0.2")};
  args.insert(args.end(), argv + 1, argv + argc);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, which is what fills the reporter.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
