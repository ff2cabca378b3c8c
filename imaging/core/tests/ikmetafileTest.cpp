// Metafile import: a placeable metafile drawn at its own size and at sizes
// the caller asks for, over the component's background, with the parts it
// does not draw transparent; enhanced metafiles and broken files end the
// import as failed, with its completion event.
#include "imaging/core/ikmetafile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkTestFolder.h"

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

// A 400 x 100 placeable metafile (96 units an inch): a red rectangle from
// (20, 10) to (380, 90) on nothing.
std::vector<uint8_t> RectangleMetafile() {
  std::vector<uint8_t> records;
  Record(records, 0x020B, {0, 0});          // window origin
  Record(records, 0x020C, {100, 400});      // window extent (y, x)
  Record(records, 0x02FC, {0, 0xFF, 0, 0});  // solid red brush
  Record(records, 0x012D, {0});             // select it
  Record(records, 0x01FA, {5, 0, 0, 0, 0});  // a null pen (style 5)
  Record(records, 0x012D, {1});
  Record(records, 0x041B, {90, 380, 10, 20});  // rectangle (bottom, right, top, left)
  Record(records, 0x0000, {});
  std::vector<uint8_t> out;
  Put32(out, 0x9AC6CDD7u);
  Put16(out, 0);
  for (int32_t v : {0, 0, 400, 100}) Put16(out, v);
  Put16(out, 96);
  Put32(out, 0);
  uint16_t check = 0;
  for (size_t i = 0; i < 20; i += 2) check ^= static_cast<uint16_t>(out[i] | out[i + 1] << 8);
  Put16(out, check);
  Put16(out, 1);
  Put16(out, 9);
  Put16(out, 0x0300);
  Put32(out, static_cast<uint32_t>((18 + records.size()) / 2));
  Put16(out, 2);
  Put32(out, 8);
  Put16(out, 0);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

class MetafileImport : public TempFolderTest {
protected:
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
  for (const Case& c : {Case{-1, -1, 400, 100}, Case{-1, 200, 800, 200}, Case{200, -1, 200, 50},
                        Case{100, 100, 100, 100}}) {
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

TEST_F(MetafileImport, NothingAskedEnhancedAndBrokenFilesEndCleanly) {
  const std::string file = Write("rect.wmf", RectangleMetafile());
  TImgKitIO io(nullptr);
  int32_t finished = 0;
  io.OnFinishWork = [&](forms::TObject*) { ++finished; };
  io.ImportMetafile(file, 0, false, 50);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(io.IKBitmap()->IsEmpty());

  // An enhanced metafile: recognised and measured, but not drawn.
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
  const std::vector<uint8_t> lying = {1, 0, 9, 0, 0, 3, 40, 0, 0, 0, 4, 0, 0x54, 0x79, 0x70, 0x65, 0, 0, 3, 0,
                                      0, 0, 0, 0};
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
