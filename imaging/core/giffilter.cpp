#include "imaging/core/giffilter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/giflzw.h"
#include "imaging/core/ikformat.h"
#include "imaging/core/ikquantizer.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/imgkitprocPixels.h"
#include "imaging/core/imgkitprocReduce.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Exceptions.h"

namespace imaging {

namespace {

void PutGif16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool ReadGifBytes(rtl::TStream& s, void* to, int64_t count) {
  try {
    return s.Read(to, count) == count;
  } catch (...) {
    return false;
  }
}

// A colour table of the file, turned into blue-green-red entries. Reads
// as many entries as the stream still has; false when it was cut short.
bool ReadGifColorTable(rtl::TStream& s, int32_t entries, std::vector<TRGB>& table) {
  std::vector<uint8_t> raw(static_cast<size_t>(entries) * 3);
  const bool whole = ReadGifBytes(s, raw.data(), static_cast<int64_t>(raw.size()));
  table.resize(static_cast<size_t>(entries));
  for (int32_t i = 0; i < entries; ++i)
    table[static_cast<size_t>(i)] = CreateRGB(raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]);
  return whole;
}

// Passes over sub-blocks up to their terminator or the end of the stream.
// True when a terminator was met; `dataBytes` gets the bytes they carry.
bool SkipSubBlocks(rtl::TStream& s, int64_t* dataBytes = nullptr) {
  const int64_t size = s.Size();
  if (dataBytes) *dataBytes = 0;
  for (;;) {
    uint8_t length = 0;
    if (s.Position() >= size || !ReadGifBytes(s, &length, 1)) return false;
    if (length == 0) return true;
    if (s.Position() + length > size) {
      if (dataBytes) *dataBytes += size - s.Position();
      s.SetPosition(size);
      return false;
    }
    if (dataBytes) *dataBytes += length;
    s.Seek(length, rtl::soCurrent);
  }
}

// The most pixels a frame may claim for the coded bytes it carries. An LZW
// code of at most 12 bits stands for a string of at most 4096 indices, so
// each data byte describes fewer than 3000 pixels. Only a frame cut off by
// the end of the file may claim more (its missing rows stay empty), up to
// a floor that keeps small cut files loading; a whole frame that claims
// more is bad data, and would cost time and memory out of all proportion
// to its bytes.
bool PlausibleFrame(int64_t width, int64_t height, int64_t dataBytes, bool cut) {
  const int64_t pixels = width * height;
  const int64_t most =
      cut ? std::max<int64_t>(int64_t{1} << 22, dataBytes * 3000) : std::max<int64_t>(64, dataBytes * 3000);
  return pixels > 0 && pixels <= most && pixels * 3 <= MaxRasterSize;
}

TRGB TableEntry(const std::vector<TRGB>& table, int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(table.size()) ? table[static_cast<size_t>(index)] : TRGB{};
}

// The graphic control values that apply to the wanted image.
struct GifControl {
  uint8_t packed = 0;
  uint8_t transparent = 0;
  int32_t delay = 0;
};

// The header, the logical screen and the global colour table. False when
// the stream holds no GIF or its table is cut short.
bool ReadGifScreen(rtl::TStream& s, TIOParamsVals& params, std::vector<TRGB>& global) {
  uint8_t h[13] = {};
  if (!ReadGifBytes(s, h, 13) || std::memcmp(h, "GIF", 3) != 0) return false;
  params.GifVersion = String(reinterpret_cast<const char*>(h), 6);
  params.GifScreenWidth = rtl::LeU16(h + 6);
  params.GifScreenHeight = rtl::LeU16(h + 8);
  params.GifAspectByte = h[12];
  params.SetDpiX(DefaultDpiX.load());
  params.SetDpiY(DefaultDpiY.load());
  params.SamplesPerPixel = 1;
  if (h[10] & 0x80) {
    if (!ReadGifColorTable(s, 2 << (h[10] & 7), global)) return false;
    params.GifBackgroundColor = TableEntry(global, h[11]);
  }
  return true;
}

// A comment extension's sub-blocks: each one's text up to a zero byte is a
// comment, unless empty.
void ReadGifComments(rtl::TStream& s, int64_t size, TIOParamsVals& params) {
  for (;;) {
    uint8_t length = 0;
    if (s.Position() >= size || !ReadGifBytes(s, &length, 1) || length == 0 || s.Position() >= size) break;
    char text[256] = {};
    const int64_t got = std::max<int64_t>(0, s.Read(text, length));
    const String comment(text, strnlen(text, static_cast<size_t>(got)));
    if (!comment.empty()) params.GifComments.Add(comment);
    if (got < length) break;
  }
}

// An extension after its introducer: the wanted image's graphic control
// values and every comment are kept, the rest passed over. False when the
// stream ends before the label or the control values.
bool ReadGifExtension(rtl::TStream& s, int64_t size, bool wanted, TIOParamsVals& params, GifControl& control) {
  uint8_t label = 0;
  if (!ReadGifBytes(s, &label, 1)) return false;
  if (label == 0xF9 && wanted) {
    uint8_t gce[6] = {};
    if (!ReadGifBytes(s, gce, 6)) return false;
    control.packed = gce[1];
    control.delay = rtl::LeU16(gce + 2);
    control.transparent = gce[4];
  } else if (label == 0xFE) {
    ReadGifComments(s, size, params);
  } else {
    SkipSubBlocks(s);
  }
  return true;
}

// An image's data passed over: its code size and its sub-blocks.
void SkipGifImageData(rtl::TStream& s) {
  uint8_t codeSize = 0;
  ReadGifBytes(s, &codeSize, 1);
  SkipSubBlocks(s);
}

// The wanted image as its descriptor and control values give it.
struct GifFrame {
  int32_t w = 0;
  int32_t ht = 0;
  std::vector<TRGB> palette;
};

// The wanted image's place, size, timing, transparency and palette into
// the parameters.
GifFrame FillGifFrameParams(TIOParamsVals& params, const uint8_t (&d)[9], const std::vector<TRGB>& table,
                            const GifControl& control) {
  GifFrame f;
  params.GifTransparentColor = TableEntry(table, control.transparent);
  params.GifLeft = rtl::LeU16(d);
  params.GifTop = rtl::LeU16(d + 2);
  f.w = rtl::LeU16(d + 4);
  f.ht = rtl::LeU16(d + 6);
  params.Width = f.w;
  params.Height = f.ht;
  params.GifDelay = control.delay;
  params.GifTransparent = (control.packed & 1) != 0;
  params.GifInterlaced = (d[8] & 0x40) != 0;
  params.GifDisposal = static_cast<uint8_t>((control.packed >> 2) & 7);
  // A file without any colour table gets a gray ramp, so indices still
  // show as distinct levels.
  f.palette = table;
  if (f.palette.empty()) {
    f.palette.resize(256);
    for (int32_t i = 0; i < 256; ++i) f.palette[static_cast<size_t>(i)] = CreateRGB(i, i, i);
  }
  int32_t bits = 1;
  while ((1 << bits) < static_cast<int32_t>(f.palette.size())) ++bits;
  params.SetPalette(f.palette.data(), static_cast<int32_t>(f.palette.size()));
  params.BitsPerSample = bits;
  return f;
}

// The size is believed only as far as the bytes behind it could describe
// it, before anything is allocated for it. The position is kept. The
// area is what is weighed, not a side: a strip one pixel wide and 65000
// high needs a few hundred bytes, as any other picture of that area.
bool GifFrameBelievable(rtl::TStream& s, const GifFrame& f) {
  const int64_t dataAt = s.Position();
  int64_t dataBytes = 0;
  uint8_t codeSize = 0;
  ReadGifBytes(s, &codeSize, 1);
  const bool truncated = !SkipSubBlocks(s, &dataBytes);
  s.SetPosition(dataAt);
  return PlausibleFrame(f.w, f.ht, dataBytes, truncated);
}

// Decoded rows into the picture, and into the mask when the frame has a
// transparent index.
struct GifRowSink {
  TIKBitmap* bitmap;
  TIKPixelFormat pf;
  int32_t w;
  TIKMask* mask;
  uint8_t transparentIndex;
  // Every index a byte can hold has a colour: one beyond the table is
  // black, not whatever lies after it.
  TRGB colors[256];

  // The first `count` pixels of a row from their indices; a row may come
  // again with part of it rewritten.
  void Put(int32_t y, const uint8_t* in, int32_t count) const {
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    if (pf == ikPalette8) {
      std::memcpy(row, in, static_cast<size_t>(count));
    } else if (pf == ikRGB24) {
      for (int32_t x = 0; x < count; ++x) std::memcpy(row + 3 * x, &colors[in[x]], 3);
    } else if (count == w) {
      std::memset(row, 0, static_cast<size_t>(bitmap->RowLength()));
      for (int32_t x = 0; x < w; ++x)
        if (in[x] == 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else {
      for (int32_t x = 0; x < count; ++x) {
        const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<uint8_t>(in[x] == 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      }
    }
    if (mask) {
      uint8_t* m = mask->ScanLine(y);
      for (int32_t x = 0; x < count; ++x) m[x] = in[x] == transparentIndex ? 0 : 255;
    }
  }
};

// Decodes the wanted frame into the buffer and its mask. False when the
// reading stops there: a refused size, no decoder, no memory or no data
// set the abort flag; an abort during the decoding stops it too.
bool DecodeGifFrame(rtl::TStream& s, TIKBitmap* bitmap, const GifFrame& f, TIOParamsVals& params,
                    const GifControl& control, bool ignoreAlpha, std::unique_ptr<TIKMask>& alphaMask,
                    TProgressRec& progress, std::atomic<bool>& abort) {
  const std::vector<TRGB>& palette = f.palette;
  const bool twoColored = palette.size() == 2 && palette[0] == TRGB{0, 0, 0} && palette[1] == TRGB{255, 255, 255};
  const int64_t dataAt = s.Position();
  const TGifLzwDecodeProc decode = params.GifLzwDecompress ? params.GifLzwDecompress : DefGifLzwDecompress;
  if (!GifFrameBelievable(s, f) || !decode) {
    abort = true;
    return false;
  }
  const TIKPixelFormat pf = twoColored ? ikMono1 : params.NativePixelFormat ? ikPalette8 : ikRGB24;
  try {
    bitmap->Allocate(f.w, f.ht, pf);
  } catch (const rtl::Exception&) {
    abort = true;
    return false;
  }
  if (pf == ikPalette8) {
    for (int32_t i = 0; i < bitmap->PaletteLength(); ++i) bitmap->SetPaletteColor(i, TableEntry(palette, i));
  }
  // Only a frame with a transparent index gets a mask: an opaque one
  // would be dropped as full anyway, after a pass over every pixel.
  const bool transparent = params.GifTransparent && !ignoreAlpha;
  if (transparent) {
    if (!alphaMask) alphaMask = std::make_unique<TIKMask>();
    alphaMask->AllocateBits(f.w, f.ht, 8);
    alphaMask->Fill(255);
  } else if (!ignoreAlpha) {
    alphaMask.reset();
  }
  GifRowSink sink{bitmap, pf, f.w, transparent ? alphaMask.get() : nullptr, control.transparent, {}};
  std::copy_n(palette.begin(), std::min<size_t>(palette.size(), 256), sink.colors);
  if (decode == GifLzwDecode) {
    // Our own decoder hands over rows as it completes them, straight
    // into the picture.
    GifLzwDecodeRows(&s, f.ht, f.w, params.GifInterlaced,
                     [&sink](int32_t y, const uint8_t* in, int32_t count) { sink.Put(y, in, count); });
  } else {
    std::vector<uint8_t> indices(static_cast<size_t>(f.w) * static_cast<size_t>(f.ht), 0);
    decode(&s, f.ht, f.w, indices.data(), params.GifInterlaced);
    for (int32_t y = 0; y < f.ht; ++y) sink.Put(y, &indices[static_cast<size_t>(y) * static_cast<size_t>(f.w)], f.w);
  }
  if (s.Position() == dataAt) {
    bitmap->FreeImage(true);
    alphaMask.reset();
    abort = true;
    return false;
  }
  ReportProgress(progress, 70);
  if (abort) return false;
  if (alphaMask) {
    alphaMask->RecheckFull();
    if (alphaMask->Full()) alphaMask.reset();
  }
  // Data that ends before the picture does is not an error: the rows it
  // reached are the picture, as with a file that has no trailer.
  return true;
}

}  // namespace

void ReadGifImage(rtl::TStream& stream, TIKBitmap* bitmap, int32_t& foundCount, bool ignoreAlpha,
                  std::unique_ptr<TIKMask>& alphaMask, bool paramsOnly, TProgressRec& progress, TIOParamsVals& params) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  foundCount = 0;
  ReportProgress(progress, 0);
  if (abort) return;
  rtl::TStream& s = stream;
  std::vector<TRGB> global;
  if (!ReadGifScreen(s, params, global)) {
    abort = true;
    return;
  }
  const int64_t size = s.Size();
  if (s.Position() >= size) abort = true;

  int32_t counter = 0;
  GifControl control;
  while (!abort) {
    uint8_t block = 0;
    if (!ReadGifBytes(s, &block, 1) || s.Position() >= size) break;
    if (block == 0x3B) break;
    if (block == 0x21) {
      if (!ReadGifExtension(s, size, counter == params.GifImageIndex, params, control)) break;
      continue;
    }
    if (block != 0x2C) continue;

    uint8_t d[9] = {};
    if (!ReadGifBytes(s, d, 9)) break;
    std::vector<TRGB> local;
    const bool hasLocal = (d[8] & 0x80) != 0;
    if (hasLocal && !ReadGifColorTable(s, 2 << (d[8] & 7), local)) break;
    if (counter != params.GifImageIndex) {
      SkipGifImageData(s);
      ++counter;
      continue;
    }
    ReportProgress(progress, 30);
    if (abort) break;
    const GifFrame frame = FillGifFrameParams(params, d, hasLocal ? local : global, control);
    if (paramsOnly)
      SkipGifImageData(s);
    else if (!DecodeGifFrame(s, bitmap, frame, params, control, ignoreAlpha, alphaMask, progress, abort))
      break;
    ++counter;
  }
  foundCount = counter;
  params.SetImageCount(counter);
  if (!abort) ReportProgress(progress, 100);
}

// ---------------------------------------------------------------------------
// writer

namespace {

// The table written and each pixel's index into it.
struct GifIndexedPicture {
  int32_t colors;  // the entries pixels may take (one less with alpha)
  std::vector<TRGB> palette;
  std::unique_ptr<uint8_t[]> indices;
  std::unique_ptr<TIKQuantizer> quantizer;
  bool spreadGray = false;

  // The entry a colour of the parameters (background, transparency) takes.
  int32_t IndexOf(const TRGB& color, TIKPixelFormat sourceFormat) const {
    int32_t i = sourceFormat == ikRGB24 && quantizer && !spreadGray ? quantizer->ColorIndex(color) : -1;
    if (i < 0) i = FindNearestColor(palette.data(), colors, static_cast<uint32_t>(PackRGB(color)));
    return std::clamp(i, 0, 255);
  }
};

// Black and white, each pixel's bit its index.
void IndexGifMonoPicture(TIKBitmap* src, int32_t w, int32_t h, GifIndexedPicture& g) {
  g.palette[0] = TRGB{0, 0, 0};
  g.palette[1] = TRGB{255, 255, 255};
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(src->ScanLine(y));
    for (int32_t x = 0; x < w; ++x) g.indices[static_cast<size_t>(y) * w + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

// A colour's index is the same wherever it stands, and a picture repeats
// its colours (flat areas, smooth gradients): each colour is looked up
// once while it stays in this small table, not once a pixel.
class GifColorIndexCache {
public:
  explicit GifColorIndexCache(const GifIndexedPicture& g) : g_(g) {}
  uint8_t operator()(const uint8_t* p) {
    const uint32_t key = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    const size_t slot = (key * 0x9E3779B1u) >> (32 - kCacheBits);
    if (cachedColor_[slot] != key) {
      TRGB px;
      std::memcpy(&px, p, 3);
      cachedColor_[slot] = key;
      cachedIndex_[slot] = static_cast<uint8_t>(g_.spreadGray ? SpreadGrayIndex(px.r, g_.colors)
                                                              : std::max(0, g_.quantizer->ColorIndex(px)));
    }
    return cachedIndex_[slot];
  }

private:
  static constexpr uint32_t kNoColor = 0xFFFFFFFFu;
  static constexpr int kCacheBits = 12;
  const GifIndexedPicture& g_;
  std::vector<uint32_t> cachedColor_ = std::vector<uint32_t>(size_t{1} << kCacheBits, kNoColor);
  std::vector<uint8_t> cachedIndex_ = std::vector<uint8_t>(size_t{1} << kCacheBits);
};

// A quantizer's table (evenly spread levels for a gray picture) and the
// buffer's own indices or the table's nearest entries; with alpha, pixels
// that are not opaque take the entry after the colours.
void IndexGifColorPicture(TIKBitmap* src, TIKBitmap* bitmap, bool alpha, int32_t w, int32_t h, GifIndexedPicture& g) {
  g.quantizer = std::make_unique<TIKQuantizer>(src, g.colors, g.palette.data());
  const bool native = src->PixelFormat() == ikPalette8;
  g.spreadGray = !native && g.quantizer->GrayScale();
  if (g.spreadGray) SpreadGrayLevels(g.palette.data(), g.colors);
  GifColorIndexCache colorIndex(g);
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(src->ScanLine(y));
    uint8_t* out = &g.indices[static_cast<size_t>(y) * w];
    for (int32_t x = 0; x < w; ++x) {
      if (alpha && bitmap->GetAlphaPixel(x, y) != 255)
        out[x] = static_cast<uint8_t>(g.colors);
      else
        out[x] = native ? row[x] : colorIndex(row + 3 * x);
    }
  }
}

// Everything before the image data: the header, the logical screen with
// the global table, the graphic control extension and the image
// descriptor.
std::vector<uint8_t> GifHeadBlocks(const TIOParamsVals& params, const GifIndexedPicture& g, TIKPixelFormat sourceFormat,
                                   int32_t w, int32_t h, int32_t b, bool alpha) {
  std::vector<uint8_t> out;
  out.reserve(64 + g.palette.size() * 3);
  const String version = (params.GifVersion + "GIF89a").substr(0, 6);
  out.insert(out.end(), version.begin(), version.end());
  uint8_t screen[7] = {};
  PutGif16(screen, w);
  PutGif16(screen + 2, h);
  screen[4] = static_cast<uint8_t>(0x80 | (b - 1) << 4 | (b - 1));
  screen[5] = static_cast<uint8_t>(g.IndexOf(params.GifBackgroundColor, sourceFormat));
  out.insert(out.end(), screen, screen + 7);
  for (const TRGB& e : g.palette) out.insert(out.end(), {e.r, e.g, e.b});
  const uint8_t transparentIndex =
      static_cast<uint8_t>(alpha ? g.colors : g.IndexOf(params.GifTransparentColor, sourceFormat));
  uint8_t gce[8] = {0x21,
                    0xF9,
                    0x04,
                    static_cast<uint8_t>((params.GifDisposal & 7) << 2 | (params.GifTransparent ? 1 : 0)),
                    0,
                    0,
                    transparentIndex,
                    0};
  PutGif16(gce + 4, params.GifDelay);
  out.insert(out.end(), gce, gce + 8);
  uint8_t descriptor[10] = {0x2C};
  PutGif16(descriptor + 1, params.GifLeft);
  PutGif16(descriptor + 3, params.GifTop);
  PutGif16(descriptor + 5, w);
  PutGif16(descriptor + 7, h);
  descriptor[9] = params.GifInterlaced ? 0x40 : 0;
  out.insert(out.end(), descriptor, descriptor + 10);
  return out;
}

// Everything after the image data: the comments and the trailer. A
// comment extension needs at least one data sub-block: without a comment
// to carry, none is written (readers refuse an empty one).
std::vector<uint8_t> GifTailBlocks(const TIOParamsVals& params) {
  std::vector<uint8_t> out;
  for (int32_t i = 0; i < params.GifComments.Count(); ++i) {
    // A length byte holds at most 255: a longer comment goes on in further
    // sub-blocks, and an empty one (whose length 0 would end the block)
    // is left out.
    const String text = params.GifComments.Get(i);
    for (size_t at = 0; at < text.size(); at += 255) {
      const size_t n = std::min<size_t>(255, text.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                 text.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
  }
  if (!out.empty()) {
    out.insert(out.begin(), {0x21, 0xFE});
    out.push_back(0);
  }
  out.push_back(0x3B);
  return out;
}

}  // namespace

void WriteGifImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  ReportProgress(progress, 0);
  if (abort) return;
  const int32_t b = std::clamp(params.BitsPerSample, 1, 8);
  // The working buffer: 1-bit for one bit per index, otherwise the buffer
  // itself when its rows are colours or indices, else a 24-bit copy (other
  // layouts would be read as bytes they are not).
  TIKBitmap* src = bitmap;
  std::unique_ptr<TIKBitmap> copy;
  if (b == 1) {
    if (bitmap->PixelFormat() != ikMono1) copy = ConvertedCopy(bitmap, ikMono1);
  }
  // A 1-bit picture has no entry to spare for transparency: its alpha
  // would make every white pixel transparent, so it is not applied.
  const bool alpha = bitmap->HasAlphaChannel() && b > 1;
  GifIndexedPicture g{1 << b, {}, nullptr, nullptr};
  if (alpha) {
    g.colors -= 1;
    params.GifTransparent = true;
  }
  // Indices are kept only when the whole palette fits the table written;
  // a longer one would leave pixels pointing past it.
  if (b > 1 && bitmap->PixelFormat() != ikRGB24 &&
      !(bitmap->PixelFormat() == ikPalette8 && bitmap->PaletteLength() <= g.colors))
    copy = ConvertedCopy(bitmap, ikRGB24);
  if (copy) src = copy.get();
  const int32_t w = src->Width(), h = src->Height();
  g.palette.resize(static_cast<size_t>(1) << b);
  // Every index is written below: not cleared first.
  g.indices = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (b == 1)
    IndexGifMonoPicture(src, w, h, g);
  else
    IndexGifColorPicture(src, bitmap, alpha, w, h, g);
  ReportProgress(progress, 30);
  if (abort) return;

  const std::vector<uint8_t> head = GifHeadBlocks(params, g, src->PixelFormat(), w, h, b, alpha);
  WriteStreamChecked(&stream, abort, head.data(), static_cast<int64_t>(head.size()));
  ReportProgress(progress, 70);
  if (abort) return;
  const TGifLzwEncodeProc encode = params.GifLzwCompress ? params.GifLzwCompress : DefGifLzwCompress;
  if (!encode) {
    abort = true;
    return;
  }
  // Coded in memory first, so that a short write of the file is seen.
  rtl::TMemoryStream data;
  encode(&data, h, w, b, g.indices.get(), params.GifInterlaced);
  WriteStreamChecked(&stream, abort, data.Memory(), data.Size());
  const std::vector<uint8_t> tail = GifTailBlocks(params);
  if (!abort) WriteStreamChecked(&stream, abort, tail.data(), static_cast<int64_t>(tail.size()));
  ReportProgress(progress, 100);
}

void WriteGifFile(const String& fileName, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  rtl::TFileStream file(fileName, rtl::fmCreate);
  WriteGifImage(file, bitmap, params, progress);
}

// ---------------------------------------------------------------------------
// the format's descriptor

namespace {

void GifFilterRead(TIKFilterReadArgs& a) {
  int32_t found = 0;
  ReadGifImage(*a.Stream, a.Bitmap, found, a.ParamsOnly, a.Mask, a.ParamsOnly, *a.Progress, *a.Params);
  a.ImageCount = found;
}

void GifFilterWrite(TIKFilterWriteArgs& a) { WriteGifImage(*a.Stream, a.Bitmap, *a.Params, *a.Progress); }

bool GifSignature(rtl::TStream& stream) {
  if (stream.Size() <= 13) return false;
  uint8_t h[13];
  ReadFormatHead(stream, h, sizeof h);
  return std::memcmp(h, "GIF", 3) == 0;
}

// The delay is kept in hundredths of a second.
int32_t GifFrameDelay(const TIOParamsVals& params) { return params.GifDelay * 10; }

}  // namespace

extern const TIKFormatDescriptor IKFormatGIF;
constinit const TIKFormatDescriptor IKFormatGIF{
    .Id = ioGIF,
    .Name = "GIF",
    .Description = "CompuServe Bitmap",
    .Extensions = "GIF",
    .DialogPages = ppGIF,
    .Flags = ikfLoads | ikfWrites | ikfCountsImages | ikfComposesFrames,
    .Signature = GifSignature,
    .Read = GifFilterRead,
    .Write = GifFilterWrite,
    .FrameDelay = GifFrameDelay,
};

}  // namespace imaging
