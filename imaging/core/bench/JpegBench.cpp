// Decoding a 4000x3000 JPEG at full size and at 1/8, and encoding a
// 1920x1080 picture at quality 90, through the JPEG filter from and to
// memory on one thread. VORIX_JPEG_PICTURE names the JPEG to decode and
// VORIX_JPEG_ENCODE_PICTURE a binary PPM to encode (the comparison script
// hands the same files to djpeg and cjpeg); without them synthetic
// pictures of those sizes are made.
//
// BM_JpegFileDecode and BM_JpegFileEncode time photo.jpg / screen.jpg and
// photo.ppm / screen.ppm (quality 90) of the folder VORIX_JPEG_DIR names,
// as the other codecs' benchmarks do, for the comparison script; without
// it they are skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/bench/BenchDecode.h"
#include "imaging/core/bench/BenchPictures.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/jpegfilt.h"
#include "platform/rtl/Streams.h"

namespace {

using namespace imaging;
using bench::Prepare;

void Synthetic(TIKBitmap& b, int32_t w, int32_t h) {
  Prepare(b, w, h);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t i = 0; i < w * 3; ++i)
      row[i] = static_cast<uint8_t>((i / 3 + y) / 16 * 9 + (i % 3) * 40 + ((i * y) >> 12));
  }
}

std::vector<uint8_t> Encode(TIKBitmap& b) {
  TIOParamsVals params;
  params.JpegQuality = 90;
  rtl::TMemoryStream out;
  TProgressRec progress;
  WriteJpegStream(out, &b, params, progress);
  std::vector<uint8_t> bytes(static_cast<size_t>(out.Size()));
  out.SetPosition(0);
  out.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

const std::vector<uint8_t>& DecodeSource() {
  static std::vector<uint8_t> bytes;
  if (bytes.empty()) {
    if (const char* path = std::getenv("VORIX_JPEG_PICTURE")) {
      bytes = bench::FileBytes(path);
      if (bytes.empty()) {
        std::fprintf(stderr, "VORIX_JPEG_PICTURE=%s: no bytes to read\n", path);
        std::exit(2);
      }
    } else {
      TIKBitmap b;
      Synthetic(b, 4000, 3000);
      bytes = Encode(b);
    }
  }
  return bytes;
}

TIKBitmap& EncodeSource() {
  static TIKBitmap picture;
  if (picture.IsEmpty()) {
    bench::PictureFromEnv("VORIX_JPEG_ENCODE_PICTURE", picture, [](TIKBitmap& p) { Synthetic(p, 1920, 1080); });
  }
  return picture;
}

void BM_JpegDecode(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = DecodeSource();
  const auto scale = static_cast<uint8_t>(state.range(0));
  bench::DecodeBytes(state, bytes, "no bytes to decode",
                     [scale](TIKMemStream& in, TIKBitmap& b, TIOParamsVals& params, TProgressRec& progress) {
                       params.JpegScale = scale;
                       ReadJpegStream(&in, nullptr, &b, true, false, true, false, false, progress, params);
                     });
  state.counters["compressed_bytes"] = static_cast<double>(bytes.size());
}

void BM_JpegEncode(benchmark::State& state) {
  TIKBitmap& src = EncodeSource();
  const auto once = [&] {
    const std::vector<uint8_t> bytes = Encode(src);
    benchmark::DoNotOptimize(bytes.data());
  };
  bench::WarmUp(once);
  for (auto _ : state) once();
}

const char* const Names[] = {"photo", "screen"};

std::string PathOf(int64_t picture, const char* extension) {
  const char* dir = std::getenv("VORIX_JPEG_DIR");
  return dir ? std::string(dir) + "/" + Names[picture] + extension : std::string();
}

void BM_JpegFileDecode(benchmark::State& state) {
  bench::DecodeBytes(state, bench::FileBytes(PathOf(state.range(0), ".jpg")), "no picture: set VORIX_JPEG_DIR",
                     [](TIKMemStream& in, TIKBitmap& b, TIOParamsVals& params, TProgressRec& progress) {
                       ReadJpegStream(&in, nullptr, &b, true, false, true, false, false, progress, params);
                     });
}

void BM_JpegFileEncode(benchmark::State& state) {
  TIKBitmap src;
  if (!bench::LoadPpm(PathOf(state.range(0), ".ppm").c_str(), src)) {
    state.SkipWithError("no picture: set VORIX_JPEG_DIR");
    return;
  }
  // One output stream kept from run to run, as for the other codecs: a
  // save writes to a file, and BM_JpegEncode above shows what a fresh
  // memory stream adds.
  rtl::TMemoryStream out;
  const auto once = [&] {
    out.SetSize(0);
    TIOParamsVals params;
    params.JpegQuality = 90;
    TProgressRec progress;
    WriteJpegStream(out, &src, params, progress);
    benchmark::DoNotOptimize(out.Memory());
  };
  bench::WarmUp(once);
  for (auto _ : state) once();
}

// Argument 0: the photo-like picture; 1: the screenshot-like one.
BENCHMARK(BM_JpegFileDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegFileEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments are JpegScale values: 1 full size, 4 one eighth.
BENCHMARK(BM_JpegDecode)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
