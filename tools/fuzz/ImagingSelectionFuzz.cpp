// libFuzzer driver for the image view's selection stream. The first two
// bytes give the width and height of the image it is read for (1..256);
// the rest is the stream. Whatever the bytes, nothing may read or write out
// of bounds or raise, and an accepted selection has a mask of the image's
// size.
#include <cstdint>
#include <cstdlib>

#include "imaging/views/imgkitviewSelection.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t width = data[0] + 1, height = data[1] + 1;
  rtl::TMemoryStream stream;
  if (size > 2) stream.WriteBuffer(data + 2, static_cast<int64_t>(size - 2));
  stream.SetPosition(0);
  TIKSelection selection;
  selection.Reset(width, height);
  if (selection.ReadFromStream(stream, width, height)) {
    if (selection.Mask().Width() != width || selection.Mask().Height() != height) std::abort();
    // The read selection must survive the operations that follow a pop.
    selection.MoveSelection(3, -2, false, width, height);
    selection.Push();
    if (!selection.Pop(width, height)) std::abort();
  }
  return 0;
}
