#pragma once
// The PostScript and PDF writers (bmpfiltPs.cpp, bmpfiltPdf.cpp): the page
// and document options a parameter set gives them, and their entry points.
#include <cstdint>
#include <memory>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIKBitmap;
class TIOParamsVals;
struct TProgressRec;

// The page and document information of PostScript and PDF files a
// parameter set gives their writers. They stay with their parameter set:
// AssignSaveOptions does not carry them.
struct TIOPsDocumentOptions {
  int32_t PsPaperWidth = 595;
  int32_t PsPaperHeight = 842;
  uint8_t PsCompression = 1;
  String PsTitle = "No Title";
};
struct TIOPdfDocumentOptions {
  int32_t PdfPaperWidth = 595;
  int32_t PdfPaperHeight = 842;
  uint8_t PdfCompression = 2;
  String PdfTitle;
  String PdfAuthor;
  String PdfSubject;
  String PdfKeywords;
  String PdfCreator;
  String PdfProducer;
};

// Both take an ikMono1 or ikRGB24 buffer and write one fitted image a
// page; a failed or short write, or a failure of an encoder, sets the
// abort flag.
struct TIKPsDocument {
  // The start of the "%%Pages: " line and the end of the last page.
  int64_t PagesLine = 0;
  int64_t End = 0;
};
std::unique_ptr<TIKPsDocument> BeginPsDocument(rtl::TStream& stream, TIOParamsVals& params);
void AddPsPage(TIKPsDocument& document, rtl::TStream& stream, TIKBitmap* bitmap, TProgressRec& progress,
               TIOParamsVals& params);
void EndPsDocument(std::unique_ptr<TIKPsDocument> document, rtl::TStream& stream);
void WritePsDocument(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress);
// The number followed by blanks up to `width` characters.
String PadNumber(int64_t n, int32_t width);
// The local date and time as "ddd mmm dd hh:nn:ss yyyy" with English names.
String PsDateText(const rtl::TDateTime& when);

// The buffer as JPEG data for a document's DCT filter, which must declare
// the colour space the data has: 1 for gray, 3 for RGB and YCbCr. CMYK and
// YCCK data (whose ink polarity readers disagree on) are written as YCbCr.
// Returns the component count; the parameters are left as they were.
int32_t EncodeDocumentJpeg(rtl::TStream& out, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress);

void WritePdfDocument(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace imaging
