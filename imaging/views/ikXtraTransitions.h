#pragma once
// The transition effects drawn by procedures: those that copy pieces of the
// new picture (and of the frame itself) into the frame, and those that
// reveal the new picture through a region that grows with the progress.
// Every procedure draws over the frame, which still holds the previous
// frame, and never reads the old picture.
#include <cstdint>
#include <vector>

#include "imaging/views/iktransitions.h"
#include "platform/win/Region.h"

namespace imaging {

// The procedure of effect `type` (31..163); null for any other value.
TIKEffectProc ExtraTransitionProc(int32_t type);

// W, H, the extents reached at `percent` and a step of about 1/90 of the
// longer side (0 for frames below 45 pixels; the effects that divide by it
// take 1 then).
struct TEffectGeometry {
  int32_t W = 0, H = 0, wp = 0, hp = 0, step = 0;
};
TEffectGeometry EffectGeometry(const forms::TRect& rect, int32_t factor, int32_t percent);

// 64-bit multiply and divide rounding halves away from zero; -1 for a zero
// divisor.
int32_t TransitionMulDiv(int32_t a, int32_t b, int32_t c);

// While one lives, the effects draw straight into `frame`'s 32-bit pixels
// when they are handed its canvas (the engine sets one around each frame);
// otherwise through the canvas.
class TIKEffectTarget {
public:
  explicit TIKEffectTarget(forms::TBitmap* frame);
  ~TIKEffectTarget();
  TIKEffectTarget(const TIKEffectTarget&) = delete;
  TIKEffectTarget& operator=(const TIKEffectTarget&) = delete;

private:
  forms::TBitmap* previous_;
};

// Rectangle `source` of `picture` into rectangle `dest` of the canvas,
// each destination pixel the average of the source area it covers (the
// halftone stretch); the part of `dest` outside the target is not drawn.
void HalftoneCopy(forms::TCanvas* canvas, const forms::TRect& dest, forms::TBitmap* picture,
                  const forms::TRect& source);

// Stretches the source rectangle of `picture` (clipped to the picture) into
// `dest`, mirrored as asked, in halftone mode.
void StretchBltMirrored(forms::TCanvas* canvas, forms::TRect dest, forms::TBitmap* picture, forms::TRect source,
                        bool horizontal, bool vertical);
void SinCos(long double angle, long double& sine, long double& cosine);

// The transitions' uniform generator: 0..n-1, 0 when n <= 0. Seeding makes
// the random effects repeat.
int32_t TransitionRandom(int32_t n);
void TransitionRandSeed(uint32_t seed);

// Region builders of the region effects, each a new region the caller
// frees (null for "nothing").
win::HRGN BarsRegion(int32_t a, int32_t b, int32_t W, int32_t H, int32_t snap, int32_t horizontalMode,
                     int32_t verticalMode);
win::HRGN ShredRegion(int32_t a, int32_t b, int32_t W, int32_t H, int32_t horizontalMode, int32_t verticalMode);
win::HRGN SpeckleRegion(int32_t a, int32_t b, int32_t W, int32_t H, int32_t horizontalMode, int32_t verticalMode);
win::HRGN TriangleRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
win::HRGN PieRegion(int32_t cx, int32_t cy, int32_t r, double startAngle, double endAngle, int32_t n);
void RotatePoints(std::vector<win::POINT>& points, int32_t cx, int32_t cy, double angle);
// The region effect `type` (77..145, 154..163) draws through at `percent`
// on a W x H frame; null when it reveals nothing. Other types: null.
win::HRGN TransitionRegion(int32_t type, int32_t W, int32_t H, int32_t percent);

}  // namespace imaging
