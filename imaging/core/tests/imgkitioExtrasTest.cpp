// The image as program source (typed constant, hexadecimal list, Base64,
// characters), the hand-over of acquired images and the parameters
// dialog's call when no dialog runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkPixelTestSupport.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "platform/rtl/Streams.h"

namespace imaging {
namespace {

using namespace testing;

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "line without CR LF: " << line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class SourceExport : public TempFolderTest {
protected:
  // The bytes the component writes for the image as `format`.
  std::vector<uint8_t> Encoded(TImgKitIO& io, int32_t format) {
    rtl::TMemoryStream s;
    io.SaveToStream(s, format);
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(p, p + s.Size());
  }
};

TEST_F(SourceExport, HexadecimalListAndTypedConstantBreakTheirLinesAsSpecified) {
  TImgKitIO io(nullptr);
  MakeRGB(*io.IKBitmap(), 9, 5, [](int32_t x, int32_t y) { return CreateRGB(x * 20, y * 40, 7); });
  const std::vector<uint8_t> bytes = Encoded(io, ioPNG);
  ASSERT_GT(bytes.size(), 40u);

  const std::string hex = folder_ + "pic.1.txt";
  io.ExportImageAsSourceText(hex, ioPNG, 1);
  EXPECT_EQ(io.Params().FileName, hex);
  std::vector<std::string> lines = TextLines(ReadAll(hex));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "\\\\ Size=" + std::to_string(bytes.size()));
  std::vector<uint8_t> back;
  for (size_t i = 1; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    // 15 values of five characters fill a line; only the last one is shorter.
    if (!last) {
      EXPECT_EQ(lines[i].size(), 75u) << i;
    }
    EXPECT_EQ(lines[i].back() == ',', !last) << lines[i];
    for (size_t at = 0; at < lines[i].size(); at += 5) {
      EXPECT_EQ(lines[i].substr(at, 2), "0x");
      back.push_back(static_cast<uint8_t>(std::stoi(lines[i].substr(at + 2, 2), nullptr, 16)));
    }
  }
  EXPECT_EQ(back, bytes);

  const std::string typed = folder_ + "pic.png.pas";
  io.ExportImageAsSourceText(typed, ioPNG, 0);
  lines = TextLines(ReadAll(typed));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "const");
  EXPECT_EQ(lines[1], "  pic_png.pas_Size = " + std::to_string(bytes.size()) + ";");
  EXPECT_EQ(lines[2], "  pic_png.pas : array [0..pic_png.pas_Size-1] of byte = (");
  back.clear();
  for (size_t i = 3; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    ASSERT_EQ(lines[i].substr(0, 4), "    ");
    std::string values = lines[i].substr(4);
    if (last) {
      ASSERT_EQ(values.substr(values.size() - 2), ");");
      values = values.substr(0, values.size() - 2) + ",";
    } else {
      EXPECT_EQ(values.size(), 72u) << "18 values a line";
    }
    for (size_t at = 0; at < values.size(); at += 4) {
      EXPECT_EQ(values[at], '$');
      back.push_back(static_cast<uint8_t>(std::stoi(values.substr(at + 1, 2), nullptr, 16)));
    }
  }
  EXPECT_EQ(back, bytes);
}

TEST_F(SourceExport, TwentyBytesMakeOneFullLineAndOneOfFive) {
  // A raw file of exactly 20 bytes comes from a bitmap whose encoding we
  // choose: our PNM P6 of 3 x 1 pixels is "P6 3 1 255\n" (11 bytes) and
  // 9 bytes of pixels. The header is our own writer's, so another length
  // is a fault of ours.
  TImgKitIO io(nullptr);
  MakeRGB(*io.IKBitmap(), 3, 1, [](int32_t x, int32_t) { return CreateRGB(x, 1, 2); });
  const std::vector<uint8_t> bytes = Encoded(io, ioPNM);
  ASSERT_EQ(bytes.size(), 20u) << "our PNM header changed: "
                               << std::string(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 11));
  const std::string file = folder_ + "p.txt";
  io.ExportImageAsSourceText(file, ioPNM, 1);
  const std::vector<std::string> lines = TextLines(ReadAll(file));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "\\\\ Size=20");
  EXPECT_EQ(lines[1].size(), 75u);
  EXPECT_EQ(lines[2], "0x01,0x02,0x02,0x01,0x02");
}

TEST_F(SourceExport, Base64DecodesToThePictureThatImageMagickReads) {
  TImgKitIO io(nullptr);
  MakeRGB(*io.IKBitmap(), 31, 17, [](int32_t x, int32_t y) { return CreateRGB(x * 8, y * 15, 200); });
  const std::string file = folder_ + "b64.txt";
  io.ExportImageAsSourceText(file, ioPNG, 2);
  for (const std::string& line : TextLines(ReadAll(file))) EXPECT_LE(line.size(), 76u);
  ASSERT_TRUE(RunTool("tr -d '\\r' < " + file + " | base64 -d > " + folder_ + "back.png"));
  EXPECT_EQ(FileBytes(folder_ + "back.png"), Encoded(io, ioPNG));
  ASSERT_TRUE(RunTool("convert " + folder_ + "back.png " + folder_ + "back.ppm"));
  EXPECT_EQ(MaxColorDifference(*io.IKBitmap(), ReadPnm(folder_ + "back.ppm")), 0);
}

TEST_F(SourceExport, CharactersFollowTheGrayLevelAndNeedA24BitImage) {
  TImgKitIO io(nullptr);
  const uint8_t levels[] = {0, 40, 100, 150, 200, 255};
  MakeRGB(*io.IKBitmap(), 6, 2, [&](int32_t x, int32_t) { return CreateRGB(levels[x], levels[x], levels[x]); });
  const std::string file = folder_ + "art.txt";
  io.ExportImageAsSourceText(file, 0, 3);
  // gray / 255 x 9, truncated, indexes "W@#*+:., "; white stays blank.
  EXPECT_EQ(ReadAll(file), "W@*:, \r\nW@*:, \r\n");
  EXPECT_EQ(io.Params().FileName, file);

  TImgKitIO gray(nullptr);
  MakeGray(*gray.IKBitmap(), 4, 4, [](int32_t, int32_t) { return 9; });
  const std::string none = folder_ + "none.txt";
  gray.ExportImageAsSourceText(none, 0, 3);
  EXPECT_EQ(ReadAll(none), "");
  EXPECT_TRUE(gray.Params().FileName.empty());
}

TEST_F(SourceExport, AFailedEncodingLeavesTheFileEmpty) {
  TImgKitIO io(nullptr);
  MakeRGB(*io.IKBitmap(), 4, 4, [](int32_t, int32_t) { return CreateRGB(1, 2, 3); });
  const std::string file = folder_ + "x.txt";
  // No format writes id 9 (metafiles are imported, never written).
  io.ExportImageAsSourceText(file, ioWMF, 1);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(ReadAll(file), "");
  EXPECT_TRUE(io.Params().FileName.empty());
}

TEST(AcquiredImages, AreCopiedAdjustedOrLeftToTheHandler) {
  TImgKitIO io(nullptr);
  io.Params().SetDpiX(100);
  io.Params().SetDpiY(200);
  io.SetAutoAdjustDPI(true);
  TIKBitmap scanned;
  MakeRGB(scanned, 40, 20, [](int32_t x, int32_t) { return CreateRGB(x, 0, 0); });
  TIOParamsVals out(nullptr);
  io.DoAcquireBitmap(&scanned, out);
  // The parameters as they were when the image came, the image squared.
  EXPECT_EQ(out.DpiY(), 200);
  EXPECT_EQ(io.IKBitmap()->Width(), 40);
  EXPECT_EQ(io.IKBitmap()->Height(), 10);
  EXPECT_EQ(scanned.Height(), 20);

  TImgKitIO handledIo(nullptr);
  TIKBitmap* seen = nullptr;
  handledIo.OnAcquireBitmap = [&](forms::TObject*, TIKBitmap* b, bool& handled) {
    seen = b;
    handled = true;
  };
  handledIo.DoAcquireBitmap(&scanned, out);
  EXPECT_EQ(seen, &scanned);
  EXPECT_TRUE(handledIo.IKBitmap()->IsEmpty());
}

TEST(ParametersDialogCall, AHandlerTakesItAndWithoutADialogItIsNotConfirmed) {
  TImgKitIO io(nullptr);
  MakeGray(*io.IKBitmap(), 4, 4, [](int32_t, int32_t) { return 9; });
  io.OnDoPreviews = [](forms::TObject*, bool& handled) { handled = true; };
  EXPECT_TRUE(io.DoPreviews(1));
  // Untouched: the handler took the call before any conversion.
  EXPECT_EQ(io.IKBitmap()->PixelFormat(), ikGray8);

  io.OnDoPreviews = nullptr;
  const TIKPreviewsDialogProc installed = IKPreviewsDialog.exchange(nullptr);
  EXPECT_FALSE(io.DoPreviews(1));
  EXPECT_EQ(io.IKBitmap()->PixelFormat(), ikRGB24);
  IKPreviewsDialog = installed;
}

}  // namespace
}  // namespace imaging
