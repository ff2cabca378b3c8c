// Transition effects: the timing curves, the thirty computed effects on
// small coloured pictures, the copy and region effects' coverage at 0, 50
// and 100 percent, the shared geometry, pan-and-zoom, and the image view
// running a transition on its own canvas.
#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/views/ikXtraTransitions.h"
#include "imaging/views/ikmview.h"
#include "imaging/views/iktransitions.h"
#include "imaging/views/imgkitview.h"
#include "imaging/views/tests/imgkitviewToolsFixture.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Clock.h"

namespace imaging {
namespace {

using namespace forms;

// 0xRRGGBB of a pixel of a 32-bit picture.
uint32_t PixelAt(TBitmap* b, int32_t x, int32_t y) {
  const auto* p = static_cast<const uint8_t*>(b->ScanLine(y)) + 4 * x;
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// A 32-bit picture whose every pixel names its place and its picture:
// red = 8x, green = 16y, blue = tag.
std::unique_ptr<TBitmap> Tagged(int32_t w, int32_t h, uint8_t tag) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf32bit);
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      row[4 * x] = tag;
      row[4 * x + 1] = static_cast<uint8_t>(16 * y);
      row[4 * x + 2] = static_cast<uint8_t>(8 * x);
      row[4 * x + 3] = 0;
    }
  }
  return b;
}
uint32_t Tag(int32_t x, int32_t y, uint8_t tag) { return uint32_t(8 * x) << 16 | uint32_t(16 * y) << 8 | tag; }

std::unique_ptr<TBitmap> SolidBitmap(int32_t w, int32_t h, TColor colour) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf32bit);
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(colour);
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  return b;
}

int64_t CountColour(TBitmap* b, uint32_t rgb) {
  int64_t n = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) n += PixelAt(b, x, y) == rgb;
  return n;
}

constexpr uint8_t kOld = 1, kNew = 2;

class TransitionTest : public viewtest::ImageViewToolsTest {
protected:
  // An engine on the fixture's view (background red) over two tagged
  // 16 x 8 pictures.
  TIKTransitionEffects& Engine(TIKTransitionType t, int32_t w = 16, int32_t h = 8) {
    view->SetBackground(clRed);
    if (engine) engine->Stop();  // gives the view its paint lock back
    engine = std::make_unique<TIKTransitionEffects>(view);
    oldPic = Tagged(w, h, kOld);
    newPic = Tagged(w, h, kNew);
    EXPECT_TRUE(engine->Start(oldPic.get(), newPic.get(), t));
    return *engine;
  }
  uint32_t At(int32_t x, int32_t y) { return PixelAt(engine->Frame(), x, y); }
  void TearDown() override {
    if (engine) engine->Stop();
    engine.reset();
    ImageViewToolsTest::TearDown();
  }
  std::unique_ptr<TIKTransitionEffects> engine;
  std::unique_ptr<TBitmap> oldPic, newPic;
};

TEST(TransitionCurves, StepsFollowTheChosenCurve) {
  struct Case {
    uint8_t curve;
    uint32_t elapsed;
    int32_t step;
  } cases[] = {
      {ikTimingLinear, 0, 0},          {ikTimingLinear, 250, 256},        {ikTimingLinear, 999, 1022},
      {ikTimingLinear, 1000, 1024},    {ikTimingExponential, 0, 6},       {ikTimingExponential, 1000, 1003},
      {ikTimingExponential, 500, 82},  {ikTimingLogarithmic, 0, 0},       {ikTimingLogarithmic, 1, 0},
      {ikTimingLogarithmic, 500, 886}, {ikTimingLogarithmic, 1000, 1024}, {ikTimingLinear, 5000, 1024},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TIKTransitionEffects::CurveStep(c.curve, c.elapsed, 1000), c.step) << int(c.curve) << " at " << c.elapsed;
}

TEST_F(TransitionTest, TicksFollowTheClockAndTheEndHandsTheViewBack) {
  rtl::ScopedVirtualClock clock;
  int stops = 0;
  TIKTransitionEffects& e = Engine(ikttCrossDissolve);
  e.OnTransitionStop = [&](TObject* sender) {
    EXPECT_EQ(sender, view);
    ++stops;
  };
  EXPECT_EQ(view->PaintLockCount(), 1);
  clock.Advance(250);
  e.TimerTick();
  EXPECT_EQ(e.Step(), 256);
  // The exponential curve never reaches the end by itself; the duration
  // ends the transition and the view gets its lock back.
  e.TimingCurve = ikTimingExponential;
  clock.Advance(749);
  e.TimerTick();
  EXPECT_LT(e.Step(), 1024);
  EXPECT_TRUE(e.Running());
  clock.Advance(1);
  e.TimerTick();
  EXPECT_FALSE(e.Running());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(view->PaintLockCount(), 0);
  EXPECT_EQ(e.Frame()->Width(), 1);
  // Idle: ticks and stops do nothing.
  const int32_t frames = e.FrameCount();
  e.TimerTick();
  e.Stop();
  EXPECT_EQ(e.FrameCount(), frames);
  EXPECT_EQ(stops, 1);
}

TEST_F(TransitionTest, StartRefusesWhatCannotRun) {
  engine = std::make_unique<TIKTransitionEffects>(view);
  auto a = Tagged(16, 8, kOld), b = Tagged(16, 8, kNew), c = Tagged(8, 8, kNew);
  EXPECT_FALSE(engine->Start(a.get(), b.get(), ikttNone));
  EXPECT_FALSE(engine->Start(a.get(), b.get(), static_cast<TIKTransitionType>(165)));
  EXPECT_FALSE(engine->Start(a.get(), c.get(), ikttCrossDissolve));
  EXPECT_FALSE(engine->Start(a.get(), b.get(), ikttPanZoom));  // no image to pan over
  EXPECT_FALSE(engine->Running());
  EXPECT_EQ(view->PaintLockCount(), 0);
  EXPECT_EQ(TransitionEffectRow(0), nullptr);
  EXPECT_STREQ(TransitionEffectRow(1)->DisplayName, "Cross Fade");
  EXPECT_STREQ(TransitionEffectRow(163)->DisplayName, "Rectangles from the Bottom");
  for (int32_t t = 1; t <= 163; ++t) EXPECT_EQ(TransitionEffectRow(t)->Proc == nullptr, t <= 30) << t;
}

TEST_F(TransitionTest, BlendsWeighEachChannelOutOf1024) {
  // Old (8x, 16y, 1), new (8x, 16y, 2), background red: at x = 5, y = 3.
  struct Case {
    TIKTransitionType t;
    int32_t step;
    uint32_t expected;
  } cases[] = {
      {ikttCrossDissolve, 512, Tag(5, 3, 1)},  // (1 * 512 + 2 * 512) >> 10 = 1
      {ikttCrossDissolve, 1024, Tag(5, 3, 2)},
      {ikttFadeOut, 256, (((40 * 768 + 255 * 256) >> 10) << 16) | ((48 * 768 >> 10) << 8) | 0},
      {ikttFadeIn, 768, (((255 * 256 + 40 * 768) >> 10) << 16) | ((48 * 768 >> 10) << 8) | 1},
      {ikttFadeOutIn, 512, 0xFF0000},  // the background alone
      {ikttFadeOutIn, 256, (((40 * 512 + 255 * 512) >> 10) << 16) | ((48 * 512 >> 10) << 8) | 0},
  };
  for (const Case& c : cases) {
    Engine(c.t).DrawFrame(c.step);
    EXPECT_EQ(At(5, 3), c.expected) << int(c.t) << " at " << c.step;
  }
  Engine(ikttFadeOutIn).DrawFrame(512);
  EXPECT_EQ(CountColour(engine->Frame(), 0xFF0000), 16 * 8);
}

TEST_F(TransitionTest, BuiltInEffectsPlaceEachPixelExactly) {
  // 16 x 8 pictures at step 512 (half way) unless told: where each frame
  // pixel comes from (old, new, red line).
  struct Probe {
    int32_t x, y;
    uint32_t expected;
  };
  struct Case {
    TIKTransitionType t;
    int32_t step;
    std::vector<Probe> probes;
  };
  const uint32_t red = 0xFF0000;
  const Case cases[] = {
      {ikttLeftRight1, 512, {{7, 2, Tag(7, 2, kNew)}, {8, 2, Tag(8, 2, kOld)}}},
      {ikttLeftRight2, 512, {{7, 2, Tag(7, 2, kNew)}, {8, 2, red}, {8, 7, red}, {9, 2, Tag(9, 2, kOld)}}},
      {ikttRightLeft1, 512, {{7, 2, Tag(7, 2, kOld)}, {8, 2, Tag(8, 2, kNew)}}},
      {ikttRightLeft2, 256, {{11, 2, Tag(11, 2, kOld)}, {12, 0, red}, {13, 2, Tag(13, 2, kNew)}}},
      {ikttUpDown1, 512, {{3, 3, Tag(3, 3, kNew)}, {3, 4, Tag(3, 4, kOld)}}},
      {ikttUpDown2, 512, {{3, 3, Tag(3, 3, kNew)}, {3, 4, red}, {15, 4, red}, {3, 5, Tag(3, 5, kOld)}}},
      {ikttDownUp1, 768, {{3, 1, Tag(3, 1, kOld)}, {3, 2, Tag(3, 2, kNew)}}},
      {ikttDownUp2, 768, {{3, 1, Tag(3, 1, kOld)}, {3, 2, red}, {3, 3, Tag(3, 3, kNew)}}},
      {ikttFromUpLeft, 512, {{0, 0, Tag(8, 4, kNew)}, {7, 3, Tag(15, 7, kNew)}, {8, 4, Tag(8, 4, kOld)}}},
      {ikttFromUpRight, 512, {{8, 0, Tag(0, 4, kNew)}, {7, 0, Tag(7, 0, kOld)}}},
      {ikttFromBottomLeft, 512, {{0, 4, Tag(8, 0, kNew)}, {0, 3, Tag(0, 3, kOld)}}},
      {ikttFromBottomRight, 512, {{8, 4, Tag(0, 0, kNew)}, {15, 7, Tag(7, 3, kNew)}, {7, 7, Tag(7, 7, kOld)}}},
      // The row-array pushes: c = 8 columns (or n = 4 rows).
      {ikttMoveLeftRight1, 512, {{0, 1, Tag(8, 1, kNew)}, {7, 1, Tag(15, 1, kNew)}, {8, 1, Tag(0, 1, kOld)}}},
      {ikttMoveLeftRight2, 256, {{3, 1, Tag(3, 1, kNew)}, {4, 1, Tag(0, 1, kOld)}, {15, 1, Tag(11, 1, kOld)}}},
      {ikttMoveRightLeft1, 256, {{0, 1, Tag(4, 1, kOld)}, {11, 1, Tag(15, 1, kOld)}, {12, 1, Tag(0, 1, kNew)}}},
      {ikttMoveRightLeft2, 256, {{11, 1, Tag(11, 1, kOld)}, {12, 1, Tag(0, 1, kNew)}, {15, 1, Tag(3, 1, kNew)}}},
      {ikttMoveUpDown1, 256, {{5, 0, Tag(5, 6, kNew)}, {5, 1, Tag(5, 7, kNew)}, {5, 2, Tag(5, 0, kOld)}}},
      {ikttMoveUpDown2, 256, {{5, 1, Tag(5, 1, kNew)}, {5, 2, Tag(5, 0, kOld)}, {5, 7, Tag(5, 5, kOld)}}},
      {ikttMoveDownUp1, 256, {{5, 0, Tag(5, 2, kOld)}, {5, 5, Tag(5, 7, kOld)}, {5, 6, Tag(5, 0, kNew)}}},
      {ikttMoveDownUp2, 256, {{5, 0, Tag(5, 2, kOld)}, {5, 6, Tag(5, 6, kNew)}, {5, 7, Tag(5, 7, kNew)}}},
      // Centred boxes: 8 x 4 at (4, 2).
      {ikttCenter1,
       512,
       {{4, 2, Tag(4, 2, kNew)}, {11, 5, Tag(11, 5, kNew)}, {3, 2, Tag(3, 2, kOld)}, {12, 5, Tag(12, 5, kOld)}}},
      {ikttCenter2, 512, {{4, 2, Tag(4, 2, kOld)}, {11, 5, Tag(11, 5, kOld)}, {3, 2, Tag(3, 2, kNew)}}},
      {ikttCenterZoom1, 1024, {{0, 0, Tag(0, 0, kNew)}, {15, 7, Tag(15, 7, kNew)}}},
      {ikttCenterZoom2, 0, {{0, 0, Tag(0, 0, kOld)}, {15, 7, Tag(15, 7, kOld)}}},
  };
  for (const Case& c : cases) {
    TIKTransitionEffects& e = Engine(c.t);
    e.DrawFrame(0);
    e.DrawFrame(c.step);
    for (const Probe& p : c.probes)
      EXPECT_EQ(At(p.x, p.y), p.expected) << int(c.t) << " at (" << p.x << ", " << p.y << ")";
  }
  // The zooms put a shrunk picture in the box: only new pixels inside it.
  for (TIKTransitionType t : {ikttCenterZoom1, ikttCenterZoom2}) {
    TIKTransitionEffects& e = Engine(t);
    e.DrawFrame(0);
    e.DrawFrame(t == ikttCenterZoom1 ? 512 : 512);
    const uint8_t inside = t == ikttCenterZoom1 ? kNew : kOld, outside = t == ikttCenterZoom1 ? kOld : kNew;
    EXPECT_EQ(At(6, 3) & 0xFF, inside) << int(t);
    EXPECT_EQ(At(1, 1), Tag(1, 1, outside)) << int(t);
  }
}

// Steps where the rows or columns the new picture has gained are not a
// whole number: the wipes round to nearest, halves to even; the pushes
// drop the fraction. Each letter is one row (vertical kinds, read down
// the first column) or one column (across the first row) of the frame:
// N from the new picture, O from the old.
TEST_F(TransitionTest, PartialRowsAndColumnsRoundAsEachEffectSays) {
  struct Case {
    TIKTransitionType t;
    int32_t w, h, step;
    const char* lines;
  };
  const Case cases[] = {
      // 7 rows: s = 300 gains 2.05 rows, 400 gains 2.73, 512 gains 3.5.
      {ikttUpDown1, 4, 7, 300, "NNOOOOO"},
      {ikttUpDown1, 4, 7, 400, "NNNOOOO"},
      {ikttUpDown1, 4, 7, 512, "NNNNOOO"},
      {ikttUpDown1, 4, 5, 512, "NNOOO"},  // 2.5 rounds to the even 2
      {ikttDownUp1, 4, 7, 300, "OOOOONN"},
      {ikttDownUp1, 4, 7, 400, "OOOONNN"},
      {ikttDownUp1, 4, 7, 512, "OOOONNN"},  // from Round(3.5) = 4
      {ikttRightLeft1, 7, 4, 300, "OOOOONN"},
      {ikttRightLeft1, 7, 4, 400, "OOOONNN"},
      {ikttRightLeft1, 7, 4, 700, "OONNNNN"},
      // The pushes: 2.73 rows or columns are 2, 4.79 are 4.
      {ikttMoveUpDown2, 4, 7, 400, "NNOOOOO"},
      {ikttMoveUpDown2, 4, 7, 700, "NNNNOOO"},
      {ikttMoveUpDown1, 4, 7, 400, "NNOOOOO"},
      {ikttMoveDownUp2, 4, 7, 400, "OOOONNN"},  // 624 / 1024 of 7: 4.27 old rows
      {ikttMoveDownUp2, 4, 7, 700, "OONNNNN"},
      {ikttMoveLeftRight1, 7, 4, 400, "NNOOOOO"},
      {ikttMoveRightLeft2, 7, 4, 400, "OOOONNN"},
  };
  const auto vertical = [](TIKTransitionType t) {
    return t == ikttUpDown1 || t == ikttDownUp1 || t == ikttMoveUpDown1 || t == ikttMoveUpDown2 || t == ikttMoveDownUp2;
  };
  for (const Case& c : cases) {
    TIKTransitionEffects& e = Engine(c.t, c.w, c.h);
    e.DrawFrame(0);
    e.DrawFrame(c.step);
    std::string lines;
    const int32_t count = vertical(c.t) ? c.h : c.w;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t tag = (vertical(c.t) ? At(0, i) : At(i, 0)) & 0xFF;
      lines += tag == kNew ? 'N' : tag == kOld ? 'O' : '?';
    }
    EXPECT_EQ(lines, c.lines) << int(c.t) << " on " << c.w << " x " << c.h << " at step " << c.step;
  }
}

TEST_F(TransitionTest, RandomEffectsRevealMoreEachStepAndRepeatWithTheSeed) {
  auto run = [&](TIKTransitionType t, uint32_t seed, int32_t step) {
    TransitionRandSeed(seed);
    TIKTransitionEffects& e = Engine(t, 64, 32);
    std::vector<int64_t> counts;
    for (int32_t s = 0; s <= step; s += step / 4) {
      e.DrawFrame(s);
      int64_t n = 0;
      for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) n += (At(x, y) & 0xFF) == kNew;
      counts.push_back(n);
    }
    return counts;
  };
  for (TIKTransitionType t : {ikttRandomPoints, ikttRandomBoxes}) {
    const std::vector<int64_t> a = run(t, 7, 1024), b = run(t, 7, 1024), c = run(t, 8, 1024);
    EXPECT_EQ(a, b) << int(t);
    EXPECT_NE(a, c) << int(t);
    EXPECT_EQ(a.front(), 0) << int(t);
    for (size_t i = 1; i < a.size(); ++i) EXPECT_GE(a[i], a[i - 1]) << int(t);
    // By the end nearly every pixel has come over.
    EXPECT_GT(a.back(), 64 * 32 * 9 / 10) << int(t);
  }
  // Random points draw total = Round(s * W * (s / 180) / 1024) samples per
  // row: at s = 512 on 64 columns, 91, so a row cannot hold more.
  TransitionRandSeed(3);
  TIKTransitionEffects& e = Engine(ikttRandomPoints, 64, 32);
  e.DrawFrame(0);
  e.DrawFrame(64);  // 1.4 samples per row
  for (int32_t y = 0; y < 32; ++y) {
    int n = 0;
    for (int32_t x = 0; x < 64; ++x) n += (At(x, y) & 0xFF) == kNew;
    EXPECT_LE(n, 1) << y;
  }
}

TEST(TransitionGeometry, ExtentsAndStepFollowTheLongerSide) {
  const TEffectGeometry g = EffectGeometry(Rect(0, 0, 400, 300), 1, 50);
  EXPECT_EQ(g.W, 400);
  EXPECT_EQ(g.H, 300);
  EXPECT_EQ(g.wp, 200);
  EXPECT_EQ(g.hp, 150);
  EXPECT_EQ(g.step, 4);
  const TEffectGeometry p = EffectGeometry(Rect(0, 0, 300, 400), 1, 33);
  EXPECT_EQ(p.hp, 132);
  EXPECT_EQ(p.wp, 99);
  EXPECT_EQ(EffectGeometry(Rect(0, 0, 44, 30), 1, 50).step, 0);
  EXPECT_EQ(EffectGeometry(Rect(0, 0, 0, 0), 1, 50).wp, 0);
  EXPECT_EQ(TransitionMulDiv(5, 1, 2), 3);
  EXPECT_EQ(TransitionMulDiv(-5, 1, 2), -3);
  EXPECT_EQ(TransitionMulDiv(7, 3, 0), -1);
}

// Old black, new white, on a W x H frame.
class ExtraEffectTest : public TransitionTest {
protected:
  int64_t Revealed(int32_t type, int32_t percent, int32_t w = 400, int32_t h = 300) {
    view->SetBackground(clRed);
    if (engine) engine->Stop();
    engine = std::make_unique<TIKTransitionEffects>(view);
    oldPic = SolidBitmap(w, h, clBlack);
    newPic = SolidBitmap(w, h, clWhite);
    EXPECT_TRUE(engine->Start(oldPic.get(), newPic.get(), static_cast<TIKTransitionType>(type)));
    engine->DrawFrame(0);
    // The step whose rounded percent is asked for (0: a step above 0).
    engine->DrawFrame(percent == 0 ? 3 : percent == 100 ? 1024 : percent * 1024 / 100);
    return CountColour(engine->Frame(), 0xFFFFFF);
  }
};

TEST_F(ExtraEffectTest, RegionEffectsCoverNothingThenTheirShareThenTheWholeFrame) {
  constexpr int64_t kAll = 400 * 300;
  // The share of the frame at 50 percent, worked out from the shapes: a
  // corner cut from a rounded rectangle is (1 - pi/4) of its ellipse's
  // box; the jittered and speckled edges wander around their mean.
  const double corners = 4 * 180.0 * 135 * (1 - std::numbers::pi / 4) / kAll;
  struct Share {
    int32_t first, last;
    double share, tolerance;
  } shares[] = {
      {77, 78, 0.806, 0.002},  // the right end a half ellipse of 400 x 155 radii
      {79, 80, 0.801, 0.002},
      {81, 90, 0.5, 0},  // every other band whole
      {91, 94, 0.5, 0.03},
      {95, 104, 0.75, 0.03},
      {105, 108, 0.5, 0.03},
      {109, 109, 4 * 100.0 * 74 / kAll, 0},  // 3 x 3 boxes, those on the edges cut
      {110, 110, 0.5, 0.001},
      {111, 113, std::numbers::pi / 4, 0.001},
      {114, 114, 1 - 300.0 * 300 * (1 - std::numbers::pi / 4) / kAll, 0.001},
      {115, 115, 1 - corners, 0.001},
      {116, 116, corners, 0.001},
      {117, 124, 0.75, 0},  // half the rows and half the columns
      {125, 127, 0.625, 0},
      {128, 128, 0.75, 0},
      {129, 129, 0.625, 0},
      {130, 130, 0.75, 0},
      {131, 136, 0.5, 0.002},                 // triangles of half the frame
      {137, 138, 0.5 - 720.0 / kAll, 0.002},  // half a turn less its last step
      {139, 139, 0.5, 0.002},
      {140, 140, 0.25, 0.002},
      {141, 141, 2.0 / 3, 0.002},
      {142, 145, 0.54, 0.02},
      {154, 154, 4 * 37.0 / 300, 0},  // 37 of every 75 rows
      {155, 159, 0.5, 0},
      {160, 161, 0.5 + 0.5 * 36 / 75, 0},
      {162, 163, 0.75, 0},
  };
  TransitionRandSeed(11);
  for (const Share& s : shares)
    for (int32_t t = s.first; t <= s.last; ++t) {
      const bool jitters = (t >= 91 && t <= 108) || (t >= 142 && t <= 145);
      const int64_t none = Revealed(t, 0);
      if (jitters)
        EXPECT_LT(none, kAll / 5) << t;  // only the jittered ends reach in
      else
        EXPECT_EQ(none, 0) << t;
      const double half = static_cast<double>(Revealed(t, 50)) / kAll;
      EXPECT_NEAR(half, s.share, s.tolerance + 1e-9) << t;
      // The sweeps stop one step short of a whole turn.
      if (t != 137 && t != 138) {
        EXPECT_EQ(Revealed(t, 100), kAll) << t;
      }
    }
}

// At 20 percent each region effect shows the new picture on the side or
// corner its name gives and not yet on the far one.
TEST_F(ExtraEffectTest, RegionEffectsOpenFromTheSideTheirNameGives) {
  constexpr int32_t L = 2, R = 392, T = 2, B = 292, MX = 200, MY = 150;  // on the bars, five of every ten
  struct Case {
    int32_t type;
    int32_t shownX, shownY, hiddenX, hiddenY;
  } cases[] = {
      {77, L, MY, R, MY},  {78, R, MY, L, MY},  {79, MX, T, MX, B},  {80, MX, B, MX, T},   // curved wipes
      {81, L, T, R, T},    {82, R, T, L, T},    {83, L, T, L, B},    {84, L, B, L, T},     // bars
      {91, L, MY, R, MY},  {92, R, MY, L, MY},  {93, MX, T, MX, B},  {94, MX, B, MX, T},   // shreds
      {111, L, T, R, B},   {112, R, T, L, B},   {113, L, B, R, T},   {114, R, B, L, T},    // curved corners
      {117, L, T, R, B},   {118, R, T, L, B},   {119, L, B, R, T},   {120, R, B, L, T},    // crisscross
      {131, L, T, R, B},   {132, R, T, L, B},   {133, L, B, R, T},   {134, R, B, L, T},    // diagonals
      {142, L, MY, R, MY}, {143, R, MY, L, MY}, {144, MX, T, MX, B}, {145, MX, B, MX, T},  // speckles
      {156, L, MY, R, MY}, {157, R, MY, L, MY}, {158, MX, T, MX, B}, {159, MX, B, MX, T},  // uneven blinds
  };
  TransitionRandSeed(11);
  for (const Case& c : cases) {
    Revealed(c.type, 20);
    EXPECT_EQ(At(c.shownX, c.shownY), 0xFFFFFFu) << c.type;
    EXPECT_EQ(At(c.hiddenX, c.hiddenY), 0u) << c.type;
  }
}

// A sweep's pie ends one step (3.6 degrees) short of its end angle: one
// step shows nothing, and a whole turn leaves a sliver beside 12 o'clock.
TEST_F(ExtraEffectTest, SweepsTurnTheirWayAndStopOneStepShort) {
  constexpr int64_t kAll = 400 * 300;
  const int32_t cx = 200, cy = 150;
  for (int32_t t : {137, 138}) {
    SCOPED_TRACE(t);
    const int32_t side = t == 137 ? 1 : -1;  // clockwise: right of 12 o'clock first
    EXPECT_EQ(Revealed(t, 1), 0);
    Revealed(t, 25);
    EXPECT_EQ(At(cx + side * 60, cy - 60), 0xFFFFFFu);
    EXPECT_EQ(At(cx - side * 60, cy - 60), 0u);
    EXPECT_EQ(At(cx + side * 60, cy + 60), 0u);
    // The last step's wedge: 150 rows up at 3.6 degrees, about 700 pixels.
    const int64_t whole = Revealed(t, 100);
    EXPECT_GT(kAll - whole, 600);
    EXPECT_LT(kAll - whole, 800);
    EXPECT_EQ(At(cx - side * 4, 4), 0u);
    EXPECT_EQ(At(cx + side * 4, 4), 0xFFFFFFu);
  }
}

// The rotating shapes turn clockwise on the screen (y grows downwards):
// at 10 percent by 36 degrees, so the rectangle's long axis and the star's
// right spike point down to the right, not up.
TEST_F(ExtraEffectTest, RotatingShapesTurnClockwise) {
  const int32_t cx = 200, cy = 150;
  Revealed(140, 10);
  EXPECT_EQ(At(cx + 15, cy + 11), 0xFFFFFFu);
  EXPECT_EQ(At(cx + 15, cy - 11), 0u);
  EXPECT_EQ(At(cx - 15, cy - 11), 0xFFFFFFu);
  EXPECT_EQ(At(cx - 15, cy + 11), 0u);
  Revealed(141, 10);
  EXPECT_EQ(At(cx + 48, cy + 35), 0xFFFFFFu);
  EXPECT_EQ(At(cx + 48, cy - 35), 0u);
}

TEST_F(ExtraEffectTest, RandomRegionsRepeatWithTheSeed) {
  for (int32_t t : {91, 103, 142, 145}) {
    TransitionRandSeed(5);
    Revealed(t, 40);
    auto a = std::make_unique<TBitmap>();
    a->Assign(engine->Frame());
    TransitionRandSeed(5);
    Revealed(t, 40);
    int diff = 0;
    for (int32_t y = 0; y < 300; y += 3)
      for (int32_t x = 0; x < 400; x += 3) diff += PixelAt(a.get(), x, y) != At(x, y);
    EXPECT_EQ(diff, 0) << t;
  }
}

TEST_F(ExtraEffectTest, CopyEffectsKeepTheOldAtTheStartAndEndOnTheNew) {
  constexpr int64_t kAll = 400 * 300;
  for (int32_t t = 31; t <= 153; ++t) {
    const bool copies = t <= 76 || t >= 146;
    if (!copies) continue;
    // The edge strips of the two-sided effects and the build-ups' trailing
    // copy show from the first step on.
    const bool showsAtOnce = t == 45 || t == 46 || t == 54 || (t >= 56 && t <= 59) || t == 68 || (t >= 74 && t <= 76);
    if (!showsAtOnce) {
      EXPECT_EQ(Revealed(t, 0), 0) << t;
    }
    EXPECT_EQ(Revealed(t, 100), kAll) << t;
  }
  struct Half {
    int32_t type;
    int64_t revealed;
  } halves[] = {
      {31, 200 * 300},  {34, 400 * 150},  {38, 200 * 150},  {39, kAll},       {47, 400 * 150},
      {49, 200 * 150},  {53, 400 * 150},  {64, 200 * 300},  {67, 400 * 150},  {72, kAll},
      {146, 200 * 300}, {149, 400 * 150}, {150, 200 * 300}, {153, 400 * 150},
  };
  for (const Half& h : halves) EXPECT_EQ(Revealed(h.type, 50), h.revealed) << h.type;
  // Unrolling: the revealed half and the mirrored roll beside it.
  const int64_t unrolled = Revealed(60, 50);
  EXPECT_GE(unrolled, 200 * 300 + 40 * 300);
  EXPECT_LE(unrolled, 200 * 300 + 43 * 300);
}

TEST_F(ExtraEffectTest, PushesMoveTheOldPictureAgainOnEveryTick) {
  // Push left by 10 % twice: the old picture's column 80 reaches column 0.
  view->SetBackground(clRed);
  engine = std::make_unique<TIKTransitionEffects>(view);
  oldPic = Tagged(25, 8, kOld);
  newPic = Tagged(25, 8, kNew);
  ASSERT_TRUE(engine->Start(oldPic.get(), newPic.get(), ikttPushLeftAndSlideOut));
  engine->DrawFrame(0);
  engine->DrawFrame(102);  // 10 %: wp = 3 (MulDiv rounds 2.5 up)
  EXPECT_EQ(At(0, 2), Tag(3, 2, kOld));
  engine->DrawFrame(102);
  EXPECT_EQ(At(0, 2), Tag(6, 2, kOld));
}

TEST_F(ExtraEffectTest, SmallFramesDivideByNoZeroStep) {
  // Below 45 pixels the step is 0: the effects that divide by it still
  // draw, and the even frames end on the whole new picture.
  for (auto [w, h] : {std::pair{40, 30}, {30, 40}, {1, 1}, {3, 44}})
    for (int32_t t = 1; t <= 163; ++t)
      for (int32_t p : {0, 50, 100}) {
        const int64_t n = Revealed(t, p, w, h);
        // The sweeps stop one step short of a whole turn.
        if (p == 100 && t > 30 && t != 137 && t != 138 && w % 2 == 0 && h % 2 == 0) {
          EXPECT_EQ(n, int64_t{w} * h) << t << " " << w << "x" << h;
        }
      }
}

TEST_F(TransitionTest, PanZoomMovesTheSourceAndClearsWhatLiesOutside) {
  TIKBitmap image;
  image.Allocate(100, 100, ikRGB24);
  image.Fill(0xFF0000);                      // blue, as the buffer takes colours
  image.FillRect(50, 50, 99, 99, 0x00FF00);  // green bottom-right quarter
  view->SetBackground(clRed);
  view->SetBackgroundStyle(ikbsSolid);
  engine = std::make_unique<TIKTransitionEffects>(view);
  oldPic = Tagged(40, 40, kOld);
  newPic = Tagged(40, 40, kNew);
  engine->PanZoomImage = &image;
  engine->PanZoomStart = Rect(0, 0, 50, 50);
  engine->PanZoomEnd = Rect(50, 50, 100, 100);
  ASSERT_TRUE(engine->Start(oldPic.get(), newPic.get(), ikttPanZoom));
  engine->DrawFrame(0);
  EXPECT_EQ(CountColour(engine->Frame(), 0x0000FF), 40 * 40);
  engine->DrawFrame(1024);
  EXPECT_EQ(CountColour(engine->Frame(), 0x00FF00), 40 * 40);
  // Half of the source lies left of the image: that half is background.
  engine->PanZoomStart = engine->PanZoomEnd = Rect(-50, 0, 50, 100);
  engine->DrawFrame(0);
  EXPECT_EQ(At(5, 20), 0xFF0000u);
  EXPECT_EQ(At(35, 5), 0x0000FFu);
  EXPECT_EQ(CountColour(engine->Frame(), 0xFF0000), 20 * 40);
}

TEST_F(TransitionTest, TheImageViewRunsATransitionOnItsCanvasAndStopsItWhenCleared) {
  rtl::ScopedVirtualClock clock;
  int stops = 0;
  view->SetOnTransitionStop([&](TObject*) { ++stops; });
  Load(400, 300);
  // From the black picture with its white square to an all-white one.
  view->PrepareTransition();
  view->ViewBitmap()->Fill(0xFFFFFF);
  view->Update();
  ASSERT_TRUE(view->RunTransition(ikttLeftRight1, 400));
  EXPECT_TRUE(view->TransitionRunning());
  EXPECT_EQ(view->PaintLockCount(), 1);
  EXPECT_EQ(ScreenAt(150, 100), 0x000000u);  // the old picture, still
  clock.Advance(200);
  Pump();
  view->Transitions()->TimerTick();
  EXPECT_EQ(ScreenAt(150, 100), 0xFFFFFFu);  // half way: the left half is new
  EXPECT_EQ(ScreenAt(250, 100), 0x000000u);
  clock.Advance(200);
  Pump();
  view->Transitions()->TimerTick();
  EXPECT_FALSE(view->TransitionRunning());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(view->PaintLockCount(), 0);
  Pump();
  EXPECT_EQ(ScreenAt(390, 290), 0xFFFFFFu);
  EXPECT_EQ(ScreenAt(60, 45), 0xFFFFFFu);

  // Clearing the image, or resizing the view, ends a running transition.
  view->PrepareTransition();
  ASSERT_TRUE(view->RunTransition(ikttCrossDissolve, 1000));
  view->ClearImage();
  EXPECT_FALSE(view->TransitionRunning());
  EXPECT_EQ(stops, 2);
  view->PrepareTransition();
  ASSERT_TRUE(view->RunTransition(ikttCrossDissolve, 1000));
  view->SetBounds(0, 0, 300, 200);
  Pump();
  EXPECT_FALSE(view->TransitionRunning());
  EXPECT_EQ(view->PaintLockCount(), 0);
  // Without a picture kept first there is nothing to start from.
  EXPECT_FALSE(view->RunTransition(ikttCrossDissolve, 1000));
}

TEST_F(TransitionTest, TheThumbnailViewOwnsAnIdleEngine) {
  auto* thumbs = new TImgKitMView(form);
  thumbs->SetParent(form);
  ASSERT_NE(thumbs->Transitions(), nullptr);
  EXPECT_FALSE(thumbs->Transitions()->Running());
  EXPECT_EQ(thumbs->TransitionEffect, ikttNone);
  EXPECT_EQ(thumbs->TransitionDuration, 1000);
  delete thumbs;
}

}  // namespace
}  // namespace imaging
