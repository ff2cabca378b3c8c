// libFuzzer driver for the TIFF reader. The first byte picks the options,
// the rest is the stream:
//   bit 0  NativePixelFormat;  bit 1  ignore alpha;  bit 2  parameters only
//   bit 3  thumbnail mode;     bits 4-5  the page index
// Whatever the bytes, nothing may read or write out of bounds, nothing is
// raised, and a mask that comes back matches the image.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitioParams.h"
#include "imaging/core/tiffilt.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t op = data[0];
  const std::vector<uint8_t> bytes(data + 1, data + size);
  TIKMemStream stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(bytes.size()));
  TIOParamsVals params;
  params.NativePixelFormat = (op & 1) != 0;
  params.TiffImageIndex = (op >> 4) & 3;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.AbortFlag = &abort;
  TIKBitmap bitmap;
  bitmap.SetLocation(ikMemory);
  std::unique_ptr<TIKMask> mask;
  int32_t pages = 0;
  try {
    ReadTiffStream(&bitmap, stream, pages, (op & 8) != 0, (op & 2) != 0, true, mask, (op & 4) != 0, progress, &params);
  } catch (...) {
    std::abort();
  }
  if (mask && !abort && !bitmap.IsEmpty() && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height()))
    std::abort();
  return 0;
}
