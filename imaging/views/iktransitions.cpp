// The transition engine: the timer, the timing curves, the thirty effects
// computed here and the pan-and-zoom. The three pictures are 32-bit
// bitmaps: the drawing layer's surfaces are 32-bit, so such pictures are
// drawn on in place rather than converted whole on every copy, and the
// per-pixel effects walk their rows as 4-byte pixels.
#include "imaging/views/iktransitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/views/ikXtraTransitions.h"
#include "imaging/views/ikview.h"
#include "imaging/views/imgkitview.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Blit.h"
#include "platform/win/Dc.h"

namespace imaging {

using namespace forms;

namespace {

// The row position is the transition number, so row 0 is a placeholder and rows may not be
// reordered. Rows 1 to 30 have no procedure because DrawBuiltIn computes those effects. From row
// 31 on, the number passed to ExtraTransitionProc has to equal the row's position.
const TEffect kEffects[kTransitionEffectRows + 1] = {
    {"", nullptr},
    {"Cross Fade", nullptr},
    {"Fade Out", nullptr},
    {"Fade In", nullptr},
    {"Fade Out then In", nullptr},
    {"Wipe Left to Right", nullptr},
    {"Wipe Left to Right 2", nullptr},
    {"Wipe Right to Left", nullptr},
    {"Wipe Right to Left 2", nullptr},
    {"Wipe Top to Bottom", nullptr},
    {"Wipe Top to Bottom 2", nullptr},
    {"Wipe Bottom to Top", nullptr},
    {"Wipe Bottom to Top 2", nullptr},
    {"Slide from Top Left", nullptr},
    {"Slide from Top Right", nullptr},
    {"Slide from Bottom Left", nullptr},
    {"Slide from Bottom Right", nullptr},
    {"Push Left to Right", nullptr},
    {"Slide Out Left to Right", nullptr},
    {"Push Right to Left", nullptr},
    {"Slide Out Right to Left", nullptr},
    {"Push Top to Bottom", nullptr},
    {"Slide Out Top to Bottom", nullptr},
    {"Push Bottom to Top", nullptr},
    {"Slide Out Bottom to Top", nullptr},
    {"Random Points", nullptr},
    {"Random Boxes", nullptr},
    {"Wipe Out from Center", nullptr},
    {"Wipe In to Center", nullptr},
    {"Expand Out from Center", nullptr},
    {"Expand In to Center", nullptr},
    {"Expand from Left", ExtraTransitionProc(31)},
    {"Expand from Right", ExtraTransitionProc(32)},
    {"Expand from Top", ExtraTransitionProc(33)},
    {"Expand from Bottom", ExtraTransitionProc(34)},
    {"Expand from Top Left", ExtraTransitionProc(35)},
    {"Expand from Top Right", ExtraTransitionProc(36)},
    {"Expand from Bottom Left", ExtraTransitionProc(37)},
    {"Expand from Bottom Right", ExtraTransitionProc(38)},
    {"Expand in from Left", ExtraTransitionProc(39)},
    {"Expand in from Right", ExtraTransitionProc(40)},
    {"Expand in from Top", ExtraTransitionProc(41)},
    {"Expand in from Bottom", ExtraTransitionProc(42)},
    {"Expand in to Vertical Center", ExtraTransitionProc(43)},
    {"Expand in to Horizon", ExtraTransitionProc(44)},
    {"Expand in from Sides", ExtraTransitionProc(45)},
    {"Expand in from Top and Bottom", ExtraTransitionProc(46)},
    {"Expand out from Horizon", ExtraTransitionProc(47)},
    {"Expand out from Vertical Center", ExtraTransitionProc(48)},
    {"Wipe from Top Left", ExtraTransitionProc(49)},
    {"Wipe from Top Right", ExtraTransitionProc(50)},
    {"Wipe from Bottom Left", ExtraTransitionProc(51)},
    {"Wipe from Bottom Right", ExtraTransitionProc(52)},
    {"Wipe from Horizon", ExtraTransitionProc(53)},
    {"Wipe in from Sides", ExtraTransitionProc(54)},
    {"Wipe out from Vertical Center", ExtraTransitionProc(55)},
    {"Build up from Left", ExtraTransitionProc(56)},
    {"Build up from Right", ExtraTransitionProc(57)},
    {"Build up from Top", ExtraTransitionProc(58)},
    {"Build up from Bottom", ExtraTransitionProc(59)},
    {"Unroll from Left", ExtraTransitionProc(60)},
    {"Unroll from Right", ExtraTransitionProc(61)},
    {"Unroll from Top", ExtraTransitionProc(62)},
    {"Unroll from Bottom", ExtraTransitionProc(63)},
    {"Slide in from Left", ExtraTransitionProc(64)},
    {"Slide in from Right", ExtraTransitionProc(65)},
    {"Slide in from Top", ExtraTransitionProc(66)},
    {"Slide in from Bottom", ExtraTransitionProc(67)},
    {"Slide in from Top and Bottom", ExtraTransitionProc(68)},
    {"Shrink to Top Left", ExtraTransitionProc(69)},
    {"Shrink to Top Right", ExtraTransitionProc(70)},
    {"Shrink to Bottom Left", ExtraTransitionProc(71)},
    {"Shrink to Bottom Right", ExtraTransitionProc(72)},
    {"Shrink to Center", ExtraTransitionProc(73)},
    {"Quarters Wipe in to Center", ExtraTransitionProc(74)},
    {"Quarters Expand to Center", ExtraTransitionProc(75)},
    {"Quarters Slide in to Center", ExtraTransitionProc(76)},
    {"Curved Wipe from Left", ExtraTransitionProc(77)},
    {"Curved Wipe from Right", ExtraTransitionProc(78)},
    {"Curved Wipe from Top", ExtraTransitionProc(79)},
    {"Curved Wipe from Bottom", ExtraTransitionProc(80)},
    {"Bars in from Left", ExtraTransitionProc(81)},
    {"Bars in from Right", ExtraTransitionProc(82)},
    {"Bars from Top", ExtraTransitionProc(83)},
    {"Bars from Bottom", ExtraTransitionProc(84)},
    {"Bars Left then Right", ExtraTransitionProc(85)},
    {"Bars Right then Left", ExtraTransitionProc(86)},
    {"Bars Top then Bottom", ExtraTransitionProc(87)},
    {"Bars Bottom then Top", ExtraTransitionProc(88)},
    {"Bars from both Sides", ExtraTransitionProc(89)},
    {"Bars from Top and Bottom", ExtraTransitionProc(90)},
    {"Shredded from Left", ExtraTransitionProc(91)},
    {"Shredded from Right", ExtraTransitionProc(92)},
    {"Shredded from Top", ExtraTransitionProc(93)},
    {"Shredded from Bottom", ExtraTransitionProc(94)},
    {"Shredded from Top and Left", ExtraTransitionProc(95)},
    {"Shredded from Top and Right", ExtraTransitionProc(96)},
    {"Shredded from Bottom and Left", ExtraTransitionProc(97)},
    {"Shredded from Bottom and Right", ExtraTransitionProc(98)},
    {"Shredded from Horizon and Left", ExtraTransitionProc(99)},
    {"Shredded from Horizon and Right", ExtraTransitionProc(100)},
    {"Shredded from Top and Vertical Center", ExtraTransitionProc(101)},
    {"Shredded from Bottom and Vertical Center", ExtraTransitionProc(102)},
    {"Shredded to Center", ExtraTransitionProc(103)},
    {"Shredded from Center", ExtraTransitionProc(104)},
    {"Shredded in to Horizon", ExtraTransitionProc(105)},
    {"Shredded in to Vertical Center", ExtraTransitionProc(106)},
    {"Shredded out from Horizon", ExtraTransitionProc(107)},
    {"Shredded out from Vertical Center", ExtraTransitionProc(108)},
    {"Rectangular Shred", ExtraTransitionProc(109)},
    {"Triangular Shred to Top Left", ExtraTransitionProc(110)},
    {"Curved Wipe from Top Left", ExtraTransitionProc(111)},
    {"Curved Wipe from Top Right", ExtraTransitionProc(112)},
    {"Curved Wipe from Bottom Left", ExtraTransitionProc(113)},
    {"Curved Wipe from Bottom Right", ExtraTransitionProc(114)},
    {"Circular Wipe from Center", ExtraTransitionProc(115)},
    {"Circular Wipe to Center", ExtraTransitionProc(116)},
    {"Crisscross Wipe from Top Left", ExtraTransitionProc(117)},
    {"Crisscross Wipe from Top Right", ExtraTransitionProc(118)},
    {"Crisscross Wipe from Bottom Left", ExtraTransitionProc(119)},
    {"Crisscross Wipe from Bottom Right", ExtraTransitionProc(120)},
    {"Crisscross Wipe Bounce from Top Left", ExtraTransitionProc(121)},
    {"Crisscross Wipe Bounce from Top Right", ExtraTransitionProc(122)},
    {"Crisscross Wipe Bounce from Bottom Left", ExtraTransitionProc(123)},
    {"Crisscross Wipe Bounce from Bottom Right", ExtraTransitionProc(124)},
    {"Crisscross Wipe from Left Right and Top", ExtraTransitionProc(125)},
    {"Crisscross Wipe from Left Right and Bottom", ExtraTransitionProc(126)},
    {"Crisscross Wipe from Left Top and Bottom", ExtraTransitionProc(127)},
    {"Crisscross Wipe from Top Left Right and Bottom", ExtraTransitionProc(128)},
    {"Crisscross Wipe from Right Top and Bottom", ExtraTransitionProc(129)},
    {"Crisscross Wipe from Bottom Left Top Right", ExtraTransitionProc(130)},
    {"Wipe diagonal from Top Left", ExtraTransitionProc(131)},
    {"Wipe diagonal from Top Right", ExtraTransitionProc(132)},
    {"Wipe diagonal from Bottom Left", ExtraTransitionProc(133)},
    {"Wipe diagonal from Bottom Right", ExtraTransitionProc(134)},
    {"Diagonal Sweep Clockwise", ExtraTransitionProc(135)},
    {"Diagonal Sweep Counter-Clockwise", ExtraTransitionProc(136)},
    {"Sweep Clockwise", ExtraTransitionProc(137)},
    {"Sweep Counter-Clockwise", ExtraTransitionProc(138)},
    {"Starburst Clockwise from Center", ExtraTransitionProc(139)},
    {"Rotational Rectangle", ExtraTransitionProc(140)},
    {"Rotational Star", ExtraTransitionProc(141)},
    {"Speckled Wipe from Left", ExtraTransitionProc(142)},
    {"Speckled Wipe from Right", ExtraTransitionProc(143)},
    {"Speckled Wipe from Top", ExtraTransitionProc(144)},
    {"Speckled Wipe from Bottom", ExtraTransitionProc(145)},
    {"Push Left and Slide out", ExtraTransitionProc(146)},
    {"Push Right and Slide out", ExtraTransitionProc(147)},
    {"Push up and Slide out", ExtraTransitionProc(148)},
    {"Push down and Slide out", ExtraTransitionProc(149)},
    {"Push and Squeeze Left", ExtraTransitionProc(150)},
    {"Push and Squeeze Right", ExtraTransitionProc(151)},
    {"Push and Squeeze up", ExtraTransitionProc(152)},
    {"Push and Squeeze down", ExtraTransitionProc(153)},
    {"Horizontal Blinds", ExtraTransitionProc(154)},
    {"Vertical Blinds", ExtraTransitionProc(155)},
    {"Uneven Blinds from Left", ExtraTransitionProc(156)},
    {"Uneven Blinds from Right", ExtraTransitionProc(157)},
    {"Uneven Blinds from Top", ExtraTransitionProc(158)},
    {"Uneven Blinds from Bottom", ExtraTransitionProc(159)},
    {"Rectangles from the Left", ExtraTransitionProc(160)},
    {"Rectangles from the Right", ExtraTransitionProc(161)},
    {"Rectangles from the Top", ExtraTransitionProc(162)},
    {"Rectangles from the Bottom", ExtraTransitionProc(163)},
};

constexpr int kPixel = 4;  // bytes per pixel of the three pictures

void MakePicture(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf32bit);
  b.SetSize(w, h);
}

int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The row number is not checked; callers keep it between 0 and the picture height less one.
uint8_t* TransitionRowAt(std::vector<uint8_t*>& rows, int32_t y) { return rows[static_cast<size_t>(y)]; }

// A count of zero or less copies nothing, so a caller may pass an empty part of a row at either
// end of a transition. Source and destination must not overlap, which holds because they belong to
// different pictures.
void CopyTransitionPixels(uint8_t* dst, const uint8_t* src, int32_t pixels) {
  if (pixels > 0) std::memcpy(dst, src, static_cast<size_t>(pixels) * kPixel);
}

// The line on the edge of the "2" wipes.
void DrawTransitionRedLine(TCanvas* c, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  c->Pen()->SetColor(clRed);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Pen()->SetMode(pmCopy);
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}

}  // namespace

// The number of a transition is checked here, so callers get null for 0, negatives and numbers
// past the table.
const TEffect* TransitionEffectRow(int32_t type) {
  if (type < 1 || type > kTransitionEffectRows) return nullptr;
  return &kEffects[type];
}

TIKTransitionEffects::TIKTransitionEffects(TIKView* view)
    : view_(view),
      old_(std::make_unique<TBitmap>()),
      new_(std::make_unique<TBitmap>()),
      frame_(std::make_unique<TBitmap>()) {
  // The pictures stay at one pixel while no transition runs; Start gives them their real size and
  // Stop shrinks them again.
  for (TBitmap* b : {old_.get(), new_.get(), frame_.get()}) MakePicture(*b, 1, 1);
  timer_ = std::make_unique<TTimer>(nullptr);
  timer_->SetEnabled(false);
  // One millisecond asks for ticks as fast as the timer can deliver them. Progress is computed
  // from the clock, so a slow timer means fewer frames and not a longer transition.
  timer_->SetInterval(1);
  timer_->OnTimer = [this](TObject*) { TimerTick(); };
}

TIKTransitionEffects::~TIKTransitionEffects() {
  // A view going away mid-transition takes no paint lock or event with it.
  timer_->SetEnabled(false);
  // The timer's handler holds this object, so the timer goes before the pictures and tables it
  // draws with.
  timer_.reset();
}

// Takes its own copies of both pictures, which must have the same size, and starts the timer. The
// arguments are checked before Stop is called, so a refused start leaves a running transition
// alone. An accepted one ends the running transition first, with its stop event.
bool TIKTransitionEffects::Start(TBitmap* oldPicture, TBitmap* newPicture, TIKTransitionType transition) {
  if (transition < 1 || transition > ikttPanZoom || !oldPicture || !newPicture) return false;
  const int32_t w = oldPicture->Width(), h = oldPicture->Height();
  if (w <= 0 || h <= 0 || newPicture->Width() != w || newPicture->Height() != h) return false;
  if (transition == ikttPanZoom && (!PanZoomImage || PanZoomImage->Width() <= 0 || PanZoomImage->Height() <= 0))
    return false;
  Stop();
  // The size is stored after Stop because Stop resets it to 1.
  width_ = w;
  height_ = h;
  for (TBitmap* b : {old_.get(), new_.get(), frame_.get()}) MakePicture(*b, w, h);
  win::BitBlt(old_->Canvas()->Handle(), 0, 0, w, h, oldPicture->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  win::BitBlt(new_->Canvas()->Handle(), 0, 0, w, h, newPicture->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  // The row pointers are taken only now, since giving a bitmap a new size replaces its pixel
  // memory.
  PrepareRows();
  transition_ = transition;
  // Step 0 has to be the first one drawn: many effects lay down the old picture at that step and
  // afterwards add only to what the frame already holds. The random effects also count on
  // randomCount_ starting at 0.
  step_ = 0;
  randomCount_ = 0;
  frameCount_ = 0;
  startTime_ = rtl::GetTickCount();
  // While the transition runs the view must not paint over the frames. Stop releases this lock,
  // once for each start.
  if (view_) view_->LockPaint();
  running_ = true;
  timer_->SetEnabled(true);
  return true;
}

// Keeps a pointer to each pixel row of the three pictures, so that per-pixel effects need no
// bitmap call for each row. The pointers hold only until a picture is resized; Start rebuilds the
// tables and Stop clears them.
void TIKTransitionEffects::PrepareRows() {
  auto fill = [this](std::vector<uint8_t*>& rows, TBitmap& b) {
    rows.resize(static_cast<size_t>(height_));
    for (int32_t y = 0; y < height_; ++y) rows[static_cast<size_t>(y)] = static_cast<uint8_t*>(b.ScanLine(y));
  };
  fill(oldRows_, *old_);
  fill(newRows_, *new_);
  fill(frameRows_, *frame_);
}

// Ends a running transition and does nothing otherwise, so a second call raises no second event
// and releases no second lock.
void TIKTransitionEffects::Stop() {
  if (!running_ || transition_ == ikttNone) return;
  timer_->SetEnabled(false);
  // Cleared before the view and the event handler are called, so a call to Stop from there returns
  // at once.
  running_ = false;
  for (TBitmap* b : {old_.get(), new_.get(), frame_.get()}) MakePicture(*b, 1, 1);
  oldRows_.clear();
  newRows_.clear();
  frameRows_.clear();
  width_ = height_ = 1;
  if (view_) {
    // The lock is released without a repaint; whether one follows is up to UpdateViewAtEnd alone.
    view_->UnlockPaintNoUpdate();
    if (UpdateViewAtEnd) view_->Update();
  }
  // Comes last, when the engine is fully idle again, so the handler may start the next transition.
  if (OnTransitionStop) OnTransitionStop(view_);
}

// Turns elapsed time into a step from 0 to 1024, where 1024 is the finished transition. The linear
// curve gives 256 after 250 of 1000 milliseconds. A duration of 0 counts as finished.
int32_t TIKTransitionEffects::CurveStep(uint8_t curve, uint32_t elapsed, uint32_t duration) {
  if (duration == 0) return 1024;
  const double t = static_cast<double>(elapsed) / duration;
  double s = 0;
  switch (curve) {
    // Starts slowly and speeds up: the step is 6 at the start, 82 at half time and 1003 at the
    // end. The new picture is completed by the final copy in TimerTick and not by the curve.
    case ikTimingExponential: s = std::exp(5 * t - 2.718) / 10 * 1024; break;
    case ikTimingLogarithmic:
      // The logarithm starts below zero (and at minus infinity): the
      // effects take steps from 0 on.
      s = t > 0 ? (std::log(10 * t) + 2.718) / 5 * 1024 : 0;
      break;
    default: s = t * 1024; break;
  }
  // Written as a negation so that a value that is not a number also ends as 0.
  if (!(s > 0)) return 0;
  return s >= 1024 ? 1024 : static_cast<int32_t>(std::trunc(s));
}

// Draws the step chosen on the previous tick and then picks the next one from the clock. The first
// tick therefore draws step 0, as the effects that build on the old picture require.
void TIKTransitionEffects::TimerTick() {
  if (!running_) return;
  ++frameCount_;
  DrawFrame(step_);
  CopyToView(frame_.get());
  // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
  // present count of 0x10 give 32.
  const uint32_t elapsed = rtl::GetTickCount() - startTime_;
  if (Duration <= 0 || elapsed >= static_cast<uint32_t>(Duration)) {
    // The last step drawn is usually short of 1024, so the whole new picture is shown at the end.
    // Without UpdateViewAtEnd the last frame stays on screen. The copy must come before Stop,
    // which shrinks the picture to one pixel.
    if (UpdateViewAtEnd) CopyToView(new_.get());
    Stop();
    return;
  }
  step_ = CurveStep(TimingCurve, elapsed, static_cast<uint32_t>(Duration));
}

void TIKTransitionEffects::CopyToView(TBitmap* picture) {
  // Without a window there is nothing to draw on; the transition still runs through to its stop
  // event.
  if (!view_ || !view_->HandleAllocated()) return;
  TCanvas* canvas = view_->GetCanvas();
  win::BitBlt(canvas->Handle(), 0, 0, width_, height_, picture->Canvas()->Handle(), 0, 0, win::SRCCOPY);
}

// Sends the step to the built-in effects, the pan-and-zoom or the extra procedures. The row table
// has to match the height, which turns away calls made before a start or after a stop, when the
// table is empty.
void TIKTransitionEffects::DrawFrame(int32_t step) {
  if (transition_ == ikttNone || width_ <= 0 || height_ <= 0 || frameRows_.size() != static_cast<size_t>(height_))
    return;
  // The effects rely on this range: a step above 1024 would make the unsigned weights in Blend
  // wrap round.
  step = std::clamp(step, 0, 1024);
  const TIKEffectTarget target(frame_.get());
  if (transition_ <= 30)
    DrawBuiltIn(step);
  else if (transition_ == ikttPanZoom)
    DrawPanZoom(step);
  else
    RunExtraEffect(step);
}

// Runs one of the procedures from row 31 on. They get the progress in percent, so step 256 arrives
// as 25 and neighbouring steps often share a value.
void TIKTransitionEffects::RunExtraEffect(int32_t step) {
  TCanvas* c = frame_->Canvas();
  if (step == 0) {
    // The old picture is laid down once, and the procedure draws on the frame as it was left from
    // the step before.
    win::BitBlt(c->Handle(), 0, 0, width_, height_, old_->Canvas()->Handle(), 0, 0, win::SRCCOPY);
    return;
  }
  const TEffect* row = TransitionEffectRow(transition_);
  // A row without a procedure leaves the frame unchanged.
  if (!row || !row->Proc) return;
  win::SetStretchBltMode(c->Handle(), win::HALFTONE);
  row->Proc(c, old_.get(), new_.get(), Rect(0, 0, width_, height_), 1, RoundHalfEven(step / 1024.0 * 100));
}

// Fades and the cross fade: each channel weighted out of 1024.
void TIKTransitionEffects::Blend(int32_t s, bool toBackground, bool fromNew) {
  const win::COLORREF bg = view_ ? ColorToRGB(view_->Background()) : 0;
  // A colour value has red in its lowest byte, while the pixels in memory start with blue, so the
  // bytes are put in pixel order here. The loop picks the matching one by the byte's position
  // within its pixel.
  const uint8_t back[4] = {static_cast<uint8_t>(bg >> 16), static_cast<uint8_t>(bg >> 8), static_cast<uint8_t>(bg), 0};
  const size_t n = static_cast<size_t>(width_) * kPixel;
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* o = oldRows_[static_cast<size_t>(y)];
    const uint8_t* nw = newRows_[static_cast<size_t>(y)];
    uint8_t* f = frameRows_[static_cast<size_t>(y)];
    for (size_t i = 0; i < n; ++i) {
      const uint32_t b = back[i & 3];
      uint32_t v;
      // The two weights add up to 1024, so the shift by 10 brings the sum back into a byte and 255
      // stays 255. At step 256 an old value of 200 and a new one of 100 give (200 * 768 + 100 *
      // 256) >> 10 = 175. When toBackground is set, fromNew has no effect.
      if (!toBackground && !fromNew)
        v = (o[i] * static_cast<uint32_t>(1024 - s) + nw[i] * static_cast<uint32_t>(s)) >> 10;  // cross fade
      else if (toBackground)
        v = (b * static_cast<uint32_t>(s) + o[i] * static_cast<uint32_t>(1024 - s)) >> 10;  // fade out
      else
        v = (b * static_cast<uint32_t>(1024 - s) + nw[i] * static_cast<uint32_t>(s)) >> 10;  // fade in
      f[i] = static_cast<uint8_t>(v);
    }
  }
}

void TIKTransitionEffects::DrawBuiltIn(int32_t s) {
  switch (transition_) {
    case ikttCrossDissolve:
    case ikttFadeOut:
    case ikttFadeIn:
    case ikttFadeOutIn: DrawFade(s); break;
    case ikttLeftRight1:
    case ikttLeftRight2:
    case ikttRightLeft1:
    case ikttRightLeft2:
    case ikttUpDown1:
    case ikttUpDown2:
    case ikttDownUp1:
    case ikttDownUp2: DrawWipe(s); break;
    case ikttFromUpLeft:
    case ikttFromUpRight:
    case ikttFromBottomLeft:
    case ikttFromBottomRight: DrawSlideFromCorner(s); break;
    case ikttMoveLeftRight1:
    case ikttMoveLeftRight2:
    case ikttMoveRightLeft1:
    case ikttMoveRightLeft2: DrawPushAcross(s); break;
    case ikttMoveUpDown1:
    case ikttMoveUpDown2:
    case ikttMoveDownUp1:
    case ikttMoveDownUp2: DrawPushUpOrDown(s); break;
    case ikttRandomPoints: DrawRandomPoints(s); break;
    case ikttRandomBoxes: DrawRandomBoxes(s); break;
    case ikttCenter1:
    case ikttCenterZoom1: DrawOutFromCenter(s); break;
    case ikttCenter2:
    case ikttCenterZoom2: DrawInToCenter(s); break;
    default: break;
  }
}

// Each fade rewrites the whole frame from the source pictures, so these effects do not depend on
// earlier steps.
void TIKTransitionEffects::DrawFade(int32_t s) {
  switch (transition_) {
    case ikttCrossDissolve: Blend(s, false, false); break;
    case ikttFadeOut: Blend(s, true, false); break;
    case ikttFadeIn: Blend(s, false, true); break;
    default:  // out to the background, then in from it
      // Each half runs over the full range of 1024: step 256 is half way out, step 512 shows only
      // the background, and step 768 is half way in.
      if (s < 512)
        Blend(2 * s, true, false);
      else
        Blend(2 * s - 1024, false, true);
      break;
  }
}

// Wipes: the new picture comes in from one edge, the "2" kinds behind a red
// line.
void TIKTransitionEffects::DrawWipe(int32_t s) {
  const int32_t W = width_, H = height_;
  const int t = transition_;
  TCanvas* c = frame_->Canvas();
  const win::HDC fdc = c->Handle();
  const win::HDC ndc = new_->Canvas()->Handle();
  // Only step 0 brings in the old picture. Later steps copy the new part over it, so the frame has
  // to survive between steps and the steps must not go back.
  if (s == 0) win::BitBlt(fdc, 0, 0, W, H, old_->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  if (t == ikttLeftRight1 || t == ikttLeftRight2) {
    // The product is taken in 64 bits before the shift. For a width of 800, step 256 gives 200
    // columns.
    const auto x = static_cast<int32_t>(int64_t{s} * W >> 10);
    win::BitBlt(fdc, 0, 0, x, H, ndc, 0, 0, win::SRCCOPY);
    // The next copy reaches past this line and replaces it with picture, so just one line shows at
    // a time. At step 1024 it falls outside the frame.
    if (t == ikttLeftRight2) DrawTransitionRedLine(c, x, 0, x, H);
  } else if (t == ikttRightLeft1 || t == ikttRightLeft2) {
    // Here the uncovered part ends at the right edge: at step 256 a width of 800 gives a start of
    // 600 and 200 columns. The same offset is used in the source, so the new picture appears in
    // its final place.
    const int32_t x = RoundHalfEven(W * (1024.0 - s) / 1024), w = RoundHalfEven(s * static_cast<double>(W) / 1024);
    win::BitBlt(fdc, x, 0, w, H, ndc, x, 0, win::SRCCOPY);
    if (t == ikttRightLeft2) DrawTransitionRedLine(c, x, 0, x, H);
  } else if (t == ikttUpDown1 || t == ikttUpDown2) {
    const int32_t y = RoundHalfEven(s * static_cast<double>(H) / 1024);
    win::BitBlt(fdc, 0, 0, W, y, ndc, 0, 0, win::SRCCOPY);
    if (t == ikttUpDown2) DrawTransitionRedLine(c, 0, y, W, y);
  } else {
    const int32_t y = RoundHalfEven(H * (1024.0 - s) / 1024), h = RoundHalfEven(s * static_cast<double>(H) / 1024);
    win::BitBlt(fdc, 0, y, W, h, ndc, 0, y, win::SRCCOPY);
    if (t == ikttDownUp2) DrawTransitionRedLine(c, 0, y, W, y);
  }
}

// The new picture slides in over the old from a corner.
void TIKTransitionEffects::DrawSlideFromCorner(int32_t s) {
  const int32_t W = width_, H = height_;
  const int t = transition_;
  const win::HDC fdc = frame_->Canvas()->Handle();
  if (s == 0) win::BitBlt(fdc, 0, 0, W, H, old_->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  const int64_t r64 = 1024 - s;
  // The distance still to go: at step 256 a picture 800 wide is 600 away from its place, and at
  // step 1024 it is 0.
  const auto dx = static_cast<int32_t>(r64 * W >> 10), dy = static_cast<int32_t>(r64 * H >> 10);
  // From the left or the top the offset is negative. At -600 only the right 200 columns of the new
  // picture lie in the frame, at its left edge; the part outside is clipped by the copy.
  const int32_t x = (t == ikttFromUpLeft || t == ikttFromBottomLeft) ? -dx : dx;
  const int32_t y = (t == ikttFromUpLeft || t == ikttFromUpRight) ? -dy : dy;
  win::BitBlt(fdc, x, y, W, H, new_->Canvas()->Handle(), 0, 0, win::SRCCOPY);
}

// Pushes and slides out sideways, row by row: `cw` columns of one picture,
// then the rest of the other.
void TIKTransitionEffects::DrawPushAcross(int32_t s) {
  const int32_t W = width_, H = height_;
  const int t = transition_;
  const bool lr = t == ikttMoveLeftRight1 || t == ikttMoveLeftRight2;
  // The width of the left part of each row. It grows with the step when the movement goes right
  // and shrinks when it goes left, so step 0 shows the old picture alone in both directions.
  const auto cw = static_cast<int32_t>(int64_t{lr ? s : 1024 - s} * W >> 10);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* f = TransitionRowAt(frameRows_, y);
    const uint8_t* o = TransitionRowAt(oldRows_, y);
    const uint8_t* n = TransitionRowAt(newRows_, y);
    if (t == ikttMoveLeftRight1) {
      // The new picture's right end enters first. With a width of 800 and 200 columns in, the row
      // starts with new columns 600 to 799, followed by old columns 0 to 599.
      CopyTransitionPixels(f, n + (W - cw) * kPixel, cw);
      CopyTransitionPixels(f + cw * kPixel, o, W - cw);
    } else if (t == ikttMoveLeftRight2) {
      // Here the new picture already lies in its final place, and the old one moves right and
      // uncovers it.
      CopyTransitionPixels(f, n, cw);
      CopyTransitionPixels(f + cw * kPixel, o, W - cw);
    } else if (t == ikttMoveRightLeft1) {
      CopyTransitionPixels(f, o + (W - cw) * kPixel, cw);
      CopyTransitionPixels(f + cw * kPixel, n, W - cw);
    } else {
      CopyTransitionPixels(f, o, cw);
      CopyTransitionPixels(f + cw * kPixel, n, W - cw);
    }
  }
}

// Pushes and slides out up or down: each frame row is a whole row of one
// of the pictures.
void TIKTransitionEffects::DrawPushUpOrDown(int32_t s) {
  const int32_t W = width_, H = height_;
  const int t = transition_;
  const bool ud = t == ikttMoveUpDown1 || t == ikttMoveUpDown2;
  // The number of rows in the upper part, which grows with the step for downward movement and
  // shrinks for upward. Each frame is rebuilt in full, so no copy at step 0 is needed.
  const auto n = static_cast<int32_t>(int64_t{ud ? s : 1024 - s} * H >> 10);
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* src = nullptr;
    // With a height of 600 and 150 rows in, frame row 0 takes new row 450 and frame row 150 takes
    // old row 0. The indices stay within the picture for any number of rows from 0 to the height.
    if (t == ikttMoveUpDown1)
      src = y < n ? TransitionRowAt(newRows_, H - n + y) : TransitionRowAt(oldRows_, y - n);
    else if (t == ikttMoveUpDown2)
      src = y < n ? TransitionRowAt(newRows_, y) : TransitionRowAt(oldRows_, y - n);
    else if (t == ikttMoveDownUp1)
      src = y < n ? TransitionRowAt(oldRows_, H - n + y) : TransitionRowAt(newRows_, y - n);
    else
      src = y < n ? TransitionRowAt(oldRows_, H - n + y) : TransitionRowAt(newRows_, y);
    CopyTransitionPixels(TransitionRowAt(frameRows_, y), src, W);
  }
}

// New pixels at random places: the frame keeps those of earlier steps, and
// each step adds as many per row as the total so far lacks.
void TIKTransitionEffects::DrawRandomPoints(int32_t s) {
  const int32_t W = width_, H = height_;
  if (s == 0) {
    for (int32_t y = 0; y < H; ++y)
      CopyTransitionPixels(TransitionRowAt(frameRows_, y), TransitionRowAt(oldRows_, y), W);
    return;
  }
  // The number of points per row so far grows with the square of the step: for a width of 800 it
  // is 284 at step 256 and 4551 at step 1024. It goes well beyond the width because random places
  // repeat, and even so a few old pixels may remain at the end.
  const int32_t total = RoundHalfEven(s * static_cast<double>(W) * (s / 180.0) / 1024);
  const int32_t more = total - randomCount_;
  for (int32_t y = 0; y < H; ++y) {
    auto* f = reinterpret_cast<uint32_t*>(TransitionRowAt(frameRows_, y));
    const auto* n = reinterpret_cast<const uint32_t*>(TransitionRowAt(newRows_, y));
    for (int32_t k = 0; k < more; ++k) {
      // The column is used without a check, so TransitionRandom has to return a value from 0 to W
      // - 1. The pixel is copied as one 4-byte value.
      const int32_t x = TransitionRandom(W);
      f[x] = n[x];
    }
  }
  randomCount_ = total;
}

// New 8 x 8 boxes at random places, as many more each step as the total
// so far lacks.
void TIKTransitionEffects::DrawRandomBoxes(int32_t s) {
  const int32_t W = width_, H = height_;
  if (s == 0) {
    win::BitBlt(frame_->Canvas()->Handle(), 0, 0, W, H, old_->Canvas()->Handle(), 0, 0, win::SRCCOPY);
    return;
  }
  // The same growth, counted in boxes over the whole picture: 800 by 600 holds 7500 boxes, and
  // step 256 calls for 2667 of them.
  const int32_t total = RoundHalfEven(s * static_cast<double>(int64_t{W} * H / 64) * (s / 180.0) / 1024);
  for (int32_t k = randomCount_; k < total; ++k) {
    // Clearing the low three bits puts the box on a grid of 8, so 803 becomes 800. At the right
    // and bottom edges the box is cut to what is left: in a picture 805 wide that box is 5 wide.
    const int32_t bx = TransitionRandom(W) & ~7, by = TransitionRandom(H) & ~7;
    const int32_t bw = std::min(8, W - bx), bh = std::min(8, H - by);
    for (int32_t y = by; y < by + bh; ++y)
      CopyTransitionPixels(TransitionRowAt(frameRows_, y) + bx * kPixel, TransitionRowAt(newRows_, y) + bx * kPixel,
                           bw);
  }
  randomCount_ = std::max(randomCount_, total);
}

// A centred box of the new picture grows over the old: cut from it, or the
// whole picture shrunk into it.
void TIKTransitionEffects::DrawOutFromCenter(int32_t s) {
  const int32_t W = width_, H = height_;
  TCanvas* c = frame_->Canvas();
  if (s == 0) win::BitBlt(c->Handle(), 0, 0, W, H, old_->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  const int64_t s64 = s;
  // At step 256 a picture 800 wide gives a box 200 wide starting at 400 - 100 = 300. The box only
  // grows, so each one covers the one before and the old picture is needed just at step 0.
  const auto w = static_cast<int32_t>(s64 * W >> 10), h = static_cast<int32_t>(s64 * H >> 10);
  const int32_t x = W / 2 - static_cast<int32_t>(s64 * (W / 2) >> 10);
  const int32_t y = H / 2 - static_cast<int32_t>(s64 * (H / 2) >> 10);
  if (transition_ == ikttCenter1)
    win::BitBlt(c->Handle(), x, y, w, h, new_->Canvas()->Handle(), x, y, win::SRCCOPY);
  else
    HalftoneCopy(c, Rect(x, y, x + w, y + h), new_.get(), Rect(0, 0, W, H));
}

// A centred box of the old picture shrinks on the new one: cut from it, or
// the whole picture shrunk into it.
void TIKTransitionEffects::DrawInToCenter(int32_t s) {
  const int32_t W = width_, H = height_;
  TCanvas* c = frame_->Canvas();
  // The new picture is copied at each step, because the shrinking box uncovers places that still
  // hold the old one from the step before.
  win::BitBlt(c->Handle(), 0, 0, W, H, new_->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  const int64_t r64 = 1024 - s;
  // The box follows what is left of the steps: at step 256 a width of 800 gives 600 columns
  // starting at 100. At step 0 it covers the frame, and at 1024 it is empty.
  const auto w = static_cast<int32_t>(r64 * W >> 10), h = static_cast<int32_t>(r64 * H >> 10);
  const int32_t x = W / 2 - static_cast<int32_t>(r64 * (W / 2) >> 10);
  const int32_t y = H / 2 - static_cast<int32_t>(r64 * (H / 2) >> 10);
  if (transition_ == ikttCenter2)
    win::BitBlt(c->Handle(), x, y, w, h, old_->Canvas()->Handle(), x, y, win::SRCCOPY);
  else
    HalftoneCopy(c, Rect(x, y, x + w, y + h), old_.get(), Rect(0, 0, W, H));
}

// Shows the part of the image inside a rectangle that moves from PanZoomStart to PanZoomEnd. What
// lies beyond the image is clipped off and shown as background. An empty or reversed rectangle
// leaves the frame as it was.
void TIKTransitionEffects::DrawPanZoom(int32_t s) {
  TIKBitmap* image = PanZoomImage;
  if (!image) return;
  const int32_t W = width_, H = height_;
  auto edge = [s](int32_t a, int32_t b) {
    // Each edge moves on its own in a straight line: from 0 to 400, step 256 gives 100. Moving at
    // different rates, the edges change the size as well as the place.
    return static_cast<int32_t>(std::trunc(a - s * static_cast<double>(a - b) / 1024));
  };
  double l = edge(PanZoomStart.left, PanZoomEnd.left), t = edge(PanZoomStart.top, PanZoomEnd.top);
  double r = edge(PanZoomStart.right, PanZoomEnd.right), b = edge(PanZoomStart.bottom, PanZoomEnd.bottom);
  if (r <= l || b <= t) return;
  const int32_t iw = image->Width(), ih = image->Height();
  // Frame pixels per source pixel, so a clipped side shrinks the
  // destination by the same share of the rectangle.
  const double fx = W / (r - l), fy = H / (b - t);
  double dl = 0, dt = 0, dr = W, db = H;
  bool clipped = false;
  // The comma order matters: the margin is computed from the negative edge before that edge is set
  // to 0. With 2 frame pixels per source pixel, an edge at -50 leaves a margin of 100 in the
  // frame.
  if (l < 0) dl += -l * fx, l = 0, clipped = true;
  if (t < 0) dt += -t * fy, t = 0, clipped = true;
  if (r > iw) dr -= (r - iw) * fx, r = iw, clipped = true;
  if (b > ih) db -= (b - ih) * fy, b = ih, clipped = true;
  TCanvas* c = frame_->Canvas();
  // Only a clipped picture leaves margins, which would otherwise keep what the last frame drew
  // there. An unclipped one covers the frame and needs no background.
  if (clipped) {
    if (auto* iv = dynamic_cast<TImgKitView*>(view_)) {
      iv->DrawViewBackground(c);
    } else {
      c->Brush()->SetStyle(bsSolid);
      // Without a view the cast above also fails, and the margins are black.
      c->Brush()->SetColor(view_ ? view_->Background() : clBlack);
      c->FillRect(Rect(0, 0, W, H));
    }
  }
  const auto x0 = static_cast<int32_t>(std::lround(dl)), y0 = static_cast<int32_t>(std::lround(dt));
  const auto x1 = static_cast<int32_t>(std::lround(dr)), y1 = static_cast<int32_t>(std::lround(db));
  const auto sl = static_cast<int32_t>(l), st = static_cast<int32_t>(t);
  const auto sw = static_cast<int32_t>(r) - sl, sh = static_cast<int32_t>(b) - st;
  // A rectangle wholly outside the image ends here, with just the background drawn.
  if (x1 <= x0 || y1 <= y0 || sw <= 0 || sh <= 0) return;
  // The renderer draws into 24-bit bitmaps: through a scratch one.
  if (!panScratch_) {
    panScratch_ = std::make_unique<TBitmap>();
    panScratch_->SetPixelFormat(pf24bit);
  }
  // The scratch bitmap is kept between frames and resized only when the drawn area changes.
  if (panScratch_->Width() != x1 - x0 || panScratch_->Height() != y1 - y0) panScratch_->SetSize(x1 - x0, y1 - y0);
  image->RenderToTBitmap(panScratch_.get(), 0, 0, x1 - x0, y1 - y0, sl, st, sw, sh, 255, rfNone, 0);
  win::BitBlt(c->Handle(), x0, y0, x1 - x0, y1 - y0, panScratch_->Canvas()->Handle(), 0, 0, win::SRCCOPY);
}

}  // namespace imaging
