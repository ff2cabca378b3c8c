#pragma once
// The JPEG filter: reads and writes JPEG data between a stream and an image
// buffer through libjpeg (libjpeg-turbo), and carries options, markers and
// the ICC profile between the file and the parameter set. Library errors
// become the progress record's abort flag (and, for the writer, an
// EIKJpegException); no library type appears here.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIOParamsVals;
struct TProgressRec;

// The JPEG options a parameter set carries from one image to the next
// (TIOParamsVals::AssignSaveOptions).
struct TIOJpegSaveOptions {
  uint8_t JpegColorSpace = 2;
  int32_t JpegQuality = 80;
  uint8_t JpegDctMethod = 0;
  bool JpegOptimalHuffman = false;
  int32_t JpegSmoothing = 0;
  bool JpegProgressive = false;
};

class TIKBitmap;

class EIKJpegException : public EIKError {
  using EIKError::EIKError;
};

// Reads one JPEG image from the stream's position. `tables` (null or the
// same stream: none) holds an abbreviated table-specification stream read
// first. Failures set the progress record's abort flag, keeping the rows
// decoded so far; nothing is raised for bad data.
void ReadJpegStream(rtl::TStream* stream, rtl::TStream* tables, TIKBitmap* bitmap, bool releaseIcc, bool invertCmyk,
                    bool readMetadata, bool rawYCbCr, bool paramsOnly, TProgressRec& progress, TIOParamsVals& params);

// Writes the buffer as one JPEG image at the stream's position. A library
// error sets the abort flag and raises EIKJpegException. With inkCmyk a
// CMYK image carries ink amounts (0: none) and no Adobe marker, as a TIFF
// page holds them; otherwise the Adobe convention's complements.
void WriteJpegStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress,
                     bool inkCmyk = false);

// One JPEG datastream of a TIFF strip or tile, decoded a row at a time into
// its components as the page stores them. The page's photometric says what
// they are, not the datastream: with `ycbcr` (a YCbCr page) three
// components come out as RGB; a stream in Adobe's YCCK form comes out as
// CMYK; any other stream's components come out as they are, whatever
// colour the library would guess from their count (four components are
// RGB and alpha as often as they are CMYK).
class TJpegSampleDecoder {
public:
  TJpegSampleDecoder();
  ~TJpegSampleDecoder();
  TJpegSampleDecoder(const TJpegSampleDecoder&) = delete;
  TJpegSampleDecoder& operator=(const TJpegSampleDecoder&) = delete;

  // Reads the tables (an abbreviated table-specification stream; none when
  // empty) and the datastream's header, and starts decoding. False when
  // the library fails, the datastream has other than `components`
  // components or is wider than `maxWidth`, or its frame claims more
  // pixels than its bytes can describe. The caller keeps both blocks while
  // the decoder lives.
  bool Start(const uint8_t* tables, size_t tablesSize, const uint8_t* data, size_t dataSize, bool ycbcr,
             int32_t components, int32_t maxWidth);
  int32_t Width() const;
  int32_t Height() const;
  // The next row's samples, Width() x components bytes. False when the
  // library fails or every row was handed out.
  bool NextRow(uint8_t* row);

private:
  struct State;
  std::unique_ptr<State> s_;
};

// The position of the first FF D8 FF starting within 100 bytes of the
// position, or -1; the position is kept.
int64_t FindJpegStart(rtl::TStream& stream);
// Bytes from the position to just past the first EOI marker (or to the
// end); the position is kept.
int64_t JpegStreamLength(rtl::TStream& stream);
// Collects the APP2 "ICC_PROFILE" chunks into the input profile of
// `params`; the position is kept. A profile with a missing, repeated or
// out-of-range chunk is ignored.
void ReadJpegIccProfile(rtl::TStream& stream, TIOParamsVals& params);

// The text for one of the library's message codes, with every placeholder
// written as "?".
String JpegMessageText(int32_t code);

}  // namespace imaging
