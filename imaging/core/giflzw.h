#pragma once
// The GIF LZW codec: the image data blocks of a GIF file (code size byte,
// sub-blocks, terminator) to one colour index per pixel and back. Both
// directions take the interlaced row order themselves. These are the
// component-wide defaults of the parameters' GifLzwDecompress and
// GifLzwCompress.
#include <cstdint>
#include <functional>

#include "platform/rtl/Streams.h"

namespace imaging {

// Fills `indices` (width x height bytes, rows top-down) from the image
// data at the stream's position. Data it refuses (a code size outside 2..9,
// a code beyond the next free one, a full table not followed by a clear
// code, an end code right after a clear code with data left) leaves the
// stream where the call found it; missing data ends the decoding with what
// was decoded. Pixels the data does not reach keep their values.
void GifLzwDecode(rtl::TStream* stream, int32_t height, int32_t width, uint8_t* indices, bool interlaced);

// Decodes as GifLzwDecode does without a buffer for the whole frame: each
// row goes to `row` as its last index is decoded (`count` = width), in the
// order the data holds the rows. When the data ends, the row it ended in
// follows with its missing indices 0 (or, when it had been completed once
// already, with `count` the indices written anew), then every row never
// reached as all 0; applied in turn, the rows give what GifLzwDecode leaves
// in a buffer of zeros.
using TGifRowProc = std::function<void(int32_t row, const uint8_t* indices, int32_t count)>;
void GifLzwDecodeRows(rtl::TStream* stream, int32_t height, int32_t width, bool interlaced, const TGifRowProc& row);

// Writes the code size byte, the sub-blocks of 254 bytes and the
// terminating 0 for `indices`; `bits` is the bit count of an index (1..8).
void GifLzwEncode(rtl::TStream* stream, int32_t height, int32_t width, int32_t bits, const uint8_t* indices,
                  bool interlaced);

}  // namespace imaging
