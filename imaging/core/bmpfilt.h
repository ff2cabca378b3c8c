#pragma once
// The BMP filter: Windows (40-, 64-byte and the longer V4/V5 headers) and
// OS/2 (12-byte) device-independent bitmaps of 1, 4, 8, 16, 24 and 32 bits,
// RLE4 and RLE8, bit fields, and a 32-bit image's fourth byte as a mask.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIOParamsVals;
struct TProgressRec;

// The BMP options a parameter set carries from one image to the next
// (TIOParamsVals::AssignSaveOptions).
struct TIOBmpSaveOptions {
  uint8_t BmpVersion = 1;
  uint8_t BmpCompression = 0;
};

class TIKBitmap;
class TIKMask;

// Reads one bitmap at the stream's position. `dataLength` (< 1: the file
// header's size) bounds the compressed data. With `noFileHeader` the
// stream starts at the info header. `alphaMask` receives the fourth bytes
// of a 32-bit image (made when null, reset when it carries nothing).
// Bad or short data sets the abort flag or keeps what was read; nothing is
// raised.
void ReadBmpImage(rtl::TStream& stream, TIKBitmap* bitmap, int32_t dataLength, TIOParamsVals& params,
                  TProgressRec& progress, bool paramsOnly, bool noFileHeader, std::unique_ptr<TIKMask>& alphaMask,
                  bool ignoreAlpha);

// Writes the buffer as a BMP file at the stream's position. A short write
// sets the abort flag and leaves the headers unpatched.
void WriteBmpImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress);

// A packed device-independent bitmap (info header, palette, rows, no file
// header), as image annotations carry their pictures: read into `dest`
// (false when it does not read whole) and written from a buffer (empty
// when the write fails).
bool PackedDibToIKBitmap(const uint8_t* dib, int64_t size, TIKBitmap* dest);
std::vector<uint8_t> IKBitmapToPackedDib(TIKBitmap* source);

// One row of palette indices (one per byte; 0 to 15 for RLE4) encoded and
// appended to `out`, ending with the end-of-line pair.
void EncodeBmpRle8(const uint8_t* row, int32_t count, std::vector<uint8_t>& out);
void EncodeBmpRle4(const uint8_t* row, int32_t count, std::vector<uint8_t>& out);

// ---- icons and cursors (bmpfiltIco.cpp) ----
// Directory tests (type 1 icon, 2 cursor); the position is restored.
bool ProbeIco(rtl::TStream& stream);
bool ProbeCur(rtl::TStream& stream);
// Reads the image IcoImageIndex / CurImageIndex names from the file that
// starts at the stream's position (an icon file may also be a plain
// bitmap). An entry holding PNG data goes to the PNG reader. A missing
// image, an undecodable depth or an unbelievable size sets the abort flag.
void ReadIcoImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool ignoreAlpha,
                  std::unique_ptr<TIKMask>& alphaMask, TProgressRec& progress, bool paramsOnly);
void ReadCurImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool ignoreAlpha,
                  std::unique_ptr<TIKMask>& alphaMask, TProgressRec& progress, bool paramsOnly);
// Writes an icon file of one image per (width, height) and bit count
// (0: from the parameters' samples and bits). Sides must be 1 to 256; a
// list that breaks that, or a short write, sets the abort flag.
void WriteIcoImages(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress,
                    const std::vector<std::pair<int32_t, int32_t>>& sizes, const std::vector<int32_t>& bitCounts);

// ---- portable anymaps (bmpfiltPnm.cpp) ----
// P1 to P6 with a believable size; the position is restored.
bool ProbePnm(rtl::TStream& stream);
// Reads P1 to P6 (samples of any maximum up to 65535 scaled to 8 bits, or
// kept at 16 in an ikRGB48 buffer for P6 with NativePixelFormat). A bad
// size or maximum sets the abort flag; short data keeps the rows read.
void ReadPnmImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                  TProgressRec& progress);
// Writes P4, P5 or P6 by the parameters' bits and samples, with
// PnmComments in the header. A short write sets the abort flag.
void WritePnmImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress);

// ---- wireless bitmaps (bmpfiltWbmp.cpp) ----
void ReadWbmpImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TProgressRec& progress);
// Writes at most 255 x 255 pixels (a larger picture keeps its top-left
// corner). A short write sets the abort flag.
void WriteWbmpImage(rtl::TStream& stream, TIKBitmap* bitmap, TProgressRec& progress);

// ---- metafile probes (ikformatWMF.cpp, ikformatEMF.cpp) ----
// A Windows metafile in memory form (type 1, header of 9 words, no
// parameters), with or without the 22-byte placeable header in front; an
// enhanced metafile (record 1 with " EMF" at offset 40). The position is
// restored; a stream too short for the header is no metafile.
bool ProbeWmf(rtl::TStream& stream);
bool ProbeEmf(rtl::TStream& stream);

// ---- raw pixel data (ikformatRawPixels.cpp) ----
// Fills the buffer, which has the wanted width, height and pixel format,
// from bare rows after RawHeaderSize bytes, as RawRowAlign, RawPlanar and
// RawBlueFirst describe them. A short stream leaves the rest of the buffer
// as it was; a row alignment of no whole byte sets the abort flag.
void ReadRawPixels(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace imaging
