#include "imaging/core/imgkitprocGeometry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/tests/IkPixelTestSupport.h"
#include "tests/support/ToolCheck.h"
#include "tests/support/TempFolder.h"

namespace imaging {
namespace {

using testing::Bit;
using testing::MakeGray;
using testing::MakeMono;
using testing::MakeRGB;

TRGB Distinct(int32_t x, int32_t y) {
  return CreateRGB(static_cast<uint8_t>(10 + x * 20), static_cast<uint8_t>(10 + y * 40), 99);
}

TEST(IkGeometry, QuarterTurnsMovePixelsWithoutShearing) {
  TIKBitmap img;
  MakeRGB(img, 4, 2, Distinct);
  RotateIKBitmap(&img, true, nullptr, 90, 0xFFFFFF, nullptr);
  ASSERT_EQ(img.Width(), 2);
  ASSERT_EQ(img.Height(), 4);
  // Counter-clockwise: (x, y) goes to (y, W - 1 - x).
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(img.GetPixelRGB24(y, 3 - x), Distinct(x, y));

  TIKBitmap cw, ccw, src;
  MakeRGB(src, 4, 2, Distinct);
  Rotate90CW(&src, &cw);
  Rotate90CCW(&src, &ccw);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(cw.GetPixelRGB24(1 - y, x), Distinct(x, y));
      EXPECT_EQ(ccw.GetPixelRGB24(y, 3 - x), Distinct(x, y));
    }
}

TEST(IkGeometry, FullTurnLeavesTheImageAlone) {
  TIKBitmap img;
  MakeRGB(img, 5, 3, Distinct);
  RotateIKBitmap(&img, true, nullptr, 360, 0, nullptr);
  ASSERT_EQ(img.Width(), 5);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(img.GetPixelRGB24(x, y), Distinct(x, y));
}

TEST(IkGeometry, ShearRotationGrowsAndFillsTheCorners) {
  for (bool antiAlias : {false, true}) {
    TIKBitmap img;
    MakeRGB(img, 40, 20, [](int32_t, int32_t) { return CreateRGB(0, 0, 255); });
    RotateIKBitmap(&img, antiAlias, nullptr, 45, 0xFF0000, nullptr);
    // 40 x 20 at 45: W1 = 49, d = 6, H2' = 56, e = 12, H2 = 44, W3 = 44.
    EXPECT_EQ(img.Width(), 44);
    EXPECT_EQ(img.Height(), 44);
    EXPECT_EQ(img.GetPixelRGB24(0, 0), CreateRGB(255, 0, 0));
    EXPECT_EQ(img.GetPixelRGB24(43, 43), CreateRGB(255, 0, 0));
    EXPECT_EQ(img.GetPixelRGB24(22, 22), CreateRGB(0, 0, 255));
  }
}

TEST(IkGeometry, ShearRotationTurnsCounterClockwise) {
  // A mark right of the centre moves up for a positive angle.
  TIKBitmap img;
  MakeRGB(img, 41, 41, [](int32_t x, int32_t y) {
    return x >= 34 && x <= 37 && y >= 19 && y <= 21 ? CreateRGB(255, 255, 255) : CreateRGB(0, 0, 0);
  });
  RotateIKBitmap(&img, false, nullptr, 30, 0, nullptr);
  int64_t sx = 0, sy = 0, n = 0;
  for (int32_t y = 0; y < img.Height(); ++y)
    for (int32_t x = 0; x < img.Width(); ++x)
      if (img.GetPixelRGB24(x, y).r == 255) sx += x, sy += y, ++n;
  ASSERT_GT(n, 0);
  const double cx = static_cast<double>(sx) / n - img.Width() / 2.0,
               cy = static_cast<double>(sy) / n - img.Height() / 2.0;
  // About +30 (the shears place the picture to a pixel or two); a
  // clockwise turn would give -30.
  EXPECT_NEAR(std::atan2(-cy, cx) * 180 / M_PI, 30, 8)
      << cx << " " << cy << " in " << img.Width() << "x" << img.Height();
}

// Least squares plane v = a x + b y + c through samples (x, y, v).
struct Plane {
  double a = 0, b = 0, c = 0, worst = 0;
};
Plane FitPlane(const std::vector<std::array<double, 3>>& s) {
  double m[3][4] = {};
  for (const auto& p : s) {
    const double row[3] = {p[0], p[1], 1};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += row[i] * row[j];
      m[i][3] += row[i] * p[2];
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int k = i + 1; k < 3; ++k) {
      const double f = m[k][i] / m[i][i];
      for (int j = i; j < 4; ++j) m[k][j] -= f * m[i][j];
    }
  double x[3];
  for (int i = 2; i >= 0; --i) {
    x[i] = m[i][3];
    for (int j = i + 1; j < 3; ++j) x[i] -= m[i][j] * x[j];
    x[i] /= m[i][i];
  }
  Plane plane{x[0], x[1], x[2], 0};
  for (const auto& p : s)
    plane.worst = std::max(plane.worst, std::fabs(plane.a * p[0] + plane.b * p[1] + plane.c - p[2]));
  return plane;
}

// Each shear of the anti-aliased rotation interpolates linearly between
// neighbours, and a linear ramp interpolated linearly is the same ramp: so
// inside the picture the turned ramps must stay planes, to the rounding of
// the three passes, sloping along the turned axes. Blends weighted the wrong
// way round, or nearest-pixel shears, leave steps of up to a pixel's change.
TEST(IkGeometry, AntiAliasedRotationKeepsRampsLinearAndTurnsThem) {
  constexpr int32_t kSlope = 6;
  for (double angle : {17.0, 30.0, -23.5, 41.0, 133.0}) {
    SCOPED_TRACE(angle);
    TIKBitmap img;
    MakeRGB(img, 36, 30, [](int32_t x, int32_t y) {
      return CreateRGB(static_cast<uint8_t>(20 + x * kSlope), static_cast<uint8_t>(20 + y * kSlope), 200);
    });
    RotateIKBitmap(&img, true, nullptr, angle, 0x000000, nullptr);
    // Inside: the source's blue all around, two pixels deep.
    auto inside = [&](int32_t x, int32_t y) {
      for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
          const int32_t u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= img.Width() || v >= img.Height() || img.GetPixelRGB24(u, v).b != 200) return false;
        }
      return true;
    };
    std::vector<std::array<double, 3>> red, green;
    for (int32_t y = 0; y < img.Height(); ++y)
      for (int32_t x = 0; x < img.Width(); ++x)
        if (inside(x, y)) {
          const TRGB p = img.GetPixelRGB24(x, y);
          red.push_back({double(x), double(y), double(p.r)});
          green.push_back({double(x), double(y), double(p.g)});
        }
    ASSERT_GT(red.size(), 300u);
    const Plane r = FitPlane(red), g = FitPlane(green);
    EXPECT_LE(r.worst, 2.5);
    EXPECT_LE(g.worst, 2.5);
    // Counter-clockwise on the screen (y down): the x ramp now rises along
    // (cos, -sin), the y ramp along (sin, cos).
    const double t = angle * M_PI / 180;
    EXPECT_NEAR(r.a, kSlope * std::cos(t), 0.05);
    EXPECT_NEAR(r.b, -kSlope * std::sin(t), 0.05);
    EXPECT_NEAR(g.a, kSlope * std::sin(t), 0.05);
    EXPECT_NEAR(g.b, kSlope * std::cos(t), 0.05);
  }
}

// Each antialiased shear splits every pixel between two neighbours, and the
// last pixel of a row or column leaves its remainder in one more pixel,
// blended with the background. So the picture's share of the result, summed
// over every pixel and edge included, is its area: an edge pixel of the
// column pass written whole instead of blended adds up to a pixel per
// column.
TEST(IkGeometry, AntiAliasedRotationBlendsItsEdgesWithTheBackground) {
  for (double angle : {17.0, 30.0, -23.5, 41.0, 133.0, -61.0}) {
    SCOPED_TRACE(angle);
    TIKBitmap img;
    MakeRGB(img, 120, 90, [](int32_t, int32_t) { return CreateRGB(255, 0, 0); });
    RotateIKBitmap(&img, true, nullptr, angle, 0x000000, nullptr);
    double share = 0;
    int32_t partial = 0;
    for (int32_t y = 0; y < img.Height(); ++y)
      for (int32_t x = 0; x < img.Width(); ++x) {
        const uint8_t r = img.GetPixelRGB24(x, y).r;
        share += r / 255.0;
        partial += r > 0 && r < 255;
      }
    ASSERT_GT(partial, 200) << "no blended edge";
    // Rounding moves each blend by at most half a level, in either
    // direction; a whole pixel per row or column is ten times this margin.
    EXPECT_NEAR(share, 120.0 * 90.0, 6.0);
  }
}

// The rotation worked out again the slow way, pass by pass in buffers of
// whole channel values, to hold the routine to every pixel: the quarter
// turns, the three shears with their weights in 1/4096, and the closing
// pixel each shear leaves past a row's or column's end. The first row pass
// closes with a plain quotient; the column pass and the second row pass
// blend their closing pixel as they blend every other. Each closing pixel
// is noted with the last pixel written before it, so a case can show that
// it tests a blend that differs from that pixel written again.
using ShearColour = std::array<int32_t, 3>;
struct ShearPicture {
  int32_t width = 0, height = 0;
  std::vector<ShearColour> pixels;
  ShearPicture(int32_t w, int32_t h, const ShearColour& fill)
      : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
  ShearColour& at(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
  bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};
struct ShearEdge {
  ShearColour closing, previous;
};
struct ShearOutcome {
  ShearPicture picture{0, 0, {}};
  std::vector<ShearEdge> columnEdges, rowEdges;
};

int32_t ShearRound(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

ShearColour ShearBlend(const ShearColour& previous, const ShearColour& pixel, int32_t b, int32_t c) {
  ShearColour out;
  for (size_t k = 0; k < 3; ++k)
    out[k] = std::clamp(ShearRound((previous[k] * b + pixel[k] * c + 2048) / 4096.0), 0, 255);
  return out;
}

ShearOutcome ShearRotation(ShearPicture t, double angle, bool antiAlias, const ShearColour& bg) {
  double a = static_cast<double>(static_cast<int64_t>(angle * 1000) % 360000) / 1000;
  while (a > 45) {  // a quarter turn counter-clockwise: (x, y) to (y, W - 1 - x)
    ShearPicture q(t.height, t.width, bg);
    for (int32_t y = 0; y < t.height; ++y)
      for (int32_t x = 0; x < t.width; ++x) q.at(y, t.width - 1 - x) = t.at(x, y);
    t = q;
    a -= 90;
  }
  while (a < -45) {  // clockwise: (x, y) to (H - 1 - y, x)
    ShearPicture q(t.height, t.width, bg);
    for (int32_t y = 0; y < t.height; ++y)
      for (int32_t x = 0; x < t.width; ++x) q.at(t.height - 1 - y, x) = t.at(x, y);
    t = q;
    a += 90;
  }
  const int32_t W = t.width, H = t.height;
  const double r = a * M_PI / 180;
  const double tn = std::fabs(std::sin(r / 2) / std::cos(r / 2)), s = std::fabs(std::sin(r));
  const int32_t W1 = ShearRound(H * tn + W + 1);
  const int32_t d = ShearRound((W1 - W) * s);
  const int32_t H2wide = ShearRound(s * W1 + H + 1);
  const int32_t e = ShearRound(tn * (H2wide - H - d));
  const int32_t H2 = H2wide - 2 * d;
  const int32_t W3 = ShearRound(tn * H2 + W1 + 1 - 2 * e);
  ShearOutcome outcome;

  ShearPicture one(W1, H, bg);
  for (int32_t y = 0; y < H; ++y) {
    const double dist = (a > 0 ? y : H - y) * tn;
    const int32_t n = ShearRound(dist);
    const auto B = static_cast<int32_t>((dist - n) * 4096);
    const auto C = static_cast<int32_t>(4096 - B);
    ShearColour prev = bg;
    for (int32_t i = 0; i < W; ++i) {
      if (one.inside(n + i, y)) one.at(n + i, y) = antiAlias ? ShearBlend(prev, t.at(i, y), B, C) : t.at(i, y);
      prev = t.at(i, y);
    }
    if (antiAlias && B > 0 && n + W < W1)
      for (size_t k = 0; k < 3; ++k) one.at(n + W, y)[k] = (prev[k] * B + bg[k] * C + 2048) / 4096;
  }

  ShearPicture two(W1, H2, bg);
  for (int32_t x = 0; x < W1; ++x) {
    const double dist = (a > 0 ? W1 - x : x) * s;
    const int32_t n = ShearRound(dist);
    const int32_t B = ShearRound((dist - n) * 4096), C = 4096 - B, shift = n - d;
    ShearColour prev = bg;
    for (int32_t y = 0; y < H; ++y) {
      if (!two.inside(x, y + shift)) continue;
      two.at(x, y + shift) = antiAlias ? ShearBlend(prev, one.at(x, y), B, C) : one.at(x, y);
      prev = one.at(x, y);
    }
    if (antiAlias && B > 0 && two.inside(x, shift + H)) {
      two.at(x, shift + H) = ShearBlend(prev, bg, B, C);
      outcome.columnEdges.push_back({two.at(x, shift + H), prev});
    }
  }

  ShearPicture three(W3, H2, bg);
  for (int32_t y = 0; y < H2; ++y) {
    const double dist = (a > 0 ? y : H2 - y) * tn;
    const int32_t n = ShearRound(dist);
    const int32_t B = ShearRound((dist - n) * 4096), C = 4096 - B, shift = n - e;
    ShearColour prev = bg;
    for (int32_t x = 0; x < W1; ++x) {
      if (!three.inside(x + shift, y)) continue;
      three.at(x + shift, y) = antiAlias ? ShearBlend(prev, two.at(x, y), B, C) : two.at(x, y);
      prev = two.at(x, y);
    }
    if (antiAlias && B > 0 && three.inside(shift + W1, y)) {
      three.at(shift + W1, y) = ShearBlend(prev, bg, B, C);
      outcome.rowEdges.push_back({three.at(shift + W1, y), prev});
    }
  }
  outcome.picture = three;
  return outcome;
}

int32_t ShearEdgeContrast(const std::vector<ShearEdge>& edges) {
  int32_t most = 0;
  for (const ShearEdge& edge : edges)
    for (size_t k = 0; k < 3; ++k) most = std::max(most, std::abs(edge.closing[k] - edge.previous[k]));
  return most;
}

// Every pixel, the blended edges included, against the passes worked out
// above. The pictures end in a strong colour against a contrasting
// background, and their sizes and angles put a fraction of a pixel of
// that colour into the last column the second row pass reads: there a
// closing pixel written unblended, or a blend weighted the wrong way, is
// off by tens of levels.
TEST(IkGeometry, ShearRotationMatchesThePassesPixelByPixel) {
  struct Case {
    int32_t width, height;
    double angle;
  };
  const Case cases[] = {{30, 20, 17.0}, {26, 27, -27.0}, {25, 31, 41.0},  {17, 36, -32.5}, {19, 24, -8.0},
                        {27, 26, 63.0}, {30, 20, 133.0}, {27, 22, -61.0}, {12, 9, 3.5},    {40, 33, -44.0}};
  const uint32_t background = 0x102030;
  const ShearColour bg{0x10, 0x20, 0x30};
  auto colour = [](int32_t x, int32_t y, int32_t w, int32_t h) {
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return CreateRGB(250, 240, 5);
    return CreateRGB(static_cast<uint8_t>(40 + x * 5), static_cast<uint8_t>(30 + y * 6), 180);
  };
  int32_t columnContrast = 0, rowContrast = 0;
  for (bool antiAlias : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " at " << c.angle
                                        << (antiAlias ? " smooth" : ""));
      TIKBitmap img;
      ShearPicture source(c.width, c.height, bg);
      MakeRGB(img, c.width, c.height, [&](int32_t x, int32_t y) {
        const TRGB p = colour(x, y, c.width, c.height);
        source.at(x, y) = {p.r, p.g, p.b};
        return p;
      });
      const ShearOutcome expected = ShearRotation(source, c.angle, antiAlias, bg);
      RotateIKBitmap(&img, antiAlias, nullptr, c.angle, background, nullptr);
      ASSERT_EQ(img.Width(), expected.picture.width);
      ASSERT_EQ(img.Height(), expected.picture.height);
      ShearPicture want = expected.picture;
      int32_t wrong = 0;
      for (int32_t y = 0; y < img.Height(); ++y)
        for (int32_t x = 0; x < img.Width(); ++x) {
          const TRGB p = img.GetPixelRGB24(x, y);
          const ShearColour got{p.r, p.g, p.b};
          if (got != want.at(x, y) && ++wrong <= 5)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << got[0] << " " << got[1] << " " << got[2] << ", want "
                          << want.at(x, y)[0] << " " << want.at(x, y)[1] << " " << want.at(x, y)[2];
        }
      EXPECT_EQ(wrong, 0);
      columnContrast = std::max(columnContrast, ShearEdgeContrast(expected.columnEdges));
      rowContrast = std::max(rowContrast, ShearEdgeContrast(expected.rowEdges));
    }
  EXPECT_GE(columnContrast, 150);
  EXPECT_GE(rowContrast, 120);
}

TEST(IkGeometry, AnglesBeyondAFullTurnWrap) {
  for (auto [wide, plain] : {std::pair{400.5, 40.5}, std::pair{-400.5, -40.5}}) {
    TIKBitmap a, b;
    MakeRGB(a, 30, 17, Distinct);
    MakeRGB(b, 30, 17, Distinct);
    RotateIKBitmap(&a, true, nullptr, wide, 0x00FF00, nullptr);
    RotateIKBitmap(&b, true, nullptr, plain, 0x00FF00, nullptr);
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    for (int32_t y = 0; y < a.Height(); ++y)
      for (int32_t x = 0; x < a.Width(); ++x) ASSERT_EQ(a.GetPixelRGB24(x, y), b.GetPixelRGB24(x, y));
  }
}

TEST(IkGeometry, QuarterTurnsOfOtherFormatsKeepTheirSamples) {
  TIKBitmap gray;
  MakeGray(gray, 3, 2, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x + 10 * y); });
  RotateIKBitmap(&gray, false, nullptr, -90, 0, nullptr);
  ASSERT_EQ(gray.PixelFormat(), ikGray8);
  ASSERT_EQ(gray.Width(), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(gray.GetPixelByte(1 - y, x), x + 10 * y);

  TIKBitmap mono;
  MakeMono(mono, 10, 3, [](int32_t x, int32_t y) { return x == 9 && y == 0; });
  TProgressRec progress;
  Rotate1Bit(&mono, false, progress, 90);
  ASSERT_EQ(mono.Width(), 3);
  ASSERT_EQ(mono.Height(), 10);
  EXPECT_TRUE(Bit(mono, 0, 0));  // (9, 0) -> (0, 10 - 1 - 9)
}

TEST(IkGeometry, QuarterTurnsOfTallPicturesMoveEverySampleInEveryFormat) {
  // Heights across several strips of rows, the last one partial, and both
  // memory and file storage for the target.
  for (TIKPixelFormat format : {ikGray8, ikGray16, ikRGB24, ikCMYK, ikRGB48}) {
    for (TIKLocation location : {ikMemory, ikFile}) {
      TIKBitmap source;
      source.Allocate(37, 150, format);
      const int32_t bytes = IKPixelBytes(format);
      for (int32_t y = 0; y < 150; ++y) {
        auto* row = static_cast<uint8_t*>(source.ScanLine(y));
        for (int32_t i = 0; i < 37 * bytes; ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 13 + i / bytes);
      }
      for (bool clockwise : {true, false}) {
        TIKBitmap target;
        target.SetLocation(location);
        target.SetMemoryThreshold(location == ikFile ? 0 : INT64_MAX);
        clockwise ? Rotate90CW(&source, &target) : Rotate90CCW(&source, &target);
        ASSERT_EQ(target.Width(), 150);
        ASSERT_EQ(target.Height(), 37);
        ASSERT_EQ(target.PixelFormat(), format);
        for (int32_t y = 0; y < 150; ++y)
          for (int32_t x = 0; x < 37; ++x) {
            const int32_t tx = clockwise ? 150 - 1 - y : y, ty = clockwise ? x : 37 - 1 - x;
            uint8_t want[8], got[8];
            std::memcpy(want, static_cast<uint8_t*>(source.ScanLine(y)) + x * bytes, static_cast<size_t>(bytes));
            std::memcpy(got, static_cast<uint8_t*>(target.ScanLine(ty)) + tx * bytes, static_cast<size_t>(bytes));
            ASSERT_EQ(std::memcmp(want, got, static_cast<size_t>(bytes)), 0)
                << format << " " << location << " " << clockwise << " at " << x << "," << y;
          }
      }
    }
  }
}

TEST(IkGeometry, OneBitRotationByAnyAngleKeepsABlockAndFillsTheBackground) {
  TIKBitmap mono;
  MakeMono(mono, 20, 20, [](int32_t x, int32_t y) { return x >= 8 && x < 12 && y >= 8 && y < 12; });
  TProgressRec progress;
  Rotate1Bit(&mono, true, progress, 30);
  ASSERT_GT(mono.Width(), 20);
  EXPECT_TRUE(Bit(mono, 0, 0));  // outside the source: the background bit
  EXPECT_TRUE(Bit(mono, mono.Width() / 2, mono.Height() / 2));
}

TEST(IkGeometry, StretchRepeatsPixels) {
  TIKBitmap src, dst;
  MakeRGB(src, 3, 1, Distinct);
  dst.Allocate(6, 2, ikRGB24);
  StretchIKBitmap(&src, &dst, nullptr, nullptr);
  for (int32_t x = 0; x < 6; ++x) {
    EXPECT_EQ(dst.GetPixelRGB24(x, 0), Distinct(x / 2, 0));
    EXPECT_EQ(dst.GetPixelRGB24(x, 1), Distinct(x / 2, 0));
  }
  TIKBitmap mono, wide;
  MakeMono(mono, 3, 1, [](int32_t x, int32_t) { return x == 1; });
  wide.Allocate(6, 1, ikMono1);
  StretchIKBitmap(&mono, &wide, nullptr, nullptr);
  for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(Bit(wide, x, 0), x / 2 == 1);
}

TEST(IkGeometry, FlipMirrorsOneBitRowsAndTheAlphaPlane) {
  TIKBitmap mono;
  MakeMono(mono, 10, 1, [](int32_t x, int32_t) { return x == 0 || x == 3; });
  FlipIKBitmap(&mono, 0);
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(Bit(mono, x, 0), x == 9 || x == 6) << x;

  TIKBitmap img;
  MakeRGB(img, 3, 2, Distinct);
  img.GetAlphaChannel()->SetPixelByte(0, 0, 7);
  FlipIKBitmap(&img, 1);
  EXPECT_EQ(img.GetPixelRGB24(2, 0), Distinct(2, 1));
  EXPECT_EQ(img.GetAlphaPixel(0, 1), 7);
  FlipIKBitmap(&img, 0);
  EXPECT_EQ(img.GetPixelRGB24(0, 0), Distinct(2, 1));
  EXPECT_EQ(img.GetAlphaPixel(2, 1), 7);
}

TEST(IkGeometry, ResampleImageGraysTransparentSourcePixelsAndCarriesAlpha) {
  TIKBitmap src, dst;
  MakeRGB(src, 4, 4, [](int32_t, int32_t) { return CreateRGB(255, 0, 0); });
  TIKBitmap* alpha = src.GetAlphaChannel();
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) alpha->SetPixelByte(x, y, x < 2 ? 0 : 255);
  dst.Allocate(2, 2, ikRGB24);
  int32_t calls = 0;
  ResampleImage(
      &src, &dst, rfFastLinear, [&](forms::TObject*, int32_t) { ++calls; }, nullptr);
  EXPECT_EQ(src.GetPixelRGB24(0, 0), CreateRGB(128, 128, 128));
  EXPECT_EQ(src.GetPixelRGB24(3, 0), CreateRGB(255, 0, 0));
  EXPECT_EQ(dst.GetPixelRGB24(1, 1), CreateRGB(255, 0, 0));
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlphaPixel(1, 0), 255);
  EXPECT_LT(dst.GetAlphaPixel(0, 0), 255);
  EXPECT_GT(calls, 0);
}

TEST(IkGeometry, ExifOrientationSizesAndNoOps) {
  for (int32_t o : {1, 9, 0}) {
    TIKBitmap img;
    MakeRGB(img, 4, 3, Distinct);
    ApplyExifOrientation(&img, o);
    EXPECT_EQ(img.GetPixelRGB24(3, 2), Distinct(3, 2));
  }
  TIKBitmap img;
  MakeRGB(img, 40, 30, Distinct);
  ApplyExifOrientation(&img, 6);
  EXPECT_EQ(img.Width(), 30);
  EXPECT_EQ(img.Height(), 40);
}

// Every orientation gives the same pixels as ImageMagick's -auto-orient.
TEST(IkGeometry, ExifOrientationMatchesImageMagick) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  const testsupport::TempFolder dirFolder("vorix-orient");
  const std::string dir = dirFolder.Path();
  const char* names[] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                         "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  TIKBitmap source;
  MakeRGB(source, 5, 3, Distinct);
  ASSERT_TRUE(testing::WritePpm(source, dir + "/in.ppm"));
  for (int32_t o = 1; o <= 8; ++o) {
    bool ok = false;
    testing::RunCommand("convert " + dir + "/in.ppm -orient " + names[o] + " -auto-orient " + dir + "/out.ppm", &ok);
    ASSERT_TRUE(ok) << o;
    TIKBitmap expected, ours;
    ASSERT_TRUE(testing::ReadPpm(dir + "/out.ppm", expected));
    MakeRGB(ours, 5, 3, Distinct);
    ApplyExifOrientation(&ours, o);
    ASSERT_EQ(ours.Width(), expected.Width()) << o;
    ASSERT_EQ(ours.Height(), expected.Height()) << o;
    for (int32_t y = 0; y < ours.Height(); ++y)
      for (int32_t x = 0; x < ours.Width(); ++x)
        ASSERT_EQ(ours.GetPixelRGB24(x, y), expected.GetPixelRGB24(x, y))
            << "orientation " << o << " at " << x << "," << y;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace imaging
