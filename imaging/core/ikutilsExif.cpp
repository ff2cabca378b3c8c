/*
 * Moves EXIF data between TIFF-style directories and the fields of TIOParamsVals, in both
 * directions. On reading, the header leads to the first directory, which links to the EXIF and GPS
 * directories and to a second page holding the thumbnail; the fields are gathered in a temporary
 * parameter object and copied over only when the first directory loads. On writing, directories
 * are laid down with zero in their link entries, and each link is patched once its target has a
 * position. Offsets count from the TIFF header, not from the start of the stream or of the "Exif"
 * prefix. Reading a block turns the thumbnail upright, and building one turns it back.
 */
#include "imaging/core/ikutilsExif.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/jpegfilt.h"
#include "imaging/core/tiffilt.h"
#include "imaging/core/tiffiltDir.h"
#include "platform/rtl/ByteOrder.h"

namespace imaging {

namespace {

// Tags of the first directory, the EXIF directory and the thumbnail's.
enum : uint16_t {
  // Tags used below but not listed here, such as tagOrientation and tagExifIfd, come from the
  // included headers.
  tagMake = 271,
  tagModel = 272,
  tagDateTime = 306,
  tagArtist = 315,
  tagWhitePoint = 318,
  tagPrimaryChromaticities = 319,
  tagYCbCrCoefficients = 529,
  tagYCbCrPositioning = 531,
  tagReferenceBlackWhite = 532,
  tagCopyright = 33432,
  tagExposureTime = 33434,
  tagFNumber = 33437,
  tagExposureProgram = 34850,
  tagISOSpeedRatings = 34855,
  tagExifVersion = 36864,
  tagDateTimeOriginal = 36867,
  tagDateTimeDigitized = 36868,
  tagCompressedBitsPerPixel = 37122,
  tagShutterSpeedValue = 37377,
  tagApertureValue = 37378,
  tagBrightnessValue = 37379,
  tagExposureBiasValue = 37380,
  tagMaxApertureValue = 37381,
  tagSubjectDistance = 37382,
  tagMeteringMode = 37383,
  tagLightSource = 37384,
  tagFlash = 37385,
  tagFocalLength = 37386,
  tagMakerNote = 37500,
  tagUserComment = 37510,
  tagSubsecTime = 37520,
  tagSubsecTimeOriginal = 37521,
  tagSubsecTimeDigitized = 37522,
  tagXPTitle = 40091,
  tagXPComment = 40092,
  tagXPAuthor = 40093,
  tagXPKeywords = 40094,
  tagXPSubject = 40095,
  tagFlashpixVersion = 40960,
  tagColorSpace = 40961,
  tagPixelXDimension = 40962,
  tagPixelYDimension = 40963,
  tagRelatedSoundFile = 40964,
  tagFocalPlaneXResolution = 41486,
  tagFocalPlaneYResolution = 41487,
  tagFocalPlaneResolutionUnit = 41488,
  tagExposureIndex = 41493,
  tagSensingMethod = 41495,
  tagFileSource = 41728,
  tagSceneType = 41729,
};

// The biggest thumbnail an EXIF block is taken to carry.
constexpr int32_t kMaxThumbnailSide = 400;

// The array's own length decides how many elements are asked for, each with a default of 0. A
// missing tag thus gives an array of zeros, which AddExifPageTags takes as a sign to write
// nothing.
template <size_t N>
void ReadRationals(const TTiffDirectory& d, uint16_t tag, std::array<double, N>& to) {
  for (size_t i = 0; i < N; ++i) to[i] = d.GetRational(tag, 0, static_cast<uint32_t>(i));
}

// Version tags are four characters without a closing NUL, such as 0220, so they are read as raw
// bytes and cut to four. A shorter value stays short.
String FourBytes(const TTiffDirectory& d, uint16_t tag) {
  std::vector<uint8_t> b = d.GetBytes(tag);
  if (b.size() > 4) b.resize(4);
  String s(b.begin(), b.end());
  return s;
}

// The fields of the first directory, as the TIFF reader fills them (the
// description goes to TiffImageDescription).
void ReadMainDirectory(const TTiffDirectory& d, TIOParamsVals& p) {
  d.GetString(tagImageDescription, p.TiffImageDescription);
  d.GetString(tagMake, p.ExifMake);
  d.GetString(tagModel, p.ExifModel);
  // Goes through the setter, with 1, the upright orientation, when the tag is missing.
  p.SetExifOrientation(d.GetInteger(tagOrientation, 1));
  p.ExifXResolution = d.GetRational(tagXResolution, 0);
  p.ExifYResolution = d.GetRational(tagYResolution, 0);
  p.ExifResolutionUnit = d.GetInteger(tagResolutionUnit, 0);
  d.GetString(tagSoftware, p.ExifSoftware);
  d.GetString(tagArtist, p.ExifArtist);
  d.GetString(tagDateTime, p.ExifDateTime);
  ReadRationals(d, tagWhitePoint, p.ExifWhitePoint);
  ReadRationals(d, tagPrimaryChromaticities, p.ExifPrimaryChromaticities);
  ReadRationals(d, tagYCbCrCoefficients, p.ExifYCbCrCoefficients);
  p.ExifYCbCrPositioning = d.GetInteger(tagYCbCrPositioning, 0);
  ReadRationals(d, tagReferenceBlackWhite, p.ExifReferenceBlackWhite);
  d.GetString(tagCopyright, p.ExifCopyright);
  p.ExifXPTitle = d.GetWideString(tagXPTitle);
  p.ExifXPComment = d.GetWideString(tagXPComment);
  p.ExifXPAuthor = d.GetWideString(tagXPAuthor);
  p.ExifXPKeywords = d.GetWideString(tagXPKeywords);
  p.ExifXPSubject = d.GetWideString(tagXPSubject);
}

void ReadExifDirectory(const TTiffDirectory& e, TIOParamsVals& p) {
  p.ExifExposureTime = e.GetRational(tagExposureTime, 0);
  p.ExifFNumber = e.GetRational(tagFNumber, 0);
  p.ExifExposureProgram = e.GetInteger(tagExposureProgram, 0);
  // The two speeds are separate elements of one tag; the writer stores the second only when it is
  // not zero.
  p.ExifISOSpeedRatings[0] = e.GetElement(tagISOSpeedRatings, 0);
  p.ExifISOSpeedRatings[1] = e.GetElement(tagISOSpeedRatings, 1);
  p.ExifVersion = FourBytes(e, tagExifVersion);
  e.GetString(tagDateTimeOriginal, p.ExifDateTimeOriginal);
  e.GetString(tagDateTimeDigitized, p.ExifDateTimeDigitized);
  p.ExifCompressedBitsPerPixel = e.GetRational(tagCompressedBitsPerPixel, 0);
  p.ExifShutterSpeedValue = e.GetRational(tagShutterSpeedValue, 0);
  p.ExifApertureValue = e.GetRational(tagApertureValue, 0);
  p.ExifBrightnessValue = e.GetRational(tagBrightnessValue, 0);
  p.ExifExposureBiasValue = e.GetRational(tagExposureBiasValue, 0);
  p.ExifMaxApertureValue = e.GetRational(tagMaxApertureValue, 0);
  p.ExifSubjectDistance = e.GetRational(tagSubjectDistance, 0);
  p.ExifMeteringMode = e.GetInteger(tagMeteringMode, 0);
  p.ExifLightSource = e.GetInteger(tagLightSource, 0);
  p.ExifFlash = e.GetInteger(tagFlash, 0);
  p.ExifFocalLength = e.GetRational(tagFocalLength, 0);
  e.GetString(tagSubsecTime, p.ExifSubsecTime);
  e.GetString(tagSubsecTimeOriginal, p.ExifSubsecTimeOriginal);
  e.GetString(tagSubsecTimeDigitized, p.ExifSubsecTimeDigitized);
  p.ExifFlashPixVersion = FourBytes(e, tagFlashpixVersion);
  p.ExifColorSpace = e.GetInteger(tagColorSpace, 0);
  p.ExifPixelXDimension = e.GetInteger(tagPixelXDimension, 0);
  p.ExifPixelYDimension = e.GetInteger(tagPixelYDimension, 0);
  e.GetString(tagRelatedSoundFile, p.ExifRelatedSoundFile);
  p.ExifFocalPlaneXResolution = e.GetRational(tagFocalPlaneXResolution, 0);
  p.ExifFocalPlaneYResolution = e.GetRational(tagFocalPlaneYResolution, 0);
  p.ExifFocalPlaneResolutionUnit = e.GetInteger(tagFocalPlaneResolutionUnit, 0);
  p.ExifExposureIndex = e.GetRational(tagExposureIndex, 0);
  p.ExifSensingMethod = e.GetInteger(tagSensingMethod, 0);
  p.ExifFileSource = e.GetInteger(tagFileSource, 0);
  p.ExifSceneType = e.GetInteger(tagSceneType, 0);
  // The first eight bytes name the character code and the rest is the text. Twelve bytes made of a
  // code, "Hi" and two NULs give an eight-byte code and the comment "Hi". Both fields are cleared
  // first, so a missing tag leaves nothing behind.
  const std::vector<uint8_t> comment = e.GetBytes(tagUserComment);
  p.ExifUserCommentCode.clear();
  p.ExifUserComment.clear();
  if (!comment.empty()) {
    const size_t code = std::min<size_t>(8, comment.size());
    p.ExifUserCommentCode.assign(comment.begin(), comment.begin() + static_cast<ptrdiff_t>(code));
    // Trailing NULs are padding and are dropped, but the scan stops at the end of the code, whose
    // own NULs must stay.
    size_t end = comment.size();
    while (end > code && comment[end - 1] == 0) --end;
    p.ExifUserComment.assign(comment.begin() + static_cast<ptrdiff_t>(code),
                             comment.begin() + static_cast<ptrdiff_t>(end));
  }
  // The entry is looked up only to learn whether the tag exists. The directory is passed along
  // with the bytes.
  if (const TTiffEntry* note = e.Find(tagMakerNote)) {
    (void)note;
    p.ExifMakerNote.LoadFromTagData(e, e.GetBytes(tagMakerNote));
  }
}

// The fields of the TIFF stream whose header is at `base`: the first
// directory and the EXIF and GPS directories it links to. False when there
// is no first directory.
bool ReadExifFields(rtl::TStream& stream, int64_t base, TIOParamsVals& p, TTiffDirectory& main) {
  stream.SetPosition(base);
  bool little = true;
  uint16_t id = 0;
  uint32_t first = 0;
  // A first offset of zero means that the file has no directory, which is treated like an
  // unreadable header.
  if (!ReadTiffHeader(stream, little, id, first) || first == 0) return false;
  main = TTiffDirectory(&stream, little, base);
  if (!main.Load(first)) return false;
  // The result is ignored on purpose of the return value here: a first directory without an EXIF
  // link still has fields worth keeping, so this returns true.
  ReadExifTiffFields(main, p);
  return true;
}

// Decodes JPEG bytes as a thumbnail: nothing when they do not decode or
// the picture is larger than a thumbnail.
void DecodeThumbnail(const std::vector<uint8_t>& jpeg, TIKBitmap& into) {
  // Emptied before anything else, so every early return below leaves an empty bitmap, which
  // callers take as no thumbnail.
  into.FreeImage(true);
  if (jpeg.empty()) return;
  rtl::TMemoryStream ms;
  ms.WriteBuffer(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.AbortFlag = &abort;
  TIOParamsVals tp;
  ms.SetPosition(0);
  // The stream is read twice. This first pass supplies the dimensions for the check below, and
  // only a picture of at most 400 x 400 goes on to the second pass, which starts again from
  // position 0.
  ReadJpegStream(&ms, nullptr, &into, false, false, false, false, true, progress, tp);
  if (abort || tp.Width <= 0 || tp.Height <= 0 || tp.Width > kMaxThumbnailSide || tp.Height > kMaxThumbnailSide) return;
  ms.SetPosition(0);
  ReadJpegStream(&ms, nullptr, &into, false, false, false, false, false, progress, tp);
  // An aborted decode may have left part of a picture, which must not pass for a thumbnail.
  if (abort) into.FreeImage(true);
}

// The JPEG bytes of a page: its interchange-format block or, for JPEG
// compression, its single strip.
std::vector<uint8_t> PageJpeg(const TTiffDirectory& page) {
  // Zero serves as the default for both numbers, so a missing offset or length falls through to
  // the strip.
  const int32_t at = page.GetInteger(tagJpegInterchangeFormat, 0);
  const int32_t length = page.GetInteger(tagJpegInterchangeFormatLength, 0);
  if (at > 0 && length > 0) return page.GetRange(static_cast<uint32_t>(at), static_cast<uint32_t>(length));
  const int32_t compression = page.GetInteger(tagCompression, 1);
  // Compression 6 and 7 are the two JPEG schemes of TIFF. Only a single strip is taken, because
  // several strips would not form one JPEG stream.
  if ((compression == 6 || compression == 7) && page.GetIntegers(tagStripOffsets).size() == 1) {
    const int32_t offset = page.GetElement(tagStripOffsets, 0), count = page.GetElement(tagStripByteCounts, 0);
    if (offset > 0 && count > 0) return page.GetRange(static_cast<uint32_t>(offset), static_cast<uint32_t>(count));
  }
  return {};
}

// A page of a camera file as its thumbnail: its JPEG, or else its strips,
// which many cameras store uncompressed (the TIFF reader's thumbnail mode
// takes only small pages). A page that reads as all zero bytes is none.
void ReadThumbnailPage(rtl::TStream& stream, int64_t start, const TTiffDirectory& page, int32_t index,
                       TIKBitmap& into) {
  // The JPEG is tried first; the strips are read only if that leaves the bitmap empty.
  DecodeThumbnail(PageJpeg(page), into);
  if (!into.IsEmpty()) return;
  TIOParamsVals tp;
  tp.SetImageIndex(index);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.AbortFlag = &abort;
  std::unique_ptr<TIKMask> mask;
  int32_t pages = 0;
  // The TIFF reader must start at the header again, since loading directories has moved the
  // stream. The page is chosen by `index`.
  stream.SetPosition(start);
  ReadTiffStream(&into, stream, pages, true, true, true, mask, false, progress, &tp);
  if (abort || into.IsEmpty() || into.IsAllZero()) into.FreeImage(true);
}

// Guarantees that the thumbnail object exists and is empty, so the readers can dereference it
// without a test and no earlier picture survives.
void PrepareThumbnail(TIOParamsVals& params) {
  if (!params.ExifThumbnail) params.ExifThumbnail = std::make_unique<TIKBitmap>();
  params.ExifThumbnail->FreeImage(true);
}

}  // namespace

// Returns true only when the linked EXIF directory was loaded. The main fields are filled in
// either case, and the GPS directory is tried independently of the EXIF one.
bool ReadExifTiffFields(const TTiffDirectory& page, TIOParamsVals& p) {
  ReadMainDirectory(page, p);
  bool linked = false;
  const int32_t exifAt = page.GetInteger(tagExifIfd, 0);
  if (exifAt > 0) {
    // The linked directory shares the stream, byte order and base of its page, because its offsets
    // count from the same header.
    TTiffDirectory exif(page.Stream, page.LittleEndian, page.Base);
    if (exif.Load(static_cast<uint32_t>(exifAt))) {
      ReadExifDirectory(exif, p);
      linked = true;
    }
  }
  const int32_t gpsAt = page.GetInteger(tagGpsIfd, 0);
  if (gpsAt > 0) p.ExifGPS.LoadFrom(page, static_cast<uint32_t>(gpsAt));
  return linked;
}

void CopyExifFields(TIOParamsVals& source, TIOParamsVals& destination) {
  // Copies the shared base part in one assignment. The maker note and GPS blocks are copied
  // separately through their own Assign.
  static_cast<TIOExifFields&>(destination) = static_cast<const TIOExifFields&>(source);
  destination.SetExifOrientation(source.ExifOrientation);
  // The directory reader puts the description into TiffImageDescription, while AddExifPageTags
  // writes ExifImageDescription. This line joins the two and must follow the assignment above,
  // which would otherwise overwrite it.
  destination.ExifImageDescription = source.TiffImageDescription;
  destination.ExifMakerNote.Assign(source.ExifMakerNote);
  destination.ExifGPS.Assign(source.ExifGPS);
}

int32_t ExifMarkerIndex(const TIKMarkerList& markers) {
  for (int32_t i = 0; i < markers.Count(); ++i)
    // "Exif" up to its NUL, as the block reader takes it.
    if (markers.MarkerType(i) == 0xE1 && markers.MarkerLength(i) >= 4 &&
        std::memcmp(markers.MarkerData(i), "Exif", 4) == 0 &&
        (markers.MarkerLength(i) == 4 || markers.MarkerData(i)[4] == 0))
      return i;
  return -1;
}

// Orientations 6 and 8 are quarter turns in opposite directions, so each undoes the other. The
// remaining ones are mirrorings, the half turn or no change, and undo themselves.
int32_t InverseExifOrientation(int32_t orientation) {
  switch (orientation) {
    case 6: return 8;
    case 8: return 6;
    default: return orientation;
  }
}

bool ReadExifBlock(const uint8_t* block, int64_t length, TIOParamsVals& params) {
  // "Exif" up to its NUL; the second NUL pads the header to six bytes.
  if (!block || length < 6 || std::memcmp(block, "Exif", 5) != 0) return false;
  // The stream starts after the six-byte prefix, so the TIFF header sits at position 0 and the
  // directory offsets can be used as they stand.
  rtl::TMemoryStream ms;
  ms.WriteBuffer(block + 6, length - 6);
  TIOParamsVals temp;
  TTiffDirectory main;
  if (!ReadExifFields(ms, 0, temp, main)) return false;
  // Comes after the fields have been read, so that a block that fails leaves `params`, including
  // its old thumbnail, unchanged.
  PrepareThumbnail(params);
  CopyExifFields(temp, params);
  params.HasExif = true;
  // The second directory of an EXIF block describes the thumbnail. An offset of zero means there
  // is none.
  if (main.NextOffset > 0) {
    TTiffDirectory page1(&ms, main.LittleEndian, 0);
    if (page1.Load(main.NextOffset)) DecodeThumbnail(PageJpeg(page1), *params.ExifThumbnail);
  }
  // Turned upright for display; BuildExifBlock applies the inverse to a copy when it writes.
  if (!params.ExifThumbnail->IsEmpty()) ApplyExifOrientation(params.ExifThumbnail.get(), params.ExifOrientation);
  return true;
}

// Reads from the current position and puts the stream back there. The result is true whether or
// not fields were found; HasExif is set only when they were. The thumbnail is emptied in both
// cases.
bool ReadRawExif(rtl::TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  PrepareThumbnail(params);
  TIOParamsVals temp;
  TTiffDirectory main;
  if (ReadExifFields(stream, start, temp, main)) {
    CopyExifFields(temp, params);
    params.HasExif = true;
    // The first page is tried as the thumbnail, then the second if the first gave nothing. The
    // index passed must match the directory, since the strips are read by page number.
    ReadThumbnailPage(stream, start, main, 0, *params.ExifThumbnail);
    if (params.ExifThumbnail->IsEmpty() && main.NextOffset > 0) {
      TTiffDirectory page1(&stream, main.LittleEndian, start);
      if (page1.Load(main.NextOffset)) ReadThumbnailPage(stream, start, page1, 1, *params.ExifThumbnail);
    }
  }
  stream.SetPosition(start);
  return true;
}

// Searches up to 131072 bytes from the current position for a TIFF header and returns its absolute
// position, or -1. The stream position is restored. A header 12 bytes into a search that began at
// 100 gives 112.
int64_t FindTiffHeader(rtl::TStream& stream) {
  const int64_t start = stream.Position();
  std::vector<uint8_t> buf(131072);
  int64_t got = 0;
  int64_t size = 0;
  try {
    got = stream.Read(buf.data(), static_cast<int64_t>(buf.size()));
    size = stream.Size();
  } catch (...) {
    // A stream that fails while being read counts as empty, so the loop does not run and the
    // result is -1.
    got = 0;
  }
  stream.SetPosition(start);
  // A header takes eight bytes: two for the byte order, two for the identifier and four for the
  // first directory's offset. The bound keeps all eight inside the bytes read.
  for (int64_t i = 0; i + 8 <= got; ++i) {
    const uint8_t* h = buf.data() + i;
    uint32_t id = 0, offset = 0;
    if (h[0] == 'I' && h[1] == 'I') {
      id = rtl::LeU16(h + 2);
      offset = rtl::LeU32(h + 4);
    } else if (h[0] == 'M' && h[1] == 'M') {
      id = rtl::BeU16(h + 2);
      offset = rtl::BeU32(h + 4);
    } else {
      continue;
    }
    // The letters II or MM occur easily in other data, so a match must also have a plausible
    // directory offset and a known identifier.
    if (static_cast<int64_t>(offset) >= size) continue;
    if (id == 42 || id == 0x4F52 || id == 0x5352) return start + i;
  }
  return -1;
}

void AddExifPageTags(TTiffDirWriter& main, TIOParamsVals& params) {
  main.AddAscii(tagImageDescription, params.ExifImageDescription);
  main.AddAscii(tagMake, params.ExifMake);
  main.AddAscii(tagModel, params.ExifModel);
  main.AddShort(tagOrientation, params.TiffOrientation());
  main.AddAscii(tagSoftware, params.ExifSoftware);
  main.AddAscii(tagArtist, params.ExifArtist);
  main.AddAscii(tagDateTime, params.ExifDateTime);
  // The reader turns a missing tag into zeros, so an array of zeros is not written back as if it
  // had been present.
  const auto nonZero = [](const auto& a) {
    for (double v : a)
      if (v != 0) return true;
    return false;
  };
  if (nonZero(params.ExifWhitePoint)) main.AddRationals(tagWhitePoint, params.ExifWhitePoint.data(), 2);
  if (nonZero(params.ExifPrimaryChromaticities))
    main.AddRationals(tagPrimaryChromaticities, params.ExifPrimaryChromaticities.data(), 6);
  if (nonZero(params.ExifYCbCrCoefficients))
    main.AddRationals(tagYCbCrCoefficients, params.ExifYCbCrCoefficients.data(), 3);
  if (params.ExifYCbCrPositioning) main.AddShort(tagYCbCrPositioning, params.ExifYCbCrPositioning);
  if (nonZero(params.ExifReferenceBlackWhite))
    main.AddRationals(tagReferenceBlackWhite, params.ExifReferenceBlackWhite.data(), 6);
  main.AddAscii(tagCopyright, params.ExifCopyright);
  main.AddWide(tagXPTitle, params.ExifXPTitle);
  main.AddWide(tagXPComment, params.ExifXPComment);
  main.AddWide(tagXPAuthor, params.ExifXPAuthor);
  main.AddWide(tagXPKeywords, params.ExifXPKeywords);
  main.AddWide(tagXPSubject, params.ExifXPSubject);
}

// Writes the EXIF directory, then the GPS one if it has entries, and returns their offsets for the
// caller to patch into its page. Values equal to their empty default are mostly left out, so a
// read and a write do not invent tags.
TExifDirectoryLinks WriteExifDirectories(rtl::TStream& stream, int64_t base, TIOParamsVals& params) {
  TTiffDirWriter exif;
  // These tags are unsigned, so negative values are left out together with zero. Tags that may be
  // negative, such as the exposure bias, go through `srational`.
  const auto rational = [&](uint16_t tag, double v) {
    if (v > 0) exif.AddRational(tag, v);
  };
  const auto srational = [&](uint16_t tag, double v) {
    if (v != 0) exif.AddSRational(tag, v);
  };
  const auto shortValue = [&](uint16_t tag, int32_t v) {
    if (v != 0) exif.AddShort(tag, v);
  };
  const auto version = [&](uint16_t tag, const String& v) {
    if (v.empty()) return;
    std::vector<uint8_t> b(v.begin(), v.end());
    // The field is exactly four bytes: a shorter version is filled up with NULs and a longer one
    // is cut.
    b.resize(4, 0);
    exif.AddRaw(tag, tiffUndefined, 4, b);
  };
  rational(tagExposureTime, params.ExifExposureTime);
  rational(tagFNumber, params.ExifFNumber);
  shortValue(tagExposureProgram, params.ExifExposureProgram);
  if (params.ExifISOSpeedRatings[0] || params.ExifISOSpeedRatings[1])
    exif.AddShorts(tagISOSpeedRatings,
                   params.ExifISOSpeedRatings[1]
                       ? std::vector<int32_t>{params.ExifISOSpeedRatings[0], params.ExifISOSpeedRatings[1]}
                       : std::vector<int32_t>{params.ExifISOSpeedRatings[0]});
  // An EXIF directory needs a version, so 0220 is supplied when none was read. This also means
  // that the directory has at least one entry.
  version(tagExifVersion, params.ExifVersion.empty() ? String("0220") : params.ExifVersion);
  exif.AddAscii(tagDateTimeOriginal, params.ExifDateTimeOriginal);
  exif.AddAscii(tagDateTimeDigitized, params.ExifDateTimeDigitized);
  rational(tagCompressedBitsPerPixel, params.ExifCompressedBitsPerPixel);
  srational(tagShutterSpeedValue, params.ExifShutterSpeedValue);
  rational(tagApertureValue, params.ExifApertureValue);
  srational(tagBrightnessValue, params.ExifBrightnessValue);
  srational(tagExposureBiasValue, params.ExifExposureBiasValue);
  rational(tagMaxApertureValue, params.ExifMaxApertureValue);
  rational(tagSubjectDistance, params.ExifSubjectDistance);
  shortValue(tagMeteringMode, params.ExifMeteringMode);
  shortValue(tagLightSource, params.ExifLightSource);
  shortValue(tagFlash, params.ExifFlash);
  rational(tagFocalLength, params.ExifFocalLength);
  exif.AddAscii(tagSubsecTime, params.ExifSubsecTime);
  exif.AddAscii(tagSubsecTimeOriginal, params.ExifSubsecTimeOriginal);
  exif.AddAscii(tagSubsecTimeDigitized, params.ExifSubsecTimeDigitized);
  version(tagFlashpixVersion, params.ExifFlashPixVersion);
  shortValue(tagColorSpace, params.ExifColorSpace);
  if (params.ExifPixelXDimension) exif.AddLong(tagPixelXDimension, static_cast<uint32_t>(params.ExifPixelXDimension));
  if (params.ExifPixelYDimension) exif.AddLong(tagPixelYDimension, static_cast<uint32_t>(params.ExifPixelYDimension));
  exif.AddAscii(tagRelatedSoundFile, params.ExifRelatedSoundFile);
  rational(tagFocalPlaneXResolution, params.ExifFocalPlaneXResolution);
  rational(tagFocalPlaneYResolution, params.ExifFocalPlaneYResolution);
  shortValue(tagFocalPlaneResolutionUnit, params.ExifFocalPlaneResolutionUnit);
  rational(tagExposureIndex, params.ExifExposureIndex);
  shortValue(tagSensingMethod, params.ExifSensingMethod);
  if (params.ExifFileSource)
    exif.AddRaw(tagFileSource, tiffUndefined, 1, {static_cast<uint8_t>(params.ExifFileSource)});
  if (params.ExifSceneType) exif.AddRaw(tagSceneType, tiffUndefined, 1, {static_cast<uint8_t>(params.ExifSceneType)});
  if (!params.ExifUserComment.empty() || !params.ExifUserCommentCode.empty()) {
    String code = params.ExifUserCommentCode;
    // The code must fill exactly eight bytes, because the reader splits the value there. An empty
    // code with the comment "Hi" is written as eight NULs and two letters, ten bytes in all.
    code.resize(8, '\0');
    const String all = code + params.ExifUserComment;
    exif.AddRaw(tagUserComment, tiffUndefined, static_cast<uint32_t>(all.size()),
                std::vector<uint8_t>(all.begin(), all.end()));
  }
  exif.AddTagsBlock(tagMakerNote, params.ExifMakerNote);
  TExifDirectoryLinks links;
  links.Exif = exif.Write(stream, base);
  if (params.ExifGPS.EntryCount() > 0) {
    TTiffDirWriter g;
    g.AddEntriesOf(params.ExifGPS);
    links.Gps = g.Write(stream, base);
  }
  return links;
}

std::vector<uint8_t> BuildExifBlock(TIOParamsVals& params) {
  rtl::TMemoryStream ms;
  // A little-endian TIFF header: the byte order, the identifier 42 and the offset 8, which is
  // where the first directory follows directly after these eight bytes.
  const uint8_t header[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
  ms.WriteBuffer(header, 8);

  TTiffDirWriter main;
  AddExifPageTags(main, params);
  // The image's own resolution: the DPI setters are where a program changes
  // it, and a unit other than the inch would misstate a truncated value.
  const int32_t dpiX = params.DpiX() > 0 ? params.DpiX() : DefaultDpiX.load();
  const int32_t dpiY = params.DpiY() > 0 ? params.DpiY() : DefaultDpiY.load();
  main.AddRational(tagXResolution, dpiX);
  main.AddRational(tagYResolution, dpiY);
  main.AddShort(tagResolutionUnit, 2);
  // The zero reserves the entry. Its target is written after this directory, so the real offset is
  // filled in below; without the entry there would be nothing to patch.
  main.AddLong(tagExifIfd, 0);
  const bool gps = params.ExifGPS.EntryCount() > 0;
  if (gps) main.AddLong(tagGpsIfd, 0);
  // The main directory must be written before ValuePosition and NextLinkPosition are used, and
  // before the directories it links to, since the header expects it at 8.
  main.Write(ms, 0);

  const TExifDirectoryLinks links = WriteExifDirectories(ms, 0, params);
  TiffPatchLong(ms, main.ValuePosition(tagExifIfd), links.Exif);
  if (gps) TiffPatchLong(ms, main.ValuePosition(tagGpsIfd), links.Gps);

  if (params.ExifThumbnail && !params.ExifThumbnail->IsEmpty()) {
    // The thumbnail was turned upright when it was read; the file keeps it
    // the way the orientation tag describes.
    TIKBitmap thumb;
    // Works on a copy, so the caller's upright thumbnail is not turned.
    thumb.Assign(params.ExifThumbnail.get());
    ApplyExifOrientation(&thumb, InverseExifOrientation(params.TiffOrientation()));
    rtl::TMemoryStream jpeg;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.AbortFlag = &abort;
    TIOParamsVals tp;
    try {
      WriteJpegStream(jpeg, &thumb, tp, progress);
    } catch (const EIKJpegException&) {
      // A thumbnail that cannot be encoded is dropped by treating it as aborted; the block is
      // still built with its other fields.
      abort = true;
    }
    if (!abort && jpeg.Size() > 0) {
      TTiffDirWriter page1;
      page1.AddShort(tagCompression, 6);
      page1.AddRational(tagXResolution, 72);
      page1.AddRational(tagYResolution, 72);
      page1.AddShort(tagResolutionUnit, 2);
      page1.AddLong(tagJpegInterchangeFormat, 0);
      page1.AddLong(tagJpegInterchangeFormatLength, static_cast<uint32_t>(jpeg.Size()));
      const uint32_t at = page1.Write(ms, 0);
      // Linking the page from the main directory is what makes it the second directory that
      // ReadExifBlock follows to the thumbnail.
      TiffPatchLong(ms, main.NextLinkPosition(), at);
      // The JPEG data goes at the very end. Seeking there first makes the position the offset to
      // store, and the write below must follow the patch without disturbing that place.
      ms.Seek(0, rtl::soEnd);
      TiffPatchLong(ms, page1.ValuePosition(tagJpegInterchangeFormat), static_cast<uint32_t>(ms.Position()));
      ms.WriteBuffer(jpeg.Memory(), jpeg.Size());
    }
  }

  // The vector starts as zeros, so copying the four letters also leaves the two NULs that complete
  // the six-byte prefix. The prefix is added last and is not counted in any offset.
  std::vector<uint8_t> out(6 + static_cast<size_t>(ms.Size()), 0);
  std::memcpy(out.data(), "Exif", 4);
  if (ms.Size() > 0) std::memcpy(out.data() + 6, ms.Memory(), static_cast<size_t>(ms.Size()));
  return out;
}

}  // namespace imaging
