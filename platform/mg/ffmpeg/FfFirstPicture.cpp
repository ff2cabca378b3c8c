#include "platform/mg/ffmpeg/FfFirstPicture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>

#include "platform/mg/MediaType.h"
#include "platform/mg/ffmpeg/FfInput.h"

namespace mg::ff {

namespace {

// Packets read for the first picture before giving up: a codec with
// delay needs a few, a stream that never decodes would read the file out.
constexpr int kMostPackets = 600;

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

bool FailPicture(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool DecodeFirstPicture(const std::string& path, DecodedPicture& out, std::string* why) {
  out = DecodedPicture{};
  AVFormatContext* opened = nullptr;
  const ClipOpening opening = OpenClip(&opened, path);
  if (opening == ClipOpening::NotOpened) return FailPicture(why, "the file cannot be read");
  if (opening != ClipOpening::Opened)
    return FailPicture(why, "the file's streams cannot be read as the program shows them");
  std::unique_ptr<AVFormatContext, InputCloser> input(opened);
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream < 0 || !decoder) return FailPicture(why, "the file holds no video it can decode");
  std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), input->streams[stream]->codecpar) < 0 ||
      (BoundPictures(codec.get()), avcodec_open2(codec.get(), decoder, nullptr) < 0))
    return FailPicture(why, "the video's decoder cannot open");
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!frame || !packet) return FailPicture(why, "out of memory");
  bool got = false, draining = false;
  for (int read = 0; !got && read < kMostPackets;) {
    if (!draining) {
      if (av_read_frame(input.get(), packet.get()) < 0) {
        draining = true;
        avcodec_send_packet(codec.get(), nullptr);
      } else {
        ++read;
        const bool ours = packet->stream_index == stream;
        if (ours) avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (!ours) continue;
      }
    }
    const int r = avcodec_receive_frame(codec.get(), frame.get());
    if (r == 0) {
      got = true;
    } else if (draining || (r != AVERROR(EAGAIN))) {
      break;
    }
  }
  if (!got) return FailPicture(why, "no picture of the video decodes");
  const int w = frame->width, h = frame->height;
  if (!PictureWithinBound(w, h)) return FailPicture(why, "the video's picture has no size the program shows");
  std::unique_ptr<SwsContext, ScalerFreer> scaler(sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                                                 AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                                                 nullptr));
  if (!scaler) return FailPicture(why, "the video's pictures cannot be converted");
  // The scaler may store a vector's width past the last row.
  constexpr size_t kScalerSlack = 256;
  const size_t stride = static_cast<size_t>(w) * 3;
  out.bgr.assign(stride * static_cast<size_t>(h) + kScalerSlack, 0);
  uint8_t* planes[4] = {out.bgr.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  sws_scale(scaler.get(), frame->data, frame->linesize, 0, h, planes, strides);
  out.bgr.resize(stride * static_cast<size_t>(h));
  out.width = w;
  out.height = h;
  return true;
}

}  // namespace mg::ff
