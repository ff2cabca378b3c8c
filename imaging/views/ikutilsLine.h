#pragma once
// The pixels of a straight line, for the routines that draw pixel by pixel
// (the dashed selection outline, the drawn cursors).
#include <cstdint>
#include <cstdlib>

namespace imaging {

// Calls `plot`(x, y) for every pixel of the line from (x1, y1) to (x2, y2),
// both ends included, in order from the first.
template <typename Plot>
void EachLinePixel(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Plot plot) {
  const int32_t dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int32_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int32_t err = dx + dy;
  for (;;) {
    plot(x1, y1);
    if (x1 == x2 && y1 == y2) return;
    const int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

}  // namespace imaging
