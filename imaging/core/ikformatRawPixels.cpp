// Raw pixel data: bare rows (interleaved or one plane a channel) after an
// optional header, read into a buffer whose size and pixel format the
// caller has set; there is no detection for it and no writer, and it has
// no registry record.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/core/bmpfilt.h"
#include "imaging/core/ikformat.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitprocPixels.h"

namespace imaging {

namespace {

// Reads `wanted` of a stream row of `rowLength` bytes into `to` and skips
// the rest of the row.
void ReadRow(rtl::TStream& stream, uint8_t* to, int64_t wanted, int64_t rowLength) {
  const int64_t n = std::min(wanted, rowLength);
  if (n > 0) ReadFormatBytes(stream, to, n);
  if (rowLength > n) stream.Seek(rowLength - n, rtl::soCurrent);
}

// One plane into channel `channel` (of `sampleBytes` bytes) of every pixel.
void ReadPlane(rtl::TStream& stream, TIKBitmap* bitmap, int32_t channel, int32_t channels, int32_t sampleBytes,
               int64_t rowLength) {
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  std::vector<uint8_t> plane(static_cast<size_t>(w) * sampleBytes);
  for (int32_t y = 0; y < h; ++y) {
    const size_t before = plane.size();
    // What the stream does not hold keeps the buffer's bytes.
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      std::memcpy(&plane[static_cast<size_t>(x) * sampleBytes], row + (x * channels + channel) * sampleBytes,
                  static_cast<size_t>(sampleBytes));
    ReadRow(stream, plane.data(), static_cast<int64_t>(before), rowLength);
    row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      std::memcpy(row + (x * channels + channel) * sampleBytes, &plane[static_cast<size_t>(x) * sampleBytes],
                  static_cast<size_t>(sampleBytes));
  }
}

}  // namespace

void ReadRawPixels(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  std::atomic<bool>& abort = *progress.AbortFlag;
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  // Rows are whole bytes: an alignment of no whole byte describes no data.
  if (w <= 0 || h <= 0 || params.RawRowAlign <= 0 || params.RawRowAlign % 8 != 0 || params.RawHeaderSize < 0) {
    abort = true;
    return;
  }
  const double step = 100.0 / h;
  stream.Seek(params.RawHeaderSize, rtl::soCurrent);
  const TIKPixelFormat pf = bitmap->PixelFormat();
  const int32_t align = params.RawRowAlign;
  const int32_t channels = pf == ikCMYK ? 4 : 3;
  const int32_t sampleBytes = pf == ikRGB48 ? 2 : 1;
  const bool planar = params.RawPlanar && (pf == ikRGB24 || pf == ikCMYK || pf == ikRGB48);
  if (planar) {
    const int64_t planeRow = BitmapRowLength(w, 8 * sampleBytes, align);
    for (int32_t c = 0; c < channels; ++c) {
      ReportProgress(progress, c * 100 / channels);
      ReadPlane(stream, bitmap, c, channels, sampleBytes, planeRow);
    }
    ReportProgress(progress, 100);
  } else {
    const int64_t rowLength = BitmapRowLength(w, bitmap->BitCount(), align);
    for (int32_t y = 0; y < h; ++y) {
      ReadRow(stream, static_cast<uint8_t*>(bitmap->ScanLine(y)), bitmap->RowLength(), rowLength);
      ReportProgress(progress, static_cast<int32_t>(step * y));
    }
  }
  // 24-bit buffers hold blue first, 48-bit ones red first: the channels
  // are exchanged where the data's order differs from the buffer's.
  const bool swap = (pf == ikRGB24 && !params.RawBlueFirst) || (pf == ikRGB48 && params.RawBlueFirst);
  if (!swap) return;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    if (pf == ikRGB24)
      SwapRB24(row, w);
    else
      SwapRB48(row, w);
  }
}

namespace {

void RawPixelsFilterRead(TIKFilterReadArgs& a) {
  if (!a.ParamsOnly) ReadRawPixels(*a.Stream, a.Bitmap, *a.Params, *a.Progress);
  a.Params->Width = a.Bitmap->Width();
  a.Params->Height = a.Bitmap->Height();
  a.ImageCount = 1;
}

}  // namespace

extern const TIKFormatDescriptor IKFormatRawPixels;
constinit const TIKFormatDescriptor IKFormatRawPixels{
    .Id = ioRawPixels,
    .Name = "RawPixels",
    // The data carries no resolution and nothing to adjust it by.
    .Flags = ikfLoadsByIdOnly | ikfNoDefaultDpi | ikfNoAdjustDpi,
    .Read = RawPixelsFilterRead,
};

}  // namespace imaging
