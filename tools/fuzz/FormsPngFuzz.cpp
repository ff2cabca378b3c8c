// libFuzzer driver for the class library's PNG picture and the drawing
// layer's PNG reader under it. The bytes are the file, read from a stream
// that holds a few bytes after it when the first byte is odd (the picture
// ends with its IEND chunk and the stream is left there). A picture that
// loads is drawn. Whatever the bytes, nothing may crash, over-read or
// allocate more than the file can describe; bad data raises EPNGError and
// nothing else.
#include <cstdint>
#include <cstdlib>

#include "platform/forms/Graphics.h"
#include "platform/forms/PngImage.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool tail = (data[0] & 1) != 0;
  rtl::TMemoryStream stream;
  if (size > 1) stream.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
  if (tail) stream.WriteBuffer("tail", 4);
  stream.SetPosition(0);
  forms::TPNGObject png;
  try {
    png.LoadFromStream(&stream);
  } catch (const forms::EPNGError&) {
    return 0;
  }
  if (stream.Position() > stream.Size()) std::abort();
  if (png.Empty()) std::abort();
  (void)png.Pixels(png.Width() - 1, png.Height() - 1);
  (void)png.TransparencyMode();
  forms::TBitmap target;
  target.SetSize(8, 8);
  target.Canvas()->StretchDraw(forms::Rect(0, 0, 8, 8), &png);
  return 0;
}
