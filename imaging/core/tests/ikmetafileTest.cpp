// Metafile import: a metafile with or without the placeable header drawn
// at its own size and at sizes the caller asks for, over the component's
// background, with the parts it does not draw transparent; broken files
// end the import as failed, with its completion event. The drawing runs in
// the build's metafile helper.
#include "imaging/core/ikmetafile.h"

#include <gtest/gtest.h>

#include "imaging/core/ikmetafileHelper.h"

#include <fstream>
#include <string>
#include <tuple>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "imaging/metafile/MetafileFormat.h"
#include "imaging/metafile/MetafileRecords.h"

namespace imaging {
namespace {

using namespace testing;

void Put16(std::vector<uint8_t>& out, int32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, static_cast<int32_t>(v & 0xFFFF));
  Put16(out, static_cast<int32_t>(v >> 16));
}
void Record(std::vector<uint8_t>& out, uint16_t function, std::initializer_list<int32_t> words) {
  Put32(out, static_cast<uint32_t>(3 + words.size()));
  Put16(out, function);
  for (int32_t w : words) Put16(out, w);
}

// The standard header in front of Records, and the placeable header with
// its frame and units per inch in front of that.
std::vector<uint8_t> Standard(const std::vector<uint8_t>& records, int32_t objects) {
  std::vector<uint8_t> out;
  Put16(out, 1);
  Put16(out, 9);
  Put16(out, 0x0300);
  Put32(out, static_cast<uint32_t>((18 + records.size()) / 2));
  Put16(out, objects);
  Put32(out, 8);
  Put16(out, 0);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}
std::vector<uint8_t> Placeable(const std::vector<uint8_t>& standard, int32_t right, int32_t bottom, int32_t inch) {
  std::vector<uint8_t> out;
  Put32(out, 0x9AC6CDD7u);
  Put16(out, 0);
  for (int32_t v : {0, 0, right, bottom}) Put16(out, v);
  Put16(out, inch);
  Put32(out, 0);
  uint16_t check = 0;
  for (size_t i = 0; i < 20; i += 2) check ^= static_cast<uint16_t>(out[i] | out[i + 1] << 8);
  Put16(out, check);
  out.insert(out.end(), standard.begin(), standard.end());
  return out;
}

// A 400 x 100 placeable metafile (96 units an inch): a red rectangle from
// (20, 10) to (380, 90) on nothing.
std::vector<uint8_t> RectangleMetafile() {
  std::vector<uint8_t> records;
  Record(records, 0x020B, {0, 0});           // window origin
  Record(records, 0x020C, {100, 400});       // window extent (y, x)
  Record(records, 0x02FC, {0, 0xFF, 0, 0});  // solid red brush
  Record(records, 0x012D, {0});              // select it
  Record(records, 0x01FA, {5, 0, 0, 0, 0});  // a null pen (style 5)
  Record(records, 0x012D, {1});
  Record(records, 0x041B, {90, 380, 10, 20});  // rectangle (bottom, right, top, left)
  Record(records, 0x0000, {});
  return Placeable(Standard(records, 2), 400, 100, 96);
}

// A red quarter at the top left and a blue one at the bottom right of
// 200 x 100 units, the other two quarters not drawn, in the map mode
// given (0 keeps the default).
std::vector<uint8_t> QuartersMetafile(int32_t mapMode) {
  std::vector<uint8_t> records;
  if (mapMode) Record(records, 0x0103, {mapMode});
  Record(records, 0x02FC, {0, 0xFF, 0, 0});
  Record(records, 0x012D, {0});
  Record(records, 0x02FA, {5, 0, 0, 0, 0});
  Record(records, 0x012D, {1});
  Record(records, 0x041B, {50, 100, 0, 0});
  Record(records, 0x02FC, {0, 0, 0xFF, 0});  // blue, in the third slot
  Record(records, 0x012D, {2});
  Record(records, 0x041B, {100, 200, 50, 100});
  Record(records, 0x0000, {});
  return Standard(records, 3);
}

class MetafileImport : public TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    SetMetafileHelper(VORIX_TEST_METAFILE_HELPER, 0);
  }
  void TearDown() override {
    SetMetafileHelper("", 0);
    TempFolderTest::TearDown();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_ + name;
    WriteBytes(path, bytes);
    return path;
  }
};

TEST_F(MetafileImport, APlaceableMetafileIsDrawnOverTheBackgroundAtTheSizeAsked) {
  const std::string file = Write("rect.wmf", RectangleMetafile());
  struct Case {
    int32_t width, height, wantW, wantH;
  };
  for (const Case& c :
       {Case{-1, -1, 400, 100}, Case{-1, 200, 800, 200}, Case{200, -1, 200, 50}, Case{100, 100, 100, 100}}) {
    TImgKitIO io(nullptr);
    io.SetBackground(forms::clLime);
    int32_t finished = 0;
    io.OnFinishWork = [&](forms::TObject*) { ++finished; };
    io.ImportMetafile(file, c.width, false, c.height);
    ASSERT_FALSE(io.Aborting) << c.width << "x" << c.height;
    TIKBitmap* b = io.IKBitmap();
    EXPECT_EQ(b->Width(), c.wantW);
    EXPECT_EQ(b->Height(), c.wantH);
    EXPECT_EQ(finished, 1);
    // The middle is the rectangle, the corners the background.
    EXPECT_EQ(b->GetPixelRGB(c.wantW / 2, c.wantH / 2), CreateRGB(255, 0, 0));
    EXPECT_EQ(b->GetPixelRGB(1, 1), CreateRGB(0, 255, 0));
    EXPECT_FALSE(b->HasAlphaChannel());
    EXPECT_EQ(io.Params().FileType, ioWMF);
    EXPECT_EQ(io.Params().FileName, file);
    EXPECT_EQ(io.Params().DpiX(), DefaultDpiX.load());
  }
  // ImageMagick reads the same file as a picture of the frame's size (at
  // its own 72 per inch) with the rectangle in the middle.
  ASSERT_TRUE(RunTool("convert " + file + " -flatten -depth 8 " + folder_ + "im.ppm"));
  const RgbaImage im = ReadPnm(folder_ + "im.ppm");
  ASSERT_EQ(im.width, 300);
  ASSERT_EQ(im.height, 75);
  EXPECT_EQ(im.At(150, 37)[0], 255);
  EXPECT_EQ(im.At(150, 37)[1], 0);
}

TEST_F(MetafileImport, WithAlphaWhatIsNotDrawnIsTransparent) {
  const std::string file = Write("rect.wmf", RectangleMetafile());
  TImgKitIO io(nullptr);
  io.ImportMetafile(file, -1, true, -1);
  ASSERT_FALSE(io.Aborting);
  TIKBitmap* b = io.IKBitmap();
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_EQ(b->GetAlphaPixel(200, 50), 255);
  EXPECT_EQ(b->GetAlphaPixel(5, 5), 0);
  EXPECT_EQ(b->GetAlphaPixel(395, 95), 0);
  EXPECT_FALSE(b->GetAlphaChannel()->Full());
  // Loading by name imports the same way.
  TImgKitIO byName(nullptr);
  byName.LoadImageByFileName(file);
  ASSERT_FALSE(byName.Aborting);
  EXPECT_EQ(byName.IKBitmap()->Width(), 400);
  EXPECT_TRUE(byName.IKBitmap()->HasAlphaChannel());
}

// Without the placeable header the picture is the box the records draw
// in, measured by the player in points and taken at 96 pixels an inch as
// ImageMagick takes it at that density; the background frame is laid
// under that box, so the undrawn quarters show the background (and are
// transparent with alpha). The same records with the header (72 units an
// inch, so a unit is a point either way) give the same picture at the
// same size asked.
TEST_F(MetafileImport, WithoutThePlaceableHeaderTheDrawnBoxIsThePicture) {
  const std::vector<uint8_t> standard = QuartersMetafile(0);
  const std::string bare = Write("bare.wmf", standard);
  const std::string framed = Write("framed.wmf", Placeable(standard, 200, 100, 72));
  ASSERT_TRUE(RunTool("convert -density 96 " + bare + " -flatten -depth 8 " + folder_ + "im.ppm"));
  const RgbaImage im = ReadPnm(folder_ + "im.ppm");

  TImgKitIO io(nullptr);
  io.SetBackground(forms::clLime);
  int32_t finished = 0;
  io.OnFinishWork = [&](forms::TObject*) { ++finished; };
  io.ImportMetafile(bare, -1, true, -1);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(finished, 1);
  TIKBitmap* b = io.IKBitmap();
  ASSERT_EQ(b->Width(), im.width);
  ASSERT_EQ(b->Height(), im.height);
  EXPECT_EQ(io.Params().FileType, ioWMF);
  const int32_t w = b->Width(), h = b->Height();
  struct Quarter {
    int32_t x, y;
    TRGB colour;
    uint8_t alpha;
  };
  for (const Quarter& q :
       {Quarter{w / 4, h / 4, CreateRGB(255, 0, 0), 255}, Quarter{3 * w / 4, 3 * h / 4, CreateRGB(0, 0, 255), 255},
        Quarter{3 * w / 4, h / 4, CreateRGB(0, 255, 0), 0}, Quarter{w / 4, 3 * h / 4, CreateRGB(0, 255, 0), 0}}) {
    EXPECT_EQ(b->GetPixelRGB(q.x, q.y), q.colour) << q.x << "," << q.y;
    EXPECT_EQ(b->GetAlphaPixel(q.x, q.y), q.alpha) << q.x << "," << q.y;
  }
  // Every drawn pixel as ImageMagick draws it, every other one background,
  // up to a seam a pixel wide along the edges of the quarters.
  int32_t drawnDiffer = 0, undrawnDiffer = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TRGB got = b->GetPixelRGB(x, y);
      const uint8_t* want = im.At(x, y);
      if (b->GetAlphaPixel(x, y) == 255)
        drawnDiffer += got.r != want[0] || got.g != want[1] || got.b != want[2];
      else
        undrawnDiffer += !(got == CreateRGB(0, 255, 0));
    }
  EXPECT_LE(drawnDiffer, w + h);
  EXPECT_EQ(undrawnDiffer, 0);

  // At one size asked, with and without the header: the same picture but
  // for the seams (the box reaches half a unit past the frame).
  TImgKitIO withHeader(nullptr), without(nullptr);
  withHeader.SetBackground(forms::clLime);
  without.SetBackground(forms::clLime);
  withHeader.ImportMetafile(framed, 200, false, 100);
  without.ImportMetafile(bare, 200, false, 100);
  ASSERT_FALSE(withHeader.Aborting);
  ASSERT_FALSE(without.Aborting);
  int32_t differ = 0;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x)
      differ += !(withHeader.IKBitmap()->GetPixelRGB(x, y) == without.IKBitmap()->GetPixelRGB(x, y));
  EXPECT_LE(differ, 2 * (200 + 100));
  EXPECT_EQ(without.IKBitmap()->GetPixelRGB(150, 25), CreateRGB(0, 255, 0));
}

// Records in tenths of a millimetre (a metric map mode) are measured in
// those units: the picture has ImageMagick's size at 96 per inch (which
// rounds a part pixel up, where the import rounds to the nearest).
TEST_F(MetafileImport, WithoutThePlaceableHeaderMetricUnitsKeepTheirSize) {
  const std::string file = Write("metric.wmf", QuartersMetafile(2));
  ASSERT_TRUE(RunTool("convert -density 96 " + file + " -flatten -depth 8 " + folder_ + "im.ppm"));
  const RgbaImage im = ReadPnm(folder_ + "im.ppm");
  TImgKitIO io(nullptr);
  io.ImportMetafile(file, -1, false, -1);
  ASSERT_FALSE(io.Aborting);
  EXPECT_NEAR(io.IKBitmap()->Width(), im.width, 1);
  EXPECT_NEAR(io.IKBitmap()->Height(), im.height, 1);
  EXPECT_GT(im.width, 70);
  EXPECT_LT(im.width, 80);
}

// A metafile that draws with the default brush after selecting only a
// pen gets the player's default, not the background's brush, which is
// deleted once the background is painted (the player divided by the
// deleted brush's zero pattern size and stopped the program).
TEST_F(MetafileImport, RecordsDrawingWithTheDefaultBrushGetIt) {
  std::vector<uint8_t> records;
  Record(records, 0x02FA, {5, 0, 0, 0, 0});  // a null pen in the first slot
  Record(records, 0x012D, {0});
  Record(records, 0x041B, {50, 100, 0, 0});
  Record(records, 0x041B, {100, 200, 50, 100});
  Record(records, 0x0000, {});
  const std::vector<uint8_t> standard = Standard(records, 1);
  for (const std::vector<uint8_t>& bytes : {standard, Placeable(standard, 200, 100, 72)}) {
    TImgKitIO io(nullptr);
    io.SetBackground(forms::clLime);
    io.ImportMetafile(Write("default-brush.wmf", bytes), 200, false, 100);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.IKBitmap()->Width(), 200);
    EXPECT_EQ(io.IKBitmap()->GetPixelRGB(150, 25), CreateRGB(0, 255, 0));
  }
}

// An ellipse is filled with the brush, as ImageMagick's player fills it
// (the player's own picture device draws only its outline).
TEST_F(MetafileImport, AnEllipseIsFilledWithTheBrush) {
  std::vector<uint8_t> records;
  Record(records, 0x020B, {0, 0});           // window origin
  Record(records, 0x020C, {200, 200});       // window extent
  Record(records, 0x02FC, {0, 0xFF, 0, 0});  // solid red brush
  Record(records, 0x012D, {0});
  Record(records, 0x02FA, {5, 0, 0, 0, 0});  // a null pen
  Record(records, 0x012D, {1});
  Record(records, 0x0418, {180, 180, 20, 20});  // ellipse (bottom, right, top, left)
  Record(records, 0x0000, {});
  const std::string file = Write("ellipse.wmf", Placeable(Standard(records, 2), 200, 200, 72));
  TImgKitIO io(nullptr);
  io.SetBackground(forms::clLime);
  io.ImportMetafile(file, 200, false, 200);
  ASSERT_FALSE(io.Aborting);
  TIKBitmap& b = *io.IKBitmap();
  ASSERT_TRUE(RunTool("convert -background lime " + file + " -flatten -depth 8 " + folder_ + "im.ppm"));
  const RgbaImage im = ReadPnm(folder_ + "im.ppm");
  ASSERT_EQ(im.width, 200);
  // The middle, points just inside the curve on both axes, and the
  // corners outside it.
  for (auto [x, y, inside] : {std::tuple{100, 100, true},
                              {30, 100, true},
                              {100, 170, true},
                              {10, 10, false},
                              {190, 190, false},
                              {30, 30, false}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(b.GetPixelRGB(x, y), inside ? CreateRGB(255, 0, 0) : CreateRGB(0, 255, 0));
    // ImageMagick stretches what is drawn over its whole picture, so only
    // the inside points are its as well.
    if (inside) {
      EXPECT_EQ(im.At(x, y)[0], 255);
      EXPECT_EQ(im.At(x, y)[1], 0);
    }
  }
}

// A 200 x 200 unit metafile drawn one pixel a unit: a green brush (null
// when `filled` is false) and a red pen of the style and width given, then
// `shape`.
std::vector<uint8_t> PenMetafile(int32_t style, int32_t width, bool filled, const std::vector<uint8_t>& shape) {
  std::vector<uint8_t> records;
  Record(records, 0x020B, {0, 0});
  Record(records, 0x020C, {200, 200});
  if (filled)
    Record(records, 0x02FC, {0, 0xFF00, 0, 0});  // solid green brush
  else
    Record(records, 0x02FC, {1, 0, 0, 0});  // null brush
  Record(records, 0x012D, {0});
  Record(records, 0x02FA, {style, width, 0, 0xFF, 0});  // red pen
  Record(records, 0x012D, {1});
  records.insert(records.end(), shape.begin(), shape.end());
  Record(records, 0x0000, {});
  return Placeable(Standard(records, 2), 200, 200, 72);
}
std::vector<uint8_t> Shape(uint16_t function, std::initializer_list<int32_t> words) {
  std::vector<uint8_t> out;
  Record(out, function, words);
  return out;
}

// An outline wider than a few pixels is drawn as the ring its pen covers
// (or, for a pen wider than the ellipse, the ellipse it grows to), with the
// ellipse's own fill left inside it; ImageMagick strokes the same ellipse
// with a round pen of the same width. The edges may differ by a pixel; a
// ring of the wrong width, a hole filled or a fill drawn over the ring
// differs in hundreds.
TEST_F(MetafileImport, AWideOutlineIsTheRingItsPenCoversAsImageMagickStrokesIt) {
  struct Case {
    const char* name;
    int32_t style, pen;
    bool filled;
    std::string oracle;  // ImageMagick's drawing primitive
  };
  const Case cases[] = {
      {"solid pen", 0, 20, false, "-fill none -stroke red -strokewidth 20 -draw 'ellipse 100,100 70,50 0,360'"},
      {"over a fill", 0, 20, true, "-fill lime -stroke red -strokewidth 20 -draw 'ellipse 100,100 70,50 0,360'"},
      {"inside the box", 6, 20, false, "-fill none -stroke red -strokewidth 20 -draw 'ellipse 100,100 60,40 0,360'"},
      {"wider than the ellipse", 0, 120, false, "-fill red -stroke none -draw 'ellipse 100,100 130,110 0,360'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ellipse from (30, 50) to (170, 150): semi-axes 70 and 50.
    const std::string file =
        Write("ring.wmf", PenMetafile(c.style, c.pen, c.filled, Shape(0x0418, {150, 170, 50, 30})));
    TImgKitIO io(nullptr);
    io.SetBackground(forms::clWhite);
    io.ImportMetafile(file, 200, false, 200);
    ASSERT_FALSE(io.Aborting);
    TIKBitmap& b = *io.IKBitmap();
    ASSERT_EQ(b.Width(), 200);
    ASSERT_TRUE(RunTool("convert -size 200x200 xc:white " + c.oracle + " -depth 8 " + folder_ + "im.ppm"));
    const RgbaImage im = ReadPnm(folder_ + "im.ppm");
    ASSERT_EQ(im.width, 200);
    int32_t differing = 0, red = 0;
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        const TRGB ours = b.GetPixelRGB(x, y);
        const auto theirs = im.At(x, y);
        // ImageMagick's edges are blended: its nearest pure colour.
        const bool theirsRed = theirs[0] >= 128 && theirs[1] < 128;
        const bool theirsWhite = theirs[0] >= 128 && theirs[1] >= 128 && theirs[2] >= 128;
        const bool oursRed = ours == CreateRGB(255, 0, 0), oursWhite = ours == CreateRGB(255, 255, 255);
        red += oursRed;
        differing += oursRed != theirsRed || oursWhite != theirsWhite;
      }
    EXPECT_GT(red, 2000);
    EXPECT_LT(differing, 450) << red << " red pixels";
    // The middle: the hole, or the fill, or the pen.
    const TRGB middle = b.GetPixelRGB(100, 100);
    EXPECT_EQ(middle, c.pen > 100 ? CreateRGB(255, 0, 0) : c.filled ? CreateRGB(0, 255, 0) : CreateRGB(255, 255, 255));
  }
}

// A wide pen on any shape reaching far outside the picture, as fuzzing
// found: the device stamps its pen at every point of the outline, which
// took minutes of CPU time for each. Each is drawn at once, the pen
// covering the whole picture; the fuzzer's own inputs of ellipses reaching
// outside their frame are among them.
TEST_F(MetafileImport, AWidePenReachingFarOutsideThePictureCoversItAtOnce) {
  constexpr int32_t kFar = -32000;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> line;
  Record(line, 0x0214, {kFar, 20});  // move to
  Record(line, 0x0213, {180, 180});  // line to
  const Case cases[] = {
      {"line", PenMetafile(0, 30000, false, line)},
      {"polyline", PenMetafile(0, 30000, false, Shape(0x0325, {3, 20, kFar, 180, 20, 180, 180}))},
      {"polygon", PenMetafile(0, 30000, true, Shape(0x0324, {3, 20, kFar, 180, 20, 180, 180}))},
      {"rectangle", PenMetafile(0, 30000, true, Shape(0x041B, {180, 180, kFar, 20}))},
      {"rounded rectangle", PenMetafile(0, 30000, true, Shape(0x061C, {30, 30, 180, 180, kFar, 20}))},
      {"arc", PenMetafile(0, 30000, false, Shape(0x0817, {100, 0, 0, 100, 180, 180, kFar, 20}))},
      {"pie", PenMetafile(0, 30000, true, Shape(0x081A, {100, 0, 0, 100, 180, 180, kFar, 20}))},
      {"chord", PenMetafile(0, 30000, true, Shape(0x0830, {100, 0, 0, 100, 180, 180, kFar, 20}))},
      {"ellipse", PenMetafile(0, 30000, true, Shape(0x0418, {180, 180, kFar, 20}))},
      {"ellipse, pen inside", PenMetafile(6, 30000, true, Shape(0x0418, {32000, 32000, kFar, kFar}))},
      // 400 x 100 units: an ellipse from (20, 10) to (380, -32678) and a
      // pen 65533 units wide.
      {"fuzzed ellipse",
       {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x01, 0x64, 0x00, 0x60, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x85, 0x56, 0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x29, 0x00, 0x00, 0x00, 0x04, 0x00, 0x08, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
        0x0C, 0x02, 0x64, 0x00, 0x90, 0x01, 0x08, 0x00, 0x00, 0x00, 0xFA, 0x02, 0x00, 0x00, 0xFD, 0xFF, 0xFF, 0xF6,
        0xFF, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2D, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x18, 0x04,
        0x5A, 0x80, 0x7C, 0x01, 0x0A, 0x00, 0x14, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("far.wmf", c.bytes);
    TImgKitIO io(nullptr);
    io.SetBackground(forms::clWhite);
    io.ImportMetafile(file, 64, false, 48);
    ASSERT_FALSE(io.Aborting);
    TIKBitmap& b = *io.IKBitmap();
    ASSERT_EQ(b.Width(), 64);
    const TRGB pen = b.GetPixelRGB(0, 0);
    int32_t covered = 0;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) covered += b.GetPixelRGB(x, y) == pen;
    EXPECT_EQ(covered, b.Width() * b.Height());
    EXPECT_NE(pen, CreateRGB(255, 255, 255));
  }
}

// A red rectangle over the whole of a placeable metafile of `w` x `h`
// units at 96 an inch, its box given from `left` to `right`.
std::vector<uint8_t> FilledMetafile(int32_t left, int32_t right, int32_t h) {
  const int32_t w = std::abs(right - left);
  std::vector<uint8_t> records;
  Record(records, 0x020B, {0, 0});
  Record(records, 0x020C, {h, w});
  Record(records, 0x02FC, {0, 0xFF, 0, 0});
  Record(records, 0x012D, {0});
  Record(records, 0x01FA, {5, 0, 0, 0, 0});
  Record(records, 0x012D, {1});
  Record(records, 0x041B, {h, w, 0, 0});
  Record(records, 0x0000, {});
  std::vector<uint8_t> out = Placeable(Standard(records, 2), 0, h, 96);
  // The box's left and right as given (the frame writer puts 0 on the left).
  out[6] = static_cast<uint8_t>(left), out[7] = static_cast<uint8_t>(left >> 8);
  out[10] = static_cast<uint8_t>(right), out[11] = static_cast<uint8_t>(right >> 8);
  uint16_t check = 0;
  for (size_t i = 0; i < 20; i += 2) check ^= static_cast<uint16_t>(out[i] | out[i + 1] << 8);
  out[20] = static_cast<uint8_t>(check), out[21] = static_cast<uint8_t>(check >> 8);
  return out;
}

// A picture larger than the helper draws on either side is drawn at the
// largest size it draws, its shape kept; a box written right to left is
// the same box.
TEST_F(MetafileImport, SizesAreScaledToTheLargestDrawnAndBoxesReadEitherWay) {
  struct Case {
    const char* what;
    int32_t left, right, height, wantW, wantH;
  };
  for (const Case& c : {Case{"wide", 0, 20000, 100, 16000, 80}, Case{"tall", 0, 100, 20000, 80, 16000},
                        Case{"box right to left", 400, 0, 100, 400, 100}}) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = FilledMetafile(c.left, c.right, c.height);
    TIKMetafileInfo info;
    ASSERT_TRUE(ReadMetafileInfo(bytes.data(), bytes.size(), info));
    TImgKitIO io(nullptr);
    io.ImportMetafile(Write("big.wmf", bytes), -1, false, -1);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.IKBitmap()->Width(), c.wantW);
    EXPECT_EQ(io.IKBitmap()->Height(), c.wantH);
    EXPECT_EQ(io.IKBitmap()->GetPixelRGB(c.wantW / 2, c.wantH / 2), CreateRGB(255, 0, 0));
  }
}

// The enhanced records the helper passes on are whole 32-bit words each: a
// record of another length would leave every later one misread.
TEST(MetafileRecords, ALengthThatIsNotAWholeNumberOfWordsIsRefused) {
  auto emf = [](uint32_t moveLength) {
    std::vector<uint8_t> out(108, 0);
    out[0] = 1;
    out[4] = 108;
    const uint32_t frame[4] = {0, 0, 2540, 1270};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) out[24 + 4 * i + k] = static_cast<uint8_t>(frame[i] >> (8 * k));
    out[40] = 0x20, out[41] = 0x45, out[42] = 0x4D, out[43] = 0x46;
    for (uint32_t v : {27u, moveLength, 5u, 6u}) Put32(out, v);  // move to (5, 6)
    out.resize(108 + moveLength, 0);
    for (uint32_t v : {14u, 20u, 0u, 0u, 20u}) Put32(out, v);  // end of file
    const uint32_t size = static_cast<uint32_t>(out.size());
    for (int k = 0; k < 4; ++k) out[48 + k] = static_cast<uint8_t>(size >> (8 * k));
    return out;
  };
  const std::vector<uint8_t> whole = emf(16), odd = emf(18);
  EXPECT_FALSE(metafile::CheckedEnhancedRecords(whole.data(), whole.size()).empty());
  EXPECT_TRUE(metafile::CheckedEnhancedRecords(odd.data(), odd.size()).empty());
}

// The converter reads the header's description and pixel format where the
// header points, with the records of each drawing after the header: a
// claim reaching past the header is dropped from the copy, one inside it
// kept.
TEST(MetafileRecords, TheHeadersDescriptionIsKeptOnlyWithinTheHeader) {
  struct Case {
    uint32_t count, offset;
    bool kept;
  };
  for (const Case& c : {Case{237, 0, false}, Case{4, 100, false}, Case{4, 88, true}, Case{5, 88, false}}) {
    SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.offset));
    std::vector<uint8_t> emf(96, 0);  // a header of 96 bytes: room for four characters after its fields
    emf[0] = 1;
    emf[4] = 96;
    const uint32_t frame[4] = {0, 0, 2540, 1270};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) emf[24 + 4 * i + k] = static_cast<uint8_t>(frame[i] >> (8 * k));
    emf[40] = 0x20, emf[41] = 0x45, emf[42] = 0x4D, emf[43] = 0x46;
    for (int k = 0; k < 4; ++k) {
      emf[64 + k] = static_cast<uint8_t>(c.count >> (8 * k));
      emf[68 + k] = static_cast<uint8_t>(c.offset >> (8 * k));
    }
    for (uint32_t v : {14u, 20u, 0u, 0u, 20u}) Put32(emf, v);  // end of file
    const std::vector<uint8_t> copy = metafile::CheckedEnhancedRecords(emf.data(), emf.size());
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy[64], c.kept ? c.count : 0);
    EXPECT_EQ(copy[68], c.kept ? c.offset : 0);
  }
}

TEST_F(MetafileImport, NothingAskedEnhancedAndBrokenFilesEndCleanly) {
  const std::string file = Write("rect.wmf", RectangleMetafile());
  TImgKitIO io(nullptr);
  int32_t finished = 0;
  io.OnFinishWork = [&](forms::TObject*) { ++finished; };
  io.ImportMetafile(file, 0, false, 50);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(io.IKBitmap()->IsEmpty());

  // An enhanced metafile with a header and no records: recognised and
  // measured, but not drawn.
  std::vector<uint8_t> emf(108, 0);
  emf[0] = 1;
  emf[4] = 108;
  const uint32_t frame[4] = {0, 0, 2540, 1270};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) emf[24 + 4 * i + k] = static_cast<uint8_t>(frame[i] >> (8 * k));
  emf[40] = 0x20, emf[41] = 0x45, emf[42] = 0x4D, emf[43] = 0x46;
  TIKMetafileInfo info;
  ASSERT_TRUE(ReadMetafileInfo(emf.data(), emf.size(), info));
  EXPECT_TRUE(info.Enhanced);
  EXPECT_EQ(info.Width, 96);
  EXPECT_EQ(info.Height, 48);
  io.ImportMetafile(Write("x.emf", emf), -1, true, -1);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 2);

  std::vector<uint8_t> cut = RectangleMetafile();
  cut.resize(30);
  io.ImportMetafile(Write("cut.wmf", cut), -1, false, -1);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 3);
  // A header whose largest record is longer than the file is refused
  // before the player sizes a buffer by it.
  const std::vector<uint8_t> lying = {1,    0,    9,    0,    0, 3, 40, 0, 0, 0, 4, 0,
                                      0x54, 0x79, 0x70, 0x65, 0, 0, 3,  0, 0, 0, 0, 0};
  ASSERT_FALSE(ReadMetafileInfo(lying.data(), lying.size(), info));
  io.ImportMetafile(Write("lying.wmf", lying), -1, false, -1);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 4);
  io.ImportMetafile(folder_ + "missing.wmf", -1, false, -1);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 5);
  EXPECT_TRUE(io.IKBitmap()->IsEmpty());
}

}  // namespace
}  // namespace imaging
