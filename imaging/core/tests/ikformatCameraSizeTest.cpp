// Pictures of a camera's size (4000x3000) made by ImageMagick read to the
// pixels ImageMagick itself decodes: the readers that stream their data a
// block or a row at a time must give every row, to the last, as a reader
// of the whole file at once would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/tests/IkFormatTestIO.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "tests/support/ToolCheck.h"

namespace imaging {
namespace {

using namespace testing;

struct CameraCase {
  const char* file;
  const char* options;  // convert's, before the output file
  int32_t type;
};

class CameraSizeRead : public TempFolderTest {
protected:
  // Each file made from one noisy 4000x3000 picture, read by us and by
  // ImageMagick.
  void ExpectImageMagickPixels(const std::vector<CameraCase>& cases) {
    VORIX_NEED_TOOL(::testtools::OnPath("convert"), "convert (imagemagick)");
    // Noise that changes at every pixel, over a gradient: long LZW strings
    // and short runs both, and no two rows alike.
    const std::string source = folder_ + "camera.ppm";
    ASSERT_TRUE(
        RunTool("convert -size 4000x3000 -seed 7 gradient:'#204080-#f0c010' -attenuate 0.4 +noise Uniform " + source));
    for (const CameraCase& c : cases) {
      SCOPED_TRACE(c.file);
      const std::string path = folder_ + c.file, oracle = folder_ + "oracle.ppm";
      ASSERT_TRUE(RunTool("convert " + source + " " + c.options + " " + path));
      ASSERT_TRUE(RunTool("convert " + path + " -alpha off -depth 8 " + oracle));
      TIKBitmap b;
      TImgKitIO io(nullptr);
      ASSERT_TRUE(LoadPicture(path, b, io));
      EXPECT_EQ(io.Params().FileType, c.type);
      EXPECT_EQ(MaxColorDifference(b, ReadPnm(oracle)), 0);
    }
  }
};

TEST_F(CameraSizeRead, GifReadsTheSamePixelsAsImageMagick) {
  ExpectImageMagickPixels({
      {"camera.gif", "", ioGIF},
      // Rows in the four interlace passes.
      {"interlaced.gif", "-interlace GIF", ioGIF},
      // A transparent index: the mask is filled as the rows come.
      {"transparent.gif", "-fill '#ff00ff' -draw 'rectangle 100,100 900,700' -transparent '#ff00ff'", ioGIF},
  });
}

TEST_F(CameraSizeRead, PcxReadsTheSamePixelsAsImageMagick) {
  ExpectImageMagickPixels({
      {"camera.pcx", "", ioPCX},
      {"palette.pcx", "-colors 256 -type Palette", ioPCX},
  });
}

}  // namespace
}  // namespace imaging
