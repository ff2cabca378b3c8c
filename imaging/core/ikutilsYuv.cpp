#include "imaging/core/ikutilsYuv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ikutilsBitmap.h"

namespace imaging {

namespace {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

uint8_t RoundToByte(double v) {
  const double r = std::nearbyint(v);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// A packed layout: bytes a group takes, pixels it gives, and where each
// pixel's Y and the group's U and V sit.
struct Packed {
  uint32_t fourcc;
  int32_t bytes;
  int32_t pixels;
  int8_t y[8];
  int8_t u[2];  // the second pair serves pixels 4..7 (Y41P)
  int8_t v[2];
};

constexpr Packed kPacked[] = {
    {FourCC("IYU1"), 6, 4, {1, 2, 4, 5}, {0, 0}, {3, 3}},
    {FourCC("IYU2"), 3, 1, {1}, {0, 0}, {2, 2}},
    {FourCC("UYVY"), 4, 2, {1, 3}, {0, 0}, {2, 2}},
    {FourCC("UYNV"), 4, 2, {1, 3}, {0, 0}, {2, 2}},
    {FourCC("cyuv"), 4, 2, {1, 3}, {0, 0}, {2, 2}},
    {FourCC("YUY2"), 4, 2, {0, 2}, {1, 1}, {3, 3}},
    {FourCC("YUNV"), 4, 2, {0, 2}, {1, 1}, {3, 3}},
    {FourCC("YVYU"), 4, 2, {0, 2}, {3, 3}, {1, 1}},
    {FourCC("Y211"), 4, 4, {0, 0, 2, 2}, {1, 1}, {3, 3}},
    {FourCC("Y41P"), 12, 8, {1, 3, 5, 7, 8, 9, 10, 11}, {0, 4}, {2, 6}},
};

const Packed* FindPacked(uint32_t fourcc) {
  for (const Packed& p : kPacked)
    if (p.fourcc == fourcc) return &p;
  return nullptr;
}

bool IsPlanar(uint32_t f) {
  return f == FourCC("I420") || f == FourCC("IYUV") || f == FourCC("YV12") || f == FourCC("YVU9");
}

}  // namespace

void YUVToRGB(int32_t y, int32_t u, int32_t v, uint8_t* bgr) {
  const double d = (y - 16) * 1.164;
  bgr[0] = RoundToByte(d + (u - 128) * 2.018);
  bgr[1] = RoundToByte(d - (v - 128) * 0.813 - (u - 128) * 0.391);
  bgr[2] = RoundToByte(d + (v - 128) * 1.596);
}

bool IsYuvFourCC(uint32_t compression) {
  return FindPacked(compression) || IsPlanar(compression) || compression == FourCC("CLJR");
}

bool YuvFrameToIKBitmap(uint32_t fourcc, const uint8_t* bits, int64_t size, int32_t width, int32_t height,
                        TIKBitmap* dest) {
  if (!dest || !bits || size <= 0 || width <= 0 || height == 0 || !IsYuvFourCC(fourcc)) return false;
  const int32_t h = std::abs(height);
  dest->Allocate(width, h, ikRGB24);
  dest->Fill(0);
  bool topDown = height > 0;
  if (fourcc == FourCC("Y41P") || fourcc == FourCC("cyuv")) topDown = !topDown;
  const auto rowOf = [&](int32_t i) { return topDown ? i : h - 1 - i; };
  const auto at = [&](int64_t offset) -> int32_t { return offset < size ? bits[offset] : -1; };

  if (IsPlanar(fourcc)) {
    const int32_t sub = fourcc == FourCC("YVU9") ? 4 : 2;
    const int64_t cw = width / sub, ch = h / sub;
    const int64_t ySize = static_cast<int64_t>(width) * h;
    const bool uFirst = fourcc == FourCC("I420") || fourcc == FourCC("IYUV");
    const int64_t uAt = ySize + (uFirst ? 0 : cw * ch), vAt = ySize + (uFirst ? cw * ch : 0);
    if (uAt + cw * ch > size || vAt + cw * ch > size) return false;
    for (int32_t i = 0; i < h; ++i) {
      auto* out = static_cast<uint8_t*>(dest->ScanLine(rowOf(i)));
      const int64_t crow = std::min<int64_t>(i / sub, ch - 1);
      for (int32_t x = 0; x < width; ++x) {
        const int32_t y = at(static_cast<int64_t>(i) * width + x);
        if (y < 0) return true;
        const int64_t cx = std::min<int64_t>(x / sub, cw - 1);
        YUVToRGB(y, bits[uAt + crow * cw + cx], bits[vAt + crow * cw + cx], out + 3 * x);
      }
    }
    return true;
  }

  if (fourcc == FourCC("CLJR")) {
    // 5-bit luma and 6-bit chroma fields, spread over 0..255 the way a
    // shorter sample is widened (its high bits repeated below).
    const int64_t rowBytes = static_cast<int64_t>((width + 3) / 4) * 4;
    for (int32_t i = 0; i < h; ++i) {
      auto* out = static_cast<uint8_t*>(dest->ScanLine(rowOf(i)));
      for (int32_t x = 0; x < width; x += 4) {
        const int64_t o = i * rowBytes + x;
        if (o + 4 > size) return true;
        const uint32_t w = bits[o] | bits[o + 1] << 8 | bits[o + 2] << 16 | static_cast<uint32_t>(bits[o + 3]) << 24;
        const int32_t v6 = w & 63, u6 = (w >> 6) & 63;
        const int32_t v = v6 << 2 | v6 >> 4, u = u6 << 2 | u6 >> 4;
        for (int32_t k = 0; k < 4 && x + k < width; ++k) {
          const int32_t y5 = (w >> (12 + 5 * k)) & 31;
          YUVToRGB(y5 << 3 | y5 >> 2, u, v, out + 3 * (x + k));
        }
      }
    }
    return true;
  }

  const Packed& p = *FindPacked(fourcc);
  const int64_t groups = (width + p.pixels - 1) / p.pixels;
  const int64_t rowBytes = groups * p.bytes;
  for (int32_t i = 0; i < h; ++i) {
    auto* out = static_cast<uint8_t*>(dest->ScanLine(rowOf(i)));
    // Every group whose first pixel lies in the row, the last column's
    // included.
    for (int32_t x = 0; x < width; x += p.pixels) {
      const int64_t o = i * rowBytes + (x / p.pixels) * p.bytes;
      if (o + p.bytes > size) return true;
      const uint8_t* g = bits + o;
      for (int32_t k = 0; k < p.pixels && x + k < width; ++k) {
        const int32_t half = k >= 4 ? 1 : 0;
        YUVToRGB(g[p.y[k]], g[p.u[half]], g[p.v[half]], out + 3 * (x + k));
      }
    }
  }
  return true;
}

}  // namespace imaging
