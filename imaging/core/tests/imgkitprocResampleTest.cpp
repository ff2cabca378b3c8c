#include "imaging/core/imgkitprocResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/tests/IkPixelTestSupport.h"
#include "imaging/core/tests/IkTestFolder.h"

namespace imaging {
namespace {

using testing::Bit;
using testing::MakeGray;
using testing::MakeMono;
using testing::MakeRGB;

constexpr TResampleFilter kKernelFilters[] = {rfTriangle, rfHermite,  rfBell,    rfBSpline,
                                              rfLanczos3, rfMitchell, rfNearest, rfLinear};

TRGB Pattern(int32_t x, int32_t y) {
  return CreateRGB(static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(x * 5 ^ y * 13),
                   static_cast<uint8_t>((x + y) * 29));
}

TEST(IkResample, FastLinearAtTheSameSizeCopies) {
  TIKBitmap src, dst;
  MakeRGB(src, 100, 100, Pattern);
  dst.Allocate(100, 100, ikRGB24);
  Resample24(&src, &dst, rfFastLinear);
  for (int32_t y = 0; y < 100; y += 7)
    for (int32_t x = 0; x < 100; x += 3) ASSERT_EQ(dst.GetPixelRGB24(x, y), Pattern(x, y));
}

TEST(IkResample, FastLinear8ReductionAveragesItsColumns) {
  TIKBitmap src, dst;
  const uint8_t values[] = {0, 100, 200, 255};
  MakeGray(src, 4, 1, [&](int32_t x, int32_t) { return values[x]; });
  dst.Allocate(2, 1, ikGray8);
  FastLinear8(&src, &dst);
  EXPECT_EQ(dst.GetPixelByte(0, 0), 100);  // columns 0..2
  EXPECT_EQ(dst.GetPixelByte(1, 0), 200);  // column 2 alone
  // Enlarging interpolates with 17-bit fractions: half way is the mean.
  TIKBitmap two, four;
  MakeGray(two, 2, 1, [](int32_t x, int32_t) { return static_cast<uint8_t>(x ? 200 : 100); });
  four.Allocate(4, 1, ikGray8);
  FastLinear8(&two, &four);
  EXPECT_EQ(four.GetPixelByte(0, 0), 100);
  EXPECT_EQ(four.GetPixelByte(1, 0), 150);
  EXPECT_EQ(four.GetPixelByte(2, 0), 200);
  EXPECT_EQ(four.GetPixelByte(3, 0), 200);
}

// The fast linear rule written out for one destination pixel of one
// channel: each source row's value across (the mean of the covered
// columns when reducing, else the 17-bit interpolation), then those row
// values combined down the same way.
int32_t FastLinearReference(const std::function<int32_t(int32_t, int32_t)>& s, int32_t w, int32_t h, int32_t W,
                            int32_t H, int32_t i, int32_t j) {
  const double dx = static_cast<double>(W) / w, dy = static_cast<double>(H) / h;
  auto combine = [](double d, int32_t k, int32_t last, int32_t size, bool withSlack, auto&& at) {
    const double t = k / d;
    const auto q = static_cast<int32_t>(t);
    if (d > 1) {
      const auto p = static_cast<int32_t>((t - std::floor(t)) * 131072);
      const int32_t a = at(q), b = at(std::min(q + 1, size - 1));
      return a + (b - a) * p / 131072;
    }
    const auto r = static_cast<int32_t>(std::min(k + 1, last) / d + (withSlack ? 1e-10 : 0));
    int32_t sum = 0;
    for (int32_t n = q; n <= r; ++n) sum += at(n);
    return sum / (r - q + 1);
  };
  auto across = [&](int32_t y) { return combine(dx, i, W - 1, w, true, [&](int32_t x) { return s(x, y); }); };
  return combine(dy, j, H - 1, h, false, across);
}

TEST(IkResample, FastLinearAveragesTheCoveredRowsWhenReducing) {
  // By hand: a column of four rows (0, 100, 200, 255) to two rows.
  TIKBitmap column, half;
  const uint8_t values[] = {0, 100, 200, 255};
  MakeGray(column, 1, 4, [&](int32_t, int32_t y) { return values[y]; });
  half.Allocate(1, 2, ikGray8);
  FastLinear8(&column, &half);
  EXPECT_EQ(half.GetPixelByte(0, 0), 100);  // rows 0..2
  EXPECT_EQ(half.GetPixelByte(0, 1), 200);  // row 2 alone

  // Pictures whose rows all differ, reduced in height (and in width, or
  // enlarged in width), and enlarged in height, against the rule above;
  // an eighth-size camera decode into a thumbnail box, and columns
  // thousands of pixels wide.
  struct Sizes {
    int32_t w, h, W, H;
  };
  for (const Sizes& z : {Sizes{11, 9, 4, 3}, Sizes{7, 10, 12, 4}, Sizes{13, 17, 5, 6}, Sizes{9, 5, 4, 11},
                         Sizes{500, 375, 80, 60}, Sizes{9001, 3, 2, 2}}) {
    SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h) + " to " + std::to_string(z.W) + "x" +
                 std::to_string(z.H));
    TIKBitmap src, dst, gray, grayDst;
    MakeRGB(src, z.w, z.h, Pattern);
    dst.Allocate(z.W, z.H, ikRGB24);
    Resample24(&src, &dst, rfFastLinear);
    MakeGray(gray, z.w, z.h, [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 53 + y * y * 31) % 256); });
    grayDst.Allocate(z.W, z.H, ikGray8);
    FastLinear8(&gray, &grayDst);
    for (int32_t j = 0; j < z.H; ++j)
      for (int32_t i = 0; i < z.W; ++i) {
        const TRGB got = dst.GetPixelRGB24(i, j);
        const uint8_t channels[3] = {got.r, got.g, got.b};
        for (int c = 0; c < 3; ++c) {
          const auto of = [&](int32_t x, int32_t y) {
            const TRGB p = Pattern(x, y);
            return static_cast<int32_t>(c == 0 ? p.r : c == 1 ? p.g : p.b);
          };
          ASSERT_EQ(channels[c], FastLinearReference(of, z.w, z.h, z.W, z.H, i, j))
              << "channel " << c << " at " << i << "," << j;
        }
        const auto grayOf = [&](int32_t x, int32_t y) { return static_cast<int32_t>(gray.GetPixelByte(x, y)); };
        ASSERT_EQ(grayDst.GetPixelByte(i, j), FastLinearReference(grayOf, z.w, z.h, z.W, z.H, i, j))
            << "gray at " << i << "," << j;
      }
  }
}

TEST(IkResample, KernelFiltersKeepAFlatPictureFlat) {
  for (TResampleFilter f : kKernelFilters) {
    for (auto [w, h] : {std::pair{40, 30}, std::pair{9, 13}}) {
      TIKBitmap src, dst;
      MakeRGB(src, 20, 20, [](int32_t, int32_t) { return CreateRGB(200, 90, 17); });
      dst.Allocate(w, h, ikRGB24);
      Resample24(&src, &dst, f);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          ASSERT_EQ(dst.GetPixelRGB24(x, y), CreateRGB(200, 90, 17)) << int(f) << " " << w << " at " << x << "," << y;
    }
  }
}

// The kernel rule written out plainly: per destination index the source
// indices around its centre (mirrored at the edges) with their weights
// rounded to 1/256 (zeros dropped); every source row across into 8-bit
// values first, then those down, each sum divided by its weights' total
// (by 256 when that is 0) and clamped.
std::vector<uint8_t> KernelReference(const std::vector<uint8_t>& src, int32_t w, int32_t h, int32_t channels, int32_t W,
                                     int32_t H, TResampleFilter filter) {
  const TResampleKernel k = ResampleKernelOf(filter);
  struct Tap {
    int32_t index, weight;
  };
  auto taps = [&](int32_t from, int32_t to, int32_t i, int32_t& total) {
    const double scale = from > 1 && to > 1 ? static_cast<double>(to - 1) / (from - 1) : static_cast<double>(to) / from;
    const double width = scale >= 1 ? k.Support : k.Support / scale, center = i / scale;
    std::vector<Tap> out;
    total = 0;
    for (auto j = static_cast<int32_t>(std::floor(center - width));
         j <= static_cast<int32_t>(std::ceil(center + width)); ++j) {
      const double v = scale >= 1 ? k.Kernel(center - j) * 256 : k.Kernel((center - j) * scale) * 256 * scale;
      const auto weight = static_cast<int32_t>(std::nearbyint(v));
      if (weight == 0) continue;
      int32_t n = j < 0 ? -j : j;
      if (n >= from) n = 2 * from - 1 - n;
      out.push_back({std::clamp(n, 0, from - 1), weight});
      total += weight;
    }
    return out;
  };
  auto divide = [](int32_t sum, int32_t total) {
    return static_cast<uint8_t>(std::clamp(total ? sum / total : sum / 256, 0, 255));
  };
  std::vector<uint8_t> across(static_cast<size_t>(W) * h * channels), out(static_cast<size_t>(W) * H * channels);
  for (int32_t i = 0; i < W; ++i) {
    int32_t total = 0;
    const std::vector<Tap> t = taps(w, W, i, total);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t c = 0; c < channels; ++c) {
        int32_t sum = 0;
        for (const Tap& p : t) sum += p.weight * src[(static_cast<size_t>(y) * w + p.index) * channels + c];
        across[(static_cast<size_t>(y) * W + i) * channels + c] = divide(sum, total);
      }
  }
  for (int32_t j = 0; j < H; ++j) {
    int32_t total = 0;
    const std::vector<Tap> t = taps(h, H, j, total);
    for (size_t x = 0; x < static_cast<size_t>(W) * channels; ++x) {
      int32_t sum = 0;
      for (const Tap& p : t) sum += p.weight * across[static_cast<size_t>(p.index) * W * channels + x];
      out[static_cast<size_t>(j) * W * channels + x] = divide(sum, total);
    }
  }
  return out;
}

TEST(IkResample, KernelFiltersGiveTheTwoPassRuleExactly) {
  // Reductions by large and small factors, enlargements, mixed, one-row
  // and one-column sources, in 24-bit and 8-bit gray, with every kernel.
  struct Sizes {
    int32_t w, h, W, H;
  };
  const Sizes sizes[] = {{97, 61, 19, 12}, {601, 41, 120, 8}, {40, 30, 33, 29}, {13, 9, 40, 31},
                         {50, 7, 12, 20},  {1, 9, 5, 4},      {9, 1, 4, 3}};
  for (TResampleFilter f : kKernelFilters)
    for (const Sizes& z : sizes)
      for (int32_t channels : {3, 1}) {
        SCOPED_TRACE(::testing::Message()
                     << int(f) << " " << z.w << "x" << z.h << " to " << z.W << "x" << z.H << " " << channels);
        std::vector<uint8_t> pixels(static_cast<size_t>(z.w) * z.h * channels);
        for (size_t n = 0; n < pixels.size(); ++n) pixels[n] = static_cast<uint8_t>((n * 7919 + n / 5 * 31) % 251);
        TIKBitmap src, dst;
        if (channels == 3) {
          src.Allocate(z.w, z.h, ikRGB24);
          dst.Allocate(z.W, z.H, ikRGB24);
        } else {
          src.Allocate(z.w, z.h, ikGray8);
          dst.Allocate(z.W, z.H, ikGray8);
        }
        for (int32_t y = 0; y < z.h; ++y)
          std::memcpy(src.ScanLine(y), &pixels[static_cast<size_t>(y) * z.w * channels],
                      static_cast<size_t>(z.w) * channels);
        if (channels == 3)
          Resample24(&src, &dst, f);
        else
          ResampleGray8(&src, &dst, f);
        const std::vector<uint8_t> expected = KernelReference(pixels, z.w, z.h, channels, z.W, z.H, f);
        for (int32_t y = 0; y < z.H; ++y)
          ASSERT_EQ(std::memcmp(dst.ScanLine(y), &expected[static_cast<size_t>(y) * z.W * channels],
                                static_cast<size_t>(z.W) * channels),
                    0)
              << "row " << y;
      }
}

TEST(IkResample, TriangleEnlargementInterpolatesARamp) {
  // Source columns 0, 50, ..., 250; 6 -> 11 puts every other target column
  // half way between two source columns.
  TIKBitmap src, dst;
  MakeGray(src, 6, 2, [](int32_t x, int32_t) { return static_cast<uint8_t>(x * 50); });
  dst.Allocate(11, 2, ikGray8);
  ResampleGray8(&src, &dst, rfTriangle);
  for (int32_t x = 0; x < 11; ++x) EXPECT_NEAR(dst.GetPixelByte(x, 0), x * 25, 1) << x;
}

TEST(IkResample, LanczosReductionFollowsTheSourceAndClampsItsOvershoot) {
  // A sharp edge: the lobes overshoot, the result stays within 0..255 and
  // far from the edge keeps the source values.
  TIKBitmap src, dst;
  MakeRGB(src, 60, 4, [](int32_t x, int32_t) { return x < 30 ? CreateRGB(0, 0, 0) : CreateRGB(255, 255, 255); });
  dst.Allocate(20, 2, ikRGB24);
  Resample24(&src, &dst, rfLanczos3);
  EXPECT_EQ(dst.GetPixelRGB24(0, 0).r, 0);
  EXPECT_EQ(dst.GetPixelRGB24(19, 1).r, 255);
  for (int32_t x = 1; x < 19; ++x) EXPECT_LE(dst.GetPixelRGB24(x - 1, 0).r, dst.GetPixelRGB24(x + 1, 0).r + 40);
}

// Lanczos-3 from its definition, apart from the filter's own kernel: the
// sinc windowed by the sinc three times as wide, nothing from three pixels
// out.
double LanczosThree(double x) {
  const auto sinc = [](double t) { return t == 0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t); };
  return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
}

TEST(IkResample, LanczosKernelIsTheSincWindowedByTheSincThreeTimesAsWide) {
  const TResampleKernel k = ResampleKernelOf(rfLanczos3);
  ASSERT_NE(k.Kernel, nullptr);
  EXPECT_EQ(k.Support, 3);
  // Worked out by hand: L(0.5) = 6 / pi^2, L(1.5) = -4 / (3 pi^2),
  // L(2.5) = 6 / (25 pi^2); zero at every other whole number.
  const std::pair<double, double> values[] = {
      {0, 1},           {0.25, 0.8900671}, {0.5, 0.6079271}, {1, 0},   {1.5, -0.1350949}, {1.75, -0.0677913}, {2, 0},
      {2.5, 0.0243171}, {2.75, 0.0073559}, {3, 0},           {3.5, 0}, {-0.5, 0.6079271}, {-2.5, 0.0243171}};
  for (auto [x, want] : values) EXPECT_NEAR(k.Kernel(x), want, 1e-7) << x;
  // Between them, every sixteenth of a pixel against the definition; the
  // worst point is told.
  double worst = 0, worstAt = 0;
  for (double x = -3.5; x <= 3.5; x += 1.0 / 16) {
    const double off = std::fabs(k.Kernel(x) - LanczosThree(x));
    if (off > worst) {
      worst = off;
      worstAt = x;
    }
  }
  EXPECT_LE(worst, 1e-12) << "at " << worstAt;
}

// Every filter's kernel and support against values worked by hand from its
// formula: the middle, half way, the whole numbers, between the pieces and
// at and past the support's edge. The two-pass cases take their weights
// from these kernels, so a wrong constant here would pass them all.
TEST(IkResample, EveryKernelHasTheValuesItsFormulaGives) {
  const struct {
    TResampleFilter filter;
    double support;
  } supports[] = {{rfTriangle, 1}, {rfHermite, 1},  {rfBell, 1.5},  {rfBSpline, 2},
                  {rfLanczos3, 3}, {rfMitchell, 2}, {rfNearest, 1}, {rfLinear, 1}};
  for (auto [filter, support] : supports)
    EXPECT_EQ(ResampleKernelOf(filter).Support, support) << static_cast<int>(filter);
  EXPECT_EQ(ResampleKernelOf(rfNone).Kernel, nullptr);
  EXPECT_EQ(ResampleKernelOf(rfFastLinear).Kernel, nullptr);

  const struct {
    TResampleFilter filter;
    double x, expected;
  } rows[] = {
      // 1 - a
      {rfTriangle, 0, 1},
      {rfTriangle, 0.5, 0.5},
      {rfTriangle, -0.25, 0.75},
      {rfTriangle, 1, 0},
      {rfTriangle, 1.5, 0},
      // (2a - 3) a^2 + 1: 0.5 -> -2 / 4 + 1; 0.25 -> -2.5 / 16 + 1
      {rfHermite, 0, 1},
      {rfHermite, 0.5, 0.5},
      {rfHermite, -0.25, 0.84375},
      {rfHermite, 1, 0},
      {rfHermite, 1.5, 0},
      // 0.75 - a^2 inside a half, 0.5 (a - 1.5)^2 out to 1.5
      {rfBell, 0, 0.75},
      {rfBell, 0.25, 0.6875},
      {rfBell, 0.5, 0.5},
      {rfBell, -1, 0.125},
      {rfBell, 1.25, 0.03125},
      {rfBell, 1.5, 0},
      {rfBell, 2.5, 0},
      // 0.5 a^3 - a^2 + 2/3 inside 1: 0.5 -> 1/16 - 1/4 + 2/3 = 23/48;
      // (2 - a)^3 / 6 out to 2: 1 -> 1/6, 1.5 -> 1/48
      {rfBSpline, 0, 2.0 / 3},
      {rfBSpline, 0.5, 23.0 / 48},
      {rfBSpline, -0.5, 23.0 / 48},
      {rfBSpline, 1, 1.0 / 6},
      {rfBSpline, 1.5, 1.0 / 48},
      {rfBSpline, 2, 0},
      {rfBSpline, 2.5, 0},
      // sinc(a) sinc(a / 3): 6 / pi^2, -4 / (3 pi^2), 6 / (25 pi^2)
      {rfLanczos3, 0, 1},
      {rfLanczos3, 0.5, 6 / (M_PI * M_PI)},
      {rfLanczos3, 1, 0},
      {rfLanczos3, 1.5, -4 / (3 * M_PI * M_PI)},
      {rfLanczos3, 2.5, 6 / (25 * M_PI * M_PI)},
      {rfLanczos3, 3, 0},
      // (7a^3 - 12a^2 + 16/3) / 6 inside 1: 0 -> 8/9, 0.5 -> 77/144, 1 -> 1/18;
      // (-7/3 a^3 + 12a^2 - 20a + 32/3) / 6 out to 2: 1.5 -> -5/144
      {rfMitchell, 0, 8.0 / 9},
      {rfMitchell, 0.5, 77.0 / 144},
      {rfMitchell, -0.5, 77.0 / 144},
      {rfMitchell, 1, 1.0 / 18},
      {rfMitchell, 1.5, -5.0 / 144},
      {rfMitchell, 2, 0},
      {rfMitchell, 2.5, 0},
      // 1 on (-0.5, 0.5]: the right end in, the left out
      {rfNearest, 0, 1},
      {rfNearest, 0.5, 1},
      {rfNearest, -0.5, 0},
      {rfNearest, -0.25, 1},
      {rfNearest, 1, 0},
      {rfNearest, 1.5, 0},
      // x + 1 on [-1, 0), 1 - x on [0, 1)
      {rfLinear, 0, 1},
      {rfLinear, 0.5, 0.5},
      {rfLinear, -0.5, 0.5},
      {rfLinear, -1, 0},
      {rfLinear, 1, 0},
      {rfLinear, 1.5, 0},
      {rfLinear, -1.5, 0},
  };
  for (const auto& r : rows) {
    const TResampleKernel k = ResampleKernelOf(r.filter);
    ASSERT_NE(k.Kernel, nullptr) << static_cast<int>(r.filter);
    EXPECT_NEAR(k.Kernel(r.x), r.expected, 1e-12) << "filter " << static_cast<int>(r.filter) << " at " << r.x;
  }
}

TEST(IkResample, LanczosEnlargementWeighsTheNeighboursByTheKernel) {
  // One bright column on gray, 7 -> 13 columns: every other target column
  // lies half way between two source columns, where the lobes count. Each
  // target pixel is the kernel-weighted mean of the source columns, within
  // the rounding of the weights to 1/256. Past the edges the source
  // mirrors its gray, so the weights summed are those of every whole
  // position within reach.
  const auto source = [](int32_t x, int32_t) { return static_cast<uint8_t>(x == 3 ? 200 : 100); };
  const auto expected = [](int32_t i) {
    const double center = i / 2.0;
    double sum = 0;
    for (int32_t j = -3; j <= 10; ++j) sum += LanczosThree(center - j);
    return 100 + 100 * LanczosThree(center - 3) / sum;
  };
  TIKBitmap rgb, rgbOut, gray, grayOut;
  MakeRGB(rgb, 7, 2, [&](int32_t x, int32_t y) {
    const uint8_t v = source(x, y);
    return CreateRGB(v, v, v);
  });
  rgbOut.Allocate(13, 2, ikRGB24);
  Resample24(&rgb, &rgbOut, rfLanczos3);
  MakeGray(gray, 7, 2, source);
  grayOut.Allocate(13, 2, ikGray8);
  ResampleGray8(&gray, &grayOut, rfLanczos3);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t i = 0; i < 13; ++i) {
      EXPECT_NEAR(rgbOut.GetPixelRGB24(i, y).r, expected(i), 1) << i << "," << y;
      EXPECT_NEAR(rgbOut.GetPixelRGB24(i, y).b, expected(i), 1) << i << "," << y;
      EXPECT_NEAR(grayOut.GetPixelByte(i, y), expected(i), 1) << i << "," << y;
    }
}

TEST(IkResample, KernelFilterLeavesADestinationOfAOnePixelSourceAlone) {
  TIKBitmap src, dst;
  MakeRGB(src, 1, 1, [](int32_t, int32_t) { return CreateRGB(9, 9, 9); });
  MakeRGB(dst, 4, 4, [](int32_t, int32_t) { return CreateRGB(1, 2, 3); });
  Resample24(&src, &dst, rfLanczos3);
  EXPECT_EQ(dst.GetPixelRGB24(2, 2), CreateRGB(1, 2, 3));
}

TEST(IkResample, DestinationsOfAnotherFormatAreLeftAlone) {
  // 24-bit rows must never be written into 8-bit rows.
  for (TResampleFilter f : {rfFastLinear, rfBilinear, rfBicubic, rfLanczos3}) {
    TIKBitmap src, dst;
    MakeRGB(src, 8, 8, Pattern);
    MakeGray(dst, 4, 4, [](int32_t, int32_t) { return 7; });
    Resample24(&src, &dst, f);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) ASSERT_EQ(dst.GetPixelByte(x, y), 7) << int(f);
  }
}

TEST(IkResample, AreaResamplingAveragesFootprints) {
  // 4 x 4 -> 2 x 2: each target pixel is the mean of a 2 x 2 block.
  TIKBitmap src, dst;
  MakeRGB(src, 4, 4, [](int32_t x, int32_t y) {
    return CreateRGB(static_cast<uint8_t>((x / 2 + 2 * (y / 2)) * 40 + (x % 2) * 10), 0, 0);
  });
  dst.Allocate(2, 2, ikRGB24);
  Resample24(&src, &dst, rfBilinear);
  EXPECT_EQ(dst.GetPixelRGB24(0, 0).r, 5);
  EXPECT_EQ(dst.GetPixelRGB24(1, 0).r, 45);
  EXPECT_EQ(dst.GetPixelRGB24(0, 1).r, 85);
  EXPECT_EQ(dst.GetPixelRGB24(1, 1).r, 125);
  // Footprints that cut pixels (3 -> 2) of a flat picture stay flat, in
  // both interpolations and both directions.
  for (TResampleFilter f : {rfBilinear, rfBicubic})
    for (auto [w, h] : {std::pair{2, 2}, std::pair{7, 5}, std::pair{2, 7}}) {
      TIKBitmap flat, out;
      MakeRGB(flat, 3, 3, [](int32_t, int32_t) { return CreateRGB(201, 77, 3); });
      out.Allocate(w, h, ikRGB24);
      Resample24(&flat, &out, f);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) ASSERT_EQ(out.GetPixelRGB24(x, y), CreateRGB(201, 77, 3)) << int(f);
    }
}

TEST(IkResample, AreaReductionGivesTheFootprintSumsExactly) {
  // Each destination pixel: per source row under it, the pixels across
  // weighted by the length of them it covers, those row sums weighted by
  // the height covered, over the area, in this order in doubles.
  auto pieces = [](int32_t src, int32_t dst, int32_t i) {
    const double g = static_cast<double>(src) / dst, a = i * g, b = std::min((i + 1) * g, static_cast<double>(src));
    std::vector<std::pair<int32_t, double>> out;
    for (double pos = a; pos < b - 1e-12;) {
      const auto cell = std::min(static_cast<int32_t>(pos), src - 1);
      const double next = std::min(static_cast<double>(cell + 1), b);
      out.push_back({cell, next - pos});
      pos = next;
    }
    return out;
  };
  const int32_t w = 211, h = 97, W = 43, H = 20;
  TIKBitmap src, dst;
  MakeRGB(src, w, h, Pattern);
  dst.Allocate(W, H, ikRGB24);
  Resample24(&src, &dst, rfBilinear);
  const double area = (static_cast<double>(w) / W) * (static_cast<double>(h) / H);
  for (int32_t j = 0; j < H; ++j)
    for (int32_t i = 0; i < W; ++i) {
      double acc[3] = {0, 0, 0};
      for (auto [y, ly] : pieces(h, H, j)) {
        double across[3] = {0, 0, 0};
        for (auto [x, lx] : pieces(w, W, i)) {
          const TRGB p = Pattern(x, y);
          across[0] += lx * p.b;
          across[1] += lx * p.g;
          across[2] += lx * p.r;
        }
        for (int c = 0; c < 3; ++c) acc[c] += ly * across[c];
      }
      const TRGB got = dst.GetPixelRGB24(i, j);
      const uint8_t channels[3] = {got.b, got.g, got.r};
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(channels[c], std::clamp(static_cast<int32_t>(acc[c] / area + 1e-6), 0, 255))
            << i << "," << j << " " << c;
    }
}

TEST(IkResample, ProjectionsKeepALonePixelOfTheKeptShade) {
  TIKBitmap black, white, out;
  MakeMono(black, 64, 64, [](int32_t x, int32_t y) { return x == 37 && y == 21; });
  out.Allocate(8, 8, ikMono1);
  Resample1Bit(&black, &out, rfProjectWB);
  int32_t set = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) set += Bit(out, x, y);
  EXPECT_EQ(set, 1);
  EXPECT_TRUE(Bit(out, 37 / 8 + 1, 21 / 8 + 1) || Bit(out, 37 / 8, 21 / 8));

  MakeMono(white, 64, 64, [](int32_t x, int32_t y) { return !(x == 5 && y == 60); });
  Resample1Bit(&white, &out, rfProjectBW);
  int32_t clear = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) clear += !Bit(out, x, y);
  EXPECT_EQ(clear, 1);

  // 24-bit sources: bright means all three channels above 128.
  TIKBitmap rgb, mono;
  MakeRGB(rgb, 16, 16,
          [](int32_t x, int32_t y) { return x == 3 && y == 3 ? CreateRGB(200, 200, 200) : CreateRGB(200, 100, 200); });
  mono.Allocate(4, 4, ikRGB24);
  Resample24(&rgb, &mono, rfProjectWB);
  ASSERT_EQ(mono.PixelFormat(), ikMono1);
  int32_t bright = 0;
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) bright += Bit(mono, x, y);
  EXPECT_EQ(bright, 1);
}

TEST(IkResample, Stretch1BitRectAveragesCheckerBlocks) {
  TIKBitmap checker, out;
  MakeMono(checker, 8, 8, [](int32_t x, int32_t y) { return (x + y) % 2 == 0; });
  out.Allocate(4, 4, ikRGB24);
  Stretch1BitRect(&checker, 0, 0, &out, 7, 7);
  EXPECT_EQ(out.GetPixelRGB24(0, 0), CreateRGB(127, 127, 127));  // 2 of a 2 x 2 block
  const uint8_t diagonal = out.GetPixelRGB24(1, 1).r;            // a 3 x 3 block
  EXPECT_TRUE(diagonal == 113 || diagonal == 141) << int(diagonal);
  // A rectangle reaching past the source reads only the source.
  TIKBitmap tail;
  tail.Allocate(4, 4, ikRGB24);
  Stretch1BitRect(&checker, 6, 6, &tail, 13, 13);
  EXPECT_EQ(tail.GetPixelRGB24(3, 3).r, 255);  // pixel (7, 7) of the checker alone
}

TEST(IkResample, OneBitSourcesBecomeGray) {
  TIKBitmap mono, gray;
  MakeMono(mono, 2, 1, [](int32_t x, int32_t) { return x == 1; });
  gray.Allocate(4, 1, ikRGB24);
  Resample1Bit(&mono, &gray, rfFastLinear);
  EXPECT_EQ(gray.GetPixelRGB24(0, 0).r, 0);
  EXPECT_EQ(gray.GetPixelRGB24(1, 0), CreateRGB(127, 127, 127));
  EXPECT_EQ(gray.GetPixelRGB24(3, 0).r, 255);
  TIKBitmap kernel;
  kernel.Allocate(4, 1, ikRGB24);
  Resample1Bit(&mono, &kernel, rfTriangle);
  EXPECT_EQ(kernel.GetPixelRGB24(0, 0).r, 0);
  EXPECT_EQ(kernel.GetPixelRGB24(3, 0).r, 255);
}

// A camera's picture is resampled in bands on several threads; each band
// makes the work rows at its seams again, so every row must be the byte
// of the one pass a caller following the progress gets (one band, one
// thread). Sizes from two bands to four, enlarged and reduced, and a
// destination of fewer rows than bands.
TEST(IkResample, PicturesResampledInBandsGiveTheBytesOfOnePass) {
  struct Case {
    int32_t w, h, W, H;
  };
  const Case cases[] = {
      {2400, 1000, 480, 200}, {3000, 2000, 1280, 853}, {1500, 1400, 1700, 1510}, {2200, 1000, 300, 3}};
  auto noProgress = [](void*, forms::TObject*, int32_t) {};
  // Four cores whatever the machine, or a one-core machine would compare
  // one pass with itself.
  SetResampleCores(4);
  struct RestoreCores {
    ~RestoreCores() { SetResampleCores(0); }
  } restore;
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfNearest})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << int(f) << " " << c.w << "x" << c.h << " to " << c.W << "x" << c.H);
      TIKBitmap src, banded, onePass;
      src.SetMemoryThreshold(INT64_MAX);
      MakeRGB(src, c.w, c.h, Pattern);
      ASSERT_EQ(src.Location(), ikMemory);
      for (TIKBitmap* d : {&banded, &onePass}) {
        d->SetMemoryThreshold(INT64_MAX);
        d->Allocate(c.W, c.H, ikRGB24);
        ASSERT_EQ(d->Location(), ikMemory);
      }
      Resample24(&src, &banded, f);
      Resample24(&src, &onePass, f, nullptr, noProgress, nullptr);
      for (int32_t y = 0; y < c.H; ++y)
        ASSERT_EQ(std::memcmp(banded.ScanLine(y), onePass.ScanLine(y), static_cast<size_t>(c.W) * 3), 0) << "row " << y;
    }
}

// The bands' threads are kept between resamples and shared by callers on
// several threads at once: each caller gets its own picture's rows, all of
// them, by the time it returns (each round checks them at once, over a
// destination cleared before).
TEST(IkResample, CallersOnSeveralThreadsAtOnceEachGetTheirOwnBands) {
  struct Case {
    int32_t w, h, W, H;
  };
  const Case cases[] = {{2400, 1000, 480, 200}, {3000, 2000, 1280, 853}, {2200, 1000, 300, 3}, {1800, 1300, 600, 433}};
  auto noProgress = [](void*, forms::TObject*, int32_t) {};
  SetResampleCores(4);
  struct RestoreCores {
    ~RestoreCores() { SetResampleCores(0); }
  } restore;
  struct Work {
    Case size;
    TIKBitmap src, onePass, banded;
    std::string mismatch;  // the first round and row that differed
  };
  std::vector<Work> work(std::size(cases));
  for (size_t i = 0; i < work.size(); ++i) {
    const Case& c = work[i].size = cases[i];
    work[i].src.SetMemoryThreshold(INT64_MAX);
    MakeRGB(work[i].src, c.w, c.h, Pattern);
    for (TIKBitmap* d : {&work[i].onePass, &work[i].banded}) {
      d->SetMemoryThreshold(INT64_MAX);
      d->Allocate(c.W, c.H, ikRGB24);
      ASSERT_EQ(d->Location(), ikMemory);
    }
    Resample24(&work[i].src, &work[i].onePass, rfTriangle, nullptr, noProgress, nullptr);
  }
  std::vector<std::thread> callers;
  for (Work& w : work)
    callers.emplace_back([&w] {
      const auto bytes = static_cast<size_t>(w.size.W) * 3;
      for (int round = 0; round < 4 && w.mismatch.empty(); ++round) {
        for (int32_t y = 0; y < w.size.H; ++y) std::memset(w.banded.ScanLine(y), 0, bytes);
        Resample24(&w.src, &w.banded, rfTriangle);
        for (int32_t y = 0; y < w.size.H && w.mismatch.empty(); ++y)
          if (std::memcmp(w.banded.ScanLine(y), w.onePass.ScanLine(y), bytes) != 0)
            w.mismatch = "round " + std::to_string(round) + " row " + std::to_string(y);
      }
    });
  for (std::thread& t : callers) t.join();
  for (const Work& w : work) EXPECT_EQ(w.mismatch, "") << w.size.w << "x" << w.size.h;
}

class IkResampleInFiles : public testing::SmallThresholdTest {};

// Bitmaps held in temporary files map one row at a time: the passes must
// give the same pixels as in memory.
TEST_F(IkResampleInFiles, EveryPathGivesTheMemoryResult) {
  for (TResampleFilter f : {rfLanczos3, rfFastLinear, rfBilinear, rfBicubic, rfMitchell}) {
    TIKBitmap memSrc, memDst, fileSrc, fileDst;
    memSrc.SetLocation(ikMemory);
    memSrc.SetMemoryThreshold(INT64_MAX);
    memDst.SetMemoryThreshold(INT64_MAX);
    memDst.SetLocation(ikMemory);
    MakeRGB(memSrc, 50, 40, Pattern);
    MakeRGB(fileSrc, 50, 40, Pattern);
    ASSERT_EQ(fileSrc.Location(), ikFile);
    memDst.Allocate(23, 57, ikRGB24);
    fileDst.Allocate(23, 57, ikRGB24);
    ASSERT_EQ(fileDst.Location(), ikFile);
    Resample24(&memSrc, &memDst, f);
    Resample24(&fileSrc, &fileDst, f);
    for (int32_t y = 0; y < 57; ++y)
      for (int32_t x = 0; x < 23; ++x) ASSERT_EQ(memDst.GetPixelRGB24(x, y), fileDst.GetPixelRGB24(x, y)) << int(f);
  }
}

TEST(IkResample, ProgressEndsNearTheWholeAndOnlyWhenAsked) {
  TIKBitmap src, dst;
  MakeRGB(src, 30, 20, Pattern);
  dst.Allocate(10, 7, ikRGB24);
  struct Seen {
    int32_t calls = 0, last = -1;
    bool monotone = true;
  } seen;
  Resample24(
      &src, &dst, rfLanczos3, nullptr,
      [](void* data, forms::TObject*, int32_t p) {
        auto* s = static_cast<Seen*>(data);
        s->monotone = s->monotone && p >= s->last;
        s->last = p;
        ++s->calls;
      },
      &seen);
  EXPECT_EQ(seen.calls, 20 + 7);
  EXPECT_TRUE(seen.monotone);
  EXPECT_EQ(seen.last, 98);  // trunc(30 x 100 / 30.5)
}

}  // namespace
}  // namespace imaging
