/*
 * Selection by colour is tested in three forms: a connected fill into a mask, a match over the
 * whole picture, and a traced outline. Pictures are drawn from rows of characters or filled with
 * repeatable noise. Masks and outlines are turned into sets of coordinates before comparing, so
 * neither order nor repeated points matter. A mask must be allocated at the picture's size before
 * a fill or match writes to it.
 */
#include "imaging/views/imgkitprocSimilar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"

namespace imaging {
namespace {

// A picture drawn with one character per pixel: '.' white, '#' black,
// 'g' a grey of 130, 'h' a grey of 140.
void Draw(TIKBitmap& b, const std::vector<std::string>& rows) {
  // The width comes from the first row, so there must be at least one row and the others must be
  // no shorter.
  const int32_t h = static_cast<int32_t>(rows.size()), w = static_cast<int32_t>(rows[0].size());
  b.Allocate(w, h, ikRGB24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const char c = rows[y][x];
      const uint8_t v = c == '.' ? 255 : c == '#' ? 0 : c == 'g' ? 130 : 140;
      uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y)) + 3 * x;
      p[0] = p[1] = p[2] = v;
    }
}

// A pixel counts as selected at any value other than zero.
std::set<std::pair<int32_t, int32_t>> MaskSet(TIKMask& m) {
  std::set<std::pair<int32_t, int32_t>> s;
  for (int32_t y = 0; y < m.Height(); ++y)
    for (int32_t x = 0; x < m.Width(); ++x)
      if (m.GetPixel(x, y)) s.insert({x, y});
  return s;
}

// Dropping order and repeats means the outline test checks which corners appear, not the direction
// in which they are walked.
std::set<std::pair<int32_t, int32_t>> Distinct(const std::vector<forms::TPoint>& pts) {
  std::set<std::pair<int32_t, int32_t>> s;
  for (const auto& p : pts) s.insert({p.x, p.y});
  return s;
}

// The picture is 8 x 5, 40 pixels: 21 white, 15 black and 4 grey. The grey at (6, 4) is cut off
// from the other three by the white pixel above it, which is why the fill finds 3 greys and the
// global match 4.
const std::vector<std::string> kPicture = {
    "..##....", "..##.gg.", "######h.", "..##....", "#.##..h.",
};

TEST(IkSimilar, ToleranceDecidesWhatTheFillAndTheColourMatchTake) {
  struct Case {
    const char* what;
    int32_t x, y, tolerance;
    bool global;
    size_t count;
  } cases[] = {
      // The white top-left corner is cut off by the black cross.
      {"fill, tolerance 0, corner", 0, 0, 0, false, 4},
      // 130 and 140 are ten apart: tolerance 10 joins them, 9 does not.
      {"fill, tolerance 9, grey", 5, 1, 9, false, 2},
      {"fill, tolerance 10, grey", 5, 1, 10, false, 3},
      {"fill, tolerance 255, whole image", 0, 0, 255, false, 40},
      // The colour match takes the unconnected white pixels too.
      {"global, tolerance 0, white", 0, 0, 0, true, 21},
      {"global, tolerance 10, grey", 5, 1, 10, true, 4},
      {"global, tolerance 255, every pixel", 3, 3, 255, true, 40},
  };
  TIKBitmap b;
  Draw(b, kPicture);
  for (const Case& c : cases) {
    TIKMask m;
    // Each case gets a fresh mask; otherwise pixels from earlier cases would be counted again.
    m.AllocateBits(b.Width(), b.Height(), 8);
    if (c.global)
      SelectColorToMask(&b, c.x, c.y, c.tolerance, &m, 255);
    else
      FillSimilarRegion(&b, c.x, c.y, false, c.tolerance, &m, 255);
    EXPECT_EQ(MaskSet(m).size(), c.count) << c.what;
    EXPECT_EQ(m.GetPixel(c.x, c.y), 255) << c.what;
  }
}

// The scanline fill must take exactly the 4-connected region a plain
// breadth-first search finds, on shapes with holes, spirals and pockets
// that need both directions of the segment stack.
TEST(IkSimilar, FillEqualsTheFourConnectedRegionOnNoisyPictures) {
  // The fixed seed gives the same pictures on every run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    // Sizes start at 1, so single rows and single columns can occur as well.
    const int32_t w = 1 + static_cast<int32_t>(rng() % 40), h = 1 + static_cast<int32_t>(rng() % 30);
    TIKBitmap b;
    b.Allocate(w, h, ikRGB24);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y)) + 3 * x;
        // With about 58 in 100 pixels light, the light areas tend to be large and ragged, with
        // many holes and dead ends.
        p[0] = p[1] = p[2] = (rng() % 100) < 58 ? 200 : 20;
      }
    const int32_t sx = static_cast<int32_t>(rng() % w), sy = static_cast<int32_t>(rng() % h);
    TIKMask m;
    m.AllocateBits(w, h, 8);
    FillSimilarRegion(&b, sx, sy, false, 0, &m, 255);

    std::set<std::pair<int32_t, int32_t>> expected;
    // The fill runs with tolerance 0, so exact equality with the seed's colour is the matching
    // rule. The seed may fall on a dark pixel, and then the dark region is followed.
    const TRGB seed = b.GetPixelRGB(sx, sy);
    std::deque<std::pair<int32_t, int32_t>> queue{{sx, sy}};
    expected.insert({sx, sy});
    while (!queue.empty()) {
      auto [x, y] = queue.front();
      queue.pop_front();
      const int32_t d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& s : d) {
        const int32_t nx = x + s[0], ny = y + s[1];
        // The bounds are checked before the colour is read, so no pixel outside the picture is
        // asked for.
        if (nx < 0 || ny < 0 || nx >= w || ny >= h || expected.count({nx, ny})) continue;
        if (!(b.GetPixelRGB(nx, ny) == seed)) continue;
        // A pixel is marked when it is queued, not when it is taken out, so it cannot enter the
        // queue twice.
        expected.insert({nx, ny});
        queue.push_back({nx, ny});
      }
    }
    ASSERT_EQ(MaskSet(m), expected) << "round " << round << " " << w << "x" << h;
  }
}

TEST(IkSimilar, SeedOutsideTheImageDoesNothing) {
  TIKBitmap b;
  Draw(b, kPicture);
  // The picture is 8 wide and 5 high, so (8, 0) and (0, 5) are the first positions past the right
  // and bottom edges.
  const std::pair<int32_t, int32_t> seeds[] = {{-1, 0}, {0, -1}, {8, 0}, {0, 5}, {100, 100}};
  for (auto [x, y] : seeds) {
    // Tolerance 255 would accept every colour, so an empty result can only come from the seed's
    // position.
    EXPECT_TRUE(TraceSimilarRegion(&b, x, y, false, 255).empty()) << x << "," << y;
    TIKMask m;
    m.AllocateBits(b.Width(), b.Height(), 8);
    FillSimilarRegion(&b, x, y, true, 255, &m, 255);
    // Both routines write into the same mask, so the single check below covers the two of them.
    SelectColorToMask(&b, x, y, 255, &m, 255);
    EXPECT_TRUE(MaskSet(m).empty()) << x << "," << y;
  }
  EXPECT_TRUE(TraceSimilarRegion(nullptr, 0, 0, false, 0).empty());
}

// Corners lie on pixel edges, so pixel (1, 1) runs from 1 to 2 both ways. The bar's pixels 1 and 2
// therefore end at x = 3. The sets must match exactly, so a point along a straight side, such as
// (2, 1) on the bar, would fail the test.
TEST(IkSimilar, TracedOutlinesFollowThePixelEdges) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    int32_t x, y;
    std::set<std::pair<int32_t, int32_t>> corners;
  } cases[] = {
      {"single pixel", {"...", ".#.", "..."}, 1, 1, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}},
      {"pixel at the origin", {"#.", ".."}, 0, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"bar", {"....", ".##.", "...."}, 1, 1, {{1, 1}, {3, 1}, {3, 2}, {1, 2}}},
      {"L shape",
       {".....", ".#...", ".#...", ".###.", "....."},
       1,
       1,
       {{1, 1}, {2, 1}, {2, 3}, {4, 3}, {4, 4}, {1, 4}}},
  };
  for (const Case& c : cases) {
    TIKBitmap b;
    Draw(b, c.rows);
    const std::vector<forms::TPoint> pts = TraceSimilarRegion(&b, c.x, c.y, false, 0);
    ASSERT_FALSE(pts.empty()) << c.what;
    EXPECT_EQ(Distinct(pts), c.corners) << c.what;
  }
}

TEST(IkSimilar, MaximumFilterWidensALineIntoAThreePixelBand) {
  TIKBitmap b;
  Draw(b, {".......", "...#...", "...#...", "...#...", "......."});
  TIKMask plain, widened;
  plain.AllocateBits(7, 5, 8);
  widened.AllocateBits(7, 5, 8);
  FillSimilarRegion(&b, 3, 2, false, 0, &plain, 255);
  FillSimilarRegion(&b, 3, 2, true, 0, &widened, 255);
  EXPECT_EQ(MaskSet(plain).size(), 3u);
  std::set<std::pair<int32_t, int32_t>> band;
  // Each line pixel spreads by one in all directions, so column 3, rows 1 to 3, becomes columns 2
  // to 4, rows 0 to 4: 15 pixels instead of 3.
  for (int32_t y = 0; y <= 4; ++y)
    for (int32_t x = 2; x <= 4; ++x) band.insert({x, y});
  EXPECT_EQ(MaskSet(widened), band);

  // At the image's edge the band is clipped, not wrapped.
  TIKBitmap edge;
  Draw(edge, {"#..", "#..", "#.."});
  TIKMask m;
  m.AllocateBits(3, 3, 8);
  FillSimilarRegion(&edge, 0, 0, true, 0, &m, 255);
  // Column 0 can widen only to the right, which gives two columns of three pixels.
  EXPECT_EQ(MaskSet(m).size(), 6u);
  // If the step left of column 0 wrapped round, it would show up in this last column.
  EXPECT_EQ(m.GetPixel(2, 1), 0);
}

}  // namespace
}  // namespace imaging
