#pragma once
// The GIF LZW codec: the image data blocks of a GIF file (code size byte,
// sub-blocks, terminator) to one colour index per pixel and back. Both
// directions take the interlaced row order themselves. These are the
// component-wide defaults of the parameters' GifLzwDecompress and
// GifLzwCompress.
#include <cstdint>

#include "platform/rtl/Streams.h"

namespace imaging {

// Fills `indices` (width x height bytes, rows top-down) from the image
// data at the stream's position. Data it refuses (a code size outside 2..9,
// a code beyond the next free one, a full table not followed by a clear
// code, an end code right after a clear code with data left) leaves the
// stream where the call found it; missing data ends the decoding with what
// was decoded. Pixels the data does not reach keep their values.
void GifLzwDecode(rtl::TStream* stream, int32_t height, int32_t width, uint8_t* indices, bool interlaced);

// Writes the code size byte, the sub-blocks of 254 bytes and the
// terminating 0 for `indices`; `bits` is the bit count of an index (1..8).
void GifLzwEncode(rtl::TStream* stream, int32_t height, int32_t width, int32_t bits, const uint8_t* indices,
                  bool interlaced);

}  // namespace imaging
