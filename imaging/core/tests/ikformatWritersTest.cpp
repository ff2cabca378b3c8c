// Every picture writer handed a buffer of every layout, as a caller that
// does not convert first hands it over: the writer never raises and never
// reports success for a file without its pixels, and the file it writes
// reads in the format's own outside reader and in ImageMagick with the
// colours the buffer shows, within what the depth asked for can hold.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitioParams.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "platform/rtl/Streams.h"
#include "tests/support/ToolCheck.h"

namespace imaging {
namespace {

using namespace testing;

class FormatWriters : public TempFolderTest {
protected:
  std::string Path(const std::string& n) const { return folder_ + n; }

  // A colourful 37 x 23 picture: more colours than any palette holds.
  void Plasma(TIKBitmap& b) {
    const std::string png = Path("plasma.png");
    ASSERT_TRUE(RunTool("convert -seed 5 -size 37x23 plasma:fractal " + png));
    const RgbaImage img = ReadPng(png);
    b.Allocate(img.width, img.height, ikRGB24);
    for (int32_t y = 0; y < img.height; ++y)
      for (int32_t x = 0; x < img.width; ++x)
        b.SetPixelRGB24(x, y, CreateRGB(img.At(x, y)[0], img.At(x, y)[1], img.At(x, y)[2]));
  }

  // Through the format's own descriptor, as the component calls it. False
  // when the writer raised or set the abort flag.
  bool Write(int32_t formatId, TIKBitmap& b, TIOParamsVals& p, const std::string& file) {
    const TIKFormatDescriptor* format = FindFormatDescriptor(formatId);
    if (!format || !format->Write) return false;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.AbortFlag = &abort;
    try {
      rtl::TFileStream stream(file, rtl::fmCreate);
      TIKFilterWriteArgs a;
      a.Stream = &stream;
      a.Bitmap = &b;
      a.Params = &p;
      a.Progress = &progress;
      format->Write(a);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the writer raised: " << e.what();
      return false;
    }
    return !abort;
  }
};

TEST_F(FormatWriters, EveryLayoutIsWrittenFromTheColoursItShows) {
  for (const char* tool : {"convert", "bmptopnm", "pngcheck", "giftext", "tiffinfo", "pcxtoppm", "tgatoppm", "djpeg"})
    VORIX_NEED_TOOL(::testtools::OnPath(tool), tool);
  TIKBitmap plasma;
  Plasma(plasma);
  struct Case {
    const char* name;
    int32_t format;
    int32_t bits, samples;
    const char* check;  // the format's own reader; {} is the file
    // The mean channel difference the depth allows (quantizing a picture of
    // many colours, or JPEG);
    // a negative value: black and white output, only checked for being
    // two-toned.
    double mean;
  };
  const Case cases[] = {
      {"bmp-1", ioBMP, 1, 1, "bmptopnm {} >/dev/null", -1},
      {"bmp-4", ioBMP, 4, 1, "bmptopnm {} >/dev/null", 16},
      {"bmp-8", ioBMP, 8, 1, "bmptopnm {} >/dev/null", 10},
      {"bmp-24", ioBMP, 8, 3, "bmptopnm {} >/dev/null", 0},
      {"png-1", ioPNG, 1, 1, "pngcheck -q {}", -1},
      {"png-2", ioPNG, 2, 1, "pngcheck -q {}", 36},
      {"png-4", ioPNG, 4, 1, "pngcheck -q {}", 16},
      {"png-8", ioPNG, 8, 1, "pngcheck -q {}", 10},
      {"png-24", ioPNG, 8, 3, "pngcheck -q {}", 0},
      {"gif-1", ioGIF, 1, 1, "giftext {} >/dev/null", -1},
      {"gif-2", ioGIF, 2, 1, "giftext {} >/dev/null", 36},
      {"gif-4", ioGIF, 4, 1, "giftext {} >/dev/null", 16},
      {"gif-8", ioGIF, 8, 1, "giftext {} >/dev/null", 10},
      {"tiff-1", ioTIFF, 1, 1, "tiffinfo -D {} >/dev/null", -1},
      {"tiff-4", ioTIFF, 4, 1, "tiffinfo -D {} >/dev/null", 16},
      {"tiff-8", ioTIFF, 8, 1, "tiffinfo -D {} >/dev/null", 10},
      {"tiff-24", ioTIFF, 8, 3, "tiffinfo -D {} >/dev/null", 0},
      {"pcx-1", ioPCX, 1, 1, "pcxtoppm {} >/dev/null", -1},
      {"pcx-4", ioPCX, 4, 1, "pcxtoppm {} >/dev/null", 16},
      {"pcx-8", ioPCX, 8, 1, "pcxtoppm {} >/dev/null", 10},
      {"pcx-24", ioPCX, 8, 3, "pcxtoppm {} >/dev/null", 0},
      {"tga-1", ioTGA, 1, 1, "tgatoppm {} >/dev/null", -1},
      {"tga-8", ioTGA, 8, 1, "tgatoppm {} >/dev/null", 10},
      {"tga-24", ioTGA, 8, 3, "tgatoppm {} >/dev/null", 0},
      {"jpeg", ioJPEG, 8, 3, "djpeg {} >/dev/null", 12},
  };
  // The file structure does not depend on the layout: each format's own
  // reader checks the files of the first; ImageMagick decodes them all,
  // one call per layout.
  const TIKPixelFormat layouts[] = {ikPalette8, ikMono1, ikGray8, ikGray16, ikRGB24, ikRGB48, ikCMYK};
  bool first = true;
  for (const TIKPixelFormat layout : layouts) {
    SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(layout));
    TIKBitmap converted, shown;
    InLayout(plasma, layout, converted, shown);
    const std::string out = Path("decoded" + std::to_string(layout));
    std::filesystem::create_directory(out);
    std::string files;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TIKBitmap b;
      b.Assign(&converted);
      TIOParamsVals p;
      p.BitsPerSample = c.bits;
      p.SamplesPerPixel = c.samples;
      // Named with the format's extension: a Targa file has no signature.
      const std::string name = c.name;
      const std::string file = Path(name + "." + name.substr(0, name.find('-')));
      ASSERT_TRUE(Write(c.format, b, p, file));
      if (first) {
        std::string check = c.check;
        check.replace(check.find("{}"), 2, file);
        EXPECT_TRUE(RunTool(check)) << check;
      }
      // Copied: the next layout writes the same names.
      const std::string kept = out + "/" + name + "." + name.substr(0, name.find('-'));
      std::filesystem::copy_file(file, kept);
      files += " " + kept;
    }
    first = false;
    // A file ImageMagick cannot read is missed below.
    std::filesystem::create_directory(out + "/png");
    RunTool("mogrify -path " + out + "/png -format png" + files);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const RgbaImage seen = ReadPng(out + "/png/" + c.name + ".png");
      ASSERT_EQ(seen.width, 37);
      ASSERT_EQ(seen.height, 23);
      if (c.mean < 0) {
        int dark = 0, light = 0;
        for (size_t i = 0; i < seen.rgba.size(); i += 4) {
          const uint8_t v = seen.rgba[i];
          EXPECT_TRUE(v == 0 || v == 255) << int{v};
          EXPECT_TRUE(seen.rgba[i + 1] == v && seen.rgba[i + 2] == v);
          (v ? light : dark) += 1;
        }
        EXPECT_GT(dark, 0);
        EXPECT_GT(light, 0);
      } else if (c.mean == 0) {
        // 16-bit and CMYK samples may be rounded another way: one step.
        EXPECT_LE(MaxColorDifference(shown, seen), 1);
      } else {
        EXPECT_LE(MeanColorDifference(shown, seen), c.mean);
      }
    }
  }
}

}  // namespace
}  // namespace imaging
