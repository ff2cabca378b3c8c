/*
 * Pixel arithmetic on 24-bit bitmaps, done by walking scan lines as blue, green, red bytes. The
 * colour helpers at the top work on single values. The copy, fill, grey, keyed and tint routines
 * test their bitmaps with Is24, cut the work to what exists and then write the destination in
 * place. BlendBitmaps and BlendBitmapAt instead load their rectangles into the one shared
 * TskFastSum24 and let it do the blending, so they must bind both bitmaps before setting anything
 * else on it.
 */
#include "skins/kBitmapUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win/GdiObject.h"
#include "platform/win/PenBrush.h"
#include "platform/win/Shapes.h"

namespace skins {

using forms::TBitmap;
using forms::TRect;

namespace {

int32_t Channel(TColor c, int shift) { return static_cast<int32_t>((c >> shift) & 0xFF); }

// Clamping comes before the cast, so a mix factor outside 0..1 saturates instead of wrapping. In
// the default rounding mode halves go to the even neighbour: 126.5 gives 126, 127.5 gives 128.
uint8_t RoundByte(double v) { return static_cast<uint8_t>(std::nearbyint(std::clamp(v, 0.0, 255.0))); }

}  // namespace

// The weights add up to 256, so two equal channels come back unchanged. The result leans slightly
// to b and depends on argument order: 255 with 0 gives 126, 0 with 255 gives 128. The high byte of
// the result is 0.
TColor AverageTwoColors(TColor a, TColor b) {
  TColor result = 0;
  for (int shift = 0; shift < 24; shift += 8)
    result |= static_cast<TColor>((Channel(a, shift) * 127 + Channel(b, shift) * 129) >> 8) << shift;
  return result;
}

// x is the share of a: 1 gives a's channels, 0 gives b's. Channels are taken from the low three
// bytes as they stand, so system colours have to be resolved by the caller.
TColor MixTwoColors(TColor a, TColor b, double x) {
  TColor result = a & static_cast<TColor>(0xFF000000);
  for (int shift = 0; shift < 24; shift += 8) {
    const double v = x * (Channel(a, shift) - Channel(b, shift)) + Channel(b, shift);
    result |= static_cast<TColor>(RoundByte(v)) << shift;
  }
  return result;
}

namespace {

void Gray(TBitmap* bitmap, bool except, TColor keep) {
  if (!Is24(bitmap)) return;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    uint8_t* p = PixelAddress(bitmap, 0, y);
    for (int32_t x = 0; x < bitmap->Width(); ++x, p += 3) {
      if (except && PixelIs(p, keep)) continue;
      // The plain mean of the three channels, rounded down: 10, 20 and 31 give 20. The sum is
      // formed in int, so it cannot overflow a byte.
      const uint8_t g = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
      p[0] = p[1] = p[2] = g;
    }
  }
}

}  // namespace

void MakeGray(TBitmap* bitmap) { Gray(bitmap, false, 0); }
void MakeGrayExcept(TBitmap* bitmap, TColor keep) { Gray(bitmap, true, keep); }

void FillRectSolid(win::HDC dc, const TRect& rect, TColor color) {
  const int saved = win::SaveDC(dc);
  win::HBRUSH brush = win::CreateSolidBrush(forms::ColorToRGB(color));
  win::RECT r{rect.left, rect.top, rect.right, rect.bottom};
  win::FillRect(dc, &r, brush);
  // The brush is never selected into the device context, so it can be deleted as soon as the fill
  // is done.
  win::DeleteObject(brush);
  win::RestoreDC(dc, saved);
}

std::unique_ptr<TBitmap> NewBitmap24(int32_t width, int32_t height) {
  auto b = std::make_unique<TBitmap>();
  b->SetHandleType(forms::bmDIB);
  b->SetPixelFormat(forms::pf24bit);
  // Negative sizes become 0. Such an empty bitmap fails Is24, so the pixel routines skip it.
  b->SetSize(std::max(0, width), std::max(0, height));
  return b;
}

std::unique_ptr<TBitmap> NewBitmapLike(TBitmap* bitmap) {
  return bitmap ? NewBitmap24(bitmap->Width(), bitmap->Height()) : NewBitmap24(0, 0);
}

void CopyPixels(TBitmap* destination, int32_t x, int32_t y, int32_t width, int32_t height, TBitmap* source,
                int32_t sourceX, int32_t sourceY) {
  if (!Is24(destination) || !Is24(source)) return;
  // Cutting a negative edge moves the other bitmap's origin by the same amount, which keeps the
  // pixels aligned: x = -3 with width 10 and sourceX 0 becomes x = 0, width 7, sourceX 3. The far
  // edges are cut afterwards, since they depend on the final origins.
  if (x < 0) width += x, sourceX -= x, x = 0;
  if (y < 0) height += y, sourceY -= y, y = 0;
  if (sourceX < 0) width += sourceX, x -= sourceX, sourceX = 0;
  if (sourceY < 0) height += sourceY, y -= sourceY, sourceY = 0;
  width = std::min({width, destination->Width() - x, source->Width() - sourceX});
  height = std::min({height, destination->Height() - y, source->Height() - sourceY});
  if (width <= 0 || height <= 0) return;
  // A copy within one bitmap may overlap; rows are moved, not copied.
  const bool same = destination == source;
  // When a bitmap is copied onto itself further down, rows go from the bottom up; otherwise a row
  // would be overwritten before it had been read. Overlap within a row is left to memmove.
  const bool downward = same && y > sourceY;
  for (int32_t i = 0; i < height; ++i) {
    const int32_t row = downward ? height - 1 - i : i;
    const uint8_t* s = PixelAddress(source, sourceX, sourceY + row);
    uint8_t* d = PixelAddress(destination, x, y + row);
    if (same)
      std::memmove(d, s, static_cast<size_t>(width) * 3);
    else
      std::memcpy(d, s, static_cast<size_t>(width) * 3);
  }
}

void FillPixels(TBitmap* bitmap, const TRect& rect, TColor color) {
  if (!Is24(bitmap)) return;
  const int32_t left = std::max(0, rect.left), top = std::max(0, rect.top);
  const int32_t right = std::min(rect.right, bitmap->Width()), bottom = std::min(rect.bottom, bitmap->Height());
  if (left >= right || top >= bottom) return;
  const TColor rgb = static_cast<TColor>(forms::ColorToRGB(color));
  const uint8_t px[3] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
  // Only the first row is built pixel by pixel; the rows below are copies of it. Each row's
  // address is asked for separately, so the code does not depend on the scan-line order in memory.
  uint8_t* first = PixelAddress(bitmap, left, top);
  for (int32_t x = 0; x < right - left; ++x) std::copy(px, px + 3, first + x * 3);
  for (int32_t y = top + 1; y < bottom; ++y)
    std::memcpy(PixelAddress(bitmap, left, y), first, static_cast<size_t>(right - left) * 3);
}

TBgCacheRef MakeBgCacheRef(TBitmap* bitmap, int32_t x, int32_t y) { return TBgCacheRef{bitmap, x, y, true}; }

void CopyKeyedRect(TBitmap* destination, TBitmap* source, int32_t x, TColor key, const TRect& sourceRect, int32_t y) {
  if (!Is24(destination) || !Is24(source)) return;
  const int32_t left = std::max(0, sourceRect.left), top = std::max(0, sourceRect.top);
  const int32_t right = std::min(sourceRect.right, source->Width() - 1);
  const int32_t bottom = std::min(sourceRect.bottom, source->Height() - 1);
  for (int32_t sy = top; sy <= bottom; ++sy) {
    const int32_t dy = y + sy - top;
    if (dy < 0 || dy >= destination->Height()) continue;
    const uint8_t* s = PixelAddress(source, 0, sy);
    uint8_t* d = PixelAddress(destination, 0, dy);
    for (int32_t sx = left; sx <= right; ++sx) {
      const int32_t dx = x + sx - left;
      if (dx < 0 || dx >= destination->Width()) continue;
      const uint8_t* sp = s + sx * 3;
      // Only the low three bytes of the key are compared, and there is no "no key" value here as
      // in BlendPictureAt: a key of $FFFFFFFF would leave out white pixels.
      if (PixelIs(sp, key)) continue;
      std::copy(sp, sp + 3, d + dx * 3);
    }
  }
}

void CopyKeyedBitmap(TBitmap* destination, TBitmap* source, int32_t x, TColor key, int32_t y) {
  if (!Is24(source)) return;
  // The rectangle's right and bottom are inclusive, hence the - 1.
  CopyKeyedRect(destination, source, x, key, forms::Rect(0, 0, source->Width() - 1, source->Height() - 1), y);
}

void BlendPictureAt(TBitmap* destination, int32_t x, int32_t y, TColor key, double fraction, const TRect& sourceRect,
                    TBitmap* source) {
  if (!Is24(destination) || !Is24(source)) return;
  TRect r = sourceRect;
  // The destination moves along with the cut: a left of -2 at x = 10 starts with source column 0
  // at x = 12.
  if (r.left < 0) x -= r.left, r.left = 0;
  if (r.top < 0) y -= r.top, r.top = 0;
  r.right = std::min(r.right, source->Width());
  r.bottom = std::min(r.bottom, source->Height());
  const bool keyed = !MeansNoKey(key);
  for (int32_t sy = r.top; sy < r.bottom; ++sy) {
    const int32_t dy = y + sy - r.top;
    if (dy < 0 || dy >= destination->Height()) continue;
    const uint8_t* s = PixelAddress(source, 0, sy);
    uint8_t* d = PixelAddress(destination, 0, dy);
    for (int32_t sx = r.left; sx < r.right; ++sx) {
      const int32_t dx = x + sx - r.left;
      if (dx < 0 || dx >= destination->Width()) continue;
      const uint8_t* sp = s + sx * 3;
      if (keyed && PixelIs(sp, key)) continue;
      uint8_t* dp = d + dx * 3;
      // The fraction is the destination's share: source 200 over destination 100 with 0.25 gives
      // 200 - 0.25 * 100 = 175. At 1 the destination stays as it is.
      for (int c = 0; c < 3; ++c) dp[c] = RoundByte(sp[c] - fraction * (sp[c] - dp[c]));
    }
  }
}

void BlendBitmaps(TBitmap* destination, TBitmap* source, int32_t weight) {
  TskFastSum24& sum = skFastSum24();
  // Width and Height are read from the shared object below, so the pair has to be bound first.
  // When binding fails nothing is drawn.
  if (!sum.BindPair(source, destination)) return;
  sum.Alpha = static_cast<TColor>(weight);
  sum.DstLeft = sum.SrcLeft = 0;
  sum.DstTop = sum.SrcTop = 0;
  sum.DstRight = sum.SrcRight = sum.Width;
  sum.DstBottom = sum.SrcBottom = sum.Height;
  sum.BlendArea();
}

// The point and the rectangle are taken by value and trimmed here, so the caller's copies stay
// untouched. Right and bottom are exclusive.
void BlendBitmapAt(TBitmap* destination, TBitmap* source, int32_t weight, forms::TPoint point, TRect sourceRect) {
  if (!destination || !source) return;
  if (point.x < 0) sourceRect.left -= point.x, point.x = 0;
  if (point.y < 0) sourceRect.top -= point.y, point.y = 0;
  if (sourceRect.left < 0) point.x -= sourceRect.left, sourceRect.left = 0;
  if (sourceRect.top < 0) point.y -= sourceRect.top, sourceRect.top = 0;
  sourceRect.right = std::min(sourceRect.right, source->Width());
  sourceRect.bottom = std::min(sourceRect.bottom, source->Height());
  // Second cut, to the room left in the destination: with a width of 100 and point.x = 90, at most
  // 10 columns remain. It needs the left edge and the point already corrected above.
  sourceRect.right = std::min(sourceRect.right, sourceRect.left + destination->Width() - point.x);
  sourceRect.bottom = std::min(sourceRect.bottom, sourceRect.top + destination->Height() - point.y);
  const int32_t w = sourceRect.right - sourceRect.left, h = sourceRect.bottom - sourceRect.top;
  if (w <= 0 || h <= 0) return;
  TskFastSum24& sum = skFastSum24();
  if (!sum.BindPair(source, destination)) return;
  sum.Alpha = static_cast<TColor>(weight);
  sum.DstLeft = point.x;
  sum.DstTop = point.y;
  sum.DstRight = point.x + w;
  sum.DstBottom = point.y + h;
  sum.SrcLeft = sourceRect.left;
  sum.SrcTop = sourceRect.top;
  sum.SrcRight = sourceRect.right;
  // The shared object serves other calls too, so both rectangles are set in full, with equal
  // sizes, before the blend runs.
  sum.SrcBottom = sourceRect.bottom;
  sum.BlendArea();
}

void TintByMask(TBitmap* bitmap, TBitmap* mask, TColor color) {
  if (!Is24(bitmap) || !Is24(mask) || bitmap->Width() != mask->Width() || bitmap->Height() != mask->Height()) return;
  // Stored blue, green, red to match the byte order in the rows, so i % 3 picks the right channel
  // below. The mask is applied per channel, so a coloured mask tints each channel by a different
  // amount.
  const int32_t c[3] = {Channel(color, 16), Channel(color, 8), Channel(color, 0)};
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    uint8_t* d = PixelAddress(bitmap, 0, y);
    const uint8_t* k = PixelAddress(mask, 0, y);
    // With d = 200 and a colour channel of 100, mask 0 gives 25600 >> 8 = 100, and mask 255 gives
    // (25500 + 25600) >> 8 = 199, one short of the original.
    for (int32_t i = 0; i < bitmap->Width() * 3; ++i)
      d[i] = ClampByte(((d[i] - c[i % 3]) * k[i] + c[i % 3] * 256) >> 8);
  }
}

}  // namespace skins
