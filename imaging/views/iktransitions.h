#pragma once
// TIKTransitionEffects: animates the change from one picture to the next on
// a view. Every timer tick composes one frame from the old picture, the new
// picture and the elapsed part of the duration and copies it onto the
// view's canvas. Thirty effects are computed here; the others draw with
// the procedures of ikXtraTransitions; the last pans and zooms over a large
// image.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/forms/Graphics.h"
#include "platform/forms/Timers.h"

namespace imaging {

class TIKBitmap;
class TIKView;

enum TIKTransitionType : uint8_t {
  ikttNone = 0,
  ikttCrossDissolve = 1,
  ikttFadeOut = 2,
  ikttFadeIn = 3,
  ikttFadeOutIn = 4,
  ikttLeftRight1 = 5,
  ikttLeftRight2 = 6,
  ikttRightLeft1 = 7,
  ikttRightLeft2 = 8,
  ikttUpDown1 = 9,
  ikttUpDown2 = 10,
  ikttDownUp1 = 11,
  ikttDownUp2 = 12,
  ikttFromUpLeft = 13,
  ikttFromUpRight = 14,
  ikttFromBottomLeft = 15,
  ikttFromBottomRight = 16,
  ikttMoveLeftRight1 = 17,
  ikttMoveLeftRight2 = 18,
  ikttMoveRightLeft1 = 19,
  ikttMoveRightLeft2 = 20,
  ikttMoveUpDown1 = 21,
  ikttMoveUpDown2 = 22,
  ikttMoveDownUp1 = 23,
  ikttMoveDownUp2 = 24,
  ikttRandomPoints = 25,
  ikttRandomBoxes = 26,
  ikttCenter1 = 27,
  ikttCenter2 = 28,
  ikttCenterZoom1 = 29,
  ikttCenterZoom2 = 30,
  ikttExpandFromLeft = 31,
  ikttExpandFromRight = 32,
  ikttExpandFromTop = 33,
  ikttExpandFromBottom = 34,
  ikttExpandFromTopLeft = 35,
  ikttExpandFromTopRight = 36,
  ikttExpandFromBottomLeft = 37,
  ikttExpandFromBottomRight = 38,
  ikttExpandInFromLeft = 39,
  ikttExpandInFromRight = 40,
  ikttExpandInFromTop = 41,
  ikttExpandInFromBottom = 42,
  ikttExpandInToVerticalCenter = 43,
  ikttExpandInToHorizon = 44,
  ikttExpandInFromSides = 45,
  ikttExpandInFromTopAndBottom = 46,
  ikttExpandOutFromHorizon = 47,
  ikttExpandOutFromVerticalCenter = 48,
  ikttWipeFromTopLeft = 49,
  ikttWipeFromTopRight = 50,
  ikttWipeFromBottomLeft = 51,
  ikttWipeFromBottomRight = 52,
  ikttWipeFromHorizon = 53,
  ikttWipeInFromSides = 54,
  ikttWipeOutFromVerticalCenter = 55,
  ikttBuildUpFromLeft = 56,
  ikttBuildUpFromRight = 57,
  ikttBuildUpFromTop = 58,
  ikttBuildUpFromBottom = 59,
  ikttUnrollFromLeft = 60,
  ikttUnrollFromRight = 61,
  ikttUnrollFromTop = 62,
  ikttUnrollFromBottom = 63,
  ikttSlideInFromLeft = 64,
  ikttSlideInFromRight = 65,
  ikttSlideInFromTop = 66,
  ikttSlideInFromBottom = 67,
  ikttSlideInFromTopAndBottom = 68,
  ikttShrinkToTopLeft = 69,
  ikttShrinkToTopRight = 70,
  ikttShrinkToBottomLeft = 71,
  ikttShrinkToBottomRight = 72,
  ikttShrinkToCenter = 73,
  ikttQuartersWipeInToCenter = 74,
  ikttQuartersExpandToCenter = 75,
  ikttQuartersSlideInToCenter = 76,
  ikttCurvedWipeFromLeft = 77,
  ikttCurvedWipeFromRight = 78,
  ikttCurvedWipeFromTop = 79,
  ikttCurvedWipeFromBottom = 80,
  ikttBarsInFromLeft = 81,
  ikttBarsInFromRight = 82,
  ikttBarsFromTop = 83,
  ikttBarsFromBottom = 84,
  ikttBarsLeftThenRight = 85,
  ikttBarsRightThenLeft = 86,
  ikttBarsTopThenBottom = 87,
  ikttBarsBottomThenTop = 88,
  ikttBarsFrombothSides = 89,
  ikttBarsFromTopAndBottom = 90,
  ikttShreddedFromLeft = 91,
  ikttShreddedFromRight = 92,
  ikttShreddedFromTop = 93,
  ikttShreddedFromBottom = 94,
  ikttShreddedFromTopAndLeft = 95,
  ikttShreddedFromTopAndRight = 96,
  ikttShreddedFromBottomAndLeft = 97,
  ikttShreddedFromBottomAndRight = 98,
  ikttShreddedFromHorizonAndLeft = 99,
  ikttShreddedFromHorizonAndRight = 100,
  ikttShreddedFromTopAndVerticalCenter = 101,
  ikttShreddedFromBottomAndVerticalCenter = 102,
  ikttShreddedToCenter = 103,
  ikttShreddedFromCenter = 104,
  ikttShreddedInToHorizon = 105,
  ikttShreddedInToVerticalCenter = 106,
  ikttShreddedOutFromHorizon = 107,
  ikttShreddedOutFromVerticalCenter = 108,
  ikttRectangularShred = 109,
  ikttTriangularShredToTopLeft = 110,
  ikttCurvedWipeFromTopLeft = 111,
  ikttCurvedWipeFromTopRight = 112,
  ikttCurvedWipeFromBottomLeft = 113,
  ikttCurvedWipeFromBottomRight = 114,
  ikttCircularWipeFromCenter = 115,
  ikttCircularWipeToCenter = 116,
  ikttCrisscrossWipeFromTopLeft = 117,
  ikttCrisscrossWipeFromTopRight = 118,
  ikttCrisscrossWipeFromBottomLeft = 119,
  ikttCrisscrossWipeFromBottomRight = 120,
  ikttCrisscrossWipeBounceFromTopLeft = 121,
  ikttCrisscrossWipeBounceFromTopRight = 122,
  ikttCrisscrossWipeBounceFromBottomLeft = 123,
  ikttCrisscrossWipeBounceFromBottomRight = 124,
  ikttCrisscrossWipeFromLeftRightAndTop = 125,
  ikttCrisscrossWipeFromLeftRightAndBottom = 126,
  ikttCrisscrossWipeFromLeftTopAndBottom = 127,
  ikttCrisscrossWipeFromTopLeftRightAndBottom = 128,
  ikttCrisscrossWipeFromRightTopAndBottom = 129,
  ikttCrisscrossWipeFromBottomLeftTopRight = 130,
  ikttWipeDiagonalFromTopLeft = 131,
  ikttWipeDiagonalFromTopRight = 132,
  ikttWipeDiagonalFromBottomLeft = 133,
  ikttWipeDiagonalFromBottomRight = 134,
  ikttDiagonalSweepClockwise = 135,
  ikttDiagonalSweepCounterClockwise = 136,
  ikttSweepClockwise = 137,
  ikttSweepCounterClockwise = 138,
  ikttStarburstClockwiseFromCenter = 139,
  ikttRotationalRectangle = 140,
  ikttRotationalStar = 141,
  ikttSpeckledWipeFromLeft = 142,
  ikttSpeckledWipeFromRight = 143,
  ikttSpeckledWipeFromTop = 144,
  ikttSpeckledWipeFromBottom = 145,
  ikttPushLeftAndSlideOut = 146,
  ikttPushRightAndSlideOut = 147,
  ikttPushUpAndSlideOut = 148,
  ikttPushDownAndSlideOut = 149,
  ikttPushAndSqueezeLeft = 150,
  ikttPushAndSqueezeRight = 151,
  ikttPushAndSqueezeUp = 152,
  ikttPushAndSqueezeDown = 153,
  ikttHorizontalBlinds = 154,
  ikttVerticalBlinds = 155,
  ikttUnevenBlindsFromLeft = 156,
  ikttUnevenBlindsFromRight = 157,
  ikttUnevenBlindsFromTop = 158,
  ikttUnevenBlindsFromBottom = 159,
  ikttRectanglesFromTheLeft = 160,
  ikttRectanglesFromTheRight = 161,
  ikttRectanglesFromTheTop = 162,
  ikttRectanglesFromTheBottom = 163,
  ikttPanZoom = 164
};

// The frame's canvas (holding the previous frame), the old and new 24-bit
// pictures, the frame rectangle, a factor (1) and the progress 0..100.
using TIKEffectProc = void (*)(forms::TCanvas* canvas, forms::TBitmap* oldPicture, forms::TBitmap* newPicture,
                               const forms::TRect& rect, int32_t factor, int32_t percent);

struct TEffect {
  const char* DisplayName;
  TIKEffectProc Proc;  // null for the built-in effects
};

inline constexpr int32_t kTransitionEffectRows = 163;
// Row `type` of the effect table (1..163); null outside it.
const TEffect* TransitionEffectRow(int32_t type);

enum : uint8_t { ikTimingLinear = 0, ikTimingExponential = 1, ikTimingLogarithmic = 2 };

class TIKTransitionEffects {
public:
  explicit TIKTransitionEffects(TIKView* view);
  ~TIKTransitionEffects();
  TIKTransitionEffects(const TIKTransitionEffects&) = delete;
  TIKTransitionEffects& operator=(const TIKTransitionEffects&) = delete;

  // Copies the two pictures (same size, converted to 24 bits) and starts
  // the transition on the view: it takes the view's paint lock, which Stop
  // gives back. False, with nothing started, for a type outside 1..164, a
  // pan-zoom without its image, empty or unequal pictures.
  bool Start(forms::TBitmap* oldPicture, forms::TBitmap* newPicture, TIKTransitionType transition);
  void Stop();
  // The timer's handler; also callable to run one tick now.
  void TimerTick();
  // Composes the frame for step 0..1024 of the current transition.
  void DrawFrame(int32_t step);
  // The step a curve gives after `elapsed` of `duration` milliseconds.
  static int32_t CurveStep(uint8_t curve, uint32_t elapsed, uint32_t duration);

  bool Running() const { return running_; }
  TIKTransitionType Transition() const { return transition_; }
  int32_t Step() const { return step_; }
  int32_t FrameCount() const { return frameCount_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  forms::TBitmap* Frame() { return frame_.get(); }
  forms::TBitmap* OldPicture() { return old_.get(); }
  forms::TBitmap* NewPicture() { return new_.get(); }
  forms::TTimer* Timer() { return timer_.get(); }

  int32_t Duration = 1000;  // milliseconds
  uint8_t TimingCurve = ikTimingLinear;
  bool UpdateViewAtEnd = false;  // the new picture ends the transition on the canvas, then Update
  // Pan-zoom: the image and the source rectangles at the start and the end.
  TIKBitmap* PanZoomImage = nullptr;
  forms::TRect PanZoomStart{};
  forms::TRect PanZoomEnd{};
  forms::TNotifyEvent OnTransitionStop;

private:
  void PrepareRows();
  void Blend(int32_t step, bool toBackground, bool fromNew);
  // The thirty effects computed here, by family.
  void DrawBuiltIn(int32_t step);
  void DrawFade(int32_t step);
  void DrawWipe(int32_t step);
  void DrawSlideFromCorner(int32_t step);
  void DrawPushAcross(int32_t step);
  void DrawPushUpOrDown(int32_t step);
  void DrawRandomPoints(int32_t step);
  void DrawRandomBoxes(int32_t step);
  void DrawOutFromCenter(int32_t step);
  void DrawInToCenter(int32_t step);
  void DrawPanZoom(int32_t step);
  void RunExtraEffect(int32_t step);
  void CopyToView(forms::TBitmap* picture);

  TIKView* view_;
  std::unique_ptr<forms::TBitmap> old_, new_, frame_;
  std::vector<uint8_t*> oldRows_, newRows_, frameRows_;
  int32_t width_ = 1, height_ = 1;
  bool running_ = false;
  std::unique_ptr<forms::TTimer> timer_;
  int32_t step_ = 0;
  int32_t randomCount_ = 0;
  TIKTransitionType transition_ = ikttNone;
  uint32_t startTime_ = 0;
  int32_t frameCount_ = 0;
  std::unique_ptr<forms::TBitmap> panScratch_;
};

}  // namespace imaging
