#pragma once
// Section backgrounds as gradients: the text form of "GRADIENTDATA" turned
// into stops, and stops painted into a rectangle of a 24-bit bitmap as
// bands from top to bottom, bands from left to right, or a mesh of four
// triangles meeting at the centre.
#include <cstdint>
#include <vector>

#include "platform/forms/Graphics.h"

namespace skins {

using forms::TColor;
using rtl::String;

struct TkGradStop {
  TColor Color1 = 0;    // at the start of the stop's band
  TColor Color2 = 0;    // at its end
  uint8_t Percent = 0;  // the band's share of the rectangle, 0..100
  int32_t Mode = 0;     // 0 bands down, 1 bands across, 2 mesh; the first stop's counts
};
using TkGradArray = std::vector<TkGradStop>;

// Five words per stop separated by ';': Color1, Color2, Percent, Mode and a
// word nobody reads. Numbers are decimal or "$" hexadecimal; a word that is
// no integer raises EConvertError. Words left over after the last whole
// stop are ignored. Percentages are brought into 0..100.
void ParseGradientData(const String& text, TkGradArray& stops);
// Paints `stops` into `rect` of the 24-bit bitmap, clipped to it; a bitmap
// of another depth is left alone. `extraHeight` stretches the bands of the
// first mode as if the rectangle were that much taller (callers pass 0).
void PaintGradient(forms::TBitmap* bitmap, const forms::TRect& rect, const TkGradArray& stops, int32_t extraHeight = 0);
// A colour's three bytes in a 24-bit pixel's memory order: blue, green, red.
void ColorToBGR(TColor color, uint8_t bgr[3]);

}  // namespace skins
