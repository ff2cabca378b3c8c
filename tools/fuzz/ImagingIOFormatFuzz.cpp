// libFuzzer driver for one picture format's reader as the input/output
// component reaches it: through the format detection of a stream load,
// so that the detection's probes run over the same bytes. The format is
// the build's VORIX_FUZZ_FORMAT (a format id). The first byte picks the
// options, the rest is the stream:
//   bit 0     NativePixelFormat;  bit 1  parameters only
//   bits 2-4  GifImageIndex
//   bit 5     what was read is written back in the same format and read
//             again (the writer over whatever sizes the reader accepted)
// Whatever the bytes, nothing may read or write out of bounds, and the
// component never raises for bad data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/imgkitioRegistry.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t op = data[0];
  // An exact heap copy, so that any over-read reaches the red zone.
  const std::vector<uint8_t> bytes(data + 1, data + size);
  TIKMemStream stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(bytes.size()));
  TIKBitmap bitmap;
  bitmap.SetLocation(ikMemory);
  TImgKitIO io(nullptr);
  io.AttachIKBitmap(&bitmap);
  TIOParamsVals& params = io.Params();
  params.NativePixelFormat = (op & 1) != 0;
  params.GifImageIndex = (op >> 2) & 7;
  // Only data the detection gives to this format is of interest here.
  if (DetectStreamFormat(stream) != VORIX_FUZZ_FORMAT) return 0;
  stream.SetPosition(0);
  try {
    if (op & 2) {
      io.ParamsFromStream(stream);
      return 0;
    }
    io.LoadFromStream(stream);
    if (!bitmap.IsEmpty() && (bitmap.Width() != params.Width || bitmap.Height() != params.Height)) std::abort();
    if ((op & 0x20) && !bitmap.IsEmpty() && !io.Aborting) {
      rtl::TMemoryStream out;
      io.SaveToStream(out, VORIX_FUZZ_FORMAT);
      if (io.Aborting) std::abort();
      out.SetPosition(0);
      TIKBitmap again;
      io.AttachIKBitmap(&again);
      params.GifImageIndex = 0;
      io.LoadFromStream(out);
      if (io.Aborting || again.Width() != bitmap.Width() || again.Height() != bitmap.Height()) std::abort();
    }
  } catch (...) {
    std::abort();
  }
  return 0;
}
