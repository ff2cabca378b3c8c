// libFuzzer driver for one picture format's reader as the input/output
// component reaches it: through the format detection of a stream load,
// so that the detection's probes run over the same bytes. The format is
// the driver's (its id, io<FORMAT>: CMakeLists.txt makes a driver per
// built-in format, each calling this one body). The first byte picks the options, the
// rest is the stream:
//   bit 0     NativePixelFormat;  bit 1  parameters only
//   bits 2-4  GifImageIndex
//   bit 5     what was read is written back in the same format and read
//             again (the writer over whatever sizes the reader accepted)
//   bit 6     loaded as the browser loads a thumbnail: under its raster
//             cap (256 MB), with its box (160 x 120)
// Whatever the bytes, nothing may read or write out of bounds, and the
// component never raises for bad data.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikraw.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/imgkitioRegistry.h"
#include "tools/fuzz/ImagingIOFormatFuzz.h"

namespace imaging::fuzz {

int FuzzFormat(const FormatUnderTest& format, const uint8_t* data, size_t size) {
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
  params.SetImageIndex((op >> 2) & 7);
  std::optional<TIKRasterCap> cap;
  if (op & 0x40) {
    cap.emplace(int64_t{256} << 20);
    params.MetafileFitWidth = 160;
    params.MetafileFitHeight = 120;
  }
  auto load = [&](rtl::TStream& s) {
    if (format.byId)
      io.LoadFromStreamFormat(s, format.id);
    else
      io.LoadFromStream(s);
  };
  auto loadParams = [&](rtl::TStream& s) {
    if (format.byId)
      io.ParamsFromStreamFormat(s, format.id);
    else
      io.ParamsFromStream(s);
  };
  // Only data the detection gives to this format is of interest here.
  if (!format.byId) {
    if (DetectStreamFormat(stream) != format.id) return 0;
    stream.SetPosition(0);
  }
  try {
    if (op & 2) {
      loadParams(stream);
      return 0;
    }
    load(stream);
    if (!bitmap.IsEmpty() && (bitmap.Width() != params.Width || bitmap.Height() != params.Height)) std::abort();
    // (Cursors are read, never written.)
    if ((op & 0x20) && FormatWriter(format.id) && !bitmap.IsEmpty() && !io.Aborting) {
      rtl::TMemoryStream out;
      // Read back at its own size, whatever the first load was.
      cap.reset();
      params.MetafileFitWidth = params.MetafileFitHeight = 0;
      // The written file holds one image (page) at index 0.
      params.SetImageIndex(0);
      if (format.sizesWritten) {
        // Formats that write at a size of their own: icons at most 256 a
        // side, wireless bitmaps at most 255.
        params.IcoSizes.fill({});
        params.IcoSizes[0] = {std::min(bitmap.Width(), 256), std::min(bitmap.Height(), 256)};
        params.IcoBitCounts[0] = 32;
      }
      io.SaveToStream(out, format.id);
      // Wider pictures than the format's writer can hold at every depth
      // may be refused; a refusal is reported, never a file.
      if (io.Aborting && format.widestWritten > 0 && bitmap.Width() > format.widestWritten) return 0;
      if (io.Aborting) std::abort();
      out.SetPosition(0);
      TIKBitmap again;
      io.AttachIKBitmap(&again);
      load(out);
      if (io.Aborting) std::abort();
      if (!format.sizesWritten && (again.Width() != bitmap.Width() || again.Height() != bitmap.Height())) std::abort();
    }
  } catch (...) {
    std::abort();
  }
  return 0;
}

}  // namespace imaging::fuzz
