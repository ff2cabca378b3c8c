#pragma once
// The PNG filter, through libpng: reads every colour type and bit depth
// into the buffer's layouts (alpha to the alpha plane, the palette, the
// resolution, interlace and text chunks to the parameters) and writes
// gray, palette, RGB and RGB-with-alpha files.
#include <cstdint>
#include <memory>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIOParamsVals;
struct TProgressRec;

// The PNG options a parameter set carries from one image to the next
// (TIOParamsVals::AssignSaveOptions).
struct TIOPngSaveOptions {
  bool PngInterlaced = false;
  uint8_t PngFilter = 0;
  int32_t PngCompression = 5;
};

class TIKBitmap;
class TIKMask;

// Reads one PNG image at the stream's position; with `paramsOnly` only the
// header and the chunks before the image data. A library error or a short
// read sets the abort flag and keeps the rows decoded so far; nothing is
// raised for bad data.
void ReadPngStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TProgressRec& progress);

// Writes the buffer as PNG; `alphaMask` (or null) gives the alpha values.
// A library error raises forms::EInvalidGraphic; a short write sets the
// abort flag.
void WritePngStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TIKMask* alphaMask,
                    TProgressRec& progress);

// The first four bytes of the signature (0x89 "PNG"); the stream is left
// where it was.
bool IsPngStream(rtl::TStream& stream);

}  // namespace imaging
