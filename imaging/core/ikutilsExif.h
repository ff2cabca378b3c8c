#pragma once
// The EXIF block: the small TIFF stream behind "Exif", NUL, NUL that a JPEG
// file carries in APP1 and a camera RAW file as its own structure, turned
// into the EXIF fields of a parameter set and back.
#include <cstdint>
#include <vector>

#include "imaging/core/imgkitioParams.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TTiffDirectory;
class TTiffDirWriter;

// Copies every EXIF field, the maker note and the GPS directory; the
// destination's image description comes from the source's TIFF one.
void CopyExifFields(TIOParamsVals& source, TIOParamsVals& destination);

// The EXIF block of the parameters: "Exif", NUL, NUL, a little-endian TIFF
// stream with the fields in its first directory and, when the parameters
// hold a thumbnail, the thumbnail as JPEG behind the second.
std::vector<uint8_t> BuildExifBlock(TIOParamsVals& params);

// Reads an EXIF block into the parameters and sets HasExif; false (and
// nothing changed) when the block is not one. The embedded thumbnail lands
// in ExifThumbnail, turned upright by the EXIF orientation.
bool ReadExifBlock(const uint8_t* block, int64_t length, TIOParamsVals& params);

// The EXIF fields a TIFF page carries: its own descriptive tags and the
// EXIF and GPS directories it links to. True when an EXIF directory was
// read.
bool ReadExifTiffFields(const TTiffDirectory& page, TIOParamsVals& params);

// The EXIF tags of a page's own directory (description, make, model,
// orientation, software, dates, the XP texts and the rest), without the
// resolution, whose source differs between the callers.
void AddExifPageTags(TTiffDirWriter& page, TIOParamsVals& params);
// Writes the EXIF directory (and the GPS one when the parameters hold it)
// at the stream's position; their offsets from `base`, for the page's links
// (tags 34665 and 34853).
struct TExifDirectoryLinks {
  uint32_t Exif = 0;
  uint32_t Gps = 0;
};
TExifDirectoryLinks WriteExifDirectories(rtl::TStream& stream, int64_t base, TIOParamsVals& params);

// The stream position of the first TIFF header ("II"/"MM" with 42, "RO" or
// "RS") within 131072 bytes of the position, or -1; the position is kept.
int64_t FindTiffHeader(rtl::TStream& stream);

// Reads the EXIF fields and the thumbnail of a TIFF-structured camera RAW
// file whose header is at the stream's position; the position is kept.
// Only JPEG thumbnails are decoded here; an uncompressed one is left to the
// TIFF reader and the thumbnail stays empty.
bool ReadRawExif(rtl::TStream& stream, TIOParamsVals& params);

// The index of the first APP1 marker that holds an EXIF block, or -1.
int32_t ExifMarkerIndex(const TIKMarkerList& markers);

// The orientation that undoes `orientation` (6 and 8 swap, the others undo
// themselves).
int32_t InverseExifOrientation(int32_t orientation);

}  // namespace imaging
