// PNG. Its reader and writer are not built yet: loads and saves of it end as
// unsupported, and only what the component does around them is here.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatPNG;
constinit const TIKFormatDescriptor IKFormatPNG{
    .Id = ioPNG,
    .Name = "PNG",
    .Description = "Portable Network Graphics",
    .Extensions = "PNG",
    .DialogPages = ppPNG,
    .Flags = ikfLoads | ikfWrites | ikfWriterTakesMask | ikfViewDpi,
    // The signature alone is 8 bytes: a stream of no more holds no picture.
    .ProbeMinSize = 9,
};

}  // namespace imaging
