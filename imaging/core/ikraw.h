#pragma once
// The camera RAW filter: raw files of digital cameras (DNG and the makers'
// own formats) decoded through LibRaw, written into the buffer with the
// filter's own white point and gamma curve at 8 or 16 bits a channel. No
// library type appears here: the decoder is a library of ours, opened at
// the first camera file (imaging/raw/RawDecoder.h).
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/ikdefs.h"
#include "imaging/core/imgkitioParams.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIKBitmap;

// Where the decoder library is: beside the program (the build), in the
// program's folder under the library folder relative to it, or where it
// was installed; empty when none is there.
std::string RawDecoderPath();
// The decoder to load instead of RawDecoderPath's (the tests' and
// fuzzers' own build); empty returns to it. A library that cannot be
// loaded is told once through IKDebugOutput, and the camera files then
// fail to load as unknown data do.
void SetRawDecoderLibrary(const std::string& path);

// True when the decoder recognizes the data from the position as a camera
// file.
bool IsRawStream(rtl::TStream& stream);

// Reads one raw file from the position; with ParamsOnly it stops after the
// identification and the metadata. Data the decoder does not know, or
// cannot decode, sets the abort flag; nothing is raised.
void ReadRawStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TProgressRec& progress);

// Reads the CIFF heap of an older camera file from the position (which is
// kept): descriptions, maker and model, software, the picture's size, two
// arrays of the maker's settings as maker-note tags 4 and 1, and the
// smallest embedded JPEG picture as ExifThumbnail (emptied when there is
// none). False when the data is not laid out as such a file.
bool ReadCiffMetadata(rtl::TStream& stream, TIOParamsVals& params);

// The output stage, apart for its tests. `brightness` holds each pixel's
// brightness (0..65535); the white point is 16 x the bin (of 8192, a
// pixel counted in bin brightness div 8, bin 0 never) at which the sum
// from the top first passes `fraction` of the pixels; 1 when none does.
int32_t RawWhitePoint(const std::vector<uint16_t>& brightness, double fraction);
// The curve of 65536 entries: entry i multiplies a channel of a pixel of
// brightness i; 0 at 0.
std::vector<double> RawGammaCurve(int32_t whitePoint, double gamma, double brightness, bool sixteenBits);

}  // namespace imaging
