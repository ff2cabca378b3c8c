// Enhanced metafiles written by libEMF, an outside library, drawn by the
// import through the metafile helper and compared with librsvg's own tool
// drawing the same file converted by the converter's own tool; a helper
// that crashes, loops, allocates without bound or answers wrongly gives a
// failed load within its deadline and the next import works; a helper
// started with the defaults gets its CPU limit and ten times that on the
// clock; the size a metafile claims meets the caller's cap before
// anything is drawn.
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikmetafile.h"
#include "imaging/core/ikmetafileHelper.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "imaging/metafile/MetafileFormat.h"
#include "tests/support/ToolCheck.h"

namespace imaging {
namespace {

// In the sanitizer build the processes these tests start are sanitized too:
// the address sanitizer would turn a helper's deliberate segfault into an
// exit with an error code, and its leak check would fail an outside writer
// for what its library keeps. The children die and end as they would in
// the program's own build.
class PlainChildren {
public:
  PlainChildren() {
#if defined(__SANITIZE_ADDRESS__)
    const char* old = std::getenv("ASAN_OPTIONS");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_abort=0", 1);
#endif
  }
  ~PlainChildren() {
#if defined(__SANITIZE_ADDRESS__)
    if (had_)
      setenv("ASAN_OPTIONS", old_.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
#endif
  }

private:
  [[maybe_unused]] bool had_ = false;
  [[maybe_unused]] std::string old_;
};

using namespace testing;

// What the component logs during one test.
std::mutex g_logLock;
std::string g_log;
void Collect(const char* text) {
  std::lock_guard lock(g_logLock);
  g_log += text;
  g_log += "\n";
}

class MetafileHelperTest : public TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    SetMetafileHelper(VORIX_TEST_METAFILE_HELPER, 0);
    saved_ = IKDebugOutput.exchange(Collect);
    g_log.clear();
  }
  void TearDown() override {
    IKDebugOutput = saved_;
    SetMetafileHelper("", 0);
    SetMetafileHelperCpuLimit(0);
    unsetenv("VORIX_METAFILE_FAULT");
    unsetenv("VORIX_METAFILE_SLOW_MS");
    TempFolderTest::TearDown();
  }
  std::string Log() {
    std::lock_guard lock(g_logLock);
    return g_log;
  }
  // Loads `file` on a white background into `picture` as a thumbnail is
  // loaded (under its raster cap), fitted to fitW x fitH (0: the view's
  // own size), and the size the load tells the file claims; false when
  // the load was abandoned.
  static bool LoadAsThumbnail(const std::string& file, int32_t fitW, int32_t fitH, TIKBitmap& picture,
                              int32_t& claimedW, int32_t& claimedH) {
    TImgKitIO io(nullptr);
    io.AttachIKBitmap(&picture);
    io.SetBackground(forms::clWhite);
    io.Params().MetafileFitWidth = fitW;
    io.Params().MetafileFitHeight = fitH;
    {
      TIKRasterCap cap(int64_t{256} << 20);
      io.LoadFromFile(file);
    }
    LoadedImageOriginalSize(io.Params(), claimedW, claimedH);
    return !io.Aborting;
  }
  // Draws `file` at width x height (-1: its own size) on a white
  // background into `picture`; false when the import was abandoned.
  bool ImportOnWhite(const std::string& file, int width, int height, TIKBitmap& picture) {
    TImgKitIO io(nullptr);
    io.AttachIKBitmap(&picture);
    io.SetBackground(forms::clWhite);
    io.ImportMetafile(file, width, false, height);
    return !io.Aborting;
  }
  // Imports `stem`.emf on white in the writer's frame of 160 x 120 of its
  // reference pixels, and reads ImageMagick's drawing `stem`.ppm beside it;
  // false, the failure noted, when there is nothing of the same size to
  // compare.
  bool ImportBesideImageMagicksDrawing(const std::string& stem, TIKBitmap& picture, RgbaImage& expected) {
    const bool drawn = ImportOnWhite(stem + ".emf", 160, 120, picture);
    EXPECT_TRUE(drawn) << Log();
    if (!drawn) return false;
    expected = ReadPnm(stem + ".ppm");
    EXPECT_EQ(picture.Width(), expected.width);
    return picture.Width() == expected.width;
  }
  void ExpectDrawnAsImageMagickDrawsIt(const std::string& stem, int32_t maxDifference,
                                       std::optional<double> meanDifference) {
    TIKBitmap picture;
    RgbaImage expected;
    if (!ImportBesideImageMagicksDrawing(stem, picture, expected)) return;
    EXPECT_LE(MaxColorDifference(picture, expected), maxDifference);
    if (meanDifference) {
      EXPECT_LT(MeanColorDifference(picture, expected), *meanDifference);
    }
  }
#ifdef VORIX_TEST_EMF_WRITER
  // ImageMagick makes the picture (`made`), the writer puts it in a block
  // transfer record (`record`: kind, files and place), and ImageMagick
  // draws the same picture on white where the record places it (`drawn`):
  // the import of the record must match that drawing.
  void ExpectBlitDrawnAsImageMagickDrawsIt(const std::string& stem, const std::string& made, const std::string& record,
                                           const std::string& drawn, int32_t maxDifference,
                                           std::optional<double> meanDifference) {
    ASSERT_TRUE(RunTool(made));
    ASSERT_TRUE(RunTool(std::string(VORIX_TEST_EMF_WRITER) + " --blit " + record));
    ASSERT_TRUE(RunTool("convert -size 160x120 xc:white " + drawn + " -composite -depth 8 '" + stem + ".ppm'"));
    ExpectDrawnAsImageMagickDrawsIt(stem, maxDifference, meanDifference);
  }
#endif

  TIKDebugOutputProc saved_ = nullptr;
};

#ifdef VORIX_TEST_EMF_WRITER
TEST_F(MetafileHelperTest, EnhancedMetafilesOfAnOutsideWriterMatchLibrsvgsOwnDrawing) {
  VORIX_NEED_TOOL(
      testtools::OnPath("emf2svg-conv") && testtools::OnPath("rsvg-convert") && testtools::OnPath("convert"),
      "emf2svg-conv, rsvg-convert or ImageMagick");
  const PlainChildren plain;
  ASSERT_TRUE(RunTool(std::string(VORIX_TEST_EMF_WRITER) + " " + folder_));
  // Each file's frame is 160 x 120 pixels at 96 per inch; the converter's
  // picture is the bounds in reference-device pixels, which the import
  // stretches the frame of over the picture asked for.
  struct Case {
    const char* name;
    int32_t width, height;
  };
  for (const Case& c : {Case{"ellipses", 160, 120}, Case{"polygons", 160, 120}, Case{"text", 160, 120},
                        Case{"clipping", 160, 120}, Case{"transforms", 160, 120}, Case{"ellipses", 320, 240}}) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.width));
    const std::string emf = folder_ + c.name + ".emf", svg = folder_ + c.name + ".svg";
    const std::string oracle = folder_ + c.name + std::to_string(c.width) + ".ppm";
    ASSERT_TRUE(RunTool("emf2svg-conv -i " + emf + " -o " + svg));
    // The converter's picture is 135 x 101 reference pixels for a frame of
    // 135.5 x 101.6: drawn over the whole picture as the import draws the
    // frame.
    ASSERT_TRUE(RunTool("rsvg-convert -b white -w " + std::to_string(c.width) + " -h " + std::to_string(c.height) +
                        " " + svg + " | convert png:- -background white -flatten " + oracle));
    TImgKitIO io(nullptr);
    TIKBitmap picture;
    io.AttachIKBitmap(&picture);
    io.SetBackground(forms::clWhite);
    io.ImportMetafile(emf, c.width, false, c.height);
    ASSERT_FALSE(io.Aborting) << Log();
    EXPECT_EQ(io.Params().FileType, ioEMF);
    const RgbaImage expected = ReadPnm(oracle);
    ASSERT_EQ(picture.Width(), expected.width);
    // Edges fall a fraction of a pixel apart (the frame is half a reference
    // pixel larger than the converter's picture); the shapes, colours and
    // text are the same.
    EXPECT_LT(MeanColorDifference(picture, expected), 6.0);
  }

  // libEMF records no bitmaps: a file of only such calls records nothing,
  // which the converter refuses; it is a picture of its background.
  TIKBitmap picture;
  ASSERT_TRUE(ImportOnWhite(folder_ + "nothing.emf", 160, 120, picture)) << Log();
  RgbaImage white;
  white.width = 160;
  white.height = 120;
  white.rgba.assign(160 * 120 * 4, 255);
  EXPECT_EQ(MaxColorDifference(picture, white), 0);
}

// A 16 x 4 run-length encoded 8-bit bitmap whose rows mix encoded runs
// with absolute runs of odd length, each padded to a whole word as the
// format asks: a reader that forgets the pad byte misreads every row after.
void WriteAbsoluteRunsBmp(const std::string& path) {
  std::vector<uint8_t> runs;
  for (int row = 0; row < 4; ++row) {
    const int n = row % 2 ? 5 : 3;
    runs.insert(runs.end(), {0, static_cast<uint8_t>(n)});
    for (int i = 0; i < n; ++i) runs.push_back(static_cast<uint8_t>(1 + (row * 3 + i) % 15));
    if (n % 2) runs.push_back(0);
    runs.insert(runs.end(), {static_cast<uint8_t>(16 - n), static_cast<uint8_t>(15 - row), 0, 0});
  }
  runs.insert(runs.end(), {0, 1});
  std::vector<uint8_t> out;
  auto le = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t offset = 14 + 40 + 16 * 4;
  out.insert(out.end(), {'B', 'M'});
  le(offset + static_cast<uint32_t>(runs.size()), 4);
  le(0, 4);
  le(offset, 4);
  for (uint32_t v : {40u, 16u, 4u}) le(v, 4);
  le(1, 2);
  le(8, 2);
  for (uint32_t v : {1u, static_cast<uint32_t>(runs.size()), 2835u, 2835u, 16u, 0u}) le(v, 4);
  for (int i = 0; i < 16; ++i) le(static_cast<uint32_t>((i * 16) << 16 | (255 - i * 16) << 8 | (i * 37) % 256), 4);
  out.insert(out.end(), runs.begin(), runs.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// Bitmaps in every form a writer stores them in, each drawn by the import
// where its record places it, against ImageMagick putting the same BMP
// file's picture into the same rectangle.
TEST_F(MetafileHelperTest, BitmapsOfEveryStoredFormAreDrawnWhereTheirRecordsPlaceThem) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  const PlainChildren plain;
  struct Case {
    const char* name;
    const char* made;  // ImageMagick's options making the BMP file
    int32_t x, y, w, h;
    int32_t part[4];  // the source part, bottom-up as records count it; none when empty
    int32_t maxDifference;
  };
  // ImageMagick's own way with 8-bit palette BMP files is run-length
  // encoded rows, which the converter refuses with the whole file.
  const char* const rows24 = "-size 40x30 -seed 7 plasma:red-blue -type truecolor BMP3:";
  const char* const runs8 = "-size 40x30 -seed 8 plasma: -colors 200 -type palette BMP3:";
  const char* const masks565 = "-size 40x30 -seed 10 plasma: -define bmp:subtype=RGB565 BMP:";
  const char* const plain8 = "-size 20x15 -seed 9 plasma: -colors 100 -type palette -compress none BMP3:";
  const Case cases[] = {
      {"24-bit rows", rows24, 10, 20, 40, 30, {}, 0},
      {"8-bit palette, run-length encoded", runs8, 100, 10, 40, 30, {}, 0},
      {"16-bit 5-6-5 masks", masks565, 60, 60, 40, 30, {}, 0},
      {"a part of 24-bit rows", rows24, 50, 40, 20, 10, {5, 8, 20, 10}, 0},
      {"a part of run-length encoded rows", runs8, 10, 80, 25, 12, {11, 3, 25, 12}, 0},
      // Stretched five times: both smooth between the pixels, a little apart.
      {"8-bit palette stretched", plain8, 30, 20, 100, 75, {}, 4},
      // Written by hand (a file, not ImageMagick's options): ImageMagick
      // writes no absolute runs.
      {"run-length encoded with absolute runs", "@absolute.bmp", 20, 30, 16, 4, {}, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = folder_ + "bitmap" + std::to_string(n++);
    const std::string bmp = stem + ".bmp", emf = stem + ".emf", oracle = stem + ".ppm";
    if (c.made[0] == '@')
      WriteAbsoluteRunsBmp(bmp);
    else
      ASSERT_TRUE(RunTool(std::string("convert ") + c.made + bmp));
    std::string where =
        std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.w) + " " + std::to_string(c.h);
    std::string source = "'" + bmp + "'";
    if (c.part[2] > 0) {
      where += " " + std::to_string(c.part[0]) + " " + std::to_string(c.part[1]) + " " + std::to_string(c.part[2]) +
               " " + std::to_string(c.part[3]);
      // The part counted from the top, as ImageMagick counts.
      const int32_t top = 30 - c.part[1] - c.part[3];
      source = "\\( '" + bmp + "' -crop " + std::to_string(c.part[2]) + "x" + std::to_string(c.part[3]) + "+" +
               std::to_string(c.part[0]) + "+" + std::to_string(top) + " +repage \\)";
    } else {
      source =
          "\\( '" + bmp + "' -filter Triangle -resize " + std::to_string(c.w) + "x" + std::to_string(c.h) + "! \\)";
    }
    ASSERT_TRUE(RunTool(std::string(VORIX_TEST_EMF_WRITER) + " --bitmap " + emf + " " + bmp + " " + where));
    ASSERT_TRUE(RunTool("convert -size 160x120 xc:white " + source + " -geometry +" + std::to_string(c.x) + "+" +
                        std::to_string(c.y) + " -composite -depth 8 " + oracle));
    ExpectDrawnAsImageMagickDrawsIt(stem, c.maxDifference, 0.5);
  }
}

// Replaces every "{key}" in `text` by `value`.
std::string Filled(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// The other records that carry a bitmap — block transfers, stretched or
// not, bits set to the device, alpha blending — each drawn by the import
// where it places its bitmap, against ImageMagick drawing the same BMP
// file's picture ({bmp}, or {png} for the plain colours of a bitmap with
// opacity) the same way: the converter draws some of them not at all, some
// whole where a part is asked for, and none with their opacity.
TEST_F(MetafileHelperTest, EveryRecordCarryingABitmapIsDrawnWhereItPlacesIt) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  const PlainChildren plain;
  struct Case {
    const char* name;
    const char* made;    // ImageMagick's command making {bmp} (and {png})
    const char* record;  // the writer's record kind and its arguments
    const char* drawn;   // ImageMagick's picture drawn on white at the same place
    int32_t maxDifference;
    double meanDifference;
  };
  const char* const rows24 = "convert -size 40x30 -seed 7 plasma:red-blue -type truecolor BMP3:{bmp}";
  const char* const runs8 = "convert -size 40x30 -seed 8 plasma: -colors 200 -type palette BMP3:{bmp}";
  const char* const masks565 = "convert -size 40x30 -seed 10 plasma: -define bmp:subtype=RGB565 BMP:{bmp}";
  const char* const plain8 = "convert -size 20x15 -seed 9 plasma: -colors 100 -type palette -compress none BMP3:{bmp}";
  // A picture with an opacity falling from left to right, and its bitmap
  // with colours multiplied by it, as alpha blending takes them.
  const char* const withOpacity =
      "convert -size 40x30 -seed 12 plasma: \\( -size 30x40 gradient:white-black -rotate -90 \\) -alpha off "
      "-compose CopyOpacity -composite {png} && convert {png} -background black -alpha remove {png} -compose "
      "CopyOpacity -composite -define bmp:format=bmp4 BMP:{bmp}";
  const Case cases[] = {
      {"a transfer of a whole bitmap", rows24, "bitblt {emf} {bmp} 10 20 40 30", "{bmp} -geometry +10+20", 0, 0.5},
      // The blits count their part from the top, as a device does.
      {"a transfer of a part", rows24, "bitblt {emf} {bmp} 50 40 20 10 5 8 20 10",
       "\\( {bmp} -crop 20x10+5+8 +repage \\) -geometry +50+40", 0, 0.5},
      {"a transfer of a part of run-length encoded rows", runs8, "bitblt {emf} {bmp} 10 80 25 12 11 3 25 12",
       "\\( {bmp} -crop 25x12+11+3 +repage \\) -geometry +10+80", 0, 0.5},
      {"an inverted transfer", rows24, "bitblt:00330008 {emf} {bmp} 10 20 40 30",
       "\\( {bmp} -negate \\) -geometry +10+20", 0, 0.5},
      {"a stretched transfer of a part of 5-6-5 masks", masks565, "stretchblt {emf} {bmp} 60 60 20 10 4 6 20 10",
       "\\( {bmp} -crop 20x10+4+6 +repage \\) -geometry +60+60", 0, 0.5},
      {"a stretched transfer, five times", plain8, "stretchblt {emf} {bmp} 30 20 100 75",
       "\\( {bmp} -filter Triangle -resize 100x75! \\) -geometry +30+20", 4, 0.5},
      // Bits set to the device count their part from the bottom, as a
      // bitmap does.
      {"bits set to the device", rows24, "setdibits {emf} {bmp} 10 20 40 30", "{bmp} -geometry +10+20", 0, 0.5},
      {"a part of run-length encoded bits set to the device", runs8, "setdibits {emf} {bmp} 70 30 20 10 5 8 20 10",
       "\\( {bmp} -crop 20x10+5+12 +repage \\) -geometry +70+30", 0, 0.5},
      // A band of scan lines 8 to 19 from the bottom, and a part in it.
      {"a part of a band of bits set to the device", rows24, "setdibits:0008000C {emf} {bmp} 70 30 20 6 5 10 20 6",
       "\\( {bmp} -crop 20x6+5+14 +repage \\) -geometry +70+30", 0, 0.5},
      {"opaque alpha blending", rows24, "alphablend:00FF0000 {emf} {bmp} 10 20 40 30", "{bmp} -geometry +10+20", 0,
       0.5},
      {"alpha blending at half opacity", rows24, "alphablend:00800000 {emf} {bmp} 10 20 40 30",
       "\\( {bmp} -alpha set -channel A -evaluate set 50.2% +channel \\) -geometry +10+20", 2, 0.5},
      {"alpha blending with each pixel's opacity", withOpacity, "alphablend:01FF0000 {emf} {bmp} 10 20 40 30",
       "{png} -geometry +10+20", 3, 0.5},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = folder_ + "blit" + std::to_string(n++);
    auto fill = [&](std::string text) {
      text = Filled(text, "{bmp}", "'" + stem + ".bmp'");
      text = Filled(text, "{png}", "'" + stem + ".png'");
      return Filled(text, "{emf}", "'" + stem + ".emf'");
    };
    ExpectBlitDrawnAsImageMagickDrawsIt(stem, fill(c.made), fill(c.record), fill(c.drawn), c.maxDifference,
                                        c.meanDifference);
  }
}

// Pictures stored whole as PNG or JPEG inside a bitmap record, and colour
// tables of indices into the logical palette chosen (its colours in
// reverse order; chosen again when a saved context comes back), each drawn
// where its record places it, against ImageMagick putting the same
// picture's file into the same rectangle.
TEST_F(MetafileHelperTest, EmbeddedPicturesAndPaletteColoursAreDrawnAsTheirFilesShowThem) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  const PlainChildren plain;
  struct Case {
    const char* name;
    const char* made;    // ImageMagick's command making {src}
    const char* source;  // the file's extension
    const char* record;  // the writer's record kind, options and place
    const char* drawn;   // ImageMagick's picture drawn on white at the same place
    int32_t maxDifference;
  };
  const char* const png = "convert -size 40x30 -seed 7 plasma:red-blue PNG24:{src}";
  const char* const jpeg = "convert -size 40x30 -seed 7 plasma:red-blue -quality 85 {src}";
  const char* const plain8 = "convert -size 40x30 -seed 9 plasma: -colors 100 -type palette -compress none BMP3:{src}";
  const Case cases[] = {
      {"a PNG picture", png, "png", "stretchdibits {emf} {src} 10 20 40 30", "{src} -geometry +10+20", 0},
      // Counted from the lower left, as the bitmap's header counts.
      {"a part of a PNG picture", png, "png", "stretchdibits {emf} {src} 60 50 20 10 5 8 20 10",
       "\\( {src} -crop 20x10+5+12 +repage \\) -geometry +60+50", 0},
      {"a transfer of a part of a PNG picture", png, "png", "bitblt {emf} {src} 60 50 20 10 5 8 20 10",
       "\\( {src} -crop 20x10+5+8 +repage \\) -geometry +60+50", 0},
      {"a JPEG picture", jpeg, "jpg", "stretchdibits {emf} {src} 100 70 40 30", "{src} -geometry +100+70", 1},
      {"palette colours", plain8, "bmp", "stretchdibits --palette reversed {emf} {src} 10 20 40 30",
       "{src} -geometry +10+20", 0},
      {"palette colours of a palette chosen again", plain8, "bmp", "bitblt --palette restored {emf} {src} 70 60 40 30",
       "{src} -geometry +70+60", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = folder_ + "embedded" + std::to_string(n++);
    auto fill = [&](std::string text) {
      text = Filled(text, "{src}", "'" + stem + "." + c.source + "'");
      return Filled(text, "{emf}", "'" + stem + ".emf'");
    };
    ExpectBlitDrawnAsImageMagickDrawsIt(stem, fill(c.made), fill(c.record), fill(c.drawn), c.maxDifference,
                                        std::nullopt);
  }
}

// Raster operations that combine a bitmap, the brush and what is drawn:
// each record is drawn over a picture drawn before it (eight colours, every
// channel 0 or 255, where the boolean operations are ImageMagick's
// compositions: and multiplies, or lightens, exclusive or is the
// difference), against ImageMagick composing the same files at the same
// place. The brush's operations use the brush chosen before the picture
// under them was drawn.
TEST_F(MetafileHelperTest, RasterOperationsCombineTheBitmapWithWhatIsDrawn) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  const PlainChildren plain;
  const std::string under = folder_ + "under.bmp", source = folder_ + "source.bmp";
  ASSERT_TRUE(RunTool("convert -size 160x120 -seed 3 plasma: -posterize 2 -type truecolor BMP3:'" + under + "'"));
  ASSERT_TRUE(RunTool("convert -size 40x30 -seed 5 plasma: -posterize 2 -type truecolor BMP3:'" + source + "'"));
  struct Case {
    const char* name;
    const char* rop;
    // ImageMagick's 40 x 30 picture put over the picture below at (30, 40):
    // {d} is what lies there, {s} the source, {p} the brush.
    const char* made;
  };
  const Case cases[] = {
      {"and", "00880000", "{d} {s} -compose Multiply -composite"},
      {"or", "00EE0086", "{d} {s} -compose Lighten -composite"},
      {"exclusive or", "00660046", "{d} {s} -compose Difference -composite"},
      {"and with what is drawn inverted", "00440328", "{d} -negate {s} -compose Multiply -composite"},
      {"or with the source inverted", "00BB0226", "{d} \\( {s} -negate \\) -compose Lighten -composite"},
      {"neither", "001100A6", "{d} {s} -compose Lighten -composite -negate"},
      {"what is drawn inverted", "00550009", "{d} -negate"},
      {"the brush exclusive or what is drawn", "005A0049", "{d} {p} -compose Difference -composite"},
      {"the brush and the source", "00C000CA", "{s} {p} -compose Multiply -composite"},
      {"the source inverted and the brush, or what is drawn", "00BA0B09",
       "{d} \\( {s} -negate {p} -compose Multiply -composite \\) -compose Lighten -composite"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = folder_ + "rop" + std::to_string(n++);
    std::string made = Filled(c.made, "{d}", "\\( '" + under + "' -crop 40x30+30+40 +repage \\)");
    made = Filled(made, "{s}", "'" + source + "'");
    made = Filled(made, "{p}", "-size 40x30 xc:'#F08020'");
    ASSERT_TRUE(RunTool("convert '" + under + "' \\( " + made +
                        " \\) -geometry +30+40 -compose Copy -composite -depth 8 '" + stem + ".ppm'"));
    ASSERT_TRUE(RunTool(std::string(VORIX_TEST_EMF_WRITER) + " --blit bitblt:" + c.rop + " --under '" + under +
                        "' --brush 2080F0 '" + stem + ".emf' '" + source + "' 30 40 40 30"));
    ExpectDrawnAsImageMagickDrawsIt(stem, 0, std::nullopt);
  }

  // Full colours, bit by bit: exclusive or of a plasma on a plasma, worked
  // out here from the pixels ImageMagick reads of both files.
  const std::string under24 = folder_ + "under24.bmp", source24 = folder_ + "source24.bmp";
  ASSERT_TRUE(RunTool("convert -size 160x120 -seed 13 plasma: -type truecolor BMP3:'" + under24 + "'"));
  ASSERT_TRUE(RunTool("convert -size 40x30 -seed 15 plasma: -type truecolor BMP3:'" + source24 + "'"));
  ASSERT_TRUE(RunTool("convert '" + under24 + "' -depth 8 '" + folder_ + "under24.ppm'"));
  ASSERT_TRUE(RunTool("convert '" + source24 + "' -depth 8 '" + folder_ + "source24.ppm'"));
  ASSERT_TRUE(RunTool(std::string(VORIX_TEST_EMF_WRITER) + " --blit stretchblt:00660046 --under '" + under24 + "' '" +
                      folder_ + "xor.emf' '" + source24 + "' 100 10 40 30"));
  RgbaImage expected = ReadPnm(folder_ + "under24.ppm");
  const RgbaImage bits = ReadPnm(folder_ + "source24.ppm");
  ASSERT_EQ(expected.width, 160);
  ASSERT_EQ(bits.width, 40);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      for (int ch = 0; ch < 3; ++ch)
        expected.rgba[((y + 10) * 160 + x + 100) * 4 + ch] ^= bits.rgba[(y * 40 + x) * 4 + ch];
  TIKBitmap picture;
  ASSERT_TRUE(ImportOnWhite(folder_ + "xor.emf", 160, 120, picture)) << Log();
  EXPECT_LE(MaxColorDifference(picture, expected), 0);
}

// Pattern brushes made of bitmaps fill with their bitmap repeated from the
// picture's corner, against ImageMagick tiling the same BMP file over the
// picture and taking the same rectangle of it: a bitmap's own colours, and
// a monochrome bitmap's bits in the text colour (bits of 0) and the
// background colour (bits of 1) set after the brush was chosen.
TEST_F(MetafileHelperTest, PatternBrushesFillWithTheirBitmapRepeated) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  const PlainChildren plain;
  const std::string colours = folder_ + "pattern.bmp", bits = folder_ + "bits.bmp", runs = folder_ + "runs.bmp";
  ASSERT_TRUE(RunTool("convert -size 8x6 -seed 4 plasma: -type truecolor BMP3:'" + colours + "'"));
  // ImageMagick stores 8-bit palette bitmaps as runs, which the converter
  // refuses with the whole file.
  ASSERT_TRUE(RunTool("convert -size 16x12 -seed 6 plasma: -colors 100 -type palette BMP3:'" + runs + "'"));
  ASSERT_TRUE(RunTool("convert -size 7x5 -seed 2 plasma: -monochrome BMP3:'" + bits + "'"));
  // Which colour ImageMagick's table gives bits of 0.
  std::FILE* f = std::fopen(bits.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char head[58] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  ASSERT_EQ(got, sizeof head);
  const bool zeroIsWhite = head[54] == 255;
  // Red text on blue; ImageMagick maps black and white to the two.
  const std::string levels = zeroIsWhite ? "blue,red" : "red,blue";
  struct Case {
    const char* name;
    std::string brush;  // the writer's brush
    std::string tiled;  // ImageMagick's picture of the brush over all of it
    const char* rop;    // or a polygon filled with the brush
  };
  const Case cases[] = {
      {"a bitmap's pattern", "dib:" + colours, "-size 160x120 tile:'" + colours + "'", "00F00021"},
      {"a polygon filled with a bitmap's pattern", "dib:" + colours, "-size 160x120 tile:'" + colours + "'", "polygon"},
      {"a pattern of run-length encoded rows", "dib:" + runs, "-size 160x120 tile:'" + runs + "'", "00F00021"},
      {"a monochrome pattern in the context's colours", "mono:" + bits + ":0000FF:FF0000",
       "\\( -size 160x120 tile:'" + bits + "' +level-colors " + levels + " \\)", "00F00021"},
      // The pattern combined with what is drawn: white turns into its inverse.
      {"a bitmap's pattern exclusive or what is drawn", "dib:" + colours,
       "\\( -size 160x120 tile:'" + colours + "' -negate \\)", "005A0049"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = folder_ + "brush" + std::to_string(n++);
    ASSERT_TRUE(RunTool(std::string(VORIX_TEST_EMF_WRITER) + " --fill " + c.rop + " '" + c.brush + "' '" + stem +
                        ".emf' 20 20 50 40"));
    ASSERT_TRUE(RunTool("convert -size 160x120 xc:white \\( " + c.tiled +
                        " -crop 50x40+20+20 +repage \\) -geometry +20+20 -composite -depth 8 '" + stem + ".ppm'"));
    TIKBitmap picture;
    RgbaImage expected;
    if (!ImportBesideImageMagicksDrawing(stem, picture, expected)) continue;
    // The converter outlines a polygon with a pen of one pixel even where
    // the null pen is chosen: the fill is compared inside it.
    const int32_t inset = std::string(c.rop) == "polygon" ? 1 : 0;
    int worst = 0;
    for (int32_t y = 20 + inset; y < 60 - inset; ++y)
      for (int32_t x = 20 + inset; x < 70 - inset; ++x) {
        const TRGB got = picture.GetPixelRGB(x, y);
        const uint8_t* want = expected.At(x, y);
        worst = std::max({worst, std::abs(got.r - want[0]), std::abs(got.g - want[1]), std::abs(got.b - want[2])});
      }
    EXPECT_EQ(worst, 0);
    if (!inset) {
      EXPECT_LE(MaxColorDifference(picture, expected), 0);
    }
  }
}

// Block transfers without a bitmap: black and white fill their rectangle
// whatever brush is chosen (the converter fills them with the brush), the
// brush's own transfer fills it with the brush, operations on what is drawn
// (which the converter cannot draw) change the white below as they would
// any picture, and the operation that keeps what is drawn changes nothing.
TEST_F(MetafileHelperTest, BlockTransfersWithoutABitmapFillOnlyWhatTheyFill) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  const PlainChildren plain;
  struct Case {
    const char* name;
    const char* rop;
    const char* brush;  // 0x00BBGGRR
    const char* drawn;  // ImageMagick's colour of the rectangle; none for no rectangle
  };
  for (const Case& c : {Case{"black", "00000042", "FF0000", "black"}, Case{"white", "00FF0062", "000000", "white"},
                        Case{"the brush", "00F00021", "2080F0", "#F08020"},
                        Case{"inverting what is drawn", "00550009", "2080F0", "black"},
                        Case{"the brush inverting what is drawn", "005A0049", "2080F0", "#0F7FDF"},
                        Case{"nothing", "00AA0029", "2080F0", nullptr}}) {
    SCOPED_TRACE(c.name);
    const std::string emf = folder_ + "fill.emf", oracle = folder_ + "fill.ppm";
    ASSERT_TRUE(
        RunTool(std::string(VORIX_TEST_EMF_WRITER) + " --fill " + c.rop + " " + c.brush + " " + emf + " 20 20 50 40"));
    std::string drawn = "convert -size 160x120 xc:white ";
    if (c.drawn) drawn += std::string("-fill '") + c.drawn + "' -draw 'rectangle 20,20 69,59' ";
    ASSERT_TRUE(RunTool(drawn + "-depth 8 " + oracle));
    TIKBitmap picture;
    ASSERT_TRUE(ImportOnWhite(emf, 160, 120, picture)) << Log();
    EXPECT_LE(MaxColorDifference(picture, ReadPnm(oracle)), 0);
  }
}
#endif

// A placeable metafile (400 x 100 units) whose ellipse is outlined with a
// solid pen 30000 units wide, as fuzzing found: the player's device stamps
// the pen at every point of the outline, which took minutes of CPU time
// without a memory limit, and with the helper's limit drew a thin outline
// where the pen makes one. The outline covers the whole picture, which is
// what is drawn, at once.
TEST_F(MetafileHelperTest, AnOutlineWiderThanThePictureFillsItInTheOutlinesColour) {
  const std::vector<uint8_t> bytes = {
      0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x01, 0x64, 0x00, 0x60, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x85, 0x56, 0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x29, 0x00, 0x00, 0x00, 0x04, 0x00, 0x08, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
      0x0C, 0x02, 0x64, 0x00, 0x90, 0x01, 0x08, 0x00, 0x00, 0x00, 0xFA, 0x02, 0x00, 0x00, 0x30, 0x75, 0xFF, 0xF6,
      0xFF, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2D, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x18, 0x04,
      0x5A, 0x00, 0x7C, 0x01, 0x0A, 0x00, 0x14, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00};
  const std::string file = folder_ + "widepen.wmf";
  WriteBytes(file, bytes);
  const PlainChildren plain;
  TIKBitmap picture;
  ASSERT_TRUE(ImportOnWhite(file, 40, 30, picture)) << Log();
  ASSERT_EQ(picture.Width(), 40);
  int32_t red = 0;
  for (int32_t y = 0; y < picture.Height(); ++y)
    for (int32_t x = 0; x < picture.Width(); ++x) {
      const TRGB c = picture.GetPixelRGB(x, y);
      red += c.r == 255 && c.g == 0 && c.b == 0;
    }
  EXPECT_EQ(red, picture.Width() * picture.Height());
}

TEST_F(MetafileHelperTest, AFailingHelperGivesAFailedLoadWithinItsDeadlineAndTheNextLoadWorks) {
  const std::string good = folder_ + "small.wmf";
  WriteBytes(good, ClaimingPlaceable(64));
  const PlainChildren plain;
  struct Case {
    const char* fault;
    const char* logged;
  };
  for (const Case& c : {Case{"segfault", "signal 11"}, Case{"abort", "signal 6"}, Case{"loop", "deadline"},
                        Case{"allocate", ""}, Case{"garbage", "malformed"}, Case{"short", "middle of its answer"},
                        Case{"exit", "without an answer"}, Case{"closes", "without an answer"}}) {
    SCOPED_TRACE(c.fault);
    setenv("VORIX_METAFILE_FAULT", c.fault, 1);
    SetMetafileHelper(VORIX_TEST_FAULTY_METAFILE_HELPER, 3000);
    g_log.clear();
    TImgKitIO io(nullptr);
    TIKBitmap picture;
    io.AttachIKBitmap(&picture);
    int32_t finished = 0;
    io.OnFinishWork = [&](forms::TObject*) { ++finished; };
    const auto start = std::chrono::steady_clock::now();
    io.ImportMetafile(good, -1, true, -1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_NE(Log().find("not imported"), std::string::npos) << Log();
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    // Bounded by the deadline (and, for the allocation, by the address
    // space limit), with room for a busy machine.
    EXPECT_LT(took, std::chrono::seconds(20));

    // The real helper again: the same thread draws the file.
    SetMetafileHelper(VORIX_TEST_METAFILE_HELPER, 0);
    io.ImportMetafile(good, -1, true, -1);
    EXPECT_FALSE(io.Aborting) << Log();
    EXPECT_EQ(picture.Width(), 64);
  }
}

// The helper's work is bounded by its CPU time, the wall clock only far
// beyond it: one that a busy machine runs seldom, using next to no CPU for
// well beyond six times its CPU limit in wall time, still draws within the
// default deadline; one that waits for nothing, using no CPU, is ended by
// the wall deadline and not sooner; one that computes without end is ended
// by its CPU limit long before the wall deadline, and the log says so.
TEST_F(MetafileHelperTest, TheHelperIsBoundByItsCpuTimeAndAHangStillEnds) {
  const std::string good = folder_ + "small.wmf";
  WriteBytes(good, ClaimingPlaceable(64));
  const PlainChildren plain;
  struct Case {
    const char* fault;
    int32_t deadlineMs;  // 0: the default, ten times the CPU limit
    const char* logged;  // nullptr: the picture is drawn
  };
  // The slow helper last: one that answered is kept for the next request.
  const Case cases[] = {
      {"hangs", 3000, "did not answer within its deadline"},
      {"loop", 30000, "its CPU time"},
      {"slow", 0, nullptr},
  };
  // A CPU limit of one second: the default deadline is ten seconds, and the
  // slow helper answers after eight.
  SetMetafileHelperCpuLimit(1);
  setenv("VORIX_METAFILE_SLOW_MS", "8000", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    setenv("VORIX_METAFILE_FAULT", c.fault, 1);
    SetMetafileHelper(VORIX_TEST_FAULTY_METAFILE_HELPER, c.deadlineMs);
    g_log.clear();
    TImgKitIO io(nullptr);
    TIKBitmap picture;
    io.AttachIKBitmap(&picture);
    const auto start = std::chrono::steady_clock::now();
    io.ImportMetafile(good, -1, true, -1);
    const auto took = std::chrono::steady_clock::now() - start;
    if (!c.logged) {
      EXPECT_FALSE(io.Aborting) << Log();
      EXPECT_EQ(picture.Width(), 64);
      continue;
    }
    EXPECT_TRUE(io.Aborting);
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    if (std::string(c.fault) == "hangs") {
      // Not ended by its CPU limit of one second.
      EXPECT_GE(took, std::chrono::milliseconds(c.deadlineMs));
    } else {
      EXPECT_LT(took, std::chrono::milliseconds(c.deadlineMs) / 2);
    }
  }
}

// The children of this process running `program`.
std::vector<pid_t> ChildrenRunning(const std::string& program) {
  std::vector<pid_t> found;
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::canonical(program, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The parent is the second field after the command's closing bracket.
    std::istringstream rest(line.substr(std::min(line.size(), line.rfind(')') + 1)));
    std::string state;
    pid_t parent = 0;
    if (!(rest >> state >> parent) || parent != getpid()) continue;
    std::error_code gone;
    if (std::filesystem::read_symlink(entry.path() / "exe", gone) == wanted) found.push_back(std::stoi(name));
  }
  return found;
}

// What a helper started with the defaults is given, read while it hangs on
// a request: the kernel ends it after 40 s of CPU time (the soft limit in
// its own limits, the hard one a second later), and the program waits for
// its answer ten times as long on the clock (the time the waiting thread's
// poll was given). Killed by its pid then, the helper gives a failed load
// at once.
TEST_F(MetafileHelperTest, AHelperStartedWithTheDefaultsHasFortyCpuSecondsAndTenTimesThatOnTheClock) {
  const std::string good = folder_ + "small.wmf";
  WriteBytes(good, ClaimingPlaceable(64));
  const PlainChildren plain;
  setenv("VORIX_METAFILE_FAULT", "hangs", 1);
  SetMetafileHelper(VORIX_TEST_FAULTY_METAFILE_HELPER, 0);
  SetMetafileHelperCpuLimit(0);
  // A helper another test's thread keeps is not this one.
  const std::vector<pid_t> before = ChildrenRunning(VORIX_TEST_FAULTY_METAFILE_HELPER);
  std::atomic<pid_t> waiter{0};
  std::atomic<bool> aborted{false};
  std::thread load([&] {
    waiter = static_cast<pid_t>(syscall(SYS_gettid));
    TImgKitIO io(nullptr);
    TIKBitmap picture;
    io.AttachIKBitmap(&picture);
    io.ImportMetafile(good, -1, true, -1);
    aborted = static_cast<bool>(io.Aborting);
  });
  pid_t helper = 0;
  std::string cpuLimit;
  int64_t pollMs = -1;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((!helper || pollMs < 0) && std::chrono::steady_clock::now() < giveUp) {
    if (!helper)
      for (pid_t p : ChildrenRunning(VORIX_TEST_FAULTY_METAFILE_HELPER))
        if (std::find(before.begin(), before.end(), p) == before.end()) helper = p;
    // The waiting thread in its poll for the answer alone, the request sent:
    // "<call> <fds> <count> <timeout> ...".
    if (waiter) {
      std::ifstream in("/proc/self/task/" + std::to_string(waiter.load()) + "/syscall");
      long call = -1;
      uint64_t fds = 0, count = 0, timeout = 0;
      if (in >> call >> std::hex >> fds >> count >> timeout && count == 1) {
#ifdef SYS_poll
        if (call == SYS_poll) pollMs = static_cast<int64_t>(timeout);
#endif
        if (call == SYS_ppoll && timeout) {
          const timespec* t = reinterpret_cast<const timespec*>(timeout);
          pollMs = int64_t{t->tv_sec} * 1000 + t->tv_nsec / 1000000;
        }
      }
    }
    if (!helper || pollMs < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (helper) {
    std::ifstream limits("/proc/" + std::to_string(helper) + "/limits");
    for (std::string line; std::getline(limits, line);)
      if (line.rfind("Max cpu time", 0) == 0) cpuLimit = line;
    kill(helper, SIGKILL);
  }
  load.join();
  ASSERT_NE(helper, 0) << "no helper was started";
  std::istringstream cpu(cpuLimit.substr(std::min<size_t>(cpuLimit.size(), 12)));
  std::string soft, hard;
  cpu >> soft >> hard;
  EXPECT_EQ(soft, "40") << cpuLimit;
  EXPECT_EQ(hard, "41") << cpuLimit;
  // Ten times the CPU limit, less what the start and the request took.
  EXPECT_LE(pollMs, 400000);
  EXPECT_GT(pollMs, 400000 - 60000);
  EXPECT_TRUE(aborted);
  EXPECT_NE(Log().find("signal 9"), std::string::npos) << Log();
}

// The cap meets the size that would be drawn: a size asked for is drawn as
// asked, so one past a thumbnail's cap is refused without the helper.
TEST_F(MetafileHelperTest, ASizeToDrawBeyondTheCallersCapIsRefusedBeforeAnythingIsDrawn) {
  const std::string huge = folder_ + "huge.jpg";
  WriteBytes(huge, ClaimingPlaceable(16000));
  TIKMetafileInfo info;
  const std::vector<uint8_t> bytes = FileBytes(huge);
  ASSERT_EQ(bytes.size(), 46u);
  ASSERT_TRUE(ReadMetafileInfo(bytes.data(), bytes.size(), info));
  EXPECT_EQ(info.Width, 16000);
  // A helper that would take its whole deadline: it must not be asked.
  setenv("VORIX_METAFILE_FAULT", "loop", 1);
  SetMetafileHelper(VORIX_TEST_FAULTY_METAFILE_HELPER, 60000);
  TImgKitIO io(nullptr);
  TIKBitmap picture;
  io.AttachIKBitmap(&picture);
  {
    TIKRasterCap cap(int64_t{256} << 20);  // a thumbnail's
    io.ImportMetafile(huge, 16000, true, 16000);
  }
  EXPECT_TRUE(io.Aborting);
  EXPECT_NE(Log().find("16000 x 16000 pixels is more than this load allows"), std::string::npos) << Log();
  EXPECT_TRUE(picture.IsEmpty());
}

// A thumbnail's load draws no more than twice its box, whatever the file
// claims; the image view's load draws the claimed size; either way the
// claimed size is the one the picture reports.
TEST_F(MetafileHelperTest, AThumbnailIsDrawnNearItsBoxAndTheViewAtTheClaimedSize) {
  struct Case {
    int32_t claimW, claimH;
    int32_t fitW, fitH;  // the thumbnail's box; 0 for the view
    int32_t drawnW, drawnH;
  };
  for (const Case& c :
       {Case{9000, 9000, 80, 60, 120, 120}, Case{2000, 1500, 80, 60, 160, 120}, Case{2000, 500, 80, 60, 160, 40},
        Case{120, 90, 80, 60, 120, 90}, Case{2000, 1500, 0, 0, 2000, 1500}}) {
    SCOPED_TRACE(std::to_string(c.claimW) + " x " + std::to_string(c.claimH) + " in " + std::to_string(c.fitW));
    const std::string file = folder_ + "claim.wmf";
    WriteBytes(file, ClaimingPlaceable(c.claimW, c.claimH));
    TIKBitmap picture;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(LoadAsThumbnail(file, c.fitW, c.fitH, picture, w, h)) << Log();
    // What the helper answered: it draws exactly the size asked for.
    EXPECT_EQ(picture.Width(), c.drawnW);
    EXPECT_EQ(picture.Height(), c.drawnH);
    EXPECT_EQ(w, c.claimW);
    EXPECT_EQ(h, c.claimH);
  }
}

// An enhanced metafile whose frame claims width x height pixels (its
// reference device at 96 an inch, so its records draw in those pixels)
// holding `records` and the end-of-file record.
std::vector<uint8_t> EnhancedOf(int32_t width, int32_t height, const std::vector<uint8_t>& records) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto frame = [](int32_t pixels) { return static_cast<uint32_t>(std::lround(pixels * 2540.0 / 96)); };
  for (uint32_t v : {1u, 88u, 0u, 0u, static_cast<uint32_t>(width - 1), static_cast<uint32_t>(height - 1), 0u, 0u,
                     frame(width), frame(height), 0x464D4520u, 0x10000u})
    put(v, 4);
  put(static_cast<uint32_t>(88 + records.size() + 20), 4);
  put(10, 4);
  put(2, 2);
  put(0, 2);
  for (uint32_t v : {0u, 0u, 0u, 960u, 960u, 254u, 254u}) put(v, 4);
  out.insert(out.end(), records.begin(), records.end());
  for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) put(v, 4);
  return out;
}

// A claim of up to 16000 pixels a side costs a thumbnail only the size it
// is drawn at, which meets the thumbnail's cap whatever the claim: in a
// box it is drawn at twice the box, its shape kept, and at its own size
// within kMostOwnSizePixels. A claim no picture has is refused.
TEST_F(MetafileHelperTest, ALargeClaimIsDrawnAsAThumbnailWithinItsCap) {
  struct Case {
    bool enhanced;
    int32_t claimW, claimH;
    int32_t fitW, fitH;      // the thumbnail's box; 0 for its own size
    int32_t drawnW, drawnH;  // 0: refused
  };
  const Case cases[] = {
      {false, 16000, 16000, 80, 60, 120, 120}, {true, 16000, 16000, 80, 60, 120, 120},
      {false, 16000, 8000, 80, 60, 160, 80},   {true, 8000, 16000, 80, 60, 60, 120},
      {false, 16000, 16000, 0, 0, 2048, 2048}, {true, 16000, 16000, 0, 0, 2048, 2048},
      {true, 2000000, 2000000, 80, 60, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.enhanced ? "EMF " : "WMF ") + std::to_string(c.claimW) + " x " +
                 std::to_string(c.claimH) + " in " + std::to_string(c.fitW));
    const std::string file = folder_ + (c.enhanced ? "claim.emf" : "claim.wmf");
    WriteBytes(file, c.enhanced ? EnhancedOf(c.claimW, c.claimH, {}) : ClaimingPlaceable(c.claimW, c.claimH));
    g_log.clear();
    TIKBitmap picture;
    int32_t w = 0, h = 0;
    const bool loaded = LoadAsThumbnail(file, c.fitW, c.fitH, picture, w, h);
    if (c.drawnW == 0) {
      EXPECT_FALSE(loaded);
      EXPECT_TRUE(picture.IsEmpty());
      EXPECT_NE(Log().find("not imported"), std::string::npos) << Log();
      continue;
    }
    ASSERT_TRUE(loaded) << Log();
    EXPECT_EQ(picture.Width(), c.drawnW);
    EXPECT_EQ(picture.Height(), c.drawnH);
    EXPECT_EQ(w, c.claimW);
    EXPECT_EQ(h, c.claimH);
  }
}

// An enhanced metafile of 160 x 120 pixels.
std::vector<uint8_t> Enhanced(const std::vector<uint8_t>& records) { return EnhancedOf(160, 120, records); }

// Records filling the shape `type` (42 an ellipse, 43 a rectangle) over
// left, top, right, bottom in a solid brush of `colour` (0x00BBGGRR)
// without an outline.
std::vector<uint8_t> FilledShape(uint32_t type, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 uint32_t colour) {
  std::vector<uint8_t> out;
  for (uint32_t v : {39u, 24u, 1u, 0u, colour, 0u,  // a solid brush in slot 1
                     37u, 12u, 1u,                  // selected
                     37u, 12u, 0x80000008u,         // the stock null pen
                     type, 24u, static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right),
                     static_cast<uint32_t>(bottom)})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// The CPU seconds of the helpers this process has ended so far.
double EndedHelpersCpu() {
  rusage use{};
  getrusage(RUSAGE_CHILDREN, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Loads `file` as the program loads a picture (its own size, with
// transparency) on a thread of its own, whose helper starts for it and
// ends with it: that helper's whole CPU time.
struct TOwnSizeLoad {
  bool imported = false;
  int32_t width = 0, height = 0;              // drawn
  int32_t paramsWidth = 0, paramsHeight = 0;  // what the view is told it got
  int32_t claimedWidth = 0, claimedHeight = 0;
  double cpu = 0;
};
TOwnSizeLoad LoadAtOwnSize(const std::string& file) {
  TOwnSizeLoad load;
  const double before = EndedHelpersCpu();
  std::thread([&] {
    TImgKitIO io(nullptr);
    io.SetBackground(forms::clWhite);
    io.LoadFromFile(file);
    load.imported = !io.Aborting;
    load.width = io.IKBitmap()->Width();
    load.height = io.IKBitmap()->Height();
    load.paramsWidth = io.Params().Width;
    load.paramsHeight = io.Params().Height;
    LoadedImageOriginalSize(io.Params(), load.claimedWidth, load.claimedHeight);
  }).join();
  load.cpu = EndedHelpersCpu() - before;
  return load;
}

// A metafile of a few bytes claiming 16000 pixels a side, loaded at its own
// size, is drawn within the budget of a picture at its own size, its shape
// kept, and costs its helper little more than the same kind of file
// claiming 64 x 64 does (the helper's start is most of that; the budget's
// drawing and its 16 MB answer add some three times that): not the 40 s of
// CPU time drawing the claim took, some hundred times more. The helper's CPU time is capped below
// that, so a budget lost fails quickly. Costs are compared within a run, as
// a busy machine stretches all CPU times alike, and measured again a few
// times when the machine's load made the file's too high.
TEST_F(MetafileHelperTest, AHugeClaimAtItsOwnSizeIsDrawnWithinTheBudgetAtLittleCost) {
  const PlainChildren plain;
  SetMetafileHelperCpuLimit(8);
  const std::vector<uint8_t> red = FilledShape(43, 4000, 4000, 12000, 12000, 0x0000FF);
  struct Case {
    const char* what;
    std::vector<uint8_t> claim, small;
    const char* extension;
    int32_t claimW, claimH;
  };
  const Case cases[] = {
      {"enhanced, square", EnhancedOf(16000, 16000, red), EnhancedOf(64, 64, {}), ".emf", 16000, 16000},
      {"enhanced, wide", EnhancedOf(16000, 9000, red), EnhancedOf(64, 64, {}), ".emf", 16000, 9000},
      {"placeable, square", ClaimingPlaceable(16000), ClaimingPlaceable(64), ".wmf", 16000, 16000},
      {"placeable, tall", ClaimingPlaceable(9000, 16000), ClaimingPlaceable(64), ".wmf", 9000, 16000},
  };
  constexpr double kMostTimesSmall = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.claim.size(), 200u);
    const std::string claim = folder_ + "claim" + c.extension, small = folder_ + "small" + c.extension;
    WriteBytes(claim, c.claim);
    WriteBytes(small, c.small);
    double times = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const TOwnSizeLoad reference = LoadAtOwnSize(small);
      ASSERT_TRUE(reference.imported) << Log();
      ASSERT_EQ(reference.width, 64);
      const TOwnSizeLoad load = LoadAtOwnSize(claim);
      ASSERT_TRUE(load.imported) << Log();
      EXPECT_LE(int64_t{load.width} * load.height, metafile::kMostOwnSizePixels);
      EXPECT_GT(int64_t{load.width} * load.height, metafile::kMostOwnSizePixels * 99 / 100);
      // The shape, to the pixel the sides are rounded to.
      EXPECT_NEAR(static_cast<double>(load.width) / load.height, static_cast<double>(c.claimW) / c.claimH,
                  2.0 / std::min(load.width, load.height));
      EXPECT_EQ(load.paramsWidth, load.width);
      EXPECT_EQ(load.paramsHeight, load.height);
      EXPECT_EQ(load.claimedWidth, c.claimW);
      EXPECT_EQ(load.claimedHeight, c.claimH);
      ASSERT_GT(reference.cpu, 0);
      times = load.cpu / reference.cpu;
      std::printf("%s: %.3f s against %.3f s\n", c.what, load.cpu, reference.cpu);
      if (times <= kMostTimesSmall) break;
    }
    EXPECT_LE(times, kMostTimesSmall) << "times the CPU time of a 64 x 64 picture";
  }
  // What the enhanced file draws is where its records put it: the middle
  // half of the picture.
  WriteBytes(folder_ + "claim.emf", EnhancedOf(16000, 9000, red));
  TImgKitIO io(nullptr);
  io.SetBackground(forms::clWhite);
  io.LoadFromFile(folder_ + "claim.emf");
  ASSERT_FALSE(io.Aborting) << Log();
  TIKBitmap* b = io.IKBitmap();
  EXPECT_EQ(b->GetPixelRGB(b->Width() / 2, b->Height() / 2), CreateRGB(255, 0, 0));
  EXPECT_EQ(b->GetPixelRGB(b->Width() / 8, b->Height() / 2), CreateRGB(255, 255, 255));
  EXPECT_EQ(b->GetAlphaPixel(b->Width() / 2, b->Height() / 2), 255);
  EXPECT_EQ(b->GetAlphaPixel(b->Width() / 8, b->Height() / 2), 0);
}

// A picture loaded with its transparency is drawn once: the helper is asked
// for one drawing that says where it drew, not for a second on a key colour.
TEST_F(MetafileHelperTest, TransparencyComesWithTheOneDrawing) {
  const std::string good = folder_ + "small.wmf", asked = folder_ + "asked.txt";
  WriteBytes(good, ClaimingPlaceable(64));
  const PlainChildren plain;
  setenv("VORIX_METAFILE_FAULT", "small", 1);
  setenv("VORIX_METAFILE_REQUESTS", asked.c_str(), 1);
  SetMetafileHelper(VORIX_TEST_FAULTY_METAFILE_HELPER, 0);
  TImgKitIO io(nullptr);
  io.LoadFromFile(good);
  unsetenv("VORIX_METAFILE_REQUESTS");
  ASSERT_FALSE(io.Aborting) << Log();
  EXPECT_EQ(ReadAll(asked), "3 64 64\n");
  ASSERT_TRUE(io.IKBitmap()->HasAlphaChannel());
  EXPECT_TRUE(io.IKBitmap()->GetAlphaChannel()->Full());
}

// An enhanced metafile's transparency from its one drawing: what it does
// not draw is transparent and shows the background, an ellipse's smoothed
// edge is opaque and mixes the fill with the background, not with a key
// colour, and an operation on what is drawn (inverting it) works on the
// background where nothing was drawn, opaquely.
TEST_F(MetafileHelperTest, AnEnhancedMetafilesTransparencyComesFromItsOneDrawing) {
  const std::string file = folder_ + "ellipse.emf";
  WriteBytes(file, Enhanced(FilledShape(42, 20, 20, 140, 100, 0x0000FF)));
  TImgKitIO io(nullptr);
  io.SetBackground(forms::clWhite);
  io.ImportMetafile(file, -1, true, -1);
  ASSERT_FALSE(io.Aborting) << Log();
  TIKBitmap* b = io.IKBitmap();
  ASSERT_EQ(b->Width(), 160);
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_FALSE(b->GetAlphaChannel()->Full());
  int32_t edges = 0, wrong = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB c = b->GetPixelRGB(x, y);
      const int a = b->GetAlphaPixel(x, y);
      if (a == 0) {
        wrong += !(c == CreateRGB(255, 255, 255));
        continue;
      }
      // Between red and white: full red, green as blue.
      wrong += a != 255 || c.r < 254 || std::abs(c.g - c.b) > 1;
      edges += c.g > 0 && c.g < 255;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(edges, 20);
  EXPECT_EQ(b->GetAlphaPixel(80, 60), 255);
  EXPECT_EQ(b->GetPixelRGB(80, 60), CreateRGB(255, 0, 0));
  EXPECT_EQ(b->GetAlphaPixel(3, 3), 0);
  EXPECT_EQ(b->GetAlphaPixel(150, 110), 0);

  // A block transfer without a bitmap inverting what is drawn over 20, 20
  // to 70, 60, on lime: magenta there.
  std::vector<uint8_t> invert;
  for (uint32_t v :
       {76u,       100u,                                                      // the record, 100 bytes
        20u,       20u,  69u,         59u,                                    // its bounds
        20u,       20u,  50u,         40u, 0x00550009u,                       // where, and the operation
        0u,        0u,   0x3F800000u, 0u,  0u,          0x3F800000u, 0u, 0u,  // the source's corner and transform
        0xFFFFFFu, 0u,   0u,          0u,  0u,          0u})                  // no bitmap
    for (int i = 0; i < 4; ++i) invert.push_back(static_cast<uint8_t>(v >> (8 * i)));
  WriteBytes(file, Enhanced(invert));
  TImgKitIO inverted(nullptr);
  inverted.SetBackground(forms::clLime);
  inverted.ImportMetafile(file, -1, true, -1);
  ASSERT_FALSE(inverted.Aborting) << Log();
  b = inverted.IKBitmap();
  EXPECT_EQ(b->GetPixelRGB(40, 40), CreateRGB(255, 0, 255));
  EXPECT_EQ(b->GetAlphaPixel(40, 40), 255);
  EXPECT_EQ(b->GetPixelRGB(100, 90), CreateRGB(0, 255, 0));
  EXPECT_EQ(b->GetAlphaPixel(100, 90), 0);
}

// A font of `height` and a line of `text` in it at (10, 60).
std::vector<uint8_t> TextRecords(int32_t height, const std::u16string& text) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(82, 4);  // a font: its slot, then the logical font with a face of 32 characters
  put(8 + 4 + 28 + 64, 4);
  put(1, 4);
  for (uint32_t v : {static_cast<uint32_t>(height), 0u, 0u, 0u, 400u, 0u, 0u}) put(v, 4);
  const std::u16string face = u"DejaVu Sans";
  for (size_t i = 0; i < 32; ++i) put(i < face.size() ? face[i] : 0, 2);
  put(37, 4);  // selected
  put(12, 4);
  put(1, 4);
  const uint32_t chars = static_cast<uint32_t>(text.size());
  const uint32_t stringBytes = (chars * 2 + 3) / 4 * 4;
  put(84, 4);  // the text, two bytes a character, with a spacing for each
  put(76 + stringBytes + 4 * chars, 4);
  for (uint32_t v : {0u, 0u, 160u, 120u, 1u}) put(v, 4);
  put(0x3F800000u, 4);  // scales of 1.0
  put(0x3F800000u, 4);
  for (uint32_t v : {10u, 60u, chars, 76u, 0u, 0u, 0u, 160u, 120u, 76u + stringBytes}) put(v, 4);
  for (size_t i = 0; i < stringBytes / 2; ++i) put(i < text.size() ? text[i] : 0, 2);
  for (uint32_t i = 0; i < chars; ++i) put(20, 4);
  return out;
}

TEST_F(MetafileHelperTest, TextWithMarkupCharactersIsDrawnAndTextOfNoSizeIsRefusedCleanly) {
  VORIX_NEED_TOOL(testtools::OnPath("emf2svg-conv"), "emf2svg-conv");
  // The converter copies text into its SVG as it stands, in a character
  // data section: text that ends the section would make the SVG unreadable,
  // or be read as elements of its own.
  const std::string marked = folder_ + "marked.emf";
  WriteBytes(marked, Enhanced(TextRecords(-40, u"a]]><b&\"'>")));
  ASSERT_TRUE(RunTool("emf2svg-conv -i " + marked + " -o " + folder_ + "marked.svg"));
  TImgKitIO io(nullptr);
  TIKBitmap picture;
  io.AttachIKBitmap(&picture);
  io.SetBackground(forms::clWhite);
  io.ImportMetafile(marked, -1, false, -1);
  ASSERT_FALSE(io.Aborting) << Log();
  int64_t dark = 0;
  for (int32_t y = 0; y < picture.Height(); ++y)
    for (int32_t x = 0; x < picture.Width(); ++x) dark += picture.GetPixelRGB(x, y).r < 128;
  EXPECT_GT(dark, 50) << "the letters around the markup are drawn";

  // A font of some two million pixels: the SVG renderer stopped its process
  // on the size the converter made of it; held, it draws nothing and the
  // load fails cleanly.
  const std::string huge = folder_ + "huge.emf";
  WriteBytes(huge, Enhanced(TextRecords(-2147483647, u"Vx")));
  io.ImportMetafile(huge, -1, false, -1);
  EXPECT_TRUE(io.Aborting);
  EXPECT_NE(Log().find("drew nothing"), std::string::npos) << Log();
  // The program goes on, and so does the next import.
  io.ImportMetafile(marked, -1, false, -1);
  EXPECT_FALSE(io.Aborting) << Log();
}

TEST_F(MetafileHelperTest, TheHelperRefusesMalformedEnhancedRecordsAndTheProgramGoesOn) {
  // An enhanced metafile whose second record is zero bytes long: the
  // converter would read it forever.
  std::vector<uint8_t> emf(88 + 8 + 20, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) emf[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 1);
  put(4, 88);
  put(16, 100);  // bounds
  put(20, 100);
  put(32, 2540);
  put(36, 2540);
  put(40, 0x464D4520u);
  put(72, 1024);
  put(76, 768);
  put(80, 320);
  put(84, 240);
  put(88, 70);  // an unused type
  put(92, 0);   // of no length
  const std::string file = folder_ + "zero.emf";
  WriteBytes(file, emf);
  TImgKitIO io(nullptr);
  TIKBitmap picture;
  io.AttachIKBitmap(&picture);
  io.ImportMetafile(file, -1, false, -1);
  EXPECT_TRUE(io.Aborting);
  EXPECT_NE(Log().find("records are malformed"), std::string::npos) << Log();
}

}  // namespace
}  // namespace imaging
