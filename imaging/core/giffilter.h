#pragma once
// The GIF filter: reads one image of a GIF87a/89a file (the one the
// parameters' GifImageIndex names, with its graphic control values,
// transparency as a mask, interlace and every comment of the file) and
// writes a single-image GIF. The pixel data goes through the parameters'
// LZW procedures (giflzw.h by default).
#include <cstdint>
#include <memory>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIOParamsVals;
struct TProgressRec;

// The codec entry points a parameter set carries, so that a caller can
// put its own LZW codec in place for one image.
using TGifLzwDecodeProc = void (*)(rtl::TStream* stream, int32_t height, int32_t width, uint8_t* indices,
                                   bool interlaced);
using TGifLzwEncodeProc = void (*)(rtl::TStream* stream, int32_t height, int32_t width, int32_t bits,
                                   const uint8_t* indices, bool interlaced);

// The GIF options a parameter set carries from one image to the next
// (TIOParamsVals::AssignSaveOptions).
struct TIOGifSaveOptions {
  bool GifInterlaced = false;
  TGifLzwDecodeProc GifLzwDecompress = nullptr;
  TGifLzwEncodeProc GifLzwCompress = nullptr;
};

class TIKBitmap;
class TIKMask;

// Reads from the stream's position to the trailer. `foundCount` receives
// the number of images met; `alphaMask` (made when null) is reset when it
// carries no transparency. Bad, refused or oversized data sets the abort
// flag; a truncated image keeps the rows it has and sets it too. Nothing is
// raised.
void ReadGifImage(rtl::TStream& stream, TIKBitmap* bitmap, int32_t& foundCount, bool ignoreAlpha,
                  std::unique_ptr<TIKMask>& alphaMask, bool paramsOnly, TProgressRec& progress, TIOParamsVals& params);

// Writes a whole GIF file of one image at the stream's position. A failed
// write or a missing LZW procedure sets the abort flag.
void WriteGifImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress);
// Creates (or empties) the file and writes the image into it.
void WriteGifFile(const String& fileName, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace imaging
