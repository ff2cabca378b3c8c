#pragma once
// Colour reduction: 24-bit to 1-bit by ordered dithering or a gray
// threshold, 24-bit to n palette colours in place, and the conversion of
// one row between 1, 4, 8, 24 and 32 bits per pixel.
#include <cstdint>
#include <memory>

#include "imaging/core/ikdefs.h"
#include "imaging/core/imgkitioParams.h"
#include "imaging/core/imgkitprocGeometry.h"

namespace imaging {

class TIKBitmap;
class TIKQuantizer;

// An ikRGB24 image becomes ikMono1: white where its level (0..63, 64 for
// colours whose channels are all at least 251) is above the 8 x 8 ordered
// dither threshold of its position. Other formats stay as they are.
void ConvertToBWOrdered(TIKBitmap* bitmap, TProgressRec& progress);
// An ikRGB24 image becomes ikMono1 by a gray threshold (-1: the gray of
// the mean colour; -2: the maximum-entropy level). Other formats stay.
void ConvertToBWThreshold(TIKBitmap* bitmap, int32_t threshold, TProgressRec& progress);
// Every pixel of an ikRGB24 image takes its colour among the n of a
// quantizer's palette (written to `palette` when given, which holds n
// entries); the image stays 24-bit. Other formats stay.
void QuantizeInPlace(TIKBitmap* bitmap, int32_t colorCount, TRGB* palette, const TIKProgressEvent& progress,
                     forms::TObject* sender);
// A copy of the bitmap in `format` for a writer that takes only some
// layouts; the bitmap itself stays as it is. An ikMono1 copy of a
// two-colour image keeps the darker colour as clear bits and the lighter
// as set ones (ConvertTwoColorsTo1Bit); anything else is the buffer's own
// conversion.
std::unique_ptr<TIKBitmap> ConvertedCopy(TIKBitmap* bitmap, TIKPixelFormat format);
// Converts `count` pixels of one row; returns the bytes written (0 for a
// pair it does not convert). 4-bit and 1-bit destinations other than from
// 8 bits are ORed into: the caller hands a zeroed row. `palette` serves
// indices to 24 bits (and must hold every index the row uses); `quantizer`
// serves 24 bits to indices.
int32_t ConvertRowBitDepth(const uint8_t* source, uint8_t* dest, int32_t sourceBits, int32_t destBits, int32_t count,
                           const TRGB* palette, const TIKQuantizer* quantizer);

}  // namespace imaging
