#pragma once
// The stateless pixel routines every skinned control and the skin manager
// share: colour arithmetic, grey, copies that leave the key colour out,
// blends of one bitmap over another and the mask tint. All work on 24-bit
// bitmaps (anything else is left alone) on the GUI thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/forms/Graphics.h"
#include "platform/win/Dc.h"
#include "platform/win/Font.h"
#include "skins/kConst.h"
#include "skins/kGraphUtils.h"
#include "skins/kMaskData.h"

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

namespace forms {
class TCustomImageList;
}

namespace skins {

// A colour overlay with a soft rounded edge: `transparency` per cent of the
// picture shows through inside, more towards the edge, all of it on the
// outermost ring and outside the rounded corners.
void PaintSoftRoundRect(forms::TBitmap* bitmap, const forms::TRect& rect, int32_t transparency, int32_t radius,
                        int32_t edgeWidth, TColor color);
// A button glyph (one picture, or two side by side: normal and disabled)
// drawn at the rectangle's top-left in its state. The glyph's bottom-left
// pixel is its transparent colour.
void DrawGlyphWithState(forms::TBitmap* glyph, forms::TBitmap* target, const forms::TRect& rect, int32_t blend,
                        bool pressedOrHot, TkDisabledGlyphKind disabledKind, bool grayed, bool enabled,
                        int32_t numGlyphs);
// The text cut, a whole character at a time, until it and "..." fit the
// width; the text itself when it fits.
String ShortenWithEllipsis(forms::TCanvas* canvas, const String& text, int32_t width);
// The text's extent in that font on the screen; (0, 0) when it cannot be
// measured.
win::SIZE MeasureText(win::HFONT font, const String& text);
// A frame `width` pixels wide; `rect` comes back shrunk by it and `width`
// at 0. The top-left colour goes through the system colours, the
// bottom-right one is taken as RGB.
void DrawBevelFrame(win::HDC dc, forms::TRect& rect, TColor topLeft, int32_t& width, TColor bottomRight);
// Every third pixel of the rectangle's outline black, the pixel before it
// one row up white.
void DrawDottedFrame(forms::TCanvas* canvas, const forms::TRect& rect);
// Picture `index` of the list on the list's background colour (fuchsia
// when it has none), the bitmap sized to the list's pictures.
void ImageListPictureToBitmap(forms::TBitmap* bitmap, forms::TCustomImageList* list, int32_t index);

// Appends the key-coloured runs of a border's corner parts, one rectangle
// one pixel high per run: the top corners with row selector 0, the bottom
// ones with 1. Left runs keep their column; right runs end at `rightEdge`.
void CollectCornerRuns(std::vector<forms::TRect>& runs, int32_t rightEdge, const TkMaskData& entry, int32_t rowSelector,
                       int32_t yOffset);

}  // namespace skins
