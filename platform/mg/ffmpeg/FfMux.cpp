#include "platform/mg/ffmpeg/FfMux.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <numeric>

#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfTimeBase.h"
#include "platform/rtl/ByteOrder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace mg::ff {

namespace {
constexpr int kIoBufferSize = 64 * 1024;

std::string InputName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "Input %02d", index);
  return name;
}

// Uncompressed RGB arrives as DIBs: rows bottom-up when the height is
// positive, top-down when it is negative.
// Codecs of a few bits per sample and no frames of their own (G.722,
// G.726, DFPWM): an AVI counts their stream in blocks, and times each
// block by the samples it holds. Left to the library, the header takes a
// whole packet's samples per byte or the bit rate of another sample rate,
// and the sound plays at the wrong speed. The block is the fewest whole
// bytes that hold whole samples of every channel.
void StateWholeByteBlocks(AVCodecParameters* par) {
  int bits = 0;
  switch (par->codec_id) {
    case AV_CODEC_ID_ADPCM_G722: bits = 4; break;
    case AV_CODEC_ID_DFPWM: bits = 1; break;
    case AV_CODEC_ID_ADPCM_G726:
    case AV_CODEC_ID_ADPCM_G726LE: bits = par->bits_per_coded_sample; break;
    default: return;
  }
  const int channels = par->ch_layout.nb_channels;
  if (bits <= 0 || bits > 8 || channels <= 0 || par->sample_rate <= 0) return;
  const int frameBits = bits * channels;
  const int samples = 8 / std::gcd(8, frameBits);
  par->frame_size = samples;
  par->block_align = samples * frameBits / 8;
  par->bits_per_coded_sample = bits;
  par->bit_rate = int64_t{par->sample_rate} * frameBits;
}

// Sound in frames of a fixed number of samples but of a size that varies
// with what they hold (E-AC-3, Speex): an AVI keeps a frame per chunk and
// states no sample size, so each chunk is timed as one frame of samples
// per frame over the sample rate. Readers still divide a chunk by the
// format's block size and count the blocks as frames: left to the
// library, the block is the four bytes of 16-bit stereo and every frame
// plays as a couple of hundred, so it must be no smaller than the
// largest frame. The library also states the time of a frame in lowest
// terms, and a reader takes a scale of 1 (Speex's 640/32000 is 1/50) for
// a stream timed by its bytes per second.
struct FramedSound {
  int samples = 0;       // per frame
  int largestFrame = 0;  // bytes
};

// The samples of a Speex packet, from the Speex header the encoder gives:
// the samples of one frame and the frames a packet holds.
int SpeexPacketSamples(const AVCodecParameters* par) {
  if (!par->extradata || par->extradata_size < 68 || std::memcmp(par->extradata, "Speex   ", 8) != 0) return 0;
  const int64_t frame = rtl::LeU32(par->extradata + 56), frames = rtl::LeU32(par->extradata + 64);
  const int64_t samples = frame * std::max<int64_t>(frames, 1);
  return samples > 0 && samples <= 65536 ? static_cast<int>(samples) : 0;
}

FramedSound FramedSoundOf(const AVCodecParameters* par) {
  FramedSound f;
  switch (par->codec_id) {
    case AV_CODEC_ID_EAC3:
      // Every frame the library's encoder makes holds six blocks of 256
      // samples; a frame's size field counts up to 2048 16-bit words.
      f.samples = par->frame_size > 0 ? par->frame_size : 1536;
      f.largestFrame = 4096;
      break;
    case AV_CODEC_ID_SPEEX:
      f.samples = par->frame_size > 0 ? par->frame_size : SpeexPacketSamples(par);
      // A packet never outweighs the 16-bit samples it codes.
      f.largestFrame = f.samples * par->ch_layout.nb_channels * 2;
      break;
    default: break;
  }
  if (f.samples <= 0 || f.largestFrame <= 0 || par->sample_rate <= 0) return {};
  f.largestFrame = std::min(f.largestFrame, 0xFFFF);
  return f;
}

// Uncompressed sound: the library numbers its plain sample formats in a
// block of their own, before the ADPCM ones.
bool IsPcm(const AVCodecParameters* par) {
  return par->codec_id >= AV_CODEC_ID_PCM_S16LE && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
}

bool IsDibRgb(const GUID& s) {
  return s == MEDIASUBTYPE_RGB24 || s == MEDIASUBTYPE_RGB32 || s == MEDIASUBTYPE_ARGB32 || s == MEDIASUBTYPE_RGB565 ||
         s == MEDIASUBTYPE_RGB555;
}
}  // namespace

// ---- the muxer's state --------------------------------------------------------------------------

struct FfMux::Muxer {
  FfMux* owner = nullptr;
  AVFormatContext* fmt = nullptr;
  AVIOContext* io = nullptr;
  AVPacket* packet = nullptr;
  int64_t pos = 0, size = 0;
  bool headerWritten = false, finished = false, failed = false;
  // The file writer's refusal, which carries the system's reason.
  HRESULT writeResult = S_OK;
  bool interleave = true;
  // A camcorder's interleaved stream alone in the file: its header says
  // so ("iavs" with the DVINFO block), as a type-1 DV file does, so that
  // readers take the sound out of the frames too. The muxer writes every
  // picture stream as "vids", which would leave the sound unseen.
  bool interleavedDv = false;
  std::vector<uint8_t> dvInfo;
  REFERENCE_TIME base = MAX_TIME;
  struct Stream {
    Pin* pin = nullptr;
    AVStream* st = nullptr;
    int64_t lastDts = INT64_MIN;
    bool eos = false;
    bool video = false;
    REFERENCE_TIME period = 0;
    // Uncompressed RGB whose rows must be turned over on the way into the
    // file, because the container states the other order.
    bool bottomUpDib = false;
    bool flipRows = false;
    int rowBytes = 0, rows = 0;
    // Sound timed a frame per chunk, restated in the header.
    FramedSound framed;
  };
  std::vector<Stream> streams;

  // Beside pictures, sound waits here until the pictures reach its end:
  // a busy machine loses the camera's last frames before the stop while
  // the sound card goes on to it, and the sound past the last picture is
  // left out then, so that both end at one time. Times are from the
  // file's first sample (100 ns).
  struct HeldSound {
    Stream* stream = nullptr;
    AVPacket* packet = nullptr;
    REFERENCE_TIME start = 0, end = 0;
  };
  std::deque<HeldSound> heldSound;
  REFERENCE_TIME picturesEnd = -1;  // none yet
  // Pictures that stall this long no longer keep the sound back.
  static constexpr REFERENCE_TIME kMostSoundHeld = 5 * UNITS;

  bool SoundWaitsForPictures() const {
    if (interleavedDv) return false;
    return std::any_of(streams.begin(), streams.end(), [](const Stream& s) { return s.video; });
  }

  // An AVI file marks plain RGB (no FourCC) as bottom-up by a positive
  // height, the DIB order the frames come in; every other container and
  // tag is read top-down, so a bottom-up frame is turned over for it.
  bool StoresBottomUp(const Stream& s) const {
    return owner->format_ == "avi" && s.st->codecpar->codec_tag == 0 && AnyBottomUpPlainRgb();
  }
  bool AnyBottomUpPlainRgb() const {
    for (const Stream& s : streams)
      if (s.bottomUpDib && s.st->codecpar->codec_tag == 0) return true;
    return false;
  }

  ~Muxer() {
    for (auto& h : heldSound) av_packet_free(&h.packet);
    if (fmt) {
      fmt->pb = nullptr;
      avformat_free_context(fmt);
    }
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    av_packet_free(&packet);
  }

  // Where the data of a stream list's "strh" and "strf" chunks are in the
  // header block, with their sizes.
  struct StreamHeader {
    uint8_t* strh = nullptr;
    uint32_t strhSize = 0;
    uint8_t* strf = nullptr;
    uint32_t strfSize = 0;
  };

  // Calls `each(id, data, size)` for the chunks from `at` to `end`, as far
  // as they are whole.
  template <typename F>
  static void ForEachChunk(uint8_t* at, uint8_t* end, F&& each) {
    while (end - at >= 8) {
      const uint32_t size = rtl::LeU32(at + 4);
      if (size > static_cast<size_t>(end - at - 8)) return;
      each(at, at + 8, size);
      at += 8 + size + (size & 1);
    }
  }

  // The stream lists of the header at the start of `buf`, in stream order.
  static std::vector<StreamHeader> StreamHeaders(uint8_t* buf, int len) {
    std::vector<StreamHeader> headers;
    if (len < 12 || std::memcmp(buf, "RIFF", 4) != 0 || std::memcmp(buf + 8, "AVI ", 4) != 0) return headers;
    auto isList = [](const uint8_t* id, uint32_t size, const char* type) {
      return std::memcmp(id, "LIST", 4) == 0 && size >= 4 && std::memcmp(id + 8, type, 4) == 0;
    };
    ForEachChunk(buf + 12, buf + len, [&](uint8_t* id, uint8_t* data, uint32_t size) {
      if (!isList(id, size, "hdrl")) return;
      ForEachChunk(data + 4, data + size, [&](uint8_t* id, uint8_t* data, uint32_t size) {
        if (!isList(id, size, "strl")) return;
        StreamHeader& h = headers.emplace_back();
        ForEachChunk(data + 4, data + size, [&](uint8_t* id, uint8_t* data, uint32_t size) {
          if (std::memcmp(id, "strh", 4) == 0) h.strh = data, h.strhSize = size;
          if (std::memcmp(id, "strf", 4) == 0) h.strf = data, h.strfSize = size;
        });
      });
    });
    return headers;
  }

  // Marks the one stream of the header as interleaved DV: the stream kind
  // becomes "iavs" and its format the DVINFO block, the rest of the old
  // format's room a JUNK chunk, so no offset moves.
  void MarkInterleavedDv(const StreamHeader& h) const {
    if (!h.strh || h.strhSize < 4 || std::memcmp(h.strh, "vids", 4) != 0) return;
    std::memcpy(h.strh, "iavs", 4);
    const uint32_t room = h.strfSize;
    if (!h.strf || dvInfo.size() != sizeof(DVINFO) || room < sizeof(DVINFO) + 8) return;
    rtl::PutLe32(h.strf - 4, sizeof(DVINFO));
    std::memcpy(h.strf, dvInfo.data(), sizeof(DVINFO));
    uint8_t* junk = h.strf + sizeof(DVINFO);
    std::memcpy(junk, "JUNK", 4);
    rtl::PutLe32(junk + 4, room - sizeof(DVINFO) - 8);
    std::memset(junk + 8, 0, room - sizeof(DVINFO) - 8);
  }

  // What the header states otherwise than the library wrote it: the
  // interleaved DV stream, and the timing of sound in frames.
  void RestateHeader(uint8_t* buf, int len) const {
    const std::vector<StreamHeader> headers = StreamHeaders(buf, len);
    if (interleavedDv && !headers.empty()) MarkInterleavedDv(headers[0]);
    for (size_t i = 0; i < headers.size() && i < streams.size(); ++i) {
      const FramedSound& f = streams[i].framed;
      const StreamHeader& h = headers[i];
      // The scale and rate of AVISTREAMHEADER, the block size of WAVEFORMATEX.
      if (f.samples <= 0 || h.strhSize < 28 || h.strfSize < 14) continue;
      rtl::PutLe32(h.strh + 20, static_cast<uint32_t>(f.samples));
      rtl::PutLe32(h.strh + 24, static_cast<uint32_t>(streams[i].st->codecpar->sample_rate));
      rtl::PutLe16(h.strf + 12, static_cast<uint32_t>(f.largestFrame));
    }
  }

  static int Write(void* opaque, uint8_t* buf, int len) {
    auto* m = static_cast<Muxer*>(opaque);
    // The header goes out whole in the first block, before any frame.
    if (!m->headerWritten && m->pos == 0 && m->owner->format_ == "avi") m->RestateHeader(buf, len);
    if (const HRESULT hr = m->owner->WriteOut(buf, static_cast<size_t>(len), m->pos); FAILED(hr)) {
      m->failed = true;
      m->writeResult = hr;
      return AVERROR(EIO);
    }
    m->pos += len;
    m->size = std::max(m->size, m->pos);
    return len;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<Muxer*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return m->size;
      case SEEK_SET: m->pos = offset; break;
      case SEEK_CUR: m->pos += offset; break;
      case SEEK_END: m->pos = m->size + offset; break;
      default: return AVERROR(EINVAL);
    }
    return m->pos;
  }

  // Describes the stream of one connected input to the muxer.
  bool AddStream(Pin& pin) {
    const AM_MEDIA_TYPE& mt = pin.CurrentType();
    AVStream* st = avformat_new_stream(fmt, nullptr);
    if (!st) return false;
    Stream s;
    s.pin = &pin;
    s.st = st;
    AVCodecParameters* par = st->codecpar;
    if (mt.majortype == MEDIATYPE_Video || mt.majortype == MEDIATYPE_Interleaved) {
      s.video = true;
      const BITMAPINFOHEADER* bih = mt.BitmapHeader();
      REFERENCE_TIME period = 0;
      if (auto* vih = mt.FormatAs<VIDEOINFOHEADER>(); vih && mt.formattype == FORMAT_VideoInfo)
        period = vih->AvgTimePerFrame;
      if (auto* v2 = mt.FormatAs<VIDEOINFOHEADER2>(); v2 && mt.formattype == FORMAT_VideoInfo2)
        period = v2->AvgTimePerFrame;
      auto info = CodecInfoOf(mt);
      par->codec_type = AVMEDIA_TYPE_VIDEO;
      if (IsUncompressedVideo(mt.subtype)) {
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        par->format = PixelFormatForSubtype(mt.subtype);
        par->bits_per_coded_sample = BitsPerPixel(mt.subtype);
        par->codec_tag = mt.subtype == MEDIASUBTYPE_RGB24 || mt.subtype == MEDIASUBTYPE_RGB32 ? 0 : mt.subtype.Data1;
        if (IsDibRgb(mt.subtype) && bih) {
          s.bottomUpDib = bih->biHeight > 0;
          s.rowBytes = (bih->biWidth * BitsPerPixel(mt.subtype) + 31) / 32 * 4;
          s.rows = std::abs(bih->biHeight);
        }
      } else {
        par->codec_id = static_cast<AVCodecID>(info->codecId);
        par->codec_tag = mt.majortype == MEDIATYPE_Interleaved ? MAKEFOURCC('d', 'v', 's', 'd') : mt.subtype.Data1;
        par->bits_per_coded_sample = info->bitsPerCodedSample;
        if (info->pixelFormat >= 0) par->format = info->pixelFormat;
        // An ASF header states each stream's bit rate.
        if (owner->format_ == "asf") par->bit_rate = info->bitRate;
      }
      if (par->codec_id == AV_CODEC_ID_NONE) return false;
      par->width = bih ? bih->biWidth : info->width;
      par->height = bih ? std::abs(bih->biHeight) : info->height;
      {
        std::lock_guard lock(owner->settingsMutex_);
        par->sample_aspect_ratio = SampleAspectOf(owner->aspectX_, owner->aspectY_, par->width, par->height);
      }
      st->sample_aspect_ratio = par->sample_aspect_ratio;
      if (period <= 0 && info->fpsNum > 0) period = av_rescale(UNITS, info->fpsDen, info->fpsNum);
      if (period <= 0) period = UNITS / 25;
      s.period = period;
      AVRational tb;
      av_reduce(&tb.num, &tb.den, period, UNITS, INT32_MAX);
      st->time_base = tb;
      st->avg_frame_rate = AVRational{tb.den, tb.num};
      if (!info->extradata.empty() && par->codec_id != AV_CODEC_ID_RAWVIDEO) {
        par->extradata = static_cast<uint8_t*>(av_mallocz(info->extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(par->extradata, info->extradata.data(), info->extradata.size());
        par->extradata_size = static_cast<int>(info->extradata.size());
      }
    } else if (mt.majortype == MEDIATYPE_Audio) {
      auto info = CodecInfoOf(mt);
      if (info->codecId == 0 || info->sampleRate <= 0 || info->channels <= 0) return false;
      par->codec_type = AVMEDIA_TYPE_AUDIO;
      par->codec_id = static_cast<AVCodecID>(info->codecId);
      par->codec_tag = info->codecTag;
      par->sample_rate = info->sampleRate;
      av_channel_layout_default(&par->ch_layout, info->channels);
      par->block_align = info->blockAlign;
      par->bits_per_coded_sample = info->bitsPerCodedSample;
      par->bit_rate = info->bitRate;
      par->frame_size = info->frameSize;
      st->time_base = AVRational{1, info->sampleRate};
      if (!info->extradata.empty()) {
        par->extradata = static_cast<uint8_t*>(av_mallocz(info->extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(par->extradata, info->extradata.data(), info->extradata.size());
        par->extradata_size = static_cast<int>(info->extradata.size());
      }
      if (owner->format_ == "avi") {
        StateWholeByteBlocks(par);
        s.framed = FramedSoundOf(par);
        if (s.framed.samples > 0) {
          // A frame per chunk: a stated block size (one read from a file
          // this wrote) would make the stream counted in bytes.
          par->block_align = 0;
          par->frame_size = s.framed.samples;
        }
      }
    } else {
      return false;
    }
    streams.push_back(s);
    return true;
  }
};

// ---- FfMux -------------------------------------------------------------------------------------

FfMux::FfMux(const CLSID& clsid, std::string format, bool streamed)
    : BaseFilter(clsid), format_(std::move(format)), streamed_(streamed) {
  InitLibrary();
  AddPin(std::make_shared<Pin>(this, format_ == "avi" ? "AVI Out" : "Out", PINDIR_OUTPUT));
  AddPin(std::make_shared<ControlledInputPin>(this, InputName(nextIndex_++)));
}

FfMux::~FfMux() = default;

FfAviMux::FfAviMux() : FfMux(CLSID_AviDest, "avi") {}

GUID FfMux::OutputSubtype() const { return format_ == "asf" ? MEDIASUBTYPE_Asf : MEDIASUBTYPE_Avi; }

std::vector<std::shared_ptr<Pin>> FfMux::Inputs() const {
  std::vector<std::shared_ptr<Pin>> list;
  for (auto& p : Pins())
    if (p->Direction() == PINDIR_INPUT) list.push_back(p);
  return list;
}

HRESULT FfMux::SetMasterStream(LONG s) {
  if (s < -1) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  master_ = s;
  return S_OK;
}
HRESULT FfMux::GetMasterStream(LONG* s) {
  if (!s) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *s = master_;
  return S_OK;
}
HRESULT FfMux::SetOutputCompatibilityIndex(BOOL old) {
  std::lock_guard lock(settingsMutex_);
  oldIndex_ = old ? 1 : 0;
  return S_OK;
}
HRESULT FfMux::GetOutputCompatibilityIndex(BOOL* old) {
  if (!old) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *old = oldIndex_;
  return S_OK;
}
HRESULT FfMux::put_Mode(InterleavingMode mode) {
  if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  std::lock_guard lock(settingsMutex_);
  mode_ = mode;
  return S_OK;
}
HRESULT FfMux::get_Mode(InterleavingMode* mode) {
  if (!mode) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *mode = mode_;
  return S_OK;
}
HRESULT FfMux::put_Interleaving(const REFERENCE_TIME* interleave, const REFERENCE_TIME* preroll) {
  if ((interleave && *interleave <= 0) || (preroll && *preroll < 0)) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  if (interleave) interleave_ = *interleave;
  if (preroll) preroll_ = *preroll;
  return S_OK;
}
HRESULT FfMux::get_Interleaving(REFERENCE_TIME* interleave, REFERENCE_TIME* preroll) {
  std::lock_guard lock(settingsMutex_);
  if (interleave) *interleave = interleave_;
  if (preroll) *preroll = preroll_;
  return S_OK;
}

HRESULT FfMux::SetPictureAspect(LONG x, LONG y) {
  if (x < 0 || y < 0) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  aspectX_ = x;
  aspectY_ = y;
  return S_OK;
}
HRESULT FfMux::GetPictureAspect(LONG* x, LONG* y) {
  if (!x || !y) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *x = aspectX_;
  *y = aspectY_;
  return aspectX_ > 0 && aspectY_ > 0 ? S_OK : S_FALSE;
}

HRESULT FfMux::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  if (pin.Direction() == PINDIR_OUTPUT)
    return mt.majortype == MEDIATYPE_Stream && mt.subtype == OutputSubtype() ? S_OK : S_FALSE;
  if (mt.majortype == MEDIATYPE_Video) {
    const BITMAPINFOHEADER* bih = mt.BitmapHeader();
    if (!bih || bih->biWidth <= 0 || bih->biHeight == 0) return S_FALSE;
    if (IsUncompressedVideo(mt.subtype)) return PixelFormatForSubtype(mt.subtype) >= 0 ? S_OK : S_FALSE;
    return CodecInfoOf(mt)->codecId != 0 ? S_OK : S_FALSE;
  }
  if (mt.majortype == MEDIATYPE_Interleaved)
    return mt.subtype == MEDIASUBTYPE_dvsd || mt.subtype == MEDIASUBTYPE_DVSD ? S_OK : S_FALSE;
  if (mt.majortype == MEDIATYPE_Audio) {
    auto info = CodecInfoOf(mt);
    return info->codecId != 0 && info->sampleRate > 0 && info->channels > 0 ? S_OK : S_FALSE;
  }
  return S_FALSE;
}

std::vector<AM_MEDIA_TYPE> FfMux::GetMediaTypes(const Pin& pin) const {
  if (pin.Direction() != PINDIR_OUTPUT) return {};
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = OutputSubtype();
  mt.formattype = FORMAT_None;
  mt.bFixedSizeSamples = false;
  mt.lSampleSize = 1;
  return {mt};
}

HRESULT FfMux::OnConnect(Pin& pin) {
  if (pin.Direction() != PINDIR_INPUT) return S_OK;
  for (auto& p : Inputs())
    if (!p->IsConnected() && p.get() != &pin) return S_OK;
  AddPin(std::make_shared<ControlledInputPin>(this, InputName(nextIndex_++)));
  return S_OK;
}

HRESULT FfMux::Pause() {
  if (State() == State_Stopped) {
    std::lock_guard lock(muxMutex_);
    muxer_.reset();
    endedBeforeStart_.clear();
    packets_.store(0);
  }
  return BaseFilter::Pause();
}

// Opens the muxer on the first sample: by then every filter downstream is
// paused or running, whatever order the graph paused them in.
HRESULT FfMux::StartLocked() {
  if (muxer_) return muxer_->failed || muxer_->finished ? E_FAIL : S_OK;
  auto m = std::make_unique<Muxer>();
  m->owner = this;
  {
    std::lock_guard lock(settingsMutex_);
    m->interleave = mode_ != INTERLEAVE_NONE && mode_ != INTERLEAVE_NONE_BUFFERED;
  }
  muxer_ = std::move(m);
  Muxer& mx = *muxer_;
  if (!Output()->IsConnected() || avformat_alloc_output_context2(&mx.fmt, nullptr, format_.c_str(), nullptr) < 0) {
    mx.failed = true;
    return E_FAIL;
  }
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  // A stream for the network is written front to back: nothing goes back
  // to complete a header a client has read already.
  const bool streamed = streamed_;
  mx.io = avio_alloc_context(buffer, kIoBufferSize, 1, &mx, nullptr, &Muxer::Write, streamed ? nullptr : &Muxer::Seek);
  mx.packet = av_packet_alloc();
  if (!mx.io || !mx.packet) {
    if (!mx.io) av_free(buffer);
    mx.failed = true;
    return E_OUTOFMEMORY;
  }
  mx.io->seekable = streamed ? 0 : AVIO_SEEKABLE_NORMAL;
  // Each write ends at a packet's end, so a reader may join between blocks.
  if (streamed) mx.fmt->flush_packets = 1;
  mx.fmt->pb = mx.io;
  mx.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  {
    std::lock_guard lock(settingsMutex_);
    mx.fmt->max_interleave_delta = av_rescale(interleave_, 1'000'000, UNITS);
  }
  for (auto& p : Inputs())
    if (p->IsConnected() && !mx.AddStream(*p)) {
      mx.failed = true;
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
  // A type-1 file holds the interleaved stream and nothing else.
  if (format_ == "avi" && mx.streams.size() == 1 &&
      mx.streams[0].pin->CurrentType().majortype == MEDIATYPE_Interleaved) {
    const AM_MEDIA_TYPE& mt = mx.streams[0].pin->CurrentType();
    mx.interleavedDv = true;
    if (mt.formattype == FORMAT_DvInfo && mt.format.size() >= sizeof(DVINFO))
      mx.dvInfo.assign(mt.format.begin(), mt.format.begin() + sizeof(DVINFO));
  }
  AVDictionary* options = nullptr;
  if (format_ == "avi" && mx.AnyBottomUpPlainRgb()) av_dict_set(&options, "flipped_raw_rgb", "1", 0);
  for (auto& s : mx.streams) {
    if (s.rowBytes > 0) s.flipRows = s.bottomUpDib != mx.StoresBottomUp(s);
    if (std::find(endedBeforeStart_.begin(), endedBeforeStart_.end(), s.pin) != endedBeforeStart_.end()) s.eos = true;
  }
  const int written = mx.streams.empty() ? -1 : avformat_write_header(mx.fmt, &options);
  av_dict_free(&options);
  if (written < 0) {
    mx.failed = true;
    return FAILED(mx.writeResult) ? mx.writeResult : E_FAIL;
  }
  // The header goes out in blocks of its own, marked as preroll, so a
  // reader that joins later can be given it first.
  avio_flush(mx.io);
  mx.headerWritten = true;
  return S_OK;
}

HRESULT FfMux::WriteOut(const uint8_t* data, size_t size, int64_t offset) {
  auto out = Output();
  if (!out->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (static_cast<size_t>(block_.GetSize()) < size) block_.Resize(size);
  std::memcpy(block_.GetPointer(), data, size);
  block_.SetActualDataLength(static_cast<LONG>(size));
  REFERENCE_TIME start = offset, stop = offset + static_cast<int64_t>(size);
  block_.SetTime(&start, &stop);
  block_.SetPreroll(muxer_ && !muxer_->headerWritten);
  return out->Deliver(block_);
}

HRESULT FfMux::OnReceive(Pin& pin, MediaSample& sample) {
  std::lock_guard lock(muxMutex_);
  HRESULT hr = StartLocked();
  if (FAILED(hr)) {
    if (muxer_ && muxer_->failed && !muxer_->finished) {
      muxer_->finished = true;
      NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    return hr;
  }
  Muxer& mx = *muxer_;
  auto it = std::find_if(mx.streams.begin(), mx.streams.end(), [&](auto& s) { return s.pin == &pin; });
  if (it == mx.streams.end()) return S_FALSE;  // connected after the file was started
  const LONG length = sample.GetActualDataLength();
  if (length <= 0) return S_OK;
  if (sample.HasTime() && mx.base == MAX_TIME) mx.base = sample.StartTime();
  AVPacket* pkt = mx.packet;
  if (av_new_packet(pkt, length) < 0) return E_OUTOFMEMORY;
  const int64_t picture = static_cast<int64_t>(it->rowBytes) * it->rows;
  if (it->flipRows && length >= picture) {
    // Row k of the frame becomes row rows-1-k of the packet.
    const uint8_t* src = sample.GetPointer();
    for (int k = 0; k < it->rows; ++k)
      std::memcpy(pkt->data + static_cast<ptrdiff_t>(it->rows - 1 - k) * it->rowBytes,
                  src + static_cast<ptrdiff_t>(k) * it->rowBytes, static_cast<size_t>(it->rowBytes));
    if (length > picture) std::memcpy(pkt->data + picture, src + picture, static_cast<size_t>(length - picture));
  } else {
    std::memcpy(pkt->data, sample.GetPointer(), static_cast<size_t>(length));
  }
  pkt->stream_index = it->st->index;
  // Times count from the first sample of the file, in the stream's units
  // (the muxer settles those when it writes the header).
  const REFERENCE_TIME t = sample.HasTime() ? std::max<REFERENCE_TIME>(sample.StartTime() - mx.base, 0) : 0;
  int64_t dts = sample.HasTime() ? av_rescale_q_rnd(t, kHundredNs, it->st->time_base,
                                                    static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX))
                                 : std::max<int64_t>(it->lastDts + 1, 0);
  if (dts <= it->lastDts) dts = it->lastDts + 1;
  if (it->video) {
    pkt->duration = 1;
    if (sample.IsSyncPoint() == S_OK || !pin.CurrentType().bTemporalCompression) pkt->flags |= AV_PKT_FLAG_KEY;
  } else {
    pkt->flags |= AV_PKT_FLAG_KEY;
  }
  it->lastDts = dts;
  pkt->dts = pkt->pts = dts;
  if (it->video) {
    hr = WritePacketLocked(pkt);
    mx.picturesEnd = std::max(mx.picturesEnd, av_rescale_q(dts + 1, it->st->time_base, kHundredNs));
    return SUCCEEDED(hr) ? WriteHeldSoundLocked(false) : hr;
  }
  if (!mx.SoundWaitsForPictures()) return WritePacketLocked(pkt);
  // The sound is placed by the times it was recorded at: an encoder's
  // frames carry the times of the samples they code, whatever its delay.
  Muxer::HeldSound held{&*it, av_packet_clone(pkt), t, t};
  av_packet_unref(pkt);
  if (!held.packet) return E_OUTOFMEMORY;
  REFERENCE_TIME start = 0, stop = 0;
  const AVCodecParameters* par = it->st->codecpar;
  if (IsPcm(par) && par->block_align > 0 && par->sample_rate > 0)
    held.end += av_rescale(length / par->block_align, UNITS, par->sample_rate);
  else if (sample.GetTime(&start, &stop) == S_OK && stop > start)
    held.end += stop - start;
  else if (it->framed.samples > 0 && par->sample_rate > 0)
    held.end += av_rescale(it->framed.samples, UNITS, par->sample_rate);
  mx.heldSound.push_back(held);
  return WriteHeldSoundLocked(false);
}

HRESULT FfMux::WritePacketLocked(AVPacket* pkt) {
  Muxer& mx = *muxer_;
  const int r = mx.interleave ? av_interleaved_write_frame(mx.fmt, pkt) : av_write_frame(mx.fmt, pkt);
  av_packet_unref(pkt);
  if (r < 0 || mx.failed) {
    mx.failed = true;
    // The writer's own failure, with its reason, before a bare one.
    const HRESULT hr = FAILED(mx.writeResult) ? mx.writeResult : E_FAIL;
    NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  packets_.fetch_add(1);
  return S_OK;
}

HRESULT FfMux::WriteHeldSoundLocked(bool finishing) {
  Muxer& mx = *muxer_;
  HRESULT result = S_OK;
  while (!mx.heldSound.empty()) {
    Muxer::HeldSound h = mx.heldSound.front();
    const bool covered = h.end <= mx.picturesEnd;
    const bool stale = mx.heldSound.back().end - h.start > Muxer::kMostSoundHeld;
    if (!covered && !stale && !finishing) break;
    mx.heldSound.pop_front();
    const AVCodecParameters* par = h.stream->st->codecpar;
    // At the end, what starts after the last picture's end is left out,
    // unless no picture came at all; uncompressed sound is cut at that end
    // on a whole block, a compressed frame is kept whole.
    bool keep = covered || stale || mx.picturesEnd < 0 || h.start < mx.picturesEnd;
    if (keep && !covered && !stale && mx.picturesEnd >= 0 && par->block_align > 0 && IsPcm(par) && h.end > h.start) {
      const int64_t blocks = h.packet->size / par->block_align;
      const int64_t kept = av_rescale(blocks, mx.picturesEnd - h.start, h.end - h.start);
      if (kept <= 0)
        keep = false;
      else if (kept < blocks)
        av_shrink_packet(h.packet, static_cast<int>(kept * par->block_align));
    }
    if (keep && SUCCEEDED(result)) result = WritePacketLocked(h.packet);
    av_packet_free(&h.packet);
  }
  return result;
}

void FfMux::FinishLocked() {
  if (!muxer_) {
    // Nothing arrived: the file still gets its headers, with empty streams.
    if (Output()->IsConnected() && FAILED(StartLocked())) return;
    if (!muxer_) return;
  }
  Muxer& mx = *muxer_;
  if (mx.finished) return;
  mx.finished = true;
  if (!mx.headerWritten) return;
  if (!mx.failed) WriteHeldSoundLocked(true);
  if (mx.interleave) av_interleaved_write_frame(mx.fmt, nullptr);
  av_write_trailer(mx.fmt);
  avio_flush(mx.io);
}

void FfMux::Finish() {
  // Before the lock: an encoder upstream hands its frames on through
  // OnReceive, on this thread, while its streaming thread may be on the
  // way in too.
  bool open;
  {
    std::lock_guard lock(muxMutex_);
    open = !muxer_ || !muxer_->finished;
  }
  if (open) DeliverHeldUpstream(*this);
  std::lock_guard lock(muxMutex_);
  FinishLocked();
}

HRESULT FfMux::OnEndOfStream(Pin& pin) {
  bool all = true;
  {
    std::lock_guard lock(muxMutex_);
    if (muxer_) {
      for (auto& s : muxer_->streams) {
        if (s.pin == &pin) s.eos = true;
        all = all && s.eos;
      }
      if (all) FinishLocked();
    } else {
      // Every stream may end before its first sample (a source with no
      // frame): the end still goes down, or the graph never completes.
      if (std::find(endedBeforeStart_.begin(), endedBeforeStart_.end(), &pin) == endedBeforeStart_.end())
        endedBeforeStart_.push_back(&pin);
      for (auto& p : Inputs())
        if (p->IsConnected() &&
            std::find(endedBeforeStart_.begin(), endedBeforeStart_.end(), p.get()) == endedBeforeStart_.end())
          all = false;
    }
  }
  if (all && Output()->IsConnected()) return Output()->DeliverEndOfStream();
  return S_OK;
}

HRESULT FfMux::Stop() {
  Finish();
  return BaseFilter::Stop();
}

}  // namespace mg::ff
