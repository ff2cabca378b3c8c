#pragma once
// Painting a skin section into a control's off-screen cache bitmap: colour,
// texture, gradient and see-through share, then the section's border and
// corner images; the corner clean-up that lets the parent show through a
// rounded border; the disabled look. None of it runs without an active
// skin manager: controls then paint like their standard counterparts.
#include <cstdint>

#include "platform/forms/Controls.h"
#include "platform/forms/Graphics.h"
#include "platform/win/Dc.h"
#include "skins/kConst.h"
#include "skins/kGraphUtils.h"
#include "skins/kMaskData.h"

namespace skins {

class TkSkinManager;
class TkCommonData;

// Texture fills. The rectangle comes back as the part left uncovered, or
// all -1 when the texture covered it all.
void TileSkinPicture(forms::TCanvas* canvas, const forms::TRect& rect, forms::TGraphic* picture);
void FillWithTexture(forms::TBitmap* bitmap, forms::TRect& rect, forms::TGraphic* picture, int32_t drawMode,
                     const TkMaskData* entry);
void FillWithMaskedTexture(forms::TBitmap* bitmap, forms::TRect& rect, const TBgCacheRef& parent, int32_t drawMode,
                           const TkMaskData& entry);

void FillSkinSection(int32_t sectionIndex, const String& sectionName, const TBgCacheRef& cache, TColor color,
                     int32_t hotTextureIndex, int32_t textureIndex, TkSkinManager* manager, forms::TBitmap* bitmap,
                     forms::TPoint offset, const forms::TRect& rect, bool hot);
void FillSkinSectionOf(TkCommonData* link, const TBgCacheRef& cache, bool hot, forms::TBitmap* bitmap,
                       forms::TPoint offset, const forms::TRect& rect);
void PaintSectionFramed(int32_t sectionIndex, const String& sectionName, const TBgCacheRef& cache,
                        int32_t hotTextureIndex, int32_t textureIndex, TkSkinManager* manager, forms::TBitmap* bitmap,
                        forms::TPoint offset, const forms::TRect& rect, int32_t state, bool fillCentre);
// The background alone, with the texture indices as given (no lookup by
// name, no pattern table, no overlay); a negative transparency paints
// nothing.
void FillSectionBackground(int32_t sectionIndex, int32_t textureIndex, int32_t hotTextureIndex, TkSkinManager* manager,
                           forms::TBitmap* bitmap, forms::TPoint offset, const forms::TRect& rect, bool hot,
                           const TBgCacheRef& cache, const String& sectionName);
// FillSectionBackground, then the given border image.
void PaintSectionFramedEx(int32_t sectionIndex, int32_t borderIndex, int32_t hotTextureIndex, TkSkinManager* manager,
                          forms::TBitmap* bitmap, forms::TPoint offset, const forms::TRect& rect, int32_t state,
                          bool fillCentre, const TBgCacheRef& cache, const String& sectionName, int32_t textureIndex);
// PaintSectionFramed into a bitmap of the rectangle's size, copied to the
// device context at the rectangle's top-left.
void PaintSectionOnDC(int32_t sectionIndex, const String& sectionName, const TBgCacheRef& cache, TkSkinManager* manager,
                      win::HDC dc, forms::TPoint offset, const forms::TRect& rect, int32_t state, bool fillCentre);
void PaintControlSkin(TkCommonData* link, const TBgCacheRef& cache, bool fillCentre, forms::TBitmap* bitmap,
                      forms::TPoint offset, const forms::TRect& rect, int32_t state);
// Corner flags: 1 top-left, 2 bottom-left, 4 top-right, 8 bottom-right.
void FillSkinCorners(TkCommonData* link, int32_t state, int32_t corners);
inline void FillAllSkinCorners(TkCommonData* link, int32_t state) { FillSkinCorners(link, state, 15); }

// Grey first when both kinds are asked for.
void PaintDisabledLook(forms::TBitmap* bitmap, TkDisabledKind disabledKind, forms::TControl* control,
                       forms::TPoint offset, const TBgCacheRef& cache);
// Keeps `percent` per cent of the rectangle (right and bottom inclusive)
// and mixes in the rest of the colour.
void BlendRectWithColor(forms::TBitmap* bitmap, forms::TRect rect, uint8_t percent, TColor color);

}  // namespace skins
