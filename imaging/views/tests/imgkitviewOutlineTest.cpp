// The selection on screen: the dashed outline and its animation, the
// grips, what a grip answers and how it resizes, the fill and outside
// marking, and the timer that only runs while something moves.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "imaging/views/tests/imgkitviewToolsFixture.h"
#include "platform/rtl/Clock.h"

namespace imaging {
namespace {

using namespace forms;
using viewtest::ImageViewToolsTest;

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

class OutlineTest : public ImageViewToolsTest {
protected:
  // The colours along the top edge of the selection, between the grips.
  std::vector<uint32_t> TopEdge() {
    std::vector<uint32_t> out;
    for (int x = 110; x < 150; ++x) out.push_back(ScreenAt(x, 100));
    return out;
  }
};

TEST_F(OutlineTest, DashedOutlineGripsAndAnimation) {
  rtl::ScopedVirtualClock clock;
  view->SetSelectionBase(iksbBitmap);
  view->SelectRect(100, 100, 160, 140, 0);  // over the black part
  Pump();
  // The edge is dashed four and four in the two colours.
  const std::vector<uint32_t> before = TopEdge();
  std::set<uint32_t> colours(before.begin(), before.end());
  EXPECT_EQ(colours, (std::set<uint32_t>{kBlack, kWhite}));
  int runs = 1;
  for (size_t i = 1; i < before.size(); ++i) runs += before[i] != before[i - 1];
  EXPECT_GE(runs, 8);
  // Grips: white squares with a black frame centred on the corners and
  // on the middle of each side, over the black picture.
  for (auto [x, y] : {std::pair{100, 100}, {160, 100}, {160, 140}, {100, 140}, {130, 100}, {100, 120}}) {
    EXPECT_EQ(ScreenAt(x - 3, y - 3), kWhite) << x << "," << y;
    EXPECT_EQ(ScreenAt(x - 5, y - 5), kBlack) << x << "," << y;
  }
  EXPECT_EQ(ScreenAt(90, 90), kBlack);

  // The dashes move on the selection timer and only then.
  EXPECT_TRUE(view->SelectionTimerEnabled());
  EXPECT_EQ(view->SelectionTimerInterval(), 210);
  const int32_t counter = view->AnimationCounter();
  clock.Advance(209);
  Pump();
  EXPECT_EQ(view->AnimationCounter(), counter);
  clock.Advance(1);
  Pump();
  EXPECT_EQ(view->AnimationCounter(), counter + 1);
  const std::vector<uint32_t> after = TopEdge();
  EXPECT_NE(after, before);

  // Without a selection nothing animates and the timer stops.
  view->Deselect();
  clock.Advance(210);
  Pump();
  EXPECT_FALSE(view->SelectionTimerEnabled());
  EXPECT_EQ(ScreenAt(97, 97), kBlack);
}

TEST_F(OutlineTest, ARedrawWaitsWhileAnotherPainterHoldsTheCanvas) {
  int drawn = 0;
  view->OnDrawPolygon = [&](TObject*, int32_t, int32_t, TCanvas*, TPoint) { ++drawn; };
  view->SetSelectionBase(iksbBitmap);
  view->AddSelectionPoint(100, 100);
  view->AddSelectionPoint(160, 100);
  view->AddSelectionPoint(130, 140);
  TCanvas* canvas = view->GetCanvas();
  canvas->Lock();
  drawn = 0;
  view->DrawSelections(false);
  EXPECT_EQ(drawn, 0);
  // The timer's own tick still draws.
  view->DrawSelections(true);
  EXPECT_EQ(drawn, 3);
  canvas->Unlock();
  drawn = 0;
  view->DrawSelections(false);
  EXPECT_EQ(drawn, 3);
}

TEST_F(OutlineTest, AnOutlineWithoutMaskIsDrawnLineByLineAndReported) {
  std::vector<std::pair<int32_t, TPoint>> lines;
  view->OnDrawPolygon = [&](TObject*, int32_t index, int32_t point, TCanvas*, TPoint p) {
    EXPECT_EQ(index, 0);
    lines.push_back({point, p});
  };
  view->SetSelectionBase(iksbBitmap);
  view->AddSelectionPoint(100, 100);
  view->AddSelectionPoint(160, 100);
  lines.clear();
  view->AddSelectionPoint(130, 140);
  // Three sides, the last closing back to the first point.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, 0);
  EXPECT_EQ(lines[2].first, 2);
  EXPECT_EQ(lines[2].second, Point(130, 140));
  // Its white dashes show on the black picture along each side.
  int white = 0;
  for (int x = 100; x <= 160; ++x) white += ScreenAt(x, 100) == kWhite;
  EXPECT_GE(white, 20);
  white = 0;
  for (int y = 100; y <= 140; ++y) white += ScreenAt(100 + (y - 100) * 30 / 40, y) == kWhite;
  EXPECT_GE(white, 8);
}

TEST_F(OutlineTest, TheOutlinePausesTwoTicksAfterAZoom) {
  rtl::ScopedVirtualClock clock;
  view->SetSelectionBase(iksbBitmap);
  view->SelectRect(100, 100, 200, 140, 0);
  Pump();
  view->SetZoom(50);
  view->Repaint();
  Pump();
  // At half size the top edge runs along y 50 from x 50 to 100, with
  // grips at 50, 75 and 100.
  auto whiteOnEdge = [&] {
    int white = 0;
    for (int x = 56; x < 70; ++x) white += ScreenAt(x, 50) == kWhite;
    return white;
  };
  EXPECT_EQ(whiteOnEdge(), 0);
  clock.Advance(210);
  Pump();
  EXPECT_EQ(whiteOnEdge(), 0);
  clock.Advance(210);
  Pump();
  view->Repaint();
  Pump();
  EXPECT_GE(whiteOnEdge(), 4);
}

TEST(OutlineTimer, TheIntervalFollowsTheDrawingTime) {
  struct Case {
    int64_t elapsed;
    int32_t divisor, interval;
  } cases[] = {{0, -20, 210},   {41, -20, 210},   {42, -20, 210}, {43, -20, 215},
               {100, -20, 500}, {100, -10, 1000}, {100, 0, 210},  {int64_t{1} << 40, -20, INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(AdaptiveOutlineInterval(c.elapsed, c.divisor), c.interval) << c.elapsed;
}

TEST_F(OutlineTest, AFixedSizeRatioHasNeitherGripsNorGripHits) {
  view->SetSelectionBase(iksbBitmap);
  view->SelectRect(100, 100, 160, 140, 0);
  Pump();
  ASSERT_EQ(view->GetGripAt(100, 100), ikTopLeft);
  view->SetSelectionAspectRatio(0);
  EXPECT_FALSE(view->SelectionOptions().Contains(iksoSizeable));
  view->Repaint();
  Pump();
  EXPECT_EQ(view->GetGripAt(100, 100), ikNoGrip);
  EXPECT_EQ(ScreenAt(97, 97), kBlack);
  view->SetSelectionAspectRatio(0.5);
  EXPECT_TRUE(view->SelectionOptions().Contains(iksoSizeable));
}

TEST_F(OutlineTest, GripUnderThePointer) {
  view->SetSelectionBase(iksbBitmap);
  view->SelectRect(20, 20, 60, 50, 0);
  Pump();
  struct Case {
    int x, y, grip;
  } cases[] = {
      {20, 20, ikTopLeft},     {25, 25, ikTopLeft},    {26, 20, ikTopSide},  {60, 20, ikTopRight},
      {60, 50, ikBottomRight}, {15, 55, ikBottomLeft}, {22, 35, ikLeftSide}, {18, 35, ikLeftSide},
      {17, 35, ikNoGrip},      {60, 35, ikRightSide},  {40, 20, ikTopSide},  {40, 52, ikBottomSide},
      {40, 35, ikNoGrip},      {40, 53, ikNoGrip},
  };
  for (const Case& c : cases) EXPECT_EQ(view->GetGripAt(c.x, c.y), c.grip) << c.x << "," << c.y;
  // Zoomed, the grips follow the screen positions of the corners.
  view->SetZoom(200);
  Pump();
  EXPECT_EQ(view->GetGripAt(view->BitmapToScreenX(60), view->BitmapToScreenY(50)), ikBottomRight);
  // An ellipse has no grips.
  view->SetZoom(100);
  view->SelectRect(0, 0, 1, 1, 0);
  view->Deselect();
  Pump();
  ASSERT_EQ(view->GetGripAt(20, 20), ikNoGrip);
}

}  // namespace
}  // namespace imaging
