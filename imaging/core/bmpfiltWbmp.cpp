// Wireless bitmaps (type 0: black and white), read and written.
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "imaging/core/bmpfilt.h"
#include "imaging/core/ikformat.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsSupport.h"

namespace imaging {

namespace {

// A multi-byte integer of at most 4 bytes; -1 when the stream ends inside.
int64_t ReadWbmpInteger(rtl::TStream& s) {
  // Each byte gives seven bits, high group first, and its top bit says another byte follows: 0x82
  // 0x2C is 2 * 128 + 44 = 300. Four bytes cap the result at 28 bits.
  int64_t v = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = 0;
    try {
      if (s.Read(&b, 1) != 1) return -1;
    } catch (...) {
      return -1;
    }
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) return v;
  }
  return v;
}

// Groups are collected low end first and written in reverse, with the top bit set on all but the
// last byte. The do-while makes 0 one zero byte; five groups cover 32 bits.
void PutWbmpInteger(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
}

}  // namespace

void ReadWbmpImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  // The file stores these four integers in this order, so the declarations must not be rearranged.
  const int64_t type = ReadWbmpInteger(stream), fixed = ReadWbmpInteger(stream);
  const int64_t w = ReadWbmpInteger(stream), h = ReadWbmpInteger(stream);
  if (type < 0 || fixed < 0 || (type & 0xFF) || (fixed & 0xFF) || w <= 0 || h <= 0) {
    abort = true;
    return;
  }
  // Eight pixels a byte: a size far beyond what the data could hold is not
  // believed.
  const int64_t left = stream.Size() - stream.Position();
  // Both sides are below 2^28, so the 64-bit product cannot overflow. A 2000 x 2000 picture passes
  // the 4194304-pixel floor however little data follows; 3000 x 2000 needs at least 750000 bytes
  // left.
  if (w * h > std::max<int64_t>(int64_t{1} << 22, left * 8) || (w + 7) / 8 * h > MaxRasterSize) {
    abort = true;
    return;
  }
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  params.Width = static_cast<int32_t>(w);
  params.Height = static_cast<int32_t>(h);
  params.SetDpiX(DefaultDpiX.load());
  params.SetDpiY(DefaultDpiY.load());
  params.SetPalette(nullptr, 0);
  // By now the parameters are complete, and the bitmap has not been touched.
  if (paramsOnly) return;
  try {
    bitmap->Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), ikMono1);
  } catch (...) {
    abort = true;
    return;
  }
  const double step = 100.0 / h;
  // Rows are padded to whole bytes: 10 pixels take 2.
  const int64_t n = (w + 7) / 8;
  for (int32_t y = 0; y < h; ++y) {
    int64_t got = 0;
    try {
      got = stream.Read(bitmap->ScanLine(y), n);
    } catch (...) {
    }
    ReportProgress(progress, static_cast<int32_t>(y * step));
    // A short or failed row ends the reading without setting the abort flag, so a truncated file
    // keeps the rows it had.
    if (got < n) break;
  }
}

void WriteWbmpImage(rtl::TStream& stream, TIKBitmap* bitmap, TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  std::unique_ptr<TIKBitmap> copy;
  TIKBitmap* work = bitmap;
  const int32_t bw = bitmap->Width(), bh = bitmap->Height();
  // Conversion and resizing happen on a copy, so the caller's bitmap keeps its format and size.
  if (bitmap->PixelFormat() != ikMono1 || bw > 255 || bh > 255) {
    copy = std::make_unique<TIKBitmap>();
    copy->Assign(bitmap);
    if (copy->PixelFormat() != ikMono1) copy->SetPixelFormat(ikMono1);
    if (bw > 255 || bh > 255) {
      // The shorter side keeps the picture's proportion, but at least one
      // pixel: a side of 0 would make a file no reader takes.
      if (bw > bh)
        copy->ResizeCanvas(255, std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(bh) * 255 / bw)), 255,
                           255, 0, 0);
      else
        copy->ResizeCanvas(std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(bw) * 255 / bh)), 255, 255,
                           255, 0, 0);
    }
    work = copy.get();
  }
  const int32_t w = work->Width(), h = work->Height();
  // The two zeros are the type and the fixed header, the values ReadWbmpImage accepts. A side of
  // 255 then takes two bytes, 0x81 0x7F.
  std::vector<uint8_t> head{0, 0};
  PutWbmpInteger(head, static_cast<uint32_t>(w));
  PutWbmpInteger(head, static_cast<uint32_t>(h));
  WriteStreamChecked(&stream, abort, head.data(), static_cast<int64_t>(head.size()));
  for (int32_t y = 0; y < h && !abort; ++y) {
    WriteStreamChecked(&stream, abort, work->ScanLine(y), (w + 7) / 8);
    ReportProgress(progress, static_cast<int32_t>(static_cast<int64_t>(y) * 100 / h));
  }
}

// ---------------------------------------------------------------------------
// the format's descriptor

namespace {

void WbmpFilterRead(TIKFilterReadArgs& a) {
  ReadWbmpImage(*a.Stream, a.Bitmap, *a.Params, a.ParamsOnly, *a.Progress);
  a.ImageCount = 1;
}
void WbmpFilterWrite(TIKFilterWriteArgs& a) { WriteWbmpImage(*a.Stream, a.Bitmap, *a.Progress); }

}  // namespace

// A namespace-scope const has internal linkage by default; this declaration lets other source
// files refer to the descriptor.
extern const TIKFormatDescriptor IKFormatWBMP;
constinit const TIKFormatDescriptor IKFormatWBMP{
    .Id = ioWBMP,
    .Name = "WBMP",
    .Description = "Wireless Bitmap",
    .Extensions = "WBMP",
    // The format has no signature, so nothing recognizes it in a stream.
    .Flags = ikfLoads | ikfStreamLoadNeedsId | ikfWrites | ikfWrites24Bit | ikfNoAdjustDpi,
    .Read = WbmpFilterRead,
    .Write = WbmpFilterWrite,
};

}  // namespace imaging
