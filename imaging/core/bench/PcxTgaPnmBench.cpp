// Decoding and encoding a photo-like and a screenshot-like picture as
// 24-bit PCX (run-length encoded), Targa (run-length encoded), binary PPM
// and 24-bit BMP through our filters, from and to memory on one thread.
// VORIX_PCXTGA_DIR names a folder holding photo.ppm, screen.ppm and their
// .pcx, .tga and .bmp twins (the comparison script hands the same files to the
// other tools); without it the benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/bench/BenchDecode.h"
#include "imaging/core/bench/BenchPictures.h"
#include "imaging/core/bmpfilt.h"
#include "imaging/core/iktgafil.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/pcxfilter.h"
#include "platform/rtl/Streams.h"

namespace {

using namespace imaging;

enum Format { Pcx, Tga, Pnm, Bmp };
const char* const Extensions[] = {".pcx", ".tga", ".ppm", ".bmp"};
const char* const Names[] = {"photo", "screen"};

std::string PathOf(int64_t picture, const char* extension) {
  const char* dir = std::getenv("VORIX_PCXTGA_DIR");
  return dir ? std::string(dir) + "/" + Names[picture] + extension : std::string();
}

template <Format F>
void Decode(benchmark::State& state) {
  bench::DecodeBytes(state, bench::FileBytes(PathOf(state.range(0), Extensions[F])), "no picture: set VORIX_PCXTGA_DIR",
                     [](TIKMemStream& in, TIKBitmap& b, TIOParamsVals& params, TProgressRec& progress) {
                       const auto size = static_cast<int64_t>(in.Size());
                       std::unique_ptr<TIKMask> mask;
                       if constexpr (F == Pcx) ReadPcxImage(in, &b, params, false, progress, size);
                       if constexpr (F == Tga) ReadTgaImage(in, &b, params, false, mask, false, progress);
                       if constexpr (F == Pnm) ReadPnmImage(in, &b, params, false, progress);
                       if constexpr (F == Bmp) ReadBmpImage(in, &b, 0, params, progress, false, false, mask, false);
                     });
}

template <Format F>
void Encode(benchmark::State& state) {
  TIKBitmap src;
  if (!bench::LoadPpm(PathOf(state.range(0), ".ppm").c_str(), src)) {
    state.SkipWithError("no picture: set VORIX_PCXTGA_DIR");
    return;
  }
  // One output stream whose memory is kept from run to run: a save writes
  // to a file, and a stream that starts empty each time would time the
  // memory stream's growth (fresh blocks, copied and faulted in page by
  // page on each doubling), not the encoder.
  rtl::TMemoryStream out;
  const auto once = [&] {
    out.SetSize(0);
    TIOParamsVals params;
    TProgressRec progress;
    if constexpr (F == Pcx) WritePcxImage(out, &src, params, progress);
    if constexpr (F == Tga) WriteTgaImage(out, &src, params, nullptr, progress);
    if constexpr (F == Pnm) WritePnmImage(out, &src, params, progress);
    if constexpr (F == Bmp) WriteBmpImage(out, &src, params, progress);
    benchmark::DoNotOptimize(out.Memory());
  };
  bench::WarmUp(once);
  for (auto _ : state) once();
}

void BM_PcxDecode(benchmark::State& s) { Decode<Pcx>(s); }
void BM_TgaDecode(benchmark::State& s) { Decode<Tga>(s); }
void BM_PnmDecode(benchmark::State& s) { Decode<Pnm>(s); }
void BM_BmpDecode(benchmark::State& s) { Decode<Bmp>(s); }
void BM_PcxEncode(benchmark::State& s) { Encode<Pcx>(s); }
void BM_TgaEncode(benchmark::State& s) { Encode<Tga>(s); }
void BM_PnmEncode(benchmark::State& s) { Encode<Pnm>(s); }
void BM_BmpEncode(benchmark::State& s) { Encode<Bmp>(s); }

// Argument 0: the photo-like picture; 1: the screenshot-like one.
BENCHMARK(BM_PcxDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PcxEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TgaDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TgaEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PnmDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PnmEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BmpDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BmpEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
