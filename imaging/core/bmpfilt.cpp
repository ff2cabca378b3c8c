#include "imaging/core/bmpfilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikquantizer.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/ikutilsYuv.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/imgkitioRegistry.h"
#include "imaging/core/imgkitprocPixels.h"
#include "imaging/core/imgkitprocReduce.h"
#include "platform/rtl/ByteOrder.h"

namespace imaging {

namespace {

int64_t RowSize(int64_t width, int32_t bits) { return ((width * bits + 31) / 32) * 4; }

// A header can claim any size; an image is only believed as far as the
// bytes behind it could describe it (RLE packets cover up to 255 pixels in
// two bytes), with a floor so small truncated files still load.
bool PlausibleSize(int64_t width, int64_t height, int64_t bytesLeft) {
  const int64_t pixels = width * height;
  return width <= 0x7FFFFFF && height <= 0x7FFFFFF && pixels <= std::max<int64_t>(int64_t{1} << 24, bytesLeft * 1024);
}

// The width and lowest bit of a bit-field mask.
struct MaskField {
  uint32_t mask = 0;
  int shift = 0;
  int width = 0;
  explicit MaskField(uint32_t m) : mask(m) {
    if (!m) return;
    while (!(m >> shift & 1)) ++shift;
    while (shift + width < 32 && (m >> (shift + width) & 1)) ++width;
  }
  uint8_t Extract(uint32_t px) const {
    if (!width) return 0;
    const uint32_t v = (px & mask) >> shift;
    return static_cast<uint8_t>(width >= 8 ? v >> (width - 8) : v << (8 - width));
  }
};

struct PixelSink {
  TIKBitmap* bitmap;
  bool native;
  const TRGB* palette;
  int32_t paletteCount;
  int32_t width;
  void Put(uint8_t* row, int32_t x, uint8_t index) const {
    if (native) {
      row[x] = index;
      return;
    }
    // An index beyond the colour table is black, not whatever lies after it.
    const TRGB c = index < paletteCount ? palette[index] : TRGB{0, 0, 0};
    std::memcpy(row + 3 * x, &c, 3);
  }
};

void ReportRows(TProgressRec& pr, int32_t n, double step) {
  if (pr.Callback) pr.Callback(pr.CallbackData, pr.Sender, static_cast<int32_t>(n * step));
}

// RLE4 and RLE8. Rows and columns are bounded: a delta or a literal run
// that leaves the picture ends the decoding instead of writing past it.
void DecodeBmpRle(const uint8_t* data, int64_t size, bool rle8, const PixelSink& sink, int32_t height, bool topDown,
                  TProgressRec& pr, double step) {
  int32_t x = 0, fileRow = 0;
  int64_t i = 0;
  const int32_t w = sink.width;
  auto rowPtr = [&]() {
    return static_cast<uint8_t*>(sink.bitmap->ScanLine(topDown ? fileRow : height - 1 - fileRow));
  };
  // Pixels past the width are dropped. Writers that encode the padded row
  // (ImageMagick does) would otherwise leave their padding on the last
  // column.
  auto put = [&](uint8_t index) {
    if (fileRow >= height) return;
    if (x < w) sink.Put(rowPtr(), x, index);
    ++x;
  };
  ReportRows(pr, 0, step);
  while (i + 1 < size && fileRow < height) {
    const uint8_t count = data[i], value = data[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) put(rle8 ? value : (k % 2 == 0 ? value >> 4 : value & 15));
      continue;
    }
    if (value == 0) {
      ++fileRow;
      x = 0;
      ReportRows(pr, fileRow, step);
      if (pr.AbortFlag && *pr.AbortFlag) return;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      if (i + 1 >= size) return;
      x += data[i];
      fileRow += data[i + 1];
      i += 2;
    } else {
      const int64_t bytes = rle8 ? value : (value + 1) / 2;
      for (int k = 0; k < value && i + (rle8 ? k : k / 2) < size; ++k) {
        const uint8_t b = data[i + (rle8 ? k : k / 2)];
        put(rle8 ? b : (k % 2 == 0 ? b >> 4 : b & 15));
      }
      i += bytes + (bytes & 1);
    }
  }
}

bool WriteBmpChecked(rtl::TStream& s, const void* data, int64_t count, TProgressRec& pr) {
  int64_t n = -1;
  try {
    n = s.Write(data, count);
  } catch (...) {
  }
  if (n != count) {
    if (pr.AbortFlag) *pr.AbortFlag = true;
    return false;
  }
  return true;
}

void FlushLiterals(const uint8_t* px, int32_t from, int32_t to, bool rle4, std::vector<uint8_t>& out) {
  while (from < to) {
    const int32_t k = std::min(to - from, 255);
    const uint8_t* p = px + from;
    if (k == 1) {
      out.push_back(1);
      out.push_back(rle4 ? static_cast<uint8_t>(p[0] << 4) : p[0]);
    } else if (k == 2) {
      if (rle4) {
        out.push_back(2);
        out.push_back(static_cast<uint8_t>(p[0] << 4 | (p[1] & 15)));
      } else {
        out.insert(out.end(), {1, p[0], 1, p[1]});
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(k));
      int32_t bytes = 0;
      if (rle4) {
        for (int32_t j = 0; j < k; j += 2, ++bytes)
          out.push_back(static_cast<uint8_t>(p[j] << 4 | (j + 1 < k ? p[j + 1] & 15 : 0)));
      } else {
        out.insert(out.end(), p, p + k);
        bytes = k;
      }
      if (bytes & 1) out.push_back(0);
    }
    from += k;
  }
}

void EncodeRle(const uint8_t* px, int32_t n, bool rle4, std::vector<uint8_t>& out) {
  int32_t p = 0, literalStart = 0;
  while (p < n) {
    if (p - literalStart > 255) {
      FlushLiterals(px, literalStart, p, rle4, out);
      literalStart = p;
    }
    if (p + 1 < n && px[p] == px[p + 1]) {
      FlushLiterals(px, literalStart, p, rle4, out);
      int32_t run = 1;
      while (p + run < n && run < 255 && px[p + run] == px[p]) ++run;
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(rle4 ? static_cast<uint8_t>(px[p] << 4 | (px[p] & 15)) : px[p]);
      p += run;
      literalStart = p;
    } else {
      ++p;
    }
  }
  FlushLiterals(px, literalStart, n, rle4, out);
  out.push_back(0);
  out.push_back(0);
}

}  // namespace

void EncodeBmpRle8(const uint8_t* row, int32_t count, std::vector<uint8_t>& out) { EncodeRle(row, count, false, out); }
void EncodeBmpRle4(const uint8_t* row, int32_t count, std::vector<uint8_t>& out) { EncodeRle(row, count, true, out); }

namespace {

// What the info header and the tables behind it say about the picture.
struct BmpLayout {
  int64_t width = 0;
  int64_t height = 0;
  int32_t bits = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  bool topDown = false;
  std::vector<TRGB> palette;
  uint32_t masks[3] = {0, 0, 0};
};

// The file header, or for a packed bitmap the one it stands for (the whole
// stream, pixels right after the tables). False when there is none.
bool ReadBmpFileHeader(rtl::TStream& stream, bool noFileHeader, int64_t streamSize, uint8_t (&fh)[14]) {
  if (noFileHeader) {
    fh[0] = 'B';
    fh[1] = 'M';
    PutLe32(fh + 2, static_cast<uint32_t>(streamSize));
  } else if (ReadFormatBytes(stream, fh, 14) != 14) {
    return false;
  }
  return fh[0] == 'B' && fh[1] == 'M';
}

// The info header's first field, its size, which tells the kinds apart;
// the position is kept.
uint32_t PeekBmpHeaderSize(rtl::TStream& stream) {
  uint8_t hs[4] = {};
  const int64_t headerAt = stream.Position();
  ReadFormatBytes(stream, hs, 4);
  stream.SetPosition(headerAt);
  return LeU32(hs);
}

// OS/2's 12-byte header, and its colour table of three-byte entries.
void ReadBmpOs2Header(rtl::TStream& stream, TIOParamsVals& params, BmpLayout& l) {
  uint8_t h[12] = {};
  ReadFormatBytes(stream, h, 12);
  params.BmpVersion = 2;
  l.width = LeU16(h + 4);
  l.height = LeU16(h + 6);
  l.bits = LeU16(h + 10);
  params.SetDpiX(DefaultDpiX.load());
  params.SetDpiY(DefaultDpiY.load());
  if (l.bits <= 8) {
    l.palette.resize(size_t{1} << l.bits);
    std::vector<uint8_t> t(l.palette.size() * 3);
    ReadFormatBytes(stream, t.data(), static_cast<int64_t>(t.size()));
    std::memcpy(l.palette.data(), t.data(), t.size());
  }
}

// A colour table of four-byte entries: as many as the stream still holds.
void ReadBmpColorTable(rtl::TStream& stream, uint32_t colors, std::vector<TRGB>& palette) {
  palette.resize(colors);
  std::vector<uint8_t> t(colors * 4);
  const int64_t got = ReadFormatBytes(stream, t.data(), static_cast<int64_t>(t.size()));
  palette.resize(static_cast<size_t>(got / 4));
  for (size_t k = 0; k < palette.size(); ++k) palette[k] = TRGB{t[4 * k], t[4 * k + 1], t[4 * k + 2]};
}

// The Windows headers (40 and 64 bytes, the longer V4/V5 ones), the colour
// table and the bit-field masks. False for a negative width.
bool ReadBmpWindowsHeader(rtl::TStream& stream, uint32_t headerSize, TIOParamsVals& params, BmpLayout& l) {
  uint8_t h[64] = {};
  ReadFormatBytes(stream, h, std::min<int64_t>(64, headerSize));
  if (headerSize > 64) stream.Seek(static_cast<int64_t>(headerSize) - 64, rtl::soCurrent);
  params.BmpVersion = headerSize == 40 ? 1 : headerSize == 64 ? 3 : 0;
  l.width = static_cast<int32_t>(LeU32(h + 4));
  const int32_t sh = static_cast<int32_t>(LeU32(h + 8));
  l.topDown = sh < 0;
  l.height = std::abs(static_cast<int64_t>(sh));
  l.bits = LeU16(h + 14);
  l.compression = LeU32(h + 16);
  l.imageSize = LeU32(h + 20);
  const int32_t ppmX = static_cast<int32_t>(LeU32(h + 24)), ppmY = static_cast<int32_t>(LeU32(h + 28));
  params.SetDpiX(ppmX ? PpmToDpi(ppmX) : DefaultDpiX.load());
  params.SetDpiY(ppmY ? PpmToDpi(ppmY) : DefaultDpiY.load());
  uint32_t colors = LeU32(h + 32);
  if (colors > 256) colors = 0;
  if (colors == 0 && l.bits <= 8) colors = 1u << l.bits;
  // Headers of 52 bytes and more carry the bit-field masks themselves;
  // the bytes after the colour table are then already pixels.
  const bool masksFromHeader = headerSize >= 52;
  if (masksFromHeader) {
    for (int k = 0; k < 3; ++k) l.masks[k] = LeU32(h + 40 + 4 * k);
  }
  if (colors > 0) ReadBmpColorTable(stream, colors, l.palette);
  if (l.compression == 3 && !masksFromHeader) {
    uint8_t m[12] = {};
    ReadFormatBytes(stream, m, 12);
    for (int k = 0; k < 3; ++k) l.masks[k] = LeU32(m + 4 * k);
  }
  return l.width >= 0;
}

// The compression, palette, size and samples the parameters report.
void FillBmpParams(TIOParamsVals& params, const BmpLayout& l) {
  if (l.compression == 0 || l.compression == 3) params.BmpCompression = 0;
  if (l.compression == 1 || l.compression == 2) params.BmpCompression = 1;
  if (!l.palette.empty()) params.SetPalette(l.palette.data(), static_cast<int32_t>(l.palette.size()));
  params.Width = static_cast<int32_t>(std::min<int64_t>(l.width, INT32_MAX));
  params.Height = static_cast<int32_t>(std::min<int64_t>(l.height, INT32_MAX));
  // Bits a pixel, bits a sample, samples a pixel; other depths leave the
  // samples as they were.
  static constexpr int32_t kSamples[][3] = {{1, 1, 1}, {4, 4, 1}, {8, 8, 1}, {16, 5, 3}, {24, 8, 3}, {32, 8, 4}};
  for (const auto& s : kSamples) {
    if (s[0] != l.bits) continue;
    params.BitsPerSample = s[1];
    params.SamplesPerPixel = s[2];
  }
}

// 1-bit pictures stay 1-bit; 4- and 8-bit ones keep their indices when the
// parameters ask for the native format; the rest become 24-bit.
void AllocateBmpBuffer(TIKBitmap* bitmap, int32_t w, int32_t h, int32_t bits, bool native,
                       const std::vector<TRGB>& palette) {
  const TIKPixelFormat pf = bits == 1 ? ikMono1 : native ? ikPalette8 : ikRGB24;
  bitmap->Allocate(w, h, pf);
  if (native) {
    for (size_t k = 0; k < 256; ++k)
      bitmap->SetPaletteColor(static_cast<int32_t>(k), k < palette.size() ? palette[k] : TRGB{0, 0, 0});
  }
}

// RLE4 and RLE8 data, read whole before it is decoded.
void ReadBmpRleData(rtl::TStream& stream, int64_t length, bool rle8, const PixelSink& sink, int32_t height,
                    bool topDown, TProgressRec& progress, double step) {
  std::vector<uint8_t> data(static_cast<size_t>(length));
  data.resize(static_cast<size_t>(ReadFormatBytes(stream, data.data(), length)));
  DecodeBmpRle(data.data(), static_cast<int64_t>(data.size()), rle8, sink, height, topDown, progress, step);
}

// The masks 16- and 32-bit pixels are read through: the file's with bit
// fields, else 5 bits each (32-bit pixels without them are copied).
struct BmpBitFields {
  MaskField red, green, blue;
  void Put(uint32_t px, uint8_t* dst) const {
    dst[0] = blue.Extract(px);
    dst[1] = green.Extract(px);
    dst[2] = red.Extract(px);
  }
};

BmpBitFields MakeBmpBitFields(const BmpLayout& l) {
  uint32_t m16[3] = {0x7C00, 0x3E0, 0x1F};
  if (l.compression == 3) std::copy(l.masks, l.masks + 3, m16);
  return BmpBitFields{MaskField(m16[0]), MaskField(m16[1]), MaskField(m16[2])};
}

// Uncompressed and bit-field rows, each by the picture's depth.
struct BmpRowDecoder {
  const PixelSink& sink;
  int32_t bits;
  int64_t rowSize;
  bool bitFields;
  BmpBitFields fields;

  // One file row into its buffer row, and a 32-bit row's fourth bytes into
  // `alpha` when given; true when one of those is not 0.
  bool Row(const uint8_t* row, uint8_t* dst, uint8_t* alpha) const {
    const int32_t w = sink.width;
    switch (bits) {
      case 1: std::memcpy(dst, row, static_cast<size_t>(std::min<int64_t>(rowSize, sink.bitmap->RowLength()))); break;
      case 4:
        for (int32_t x = 0; x < w; ++x) sink.Put(dst, x, x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15);
        break;
      case 8:
        for (int32_t x = 0; x < w; ++x) sink.Put(dst, x, row[x]);
        break;
      case 16:
        for (int32_t x = 0; x < w; ++x) fields.Put(LeU16(&row[2 * x]), dst + 3 * x);
        break;
      case 24: std::memcpy(dst, row, static_cast<size_t>(w) * 3); break;
      case 32: return Row32(row, dst, alpha);
      default: break;
    }
    return false;
  }

  bool Row32(const uint8_t* row, uint8_t* dst, uint8_t* alpha) const {
    bool anyAlpha = false;
    for (int32_t x = 0; x < sink.width; ++x) {
      const uint8_t* s = &row[4 * x];
      if (bitFields)
        fields.Put(LeU32(s), dst + 3 * x);
      else
        std::memcpy(dst + 3 * x, s, 3);
      if (alpha) {
        alpha[x] = s[3];
        anyAlpha |= s[3] != 0;
      }
    }
    return anyAlpha;
  }
};

// The rows of an uncompressed or bit-field picture up to the end of the
// data or an abort, bottom-up unless the height was negative. True when a
// 32-bit row's fourth byte was not 0.
bool ReadBmpPlainRows(rtl::TStream& stream, const BmpRowDecoder& decoder, int32_t h, bool topDown, TIKMask* alpha,
                      TProgressRec& progress, const std::atomic<bool>& abort, double step) {
  std::vector<uint8_t> row(static_cast<size_t>(decoder.rowSize));
  bool anyAlpha = false;
  for (int32_t n = 0; n < h; ++n) {
    ReportRows(progress, n, step);
    if (abort) break;
    std::fill(row.begin(), row.end(), 0);
    if (ReadFormatBytes(stream, row.data(), decoder.rowSize) <= 0) break;
    const int32_t y = topDown ? n : h - 1 - n;
    uint8_t* dst = static_cast<uint8_t*>(decoder.sink.bitmap->ScanLine(y));
    anyAlpha |= decoder.Row(row.data(), dst, alpha && decoder.bits == 32 ? alpha->ScanLine(y) : nullptr);
  }
  return anyAlpha;
}

// A 32-bit picture's fourth bytes are alpha only when some are not 0 and
// not all are 255; else the mask goes.
void DropUnusedBmpAlphaMask(std::unique_ptr<TIKMask>& mask, int32_t w, int32_t h, bool anyAlpha) {
  bool full = true;
  for (int32_t y = 0; y < h && full; ++y) {
    const uint8_t* m = mask->ScanLine(y);
    full = std::all_of(m, m + w, [](uint8_t v) { return v == 255; });
  }
  if (!anyAlpha || full) mask.reset();
}

}  // namespace

void ReadBmpImage(rtl::TStream& stream, TIKBitmap* bitmap, int32_t dataLength, TIOParamsVals& params,
                  TProgressRec& progress, bool paramsOnly, bool noFileHeader, std::unique_ptr<TIKMask>& alphaMask,
                  bool ignoreAlpha) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  const int64_t start = stream.Position();
  const int64_t streamSize = stream.Size();
  uint8_t fh[14] = {};
  if (!ReadBmpFileHeader(stream, noFileHeader, streamSize, fh)) {
    abort = true;
    return;
  }
  const uint32_t fileSize = LeU32(fh + 2);
  const uint32_t pixelOffset = LeU32(fh + 10);
  if (dataLength < 1 && fileSize > 0) dataLength = static_cast<int32_t>(std::min<uint32_t>(fileSize, INT32_MAX));

  const uint32_t headerSize = PeekBmpHeaderSize(stream);
  params.SetPalette(nullptr, 0);
  BmpLayout l;
  if (headerSize == 12) {
    ReadBmpOs2Header(stream, params, l);
  } else if (!ReadBmpWindowsHeader(stream, headerSize, params, l)) {
    abort = true;
    return;
  }
  FillBmpParams(params, l);

  if (pixelOffset > 0) stream.SetPosition(start + pixelOffset);
  const int64_t here = stream.Position();
  int64_t compressedLength = dataLength >= 1 ? start + dataLength - here : l.imageSize;
  compressedLength = std::clamp<int64_t>(compressedLength, 0, std::max<int64_t>(0, streamSize - here));

  if (paramsOnly || l.width == 0 || l.height == 0) return;
  if (!PlausibleSize(l.width, l.height, std::max<int64_t>(0, streamSize - here))) {
    abort = true;
    return;
  }
  const int32_t w = static_cast<int32_t>(l.width), h = static_cast<int32_t>(l.height);
  const bool native = params.NativePixelFormat && (l.bits == 4 || l.bits == 8);
  AllocateBmpBuffer(bitmap, w, h, l.bits, native, l.palette);
  const double step = 100.0 / h;
  const PixelSink sink{bitmap, native, l.palette.data(), static_cast<int32_t>(l.palette.size()), w};

  if ((l.bits == 8 && l.compression == 1) || (l.bits == 4 && l.compression == 2)) {
    ReadBmpRleData(stream, compressedLength, l.bits == 8, sink, h, l.topDown, progress, step);
    return;
  }
  const bool plain = l.compression == 0 || (l.compression == 3 && (l.bits == 16 || l.bits == 32));
  if (!plain || !(l.bits == 1 || l.bits == 4 || l.bits == 8 || l.bits == 16 || l.bits == 24 || l.bits == 32)) return;

  std::unique_ptr<TIKMask>& mask = alphaMask;
  if (l.bits == 32 && !ignoreAlpha) {
    if (!mask) mask = std::make_unique<TIKMask>();
    mask->AllocateBits(w, h, 8);
    mask->Fill(255);
  }
  const BmpRowDecoder decoder{sink, l.bits, RowSize(w, l.bits), l.compression == 3 || l.bits == 16,
                              MakeBmpBitFields(l)};
  const bool anyAlpha = ReadBmpPlainRows(stream, decoder, h, l.topDown, mask && !ignoreAlpha ? mask.get() : nullptr,
                                         progress, abort, step);
  // The buffer's set bits are white: a table of white then black turns the
  // file's bits over.
  const std::vector<TRGB>& pal = l.palette;
  if (l.bits == 1 && pal.size() == 2 && pal[0] == TRGB{255, 255, 255} && pal[1] == TRGB{0, 0, 0}) InvertBits(bitmap);
  if (mask && l.bits == 32) DropUnusedBmpAlphaMask(mask, w, h, anyAlpha);
}

namespace {

// The depth a picture is written at: the parameters' 1 or 4 bits, 8 for
// one sample, 32 with an alpha channel, else 24.
int32_t BmpWriteDepth(const TIOParamsVals& params, TIKBitmap* bitmap) {
  return params.BitsPerSample == 1 || params.BitsPerSample == 4 ? params.BitsPerSample
         : params.SamplesPerPixel == 1                          ? 8
         : bitmap->HasAlphaChannel()                            ? 32
                                                                : 24;
}

// Rows are taken as they are; other layouts go through a 24-bit copy.
// Palette indices are kept only when the whole palette fits the table.
TIKBitmap* BmpWriteSource(TIKBitmap* bitmap, int32_t bits, std::unique_ptr<TIKBitmap>& copy) {
  const TIKPixelFormat pf = bitmap->PixelFormat();
  const bool keepAsIs = pf == ikRGB24 || (pf == ikMono1 && bits == 1) ||
                        (pf == ikPalette8 && (bits == 4 || bits == 8) && bitmap->PaletteLength() <= 1 << bits);
  if (keepAsIs) return bitmap;
  copy = ConvertedCopy(bitmap, ikRGB24);
  return copy.get();
}

// What the steps of one write share.
struct BmpWriteJob {
  rtl::TStream& stream;
  TIKBitmap* src;
  TIOParamsVals& params;
  TProgressRec& progress;
  std::atomic<bool>& abort;
  int32_t w, h, bits;
  bool os2, rle;
  int64_t rowSize;
  double step;
};

// The info header as far as it is known before the rows; the depth and
// the data size are patched in at the end.
std::vector<uint8_t> MakeBmpInfoHeader(const BmpWriteJob& job, uint32_t headerSize) {
  std::vector<uint8_t> ih(headerSize, 0);
  PutLe32(ih.data(), headerSize);
  if (job.os2) {
    PutLe16(&ih[4], static_cast<uint32_t>(job.w));
    PutLe16(&ih[6], static_cast<uint32_t>(job.h));
    PutLe16(&ih[8], 1);
  } else {
    PutLe32(&ih[4], static_cast<uint32_t>(job.w));
    PutLe32(&ih[8], static_cast<uint32_t>(job.h));
    PutLe16(&ih[12], 1);
    PutLe32(&ih[16], job.rle ? (job.bits == 4 ? 2 : 1) : 0);
    PutLe32(&ih[24], static_cast<uint32_t>(DpiToPpm(job.params.DpiX())));
    PutLe32(&ih[28], static_cast<uint32_t>(DpiToPpm(job.params.DpiY())));
    PutLe32(&ih[32], job.bits <= 8 ? 1u << job.bits : 0);
    PutLe32(&ih[36], 1u << (job.bits % 32));
  }
  return ih;
}

// The colour table (entries of three bytes for OS/2, four otherwise); the
// parameters report it as the file's palette.
bool WriteBmpColorTable(const BmpWriteJob& job, const std::vector<TRGB>& pal) {
  std::vector<uint8_t> t;
  for (const TRGB& c : pal) {
    t.insert(t.end(), {c.b, c.g, c.r});
    if (!job.os2) t.push_back(0);
  }
  job.params.SetPalette(pal.data(), static_cast<int32_t>(pal.size()));
  return WriteBmpChecked(job.stream, t.data(), static_cast<int64_t>(t.size()), job.progress);
}

// A row's palette indices: the buffer's own, or the quantizer's (evenly
// spread levels for a gray picture).
void BmpRowIndices(const uint8_t* s, int32_t w, const TIKQuantizer* q, int32_t colors, std::vector<uint8_t>& indices) {
  for (int32_t x = 0; x < w; ++x) {
    const TRGB* px = reinterpret_cast<const TRGB*>(s) + x;
    const int32_t i = !q ? s[x] : q->GrayScale() ? SpreadGrayIndex(px->r, colors) : q->ColorIndex(*px);
    indices[static_cast<size_t>(x)] = static_cast<uint8_t>(std::clamp(i, 0, colors - 1));
  }
}

// 4- and 8-bit rows, plain or RLE-coded, behind their colour table. False
// when the table could not be written.
bool WriteBmpIndexedRows(const BmpWriteJob& job, int64_t& pixelsAt) {
  const int32_t colors = 1 << job.bits;
  std::vector<TRGB> pal(static_cast<size_t>(colors));
  std::unique_ptr<TIKQuantizer> q;
  if (job.src->PixelFormat() == ikPalette8) {
    for (int32_t k = 0; k < colors; ++k) pal[static_cast<size_t>(k)] = job.src->GetPaletteColor(k);
  } else {
    q = std::make_unique<TIKQuantizer>(job.src, colors, pal.data());
    if (q->GrayScale()) SpreadGrayLevels(pal.data(), colors);
  }
  if (!WriteBmpColorTable(job, pal)) return false;
  pixelsAt = job.stream.Position();
  std::vector<uint8_t> out(static_cast<size_t>(job.rowSize));
  std::vector<uint8_t> indices(static_cast<size_t>(job.w));
  for (int32_t n = 0; n < job.h && !job.abort; ++n) {
    ReportRows(job.progress, n, job.step);
    if (job.abort) break;
    BmpRowIndices(static_cast<const uint8_t*>(job.src->ScanLine(job.h - 1 - n)), job.w, q.get(), colors, indices);
    if (job.rle) {
      std::vector<uint8_t> enc;
      EncodeRle(indices.data(), job.w, job.bits == 4, enc);
      WriteBmpChecked(job.stream, enc.data(), static_cast<int64_t>(enc.size()), job.progress);
      continue;
    }
    std::fill(out.begin(), out.end(), 0);
    for (int32_t x = 0; x < job.w; ++x) {
      if (job.bits == 8)
        out[static_cast<size_t>(x)] = indices[static_cast<size_t>(x)];
      else
        out[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(x % 2 == 0 ? indices[x] << 4 : indices[x]);
    }
    WriteBmpChecked(job.stream, out.data(), job.rowSize, job.progress);
  }
  if (job.rle && !job.abort) {
    const uint8_t eob[2] = {0, 1};
    WriteBmpChecked(job.stream, eob, 2, job.progress);
  }
  return true;
}

// 1-bit rows: a two-coloured picture keeps its two colours, any other is
// made black and white. False when the table could not be written.
bool WriteBmpMonoRows(const BmpWriteJob& job, int64_t& pixelsAt) {
  std::unique_ptr<TIKBitmap> mono;
  TIKBitmap* m = job.src;
  std::vector<TRGB> pal = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  if (job.src->PixelFormat() != ikMono1) {
    TRGB c1{}, c2{};
    mono = ConvertTwoColorsTo1Bit(job.src, c1, c2);
    if (mono)
      pal = {c1, c2};
    else
      mono = ConvertedCopy(job.src, ikMono1);
    m = mono.get();
  }
  if (!WriteBmpColorTable(job, pal)) return false;
  pixelsAt = job.stream.Position();
  std::vector<uint8_t> out(static_cast<size_t>(job.rowSize));
  for (int32_t n = 0; n < job.h; ++n) {
    ReportRows(job.progress, n, job.step);
    if (job.abort) break;
    std::fill(out.begin(), out.end(), 0);
    std::memcpy(out.data(), m->ScanLine(job.h - 1 - n),
                static_cast<size_t>(std::min<int64_t>(job.rowSize, m->RowLength())));
    WriteBmpChecked(job.stream, out.data(), job.rowSize, job.progress);
  }
  return true;
}

// 24-bit rows, or 32-bit ones with the alpha channel (opaque without one).
void WriteBmpTrueColorRows(const BmpWriteJob& job, int64_t& pixelsAt) {
  pixelsAt = job.stream.Position();
  const bool alpha = job.bits == 32 && job.src->HasAlphaChannel();
  std::vector<uint8_t> out(static_cast<size_t>(job.rowSize));
  for (int32_t n = 0; n < job.h; ++n) {
    ReportRows(job.progress, n, job.step);
    if (job.abort) break;
    const int32_t y = job.h - 1 - n;
    const auto* s = static_cast<const uint8_t*>(job.src->ScanLine(y));
    std::fill(out.begin(), out.end(), 0);
    if (job.bits == 24) {
      std::memcpy(out.data(), s, static_cast<size_t>(job.w) * 3);
    } else {
      for (int32_t x = 0; x < job.w; ++x) {
        std::memcpy(&out[4 * static_cast<size_t>(x)], s + 3 * x, 3);
        out[4 * static_cast<size_t>(x) + 3] = alpha ? job.src->GetAlphaPixel(x, y) : 255;
      }
    }
    WriteBmpChecked(job.stream, out.data(), job.rowSize, job.progress);
  }
}

// Both headers again with the sizes and the depth now known; the position
// is left at the end of the file.
void PatchBmpHeaders(const BmpWriteJob& job, uint8_t (&fh)[14], std::vector<uint8_t>& ih, int64_t start,
                     int64_t headerAt, int64_t pixelsAt) {
  const int64_t end = job.stream.Position();
  PutLe32(fh + 2, static_cast<uint32_t>(end - start));
  PutLe32(fh + 10, static_cast<uint32_t>(pixelsAt - start));
  if (job.os2) {
    PutLe16(&ih[10], static_cast<uint32_t>(job.bits));
  } else {
    PutLe16(&ih[14], static_cast<uint32_t>(job.bits));
    PutLe32(&ih[20], static_cast<uint32_t>(end - pixelsAt));
  }
  job.stream.SetPosition(start);
  WriteBmpChecked(job.stream, fh, 14, job.progress);
  job.stream.SetPosition(headerAt);
  WriteBmpChecked(job.stream, ih.data(), static_cast<int64_t>(ih.size()), job.progress);
  job.stream.SetPosition(end);
}

}  // namespace

void WriteBmpImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  const int32_t bits = BmpWriteDepth(params, bitmap);
  std::unique_ptr<TIKBitmap> copy;
  TIKBitmap* src = BmpWriteSource(bitmap, bits, copy);
  const int32_t w = src->Width(), h = src->Height();
  const bool os2 = params.BmpVersion == 2;
  const bool rle = !os2 && params.BmpCompression == 1 && (bits == 4 || bits == 8);
  const BmpWriteJob job{
      stream, src, params, progress, abort, w, h, bits, os2, rle, RowSize(w, bits), h > 0 ? 100.0 / h : 0};
  const int64_t start = stream.Position();
  uint8_t fh[14] = {'B', 'M'};
  if (!WriteBmpChecked(stream, fh, 14, progress)) return;
  const uint32_t headerSize = os2 ? 12 : params.BmpVersion == 3 ? 64 : 40;
  std::vector<uint8_t> ih = MakeBmpInfoHeader(job, headerSize);
  const int64_t headerAt = stream.Position();
  if (!WriteBmpChecked(stream, ih.data(), headerSize, progress)) return;

  int64_t pixelsAt = 0;
  if (bits == 4 || bits == 8) {
    if (!WriteBmpIndexedRows(job, pixelsAt)) return;
  } else if (bits == 1) {
    if (!WriteBmpMonoRows(job, pixelsAt)) return;
  } else {
    WriteBmpTrueColorRows(job, pixelsAt);
  }
  if (abort) return;
  PatchBmpHeaders(job, fh, ih, start, headerAt, pixelsAt);
}

// ---------------------------------------------------------------------------
// the format's descriptor

namespace {

void BmpFilterRead(TIKFilterReadArgs& a) {
  const int32_t length = a.ParamsOnly ? static_cast<int32_t>(std::min<int64_t>(a.Stream->Size(), INT32_MAX)) : 0;
  ReadBmpImage(*a.Stream, a.Bitmap, length, *a.Params, *a.Progress, a.ParamsOnly, false, a.Mask, a.ParamsOnly);
  a.ImageCount = 1;
}

void BmpFilterWrite(TIKFilterWriteArgs& a) { WriteBmpImage(*a.Stream, a.Bitmap, *a.Params, *a.Progress); }

// "BM" in a stream long enough for the file header.
bool BmpSignature(rtl::TStream& stream) {
  if (stream.Size() <= 14) return false;
  uint8_t h[14];
  ReadFormatHead(stream, h, sizeof h);
  return rtl::LeU16(h) == 0x4D42;
}

}  // namespace

extern const TIKFormatDescriptor IKFormatBMP;
constinit const TIKFormatDescriptor IKFormatBMP{
    .Id = ioBMP,
    .Name = "BMP",
    .Description = "Windows Bitmap",
    .Extensions = "BMP;DIB;RLE",
    .DialogPages = ppBMP,
    .Flags = ikfLoads | ikfWrites | ikfViewDpi,
    .Signature = BmpSignature,
    .Read = BmpFilterRead,
    .Write = BmpFilterWrite,
};

bool PackedDibToIKBitmap(const uint8_t* dib, int64_t size, TIKBitmap* dest) {
  if (!dib || size <= 0 || !dest) return false;
  // A video frame in a YUV layout: its samples follow the 40-byte header.
  if (size > 40 && LeU32(dib) == 40 && IsYuvFourCC(LeU32(dib + 16)))
    return YuvFrameToIKBitmap(LeU32(dib + 16), dib + 40, size - 40, static_cast<int32_t>(LeU32(dib + 4)),
                              static_cast<int32_t>(LeU32(dib + 8)), dest);
  TIKMemStream stream(dib, size);
  TIOParamsVals params;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.AbortFlag = &abort;
  std::unique_ptr<TIKMask> mask;
  ReadBmpImage(stream, dest, static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)), params, progress, false, true,
               mask, true);
  return !abort && !dest->IsEmpty();
}

std::vector<uint8_t> IKBitmapToPackedDib(TIKBitmap* source) {
  if (!source || source->IsEmpty()) return {};
  rtl::TMemoryStream stream;
  TIOParamsVals params;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.AbortFlag = &abort;
  WriteBmpImage(stream, source, params, progress);
  // The packed form is the file without its 14-byte file header.
  constexpr int64_t kFileHeader = 14;
  if (abort || stream.Size() <= kFileHeader) return {};
  return std::vector<uint8_t>(stream.Memory() + kFileHeader, stream.Memory() + stream.Size());
}

}  // namespace imaging
