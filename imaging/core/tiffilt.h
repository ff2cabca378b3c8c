#pragma once
// The TIFF filter: reads one page of a TIFF file (both byte orders, strips
// and tiles, chunky and planar data; no compression, modified Huffman,
// Group 3, Group 4, LZW, JPEG and PackBits) with its TIFF and EXIF
// metadata, and writes one page, into a new file or inserted into an
// existing little-endian one. The codecs are tifccitt.h and tiflzw.h (the
// latter through the parameters' LZW procedures).
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIOParamsVals;
struct TProgressRec;

// The codec entry points a parameter set carries, so that a caller can
// put its own LZW codec in place for one image.
using TTiffLzwDecompressProc = uint8_t* (*)(const uint8_t* data, int32_t rowLength, void*& state);
using TTiffLzwCompressProc = void (*)(const uint8_t* data, int32_t count, rtl::TStream* stream, void*& state);

// The TIFF options a parameter set carries from one image to the next
// (TIOParamsVals::AssignSaveOptions).
struct TIOTiffSaveOptions {
  uint8_t TiffCompression = 0;
  uint8_t TiffPhotometric = 2;
  int32_t TiffPlanarConfig = 1;
  TTiffLzwDecompressProc TiffLzwDecompress = nullptr;
  TTiffLzwCompressProc TiffLzwCompress = nullptr;
  bool TiffAutoRotate = false;
  int32_t TiffJpegQuality = 80;
  uint8_t TiffJpegColorSpace = 2;
  int32_t TiffFillOrder = 1;
};

class TIKBitmap;
class TIKMask;

// Reads page TiffImageIndex of `params` (page 0 without parameters) from
// the TIFF whose header is at the stream's position. `pageCount` receives
// the pages walked. `thumbnailMode` refuses pages over 400 pixels a side;
// `noAlpha` ignores alpha samples; `relativeOffsets` counts offsets from
// the header (else from the stream's start); `alphaMask` is made when the
// page carries alpha; `paramsOnly` stops after the metadata. Bad data sets
// the abort flag; nothing is raised.
void ReadTiffStream(TIKBitmap* bitmap, rtl::TStream& stream, int32_t& pageCount, bool thumbnailMode, bool noAlpha,
                    bool relativeOffsets, std::unique_ptr<TIKMask>& alphaMask, bool paramsOnly, TProgressRec& progress,
                    TIOParamsVals* params);

// Writes one page at the stream's position (with `append`, inserted into
// the little-endian file that starts there, before page TiffImageIndex or
// at the end) and returns the pages the file then has; 0 when it could not
// be appended. Without a bitmap only the metadata is written. The
// parameters are changed to say what was written.
int32_t WriteTiffStream(rtl::TStream& stream, bool append, TIKBitmap* bitmap, TProgressRec& progress,
                        TIOParamsVals& params);

// The probes of the format detection; both keep the position.
bool IsTiffStream(rtl::TStream& stream);
bool IsTiffRawStream(rtl::TStream& stream);

// PackBits: `out` receives the coded row; Decode fills `count` bytes from
// the data at `pos` (advanced), never reading or writing beyond either, and
// answers the bytes it filled.
void TiffPackBitsEncode(const uint8_t* row, int32_t count, std::vector<uint8_t>& out);
int32_t TiffPackBitsDecode(const uint8_t* data, int64_t length, int64_t& pos, uint8_t* out, int32_t count);

}  // namespace imaging
