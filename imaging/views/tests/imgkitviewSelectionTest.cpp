#include "imaging/views/imgkitviewSelection.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>

namespace imaging {
namespace {

int32_t Selected(TIKMask& m) {
  int32_t n = 0;
  for (int32_t y = 0; y < m.Height(); ++y)
    for (int32_t x = 0; x < m.Width(); ++x) n += m.GetPixel(x, y) != 0;
  return n;
}

TEST(IkSelection, RectangleIsOrderedSquaredHeldToItsRatioAndClamped) {
  struct Case {
    const char* what;
    TIKRectRequest request;
    forms::TRect expected;
  } cases[] = {
      {"swapped corners", {30, 40, 10, 20}, {10, 20, 30, 40}},
      {"cut at the origin", {-10, -10, 20, 20}, {0, 0, 20, 20}},
      {"moved inside from the origin", {-10, -10, 20, 20, false, -1.0, true}, {0, 0, 30, 30}},
      {"moved inside from the far side", {90, 10, 120, 40, false, -1.0, true}, {69, 10, 99, 40}},
      {"far side clamped to the size", {50, 50, 150, 130}, {50, 50, 100, 100}},
      {"square", {10, 10, 40, 15, true}, {10, 10, 40, 40}},
      {"ratio 0.5", {10, 10, 50, 99, false, 0.5}, {10, 10, 50, 30}},
      // A ratio that runs off the bottom shortens the width instead.
      {"ratio 2 at the bottom", {10, 80, 30, 80, false, 2.0}, {10, 80, 20, 100}},
      // Dragged left it runs up and off the top: the width ends where the
      // height meets row 0.
      {"ratio 0.5 off the top", {50, 10, 20, 99, false, 0.5}, {30, 0, 50, 10}},
  };
  for (const Case& c : cases) {
    const forms::TRect r = SelectionRectangle(c.request, 100, 100);
    EXPECT_EQ(r.left, c.expected.left) << c.what;
    EXPECT_EQ(r.top, c.expected.top) << c.what;
    EXPECT_EQ(r.right, c.expected.right) << c.what;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.what;
  }
}

TEST(IkSelection, SelectRectFillsTheMaskAndAddsPolygons) {
  TIKSelection s;
  s.Reset(100, 100);
  s.SelectRect({20, 20, 20, 60}, 0, 100, 100);  // no width
  EXPECT_FALSE(s.Present());
  EXPECT_EQ(s.Outline().Count(), 0);

  s.SelectRect({10, 10, 20, 30}, 0, 100, 100);
  ASSERT_TRUE(s.Present());
  EXPECT_EQ(Selected(s.Mask()), 10 * 20);
  EXPECT_TRUE(s.Outline().IsRectangle());
  s.SelectRect({50, 50, 60, 55}, 1, 100, 100);
  EXPECT_EQ(s.Outline().Count(), 9);  // two rectangles and a separator
  EXPECT_EQ(Selected(s.Mask()), 10 * 20 + 10 * 5);
  s.SelectRect({0, 0, 5, 5}, 0, 100, 100);
  EXPECT_EQ(Selected(s.Mask()), 25);
  s.Deselect();
  EXPECT_FALSE(s.Present());
  EXPECT_EQ(Selected(s.Mask()), 0);
}

TEST(IkSelection, OutlineSeparatorsAndBox) {
  TIKSelectionOutline o;
  o.AddSeparator();  // never first
  EXPECT_EQ(o.Count(), 0);
  o.AddPoint(10, 20);
  o.AddPoint(5, 30);
  EXPECT_EQ(o.Left, 5);
  EXPECT_EQ(o.Right, 10);
  EXPECT_EQ(o.Top, 20);
  EXPECT_EQ(o.Bottom, 30);
  o.AddSeparator();
  o.AddSeparator();  // never twice in a row
  EXPECT_EQ(o.Count(), 3);
  o.AddPoint(40, 2);
  EXPECT_EQ(o.Right, 40);
  EXPECT_EQ(o.Top, 2);
  o.RemoveLastPolygon();
  EXPECT_EQ(o.Count(), 2);
  o.RemoveLastPolygon();
  EXPECT_EQ(o.Count(), 0);
}

TEST(IkSelection, MovingKeepsTheRectangleInsideUnlessBordersMayBeCut) {
  TIKSelection s;
  s.Reset(100, 100);
  s.SelectRect({80, 10, 90, 20}, 0, 100, 100);
  s.MoveSelection(50, -30, false, 100, 100);
  EXPECT_EQ(s.Outline().Left, 90);
  EXPECT_EQ(s.Outline().Right, 100);
  EXPECT_EQ(s.Outline().Top, 0);
  EXPECT_EQ(s.Mask().X1(), 90);
  EXPECT_EQ(s.Mask().X2(), 99);
  EXPECT_EQ(Selected(s.Mask()), 100);
  // With cut borders the part that leaves the image is lost.
  s.MoveSelection(5, 0, true, 100, 100);
  EXPECT_EQ(s.Outline().Left, 95);
  EXPECT_EQ(Selected(s.Mask()), 50);
}

TEST(IkSelection, GripsMoveTheirEdgesAndFlipWhenDraggedPastTheOppositeOne) {
  struct Step {
    int32_t grip, x, y;
    int32_t expectedGrip;
    forms::TRect rect;
  } steps[] = {
      {ikRightSide, 59, 5, ikRightSide, {10, 10, 60, 30}},
      // Past the left edge the right grip goes on as the left one.
      {ikRightSide, 4, 5, ikLeftSide, {5, 10, 10, 30}},
      {ikLeftSide, 2, 5, ikLeftSide, {2, 10, 10, 30}},
      {ikBottomRight, 20, 3, ikTopRight, {2, 4, 21, 10}},
      {ikTopLeft, 30, 50, ikBottomRight, {21, 10, 30, 50}},
      // Clamped to the image.
      {ikBottomRight, 500, 500, ikBottomRight, {21, 10, 100, 80}},
  };
  TIKSelection s;
  s.Reset(100, 80);
  s.SelectRect({10, 10, 50, 30}, 0, 100, 80);
  for (const Step& st : steps) {
    EXPECT_EQ(s.ResizeByGrip(st.grip, st.x, st.y, 100, 80), st.expectedGrip) << st.grip << " " << st.x;
    const auto& p = s.Outline().Points;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].x, st.rect.left) << st.x;
    EXPECT_EQ(p[0].y, st.rect.top) << st.x;
    EXPECT_EQ(p[2].x, st.rect.right) << st.x;
    EXPECT_EQ(p[2].y, st.rect.bottom) << st.x;
  }
}

TEST(IkSelection, GripsKeepingTheAspectHoldTheShapeInsideTheImage) {
  // Each drag starts again from a 40 x 20 rectangle at (20, 40) on a
  // 100 x 80 image: width / height 2.
  struct Case {
    int32_t grip, x, y;
    int32_t expectedGrip;
    forms::TRect rect;
  } cases[] = {
      {ikBottomRight, 69, 61, ikBottomRight, {20, 40, 70, 65}},
      // Too tall for the image: drawn back until the bottom fits.
      {ikBottomRight, 95, 70, ikBottomRight, {20, 40, 96, 78}},
      {ikBottomRight, 99, 79, ikBottomRight, {20, 40, 100, 80}},
      {ikBottomRight, 150, 79, ikBottomRight, {20, 40, 100, 80}},
      {ikTopLeft, 0, 0, ikTopLeft, {0, 30, 60, 60}},
      // A side grip acts as its neighbouring corner.
      {ikRightSide, 79, 50, ikRightSide, {20, 40, 80, 70}},
      {ikTopSide, 40, 30, ikTopSide, {-1, -1, -1, -1}},
      // Across the fixed corner the grip flips.
      {ikBottomRight, 9, 50, ikBottomLeft, {9, 40, 20, 46}},
  };
  for (const Case& c : cases) {
    TIKSelection s;
    s.Reset(100, 80);
    s.SelectRect({20, 40, 60, 60}, 0, 100, 80);
    const forms::TRect start = forms::Rect(20, 40, 60, 60);
    EXPECT_EQ(s.ResizeByGripKeepingAspect(c.grip, c.x, c.y, start, 2.0, 100, 80), c.expectedGrip) << c.grip;
    const auto& p = s.Outline().Points;
    ASSERT_EQ(p.size(), 4u);
    const int32_t w = p[2].x - p[0].x, h = p[2].y - p[0].y;
    EXPECT_LE(std::abs(w - 2 * h), 1) << c.grip << " " << w << "x" << h;
    EXPECT_GE(p[0].x, 0);
    EXPECT_GE(p[0].y, 0);
    EXPECT_LE(p[2].x, 100);
    EXPECT_LE(p[2].y, 80);
    if (c.rect.left < 0) continue;
    EXPECT_EQ(forms::Rect(p[0].x, p[0].y, p[2].x, p[2].y), c.rect) << c.grip << " " << c.x;
  }
}

TEST(IkSelection, EllipseOutlineHasEnoughPointsInsideTheImage) {
  const std::vector<TIKPoint> small = EllipseOutline(20, 20, 3, 2, 100, 100);
  EXPECT_EQ(small.size(), 50u);
  const std::vector<TIKPoint> big = EllipseOutline(50, 40, 30, 20, 100, 100);
  EXPECT_EQ(big.size(), 125u);  // trunc(20 x 2 pi)
  EXPECT_EQ(big[0].x, 80);
  EXPECT_EQ(big[0].y, 40);
  const std::vector<TIKPoint> cut = EllipseOutline(5, 5, 30, 30, 100, 100);
  for (const TIKPoint& p : cut) {
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
  }
  TIKSelection s;
  s.Reset(100, 100);
  for (const TIKPoint& p : big) s.Outline().AddPoint(p.x, p.y);
  s.SetPresent(true);
  s.MakeMaskFromPolygon();
  // About pi x 30 x 20 pixels.
  EXPECT_NEAR(s.Mask().IsEmpty() ? 0 : Selected(s.Mask()), 1885, 80);
}

TEST(IkSelection, StackRestoresAndAnEmptyStackChangesNothing) {
  TIKSelection s;
  s.Reset(50, 40);
  EXPECT_FALSE(s.Pop(50, 40));
  s.SelectRect({5, 5, 15, 25}, 0, 50, 40);
  EXPECT_FALSE(s.Pop(50, 40));
  EXPECT_TRUE(s.Present());
  EXPECT_EQ(Selected(s.Mask()), 200);
  s.Push();
  s.SelectRect({0, 0, 2, 2}, 0, 50, 40);
  ASSERT_TRUE(s.Pop(50, 40));
  EXPECT_EQ(s.StackCount(), 0);
  EXPECT_TRUE(s.Present());
  EXPECT_EQ(Selected(s.Mask()), 200);
  EXPECT_EQ(s.Mask().X1(), 5);
  EXPECT_EQ(s.Mask().Y2(), 24);
  EXPECT_EQ(s.Outline().Count(), 4);
}

TEST(IkSelection, ReadingIntoASmallerImageMovesTheSelectionInside) {
  for (bool rectangle : {true, false}) {
    TIKSelection big;
    big.Reset(200, 200);
    if (rectangle) {
      big.SelectRect({150, 20, 191, 40}, 0, 200, 200);
    } else {
      // A triangle, so the mask itself is moved.
      big.Outline().AddPoint(150, 20);
      big.Outline().AddPoint(191, 20);
      big.Outline().AddPoint(150, 60);
      big.SetPresent(true);
      big.MakeMaskFromPolygon();
    }
    ASSERT_EQ(big.Mask().X2(), 190);
    const int32_t before = Selected(big.Mask());
    rtl::TMemoryStream stream;
    big.WriteToStream(stream);
    stream.SetPosition(0);

    TIKSelection small;
    small.Reset(100, 100);
    ASSERT_TRUE(small.ReadFromStream(stream, 100, 100)) << rectangle;
    EXPECT_EQ(small.Mask().Width(), 100);
    EXPECT_EQ(small.Mask().Height(), 100);
    EXPECT_EQ(small.Mask().X2(), 99) << rectangle;
    EXPECT_EQ(small.Mask().X1(), 59) << rectangle;
    EXPECT_EQ(Selected(small.Mask()), before) << rectangle;
  }
}

TEST(IkSelection, AnEmptySelectionReadForAnotherSizeStillTakesTheImageSize) {
  TIKSelection big;
  big.Reset(200, 150);
  rtl::TMemoryStream stream;
  big.WriteToStream(stream);
  stream.SetPosition(0);
  TIKSelection small;
  small.Reset(100, 100);
  ASSERT_TRUE(small.ReadFromStream(stream, 100, 100));
  EXPECT_EQ(small.Mask().Width(), 100);
  EXPECT_EQ(small.Mask().Height(), 100);
  EXPECT_TRUE(small.Mask().IsEmpty());
}

TEST(IkSelection, AStreamThatLiesAboutItsSizesIsRefused) {
  TIKSelection source;
  source.Reset(64, 32);
  source.SelectRect({4, 4, 20, 10}, 0, 64, 32);
  rtl::TMemoryStream good;
  source.WriteToStream(good);
  const int64_t size = good.Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  good.SetPosition(0);
  good.ReadBuffer(bytes.data(), size);

  auto put = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
  const size_t afterPoints = 12 + 8 * 4;
  struct Case {
    const char* what;
    size_t length;  // 0: all of it
    size_t at;
    int32_t value;
  } cases[] = {
      {"header only", 12, 0, 0},
      {"cut in the points", 30, 0, 0},
      {"cut in the rows", static_cast<size_t>(size) - 1, 0, 0},
      {"huge point count", 0, 8, 0x7fffffff},
      {"negative point count", 0, 8, -1},
      {"huge width", 0, 0, 0x7fffffff},
      {"rows beyond the data", 0, 4, 100000},
      {"zero height", 0, 4, 0},
      {"three bits per pixel", 0, afterPoints + 17, 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = bytes;
    if (c.length) b.resize(c.length);
    if (c.at || c.value) put(b, c.at, c.value);
    rtl::TMemoryStream bad;
    bad.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    bad.SetPosition(0);

    TIKSelection target;
    target.Reset(64, 32);
    target.SelectRect({1, 1, 3, 3}, 0, 64, 32);
    EXPECT_FALSE(target.ReadFromStream(bad, 64, 32)) << c.what;
    EXPECT_TRUE(target.Present()) << c.what;
    EXPECT_EQ(Selected(target.Mask()), 4) << c.what;
    EXPECT_EQ(target.Outline().Count(), 4) << c.what;
  }
}

}  // namespace
}  // namespace imaging
