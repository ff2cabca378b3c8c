// The picture the clip player is handed for a still: the picture reader's
// pixels as the RGB32 frame the file source sends, judged against
// ImageMagick's own decode of each file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "platform/mg/StillPictures.h"
#include "tests/support/HeapBytes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolCheck.h"

namespace {

// Top-down rows of 0xRRGGBB as ImageMagick decodes the file; empty when it
// cannot.
std::vector<uint32_t> MagickPixels(const std::string& file, int w, int h) {
  std::vector<uint32_t> out;
  std::FILE* p = ::popen(("convert '" + file + "' -depth 8 rgb:-").c_str(), "r");
  if (!p) return out;
  std::vector<uint8_t> raw(static_cast<size_t>(w) * static_cast<size_t>(h) * 3 + 1);
  const size_t got = std::fread(raw.data(), 1, raw.size(), p);
  ::pclose(p);
  if (got != raw.size() - 1) return out;
  for (size_t i = 0; i + 2 < got; i += 3)
    out.push_back(uint32_t(raw[i]) << 16 | uint32_t(raw[i + 1]) << 8 | raw[i + 2]);
  return out;
}

// The pixel format the picture reader gives the file in.
imaging::TIKPixelFormat ReaderFormat(const std::string& file) {
  imaging::TImgKitIO io(nullptr);
  imaging::TIKBitmap bitmap;
  io.AttachIKBitmap(&bitmap);
  io.LoadFromFile(file);
  io.AttachIKBitmap(nullptr);
  return bitmap.PixelFormat();
}

// Each file is a 7 x 5 picture whose rows and columns all differ, in the
// row layouts the reader gives pictures in (24-bit colour, 1-bit black and
// white). The frame is the picture's rows from the bottom up, each pixel
// blue, green, red and a 0 byte.
TEST(PlayerPicture, TheFrameHoldsThePicturesRowsBottomUp) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  testsupport::TempFolder temp("vorix-player-picture");
  struct Case {
    const char* name;
    const char* make;  // ImageMagick's options and output kind
  };
  std::set<int> formats;
  for (const Case& c : {Case{"rgb.png", "-type TrueColor png24:"}, Case{"palette.gif", "-colors 12 gif:"},
                        Case{"mono.gif", "-monochrome gif:"}}) {
    SCOPED_TRACE(c.name);
    const std::string file = temp.Path() + "/" + c.name;
    ASSERT_EQ(
        std::system((std::string("convert -seed 3 -size 7x5 plasma:red-blue ") + c.make + "'" + file + "'").c_str()),
        0);
    const std::vector<uint32_t> expected = MagickPixels(file, 7, 5);
    ASSERT_EQ(expected.size(), 35u);
    formats.insert(ReaderFormat(file));
    mg::StillPicture picture;
    ASSERT_TRUE(app::ReadPictureForPlayer(file, picture));
    ASSERT_EQ(picture.Width, 7);
    ASSERT_EQ(picture.Height, 5);
    ASSERT_EQ(picture.PixelCount, 35u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(picture.Pixels.get());
    int wrong = 0;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        const uint8_t* p = bytes + (static_cast<size_t>(4 - y) * 7 + x) * 4;  // bottom-up
        const uint32_t e = expected[static_cast<size_t>(y) * 7 + x];
        const uint32_t got = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        if ((got != e || p[3] != 0) && ++wrong <= 3)
          ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " and " << int(p[3]) << ", ImageMagick "
                        << e;
      }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_EQ(formats, (std::set<int>{imaging::ikMono1, imaging::ikRGB24})) << "the files miss a row layout";
}

// A photo's decoded rows are a block of tens of megabytes the reader keeps
// for a picture of the same size to come; the player reads one picture and
// shows it for as long as the user looks, so its read hands that block back
// to the kernel. 4000 x 3000 rows of 24-bit colour (36 MB) are counted by
// the heap while anybody keeps them.
TEST(PlayerPicture, TheDecodedRowsGoBackToTheKernel) {
  testsupport::TempFolder temp("vorix-player-photo");
  const std::string file = temp.Path() + "/photo.jpg";
  ASSERT_EQ(std::system(("convert -size 4000x3000 gradient:'#204880-#c0a040' -quality 90 '" + file + "'").c_str()), 0);
  const size_t before = testsupport::HeapBytesInUse();
  {
    mg::StillPicture picture;
    ASSERT_TRUE(app::ReadPictureForPlayer(file, picture));
    ASSERT_EQ(picture.PixelCount, size_t{4000} * 3000);
  }
  EXPECT_LT(testsupport::HeapBytesInUse(), before + (size_t{4} << 20)) << "a block of the picture is still held";
}

}  // namespace
