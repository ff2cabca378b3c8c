// The image view's mouse tools driven by injected pointer and key input:
// which tools stay on together, zoom clicks up and down, rectangle, ellipse
// and polygon selections with Shift and Alt, moving and resizing by
// grips, and the cursors shown for each.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/views/tests/imgkitviewToolsFixture.h"

namespace imaging {
namespace {

using namespace forms;
using viewtest::ImageViewToolsTest;
using MouseToolsTest = ImageViewToolsTest;

TEST_F(MouseToolsTest, ToolsThatCannotWorkTogetherAreDropped) {
  struct Case {
    TIKMouseInteract from, to, kept;
  } cases[] = {
      {{}, {miZoom, miScroll, miSelect}, {miZoom, miScroll}},
      {{miZoom}, {miZoom, miSelectPolygon}, {miSelectPolygon}},
      {{}, {miSelect, miSelectCircle}, {miSelect}},
      {{miZoom}, {miZoom, miSelectCircle}, {miZoom, miSelectCircle}},
      {{miSelect}, {miSelect, miSelectSimilar}, {miSelectSimilar}},
      {{}, {miZoom, miMoveLayers, miResizeLayers}, {miZoom}},
      {{}, {miMoveLayers, miResizeLayers, miSelectSimilar}, {miSelectSimilar}},
      {{miMoveLayers}, {miMoveLayers, miResizeLayers}, {miMoveLayers, miResizeLayers}},
      {{miZoom}, {miZoom, miSelectZoom, miScroll}, {miZoom, miScroll}},
      {{miZoom, miSelectLasso}, {miSelectLasso}, {miSelectLasso}},
  };
  for (const Case& c : cases) {
    view->SetMouseInteract(c.from);
    ASSERT_EQ(view->MouseInteract(), c.from);
    view->SetMouseInteract(c.to);
    EXPECT_TRUE(view->MouseInteract() == c.kept) << &c - cases;
  }
}

TEST_F(MouseToolsTest, ZoomClicksStepUpAndDownThroughTheTable) {
  view->SetMouseInteract({miZoom});
  view->SetZoom(60);
  Pump();
  std::vector<double> seen;
  auto click = [&](int button) {
    // The picture's first pixel is on screen at every zoom.
    Press(0, 0, button);
    Release(0, 0, button);
    seen.push_back(view->Zoom());
  };
  for (int i = 0; i < 4; ++i) click(0);
  for (int i = 0; i < 10; ++i) click(1);
  EXPECT_EQ(seen, (std::vector<double>{75, 100, 200, 300, 200, 100, 75, 50, 33, 25, 10, 5, 2, 2}));

  // A handler that puts the zoom back changes nothing.
  int asked = 0;
  view->OnZoomIn = [&](TObject*, double& zoom) {
    ++asked;
    zoom = view->Zoom();
  };
  click(0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(view->Zoom(), 2);
  // A press released elsewhere is no click.
  view->OnZoomIn = nullptr;
  Press(0, 0);
  Release(1, 1);
  EXPECT_EQ(view->Zoom(), 2);
}

TEST_F(MouseToolsTest, RectangleDragsPlainClicksAndShiftAddingASecondArea) {
  view->SetMouseInteract({miSelect});
  int changes = 0, before = 0;
  view->OnSelectionChange = [&](TObject*) { ++changes; };
  view->OnBeforeSelectionChange = [&](TObject*) { ++before; };
  Drag(10, 10, 50, 40);
  ASSERT_TRUE(view->Selected());
  EXPECT_EQ(MaskCount(), 40 * 30);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(before, 1);

  // With Shift a second rectangle is another polygon; the first stays.
  win::InjectKey(win::VK_SHIFT, true);
  Drag(100, 100, 120, 110);
  win::InjectKey(win::VK_SHIFT, false);
  Pump();
  EXPECT_EQ(MaskCount(), 40 * 30 + 20 * 10);
  int separators = 0;
  for (int32_t i = 0; i < view->SelectionPointCount(); ++i)
    separators += view->SelectionPoints()[i].x == IKPolygonSeparator;
  EXPECT_EQ(separators, 1);

  // A click without a drag removes the selection.
  Press(150, 130);
  Release(150, 130);
  EXPECT_FALSE(view->Selected());
  EXPECT_EQ(MaskCount(), 0);
  EXPECT_EQ(changes, 3);
}

TEST_F(MouseToolsTest, SelectionsMoveAndGripsResizeUnderThePointer) {
  view->SetMouseInteract({miSelect});
  Drag(20, 20, 60, 50);
  ASSERT_EQ(MaskCount(), 40 * 30);
  // Dragging inside moves it; the mask follows at the release.
  Drag(30, 30, 45, 40);
  EXPECT_EQ(view->SelectionMask()->X1(), 35);
  EXPECT_EQ(view->SelectionMask()->Y1(), 30);
  EXPECT_EQ(MaskCount(), 40 * 30);
  // The bottom-right grip, dragged, resizes.
  Drag(75, 60, 95, 70);
  EXPECT_EQ(view->SelectionMask()->X2(), 95);
  EXPECT_EQ(view->SelectionMask()->Y2(), 70);
  EXPECT_EQ(MaskCount(), 61 * 41);
  // The right grip dragged past the left edge goes on as the left one.
  Drag(96, 50, 20, 50);
  EXPECT_EQ(view->SelectionMask()->X1(), 21);  // the right edge takes the pixel under the pointer
  EXPECT_EQ(view->SelectionMask()->X2(), 34);
  // With Alt a corner keeps the shape it had at the press.
  const int32_t w = view->SelectionMask()->X2() - view->SelectionMask()->X1() + 1;
  const int32_t h = view->SelectionMask()->Y2() - view->SelectionMask()->Y1() + 1;
  win::InjectKey(win::VK_MENU, true);
  Drag(35, 71, 50, 71);
  win::InjectKey(win::VK_MENU, false);
  Pump();
  const int32_t w2 = view->SelectionMask()->X2() - view->SelectionMask()->X1() + 1;
  const int32_t h2 = view->SelectionMask()->Y2() - view->SelectionMask()->Y1() + 1;
  EXPECT_GT(w2, w);
  EXPECT_NEAR(static_cast<double>(w2) / h2, static_cast<double>(w) / h, 0.1);
}

TEST_F(MouseToolsTest, EllipseDragSelectsTheEllipse) {
  view->SetMouseInteract({miSelectCircle});
  Drag(100, 75, 140, 95);  // radii 40 and 20
  ASSERT_TRUE(view->Selected());
  const double area = 3.14159265 * 40 * 20;
  EXPECT_NEAR(MaskCount(), area, area * 0.05);
  EXPECT_TRUE(view->SelectionMask()->IsPointInside(100, 75));
  EXPECT_FALSE(view->SelectionMask()->IsPointInside(135, 92));
  EXPECT_EQ(view->SelectionMask()->X1(), 60);
  // With Alt it is a circle of the larger radius (pressed outside the
  // selection, which a press inside would move).
  view->Deselect();
  win::InjectKey(win::VK_MENU, true);
  Drag(100, 75, 140, 95);
  win::InjectKey(win::VK_MENU, false);
  Pump();
  EXPECT_EQ(view->SelectionMask()->Y1(), 35);
}

TEST_F(MouseToolsTest, PolygonClicksAltSnapAndTheClosingDoubleClick) {
  view->SetMouseInteract({miSelectPolygon});
  auto click = [&](int x, int y) {
    Press(x, y);
    Release(x, y);
  };
  click(20, 20);
  // 100 right and 20 down with Alt lands on the horizontal through it.
  win::InjectKey(win::VK_MENU, true);
  click(120, 40);
  win::InjectKey(win::VK_MENU, false);
  Pump();
  ASSERT_EQ(view->SelectionPointCount(), 2);
  EXPECT_EQ(view->SelectionPoints()[1].x, 120);
  EXPECT_EQ(view->SelectionPoints()[1].y, 20);
  // A button released after a drag keeps the polygon open.
  Press(120, 100);
  MoveTo(view, 110, 105);
  Release(110, 105);
  EXPECT_GE(view->SelectionPointCount(), 3);
  click(20, 100);
  const int32_t count = view->SelectionPointCount();
  // The double click's first click adds a point that the double click
  // takes away again as it closes the polygon.
  const win::POINT p = At(view, 60, 140);
  win::InjectDoubleClick(p.x, p.y);
  Pump();
  EXPECT_EQ(view->SelectionPointCount(), count);
  EXPECT_TRUE(view->Selected());
  EXPECT_TRUE(view->SelectionMask()->IsPointInside(60, 50));
  EXPECT_FALSE(view->SelectionMask()->IsPointInside(60, 120));
  // The next click begins a new polygon, replacing this one.
  click(150, 120);
  EXPECT_EQ(view->SelectionPointCount(), 1);
}

TEST_F(MouseToolsTest, LassoSimilarColourAndZoomBoxTools) {
  // The lasso follows the pointer while the button is held and closes at
  // the release.
  view->SetMouseInteract({miSelectLasso});
  Press(100, 100);
  for (auto [x, y] : {std::pair{140, 100}, {140, 130}, {100, 130}}) MoveTo(view, x, y);
  Release(100, 130);
  ASSERT_TRUE(view->Selected());
  EXPECT_NEAR(MaskCount(), 40 * 30, 80);
  EXPECT_TRUE(view->SelectionMask()->IsPointInside(120, 115));
  // A plain click removes it.
  Press(10, 10);
  Release(10, 10);
  EXPECT_FALSE(view->Selected());

  // A click with the colour tool takes the white square.
  view->SetMouseInteract({miSelectSimilar});
  Press(50, 40);
  Release(50, 40);
  EXPECT_EQ(MaskCount(), 40 * 30);
  EXPECT_EQ(view->SelectionMask()->X1(), 40);

  // A box dragged with the zoom-box tool zooms to it and leaves the
  // selection as it was.
  view->SetMouseInteract({miSelectZoom});
  Drag(40, 30, 80, 60);
  EXPECT_NEAR(view->Zoom(), 1000, 1);  // 40 x 30 pixels fill the 400 x 300 client
  EXPECT_EQ(MaskCount(), 40 * 30);
}

TEST_F(MouseToolsTest, ZoomToSelectionCentresTheBoxOrKeepsASelectionItCannotZoomTo) {
  struct Case {
    int32_t x1, y1, x2, y2;
    bool keepAspect;
    double zoomX, zoomY;
    int32_t originX, originY;
  };
  // The client is 400 x 300.
  const Case cases[] = {
      {40, 30, 80, 60, true, 1000, 1000, 400, 300},   // fills both ways
      {40, 30, 120, 60, true, 500, 500, 200, 75},     // the width decides, centred vertically
      {40, 30, 120, 60, false, 500, 1000, 200, 300},  // each axis its own zoom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.keepAspect);
    view->SetZoom(100);
    view->SetViewOrigin(0, 0);
    view->SelectRect(c.x1, c.y1, c.x2, c.y2, 0);
    ASSERT_TRUE(view->Selected());
    view->ZoomToSelection(c.keepAspect);
    EXPECT_FALSE(view->Selected());
    EXPECT_NEAR(view->ZoomX(), c.zoomX, 0.01);
    EXPECT_NEAR(view->ZoomY(), c.zoomY, 0.01);
    EXPECT_EQ(view->ViewOriginX(), c.originX);
    EXPECT_EQ(view->ViewOriginY(), c.originY);
  }
  // A box one pixel wide gives no zoom, and the selection stays.
  view->SetZoom(100);
  view->SelectRect(10, 10, 11, 40, 0);
  view->ZoomToSelection(true);
  EXPECT_TRUE(view->Selected());
  EXPECT_NEAR(view->Zoom(), 100, 0.01);
}

TEST_F(MouseToolsTest, CursorsFollowGripsSelectionsShiftAndScrolling) {
  view->SetMouseInteract({miSelect});
  EXPECT_EQ(view->ShownCursor(), crIKCross);
  Drag(20, 20, 60, 50);
  struct Case {
    int x, y;
    TCursor cursor;
  } cases[] = {
      {20, 20, crIKMove2}, {60, 20, crIKMove1}, {40, 20, crIKMoveY},
      {60, 35, crIKMoveX}, {40, 35, crIKMove},  {120, 120, crIKCross},
  };
  for (const Case& c : cases) {
    MoveTo(view, c.x, c.y);
    EXPECT_EQ(view->ShownCursor(), c.cursor) << c.x << "," << c.y;
  }
  win::InjectKey(win::VK_SHIFT, true);
  Pump();
  EXPECT_EQ(view->ShownCursor(), crIKCrossAdd);
  win::InjectKey(win::VK_SHIFT, false);
  Pump();
  EXPECT_EQ(view->ShownCursor(), crIKCross);
  // Every cursor number of the view has an image on the screen.
  for (TCursor n = crIKFirst; n <= crIKLast; ++n) EXPECT_NE(Screen->Cursors(n), Screen->Cursors(crDefault)) << n;

  // A scrollable picture shows the hand while it is dragged.
  view->SetMouseInteract({miScroll});
  view->SetZoom(400);
  Pump();
  Press(200, 150);
  EXPECT_EQ(view->ShownCursor(), crIKHand);
  MoveTo(view, 150, 120);
  EXPECT_GT(view->ViewOriginX(), 0);
  Release(150, 120);
  EXPECT_EQ(view->ShownCursor(), crIKCross);
}

}  // namespace
}  // namespace imaging
