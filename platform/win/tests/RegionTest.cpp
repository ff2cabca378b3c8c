/*
 * Tests regions at two levels: the Region value class and the GDI-style calls that work on HRGN
 * handles. Random set operations are compared with a plain set of pixels, while ellipses, rounded
 * rectangles and polygons are checked against drawn rows, symmetry or single points. The handle
 * tests then cover the returned region kinds, bounding boxes, deleted handles and the byte layout
 * of exported region data. Rectangles are half-open throughout: the right and bottom edges lie
 * outside.
 */
#include "platform/win/Region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

using win::Region;

// A pixel-set model to check the banded representation against.
using Pixels = std::set<std::pair<int, int>>;

// Expands the rectangles into single pixels. The set swallows duplicates, so overlapping
// rectangles would go unnoticed here; the area sum in the set operations test catches those.
Pixels pixelsOf(const Region& r) {
  Pixels p;
  for (const auto& rc : r.Rects())
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x) p.insert({x, y});
  return p;
}

// Draws the region through Contains, one character a pixel and a newline after each row, so a
// mismatch prints as a picture.
std::string rows(const Region& r, int w, int h) {
  std::string s;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) s += r.Contains(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

TEST(Region, SetOperationsMatchAPixelModelAndStayCanonical) {
  // The fixed seed repeats the same regions on each run with the same standard library, so a
  // failing round can be reproduced.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(0, 12);
  for (int round = 0; round < 200; ++round) {
    Region a, b;
    for (int i = 0; i < 3; ++i) {
      // Corners are drawn unsorted from 0 to 12, so FromRect also meets zero-width and reversed
      // rectangles, and the small range makes overlaps and shared edges frequent.
      a = a.Union(Region::FromRect(coord(rng), coord(rng), coord(rng), coord(rng)));
      b = b.Union(Region::FromRect(coord(rng), coord(rng), coord(rng), coord(rng)));
    }
    const Pixels pa = pixelsOf(a), pb = pixelsOf(b);
    Pixels u, i, x, d;
    for (auto& p : pa) {
      u.insert(p);
      if (pb.count(p))
        i.insert(p);
      else {
        x.insert(p);
        d.insert(p);
      }
    }
    for (auto& p : pb) {
      u.insert(p);
      // The first loop has handled the shared pixels, so only those found in b alone are left to
      // add to the symmetric difference.
      if (!pa.count(p)) x.insert(p);
    }
    EXPECT_EQ(pixelsOf(a.Union(b)), u);
    EXPECT_EQ(pixelsOf(a.Intersect(b)), i);
    EXPECT_EQ(pixelsOf(a.Xor(b)), x);
    EXPECT_EQ(pixelsOf(a.Subtract(b)), d);
    // Equal pixel sets have equal representations, however built.
    EXPECT_EQ(a.Union(b), b.Union(a));
    // Cutting a along b and joining the parts must give back the same rectangles as a, not just
    // the same pixels.
    EXPECT_EQ(a.Subtract(b).Union(a.Intersect(b)), a);
    // Rectangles never overlap.
    size_t area = 0;
    // The sum equals the pixel count only without overlap: two 4x4 squares sharing a 2x2 corner
    // would sum to 32 for 28 pixels.
    for (const auto& rc : a.Union(b).Rects()) area += static_cast<size_t>(rc.Width()) * rc.Height();
    EXPECT_EQ(area, u.size());
  }
}

TEST(Region, EllipseAndRoundRectAreSymmetricAndInsideTheirBox) {
  const Region e = Region::Ellipse(0, 0, 10, 8);
  EXPECT_EQ(rows(e, 10, 8),
            "...####...\n"
            ".########.\n"
            "##########\n"
            "##########\n"
            "##########\n"
            "##########\n"
            ".########.\n"
            "...####...\n");
  const Region rr = Region::RoundRect(0, 0, 12, 10, 6, 6);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      // Column x mirrors to 11 - x in a box 12 wide, and row y to 9 - y in one 10 high.
      EXPECT_EQ(rr.Contains(x, y), rr.Contains(11 - x, y)) << x << "," << y;
      EXPECT_EQ(rr.Contains(x, y), rr.Contains(x, 9 - y)) << x << "," << y;
    }
  EXPECT_FALSE(rr.Contains(0, 0));
  // A corner ellipse 6 wide and 6 high reaches 3 pixels along each side, so pixel 3 is the first
  // past the curve.
  EXPECT_TRUE(rr.Contains(3, 0));
  EXPECT_TRUE(rr.Contains(0, 3));
  EXPECT_EQ(rr.Bounds(), (win::RECT{0, 0, 12, 10}));
  // Tiny corner ellipses leave a plain rectangle.
  EXPECT_TRUE(Region::RoundRect(0, 0, 5, 5, 1, 1).IsRect());
  // A box of no width gives an empty region.
  EXPECT_TRUE(Region::Ellipse(3, 3, 3, 9).Empty());
}

TEST(Region, PolygonFillRules) {
  // A five-pointed star: the centre is inside by winding, outside by alternate.
  const win::POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  const Region winding = Region::Polygon(star, 5, true);
  const Region alternate = Region::Polygon(star, 5, false);
  // Going left from the centre of pixel (10,10), two edges are crossed, near x = 6.7 and 4.7, both
  // running upwards. The winding count is 2, which is not zero, but the number of crossings is
  // even, so only the winding rule fills it.
  EXPECT_TRUE(winding.Contains(10, 10));
  EXPECT_FALSE(alternate.Contains(10, 10));
  EXPECT_TRUE(alternate.Contains(10, 3));
  EXPECT_TRUE(winding.Contains(10, 3));
  // A rectangle as a polygon covers exactly the rectangle's pixels.
  const win::POINT box[] = {{2, 3}, {7, 3}, {7, 9}, {2, 9}};
  EXPECT_EQ(Region::Polygon(box, 4, false), Region::FromRect(2, 3, 7, 9));
  // A triangle takes the pixels whose centres are inside.
  const win::POINT tri[] = {{0, 0}, {4, 0}, {0, 4}};
  // The slanted edge is x + y = 4. The centre of pixel (3,0) is (3.5,0.5), exactly on it, and is
  // left out, so the first row has three pixels and the last none.
  EXPECT_EQ(rows(Region::Polygon(tri, 3, false), 4, 4), "###.\n##..\n#...\n....\n");
}

TEST(Region, HandleCallsReportKindsAndRejectStaleHandles) {
  using namespace win;
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  // CombineRgn writes into an existing region, so the destination starts out empty and is reused
  // for each mode.
  HRGN d = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    int mode;
    int kind;
    RECT box;
  };
  // The two squares overlap in {5,5,10,10}. Taking that corner away leaves an L whose bounding box
  // is still the whole first square; RGN_COPY ignores the second source.
  const Case cases[] = {
      {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}},  {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}},
      {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}}, {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}},
      {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.mode;
    RECT box;
    EXPECT_EQ(GetRgnBox(d, &box), c.kind);
    EXPECT_EQ(box, c.box) << c.mode;
  }
  EXPECT_EQ(CombineRgn(d, a, b, 99), ERROR);
  // Self-combination works in place.
  EXPECT_EQ(CombineRgn(a, a, b, RGN_DIFF), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(a, 7, 7));
  EXPECT_TRUE(PtInRegion(a, 2, 7));
  RECT probe{6, 6, 8, 8};
  EXPECT_FALSE(RectInRegion(a, &probe));
  probe = {4, 4, 6, 6};
  // Partial overlap is enough: pixel (4,4) is still in the L, although (5,5) was cut away.
  EXPECT_TRUE(RectInRegion(a, &probe));
  EXPECT_EQ(OffsetRgn(b, -5, -5), SIMPLEREGION);
  HRGN same = CreateRectRgn(0, 0, 10, 10);
  // After the shift b covers the same pixels as the new region; equality goes by content, not by
  // handle.
  EXPECT_TRUE(EqualRgn(b, same));
  EXPECT_TRUE(SetRectRgn(same, 1, 1, 2, 2));
  EXPECT_FALSE(EqualRgn(b, same));
  EXPECT_EQ(CombineRgn(d, d, d, RGN_XOR), NULLREGION);

  EXPECT_TRUE(DeleteObject(same));
  // A deleted handle must be refused both as a source and in the queries that follow.
  EXPECT_EQ(CombineRgn(d, same, a, RGN_OR), ERROR);
  EXPECT_FALSE(PtInRegion(same, 1, 1));
  RECT box;
  EXPECT_EQ(GetRgnBox(same, &box), ERROR);
  EXPECT_EQ(GetObjectType(a), 8u);
  for (HRGN h : {a, b, d}) DeleteObject(h);
}

TEST(Region, RegionDataRoundTripsWithTheByteLayout) {
  using namespace win;
  HRGN r = CreateRectRgn(0, 0, 4, 2);
  HRGN extra = CreateRectRgn(10, 0, 12, 6);
  CombineRgn(r, r, extra, RGN_OR);
  // With no buffer the call returns the size needed, which sets the allocation below.
  const DWORD need = GetRegionData(r, 0, nullptr);
  ASSERT_EQ(need, 32u + 3 * 16u);  // header + {0,0,4,2}, {10,0,12,2}, {10,2,12,6}
  std::vector<uint8_t> bytes(need);
  auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
  // One byte too few must yield 0 rather than a partial copy.
  EXPECT_EQ(GetRegionData(r, need - 1, data), 0u);
  EXPECT_EQ(GetRegionData(r, need, data), need);
  DWORD header[4];
  // Fields are copied from fixed offsets, which tests the bytes themselves: bounds at 16, the
  // first rectangle at 32.
  std::memcpy(header, bytes.data(), sizeof header);
  EXPECT_EQ(header[0], 32u);  // dwSize
  EXPECT_EQ(header[1], 1u);   // RDH_RECTANGLES
  EXPECT_EQ(header[2], 3u);   // nCount
  EXPECT_EQ(header[3], 48u);  // nRgnSize
  LONG bound[4], first[4];
  std::memcpy(bound, bytes.data() + 16, sizeof bound);
  std::memcpy(first, bytes.data() + 32, sizeof first);
  EXPECT_EQ(std::vector<LONG>(bound, bound + 4), (std::vector<LONG>{0, 0, 12, 6}));
  EXPECT_EQ(std::vector<LONG>(first, first + 4), (std::vector<LONG>{0, 0, 4, 2}));
  HRGN back = ExtCreateRegion(nullptr, need, data);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(EqualRgn(back, r));
  const XFORM scale{2, 0, 0, 2, 0, 0};
  // A scaling transform is refused; only the call without a transform succeeds here.
  EXPECT_EQ(ExtCreateRegion(&scale, need, data), nullptr);
  // Sixteen bytes less leaves room for two rectangles while the header still announces three.
  EXPECT_EQ(ExtCreateRegion(nullptr, need - 16, data), nullptr);
  for (HRGN h : {r, extra, back}) DeleteObject(h);
}

}  // namespace
