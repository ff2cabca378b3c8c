#pragma once
// The Truevision TGA filter: colour-mapped, true-colour and black-and-white
// images, plain and run-length encoded, in either row order and either
// direction, with the TGA 2.0 extension area (author, job, date, key
// colour, aspect and gamma) and footer.
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIOParamsVals;
struct TProgressRec;

// The Targa options a parameter set carries from one image to the next
// (TIOParamsVals::AssignSaveOptions).
struct TIOTgaSaveOptions {
  bool TgaCompressed = true;
  bool TgaGrayscale = false;
};

class TIKBitmap;
class TIKMask;

// The header's type, depth, map type and size; the position is restored.
bool ProbeTga(rtl::TStream& stream);
// Reads the image at the stream's position (the footer is looked for at
// the end of the stream). Alpha (32-bit pixels with alpha bits, or 32-bit
// map entries) goes to `alphaMask` (made when null, reset when full). An
// invalid header or an unbelievable size sets the abort flag; short data
// keeps the rows read.
void ReadTgaImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool ignoreAlpha,
                  std::unique_ptr<TIKMask>& alphaMask, bool paramsOnly, TProgressRec& progress);
// Writes header, id, map, rows, extension area and footer from an ikRGB24
// or ikMono1 buffer, at 1, 4 or 8 bits (colour-mapped or gray) by the
// parameters, or 24 bits (32 with a mask that is not full). A short write,
// or a buffer in another format, sets the abort flag.
void WriteTgaImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TIKMask* alphaMask,
                   TProgressRec& progress);
// One row of 8-bit (pixelBytes 1) or 24-bit (3) pixels run-length encoded
// and appended to `out`.
void EncodeTgaRow(const uint8_t* row, int32_t count, int32_t pixelBytes, std::vector<uint8_t>& out);

}  // namespace imaging
