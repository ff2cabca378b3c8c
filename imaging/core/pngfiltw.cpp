// The PNG writer. As in the reader, libpng's errors jump back to the
// codec's guard; the exception the caller sees is raised only after the
// guard has returned and the structures are released.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/core/ikquantizer.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/imgkitprocPixels.h"
#include "imaging/core/imgkitprocReduce.h"
#include "imaging/core/pngfilt.h"
#include "platform/forms/Graphics.h"
#include "platform/win/PngCodec.h"

namespace imaging {

namespace {

enum class Output { Mono, Palette, PaletteAlpha, Gray, RGB, RGBA };

// Everything the rows need, prepared before libpng sees any of it.
struct WritePlan {
  TIKBitmap* src = nullptr;
  TIKMask* mask = nullptr;
  Output output = Output::RGB;
  int bitDepth = 8;
  int colorType = PNG_COLOR_TYPE_RGB;
  std::vector<png_color> palette;
  bool transparentEntry0 = false;
  png_color_16 background{};
  bool hasBackground = false;
  const TIKQuantizer* quantizer = nullptr;
  std::vector<uint8_t> row;
  std::vector<png_text> texts;
  uint32_t ppmX = 0, ppmY = 0;
  int filter = PNG_FILTER_NONE;
  int level = 5;
  bool interlaced = false;
};

uint8_t MaskValue(TIKMask* mask, int32_t x, int32_t y) {
  if (!mask || x >= mask->Width() || y >= mask->Height()) return 255;
  if (mask->BitCount() == 8) return mask->ScanLine(y)[x];
  return mask->GetPixel(x, y) ? 255 : 0;
}

// One output row from buffer row y.
const uint8_t* MakeRow(WritePlan& p, int32_t y) {
  TIKBitmap* src = p.src;
  const int32_t w = src->Width();
  const auto* in = static_cast<const uint8_t*>(src->ScanLine(y));
  uint8_t* out = p.row.data();
  auto colorAt = [&](int32_t x) {
    TRGB c;
    std::memcpy(&c, in + 3 * x, 3);
    return c;
  };
  auto index = [&](const TRGB& c) { return static_cast<uint8_t>(std::clamp(p.quantizer->ColorIndex(c), 0, 255)); };
  switch (p.output) {
    case Output::Mono: return in;
    case Output::RGB: return in;
    case Output::RGBA:
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(out + 4 * x, in + 3 * x, 3);
        out[4 * x + 3] = MaskValue(p.mask, x, y);
      }
      return out;
    case Output::PaletteAlpha:
      for (int32_t x = 0; x < w; ++x)
        out[x] = MaskValue(p.mask, x, y) == 255 ? static_cast<uint8_t>(index(colorAt(x)) + 1) : 0;
      return out;
    case Output::Palette:
    case Output::Gray:
      switch (src->PixelFormat()) {
        case ikRGB24:
          if (p.output == Output::Gray && p.bitDepth < 8) {
            const int32_t top = (1 << p.bitDepth) - 1;
            for (int32_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>((in[3 * x] * top + 127) / 255);
          } else {
            for (int32_t x = 0; x < w; ++x) out[x] = index(colorAt(x));
          }
          break;
        case ikPalette8:
          if (p.output == Output::Gray) {
            for (int32_t x = 0; x < w; ++x) out[x] = src->GetPaletteColor(in[x]).r;
          } else {
            // Indices beyond the written palette take its last entry.
            const auto last = static_cast<uint8_t>(std::max<size_t>(p.palette.size(), 1) - 1);
            for (int32_t x = 0; x < w; ++x) out[x] = std::min(in[x], last);
          }
          break;
        default: std::memcpy(out, in, static_cast<size_t>(w)); break;
      }
      return out;
  }
  return in;
}

// Runs libpng over the plan, inside the codec's guard.
void Encode(png_structp png, png_infop info, WritePlan& p, TProgressRec& progress, std::atomic<bool>& abort) {
  const auto w = static_cast<png_uint_32>(p.src->Width()), h = static_cast<png_uint_32>(p.src->Height());
  png_set_IHDR(png, info, w, h, p.bitDepth, p.colorType, p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, p.ppmX, p.ppmY, PNG_RESOLUTION_METER);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, p.filter);
  if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
  if (p.transparentEntry0) {
    png_byte zero = 0;
    png_set_tRNS(png, info, &zero, 1, nullptr);
  }
  if (p.hasBackground) png_set_bKGD(png, info, &p.background);
  png_set_compression_level(png, p.level);
  if (!p.texts.empty()) png_set_text(png, info, p.texts.data(), static_cast<int>(p.texts.size()));
  png_write_info(png, info);
  if (p.colorType & PNG_COLOR_MASK_COLOR && p.colorType != PNG_COLOR_TYPE_PALETTE) png_set_bgr(png);
  if (p.bitDepth < 8 && p.output != Output::Mono) png_set_packing(png);
  const int passes = png_set_interlace_handling(png);
  const double step = 100.0 / (static_cast<double>(h) * passes);
  int32_t done = 0;
  for (int pass = 0; pass < passes && !abort; ++pass) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_write_row(png, MakeRow(p, static_cast<int32_t>(y)));
      ++done;
      if (progress.Callback)
        progress.Callback(progress.CallbackData, progress.Sender, static_cast<int32_t>(done * step));
      if (abort) break;
    }
  }
  if (!abort) png_write_end(png, info);
}

int BitDepthFor(int32_t bitsPerSample) {
  switch (bitsPerSample) {
    case 1:
    case 2:
    case 4: return bitsPerSample;
    default: return 8;
  }
}

}  // namespace

void WritePngStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TIKMask* alphaMask,
                    TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  const bool alpha = [&] {
    if (!alphaMask) return false;
    alphaMask->RecheckFull();
    return !alphaMask->Full();
  }();
  const bool oneSample = params.SamplesPerPixel == 1;
  const int depth = BitDepthFor(params.BitsPerSample);

  // The working buffer. Rows go to libpng as bytes of the output's layout:
  // a buffer in any other layout is written from a 24-bit copy, never read
  // as something it is not.
  std::unique_ptr<TIKBitmap> copy;
  TIKBitmap* src = bitmap;
  const TIKPixelFormat pf = bitmap->PixelFormat();
  if (params.BitsPerSample == 1) {
    if (pf != ikMono1) copy = ConvertedCopy(bitmap, ikMono1);
  } else {
    // Below 8 bits a palette buffer keeps its indices only when its whole
    // palette fits the depth, and gray is scaled to the depth's levels:
    // both are worked out from colours.
    const bool keep = pf == ikRGB24 || (oneSample && !alpha && (pf == ikPalette8 || pf == ikGray8) &&
                                        (depth == 8 || (pf == ikPalette8 && bitmap->PaletteLength() <= 1 << depth)));
    if (!keep) copy = ConvertedCopy(bitmap, ikRGB24);
  }
  if (copy) src = copy.get();
  // RGB output of a 1-bit picture: its black and white as RGB rows.
  if (!oneSample && src->PixelFormat() != ikRGB24) {
    copy = ConvertedCopy(src, ikRGB24);
    src = copy.get();
  }

  WritePlan p;
  p.src = src;
  p.mask = alphaMask;
  p.interlaced = params.PngInterlaced;
  p.ppmX = static_cast<uint32_t>(std::max(0, DpiToPpm(params.DpiX())));
  p.ppmY = static_cast<uint32_t>(std::max(0, DpiToPpm(params.DpiY())));
  p.filter = params.PngFilter == 1 ? PNG_FILTER_SUB : params.PngFilter == 2 ? PNG_FILTER_PAETH : PNG_FILTER_NONE;
  p.level = std::clamp(params.PngCompression, 0, 9);
  const TRGB bg = params.PngBackgroundColor;
  std::vector<TRGB> colors(256);
  std::unique_ptr<TIKQuantizer> quantizer;
  if (oneSample && src->PixelFormat() == ikMono1) {
    p.output = Output::Mono;
    p.bitDepth = 1;
    p.colorType = PNG_COLOR_TYPE_GRAY;
    p.hasBackground = true;
  } else if (oneSample && alpha) {
    p.output = Output::PaletteAlpha;
    p.bitDepth = 8;
    p.colorType = PNG_COLOR_TYPE_PALETTE;
    const int32_t n = std::min(1 << depth, 255);
    quantizer = std::make_unique<TIKQuantizer>(src, n, colors.data());
    p.palette.push_back(png_color{bg.r, bg.g, bg.b});
    for (int32_t i = 0; i < n; ++i) p.palette.push_back(png_color{colors[i].r, colors[i].g, colors[i].b});
    p.transparentEntry0 = true;
    p.background.index = static_cast<png_byte>(std::clamp(quantizer->ColorIndex(bg) + 1, 0, n));
    p.hasBackground = true;
  } else if (oneSample) {
    // Fewer than 8 bits take as many colours as the depth holds, packed by
    // libpng from one index per byte.
    const int32_t n = 1 << depth;
    quantizer = std::make_unique<TIKQuantizer>(src, n, colors.data());
    p.bitDepth = depth;
    if (quantizer->GrayScale() && (depth == 8 || src->PixelFormat() == ikRGB24)) {
      // A gray sample of d bits stands for value * 255 / (2^d - 1).
      p.output = Output::Gray;
      p.colorType = PNG_COLOR_TYPE_GRAY;
    } else {
      p.output = Output::Palette;
      p.colorType = PNG_COLOR_TYPE_PALETTE;
      const int32_t count = src->PixelFormat() == ikPalette8 ? std::min(n, std::max(1, src->PaletteLength())) : n;
      for (int32_t i = 0; i < count; ++i) p.palette.push_back(png_color{colors[i].r, colors[i].g, colors[i].b});
      const int32_t i = quantizer->ColorIndex(bg);
      p.background.index = static_cast<png_byte>(
          std::clamp(i < 0 ? FindNearestColor(colors.data(), count, PackRGB(bg)) : i, 0, count - 1));
    }
    p.hasBackground = true;
  } else {
    p.output = alpha ? Output::RGBA : Output::RGB;
    p.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    p.background.red = bg.r;
    p.background.green = bg.g;
    p.background.blue = bg.b;
    p.hasBackground = true;
  }
  p.quantizer = quantizer.get();
  p.row.assign(static_cast<size_t>(std::max(1, src->Width())) * 4, 0);
  // The text chunks point into these strings until the write is done.
  std::vector<String> keys, values;
  const int32_t textCount = std::min(params.PngTextKeys.Count(), params.PngTextValues.Count());
  for (int32_t i = 0; i < textCount; ++i) {
    keys.push_back(params.PngTextKeys.Get(i));
    values.push_back(params.PngTextValues.Get(i));
  }
  for (int32_t i = 0; i < textCount; ++i) {
    // A keyword is 1 to 79 characters; libpng refuses the whole file for
    // another one, so such an entry is left out.
    if (keys[static_cast<size_t>(i)].empty() || keys[static_cast<size_t>(i)].size() > 79) continue;
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = keys[static_cast<size_t>(i)].data();
    t.text = values[static_cast<size_t>(i)].data();
    t.text_length = values[static_cast<size_t>(i)].size();
    p.texts.push_back(t);
  }

  win::PngCodec codec(win::PngCodec::Direction::Write);
  if (!codec.Ready()) throw forms::EInvalidGraphic("Error on creating PNG");
  // A write that fails stops the picture as a cancel does: the caller
  // learns of it from the abort flag, and nothing more is written.
  codec.WriteTo([&stream, &abort](const uint8_t* data, size_t length) {
    if (abort) return;
    int64_t put = -1;
    try {
      put = stream.Write(data, static_cast<int64_t>(length));
    } catch (...) {
      put = -1;
    }
    if (put != static_cast<int64_t>(length)) abort = true;
  });
  png_structp png = codec.Png();
  png_infop info = codec.Info();
  if (!codec.Run([&] { Encode(png, info, p, progress, abort); })) throw forms::EInvalidGraphic("Error on creating PNG");
}

}  // namespace imaging
