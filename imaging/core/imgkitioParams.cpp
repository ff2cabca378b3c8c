/*
 * Keeps the parameter set of one image consistent and converts pixel rows between layouts. Reset
 * and copy work in two layers: the plain fields are assigned as one through their base structs,
 * then the objects held beside them are cleared or cloned one by one, so a new owned object has to
 * be added to those methods by hand. Values kept under several names go through setters that write
 * each copy. Codec and resolution defaults are read when a set is reset, while the gray weights
 * and the colour management switch are read at conversion time.
 */
#include "imaging/core/imgkitioParams.h"

#include "imaging/core/giflzw.h"
#include "imaging/core/tiflzw.h"

#include "imaging/core/ikutilsICC.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsExif.h"
#include "imaging/core/imgkitprocPixels.h"
#include "platform/rtl/DateUtils.h"

namespace imaging {

TTiffLzwDecompressProc DefTiffLzwDecompress = TiffLzwDecompressRow;
TTiffLzwCompressProc DefTiffLzwCompress = TiffLzwCompressRow;
TGifLzwDecodeProc DefGifLzwDecompress = GifLzwDecode;
TGifLzwEncodeProc DefGifLzwCompress = GifLzwEncode;
std::atomic<int32_t> DefaultDpiX{300};
std::atomic<int32_t> DefaultDpiY{300};
std::atomic<int32_t> GrayWeightRed{21};
std::atomic<int32_t> GrayWeightGreen{71};
std::atomic<int32_t> GrayWeightBlue{8};
TIKConvertColorProc IKConvertColorFunction = IKDefaultConvertColor;
std::atomic<bool> EnableColorManagement{false};

namespace {

void CopyList(rtl::TStringList& to, const rtl::TStringList& from) {
  if (&to != &from) to.Assign(from);
}

}  // namespace

// The defaults call back into the owner for its bitmap size and to announce the resolution, so the
// owner must be able to answer these calls while this object is still being built.
TIOParamsVals::TIOParamsVals(TIOParamsOwner* owner) : owner_(owner) { SetDefaultParams(); }

// Defined here because the header only forward-declares TIKBitmap and TIKICC, and their unique_ptr
// members need the complete types to delete them.
TIOParamsVals::~TIOParamsVals() = default;

// Calling this makes HasInputICCProfile() true, so test that first when only asking. The pointer
// dies with the next ResetLoadInfo, SetDefaultParams or Assign.
TIKICC* TIOParamsVals::InputICCProfile() {
  if (!inputIcc_) inputIcc_ = std::make_unique<TIKICC>();
  return inputIcc_.get();
}

TIKICC* TIOParamsVals::OutputICCProfile() {
  if (!outputIcc_) {
    outputIcc_ = std::make_unique<TIKICC>();
    outputIcc_->OpenSRGB();
  }
  return outputIcc_.get();
}

void TIOParamsVals::SetDefaultParams() {
  // Slice assignment: the in-class initialisers supply the defaults, the protected resolution,
  // orientation and palette count included. It must come first, since the steps below overwrite
  // some of these fields.
  static_cast<TIOParamsFields&>(*this) = TIOParamsFields{};
  palette_.reset();
  paletteCount_ = 0;
  if (owner_) {
    int32_t w = 0, h = 0;
    if (owner_->PlatformBitmapSize(w, h)) {
      Width = w;
      Height = h;
    }
  }
  // The setters also inform the owner's view. ResetExif below clears the EXIF copies again, so a
  // fresh set has DpiX() 300 by default but ExifXResolution 0.
  SetDpiX(DefaultDpiX.load());
  SetDpiY(DefaultDpiY.load());
  GifComments.Clear();
  JpegMarkers.Clear();
  PngTextKeys.Clear();
  PngTextValues.Clear();
  PnmComments.Clear();
  ResetExif();
  imagingAnnot_.reset();
  inputIcc_.reset();
  TgaDateTime = rtl::Date();
  // Taken from the component-wide pointers at this moment: a codec installed later reaches only
  // sets that are reset or built after it.
  TiffLzwDecompress = DefTiffLzwDecompress;
  TiffLzwCompress = DefTiffLzwCompress;
  GifLzwDecompress = DefGifLzwDecompress;
  GifLzwCompress = DefGifLzwCompress;
  // The field reset left the other entries at 0 x 0, so the default list holds a single 64 x 64
  // icon of 8 bits.
  IcoSizes[0] = TIcoSize{64, 64};
  IcoBitCounts[0] = 8;
  IptcInfo.Clear();
}

void TIOParamsVals::ResetLoadInfo() {
  IptcInfo.Clear();
  // A profile belongs to the picture it came with.
  inputIcc_.reset();
  imagingAnnot_.reset();
  JpegMarkers.Clear();
  ResetExif();
  GifComments.Clear();
  PngTextKeys.Clear();
  PngTextValues.Clear();
  TiffDocumentName.clear();
  TiffImageDescription.clear();
  TiffPageName.clear();
  TgaImageId.clear();
  TgaAuthor.clear();
  TgaJobName.clear();
  PnmComments.Clear();
}

void TIOParamsVals::ResetExif() {
  static_cast<TIOExifFields&>(*this) = TIOExifFields{};
  ExifThumbnail.reset();
  ExifMakerNote.Clear();
  ExifGPS.Clear();
  // The EXIF block's own marker: an APP1 of another kind (XMP) stays.
  const int32_t app1 = ExifMarkerIndex(JpegMarkers);
  // The index is negative when there is no such marker. At most one marker is removed per call.
  if (app1 >= 0) JpegMarkers.Delete(app1);
}

void TIOParamsVals::Assign(const TIOParamsVals& source) {
  // Needed for correctness, not just speed: the owned objects are reset below before the source's
  // are read, so assigning a set to itself would destroy them.
  if (&source == this) return;
  // Copies the resolution without its setters, so the owner's view is not told of the change.
  static_cast<TIOParamsFields&>(*this) = source;
  CopyList(GifComments, source.GifComments);
  JpegMarkers.Assign(&source.JpegMarkers);
  CopyList(PngTextKeys, source.PngTextKeys);
  CopyList(PngTextValues, source.PngTextValues);
  IptcInfo.Assign(&source.IptcInfo);
  IptcInfo.SetModified(source.IptcInfo.Modified());
  CopyList(PnmComments, source.PnmComments);
  ExifThumbnail.reset();
  if (source.ExifThumbnail) {
    ExifThumbnail = std::make_unique<TIKBitmap>();
    ExifThumbnail->Assign(source.ExifThumbnail.get());
  }
  ExifMakerNote.Assign(source.ExifMakerNote);
  ExifGPS.Assign(source.ExifGPS);
  inputIcc_.reset();
  if (source.inputIcc_) InputICCProfile()->Assign(source.inputIcc_.get());
  imagingAnnot_.reset();
  if (source.imagingAnnot_) {
    imagingAnnot_ = std::make_unique<TIKImagingAnnot>();
    imagingAnnot_->Assign(source.imagingAnnot_.get());
    // Set after Assign, so the copy carries the source's flag whatever Assign itself does to it.
    imagingAnnot_->Changed = source.imagingAnnot_->Changed;
  }
  // The field copy above already brought in the source's count while palette_ still held the old
  // colours. SetPalette brings the two back in step; a source without a palette leaves null and 0.
  palette_.reset();
  paletteCount_ = 0;
  SetPalette(source.palette_.get(), source.paletteCount_);
}

void TIOParamsVals::AssignSaveOptions(const TIOParamsVals& s) {
  BitsPerSample = s.BitsPerSample;
  SamplesPerPixel = s.SamplesPerPixel;
  SetTiffOrientation(s.TiffOrientation());
  // Each cast selects one base struct and copies that part alone, so a new format's SaveOptions
  // needs its own line here. The two DocumentOptions bases are not carried over.
  static_cast<TIOTiffSaveOptions&>(*this) = s;
  static_cast<TIOGifSaveOptions&>(*this) = s;
  static_cast<TIOJpegSaveOptions&>(*this) = s;
  static_cast<TIOJ2kSaveOptions&>(*this) = s;
  static_cast<TIOPcxSaveOptions&>(*this) = s;
  static_cast<TIOBmpSaveOptions&>(*this) = s;
  static_cast<TIOPngSaveOptions&>(*this) = s;
  static_cast<TIOTgaSaveOptions&>(*this) = s;
}

void TIOParamsVals::SetDpiX(int32_t value) {
  dpiX_ = value;
  ExifXResolution = value;
  if (owner_) owner_->ViewSetDPIX(value);
}

void TIOParamsVals::SetDpiY(int32_t value) {
  dpiY_ = value;
  ExifYResolution = value;
  if (owner_) owner_->ViewSetDPIY(value);
}

namespace {
// Trunc of a resolution that may come from a damaged header: values outside
// the 32-bit range (and NaN) must not reach an undefined conversion.
int32_t TruncDpi(double value) {
  if (!(value == value)) return 0;
  // NaN had to be caught above because clamp passes it through. The cast drops the fraction: 72.9
  // gives 72, and 1e12 is held at 2147483647.
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}
}  // namespace

void TIOParamsVals::SetDpiX(double value) { SetDpiX(TruncDpi(value)); }
void TIOParamsVals::SetDpiY(double value) { SetDpiY(TruncDpi(value)); }

void TIOParamsVals::SetImageIndex(int32_t value) {
  ImageIndex = value;
  TiffImageIndex = value;
  DcxPageIndex = value;
  GifImageIndex = value;
  IcoImageIndex = value;
  CurImageIndex = value;
}

void TIOParamsVals::SetImageCount(int32_t value) {
  ImageCount = value;
  TiffImageCount = value;
  AviFrameCount = value;
  GifImageCount = value;
  MediaFileFrameCount = value;
}

void TIOParamsVals::SetLoadThumbnail(bool value) {
  GetThumbnail = value;
  JpegLoadThumbnail = value;
}

void TIOParamsVals::SetTiffOrientation(int32_t value) {
  tiffOrientation_ = value;
  ExifOrientation = value;
}

TIKImagingAnnot* TIOParamsVals::ImagingAnnot() {
  if (!imagingAnnot_) imagingAnnot_ = std::make_unique<TIKImagingAnnot>();
  return imagingAnnot_.get();
}

void TIOParamsVals::SetPalette(const TRGB* colors, int32_t count) {
  if (count <= 0 || !colors) {
    palette_.reset();
    paletteCount_ = 0;
    return;
  }
  // The copy is complete before the old array is released, so `colors` may point into this set's
  // own palette, and a failed allocation leaves the old palette in place.
  auto copy = std::make_unique<TRGB[]>(static_cast<size_t>(count));
  std::copy(colors, colors + count, copy.get());
  palette_ = std::move(copy);
  paletteCount_ = count;
}

// ---- colour conversion ----

void IKDefaultConvertColor(void* source, uint8_t sourceKind, void* dest, TIOParamsVals* params, int32_t count,
                           uint8_t destKind) {
  // `params` may be null; that only rules out the profile path.
  if (count <= 0 || !source || !dest) return;
  // With colour management the picture's own profile leads to the output
  // profile; a pair of layouts the profiles cannot take falls through to
  // the plain conversions below.
  if (EnableColorManagement && params && params->HasInputICCProfile() && params->InputICCProfile()->IsValid() &&
      params->OutputICCProfile()->IsValid() &&
      params->InputICCProfile()->Transform(params->OutputICCProfile(), sourceKind, count, dest, source, 0, 0, destKind))
    return;
  const auto n = static_cast<size_t>(count);
  auto* s = static_cast<uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  // Goes from four CMYK bytes to three bytes of the 24-bit layout: pixel 2 reads bytes 8 to 11 and
  // writes bytes 6 to 8.
  const auto toCmyk = [&](uint8_t* from) {
    for (size_t i = 0; i < n; ++i) {
      const TCMYK c{from[4 * i], from[4 * i + 1], from[4 * i + 2], from[4 * i + 3]};
      const TRGB rgb = CMYKToRGB(c);
      std::memcpy(d + 3 * i, &rgb, 3);
    }
  };
  switch (sourceKind) {
    case iecRGB:
      if (destKind == iecBGR) CopySwapRB24(d, s, count);
      break;
    case iecBGR: {
      const auto* px = reinterpret_cast<const TRGB*>(s);
      switch (destKind) {
        // memmove, so the two rows may overlap or be the same.
        case iecBGR: std::memmove(d, s, 3 * n); break;
        case iecCMYK:
          for (size_t i = 0; i < n; ++i) {
            const TCMYK c = RGBToCMYK(px[i]);
            std::memcpy(d + 4 * i, &c, 4);
          }
          break;
        case iecCIELab:
          for (size_t i = 0; i < n; ++i) {
            const TCIELab lab = RGBToCIELab(PackRGB(px[i]));
            std::memcpy(d + 3 * i, &lab, 3);
          }
          break;
        case iecGray8: {
          // Loaded once so that the whole row uses the same weights. With 21, 71 and 8, a pixel of
          // red 200, green 100, blue 50 gives 11700 / 100 = 117. The weights must not sum to more
          // than 100, or bright pixels pass 255 and the cast wraps them.
          const int32_t wr = GrayWeightRed, wg = GrayWeightGreen, wb = GrayWeightBlue;
          for (size_t i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>((wr * px[i].r + wg * px[i].g + wb * px[i].b) / 100);
          break;
        }
      }
      break;
    }
    case iecCMYK:
      if (destKind == iecBGR) toCmyk(s);
      break;
    case iecCMYKInv:
      if (destKind == iecBGR) {
        // The row stays complemented afterwards, so converting the same row a second time would
        // give different colours.
        for (size_t i = 0; i < 4 * n; ++i) s[i] = static_cast<uint8_t>(255 - s[i]);
        toCmyk(s);
      }
      break;
    case iecCIELab:
      if (destKind == iecBGR)
        for (size_t i = 0; i < n; ++i) {
          // Packs the three bytes into one integer, the first lowest: 0x10, 0x20, 0x30 become
          // 0x302010.
          const TRGB rgb = CIELabToRGB(s[3 * i] | s[3 * i + 1] << 8 | s[3 * i + 2] << 16);
          std::memcpy(d + 3 * i, &rgb, 3);
        }
      break;
    case iecRGB48LE:
    case iecRGB48BE:
      if (destKind == iecBGR) {
        // The high byte of each sample: the second byte little-endian, the
        // first big-endian.
        const size_t hi = sourceKind == iecRGB48LE ? 1 : 0;
        for (size_t i = 0; i < n; ++i) {
          // The low byte is dropped without rounding: 0x12FF gives 0x12. Pixel i reads from 6i and
          // writes at 3i, so reading all three samples first also lets the conversion run in
          // place.
          const uint8_t r = s[6 * i + hi], g = s[6 * i + 2 + hi], b = s[6 * i + 4 + hi];
          d[3 * i] = b;
          d[3 * i + 1] = g;
          d[3 * i + 2] = r;
        }
      }
      break;
  }
}

}  // namespace imaging
