#include "imaging/metafile/MetafileBitmaps.h"

// libjpeg's error manager returns to the caller by a long jump.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rtl/ByteOrder.h"

namespace imaging::metafile {

namespace {

// Metafile records are little-endian.
constexpr auto U16 = rtl::LeU16;
constexpr auto U32 = rtl::LeU32;
constexpr auto Put32 = rtl::PutLe32;
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// The records handed on.
enum : uint32_t { kSaveDC = 33, kRestoreDC = 34, kSelectObject = 37 };
enum : uint32_t { kBitBlt = 76, kStretchBlt = 77, kSetDIBitsToDevice = 80, kStretchDIBits = 81, kAlphaBlend = 114 };

// The fields of a stretched-bitmap record, by their offsets.
enum : uint32_t {
  kXSrc = 32,
  kYSrc = 36,
  kCxSrc = 40,
  kCySrc = 44,
  kOffBmi = 48,
  kCbBmi = 52,
  kOffBits = 56,
  kCbBits = 60,
  kUsage = 64,
  kRop = 68,
  kCxDest = 72,
  kCyDest = 76,
  kFixedPart = 80,
};

// Raster operations, by the index byte that says what they make of the
// source, the brush and what is drawn.
enum : uint32_t { kBlackness = 0x00, kNotSrcCopy = 0x33, kDestination = 0xAA, kPatCopy = 0xF0, kWhiteness = 0xFF };
constexpr uint32_t kSrcCopyRop = 0x00CC0020, kPatCopyRop = 0x00F00021;
bool UsesSource(uint32_t index) { return ((index >> 2 ^ index) & 0x33) != 0; }

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5 };
// How a colour table holds its colours: as colours, or as indices into the
// logical palette chosen.
enum : uint32_t { kRgbColours = 0, kPaletteColours = 1 };

// Whether the operation's result depends on the brush.
bool UsesPattern(uint32_t index) { return ((index >> 4 ^ index) & 0x0F) != 0; }

// A colour channel held by `mask` in a pixel word, widened to 8 bits.
struct TChannel {
  int shift = 0;
  int bits = 0;
  uint8_t Of(uint32_t word, uint32_t mask) const {
    if (bits == 0) return 0;
    const uint32_t v = (word & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    // Repeats the high bits into the low ones, so that full is 255.
    uint32_t wide = 0;
    for (int have = 0; have < 8; have += bits) wide = wide << bits | v;
    const int total = (8 + bits - 1) / bits * bits;
    return static_cast<uint8_t>(wide >> (total - 8));
  }
};

// A mask is usable when its bits are one run.
bool ChannelOf(uint32_t mask, TChannel& c) {
  c = TChannel{};
  if (mask == 0) return true;
  while (!(mask >> c.shift & 1)) ++c.shift;
  const uint32_t run = mask >> c.shift;
  if (run & (run + 1)) return false;
  for (uint64_t wide = run; wide >> c.bits;) ++c.bits;
  return true;
}

// The part of the bitmap a record draws, as read: rows top down, three
// bytes a pixel (blue, green, red, as the plain rows hold them). Only the
// part is kept, and of a part larger than a drawing can show only every
// so many pixels (the first of each run of source pixels stands for it),
// so that the work and memory follow what is drawn, not what a header
// claims.
struct TPart {
  int32_t width = 0, height = 0;              // the whole bitmap's
  int32_t left = 0, top = 0, cx = 0, cy = 0;  // the part, top down
  int32_t w = 0, h = 0;                       // the pixels kept of it across and down
  std::vector<uint8_t> bgr;
  // The opacity of each pixel of the part, when asked for and the bitmap
  // holds one; empty otherwise.
  bool wantAlpha = false;
  std::vector<uint8_t> alpha;
  // Whether the colours are multiplied by the opacity, as bitmap rows for
  // alpha blending hold them; an embedded PNG picture holds them plain.
  bool premultiplied = true;
  // The kept pixel standing for the part's pixel `u` of `whole` on a side
  // where `kept` are kept; -1 for one not kept.
  static int32_t KeptOf(int64_t u, int32_t whole, int32_t kept) {
    if (u < 0 || u >= whole) return -1;
    const int64_t i = u * kept / whole;
    return SourceOf(i, whole, kept) == u ? static_cast<int32_t>(i) : -1;
  }
  // The part's pixel that kept pixel `i` stands for.
  static int32_t SourceOf(int64_t i, int32_t whole, int32_t kept) {
    return static_cast<int32_t>((i * whole + kept - 1) / kept);
  }
  // The row of the whole bitmap (top down) that kept row `j` stands for, and
  // the column that kept column `i` does.
  int32_t RowOf(int32_t j) const { return top + SourceOf(j, cy, h); }
  int32_t ColumnOf(int32_t i) const { return left + SourceOf(i, cx, w); }
  bool RowKept(int32_t y) const { return KeptOf(int64_t{y} - top, cy, h) >= 0; }
  // Kept row `j`.
  uint8_t* Kept(int32_t j) { return bgr.data() + static_cast<size_t>(j) * static_cast<uint32_t>(w) * 3; }
  // The pixel kept for (x, y) of the whole bitmap, top down; null for one
  // outside the part or not kept.
  uint8_t* At(int32_t x, int32_t y) {
    const int32_t i = KeptOf(int64_t{x} - left, cx, w), j = KeptOf(int64_t{y} - top, cy, h);
    if (i < 0 || j < 0) return nullptr;
    return Kept(j) + static_cast<size_t>(i) * 3;
  }
};

struct TJpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};
[[noreturn]] void JpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegError*>(info->err)->jump, 1); }
// A warning is corrupt data: the picture is refused rather than drawn from
// what the decoder makes up for it (a file cut short decodes to its
// claimed size as grey).
void JpegWarned(j_common_ptr info, int level) {
  if (level < 0) JpegFailed(info);
}

// A JPEG or PNG picture stored whole in a bitmap of `d`'s size: its pixels
// kept of the part go into `d` (sized for them), the picture's own rows lying
// top down. Its size must be the bitmap's; the picture decoded whole is
// taken from `budget`, which it must fit. A JPEG is decoded a row at a time
// and kept apart from anything with a destructor: the error manager jumps
// back into it.
bool DecodeJpeg(const uint8_t* bytes, size_t size, size_t& budget, TPart& d) {
  jpeg_decompress_struct info{};
  TJpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFailed;
  error.manager.emit_message = JpegWarned;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGR;
  jpeg_calc_output_dimensions(&info);
  const uint64_t whole = uint64_t{info.output_width} * info.output_height * 3;
  if (info.output_width != static_cast<uint32_t>(d.width) || info.output_height != static_cast<uint32_t>(d.height) ||
      whole > budget) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  budget -= static_cast<size_t>(whole);
  jpeg_start_decompress(&info);
  JSAMPARRAY row =
      (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * 3, 1);
  for (int32_t j = 0; j < d.h && info.output_scanline < info.output_height;) {
    const auto y = static_cast<int32_t>(info.output_scanline);
    jpeg_read_scanlines(&info, row, 1);
    if (y != d.RowOf(j)) continue;
    for (int32_t i = 0; i < d.w; ++i)
      std::memcpy(d.Kept(j) + 3 * static_cast<size_t>(i), row[0] + 3 * static_cast<size_t>(d.ColumnOf(i)), 3);
    ++j;
  }
  // The rows below the part are not decoded.
  jpeg_destroy_decompress(&info);
  return true;
}

// Deflate makes at most 1032 bytes of one: a PNG picture whose rows (at
// one bit a pixel) its bytes cannot hold is refused before its rows are
// made.
constexpr uint64_t kMostInflated = 1032;

bool DecodePng(const uint8_t* bytes, size_t size, size_t& budget, TPart& d) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) return false;
  image.format = PNG_FORMAT_BGRA;
  const uint64_t whole = uint64_t{image.width} * image.height * 4;
  const uint64_t leastRows = uint64_t{image.height} * (1 + (uint64_t{image.width} + 7) / 8);
  if (image.width != static_cast<uint32_t>(d.width) || image.height != static_cast<uint32_t>(d.height) ||
      whole > budget || leastRows > kMostInflated * size + 1024) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> bgra(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  budget -= static_cast<size_t>(whole);
  if (d.wantAlpha) d.alpha.resize(static_cast<size_t>(d.w) * static_cast<uint32_t>(d.h));
  for (int32_t j = 0; j < d.h; ++j) {
    for (int32_t i = 0; i < d.w; ++i) {
      const size_t from = static_cast<size_t>(d.RowOf(j)) * image.width + static_cast<uint32_t>(d.ColumnOf(i));
      std::memcpy(d.Kept(j) + 3 * static_cast<size_t>(i), bgra.data() + 4 * from, 3);
      if (d.wantAlpha) d.alpha[static_cast<size_t>(j) * static_cast<uint32_t>(d.w) + i] = bgra[4 * from + 3];
    }
  }
  return true;
}

// Run-length encoded rows (always bottom up): pixels no run reaches keep
// the first colour of the palette. The walk is bounded by the bytes, and
// the pixels looked at by the part kept.
void DecodeRle(const uint8_t* bits, size_t size, bool nibbles, const std::vector<uint8_t>& palette, TPart& d) {
  // The `count` pixels of `row` from `from`, the i-th of colour index(i).
  auto put = [&](int32_t from, int32_t count, int32_t row, auto index) {
    if (row < 0 || row >= d.height || !d.RowKept(d.height - 1 - row)) return;
    const int32_t first = std::max(from, d.left);
    const auto last = static_cast<int32_t>(std::min<int64_t>(int64_t{from} + count, int64_t{d.left} + d.cx));
    for (int32_t x = first; x < last; ++x) {
      uint8_t* p = d.At(x, d.height - 1 - row);
      if (!p) continue;
      const size_t entry = size_t{index(static_cast<uint32_t>(x - from))} * 3;
      std::memcpy(p, palette.data() + (entry + 3 <= palette.size() ? entry : 0), 3);
    }
  };
  for (size_t i = 0; i < d.bgr.size(); i += 3) std::memcpy(d.bgr.data() + i, palette.data(), 3);
  int32_t x = 0, row = 0;
  size_t at = 0;
  while (at + 2 <= size && row < d.height) {
    const uint32_t count = bits[at], value = bits[at + 1];
    at += 2;
    if (count > 0) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(count, int64_t{d.width} - x));
      put(x, n, row, [&](uint32_t i) -> uint32_t { return nibbles ? (i % 2 ? value & 0x0F : value >> 4) : value; });
      x += n;
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // move right and up
      if (at + 2 > size) break;
      x = std::min(x + bits[at], d.width);
      row += bits[at + 1];
      at += 2;
    } else {  // `value` pixels as they stand, padded to a whole word
      const size_t bytes = nibbles ? (value + 1) / 2 : value;
      if (bytes > size - at) break;
      const auto n = static_cast<int32_t>(std::min<int64_t>(value, int64_t{d.width} - x));
      put(x, n, row, [&](uint32_t i) -> uint32_t {
        const uint8_t b = bits[at + (nibbles ? i / 2 : i)];
        return nibbles ? (i % 2 ? b & 0x0F : b >> 4) : b;
      });
      x += n;
      at += (bytes + 1) & ~size_t{1};
    }
  }
}

// Reads the part (xSrc, ySrc, cx, cy; counted from the lower left corner of
// a bottom-up bitmap, the upper left of a top-down one, or the upper left
// of either when `fromTop`) of the bitmap whose header is at `bmi`
// (`bmiSize` bytes) and whose bits are at `bits`, keeping at most `most`
// pixels on either side of it; false for a bitmap not read here, a part
// outside it, or one beyond `budget`.
bool Decode(const uint8_t* bmi, uint32_t bmiSize, const uint8_t* bits, uint32_t bitsSize, const int32_t (&src)[4],
            bool fromTop, uint32_t usage, const std::vector<uint8_t>* logicalPalette, int32_t most, size_t& budget,
            TPart& d) {
  if (bmiSize < 40) return false;
  const uint32_t headerSize = U32(bmi);
  if (headerSize < 40 || headerSize > bmiSize) return false;
  const int32_t width = I32(bmi + 4), height = I32(bmi + 8);
  const uint16_t bitCount = U16(bmi + 14);
  const uint32_t compression = U32(bmi + 16), coloursUsed = U32(bmi + 32);
  if (width <= 0 || height == 0 || height == INT32_MIN || U16(bmi + 12) != 1) return false;
  const bool topDown = height < 0;
  d.width = width;
  d.height = topDown ? -height : height;
  const int32_t xSrc = src[0], ySrc = src[1], cx = src[2], cy = src[3];
  if (cx <= 0 || cy <= 0 || xSrc < 0 || ySrc < 0 || cx > d.width - xSrc || cy > d.height - ySrc) return false;
  d.left = xSrc;
  d.top = topDown || fromTop ? ySrc : d.height - ySrc - cy;
  d.cx = cx;
  d.cy = cy;
  d.w = std::min(cx, std::max(most, 1));
  d.h = std::min(cy, std::max(most, 1));
  const size_t kept = static_cast<size_t>(d.w) * static_cast<uint32_t>(d.h);
  if (uint64_t{kept} * 3 > budget) return false;

  // The colour table of a palette bitmap, as blue, green, red: colours, or
  // indices into the logical palette (an index past it shows its first
  // colour).
  std::vector<uint8_t> palette;
  if (usage != kRgbColours && usage != kPaletteColours) return false;
  if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
    const uint32_t most = 1u << bitCount;
    const uint32_t entries = coloursUsed == 0 || coloursUsed > most ? most : coloursUsed;
    const uint32_t entrySize = usage == kPaletteColours ? 2 : 4;
    if (uint64_t{headerSize} + uint64_t{entries} * entrySize > bmiSize) return false;
    if (usage == kPaletteColours && (!logicalPalette || logicalPalette->size() < 3)) return false;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* entry = bmi + headerSize + entrySize * i;
      if (usage == kPaletteColours) {
        const size_t at = size_t{U16(entry)} * 3;
        entry = logicalPalette->data() + (at + 3 <= logicalPalette->size() ? at : 0);
      }
      palette.insert(palette.end(), entry, entry + 3);
    }
  }
  // A JPEG or PNG picture stored whole: its own size must be the bitmap's.
  // Its rows lie top down in the picture whichever way the header counts
  // them; the part is counted as the header says.
  if (compression == kJpeg || compression == kPng) {
    d.premultiplied = false;
    d.bgr.resize(kept * 3);
    return compression == kJpeg ? DecodeJpeg(bits, bitsSize, budget, d) : DecodePng(bits, bitsSize, budget, d);
  }
  const bool rle = !topDown && ((compression == kRle8 && bitCount == 8) || (compression == kRle4 && bitCount == 4));
  if (!rle && compression != kRgb && !(compression == kBitFields && (bitCount == 16 || bitCount == 32))) return false;
  if (!rle && bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return false;
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} * bitCount + 31) / 32 * 4;
  if (!rle && stride * static_cast<uint32_t>(d.height) > bitsSize) return false;
  uint32_t masks[3] = {};
  if (bitCount == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bitCount == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0x00FF00;
    masks[2] = 0x0000FF;
  }
  if (compression == kBitFields) {
    // The masks follow a plain header; a larger header holds them in the
    // same place.
    if (bmiSize < 52) return false;
    for (int i = 0; i < 3; ++i) masks[i] = U32(bmi + 40 + 4 * i);
  }
  // Only 32-bit rows hold an opacity: the fourth byte of plain ones, the
  // mask after the colour masks of a larger header.
  uint32_t alphaMask = 0;
  if (d.wantAlpha && bitCount == 32)
    alphaMask = compression == kBitFields ? (headerSize >= 56 && bmiSize >= 56 ? U32(bmi + 52) : 0) : 0xFF000000u;
  TChannel channels[3], alphaChannel;
  for (int i = 0; i < 3; ++i)
    if (!ChannelOf(masks[i], channels[i])) return false;
  if (!ChannelOf(alphaMask, alphaChannel)) return false;

  d.bgr.assign(kept * 3, 0);
  if (alphaMask) d.alpha.assign(kept, 0);
  if (rle) {
    DecodeRle(bits, bitsSize, bitCount == 4, palette, d);
    return true;
  }
  for (int32_t j = 0; j < d.h; ++j) {
    const int32_t y = d.RowOf(j);
    const uint8_t* row = bits + stride * static_cast<uint32_t>(topDown ? y : d.height - 1 - y);
    for (int32_t i = 0; i < d.w; ++i) {
      const int32_t x = d.ColumnOf(i);
      uint8_t* out = d.Kept(j) + static_cast<size_t>(i) * 3;
      switch (bitCount) {
        case 1:
        case 4:
        case 8: {
          const uint32_t perByte = 8 / bitCount;
          const uint32_t b = row[static_cast<uint32_t>(x) / perByte];
          const uint32_t shift = 8 - bitCount * (static_cast<uint32_t>(x) % perByte + 1);
          const size_t entry = size_t{(b >> shift) & ((1u << bitCount) - 1)} * 3;
          // An index past the table shows its first colour.
          std::memcpy(out, palette.data() + (entry + 3 <= palette.size() ? entry : 0), 3);
          break;
        }
        case 24: std::memcpy(out, row + 3 * static_cast<size_t>(x), 3); break;
        default: {
          const uint32_t word =
              bitCount == 16 ? U16(row + 2 * static_cast<size_t>(x)) : U32(row + 4 * static_cast<size_t>(x));
          out[0] = channels[2].Of(word, masks[2]);
          out[1] = channels[1].Of(word, masks[1]);
          out[2] = channels[0].Of(word, masks[0]);
          if (alphaMask)
            d.alpha[static_cast<size_t>(j) * static_cast<uint32_t>(d.w) + static_cast<uint32_t>(i)] =
                alphaChannel.Of(word, alphaMask);
          break;
        }
      }
    }
  }
  return true;
}

// A 32-bit float of a record, as its bits stand.
float F32(const uint8_t* p) {
  const uint32_t bits = U32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// What a record asks to draw, in the terms of a stretched-bitmap record.
struct TTransfer {
  int32_t dest[4] = {};  // x, y, cx, cy
  int32_t src[4] = {};   // x, y, cx, cy
  bool fromTop = false;  // the source counted from the bitmap's upper left
  uint32_t offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0, usage = 0;
  uint32_t rop = kSrcCopyRop;
  // Alpha blending: the opacity of the whole source, and whether its
  // pixels hold their own, their colours multiplied by it.
  bool blend = false;
  uint32_t constantAlpha = 255;
  bool pixelAlpha = false;
  // Bits set to the device: the scan lines the bits hold.
  uint32_t startScan = 0, scans = 0;
  bool banded = false;
};

// A number of pixels from a float product, when it is one.
bool Pixels(double v, int32_t& out) {
  if (!(v >= -(1 << 30) && v <= (1 << 30))) return false;
  out = static_cast<int32_t>(std::lround(v));
  return true;
}

// Reads the fields of a record of `type`; false when it is too short.
bool ReadTransfer(uint32_t type, const uint8_t* r, uint32_t length, TTransfer& t) {
  switch (type) {
    case kStretchDIBits:
      if (length < kFixedPart) return false;
      t.dest[0] = I32(r + 24);
      t.dest[1] = I32(r + 28);
      t.dest[2] = I32(r + kCxDest);
      t.dest[3] = I32(r + kCyDest);
      for (int i = 0; i < 4; ++i) t.src[i] = I32(r + kXSrc + 4 * i);
      t.offBmi = U32(r + kOffBmi);
      t.cbBmi = U32(r + kCbBmi);
      t.offBits = U32(r + kOffBits);
      t.cbBits = U32(r + kCbBits);
      t.usage = U32(r + kUsage);
      t.rop = U32(r + kRop);
      return true;
    case kSetDIBitsToDevice:
      if (length < 76) return false;
      t.dest[0] = I32(r + 24);
      t.dest[1] = I32(r + 28);
      for (int i = 0; i < 4; ++i) t.src[i] = I32(r + 32 + 4 * i);
      t.dest[2] = t.src[2];
      t.dest[3] = t.src[3];
      t.offBmi = U32(r + 48);
      t.cbBmi = U32(r + 52);
      t.offBits = U32(r + 56);
      t.cbBits = U32(r + 60);
      t.usage = U32(r + 64);
      t.startScan = U32(r + 68);
      t.scans = U32(r + 72);
      t.banded = true;
      return true;
    case kBitBlt:
    case kStretchBlt:
    case kAlphaBlend: {
      const uint32_t fixed = type == kBitBlt ? 100 : 108;
      if (length < fixed) return false;
      for (int i = 0; i < 4; ++i) t.dest[i] = I32(r + 24 + 4 * i);
      t.fromTop = true;
      if (type == kAlphaBlend) {
        t.blend = true;
        t.rop = kSrcCopyRop;
        // The operation, its flags, the opacity of the whole and the form
        // of the pixels' own.
        if (r[40] != 0) return false;
        t.constantAlpha = r[42];
        t.pixelAlpha = (r[43] & 1) != 0;
      } else {
        t.rop = U32(r + 40);
      }
      t.usage = U32(r + 80);
      t.offBmi = U32(r + 84);
      t.cbBmi = U32(r + 88);
      t.offBits = U32(r + 92);
      t.cbBits = U32(r + 96);
      const int32_t cx = type == kBitBlt ? t.dest[2] : I32(r + 100);
      const int32_t cy = type == kBitBlt ? t.dest[3] : I32(r + 104);
      // A transfer without a bitmap has no source.
      if (t.cbBmi == 0) return true;
      // The source device's transform, as far as it moves and scales.
      const double m11 = F32(r + 52), m12 = F32(r + 56), m21 = F32(r + 60), m22 = F32(r + 64);
      const double dx = F32(r + 68), dy = F32(r + 72);
      if (m12 != 0 || m21 != 0 || !(m11 > 0) || !(m22 > 0)) return false;
      const double x = I32(r + 44), y = I32(r + 48);
      return Pixels(x * m11 + dx, t.src[0]) && Pixels(y * m22 + dy, t.src[1]) && Pixels(cx * m11, t.src[2]) &&
             Pixels(cy * m22, t.src[3]);
    }
    default: return false;
  }
}

// Appends a stretched-bitmap record of `d`'s part over the destination of
// `t`, with the bounds of `record`: plain 24-bit rows (their colours
// inverted when `invert`), or with `withAlpha` 32-bit rows whose fourth
// byte is each pixel's opacity; false beyond `budget`.
bool AppendStretched(const uint8_t* record, const TTransfer& t, TPart& d, bool invert, bool withAlpha, size_t& budget,
                     std::vector<uint8_t>& out) {
  const uint32_t bytesPerPixel = withAlpha ? 4 : 3;
  const uint32_t stride = (static_cast<uint32_t>(d.w) * bytesPerPixel + 3) & ~3u;
  const uint64_t bitsSize = uint64_t{stride} * static_cast<uint32_t>(d.h);
  if (bitsSize > budget) return false;
  budget -= static_cast<size_t>(bitsSize);
  const size_t start = out.size();
  out.resize(start + kFixedPart + 40 + bitsSize, 0);
  uint8_t* r = out.data() + start;
  Put32(r, kStretchDIBits);
  Put32(r + 4, static_cast<uint32_t>(kFixedPart + 40 + bitsSize));
  std::memcpy(r + 8, record + 8, 16);  // the bounds
  Put32(r + 24, static_cast<uint32_t>(t.dest[0]));
  Put32(r + 28, static_cast<uint32_t>(t.dest[1]));
  Put32(r + kCxSrc, static_cast<uint32_t>(d.w));
  Put32(r + kCySrc, static_cast<uint32_t>(d.h));
  Put32(r + kOffBmi, kFixedPart);
  Put32(r + kCbBmi, 40);
  Put32(r + kOffBits, kFixedPart + 40);
  Put32(r + kCbBits, static_cast<uint32_t>(bitsSize));
  Put32(r + kRop, kSrcCopyRop);
  Put32(r + kCxDest, static_cast<uint32_t>(t.dest[2]));
  Put32(r + kCyDest, static_cast<uint32_t>(t.dest[3]));
  uint8_t* h = r + kFixedPart;
  Put32(h, 40);
  Put32(h + 4, static_cast<uint32_t>(d.w));
  Put32(h + 8, static_cast<uint32_t>(d.h));
  h[12] = 1;  // planes
  h[14] = static_cast<uint8_t>(bytesPerPixel * 8);
  Put32(h + 20, static_cast<uint32_t>(bitsSize));
  uint8_t* bits = h + 40;
  for (int32_t y = 0; y < d.h; ++y) {
    // Bottom-up: the part's last row comes first.
    uint8_t* row = bits + static_cast<size_t>(stride) * static_cast<uint32_t>(d.h - 1 - y);
    const uint8_t* from = d.Kept(y);
    for (int32_t x = 0; x < d.w; ++x, row += bytesPerPixel, from += 3) {
      for (int c = 0; c < 3; ++c) row[c] = invert ? static_cast<uint8_t>(255 - from[c]) : from[c];
      if (!withAlpha) continue;
      // The blend's opacity of the whole times the pixel's own; colours
      // multiplied by their opacity are divided by it again, as the
      // converter's pictures hold them plain.
      const uint32_t own =
          t.pixelAlpha && !d.alpha.empty() ? d.alpha[static_cast<size_t>(y) * static_cast<uint32_t>(d.w) + x] : 255;
      if (t.pixelAlpha && !d.alpha.empty() && d.premultiplied) {
        for (int c = 0; c < 3; ++c)
          row[c] = own ? static_cast<uint8_t>(std::min(255u, (row[c] * 255u + own / 2) / own)) : 0;
      }
      row[3] = static_cast<uint8_t>((own * t.constantAlpha + 127) / 255);
    }
  }
  return true;
}

// A block transfer without a bitmap of the brush over the destination of
// `t`, which the converter fills with the brush.
void AppendBrushFill(const uint8_t* record, const TTransfer& t, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  out.resize(start + 100, 0);
  uint8_t* r = out.data() + start;
  Put32(r, kBitBlt);
  Put32(r + 4, 100);
  std::memcpy(r + 8, record + 8, 16);  // the bounds
  for (int i = 0; i < 4; ++i) Put32(r + 24 + 4 * i, static_cast<uint32_t>(t.dest[i]));
  Put32(r + 40, kPatCopyRop);
  Put32(r + 52, 0x3F800000);  // the identity transform
  Put32(r + 64, 0x3F800000);
}

// The brush's transfer with a stock brush of `stock` (white 0, black 4)
// chosen for it, and the one chosen before put back: the context saved,
// the brush chosen, the fill, the context restored.
void AppendStockFill(const uint8_t* record, const TTransfer& t, uint32_t stock, std::vector<uint8_t>& out) {
  auto append = [&](std::initializer_list<uint32_t> words) {
    size_t at = out.size();
    out.resize(at + 4 * words.size());
    for (uint32_t w : words) {
      Put32(out.data() + at, w);
      at += 4;
    }
  };
  append({kSaveDC, 8});
  append({kSelectObject, 12, 0x80000000u | stock});
  AppendBrushFill(record, t, out);
  append({kRestoreDC, 12, 0xFFFFFFFFu});
}

}  // namespace

bool CarriesBitmap(uint32_t type) {
  return type == kBitBlt || type == kStretchBlt || type == kSetDIBitsToDevice || type == kStretchDIBits ||
         type == kAlphaBlend;
}

std::vector<uint8_t> DefaultPalette() {
  static constexpr uint8_t kRgbColoursOfIt[20][3] = {
      {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
      {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
      {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
      {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  std::vector<uint8_t> out;
  for (const auto& c : kRgbColoursOfIt) out.insert(out.end(), {c[2], c[1], c[0]});
  return out;
}

uint32_t AppendPlainBitmapRecord(uint32_t type, const uint8_t* record, uint32_t length, size_t& budget,
                                 TBitmapContext& context, std::vector<uint8_t>& out) {
  TTransfer t;
  if (!ReadTransfer(type, record, length, t)) return 0;
  const uint32_t index = t.rop >> 16 & 0xFF;
  const bool hasBitmap = t.cbBmi != 0;
  const bool composed = !t.blend && index != kSrcCopyRop >> 16 && index != kNotSrcCopy && index != kPatCopy &&
                        index != kBlackness && index != kWhiteness && index != kDestination &&
                        context.CompositionsLeft > 0;
  // The composing record, its three lists filled in as they are appended.
  const size_t start = out.size();
  auto listEnded = [&](int list) {
    Put32(out.data() + start + 12 + 4 * list, static_cast<uint32_t>(out.size() - start - kComposeFixedPart) -
                                                  (list > 0 ? U32(out.data() + start + 12) : 0) -
                                                  (list > 1 ? U32(out.data() + start + 16) : 0));
  };
  auto beginComposition = [&] {
    out.resize(start + kComposeFixedPart, 0);
    Put32(out.data() + start, kComposeRecord);
    Put32(out.data() + start + 8, index);
    AppendStockFill(record, t, 4, out);
    listEnded(0);
  };
  auto endComposition = [&] {
    listEnded(1);
    if (UsesPattern(index)) AppendBrushFill(record, t, out);
    listEnded(2);
    Put32(out.data() + start + 4, static_cast<uint32_t>(out.size() - start));
    --context.CompositionsLeft;
    return 1u;
  };
  if (!UsesSource(index)) {
    // What the operation makes of the brush and of what is drawn: fills are
    // drawn as fills, the rest composed with what is drawn.
    if (index == kBlackness || index == kWhiteness) {
      AppendStockFill(record, t, index == kWhiteness ? 0 : 4, out);
      return 4;
    }
    if (index == kPatCopy) {
      AppendBrushFill(record, t, out);
      return 1;
    }
    if (!composed || index == kDestination) return 0;
    beginComposition();
    return endComposition();
  }
  if (!hasBitmap) return 0;
  if (t.offBmi < 8 || t.cbBmi > length || t.offBmi > length - t.cbBmi) return 0;
  if (t.offBits < 8 || t.cbBits > length || t.offBits > length - t.cbBits) return 0;
  const uint8_t* bmi = record + t.offBmi;
  // Bits set to the device may hold a band of the scan lines: as a bitmap
  // of the band alone, counted from its own first line.
  std::vector<uint8_t> banded;
  if (t.banded) {
    if (t.cbBmi < 40) return 0;
    const int32_t height = I32(bmi + 8);
    const uint32_t rows = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    if (t.startScan != 0 || t.scans < rows) {
      if (height < 0 || t.scans == 0 || t.scans > rows || t.startScan > rows - t.scans) return 0;
      banded.assign(bmi, bmi + t.cbBmi);
      Put32(banded.data() + 8, t.scans);
      bmi = banded.data();
      if (t.src[1] < static_cast<int32_t>(t.startScan)) return 0;
      t.src[1] -= static_cast<int32_t>(t.startScan);
    }
  }
  const bool withAlpha = t.blend && (t.constantAlpha != 255 || t.pixelAlpha);
  if (t.blend && t.constantAlpha == 0) return 0;  // draws nothing
  TPart d;
  d.wantAlpha = withAlpha && t.pixelAlpha;
  // Twice the drawing's larger side: a bitmap stretched over the whole
  // picture shows no more of itself than that.
  const int32_t most = static_cast<int32_t>(std::min<int64_t>(int64_t{context.LargestSide} * 2, INT32_MAX));
  if (!Decode(bmi, t.cbBmi, record + t.offBits, t.cbBits, t.src, t.fromTop, t.usage, context.Palette, most, budget, d))
    return 0;
  if (!composed) return AppendStretched(record, t, d, index == kNotSrcCopy, withAlpha, budget, out) ? 1 : 0;
  beginComposition();
  if (!AppendStretched(record, t, d, false, false, budget, out)) {
    out.resize(start);
    return 0;
  }
  return endComposition();
}

bool AppendPlainPatternBrush(const uint8_t* record, uint32_t length, uint32_t textColour, uint32_t backColour,
                             size_t& budget, const TBitmapContext& context, std::vector<uint8_t>& out) {
  if (length < 32) return false;
  const uint32_t type = U32(record), usage = U32(record + 12);
  const uint32_t offBmi = U32(record + 16), cbBmi = U32(record + 20), offBits = U32(record + 24),
                 cbBits = U32(record + 28);
  if (offBmi < 32 || cbBmi < 40 || cbBmi > length || offBmi > length - cbBmi) return false;
  if (offBits < 32 || cbBits > length || offBits > length - cbBits) return false;
  std::vector<uint8_t> bmi(record + offBmi, record + offBmi + cbBmi);
  if (type == kCreateMonoBrush && U16(bmi.data() + 14) == 1) {
    // The colours of the bits are the context's, not the table's.
    const uint32_t headerSize = U32(bmi.data());
    if (headerSize < 40 || headerSize > cbBmi) return false;
    bmi.resize(headerSize);
    Put32(bmi.data() + 32, 2);
    for (uint32_t colour : {textColour, backColour})
      bmi.insert(bmi.end(), {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                             static_cast<uint8_t>(colour), 0});
  }
  const int32_t width = I32(bmi.data() + 4), height = I32(bmi.data() + 8);
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  const int32_t whole[4] = {0, 0, width, height < 0 ? -height : height};
  // A pattern is tiled pixel for pixel: it is kept whole, within the budget.
  TPart d;
  if (!Decode(bmi.data(), static_cast<uint32_t>(bmi.size()), record + offBits, cbBits, whole, false,
              type == kCreateMonoBrush ? 0 : usage, context.Palette, INT32_MAX, budget, d))
    return false;
  const uint32_t stride = (static_cast<uint32_t>(d.w) * 3 + 3) & ~3u;
  const uint64_t bitsSize = uint64_t{stride} * static_cast<uint32_t>(d.h);
  // The whole record counts: a monochrome brush is made again at every
  // change of colour.
  if (32 + 40 + bitsSize > budget) return false;
  budget -= static_cast<size_t>(32 + 40 + bitsSize);
  const size_t start = out.size();
  out.resize(start + 32 + 40 + bitsSize, 0);
  uint8_t* r = out.data() + start;
  Put32(r, kCreateDibPatternBrush);
  Put32(r + 4, static_cast<uint32_t>(32 + 40 + bitsSize));
  Put32(r + 8, U32(record + 8));  // the object
  Put32(r + 16, 32);
  Put32(r + 20, 40);
  Put32(r + 24, 32 + 40);
  Put32(r + 28, static_cast<uint32_t>(bitsSize));
  uint8_t* h = r + 32;
  Put32(h, 40);
  Put32(h + 4, static_cast<uint32_t>(d.w));
  Put32(h + 8, static_cast<uint32_t>(d.h));
  h[12] = 1;
  h[14] = 24;
  Put32(h + 20, static_cast<uint32_t>(bitsSize));
  for (int32_t y = 0; y < d.h; ++y)
    std::memcpy(h + 40 + static_cast<size_t>(stride) * static_cast<uint32_t>(d.h - 1 - y), d.Kept(y),
                static_cast<size_t>(d.w) * 3);
  return true;
}

}  // namespace imaging::metafile
