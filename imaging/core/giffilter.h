#pragma once
// The GIF filter: reads one image of a GIF87a/89a file (the one the
// parameters' GifImageIndex names, with its graphic control values,
// transparency as a mask, interlace and every comment of the file) and
// writes a single-image GIF. The pixel data goes through the parameters'
// LZW procedures (giflzw.h by default).
#include <cstdint>
#include <memory>

#include "imaging/core/ikdefs.h"
#include "imaging/core/imgkitioParams.h"
#include "platform/rtl/Streams.h"

namespace imaging {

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
