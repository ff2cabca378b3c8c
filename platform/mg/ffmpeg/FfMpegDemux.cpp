/*
 * Splits an MPEG program stream arriving on one input pin into its elementary streams and sends
 * them out through pins that a caller creates and then maps to stream ids. Input bytes collect in
 * a buffer until a whole unit is there; ParseLocked walks the units, strips the packet headers and
 * passes payloads of mapped ids to Payload, which cuts them into access units with a libavcodec
 * parser or hands them on whole. One mutex guards the buffer, the stream table and the clock
 * offset, and stays held during delivery downstream.
 */
#include "platform/mg/ffmpeg/FfMpegDemux.h"

#include <algorithm>
#include <cstring>

#include "platform/mg/Guids.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mg::ff {

namespace {

class DemuxPin : public Pin, public IMPEG2StreamIdMap {
public:
  DemuxPin(FfMpeg2Demux* owner, const std::string& name, const AM_MEDIA_TYPE& mt)
      : Pin(owner, name, PINDIR_OUTPUT), demux_(owner), type_(mt) {}
  const AM_MEDIA_TYPE& Type() const { return type_; }
  void SetType(const AM_MEDIA_TYPE& mt) { type_ = mt; }
  // Only whole program elementary streams can be mapped; other content kinds are turned away
  // before the table is touched.
  HRESULT MapStreamId(ULONG id, DWORD content, ULONG, int) override {
    if (content != MPEG2_PROGRAM_ELEMENTARY_STREAM) return E_NOTIMPL;
    return demux_->Map(this, id, true);
  }
  HRESULT UnmapStreamId(ULONG count, const ULONG* ids) override {
    if (!ids) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) demux_->Map(this, ids[i], false);
    return S_OK;
  }

private:
  // Not owned: mapping calls are forwarded through it, so the filter must still exist when one
  // comes.
  FfMpeg2Demux* demux_;
  AM_MEDIA_TYPE type_;
};

// The parser that cuts a stream of this type into access units; none
// hands the PES payloads on as they come.
AVCodecID ParserCodec(const AM_MEDIA_TYPE& mt) {
  if (mt.subtype == MEDIASUBTYPE_MPEG2_VIDEO) return AV_CODEC_ID_MPEG2VIDEO;
  if (mt.subtype == MEDIASUBTYPE_MPEG1AudioPayload) return AV_CODEC_ID_MP2;
  return AV_CODEC_ID_NONE;
}

// Joins the 33-bit stamp from five bytes as 3, 8, 7, 8 and 7 bits, the shifts and the mask
// dropping the marker bits between them. The bytes 21 00 05 BF 21 (hex) give 65536 + 24448 + 16 =
// 90000, one second.
int64_t ReadPts(const uint8_t* p) {
  return (static_cast<int64_t>((p[0] >> 1) & 7) << 30) | (static_cast<int64_t>(p[1]) << 22) |
         (static_cast<int64_t>(p[2] >> 1) << 15) | (static_cast<int64_t>(p[3]) << 7) | (p[4] >> 1);
}

REFERENCE_TIME PtsTime(int64_t pts) { return pts * 1000 / 9; }  // 90 kHz to 100 ns

// The bytes of the pack, header or packet that starts at p (a start code
// prefix and its id), or 0 when more bytes are needed to tell.
size_t UnitLength(const uint8_t* p, size_t avail) {
  if (avail < 6) return 0;
  const uint8_t id = p[3];
  if (id == 0xBA) {
    if ((p[4] & 0xC0) == 0x40) return avail < 14 ? 0 : 14 + (p[13] & 7);  // MPEG-2 pack
    return 12;                                                            // MPEG-1 pack
  }
  if (id == 0xB9) return 4;
  // The two bytes after the id count what follows them, hence the 6 added: 07 EC (hex) is 2028, a
  // unit of 2034 bytes. The largest is 65541 bytes, which bounds how long the caller waits for
  // one.
  if (id >= 0xBB) return 6 + ((static_cast<size_t>(p[4]) << 8) | p[5]);
  return 1;  // not a unit of a program stream: resynchronise past it
}

}  // namespace

// The state of one mapped id. It lives across packets because the parser keeps the start of an
// access unit whose end comes in a later one. Without a parser for the type, `parser` and `ctx`
// stay null.
struct FfMpeg2Demux::Stream {
  // Weak, so that a mapping does not keep a pin alive; Payload drops the data once the pin is
  // gone.
  std::weak_ptr<Pin> pin;
  AVCodecParserContext* parser = nullptr;
  // Never opened for decoding: it carries the frame and sample rates from which Payload works out
  // missing stamps.
  AVCodecContext* ctx = nullptr;
  int64_t lastPts = AV_NOPTS_VALUE;
  std::vector<uint8_t> padded;

  Stream(const std::shared_ptr<Pin>& p, const AM_MEDIA_TYPE& mt) : pin(p) {
    const AVCodecID id = ParserCodec(mt);
    if (id == AV_CODEC_ID_NONE) return;
    parser = av_parser_init(id);
    ctx = avcodec_alloc_context3(avcodec_find_decoder(id));
  }
  ~Stream() {
    av_parser_close(parser);
    avcodec_free_context(&ctx);
  }
  void Reset() {
    if (!parser) return;
    // A fresh parser forgets the half unit it held, which would otherwise be joined to the first
    // bytes of the next run.
    av_parser_close(parser);
    parser = av_parser_init(ctx->codec_id);
    lastPts = AV_NOPTS_VALUE;
  }
};

FfMpeg2Demux::FfMpeg2Demux() : BaseFilter(CLSID_MPEG2Demultiplexer) {
  AddPin(std::make_shared<Pin>(this, "MPEG-2 Stream", PINDIR_INPUT));
}

FfMpeg2Demux::~FfMpeg2Demux() = default;

HRESULT FfMpeg2Demux::CreateOutputPin(const AM_MEDIA_TYPE* mt, const std::string& name, std::shared_ptr<Pin>* out) {
  if (!mt || !out) return E_POINTER;
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  // Names are unique over all pins, the input included, as the other methods find a pin by name
  // alone.
  for (const auto& p : Pins())
    if (p->Name() == name) return E_INVALIDARG;
  auto pin = std::make_shared<DemuxPin>(this, name, *mt);
  AddPin(pin);
  *out = pin;
  return S_OK;
}

HRESULT FfMpeg2Demux::SetOutputPinMediaType(const std::string& name, const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  for (const auto& p : Pins())
    if (auto d = std::dynamic_pointer_cast<DemuxPin>(p); d && d->Name() == name) {
      // A connected pin keeps the type its peer agreed to.
      if (d->IsConnected()) return VFW_E_ALREADY_CONNECTED;
      d->SetType(*mt);
      return S_OK;
    }
  return E_INVALIDARG;
}

HRESULT FfMpeg2Demux::DeleteOutputPin(const std::string& name) {
  for (const auto& p : Pins())
    if (auto d = std::dynamic_pointer_cast<DemuxPin>(p); d && d->Name() == name) {
      if (d->IsConnected()) return VFW_E_ALREADY_CONNECTED;
      std::lock_guard lock(mutex_);
      // A pin may be mapped to several ids, so every entry that leads to it goes.
      std::erase_if(streams_, [&](const auto& s) { return s.second->pin.lock() == p; });
      RemovePin(*p);
      return S_OK;
    }
  return E_INVALIDARG;
}

HRESULT FfMpeg2Demux::Map(Pin* pin, unsigned streamId, bool on) {
  std::shared_ptr<Pin> shared;
  for (const auto& p : Pins())
    if (p.get() == pin) shared = p;
  auto d = std::dynamic_pointer_cast<DemuxPin>(shared);
  if (!d || streamId > 0xFF) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  // Mapping an id again replaces its entry, parser and pending data included. The parser is chosen
  // from the pin's type at this moment, so a type set later does not change it.
  if (on)
    streams_[streamId] = std::make_unique<Stream>(shared, d->Type());
  else
    streams_.erase(streamId);
  return S_OK;
}

HRESULT FfMpeg2Demux::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  if (pin.Direction() == PINDIR_INPUT)
    return mt.majortype == MEDIATYPE_Stream && mt.subtype == MEDIASUBTYPE_MPEG2_PROGRAM ? S_OK : S_FALSE;
  const auto* d = dynamic_cast<const DemuxPin*>(&pin);
  // Only the major type and subtype are compared; a differing format block still passes.
  return d && d->Type().majortype == mt.majortype && d->Type().subtype == mt.subtype ? S_OK : S_FALSE;
}

std::vector<AM_MEDIA_TYPE> FfMpeg2Demux::GetMediaTypes(const Pin& pin) const {
  if (const auto* d = dynamic_cast<const DemuxPin*>(&pin)) return {d->Type()};
  return {};
}

ALLOCATOR_PROPERTIES FfMpeg2Demux::DecideBufferSize(const Pin& pin) const {
  ALLOCATOR_PROPERTIES p;
  const auto* d = dynamic_cast<const DemuxPin*>(&pin);
  const bool video = d && d->Type().majortype == MEDIATYPE_Video;
  p.cBuffers = 8;
  // A unit larger than its sample is dropped in Payload, so video gets room for whole coded
  // pictures. For a stream passed on unparsed 64 KiB is enough: a packet's payload is at most
  // 65541 - 7 = 65534 bytes.
  p.cbBuffer = video ? 1024 * 1024 : 64 * 1024;
  return p;
}

HRESULT FfMpeg2Demux::Stop() {
  // Runs before the lock is taken: the other way round, the base could not begin to stop until a
  // sample being delivered was through.
  const HRESULT hr = BaseFilter::Stop();
  std::lock_guard lock(mutex_);
  buffer_.clear();
  // The next run puts its first stamp on its own input time. The mappings themselves stay.
  haveOffset_ = false;
  for (auto& s : streams_) s.second->Reset();
  return hr;
}

HRESULT FfMpeg2Demux::OnReceive(Pin& pin, MediaSample& sample) {
  if (&pin != Input().get()) return E_UNEXPECTED;
  std::lock_guard lock(mutex_);
  const LONG n = sample.GetActualDataLength();
  if (n > 0) buffer_.insert(buffer_.end(), sample.GetPointer(), sample.GetPointer() + n);
  return ParseLocked(sample.HasTime() ? sample.StartTime() : 0);
}

HRESULT FfMpeg2Demux::ParseLocked(REFERENCE_TIME inputTime) {
  size_t at = 0;
  HRESULT result = S_OK;
  // Up to three bytes may stay behind, so a start code split between two samples is still found.
  while (at + 4 <= buffer_.size()) {
    const uint8_t* p = buffer_.data() + at;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
      ++at;
      continue;
    }
    const size_t avail = buffer_.size() - at;
    const size_t length = UnitLength(p, avail);
    // An incomplete unit waits in the buffer for the next sample.
    if (length == 0 || length > avail) break;
    const uint8_t id = p[3];
    // Padding (BE) and private stream 2 (BF) carry no PES header to strip. Nine bytes are the
    // least that lets p[6] to p[8] be read.
    if (id >= 0xBC && id != 0xBE && id != 0xBF && streams_.count(id) && length >= 9) {
      size_t header = 6;
      int64_t pts = AV_NOPTS_VALUE;
      if ((p[6] & 0xC0) == 0x80) {  // the MPEG-2 PES header
        header = 9 + p[8];
        if ((p[7] & 0x80) && length >= 14) pts = ReadPts(p + 9);
      } else {  // the MPEG-1 one: stuffing, buffer size, then the times
        while (header < length && p[header] == 0xFF) ++header;
        if (header + 2 <= length && (p[header] & 0xC0) == 0x40) header += 2;
        if (header + 5 <= length && (p[header] & 0xE0) == 0x20) {
          pts = ReadPts(p + header);
          header += (p[header] & 0x10) ? 10 : 5;
        } else {
          ++header;  // the 0x0F that says there are no times
        }
      }
      // The header length comes from the stream and may reach past the packet; without this test
      // the subtraction would wrap round.
      if (header < length) {
        const HRESULT hr = Payload(id, p + header, length - header, pts, inputTime);
        // Only this failure is reported upstream, and the remaining units are still parsed, so one
        // pin's trouble does not starve the others.
        if (hr == VFW_E_WRONG_STATE) result = hr;
      }
    }
    at += length;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
  return result;
}

HRESULT FfMpeg2Demux::Payload(unsigned streamId, const uint8_t* data, size_t size, int64_t pts,
                              REFERENCE_TIME inputTime) {
  // ParseLocked has checked that the id is mapped; for an unknown one the lookup would insert a
  // null entry.
  Stream& s = *streams_[streamId];
  const auto pin = s.pin.lock();
  if (!pin || !pin->IsConnected()) return S_OK;
  if (pts != AV_NOPTS_VALUE && !haveOffset_) {
    // The stream's clock is put on the input's: the first stamp found is
    // the time its bytes arrived.
    offset_ = inputTime - PtsTime(pts);
    // One offset serves all streams, which keeps sound and picture in step. With a first stamp of
    // 90000 arriving at time 0 it is -10,000,000, and a stamp of 93600 comes out at 400,000, or 40
    // ms.
    haveOffset_ = true;
  }
  auto deliver = [&](const uint8_t* unit, size_t bytes, int64_t unitPts, bool key) -> HRESULT {
    std::shared_ptr<MediaSample> sample;
    // A unit with no sample to hold it is skipped as if delivered, and the stream goes on.
    if (FAILED(pin->Allocator().GetBuffer(sample)) || static_cast<size_t>(sample->GetSize()) < bytes) return S_OK;
    std::memcpy(sample->GetPointer(), unit, bytes);
    sample->SetActualDataLength(static_cast<LONG>(bytes));
    if (unitPts != AV_NOPTS_VALUE && haveOffset_) {
      REFERENCE_TIME start = PtsTime(unitPts) + offset_, stop = start + 1;
      sample->SetTime(&start, &stop);
    }
    sample->SetSyncPoint(key);
    return pin->Deliver(*sample);
  };
  if (!s.parser) return deliver(data, size, pts, true);
  // The parser reads a little past what it is given: the payload goes in
  // from a copy with the zeroed room it may read.
  s.padded.assign(data, data + size);
  s.padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  data = s.padded.data();
  while (size > 0) {
    uint8_t* unit = nullptr;
    int unitSize = 0;
    const int used = av_parser_parse2(s.parser, s.ctx, &unit, &unitSize, data, static_cast<int>(size), pts, pts, 0);
    if (used < 0) return S_OK;
    data += used;
    size -= static_cast<size_t>(used);
    // The stamp is given to the parser once; repeated, it would also mark later units of the
    // packet.
    pts = AV_NOPTS_VALUE;
    if (unitSize > 0) {
      // A packet may hold several units and stamp only the first; the
      // others follow it by a unit's length.
      int64_t unitPts = s.parser->pts;
      // At 25 frames a second a picture adds 3600 ticks; 1152 sound samples at 48000 Hz add 2160.
      // With neither rate known the unit goes out untimed, and so do those after it until the next
      // stamp.
      if (unitPts == AV_NOPTS_VALUE && s.lastPts != AV_NOPTS_VALUE) {
        if (s.ctx->codec_type == AVMEDIA_TYPE_VIDEO && s.ctx->framerate.num > 0)
          unitPts = s.lastPts + 90000LL * s.ctx->framerate.den / s.ctx->framerate.num;
        else if (s.ctx->sample_rate > 0 && s.parser->duration > 0)
          unitPts = s.lastPts + 90000LL * s.parser->duration / s.ctx->sample_rate;
      }
      s.lastPts = unitPts;
      const HRESULT hr = deliver(unit, static_cast<size_t>(unitSize), unitPts, s.parser->key_frame == 1);
      if (hr == VFW_E_WRONG_STATE) return hr;
    }
  }
  return S_OK;
}

HRESULT FfMpeg2Demux::OnEndOfStream(Pin&) {
  // Reaches each connected output, whether or not an id is mapped to it.
  for (const auto& p : Pins())
    if (p->Direction() == PINDIR_OUTPUT && p->IsConnected()) p->DeliverEndOfStream();
  return S_OK;
}

std::vector<std::shared_ptr<Moniker>> DemuxProvider::Enumerate(const GUID& category) {
  if (category != CLSID_LegacyAmFilterCategory) return {};
  // The moniker carries a factory that makes a new, separate filter on each call.
  auto m = std::make_shared<Moniker>(
      "@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\" + CLSID_MPEG2Demultiplexer.ToString(),
      [] { return std::shared_ptr<BaseFilter>(std::make_shared<FfMpeg2Demux>()); });
  m->Properties().Write("FriendlyName", std::string("MPEG-2 Demultiplexer"));
  m->Properties().Write("CLSID", CLSID_MPEG2Demultiplexer.ToString());
  return {m};
}

}  // namespace mg::ff
