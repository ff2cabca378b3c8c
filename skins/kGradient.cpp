/*
 * Turns gradient text into stops and paints them into a 24-bit bitmap. ParseGradientData fills the
 * stop array; PaintGradient clips the rectangle and lets the first stop's Mode choose between
 * rows, columns and a triangle mesh. The two band painters write pixels directly through ScanLine
 * and share ColorWalk for the colour steps, while the mesh is left to the system's GradientFill.
 * The painters rely on the clipping done in PaintGradient and check little themselves.
 */
#include "skins/kGradient.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/Format.h"
#include "platform/win/Gradient.h"
#include "skins/kUtils.h"

namespace skins {

using forms::TBitmap;
using forms::TRect;

void ParseGradientData(const String& text, TkGradArray& stops) {
  stops.clear();
  if (text.empty()) return;
  const TSysCharSet delimiters(";");
  // Whole stops only: 12 words give 12 / 5 = 2 stops, and the last two words are not read.
  const int32_t n = CountWords(text, delimiters) / 5;
  TkGradArray parsed(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    TkGradStop& stop = parsed[static_cast<size_t>(k)];
    stop.Color1 = rtl::StrToInt(NthWord(5 * k + 1, text, delimiters));
    stop.Color2 = rtl::StrToInt(NthWord(5 * k + 2, text, delimiters));
    // A negative share has no meaning in the format; it counts as none
    // rather than wrapping round into a byte near 255.
    stop.Percent = static_cast<uint8_t>(std::clamp(rtl::StrToInt(NthWord(5 * k + 3, text, delimiters)), 0, 100));
    stop.Mode = rtl::StrToInt(NthWord(5 * k + 4, text, delimiters));
  }
  // Handed over only once every word has been read, so a conversion error leaves the caller with
  // an empty array, not a partial one.
  stops = std::move(parsed);
}

// TColor holds red in its lowest byte, so 0x00FF8000 gives the bytes FF, 80, 00.
void ColorToBGR(TColor color, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>(color >> 16);
  bgr[1] = static_cast<uint8_t>(color >> 8);
  bgr[2] = static_cast<uint8_t>(color);
}

namespace {

// A colour walking from one end of a band to the other in real steps; each
// pixel takes it rounded to whole channel values (halves to even).
struct ColorWalk {
  double c[3];
  double step[3];
  // steps must not be 0; the band painters skip empty bands before they get here. Going from 0 to
  // 255 in 10 steps adds 25.5 a step, and the fraction is kept in c so that rounding errors do not
  // add up.
  ColorWalk(TColor from, TColor to, int64_t steps) {
    uint8_t a[3], b[3];
    ColorToBGR(from, a);
    ColorToBGR(to, b);
    for (int i = 0; i < 3; ++i) {
      c[i] = a[i];
      step[i] = (static_cast<double>(b[i]) - a[i]) / static_cast<double>(steps);
    }
  }
  void Put(uint8_t* p) const {
    for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(c[i]), 0.0, 255.0));
  }
  void Next() {
    for (int i = 0; i < 3; ++i) c[i] += step[i];
  }
  void Skip(int64_t n) {
    for (int i = 0; i < 3; ++i) c[i] += step[i] * static_cast<double>(n);
  }
};

uint8_t* Row(TBitmap* bitmap, int32_t y) { return static_cast<uint8_t*>(bitmap->ScanLine(y)); }

// Here end is the last row of a band, not the one after it. With height 100, top 0 and two stops
// of 50 percent, the first band covers rows 0 to 50 and the second 50 to 99, so row 50 is written
// twice and keeps the second band's Color1.
void PaintBandsDown(TBitmap* b, const TRect& r, const TkGradArray& stops, int32_t extra) {
  const int32_t bottomLimit = std::min<int32_t>(r.bottom, b->Height()) - 1;
  const int32_t right = std::min<int32_t>(r.right, b->Width());
  const int32_t height = r.bottom - r.top;
  // In 64 bits: an extra height near the end of the integer range must not
  // wrap.
  int64_t end = int64_t{extra} + r.top;
  for (size_t i = 0; i < stops.size(); ++i) {
    const int64_t start = end;
    end = start + stops[i].Percent * (int64_t{extra} + height) / 100;
    // The last band runs to the bottom whatever its Percent, which fills the gap when the shares
    // add up to less than 100. Earlier bands stop at the limit, and those after them come out
    // empty and are skipped.
    end = i + 1 == stops.size() ? bottomLimit : std::min<int64_t>(end, bottomLimit);
    if (end - start <= 0) continue;
    const int64_t rows = end - start;
    ColorWalk walk(stops[i].Color1, stops[i].Color2, rows);
    // A band the extra height starts above the rectangle has no rows to
    // write there; its colour walks on to the first row that is.
    int64_t y = start;
    if (y < r.top) {
      walk.Skip(r.top - y);
      y = r.top;
    }
    for (; y <= end; ++y) {
      uint8_t* p = Row(b, static_cast<int32_t>(y)) + r.left * 3;
      for (int32_t x = r.left; x < right; ++x, p += 3) walk.Put(p);
      walk.Next();
    }
  }
}

// The same band rule as PaintBandsDown, turned to columns: a 25 percent stop in a width of 200
// ends 50 columns after its start, and neighbours share that column. The walk starts anew on each
// row.
void PaintBandsAcross(TBitmap* b, const TRect& r, const TkGradArray& stops) {
  const int32_t rightLimit = std::min<int32_t>(r.right, b->Width()) - 1;
  const int32_t width = r.right - r.left;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* line = Row(b, y);
    int32_t x = r.left;
    for (size_t i = 0; i < stops.size(); ++i) {
      const int32_t start = x;
      x = start + stops[i].Percent * width / 100;
      x = i + 1 == stops.size() ? rightLimit : std::min(x, rightLimit);
      if (x - start <= 0) continue;
      ColorWalk walk(stops[i].Color1, stops[i].Color2, x - start);
      for (int32_t c = start; c <= x; ++c) {
        walk.Put(line + c * 3);
        walk.Next();
      }
    }
  }
}

void PaintMesh(TBitmap* b, const TRect& r, const TkGradArray& stops) {
  const int32_t w = r.right - r.left;
  const int32_t h = r.bottom - r.top;
  win::TRIVERTEX v[5];
  const win::POINT at[5] = {
      {r.left, r.top}, {r.left + w / 2, r.top + h / 2}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  TColor color = 0;
  for (size_t k = 0; k < 5; ++k) {
    // Only Color1 counts in a mesh. Points beyond the last stop repeat its colour, so two stops
    // give the first to the top left corner and the second to the centre and the other corners.
    if (k < stops.size()) color = stops[k].Color1;
    v[k].x = at[k].x;
    v[k].y = at[k].y;
    // GradientFill takes 16-bit channels, so the byte goes into the high half: 0xFF becomes
    // 0xFF00.
    v[k].Red = static_cast<win::COLOR16>((color & 0xFF) << 8);
    v[k].Green = static_cast<win::COLOR16>(((color >> 8) & 0xFF) << 8);
    v[k].Blue = static_cast<win::COLOR16>(((color >> 16) & 0xFF) << 8);
    v[k].Alpha = 0;
  }
  // Point 1 is the centre and belongs to each triangle; in order they cover the top, right, left
  // and bottom.
  const win::GRADIENT_TRIANGLE tris[4] = {{0, 1, 2}, {1, 2, 3}, {0, 1, 4}, {4, 1, 3}};
  win::GradientFill(b->Canvas()->Handle(), v, 5, tris, 4, win::GRADIENT_FILL_TRIANGLE);
}

}  // namespace

// Shares are measured on the clipped rectangle: one from row -50 to 50 is painted as rows 0 to 49,
// and a 50 percent band takes half of those. An unknown mode paints nothing.
void PaintGradient(TBitmap* bitmap, const TRect& rect, const TkGradArray& stops, int32_t extraHeight) {
  if (!bitmap || stops.empty() || bitmap->Empty() || bitmap->PixelFormat() != forms::pf24bit) return;
  TRect r = rect;
  r.right = std::min<int32_t>(r.right, bitmap->Width());
  r.bottom = std::min<int32_t>(r.bottom, bitmap->Height());
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  if (r.right <= r.left || r.bottom <= r.top) return;
  switch (stops[0].Mode) {
    case 0: PaintBandsDown(bitmap, r, stops, extraHeight); break;
    case 1: PaintBandsAcross(bitmap, r, stops); break;
    case 2: PaintMesh(bitmap, r, stops); break;
    default: break;
  }
}

}  // namespace skins
