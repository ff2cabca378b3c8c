#include "platform/mg/ffmpeg/FfSource.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfInput.h"
#include "platform/mg/StillPictures.h"
#include "platform/mg/ffmpeg/FfTimeBase.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mg::ff {

namespace {
constexpr AVRational kMicro{1, AV_TIME_BASE};
// Packets read at most after a seek while looking for the key picture.
constexpr int kMostPacketsAhead = 20000;
// Pictures that may follow a key picture in a file and still be shown
// before it (an open group's B-pictures), where the file tells only the
// order they are decoded in.
constexpr int kLeadingPictures = 4;

// A GIF opens in a demuxer of its own, made for animations. One that holds
// a single picture is a still picture, and so is one cut before its first
// picture ends: the demuxer gives nothing of that, where the picture
// reader shows the rows that came. The pictures are counted through a
// context of their own, as far as a second one.
bool IsStillGif(const AVFormatContext* fmt, const std::string& file) {
  if (!fmt || !fmt->iformat || !fmt->iformat->name || std::strcmp(fmt->iformat->name, "gif") != 0) return false;
  AVFormatContext* own = nullptr;
  if (OpenInputFile(&own, file) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  int pictures = 0;
  while (packet && pictures < 2 && av_read_frame(own, packet) >= 0) {
    pictures += own->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&own);
  return pictures < 2;
}

// The EXIF orientation (1 to 8) of a JPEG photo, as the decoder reads it
// from the file's first picture; 1 when the file says none. Read through a
// context of its own, so the source's reading starts where it was.
int PhotoOrientation(const std::string& file, int index) {
  AVFormatContext* fmt = nullptr;
  if (OpenInputFile(&fmt, file) < 0) return 1;
  int orientation = 1;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const AVCodec* codec = nullptr;
  if (index < static_cast<int>(fmt->nb_streams)) codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
  if (codec && packet && frame && (ctx = avcodec_alloc_context3(codec)) &&
      avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) >= 0 &&
      (BoundPictures(ctx), avcodec_open2(ctx, codec, nullptr) >= 0)) {
    while (av_read_frame(fmt, packet) >= 0) {
      const bool ours = packet->stream_index == index;
      const bool decoded = ours && avcodec_send_packet(ctx, packet) >= 0 && avcodec_receive_frame(ctx, frame) >= 0;
      av_packet_unref(packet);
      if (!ours) continue;
      if (const AVDictionaryEntry* e = decoded ? av_dict_get(frame->metadata, "Orientation", nullptr, 0) : nullptr) {
        const long value = std::strtol(e->value, nullptr, 10);
        if (value >= 1 && value <= 8) orientation = static_cast<int>(value);
      }
      break;
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return orientation;
}
}  // namespace

struct FfSource::Demuxer {
  AVFormatContext* fmt = nullptr;
  AVPacket* packet = nullptr;
  struct Out {
    int index = -1;
    std::shared_ptr<Pin> pin;
    bool video = false;
    AM_MEDIA_TYPE mt;
    bool discontinuity = true;
    int64_t packets = 0;
    REFERENCE_TIME reached = 0;      // where the latest packet read ends
    REFERENCE_TIME last = MAX_TIME;  // time of the last packet read
    // Timed by decoding times (see StreamCodecInfo::decodeOrderTimes);
    // `lead` is how far after a key picture's decoding time the pictures
    // shown before it may reach.
    bool decodeOrder = false;
    REFERENCE_TIME lead = 0;
  };
  std::vector<Out> outs;
  // Packets read after a seek to see where the video starts, handed out
  // before the file's next.
  std::deque<AVPacket*> ahead;
  REFERENCE_TIME fileStart = 0;
  REFERENCE_TIME period = UNITS / 25;
  int32_t aspectX = 0, aspectY = 0;
  REFERENCE_TIME duration = 0;
  int64_t frames = 0;  // declared video frame count, 0 when unknown
  bool seekedOrBackwards = false;
  bool readAny = false;
  bool mpegStream = false;  // an MPEG program or transport stream
  // A picture file, one frame without a length of its own.
  bool stillFile = false;
  // A still picture decoded by the program's picture reader: it goes out
  // as one frame of these pixels (an RGB32 frame) at time 0, whatever the
  // demuxer would make of the file's bytes (of a cut GIF, nothing). The
  // samples share the frame: each copy of a photo's frame was tens of
  // megabytes more for as long as it showed.
  std::shared_ptr<uint8_t> still;
  size_t stillBytes = 0;
  bool decodedStill = false;
  int stillIndex = -1;
  bool stillSent = false;

  void KeepStill(StillPicture& picture) {
    stillBytes = picture.Bytes();
    uint32_t* pixels = picture.Pixels.release();
    still = std::shared_ptr<uint8_t>(reinterpret_cast<uint8_t*>(pixels),
                                     [pixels](uint8_t*) { std::default_delete<uint32_t[]>()(pixels); });
    picture = StillPicture{};
    decodedStill = true;
  }

  // A sample carrying this packet of `o`; false when its pin has no buffer
  // to give.
  bool MakeSample(Out& o, const AVPacket* p, std::shared_ptr<MediaSample>& s) const {
    if (decodedStill) {
      s = std::make_shared<MediaSample>();
      s->ShareBuffer(still, stillBytes);
      s->SetActualDataLength(static_cast<LONG>(stillBytes));
      return true;
    }
    const size_t size = static_cast<size_t>(p->size);
    if (FAILED(o.pin->Allocator().GetBuffer(s, size))) return false;
    std::memcpy(s->GetPointer(), p->data, size);
    s->SetActualDataLength(static_cast<LONG>(size));
    return true;
  }

  ~Demuxer() {
    DropAhead();
    av_packet_free(&packet);
    avformat_close_input(&fmt);
  }

  void DropAhead() {
    for (AVPacket*& p : ahead) av_packet_free(&p);
    ahead.clear();
  }

  enum class KeyPicture { Found, TooLate, None };

  // Reads on to the first key picture of `video` and keeps it, and what
  // other streams had before it, for Read; the pictures before it cannot
  // be made and go. Found when it is shown at or before `target`.
  KeyPicture FindKeyPicture(const Out& video, REFERENCE_TIME target) {
    for (int read = 0; read < kMostPacketsAhead; ++read) {
      AVPacket* p = av_packet_alloc();
      if (!p) return KeyPicture::None;
      if (av_read_frame(fmt, p) < 0) {
        av_packet_free(&p);
        return KeyPicture::None;
      }
      if (p->stream_index != video.index) {
        ahead.push_back(p);
        continue;
      }
      const REFERENCE_TIME t = TimeOf(p, video);
      // Pictures come in decoding order: one past the position means
      // every key picture after it is past it too.
      const bool past = t != MAX_TIME && t + video.lead > target + period / 2;
      if (p->flags & AV_PKT_FLAG_KEY) {
        if (past) {
          av_packet_free(&p);
          return KeyPicture::TooLate;
        }
        ahead.push_back(p);
        return KeyPicture::Found;
      }
      av_packet_free(&p);
      if (past) return KeyPicture::TooLate;
    }
    return KeyPicture::None;
  }

  int SeekAtOrBefore(REFERENCE_TIME target) {
    DropAhead();
    const int64_t ts = av_rescale_q(target + fileStart, kHundredNs, kMicro);
    int r = avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0);
    if (r < 0) r = av_seek_frame(fmt, -1, ts, AVSEEK_FLAG_BACKWARD);
    if (r < 0) r = av_seek_frame(fmt, -1, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    return r;
  }

  // MPEG program and transport streams go back to their first byte: a
  // seek by time searches them for a stamp, and their first pictures may
  // come before the first one stamped. Others seek by time, where a byte
  // position would leave their reader without the times of its packets.
  int SeekToStart() {
    DropAhead();
    if (mpegStream) {
      const int r = av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
      if (r >= 0) return r;
    }
    const int64_t start = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    const int r = avformat_seek_file(fmt, -1, INT64_MIN, start, start, 0);
    return r >= 0 ? r : av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
  }

  Out* Master() {
    for (auto& o : outs)
      if (o.video && o.pin->IsConnected()) return &o;
    for (auto& o : outs)
      if (o.pin->IsConnected()) return &o;
    return nullptr;
  }

  Out* Find(int index) {
    for (auto& o : outs)
      if (o.index == index) return &o;
    return nullptr;
  }

  // The next packet of the file, or the decoded still picture's frame once.
  int Read(AVPacket* p) {
    if (!decodedStill && !ahead.empty()) {
      av_packet_unref(p);
      av_packet_move_ref(p, ahead.front());
      av_packet_free(&ahead.front());
      ahead.pop_front();
      return 0;
    }
    if (!decodedStill) return av_read_frame(fmt, p);
    if (stillSent) return AVERROR_EOF;
    stillSent = true;
    av_packet_unref(p);
    p->stream_index = stillIndex;
    p->pts = p->dts = 0;
    p->duration = 0;
    p->flags = AV_PKT_FLAG_KEY;
    return 0;
  }

  // Media time of a packet (from the clip's start), or MAX_TIME if unknown.
  REFERENCE_TIME TimeOf(const AVPacket* p, const Out& o) const {
    const int64_t ts = p->pts != AV_NOPTS_VALUE && !o.decodeOrder ? p->pts : p->dts;
    if (ts == AV_NOPTS_VALUE) return MAX_TIME;
    return av_rescale_q(ts, fmt->streams[p->stream_index]->time_base, kHundredNs) - fileStart;
  }

  REFERENCE_TIME DurationOf(const AVPacket* p, const Out& o) const {
    if (p->duration > 0) return av_rescale_q(p->duration, fmt->streams[p->stream_index]->time_base, kHundredNs);
    return o.video ? period : 1;
  }

  HRESULT Seek(REFERENCE_TIME target) {
    if (decodedStill) {
      // The one frame again, wherever asked: it stands for the whole clip.
      stillSent = false;
      for (auto& o : outs) {
        o.discontinuity = true;
        o.last = MAX_TIME;
      }
      seekedOrBackwards = true;
      return S_OK;
    }
    // Decoding starts from a key picture shown at or before the position.
    // A demuxer with an index lands on one, though maybe on one after
    // pictures shown before it (an open group's); one that seeks by
    // decoding times in the stream (MPEG program and transport streams)
    // lands anywhere. Either way the pictures are read on to the next key
    // picture, and when that is past the position the seek goes further
    // back, to the file's start only when the position is that near it.
    const Out* video = nullptr;
    for (const auto& o : outs)
      if (o.video && !video) video = &o;
    int r = 0;
    for (REFERENCE_TIME back = 0;; back = back ? back * 2 : UNITS) {
      if (back > 0 && target - back <= 0) {
        r = SeekToStart();
        break;
      }
      r = SeekAtOrBefore(target - back);
      if (r < 0 || !video || FindKeyPicture(*video, target) == KeyPicture::Found) break;
    }
    for (auto& o : outs) {
      o.discontinuity = true;
      o.last = MAX_TIME;
    }
    seekedOrBackwards = true;
    return r < 0 ? HResultFromAv(r) : S_OK;
  }
};

FfSource::FfSource(const CLSID& clsid) : BaseFilter(clsid) { InitLibrary(); }

FfSource::~FfSource() = default;

HRESULT FfSource::Load(const std::string& file, const AM_MEDIA_TYPE*) {
  if (file.empty()) return E_INVALIDARG;
  if (!Pins().empty()) return E_UNEXPECTED;
  auto d = std::make_unique<Demuxer>();
  int r = 0;
  const ClipOpening opening = OpenClip(&d->fmt, file, &r, true);
  if (opening == ClipOpening::NotOpened) return r == AVERROR_INVALIDDATA ? VFW_E_UNKNOWN_FILE_TYPE : HResultFromAv(r);
  if (opening != ClipOpening::Opened) return VFW_E_INVALID_FILE_FORMAT;
  d->packet = av_packet_alloc();
  if (!d->packet) return E_OUTOFMEMORY;
  // MPEG program and transport streams carry a presentation time only on
  // the picture a packet of theirs starts with: of the others, those shown
  // later than they are decoded (key and forward pictures ahead of
  // B-pictures) would be timed as if shown in the order they come, and the
  // picture a paused seek shows would be a neighbour of the position's.
  // libavformat gives them their times by reading ahead.
  if (const std::string name = d->fmt->iformat->name; name == "mpeg" || name == "mpegts") {
    d->fmt->flags |= AVFMT_FLAG_GENPTS;
    d->mpegStream = true;
  }
  if (d->fmt->start_time != AV_NOPTS_VALUE) d->fileStart = av_rescale_q(d->fmt->start_time, kMicro, kHundredNs);
  if (d->fmt->duration != AV_NOPTS_VALUE && d->fmt->duration > 0)
    d->duration = av_rescale_q(d->fmt->duration, kMicro, kHundredNs);
  d->stillFile = IsStillPicture(d->fmt) || IsStillGif(d->fmt, file);

  const bool dv = std::string(d->fmt->iformat->name) == "dv";
  int videos = 0, audios = 0;
  bool periodSet = false;
  const AVCodecTag* videoTags[] = {avformat_get_riff_video_tags(), nullptr};
  const AVCodecTag* audioTags[] = {avformat_get_riff_audio_tags(), nullptr};
  for (unsigned i = 0; i < d->fmt->nb_streams; ++i) {
    AVStream* st = d->fmt->streams[i];
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (par->codec_id == AV_CODEC_ID_NONE) continue;
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    auto info = std::make_shared<StreamCodecInfo>();
    info->codecId = par->codec_id;
    info->bitRate = par->bit_rate;
    info->bitsPerCodedSample = par->bits_per_coded_sample;
    if (par->extradata && par->extradata_size > 0)
      info->extradata.assign(par->extradata, par->extradata + par->extradata_size);
    Demuxer::Out o;
    o.index = static_cast<int>(i);
    std::string name;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      o.video = true;
      // AVI stores no presentation times, nor do elementary streams: their
      // pictures are timed in the order they are decoded in.
      o.decodeOrder = std::strcmp(d->fmt->iformat->name, "avi") == 0 || (d->fmt->iformat->flags & AVFMT_NOTIMESTAMPS);
      info->decodeOrderTimes = o.decodeOrder;
      info->width = par->width;
      info->height = par->height;
      info->pixelFormat = par->format;
      AVRational fps = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
      if (fps.num > 0 && fps.den > 0) {
        info->fpsNum = fps.num;
        info->fpsDen = fps.den;
      }
      REFERENCE_TIME period = fps.num > 0 ? av_rescale(UNITS, fps.den, fps.num) : UNITS / 25;
      if (o.decodeOrder && par->video_delay > 0) o.lead = kLeadingPictures * period;
      if (!periodSet) {
        const AVRational sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
        PictureAspectOf(sar, par->width, par->height, &d->aspectX, &d->aspectY);
        // Time 0 is the first picture, whatever the container counts from.
        if (st->start_time != AV_NOPTS_VALUE) d->fileStart = av_rescale_q(st->start_time, st->time_base, kHundredNs);
        d->period = period;
        d->frames = st->nb_frames;
        periodSet = true;
      }
      StillPicture picture;
      const StillPictureRead read =
          d->stillFile && videos == 0 ? ReadStillPicture(file, picture) : StillPictureRead::NoReader;
      if (read == StillPictureRead::Unreadable) return VFW_E_INVALID_FILE_FORMAT;
      if (read == StillPictureRead::Decoded) {
        // The reader turned the photo upright already; its pixels are
        // square, the shape that of the decoded picture. It lasts one frame
        // of the rate picture files play at, whatever rate an animation's
        // demuxer claims for a GIF.
        period = UNITS / 25;
        d->period = period;
        o.mt = MakeVideoType(MEDIASUBTYPE_RGB32, picture.Width, picture.Height, period);
        PictureAspectOf(AVRational{1, 1}, picture.Width, picture.Height, &d->aspectX, &d->aspectY);
        d->KeepStill(picture);
        d->stillIndex = static_cast<int>(i);
        // One frame of the stream's rate, from time 0, as other pictures.
        d->fileStart = 0;
        d->duration = 0;
        d->frames = 0;
      } else {
        if (par->width && par->height && !PictureWithinBound(par->width, par->height)) return VFW_E_INVALID_FILE_FORMAT;
        // A photo is shown as it stands, not as its camera stored it.
        if (par->codec_id == AV_CODEC_ID_MJPEG && d->stillFile)
          info->orientation = PhotoOrientation(file, static_cast<int>(i));
        uint32_t tag = par->codec_tag;
        if (!tag || !std::isprint(static_cast<int>(tag & 0xFF))) tag = av_codec_get_tag(videoTags, par->codec_id);
        if (!tag) tag = MAKEFOURCC('F', 'F', 'V', 'D') ^ static_cast<uint32_t>(par->codec_id);
        info->codecTag = tag;
        o.mt = MakeCompressedVideoType(info, period);
      }
      name = dv ? "DVVidOut" + std::to_string(videos) : videos ? "Video " + std::to_string(videos + 1) : "Video";
      ++videos;
    } else {
      info->sampleRate = par->sample_rate;
      info->channels = par->ch_layout.nb_channels;
      info->sampleFormat = par->format;
      info->blockAlign = par->block_align;
      info->frameSize = par->frame_size;
      uint32_t tag = av_codec_get_tag(audioTags, par->codec_id);
      if (!tag) tag = 0xFFFE;
      info->codecTag = tag;
      if (info->sampleRate <= 0 || info->channels <= 0) continue;
      o.mt = MakeAudioType(info);
      char buf[32];
      std::snprintf(buf, sizeof buf, "AudOut%02d", audios);
      name = dv ? buf : audios ? "Audio " + std::to_string(audios + 1) : "Audio";
      ++audios;
    }
    o.pin = std::make_shared<Pin>(this, name, PINDIR_OUTPUT);
    d->outs.push_back(std::move(o));
  }
  if (d->outs.empty()) return VFW_E_UNSUPPORTED_STREAM;
  if (!periodSet) d->period = UNITS / 25;
  // A picture file tells neither a length nor a frame count: it is one
  // frame, so that a player has something to show and to position on.
  if (d->stillFile && d->duration <= 0 && d->frames <= 0 && videos == 1) d->frames = 1;
  if (d->duration <= 0 && d->frames > 0) d->duration = d->frames * d->period;
  for (auto& o : d->outs) AddPin(o.pin);
  std::lock_guard lock(demuxMutex_);
  demux_ = std::move(d);
  path_ = file;
  return S_OK;
}

HRESULT FfSource::GetCurFile(std::string* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  std::lock_guard lock(demuxMutex_);
  *name = path_;
  if (mt) *mt = AM_MEDIA_TYPE{};
  return path_.empty() ? E_FAIL : S_OK;
}

HRESULT FfSource::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  for (auto& t : GetMediaTypes(pin))
    if (t.majortype == mt.majortype && t.subtype == mt.subtype && t.formattype == mt.formattype) return S_OK;
  return S_FALSE;
}

std::vector<AM_MEDIA_TYPE> FfSource::GetMediaTypes(const Pin& pin) const {
  std::lock_guard lock(demuxMutex_);
  if (demux_)
    for (auto& o : demux_->outs)
      if (o.pin.get() == &pin) return {o.mt};
  return {};
}

ALLOCATOR_PROPERTIES FfSource::DecideBufferSize(const Pin& pin) const {
  ALLOCATOR_PROPERTIES p = BaseFilter::DecideBufferSize(pin);
  p.cbBuffer = std::max<LONG>(p.cbBuffer, 256 * 1024);
  return p;
}

REFERENCE_TIME FfSource::FramePeriod() const {
  std::lock_guard lock(demuxMutex_);
  if (!demux_) return UNITS / 25;
  const double r = std::fabs(rate_);
  return static_cast<REFERENCE_TIME>(std::llround(static_cast<double>(demux_->period) / (r > 0 ? r : 1.0)));
}

HRESULT FfSource::Pause() {
  if (State() == State_Stopped) {
    std::lock_guard lock(demuxMutex_);
    // Each run starts where the last seek went.
    needSeek_ = true;
    ended_ = false;
    current_ = segmentStart_;
    backwardsSent_ = 0;
    NewSegment();
  }
  return BaseFilter::Pause();
}

void FfSource::EndStreams(HRESULT error) {
  ended_ = true;
  for (auto& o : demux_->outs)
    if (o.pin->IsConnected()) outbox_.push_back({o.pin, nullptr});
  endError_ = error;
}

HRESULT FfSource::SeekLocked(REFERENCE_TIME target) {
  needSeek_ = false;
  return demux_->Seek(target);
}

HRESULT FfSource::PushOne(REFERENCE_TIME) {
  // One packet at a time: each goes on before the next is read, so a seek
  // decoding on from a key picture far before its position holds one
  // packet, not all of those before the position.
  uint64_t generation = 0;
  for (bool first = true;; first = false) {
    std::vector<Outgoing> out;
    HRESULT hr, error;
    bool more = false;
    {
      std::lock_guard lock(demuxMutex_);
      if (!demux_ || ended_) return S_FALSE;
      if (State() == State_Stopped) return S_FALSE;
      // A seek since the last packet starts a frame of its own.
      if (first)
        generation = seekGeneration_;
      else if (generation != seekGeneration_)
        return S_OK;
      endError_ = S_OK;
      hr = rate_ < 0 ? PushBackward(&more) : PushForward(&more);
      out.swap(outbox_);
      error = endError_;
    }
    // Delivered without our lock: downstream runs the application's frame
    // callbacks, which may wait for a thread that is seeking us.
    for (auto& o : out) {
      if (o.sample)
        o.pin->Deliver(*o.sample);
      else
        o.pin->DeliverEndOfStream();
    }
    if (FAILED(error)) NotifyEvent(EC_ERRORABORT, error, 0);
    if (!more) return hr;
  }
}

bool FfSource::BeforePosition(REFERENCE_TIME t, REFERENCE_TIME position) const {
  // A container that counts in milliseconds stores a frame's time rounded,
  // up to half a millisecond before the frame's place: a picture is the
  // position's when it is nearer it than the frame before.
  return t + demux_->period / 2 <= position;
}

HRESULT FfSource::PushForward(bool* more) {
  Demuxer& d = *demux_;
  Demuxer::Out* master = d.Master();
  if (!master) {
    EndStreams(S_OK);
    return S_FALSE;
  }
  if (needSeek_) {
    needSeek_ = false;
    if ((segmentStart_ > 0 || d.readAny) && FAILED(d.Seek(segmentStart_))) {
      EndStreams(VFW_E_INVALID_FILE_FORMAT);
      return S_FALSE;
    }
    if (segmentStart_ == 0) {
      // From the top again: the frame count can tell a cut-off clip.
      d.seekedOrBackwards = false;
      for (auto& o : d.outs) {
        o.packets = 0;
        o.reached = 0;
      }
    }
  }
  AVPacket* p = d.packet;
  const int r = d.Read(p);
  d.readAny = true;
  if (r < 0) {
    HRESULT error = S_OK;
    if (r != AVERROR_EOF) error = HResultFromAv(r);
    // A clip cut short: fewer frames than its header promised, and its
    // pictures end before its length. A recording on a busy machine
    // keeps an empty chunk where the camera gave no picture: the header
    // counts it, the reader gives no packet for it, and the pictures
    // that came still reach the end.
    if (!d.seekedOrBackwards && master->video && d.frames > 0 && master->packets < d.frames &&
        master->reached + d.period / 2 < d.frames * d.period)
      error = VFW_E_INVALID_FILE_FORMAT;
    if (d.fmt->pb && d.fmt->pb->error < 0) error = HResultFromAv(d.fmt->pb->error);
    EndStreams(error);
    return S_FALSE;
  }
  Demuxer::Out* o = d.Find(p->stream_index);
  if (!o || !o->pin->IsConnected()) {
    av_packet_unref(p);
    *more = true;
    return S_OK;
  }
  const REFERENCE_TIME len = d.DurationOf(p, *o);
  // Packets without a presentation time follow the one before; their
  // decoding time would be a frame early in streams that reorder.
  const bool timeless = o->decodeOrder ? p->dts == AV_NOPTS_VALUE : p->pts == AV_NOPTS_VALUE;
  REFERENCE_TIME t = timeless && o->last != MAX_TIME ? o->last + len : d.TimeOf(p, *o);
  if (t == MAX_TIME) t = o == master ? current_ + d.period : current_;
  o->last = t;
  o->reached = std::max(o->reached, t + len);
  const bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
  ++o->packets;
  if (o == master && stop_ != MAX_TIME && t >= stop_) {
    av_packet_unref(p);
    EndStreams(S_OK);
    return S_FALSE;
  }
  const bool before = BeforePosition(t, segmentStart_);
  std::shared_ptr<MediaSample> s;
  if (d.MakeSample(*o, p, s)) {
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(std::llround((t - segmentStart_) / rate_));
    REFERENCE_TIME end = start + std::max<REFERENCE_TIME>(static_cast<REFERENCE_TIME>(std::llround(len / rate_)), 1);
    s->SetTime(&start, &end);
    s->SetSyncPoint(key);
    s->SetPreroll(before);
    s->SetDiscontinuity(o->discontinuity);
    o->discontinuity = false;
    outbox_.push_back({o->pin, std::move(s)});
  }
  av_packet_unref(p);
  if (o == master && !before) {
    current_ = t;
    return S_OK;
  }
  *more = true;
  return S_OK;
}

HRESULT FfSource::PushBackward(bool* more) {
  Demuxer& d = *demux_;
  Demuxer::Out* master = d.Master();
  if (!master || !master->video) {
    EndStreams(S_OK);
    return S_FALSE;
  }
  if (!backwardTargetSet_) {
    const REFERENCE_TIME target = needSeek_ ? current_ : current_ - d.period;
    needSeek_ = false;
    if (target < 0 || target + d.period / 2 < 0) {
      EndStreams(S_OK);
      return S_FALSE;
    }
    if (FAILED(d.Seek(target))) {
      EndStreams(VFW_E_INVALID_FILE_FORMAT);
      return S_FALSE;
    }
    backwardTarget_ = target;
    backwardTargetSet_ = true;
  }
  const REFERENCE_TIME target = backwardTarget_;
  AVPacket* p = d.packet;
  if (d.Read(p) < 0) {
    backwardTargetSet_ = false;
    EndStreams(S_OK);
    return S_FALSE;
  }
  if (p->stream_index != master->index) {
    av_packet_unref(p);
    *more = true;
    return S_OK;
  }
  REFERENCE_TIME t = d.TimeOf(p, *master);
  const bool reached = t != MAX_TIME && !BeforePosition(t, target);
  std::shared_ptr<MediaSample> s;
  if (d.MakeSample(*master, p, s)) {
    const double speed = -rate_;
    REFERENCE_TIME start = backwardsSent_ + static_cast<REFERENCE_TIME>(std::llround((t - target) / speed));
    REFERENCE_TIME end = start + static_cast<REFERENCE_TIME>(std::llround(d.period / speed));
    s->SetTime(&start, &end);
    s->SetSyncPoint((p->flags & AV_PKT_FLAG_KEY) != 0);
    s->SetPreroll(!reached);
    s->SetDiscontinuity(master->discontinuity);
    master->discontinuity = false;
    outbox_.push_back({master->pin, std::move(s)});
  }
  av_packet_unref(p);
  if (reached) {
    backwardTargetSet_ = false;
    current_ = t;
    backwardsSent_ += static_cast<REFERENCE_TIME>(std::llround(d.period / -rate_));
    return S_OK;
  }
  *more = true;
  return S_OK;
}

// ---- seeking ----------------------------------------------------------------------------------

HRESULT FfSource::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
          AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration |
          AM_SEEKING_CanPlayBackwards;
  return S_OK;
}

HRESULT FfSource::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  DWORD have = 0;
  GetCapabilities(&have);
  const DWORD asked = *caps;
  *caps &= have;
  return *caps == asked ? S_OK : *caps ? S_FALSE : E_FAIL;
}

HRESULT FfSource::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  if (*format == TIME_FORMAT_MEDIA_TIME) return S_OK;
  if (*format == TIME_FORMAT_FRAME) {
    std::lock_guard lock(demuxMutex_);
    if (demux_)
      for (auto& o : demux_->outs)
        if (o.video) return S_OK;
  }
  return S_FALSE;
}

HRESULT FfSource::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT FfSource::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  std::lock_guard lock(demuxMutex_);
  *format = timeFormat_;
  return S_OK;
}

HRESULT FfSource::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  std::lock_guard lock(demuxMutex_);
  return *format == timeFormat_ ? S_OK : S_FALSE;
}

HRESULT FfSource::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  if (IsFormatSupported(format) != S_OK) return E_INVALIDARG;
  std::lock_guard lock(demuxMutex_);
  timeFormat_ = *format;
  return S_OK;
}

HRESULT FfSource::ToMediaTime(int64_t value, const GUID& format, REFERENCE_TIME* out) const {
  if (format == TIME_FORMAT_MEDIA_TIME) {
    *out = value;
    return S_OK;
  }
  if (format == TIME_FORMAT_FRAME && demux_) {
    *out = value * demux_->period;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT FfSource::FromMediaTime(REFERENCE_TIME t, const GUID& format, int64_t* out) const {
  if (format == TIME_FORMAT_MEDIA_TIME) {
    *out = t;
    return S_OK;
  }
  if (format == TIME_FORMAT_FRAME && demux_ && demux_->period > 0) {
    // A frame's time may be a tick early after rounding; count it as that frame.
    *out = (t + demux_->period / 2) / demux_->period;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT FfSource::GetPictureAspect(LONG* x, LONG* y) {
  if (!x || !y) return E_POINTER;
  std::lock_guard lock(demuxMutex_);
  *x = demux_ ? demux_->aspectX : 0;
  *y = demux_ ? demux_->aspectY : 0;
  return *x > 0 && *y > 0 ? S_OK : S_FALSE;
}

HRESULT FfSource::GetDuration(int64_t* duration) {
  if (!duration) return E_POINTER;
  std::lock_guard lock(demuxMutex_);
  if (!demux_) return E_UNEXPECTED;
  if (timeFormat_ == TIME_FORMAT_FRAME && demux_->frames > 0) {
    *duration = demux_->frames;
    return S_OK;
  }
  if (timeFormat_ == TIME_FORMAT_FRAME) {
    *duration = demux_->period > 0 ? (demux_->duration + demux_->period / 2) / demux_->period : 0;
    return S_OK;
  }
  return FromMediaTime(demux_->duration, timeFormat_, duration);
}

HRESULT FfSource::GetStopPosition(int64_t* stop) {
  if (!stop) return E_POINTER;
  {
    std::lock_guard lock(demuxMutex_);
    if (stop_ != MAX_TIME) return FromMediaTime(stop_, timeFormat_, stop);
  }
  return GetDuration(stop);
}

HRESULT FfSource::GetCurrentPosition(int64_t* cur) {
  if (!cur) return E_POINTER;
  std::lock_guard lock(demuxMutex_);
  if (!demux_) return E_UNEXPECTED;
  return FromMediaTime(ShownPosition(), timeFormat_, cur);
}

HRESULT FfSource::ConvertTimeFormat(int64_t* target, const GUID* targetFormat, int64_t source,
                                    const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  std::lock_guard lock(demuxMutex_);
  REFERENCE_TIME t = 0;
  HRESULT hr = ToMediaTime(source, sourceFormat ? *sourceFormat : timeFormat_, &t);
  if (FAILED(hr)) return hr;
  return FromMediaTime(t, targetFormat ? *targetFormat : timeFormat_, target);
}

bool FfSource::ShowHeldPictureAgain(int64_t* cur, DWORD curFlags, DWORD stopFlags) {
  std::shared_ptr<IPictureProgress> progress;
  REFERENCE_TIME t = 0;
  {
    std::lock_guard lock(demuxMutex_);
    const DWORD curMode = curFlags & AM_SEEKING_PositioningBitsMask;
    if (!demux_ || !cur || curMode != AM_SEEKING_AbsolutePositioning ||
        (stopFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning || State() != State_Paused ||
        rate_ <= 0)
      return false;
    progress = ProgressBelow();
    // Only a picture handed on since the last seek is the position's.
    if (!progress || progress->PicturesHandedOn() == picturesAtSeek_) return false;
    t = ShownPosition();
    int64_t shown = 0;
    if (FAILED(FromMediaTime(t, timeFormat_, &shown)) || shown != *cur) return false;
  }
  if (!progress->HandOnHeldPictureAgain()) return false;
  if (curFlags & AM_SEEKING_ReturnTime) {
    std::lock_guard lock(demuxMutex_);
    FromMediaTime(t, TIME_FORMAT_MEDIA_TIME, cur);
  }
  return true;
}

HRESULT FfSource::SetPositions(int64_t* cur, DWORD curFlags, int64_t* stop, DWORD stopFlags) {
  // A paused seek to the picture shown (a paused display's refresh) shows
  // it again as it stands: decoded anew, a picture far from its key
  // picture cost as much as the whole group before it, each time.
  if (ShowHeldPictureAgain(cur, curFlags, stopFlags)) return S_OK;
  bool pushNow = false;
  {
    std::lock_guard lock(demuxMutex_);
    if (!demux_) return E_UNEXPECTED;
    const DWORD curMode = curFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
    if (curMode != AM_SEEKING_NoPositioning) {
      if (!cur) return E_POINTER;
      REFERENCE_TIME t = 0;
      if (FAILED(ToMediaTime(*cur, timeFormat_, &t))) return E_INVALIDARG;
      if (curMode == AM_SEEKING_RelativePositioning) t += ShownPosition();
      t = std::clamp<REFERENCE_TIME>(t, 0, std::max<REFERENCE_TIME>(demux_->duration, 0));
      segmentStart_ = t;
      current_ = t;
      backwardsSent_ = 0;
      ended_ = false;
      needSeek_ = true;
      NewSegment();
      if (rate_ > 0 && FAILED(SeekLocked(t))) return E_FAIL;
      if (curFlags & AM_SEEKING_ReturnTime) FromMediaTime(t, TIME_FORMAT_MEDIA_TIME, cur);
      // A paused graph shows the frame at the new position, as a still.
      pushNow = State() == State_Paused;
    }
    if (stopMode != AM_SEEKING_NoPositioning) {
      if (!stop) return E_POINTER;
      REFERENCE_TIME t = 0;
      if (FAILED(ToMediaTime(*stop, timeFormat_, &t))) return E_INVALIDARG;
      if (stopMode == AM_SEEKING_RelativePositioning) t += current_;
      stop_ = t;
    }
  }
  if (pushNow) ShowPositionPaused();
  return S_OK;
}

namespace {

// Packets fed at most for a paused seek's picture: a decoder that holds
// pictures back gives one within a few; a stream that never decodes would
// read the file out.
constexpr int kMostPacketsForAStill = 600;

}  // namespace

std::shared_ptr<IPictureProgress> FfSource::ProgressBelow() const {
  const Demuxer::Out* master = demux_ ? demux_->Master() : nullptr;
  if (!master || !master->video) return nullptr;
  const std::shared_ptr<Pin> below = master->pin->ConnectedTo();
  return below ? mg::QueryInterface<IPictureProgress>(below->Owner()) : nullptr;
}

void FfSource::NewSegment() {
  ++seekGeneration_;
  backwardTargetSet_ = false;
  const auto progress = ProgressBelow();
  picturesAtSeek_ = progress ? progress->PicturesHandedOn() : -1;
}

REFERENCE_TIME FfSource::ShownPosition() const {
  const auto progress = rate_ > 0 ? ProgressBelow() : nullptr;
  REFERENCE_TIME start = 0;
  if (!progress || progress->PicturesHandedOn() == picturesAtSeek_ || !progress->LatestPictureTime(&start))
    return current_;
  return segmentStart_ + static_cast<REFERENCE_TIME>(std::llround(static_cast<double>(start) * rate_));
}

// A decoder that holds pictures back until later ones come (MPEG-2's and
// H.264's B-pictures) gives nothing for the position's first packet, and
// the panel stayed black until Play. Packets go on until the filter below
// has handed on a picture (those before the position it drops), or the
// clip ends, whose end drains it. A filter below that tells nothing of its
// pictures gets the one frame.
void FfSource::ShowPositionPaused() {
  std::shared_ptr<IPictureProgress> progress;
  {
    std::lock_guard lock(demuxMutex_);
    progress = ProgressBelow();
  }
  const int64_t shownBefore = progress ? progress->PicturesHandedOn() : 0;
  // The position is the earliest picture reached, not the packet last fed.
  REFERENCE_TIME shownAt = MAX_TIME;
  if (progress) progress->HandOnOnePictureAtTheEnd(true);
  for (int fed = 0; fed < kMostPacketsForAStill; ++fed) {
    const HRESULT hr = PushOne(0);
    if (hr == S_OK) {
      std::lock_guard lock(demuxMutex_);
      shownAt = std::min(shownAt, current_);
    }
    if (hr != S_OK || !progress || progress->PicturesHandedOn() != shownBefore) break;
  }
  if (progress) progress->HandOnOnePictureAtTheEnd(false);
  std::lock_guard lock(demuxMutex_);
  if (shownAt != MAX_TIME) current_ = shownAt;
}

HRESULT FfSource::GetPositions(int64_t* cur, int64_t* stop) {
  HRESULT hr = S_OK;
  if (cur) hr = GetCurrentPosition(cur);
  if (stop && SUCCEEDED(hr)) hr = GetStopPosition(stop);
  return hr;
}

HRESULT FfSource::GetAvailable(int64_t* earliest, int64_t* latest) {
  if (earliest) *earliest = 0;
  if (latest) return GetDuration(latest);
  return S_OK;
}

HRESULT FfSource::SetRate(double rate) {
  if (rate == 0.0 || !std::isfinite(rate)) return E_INVALIDARG;
  std::lock_guard lock(demuxMutex_);
  if ((rate < 0) != (rate_ < 0)) {
    // Changing direction restarts the segment from the frame last shown.
    segmentStart_ = ShownPosition();
    current_ = segmentStart_;
    backwardsSent_ = 0;
    NewSegment();
    needSeek_ = rate > 0;
    if (rate < 0) needSeek_ = false;
  }
  rate_ = rate;
  return S_OK;
}

HRESULT FfSource::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  std::lock_guard lock(demuxMutex_);
  *rate = rate_;
  return S_OK;
}

HRESULT FfSource::GetPreroll(int64_t* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

}  // namespace mg::ff
