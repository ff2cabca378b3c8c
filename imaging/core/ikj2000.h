#pragma once
// The JPEG 2000 filter: JP2 files and bare code streams, read and written
// through OpenJPEG. Components of any precision (signed ones offset to
// unsigned) and any subsampling become 8-bit rows; YCbCr goes through the
// filter's own tables. No library type appears here.
#include <cstdint>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIOParamsVals;
struct TProgressRec;

// The JPEG 2000 options (files and code streams alike) a parameter set
// carries from one image to the next (TIOParamsVals::AssignSaveOptions).
struct TIOJ2kSaveOptions {
  uint8_t J2kColorSpace = 1;
  double J2kRate = 1.0;
  uint8_t J2kProgressionOrder = 0;
};

class TIKBitmap;

// The JP2 signature box at the position; the position is kept.
bool IsJp2Stream(rtl::TStream& stream);
// SOC followed by SIZ at the position; the position is kept.
bool IsJ2kStream(rtl::TStream& stream);

// Reads a JP2 file or a code stream (whichever the probes recognize) from
// the position. Bad data sets the abort flag; nothing is raised.
void ReadJ2kStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TProgressRec& progress);
// Writes the buffer (ikRGB24 or ikMono1) as a JP2 file (container 0) or a
// bare code stream (1). A failed or short write sets the abort flag.
void WriteJ2kStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, int32_t container,
                    TProgressRec& progress);

// The encoder's options as text ("rate=0.5 prg=rlcp"), with a point as the
// decimal separator whatever the locale.
String J2kOptionsText(double rate, uint8_t progressionOrder);

// What the options text asks of the encoder. The rate is a fraction of
// the raw size; the encoder takes a compression ratio (raw size over coded
// size), so the ratio is 1 / rate, and a rate of 1 or more (or none) is
// lossless, which is 0 here.
enum TJ2kProgression : uint8_t { j2kLRCP = 0, j2kRLCP = 1 };
struct TJ2kEncoderSettings {
  double Ratio = 0;
  TJ2kProgression Progression = j2kLRCP;
};
TJ2kEncoderSettings J2kEncoderSettingsFromText(const String& options);

// YCbCr to RGB with the filter's tables (each channel clamped to 0..255).
void J2kYCbCrToRGB(int32_t y, int32_t cb, int32_t cr, uint8_t& r, uint8_t& g, uint8_t& b);

}  // namespace imaging
