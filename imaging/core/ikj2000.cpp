#include "imaging/core/ikj2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>
#include <vector>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikj2000Header.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"

namespace imaging {

namespace {

// The YCbCr tables, from the weights held in single precision as the
// conversion has always been computed.
struct YCbCrTables {
  int32_t CrToR[256], CbToB[256], CrToG[256], CbToG[256];
  YCbCrTables() {
    const float kr = 2.0f - 2.0f * 0.299f, kb = 2.0f - 2.0f * 0.114f;
    const float kgr = 0.299f * kr / 0.587f, kgb = 0.114f * kb / 0.587f;
    for (int32_t i = 0; i < 256; ++i) {
      const float d = static_cast<float>(i - 128);
      CrToR[i] = static_cast<int32_t>(std::nearbyint(kr * d));
      CbToB[i] = static_cast<int32_t>(std::nearbyint(kb * d));
      CrToG[i] = -static_cast<int32_t>(std::nearbyint(kgr * d));
      CbToG[i] = -static_cast<int32_t>(std::nearbyint(kgb * d));
    }
  }
};
const YCbCrTables& YccTables() {
  static const YCbCrTables t;
  return t;
}

uint8_t ClampSample(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void Quiet(const char*, void*) {}

// The component's stream as OpenJPEG's, from the position on.
struct StreamState {
  rtl::TStream* stream;
  int64_t start;
  int64_t end;
  std::atomic<bool>* abort;
};

OPJ_SIZE_T ReadCb(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<StreamState*>(user);
  int64_t got = 0;
  try {
    got = s->stream->Read(buffer, static_cast<int64_t>(count));
  } catch (...) {
    got = 0;
  }
  return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_SIZE_T WriteCb(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<StreamState*>(user);
  int64_t put = 0;
  try {
    put = s->stream->Write(buffer, static_cast<int64_t>(count));
  } catch (...) {
    put = 0;
  }
  // A short write (a full disk) fails the encoder instead of leaving a
  // truncated file that looks written.
  if (put != static_cast<int64_t>(count)) {
    *s->abort = true;
    return static_cast<OPJ_SIZE_T>(-1);
  }
  return count;
}

OPJ_OFF_T SkipCb(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<StreamState*>(user);
  try {
    const int64_t p = s->stream->Position();
    int64_t to = p + count;
    if (s->end >= 0) to = std::min(to, s->end);
    to = std::max(to, s->start);
    s->stream->SetPosition(to);
    return to - p;
  } catch (...) {
    return -1;
  }
}

OPJ_BOOL SeekCb(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<StreamState*>(user);
  if (offset < 0 || (s->end >= 0 && s->start + offset > s->end)) return OPJ_FALSE;
  try {
    s->stream->SetPosition(s->start + offset);
  } catch (...) {
    return OPJ_FALSE;
  }
  return OPJ_TRUE;
}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using OpjStreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

OpjStreamPtr MakeStream(StreamState& state, bool input) {
  OpjStreamPtr s(opj_stream_create(65536, input ? OPJ_TRUE : OPJ_FALSE));
  if (!s) return s;
  opj_stream_set_user_data(s.get(), &state, nullptr);
  if (input) {
    opj_stream_set_read_function(s.get(), ReadCb);
    opj_stream_set_user_data_length(s.get(), static_cast<OPJ_UINT64>(std::max<int64_t>(0, state.end - state.start)));
  } else {
    opj_stream_set_write_function(s.get(), WriteCb);
  }
  opj_stream_set_skip_function(s.get(), SkipCb);
  opj_stream_set_seek_function(s.get(), SeekCb);
  return s;
}

void QuietCodec(opj_codec_t* codec) {
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_error_handler(codec, Quiet, nullptr);
}

// Which components carry gray, red, green and blue (or Y, Cb, Cr).
enum class Space { Gray, RGB, YCbCr, None };

// The space of `n` channels: the image's components, or before decoding
// the channels its palette will make of them (the header names only the
// components; the decoder makes the palette's channels at the end).
Space SpaceOf(const opj_image_t& image, uint32_t n) {
  switch (image.color_space) {
    case OPJ_CLRSPC_GRAY: return Space::Gray;
    case OPJ_CLRSPC_SRGB: return n >= 3 ? Space::RGB : Space::Gray;
    case OPJ_CLRSPC_SYCC: return n >= 3 ? Space::YCbCr : Space::Gray;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
      // A bare code stream names no colour space: the components say it.
      // Three whose second and third are subsampled are luma and chroma
      // (no one subsamples green and blue).
      if (n < 3) return Space::Gray;
      if (image.numcomps < 3) return Space::RGB;
      if (image.comps[0].dx == 1 && image.comps[0].dy == 1 && (image.comps[1].dx > 1 || image.comps[1].dy > 1))
        return Space::YCbCr;
      return Space::RGB;
    default: return Space::None;
  }
}

// Samples of one component as 8-bit values at pixel positions of the
// picture as decoded (reduced by the component's factor).
class ComponentReader {
public:
  ComponentReader(const opj_image_t& image, uint32_t index) : c_(image.comps[index]) {
    const uint32_t f = c_.factor;
    ox_ = CeilDivPow2(image.x0, f);
    oy_ = CeilDivPow2(image.y0, f);
    cx0_ = CeilDivPow2(c_.x0, f);
    cy0_ = CeilDivPow2(c_.y0, f);
    const uint32_t p = c_.prec;
    max_ = (int64_t{1} << p) - 1;
    offset_ = c_.sgnd ? int64_t{1} << (p - 1) : 0;
  }
  uint8_t At(int32_t x, int32_t y) const {
    // The component's own grid: its origin and step on the image's grid.
    const int64_t cx = (ox_ + x) / c_.dx - cx0_;
    const int64_t cy = (oy_ + y) / c_.dy - cy0_;
    int64_t v = 0;
    if (cx >= 0 && cy >= 0 && cx < c_.w && cy < c_.h) v = c_.data[cy * c_.w + cx];
    // Signed samples are centred on zero: offset them to the unsigned
    // range rather than read a negative value as a huge one.
    v = std::clamp<int64_t>(v + offset_, 0, max_);
    const uint32_t p = c_.prec;
    if (p >= 8) return static_cast<uint8_t>(v >> (p - 8));
    // Fewer than 8 bits are stretched to the full range, so white stays
    // white.
    return static_cast<uint8_t>(v * 255 / max_);
  }

private:
  static int64_t CeilDivPow2(int64_t a, uint32_t b) { return -((-a) >> b); }
  const opj_image_comp_t& c_;
  int64_t ox_, oy_, cx0_, cy0_, max_, offset_;
};

// What a code stream's structures may cost. The decoder builds every
// tile, component, resolution, precinct and code block the headers name,
// and walks every packet, whatever the data holds; what the picture's
// size or the file's own bytes do not pay for is refused before the
// decoder sees it:
// - a complete stream spends at least 14 bytes on each tile (SOT and
//   SOD) and one byte on each packet (an empty one's header); up to four
//   times as many as its bytes pay for are believed, for a stream cut
//   short, and a floor of 16 tiles and 4096 packets;
// - code blocks and precincts (of each band) up to one for every 256
//   samples of the picture (the usual 64 x 64 blocks and whole-resolution
//   precincts are a sixteenth of that), and 16 more for each byte;
// - the positions a position-driven progression steps through, up to one
//   for every 64 samples and 16 for each byte;
// and whatever the bytes: the coding parameters of all tiles and the
// largest tile's structures within kJ2kMostStructureBytes (a third of the
// raster cap under a lower cap, as for a thumbnail), and code blocks,
// precincts, packets and positions together within kJ2kMostUnits (a
// sixteenth under a lower cap).
constexpr int64_t kJ2kMostStructureBytes = int64_t{1} << 30;
constexpr int64_t kJ2kMostUnits = int64_t{64} << 20;

bool J2kStructuresPaidFor(const TJ2kCost& c, bool capped, int64_t budget) {
  const int64_t bytes = c.StreamBytes;
  const int64_t samples = c.ReducedSamples(0);
  if (c.Tiles > J2kTilesPaidFor(bytes)) return false;
  if (c.Packets > 4096 + 4 * bytes) return false;
  if (c.CodeBlocks > samples / 256 + 16 * bytes + 4096) return false;
  if (c.PrecinctBands > samples / 256 + 16 * bytes + 4096) return false;
  if (c.PositionSteps > samples / 64 + 16 * bytes + 65536) return false;
  if (c.ParameterBytes + c.MostTileStructureBytes > budget) return false;
  const int64_t units = c.CodeBlocks + c.PrecinctBands + c.Packets + c.PositionSteps;
  return units <= (capped ? kJ2kMostUnits / 16 : kJ2kMostUnits);
}

// Bytes held while decoding at a reduction: the structures, the decoded
// components and the largest tile's, and the buffer they fill.
int64_t J2kDecodeBytes(const TJ2kCost& c, uint32_t reduce) {
  const double tileSamples = static_cast<double>(c.MostTileSamples >> (2 * reduce));
  const double bytes = static_cast<double>(c.ParameterBytes) + static_cast<double>(c.MostTileStructureBytes) +
                       4.0 * static_cast<double>(c.DecodedSamples(reduce)) + 4.0 * tileSamples +
                       3.0 * static_cast<double>(c.ReducedWidth(reduce)) * static_cast<double>(c.ReducedHeight(reduce));
  return bytes > 1e18 ? int64_t{1} << 60 : static_cast<int64_t>(bytes);
}

// A thumbnail's reduction: the most that keeps the picture at least as
// large as the box (when there is one), and then as much more as brings
// the decoding within the budget. -1 when even the most the stream
// allows does not.
int32_t J2kThumbnailReduce(const TJ2kCost& c, int32_t boxW, int32_t boxH, int64_t budget) {
  uint32_t reduce = 0;
  if (boxW > 0 && boxH > 0)
    while (reduce < c.MostReduce && c.ReducedWidth(reduce + 1) >= boxW && c.ReducedHeight(reduce + 1) >= boxH) ++reduce;
  while (J2kDecodeBytes(c, reduce) > budget) {
    if (reduce >= c.MostReduce) return -1;
    ++reduce;
  }
  return static_cast<int32_t>(reduce);
}

}  // namespace

bool IsJp2Stream(rtl::TStream& stream) {
  static constexpr uint8_t sig[12] = {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  uint8_t head[12];
  ReadFormatHead(stream, head, 12);
  return std::memcmp(head, sig, 12) == 0;
}

bool IsJ2kStream(rtl::TStream& stream) {
  uint8_t head[4];
  ReadFormatHead(stream, head, 4);
  return head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51;
}

void J2kYCbCrToRGB(int32_t y, int32_t cb, int32_t cr, uint8_t& r, uint8_t& g, uint8_t& b) {
  const YCbCrTables& t = YccTables();
  cb = std::clamp(cb, 0, 255);
  cr = std::clamp(cr, 0, 255);
  r = ClampSample(y + t.CrToR[cr]);
  g = ClampSample(y + t.CbToG[cb] + t.CrToG[cr]);
  b = ClampSample(y + t.CbToB[cb]);
}

void ReadJ2kStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TProgressRec& progress) {
  std::atomic<bool>& abort = *progress.AbortFlag;
  const bool jp2 = IsJp2Stream(stream);
  if (!jp2 && !IsJ2kStream(stream)) {
    abort = true;
    return;
  }
  // The structures the markers name are counted before the decoder
  // builds them: reading the header alone builds every tile's.
  TJ2kCost cost;
  const int64_t cap = TIKRasterCap::Current();
  const bool capped = cap < MaxRasterSize;
  const int64_t budget = capped ? cap / 3 : kJ2kMostStructureBytes;
  if (!ReadJ2kCost(stream, jp2, cost) || !J2kStructuresPaidFor(cost, capped, budget)) {
    abort = true;
    return;
  }
  // Under a lower raster cap (a thumbnail) the picture is decoded at a
  // reduced resolution, which the decoder does without the finer ones'
  // samples.
  int32_t reduce = 0;
  if (capped && !paramsOnly) {
    reduce = J2kThumbnailReduce(cost, params.MetafileFitWidth, params.MetafileFitHeight, budget);
    if (reduce < 0) {
      abort = true;
      return;
    }
  }
  StreamState state{&stream, stream.Position(), stream.Size(), &abort};
  OpjStreamPtr s = MakeStream(state, true);
  CodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!s || !codec) {
    abort = true;
    return;
  }
  QuietCodec(codec.get());
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  dp.cp_reduce = static_cast<OPJ_UINT32>(reduce);
  opj_image_t* raw = nullptr;
  if (!opj_setup_decoder(codec.get(), &dp) || !opj_read_header(s.get(), codec.get(), &raw)) {
    if (raw) opj_image_destroy(raw);
    abort = true;
    return;
  }
  ImagePtr image(raw);
  if (image->numcomps == 0 || image->x1 <= image->x0 || image->y1 <= image->y0) {
    abort = true;
    return;
  }
  Space space = SpaceOf(*image, cost.PaletteChannels > 0 ? cost.PaletteChannels : image->numcomps);
  // The components the picture is made of, with the sizes and steps the
  // reader relies on (after decoding, with their samples).
  const auto usable = [&](bool decoded) {
    const uint32_t used = space == Space::Gray ? 1 : 3;
    for (uint32_t i = 0; i < std::min(used, image->numcomps); ++i) {
      const opj_image_comp_t& c = image->comps[i];
      if (c.prec < 1 || c.prec > 31 || c.dx == 0 || c.dy == 0 || (decoded && !c.data)) return false;
    }
    return space != Space::None;
  };
  if (!usable(false)) {
    abort = true;
    return;
  }
  const int64_t w64 = static_cast<int64_t>(image->x1) - image->x0, h64 = static_cast<int64_t>(image->y1) - image->y0;
  // The decoder holds every sample of every component, and of every
  // channel a palette makes of them, at 4 bytes: a size far beyond what the
  // data could code is not believed at full size. The header names only
  // the components; the walk counted the palette's channels too.
  if (w64 > 65535 * 4 || h64 > 65535 * 4 || w64 * h64 * 3 > MaxRasterSize ||
      (reduce == 0 && cost.DecodedSamples(0) > std::max<int64_t>(int64_t{1} << 26, cost.StreamBytes * 1024))) {
    abort = true;
    return;
  }
  // The walk read the same header as the decoder.
  const auto r = static_cast<uint32_t>(reduce);
  if (cost.X1 - cost.X0 != w64 || cost.Y1 - cost.Y0 != h64 || cost.ReducedWidth(r) <= 0 || cost.ReducedHeight(r) <= 0) {
    abort = true;
    return;
  }
  const auto w = static_cast<int32_t>(cost.ReducedWidth(r)), h = static_cast<int32_t>(cost.ReducedHeight(r));
  params.BitsPerSample = static_cast<int32_t>(image->comps[0].prec);
  params.SamplesPerPixel = space == Space::Gray ? 1 : 3;
  params.SetDpiX(DefaultDpiX.load());
  params.SetDpiY(DefaultDpiY.load());
  params.SetPalette(nullptr, 0);
  params.Width = w;
  params.Height = h;
  params.J2kReduceUsed = reduce;
  params.J2kOriginalWidth = static_cast<int32_t>(w64);
  params.J2kOriginalHeight = static_cast<int32_t>(h64);
  if (paramsOnly) return;

  if (!opj_decode(codec.get(), s.get(), image.get()) || !opj_end_decompress(codec.get(), s.get())) {
    abort = true;
    return;
  }
  // A palette's channels are made now: they, not the components, are the
  // picture.
  space = SpaceOf(*image, image->numcomps);
  if (!usable(true)) {
    abort = true;
    return;
  }
  params.BitsPerSample = static_cast<int32_t>(image->comps[0].prec);
  params.SamplesPerPixel = space == Space::Gray ? 1 : 3;
  // A missing typed component stands in as component 0.
  const uint32_t c0 = 0, c1 = image->numcomps > 1 && space == Space::RGB ? 1 : 0,
                 c2 = image->numcomps > 2 && space == Space::RGB ? 2 : 0;
  const bool mono = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;
  try {
    bitmap->Allocate(w, h, mono ? ikMono1 : ikRGB24);
  } catch (...) {
    abort = true;
    return;
  }
  // YCbCr components keep their own indices (Y, Cb, Cr in order).
  const ComponentReader r0(*image, c0);
  const ComponentReader r1(*image, space == Space::YCbCr ? 1 : c1);
  const ComponentReader r2(*image, space == Space::YCbCr ? 2 : c2);
  for (int32_t y = 0; y < h; ++y) {
    ReportProgress(progress, static_cast<int32_t>(static_cast<int64_t>(y) * 100 / h));
    if (abort) break;
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    if (mono) {
      std::memset(row, 0, static_cast<size_t>((w + 7) / 8));
      for (int32_t x = 0; x < w; ++x) SetBit(row, static_cast<uint32_t>(x), r0.At(x, y) != 0);
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = row + x * 3;
      switch (space) {
        case Space::Gray: px[0] = px[1] = px[2] = r0.At(x, y); break;
        case Space::RGB:
          px[2] = r0.At(x, y);
          px[1] = r1.At(x, y);
          px[0] = r2.At(x, y);
          break;
        default: J2kYCbCrToRGB(r0.At(x, y), r1.At(x, y), r2.At(x, y), px[2], px[1], px[0]); break;
      }
    }
  }
}

String J2kOptionsText(double rate, uint8_t progressionOrder) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "rate=" << rate;
  if (progressionOrder == 0) text << " prg=lrcp";
  if (progressionOrder == 1) text << " prg=rlcp";
  return text.str();
}

TJ2kEncoderSettings J2kEncoderSettingsFromText(const String& options) {
  TJ2kEncoderSettings settings;
  std::istringstream in(options);
  in.imbue(std::locale::classic());
  String word;
  while (in >> word) {
    if (word.rfind("rate=", 0) == 0) {
      std::istringstream number(word.substr(5));
      number.imbue(std::locale::classic());
      double rate = 0;
      // A rate that is no number, not above 0, or not below 1 asks for
      // everything: lossless.
      if (number >> rate && std::isfinite(rate) && rate > 0 && rate < 1) settings.Ratio = 1.0 / rate;
    } else if (word == "prg=rlcp") {
      settings.Progression = j2kRLCP;
    } else if (word == "prg=lrcp") {
      settings.Progression = j2kLRCP;
    }
  }
  return settings;
}

void WriteJ2kStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, int32_t container,
                    TProgressRec& progress) {
  std::atomic<bool>& abort = *progress.AbortFlag;
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  const TIKPixelFormat pf = bitmap->PixelFormat();
  if (w <= 0 || h <= 0 || (pf != ikRGB24 && pf != ikMono1)) {
    abort = true;
    return;
  }
  if (pf == ikMono1) {
    params.BitsPerSample = 1;
    params.J2kColorSpace = 0;
  }
  // The code stream holds 1 to 16 bits a sample here; anything else
  // in the parameters (left from a load) writes 8.
  const int32_t bits = params.BitsPerSample >= 1 && params.BitsPerSample <= 16 ? params.BitsPerSample : 8;
  const double largest = static_cast<double>((1 << bits) - 1);
  const bool gray = params.J2kColorSpace == 0;
  const uint32_t n = gray ? 1 : 3;

  opj_image_cmptparm_t cp[3];
  std::memset(cp, 0, sizeof cp);
  for (uint32_t i = 0; i < n; ++i) {
    cp[i].dx = cp[i].dy = 1;
    cp[i].w = static_cast<OPJ_UINT32>(w);
    cp[i].h = static_cast<OPJ_UINT32>(h);
    cp[i].prec = static_cast<OPJ_UINT32>(bits);
    cp[i].sgnd = 0;
  }
  ImagePtr image(opj_image_create(n, cp, gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) {
    abort = true;
    return;
  }
  image->x0 = image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(w);
  image->y1 = static_cast<OPJ_UINT32>(h);
  for (int32_t y = 0; y < h; ++y) {
    ReportProgress(progress, static_cast<int32_t>(static_cast<int64_t>(y) * 100 / h));
    if (abort) return;
    const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x) {
      if (pf == ikMono1) {
        const int32_t v = GetBit(row, static_cast<uint32_t>(x)) ? 1 : 0;
        for (uint32_t i = 0; i < n; ++i) image->comps[i].data[at + x] = v * ((1 << bits) - 1);
        continue;
      }
      const uint8_t* px = row + x * 3;
      if (gray) {
        const int32_t g = (px[2] * GrayWeightRed + px[1] * GrayWeightGreen + px[0] * GrayWeightBlue) / 100;
        image->comps[0].data[at + x] = static_cast<OPJ_INT32>(g / 255.0 * largest);
      } else {
        image->comps[0].data[at + x] = static_cast<OPJ_INT32>(px[2] / 255.0 * largest);
        image->comps[1].data[at + x] = static_cast<OPJ_INT32>(px[1] / 255.0 * largest);
        image->comps[2].data[at + x] = static_cast<OPJ_INT32>(px[0] / 255.0 * largest);
      }
    }
  }

  const TJ2kEncoderSettings settings =
      J2kEncoderSettingsFromText(J2kOptionsText(params.J2kRate, params.J2kProgressionOrder));
  opj_cparameters_t ep;
  opj_set_default_encoder_parameters(&ep);
  ep.tcp_numlayers = 1;
  ep.tcp_rates[0] = static_cast<float>(settings.Ratio);
  ep.cp_disto_alloc = 1;
  ep.prog_order = settings.Progression == j2kRLCP ? OPJ_RLCP : OPJ_LRCP;
  ep.tcp_mct = n == 3 ? 1 : 0;
  // Small pictures cannot hold the default six resolution levels.
  int32_t levels = 1;
  while (levels < 6 && (std::min(w, h) >> levels) >= 1) ++levels;
  ep.numresolution = levels;

  CodecPtr codec(opj_create_compress(container == 1 ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  StreamState state{&stream, stream.Position(), -1, &abort};
  OpjStreamPtr s = MakeStream(state, false);
  if (!codec || !s) {
    abort = true;
    return;
  }
  QuietCodec(codec.get());
  const bool ok = opj_setup_encoder(codec.get(), &ep, image.get()) &&
                  opj_start_compress(codec.get(), image.get(), s.get()) && opj_encode(codec.get(), s.get()) &&
                  opj_end_compress(codec.get(), s.get());
  // The stream is flushed before it goes: a short write there fails too.
  s.reset();
  if (!ok) abort = true;
}

// ---------------------------------------------------------------------------
// the formats' descriptors

namespace {

void J2kFilterRead(TIKFilterReadArgs& a) {
  ReadJ2kStream(*a.Stream, a.Bitmap, *a.Params, a.ParamsOnly, *a.Progress);
  a.ImageCount = 1;
}
void Jp2FilterWrite(TIKFilterWriteArgs& a) { WriteJ2kStream(*a.Stream, a.Bitmap, *a.Params, 0, *a.Progress); }
void J2kFilterWrite(TIKFilterWriteArgs& a) { WriteJ2kStream(*a.Stream, a.Bitmap, *a.Params, 1, *a.Progress); }
// A reduced load (a thumbnail's) keeps the picture's own size apart.
void J2kOriginalSize(const TIOParamsVals& params, int32_t& width, int32_t& height) {
  width = params.J2kOriginalWidth > 0 ? params.J2kOriginalWidth : params.Width;
  height = params.J2kOriginalHeight > 0 ? params.J2kOriginalHeight : params.Height;
}

}  // namespace

extern const TIKFormatDescriptor IKFormatJP2;
constinit const TIKFormatDescriptor IKFormatJP2{
    .Id = ioJP2,
    .Name = "JP2",
    .Description = "JPEG2000",
    .Extensions = "JP2",
    .DialogPages = ppJ2000,
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit | ikfViewDpi,
    .Probe = IsJp2Stream,
    .ProbeMinSize = 12,
    .Read = J2kFilterRead,
    .Write = Jp2FilterWrite,
    .OriginalSize = J2kOriginalSize,
};

extern const TIKFormatDescriptor IKFormatJ2K;
constinit const TIKFormatDescriptor IKFormatJ2K{
    .Id = ioJ2K,
    .Name = "J2K",
    .Description = "JPEG2000 Code Stream",
    .Extensions = "J2K;JPC;J2C",
    .DialogPages = ppJ2000,
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit | ikfViewDpi,
    .Probe = IsJ2kStream,
    .ProbeMinSize = 4,
    .Read = J2kFilterRead,
    .Write = J2kFilterWrite,
    .OriginalSize = J2kOriginalSize,
};

}  // namespace imaging
