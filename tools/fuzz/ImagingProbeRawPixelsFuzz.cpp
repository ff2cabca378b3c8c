// libFuzzer driver for the content probes that read fixed headers (the
// metafile, JP2 and code-stream probes) and for the raw pixel reader,
// whose layout comes from the caller. The first 8 bytes are the layout:
//   0      pixel format (of the ten)      1  width - 1 (0..63)
//   2      height - 1 (0..63)             3  row alignment in bytes (x 8)
//   4      header size                    5  bit 0 planar, bit 1 blue first
//   6..7   unused
// the rest is the stream. Whatever the bytes, nothing may read or write
// out of bounds, every probe restores the position, and the reader never
// raises.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/core/bmpfilt.h"
#include "imaging/core/ikj2000.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitio.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const std::vector<uint8_t> bytes(data + 8, data + size);
  TIKMemStream stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(bytes.size()));
  for (bool (*probe)(rtl::TStream&) : {ProbeWmf, ProbeEmf, IsJp2Stream, IsJ2kStream}) {
    stream.SetPosition(0);
    probe(stream);
    if (stream.Position() != 0) std::abort();
  }

  static constexpr TIKPixelFormat formats[] = {ikMono1, ikPalette8, ikGray8, ikGray16, ikRGB24,
                                               ik32f,   ikCMYK,     ikRGB48, ikCIELab, ikRGB24};
  TIKBitmap bitmap;
  bitmap.SetLocation(ikMemory);
  bitmap.Allocate(1 + data[1] % 64, 1 + data[2] % 64, formats[data[0] % 10]);
  TImgKitIO io(nullptr);
  io.AttachIKBitmap(&bitmap);
  TIOParamsVals& params = io.Params();
  params.RawRowAlign = 8 * (data[3] % 9);
  params.RawHeaderSize = data[4];
  params.RawPlanar = (data[5] & 1) != 0;
  params.RawBlueFirst = (data[5] & 2) != 0;
  stream.SetPosition(0);
  try {
    io.LoadFromStreamFormat(stream, ioRawPixels);
  } catch (...) {
    std::abort();
  }
  return 0;
}
