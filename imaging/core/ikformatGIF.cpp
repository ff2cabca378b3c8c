// GIF: multi-image pictures, recognized by their signature. Its reader and
// writer are not built yet: loads and saves of it end as unsupported, and only
// what the component does around them is here.
#include <cstring>

#include "imaging/core/ikformat.h"

namespace imaging {

namespace {

bool GifSignature(rtl::TStream& stream) {
  if (stream.Size() <= 13) return false;
  uint8_t h[13];
  ReadFormatHead(stream, h, sizeof h);
  return std::memcmp(h, "GIF", 3) == 0;
}

// The delay is kept in hundredths of a second.
int32_t GifFrameDelay(const TIOParamsVals& params) { return params.GifDelay * 10; }

}  // namespace

extern const TIKFormatDescriptor IKFormatGIF;
constinit const TIKFormatDescriptor IKFormatGIF{
    .Id = ioGIF,
    .Name = "GIF",
    .Description = "CompuServe Bitmap",
    .Extensions = "GIF",
    .DialogPages = ppGIF,
    .Flags = ikfLoads | ikfWrites | ikfCountsImages,
    .Signature = GifSignature,
    .FrameDelay = GifFrameDelay,
};

}  // namespace imaging
