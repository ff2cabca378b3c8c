#pragma once
// Drawing a skin's image entries: the nine-part border that frames every
// skinned control, the same border while cutting its key-coloured pixels
// out of a window region, and single state pictures. Three pixel rules
// decide what shows: the fuchsia key, the mask blend (a black mask shows
// the picture, a white one keeps what lies below) and, for key pixels of
// corners, the parent's painted image.
#include <cstdint>

#include "platform/forms/Graphics.h"
#include "platform/win/Region.h"
#include "skins/kGraphUtils.h"
#include "skins/kMaskData.h"

namespace skins {

// D := clamp(((D - P) * K + P * 256) >> 8) per channel, each channel with
// its own mask channel.
inline uint8_t MaskBlend(uint8_t d, uint8_t p, uint8_t k) {
  const int32_t v = ((d - p) * k + p * 256) >> 8;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The corner and edge sizes of a nine-part border over a destination of
// the given size; right and bottom corners take the odd pixel of a halved
// size.
struct TkNinePartGeometry {
  int32_t StateLeft = 0;  // the state's picture, in its source bitmap
  int32_t SourceTop = 0;
  int32_t PictureHeight = 0;  // the mask lies this many rows below
  int32_t PartWidth = 0, PartHeight = 0;
  int32_t CornerWidth = 0, CornerWidthRight = 0;
  int32_t CornerHeight = 0, CornerHeightBottom = 0;
};
// False when the entry cannot be drawn over that size (no manager for a
// master entry, no states, zero parts, a destination under 2 x 2).
bool NinePartGeometry(const TkMaskData& entry, int32_t state, int32_t width, int32_t height, TkNinePartGeometry& out);

// Rectangles are right and bottom exclusive unless said otherwise.
void CopyMaskedFromMaster(forms::TRect destination, forms::TRect source, forms::TBitmap* bitmap,
                          const TkMaskData& entry, const TBgCacheRef& parent);
void CopyMaskedOwnBitmap(forms::TRect destination, forms::TRect source, forms::TBitmap* bitmap,
                         const TBgCacheRef& parent, forms::TBitmap* sourceBitmap);
// Blend mode 1 is the mask blend; any other the fainter one disabled
// pictures use. Key pixels stay.
void CopyMaskedPart(forms::TRect destination, forms::TRect source, forms::TBitmap* bitmap, const TkMaskData& entry,
                    int32_t blendMode, forms::TBitmap* sourceBitmap);
// Both rectangles right and bottom inclusive. Key-coloured pixels are cut
// out of `region` in runs; the others are mask-blended.
void CopyMaskedCutRegion(forms::TRect destination, forms::TRect source, forms::TBitmap* bitmap, const TkMaskData& entry,
                         TColor key, win::HRGN region, forms::TBitmap* sourceBitmap);

void DrawNinePart(forms::TBitmap* bitmap, forms::TRect destination, bool fillCentre, int32_t state,
                  const TkMaskData& entry, const TBgCacheRef& parent);
void DrawNinePartCutRegion(forms::TBitmap* bitmap, win::HRGN region, bool fillCentre, int32_t state,
                           const TkMaskData& entry);
void DrawStateImage(forms::TBitmap* bitmap, forms::TPoint point, int32_t state, const TkMaskData& entry,
                    int32_t blendMode);

}  // namespace skins
