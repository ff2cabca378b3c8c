// The PostScript and PDF writers against Ghostscript, qpdf and poppler:
// pages render to the picture's pixels (exactly for RunLength, CCITT and
// LZW data, within a tolerance for DCT), PDFs pass qpdf's check and give
// their images back to pdfimages, and pdfinfo shows the title.
#include <gtest/gtest.h>

#include <string>

#include "imaging/core/bmpfiltPsPdf.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsPdf.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/tests/IkFormatTestIO.h"
#include "imaging/core/tests/IkTestFolder.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

// A black-and-white picture with runs of every length and a lone dot.
void FillMono(TIKBitmap& b, int32_t w, int32_t h) {
  b.Allocate(w, h, ikMono1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      SetBit(static_cast<uint8_t*>(b.ScanLine(y)), static_cast<uint32_t>(x), (x * 3 + y * 5) % 11 < 4 || x == y);
}

// Colours in blocks of 8 x 8, so that JPEG's halved chroma blurs nothing.
void FillBlocks8(TIKBitmap& b, int32_t w, int32_t h) {
  b.Allocate(w, h, ikRGB24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t i = x / 8 + (y / 8) * 5;
      b.SetPixelRGB24(x, y,
                      CreateRGB(static_cast<uint8_t>(i * 37 % 256), static_cast<uint8_t>(255 - i * 23 % 256),
                                static_cast<uint8_t>(i * 61 % 256)));
    }
}

struct DocCase {
  const char* name;
  bool mono;
  uint8_t compression;
  uint8_t jpegColorSpace;
  double meanTolerance;
  bool grayOut;  // the page shows the picture's gray levels
};

class DocumentWriters : public TempFolderTest {
protected:
  TImgKitIO io_{nullptr};

  void Picture(TIKBitmap& b, bool mono) {
    if (mono)
      FillMono(b, 45, 23);
    else
      FillBlocks8(b, 48, 24);
  }
  // Saves the case's picture in a document of the page's size (so that a
  // pixel is a point) and gives what the page must show.
  std::string Save(const DocCase& c, const char* extension, TIKBitmap& b, RgbaImage& want);
  // Ghostscript's rendering of a page the size of the picture, at one
  // pixel a point.
  RgbaImage Render(const std::string& ps, int32_t w, int32_t h) {
    const std::string out = folder_ + "page.png";
    EXPECT_TRUE(RunTool("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dFIXEDMEDIA -dDEVICEWIDTHPOINTS=" +
                        std::to_string(w) + " -dDEVICEHEIGHTPOINTS=" + std::to_string(h) + " -o " + out + " " + ps));
    return ReadPng(out);
  }
  std::string Output(const std::string& command) {
    const std::string out = folder_ + "out.txt";
    EXPECT_TRUE(RunTool(command + " > " + out));
    return ReadAll(out);
  }
};

// The picture as a page shows it: where the JPEG data is gray, its luma.
RgbaImage Shown(TIKBitmap& b, bool gray) {
  RgbaImage img = ToRgba(b);
  if (gray)
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
      const int v = static_cast<int>(0.299 * img.rgba[i] + 0.587 * img.rgba[i + 1] + 0.114 * img.rgba[i + 2] + 0.5);
      img.rgba[i] = img.rgba[i + 1] = img.rgba[i + 2] = static_cast<uint8_t>(v);
    }
  return img;
}

int MaxDiff(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int m = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) m = std::max(m, std::abs(a.rgba[i] - b.rgba[i]));
  return m;
}
double MeanDiff(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) sum += std::abs(a.rgba[i + c] - b.rgba[i + c]);
  return sum / (3.0 * a.width * a.height);
}

std::string DocumentWriters::Save(const DocCase& c, const char* extension, TIKBitmap& b, RgbaImage& want) {
  Picture(b, c.mono);
  want = Shown(b, c.grayOut);
  io_.AttachIKBitmap(&b);
  TIOParamsVals& p = io_.Params();
  p.PsCompression = p.PdfCompression = c.compression;
  p.JpegColorSpace = c.jpegColorSpace;
  p.JpegQuality = 95;
  p.PsPaperWidth = b.Width();
  p.PsPaperHeight = b.Height();
  p.PdfTitle = "Scan (1) of C:\\docs";
  const std::string path = folder_ + c.name + extension;
  io_.SaveImageByFileName(path);
  // The caller's JPEG colour space is kept, whatever the data became.
  EXPECT_EQ(p.JpegColorSpace, c.jpegColorSpace);
  return path;
}

// Exact for lossless data, within a mean difference for DCT data.
void ExpectPixels(const RgbaImage& got, const RgbaImage& want, double meanTolerance) {
  if (meanTolerance == 0)
    EXPECT_EQ(MaxDiff(got, want), 0);
  else
    EXPECT_LE(MeanDiff(got, want), meanTolerance);
}

TEST_F(DocumentWriters, PostScriptPagesRenderInGhostscript) {
  const DocCase cases[] = {
      {"bw-runlength", true, 0, 2, 0, false},
      {"bw-group4", true, 1, 2, 0, false},
      {"bw-group3", true, 2, 2, 0, false},
      // DCT is not offered for black and white: Group 3 instead.
      {"bw-dct", true, 3, 2, 0, false},
      {"rgb-runlength", false, 0, 2, 0, false},
      // CCITT is for black and white: colour pages take RunLength.
      {"rgb-group4", false, 1, 2, 0, false},
      {"rgb-dct-ycbcr", false, 3, 2, 8, false},
      {"rgb-dct-rgb", false, 3, 0, 8, false},
      // Gray and CMYK JPEG data: the page declares what the data holds.
      {"rgb-dct-gray", false, 3, 1, 8, true},
      {"rgb-dct-cmyk", false, 3, 3, 8, false},
  };
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap b;
    RgbaImage want;
    const std::string path = Save(c, ".ps", b, want);
    ASSERT_FALSE(io_.Aborting);
    ExpectPixels(Render(path, b.Width(), b.Height()), want, c.meanTolerance);
  }
}

TEST_F(DocumentWriters, PostScriptHeaderAndPlacementLines) {
  TIKBitmap b;
  FillColorBlocks(b, 200, 100, 5);
  io_.AttachIKBitmap(&b);
  io_.Params().PsTitle = "Holiday";
  io_.Params().PsCompression = 0;
  rtl::TMemoryStream s;
  io_.SaveToStream(s, ioPS);
  ASSERT_FALSE(io_.Aborting);
  const std::string text(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  for (const char* line : {"%!PS-Adobe-3.0\r\n", "%%Title: Holiday\r\n", "%%LanguageLevel: 2\r\n",
                           "%%Pages: 1     \r\n", "%%BoundingBox: 0 0 594 841\r\n", "%%Page: 1 1\r\n",
                           "0 842 translate\r\n", "595 -297 scale\r\n", "200 100 8\r\n", "[ 200 0 0 100 0 0 ]\r\n",
                           "true 3\r\n", "colorimage\r\n", "%%EndData\r\nshowpage\r\n%%Trailer\r\nend\r\n%%EOF\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.rfind("%%EOF\r\n"), text.size() - 7);
  EXPECT_EQ(PadNumber(12, 6), "12    ");
  EXPECT_EQ(PsDateText(rtl::EncodeDateTime(2024, 3, 8, 14, 5, 9, 0)), "Fri Mar 08 14:05:09 2024");
}

// The "%%BeginData" count is the ASCII85 group characters of the data that
// follows: its line breaks and end markers are not counted.
TEST_F(DocumentWriters, PostScriptBeginDataCountsTheGroupCharacters) {
  struct Case {
    bool mono;
    int32_t compression;
  } cases[] = {{true, 0}, {true, 1}, {false, 0}, {false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mono) + " " + std::to_string(c.compression));
    TIKBitmap b;
    Picture(b, c.mono);
    io_.AttachIKBitmap(&b);
    io_.Params().PsCompression = c.compression;
    rtl::TMemoryStream s;
    io_.SaveToStream(s, ioPS);
    ASSERT_FALSE(io_.Aborting);
    const std::string text(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    const std::string tag = "%%BeginData:";
    const size_t at = text.find(tag);
    ASSERT_NE(at, std::string::npos);
    const long long declared = std::atoll(text.c_str() + at + tag.size());
    // The data starts after the image operator's line and ends at %%EndData.
    const size_t start = text.find("image\r\n", at) + 7;
    const size_t end = text.find("%%EndData", start);
    ASSERT_NE(end, std::string::npos);
    const std::string data = text.substr(start, end - start);
    long long groups = 0, markers = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      if (data.compare(i, 2, "~>") == 0) {
        ++markers;
        ++i;
      } else if (data[i] != '\r' && data[i] != '\n') {
        ++groups;
      }
    }
    EXPECT_GT(markers, 0);
    EXPECT_GT(data.size(), 80u);  // several lines: their breaks are not counted
    EXPECT_EQ(declared, groups);
  }
}

TEST_F(DocumentWriters, PdfPassesQpdfAndGivesItsImageToPdfimages) {
  const DocCase cases[] = {
      {"bw-plain", true, 0, 2, 0, false},     {"bw-runlength", true, 1, 2, 0, false},
      {"bw-group4", true, 2, 2, 0, false},    {"bw-group3", true, 3, 2, 0, false},
      {"bw-lzw", true, 5, 2, 0, false},       {"rgb-plain", false, 0, 2, 0, false},
      {"rgb-lzw", false, 5, 2, 0, false},     {"rgb-dct", false, 4, 2, 8, false},
      {"rgb-dct-gray", false, 4, 1, 8, true}, {"rgb-dct-cmyk", false, 4, 4, 8, false},
  };
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap b;
    RgbaImage want;
    const std::string path = Save(c, ".pdf", b, want);
    ASSERT_FALSE(io_.Aborting);
    const std::string check = Output("qpdf --check " + path);
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    const std::string info = Output("pdfinfo " + path);
    EXPECT_NE(info.find("Title:"), std::string::npos);
    EXPECT_NE(info.find(" Scan (1) of C:\\docs\n"), std::string::npos) << info;
    ASSERT_TRUE(RunTool("pdfimages -png " + path + " " + folder_ + "img"));
    ExpectPixels(ReadPng(folder_ + "img-000.png"), want, c.meanTolerance);
    std::remove((folder_ + "img-000.png").c_str());
  }
}

TEST_F(DocumentWriters, PdfObjectsPlacementAndCompressionFallback) {
  TIKBitmap b;
  FillMono(b, 100, 50);
  io_.AttachIKBitmap(&b);
  TIOParamsVals& p = io_.Params();
  rtl::TMemoryStream s;
  io_.SaveToStream(s, ioPDF);
  ASSERT_FALSE(io_.Aborting);
  std::string text(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  for (const char* part : {"/Filter /CCITTFaxDecode\n", "/K -1\n", "595 0 0 297 0 545 cm\n/lm1 Do\nQ", "/Size 8\n",
                           "/Root 1 0 R\n", "/Info 7 0 R\n", "/Type /Catalog\n", "/Type /Pages\n"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  // Only the creation date when the texts are empty.
  const size_t info = text.find("7 0 obj\n");
  ASSERT_NE(info, std::string::npos);
  EXPECT_EQ(text.substr(info, 28), "7 0 obj\n<< /CreationDate (D:");
  // Every cross-reference entry points at its object's number line.
  const size_t xref = text.find("xref\n0 8\n0000000000 65535 f \n");
  ASSERT_NE(xref, std::string::npos);
  for (int n = 1; n <= 7; ++n) {
    const size_t entry = xref + std::string("xref\n0 8\n").size() + 20 * static_cast<size_t>(n);
    const size_t offset = std::stoul(text.substr(entry, 10));
    EXPECT_EQ(text.substr(offset, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
  }
  // DCT is not offered for black and white.
  p.PdfCompression = 4;
  rtl::TMemoryStream again;
  io_.SaveToStream(again, ioPDF);
  EXPECT_EQ(p.PdfCompression, 3);
}

TEST(PdfObjects, StringsAndNamesEscapeWhatWouldEndThem) {
  struct Case {
    std::unique_ptr<TIKPDFObject> object;
    const char* text;
  };
  Case cases[] = {
      {std::make_unique<TIKPDFStringObject>("a(b)\\c\r\n\t"), "(a\\(b\\)\\\\c\\r\\n\\t)"},
      {std::make_unique<TIKPDFNameObject>("Two Words"), "/Two#20Words"},
      {std::make_unique<TIKPDFNameObject>("A/B#C"), "/A#2FB#23C"},
      {std::make_unique<TIKPDFNumericObject>(-297), "-297"},
      {std::make_unique<TIKPDFNumericObject>(0.5), "0.5"},
      {std::make_unique<TIKPDFRefObject>(12), "12 0 R"},
  };
  for (Case& c : cases) {
    rtl::TMemoryStream s;
    c.object->Write(s);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())), c.text);
  }
}

TEST_F(DocumentWriters, AFullDiskFailsEitherSave) {
  for (bool mono : {true, false})
    for (int32_t id : {ioPS, ioPDF}) {
      TIKBitmap b;
      Picture(b, mono);
      io_.AttachIKBitmap(&b);
      ShortWriteStream s;
      io_.SaveToStream(s, id);
      EXPECT_TRUE(io_.Aborting) << id << mono;
    }
}

}  // namespace
