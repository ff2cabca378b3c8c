// Wireless bitmaps. Its reader and writer are not built yet: loads and saves
// of it end as unsupported, and only what the component does around them is
// here.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatWBMP;
constinit const TIKFormatDescriptor IKFormatWBMP{
    .Id = ioWBMP,
    .Name = "WBMP",
    .Description = "Wireless Bitmap",
    .Extensions = "WBMP",
    // The format has no signature, so nothing recognizes it in a stream.
    .Flags = ikfLoads | ikfStreamLoadNeedsId | ikfWrites | ikfWrites24Bit | ikfNoAdjustDpi,
};

}  // namespace imaging
