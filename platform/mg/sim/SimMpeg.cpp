/*
 * Turns a drawn test picture and a computed tone into an MPEG-2 program stream, one picture at a
 * time, and sends the bytes out through the capture pin. Pause from the stopped state builds a new
 * Encoder and clears the frame number and totals; PushOne then draws, encodes and delivers one
 * picture, and Stop drops the encoder. The multiplexer writes through a callback into a vector,
 * which is handed to PushOne as that picture's chunk. The mutex guards encoder, frame number and
 * totals, but is not held while a sample is being delivered.
 */
#include "platform/mg/sim/SimMpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace mg::sim {

namespace {

constexpr int kFps = 25;
constexpr int kSampleRate = 48000;
// 48000 / 25 = 1920 samples a channel for each picture. The division is exact, so sound and
// picture never drift apart.
constexpr int kSamplesPerFrame = kSampleRate / kFps;
// A sample never holds more than this; a larger chunk goes out in pieces.
constexpr LONG kSampleBytes = 256 * 1024;

// Write callback of the I/O context. `opaque` is the address of Encoder::out, so an Encoder must
// stay where it was built; returning the full size reports that nothing was left over.
int AppendBytes(void* opaque, uint8_t* buf, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(opaque);
  out->insert(out->end(), buf, buf + size);
  return size;
}

}  // namespace

// One run of the card's encoders and multiplexer, from the start of the
// graph to its stop: a stream that starts with its headers.
struct SimMpegCard::Encoder {
  AVFormatContext* oc = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  // Both streams belong to `oc` and go with it, so the destructor does not free them separately.
  AVStream* vs = nullptr;
  AVStream* as = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* pkt = nullptr;
  std::vector<uint8_t> out;
  // Interleaved left and right values that did not yet fill an audio frame; they wait for the next
  // picture.
  std::vector<int16_t> pendingAudio;
  int64_t audioPts = 0;
  int64_t toneSample = 0;
  // Set only once the header is written. Pause refuses an encoder without it, and Frame does
  // nothing.
  bool ok = false;

  // Each early return leaves `ok` false. The pointers start as null, so the destructor can release
  // whatever part was built.
  Encoder(const MpegOptions& o) {
    if (avformat_alloc_output_context2(&oc, nullptr, "vob", nullptr) < 0 || !oc) return;
    oc->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    oc->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
    constexpr int kIoSize = 32768;
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoSize));
    oc->pb = avio_alloc_context(ioBuffer, kIoSize, 1, &out, nullptr, AppendBytes, nullptr);
    pkt = av_packet_alloc();
    if (!oc->pb || !pkt || !OpenVideo(o) || (o.audio && !OpenAudio())) return;
    // The header needs both streams, so it comes after OpenVideo and OpenAudio.
    ok = avformat_write_header(oc, nullptr) >= 0;
  }

  bool OpenVideo(const MpegOptions& o) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec || !(video = avcodec_alloc_context3(codec))) return false;
    video->width = o.width;
    video->height = o.height;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = AVRational{1, kFps};
    video->framerate = AVRational{kFps, 1};
    video->gop_size = 12;
    // No B frames: each captured picture leaves the encoder at once, as
    // with a card set to its low-delay mode.
    video->max_b_frames = 0;
    video->bit_rate = 1'500'000;
    video->rc_max_rate = 2'000'000;
    // Counted in bits: 224 * 1024 * 8 = 1835008, a decoder buffer of 224 KiB.
    video->rc_buffer_size = 224 * 1024 * 8;
    video->flags |= AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(video, codec, nullptr) < 0) return false;
    vs = avformat_new_stream(oc, nullptr);
    if (!vs || avcodec_parameters_from_context(vs->codecpar, video) < 0) return false;
    vs->time_base = video->time_base;
    // The multiplexer sizes its packs by the decoder buffer the stream asks for.
    size_t cpbSize = 0;
    if (AVCPBProperties* cpb = av_cpb_properties_alloc(&cpbSize)) {
      cpb->buffer_size = video->rc_buffer_size;
      cpb->max_bitrate = video->rc_max_rate;
      // On success the stream owns the block; on failure it is still ours and has to be freed
      // here.
      if (av_stream_add_side_data(vs, AV_PKT_DATA_CPB_PROPERTIES, reinterpret_cast<uint8_t*>(cpb), cpbSize) < 0)
        av_free(cpb);
    }
    picture = av_frame_alloc();
    if (!picture) return false;
    picture->format = video->pix_fmt;
    picture->width = video->width;
    picture->height = video->height;
    return av_frame_get_buffer(picture, 0) == 0;
  }

  bool OpenAudio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!codec || !(audio = avcodec_alloc_context3(codec))) return false;
    audio->sample_fmt = AV_SAMPLE_FMT_S16;
    audio->sample_rate = kSampleRate;
    av_channel_layout_default(&audio->ch_layout, 2);
    audio->bit_rate = 192'000;
    audio->time_base = AVRational{1, kSampleRate};
    audio->flags |= AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(audio, codec, nullptr) < 0) return false;
    as = avformat_new_stream(oc, nullptr);
    if (!as || avcodec_parameters_from_context(as->codecpar, audio) < 0) return false;
    as->time_base = audio->time_base;
    sound = av_frame_alloc();
    if (!sound) return false;
    sound->format = audio->sample_fmt;
    // The codec sets frame_size when it is opened, so the sound buffer can't be sized before
    // avcodec_open2.
    sound->nb_samples = audio->frame_size;
    sound->sample_rate = kSampleRate;
    av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
    return av_frame_get_buffer(sound, 0) == 0;
  }

  ~Encoder() {
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&pkt);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (oc) {
      if (oc->pb) {
        // Freed through the context and not through the pointer first allocated, because
        // libavformat may have replaced the buffer.
        av_freep(&oc->pb->buffer);
        avio_context_free(&oc->pb);
      }
      avformat_free_context(oc);
    }
  }

  // Moves the packets the codec has ready into the multiplexer. EAGAIN just means that it wants
  // more input, so it counts as success.
  bool Drain(AVCodecContext* ctx, AVStream* stream) {
    for (;;) {
      const int r = avcodec_receive_packet(ctx, pkt);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      // The multiplexer may choose its own stream time base when the header is written. With
      // 1/90000, for example, a time of 1 in units of 1/25 s becomes 3600.
      av_packet_rescale_ts(pkt, ctx->time_base, stream->time_base);
      pkt->stream_index = stream->index;
      const int w = av_write_frame(oc, pkt);
      av_packet_unref(pkt);
      if (w < 0) return false;
    }
  }

  // The bytes the card puts out while it captures picture `index`.
  bool Frame(int64_t index, const RgbImage& image, std::vector<uint8_t>& chunk) {
    // The codec may still refer to the last picture's buffer, so the frame is made writable before
    // it is drawn over.
    if (!ok || av_frame_make_writable(picture) < 0) return false;
    RgbToPlanarYuv(image, 2, 2, picture->data, picture->linesize);
    // The encoder's decode times run one picture behind; starting the
    // pictures one period late keeps them from going below zero, where
    // the multiplexer would shift the stream against the sound.
    picture->pts = index + 1;
    if (avcodec_send_frame(video, picture) < 0 || !Drain(video, vs)) return false;
    if (audio) {
      // The running sample count carries the sine's phase from one picture to the next. 48 samples
      // at 48000 Hz make one period, and the remainder keeps the argument small however long the
      // run is.
      for (int k = 0; k < kSamplesPerFrame; ++k, ++toneSample) {
        const auto v = static_cast<int16_t>(
            std::lround(8192 * std::sin(6.283185307179586 * static_cast<double>(toneSample % 48) / 48.0)));
        pendingAudio.push_back(v);
        pendingAudio.push_back(v);
      }
      // Layer II frames hold 1152 samples a channel, so `per` is 2304 values while each picture
      // adds 3840. Three pictures give 1, 2 and 2 audio frames, leaving 1536, 768 and then 0
      // values pending.
      const size_t per = static_cast<size_t>(audio->frame_size) * 2;
      size_t used = 0;
      for (; pendingAudio.size() - used >= per; used += per) {
        if (av_frame_make_writable(sound) < 0) return false;
        std::memcpy(sound->data[0], pendingAudio.data() + used, per * sizeof(int16_t));
        sound->pts = audioPts;
        audioPts += audio->frame_size;
        if (avcodec_send_frame(audio, sound) < 0 || !Drain(audio, as)) return false;
      }
      pendingAudio.erase(pendingAudio.begin(), pendingAudio.begin() + static_cast<std::ptrdiff_t>(used));
    }
    // Pushes what the I/O context still buffers into `out`; otherwise those bytes would turn up in
    // a later picture's chunk.
    avio_flush(oc->pb);
    chunk.swap(out);
    out.clear();
    return true;
  }
};

SimMpegCard::SimMpegCard(std::shared_ptr<DevicePresence> presence, const MpegOptions& options)
    : BaseFilter(CLSID_SimMpeg), presence_(std::move(presence)), options_(options) {
  // Rounds down to whole 16-pixel macroblocks before clamping: 725 becomes 720, and 10 becomes 0
  // and then 16. Options() reports the rounded size.
  options_.width = std::clamp(options_.width / 16 * 16, 16, 1920);
  options_.height = std::clamp(options_.height / 16 * 16, 16, 1088);
  auto out = std::make_shared<ControlledOutputPin>(this, "Capture");
  out->SetCategory(PIN_CATEGORY_CAPTURE);
  AddPin(out);
}

// Defined here because the unique_ptr needs the complete Encoder type to delete it.
SimMpegCard::~SimMpegCard() = default;

// Hashing a stream in pieces gives the same value as hashing it whole, so the split into samples
// doesn't matter.
uint64_t SimMpegCard::ContinueHash(uint64_t hash, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
  return hash;
}

int64_t SimMpegCard::DeliveredBytes() const {
  std::lock_guard lock(mutex_);
  return deliveredBytes_;
}

uint64_t SimMpegCard::DeliveredHash() const {
  std::lock_guard lock(mutex_);
  return deliveredHash_;
}

HRESULT SimMpegCard::CheckMediaType(const Pin&, const AM_MEDIA_TYPE& mt) const {
  return mt.majortype == MEDIATYPE_Stream && mt.subtype == MEDIASUBTYPE_MPEG2_PROGRAM ? S_OK : S_FALSE;
}

std::vector<AM_MEDIA_TYPE> SimMpegCard::GetMediaTypes(const Pin&) const {
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
  mt.formattype = FORMAT_None;
  mt.bFixedSizeSamples = false;
  mt.lSampleSize = 0;
  return {mt};
}

ALLOCATOR_PROPERTIES SimMpegCard::DecideBufferSize(const Pin&) const {
  ALLOCATOR_PROPERTIES p;
  p.cBuffers = 8;
  p.cbBuffer = kSampleBytes;
  return p;
}

HRESULT SimMpegCard::Pause() {
  // Pausing a running graph keeps the stream going; only a start from stopped begins a new one.
  if (State() == State_Stopped) {
    auto encoder = std::make_unique<Encoder>(options_);
    if (!encoder->ok) return E_FAIL;
    std::lock_guard lock(mutex_);
    encoder_ = std::move(encoder);
    frame_ = 0;
    deliveredBytes_ = 0;
    deliveredHash_ = kHashStart;
  }
  return BaseFilter::Pause();
}

HRESULT SimMpegCard::Stop() {
  const HRESULT hr = BaseFilter::Stop();
  std::lock_guard lock(mutex_);
  // The totals are left alone, so they can still be read after the stop.
  encoder_.reset();
  return hr;
}

HRESULT SimMpegCard::PushOne(REFERENCE_TIME t) {
  if (State() == State_Stopped) return VFW_E_WRONG_STATE;
  if (presence_->Gone(lostSent_, [this] { NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<intptr_t>(this), 0); }))
    return S_FALSE;
  std::vector<uint8_t> chunk;
  {
    std::lock_guard lock(mutex_);
    // Stop may have dropped the encoder since the state was checked without the lock.
    if (!encoder_) return VFW_E_WRONG_STATE;
    RgbImage image(options_.width, options_.height);
    DrawColourBars(image, PictureSettings{});
    const int scale = CaptionScale(options_.height);
    DrawText(image, 2 * scale, 2 * scale, std::to_string(frame_), scale, Rgb(255, 255, 255), Rgb(0, 0, 0));
    if (!encoder_->Frame(frame_, image, chunk)) return E_FAIL;
    ++frame_;
  }
  const auto& pin = Output();
  // The picture has been encoded and numbered by now, so an unconnected pin changes the totals but
  // not the course of the stream.
  if (chunk.empty() || !pin->IsConnected()) return S_OK;
  // A chunk of 600000 bytes with samples of 262144 goes out as 262144, 262144 and 75712 bytes. All
  // pieces carry the same times, and the first alone is a sync point.
  for (size_t at = 0; at < chunk.size();) {
    std::shared_ptr<MediaSample> sample;
    if (FAILED(pin->Allocator().GetBuffer(sample))) return S_OK;
    const size_t n = std::min(chunk.size() - at, static_cast<size_t>(sample->GetSize()));
    std::memcpy(sample->GetPointer(), chunk.data() + at, n);
    sample->SetActualDataLength(static_cast<LONG>(n));
    REFERENCE_TIME start = t, stop = t + FramePeriod();
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(at == 0);
    const HRESULT hr = pin->Deliver(*sample);
    if (hr == VFW_E_WRONG_STATE) return hr;
    if (FAILED(hr)) return S_OK;
    // Counted after Deliver succeeded, so the totals cover just the bytes that were accepted.
    std::lock_guard lock(mutex_);
    deliveredBytes_ += static_cast<int64_t>(n);
    deliveredHash_ = ContinueHash(deliveredHash_, chunk.data() + at, n);
    at += n;
  }
  return S_OK;
}

}  // namespace mg::sim
