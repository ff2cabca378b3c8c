// The transition effects that compose the frame by copying rectangles of
// the new picture (and of the frame itself), their shared geometry, the
// generator the random effects draw from, and the table that hands the
// engine each effect's procedure.
#include "imaging/views/ikXtraTransitions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "platform/win/Blit.h"
#include "platform/win/Dc.h"
#include "platform/win/GdiObject.h"

namespace imaging {

using forms::TBitmap;
using forms::TCanvas;
using forms::TRect;

namespace {

// Created on the first draw and shared by all random effects, so each draw moves the sequence for
// whichever effect draws next. The fixed starting seed makes a run that never calls
// TransitionRandSeed produce the same sequence each time.
std::mt19937& Generator() {
  static std::mt19937 generator(0x5EED);
  return generator;
}

TRect R(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }

// Not owned. Null means no target is set, and the effects then go through the canvas. Only
// TIKEffectTarget writes it.
TBitmap* g_target = nullptr;  // the frame the effects draw into directly

// True when the canvas is the target frame's own and both bitmaps hold 32-bit pixels, which the
// row code needs because it reads and writes rows as uint32_t. Pass a null picture when the frame
// itself is the source.
bool DirectTarget(TCanvas* canvas, TBitmap* picture) {
  return g_target && g_target->Canvas() == canvas && g_target->PixelFormat() == forms::pf32bit &&
         (!picture || picture->PixelFormat() == forms::pf32bit);
}

// One axis of a stretch: for each destination pixel inside the target, the
// source span it covers (at least one pixel).
struct Axis {
  int32_t first = 0, count = 0;  // destination pixels drawn
  // Half-open source spans [from, to), indexed by distance from `first`, not by destination pixel.
  std::vector<int32_t> from, to;
  // Maps dn destination pixels starting at d0 onto sn source pixels starting at s0. For dn = 4, sn
  // = 10, s0 = 0 the spans are 0-2, 2-5, 5-7 and 7-10: they meet without gaps or overlap. dn must
  // be positive, since it divides; the callers reject empty rectangles first. Returns false when
  // no destination pixel falls inside the target.
  bool Make(int32_t d0, int32_t dn, int32_t s0, int32_t sn, int32_t limit, int32_t sourceLimit) {
    first = std::max(d0, 0);
    const int32_t last = std::min(d0 + dn, limit);
    count = last - first;
    if (count <= 0) return false;
    from.resize(static_cast<size_t>(count));
    to.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      // Counted from the unclipped start, so cutting off the part outside the target leaves the
      // scale alone: with d0 = -100 the first drawn pixel is number 100 of the stretch. The 64-bit
      // type also keeps the products below from overflowing.
      const int64_t i = first + k - d0;
      int32_t a = s0 + static_cast<int32_t>(i * sn / dn), b = s0 + static_cast<int32_t>((i + 1) * sn / dn);
      // When enlarging, some spans come out empty: 2 source pixels over 4 give 0-0, 0-1, 1-1 and
      // 1-2. Widening the empty ones to one pixel repeats source pixels as 0, 0, 1, 1.
      if (b <= a) b = a + 1;
      // Spans outside the source fall back to its nearest edge pixel. `a` stops one short of the
      // limit so that the range for `b` is never empty.
      a = std::clamp(a, 0, sourceLimit - 1);
      b = std::clamp(b, a + 1, sourceLimit);
      from[static_cast<size_t>(k)] = a;
      to[static_cast<size_t>(k)] = b;
    }
    return true;
  }
};

// The halftone stretch on 32-bit rows; `row(y)` gives a source row.
template <typename Rows>
void StretchRows(TBitmap* target, TRect d, Rows row, int32_t sourceW, int32_t sourceH, TRect s) {
  const int32_t dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
  Axis ax, ay;
  if (!ax.Make(d.left, dw, s.left, sw, target->Width(), sourceW)) return;
  if (!ay.Make(d.top, dh, s.top, sh, target->Height(), sourceH)) return;
  // Equal sizes need no scaling: each span is one pixel and, while s lies inside the source,
  // follows the one before, so a whole row can be copied from the first span's start.
  const bool same = sw == dw && sh == dh;
  // Three channel totals for each destination column, reused from row to row.
  std::vector<uint32_t> sums(static_cast<size_t>(ax.count) * 3);
  for (int32_t k = 0; k < ay.count; ++k) {
    auto* out = static_cast<uint32_t*>(target->ScanLine(ay.first + k)) + ax.first;
    const int32_t y0 = ay.from[static_cast<size_t>(k)], y1 = ay.to[static_cast<size_t>(k)];
    // With sw <= dw no horizontal span is longer than one pixel, so a single source row means
    // there is nothing to average.
    if (same || (y1 - y0 == 1 && sw <= dw)) {
      // One source pixel for each: a copy.
      const uint32_t* in = row(y0);
      if (same) {
        std::memcpy(out, in + ax.from[0], static_cast<size_t>(ax.count) * 4);
      } else {
        for (int32_t i = 0; i < ax.count; ++i) out[i] = in[ax.from[static_cast<size_t>(i)]];
      }
      continue;
    }
    if (y1 - y0 == 1) {
      // A squeeze along the row only: each pixel averages its own run.
      const uint32_t* in = row(y0);
      for (int32_t i = 0; i < ax.count; ++i) {
        const int32_t a = ax.from[static_cast<size_t>(i)], b = ax.to[static_cast<size_t>(i)];
        // A run of one is copied whole, top byte included, whereas averaged pixels get a zero top
        // byte. Nothing here may rely on that byte.
        if (b - a == 1) {
          out[i] = in[a];
          continue;
        }
        uint32_t s0 = 0, s1 = 0, s2 = 0;
        for (int32_t x = a; x < b; ++x) {
          const uint32_t p = in[x];
          s0 += p & 0xFF;
          s1 += (p >> 8) & 0xFF;
          s2 += (p >> 16) & 0xFF;
        }
        const auto n = static_cast<uint32_t>(b - a);
        // Adding n / 2 rounds to nearest: channel values 10 and 13 sum to 23, and (23 + 1) / 2
        // gives 12. An average never exceeds 255, so the shifted channels cannot run into each
        // other.
        out[i] = ((s0 + n / 2) / n) | ((s1 + n / 2) / n) << 8 | ((s2 + n / 2) / n) << 16;
      }
      continue;
    }
    // The general case averages a block of source pixels. The totals fit 32 bits even if a full
    // 1920 x 1080 picture shrinks to one pixel: 2,073,600 pixels times 255 is about 529 million.
    std::fill(sums.begin(), sums.end(), 0u);
    for (int32_t y = y0; y < y1; ++y) {
      const uint32_t* in = row(y);
      for (int32_t i = 0; i < ax.count; ++i) {
        uint32_t* sum = &sums[static_cast<size_t>(i) * 3];
        for (int32_t x = ax.from[static_cast<size_t>(i)]; x < ax.to[static_cast<size_t>(i)]; ++x) {
          const uint32_t p = in[x];
          sum[0] += p & 0xFF;
          sum[1] += (p >> 8) & 0xFF;
          sum[2] += (p >> 16) & 0xFF;
        }
      }
    }
    for (int32_t i = 0; i < ax.count; ++i) {
      // The number of source pixels in this column's block: span width times rows.
      const uint32_t n =
          static_cast<uint32_t>((ax.to[static_cast<size_t>(i)] - ax.from[static_cast<size_t>(i)]) * (y1 - y0));
      const uint32_t* sum = &sums[static_cast<size_t>(i) * 3];
      out[i] = ((sum[0] + n / 2) / n) | ((sum[1] + n / 2) / n) << 8 | ((sum[2] + n / 2) / n) << 16;
    }
  }
}

// Requires positive extents on both rectangles. This keeps zero divisors out of Axis::Make and
// leaves mirrored rectangles to the platform's stretch.
bool Drawable(const TRect& d, const TRect& s) {
  return d.right > d.left && d.bottom > d.top && s.right > s.left && s.bottom > s.top;
}

// One procedure's drawing context: the frame and the new picture.
struct Copier {
  TCanvas* canvas;
  TBitmap* picture;
  // Rectangle s of the new picture into rectangle d of the frame.
  void N(TRect s, TRect d) const { HalftoneCopy(canvas, d, picture, s); }
  // Reveals part of the picture at its final position and size, so on a direct target it becomes
  // plain row copies.
  void InPlace(TRect d) const { N(d, d); }
  // From the frame onto itself: the source is taken aside first, since the
  // two rectangles overlap.
  void F(TRect s, TRect d) const {
    // Empty rectangles are normal at the ends of a transition: at 100 percent effect 146 has wp =
    // W and no old strip left to move.
    const int32_t sw = s.right - s.left, sh = s.bottom - s.top;
    if (sw <= 0 || sh <= 0 || d.right <= d.left || d.bottom <= d.top) return;
    if (DirectTarget(canvas, nullptr)) {
      // The source rows, clipped to the frame, taken aside first.
      const int32_t l = std::max<int32_t>(s.left, 0), t = std::max<int32_t>(s.top, 0);
      const int32_t r = std::min<int32_t>(s.right, g_target->Width()),
                    b = std::min<int32_t>(s.bottom, g_target->Height());
      if (r <= l || b <= t) return;
      std::vector<uint32_t> copy(static_cast<size_t>(r - l) * static_cast<size_t>(b - t));
      for (int32_t y = t; y < b; ++y)
        std::memcpy(&copy[static_cast<size_t>(y - t) * static_cast<size_t>(r - l)],
                    static_cast<const uint32_t*>(g_target->ScanLine(y)) + l, static_cast<size_t>(r - l) * 4);
      const int32_t cw = r - l;
      // The source rectangle is restated relative to the copy but keeps its unclipped extents, so
      // the scale stays the same; Axis::Make clamps the spans that reach past the copy.
      StretchRows(
          g_target, d, [&](int32_t y) { return &copy[static_cast<size_t>(y) * static_cast<size_t>(cw)]; }, cw, b - t,
          R(s.left - l, s.top - t, s.right - l, s.bottom - t));
      return;
    }
    static TBitmap* scratch = [] {
      auto* b = new TBitmap();  // lives for the process, reused by every tick
      b->SetPixelFormat(forms::pf32bit);
      return b;
    }();
    // Grows to the largest width and height asked for so far and never shrinks, so later ticks of
    // the same size allocate nothing.
    if (scratch->Width() < sw || scratch->Height() < sh)
      scratch->SetSize(std::max(scratch->Width(), sw), std::max(scratch->Height(), sh));
    win::BitBlt(scratch->Canvas()->Handle(), 0, 0, sw, sh, canvas->Handle(), s.left, s.top, win::SRCCOPY);
    win::SetStretchBltMode(canvas->Handle(), win::HALFTONE);
    win::StretchBlt(canvas->Handle(), d.left, d.top, d.right - d.left, d.bottom - d.top, scratch->Canvas()->Handle(), 0,
                    0, sw, sh, win::SRCCOPY);
  }
};

// The edge of the rolled-up strip of the unroll effects, along one axis.
int32_t RollFromStart(int32_t p, int32_t size) {
  // The strip widens over the first fifth, stays at a tenth of the size, then narrows to nothing
  // over the last fifth. For size 1000, p = 100 gives 150, p = 500 gives 600 and p = 900 gives
  // 950. The narrowing also keeps the mirrored source, as wide as the strip and just beyond it,
  // inside the picture.
  if (p < size / 5) return p + p / 2;
  if (size < p + size / 5) return p + (size - p) / 2;
  return p + size / 10;
}
// The same strip measured from the far end: for size 1000, p = 100 gives 850, p = 500 gives 400
// and p = 900 gives 50, always on the unrevealed side of size - p.
int32_t RollFromEnd(int32_t p, int32_t size) {
  const int32_t d = size - p;
  if (size < d + size / 5) return d - p / 2;
  if (d < size / 5) return d - d / 2;
  return d - size / 10;
}

// Draws one step of a copying effect. Coordinates start at 0, so only the size of `rect` counts.
// wp and hp are the extents reached so far, and at 100 percent they equal W and H. Where a case
// makes several copies, later ones may overwrite or depend on earlier ones, so their order
// matters.
void DrawCopyEffect(int32_t type, TCanvas* canvas, TBitmap* pic, const TRect& rect, int32_t factor, int32_t percent) {
  const TEffectGeometry g = EffectGeometry(rect, factor, percent);
  const int32_t W = g.W, H = g.H, wp = g.wp, hp = g.hp;
  const int32_t step = std::max(g.step, 1);  // frames below 45 pixels give 0
  const Copier c{canvas, pic};
  const TRect all = R(0, 0, W, H);
  switch (type) {
    // 31 to 38 squeeze the whole picture into a rectangle growing from an edge or a corner.
    case 31: c.N(all, R(0, 0, wp, H)); break;
    case 32: c.N(all, R(W - wp, 0, W, H)); break;
    case 33: c.N(all, R(0, 0, W, hp)); break;
    case 34: c.N(all, R(0, H - hp, W, H)); break;
    case 35: c.N(all, R(0, 0, wp, hp)); break;
    case 36: c.N(all, R(W - wp, 0, W, hp)); break;
    case 37: c.N(all, R(0, H - hp, wp, H)); break;
    case 38: c.N(all, R(W - wp, H - hp, W, H)); break;
    // 39 to 44 magnify a slice of the picture, less and less as it grows. With W = 1000 and wp =
    // 250, the 250 rightmost columns spread over 1750, seven times their width, and the part left
    // of the frame is clipped. At wp = W the scale is 1.
    case 39: c.N(R(W - wp, 0, W, H), R(wp - W, 0, W, H)); break;
    case 40: c.N(R(0, 0, wp, H), R(0, 0, 2 * W - wp, H)); break;
    case 41: c.N(R(0, H - hp, W, H), R(0, hp - H, W, H)); break;
    case 42: c.N(R(0, 0, W, hp), R(0, 0, W, 2 * H - hp)); break;
    case 43: c.N(R((W - wp) / 2, 0, (W + wp) / 2, H), R(wp - W, 0, 2 * W - wp, H)); break;
    case 44: c.N(R(0, (H - hp) / 2, W, (H + hp) / 2), R(0, hp - H, W, 2 * H - hp)); break;
    case 45:
      // The extra pixel makes the halves meet on odd sizes: with W = wp = 5 they cover columns 0-3
      // and 2-5. Without it column 2 would keep the old pixels.
      c.N(R(0, 0, W / 2 + 1, H), R(0, 0, wp / 2 + 1, H));
      c.N(R(W / 2, 0, W, H), R(W - wp / 2 - 1, 0, W, H));
      break;
    case 46:
      c.N(R(0, 0, W, H / 2 + 1), R(0, 0, W, hp / 2 + 1));
      c.N(R(0, H / 2, W, H), R(0, H - hp / 2 - 1, W, H));
      break;
    case 47: c.N(all, R(0, (H - hp) / 2, W, (H + hp) / 2)); break;
    case 48: c.N(all, R((W - wp) / 2, 0, (W + wp) / 2, H)); break;
    case 49: c.InPlace(R(0, 0, wp, hp)); break;
    case 50: c.InPlace(R(W - wp, 0, W, hp)); break;
    case 51: c.InPlace(R(0, H - hp, wp, H)); break;
    case 52: c.InPlace(R(W - wp, H - hp, W, H)); break;
    case 53: c.InPlace(R(0, (H - hp) / 2, W, (H + hp) / 2)); break;
    case 54:
      c.InPlace(R(0, 0, wp / 2 + 1, H));
      c.InPlace(R(W - wp / 2 - 1, 0, W, H));
      break;
    case 55: c.InPlace(R((W - wp) / 2, 0, (W + wp) / 2, H)); break;
    case 56:
      // 56 to 59 reveal the picture in place and smear the strip just ahead of the edge over the
      // rest of the frame. The strip is W / step wide: for W = 1800 and factor 1, step is 20 and
      // the strip 90 pixels. The max or min keeps it inside the picture.
      c.InPlace(R(W - wp, 0, W, H));
      c.N(R(std::max(W - wp - W / step, 0), 0, W - wp, H), R(0, 0, W - wp, H));
      break;
    case 57:
      c.InPlace(R(0, 0, wp, H));
      c.N(R(wp, 0, std::min(W / step + wp, W), H), R(wp, 0, W, H));
      break;
    case 58:
      c.InPlace(R(0, H - hp, W, H));
      c.N(R(0, std::max(H - hp - H / step, 0), W, H - hp), R(0, 0, W, H - hp));
      break;
    case 59:
      c.InPlace(R(0, 0, W, hp));
      c.N(R(0, hp, W, std::min(H / step + hp, H)), R(0, hp, W, H));
      break;
    case 60: {
      // The rolled strip shows, mirrored, the columns just beyond it: with W = 1000 and wp = 500,
      // r is 600 and columns 600-700 land reversed on 500-600. The mirrored copy widens its
      // rectangle by a pixel at both ends, so the plain part is drawn after it.
      const int32_t r = RollFromStart(wp, W);
      StretchBltMirrored(canvas, R(wp, 0, r, H), pic, R(r, 0, 2 * r - wp, H), true, false);
      c.InPlace(R(0, 0, wp, H));
      break;
    }
    case 61: {
      // The same roll moving left: with W = 1000 and wp = 500, d is 500, l is 400, and columns
      // 300-400 land reversed on 400-500.
      const int32_t l = RollFromEnd(wp, W), d = W - wp;
      StretchBltMirrored(canvas, R(l, 0, d, H), pic, R(2 * l - d, 0, l, H), true, false);
      c.InPlace(R(d, 0, W, H));
      break;
    }
    case 62: {
      const int32_t b = RollFromStart(hp, H);
      StretchBltMirrored(canvas, R(0, hp, W, b), pic, R(0, b, W, 2 * b - hp), false, true);
      c.InPlace(R(0, 0, W, hp));
      break;
    }
    case 63: {
      const int32_t t = RollFromEnd(hp, H), d = H - hp;
      StretchBltMirrored(canvas, R(0, t, W, d), pic, R(0, 2 * t - d, W, t), false, true);
      c.InPlace(R(0, d, W, H));
      break;
    }
    // 64 to 67 slide the whole picture in at full size; the part still outside the frame is
    // clipped.
    case 64: c.N(all, R(wp - W, 0, wp, H)); break;
    case 65: c.N(all, R(W - wp, 0, 2 * W - wp, H)); break;
    case 66: c.N(all, R(0, hp - H, W, hp)); break;
    case 67: c.N(all, R(0, H - hp, W, 2 * H - hp)); break;
    case 68:
      c.InPlace(R(0, 0, W, hp / 2 + 1));
      c.InPlace(R(0, H - hp / 2 - 1, W, H));
      break;
    case 69: c.N(R(0, 0, wp, hp), R(0, 0, 2 * W - wp, 2 * H - hp)); break;
    case 70: c.N(R(W - wp, 0, W, hp), R(wp - W, 0, W, 2 * H - hp)); break;
    case 71: c.N(R(0, H - hp, wp, H), R(0, hp - H, 2 * W - wp, H)); break;
    case 72: c.N(R(W - wp, H - hp, W, H), R(wp - W, hp - H, W, H)); break;
    case 73:
      c.N(R((W - wp) / 2, (H - hp) / 2, (W + wp) / 2, (H + hp) / 2), R(wp - W, hp - H, 2 * W - wp, 2 * H - hp));
      break;
    case 74:
      c.InPlace(R(0, 0, wp / 2 + 1, hp / 2 + 1));
      c.InPlace(R(0, H - hp / 2 - 1, wp / 2 + 1, H));
      c.InPlace(R(W - wp / 2 - 1, H - hp / 2 - 1, W, H));
      c.InPlace(R(W - wp / 2 - 1, 0, W, hp / 2 + 1));
      break;
    case 75:
      c.N(R(0, 0, W / 2 + 1, H / 2 + 1), R(0, 0, wp / 2 + 1, hp / 2 + 1));
      c.N(R(0, H / 2 + 1, W / 2 + 1, H), R(0, H - hp / 2, wp / 2 + 1, H));
      c.N(R(W / 2 + 1, H / 2 + 1, W, H), R(W - wp / 2, H - hp / 2, W, H));
      c.N(R(W / 2 + 1, 0, W, H / 2 + 1), R(W - wp / 2, 0, W, hp / 2 + 1));
      break;
    case 76:
      // Each quarter slides in at its own size from a different edge: left, top, right, then
      // bottom.
      c.N(R(0, 0, W / 2 + 1, H / 2 + 1), R((wp - W) / 2, 0, wp / 2 + 1, H / 2 + 1));
      c.N(R(W / 2 - 1, 0, W, H / 2 + 1), R(W / 2 - 1, (hp - H) / 2, W, hp / 2 + 1));
      c.N(R(W / 2 + 1, H / 2 - 1, W, H), R(W - wp / 2, H / 2 - 1, (W - wp) / 2 + W, H));
      c.N(R(0, H / 2 + 1, W / 2 + 1, H), R(0, H - hp / 2, W / 2 + 1, (H - hp) / 2 + H));
      break;
    case 146:
      // 146 to 149 move the frame's own pixels aside. F must come first, because N overwrites
      // columns or rows that F reads.
      c.F(R(wp, 0, W, H), R(0, 0, W - wp, H));
      c.N(R(0, 0, wp, H), R(W - wp, 0, W, H));
      break;
    case 147:
      c.F(R(0, 0, W - wp, H), R(wp, 0, W, H));
      c.N(R(W - wp, 0, W, H), R(0, 0, wp, H));
      break;
    case 148:
      c.F(R(0, hp, W, H), R(0, 0, W, H - hp));
      c.N(R(0, 0, W, hp), R(0, H - hp, W, H));
      break;
    case 149:
      c.F(R(0, 0, W, H - hp), R(0, hp, W, H));
      c.N(R(0, H - hp, W, H), R(0, 0, W, hp));
      break;
    case 150:
      // 150 to 153 squeeze the entire frame into the remaining space instead of moving it; again F
      // has to read the frame before N draws on it.
      c.F(all, R(0, 0, W - wp, H));
      c.N(R(0, 0, wp, H), R(W - wp, 0, W, H));
      break;
    case 151:
      c.F(all, R(wp, 0, W, H));
      c.N(R(W - wp, 0, W, H), R(0, 0, wp, H));
      break;
    case 152:
      c.F(all, R(0, 0, W, H - hp));
      c.N(R(0, 0, W, hp), R(0, H - hp, W, H));
      break;
    case 153:
      c.F(all, R(0, hp, W, H));
      c.N(R(0, H - hp, W, H), R(0, 0, W, hp));
      break;
    default: break;
  }
}

// Reveals the new picture through the effect's region.
void DrawRegionEffect(int32_t type, TCanvas* canvas, TBitmap* pic, const TRect& rect, int32_t percent) {
  // The region belongs to this function, and both paths below free it. Null means nothing is
  // revealed at this step, so the frame stays as it is.
  const win::HRGN region = TransitionRegion(type, rect.right - rect.left, rect.bottom - rect.top, percent);
  if (!region) return;
  // The row copy uses the same coordinates in both bitmaps, so their sizes must match; otherwise
  // the clipped copy takes over.
  if (DirectTarget(canvas, pic) && pic->Width() == g_target->Width() && pic->Height() == g_target->Height()) {
    // Straight into the frame's rows, rectangle by rectangle of the region:
    // the same pixels the clipped copy gives, without clipping every span.
    const win::DWORD size = win::GetRegionData(region, 0, nullptr);
    std::vector<uint8_t> data(size);
    auto* d = reinterpret_cast<win::RGNDATA*>(data.data());
    const bool read = size >= sizeof(win::RGNDATAHEADER) && win::GetRegionData(region, size, d) == size;
    // Freed before the result is checked, so a failed read does not leak it.
    win::DeleteObject(region);
    if (!read) return;
    const int32_t W = g_target->Width(), H = g_target->Height();
    // Row pointers are looked up once per row, since a region can hold many rectangles crossing
    // the same rows.
    std::vector<uint32_t*> out(static_cast<size_t>(H));
    std::vector<const uint32_t*> in(static_cast<size_t>(H));
    for (int32_t y = 0; y < H; ++y) {
      out[static_cast<size_t>(y)] = static_cast<uint32_t*>(g_target->ScanLine(y));
      in[static_cast<size_t>(y)] = static_cast<const uint32_t*>(pic->ScanLine(y));
    }
    const auto* rects = reinterpret_cast<const win::RECT*>(d->Buffer);
    for (win::DWORD i = 0; i < d->rdh.nCount; ++i) {
      // Regions may reach past the frame, as the curved wipes do with negative corners, so each
      // rectangle is clipped before its rows are touched.
      const int32_t l = std::max<int32_t>(rects[i].left, 0), r = std::min<int32_t>(rects[i].right, W);
      const int32_t t = std::max<int32_t>(rects[i].top, 0), b = std::min<int32_t>(rects[i].bottom, H);
      if (l >= r) continue;
      for (int32_t y = t; y < b; ++y)
        std::memcpy(out[static_cast<size_t>(y)] + l, in[static_cast<size_t>(y)] + l, static_cast<size_t>(r - l) * 4);
    }
    return;
  }
  const win::HDC dc = canvas->Handle();
  // The device context keeps its own copy of the clip region, which is why the handle can be
  // deleted at once.
  win::SelectClipRgn(dc, region);
  win::DeleteObject(region);
  win::BitBlt(dc, 0, 0, pic->Width(), pic->Height(), pic->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  // Removes the clip; otherwise later drawing on this canvas would stay confined to this step's
  // region.
  win::SelectClipRgn(dc, nullptr);
}

// Must agree with the cases of DrawCopyEffect: a type accepted here but missing there would draw
// nothing. The remaining types of the table go to TransitionRegion.
constexpr bool IsCopyEffect(int32_t type) { return (type >= 31 && type <= 76) || (type >= 146 && type <= 153); }

// One instance per type bakes the number into a plain function pointer, as TIKEffectProc carries
// no type. The old picture is unnamed because no effect here reads it, and the region effects
// ignore `factor`.
template <int32_t Type>
void Effect(TCanvas* canvas, TBitmap*, TBitmap* newPicture, const TRect& rect, int32_t factor, int32_t percent) {
  if constexpr (IsCopyEffect(Type))
    DrawCopyEffect(Type, canvas, newPicture, rect, factor, percent);
  else
    DrawRegionEffect(Type, canvas, newPicture, rect, percent);
}

template <size_t... I>
constexpr std::array<TIKEffectProc, sizeof...(I)> MakeProcs(std::index_sequence<I...>) {
  return {&Effect<static_cast<int32_t>(I) + 31>...};
}
// 133 entries, for types 31 to 163. A wider range needs the bounds in ExtraTransitionProc changed
// as well.
constexpr auto kProcs = MakeProcs(std::make_index_sequence<163 - 31 + 1>{});

}  // namespace

// Remembers the target it replaces so that scopes can nest; they must end in reverse order. The
// frame is not owned and has to outlive the scope.
TIKEffectTarget::TIKEffectTarget(TBitmap* frame) : previous_(g_target) { g_target = frame; }
TIKEffectTarget::~TIKEffectTarget() { g_target = previous_; }

void HalftoneCopy(TCanvas* canvas, const TRect& dest, TBitmap* picture, const TRect& source) {
  if (Drawable(dest, source) && DirectTarget(canvas, picture)) {
    StretchRows(
        g_target, dest, [picture](int32_t y) { return static_cast<const uint32_t*>(picture->ScanLine(y)); },
        picture->Width(), picture->Height(), source);
    return;
  }
  // Mirrored or empty extents, or another canvas: the platform's stretch.
  win::SetStretchBltMode(canvas->Handle(), win::HALFTONE);
  win::StretchBlt(canvas->Handle(), dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top,
                  picture->Canvas()->Handle(), source.left, source.top, source.right - source.left,
                  source.bottom - source.top, win::SRCCOPY);
}

// The range check comes before the subtraction, so a type below 31 cannot wrap into a huge index.
TIKEffectProc ExtraTransitionProc(int32_t type) {
  if (type < 31 || type > 163) return nullptr;
  return kProcs[static_cast<size_t>(type - 31)];
}

// Works on magnitudes and puts the sign back last, so both signs round alike: 5 * 1 / 2 gives (5 +
// 1) / 2 = 3, and -5 * 1 / 2 gives -3.
int32_t TransitionMulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t p = int64_t{a} * b;
  const int64_t m = std::llabs(p), d = std::llabs(int64_t{c});
  // Halves go away from zero.
  const int64_t q = (m + d / 2) / d;
  return static_cast<int32_t>((p < 0) != (c < 0) ? -q : q);
}

// The longer side takes the percentage and the shorter is scaled from it, which keeps the frame's
// proportions. For 1920 x 1080 at 25 percent with factor 1, wp is 480, hp is 480 * 1080 / 1920 =
// 270 and step is 21. An empty rectangle returns with the extents and step still 0.
TEffectGeometry EffectGeometry(const TRect& rect, int32_t factor, int32_t percent) {
  TEffectGeometry g;
  g.W = rect.right - rect.left;
  g.H = rect.bottom - rect.top;
  if (g.W <= 0 || g.H <= 0) return g;
  if (g.W >= g.H) {
    g.wp = TransitionMulDiv(g.W, percent, 100);
    g.hp = TransitionMulDiv(g.wp, g.H, g.W);
    g.step = TransitionMulDiv(g.W, factor, 90);
  } else {
    g.hp = TransitionMulDiv(g.H, percent, 100);
    g.wp = TransitionMulDiv(g.hp, g.W, g.H);
    g.step = TransitionMulDiv(g.H, factor, 90);
  }
  return g;
}

// Clipping the source does not shrink `dest`, so whatever is left of the source fills the whole
// rectangle. This goes through the canvas even while a direct target is set.
void StretchBltMirrored(TCanvas* canvas, TRect dest, TBitmap* picture, TRect source, bool horizontal, bool vertical) {
  source.left = std::max<int32_t>(source.left, 0);
  source.top = std::max<int32_t>(source.top, 0);
  source.right = std::min<int32_t>(source.right, picture->Width());
  source.bottom = std::min<int32_t>(source.bottom, picture->Height());
  if (horizontal) {
    // Swapping the edges makes the width negative, which StretchBlt takes as a request to mirror:
    // 500-600 becomes 601 to 499, a width of -102.
    const int32_t l = dest.left;
    dest.left = dest.right + 1;
    dest.right = l - 1;
  }
  if (vertical) {
    const int32_t t = dest.top;
    dest.top = dest.bottom + 1;
    dest.bottom = t - 1;
  }
  const win::HDC dc = canvas->Handle();
  win::SetStretchBltMode(dc, win::HALFTONE);
  win::StretchBlt(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, picture->Canvas()->Handle(),
                  source.left, source.top, source.right - source.left, source.bottom - source.top, win::SRCCOPY);
}

void SinCos(long double angle, long double& sine, long double& cosine) {
  sine = std::sin(angle);
  cosine = std::cos(angle);
}

// Scales a 32-bit draw by n and keeps the high half, so the result is below n: a draw of
// 0x80000000 with n = 10 gives 5. For n <= 0 nothing is drawn and the sequence does not advance.
int32_t TransitionRandom(int32_t n) {
  if (n <= 0) return 0;
  return static_cast<int32_t>((uint64_t{Generator()()} * static_cast<uint64_t>(n)) >> 32);
}

// Restarts the shared sequence. The same seed repeats an effect only if the same calls follow in
// the same order.
void TransitionRandSeed(uint32_t seed) { Generator().seed(seed); }

}  // namespace imaging
