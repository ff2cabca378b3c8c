#pragma once
// The stateless pixel routines every skinned control and the skin manager
// share: colour arithmetic, grey, copies that leave the key colour out,
// blends of one bitmap over another and the mask tint. All work on 24-bit
// bitmaps (anything else is left alone) on the GUI thread.
#include <cstdint>
#include <memory>

#include "platform/forms/Graphics.h"
#include "platform/win/Dc.h"
#include "skins/kGraphUtils.h"

namespace skins {

// A key whose bits, read unsigned, lie above $FEFFFFFF has its high byte
// set: the blend takes every pixel.
inline bool MeansNoKey(TColor key) { return static_cast<uint32_t>(key) > 0xFEFFFFFFu; }

// Per channel (a * 127 + b * 129) >> 8.
TColor AverageTwoColors(TColor a, TColor b);
// Per channel round(x * (a - b) + b); the result keeps a's high byte.
TColor MixTwoColors(TColor a, TColor b, double x);

void MakeGray(forms::TBitmap* bitmap);
// Pixels of exactly `keep` stay as they are.
void MakeGrayExcept(forms::TBitmap* bitmap, TColor keep);
void FillRectSolid(win::HDC dc, const forms::TRect& rect, TColor color);

std::unique_ptr<forms::TBitmap> NewBitmap24(int32_t width, int32_t height);
std::unique_ptr<forms::TBitmap> NewBitmapLike(forms::TBitmap* bitmap);
TBgCacheRef MakeBgCacheRef(forms::TBitmap* bitmap, int32_t x, int32_t y);

// Copies the whole source to (x, y), leaving pixels of the key colour out.
void CopyKeyedBitmap(forms::TBitmap* destination, forms::TBitmap* source, int32_t x, TColor key, int32_t y);
// The same for a source rectangle whose right and bottom are inclusive.
void CopyKeyedRect(forms::TBitmap* destination, forms::TBitmap* source, int32_t x, TColor key,
                   const forms::TRect& sourceRect, int32_t y);
// Mixes the source rectangle (right and bottom exclusive) into the
// destination at (x, y): fraction x of the destination, 1 - x of the
// source, key pixels left out unless the key means none.
void BlendPictureAt(forms::TBitmap* destination, int32_t x, int32_t y, TColor key, double fraction,
                    const forms::TRect& sourceRect, forms::TBitmap* source);
// Blends through the shared TskFastSum24: weight 255 keeps the destination.
void BlendBitmaps(forms::TBitmap* destination, forms::TBitmap* source, int32_t weight);
void BlendBitmapAt(forms::TBitmap* destination, forms::TBitmap* source, int32_t weight, forms::TPoint point,
                   forms::TRect sourceRect);
// d := clamp(((d - C) * K + C * 256) >> 8) per channel with mask value K:
// a black mask gives the colour, a white one (nearly) keeps the bitmap.
void TintByMask(forms::TBitmap* bitmap, forms::TBitmap* mask, TColor color);

// Copies and fills straight through the scan lines, cut to both bitmaps:
// the same pixels as a BitBlt or a solid FillRect, without handing the
// picture to the device context and back, which costs a whole-bitmap
// conversion each way.
void CopyPixels(forms::TBitmap* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                forms::TBitmap* source, int32_t sourceX, int32_t sourceY);
void FillPixels(forms::TBitmap* bitmap, const forms::TRect& rect, TColor color);

// Scan-line access for the per-pixel loops: the byte address of (x, y) of a
// 24-bit bitmap, blue first.
inline uint8_t* PixelAddress(forms::TBitmap* bitmap, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(bitmap->ScanLine(y)) + static_cast<intptr_t>(x) * 3;
}
inline int32_t RectWidth(const forms::TRect& r) { return r.right - r.left; }
inline int32_t RectHeight(const forms::TRect& r) { return r.bottom - r.top; }
inline bool Is24(forms::TBitmap* bitmap) {
  return bitmap && bitmap->Width() > 0 && bitmap->Height() > 0 && bitmap->PixelFormat() == forms::pf24bit;
}
// Whether the blue, green, red bytes at p equal the colour's channels.
inline bool PixelIs(const uint8_t* p, TColor color) {
  return p[0] == ((color >> 16) & 0xFF) && p[1] == ((color >> 8) & 0xFF) && p[2] == (color & 0xFF);
}
inline uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace skins
