// libFuzzer driver for the metafile import: the header reader and the
// drawing of standard metafiles (with or without the placeable header,
// whose frame the background then takes from the box the records draw
// in) through the player, at a small size and
// at the metafile's own size when that is small. Whatever the bytes,
// nothing may read or write out of bounds, and a drawing that succeeds
// fills the whole picture.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/core/ikmetafile.h"
#include "imaging/core/ikutilsBitmap.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact heap copy, so that any over-read is caught.
  std::vector<uint8_t> bytes(data, data + size);
  TIKMetafileInfo info;
  if (!ReadMetafileInfo(bytes.data(), bytes.size(), info)) return 0;
  if (info.Width < 0 || info.Height < 0) std::abort();
  TIKBitmap picture;
  if (DrawMetafile(bytes.data(), bytes.size(), 40, 30, CreateRGB(3, 2, 1), picture)) {
    if (picture.Width() != 40 || picture.Height() != 30 || picture.PixelFormat() != ikRGB24) std::abort();
  }
  if (info.Width > 0 && info.Height > 0 && info.Width * int64_t{info.Height} <= 256 * 256) {
    TIKBitmap own;
    DrawMetafile(bytes.data(), bytes.size(), info.Width, info.Height, CreateRGB(255, 255, 255), own);
  }
  return 0;
}
