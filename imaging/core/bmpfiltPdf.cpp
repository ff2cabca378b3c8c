// PDF 1.4 documents: the image on a page of the chosen paper size, with a
// cross-reference table and an information dictionary. Object numbers of
// a one-page document: 1 catalog, 2 resources, 3 image, 4 content stream,
// 5 page, 6 page tree, 7 information.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imaging/core/bmpfiltPsPdf.h"
#include "imaging/core/ikformat.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsPdf.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitprocPixels.h"
#include "imaging/core/tifccitt.h"
#include "imaging/core/tiflzw.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Format.h"

namespace imaging {

namespace {

// Builds a one-page PDF in memory, then writes it out in a single pass. WritePdfDocument registers
// the catalog and resources, AddPdfPage encodes the pixels and registers image, content stream and
// page, and EndPdfDocument adds page tree and information and writes everything. They share a
// PdfDocument, whose registration order fixes the object numbers. That order must hold, since the
// trailer names object 1 as the root.
String PdfNum(int64_t n) { return rtl::IntToStr(n); }

// Every object a document numbers, in the order they were registered.
struct PdfDocument {
  std::vector<TIKPDFObject*> objects;
  std::vector<std::unique_ptr<TIKPDFObject>> owned;
  std::vector<TIKPDFDictionaryObject*> pages;
  TIKPDFDictionaryObject* resources = nullptr;
  TIKPDFDictionaryObject* catalog = nullptr;
  int32_t images = 0;

  // Takes ownership and numbers the object by its place in the list: the third one registered gets
  // number 3. The returned pointer stays valid as long as the document, because growing the
  // vectors moves only pointers, not the objects.
  template <class T>
  T* Register(std::unique_ptr<T> object) {
    T* p = object.get();
    owned.push_back(std::move(object));
    objects.push_back(p);
    p->Number = static_cast<int32_t>(objects.size());
    return p;
  }
};

// Encodes the bitmap by the compression number in `params`, some of whose fields it changes for
// the caller too. The resources must already be registered and hold an XObject dictionary.
void AddPdfPage(PdfDocument& doc, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  const bool mono = bitmap->PixelFormat() == ikMono1;
  params.BitsPerSample = mono ? 1 : 8;
  params.SamplesPerPixel = mono ? 1 : 3;
  auto image = std::make_unique<TIKPDFStreamObject>();
  TIKPDFDictionaryObject& d = image->Dictionary;
  auto lzw = params.TiffLzwCompress ? params.TiffLzwCompress : DefTiffLzwCompress;
  if (mono) {
    // 4 is JPEG, for which the 1-bit branch has no case, so such a page is coded as CCITT Group 3.
    if (params.PdfCompression == 4) params.PdfCompression = 3;
    const size_t rowBytes = static_cast<size_t>((w + 7) / 8);
    std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) std::memcpy(rows.data() + rowBytes * y, bitmap->ScanLine(y), rowBytes);
    switch (params.PdfCompression) {
      case 1: {
        image->Data.resize(static_cast<size_t>(RunLengthMaxLength(static_cast<int64_t>(rows.size()))));
        image->Data.resize(
            static_cast<size_t>(RunLengthEncode(rows.data(), static_cast<int32_t>(rows.size()), image->Data.data())));
        auto filter = std::make_unique<TIKPDFArrayObject>();
        filter->Add(PdfName("RunLengthDecode"));
        d.Set("Filter", std::move(filter));
        break;
      }
      case 2:
      case 3: {
        const bool g4 = params.PdfCompression == 2;
        TCcittEncoder encoder(w, 1);
        for (int32_t y = 0; y < h; ++y) {
          if (g4)
            encoder.EncodeG4Row(rows.data() + rowBytes * y);
          else
            encoder.EncodeG3Row2D(rows.data() + rowBytes * y);
        }
        image->Data = encoder.Finish(g4 ? 4 : 2);
        d.Set("Filter", PdfName("CCITTFaxDecode"));
        auto parms = std::make_unique<TIKPDFDictionaryObject>();
        // K tells the decoder the scheme: -1 is Group 4, a positive value mixed one- and
        // two-dimensional Group 3. It has to match the row encoder chosen above.
        parms->Set("K", PdfNumber(g4 ? -1 : 1));
        parms->Set("BlackIs1", std::make_unique<TIKPDFBooleanObject>(true));
        parms->Set("Columns", PdfNumber(w));
        parms->Set("Rows", PdfNumber(h));
        parms->Set("EndOfLine", std::make_unique<TIKPDFBooleanObject>(false));
        parms->Set("Uncompressed", std::make_unique<TIKPDFBooleanObject>(true));
        parms->Set("EncodedByteAlign", std::make_unique<TIKPDFBooleanObject>(false));
        // With no end-of-block pattern expected, the decoder stops by the row count, so Rows must
        // be the true height.
        parms->Set("EndOfBlock", std::make_unique<TIKPDFBooleanObject>(false));
        d.Set("DecodeParms", std::move(parms));
        break;
      }
      case 5: {
        rtl::TMemoryStream out;
        void* state = nullptr;
        // One state runs through all rows, making a single LZW stream; the call with null and 0
        // closes it.
        for (int32_t y = 0; y < h; ++y) lzw(rows.data() + rowBytes * y, static_cast<int32_t>(rowBytes), &out, state);
        lzw(nullptr, 0, &out, state);
        image->Data.assign(out.Memory(), out.Memory() + out.Size());
        d.Set("Filter", PdfName("LZWDecode"));
        break;
      }
      // Any other number stores the rows as they are, with no Filter entry.
      default: image->Data = std::move(rows); break;
    }
    d.Set("ColorSpace", PdfName("DeviceGray"));
    d.Set("BitsPerComponent", PdfNumber(1));
  } else {
    const auto rowBytes = static_cast<size_t>(w) * 3;
    if (params.PdfCompression == 4) {
      rtl::TMemoryStream out;
      // The colour space declared is the one the JPEG data has.
      const int32_t components = EncodeDocumentJpeg(out, bitmap, params, progress);
      image->Data.assign(out.Memory(), out.Memory() + out.Size());
      d.Set("Filter", PdfName("DCTDecode"));
      d.Set("ColorSpace", PdfName(components == 1 ? "DeviceGray" : "DeviceRGB"));
    } else {
      std::vector<uint8_t> rgb(rowBytes);
      rtl::TMemoryStream out;
      void* state = nullptr;
      for (int32_t y = 0; y < h; ++y) {
        // The bitmap keeps blue first, while DeviceRGB samples are read red first.
        CopySwapRB24(rgb.data(), static_cast<const uint8_t*>(bitmap->ScanLine(y)), w);
        if (params.PdfCompression == 5)
          lzw(rgb.data(), static_cast<int32_t>(rowBytes), &out, state);
        else
          out.Write(rgb.data(), static_cast<int64_t>(rowBytes));
      }
      if (params.PdfCompression == 5) {
        lzw(nullptr, 0, &out, state);
        d.Set("Filter", PdfName("LZWDecode"));
      }
      image->Data.assign(out.Memory(), out.Memory() + out.Size());
      d.Set("ColorSpace", PdfName("DeviceRGB"));
    }
    d.Set("BitsPerComponent", PdfNumber(8));
  }
  d.Insert(0, "Type", PdfName("XObject"));
  d.Insert(1, "Subtype", PdfName("Image"));
  d.Set("Width", PdfNumber(w));
  d.Set("Height", PdfNumber(h));
  const int32_t imageNumber = doc.Register(std::move(image))->Number;
  const int32_t index = ++doc.images;

  int32_t fw = w, fh = h;
  FitSizeKeepingAspect(w, h, params.PdfPaperWidth, params.PdfPaperHeight, fw, fh);
  // An image is drawn in the unit square, so the matrix scales it to fw by fh. PDF counts y from
  // the bottom of the page: on paper 842 high, a picture 600 high is moved up by 242 to touch the
  // top edge.
  const String content = "q\n" + PdfNum(fw) + " 0 0 " + PdfNum(fh) + " 0 " + PdfNum(params.PdfPaperHeight - fh) +
                         " cm\n/lm" + PdfNum(index) + " Do\nQ";
  const int32_t contentNumber =
      doc.Register(std::make_unique<TIKPDFStreamObject>(content.data(), static_cast<int64_t>(content.size())))->Number;
  auto* xobjects = static_cast<TIKPDFDictionaryObject*>(doc.resources->Find("XObject"));
  // The name must equal the one the content stream draws, lm1 for the first image. Pages share
  // this dictionary, hence the running index.
  xobjects->Set("lm" + PdfNum(index), PdfRef(imageNumber));

  auto page = std::make_unique<TIKPDFDictionaryObject>();
  page->Set("Type", PdfName("Page"));
  page->Set("Resources", PdfRef(doc.resources->Number));
  auto box = std::make_unique<TIKPDFArrayObject>();
  box->Add(PdfNumber(0)).Add(PdfNumber(0)).Add(PdfNumber(params.PdfPaperWidth)).Add(PdfNumber(params.PdfPaperHeight));
  page->Set("MediaBox", std::move(box));
  page->Set("Contents", PdfRef(contentNumber));
  doc.pages.push_back(doc.Register(std::move(page)));
}

// Call once, after the last page. Everything is registered before the first byte goes out, so that
// each reference has its number; the offsets are noted during the writing.
void EndPdfDocument(PdfDocument& doc, rtl::TStream& stream, TIOParamsVals& params) {
  auto tree = std::make_unique<TIKPDFDictionaryObject>();
  // Registered before it is filled, because the pages need its number for Parent.
  TIKPDFDictionaryObject* pages = doc.Register(std::move(tree));
  pages->Set("Type", PdfName("Pages"));
  auto kids = std::make_unique<TIKPDFArrayObject>();
  for (TIKPDFDictionaryObject* page : doc.pages) {
    kids->Add(PdfRef(page->Number));
    page->Set("Parent", PdfRef(pages->Number));
  }
  pages->Set("Kids", std::move(kids));
  pages->Set("Count", PdfNumber(static_cast<double>(doc.pages.size())));
  doc.catalog->Set("Pages", PdfRef(pages->Number));

  auto info = std::make_unique<TIKPDFDictionaryObject>();
  const std::pair<const char*, const String*> fields[] = {
      {"Title", &params.PdfTitle},       {"Author", &params.PdfAuthor},   {"Subject", &params.PdfSubject},
      {"Keywords", &params.PdfKeywords}, {"Creator", &params.PdfCreator}, {"Producer", &params.PdfProducer}};
  for (const auto& [key, value] : fields)
    if (!value->empty()) info->Set(key, std::make_unique<TIKPDFStringObject>(*value));
  // In this format nn stands for minutes, mm being the month.
  info->Set("CreationDate",
            std::make_unique<TIKPDFStringObject>("D:" + rtl::FormatDateTime("yyyymmddhhnnss", rtl::Now())));
  const int32_t infoNumber = doc.Register(std::move(info))->Number;

  WriteLineLF(stream, "%PDF-1.4");
  // A comment of bytes above 127 tells transfer programs that the file is binary.
  WriteLineLF(stream, "%\xC8\xD2\xF0\xFE");
  for (TIKPDFObject* object : doc.objects) {
    // The table points at the number line, where the object begins.
    const int64_t at = stream.Position();
    WriteLineLF(stream, PdfNum(object->Number) + " 0 obj");
    object->Write(stream);
    object->Offset = at;
    WriteLineLF(stream, "");
    WriteLineLF(stream, "endobj");
  }
  const int64_t xref = stream.Position();
  const auto count = static_cast<int64_t>(doc.objects.size());
  WriteLineLF(stream, "xref");
  // One more than the objects, as entry 0 is the head of the free list: seven objects give "0 8".
  WriteLineLF(stream, "0 " + PdfNum(count + 1));
  WriteLineLF(stream, "0000000000 65535 f ");
  for (TIKPDFObject* object : doc.objects) {
    char entry[32];
    // A table entry must take exactly 20 bytes, the blank at its end and the line feed included.
    // An offset of 15 becomes 0000000015. Entries carry no object number, so they have to follow
    // in registration order.
    std::snprintf(entry, sizeof entry, "%010lld 00000 n ", static_cast<long long>(object->Offset));
    WriteLineLF(stream, entry);
  }
  WriteLineLF(stream, "trailer");
  WriteLineLF(stream, "<< /Size " + PdfNum(count + 1));
  // Fixed at 1, which holds because WritePdfDocument registers the catalog before anything else.
  WriteLineLF(stream, "/Root 1 0 R");
  WriteLineLF(stream, "/Info " + PdfNum(infoNumber) + " 0 R");
  WriteLineLF(stream, ">>");
  WriteLineLF(stream, "startxref");
  WriteLineLF(stream, PdfNum(xref));
  WriteLineLF(stream, "%%EOF");
}

}  // namespace

// Accepts only 1-bit and 24-bit bitmaps with a positive size; others set the abort flag, which the
// caller must supply, and leave the stream untouched.
void WritePdfDocument(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  const TIKPixelFormat pf = bitmap->PixelFormat();
  if (bitmap->Width() <= 0 || bitmap->Height() <= 0 || (pf != ikMono1 && pf != ikRGB24)) {
    *progress.AbortFlag = true;
    return;
  }
  PdfDocument doc;
  auto catalog = std::make_unique<TIKPDFDictionaryObject>();
  catalog->Set("Type", PdfName("Catalog"));
  doc.catalog = doc.Register(std::move(catalog));
  auto resources = std::make_unique<TIKPDFDictionaryObject>();
  auto procSet = std::make_unique<TIKPDFArrayObject>();
  procSet->Add(PdfName("PDF")).Add(PdfName("ImageB"));
  resources->Set("ProcSet", std::move(procSet));
  // AddPdfPage looks this up and fills it, so it has to exist, though empty, by then.
  resources->Set("XObject", std::make_unique<TIKPDFDictionaryObject>());
  doc.resources = doc.Register(std::move(resources));
  AddPdfPage(doc, bitmap, params, progress);
  // Every write is checked: a full disk fails the save.
  TIKCheckedWriteStream checked(stream, *progress.AbortFlag);
  EndPdfDocument(doc, checked, params);
}

// ---------------------------------------------------------------------------
// the format's descriptor

namespace {

void PdfFilterWrite(TIKFilterWriteArgs& a) { WritePdfDocument(*a.Stream, a.Bitmap, *a.Params, *a.Progress); }

}  // namespace

// A const at namespace scope is otherwise local to its file; this declaration lets other files
// link to it.
extern const TIKFormatDescriptor IKFormatPDF;
// Initialised at compile time, so it is ready before any dynamic initialisation runs. It has no
// Read or Probe handler: the format only saves.
constinit const TIKFormatDescriptor IKFormatPDF{
    .Id = ioPDF,
    .Name = "PDF",
    .Description = "Adobe PDF",
    .Extensions = "PDF",
    .Flags = ikfWrites | ikfWrites24Bit,
    .Write = PdfFilterWrite,
};

}  // namespace imaging
