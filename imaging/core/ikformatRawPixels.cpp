// Raw pixel data, read when a caller names the format and describes the
// layout; it has no registry record. Its reader is not built yet: loads of it
// end as unsupported.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatRawPixels;
constinit const TIKFormatDescriptor IKFormatRawPixels{
    .Id = ioRawPixels,
    .Name = "RawPixels",
    // The data carries no resolution and nothing to adjust it by.
    .Flags = ikfLoadsByIdOnly | ikfNoDefaultDpi | ikfNoAdjustDpi,
};

}  // namespace imaging
