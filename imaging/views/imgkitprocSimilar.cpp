/*
 * Finds the pixels of a bitmap whose colour is close to that of a seed pixel and returns them as
 * mask pixels or as an outline. The region fill and the outline tracer share one flood fill and
 * read its visited bits and bounding box afterwards; the colour selection tests the whole image
 * and ignores connection. The tracer redraws the region on a finer grid, marks the cells around
 * it, walks them as a chain of direction codes and turns the bends into points. A seed position
 * outside the bitmap leaves the mask untouched or gives no points.
 */
#include "imaging/views/imgkitprocSimilar.h"

#include <cstdlib>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"

namespace imaging {

namespace {

// Each channel is compared on its own and the limit is inclusive: seed 100 with tolerance 10 takes
// 90 to 110. A negative tolerance matches nothing, not even the seed.
bool Within(const TRGB& c, uint8_t r, uint8_t g, uint8_t b, int32_t tolerance) {
  return std::abs(int32_t(c.r) - r) <= tolerance && std::abs(int32_t(c.g) - g) <= tolerance &&
         std::abs(int32_t(c.b) - b) <= tolerance;
}

// One bit per pixel, MSB first, a row of width div 8 + 1 bytes.
class TBitRows {
public:
  TBitRows(int32_t width, int32_t height)
      : rowBytes_(width / 8 + 1), bits_(static_cast<size_t>(rowBytes_) * static_cast<size_t>(height), 0) {}
  bool GetBit(int32_t x, int32_t y) const { return (bits_[Index(x, y)] & (0x80 >> (x & 7))) != 0; }
  void SetBit(int32_t x, int32_t y) { bits_[Index(x, y)] |= static_cast<uint8_t>(0x80 >> (x & 7)); }

private:
  // Pixel x = 10 is in byte 1 of its row, under bit 0x80 >> 2. There is no range check, so callers
  // test coordinates first.
  size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * rowBytes_ + static_cast<size_t>(x >> 3); }
  int32_t rowBytes_;
  std::vector<uint8_t> bits_;
};

struct TFillResult {
  TBitRows Visited;
  // Inclusive bounds. They start inverted (w, h, -1, -1), so after an empty fill loops from Min to
  // Max do not run and Any() is false.
  int32_t MinX, MinY, MaxX, MaxY;
  bool Any() const { return MaxX >= MinX; }
};

// A filled run xl..xr on row y, the parent, whose neighbour row y + dy is still to be searched.
struct TSegment {
  int32_t y, xl, xr, dy;
};

// Scanline seed fill of the 4-connected matching region that holds the
// seed; the visited bits are the filled set.
TFillResult SeedFill(TIKBitmap* bitmap, int32_t x, int32_t y, int32_t tolerance) {
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  TFillResult res{TBitRows(w, h), w, h, -1, -1};
  const TRGB seed = bitmap->GetPixelRGB(x, y);
  // Checks only the column; the main loop has already rejected rows outside the image. The visited
  // test also stops the fill from taking a pixel twice, which is what ends it.
  auto fillable = [&](int32_t px, int32_t py) {
    return px >= 0 && px < w && !res.Visited.GetBit(px, py) &&
           Within(bitmap->GetPixelRGB(px, py), seed.r, seed.g, seed.b, tolerance);
  };
  auto fill = [&](int32_t px, int32_t py) {
    res.Visited.SetBit(px, py);
    if (px < res.MinX) res.MinX = px;
    if (px > res.MaxX) res.MaxX = px;
    if (py < res.MinY) res.MinY = py;
    if (py > res.MaxY) res.MaxY = py;
  };
  std::vector<TSegment> stack;
  stack.reserve(static_cast<size_t>(w) * 2);
  // The second entry is popped first and resolves to row y, so the seed's own row is filled before
  // this one looks below the seed.
  stack.push_back({y, x, x, 1});
  stack.push_back({y + 1, x, x, -1});
  while (!stack.empty()) {
    const TSegment s = stack.back();
    stack.pop_back();
    const int32_t row = s.y + s.dy;
    if (row < 0 || row >= h) continue;
    int32_t px = s.xl;
    while (fillable(px, row)) fill(px--, row);
    // When the parent's left end does not match here, go straight to the
    // search for the next run under the parent.
    bool skip = px >= s.xl;
    int32_t left = px + 1;
    if (!skip) {
      // The run sticks out to the left of the parent, so the row the parent came from may have
      // unfilled pixels above or below that part. With parent 5..8 and a new run 3..11, this sends
      // 3..4 back.
      if (left < s.xl) stack.push_back({row, left, s.xl - 1, -s.dy});
      px = s.xl + 1;
    }
    // One pass per matching run under the parent, since a parent can touch several separate runs.
    do {
      if (!skip) {
        while (fillable(px, row)) fill(px++, row);
        // The whole run carries on in the same direction; in the example, 3..11.
        stack.push_back({row, left, px - 1, s.dy});
        // Overhang on the right turns back as on the left; in the example, 9..11.
        if (px > s.xr + 1) stack.push_back({row, s.xr + 1, px - 1, -s.dy});
      }
      skip = false;
      // The pixel at px is known not to match, so the search starts one further on.
      for (++px; px <= s.xr && !fillable(px, row); ++px) {
      }
      left = px;
    } while (px <= s.xr);
  }
  return res;
}

bool Inside(TIKBitmap* bitmap, int32_t x, int32_t y) {
  return bitmap && x >= 0 && y >= 0 && x < bitmap->Width() && y < bitmap->Height();
}

// The tracer's steps, in search order, with their chain codes.
struct TStep {
  int32_t dx, dy, code;
};
// Straight steps come before diagonals, so the tracer cuts a corner only when no straight
// neighbour is left.
constexpr TStep kSteps[8] = {{1, 0, 0},  {0, -1, 2},  {-1, 0, 4}, {0, 1, 6},
                             {1, -1, 1}, {-1, -1, 3}, {-1, 1, 5}, {1, 1, 7}};
// Offsets indexed by chain code, counter-clockwise from right with y pointing down. They must
// agree with the codes in kSteps, or the replayed outline drifts from the walked one.
constexpr int32_t kCodeDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int32_t kCodeDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

}  // namespace

bool ColorWithinTolerance(TIKBitmap* bitmap, int32_t x, int32_t y, uint8_t seedR, uint8_t seedG, uint8_t seedB,
                          int32_t tolerance) {
  return Inside(bitmap, x, y) && Within(bitmap->GetPixelRGB(x, y), seedR, seedG, seedB, tolerance);
}

// Sets only the pixels found, so existing mask content elsewhere stays and successive calls add
// up. With maxFilter the eight neighbours of each filled pixel are set too, clipped to the image.
void FillSimilarRegion(TIKBitmap* bitmap, int32_t x, int32_t y, bool maxFilter, int32_t tolerance, TIKMask* mask,
                       int32_t maskValue) {
  if (!Inside(bitmap, x, y) || !mask) return;
  const TFillResult f = SeedFill(bitmap, x, y, tolerance);
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  for (int32_t py = f.MinY; py <= f.MaxY; ++py)
    for (int32_t px = f.MinX; px <= f.MaxX; ++px) {
      if (!f.Visited.GetBit(px, py)) continue;
      if (!maxFilter) {
        mask->SetPixel(px, py, maskValue);
        continue;
      }
      for (int32_t ny = py - 1; ny <= py + 1; ++ny)
        for (int32_t nx = px - 1; nx <= px + 1; ++nx)
          if (nx >= 0 && ny >= 0 && nx < w && ny < h) mask->SetPixel(nx, ny, maskValue);
    }
}

void SelectColorToMask(TIKBitmap* bitmap, int32_t x, int32_t y, int32_t tolerance, TIKMask* mask, int32_t maskValue) {
  if (!Inside(bitmap, x, y) || !mask) return;
  const TRGB seed = bitmap->GetPixelRGB(x, y);
  for (int32_t py = 0; py < bitmap->Height(); ++py)
    for (int32_t px = 0; px < bitmap->Width(); ++px)
      if (Within(bitmap->GetPixelRGB(px, py), seed.r, seed.g, seed.b, tolerance)) mask->SetPixel(px, py, maskValue);
}

// Returns the bends of the outline in whole-pixel image coordinates, with right and bottom edges
// exclusive. Neighbouring points may be equal, and the first is not repeated on purpose to close
// the shape.
std::vector<forms::TPoint> TraceSimilarRegion(TIKBitmap* bitmap, int32_t x, int32_t y, bool maxFilter,
                                              int32_t tolerance) {
  std::vector<forms::TPoint> points;
  if (!Inside(bitmap, x, y)) return points;
  const TFillResult f = SeedFill(bitmap, x, y, tolerance);
  if (!f.Any()) return points;
  const int32_t bw = f.MaxX - f.MinX + 1, bh = f.MaxY - f.MinY + 1;

  // The region inside its bounding box, widened when asked.
  std::vector<uint8_t> region(static_cast<size_t>(bw) * static_cast<size_t>(bh), 0);
  for (int32_t by = 0; by < bh; ++by)
    for (int32_t bx = 0; bx < bw; ++bx) {
      if (!f.Visited.GetBit(bx + f.MinX, by + f.MinY)) continue;
      const int32_t r = maxFilter ? 1 : 0;
      for (int32_t ny = by - r; ny <= by + r; ++ny)
        for (int32_t nx = bx - r; nx <= bx + r; ++nx)
          if (nx >= 0 && ny >= 0 && nx < bw && ny < bh) region[static_cast<size_t>(ny) * bw + nx] = 1;
    }

  // A grid at four times the resolution with a two-cell margin, so that
  // diagonal contacts and one-pixel gaps still leave a closed edge to walk.
  const int32_t gw = bw * 4 + 4, gh = bh * 4 + 4;
  // Cell values: 0 is empty, 1 region, 3 edge not yet walked, 2 edge already walked.
  std::vector<uint8_t> grid(static_cast<size_t>(gw) * static_cast<size_t>(gh), 0);
  auto cell = [&](int32_t cx, int32_t cy) -> uint8_t& { return grid[static_cast<size_t>(cy) * gw + cx]; };
  for (int32_t by = 0; by < bh; ++by)
    for (int32_t bx = 0; bx < bw; ++bx)
      if (region[static_cast<size_t>(by) * bw + bx])
        for (int32_t cy = 4 * by + 2; cy < 4 * by + 6; ++cy)
          for (int32_t cx = 4 * bx + 2; cx < 4 * bx + 6; ++cx) cell(cx, cy) = 1;

  // The outside edge: the cells just beyond each run, in four sweeps.
  for (int32_t cy = 0; cy < gh; ++cy) {
    bool inRun = false;
    for (int32_t cx = 0; cx < gw; ++cx) {
      const bool one = cell(cx, cy) == 1;
      // The cell before a run is never a region cell, so marking it cannot damage the region.
      // Holes get edge cells as well.
      if (one && !inRun && cx > 0) cell(cx - 1, cy) = 3;
      inRun = one;
    }
    inRun = false;
    for (int32_t cx = gw - 1; cx >= 0; --cx) {
      const bool one = cell(cx, cy) == 1;
      if (one && !inRun && cx + 1 < gw) cell(cx + 1, cy) = 3;
      inRun = one;
    }
  }
  for (int32_t cx = 0; cx < gw; ++cx) {
    bool inRun = false;
    for (int32_t cy = 0; cy < gh; ++cy) {
      const bool one = cell(cx, cy) == 1;
      if (one && !inRun && cy > 0) cell(cx, cy - 1) = 3;
      inRun = one;
    }
    inRun = false;
    for (int32_t cy = gh - 1; cy >= 0; --cy) {
      const bool one = cell(cx, cy) == 1;
      if (one && !inRun && cy + 1 < gh) cell(cx, cy + 1) = 3;
      inRun = one;
    }
  }

  // Start at the edge cell nearest the top-left corner of all edge cells.
  int32_t minCol = gw, minRow = gh;
  for (int32_t cy = 0; cy < gh; ++cy)
    for (int32_t cx = 0; cx < gw; ++cx)
      if (cell(cx, cy) == 3) {
        if (cx < minCol) minCol = cx;
        if (cy < minRow) minRow = cy;
      }
  if (minCol == gw) return points;
  int32_t startX = -1, startY = -1;
  int64_t best = -1;
  for (int32_t cy = 0; cy < gh; ++cy)
    for (int32_t cx = 0; cx < gw; ++cx)
      if (cell(cx, cy) == 3) {
        const int64_t d = int64_t(cx - minCol) * (cx - minCol) + int64_t(cy - minRow) * (cy - minRow);
        // The strict comparison keeps the first of equally near cells in row order.
        if (best < 0 || d < best) {
          best = d;
          startX = cx;
          startY = cy;
        }
      }

  auto isEdge = [&](int32_t cx, int32_t cy) { return cx >= 0 && cy >= 0 && cx < gw && cy < gh && cell(cx, cy) == 3; };
  std::vector<uint8_t> codes;
  // Here dir is an index into kSteps, not a chain code: 4 is the step up and to the right.
  int32_t curX = startX, curY = startY, dir = 4;
  cell(curX, curY) = 2;
  for (;;) {
    // Going straight on is tried before the ordered search, so a round can advance two cells. Each
    // step turns a 3 into a 2, so the walk must end.
    if (isEdge(curX + kSteps[dir].dx, curY + kSteps[dir].dy)) {
      curX += kSteps[dir].dx;
      curY += kSteps[dir].dy;
      cell(curX, curY) = 2;
      codes.push_back(static_cast<uint8_t>(kSteps[dir].code));
    }
    int32_t next = -1;
    for (int32_t i = 0; i < 8 && next < 0; ++i)
      if (isEdge(curX + kSteps[i].dx, curY + kSteps[i].dy)) next = i;
    if (next < 0) break;
    dir = next;
    curX += kSteps[dir].dx;
    curY += kSteps[dir].dy;
    cell(curX, curY) = 2;
    codes.push_back(static_cast<uint8_t>(kSteps[dir].code));
  }
  // The start cell is already marked 2, so the walk cannot step back onto it; the closing step is
  // added here if the last cell touches it.
  for (const TStep& s : kSteps)
    if (curX + s.dx == startX && curY + s.dy == startY) {
      codes.push_back(static_cast<uint8_t>(s.code));
      break;
    }

  // Vertices in quarter pixels where the chain turns, then whole pixels.
  int32_t px = startX + 4 * f.MinX - 1, py = startY + 4 * f.MinY - 1;
  // Starting from the first code avoids a false bend at the start cell.
  uint8_t prev = codes.empty() ? 0 : codes.front();
  for (uint8_t code : codes) {
    // For a single pixel at (10, 10) the walk starts at quarter position (41, 40), and the bends
    // divide down to (11, 10), (11, 11), (10, 11) and (10, 10), the first three twice because each
    // corner is cut by a diagonal step.
    if (code != prev) points.push_back({px / 4, py / 4});
    px += kCodeDx[code];
    py += kCodeDy[code];
    prev = code;
  }
  return points;
}

}  // namespace imaging
