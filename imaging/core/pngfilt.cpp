// The PNG reader, the probe and the format's descriptor. libpng's errors
// jump back to the codec's guard around the header and around the rows,
// which keep nothing there that a jump could leak (the rows, the buffers
// and the text live in the caller's frame).
#include "imaging/core/pngfilt.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitprocPixels.h"
#include "platform/win/PngCodec.h"

namespace imaging {

namespace {

// The most libpng may buffer for one chunk other than the image data; a
// length field beyond it ends the read instead of an allocation of its
// size.
constexpr png_alloc_size_t MaxChunkBytes = png_alloc_size_t{16} << 20;
// A short read of at most this many bytes is topped up (see below).
constexpr png_size_t MaxToppedUp = 65536;

// libpng asks for whole pieces of chunks. The first read of image data
// that comes up short is topped up with zeros, so that the rows whose data
// did arrive are still decoded (the zeros then fail as compressed data or
// at the chunk's CRC); any read after it, or a short read of a large
// piece, is an error.
struct PngStreamSource {
  rtl::TStream* stream = nullptr;
  bool cut = false;
  // Where libpng is in the chunk sequence: it reads the signature, then
  // each chunk's 8-byte header, then its data and CRC in one or more
  // reads, strictly in order.
  bool signatureRead = false;
  int64_t chunkLeft = 0;

  bool operator()(uint8_t* data, size_t length) {
    if (cut) return false;
    int64_t got = 0, left = 0;
    try {
      left = stream->Size() - stream->Position();
      got = std::max<int64_t>(0, stream->Read(data, static_cast<int64_t>(length)));
    } catch (...) {
      got = 0;
    }
    if (!signatureRead) {
      signatureRead = true;
    } else if (chunkLeft <= 0 && length == 8 && got == 8) {
      // A chunk header. libpng buffers every chunk but the image data whole
      // (and only warns about a length beyond its limit): one that claims
      // more than the stream still holds, or more than any metadata needs,
      // ends the read here.
      const int64_t chunk = static_cast<int64_t>(png_get_uint_32(data));
      const bool imageData = std::memcmp(data + 4, "IDAT", 4) == 0;
      if (!imageData && (chunk + 4 > left - 8 || chunk > static_cast<int64_t>(MaxChunkBytes))) return false;
      chunkLeft = chunk + 4;
    } else {
      chunkLeft -= static_cast<int64_t>(length);
    }
    if (got < static_cast<int64_t>(length)) {
      cut = true;
      if (length > MaxToppedUp) return false;
      std::memset(data + got, 0, length - static_cast<size_t>(got));
    }
    return true;
  }
};

// What the header says and what the reader makes of it, kept outside the
// function that can be jumped back into.
struct ReadPlan {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  int passes = 1;
  int channels = 0;
  bool fourChannels = false;
  bool invertMono = false;
  TIKPixelFormat format = ikRGB24;
  std::vector<TRGB> palette;
  std::vector<uint8_t> row;    // a 4-channel row before it is split
  std::vector<uint8_t> image;  // every 4-channel row, for interlaced files
  int32_t rowsDone = 0;
  bool plausible = true;
};

// The header, the transformations and the chunks before the image data.
// Runs inside the codec's guard.
void ReadPngHeader(png_structp png, png_infop info, TIOParamsVals& params, ReadPlan& plan, int64_t bytesLeft) {
  png_read_info(png, info);
  png_get_IHDR(png, info, &plan.width, &plan.height, &plan.bitDepth, &plan.colorType, &plan.interlace, nullptr,
               nullptr);
  const int bits = plan.bitDepth;
  const bool palette = plan.colorType == PNG_COLOR_TYPE_PALETTE;
  const bool gray = (plan.colorType & PNG_COLOR_MASK_COLOR) == 0;

  png_colorp plte = nullptr;
  int plteCount = 0;
  if (palette && png_get_PLTE(png, info, &plte, &plteCount) && plte) {
    plan.palette.resize(static_cast<size_t>(plteCount));
    for (int i = 0; i < plteCount; ++i)
      plan.palette[static_cast<size_t>(i)] = CreateRGB(plte[i].red, plte[i].green, plte[i].blue);
  }
  const bool native =
      params.NativePixelFormat && bits == 8 && (palette || gray) && plan.colorType != PNG_COLOR_TYPE_GRAY_ALPHA;
  // A two-colour palette of black and white stays one bit per pixel
  // (inverted when white comes first); any other 1-bit palette is applied,
  // so that two-colour files keep their colours.
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  const bool monoPalette = palette && bits == 1 && plan.palette.size() == 2 &&
                           !png_get_valid(png, info, PNG_INFO_tRNS) &&
                           ((plan.palette[0] == black && plan.palette[1] == white) ||
                            (plan.palette[0] == white && plan.palette[1] == black));
  const bool mono = bits == 1 && (gray || monoPalette);
  plan.invertMono = monoPalette && plan.palette[0] == white;
  if (!native && !mono) {
    if (palette) png_set_palette_to_rgb(png);
    if (gray && bits < 8) png_set_expand_gray_1_2_4_to_8(png);
    if ((palette || (gray && bits < 8)) && png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bits == 16) png_set_strip_16(png);
    if (bits < 8) png_set_packing(png);
    if (gray) png_set_gray_to_rgb(png);
    png_set_bgr(png);
  }
  plan.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  plan.channels = png_get_channels(png, info);
  plan.fourChannels = !mono && !native && plan.channels == 4;
  plan.format = mono ? ikMono1 : native ? (palette ? ikPalette8 : ikGray8) : ikRGB24;

  params.Width = static_cast<int32_t>(std::min<png_uint_32>(plan.width, INT32_MAX));
  params.Height = static_cast<int32_t>(std::min<png_uint_32>(plan.height, INT32_MAX));
  params.BitsPerSample = bits;
  switch (plan.colorType) {
    case PNG_COLOR_TYPE_RGB: params.SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: params.SamplesPerPixel = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: params.SamplesPerPixel = 4; break;
    default: params.SamplesPerPixel = 1; break;
  }
  png_uint_32 ppmX = 0, ppmY = 0;
  int unit = 0;
  int32_t dpiX = 0, dpiY = 0;
  if (png_get_pHYs(png, info, &ppmX, &ppmY, &unit) && unit == PNG_RESOLUTION_METER) {
    dpiX = PpmToDpi(ppmX);
    dpiY = PpmToDpi(ppmY);
  }
  params.SetDpiX(dpiX > 0 ? dpiX : DefaultDpiX.load());
  params.SetDpiY(dpiY > 0 ? dpiY : DefaultDpiY.load());
  if (palette) params.SetPalette(plan.palette.data(), static_cast<int32_t>(plan.palette.size()));
  params.PngInterlaced = plan.interlace != PNG_INTERLACE_NONE;
  png_textp text = nullptr;
  const int texts = png_get_text(png, info, &text, nullptr);
  params.PngTextKeys.Clear();
  params.PngTextValues.Clear();
  for (int i = 0; i < texts; ++i) {
    params.PngTextKeys.Add(text[i].key ? String(text[i].key) : String());
    params.PngTextValues.Add(text[i].text ? String(text[i].text, text[i].text_length) : String());
  }
  // Deflate packs at most about a thousand bytes into one: a header that
  // claims far more than the file could hold is not allocated for.
  const int64_t rowBytes = static_cast<int64_t>(png_get_rowbytes(png, info));
  const int64_t raster = rowBytes * plan.height;
  plan.plausible = raster <= std::max<int64_t>(int64_t{1} << 26, bytesLeft * 1100) && raster <= MaxRasterSize &&
                   plan.width <= INT32_MAX && plan.height <= INT32_MAX;
}

struct RowTarget {
  TIKBitmap* bitmap;
  TProgressRec* progress;
  std::atomic<bool>* abort;
};

// Hands rows to the bitmap: 4-channel rows split into colour and alpha.
void StoreRow(ReadPlan& plan, RowTarget& t, int32_t y, const uint8_t* rgba) {
  auto* dst = static_cast<uint8_t*>(t.bitmap->ScanLine(y));
  for (png_uint_32 x = 0; x < plan.width; ++x) std::memcpy(dst + 3 * x, rgba + 4 * x, 3);
  TIKBitmap* alpha = t.bitmap->GetAlphaChannel();
  auto* a = static_cast<uint8_t*>(alpha->ScanLine(y));
  for (png_uint_32 x = 0; x < plan.width; ++x) a[x] = rgba[4 * x + 3];
}

// The image rows. Runs inside the codec's guard; when libpng gives up, the
// rows read so far stay.
void ReadRows(png_structp png, png_infop info, ReadPlan& plan, RowTarget& t) {
  const double step = 100.0 / (static_cast<double>(plan.height) * plan.passes);
  const size_t rowBytes = png_get_rowbytes(png, info);
  int32_t done = 0;
  for (int pass = 0; pass < plan.passes && !*t.abort; ++pass) {
    for (png_uint_32 y = 0; y < plan.height; ++y) {
      const auto row = static_cast<int32_t>(y);
      if (plan.fourChannels) {
        uint8_t* buf = plan.passes > 1 ? &plan.image[rowBytes * y] : plan.row.data();
        png_read_row(png, buf, nullptr);
        StoreRow(plan, t, row, buf);
      } else {
        png_read_row(png, static_cast<png_bytep>(t.bitmap->ScanLine(row)), nullptr);
      }
      plan.rowsDone = ++done;
      TProgressRec& pr = *t.progress;
      if (pr.Callback) pr.Callback(pr.CallbackData, pr.Sender, static_cast<int32_t>(done * step));
      if (*t.abort) break;
    }
  }
  if (!*t.abort) png_read_end(png, nullptr);
}

}  // namespace

void ReadPngStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  win::PngCodec codec(win::PngCodec::Direction::Read);
  if (!codec.Ready()) {
    abort = true;
    return;
  }
  PngStreamSource source{&stream};
  codec.ReadFrom(std::ref(source));
  png_structp png = codec.Png();
  png_infop info = codec.Info();
  // Common files carry profiles and chunks that 1.6 checks more strictly
  // than the files' writers did; those are no reason to refuse a picture.
  png_set_benign_errors(png, 1);
  png_set_chunk_malloc_max(png, MaxChunkBytes);
  png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  ReadPlan plan;
  int64_t left = 0;
  try {
    left = stream.Size() - stream.Position();
  } catch (...) {
    left = 0;
  }
  if (!codec.Run([&] { ReadPngHeader(png, info, params, plan, left); })) {
    abort = true;
  } else if (!paramsOnly) {
    if (!plan.plausible) {
      abort = true;
    } else {
      try {
        bitmap->Allocate(static_cast<int32_t>(plan.width), static_cast<int32_t>(plan.height), plan.format);
        if (plan.format == ikPalette8) {
          for (int32_t i = 0; i < bitmap->PaletteLength(); ++i)
            bitmap->SetPaletteColor(
                i, i < static_cast<int32_t>(plan.palette.size()) ? plan.palette[static_cast<size_t>(i)] : TRGB{});
        }
        if (plan.fourChannels) {
          const size_t rowBytes = png_get_rowbytes(png, info);
          if (plan.passes > 1)
            plan.image.assign(rowBytes * plan.height, 0);
          else
            plan.row.assign(rowBytes, 0);
          TIKBitmap* alpha = bitmap->GetAlphaChannel();
          alpha->SetFull(false);
        }
      } catch (const std::exception&) {
        abort = true;
      }
      if (!abort) {
        RowTarget target{bitmap, &progress, &abort};
        if (!codec.Run([&] { ReadRows(png, info, plan, target); })) abort = true;
        if (plan.invertMono) InvertBits(bitmap);
      }
    }
  }
  if (source.cut) abort = true;
}

bool IsPngStream(rtl::TStream& stream) {
  uint8_t h[8] = {};
  ReadFormatHead(stream, h, sizeof h);
  return h[0] == 0x89 && h[1] == 'P' && h[2] == 'N' && h[3] == 'G';
}

// ---------------------------------------------------------------------------
// the format's descriptor

namespace {

void PngFilterRead(TIKFilterReadArgs& a) {
  ReadPngStream(*a.Stream, a.Bitmap, *a.Params, a.ParamsOnly, *a.Progress);
  a.ImageCount = 1;
}

void PngFilterWrite(TIKFilterWriteArgs& a) { WritePngStream(*a.Stream, a.Bitmap, *a.Params, a.Mask, *a.Progress); }

bool PngProbe(rtl::TStream& stream) { return IsPngStream(stream); }

}  // namespace

extern const TIKFormatDescriptor IKFormatPNG;
constinit const TIKFormatDescriptor IKFormatPNG{
    .Id = ioPNG,
    .Name = "PNG",
    .Description = "Portable Network Graphics",
    .Extensions = "PNG",
    .DialogPages = ppPNG,
    .Flags = ikfLoads | ikfWrites | ikfWriterTakesMask | ikfViewDpi,
    .Probe = PngProbe,
    // The signature alone is 8 bytes: a stream of no more holds no picture.
    .ProbeMinSize = 9,
    .Read = PngFilterRead,
    .Write = PngFilterWrite,
};

}  // namespace imaging
