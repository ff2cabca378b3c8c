#include "imaging/metafile/MetafileBitmaps.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/ByteOrder.h"

namespace imaging::metafile {

namespace {

// Metafile records are little-endian.
constexpr auto U16 = rtl::LeU16;
constexpr auto U32 = rtl::LeU32;
constexpr auto Put32 = rtl::PutLe32;
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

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
  kFixedPart = 80,
};

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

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
// part is kept, so that the work and memory follow what is drawn, not what
// a header claims.
struct TPart {
  int32_t width = 0, height = 0;            // the whole bitmap's
  int32_t left = 0, top = 0, w = 0, h = 0;  // the part, top down
  std::vector<uint8_t> bgr;
  // The pixel at (x, y) of the whole bitmap, top down; null outside the part.
  uint8_t* At(int32_t x, int32_t y) {
    if (x < left || x >= left + w || y < top || y >= top + h) return nullptr;
    return bgr.data() + (static_cast<size_t>(y - top) * static_cast<uint32_t>(w) + static_cast<uint32_t>(x - left)) * 3;
  }
};

// Run-length encoded rows (always bottom up): pixels no run reaches keep
// the first colour of the palette. The walk is bounded by the bytes.
void DecodeRle(const uint8_t* bits, size_t size, bool nibbles, const std::vector<uint8_t>& palette, TPart& d) {
  auto put = [&](int32_t x, int32_t row, uint32_t index) {
    if (row < 0 || row >= d.height) return;
    uint8_t* p = d.At(x, d.height - 1 - row);
    if (!p) return;
    const size_t entry = size_t{index} * 3;
    std::memcpy(p, palette.data() + (entry + 3 <= palette.size() ? entry : 0), 3);
  };
  for (size_t i = 0; i < d.bgr.size(); i += 3) std::memcpy(d.bgr.data() + i, palette.data(), 3);
  int32_t x = 0, row = 0;
  size_t at = 0;
  while (at + 2 <= size && row < d.height) {
    const uint32_t count = bits[at], value = bits[at + 1];
    at += 2;
    if (count > 0) {
      for (uint32_t i = 0; i < count && x < d.width; ++i, ++x)
        put(x, row, nibbles ? (i % 2 ? value & 0x0F : value >> 4) : value);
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
      for (uint32_t i = 0; i < value && x < d.width; ++i, ++x) {
        const uint8_t b = bits[at + (nibbles ? i / 2 : i)];
        put(x, row, nibbles ? (i % 2 ? b & 0x0F : b >> 4) : b);
      }
      at += (bytes + 1) & ~size_t{1};
    }
  }
}

// Reads the part (xSrc, ySrc, cx, cy; counted from the lower left corner of
// a bottom-up bitmap, the upper left of a top-down one) of the bitmap whose
// header is at `bmi` (`bmiSize` bytes) and whose bits are at `bits`; false
// for a bitmap not read here, a part outside it, or one beyond `budget`.
bool Decode(const uint8_t* bmi, uint32_t bmiSize, const uint8_t* bits, uint32_t bitsSize, const int32_t (&src)[4],
            size_t budget, TPart& d) {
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
  d.top = topDown ? ySrc : d.height - ySrc - cy;
  d.w = cx;
  d.h = cy;
  if (uint64_t{static_cast<uint32_t>(cx)} * static_cast<uint32_t>(cy) * 3 > budget) return false;

  // The colour table of a palette bitmap, as blue, green, red.
  std::vector<uint8_t> palette;
  if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
    const uint32_t most = 1u << bitCount;
    const uint32_t entries = coloursUsed == 0 || coloursUsed > most ? most : coloursUsed;
    if (uint64_t{headerSize} + uint64_t{entries} * 4 > bmiSize) return false;
    for (uint32_t i = 0; i < entries; ++i)
      palette.insert(palette.end(), bmi + headerSize + 4 * i, bmi + headerSize + 4 * i + 3);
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
  TChannel channels[3];
  for (int i = 0; i < 3; ++i)
    if (!ChannelOf(masks[i], channels[i])) return false;

  d.bgr.assign(static_cast<size_t>(cx) * static_cast<uint32_t>(cy) * 3, 0);
  if (rle) {
    DecodeRle(bits, bitsSize, bitCount == 4, palette, d);
    return true;
  }
  for (int32_t y = d.top; y < d.top + cy; ++y) {
    const uint8_t* row = bits + stride * static_cast<uint32_t>(topDown ? y : d.height - 1 - y);
    for (int32_t x = d.left; x < d.left + cx; ++x) {
      uint8_t* out = d.At(x, y);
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
          break;
        }
      }
    }
  }
  return true;
}

}  // namespace

bool AppendPlainStretchedBitmap(const uint8_t* record, uint32_t length, size_t& budget, std::vector<uint8_t>& out) {
  if (length < kFixedPart) return false;
  // Palette indices into the metafile's own palette are not read here.
  if (U32(record + kUsage) != 0) return false;
  const uint32_t offBmi = U32(record + kOffBmi), cbBmi = U32(record + kCbBmi);
  const uint32_t offBits = U32(record + kOffBits), cbBits = U32(record + kCbBits);
  if (offBmi < kFixedPart || cbBmi > length || offBmi > length - cbBmi) return false;
  if (offBits < kFixedPart || cbBits > length || offBits > length - cbBits) return false;
  const int32_t src[4] = {I32(record + kXSrc), I32(record + kYSrc), I32(record + kCxSrc), I32(record + kCySrc)};
  TPart d;
  if (!Decode(record + offBmi, cbBmi, record + offBits, cbBits, src, budget, d)) return false;

  const uint32_t stride = (static_cast<uint32_t>(d.w) * 3 + 3) & ~3u;
  const uint64_t bitsSize = uint64_t{stride} * static_cast<uint32_t>(d.h);
  if (bitsSize > budget) return false;
  budget -= static_cast<size_t>(bitsSize);
  const size_t start = out.size();
  out.resize(start + kFixedPart + 40 + bitsSize, 0);
  uint8_t* r = out.data() + start;
  std::memcpy(r, record, kFixedPart);
  Put32(r + 4, static_cast<uint32_t>(kFixedPart + 40 + bitsSize));
  Put32(r + kXSrc, 0);
  Put32(r + kYSrc, 0);
  Put32(r + kOffBmi, kFixedPart);
  Put32(r + kCbBmi, 40);
  Put32(r + kOffBits, kFixedPart + 40);
  Put32(r + kCbBits, static_cast<uint32_t>(bitsSize));
  uint8_t* h = r + kFixedPart;
  Put32(h, 40);
  Put32(h + 4, static_cast<uint32_t>(d.w));
  Put32(h + 8, static_cast<uint32_t>(d.h));
  h[12] = 1;  // planes
  h[14] = 24;
  Put32(h + 20, static_cast<uint32_t>(bitsSize));
  uint8_t* bits = h + 40;
  for (int32_t y = 0; y < d.h; ++y) {
    // Bottom-up: the part's last row comes first.
    uint8_t* row = bits + static_cast<size_t>(stride) * static_cast<uint32_t>(d.h - 1 - y);
    std::memcpy(row, d.At(d.left, d.top + y), static_cast<size_t>(d.w) * 3);
  }
  return true;
}

}  // namespace imaging::metafile
