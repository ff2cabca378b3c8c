// The frame grabber's picture adjustments against ImageMagick: the same
// picture adjusted by the kernel and by `convert` (-modulate, -negate,
// -flip, -flop, -level, -grayscale) must agree within a few levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "capture/VcGrabbers.h"
#include "capture/VcPictureAdjust.h"

namespace {

using namespace capture;
namespace fs = std::filesystem;

// A picture as rows of blue, green, red, top row first.
struct AdjPicture {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> bgr;
};

class PictureAdjust : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorix-adjust-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs convert and reads its answer back as a binary PPM.
  AdjPicture Convert(const std::string& args) {
    const fs::path out = dir_ / "out.ppm";
    const std::string cmd = "convert " + args + " -depth 8 ppm:" + out.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return ReadPpm(out);
  }
  std::string Source(const std::string& make) {
    const fs::path src = dir_ / "src.ppm";
    const std::string cmd = "convert " + make + " -depth 8 ppm:" + src.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return src.string();
  }
  static AdjPicture ReadPpm(const fs::path& path) {
    AdjPicture p;
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int32_t maxval = 0;
    f >> magic >> p.w >> p.h >> maxval;
    f.get();
    if (magic != "P6" || maxval != 255 || p.w <= 0 || p.h <= 0) return AdjPicture{};
    std::vector<uint8_t> rgb(static_cast<size_t>(p.w) * p.h * 3);
    f.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    p.bgr.resize(rgb.size());
    for (size_t i = 0; i < rgb.size(); i += 3) {
      p.bgr[i] = rgb[i + 2];
      p.bgr[i + 1] = rgb[i + 1];
      p.bgr[i + 2] = rgb[i];
    }
    return p;
  }
  // The largest difference of any channel.
  static int32_t MaxDiff(const AdjPicture& a, const AdjPicture& b) {
    if (a.w != b.w || a.h != b.h || a.bgr.size() != b.bgr.size()) return 256;
    int32_t worst = 0;
    for (size_t i = 0; i < a.bgr.size(); ++i) worst = std::max(worst, std::abs(int32_t(a.bgr[i]) - int32_t(b.bgr[i])));
    return worst;
  }
  static AdjPicture Adjusted(AdjPicture p, const TGrabberProcessing& s) {
    TPictureAdjuster adjuster;
    adjuster.Prepare(s);
    EXPECT_TRUE(adjuster.Apply(p.bgr.data(), p.w, p.h, p.w * 3, 3));
    return p;
  }

  fs::path dir_;
};

TEST_F(PictureAdjust, MatchesImageMagick) {
  // Every colour of a 16-level cube, and a photograph-like plasma.
  const std::string pictures[] = {"hald:4", "-size 96x64 -seed 5 plasma:fractal"};
  struct Case {
    const char* name;
    TGrabberProcessing settings;
    std::string im;
    int32_t tolerance;
  };
  auto with = [](auto set) {
    TGrabberProcessing s;
    set(s);
    return s;
  };
  const Case cases[] = {
      {"darker", with([](auto& s) { s.Brightness = -64; }), "-modulate 50,100,100", 1},
      {"lighter", with([](auto& s) { s.Brightness = 32; }), "-modulate 125,100,100", 1},
      {"paler", with([](auto& s) { s.Saturation = -32; }), "-modulate 100,50,100", 1},
      {"grey by saturation", with([](auto& s) { s.Saturation = -64; }), "-modulate 100,0,100", 1},
      {"richer", with([](auto& s) { s.Saturation = 32; }), "-modulate 100,150,100", 1},
      {"hue +90", with([](auto& s) { s.Hue = 90; }), "-modulate 100,100,150", 1},
      {"hue -60", with([](auto& s) { s.Hue = -60; }), "-modulate 100,100,66.6666667", 1},
      {"all three", with([](auto& s) { s.Brightness = -32, s.Saturation = 16, s.Hue = 120; }),
       "-modulate 75,125,166.6666667", 1},
      {"invert", with([](auto& s) { s.InvertColors = true; }), "-negate", 0},
      {"flip", with([](auto& s) { s.FlipVertical = true; }), "-flip", 0},
      {"flop", with([](auto& s) { s.FlipHorizontal = true; }), "-flop", 0},
      {"both flips", with([](auto& s) { s.FlipVertical = s.FlipHorizontal = true; }), "-flip -flop", 0},
      {"less contrast", with([](auto& s) { s.Contrast = -64; }), "+level 25%,75%", 1},
      {"more contrast", with([](auto& s) { s.Contrast = 64; }), "-level 16.6666667%,83.3333333%", 1},
      {"grey", with([](auto& s) { s.GrayScale = true; }), "-grayscale Rec601Luma", 1},
      {"grey inverted and flopped", with([](auto& s) { s.GrayScale = s.InvertColors = s.FlipHorizontal = true; }),
       "-grayscale Rec601Luma -negate -flop", 1},
  };
  for (const std::string& make : pictures) {
    const std::string src = Source(make);
    const AdjPicture original = ReadPpm(src);
    ASSERT_GT(original.w, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(make + ": " + c.name);
      const AdjPicture expected = Convert(src + " " + c.im);
      EXPECT_LE(MaxDiff(Adjusted(original, c.settings), expected), c.tolerance);
    }
  }
}

// A 32-bit frame stored bottom-up, as DIB sections usually are: the flip
// and the colour change land on the rows as shown, and the fourth byte of
// each pixel is left as it was.
TEST_F(PictureAdjust, BottomUpThirtyTwoBitFrames) {
  const std::string src = Source("-size 40x30 -seed 9 plasma:fractal");
  const AdjPicture original = ReadPpm(src);
  const AdjPicture expected = Convert(src + " -negate -flip -flop");
  ASSERT_EQ(original.w, 40);
  const int32_t w = original.w, h = original.h, stride = w * 4;
  std::vector<uint8_t> frame(static_cast<size_t>(stride) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &frame[static_cast<size_t>(h - 1 - y) * stride + x * 4];
      std::copy_n(&original.bgr[(static_cast<size_t>(y) * w + x) * 3], 3, p);
      p[3] = static_cast<uint8_t>(x + y);
    }
  TGrabberProcessing s;
  s.InvertColors = s.FlipVertical = s.FlipHorizontal = true;
  TPictureAdjuster adjuster;
  adjuster.Prepare(s);
  ASSERT_TRUE(adjuster.Apply(frame.data() + static_cast<size_t>(h - 1) * stride, w, h, -stride, 4));
  AdjPicture got{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = &frame[static_cast<size_t>(h - 1 - y) * stride + x * 4];
      std::copy_n(p, 3, &got.bgr[(static_cast<size_t>(y) * w + x) * 3]);
      // Both flips together move pixel (x, y) to (w-1-x, h-1-y).
      EXPECT_EQ(p[3], static_cast<uint8_t>((w - 1 - x) + (h - 1 - y))) << x << "," << y;
    }
  EXPECT_EQ(MaxDiff(got, expected), 0);
}

// Full-size deinterlacing keeps the first field and rebuilds the second
// from it: a smooth picture whose second field was spoiled comes back to
// within a level, and the last line, with no line below, repeats its
// neighbour.
TEST_F(PictureAdjust, DeinterlaceRebuildsTheSecondField) {
  const std::string src = Source("-size 48x37 gradient:navy-orange");
  const AdjPicture original = ReadPpm(src);
  ASSERT_EQ(original.h, 37);
  AdjPicture combed = original;
  const size_t row = static_cast<size_t>(original.w) * 3;
  for (int32_t y = 1; y < combed.h; y += 2) std::fill_n(&combed.bgr[y * row], row, uint8_t{0xFF});
  TGrabberProcessing s;
  s.Deinterlace = true;
  const AdjPicture got = Adjusted(combed, s);
  EXPECT_LE(MaxDiff(got, original), 1);
  for (int32_t y = 0; y < got.h; y += 2)
    EXPECT_TRUE(std::equal(&got.bgr[y * row], &got.bgr[y * row] + row, &original.bgr[y * row])) << "row " << y;
}

TEST(PictureAdjustPlan, NothingAskedLeavesTheFrameAndOtherDepthsAreRefused) {
  TPictureAdjuster adjuster;
  adjuster.Prepare(TGrabberProcessing{});
  EXPECT_TRUE(adjuster.Idle());
  std::vector<uint8_t> frame = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(adjuster.Apply(frame.data(), 2, 1, 6, 3));
  EXPECT_EQ(frame, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  TGrabberProcessing s;
  s.InvertColors = true;
  adjuster.Prepare(s);
  EXPECT_FALSE(adjuster.Idle());
  std::vector<uint16_t> rgb565 = {0x1234, 0x5678};
  EXPECT_FALSE(adjuster.Apply(reinterpret_cast<uint8_t*>(rgb565.data()), 2, 1, 4, 2))
      << "a colour change on 16-bit pixels must not claim success";
  EXPECT_EQ(rgb565, (std::vector<uint16_t>{0x1234, 0x5678}));
  s = TGrabberProcessing{};
  s.FlipHorizontal = true;
  adjuster.Prepare(s);
  EXPECT_TRUE(adjuster.Apply(reinterpret_cast<uint8_t*>(rgb565.data()), 2, 1, 4, 2));
  EXPECT_EQ(rgb565, (std::vector<uint16_t>{0x5678, 0x1234}));
}

}  // namespace

namespace {

TGrabberProcessing AdjSettings(void (*set)(TGrabberProcessing&)) {
  TGrabberProcessing s;
  set(s);
  return s;
}

// Settings that reach every branch of the colour kernel: each change alone,
// the extremes, hue turns across sector bounds, the changes together, and
// values far outside the settings' ranges, which must stay defined.
const TGrabberProcessing kAdjPathSettings[] = {
    AdjSettings([](auto& s) { s.Brightness = -40; }),
    AdjSettings([](auto& s) { s.Brightness = 128, s.Saturation = 64; }),
    AdjSettings([](auto& s) { s.Brightness = -128; }),
    AdjSettings([](auto& s) { s.Saturation = 50; }),
    AdjSettings([](auto& s) { s.Saturation = -64; }),
    AdjSettings([](auto& s) { s.Hue = 200; }),
    AdjSettings([](auto& s) { s.Hue = -1; }),
    AdjSettings([](auto& s) { s.Hue = 120; }),
    AdjSettings([](auto& s) { s.Brightness = 20, s.Saturation = -10, s.Hue = -75, s.Contrast = 30; }),
    AdjSettings([](auto& s) { s.Brightness = -90, s.Saturation = 40, s.Hue = 301; }),
    AdjSettings([](auto& s) { s.Hue = 45, s.GrayScale = true, s.InvertColors = true; }),
    AdjSettings([](auto& s) { s.Hue = 300, s.Contrast = -50; }),
    AdjSettings([](auto& s) { s.Brightness = -30, s.Hue = 150, s.GrayScale = true; }),
    AdjSettings([](auto& s) { s.Contrast = -128, s.InvertColors = true; }),
    AdjSettings([](auto& s) { s.Contrast = 100, s.GrayScale = true; }),
    AdjSettings([](auto& s) { s.InvertColors = true; }),
    // The steepest contrast worked in 16-bit lanes, and the next one.
    AdjSettings([](auto& s) { s.Hue = 100, s.Contrast = 16255; }),
    AdjSettings([](auto& s) { s.Brightness = 10, s.Saturation = 30, s.Hue = 200, s.Contrast = 16256; }),
    AdjSettings([](auto& s) { s.Brightness = INT32_MAX, s.Saturation = INT32_MAX, s.Hue = INT32_MAX; }),
    AdjSettings([](auto& s) { s.Brightness = 200000, s.Saturation = 3, s.Hue = 10, s.Contrast = 5; }),
    AdjSettings([](auto& s) { s.Brightness = 5000, s.Saturation = -INT32_MAX, s.Hue = INT32_MIN; }),
};

// Runs the adjustment on a copy of Frame with Path; false when the
// processor lacks the path.
bool AdjustWithPath(TPictureAdjuster::TPath path, const TGrabberProcessing& s, std::vector<uint8_t>& frame, size_t at,
                    int32_t w, int32_t h, int32_t stride, int32_t bpp) {
  if (!TPictureAdjuster::UsePath(path)) return false;
  TPictureAdjuster adjuster;
  adjuster.Prepare(s);
  const bool done = adjuster.Apply(frame.data() + at, w, h, stride, bpp);
  TPictureAdjuster::UsePath(TPictureAdjuster::TPath::Best);
  EXPECT_TRUE(done);
  return true;
}

const TPictureAdjuster::TPath kAdjFastPaths[] = {TPictureAdjuster::TPath::Portable, TPictureAdjuster::TPath::Sse41,
                                                 TPictureAdjuster::TPath::Avx2, TPictureAdjuster::TPath::Avx512,
                                                 TPictureAdjuster::TPath::Best};

}  // namespace

// The colour changes run one pixel at a time on the reference path and
// eight, sixteen or sixty-four at a time on the others: every path gives
// the reference's bytes, on rows whose length is no multiple of any run,
// leaves the fourth byte and the row's padding alone, and touches nothing
// outside the frame.
TEST(PictureAdjustPaths, EveryPathGivesTheReferenceBytes) {
  uint32_t seed = 7;
  auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  int32_t pathsRun = 0;
  for (int32_t bpp : {3, 4})
    for (int32_t w : {1, 15, 17, 53, 64, 141}) {
      const int32_t h = 5, stride = w * bpp + 5, guard = 16;
      std::vector<uint8_t> source(static_cast<size_t>(stride) * h + 2 * guard);
      for (uint8_t& b : source) b = next();
      for (const TGrabberProcessing& s : kAdjPathSettings) {
        SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(w) + " brightness " +
                     std::to_string(s.Brightness) + " saturation " + std::to_string(s.Saturation) + " hue " +
                     std::to_string(s.Hue) + " contrast " + std::to_string(s.Contrast));
        std::vector<uint8_t> reference = source;
        ASSERT_TRUE(AdjustWithPath(TPictureAdjuster::TPath::Reference, s, reference, guard, w, h, stride, bpp));
        size_t changed = 0;
        for (size_t i = 0; i < source.size(); ++i) {
          const size_t at = i - guard;
          const bool inPixel = i >= static_cast<size_t>(guard) && at < static_cast<size_t>(stride) * h &&
                               static_cast<int32_t>(at % stride) < w * bpp;
          const bool colour = inPixel && (bpp == 3 || at % stride % 4 != 3);
          if (!colour)
            EXPECT_EQ(reference[i], source[i]) << "byte " << i;
          else
            changed += reference[i] != source[i];
        }
        EXPECT_GT(changed, 0u);
        for (TPictureAdjuster::TPath path : kAdjFastPaths) {
          std::vector<uint8_t> fast = source;
          if (!AdjustWithPath(path, s, fast, guard, w, h, stride, bpp)) continue;
          ++pathsRun;
          EXPECT_EQ(fast, reference) << "path " << static_cast<int32_t>(path);
        }
      }
    }
  EXPECT_GE(pathsRun, 2 * 6 * static_cast<int32_t>(std::size(kAdjPathSettings)) * 2);
}

// A large share of all colours, on every path: the whole 64-level cube
// (black, white and the pure colours included) and 262,144 colours
// drawn at random, in 24- and 32-bit frames.
TEST(PictureAdjustPaths, ManyColoursGiveTheReferenceBytes) {
  constexpr int32_t w = 1024;
  std::vector<uint32_t> colours;
  for (uint32_t r = 0; r < 64; ++r)
    for (uint32_t g = 0; g < 64; ++g)
      for (uint32_t b = 0; b < 64; ++b)
        colours.push_back((r * 255 / 63) << 16 | (g * 255 / 63) << 8 | (b * 255 / 63) | (r ^ b) << 24);
  uint32_t seed = 3;
  while (colours.size() < (size_t{1} << 19)) colours.push_back(seed = seed * 1664525u + 1013904223u);
  const int32_t h = static_cast<int32_t>(colours.size() / w);
  for (int32_t bpp : {3, 4}) {
    std::vector<uint8_t> source(colours.size() * bpp);
    for (size_t i = 0; i < colours.size(); ++i)
      for (int32_t b = 0; b < bpp; ++b) source[i * bpp + b] = static_cast<uint8_t>(colours[i] >> (8 * b));
    for (const TGrabberProcessing& s : kAdjPathSettings) {
      SCOPED_TRACE("bpp " + std::to_string(bpp) + " brightness " + std::to_string(s.Brightness) + " saturation " +
                   std::to_string(s.Saturation) + " hue " + std::to_string(s.Hue));
      std::vector<uint8_t> reference = source;
      ASSERT_TRUE(AdjustWithPath(TPictureAdjuster::TPath::Reference, s, reference, 0, w, h, w * bpp, bpp));
      for (TPictureAdjuster::TPath path : kAdjFastPaths) {
        std::vector<uint8_t> fast = source;
        if (!AdjustWithPath(path, s, fast, 0, w, h, w * bpp, bpp)) continue;
        EXPECT_TRUE(fast == reference) << "path " << static_cast<int32_t>(path);
      }
    }
  }
}

// The flips move whole pixels, on every path: pixel (x, y) lands on
// (w-1-x, h-1-y) with both flips and on (w-1-x, y) with the horizontal
// one alone, for rows of every width up to several of the widest blocks,
// with the middle of a row left over, for even and odd heights (an odd
// height's middle row turns round alone); the padding stays.
TEST(PictureAdjustPaths, FlipsTurnRowsOfEveryWidth) {
  uint32_t seed = 11;
  auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (bool vertical : {true, false}) {
    TGrabberProcessing s;
    s.FlipHorizontal = true;
    s.FlipVertical = vertical;
    for (TPictureAdjuster::TPath path :
         {TPictureAdjuster::TPath::Reference, TPictureAdjuster::TPath::Portable, TPictureAdjuster::TPath::Sse41,
          TPictureAdjuster::TPath::Avx2, TPictureAdjuster::TPath::Avx512, TPictureAdjuster::TPath::Best})
      for (int32_t bpp : {1, 2, 3, 4})
        for (int32_t w = 1; w <= 70; ++w)
          for (int32_t h : {3, 4}) {
            const int32_t stride = w * bpp + 3;
            std::vector<uint8_t> source(static_cast<size_t>(stride) * h);
            for (uint8_t& b : source) b = next();
            std::vector<uint8_t> frame = source;
            if (!AdjustWithPath(path, s, frame, 0, w, h, stride, bpp)) break;
            std::vector<uint8_t> expected = source;
            for (int32_t y = 0; y < h; ++y)
              for (int32_t x = 0; x < w; ++x)
                std::copy_n(&source[static_cast<size_t>(vertical ? h - 1 - y : y) * stride + (w - 1 - x) * bpp], bpp,
                            &expected[static_cast<size_t>(y) * stride + x * bpp]);
            ASSERT_EQ(frame, expected) << "path " << static_cast<int32_t>(path) << " bpp " << bpp << " width " << w
                                       << " height " << h << (vertical ? " both flips" : " horizontal flip");
          }
  }
}

// Contrast is the line through mid grey, (v - 127.5) * (1 + c / 128) +
// 127.5, rounded half away from zero and clamped, worked out in doubles
// here; the kernel's whole-number forms must give the same byte for every
// channel value, over the settings' range and far beyond it, on every
// path. A hue turn, and a saturation change with it, leave a grey pixel
// as it is, so grey pixels of every value take each path's contrast after
// those changes (worked in other lanes than contrast alone) as well.
TEST(PictureAdjustPlan, ContrastIsTheRoundedLineThroughMidGrey) {
  std::vector<int32_t> contrasts = {INT32_MIN, -100000, -129,  127,   129,   255,    256,      257,
                                    1000,      16255,   16256, 32767, 65408, 100000, INT32_MAX};
  for (int32_t c = -128; c <= 128; ++c) contrasts.push_back(c);
  // Three channels of different values, then grey.
  std::vector<uint8_t> source(512 * 3);
  for (int32_t v = 0; v < 256; ++v) {
    source[v * 3] = static_cast<uint8_t>(v);
    source[v * 3 + 1] = static_cast<uint8_t>(255 - v);
    source[v * 3 + 2] = static_cast<uint8_t>(v * 7);
    std::fill_n(&source[(256 + v) * 3], 3, static_cast<uint8_t>(v));
  }
  const struct {
    const char* name;
    void (*set)(TGrabberProcessing&);
    bool greyOnly;
  } companions[] = {{"alone", [](auto&) {}, false},
                    {"after a hue turn", [](auto& s) { s.Hue = 90; }, true},
                    {"after a turn and saturation", [](auto& s) { s.Hue = 90, s.Saturation = 10; }, true}};
  for (TPictureAdjuster::TPath path :
       {TPictureAdjuster::TPath::Reference, TPictureAdjuster::TPath::Portable, TPictureAdjuster::TPath::Sse41,
        TPictureAdjuster::TPath::Avx2, TPictureAdjuster::TPath::Avx512})
    for (const auto& companion : companions) {
      const size_t first = companion.greyOnly ? 256 * 3 : 0;
      for (int32_t c : contrasts) {
        TGrabberProcessing s;
        companion.set(s);
        s.Contrast = c;
        std::vector<uint8_t> frame = source;
        if (!AdjustWithPath(path, s, frame, 0, 512, 1, 512 * 3, 3)) break;
        const double gain = std::max(0.0, 1.0 + c / 128.0);
        for (size_t i = first; i < frame.size(); ++i) {
          const long want = std::clamp(std::lround((source[i] - 127.5) * gain + 127.5), 0L, 255L);
          ASSERT_EQ(frame[i], want) << "path " << static_cast<int32_t>(path) << " " << companion.name << " contrast "
                                    << c << " value " << int32_t{source[i]};
        }
      }
    }
}

// Deinterlacing replaces the second field's lines from the first's, so
// the colour change may leave them out: with both asked, every path gives
// the bytes of the colour change followed by deinterlacing on its own,
// for odd and even heights, bottom-up frames and both pixel sizes.
TEST(PictureAdjustPaths, DeinterlacingWithColourEqualsTheTwoInTurn) {
  uint32_t seed = 5;
  auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  TGrabberProcessing colour;
  colour.Brightness = -20, colour.Saturation = 30, colour.Hue = 77, colour.Contrast = 12, colour.InvertColors = true;
  TGrabberProcessing deinterlace;
  deinterlace.Deinterlace = true;
  TGrabberProcessing both = colour;
  both.Deinterlace = true;
  for (TPictureAdjuster::TPath path :
       {TPictureAdjuster::TPath::Reference, TPictureAdjuster::TPath::Portable, TPictureAdjuster::TPath::Sse41,
        TPictureAdjuster::TPath::Avx2, TPictureAdjuster::TPath::Avx512})
    for (int32_t bpp : {3, 4})
      for (int32_t h : {1, 2, 7, 8})
        for (bool bottomUp : {false, true}) {
          const int32_t w = 37, stride = w * bpp + 2;
          std::vector<uint8_t> source(static_cast<size_t>(stride) * h);
          for (uint8_t& b : source) b = next();
          const size_t at = bottomUp ? static_cast<size_t>(h - 1) * stride : 0;
          const int32_t step = bottomUp ? -stride : stride;
          std::vector<uint8_t> inTurn = source, together = source;
          if (!AdjustWithPath(path, colour, inTurn, at, w, h, step, bpp)) break;
          ASSERT_TRUE(AdjustWithPath(path, deinterlace, inTurn, at, w, h, step, bpp));
          ASSERT_TRUE(AdjustWithPath(path, both, together, at, w, h, step, bpp));
          ASSERT_TRUE(together == inTurn) << "path " << static_cast<int32_t>(path) << " bpp " << bpp << " height " << h
                                          << (bottomUp ? " bottom-up" : "");
        }
}

// The hue turn is worked out per whole degree from the turn's sectors and
// the degrees left over: every turn from -180 to 180, alone, followed by
// contrast and invert, and with brightness and saturation too, gives the
// reference's bytes on every path, over a 16-level cube and as many
// colours drawn at random, in 24- and 32-bit frames.
TEST(PictureAdjustPaths, EveryWholeTurnGivesTheReferenceBytes) {
  std::vector<uint32_t> colours;
  for (uint32_t r = 0; r < 16; ++r)
    for (uint32_t g = 0; g < 16; ++g)
      for (uint32_t b = 0; b < 16; ++b) colours.push_back(r * 17 << 16 | g * 17 << 8 | b * 17 | (r + g) << 24);
  uint32_t seed = 19;
  while (colours.size() < 8192) colours.push_back(seed = seed * 1664525u + 1013904223u);
  constexpr int32_t w = 256;
  const int32_t h = static_cast<int32_t>(colours.size() / w);
  for (int32_t bpp : {3, 4}) {
    std::vector<uint8_t> source(colours.size() * bpp);
    for (size_t i = 0; i < colours.size(); ++i)
      for (int32_t b = 0; b < bpp; ++b) source[i * bpp + b] = static_cast<uint8_t>(colours[i] >> (8 * b));
    const struct {
      const char* name;
      void (*set)(TGrabberProcessing&);
    } extras[] = {{"alone", [](auto&) {}},
                  {"with contrast and invert", [](auto& s) { s.Contrast = 40, s.InvertColors = true; }},
                  {"with brightness, saturation, contrast and invert",
                   [](auto& s) { s.Brightness = -40, s.Saturation = 20, s.Contrast = 40, s.InvertColors = true; }}};
    for (int32_t hue = -180; hue <= 180; ++hue)
      for (const auto& more : extras) {
        TGrabberProcessing s;
        more.set(s);
        s.Hue = hue;
        std::vector<uint8_t> reference = source;
        ASSERT_TRUE(AdjustWithPath(TPictureAdjuster::TPath::Reference, s, reference, 0, w, h, w * bpp, bpp));
        for (TPictureAdjuster::TPath path : kAdjFastPaths) {
          std::vector<uint8_t> fast = source;
          if (!AdjustWithPath(path, s, fast, 0, w, h, w * bpp, bpp)) continue;
          ASSERT_TRUE(fast == reference) << "path " << static_cast<int32_t>(path) << " bpp " << bpp << " hue " << hue
                                         << " " << more.name;
        }
      }
  }
}
