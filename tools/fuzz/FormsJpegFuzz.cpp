// libFuzzer driver for the class library's JPEG picture. The first byte
// picks the decoding options (bits 0-1 the scale, bit 2 grey, bit 3 the
// 8-bit palette output, bit 4 speed over quality, bit 5 no smoothing), the
// rest is the file. A picture that loads is decoded into its bitmap and
// drawn. Whatever the bytes, nothing may crash, over-read or allocate more
// than the file can describe; bad data raises EJPEG and nothing else.
#include <cstdint>
#include <cstdlib>

#include "platform/forms/Graphics.h"
#include "platform/forms/Jpeg.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t op = data[0];
  rtl::TMemoryStream stream;
  if (size > 1) stream.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
  stream.SetPosition(0);
  forms::TJPEGImage jpeg;
  jpeg.SetScale(static_cast<forms::TJPEGScale>(op & 3));
  jpeg.SetGrayscale((op & 4) != 0);
  jpeg.SetPixelFormat((op & 8) ? forms::jf8Bit : forms::jf24Bit);
  jpeg.SetPerformance((op & 16) ? forms::jpBestSpeed : forms::jpBestQuality);
  jpeg.SetSmoothing((op & 32) == 0);
  try {
    jpeg.LoadFromStream(&stream);
  } catch (const forms::EJPEG&) {
    return 0;
  }
  const int width = jpeg.Width(), height = jpeg.Height();
  try {
    jpeg.DIBNeeded();
  } catch (const forms::EJPEG&) {
    return 0;
  }
  forms::TBitmap* b = jpeg.Bitmap();
  // The bitmap has the size the header promised.
  if (b->Width() != width || b->Height() != height) std::abort();
  forms::TBitmap target;
  target.SetSize(8, 8);
  target.Canvas()->StretchDraw(forms::Rect(0, 0, 8, 8), &jpeg);
  return 0;
}
