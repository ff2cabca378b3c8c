#pragma once
// The PCX filter: PCX images of 1, 4 and 8 bits on one plane, 24 bits on
// three (a fourth plane of alpha is passed over) and 16 colours on four
// 1-bit planes, plain or run-length encoded; and DCX, the container of PCX
// pages behind a table of offsets.
#include <cstdint>
#include <vector>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIOParamsVals;
struct TProgressRec;

// The PCX options a parameter set carries from one image to the next
// (TIOParamsVals::AssignSaveOptions).
struct TIOPcxSaveOptions {
  int32_t PcxVersion = 5;
  bool PcxCompression = true;
};

class TIKBitmap;

// Reads one PCX image of `dataLength` bytes (bounded by the stream) that
// starts at the stream's position. A bad header, a depth it cannot decode
// or an unbelievable size sets the abort flag; short data keeps the rows
// read.
void ReadPcxImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                  TProgressRec& progress, int64_t dataLength);
// Writes one PCX image at the stream's position: 1 bit (two colours), 4
// or 8 bits (quantized) or 24 bits by the parameters' bits and samples. A
// short write sets the abort flag.
void WritePcxImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress);
// One line of bytes run-length encoded and appended to `out`; an odd
// length gets the padding byte 0 as a literal.
void EncodePcxLine(const uint8_t* line, int32_t count, std::vector<uint8_t>& out);

// The DCX signature and every table offset inside the stream; the
// position is restored.
bool ProbeDcx(rtl::TStream& stream);
// Reads page DcxPageIndex (kept within the pages there are).
void ReadDcxPage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                 TProgressRec& progress);
// Rewrites the whole stream as a DCX with the buffer inserted as page
// DcxPageIndex (the page count appends it). An index outside 0 .. count,
// a stream that is not a DCX or a page that cannot be written sets the
// abort flag and leaves the stream as it was.
void InsertDcxPage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace imaging
