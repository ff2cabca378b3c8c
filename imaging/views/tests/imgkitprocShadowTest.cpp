/*
 * Small bitmaps built in memory are run through the soft shadow, the Gaussian kernel and blur,
 * histogram matching and corner rounding. These routines change the bitmap they are given, so a
 * test compares against known fill values or against a copy taken before the call. The blur is
 * checked first by its general behaviour and then byte for byte against a plain reference. That
 * reference takes its weights from the same kernel builder, so a wrong weight would pass there
 * unnoticed and has to be caught by the kernel test.
 */
#include "imaging/views/imgkitprocShadow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsSupport.h"

namespace imaging {
namespace {

// The value goes into every byte of the row, so in a 24-bit picture all three channels are equal.
// Calling it on a bitmap already in use gives that bitmap a new size and format.
void Fill(TIKBitmap& b, int32_t w, int32_t h, TIKPixelFormat f, uint8_t v) {
  b.Allocate(w, h, f);
  for (int32_t y = 0; y < h; ++y) std::memset(b.ScanLine(y), v, static_cast<size_t>(b.RowLength()));
}

TEST(IkShadow, ThumbnailShadowGrowsTheCanvasByItsMargin) {
  TIKBitmap thumb;
  Fill(thumb, 80, 60, ikRGB24, 200);
  AddSoftShadow(&thumb, 3, 3, nullptr, nullptr, nullptr, 0x000000, true, 3.0);
  // Both sides grow by 21: 80 to 101 and 60 to 81. With the picture starting at 10, that leaves 10
  // pixels on the left and top and 11 on the right and bottom.
  ASSERT_EQ(thumb.Width(), 101);
  ASSERT_EQ(thumb.Height(), 81);
  ASSERT_TRUE(thumb.HasAlphaChannel());
  EXPECT_FALSE(thumb.GetAlphaChannel()->Full());
  // The picture sits 10 pixels in, opaque and unchanged.
  int32_t inner = 0;
  for (int32_t y = 10; y < 70; ++y)
    for (int32_t x = 10; x < 90; ++x) {
      ASSERT_EQ(thumb.GetAlphaPixel(x, y), 255);
      ASSERT_EQ(thumb.GetPixelRGB24(x, y), CreateRGB(200, 200, 200));
      ++inner;
    }
  EXPECT_EQ(inner, 80 * 60);
  // Around it the band is black with the blurred alpha, stronger down and
  // right where the shadow falls.
  EXPECT_EQ(thumb.GetPixelRGB24(92, 40), CreateRGB(0, 0, 0));
  // The picture spans columns 10 to 89, so columns 91 and 8 are both two pixels outside it. At
  // equal distance the difference comes from the shadow's offset to the right.
  EXPECT_GT(thumb.GetAlphaPixel(91, 40), thumb.GetAlphaPixel(8, 40));
  EXPECT_GT(thumb.GetAlphaPixel(91, 40), 60);
  EXPECT_EQ(thumb.GetAlphaPixel(0, 0), 0);
  EXPECT_EQ(thumb.GetAlphaPixel(100, 0), 0);
}

TEST(IkShadow, GaussianKernelRadiusShrinksToItsLastWeight) {
  struct Case {
    double sigma;
    int radius;
  } cases[] = {{0.3, 1}, {1.0, 4}, {3.0, 13}, {40.0, 100}};
  for (const Case& c : cases) {
    TGaussianKernel k;
    BuildGaussianKernel(k, c.sigma);
    EXPECT_EQ(k.Radius, c.radius) << c.sigma;
    // Weights are stored at 100 plus their offset, so radius 100 already uses index 200 and has no
    // following weight to look at.
    if (k.Radius > 1 && k.Radius < 100) {
      EXPECT_TRUE(k.IntWeights[100 + k.Radius] != 0 || k.IntWeights[100 - k.Radius] != 0);
      EXPECT_EQ(k.IntWeights[100 + k.Radius + 1], 0);
    }
    int64_t sum = 0;
    for (int32_t w : k.IntWeights) sum += w;
    // The weights are 16.16 fixed point, so 65536 stands for 1. The widest kernel has 201 of them;
    // if each is off by at most half a unit, the sum drifts by no more than 100.5.
    EXPECT_NEAR(sum, 65536, 101) << c.sigma;
  }
}

TEST(IkShadow, GaussianBlurSpreadsAndLeavesOtherImagesAlone) {
  TIKBitmap gray;
  Fill(gray, 21, 21, ikGray8, 0);
  gray.SetPixelByte(10, 10, 255);
  // A sigma of 0 must leave the picture as it was: the spot stays 255 and its neighbour 0.
  GaussianBlur(&gray, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(gray.GetPixelByte(10, 10), 255);
  EXPECT_EQ(gray.GetPixelByte(11, 10), 0);
  GaussianBlur(&gray, nullptr, nullptr, nullptr, 1.5);
  EXPECT_LT(gray.GetPixelByte(10, 10), 255);
  EXPECT_GT(gray.GetPixelByte(11, 10), 0);
  EXPECT_EQ(gray.GetPixelByte(11, 10), gray.GetPixelByte(9, 10));
  // The spot must spread equally down and across, which ties the column pass to the row pass.
  EXPECT_EQ(gray.GetPixelByte(10, 11), gray.GetPixelByte(11, 10));
  EXPECT_EQ(gray.GetPixelByte(0, 0), 0);
  // A flat picture stays flat, edges included.
  TIKBitmap flat;
  Fill(flat, 9, 7, ikRGB24, 123);
  // Near the border the kernel reaches outside the picture. If those samples counted as black
  // instead of repeating the edge pixel, the outer pixels would fall below 123.
  GaussianBlur(&flat, nullptr, nullptr, nullptr, 2.0);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(flat.GetPixelRGB24(x, y), CreateRGB(123, 123, 123));
  TIKBitmap wide;
  Fill(wide, 3, 3, ikGray16, 0);
  wide.SetPixelWord(1, 1, 65535);
  // 16-bit grey is a format the blur does not touch, so the spot keeps its full value even at
  // sigma 2.0.
  GaussianBlur(&wide, nullptr, nullptr, nullptr, 2.0);
  EXPECT_EQ(wide.GetPixelWord(1, 1), 65535);
}

// The blur written plainly: a row pass into a copy, then a column pass,
// each sample a 16.16 weighted sum of its clamped neighbours, rounded.
void ShadowReferenceBlur(TIKBitmap& b, double sigma) {
  TGaussianKernel k;
  BuildGaussianKernel(k, sigma);
  const int32_t r = k.Radius, w = b.Width(), h = b.Height();
  // Everything except 24-bit is taken as one byte per pixel, so this reference serves only ikRGB24
  // and ikGray8.
  const int32_t ch = b.PixelFormat() == ikRGB24 ? 3 : 1;
  // These buffers are packed, without any padding a bitmap row may have, so a sample sits at (y *
  // w + x) * ch + c.
  std::vector<uint8_t> rows(static_cast<size_t>(w * h * ch)), cols(rows.size());
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(&rows[static_cast<size_t>(y * w * ch)], b.ScanLine(y), static_cast<size_t>(w * ch));
  const auto pass = [&](const std::vector<uint8_t>& in, std::vector<uint8_t>& out, bool across) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int32_t c = 0; c < ch; ++c) {
          int64_t sum = 0;
          for (int32_t d = -r; d <= r; ++d) {
            // Clamping repeats the edge pixel: at x = 0 with d = -2 the sample is read from column
            // 0.
            const int32_t px = across ? std::clamp(x + d, 0, w - 1) : x, py = across ? y : std::clamp(y + d, 0, h - 1);
            sum +=
                int64_t{k.IntWeights[static_cast<size_t>(d + 100)]} * in[static_cast<size_t>((py * w + px) * ch + c)];
          }
          // Adding 32768, half of 65536, rounds to the nearest value: a sum worth 100.5 is
          // 6586368, becomes 6619136 and shifts down to 101.
          out[static_cast<size_t>((y * w + x) * ch + c)] = ClampByte(static_cast<int32_t>((sum + 32768) >> 16));
        }
  };
  pass(rows, cols, true);
  // The second pass writes back into the first buffer, which is why the final copy reads from
  // there. It works on bytes already rounded by the first pass, so the tested blur must round in
  // between as well.
  pass(cols, rows, false);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(b.ScanLine(y), &rows[static_cast<size_t>(y * w * ch)], static_cast<size_t>(w * ch));
}

TEST(IkShadow, GaussianBlurEqualsThePlainWeightedSums) {
  struct Case {
    TIKPixelFormat format;
    int32_t w, h;
    double sigma;
  } cases[] = {{ikRGB24, 83, 67, 2.0}, {ikGray8, 70, 5, 3.5}, {ikRGB24, 4, 90, 1.2}, {ikGray8, 3, 2, 6.0}};
  for (const Case& c : cases) {
    TIKBitmap ours, theirs;
    ours.Allocate(c.w, c.h, c.format);
    for (int32_t y = 0; y < c.h; ++y) {
      auto* row = static_cast<uint8_t*>(ours.ScanLine(y));
      for (int32_t i = 0; i < ours.RowLength(); ++i) row[i] = static_cast<uint8_t>((i * 37) ^ (y * 91) ^ (i * y));
    }
    // The copy has to be taken before the blur, which overwrites its input.
    theirs.Assign(&ours);
    GaussianBlur(&ours, nullptr, nullptr, nullptr, c.sigma);
    ShadowReferenceBlur(theirs, c.sigma);
    // Only pixel bytes are compared; whatever follows them in a row is left out.
    const int32_t bytes = c.w * (c.format == ikRGB24 ? 3 : 1);
    for (int32_t y = 0; y < c.h; ++y)
      ASSERT_EQ(std::memcmp(ours.ScanLine(y), theirs.ScanLine(y), static_cast<size_t>(bytes)), 0)
          << c.w << "x" << c.h << " row " << y;
  }
}

TEST(IkShadow, HistogramMatchingFollowsTheReference) {
  TIKBitmap reference, image;
  reference.Allocate(2, 2, ikGray8);
  Fill(image, 4, 4, ikRGB24, 10);
  MatchHistograms(&reference, &image);  // not 24-bit: nothing
  EXPECT_EQ(image.GetPixelRGB24(0, 0), CreateRGB(10, 10, 10));
  // A dark image matched to a bright reference becomes bright.
  Fill(reference, 4, 4, ikRGB24, 220);
  // The image now holds two levels, 20 in the top row and 10 elsewhere. The reference has only
  // 220, so both levels must end there.
  for (int32_t x = 0; x < 4; ++x) image.SetPixelRGB24(x, 0, CreateRGB(20, 20, 20));
  MatchHistograms(&reference, &image);
  EXPECT_EQ(image.GetPixelRGB24(1, 1), CreateRGB(220, 220, 220));
  EXPECT_EQ(image.GetPixelRGB24(1, 0), CreateRGB(220, 220, 220));
}

TEST(IkShadow, RoundCornersClearTheCornersOnly) {
  TIKBitmap img;
  Fill(img, 40, 30, ikRGB24, 50);
  EXPECT_FALSE(RoundCorners(&img, 0, 5));
  EXPECT_FALSE(img.HasAlphaChannel());
  // The result is false here too, although this call does round the corners. Of the three calls
  // only the last, with radii of 8 on a 4 x 4 picture, returns true.
  EXPECT_FALSE(RoundCorners(&img, 8, 6));
  for (auto [x, y] : {std::pair{0, 0}, std::pair{39, 0}, std::pair{0, 29}, std::pair{39, 29}})
    EXPECT_EQ(img.GetAlphaPixel(x, y), 0) << x << "," << y;
  EXPECT_EQ(img.GetAlphaPixel(20, 15), 255);
  EXPECT_EQ(img.GetAlphaPixel(20, 0), 255);
  EXPECT_EQ(img.GetAlphaPixel(0, 15), 255);
  TIKBitmap tiny;
  Fill(tiny, 4, 4, ikRGB24, 50);
  EXPECT_TRUE(RoundCorners(&tiny, 8, 8));
}

}  // namespace
}  // namespace imaging
