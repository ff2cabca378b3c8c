#pragma once
// Selection by colour similarity around a clicked point: a flood fill traced
// into a polygon outline, a flood fill written into a mask, and a
// whole-image colour match written into a mask.
#include <cstdint>
#include <vector>

#include "platform/forms/Graphics.h"

namespace imaging {

class TIKBitmap;
class TIKMask;

// True when (x, y) lies in the image and its red, green and blue each
// differ from `seed`'s by at most `tolerance`.
bool ColorWithinTolerance(TIKBitmap* bitmap, int32_t x, int32_t y, uint8_t seedR, uint8_t seedG, uint8_t seedB,
                          int32_t tolerance);

// Outline of the 4-connected region of colours like the one at (x, y), in
// image pixels; empty when the point lies outside the image. With
// `maxFilter` the region is widened by one pixel inside its bounding box so
// that one-pixel gaps close.
std::vector<forms::TPoint> TraceSimilarRegion(TIKBitmap* bitmap, int32_t x, int32_t y, bool maxFilter,
                                              int32_t tolerance);
// Sets `maskValue` on the same region; with `maxFilter` on its 3 x 3
// neighbourhood clipped to the image.
void FillSimilarRegion(TIKBitmap* bitmap, int32_t x, int32_t y, bool maxFilter, int32_t tolerance, TIKMask* mask,
                       int32_t maskValue);
// Sets `maskValue` on every pixel of the image like the one at (x, y),
// connected or not. Nothing happens for a point outside the image.
void SelectColorToMask(TIKBitmap* bitmap, int32_t x, int32_t y, int32_t tolerance, TIKMask* mask, int32_t maskValue);

}  // namespace imaging
