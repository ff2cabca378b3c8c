// The input/output parameters: defaults, resets, copies, the setters that
// set several fields at once, and the colour-conversion kinds.
#include "imaging/core/imgkitioParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "platform/rtl/DateUtils.h"

using namespace imaging;

namespace {

// An input/output component with a platform bitmap and an attached view
// that records the resolutions it hears.
class FakeOwner : public TIOParamsOwner {
public:
  // When it returns false, width and height are left as the caller passed them. SetDefaultParams
  // has to turn that answer into a width of 0, which the end of the second test checks.
  bool PlatformBitmapSize(int32_t& width, int32_t& height) override {
    if (!hasBitmap) return false;
    width = 640;
    height = 480;
    return true;
  }
  void ViewSetDPIX(int32_t dpi) override { viewDpiX = dpi; }
  void ViewSetDPIY(int32_t dpi) override { viewDpiY = dpi; }
  bool hasBitmap = true;
  // Both start at 0, a value no default resolution has, so reading 300 later proves that the view
  // was called.
  int32_t viewDpiX = 0;
  int32_t viewDpiY = 0;
};

}  // namespace

// No owner is passed here, so these are the values the constructor sets by itself. Later tests
// rely on them: they change a field to something else and then look for the default again or for
// its absence.
TEST(IOParams, DefaultsOfEveryGroup) {
  TIOParamsVals p;
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_EQ(p.DpiY(), 300);
  EXPECT_EQ(p.TiffPhotometric, 2);
  EXPECT_EQ(p.TiffPageNumber, -1);
  EXPECT_EQ(p.TiffPageCount, -1);
  // The two orientation fields start out different, 1 here and 0 in the EXIF block. They agree
  // only after one of the orientation setters has run.
  EXPECT_EQ(p.TiffOrientation(), 1);
  EXPECT_EQ(p.ExifOrientation, 0);  // the EXIF block starts cleared
  EXPECT_EQ(p.TiffJpegQuality, 80);
  EXPECT_EQ(p.GifVersion, "GIF89a");
  EXPECT_EQ(p.GifDisposal, 2);
  EXPECT_EQ(p.JpegQuality, 80);
  EXPECT_EQ(p.JpegScale, 1);
  EXPECT_EQ(p.JpegScaleUsed, 1);
  EXPECT_EQ(p.J2kColorSpace, 1);
  EXPECT_EQ(p.J2kRate, 1.0);
  EXPECT_EQ(p.PcxVersion, 5);
  EXPECT_TRUE(p.PcxCompression);
  EXPECT_EQ(p.BmpVersion, 1);
  EXPECT_EQ(p.IcoBackgroundColor, CreateRGB(255, 255, 255));
  EXPECT_EQ(p.CurBackgroundColor, CreateRGB(255, 255, 255));
  EXPECT_EQ(p.PngCompression, 5);
  EXPECT_TRUE(p.TgaCompressed);
  EXPECT_EQ(p.TgaGamma, 2.2);
  // The default follows the clock, so the expected value is computed at run time instead of being
  // written as a constant.
  EXPECT_EQ(p.TgaDateTime, rtl::Date());
  EXPECT_EQ(p.PsPaperWidth, 595);
  EXPECT_EQ(p.PsPaperHeight, 842);
  EXPECT_EQ(p.PsCompression, 1);
  EXPECT_EQ(p.PsTitle, "No Title");
  EXPECT_EQ(p.PdfCompression, 2);
  EXPECT_EQ(p.RawGamma, 0.6);
  EXPECT_TRUE(p.RawQuickInterpolate);
  EXPECT_EQ(p.RawRowAlign, 8);
  // Only the first icon entry is filled, one 64 x 64 image at 8 bits. The entries checked after it
  // hold zeros.
  EXPECT_EQ(p.IcoSizes[0].Width, 64);
  EXPECT_EQ(p.IcoSizes[0].Height, 64);
  EXPECT_EQ(p.IcoSizes[1].Width, 0);
  EXPECT_EQ(p.IcoBitCounts[0], 8);
  EXPECT_EQ(p.IcoBitCounts[15], 0);
  EXPECT_EQ(p.Palette(), nullptr);
  // Ask HasImagingAnnot, not ImagingAnnot(), whether annotations exist: the accessor creates the
  // object on first use, as the next test shows by dereferencing it on fresh parameters.
  EXPECT_FALSE(p.HasImagingAnnot());
}

// Constructing with an owner already reads its bitmap size and sends both resolutions to its view.
// The test then dirties fields of many groups and checks that one SetDefaultParams call brings the
// same state back.
TEST(IOParams, SetDefaultParamsRestoresEverythingAndTellsTheView) {
  FakeOwner owner;
  TIOParamsVals p(&owner);
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.Height, 480);
  EXPECT_EQ(owner.viewDpiX, 300);
  EXPECT_EQ(owner.viewDpiY, 300);

  // Goes through the setter because that is the path that reaches the view; the value 72 is looked
  // for there before the reset.
  p.SetDpiX(72);
  p.JpegQuality = 30;
  p.GifComments.Add("note");
  p.JpegMarkers.AddMarker(0xFE, "c", 1);
  p.IptcInfo.AddRecord(2, 5, "t", 1);
  p.ImagingAnnot()->Marks.push_back(std::make_unique<TIKImagingObject>());
  const TRGB colours[2] = {CreateRGB(1, 2, 3), CreateRGB(4, 5, 6)};
  p.SetPalette(colours, 2);
  p.CurHotSpotX = 5;
  // Sets the index of several formats at once. After the reset GifImageIndex stands for them.
  p.SetImageIndex(4);
  p.HasExif = true;
  p.ExifMake = "maker";
  EXPECT_EQ(owner.viewDpiX, 72);

  p.SetDefaultParams();
  EXPECT_EQ(owner.viewDpiX, 300);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_EQ(p.JpegQuality, 80);
  EXPECT_EQ(p.GifComments.Count(), 0);
  EXPECT_EQ(p.JpegMarkers.Count(), 0);
  EXPECT_EQ(p.IptcInfo.Count(), 0);
  EXPECT_FALSE(p.HasImagingAnnot());
  EXPECT_EQ(p.PaletteCount(), 0);
  EXPECT_EQ(p.Palette(), nullptr);
  EXPECT_EQ(p.CurHotSpotX, 0);
  EXPECT_EQ(p.GifImageIndex, 0);
  EXPECT_FALSE(p.HasExif);
  EXPECT_EQ(p.ExifMake, "");
  EXPECT_EQ(p.Width, 640);

  // With no bitmap to measure, the size must drop to 0. Width is first set to 5, so a reset that
  // merely skipped the field would leave 5 and fail.
  owner.hasBitmap = false;
  p.Width = 5;
  p.SetDefaultParams();
  EXPECT_EQ(p.Width, 0);
}

TEST(IOParams, DpiAndMultiFieldSetters) {
  TIOParamsVals p;
  p.SetDpiX(96);
  EXPECT_EQ(p.DpiX(), 96);
  EXPECT_EQ(p.ExifXResolution, 96.0);
  // The fraction is cut before the value is stored, and the EXIF field gets the cut value: 72.9
  // gives 72 and 72.0, not 72.9.
  p.SetDpiY(72.9);
  EXPECT_EQ(p.DpiY(), 72);
  EXPECT_EQ(p.ExifYResolution, 72.0);
  // Truncation is toward zero, so -72.9 gives -72; rounding down would give -73.
  p.SetDpiX(-72.9);
  EXPECT_EQ(p.DpiX(), -72);
  // The value is clamped to the largest int32_t. In C++, converting a double that does not fit the
  // integer type is undefined.
  p.SetDpiX(1e300);  // a damaged header must not reach an undefined conversion
  EXPECT_EQ(p.DpiX(), 2147483647);
  // NaN compares false with every number, so simple range comparisons do not catch it. The rule is
  // that it becomes 0.
  p.SetDpiX(std::nan(""));
  EXPECT_EQ(p.DpiX(), 0);

  // One call must keep the general index and the per-format indexes equal, so a reader can look at
  // its own field whichever format is loaded.
  p.SetImageIndex(3);
  for (int32_t v : {p.ImageIndex, p.TiffImageIndex, p.DcxPageIndex, p.GifImageIndex, p.IcoImageIndex, p.CurImageIndex})
    EXPECT_EQ(v, 3);
  p.SetImageCount(12);
  for (int32_t v : {p.ImageCount, p.TiffImageCount, p.AviFrameCount, p.GifImageCount, p.MediaFileFrameCount})
    EXPECT_EQ(v, 12);
  p.SetLoadThumbnail(true);
  EXPECT_TRUE(p.GetThumbnail);
  EXPECT_TRUE(p.JpegLoadThumbnail);
  p.SetUseRawPreview(true);
  EXPECT_TRUE(p.RawGetEmbeddedPreview);
  // Either orientation setter writes both fields. It is tried in both directions, with 6 and then
  // 3, so that the second check cannot pass on a value left by the first.
  p.SetExifOrientation(6);
  EXPECT_EQ(p.TiffOrientation(), 6);
  EXPECT_EQ(p.ExifOrientation, 6);
  p.SetTiffOrientation(3);
  EXPECT_EQ(p.ExifOrientation, 3);
  p.SetExifPrimaryChromaticities(5, 0.25);
  EXPECT_EQ(p.GetExifPrimaryChromaticities(5), 0.25);
  // The index counts from zero: 1 lands in ExifISOSpeedRatings[1].
  p.SetExifISOSpeedRatings(1, 400);
  EXPECT_EQ(p.ExifISOSpeedRatings[1], 400);
}

// The options are given values other than their defaults, such as quality 55 against 80 and scale
// 0 against 1. A ResetLoadInfo that restored defaults instead of keeping the options would
// therefore be noticed.
TEST(IOParams, ResetLoadInfoClearsWhatReadersFillAndKeepsTheRest) {
  TIOParamsVals p;
  p.JpegQuality = 55;
  p.TiffCompression = 5;
  p.JpegScale = 0;
  p.SetImageIndex(2);
  p.NativePixelFormat = true;
  p.TiffPageName = "page";
  p.TiffDocumentName = "doc";
  p.TgaAuthor = "me";
  p.GifComments.Add("comment");
  p.PngTextKeys.Add("Title");
  p.PnmComments.Add("# made");
  p.IptcInfo.AddRecord(2, 5, "t", 1);
  // The call alone is enough to create the annotation object, so HasImagingAnnot would be true
  // without the reset.
  p.ImagingAnnot();
  p.JpegMarkers.AddMarker(0xE0, "JFIF", 4);
  p.JpegMarkers.AddMarker(0xE1, "Exif", 4);
  p.JpegMarkers.AddMarker(0xE1, "XMP", 3);
  p.HasExif = true;
  p.ExifThumbnail = std::make_unique<TIKBitmap>();
  p.ExifXPTitle = u"title";
  p.ExifWhitePoint = {0.3, 0.3};

  p.ResetLoadInfo();
  EXPECT_EQ(p.JpegQuality, 55);
  EXPECT_EQ(p.TiffCompression, 5);
  EXPECT_EQ(p.JpegScale, 0);
  // The chosen image index is a request to the reader, not something it found, so it survives.
  EXPECT_EQ(p.GifImageIndex, 2);
  EXPECT_TRUE(p.NativePixelFormat);
  EXPECT_EQ(p.TiffPageName, "");
  EXPECT_EQ(p.TiffDocumentName, "");
  EXPECT_EQ(p.TgaAuthor, "");
  EXPECT_EQ(p.GifComments.Count(), 0);
  EXPECT_EQ(p.PngTextKeys.Count(), 0);
  EXPECT_EQ(p.PnmComments.Count(), 0);
  EXPECT_EQ(p.IptcInfo.Count(), 0);
  EXPECT_FALSE(p.HasImagingAnnot());
  EXPECT_EQ(p.JpegMarkers.Count(), 0);
  EXPECT_FALSE(p.HasExif);
  EXPECT_EQ(p.ExifThumbnail, nullptr);
  EXPECT_TRUE(p.ExifXPTitle.empty());
  EXPECT_EQ(p.ExifWhitePoint[0], 0.0);

  // ResetExif alone removes only the EXIF block's APP1 marker.
  p.JpegMarkers.AddMarker(0xE0, "JFIF", 4);
  // Both APP1 markers have the number 0xE1, so the number cannot tell them apart; the content
  // must. HasExif is already false at this point, so removing the marker does not depend on that
  // flag.
  p.JpegMarkers.AddMarker(0xE1, "Exif", 4);
  p.JpegMarkers.AddMarker(0xE1, "XMP", 3);
  p.ResetExif();
  // Stops the test if the count is wrong, before index 1 is read. The remaining markers are JFIF
  // with length 4 and XMP with length 3, so a length of 3 at index 1 shows that the Exif one went
  // and the order stayed.
  ASSERT_EQ(p.JpegMarkers.Count(), 2);
  EXPECT_EQ(p.JpegMarkers.MarkerLength(1), 3);
}

// One filled source feeds both operations. Assign must duplicate what the source owns while the
// target keeps its own owner; AssignSaveOptions must move the writer settings and leave the image
// data, file name and resolution behind.
TEST(IOParams, AssignCopiesOwnedObjectsAndAssignSaveOptionsOnlyWriterOptions) {
  FakeOwner owner;
  TIOParamsVals source;
  source.JpegQuality = 42;
  source.TiffCompression = 8;
  // Sets the EXIF orientation to 8 as well, which the last part of the test reads from the options
  // copy.
  source.SetTiffOrientation(8);
  source.FileName = "a.jpg";
  source.SetDpiX(150);
  source.PngTextKeys.Add("Author");
  source.JpegMarkers.AddMarker(0xFE, "hello", 5);
  source.IptcInfo.AddRecord(2, 120, "caption", 7);
  source.ImagingAnnot()->Marks.push_back(std::make_unique<TIKImagingObject>());
  source.ImagingAnnot()->Marks.back()->Text = "mark";
  source.ExifThumbnail = std::make_unique<TIKBitmap>();
  source.ExifThumbnail->Allocate(4, 3, ikRGB24);
  const TRGB colours[3] = {CreateRGB(1, 2, 3), CreateRGB(4, 5, 6), CreateRGB(7, 8, 9)};
  source.SetPalette(colours, 3);
  source.GifTransparent = true;

  TIOParamsVals copy(&owner);
  copy.Assign(source);
  EXPECT_EQ(copy.Owner(), &owner);
  EXPECT_EQ(copy.JpegQuality, 42);
  EXPECT_EQ(copy.FileName, "a.jpg");
  EXPECT_EQ(copy.DpiX(), 150);
  EXPECT_EQ(copy.TiffOrientation(), 8);
  EXPECT_EQ(copy.PngTextKeys.Get(0), "Author");
  ASSERT_EQ(copy.JpegMarkers.Count(), 1);
  // Different addresses prove a deep copy. With shared storage, clearing or destroying one set of
  // parameters would invalidate the other.
  EXPECT_NE(copy.JpegMarkers.MarkerData(0), source.JpegMarkers.MarkerData(0));
  ASSERT_EQ(copy.IptcInfo.Count(), 1);
  // Must come before the next line: ImagingAnnot() would create an empty object when none was
  // copied, and Marks[0] would then be out of range.
  ASSERT_TRUE(copy.HasImagingAnnot());
  EXPECT_EQ(copy.ImagingAnnot()->Marks[0]->Text, "mark");
  ASSERT_NE(copy.ExifThumbnail, nullptr);
  EXPECT_NE(copy.ExifThumbnail.get(), source.ExifThumbnail.get());
  EXPECT_EQ(copy.ExifThumbnail->Width(), 4);
  ASSERT_EQ(copy.PaletteCount(), 3);
  EXPECT_NE(copy.Palette(), source.Palette());
  EXPECT_EQ(copy.Palette()[2], CreateRGB(7, 8, 9));

  TIOParamsVals options;
  options.AssignSaveOptions(source);
  EXPECT_EQ(options.JpegQuality, 42);
  EXPECT_EQ(options.TiffCompression, 8);
  EXPECT_EQ(options.ExifOrientation, 8);
  EXPECT_EQ(options.FileName, "");
  // Still the default and not the source's 150: the resolution does not count as a writer option.
  EXPECT_EQ(options.DpiX(), 300);
  EXPECT_FALSE(options.GifTransparent);
  EXPECT_EQ(options.JpegMarkers.Count(), 0);
  EXPECT_EQ(options.PaletteCount(), 0);
}

// Every writer option of every format travels with AssignSaveOptions, and
// what a reader found or a document writer is given stays behind.
TEST(IOParams, AssignSaveOptionsCarriesEveryFormatsWriterOptionsAndNothingElse) {
  using Set = void (*)(TIOParamsVals&);
  using Same = bool (*)(const TIOParamsVals&, const TIOParamsVals&);
  // One group of fields with a function that fills it and one that compares it. The lambdas
  // capture nothing, which is what lets them convert to these plain function pointers.
  struct Row {
    const char* group;
    bool carried;
    Set set;
    Same same;
  };
  const Row rows[] = {
      {"samples", true,
       [](TIOParamsVals& p) {
         p.BitsPerSample = 1;
         p.SamplesPerPixel = 1;
       },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         // std::tie compares through references, so no field is copied, and the result is true
         // only if every listed field matches.
         return std::tie(a.BitsPerSample, a.SamplesPerPixel) == std::tie(b.BitsPerSample, b.SamplesPerPixel);
       }},
      {"TIFF", true,
       [](TIOParamsVals& p) {
         p.TiffCompression = 5;
         p.TiffPhotometric = 1;
         p.TiffPlanarConfig = 2;
         // A function is stored in the field here, so the comparison below checks that the same
         // function arrives.
         p.TiffLzwDecompress = DefTiffLzwDecompress;
         p.TiffLzwCompress = DefTiffLzwCompress;
         p.TiffAutoRotate = true;
         p.TiffJpegQuality = 33;
         p.TiffJpegColorSpace = 1;
         p.TiffFillOrder = 2;
       },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         return std::tie(a.TiffCompression, a.TiffPhotometric, a.TiffPlanarConfig, a.TiffLzwDecompress,
                         a.TiffLzwCompress, a.TiffAutoRotate, a.TiffJpegQuality, a.TiffJpegColorSpace,
                         a.TiffFillOrder) == std::tie(b.TiffCompression, b.TiffPhotometric, b.TiffPlanarConfig,
                                                      b.TiffLzwDecompress, b.TiffLzwCompress, b.TiffAutoRotate,
                                                      b.TiffJpegQuality, b.TiffJpegColorSpace, b.TiffFillOrder);
       }},
      {"GIF", true,
       [](TIOParamsVals& p) {
         p.GifInterlaced = true;
         p.GifLzwDecompress = DefGifLzwDecompress;
         p.GifLzwCompress = DefGifLzwCompress;
       },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         return std::tie(a.GifInterlaced, a.GifLzwDecompress, a.GifLzwCompress) ==
                std::tie(b.GifInterlaced, b.GifLzwDecompress, b.GifLzwCompress);
       }},
      {"JPEG", true,
       [](TIOParamsVals& p) {
         p.JpegColorSpace = 3;
         p.JpegQuality = 42;
         p.JpegDctMethod = 1;
         p.JpegOptimalHuffman = true;
         p.JpegSmoothing = 7;
         p.JpegProgressive = true;
       },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         return std::tie(a.JpegColorSpace, a.JpegQuality, a.JpegDctMethod, a.JpegOptimalHuffman, a.JpegSmoothing,
                         a.JpegProgressive) == std::tie(b.JpegColorSpace, b.JpegQuality, b.JpegDctMethod,
                                                        b.JpegOptimalHuffman, b.JpegSmoothing, b.JpegProgressive);
       }},
      {"JPEG 2000", true,
       [](TIOParamsVals& p) {
         p.J2kColorSpace = 2;
         p.J2kRate = 0.5;
         p.J2kProgressionOrder = 3;
       },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         return std::tie(a.J2kColorSpace, a.J2kRate, a.J2kProgressionOrder) ==
                std::tie(b.J2kColorSpace, b.J2kRate, b.J2kProgressionOrder);
       }},
      {"PCX", true,
       [](TIOParamsVals& p) {
         p.PcxVersion = 3;
         p.PcxCompression = false;
       },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         return std::tie(a.PcxVersion, a.PcxCompression) == std::tie(b.PcxVersion, b.PcxCompression);
       }},
      {"BMP", true,
       [](TIOParamsVals& p) {
         p.BmpVersion = 2;
         p.BmpCompression = 1;
       },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         return std::tie(a.BmpVersion, a.BmpCompression) == std::tie(b.BmpVersion, b.BmpCompression);
       }},
      {"PNG", true,
       [](TIOParamsVals& p) {
         p.PngInterlaced = true;
         p.PngFilter = 4;
         p.PngCompression = 9;
       },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         return std::tie(a.PngInterlaced, a.PngFilter, a.PngCompression) ==
                std::tie(b.PngInterlaced, b.PngFilter, b.PngCompression);
       }},
      {"Targa", true,
       [](TIOParamsVals& p) {
         p.TgaCompressed = false;
         p.TgaGrayscale = true;
       },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         return std::tie(a.TgaCompressed, a.TgaGrayscale) == std::tie(b.TgaCompressed, b.TgaGrayscale);
       }},
      {"what readers find", false,
       [](TIOParamsVals& p) {
         // These fields share their formats with carried rows above, so the split runs between
         // fields and not between formats.
         p.GifImageIndex = 2;
         p.PngBackgroundColor = CreateRGB(1, 2, 3);
         p.TgaImageId = "id";
         p.JpegScale = 4;
       },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         return std::tie(a.GifImageIndex, a.PngBackgroundColor, a.TgaImageId, a.JpegScale) ==
                std::tie(b.GifImageIndex, b.PngBackgroundColor, b.TgaImageId, b.JpegScale);
       }},
      {"documents and icon sizes", false,
       [](TIOParamsVals& p) {
         p.PsPaperWidth = 100;
         p.PdfTitle = "title";
         p.IcoSizes[0] = {16, 16};
         p.IcoBitCounts[0] = 4;
       },
       [](const TIOParamsVals& a, const TIOParamsVals& b) {
         return a.PsPaperWidth == b.PsPaperWidth && a.PdfTitle == b.PdfTitle &&
                a.IcoSizes[0].Width == b.IcoSizes[0].Width && a.IcoBitCounts[0] == b.IcoBitCounts[0];
       }},
  };
  TIOParamsVals source;
  // All rows fill the same source before the single AssignSaveOptions call, so a new row must keep
  // to fields no other row sets.
  for (const Row& row : rows) row.set(source);
  TIOParamsVals options;
  options.AssignSaveOptions(source);
  const TIOParamsVals defaults;
  for (const Row& row : rows) {
    // Without this, a row that set only defaults would prove nothing. It is satisfied once one
    // field differs, so give each newly added field a value other than its default.
    EXPECT_FALSE(row.same(source, defaults)) << row.group << ": the case must change what it names";
    // For a carried row this demands that every field match the source. For the others, the next
    // check is the strict one: every field must still equal its default.
    EXPECT_EQ(row.same(options, source), row.carried) << row.group;
    EXPECT_EQ(row.same(options, defaults), !row.carried) << row.group;
  }
}

// Divisions drop the remainder. From b 0, g 100, r 200 with k 200, m is 100 x 255 / 200 = 127.
// Going back, green is 127 x 200 / 255 = 99, so the round trip loses 1, and the expected bytes
// below include that loss.
TEST(ColorConversion, EveryKind) {
  TIOParamsVals p;
  // The source is taken by value, so a conversion that alters its input changes only the local
  // copy. The output is filled with 0xEE to make bytes that were not written visible. The count is
  // in pixels, not bytes.
  const auto convert = [&](std::vector<uint8_t> src, uint8_t from, uint8_t to, size_t outSize, int32_t count) {
    std::vector<uint8_t> out(outSize, 0xEE);
    IKConvertColorFunction(src.data(), from, out.data(), &p, count, to);
    return out;
  };
  using V = std::vector<uint8_t>;
  // 0 -> 1: red and blue exchanged.
  EXPECT_EQ(convert({10, 20, 30, 40, 50, 60}, iecRGB, iecBGR, 6, 2), (V{30, 20, 10, 60, 50, 40}));
  // With the same kind on both sides the bytes are copied in order, with no exchange.
  EXPECT_EQ(convert({10, 20, 30}, iecBGR, iecBGR, 3, 1), (V{10, 20, 30}));
  // 1 -> 2: black gives k = 1 and 0, 0, 0, 1; (b 0, g 100, r 200) gives k 200.
  EXPECT_EQ(convert({0, 0, 0, 0, 100, 200}, iecBGR, iecCMYK, 8, 2), (V{0, 0, 0, 1, 255, 127, 0, 200}));
  // 1 -> 5: (21 x 200 + 71 x 100 + 8 x 50) div 100 = 117.
  EXPECT_EQ(convert({50, 100, 200}, iecBGR, iecGray8, 1, 1), (V{117}));
  // 2 -> 1: red = c x k / 255 ...
  EXPECT_EQ(convert({255, 127, 0, 200}, iecCMYK, iecBGR, 3, 1), (V{0, 99, 200}));
  // 6 and 7 -> 1: the high byte of each sample.
  EXPECT_EQ(convert({0x11, 0xA0, 0x22, 0xB0, 0x33, 0xC0}, iecRGB48LE, iecBGR, 3, 1), (V{0xC0, 0xB0, 0xA0}));
  // Big-endian samples have the high byte first, so bytes 0, 2 and 4 are used; the little-endian
  // case above uses 1, 3 and 5. Red and blue change places in both.
  EXPECT_EQ(convert({0xA0, 0x11, 0xB0, 0x22, 0xC0, 0x33}, iecRGB48BE, iecBGR, 3, 1), (V{0xC0, 0xB0, 0xA0}));
  // A pair without a rule leaves the destination alone.
  EXPECT_EQ(convert({1, 2, 3}, iecGray8, iecCMYK, 4, 1), (V{0xEE, 0xEE, 0xEE, 0xEE}));

  // 1 -> 4 and 4 -> 1 go through the CIELab routines.
  const TRGB orange = CreateRGB(255, 128, 0);
  const TCIELab lab = RGBToCIELab(PackRGB(orange));
  const V labBytes = convert({orange.b, orange.g, orange.r}, iecBGR, iecCIELab, 3, 1);
  // The cast to uint8_t works modulo 256, so a component of -1 would be expected as byte 255.
  EXPECT_EQ(labBytes, (V{lab.l, static_cast<uint8_t>(lab.a), static_cast<uint8_t>(lab.b)}));
  // The expected colour is computed from the rounded CIELab bytes and not taken from the original
  // orange, because rounding may keep the way back from being exact.
  const TRGB back = CIELabToRGB(PackCIELab(lab));
  EXPECT_EQ(convert(labBytes, iecCIELab, iecBGR, 3, 1), (V{back.b, back.g, back.r}));

  // 3 -> 1: the source row is complemented in place, then converted.
  V inverted{0, 128, 255, 55};
  V out(3);
  // Called directly because the helper would hide the change to the source. 255 minus 0, 128, 255
  // and 55 gives 255, 127, 0 and 200, the same pixel as in the CMYK case above, hence the same
  // result. The caller's row must be writable, and converting it a second time would start from
  // the complemented bytes.
  IKConvertColorFunction(inverted.data(), iecCMYKInv, out.data(), &p, 1, iecBGR);
  EXPECT_EQ(inverted, (V{255, 127, 0, 200}));
  EXPECT_EQ(out, (V{0, 99, 200}));
}
