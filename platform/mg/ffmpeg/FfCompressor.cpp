/*
 * Wraps libavcodec encoders as two filters, one for pictures and one for sound, and supplies the
 * factory and category listing that create them. Connecting an input opens a temporary encoder
 * just to learn the output type; Pause from the stopped state opens the encoder that runs.
 * OnReceive converts a sample, feeds the codec and collects finished packets in the encoder's
 * ready list, and the end of the stream or Stop drains what is left. codecMutex_ guards the
 * running encoder and settingsMutex_ the settings; where both are held, the codec lock is taken
 * first. Finished samples go downstream after codecMutex_ is released.
 */
#include "platform/mg/ffmpeg/FfCompressor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/mg/ffmpeg/FfTimeBase.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace mg::ff {

namespace {

// The property comes from the descriptor of the codec id, not from the encoder itself. An unknown
// encoder name gives false, so it is treated as a codec with dependent frames.
bool IntraOnly(const std::string& encoder) {
  const AVCodec* c = avcodec_find_encoder_by_name(encoder.c_str());
  const AVCodecDescriptor* d = c ? avcodec_descriptor_get(c->id) : nullptr;
  return d && (d->props & AV_CODEC_PROP_INTRA_ONLY);
}

// A codec that can work both ways carries both flags and counts as lossy here, so it still gets
// the quality control and the 4:2:0 preference.
bool Lossless(const std::string& encoder) {
  const AVCodec* c = avcodec_find_encoder_by_name(encoder.c_str());
  const AVCodecDescriptor* d = c ? avcodec_descriptor_get(c->id) : nullptr;
  return d && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

// "name=value" lines; unknown names are skipped so that older or newer
// saved settings still load.
std::vector<std::pair<std::string, std::string>> ParseSettings(const std::vector<uint8_t>& stream) {
  std::vector<std::pair<std::string, std::string>> list;
  std::istringstream in(std::string(stream.begin(), stream.end()));
  std::string line;
  while (std::getline(in, line)) {
    // The split is at the first '=', so a value may contain more of them: "quality=0.5" gives
    // {"quality", "0.5"}. Names are not checked here; the two Load methods ignore those they do
    // not know.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    list.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return list;
}

std::vector<uint8_t> ToBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// avcodec_free_context accepts a null context and sets the pointer to null, so a second call does
// no harm.
void FreeCodec(AVCodecContext*& c) { avcodec_free_context(&c); }

// Hands encoded samples on, without the codec lock: Stop takes that lock,
// and downstream may be a grabber running the application's callback.
HRESULT DeliverUntilFailure(Pin& pin, std::vector<std::shared_ptr<MediaSample>> samples) {
  // The first failure ends the loop, and the samples after it are dropped with the vector. An
  // empty list gives S_OK.
  for (auto& s : samples) {
    const HRESULT hr = pin.Deliver(*s);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Hands on what an encoder still holds at the end of a run: `drain`
// tells the codec the end and collects its last packets. Once per run:
// the writer asks before it completes its file, the graph's stop asks
// again, and an encoder told the end takes no more input.
template <class Encoder, class Drain>
void DeliverHeld(std::mutex& codecMutex, const std::unique_ptr<Encoder>& encoder, Pin& out, Drain drain) {
  std::vector<std::shared_ptr<MediaSample>> ready;
  {
    std::lock_guard lock(codecMutex);
    Encoder* e = encoder.get();
    // There is no encoder before the first Pause or after Stop, and a flushed one has nothing more
    // to give.
    if (!e || e->flushed) return;
    // Set before draining and under the lock, so a second caller and OnReceive both see it as soon
    // as they get the lock.
    e->flushed = true;
    drain(*e);
    ready = std::move(e->ready);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    e->ready.clear();
  }
  // The result is dropped on purpose of the callers: neither Stop nor the end of the stream
  // changes its course when downstream refuses these samples.
  DeliverUntilFailure(out, std::move(ready));
}

}  // namespace

// ---- the video encoder state ------------------------------------------------------------------

struct VideoCompressor::Encoder {
  AVCodecContext* ctx = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  GUID inSubtype;
  // The height keeps the sign of the bitmap header, where a negative value means rows stored from
  // the top. FramePlanes gets it signed; sizes use its absolute value.
  int inWidth = 0, inHeight = 0;
  // The time of one frame in 100 ns units; OnConnect passes it on with the output type.
  REFERENCE_TIME period = 0;
  // The timestamp of the last frame sent, in ticks of ctx->time_base.
  int64_t lastPts = INT64_MIN;
  // Counts the frames of this run from 0; OverrideKeyFrame's number is compared with it.
  int64_t frameIndex = 0;
  bool flushed = false;  // told the end: takes no more frames
  std::shared_ptr<StreamCodecInfo> info;
  // Packets already copied into samples but not yet delivered. Drain appends under the codec lock,
  // and whoever drained moves the list out before unlocking.
  std::vector<std::shared_ptr<MediaSample>> ready;

  // Open can return halfway and leave some pointers null. These calls accept null, so a partly
  // opened encoder is released the same way as a running one.
  ~Encoder() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    FreeCodec(ctx);
  }

  // Opens the encoder for frames of `in`; false when it refuses them.
  bool Open(const EncoderEntry& entry, const AM_MEDIA_TYPE& in, const Settings& s, bool intraOnly) {
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoder.c_str());
    const BITMAPINFOHEADER* bih = in.BitmapHeader();
    // A negative height is a valid top-down picture; only zero is refused.
    if (!codec || !bih || bih->biWidth <= 0 || bih->biHeight == 0) return false;
    inSubtype = in.subtype;
    inWidth = bih->biWidth;
    inHeight = bih->biHeight;
    const auto* vih = in.FormatAs<VIDEOINFOHEADER>();
    // The frame time is used only when the format type matches the structure read. Without a
    // usable one the rate is taken as 25 frames a second, which is 400,000 units.
    period = vih && in.formattype == FORMAT_VideoInfo && vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : UNITS / 25;
    if (in.formattype == FORMAT_VideoInfo2)
      if (auto* v2 = in.FormatAs<VIDEOINFOHEADER2>(); v2 && v2->AvgTimePerFrame > 0) period = v2->AvgTimePerFrame;

    ctx = avcodec_alloc_context3(codec);
    if (!ctx) return false;
    int w = inWidth, h = std::abs(inHeight);
    AVRational tb;
    // The frame time becomes a fraction of a second with both terms at most 65535: 400,000 /
    // 10,000,000 gives 1/25. A fraction that does not fit is approximated.
    av_reduce(&tb.num, &tb.den, period, UNITS, 65535);
    AVPixelFormat fmt = AV_PIX_FMT_NONE;
    if (codec->id == AV_CODEC_ID_DVVIDEO) {
      // DV has two frame sizes; the picture is scaled to the one its rate belongs to.
      const bool ntsc = period < 380'000;
      // A frame time of 333,667 lies below 380,000 and gives 720 x 480 at 30000/1001; 400,000
      // gives 720 x 576 at 25. Time base and period are replaced as well, so the input's own rate
      // no longer counts after this.
      w = 720;
      h = ntsc ? 480 : 576;
      tb = ntsc ? AVRational{1001, 30000} : AVRational{1, 25};
      fmt = ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
      period = ntsc ? 333'667 : 400'000;
    }
    // A requested size of 0 x 0 keeps the input's. DV ignores the request, since its size was
    // fixed above.
    if (s.width > 0 && s.height > 0 && codec->id != AV_CODEC_ID_DVVIDEO) {
      w = s.width;
      h = s.height;
    }
    // A bit rate counts only while no quality is set; a negative quality means unset.
    if (s.bitRate > 0 && s.quality < 0.0) {
      ctx->bit_rate = s.bitRate;
      // The doubling is done in 64 bits and cut to INT32_MAX because rc_buffer_size is an int. At
      // 4,000,000 bit/s the buffer is 8,000,000 bits, two seconds of the average rate.
      ctx->rc_buffer_size = static_cast<int>(std::min<int64_t>(INT32_MAX, static_cast<int64_t>(s.bitRate) * 2));
      ctx->rc_max_rate = s.bitRate * 2;
    }
    ctx->width = w;
    ctx->height = h;
    ctx->time_base = tb;
    // One tick of the time base is one frame, so the frame rate is simply its inverse.
    ctx->framerate = AVRational{tb.den, tb.num};
    // A picture shown in another shape than its pixels give (DV's 720 x
    // 576 at 4:3) says so, or players show it squeezed.
    const AVRational sar = SampleAspectOf(s.aspectX, s.aspectY, w, h);
    // Without a usable ratio from the picture's shape the pixels are declared square.
    ctx->sample_aspect_ratio = sar.num > 0 ? sar : AVRational{1, 1};
    const AVPixelFormat src = static_cast<AVPixelFormat>(PixelFormatForSubtype(in.subtype));
    // An unknown subtype has no pixel format to convert from, so this test has to come before the
    // format choice and the scaler, which both need the source format.
    if (src == AV_PIX_FMT_NONE) return false;
    if (fmt == AV_PIX_FMT_NONE) {
      // Picks the codec's format that loses least from the source; a codec that lists none gets
      // the source format as it is.
      fmt = codec->pix_fmts ? avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, src, 0, nullptr) : src;
      // Lossy codecs get 4:2:0 where they take it: what players expect, and half the work.
      if (codec->pix_fmts && !Lossless(entry.encoder))
        for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
          if (*f == AV_PIX_FMT_YUVJ420P || *f == AV_PIX_FMT_YUV420P) {
            // The first of the two 4:2:0 formats in the codec's own order wins.
            fmt = *f;
            break;
          }
    }
    ctx->pix_fmt = fmt;
    ctx->max_b_frames = 0;  // AVI keeps frames in decoding order; no reordering
    // Unset gives a key frame every 12 frames, 0 and 1 make each frame a key frame, and other
    // values count as given. The 12 must stay equal to what DefaultKeyFrameRate reports.
    // Intra-only codecs are left alone.
    if (!intraOnly) ctx->gop_size = s.keyFrameRate < 0 ? 12 : s.keyFrameRate == 0 ? 1 : s.keyFrameRate;
    if (s.quality >= 0.0) {
      // Maps quality to a quantizer from 1 (best) to 31: 1.0 gives 1, 0.75 gives 1 + round(7.5) =
      // 9, and 0.0 gives 31.
      const int q = 1 + static_cast<int>(std::lround((1.0 - std::clamp(s.quality, 0.0, 1.0)) * 30.0));
      // This flag selects a constant quantizer in place of a target rate. The value is kept in
      // lambda units in global_quality, and OnReceive copies it to each frame, where the encoder
      // looks for it.
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      ctx->global_quality = FF_QP2LAMBDA * q;
      ctx->qmin = 1;
      ctx->qmax = 31;
    }
    if (codec->id == AV_CODEC_ID_MJPEG) ctx->color_range = AVCOL_RANGE_JPEG;
    if (codec->id == AV_CODEC_ID_FFV1 || codec->id == AV_CODEC_ID_HUFFYUV || codec->id == AV_CODEC_ID_FFVHUFF)
      ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) return false;

    // Size and pixel format are converted in one pass. The height is absolute here because the row
    // order is settled by the planes and strides given to sws_scale.
    sws = sws_getContext(inWidth, std::abs(inHeight), src, w, h, fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!sws || !frame || !packet) return false;
    // Format and size must be set before av_frame_get_buffer, which computes the planes from them.
    // This one frame is reused for the whole run.
    frame->format = fmt;
    frame->width = w;
    frame->height = h;
    if (av_frame_get_buffer(frame, 0) < 0) return false;

    // The stream's description is filled after avcodec_open2, since the encoder sets its extradata
    // and its final values while opening.
    info = std::make_shared<StreamCodecInfo>();
    info->codecId = codec->id;
    info->codecTag = entry.fourcc;
    info->width = w;
    info->height = h;
    info->pixelFormat = fmt;
    // The time base turned over gives the frame rate: 1/25 becomes 25 over 1.
    info->fpsNum = tb.den;
    info->fpsDen = tb.num;
    info->bitRate = ctx->bit_rate;
    info->bitsPerCodedSample = ctx->bits_per_coded_sample > 0 ? ctx->bits_per_coded_sample : 24;
    if (ctx->extradata && ctx->extradata_size > 0)
      info->extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    return true;
  }

  // Collects every packet the encoder has ready, for delivery after the
  // codec lock is released.
  HRESULT Drain(Pin& out) {
    // EAGAIN means the encoder wants another frame, and EOF that it has given everything after the
    // end was signalled. Both are a normal finish, so callers get S_OK even when no packet came.
    for (;;) {
      const int r = avcodec_receive_packet(ctx, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
      if (r < 0) return E_FAIL;
      std::shared_ptr<MediaSample> sample;
      HRESULT hr = out.Allocator().GetBuffer(sample);
      if (FAILED(hr)) {
        // The packet is released on this path too, as it still holds a reference to the encoder's
        // data.
        av_packet_unref(packet);
        return hr;
      }
      // The size agreed for the buffers is an estimate made at connection, so a larger packet
      // makes its buffer grow instead of being cut off.
      if (sample->GetSize() < packet->size) sample->Resize(static_cast<size_t>(packet->size));
      std::memcpy(sample->GetPointer(), packet->data, static_cast<size_t>(packet->size));
      sample->SetActualDataLength(packet->size);
      // Ticks become 100 ns units: at 1/25 a pts of 3 starts at 1,200,000. A packet without a
      // duration lasts one tick, and stop is at least one unit after start.
      REFERENCE_TIME start = av_rescale_q(packet->pts, ctx->time_base, kHundredNs);
      REFERENCE_TIME stop =
          start +
          std::max<REFERENCE_TIME>(av_rescale_q(std::max<int64_t>(packet->duration, 1), ctx->time_base, kHundredNs), 1);
      sample->SetTime(&start, &stop);
      sample->SetSyncPoint((packet->flags & AV_PKT_FLAG_KEY) != 0);
      av_packet_unref(packet);
      ready.push_back(std::move(sample));
    }
  }
};

// ---- VideoCompressor ------------------------------------------------------------------------------

VideoCompressor::VideoCompressor(const EncoderEntry& entry) : BaseFilter(entry.clsid), entry_(entry) {
  InitLibrary();
  AddPin(std::make_shared<Pin>(this, "Input", PINDIR_INPUT));
  AddPin(std::make_shared<Pin>(this, "Output", PINDIR_OUTPUT));
}

// Defined here because encoder_ is a unique_ptr to Encoder, and deleting it needs the complete
// type, which only this source has.
VideoCompressor::~VideoCompressor() = default;

HRESULT VideoCompressor::SetOutputSize(int width, int height) {
  // Either both are given or both are 0, which returns to the input's size.
  if (width < 0 || height < 0 || (width == 0) != (height == 0)) return E_INVALIDARG;
  // The size becomes part of the output type when the input connects, so a later change would
  // contradict the type already announced.
  if (Input()->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  std::lock_guard lock(settingsMutex_);
  settings_.width = width;
  settings_.height = height;
  return S_OK;
}

// Read when an encoder is opened, so a call during a run counts from the next one. 0 leaves the
// rate to the encoder, and a set quality takes precedence.
HRESULT VideoCompressor::SetBitRate(LONG bits) {
  if (bits < 0) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  settings_.bitRate = bits;
  return S_OK;
}

HRESULT VideoCompressor::SetPictureAspect(LONG x, LONG y) {
  if (x < 0 || y < 0) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  settings_.aspectX = x;
  settings_.aspectY = y;
  return S_OK;
}

HRESULT VideoCompressor::GetPictureAspect(LONG* x, LONG* y) {
  if (!x || !y) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *x = settings_.aspectX;
  *y = settings_.aspectY;
  // The values are written in both cases; S_FALSE says that no complete shape has been set.
  return settings_.aspectX > 0 && settings_.aspectY > 0 ? S_OK : S_FALSE;
}

LONG VideoCompressor::DefaultKeyFrameRate() const { return IntraOnly(entry_.encoder) ? 1 : 12; }

// Hands out a copy, so Open works on one consistent set of values and the lock is not held while a
// codec opens.
VideoCompressor::Settings VideoCompressor::Current() const {
  std::lock_guard lock(settingsMutex_);
  return settings_;
}

HRESULT VideoCompressor::put_KeyFrameRate(LONG rate) {
  std::lock_guard lock(settingsMutex_);
  // All negative values are stored as -1, the mark for the encoder's default; 0 is a real setting
  // and stays. Like the other settings it reaches the codec at the next Open.
  settings_.keyFrameRate = rate < 0 ? -1 : rate;
  dirty_ = true;
  return S_OK;
}

HRESULT VideoCompressor::get_KeyFrameRate(LONG* rate) {
  // An unset rate is reported as the default that would be used, so callers do not see the -1.
  if (!rate) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *rate = settings_.keyFrameRate < 0 ? DefaultKeyFrameRate() : settings_.keyFrameRate;
  return S_OK;
}

HRESULT VideoCompressor::put_PFramesPerKeyFrame(LONG frames) {
  std::lock_guard lock(settingsMutex_);
  // Negative means unset and is kept as -1; the getter reports that as 0, the same default that
  // GetInfo names.
  settings_.pFramesPerKey = frames < 0 ? -1 : frames;
  dirty_ = true;
  return S_OK;
}

HRESULT VideoCompressor::get_PFramesPerKeyFrame(LONG* frames) {
  if (!frames) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *frames = settings_.pFramesPerKey < 0 ? 0 : settings_.pFramesPerKey;
  return S_OK;
}

HRESULT VideoCompressor::put_Quality(double quality) {
  if (quality > 1.0) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  // A negative value removes the quality setting, which puts Open back on the bit rate. Values
  // above 1.0 are refused instead of clamped.
  settings_.quality = quality < 0.0 ? -1.0 : quality;
  dirty_ = true;
  return S_OK;
}

HRESULT VideoCompressor::get_Quality(double* quality) {
  // An unset quality is reported as 0.75 to agree with GetInfo, although Open then sets no fixed
  // quantizer.
  if (!quality) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *quality = settings_.quality < 0.0 ? 0.75 : settings_.quality;
  return S_OK;
}

HRESULT VideoCompressor::put_WindowSize(uint64_t window) {
  // The smallest window is one frame; Load raises a stored 0 to 1 to keep the same rule.
  if (window == 0) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  settings_.windowSize = window;
  dirty_ = true;
  return S_OK;
}

HRESULT VideoCompressor::get_WindowSize(uint64_t* window) {
  if (!window) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *window = settings_.windowSize;
  return S_OK;
}

HRESULT VideoCompressor::GetInfo(std::u16string* version, std::u16string* description, LONG* defKey, LONG* defP,
                                 double* defQuality, LONG* caps) {
  // Each output pointer may be null and is then skipped; GetPages relies on this to ask for the
  // capabilities alone.
  const bool intra = IntraOnly(entry_.encoder);
  // The u"" prefix makes the adjoining literal UTF-16 too, so the library's narrow version string
  // needs no conversion at run time.
  if (version) *version = u"" LIBAVCODEC_IDENT;
  // Every byte becomes one UTF-16 unit, which is right only for ASCII names.
  if (description) *description = std::u16string(entry_.friendlyName.begin(), entry_.friendlyName.end());
  if (defKey) *defKey = DefaultKeyFrameRate();
  if (defP) *defP = 0;
  if (defQuality) *defQuality = 0.75;
  if (caps) {
    LONG c = 0;
    // Quality makes no sense for a lossless codec, nor key frame spacing for one where each frame
    // stands alone. GetPages shows its controls by these bits.
    if (!Lossless(entry_.encoder)) c |= CompressionCaps_CanQuality;
    if (!intra) c |= CompressionCaps_CanKeyFrame | CompressionCaps_CanWindow;
    *caps = c;
  }
  return S_OK;
}

HRESULT VideoCompressor::OverrideKeyFrame(LONG frame) {
  std::lock_guard lock(settingsMutex_);
  // One frame number is remembered, counted from 0 within the run, and a later call replaces it.
  // Pause from the stopped state clears it, so the request has to come after that.
  forceKeyFrame_ = frame;
  return S_OK;
}

HRESULT VideoCompressor::OverrideFrameSize(LONG, LONG) { return E_NOTIMPL; }

HRESULT VideoCompressor::IsDirty() {
  std::lock_guard lock(settingsMutex_);
  return dirty_ ? S_OK : S_FALSE;
}

HRESULT VideoCompressor::Save(std::vector<uint8_t>& stream, BOOL clearDirty) {
  std::lock_guard lock(settingsMutex_);
  std::ostringstream out;
  // Written in the form that ParseSettings reads. The encoder's name is stored so that Load can
  // refuse the settings of another encoder.
  out << "encoder=" << entry_.encoder << "\n"
      << "keyframerate=" << settings_.keyFrameRate << "\n"
      << "pframes=" << settings_.pFramesPerKey << "\n"
      << "quality=" << settings_.quality << "\n"
      << "window=" << settings_.windowSize << "\n";
  stream = ToBytes(out.str());
  if (clearDirty) dirty_ = false;
  return S_OK;
}

HRESULT VideoCompressor::Load(const std::vector<uint8_t>& stream) {
  // Values are collected in a local copy and assigned at the end, so a stream that is refused
  // halfway leaves the current settings untouched.
  Settings s;
  bool sawEncoder = false;
  try {
    for (auto& [name, value] : ParseSettings(stream)) {
      if (name == "encoder") {
        if (value != entry_.encoder) return E_INVALIDARG;
        sawEncoder = true;
      } else if (name == "keyframerate") {
        s.keyFrameRate = std::stoi(value);
      } else if (name == "pframes") {
        s.pFramesPerKey = std::stoi(value);
      } else if (name == "quality") {
        // Too high a quality is lowered to 1.0 rather than refused; a negative one passes, since
        // Save writes -1 for unset.
        s.quality = std::min(std::stod(value), 1.0);
      } else if (name == "window") {
        s.windowSize = std::max<uint64_t>(std::stoull(value), 1);
      }
    }
  } catch (const std::exception&) {
    // std::stoi, std::stod and std::stoull throw on text that is no number or is out of range; one
    // such value rejects the whole stream.
    return E_INVALIDARG;
  }
  // Without an encoder line nothing shows that the settings belong here, so an empty stream fails
  // as well.
  if (!sawEncoder) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  // The picture's shape belongs to the stream, not to the saved settings.
  s.aspectX = settings_.aspectX;
  s.aspectY = settings_.aspectY;
  settings_ = s;
  dirty_ = false;
  return S_OK;
}

HRESULT VideoCompressor::GetSizeMax(uint64_t* size) {
  if (!size) return E_POINTER;
  *size = 256;
  return S_OK;
}

HRESULT VideoCompressor::GetPages(std::vector<PropertyPage>* pages) {
  if (!pages) return E_POINTER;
  PropertyPage page;
  page.title = entry_.friendlyName;
  LONG caps = 0;
  // Only the capabilities are wanted, so the other outputs are null.
  GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &caps);
  if (caps & CompressionCaps_CanQuality) {
    PropertyDescriptor q;
    q.name = "Quality";
    q.min = 0;
    q.max = 100;
    q.def = 75;
    // These functions capture the filter's bare pointer, so the page must not be used after the
    // filter is gone.
    q.get = [this] {
      double v = 0;
      get_Quality(&v);
      return static_cast<int>(std::lround(v * 100));
    };
    // The page works in percent: 75 is stored as 0.75. Because of the clamp the page cannot return
    // the quality to unset.
    q.set = [this](int v) { put_Quality(std::clamp(v, 0, 100) / 100.0); };
    page.properties.push_back(std::move(q));
  }
  // Left out for intra-only codecs, for which GetInfo reports no such capability.
  if (caps & CompressionCaps_CanKeyFrame) {
    PropertyDescriptor k;
    k.name = "Key frame every";
    k.min = 0;
    k.max = 1000;
    k.def = DefaultKeyFrameRate();
    k.get = [this] {
      LONG v = 0;
      get_KeyFrameRate(&v);
      return static_cast<int>(v);
    };
    k.set = [this](int v) { put_KeyFrameRate(v); };
    page.properties.push_back(std::move(k));
    PropertyDescriptor w;
    w.name = "Data rate window (frames)";
    w.min = 1;
    w.max = 1000;
    w.def = 1;
    w.get = [this] {
      uint64_t v = 1;
      get_WindowSize(&v);
      return static_cast<int>(v);
    };
    // The lower bound is applied before the cast, since a negative int would turn into a huge
    // unsigned window.
    w.set = [this](int v) { put_WindowSize(static_cast<uint64_t>(std::max(v, 1))); };
    page.properties.push_back(std::move(w));
  }
  pages->push_back(std::move(page));
  return S_OK;
}

HRESULT VideoCompressor::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  // The output accepts just the subtype worked out when the input connected. Until then
  // outputType_ is not video and nothing matches, so the input has to be connected first.
  if (pin.Direction() == PINDIR_OUTPUT)
    return outputType_.majortype == MEDIATYPE_Video && mt.majortype == MEDIATYPE_Video &&
                   mt.subtype == outputType_.subtype
               ? S_OK
               : S_FALSE;
  // The cheap checks come first, because the trial below opens a whole encoder.
  if (mt.majortype != MEDIATYPE_Video || PixelFormatForSubtype(mt.subtype) < 0) return S_FALSE;
  const BITMAPINFOHEADER* bih = mt.BitmapHeader();
  if (!bih || bih->biWidth <= 0 || bih->biHeight == 0) return S_FALSE;
  // Only a size the encoder can open is accepted (some want even sizes).
  Encoder probe;
  return probe.Open(entry_, mt, Current(), IntraOnly(entry_.encoder)) ? S_OK : S_FALSE;
}

std::vector<AM_MEDIA_TYPE> VideoCompressor::GetMediaTypes(const Pin& pin) const {
  // Nothing is offered before the input is connected, as the encoded format depends on it.
  if (pin.Direction() != PINDIR_OUTPUT || outputType_.majortype != MEDIATYPE_Video) return {};
  return {outputType_};
}

HRESULT VideoCompressor::OnConnect(Pin& pin) {
  if (pin.Direction() != PINDIR_INPUT) return S_OK;
  // The probe is opened for its description alone: codec tag, size, rate and extradata are known
  // once the codec is open. It is freed on return, and Pause opens another for the run.
  Encoder probe;
  if (!probe.Open(entry_, pin.CurrentType(), Current(), IntraOnly(entry_.encoder))) return VFW_E_TYPE_NOT_ACCEPTED;
  outputType_ = MakeCompressedVideoType(probe.info, probe.period);
  return S_OK;
}

void VideoCompressor::OnDisconnect(Pin& pin) {
  // The output type was derived from this input, so it goes with it; GetMediaTypes then offers
  // none until the next connection.
  if (pin.Direction() == PINDIR_INPUT) outputType_ = AM_MEDIA_TYPE{};
}

ALLOCATOR_PROPERTIES VideoCompressor::DecideBufferSize(const Pin& pin) const {
  ALLOCATOR_PROPERTIES p = BaseFilter::DecideBufferSize(pin);
  // Room for four bytes a pixel plus 4096: 720 x 576 gives 1,658,880 + 4096 = 1,662,976 bytes. A
  // larger size from the base class is kept.
  if (const BITMAPINFOHEADER* bih = pin.CurrentType().BitmapHeader())
    p.cbBuffer = std::max<LONG>(p.cbBuffer, bih->biWidth * std::abs(bih->biHeight) * 4 + 4096);
  return p;
}

HRESULT VideoCompressor::Pause() {
  // Pausing a running graph keeps the encoder and the state of its stream; only a start from the
  // stopped state makes a new one.
  if (State() == State_Stopped && Input()->IsConnected()) {
    // A fresh encoder per run, with the settings of now.
    auto enc = std::make_unique<Encoder>();
    // Opened before the lock is taken, and a failure returns with encoder_ as it was.
    if (!enc->Open(entry_, Input()->CurrentType(), Current(), IntraOnly(entry_.encoder))) return E_FAIL;
    std::lock_guard lock(codecMutex_);
    encoder_ = std::move(enc);
    // A key frame number belongs to the run it was given for, as frameIndex starts at 0 again.
    forceKeyFrame_ = -1;
  }
  // Called last, so the encoder is in place before the base class moves the filter on and samples
  // may arrive.
  return BaseFilter::Pause();
}

HRESULT VideoCompressor::Stop() {
  // What the encoder holds belongs to the file: a writer still open takes
  // it, one that completed its file already refuses it.
  DeliverHeldSamples();
  // The codec lock is not held here, since a thread still inside OnReceive may need it to finish.
  BaseFilter::Stop();
  std::lock_guard lock(codecMutex_);
  // Removed under the lock, so no frame is being encoded meanwhile; a sample that arrives later
  // finds no encoder and gets VFW_E_WRONG_STATE.
  encoder_.reset();
  return S_OK;
}

HRESULT VideoCompressor::OnReceive(Pin& pin, MediaSample& sample) {
  if (pin.Direction() != PINDIR_INPUT) return E_UNEXPECTED;
  std::unique_lock lock(codecMutex_);
  Encoder* e = encoder_.get();
  // Once told the end, the codec accepts no more frames, so late samples are turned away before
  // they reach it.
  if (!e || e->flushed) return VFW_E_WRONG_STATE;
  uint8_t* planes[4];
  int strides[4];
  const uint32_t need = FrameSize(e->inSubtype, e->inWidth, e->inHeight);
  // A whole frame must be present, because the scaler reads all rows and would run past the end of
  // a shorter sample.
  if (static_cast<uint32_t>(sample.GetActualDataLength()) < need) return VFW_E_BUFFER_OVERFLOW;
  if (!FramePlanes(e->inSubtype, sample.GetPointer(), e->inWidth, e->inHeight, planes, strides)) return E_FAIL;
  // The encoder may still hold a reference to the previous picture in this frame. In that case a
  // new buffer is made, so that picture is not overwritten.
  if (av_frame_make_writable(e->frame) < 0) return E_OUTOFMEMORY;
  sws_scale(e->sws, planes, strides, 0, std::abs(e->inHeight), e->frame->data, e->frame->linesize);
  // Start times are converted from 100 ns units to ticks; a sample without a time follows the
  // previous frame by one tick.
  int64_t pts = sample.HasTime() ? av_rescale_q(sample.StartTime(), kHundredNs, e->ctx->time_base) : e->lastPts + 1;
  // Timestamps must rise strictly. At 1/25, starts of 400,000 and 500,000 both round to tick 1, so
  // the second frame is moved to tick 2.
  if (pts <= e->lastPts) pts = e->lastPts + 1;
  e->lastPts = pts;
  e->frame->pts = pts;
  e->frame->quality = e->ctx->global_quality;
  {
    std::lock_guard s(settingsMutex_);
    // A break in the stream (the recording resumed after a pause) starts
    // a new picture group: what came before it is not in the file.
    const bool force = (forceKeyFrame_ >= 0 && forceKeyFrame_ == e->frameIndex) || sample.IsDiscontinuity() == S_OK;
    // Set for every frame because the frame object is reused: a forced key frame would otherwise
    // leave its type on the next ones. NONE lets the encoder choose.
    e->frame->pict_type = force ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  }
  ++e->frameIndex;
  // Drain empties the codec after each frame, so it has room for the next. A refusal is therefore
  // treated as a real error and reported to the graph as an abort.
  if (avcodec_send_frame(e->ctx, e->frame) < 0) {
    NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    return E_FAIL;
  }
  const HRESULT hr = e->Drain(*Output());
  auto ready = std::move(e->ready);
  e->ready.clear();
  lock.unlock();
  // When draining failed, the packets collected before the failure are dropped and the error goes
  // back upstream.
  return FAILED(hr) ? hr : DeliverUntilFailure(*Output(), std::move(ready));
}

void VideoCompressor::DeliverHeldSamples() {
  Pin& out = *Output();
  DeliverHeld(codecMutex_, encoder_, out, [&](Encoder& e) {
    // A null frame tells the codec that the input has ended, after which Drain can fetch the
    // frames it was holding back.
    if (avcodec_send_frame(e.ctx, nullptr) >= 0) e.Drain(out);
  });
}

HRESULT VideoCompressor::OnEndOfStream(Pin&) {
  // The last packets have to go out before the end is announced, or a writer would complete its
  // file without them.
  DeliverHeldSamples();
  return Output()->IsConnected() ? Output()->DeliverEndOfStream() : S_OK;
}

// ---- the audio encoder state --------------------------------------------------------------------

struct AudioCompressor::Encoder {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int channels = 0, rate = 0, inBits = 16;
  int inChannels = 0;               // of the input; `channels` are encoded
  int inRate = 0;                   // of the input; `rate` is encoded
  SwrContext* resampler = nullptr;  // only when the rates differ
  // Holds the input's channel count even when fewer or more are encoded, so sizes are divided by
  // inChannels; EncodeChunk does the channel mixing.
  std::vector<int16_t> pending;     // interleaved, as the input has them, at `rate`
  bool haveBase = false;
  // The start time of the first sample that had one; all packet times are counted from it.
  REFERENCE_TIME base = 0;
  // Samples per channel handed to the codec so far, silence included. It is the next frame's pts,
  // since one tick is one sample.
  int64_t samplesSent = 0;
  bool flushed = false;  // told the end: takes no more samples
  std::shared_ptr<StreamCodecInfo> info;
  std::vector<std::shared_ptr<MediaSample>> ready;

  ~Encoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    FreeCodec(ctx);
  }

  // The encoder's own sample format, 16-bit or float where it takes one;
  // else its first (PCM of other widths, unsigned 8-bit, 1-bit DFPWM,
  // fixed-point AC-3), which Store writes too.
  static AVSampleFormat Pick(const AVCodec* c) {
    if (!c->sample_fmts) return AV_SAMPLE_FMT_S16;
    // The order of this list decides, not the encoder's own: 16-bit comes first because `pending`
    // holds 16-bit samples and needs no conversion then.
    for (AVSampleFormat want : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT})
      for (const AVSampleFormat* f = c->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == want) return want;
    return c->sample_fmts[0];
  }

  // One 16-bit sample written as sample `i` of `channel` in the frame's
  // format, planar or interleaved.
  void Store(int i, int channel, int16_t v) {
    const AVSampleFormat fmt = ctx->sample_fmt;
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    uint8_t* plane = frame->data[planar ? channel : 0];
    // Planar formats have one plane per channel; interleaved ones share plane 0, where sample 3 of
    // channel 1 in stereo stands at 3 * 2 + 1 = 7.
    const int at = planar ? i : i * channels + channel;
    switch (av_get_packed_sample_fmt(fmt)) {
      // Unsigned 8-bit has its silence at 128: -32768 becomes 0, 0 becomes 128 and 32767 becomes
      // 255.
      case AV_SAMPLE_FMT_U8: plane[at] = static_cast<uint8_t>((v >> 8) + 128); break;
      case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(plane)[at] = v; break;
      // The 16 bits move to the top of the wider type, so full scale stays full scale: 0x7FFF
      // becomes 0x7FFF0000.
      case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(plane)[at] = static_cast<int32_t>(v) * 65536; break;
      case AV_SAMPLE_FMT_S64:
        reinterpret_cast<int64_t*>(plane)[at] = static_cast<int64_t>(v) * (int64_t{1} << 48);
        break;
      case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(plane)[at] = v / 32768.0f; break;
      case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(plane)[at] = v / 32768.0; break;
      default: break;
    }
  }

  // The codec opened at `r` Hz and `ch` channels; false (nothing kept)
  // when it refuses them.
  bool OpenCodec(const AVCodec* codec, AVSampleFormat fmt, int r, int ch, LONG bitRate) {
    ctx = avcodec_alloc_context3(codec);
    if (!ctx) return false;
    ctx->sample_fmt = fmt;
    ctx->sample_rate = r;
    av_channel_layout_default(&ctx->ch_layout, ch);
    ctx->time_base = AVRational{1, r};
    // A given rate always wins. Otherwise MP2 gets 64,000 per channel, 128,000 for stereo, and WMA
    // 64,000 in all; other codecs keep their own default.
    if (bitRate > 0)
      ctx->bit_rate = bitRate;
    else if (codec->id == AV_CODEC_ID_MP2)
      ctx->bit_rate = 64000 * ch;
    else if (codec->id == AV_CODEC_ID_WMAV2 || codec->id == AV_CODEC_ID_WMAV1)
      ctx->bit_rate = 64000;
    if (avcodec_open2(ctx, codec, nullptr) >= 0) {
      rate = r;
      channels = ch;
      return true;
    }
    // Open calls this in a loop, so a refused context is freed before the next attempt allocates
    // another.
    FreeCodec(ctx);
    ctx = nullptr;
    return false;
  }

  bool Open(const EncoderEntry& entry, const AM_MEDIA_TYPE& in, LONG bitRate, int outChannels = 0) {
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoder.c_str());
    const auto* wfx = in.FormatAs<WAVEFORMATEX>();
    // Only plain PCM of 8 or 16 bits with one or two channels passes; Push and EncodeChunk handle
    // no other layout.
    if (!codec || !wfx || wfx->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (wfx->wBitsPerSample != 16 && wfx->wBitsPerSample != 8) return false;
    if (wfx->nChannels < 1 || wfx->nChannels > 2 || wfx->nSamplesPerSec == 0) return false;
    inChannels = wfx->nChannels;
    inRate = static_cast<int>(wfx->nSamplesPerSec);
    inBits = wfx->wBitsPerSample;
    // Any value other than 1 or 2 means as many channels as the input has.
    const int wanted = outChannels == 1 || outChannels == 2 ? outChannels : inChannels;
    const AVSampleFormat fmt = Pick(codec);
    if (fmt == AV_SAMPLE_FMT_NONE) return false;
    // The input's rate and channels where the encoder takes them. Speech
    // codecs take only their own rate, some only mono (and a recording
    // compressed after it ends is read at the sound card's rate): the
    // sound is then resampled to the first rate, and mixed down to the
    // channels, that the encoder opens with.
    std::vector<int> rates{inRate};
    if (codec->id == AV_CODEC_ID_ADPCM_G722) {
      // The encoder takes any rate, yet G.722 is 16 kHz by definition:
      // every reader decodes it at that rate.
      rates = {16000};
    } else if (codec->supported_samplerates) {
      rates.clear();
      for (const int* r = codec->supported_samplerates; *r; ++r) rates.push_back(*r);
      // The nearest rate first, a higher one before a lower one as near.
      auto distance = [&](int r) { return std::abs(int64_t{r} - inRate) * 2 - (r > inRate ? 1 : 0); };
      // For 44,100 Hz in, 48,000 scores 7,799 and 32,000 scores 24,200, so 48,000 is tried first.
      // The 1 taken off settles ties: from 10,000, 12,000 scores 3,999 and 8,000 scores 4,000.
      std::stable_sort(rates.begin(), rates.end(), [&](int a, int b) { return distance(a) < distance(b); });
    } else {
      // The codec states no list, so the input's rate stays first and these follow from high to
      // low.
      for (int r : {48000, 44100, 32000, 22050, 16000, 11025, 8000})
        if (r != inRate) rates.push_back(r);
    }
    bool opened = false;
    // All rates are tried with the wanted channels before any with mono, so stereo at another rate
    // is preferred to mono at the input's rate.
    for (int ch : {wanted, 1}) {
      for (size_t i = 0; !opened && i < rates.size(); ++i) opened = OpenCodec(codec, fmt, rates[i], ch, bitRate);
      if (opened) break;
    }
    if (!opened) return false;
    // Only the rate changes here; both sides stay 16-bit interleaved with the input's channels,
    // which is the form `pending` needs.
    if (rate != inRate) {
      AVChannelLayout layout;
      av_channel_layout_default(&layout, inChannels);
      if (swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_S16, rate, &layout, AV_SAMPLE_FMT_S16, inRate, 0,
                              nullptr) < 0 ||
          swr_init(resampler) < 0)
        return false;
    }
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!frame || !packet) return false;
    info = std::make_shared<StreamCodecInfo>();
    info->codecId = codec->id;
    info->codecTag = entry.waveTag;
    info->sampleRate = rate;
    info->channels = channels;
    info->sampleFormat = fmt;
    // Only a codec whose packets are whole blocks of one size states one
    // (PCM, ADPCM, WMA). A stated size makes an AVI reader count the
    // stream in bytes of that size, which for MPEG audio or AAC puts
    // every packet at the wrong time and breaks the decoding.
    info->blockAlign = std::max(ctx->block_align, 0);
    // DFPWM states no block size, yet a reader of an AVI without one
    // cannot cut its stream into packets it decodes: a byte per channel
    // (eight samples) is its whole block.
    if (codec->id == AV_CODEC_ID_DFPWM) info->blockAlign = channels;
    // 0 means the codec takes chunks of any length, which Push and Flush both check for.
    info->frameSize = ctx->frame_size;
    info->bitsPerCodedSample = ctx->bits_per_coded_sample > 0       ? ctx->bits_per_coded_sample
                               : codec->id == AV_CODEC_ID_PCM_S16LE ? 16
                                                                    : 0;
    info->bitRate = ctx->bit_rate;
    // Without a stated rate it follows from the block: 1024 bytes for 2041 samples at 22,050 Hz
    // give 88,502 bit/s.
    if (info->bitRate <= 0 && ctx->frame_size > 0 && ctx->block_align > 0)
      info->bitRate = static_cast<int64_t>(ctx->block_align) * 8 * rate / ctx->frame_size;
    // As a last resort the rate of 16-bit PCM is stated: 44,100 * 2 * 16 = 1,411,200.
    if (info->bitRate <= 0) info->bitRate = static_cast<int64_t>(rate) * channels * 16;
    if (ctx->extradata && ctx->extradata_size > 0)
      info->extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    return true;
  }

  // Encodes `count` samples per channel from the front of `pending`.
  HRESULT EncodeChunk(int count, Pin& out) {
    frame->nb_samples = count;
    frame->format = ctx->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    frame->sample_rate = rate;
    // Each chunk gets a new buffer, as the encoder may keep a reference to the last one. Format,
    // layout and length must be set before this call.
    if (av_frame_get_buffer(frame, 0) < 0) return E_OUTOFMEMORY;
    const int16_t* src = pending.data();
    const int have = static_cast<int>(pending.size()) / inChannels;
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < channels; ++c) {
        // Stereo mixed down takes both sides; mono goes to both.
        int16_t v = 0;
        // `count` may exceed what is pending; the rest stays silent, which is how Flush pads the
        // last frame. The two sides are added as int, so 30,000 + 30,000 does not overflow before
        // it is halved.
        if (i < have)
          v = inChannels == channels ? src[i * inChannels + c]
              : inChannels == 2      ? static_cast<int16_t>((src[i * 2] + src[i * 2 + 1]) / 2)
                                     : src[i];
        Store(i, c, v);
      }
    frame->pts = samplesSent;
    samplesSent += count;
    const size_t used = std::min(pending.size(), static_cast<size_t>(count) * static_cast<size_t>(inChannels));
    // Removed before sending, so a chunk the codec refuses is not offered again.
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
    const int r = avcodec_send_frame(ctx, frame);
    // Releases this side's reference; without it the next av_frame_get_buffer would leak the old
    // buffer.
    av_frame_unref(frame);
    if (r < 0) return E_FAIL;
    return Drain(out);
  }

  HRESULT Drain(Pin& out) {
    for (;;) {
      const int r = avcodec_receive_packet(ctx, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
      if (r < 0) return E_FAIL;
      std::shared_ptr<MediaSample> sample;
      HRESULT hr = out.Allocator().GetBuffer(sample);
      if (FAILED(hr)) {
        av_packet_unref(packet);
        return hr;
      }
      if (sample->GetSize() < packet->size) sample->Resize(static_cast<size_t>(packet->size));
      // An encoder may end with an empty packet, which has no data at all.
      if (packet->size > 0) std::memcpy(sample->GetPointer(), packet->data, static_cast<size_t>(packet->size));
      sample->SetActualDataLength(packet->size);
      // A pts below zero, as encoders give for their lead-in, is raised to 0 so no packet starts
      // before `base`. At 48,000 Hz a pts of 1024 lies 213,333 units after it.
      REFERENCE_TIME start = base + av_rescale(std::max<int64_t>(packet->pts, 0), UNITS, rate);
      REFERENCE_TIME stop = start + av_rescale(std::max<int64_t>(packet->duration, 1), UNITS, rate);
      sample->SetTime(&start, &stop);
      sample->SetSyncPoint(true);
      av_packet_unref(packet);
      ready.push_back(std::move(sample));
    }
  }

  // Appends interleaved input samples to `pending` at the encoder's rate;
  // without input, what the resampler still holds.
  void Append(const int16_t* samples, int count) {
    // With equal rates the samples are appended directly; `samples` may be null only when there is
    // a resampler.
    if (!resampler) {
      pending.insert(pending.end(), samples, samples + static_cast<size_t>(count) * static_cast<size_t>(inChannels));
      return;
    }
    // This is an upper bound that includes what the resampler still holds. `pending` grows by it
    // first and is cut to the real amount afterwards.
    const int room = swr_get_out_samples(resampler, count);
    if (room <= 0) return;
    const size_t old = pending.size();
    pending.resize(old + static_cast<size_t>(room) * static_cast<size_t>(inChannels));
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(pending.data() + old)};
    const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(samples)};
    // A null input tells the resampler to give out its remaining samples.
    const int made = swr_convert(resampler, outPlanes, room, samples ? inPlanes : nullptr, count);
    // A negative result is an error and counts as no samples, which restores the old length.
    pending.resize(old + static_cast<size_t>(std::max(made, 0)) * static_cast<size_t>(inChannels));
  }

  HRESULT Push(const uint8_t* data, size_t bytes, Pin& out) {
    // A sample's buffer need not be aligned for 16-bit reads.
    std::vector<int16_t> wide(inBits == 16 ? bytes / 2 : bytes);
    // Everything is widened to 16 bits. In 8-bit PCM 128 is silence, so 0 becomes -32768, 128
    // becomes 0 and 255 becomes 32512.
    if (inBits == 16)
      std::memcpy(wide.data(), data, wide.size() * 2);
    else
      for (size_t i = 0; i < bytes; ++i) wide[i] = static_cast<int16_t>((data[i] - 128) << 8);
    Append(wide.data(), static_cast<int>(wide.size()) / inChannels);
    // A codec with a fixed frame gets whole frames and the rest waits: with 1152, 4410 samples
    // make three frames and leave 954. With no fixed size, all that is pending forms one chunk.
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : static_cast<int>(pending.size()) / inChannels;
    // The test for frameSize > 0 matters when nothing is pending and the codec has no fixed size:
    // 0 >= 0 would then loop forever.
    while (frameSize > 0 && static_cast<int>(pending.size()) / inChannels >= frameSize) {
      const HRESULT hr = EncodeChunk(frameSize, out);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT Flush(Pin& out) {
    // The resampler's tail has to join `pending` before the remaining samples are counted.
    if (resampler) Append(nullptr, 0);
    int left = static_cast<int>(pending.size()) / inChannels;
    // A decoder gives the encoder's delay first (initial_padding samples):
    // an encoder that cannot be drained (WMA, MPEG Layer-2, AC-3) keeps
    // the last samples of that length unless silence follows them.
    if (samplesSent + left > 0 && !(ctx->codec->capabilities & AV_CODEC_CAP_DELAY))
      left += std::max(ctx->initial_padding, 0);
    const bool small = (ctx->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) || ctx->frame_size == 0;
    while (left > 0) {
      // With 500 samples left and frames of 1152, a codec that takes a short last frame gets 500;
      // another gets 1152, and EncodeChunk fills the gap with silence.
      const int chunk = ctx->frame_size == 0 ? left : small ? std::min(left, ctx->frame_size) : ctx->frame_size;
      // After a failure the codec is still told the end below, so packets it already holds can be
      // collected.
      if (FAILED(EncodeChunk(chunk, out))) break;
      left -= chunk;
    }
    if (avcodec_send_frame(ctx, nullptr) >= 0) return Drain(out);
    return S_OK;
  }
};

// ---- AudioCompressor ---------------------------------------------------------------------------

AudioCompressor::AudioCompressor(const EncoderEntry& entry) : BaseFilter(entry.clsid), entry_(entry) {
  InitLibrary();
  AddPin(std::make_shared<Pin>(this, "Input", PINDIR_INPUT));
  AddPin(std::make_shared<Pin>(this, "Output", PINDIR_OUTPUT));
}

AudioCompressor::~AudioCompressor() = default;

HRESULT AudioCompressor::SetBitRate(LONG bits) {
  if (bits < 0) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  // 0 selects the default that OpenCodec applies. A running encoder keeps its rate; the next one
  // opened uses this.
  bitRate_ = bits;
  dirty_ = true;
  return S_OK;
}

LONG AudioCompressor::BitRate() const {
  std::lock_guard lock(settingsMutex_);
  return bitRate_;
}

HRESULT AudioCompressor::SetOutputChannels(int channels) {
  // 0 keeps the input's channel count.
  if (channels < 0 || channels > 2) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  outChannels_ = channels;
  return S_OK;
}

int AudioCompressor::OutputChannels() const {
  std::lock_guard lock(settingsMutex_);
  return outChannels_;
}

HRESULT AudioCompressor::IsDirty() {
  std::lock_guard lock(settingsMutex_);
  return dirty_ ? S_OK : S_FALSE;
}

HRESULT AudioCompressor::Save(std::vector<uint8_t>& stream, BOOL clearDirty) {
  std::lock_guard lock(settingsMutex_);
  stream = ToBytes("encoder=" + entry_.encoder + "\nbitrate=" + std::to_string(bitRate_) + "\n");
  if (clearDirty) dirty_ = false;
  return S_OK;
}

HRESULT AudioCompressor::Load(const std::vector<uint8_t>& stream) {
  // The values are gathered locally, so a refused stream changes nothing. Without a bitrate line
  // the rate returns to 0, the default.
  LONG rate = 0;
  bool sawEncoder = false;
  try {
    for (auto& [name, value] : ParseSettings(stream)) {
      if (name == "encoder") {
        if (value != entry_.encoder) return E_INVALIDARG;
        sawEncoder = true;
      } else if (name == "bitrate") {
        rate = std::max(0, std::stoi(value));
      }
    }
  } catch (const std::exception&) {
    return E_INVALIDARG;
  }
  if (!sawEncoder) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  bitRate_ = rate;
  dirty_ = false;
  return S_OK;
}

HRESULT AudioCompressor::GetSizeMax(uint64_t* size) {
  if (!size) return E_POINTER;
  *size = 128;
  return S_OK;
}

HRESULT AudioCompressor::GetPages(std::vector<PropertyPage>* pages) {
  if (!pages) return E_POINTER;
  PropertyPage page;
  page.title = entry_.friendlyName;
  PropertyDescriptor b;
  b.name = "Bit rate (kbit/s, 0 default)";
  b.min = 0;
  b.max = 640;
  // The page shows whole kbit/s by integer division, so 127,999 appears as 127. As in the video
  // page, the functions hold the filter's bare pointer.
  b.get = [this] { return static_cast<int>(BitRate() / 1000); };
  b.set = [this](int v) { SetBitRate(std::clamp(v, 0, 640) * 1000); };
  page.properties.push_back(std::move(b));
  pages->push_back(std::move(page));
  return S_OK;
}

HRESULT AudioCompressor::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  // As with the video, the output has no type to accept until the input is connected.
  if (pin.Direction() == PINDIR_OUTPUT)
    return outputType_.majortype == MEDIATYPE_Audio && mt.majortype == MEDIATYPE_Audio &&
                   mt.subtype == outputType_.subtype
               ? S_OK
               : S_FALSE;
  if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx) return S_FALSE;
  Encoder probe;
  // Open decides by really opening the codec, since it may settle on another rate or on mono.
  return probe.Open(entry_, mt, BitRate(), OutputChannels()) ? S_OK : S_FALSE;
}

std::vector<AM_MEDIA_TYPE> AudioCompressor::GetMediaTypes(const Pin& pin) const {
  if (pin.Direction() != PINDIR_OUTPUT || outputType_.majortype != MEDIATYPE_Audio) return {};
  return {outputType_};
}

HRESULT AudioCompressor::OnConnect(Pin& pin) {
  if (pin.Direction() != PINDIR_INPUT) return S_OK;
  Encoder probe;
  if (!probe.Open(entry_, pin.CurrentType(), BitRate(), OutputChannels())) return VFW_E_TYPE_NOT_ACCEPTED;
  // The type is built from what the encoder opened with, so rate and channels can differ from the
  // input's.
  outputType_ = MakeAudioType(probe.info);
  return S_OK;
}

void AudioCompressor::OnDisconnect(Pin& pin) {
  if (pin.Direction() == PINDIR_INPUT) outputType_ = AM_MEDIA_TYPE{};
}

ALLOCATOR_PROPERTIES AudioCompressor::DecideBufferSize(const Pin& pin) const {
  ALLOCATOR_PROPERTIES p = BaseFilter::DecideBufferSize(pin);
  // At least 256 KiB for each buffer; Drain enlarges one if a packet needs more.
  p.cbBuffer = std::max<LONG>(p.cbBuffer, 256 * 1024);
  return p;
}

HRESULT AudioCompressor::Pause() {
  if (State() == State_Stopped && Input()->IsConnected()) {
    auto enc = std::make_unique<Encoder>();
    // Opened outside the lock like the video encoder. The new object also starts without a base
    // time and with a sample count of 0.
    if (!enc->Open(entry_, Input()->CurrentType(), BitRate(), OutputChannels())) return E_FAIL;
    std::lock_guard lock(codecMutex_);
    encoder_ = std::move(enc);
  }
  return BaseFilter::Pause();
}

HRESULT AudioCompressor::Stop() {
  // What the encoder holds belongs to the file, as with the video.
  DeliverHeldSamples();
  BaseFilter::Stop();
  std::lock_guard lock(codecMutex_);
  encoder_.reset();
  return S_OK;
}

HRESULT AudioCompressor::OnReceive(Pin& pin, MediaSample& sample) {
  if (pin.Direction() != PINDIR_INPUT) return E_UNEXPECTED;
  // Declared outside the locked block, so the samples can be delivered after the lock is released.
  std::vector<std::shared_ptr<MediaSample>> ready;
  HRESULT hr;
  {
    std::lock_guard lock(codecMutex_);
    Encoder* e = encoder_.get();
    if (!e || e->flushed) return VFW_E_WRONG_STATE;
    // Only the first time stamp is used. Later packet times follow from the number of samples
    // encoded, so jitter in the input's stamps does not reach the output.
    if (!e->haveBase && sample.HasTime()) {
      e->base = sample.StartTime();
      e->haveBase = true;
    }
    hr = e->Push(sample.GetPointer(), static_cast<size_t>(sample.GetActualDataLength()), *Output());
    ready = std::move(e->ready);
    e->ready.clear();
  }
  return FAILED(hr) ? hr : DeliverUntilFailure(*Output(), std::move(ready));
}

void AudioCompressor::DeliverHeldSamples() {
  Pin& out = *Output();
  // Flush's result is ignored: the packets it collected before a failure are still delivered.
  DeliverHeld(codecMutex_, encoder_, out, [&](Encoder& e) { e.Flush(out); });
}

HRESULT AudioCompressor::OnEndOfStream(Pin&) {
  DeliverHeldSamples();
  return Output()->IsConnected() ? Output()->DeliverEndOfStream() : S_OK;
}

// ---- factory and categories -----------------------------------------------------------------------

std::shared_ptr<BaseFilter> CreateCompressor(const CLSID& clsid) {
  const EncoderEntry* e = FindEncoder(clsid);
  // An unknown class id gives a null pointer, which callers have to check.
  if (!e) return nullptr;
  if (e->video) return std::make_shared<VideoCompressor>(*e);
  return std::make_shared<AudioCompressor>(*e);
}

std::vector<std::shared_ptr<Moniker>> CompressorProvider::Enumerate(const GUID& category) {
  std::vector<std::shared_ptr<Moniker>> list;
  const bool video = category == CLSID_VideoCompressorCategory;
  // A category other than these two gives an empty list, not an error.
  if (!video && category != CLSID_AudioCompressorCategory) return list;
  for (const EncoderEntry& e : Encoders()) {
    if (e.video != video) continue;
    // The id is copied into the function below, so it does not depend on the table entry. The
    // filter itself is created only when that function is called.
    const CLSID clsid = e.clsid;
    auto m = std::make_shared<Moniker>("@device:cm:" + category.ToString() + "\\" + e.encoder,
                                       [clsid] { return CreateCompressor(clsid); });
    m->Properties().Write("FriendlyName", e.friendlyName);
    if (!e.formerName.empty()) m->Properties().Write("FormerFriendlyName", e.formerName);
    m->Properties().Write("CLSID", clsid.ToString());
    // Each kind is identified by the code its streams carry: a four-character code for video and a
    // wave format tag for audio, both stored as signed 32-bit values.
    if (video)
      m->Properties().Write("FccHandler", static_cast<int32_t>(e.fourcc));
    else
      m->Properties().Write("WaveFormatTag", static_cast<int32_t>(e.waveTag));
    list.push_back(std::move(m));
  }
  return list;
}

}  // namespace mg::ff
