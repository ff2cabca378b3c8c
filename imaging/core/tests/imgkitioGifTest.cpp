// Animated pictures read frame by frame as they look when played, checked
// against ImageMagick's coalesced frames; square-pixel adjustment checked
// against a plain resize.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/imgkitprocResample.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkPixelTestSupport.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "tests/support/ToolCheck.h"

namespace imaging {
namespace {

using namespace testing;

class GifFrames : public TempFolderTest {
protected:
  std::string Path(const std::string& n) const { return folder_ + n; }
  // Five frames over a 40 x 30 screen: every disposal (none, background,
  // previous), offsets, transparent holes and frames of their own size.
  std::string MakeAnimation() {
    const std::string f = folder_;
    EXPECT_TRUE(
        RunTool("convert -size 40x30 xc:'#C03020' -fill '#208040' -draw 'rectangle 0,0 19,14' " + f + "f0.png"));
    EXPECT_TRUE(
        RunTool("convert -size 16x12 xc:'#2040E0' -alpha set -region 6x4+0+0 -alpha transparent +region "
                "-fill '#FFFF00' -draw 'point 9,9' " +
                f + "f1.png"));
    EXPECT_TRUE(RunTool("convert -size 20x10 xc:'#30C0C0' -alpha set -region 5x5+0+0 -alpha transparent +region " + f +
                        "f2.png"));
    EXPECT_TRUE(RunTool("convert -size 10x10 xc:'#F0F020' " + f + "f3.png"));
    EXPECT_TRUE(RunTool("convert -size 8x8 xc:'#F020F0' -alpha set -region 4x4+0+0 -alpha transparent +region " + f +
                        "f4.png"));
    const std::string gif = f + "anim.gif";
    EXPECT_TRUE(RunTool("convert -dispose None -page 40x30+0+0 " + f + "f0.png -dispose Background -page 40x30+5+4 " +
                        f + "f1.png -dispose Previous -page 40x30+10+15 " + f +
                        "f2.png -dispose None -page 40x30+25+2 " + f + "f3.png -dispose Background -page 40x30+30+20 " +
                        f + "f4.png -loop 0 " + gif));
    EXPECT_TRUE(RunTool("convert " + gif + " -coalesce " + f + "c_%d.png"));
    return gif;
  }
  // Alpha must agree everywhere, colour where a pixel shows.
  static void ExpectSameFrame(TIKBitmap& b, const RgbaImage& want, int32_t frame) {
    ASSERT_EQ(b.Width(), want.width) << frame;
    ASSERT_EQ(b.Height(), want.height) << frame;
    int wrong = 0;
    for (int32_t y = 0; y < want.height; ++y)
      for (int32_t x = 0; x < want.width; ++x) {
        const uint8_t* p = want.At(x, y);
        const uint8_t alpha = b.HasAlphaChannel() ? b.GetAlphaPixel(x, y) : 255;
        const TRGB c = b.GetPixelRGB(x, y);
        const bool same = alpha == p[3] && (p[3] == 0 || (c.r == p[0] && c.g == p[1] && c.b == p[2]));
        if (!same && wrong++ < 3)
          ADD_FAILURE() << "frame " << frame << " at " << x << "," << y << ": " << int(c.r) << "," << int(c.g) << ","
                        << int(c.b) << "/" << int(alpha) << " want " << int(p[0]) << "," << int(p[1]) << ","
                        << int(p[2]) << "/" << int(p[3]);
      }
    EXPECT_EQ(wrong, 0) << frame;
  }
};

TEST_F(GifFrames, EveryFrameEqualsTheCoalescedFrame) {
  const std::string gif = MakeAnimation();
  for (bool native : {false, true}) {
    for (int32_t i = 0; i < 5; ++i) {
      TImgKitIO io(nullptr);
      io.SetNativePixelFormat(native);
      io.Params().GifImageIndex = i;
      EXPECT_EQ(io.LoadFromFileGIF(gif), 5);
      EXPECT_FALSE(io.Aborting);
      EXPECT_EQ(io.Params().GifImageIndex, i);
      ExpectSameFrame(*io.IKBitmap(), ReadPng(Path("c_" + std::to_string(i) + ".png")), i);
      if (native) {
        EXPECT_EQ(io.IKBitmap()->PixelFormat(), ikPalette8) << i;
      }
    }
  }
}

TEST_F(GifFrames, AnIndexPastTheEndGivesTheLastCompositeAndProgressPerFrame) {
  const std::string gif = MakeAnimation();
  TImgKitIO io(nullptr);
  std::vector<int32_t> progress;
  io.OnProgress = [&](forms::TObject*, int32_t per) { progress.push_back(per); };
  int32_t finished = 0;
  io.OnFinishWork = [&](forms::TObject*) { ++finished; };
  io.Params().GifImageIndex = 10;
  EXPECT_EQ(io.LoadFromFileGIF(gif), 5);
  ExpectSameFrame(*io.IKBitmap(), ReadPng(Path("c_4.png")), 10);
  // One report per frame; the end of the work reports 100.
  ASSERT_GE(progress.size(), 5u);
  EXPECT_EQ(std::vector<int32_t>(progress.begin(), progress.begin() + 5), (std::vector<int32_t>{0, 20, 40, 60, 80}));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(io.Params().FileType, ioGIF);
  // The composite is placed at the origin and replaces what was there.
  EXPECT_EQ(io.Params().GifLeft, 0);
  EXPECT_EQ(io.Params().GifDisposal, 2);
}

TEST_F(GifFrames, ASingleImageIsReadAsItIs) {
  const std::string gif = Path("one.gif");
  ASSERT_TRUE(RunTool("convert -size 12x7 xc:'#102030' -page 30x20+4+3 " + gif));
  TImgKitIO io(nullptr);
  EXPECT_EQ(io.LoadFromFileGIF(gif), 1);
  EXPECT_EQ(io.IKBitmap()->Width(), 12);
  EXPECT_EQ(io.IKBitmap()->Height(), 7);
  EXPECT_EQ(io.IKBitmap()->GetPixelRGB(3, 3), CreateRGB(0x10, 0x20, 0x30));
  EXPECT_EQ(io.Params().GifLeft, 4);
  // An index past the only image still reads it.
  TImgKitIO past(nullptr);
  past.Params().GifImageIndex = 3;
  EXPECT_EQ(past.LoadFromFileGIF(gif), 1);
  EXPECT_EQ(past.IKBitmap()->Width(), 12);
}

TEST_F(GifFrames, DetectedLoadsComposeToo) {
  const std::string gif = MakeAnimation();
  TImgKitIO io(nullptr);
  io.Params().GifImageIndex = 3;
  io.LoadFromFile(gif);
  ExpectSameFrame(*io.IKBitmap(), ReadPng(Path("c_3.png")), 3);
}

TEST_F(GifFrames, ABackgroundDisposalClearsEveryPixelOfItsFrameToTheEdges) {
  VORIX_NEED_TOOL(::testtools::OnPath("gifbuild"), "gifbuild (giflib-tools)");
  VORIX_NEED_TOOL(::testtools::OnPath("convert"), "convert (imagemagick)");
  // A 12 x 9 screen whose background is green (entry 2). The first frame
  // fills it with red and yellow; the second, blue, covers 5 x 4 at (3, 2)
  // and is disposed to the background; the third covers the screen but
  // for its left column and bottom row is transparent (entry 3), so the
  // cleared area shows through it up to its last column and row.
  std::string layout =
      "screen width 12\nscreen height 9\nscreen colors 4\nscreen background 2\nscreen map\n"
      "\trgb 200 40 30 is 0\n\trgb 20 60 220 is 1\n\trgb 30 160 90 is 2\n\trgb 240 220 20 is 3\nend\n";
  const auto addFrame = [&](int number, int left, int top, int width, int height, int disposal, int transparent,
                            const std::function<char(int, int)>& index) {
    layout += "graphics control\n\tdisposal mode " + std::to_string(disposal) + "\n\ttransparent index " +
              std::to_string(transparent) + "\nend\nimage # " + std::to_string(number) + "\nimage left " +
              std::to_string(left) + "\nimage top " + std::to_string(top) + "\nimage bits " + std::to_string(width) +
              " by " + std::to_string(height) + "\n";
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) layout += index(x, y);
      layout += '\n';
    }
  };
  addFrame(1, 0, 0, 12, 9, 1, -1, [](int x, int y) { return (x + y) % 3 ? '0' : '3'; });
  addFrame(2, 3, 2, 5, 4, 2, -1, [](int, int) { return '1'; });
  addFrame(3, 0, 0, 12, 9, 1, 3, [](int x, int y) { return x == 0 || y == 8 ? '1' : '3'; });
  WriteBytes(Path("layout.txt"), std::vector<uint8_t>(layout.begin(), layout.end()));
  const std::string gif = Path("cleared.gif");
  ASSERT_TRUE(RunTool("gifbuild <" + Path("layout.txt") + " >" + gif));
  ASSERT_TRUE(RunTool("convert " + gif + " -coalesce " + Path("c_%d.png")));
  const RgbaImage want = ReadPng(Path("c_2.png"));
  ASSERT_EQ(want.width, 12);
  ASSERT_EQ(want.height, 9);
  // The area cleared, as the oracle shows it, is the second frame's
  // whole rectangle.
  for (int32_t y = 2; y <= 5; ++y)
    for (int32_t x = 3; x <= 7; ++x) ASSERT_EQ(want.At(x, y)[3], 0) << x << "," << y;
  TImgKitIO io(nullptr);
  io.Params().GifImageIndex = 2;
  EXPECT_EQ(io.LoadFromFileGIF(gif), 3);
  ExpectSameFrame(*io.IKBitmap(), want, 2);
  // Under its transparency the cleared area holds the screen's background
  // colour, which a view that ignores alpha shows there.
  for (int32_t y = 2; y <= 5; ++y)
    for (int32_t x = 3; x <= 7; ++x)
      EXPECT_EQ(io.IKBitmap()->GetPixelRGB(x, y), CreateRGB(30, 160, 90)) << x << "," << y;
}

TEST_F(GifFrames, AFileCutInsideItsImageLoadsTheRowsRead) {
  // An animation and a single image, each cut inside the data of the
  // frame asked for: the rows before the cut show, and the load succeeds
  // with them.
  const std::string gif = MakeAnimation();
  const std::string one = Path("one.gif");
  ASSERT_TRUE(RunTool("convert -size 64x48 gradient:'#F04010-#1030E0' +dither -colors 64 " + one));
  ASSERT_TRUE(RunTool("convert " + one + " " + Path("one.png")));
  // Where to cut: inside the first frame's data, some bytes before the
  // next frame's control block; 500 bytes before the single image's end.
  const auto cutInsideFirstFrame = [](std::vector<uint8_t> bytes) {
    const std::string text(bytes.begin(), bytes.end());
    const size_t first = text.find(std::string("\x21\xF9", 2));
    const size_t second = first == std::string::npos ? first : text.find(std::string("\x21\xF9", 2), first + 8);
    EXPECT_NE(second, std::string::npos);
    bytes.resize(second == std::string::npos ? 0 : second - 8);
    return bytes;
  };
  std::vector<uint8_t> oneBytes = FileBytes(one);
  oneBytes.resize(oneBytes.size() - 500);
  for (const auto& [bytes, want] :
       {std::pair{cutInsideFirstFrame(FileBytes(gif)), Path("c_0.png")}, std::pair{oneBytes, Path("one.png")}}) {
    SCOPED_TRACE(want);
    const std::string cut = Path("cut.gif");
    WriteBytes(cut, bytes);
    TImgKitIO io(nullptr);
    io.LoadFromFile(cut);
    EXPECT_FALSE(io.Aborting);
    TIKBitmap& b = *io.IKBitmap();
    const RgbaImage whole = ReadPng(want);
    ASSERT_EQ(b.Width(), whole.width);
    // The first rows are those of the whole file.
    for (int32_t x = 0; x < whole.width; ++x) {
      const uint8_t* p = whole.At(x, 0);
      ASSERT_EQ(b.GetPixelRGB(x, 0), CreateRGB(p[0], p[1], p[2])) << x;
    }
  }
}

TEST_F(GifFrames, AScreenFarBeyondTheFramesAndTheFileIsRefusedNotAllocated) {
  // Three 1 x 1 frames, the last two restoring what lay under them, on a
  // screen of 30000 x 30000 (2.7 GB as 24-bit pixels) in under 100 bytes.
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', 0x30, 0x75, 0x30, 0x75, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> frame = {0x21, 0xF9, 4, 3 << 2, 0, 0, 0, 0, ',',  0,    0, 0,
                                        0,    1,    0, 1,      0, 0, 2, 2, 0x4C, 0x01, 0};
    f.insert(f.end(), frame.begin(), frame.end());
  }
  f.push_back(';');
  // And frames whose whole data of a few bytes claim 2000 x 2000 pixels each.
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 0xD0, 0x07, 0xD0, 0x07, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (int i = 0; i < 40; ++i) {
    const std::vector<uint8_t> frame = {',', 0, 0, 0, 0, 0xD0, 0x07, 0xD0, 0x07, 0, 2, 2, 0x4C, 0x01, 0};
    g.insert(g.end(), frame.begin(), frame.end());
  }
  g.push_back(';');
  // A tall last frame, cut short, whose column makes the canvas too large
  // once the first frame is drawn: the composite read so far stays, with
  // its own size.
  std::vector<uint8_t> h = {'G',  'I', 'F', '8', '9', 'a', 64, 0, 64, 0,    0x80, 0, 0, 0, 0,    0,
                            255,  255, 255, ',', 0,   0,   0,  0, 1,  0,    1,    0, 0, 2, 2,    0x4C,
                            0x01, 0,   ',', 0,   0,   0,   0,  1, 0,  0x70, 0x17, 0, 2, 2, 0x4C, 0x01};
  for (const auto& [bytes, indices] :
       {std::pair{f, std::vector<int32_t>{0, 2, 10}}, std::pair{g, std::vector<int32_t>{0, 2, 10}},
        std::pair{h, std::vector<int32_t>{1, 10}}}) {
    const std::string path = Path("screen.gif");
    WriteBytes(path, bytes);
    // The claims as giflib reads them.
    const std::string info = RunCommand("giftext " + path + " 2>&1");
    EXPECT_TRUE(info.find("Screen Size - Width = 30000, Height = 30000") != std::string::npos ||
                info.find("Image Size - Left = 0, Top = 0, Width = 2000, Height = 2000") != std::string::npos ||
                info.find("Image Size - Left = 0, Top = 0, Width = 1, Height = 6000") != std::string::npos)
        << info;
    for (int32_t index : indices) {
      TImgKitIO io(nullptr);
      io.Params().GifImageIndex = index;
      // Nothing near the claimed size may even be asked for.
      TIKRasterCap cap(int64_t{4} << 20);
      ASSERT_NO_THROW(io.LoadFromFile(path)) << index;
      EXPECT_TRUE(io.Aborting) << index;
      if (!io.IKBitmap()->IsEmpty()) {
        EXPECT_EQ(io.IKBitmap()->Width(), io.Params().Width);
        EXPECT_EQ(io.IKBitmap()->Height(), io.Params().Height);
      }
    }
  }
  // A screen the file could fill is believed.
  f[6] = 200, f[7] = 0, f[8] = 100, f[9] = 0;
  WriteBytes(Path("small.gif"), f);
  TImgKitIO io(nullptr);
  io.Params().GifImageIndex = 2;
  io.LoadFromFile(Path("small.gif"));
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.IKBitmap()->Width(), 200);
  EXPECT_EQ(io.IKBitmap()->Height(), 100);
}

// A picture of 300 x 150 dpi made square-pixelled equals the same picture
// resized to the square size by the resampler on its own, and ImageMagick
// agrees on the size; without filtering it equals a nearest-pixel resize.
TEST_F(GifFrames, AdjustDpiEqualsAPlainResizeToSquarePixels) {
  const std::string file = Path("dpi.png");
  ASSERT_TRUE(
      RunTool("convert -size 120x90 gradient:'#FF0000-#0000FF' -fill '#00FF00' -draw 'circle 60,45 70,60' "
              "-units PixelsPerInch -density 300x150 " +
              file));
  for (bool filtered : {true, false}) {
    TImgKitIO io(nullptr);
    io.SetAutoAdjustDPI(true);
    io.SetFilteredAdjustDPI(filtered);
    io.LoadFromFile(file);
    TIKBitmap* b = io.IKBitmap();
    // The taller axis keeps its pixels: 90 rows at 150 dpi are 180 at 300.
    ASSERT_EQ(b->Width(), 120);
    ASSERT_EQ(b->Height(), 180);
    EXPECT_EQ(io.Params().DpiX(), 300);
    EXPECT_EQ(io.Params().DpiY(), 300);

    TImgKitIO plain(nullptr);
    plain.LoadFromFile(file);
    ASSERT_EQ(plain.IKBitmap()->Height(), 90);
    TIKBitmap expected;
    if (filtered) {
      expected.Allocate(120, 180, ikRGB24);
      Resample24(plain.IKBitmap(), &expected, rfFastLinear);
      EXPECT_EQ(MaxColorDifference(*b, ToRgba(expected)), 0);
    } else {
      // Every output row repeats source row y / 2.
      int wrong = 0;
      for (int32_t y = 0; y < 180; ++y)
        for (int32_t x = 0; x < 120; ++x) wrong += b->GetPixelRGB(x, y) != plain.IKBitmap()->GetPixelRGB(x, y / 2);
      EXPECT_EQ(wrong, 0);
    }
    // ImageMagick's own resize to square pixels is close.
    ASSERT_TRUE(RunTool("convert " + file + " -resize 120x180! " + Path("im.png")));
    EXPECT_LT(MeanColorDifference(*b, ReadPng(Path("im.png"))), 3.0) << filtered;
  }
  // A square picture is not wider than tall: its width is the axis that
  // changes, whichever resolution is the larger.
  struct Square {
    const char* density;
    int32_t width, height, dpi;
  } squares[] = {{"100x200", 80, 40, 200}, {"200x100", 20, 40, 100}};
  for (const Square& s : squares) {
    SCOPED_TRACE(s.density);
    const std::string square = Path("square.png");
    ASSERT_TRUE(RunTool("convert -size 40x40 xc:'#336699' -units PixelsPerInch -density " + std::string(s.density) +
                        " " + square));
    TImgKitIO io(nullptr);
    io.SetAutoAdjustDPI(true);
    io.LoadFromFile(square);
    EXPECT_EQ(io.IKBitmap()->Width(), s.width);
    EXPECT_EQ(io.IKBitmap()->Height(), s.height);
    EXPECT_EQ(io.Params().DpiX(), s.dpi);
    EXPECT_EQ(io.Params().DpiY(), s.dpi);
  }
}

}  // namespace
}  // namespace imaging
