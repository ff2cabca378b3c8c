/*
 * Simulates a DV camcorder: a tape of real DV frames, a transport that moves a head along it, and
 * a filter that delivers what lies under the head. A frame nobody has recorded is drawn as colour
 * bars with its time code, then encoded and muxed through FFmpeg when it is first read. put_Mode
 * sets the transport; PushOne takes the frame at the head, lets AdvanceLocked move on, and
 * delivers. Position, mode, recordings and cached frames live in the deck, which hangs on the
 * device's presence and so outlives a single filter. Methods ending in Locked need deck_->mutex
 * held by the caller.
 */
#include "platform/mg/sim/SimDv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace mg::sim {

namespace {

// The nominal rate for time codes: NTSC counts 30 whole frames a second with none skipped,
// although its streams run at 30000/1001.
int Fps(bool pal) { return pal ? 25 : 30; }

// Frames the head moves per frame period in each moving mode.
double Speed(LONG mode, double rate) {
  // Negative values run backwards. Modes not listed, such as freeze, give 0: the head stays and
  // PushOne sends the same frame again.
  switch (mode) {
    case ED_MODE_PLAY:
    case ED_MODE_RECORD:
    case ED_MODE_RECORD_STROBE: return 1;
    case ED_MODE_FF: return 10;
    case ED_MODE_REW: return -10;
    case ED_MODE_REW_FASTEST: return -30;
    case ED_MODE_PLAY_FASTEST_FWD: return 2;
    case ED_MODE_PLAY_SLOWEST_FWD: return 0.5;
    case ED_MODE_PLAY_FASTEST_REV: return -2;
    case ED_MODE_SHUTTLE: return rate;
    default: return 0;
  }
}

// Appends only, which suffices because Mux gives the I/O context no seek function and the bytes
// arrive in order.
int WritePacket(void* opaque, uint8_t* buf, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(opaque);
  out->insert(out->end(), buf, buf + size);
  return size;
}

// The picture in the encoder's planar layout (4:2:0 for PAL, 4:1:1 for NTSC).
void FillFrame(const RgbImage& img, AVFrame* f, bool pal) {
  // The divisors are for chroma width and height: 720x576 PAL gets 360x288 chroma planes, 720x480
  // NTSC gets 180x480.
  RgbToPlanarYuv(img, pal ? 2 : 4, pal ? 2 : 1, f->data, f->linesize);
}

// Returns one encoded picture, or nothing when the encoder is missing or fails. par is filled from
// the opened encoder, because Mux needs the same parameters for its video stream.
std::vector<uint8_t> EncodeVideo(const RgbImage& img, bool pal, AVCodecParameters* par) {
  std::vector<uint8_t> out;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (!codec) return out;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = img.width;
  ctx->height = img.height;
  ctx->pix_fmt = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
  ctx->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
    if (av_frame_get_buffer(frame, 0) == 0) {
      FillFrame(img, frame, pal);
      frame->pts = 0;
      // The null frame tells the encoder that no more input follows, so it hands out anything it
      // still holds.
      if (avcodec_send_frame(ctx, frame) == 0 && avcodec_send_frame(ctx, nullptr) == 0)
        while (avcodec_receive_packet(ctx, pkt) == 0) {
          if (out.empty()) out.assign(pkt->data, pkt->data + pkt->size);
          av_packet_unref(pkt);
        }
      avcodec_parameters_from_context(par, ctx);
    }
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

// Wraps one encoded picture, its share of sound and the date and time code into a DV frame in
// memory. The dv muxer puts out a frame only once it has both picture and sound, so both packets
// must be written.
std::vector<uint8_t> Mux(const std::vector<uint8_t>& video, const AVCodecParameters* vpar, bool pal, int64_t position) {
  std::vector<uint8_t> out;
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "dv", nullptr) < 0 || !oc) return out;
  constexpr int kIoSize = 32768;
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoSize));
  AVIOContext* io = avio_alloc_context(ioBuffer, kIoSize, 1, &out, nullptr, WritePacket, nullptr);
  oc->pb = io;
  // Marks the I/O context as the caller's, so it has to be freed by hand below.
  oc->flags |= AVFMT_FLAG_CUSTOM_IO;

  AVStream* vs = avformat_new_stream(oc, nullptr);
  avcodec_parameters_copy(vs->codecpar, vpar);
  vs->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
  AVStream* as = avformat_new_stream(oc, nullptr);
  as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  as->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  as->codecpar->sample_rate = 48000;
  av_channel_layout_default(&as->codecpar->ch_layout, 2);
  as->time_base = AVRational{1, 48000};

  // The date is the same default for each frame; the time code is what follows the tape position.
  const DvRecordingDate d;
  char date[64];
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d.000000Z", d.year, d.month, d.day, d.hour, d.minute,
                d.second);
  av_dict_set(&oc->metadata, "creation_time", date, 0);
  av_dict_set(&oc->metadata, "timecode", DvTimecodeText(position, pal).c_str(), 0);

  bool ok = avformat_write_header(oc, nullptr) >= 0;
  if (ok) {
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, static_cast<int>(video.size()));
    std::memcpy(pkt->data, video.data(), video.size());
    pkt->stream_index = 0;
    pkt->pts = pkt->dts = 0;
    ok = av_write_frame(oc, pkt) >= 0;
    av_packet_unref(pkt);
    // A 1 kHz tone that runs on from frame to frame along the tape.
    const int samples = pal ? 1920 : 1600;
    // One frame's worth at 48 kHz, 48000/25 = 1920 or 48000/30 = 1600 samples, each four bytes:
    // two channels of 16 bits.
    av_new_packet(pkt, samples * 4);
    auto* pcm = reinterpret_cast<int16_t*>(pkt->data);
    for (int k = 0; k < samples; ++k) {
      // Counting samples from the start of the tape keeps the phase. A period is 48 samples; 1920
      // is a multiple of it, but 1600 leaves 16, so NTSC frame 1 starts a third of the way into a
      // period.
      const int64_t n = position * samples + k;
      const auto v =
          static_cast<int16_t>(std::lround(8192 * std::sin(6.283185307179586 * static_cast<double>(n % 48) / 48.0)));
      pcm[2 * k] = pcm[2 * k + 1] = v;
    }
    pkt->stream_index = 1;
    pkt->pts = pkt->dts = 0;
    ok = ok && av_write_frame(oc, pkt) >= 0;
    av_packet_free(&pkt);
    // The trailer call stands first so that it runs even when a packet failed.
    ok = av_write_trailer(oc) >= 0 && ok;
  }
  // Pushes the bytes still in the I/O buffer into out; without it the frame could come out short.
  avio_flush(io);
  // Freed through io because FFmpeg may have replaced the buffer it was given.
  av_freep(&io->buffer);
  avio_context_free(&io);
  avformat_free_context(oc);
  if (!ok) out.clear();
  return out;
}

}  // namespace

std::string DvTimecodeText(int64_t position, bool pal) {
  const int fps = Fps(pal);
  // Positions before the tape count as 0, and hours wrap at 24. At 25 frames a second, position
  // 90061 is one hour, two seconds and 11 frames: 01:00:02:11.
  const int64_t p = std::max<int64_t>(0, position);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", static_cast<int>(p / (3600 * fps) % 24),
                static_cast<int>(p / (60 * fps) % 60), static_cast<int>(p / fps % 60), static_cast<int>(p % fps));
  return text;
}

// Packs the same four parts with hours in the top byte and one decimal digit per four bits: PAL
// position 90061 gives 0x01000211.
uint32_t DvTimecodeBcd(int64_t position, bool pal) {
  const int fps = Fps(pal);
  const int64_t p = std::max<int64_t>(0, position);
  const int parts[4] = {static_cast<int>(p / (3600 * fps) % 24), static_cast<int>(p / (60 * fps) % 60),
                        static_cast<int>(p / fps % 60), static_cast<int>(p % fps)};
  uint32_t bcd = 0;
  for (int v : parts) bcd = (bcd << 8) | static_cast<uint32_t>((v / 10) << 4 | (v % 10));
  return bcd;
}

std::vector<uint8_t> MakeDvFrame(bool pal, int64_t position, const std::string& caption) {
  RgbImage img(720, pal ? 576 : 480);
  DrawColourBars(img, PictureSettings{});
  const int scale = 4;
  DrawText(img, 24, 24, DvTimecodeText(position, pal), scale, Rgb(255, 255, 255), Rgb(0, 0, 0));
  if (!caption.empty()) DrawText(img, 24, 24 + 10 * scale, caption, scale, Rgb(255, 255, 255), Rgb(0, 0, 0));
  AVCodecParameters* par = avcodec_parameters_alloc();
  const std::vector<uint8_t> video = EncodeVideo(img, pal, par);
  std::vector<uint8_t> frame;
  if (!video.empty()) frame = Mux(video, par, pal, position);
  avcodec_parameters_free(&par);
  // Callers get exactly one whole frame or an empty vector, which PushOne takes as nothing to
  // send.
  if (frame.size() != DvFrameBytes(pal)) frame.clear();
  return frame;
}

const std::vector<LONG>& DvTransportModes() {
  static const std::vector<LONG> modes = {ED_MODE_PLAY,
                                          ED_MODE_STOP,
                                          ED_MODE_FREEZE,
                                          ED_MODE_THAW,
                                          ED_MODE_FF,
                                          ED_MODE_REW,
                                          ED_MODE_RECORD,
                                          ED_MODE_RECORD_STROBE,
                                          ED_MODE_RECORD_FREEZE,
                                          ED_MODE_STEP_FWD,
                                          ED_MODE_STEP_REV,
                                          ED_MODE_SHUTTLE,
                                          ED_MODE_REW_FASTEST,
                                          ED_MODE_PLAY_FASTEST_FWD,
                                          ED_MODE_PLAY_SLOWEST_FWD,
                                          ED_MODE_PLAY_FASTEST_REV};
  return modes;
}

// ---- the camcorder ----------------------------------------------------------------------------------

SimDvCamcorder::SimDvCamcorder(std::shared_ptr<DevicePresence> presence, const DvOptions& options)
    : DvCamcorderFilter(CLSID_SimDv), presence_(std::move(presence)), options_(options) {
  // At least one frame, so that the upper bound tapeFrames - 1 used in the clamps never falls
  // below 0.
  options_.tapeFrames = std::max(1, options_.tapeFrames);
  // A presence that came without a deck gets one here, and later filters on that presence then
  // share it.
  if (!presence_->dvDeck) presence_->dvDeck = std::make_shared<DvDeck>();
  deck_ = presence_->dvDeck;
  if (!options_.interleavedOnly) {
    auto video = std::make_shared<ControlledOutputPin>(this, "DV Vid Out");
    video->SetCategory(PIN_CATEGORY_CAPTURE);
    AddPin(video);
  }
  auto av = std::make_shared<ControlledOutputPin>(this, "DV A/V Out");
  av->SetCategory(PIN_CATEGORY_CAPTURE);
  AddPin(av);
  AddPin(std::make_shared<Pin>(this, "DV A/V In", PINDIR_INPUT));
  // Has to come last: reading frame 0 uses the deck and the corrected tape length. The DV details
  // found there go into the interleaved media type.
  dvInfo_ = DvInfoOf(TapeFrame(0));
}

// These indexes follow the order of the AddPin calls in the constructor: video 0, A/V 1, input 2,
// or A/V 0 and input 1 when only the interleaved pin exists.
std::shared_ptr<Pin> SimDvCamcorder::VideoPin() const { return options_.interleavedOnly ? nullptr : PinAt(0); }
std::shared_ptr<Pin> SimDvCamcorder::InterleavedPin() const { return PinAt(options_.interleavedOnly ? 0 : 1); }
std::shared_ptr<Pin> SimDvCamcorder::InputPin() const { return PinAt(options_.interleavedOnly ? 1 : 2); }

AM_MEDIA_TYPE SimDvCamcorder::VideoType() const {
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_dvsd;
  mt.lSampleSize = DvFrameBytes(options_.pal);
  VIDEOINFOHEADER vih;
  vih.AvgTimePerFrame = FramePeriod();
  vih.bmiHeader.biWidth = 720;
  vih.bmiHeader.biHeight = options_.pal ? 576 : 480;
  vih.bmiHeader.biBitCount = 24;
  vih.bmiHeader.biCompression = MAKEFOURCC('d', 'v', 's', 'd');
  vih.bmiHeader.biSizeImage = mt.lSampleSize;
  vih.dwBitRate = 28'800'000;
  mt.SetFormat(FORMAT_VideoInfo, vih);
  return mt;
}

HRESULT SimDvCamcorder::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  // The input takes plain or interleaved DV under either spelling of the subtype, whose GUIDs
  // differ because a FOURCC is case-sensitive.
  if (pin.Direction() == PINDIR_INPUT)
    return (mt.majortype == MEDIATYPE_Interleaved || mt.majortype == MEDIATYPE_Video) &&
                   (mt.subtype == MEDIASUBTYPE_dvsd || mt.subtype == MEDIASUBTYPE_DVSD)
               ? S_OK
               : S_FALSE;
  const AM_MEDIA_TYPE own = &pin == VideoPin().get() ? VideoType() : InterleavedDvType(options_.pal, dvInfo_);
  return own.majortype == mt.majortype && own.subtype == mt.subtype && own.formattype == mt.formattype ? S_OK : S_FALSE;
}

std::vector<AM_MEDIA_TYPE> SimDvCamcorder::GetMediaTypes(const Pin& pin) const {
  // The input proposes nothing; the upstream pin offers a type and CheckMediaType decides.
  if (pin.Direction() == PINDIR_INPUT) return {};
  return {&pin == VideoPin().get() ? VideoType() : InterleavedDvType(options_.pal, dvInfo_)};
}

ALLOCATOR_PROPERTIES SimDvCamcorder::DecideBufferSize(const Pin&) const {
  ALLOCATOR_PROPERTIES p;
  p.cBuffers = 4;
  p.cbBuffer = static_cast<LONG>(DvFrameBytes(options_.pal));
  return p;
}

std::vector<uint8_t> SimDvCamcorder::FrameLocked(int64_t position) {
  // A recording wins over a generated frame. Generated ones are kept because encoding is costly,
  // as freeze and slow play ask for the same position repeatedly.
  if (auto it = deck_->tape.find(position); it != deck_->tape.end()) return it->second;
  if (auto it = deck_->made.find(position); it != deck_->made.end()) return it->second;
  constexpr size_t kMadeFrames = 64;
  // The whole cache is emptied at 64 frames, which bounds its memory. Recordings are in the other
  // map and are not touched.
  if (deck_->made.size() >= kMadeFrames) deck_->made.clear();
  return deck_->made.emplace(position, MakeDvFrame(options_.pal, position, {})).first->second;
}

std::vector<uint8_t> SimDvCamcorder::TapeFrame(int64_t position) {
  std::lock_guard lock(deck_->mutex);
  return FrameLocked(std::clamp<int64_t>(position, 0, options_.tapeFrames - 1));
}

int64_t SimDvCamcorder::Position() const {
  std::lock_guard lock(deck_->mutex);
  return deck_->position;
}

void SimDvCamcorder::SetPosition(int64_t frame) {
  std::lock_guard lock(deck_->mutex);
  deck_->position = std::clamp<int64_t>(frame, 0, options_.tapeFrames - 1);
}

void SimDvCamcorder::SetSettlingPolls(int polls) {
  std::lock_guard lock(deck_->mutex);
  // Takes effect at the next put_Mode; a change that is already settling keeps its count.
  options_.settlingPolls = std::max(0, polls);
}

HRESULT SimDvCamcorder::OnReceive(Pin& pin, MediaSample& sample) {
  if (&pin != InputPin().get()) return E_UNEXPECTED;
  std::lock_guard lock(deck_->mutex);
  // Only the latest complete frame is kept, and AdvanceLocked writes it to the tape while
  // recording. A sample of another size leaves the previous one in place.
  if (static_cast<uint32_t>(sample.GetActualDataLength()) == DvFrameBytes(options_.pal))
    deck_->lastInput.assign(sample.GetPointer(), sample.GetPointer() + sample.GetActualDataLength());
  return S_OK;
}

HRESULT SimDvCamcorder::Stop() {
  const HRESULT hr = BaseFilter::Stop();
  // Only the counters start over; the deck keeps its mode and position for the next run.
  ResetCounts();
  return hr;
}

void SimDvCamcorder::AdvanceLocked() {
  const int64_t last = options_.tapeFrames - 1;
  // Recording happens before the head moves, so PushOne, which noted the position first, then
  // reads back the frame just recorded.
  if (deck_->mode == ED_MODE_RECORD || deck_->mode == ED_MODE_RECORD_STROBE) {
    // What arrives on the input is recorded; with nothing there, the
    // camcorder records its own camera.
    deck_->tape[deck_->position] =
        !deck_->lastInput.empty() ? deck_->lastInput : MakeDvFrame(options_.pal, deck_->position, "REC");
    if (deck_->mode == ED_MODE_RECORD_STROBE) deck_->mode = ED_MODE_RECORD_FREEZE;
  }
  // Part frames add up until they make a whole one: at speed 0.5 the first call moves nothing and
  // the second moves one frame, so each frame is sent twice. Truncating toward zero makes reverse
  // speeds behave alike.
  deck_->fraction += Speed(deck_->mode, deck_->rate);
  const double whole = std::trunc(deck_->fraction);
  deck_->fraction -= whole;
  int64_t next = deck_->position + static_cast<int64_t>(whole);
  // The direction counts as well as the position, so slow play still at frame 0 of a longer tape,
  // or a freeze at either end, does not stop the deck. A stop made here skips the settling, and
  // CurrentMode reports it at once.
  if (next >= last || next <= 0) {
    const bool forward = Speed(deck_->mode, deck_->rate) > 0;
    next = std::clamp<int64_t>(next, 0, last);
    // The tape ends: the deck stops at either end of it.
    if ((forward && next == last) || (!forward && next == 0 && Speed(deck_->mode, deck_->rate) < 0)) {
      deck_->mode = deck_->reported = deck_->pendingMode = ED_MODE_STOP;
      deck_->pendingPolls = 0;
      deck_->fraction = 0;
    }
  }
  deck_->position = next;
}

// The tape runs on under the head while nobody takes its frames: those
// frames are lost, as over a bus the computer could not keep up with.
void SimDvCamcorder::FramesMissed(int64_t count) {
  std::lock_guard lock(deck_->mutex);
  // Ends when the deck stops, so periods after the end of the tape are not counted as dropped
  // frames.
  for (int64_t k = 0; k < count && deck_->mode != ED_MODE_STOP; ++k) {
    AdvanceLocked();
    CountDropped();
  }
}

HRESULT SimDvCamcorder::PushOne(REFERENCE_TIME t) {
  if (State() == State_Stopped) return VFW_E_WRONG_STATE;
  if (presence_->Gone(lostSent_, [this] { NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<intptr_t>(this), 0); }))
    return S_FALSE;
  std::vector<uint8_t> frame;
  {
    // The lock covers only the tape work. Delivery runs after it is released, because downstream
    // code may take time or call back into methods that lock the deck.
    std::lock_guard lock(deck_->mutex);
    if (deck_->mode == ED_MODE_STOP) return S_OK;  // a stopped deck sends nothing
    const int64_t at = deck_->position;
    AdvanceLocked();
    frame = FrameLocked(at);
  }
  if (frame.empty()) return S_OK;
  // Both outputs carry the same bytes, and VideoPin is null when only the interleaved pin exists.
  // A wrong-state result ends the push; other results are passed over.
  for (const auto& pin : {VideoPin(), InterleavedPin()})
    if (pin && DeliverFrame(*pin, frame, t) == VFW_E_WRONG_STATE) return VFW_E_WRONG_STATE;
  return S_OK;
}

// ---- transport ---------------------------------------------------------------------------------------

HRESULT SimDvCamcorder::put_Mode(LONG mode) {
  const auto& modes = DvTransportModes();
  if (std::find(modes.begin(), modes.end(), mode) == modes.end()) return E_INVALIDARG;
  std::lock_guard lock(deck_->mutex);
  // The deck runs in the effective mode from now on, while the commanded one is kept for
  // reporting. A thaw plays; a step moves the head one frame right away, within the tape, and then
  // freezes.
  LONG effective = mode;
  if (mode == ED_MODE_THAW) effective = ED_MODE_PLAY;
  if (mode == ED_MODE_STEP_FWD || mode == ED_MODE_STEP_REV) {
    deck_->position =
        std::clamp<int64_t>(deck_->position + (mode == ED_MODE_STEP_FWD ? 1 : -1), 0, options_.tapeFrames - 1);
    effective = ED_MODE_FREEZE;
  }
  // Drops a part frame left over from the earlier mode, so the new one starts on a whole frame.
  deck_->fraction = 0;
  deck_->mode = effective;
  // get_Mode answers the commanded mode once the deck has settled.
  deck_->pendingMode = mode;
  deck_->pendingPolls = options_.settlingPolls;
  if (deck_->pendingPolls == 0) deck_->reported = mode;
  return S_OK;
}

LONG SimDvCamcorder::CurrentMode() {
  std::lock_guard lock(deck_->mutex);
  // Each poll uses up one settling count and still gets the old mode: with two polls set, the
  // first two calls answer the old mode and the third the new one. Reading the mode therefore
  // changes state.
  if (deck_->pendingPolls > 0)
    --deck_->pendingPolls;
  else
    deck_->reported = deck_->pendingMode;
  return deck_->reported;
}

HRESULT SimDvCamcorder::put_Rate(double rate) {
  std::lock_guard lock(deck_->mutex);
  // Used only by the shuttle mode, where a negative rate runs backwards and 0.25 moves one frame
  // in four periods.
  deck_->rate = rate;
  return S_OK;
}

HRESULT SimDvCamcorder::get_Rate(double* rate) {
  if (!rate) return E_POINTER;
  std::lock_guard lock(deck_->mutex);
  *rate = deck_->rate;
  return S_OK;
}

HRESULT SimDvCamcorder::ReadSignal(LONG* value) {
  *value = options_.pal ? ED_TRANSBASIC_SIGNAL_625_50_SD : ED_TRANSBASIC_SIGNAL_525_60_SD;
  return S_OK;
}

// ---- time code ---------------------------------------------------------------------------------------

// Stamped with the tape position it was read at.
HRESULT SimDvCamcorder::ReadTimecode(uint32_t* bcd, int64_t* tick) {
  // Both values are read under one lock, so the time code belongs to that position even while the
  // tape runs.
  std::lock_guard lock(deck_->mutex);
  *tick = deck_->position;
  *bcd = DvTimecodeBcd(deck_->position, options_.pal);
  return S_OK;
}

// ---- statistics --------------------------------------------------------------------------------------

HRESULT SimDvCamcorder::GetDroppedInfo(LONG, LONG*, LONG* copied) {
  // A count of 0 keeps a caller that ignores the result from reading entries.
  if (copied) *copied = 0;
  return E_NOTIMPL;
}

HRESULT SimDvCamcorder::GetAverageFrameSize(LONG* size) {
  if (!size) return E_POINTER;
  *size = static_cast<LONG>(DvFrameBytes(options_.pal));
  return S_OK;
}

}  // namespace mg::sim
