// What opening a 12-megapixel still picture in the clip player costs: the
// player's read (the picture reader decoding the file, then the RGB32
// frame the file source sends) against the reader's decode alone and
// against libavcodec decoding the same file to its own pixel format, one
// frame, the file opened each time. The pictures are a 4000 x 3000 JPEG
// and a GIF of it, made by ImageMagick.
//
//   app_bench_StillPictureBench [--benchmark_...]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/MainUnit.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "platform/mg/StillPictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;

struct Stills {
  std::string root, jpeg, gif;

  Stills() {
    char pattern[] = "/tmp/vorix-still-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    root = pattern;
    jpeg = root + "/still.jpg";
    gif = root + "/still.gif";
    const std::string make = "convert -seed 7 -size 4000x3000 plasma:fractal -quality 90 '" + jpeg + "' && convert '" +
                             jpeg + "' -colors 256 '" + gif + "'";
    if (std::system(make.c_str()) != 0 || !fs::exists(jpeg) || !fs::exists(gif)) {
      std::fprintf(stderr, "ImageMagick convert is needed\n");
      std::exit(1);
    }
  }
  ~Stills() { fs::remove_all(root); }
  const std::string& File(int64_t kind) const { return kind == 0 ? jpeg : gif; }
};

Stills& TheStills() {
  static Stills stills;
  return stills;
}

const char* KindName(int64_t kind) { return kind == 0 ? "jpeg" : "gif"; }

// The player's read path: the reader the program installs for the file
// source.
void BM_PlayerRead(benchmark::State& state) {
  const std::string& file = TheStills().File(state.range(0));
  state.SetLabel(KindName(state.range(0)));
  for (auto _ : state) {
    mg::StillPicture picture;
    if (!app::ReadPictureForPlayer(file, picture)) {
      state.SkipWithError("the picture reader refused the picture");
      return;
    }
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_PlayerRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The picture reader's decode alone, read as the player's read reads it:
// what the player's read adds to it is the frame.
void BM_ReaderDecode(benchmark::State& state) {
  const std::string& file = TheStills().File(state.range(0));
  state.SetLabel(KindName(state.range(0)));
  for (auto _ : state) {
    imaging::TIKBitmap bitmap;
    if (!app::ReadBitmapForPlayer(file, bitmap)) {
      state.SkipWithError("the picture reader refused the picture");
      return;
    }
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
}
BENCHMARK(BM_ReaderDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// One frame decoded by libavformat and libavcodec, in the decoder's own
// pixel format (planar YUV for the JPEG, the GIF decoder's RGB).
bool DecodeOneFrame(const std::string& file) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = false;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = stream >= 0 ? avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id) : nullptr;
  if (codec && (ctx = avcodec_alloc_context3(codec)) &&
      avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar) >= 0 &&
      avcodec_open2(ctx, codec, nullptr) >= 0) {
    while (!ok && av_read_frame(fmt, packet) >= 0) {
      if (packet->stream_index == stream && avcodec_send_packet(ctx, packet) >= 0)
        ok = avcodec_receive_frame(ctx, frame) >= 0;
      av_packet_unref(packet);
    }
    if (!ok && avcodec_send_packet(ctx, nullptr) >= 0) ok = avcodec_receive_frame(ctx, frame) >= 0;
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return ok;
}

void BM_LibavcodecDecode(benchmark::State& state) {
  const std::string& file = TheStills().File(state.range(0));
  state.SetLabel(KindName(state.range(0)));
  for (auto _ : state) {
    if (!DecodeOneFrame(file)) {
      state.SkipWithError("libavcodec decoded no frame");
      return;
    }
  }
}
BENCHMARK(BM_LibavcodecDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
