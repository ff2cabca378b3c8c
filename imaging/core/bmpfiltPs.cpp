// PostScript Level 2 documents (DSC): one image a page, fitted to the page,
// as RunLength, CCITT Group 4 or Group 3 two-dimensional, or DCT data,
// always ASCII85-wrapped so the document stays 7-bit clean.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/core/bmpfiltPsPdf.h"
#include "imaging/core/ikformat.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/jpegfilt.h"
#include "imaging/core/tifccitt.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringUtils.h"

namespace imaging {

namespace {

// Builds a PostScript document page by page in a stream that must also allow reading and seeking.
// BeginPsDocument writes the header and notes where the page count stands, AddPsPage raises that
// count in place and appends a page, and EndPsDocument writes the trailer; they must run in that
// order. TIKPsDocument carries the stream positions between them. Image data is compressed and
// then turned into ASCII85, and the scheme must match the decoding filters that WritePsPage names.
constexpr char kCreator[] = "Vorix imaging component";

// Appends the ASCII85 text of a block (with its end marker); returns the
// group characters, which the "%%BeginData" count is made of.
int64_t AppendAscii85(std::vector<char>& out, const uint8_t* data, int64_t length) {
  // Appends behind what `out` already holds: room for the longest text first, then a cut to the
  // length written. The same pattern serves AppendRunLength.
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(Ascii85MaxLength(length)));
  const uint8_t* in = data;
  char* o = out.data() + at;
  int32_t groups = 0;
  const int32_t written = Ascii85Encode(in, static_cast<int32_t>(length), o, groups);
  out.resize(at + static_cast<size_t>(written));
  return groups;
}

void AppendRunLength(std::vector<uint8_t>& out, const uint8_t* data, int64_t length) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(RunLengthMaxLength(length)));
  out.resize(at + static_cast<size_t>(RunLengthEncode(data, static_cast<int32_t>(length), out.data() + at)));
}

// The rows of a 1-bit buffer, top-down, (W + 7) / 8 bytes each.
std::vector<uint8_t> MonoRows(TIKBitmap* bitmap, TProgressRec& progress) {
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  // Rows are rounded up to whole bytes: 10 pixels take (10 + 7) / 8 = 2.
  const size_t rowBytes = static_cast<size_t>((w + 7) / 8);
  std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(h));
  const double step = 100.0 / h;
  for (int32_t y = 0; y < h; ++y) {
    ReportProgress(progress, static_cast<int32_t>(y * step));
    std::memcpy(rows.data() + rowBytes * static_cast<size_t>(y), bitmap->ScanLine(y), rowBytes);
  }
  return rows;
}

// The image data of one page as ASCII85 text; returns the group count.
// `dctComponents` receives the components of DCT data.
int64_t EncodePsImageData(std::vector<char>& out, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress,
                          int32_t& dctComponents) {
  if (params.SamplesPerPixel == 1 && params.BitsPerSample > 1) {
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
  }
  if (params.SamplesPerPixel > 3) params.SamplesPerPixel = 3;
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  const double step = 100.0 / h;
  if (params.SamplesPerPixel == 1 && params.BitsPerSample == 1) {
    // For 1-bit pages 0 is run length, 1 is Group 4 and any other number Group 3. WritePsPage
    // makes the same choice for its filters and K, so change both together.
    if (params.PsCompression == 0) {
      const std::vector<uint8_t> rows = MonoRows(bitmap, progress);
      std::vector<uint8_t> rl;
      AppendRunLength(rl, rows.data(), static_cast<int64_t>(rows.size()));
      return AppendAscii85(out, rl.data(), static_cast<int64_t>(rl.size()));
    }
    const bool g4 = params.PsCompression == 1;
    TCcittEncoder encoder(w, 1);
    for (int32_t y = 0; y < h; ++y) {
      ReportProgress(progress, static_cast<int32_t>(y * step));
      const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
      if (g4)
        encoder.EncodeG4Row(row);
      else
        encoder.EncodeG3Row2D(row);
    }
    const std::vector<uint8_t> coded = encoder.Finish(g4 ? 4 : 2);
    return AppendAscii85(out, coded.data(), static_cast<int64_t>(coded.size()));
  }
  if (params.SamplesPerPixel != 3) return 0;
  // For colour, 3 is JPEG and any other number means run length by planes.
  if (params.PsCompression == 3) {
    rtl::TMemoryStream jpeg;
    dctComponents = EncodeDocumentJpeg(jpeg, bitmap, params, progress);
    return AppendAscii85(out, static_cast<const uint8_t*>(jpeg.Memory()), jpeg.Size());
  }
  int64_t groups = 0;
  std::vector<uint8_t> plane(static_cast<size_t>(w)), rl;
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
    // Red, green and blue planes of the row, each a block of its own that
    // the page's procedure of that colour reads.
    for (int32_t c = 2; c >= 0; --c) {
      // Pixels are stored blue, green, red, so c = 2 picks red; for x = 4 that is byte 14. Red
      // must come first, as the page lists its procedures in that order.
      for (int32_t x = 0; x < w; ++x) plane[static_cast<size_t>(x)] = row[x * 3 + c];
      rl.clear();
      AppendRunLength(rl, plane.data(), w);
      // The page's procedures open new filters at every call, so each plane of each row needs an
      // end marker of its own.
      groups += AppendAscii85(out, rl.data(), static_cast<int64_t>(rl.size()));
    }
    ReportProgress(progress, static_cast<int32_t>(y * step));
  }
  return groups;
}

String PsNum(int64_t n) { return rtl::IntToStr(n); }

// Paper height comes before paper width here; both are int32_t, so swapped arguments would still
// compile. The sample parameters are set from the bitmap and steer both the encoder and the
// operators written below.
void WritePsPage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, int32_t paperHeight,
                 int32_t paperWidth, int32_t pageNumber, TProgressRec& progress) {
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  int32_t fw = w, fh = h;
  FitSizeKeepingAspect(w, h, paperWidth, paperHeight, fw, fh);
  const bool mono = bitmap->PixelFormat() == ikMono1;
  params.BitsPerSample = mono ? 1 : 8;
  params.SamplesPerPixel = mono ? 1 : 3;
  WriteLineCRLF(stream, "%%Page: " + PsNum(pageNumber) + " " + PsNum(pageNumber));
  // The origin goes to the top left corner, and the negative y scale makes the picture grow
  // downwards. With paper 842 high and fh 600 it covers y from 842 down to 242. showpage resets
  // this for the next page.
  WriteLineCRLF(stream, "0 " + PsNum(paperHeight) + " translate");
  WriteLineCRLF(stream, PsNum(fw) + " -" + PsNum(fh) + " scale");
  // These numbers and the matrix wait on the operand stack until image or colorimage takes them,
  // so they come before the data source.
  WriteLineCRLF(stream, PsNum(w) + " " + PsNum(h) + " " + PsNum(params.BitsPerSample));
  WriteLineCRLF(stream, "[ " + PsNum(w) + " 0 0 " + PsNum(h) + " 0 0 ]");
  std::vector<char> data;
  // A DCT page declares as many components as its JPEG data has.
  int32_t dctComponents = 3;
  // Encoded before the operator lines are written, since BeginData needs the count and colorimage
  // the number of JPEG components.
  const int64_t count = EncodePsImageData(data, bitmap, params, progress, dctComponents);
  const String beginData = "%%BeginData:      " + PsNum(count) + " ASCII Bytes";
  if (params.SamplesPerPixel == 1) {
    if (params.PsCompression == 0) {
      WriteLineCRLF(stream, "currentfile /ASCII85Decode filter /RunLengthDecode filter");
    } else {
      const char* k = params.PsCompression == 1 ? "-1" : "1";
      WriteLineCRLF(stream, String("currentfile /ASCII85Decode filter << /K ") + k + " /BlackIs1 true /Columns " +
                                PsNum(w) + " /Rows " + PsNum(h) +
                                " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
                                "/CCITTFaxDecode filter");
    }
    WriteLineCRLF(stream, beginData);
    // currentfile reads on right behind the operator, so the image data must follow this line with
    // nothing between.
    WriteLineCRLF(stream, "image");
  } else if (params.PsCompression == 3) {
    WriteLineCRLF(stream, "currentfile /ASCII85Decode filter << >> /DCTDecode filter");
    // false means one data source with the components interleaved.
    WriteLineCRLF(stream, "false " + PsNum(dctComponents));
    WriteLineCRLF(stream, beginData);
    WriteLineCRLF(stream, "colorimage");
  } else {
    for (const char* name : {"/rstr ", "/gstr ", "/bstr "}) WriteLineCRLF(stream, name + PsNum(w) + " string def");
    // Each call decodes one plane of w bytes into its string; pop drops the flag that readstring
    // leaves.
    for (const char* name : {"rstr", "gstr", "bstr"})
      WriteLineCRLF(stream,
                    String("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + name + " readstring pop}");
    // true means a separate procedure for each of the 3 colours, called in the order written
    // above.
    WriteLineCRLF(stream, "true 3");
    WriteLineCRLF(stream, beginData);
    WriteLineCRLF(stream, "colorimage");
  }
  stream.Write(data.data(), static_cast<int64_t>(data.size()));
  WriteLineCRLF(stream, "%%EndData");
  WriteLineCRLF(stream, "showpage");
}

}  // namespace

// Pads on the right, so 12 at width 6 becomes 12 and four blanks. Longer numbers are not cut.
String PadNumber(int64_t n, int32_t width) {
  String text = rtl::IntToStr(n);
  if (static_cast<int32_t>(text.size()) < width) text.append(static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

String PsDateText(const rtl::TDateTime& when) {
  // English names whatever the user's settings: readers parse this line.
  const rtl::TFormatSettings english;
  return rtl::FormatDateTime("ddd mmm dd hh:nn:ss yyyy", when, english);
}

// The count returned comes from the setting, not from the data: 1 for colour space 1, otherwise 3.
// Colour spaces 3 and 4 give way to 2 during the call: with 4, the JPEG is written as 2, 3 is
// returned and 4 is put back, even after an exception.
int32_t EncodeDocumentJpeg(rtl::TStream& out, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  const uint8_t kept = params.JpegColorSpace;
  if (kept == 3 || kept == 4) params.JpegColorSpace = 2;
  const int32_t components = params.JpegColorSpace == 1 ? 1 : 3;
  try {
    WriteJpegStream(out, bitmap, params, progress);
  } catch (...) {
    // The JPEG writer has set the abort flag; the document reports it.
  }
  params.JpegColorSpace = kept;
  return components;
}

std::unique_ptr<TIKPsDocument> BeginPsDocument(rtl::TStream& stream, TIOParamsVals& params) {
  auto document = std::make_unique<TIKPsDocument>();
  WriteLineCRLF(stream, "%!PS-Adobe-3.0");
  WriteLineCRLF(stream, String("%%Creator: ") + kCreator);
  WriteLineCRLF(stream, "%%Title: " + params.PsTitle);
  WriteLineCRLF(stream, "%%CreationDate: " + PsDateText(rtl::Now()));
  WriteLineCRLF(stream, "%%DocumentData: Clean7Bit");
  WriteLineCRLF(stream, "%%LanguageLevel: 2");
  // Taken before the line is written, because AddPsPage comes back here to overwrite it.
  document->PagesLine = stream.Position();
  // Padded to six places, so that a later count replaces it without moving the lines that follow.
  WriteLineCRLF(stream, "%%Pages: " + PadNumber(0, 6));
  WriteLineCRLF(stream, "%%BoundingBox: 0 0 " + PsNum(params.PsPaperWidth - 1) + " " + PsNum(params.PsPaperHeight - 1));
  // The dictionary begun here takes the strings that pages define; EndPsDocument closes it with
  // "end".
  for (const char* line : {"%%EndComments", "%%BeginProlog", "10 dict begin", "%%EndProlog"})
    WriteLineCRLF(stream, line);
  document->End = stream.Position();
  return document;
}

// Raises the count in the header, then appends the page at the document's end. On a new document
// it reads 0, writes 1 and makes page 1.
void AddPsPage(TIKPsDocument& document, rtl::TStream& stream, TIKBitmap* bitmap, TProgressRec& progress,
               TIOParamsVals& params) {
  char line[16] = {};
  stream.SetPosition(document.PagesLine);
  // 15 bytes are the 9 of "%%Pages: " and the 6 of the padded count; the zeroed 16th ends the
  // text.
  ReadFormatBytes(stream, line, 15);
  const String text = rtl::Trim(String(line + 9, 6));
  int32_t count = 1;
  if (!rtl::TryStrToInt(text, count)) count = 1;
  stream.SetPosition(document.PagesLine);
  WriteLineCRLF(stream, "%%Pages: " + PadNumber(count + 1, 6));
  stream.SetPosition(document.End);
  WritePsPage(stream, bitmap, params, params.PsPaperHeight, params.PsPaperWidth, count + 1, progress);
  // The next page or the trailer starts here.
  document.End = stream.Position();
}

// Takes the document over and frees it on return; for a null one nothing is written.
void EndPsDocument(std::unique_ptr<TIKPsDocument> document, rtl::TStream& stream) {
  if (!document) return;
  stream.SetPosition(document->End);
  WriteLineCRLF(stream, "%%Trailer");
  WriteLineCRLF(stream, "end");
  WriteLineCRLF(stream, "%%EOF");
}

// Makes a document of one page. Empty bitmaps and formats other than 1-bit and 24-bit set the
// abort flag before anything is written.
void WritePsDocument(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  const TIKPixelFormat pf = bitmap->PixelFormat();
  if (bitmap->Width() <= 0 || bitmap->Height() <= 0 || (pf != ikMono1 && pf != ikRGB24)) {
    *progress.AbortFlag = true;
    return;
  }
  // Every write is checked: a full disk fails the save.
  TIKCheckedWriteStream checked(stream, *progress.AbortFlag);
  std::unique_ptr<TIKPsDocument> document = BeginPsDocument(checked, params);
  AddPsPage(*document, checked, bitmap, progress, params);
  EndPsDocument(std::move(document), checked);
}

// ---------------------------------------------------------------------------
// the format's descriptor

namespace {

void PsFilterWrite(TIKFilterWriteArgs& a) { WritePsDocument(*a.Stream, a.Bitmap, *a.Params, *a.Progress); }

}  // namespace

extern const TIKFormatDescriptor IKFormatPS;
// With no Read or Probe handler, the format is for saving only.
constinit const TIKFormatDescriptor IKFormatPS{
    .Id = ioPS,
    .Name = "PS",
    .Description = "PostScript Level 2",
    .Extensions = "PS;EPS",
    .Flags = ikfWrites | ikfWrites24Bit,
    .Write = PsFilterWrite,
};

}  // namespace imaging
