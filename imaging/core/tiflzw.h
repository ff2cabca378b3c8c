#pragma once
// The LZW codec of TIFF compression 5: most significant bit first, 9 to 12
// bit codes with the early width change TIFF writers use. Both directions
// work one row at a time with a state the caller keeps per strip; these are
// the component-wide defaults of the parameters' TiffLzwDecompress and
// TiffLzwCompress.
#include <cstdint>

#include "platform/rtl/Streams.h"

namespace imaging {

// Returns the address of `rowLength` decoded bytes, or null on bad data.
// With `state` null the state is made for the strip `data`, whose length
// the caller gave TiffLzwSetNextDataLength (the decoder never reads past
// it); later calls continue the strip. `data` null releases the state and returns null.
uint8_t* TiffLzwDecompressRow(const uint8_t* data, int32_t rowLength, void*& state);

// Appends the codes of `count` bytes to the stream. With `state` null the
// code stream begins (Clear first); `data` null ends it (the string in
// progress, End of Information, padding to a byte) and releases the state.
void TiffLzwCompressRow(const uint8_t* data, int32_t count, rtl::TStream* stream, void*& state);

// The procedure's arguments carry no length, so the caller names the strip's
// length here (per thread) before the call that makes the state. Without
// one the decoder refuses the strip rather than read beyond it.
void TiffLzwSetNextDataLength(int64_t length);

}  // namespace imaging
