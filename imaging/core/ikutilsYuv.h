#pragma once
// YUV video frames in the layouts capture cards and codecs hand over, named
// by the FourCC a device-independent bitmap header carries as its
// compression, turned into a 24-bit image.
#include <cstdint>

namespace imaging {

class TIKBitmap;

// One pixel from 8-bit Y, U and V (studio range, BT.601 weights) as blue,
// green, red bytes.
void YUVToRGB(int32_t y, int32_t u, int32_t v, uint8_t* bgr);

// Whether a DIB compression code is one of the YUV FourCCs read here.
bool IsYuvFourCC(uint32_t compression);

// Converts a frame of `width` x |height| pixels whose samples start at
// `bits` (`size` bytes; rows beyond them stay black) into an ikRGB24
// image. A positive height puts the first row in the data at the top
// (Y41P and cyuv the other way round). False for an unknown FourCC or a
// size below 1.
bool YuvFrameToIKBitmap(uint32_t fourcc, const uint8_t* bits, int64_t size, int32_t width, int32_t height,
                        TIKBitmap* dest);

}  // namespace imaging
